/*
 * Joins what stat reports, following symbolic links, into one comparable string; nanoseconds are
 * padded to nine digits, so 5 ns reads as .000000005.
 */
#include "imaging/FileStamp.h"

#include <QFile>
#include <sys/stat.h>

namespace ll::imaging {

QString FileStamp(const QString& file) {
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return {};
    return QStringLiteral("%1:%2:%3:%4.%5")
        .arg(qulonglong(st.st_dev))
        .arg(qulonglong(st.st_ino))
        .arg(qlonglong(st.st_size))
        .arg(qlonglong(st.st_mtim.tv_sec))
        .arg(qlonglong(st.st_mtim.tv_nsec), 9, 10, QLatin1Char('0'));
}

} // namespace ll::imaging
