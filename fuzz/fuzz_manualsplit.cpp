// The manual-split item parser: items "name(1,3,4)", one a line, checked
// against a source of 40 pages and parsed.
#include "FuzzSupport.h"
#include "core/AppGlobals.h"
#include "core/BatchContext.h"
#include "docstore/DocumentSplitMerge.h"

#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ll::core::BatchContext batch = [] {
        ll::core::BatchContext made(ll::fuzz::AppFolder() + "/Batchs/B");
        QDir().mkpath(made.Path());
        return made;
    }();
    const QStringList items =
        QString::fromUtf8(ll::fuzz::Bytes(data, size)).split(u'\n', Qt::SkipEmptyParts);
    const QString problem = ll::docstore::CheckManualSplitItems(batch, items, 40);
    const auto parsed = ll::docstore::ParseManualSplitItems(items);
    // Items that pass the check are read, and name only pages of the source.
    if (problem.isEmpty()) {
        if (!parsed)
            __builtin_trap();
        for (const auto& doc : *parsed)
            for (const auto& page : doc.Pages()) {
                const int number = page->PageNo.toInt();
                if (number < 1 || number > 40)
                    __builtin_trap();
            }
    }
    return 0;
}
