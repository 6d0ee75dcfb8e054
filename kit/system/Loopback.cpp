#include "Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace orrindale::test {

int BindLoopback(int flags, bool listen, std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    if (fd < 0)
        throw SystemError("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
        (listen && ::listen(fd, SOMAXCONN) < 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0) {
        const auto error = SystemError(listen ? "listen on 127.0.0.1" : "bind to 127.0.0.1");
        ::close(fd);
        throw error;
    }
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace orrindale::test
