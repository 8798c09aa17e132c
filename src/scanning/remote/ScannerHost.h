#pragma once

#include "platform/ChildProcess.h"
#include "scanning/Scanner.h"

#include <cstdint>
#include <functional>

namespace ll::scanning::remote {

// The helper's side: answers the program's requests on `channel` with
// `scanner` until the program asks it to end or goes away. Requests run on a
// thread of their own so that a cancel is passed on at once. While one runs,
// a heartbeat is sent whenever `progress` (the driver's count of calls
// returned; may be null) has moved since the last look. Returns the process's
// exit status.
int ServeScanner(Scanner& scanner, platform::Channel channel,
                 const std::function<std::uint64_t()>& progress);

} // namespace ll::scanning::remote
