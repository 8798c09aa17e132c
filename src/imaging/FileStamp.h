#pragma once

#include <QString>

namespace ll::imaging {

// A text that changes whenever the file is replaced or written: device,
// inode, size and modification time to the nanosecond. Empty when the file
// cannot be examined. Tells whether a document file was rewritten since the
// stamp was taken.
QString FileStamp(const QString& file);

} // namespace ll::imaging
