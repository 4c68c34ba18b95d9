// Network printers (raw TCP), printer commands fed through a pipe, and the
// standard output, each as a sink of the output stream.
#include "platform/destination.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <spawn.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include "core/fatal.h"
#include "platform/interrupt.h"
#include "platform/ipp_printer.h"
#include "platform/stall.h"

extern char** environ;

namespace gelvane {

namespace {

// How long a connection to a network printer may take.
constexpr int connect_timeout_ms = 30000;

// Once the whole job is out, an interrupt lets the printer a short while to
// give its verdict: a printer that has the job by then must not have it
// printed again for want of a moment.
class interrupt_grace {
public:
    // True once an interrupt waits and the printer has had its while.
    bool over() {
        if (!interrupt_pending()) return false;
        const auto now = std::chrono::steady_clock::now();
        if (!started_) {
            started_ = true;
            since_ = now;
        }
        return now - since_ > std::chrono::seconds(2);
    }

private:
    bool started_ = false;
    std::chrono::steady_clock::time_point since_;
};

// A raw AppSocket connection: bytes go out as they are, and the job is the
// printer's once it has taken every byte and answered the end of the job
// by closing its side. A printer that stops taking bytes is waited for
// within the stall bound.
class socket_sink final : public out_sink {
public:
    socket_sink(int fd, std::string name) : fd_(fd), watch_(name), name_(std::move(name)) { break_on_interrupt(fd_); }
    ~socket_sink() override {
        if (fd_ >= 0) socket_sink::abort();
    }

    bool write(const std::uint8_t* bytes, std::size_t count) override {
        watch_.progress();
        while (count > 0) {
            const ssize_t n = ::send(fd_, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                bytes += n;
                count -= static_cast<std::size_t>(n);
                watch_.progress();
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (interrupt_pending()) return broken_off();
                if (watch_.given_up()) return stalled("the printer took no data for " + watch_.bound());
                watch_.wait(fd_, POLLOUT);
                continue;
            }
            return lost(n < 0 ? errno : EPIPE);
        }
        return true;
    }

    // Ends the job and waits till the printer has every byte (the send
    // queue is empty) and has closed its side in answer. What it sends
    // back meanwhile (status, PJL replies) is read and dropped. A printer
    // that closed before it had read everything resets the connection, or
    // leaves bytes unsent until the bound.
    bool close() override {
        if (fd_ < 0) return detail_.empty();
        if (::shutdown(fd_, SHUT_WR) != 0) return finish(lost(errno));
        watch_.progress();
        bool peer_closed = false;
        int left = unsent();
        for (;;) {
            if (!peer_closed && watch_.wait(fd_, POLLIN)) {
                char reply[4096];
                const ssize_t n = ::recv(fd_, reply, sizeof reply, MSG_DONTWAIT);
                if (n == 0) peer_closed = true;
                if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return finish(lost(errno));
            } else if (peer_closed) {
                watch_.wait(-1, 0);
            }
            const int now = unsent();
            if (now < left) watch_.progress();
            left = now;
            if (peer_closed && left <= 0) return finish(true);
            if (interrupted_.over()) return broken_off();
            if (watch_.given_up(left > 0 ? "take data" : "confirm the job"))
                return finish(stalled(left > 0 ? "the printer did not take the last " + std::to_string(left) +
                                                     " bytes of the job in " + watch_.bound()
                                               : "the printer did not confirm the end of the job in " +
                                                     watch_.bound()));
        }
    }

