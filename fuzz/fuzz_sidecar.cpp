// The sidecar reader: any bytes as a document's page records.
#include "FuzzSupport.h"
#include "docstore/Sidecar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ll::fuzz::AppFolder();
    const ll::docstore::Document doc =
        ll::docstore::ParseSidecar(ll::fuzz::Bytes(data, size), QStringLiteral("D"));
    // Every page read must be a whole record.
    for (const auto& page : doc.Pages())
        if (!page)
            __builtin_trap();
    // What was read is written so that it reads back alike, text included.
    const ll::docstore::Document again =
        ll::docstore::ParseSidecar(ll::docstore::SerializeSidecar(doc), QStringLiteral("D"));
    if (again.PageCount() != doc.PageCount())
        __builtin_trap();
    for (std::int16_t i = 1; i <= doc.PageCount(); ++i) {
        const auto& before = doc.GetPage(i)->Text;
        const auto& after = again.GetPage(i)->Text;
        if (bool(before) != bool(after) || (before && before->words.size() != after->words.size()))
            __builtin_trap();
    }
    return 0;
}
