#include "core/AtomicFile.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

namespace ll::core {

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

QString CreateTempFileBeside(const QString& target) {
    QFileInfo info(target);
    QTemporaryFile temp(info.absolutePath() + "/." + info.fileName() + ".XXXXXX");
    temp.setAutoRemove(false);
    if (!temp.open())
        return {};
    return temp.fileName();
}

} // namespace ll::core
