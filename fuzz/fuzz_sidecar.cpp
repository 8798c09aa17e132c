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
    return 0;
}
