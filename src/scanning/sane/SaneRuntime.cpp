#include "scanning/sane/SaneRuntime.h"

#include "core/AppGlobals.h"
#include "core/AtomicFile.h"
#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <sane/sane.h>

namespace ll::scanning::sane {

namespace {

const char* const kSystemConfigDir = "/etc/sane.d";

QByteArray ReadFileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool ListsTest(const QByteArray& conf) {
    for (QByteArray line : conf.split('\n')) {
        const int hash = line.indexOf('#');
        if (hash >= 0)
            line.truncate(hash);
        if (line.trimmed() == "test")
            return true;
    }
    return false;
}

// Everything the system enables, dll.conf and dll.d together.
bool SystemEnablesTest(QByteArray* systemDllConf) {
    const QString dir = QString::fromLatin1(kSystemConfigDir);
    *systemDllConf = ReadFileBytes(dir + "/dll.conf");
    if (ListsTest(*systemDllConf))
        return true;
    const QDir dlld(dir + "/dll.d");
    for (const QString& name : dlld.entryList(QDir::Files))
        if (ListsTest(ReadFileBytes(dlld.filePath(name))))
            return true;
    return false;
}

// Points SANE at the private configuration when the demonstration scanner
// needs it. Returns true when it did.
bool PrepareDemonstrationConfig() {
    if (qEnvironmentVariableIsSet("SANE_CONFIG_DIR") || core::AppFolder.isEmpty())
        return false;
    QByteArray system;
    if (SystemEnablesTest(&system))
        return false;
    const QString folder = core::AppFolder + "/sane.d";
    if (!QDir().mkpath(folder))
        return false;
    const QString path = folder + "/dll.conf";
    const QByteArray wanted = DemonstrationDllConf(system);
    if (ReadFileBytes(path) != wanted) {
        if (const core::Result written = core::WriteFileAtomically(path, wanted); !written) {
            core::WriteLog("SaneRuntime-PrepareDemonstrationConfig-Err:" + written.text(),
                           core::AppTitle);
            return false;
        }
    }
    // The trailing separator appends SANE's built-in folders to the search.
    const QByteArray value = QFile::encodeName(folder) + ':';
    return ::setenv("SANE_CONFIG_DIR", value.constData(), 1) == 0;
}

std::mutex& RuntimeMutex() {
    static std::mutex mutex;
    return mutex;
}

struct ProcessSlot {
    std::shared_ptr<SaneRuntime> runtime;
    bool tried = false;
};

ProcessSlot& Slot() {
    // Never destroyed: an exit handler would run sane_exit after backends'
    // own static objects are gone. Shutdown() drops the reference instead.
    static ProcessSlot* slot = new ProcessSlot;
    return *slot;
}

} // namespace

QByteArray DemonstrationDllConf(const QByteArray& systemDllConf) {
    if (ListsTest(systemDllConf))
        return {};
    QByteArray conf = systemDllConf;
    if (!conf.isEmpty() && !conf.endsWith('\n'))
        conf += '\n';
    conf += "# Written by Ledgerline: SANE's test device serves as a demonstration\n"
            "# scanner when no other scanner is found.\n"
            "test\n";
    return conf;
}

std::shared_ptr<SaneRuntime> SaneRuntime::Acquire() {
    std::lock_guard lock(RuntimeMutex());
    ProcessSlot& slot = Slot();
    if (!slot.tried) {
        slot.tried = true;
        const bool demo = PrepareDemonstrationConfig();
        // Backends talk to their reader threads and to saned through pipes
        // and sockets; a stop in mid-frame closes one end, and the default
        // action of the resulting SIGPIPE would end the whole application.
        std::signal(SIGPIPE, SIG_IGN);
        SANE_Int version = 0;
        const SANE_Status status = sane_init(&version, nullptr);
        if (status == SANE_STATUS_GOOD) {
            slot.runtime = std::make_shared<SaneRuntime>();
            slot.runtime->demonstrationAdded_ = demo;
        } else {
            core::WriteLog(QStringLiteral("SaneRuntime-Acquire-Err:") +
                               QString::fromUtf8(sane_strstatus(status)),
                           core::AppTitle);
        }
    }
    return slot.runtime;
}

void SaneRuntime::Shutdown() {
    std::shared_ptr<SaneRuntime> last;
    {
        std::lock_guard lock(RuntimeMutex());
        Slot().tried = true; // no new start after the end
        last = std::move(Slot().runtime);
    }
    // sane_exit runs here, or when the last open scanner closes.
}

SaneRuntime::~SaneRuntime() {
    sane_exit();
}

} // namespace ll::scanning::sane
