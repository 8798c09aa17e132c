// The naming-format parser of exports: a format (first line of the input)
// applied to the document names (the other lines).
#include "FuzzSupport.h"
#include "docstore/NamingRules.h"

#include <QDateTime>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(ll::fuzz::Bytes(data, size));
    QStringList lines = text.split(u'\n');
    const QString format = lines.takeFirst();
    if (lines.size() > 200)
        lines.resize(200);
    const auto clock = [] { return QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58)); };
    using namespace ll::docstore;
    const NamingCheck check = CheckNaming(ReNameType::UserDefined, format, lines, "B", clock);
    if (check.Passed && check.NewDocumentNames.size() != lines.size())
        __builtin_trap();
    CheckNaming(ReNameType::System, format, lines, "B", clock);
    MakeNewDocumentNamesForUserDefinition(format, lines, clock);
    return 0;
}
