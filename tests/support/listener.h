// A network printer for tests: a raw (AppSocket) listener on 127.0.0.1.
#pragma once

#include <cstddef>
#include <string>
#include <thread>

namespace gelvane::test {

// Listens on an ephemeral port of 127.0.0.1 and takes one connection,
// reading the job: all of it, or only its first `limit` bytes, after which
// it closes the connection. Gives up when no one connects within wait_ms
// (a minute by default), so a failed run cannot hang a test.
class listener {
public:
    explicit listener(std::size_t limit = std::string::npos, int wait_ms = 60000);
    ~listener();
    listener(const listener&) = delete;
    listener& operator=(const listener&) = delete;

    int port() const { return port_; }
    std::string uri() const { return "socket://127.0.0.1:" + std::to_string(port_); }

    // The bytes received, once the connection is over.
    std::string received();

private:
    void serve();

    std::size_t limit_;
    int wait_ms_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::string got_;
};

// A TCP port of 127.0.0.1 that nothing listens on (taken, then freed).
int free_port();

}  // namespace gelvane::test
