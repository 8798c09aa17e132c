/*
 * Draws name suffixes without a lock and builds batch paths purely as text, without touching the
 * disk.
 */
#include "core/BatchContext.h"

#include "core/AppGlobals.h"

namespace ll::core {

std::optional<std::int16_t> DocumentNameCounter::Take() {
    int current = next_.load();
    do {
        // Tested again after each failed exchange, which reloads `current`. The last suffix given
        // is 32766, so Next() still fits 16 bits.
        if (current >= INT16_MAX)
            return std::nullopt;
    } while (!next_.compare_exchange_weak(current, current + 1));
    return std::int16_t(current);
}

BatchContext::BatchContext(QString folder, std::shared_ptr<DocumentNameCounter> ids)
    : path_(std::move(folder)) {
    while (path_.size() > 1 && path_.endsWith(kSeparator))
        path_.chop(1);
    if (ids)
        ids_ = std::move(ids);
}

QString BatchContext::Name() const {
    if (path_.isEmpty())
        return {};
    // Without a separator lastIndexOf gives -1, so the whole path is the name.
    return path_.mid(path_.lastIndexOf(kSeparator) + 1);
}

QString BatchContext::SidecarPath(const QString& name) const {
    return path_ + kSeparator + name + ".tif.db";
}

QString BatchContext::FilePath(const QString& name, const QString& extension) const {
    return path_ + kSeparator + name + "." + extension;
}

} // namespace ll::core
