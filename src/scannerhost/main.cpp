// The scanner helper: makes the scanner driver's calls for the program that
// starts it, so that a driver that crashes or hangs takes only this process
// with it. Started by Ledgerline with its channel as descriptor 3; it ends
// when the program asks or goes away.
#include "core/AppGlobals.h"
#include "platform/ChildProcess.h"
#include "scanning/remote/ScannerHost.h"
#include "scanning/sane/SaneScanner.h"

#include <QString>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--app-folder") == 0)
            ll::core::SetAppFolder(QString::fromLocal8Bit(argv[++i]));

    ll::platform::Channel channel =
        ll::platform::Channel::Adopt(ll::platform::ChildProcess::kChildChannelFd);
    if (!channel.valid()) {
        std::fputs("ledgerline-scanner-host: started by Ledgerline's programs, not by hand\n",
                   stderr);
        return 2;
    }
    int code = 0;
    {
        ll::scanning::sane::SaneScanner scanner;
        code = ll::scanning::remote::ServeScanner(scanner, std::move(channel),
                                                  [&] { return scanner.DriverProgress(); });
    }
    ll::scanning::sane::ShutdownSane();
    return code;
}