    // Resets the connection: the printer sees the job broken off.
    void abort() override {
        if (fd_ < 0) return;
        const linger reset{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        finish(false);
    }

    std::string failure() const override { return detail_; }
    bool confirms_at_close() const override { return true; }

private:
    // Bytes written that the printer has not acknowledged, the end of the
    // job among them: 0 once it has taken everything.
    int unsent() const {
        int n = 0;
        return ::ioctl(fd_, SIOCOUTQ, &n) == 0 ? n : 0;
    }
    bool lost(int error) {
        // A reset comes back as any of these, depending on when it arrived.
        const bool reset = error == EPIPE || error == ECONNRESET || error == ENOTCONN;
        detail_ = reset ? "the printer closed the connection before the end of the job" : std::strerror(error);
        return false;
    }
    bool stalled(std::string why) {
        detail_ = std::move(why);
        return false;
    }
    bool broken_off() {
        abort();
        return stalled("interrupted");
    }
    bool finish(bool ok) {
        break_on_interrupt(-1);
        ::close(fd_);
        fd_ = -1;
        return ok;
    }

    int fd_;
    stall_watch watch_;
    std::string name_;
    std::string detail_;
    interrupt_grace interrupted_;
};

// The input of a command run by /bin/sh, in a process group of its own.
// The job arrived when the command ends with status 0 having read every
// byte: the run keeps the pipe's reading end too, so that it can count
// what the command left unread. A command that stops reading is waited for
// within the stall bound; a job broken off ends the command with SIGTERM,
// so that it sees an error rather than the clean end of a job.
class command_sink final : public out_sink {
public:
    command_sink(pid_t pid, int fd, int reader, const std::string& name)
        : pid_(pid), fd_(fd), reader_(reader), watch_(name) {
        terminate_on_interrupt(pid_);
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~command_sink() override {
        if (pid_ > 0) command_sink::abort();
    }

    bool write(const std::uint8_t* bytes, std::size_t count) override {
        if (fd_ < 0) return false;
        watch_.progress();
        while (count > 0) {
            const ssize_t n = ::write(fd_, bytes, count);
            if (n > 0) {
                bytes += n;
                count -= static_cast<std::size_t>(n);
                watch_.progress();
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                // The pipe is full: the command is slow, or gone.
                if (ended()) return ended_early();
                if (interrupt_pending()) return broken_off("interrupted");
                if (watch_.given_up())
                    return broken_off("the command took no data for " + watch_.bound());
                watch_.wait(fd_, POLLOUT);
                continue;
            }
            const int error = n < 0 ? errno : EPIPE;
            if (ended()) return ended_early();
            return broken_off(std::strerror(error));
        }
        return true;
    }

    bool close() override {
        if (pid_ < 0) return detail_.empty();
        ::close(fd_);
        fd_ = -1;
        watch_.progress();
        int left = unread();
        while (!ended()) {
            if (interrupted_.over()) return broken_off("interrupted");
            const int now = unread();
            if (now < left) watch_.progress();
            left = now;
            if (watch_.given_up(left > 0 ? "take data" : "finish the job"))
                return broken_off(left > 0 ? "the command took no data for " + watch_.bound()
                                           : "the command did not end within " + watch_.bound());
            watch_.wait(-1, 0);
        }
        left = unread();
        release();
        if (detail_.empty() && left > 0)
            detail_ = "the command ended with " + std::to_string(left) + " bytes of the job unread";
        return detail_.empty();
    }

    // Ends the command with SIGTERM, and with SIGKILL when it is still
    // there a few seconds later.
    void abort() override {
        if (pid_ < 0) return;
        if (!ended()) ::kill(-pid_, SIGTERM);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        const auto killed = std::chrono::steady_clock::now();
        bool hard = false;
        while (!ended()) {
            if (!hard && std::chrono::steady_clock::now() - killed > std::chrono::seconds(5)) {
                ::kill(-pid_, SIGKILL);
                hard = true;
            }
            watch_.wait(-1, 0);
        }
        release();
    }

    std::string failure() const override { return detail_; }
    bool confirms_at_close() const override { return true; }

private:
    // True once the command has ended; its status is then in detail_.
    bool ended() {
        if (exited_) return true;
        int status = 0;
        pid_t r;
        do r = ::waitpid(pid_, &status, WNOHANG);
        while (r < 0 && errno == EINTR);
        if (r == 0) return false;
        exited_ = true;
        if (r < 0) {
            detail_ = std::string("the command was lost: ") + std::strerror(errno);
        } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
            detail_ = "the command exited with status " + std::to_string(WEXITSTATUS(status));
        } else if (WIFSIGNALED(status)) {
            detail_ = "the command was killed by signal " + std::to_string(WTERMSIG(status));
        }
        return true;
    }
    bool ended_early() {
        release();
        if (detail_.empty()) detail_ = "the command ended before it read the whole job";
        return false;
    }
    // Ends a command that stopped taking the job.
    bool broken_off(std::string why) {
        abort();
        detail_ = std::move(why);
        return false;
    }
    // Bytes of the job in the pipe that the command has not read.
    int unread() const {
        int n = 0;
        return reader_ >= 0 && ::ioctl(reader_, FIONREAD, &n) == 0 ? n : 0;
    }
    void release() {
        terminate_on_interrupt(0);
        if (fd_ >= 0) ::close(fd_);
        if (reader_ >= 0) ::close(reader_);
        fd_ = reader_ = -1;
        pid_ = -1;
    }

    pid_t pid_;
    int fd_;
    int reader_;
    stall_watch watch_;
    bool exited_ = false;
    std::string detail_;
    interrupt_grace interrupted_;
};

[[noreturn]] void cannot(const std::string& what, const std::string& printer, const std::string& why) {
    fatal_run_error(what + printer + ": " + why + ".");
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
        fatal_run_error("Bad printer address " + printer + ": give socket://HOST or socket://HOST:PORT.");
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
    return std::make_unique<out_stream>(std::make_unique<socket_sink>(fd, printer), printer, false, out_stream::kind::printer);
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
    // Its own process group, so that a job broken off ends the whole
    // command, every process of a pipeline.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    std::string sh = "sh", dash_c = "-c", text = command;
    char* argv[] = {sh.data(), dash_c.data(), text.data(), nullptr};
    pid_t pid = -1;
    const int r = ::posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (r != 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        cannot("Cannot start printer command ", printer, std::strerror(r));
    }
    return std::make_unique<out_stream>(std::make_unique<command_sink>(pid, ends[1], ends[0], printer), printer, false,
                                        out_stream::kind::printer);
}

}  // namespace

std::unique_ptr<out_stream> open_printer(const std::string& printer, const std::string& language) {
    if (printer.rfind("socket://", 0) == 0) return open_socket(printer);
    if (is_ipp_uri(printer)) return open_ipp_printer(printer, language);
    if (!printer.empty() && printer[0] == '|') {
        if (printer.find_first_not_of(" \t", 1) == std::string::npos)
            fatal_run_error("Bad printer command " + printer + ": give a command after the |.");
        return open_command(printer);
    }
    auto out = open_printer_device(printer);
    if (!out) fatal_run_error("Cannot open printer device " + printer + ".");
    return out;
}

std::unique_ptr<out_stream> open_standard_output(bool binary) {
    return std::make_unique<out_stream>(make_fd_sink(STDOUT_FILENO, false, "the standard output"), "(standard output)", !binary);
}

}  // namespace gelvane
