#pragma once
#include <cstdint>

#include "SystemError.h"

namespace orrindale::test {

// A TCP socket on 127.0.0.1 at a port the system picks, listening when listen
// holds; flags are added to socket()'s type (SOCK_NONBLOCK, say). Stores the
// port; throws on failure, leaving no descriptor open.
int BindLoopback(int flags, bool listen, std::uint16_t& port);

}  // namespace orrindale::test
