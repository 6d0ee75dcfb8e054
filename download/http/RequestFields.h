#pragma once
#include <string_view>

namespace orrindale {

// The header fields every request of the client carries after Host, whatever
// its path, as they go on the wire: "<name>: <value>\r\n" each. The benchmark
// asks with the same ones.
inline constexpr std::string_view kFixedRequestFields =
    "Accept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";

}  // namespace orrindale
