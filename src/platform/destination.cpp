// Network printers (raw TCP), printer commands fed through a pipe, and the
// standard output, each as a sink of the output stream.
#include "platform/destination.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "core/fatal.h"
#include "platform/ipp_printer.h"

extern char** environ;

namespace gelvane {

namespace {

// How long a network printer may take to close its side after the end of
// the job, before the connection is closed anyway.
constexpr int socket_linger_ms = 10000;
// How long a connection to a network printer may take.
constexpr int connect_timeout_ms = 30000;

// A raw AppSocket connection: bytes go out as they are, and the printer
// closes its side once it has taken the job.
class socket_sink final : public out_sink {
public:
    explicit socket_sink(int fd) : fd_(fd) {}
    ~socket_sink() override {
        if (fd_ >= 0) ::close(fd_);
    }

    bool write(const std::uint8_t* bytes, std::size_t count) override {
        while (count > 0) {
            const ssize_t n = ::send(fd_, bytes, count, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return lost(n < 0 ? errno : EPIPE);
            bytes += n;
            count -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // Ends the job and waits for the printer's own close: a printer that
    // closed before it had read everything resets the connection instead.
    // What it sends back (status, PJL replies) is read and dropped.
    bool close() override {
        if (fd_ < 0) return detail_.empty();
        if (::shutdown(fd_, SHUT_WR) != 0) return finish(lost(errno));
        const std::time_t start = std::time(nullptr);
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, socket_linger_ms);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return finish(true);  // a printer that keeps the line open has the job
            char reply[4096];
            const ssize_t n = ::recv(fd_, reply, sizeof reply, 0);
            if (n == 0) return finish(true);
            if (n < 0 && errno != EINTR) return finish(lost(errno));
            if (std::time(nullptr) - start > socket_linger_ms / 1000) return finish(true);
        }
    }

    std::string failure() const override { return detail_; }
    bool confirms_at_close() const override { return true; }

private:
    bool lost(int error) {
        // A reset comes back as any of these, depending on when it arrived.
        const bool reset = error == EPIPE || error == ECONNRESET || error == ENOTCONN;
        detail_ = reset ? "the printer closed the connection before the end of the job" : std::strerror(error);
        return false;
    }
    bool finish(bool ok) {
        ::close(fd_);
        fd_ = -1;
        return ok;
    }

    int fd_;
    std::string detail_;
};

// The input of a command run by /bin/sh. Its exit status is the verdict:
// the job arrived when the command ends with status 0.
class command_sink final : public out_sink {
public:
    command_sink(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
    ~command_sink() override { command_sink::close(); }

    bool write(const std::uint8_t* bytes, std::size_t count) override {
        while (count > 0) {
            const ssize_t n = ::write(fd_, bytes, count);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // The command stopped reading: its exit says why.
                const int error = n < 0 ? errno : EPIPE;
                close();
                if (detail_.empty())
                    detail_ = error == EPIPE ? "the command ended before it read the whole job" : std::strerror(error);
                return false;
            }
            bytes += n;
            count -= static_cast<std::size_t>(n);
        }
        return true;
    }

    bool close() override {
        if (pid_ < 0) return detail_.empty();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        int status = 0;
        pid_t r;
        do r = ::waitpid(pid_, &status, 0);
        while (r < 0 && errno == EINTR);
        pid_ = -1;
        if (r < 0) {
            detail_ = std::string("the command was lost: ") + std::strerror(errno);
        } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
            detail_ = "the command exited with status " + std::to_string(WEXITSTATUS(status));
        } else if (WIFSIGNALED(status)) {
            detail_ = "the command was killed by signal " + std::to_string(WTERMSIG(status));
        }
        return detail_.empty();
    }

