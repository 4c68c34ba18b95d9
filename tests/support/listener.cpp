// The test listener: a thread accepting one connection on 127.0.0.1.
#include "support/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace gelvane::test {

namespace {

// A socket bound to an ephemeral port of 127.0.0.1; its port in port.
int bound_socket(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The zeroed sin_port asks for any free port, and getsockname then writes the chosen one back
    // into a. The fd test comes first, so bind is not tried on a failed socket.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("cannot bind a port of 127.0.0.1");
    port = ntohs(a.sin_port);
    return fd;
}

}  // namespace

listener::listener(std::size_t limit, int wait_ms) : limit_(limit), wait_ms_(wait_ms) {
    fd_ = bound_socket(port_);
    if (::listen(fd_, 1) != 0) throw std::runtime_error("cannot listen on 127.0.0.1");
    // Started last, since serve() reads fd_. The socket already listens, so a client may connect
    // before the thread reaches accept().
    thread_ = std::thread([this] { serve(); });
}

listener::~listener() {
    // Joined before the close, because serve() still polls and accepts on fd_.
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
}

std::string listener::received() {
    // The join puts the thread's writes to got_ before the read; a second call skips it.
    if (thread_.joinable()) thread_.join();
    return got_;
}

void listener::serve() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, wait_ms_) != 1) return;
    const int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    char buf[65536];
    while (got_.size() < limit_) {
        // With limit_ 100000 and 65536 bytes held, this asks for 34464, so got_ cannot pass the
        // limit.
        const std::size_t want = std::min(sizeof buf, limit_ - got_.size());
        const ssize_t n = ::read(c, buf, want);
        if (n <= 0) break;
        got_.append(buf, static_cast<std::size_t>(n));
    }
    ::close(c);
}

int free_port() {
    int port = 0;
    ::close(bound_socket(port));
    return port;
}

}  // namespace gelvane::test
