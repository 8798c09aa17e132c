// The scanner helper's loop serving the scripted device, with a driver that
// can crash or hang at a page:
//   --pages N         sheets in the feeder
//   --crash-at K      the driver kills the process at page K
//   --hang-at K       the driver never returns from page K, cancel or not
//   --hold-at K       page K waits for a cancel
//   --forked-reader 1 the driver has forked a reader process that outlives
//                     a crash by 15 s (it holds the channel too)
//   --once FILE       crash or hang only while FILE does not exist (it is
//                     made first), so the next helper scans normally
#include "platform/ChildProcess.h"
#include "scanning/ScriptedScanner.h"
#include "scanning/remote/ScannerHost.h"

#include <QFile>
#include <QString>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

class FaultyDriver : public ll::test::ScriptedScanner {
public:
    int crashAt = -1;
    int hangAt = -1;
    bool forkedReader = false;
    QString once;

    ll::scanning::AcquireResult AcquireNext() override {
        const int page = produced + 1;
        if ((page == crashAt || page == hangAt) && Armed()) {
            if (page == crashAt) {
                if (forkedReader && ::fork() == 0) {
                    ::close(2); // the test runner waits for its output's end
                    ::sleep(15);
                    ::_exit(0);
                }
                std::raise(SIGKILL); // no core file, no sanitizer report
            }
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        return ScriptedScanner::AcquireNext();
    }

private:
    bool Armed() const {
        if (once.isEmpty())
            return true;
        QFile marker(once);
        return !marker.exists() && marker.open(QIODevice::WriteOnly);
    }
};

} // namespace

int main(int argc, char** argv) {
    FaultyDriver driver;
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* name = argv[i];
        const char* value = argv[i + 1];
        if (std::strcmp(name, "--pages") == 0)
            driver.pages = std::atoi(value);
        else if (std::strcmp(name, "--crash-at") == 0)
            driver.crashAt = std::atoi(value);
        else if (std::strcmp(name, "--forked-reader") == 0)
            driver.forkedReader = std::atoi(value) != 0;
        else if (std::strcmp(name, "--hold-at") == 0)
            driver.holdAt = std::atoi(value);
        else if (std::strcmp(name, "--hang-at") == 0)
            driver.hangAt = std::atoi(value);
        else if (std::strcmp(name, "--once") == 0)
            driver.once = QString::fromLocal8Bit(value);
    }
    return ll::scanning::remote::ServeScanner(
        driver, ll::platform::Channel::Adopt(ll::platform::ChildProcess::kChildChannelFd),
        [&] { return std::uint64_t(driver.produced); });
}
