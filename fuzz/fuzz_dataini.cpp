// data.ini: reading keys (in any encoding the file may hold) and rewriting
// one in place.
#include "FuzzSupport.h"
#include "core/Ini.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString file = ll::fuzz::WriteInput(QStringLiteral("data.ini"), data, size);
    using ll::core::ReadIni;
    const QString before = ReadIni(file, QStringLiteral("Export"), QStringLiteral("SavePath"), {});
    ReadIni(file, QStringLiteral("扫描"), QStringLiteral("Profile"), QStringLiteral("x"));
    if (ll::core::WriteIni(file, QStringLiteral("Export"), QStringLiteral("Type"),
                           QStringLiteral("pdf"))) {
        // A rewrite keeps the other keys and holds the new one.
        if (ReadIni(file, QStringLiteral("Export"), QStringLiteral("Type"), {}) !=
            QStringLiteral("pdf"))
            __builtin_trap();
        if (!before.isEmpty() &&
            ReadIni(file, QStringLiteral("Export"), QStringLiteral("SavePath"), {}) != before)
            __builtin_trap();
    }
    return 0;
}