    std::string failure() const override { return detail_; }
    bool confirms_at_close() const override { return true; }

private:
    pid_t pid_;
    int fd_;
    std::string detail_;
};

[[noreturn]] void cannot(const std::string& what, const std::string& printer, const std::string& why) {
    fatal_error(what + printer + ": " + why + ".");
}

// Splits HOST[:PORT] or [HOST][:PORT]; false when it is neither.
bool split_address(const std::string& rest, std::string& host, std::string& port) {
    std::string tail;
    if (!rest.empty() && rest[0] == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos) return false;
        host = rest.substr(1, close - 1);
        tail = rest.substr(close + 1);
    } else {
        const std::size_t colon = rest.find(':');
        host = rest.substr(0, colon);
        tail = colon == std::string::npos ? "" : rest.substr(colon);
    }
    if (!tail.empty() && tail.back() == '/') tail.pop_back();
    port = "9100";
    if (!tail.empty()) {
        if (tail[0] != ':' || tail.size() < 2 || tail.size() > 6) return false;
        port = tail.substr(1);
        long n = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + (c - '0');
        }
        if (n < 1 || n > 65535) return false;
    }
    return !host.empty() && host.find_first_of("/?#") == std::string::npos;
}

// Connects, giving up after connect_timeout_ms (a printer that is switched
// off never answers, and the system would wait minutes); 0 or the errno.
int connect_within(int fd, const sockaddr* address, socklen_t length) {
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int error = 0;
    if (::connect(fd, address, length) != 0) {
        error = errno;
        if (error == EINPROGRESS || error == EINTR) {
            pollfd p{fd, POLLOUT, 0};
            int ready;
            do ready = ::poll(&p, 1, connect_timeout_ms);
            while (ready < 0 && errno == EINTR);
            socklen_t size = sizeof error;
            if (ready == 0)
                error = ETIMEDOUT;
            else if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                error = errno;
        }
    }
    ::fcntl(fd, F_SETFL, flags);
    return error;
}

std::unique_ptr<out_stream> open_socket(const std::string& printer) {
    std::string host, port;
    if (!split_address(printer.substr(9), host, port))
        fatal_error("Bad printer address " + printer + ": give socket://HOST or socket://HOST:PORT.");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int gai = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (gai != 0)
        cannot("Cannot connect to printer ", printer,
               gai == EAI_SYSTEM ? std::strerror(errno) : "unknown host " + host + " (" + ::gai_strerror(gai) + ")");
    int fd = -1, error = 0;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        error = connect_within(fd, a->ai_addr, a->ai_addrlen);
        if (error != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) cannot("Cannot connect to printer ", printer, std::strerror(error));
    return std::make_unique<out_stream>(std::make_unique<socket_sink>(fd), printer, false, out_stream::kind::printer);
}

std::unique_ptr<out_stream> open_command(const std::string& printer) {
    const std::string command = printer.substr(1);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) cannot("Cannot start printer command ", printer, std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
    // The command gets the signals' usual actions back: this program ignores
    // SIGPIPE and SIGXFSZ to see them as write errors.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    std::string sh = "sh", dash_c = "-c", text = command;
    char* argv[] = {sh.data(), dash_c.data(), text.data(), nullptr};
    pid_t pid = -1;
    const int r = ::posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(ends[0]);
    if (r != 0) {
        ::close(ends[1]);
        cannot("Cannot start printer command ", printer, std::strerror(r));
    }
    return std::make_unique<out_stream>(std::make_unique<command_sink>(pid, ends[1]), printer, false,
                                        out_stream::kind::printer);
}

}  // namespace

std::unique_ptr<out_stream> open_printer(const std::string& printer) {
    if (printer.rfind("socket://", 0) == 0) return open_socket(printer);
    if (is_ipp_uri(printer)) return open_ipp_printer(printer);
    if (!printer.empty() && printer[0] == '|') {
        if (printer.find_first_not_of(" \t", 1) == std::string::npos)
            fatal_error("Bad printer command " + printer + ": give a command after the |.");
        return open_command(printer);
    }
    auto out = open_printer_device(printer);
    if (!out) fatal_error("Cannot open printer device " + printer + ".");
    return out;
}

std::unique_ptr<out_stream> open_standard_output(bool binary) {
    return std::make_unique<out_stream>(make_fd_sink(STDOUT_FILENO, false), "(standard output)", !binary);
}

}  // namespace gelvane
