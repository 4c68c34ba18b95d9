// An IPP Everywhere printer for tests: ippeveprinter (Debian's
// cups-ipp-utils) started on a port of localhost with its own spool
// directory, keeping what it receives, on a private D-Bus system bus that
// it needs to start.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/harness.h"
#include "support/listener.h"

extern char** environ;

namespace gelvane::test {

// Starts args[0] with env added to the environment, its output in log.
inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

inline void stop(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int st = 0;
    ::waitpid(pid, &st, 0);
    pid = -1;
}

// Whether something listens on the port of localhost, as IPv4 or IPv6.
inline bool answers(int port) {
    sockaddr_in a4{};
    a4.sin_family = AF_INET;
    a4.sin_port = htons(static_cast<std::uint16_t>(port));
    a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    a6.sin6_port = htons(static_cast<std::uint16_t>(port));
    a6.sin6_addr = in6addr_loopback;
    for (auto [family, address, size] : {std::tuple{AF_INET, reinterpret_cast<sockaddr*>(&a4), sizeof a4},
                                         std::tuple{AF_INET6, reinterpret_cast<sockaddr*>(&a6), sizeof a6}}) {
        const int fd = ::socket(family, SOCK_STREAM, 0);
        const bool ok = fd >= 0 && ::connect(fd, address, static_cast<socklen_t>(size)) == 0;
        if (fd >= 0) ::close(fd);
        if (ok) return true;
    }
    return false;
}

// One IPP Everywhere printer taking the given document formats.
class ipp_printer {

public:
    explicit ipp_printer(const std::string& formats) : dir_(scratch_dir()), port_(free_port()), formats_(formats) {}
    ~ipp_printer() {
        stop(printer_);
        stop(bus_);
    }

    // "" once the printer answers, else why it cannot start.
    std::string start() {
        for (const char* p : {"/usr/sbin/ippeveprinter", "/usr/bin/dbus-daemon"})
            if (!file_exists(p)) return std::string(p) + " is not installed (Debian: cups-ipp-utils, dbus-daemon)";
        std::filesystem::create_directories(dir_ + "/spool");
        const std::string socket = dir_ + "/bus";
        write_file(dir_ + "/bus.conf",
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                   "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>system</type>"
                   "<listen>unix:path=" + socket + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                   "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/></policy>"
                   "</busconfig>\n");
        bus_ = spawn({"/usr/bin/dbus-daemon", "--config-file=" + dir_ + "/bus.conf", "--nofork"}, {}, dir_ + "/bus.log");
        for (int i = 0; i < 100 && !file_exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!file_exists(socket)) return "the private D-Bus daemon did not start: " + read_file(dir_ + "/bus.log");
        printer_ = spawn({"/usr/sbin/ippeveprinter", "-p", std::to_string(port_), "-d", dir_ + "/spool", "-k",
                          // A command that prints at once, where the printer
                          // would take seconds to pretend it printed.
                          "-c", "/bin/true", "-f",
                          formats_, "-r", "off", "-n", "localhost", "gelvane-test"},
                         {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + socket}, dir_ + "/printer.log");
        for (int i = 0; i < 200; ++i) {
            if (answers(port_)) return "";
            int st = 0;
            if (printer_ > 0 && ::waitpid(printer_, &st, WNOHANG) == printer_) {
                printer_ = -1;
                return "ippeveprinter stopped at once: " + read_file(dir_ + "/printer.log");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "ippeveprinter does not answer on port " + std::to_string(port_) + ": " +
               read_file(dir_ + "/printer.log");
    }

    std::string uri() const { return "ipp://localhost:" + std::to_string(port_) + "/ipp/print"; }

    // The paths of the documents kept, in the order of their job numbers.
    std::vector<std::string> documents() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_ + "/spool"))
            // The command's output beside each document is not one.
            if (e.is_regular_file() && e.path().extension() != ".prn") names.push_back(e.path().string());
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return std::stoi(std::filesystem::path(a).filename().string()) < std::stoi(std::filesystem::path(b).filename().string());
        });
        return names;
    }

    // The documents kept, in the order of their job numbers.
    std::vector<std::string> received() const {
        std::vector<std::string> docs;
        for (const auto& n : documents()) docs.push_back(read_file(n));
        return docs;
    }

private:
    std::string dir_;
    int port_;
    std::string formats_;
    pid_t bus_ = -1, printer_ = -1;
};

#define START_PRINTER(var, formats)                                                                      \
    ::gelvane::test::ipp_printer var(formats);                                                                           \
    if (const std::string why = var.start(); !why.empty())                                               \
    GTEST_SKIP() << "ippeveprinter cannot start on this machine: " << why


}  // namespace gelvane::test
