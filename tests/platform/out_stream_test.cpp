// The output stream written behind the run by a thread of its own: the same
// bytes as written at once, and a failed write reported where a write at
// once would have stopped the run. In process over real files, a FIFO and
// /dev/full, then whole runs of the executable with one thread and several.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/fatal.h"
#include "platform/out_stream.h"
#include "support/harness.h"

namespace gelvane {
namespace {

using test::byte_diff;
using test::dcs;
using test::esc_r;
using test::file_exists;
using test::read_file;
using test::run_program;
using test::run_result;
using test::scratch_dir;
using test::write_file;

constexpr std::size_t buffer = 65536;  // what the stream hands over at once

// Streams opened while it lives write behind.
struct writing_behind {
    writing_behind() { write_behind(true); }
    ~writing_behind() { write_behind(false); }
};

std::vector<std::uint8_t> pattern(std::size_t n, std::uint32_t seed) {
    std::mt19937 r(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(r() % 7 == 0 ? 0x0A : r());
    return v;
}

// Writes bytes in pieces of every size, small and larger than a buffer.
void write_in_pieces(out_stream& out, const std::vector<std::uint8_t>& bytes) {
    std::mt19937 r(5);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = std::min<std::size_t>(bytes.size() - at, r() % 3 == 0 ? r() % 150000 : r() % 700);
        out.write(bytes.data() + at, n);
        at += n;
    }
}

// What fill writes into a new file in dir, once written at once and once
// behind the run (got[0] and got[1]).
template <class Fill>
void write_both_ways(const std::string& dir, bool binary, std::string (&got)[2], Fill fill) {
    for (const bool behind : {false, true}) {
        write_behind(behind);
        const std::string path = dir + "/out" + std::to_string(behind);
        auto out = open_out_file(path, binary);
        ASSERT_TRUE(out);
        fill(*out, behind);
        out->close();
        got[behind] = read_file(path);
    }
    write_behind(false);
}

TEST(WriteBehind, TheSameBytesAsWrittenAtOnce) {
    const std::string dir = scratch_dir();
    const std::vector<std::uint8_t> bytes = pattern(3 * 1024 * 1024 + 17, 1);
    for (const bool binary : {true, false}) {
        std::string got[2];
        write_both_ways(dir, binary, got, [&](out_stream& out, bool) { write_in_pieces(out, bytes); });
        EXPECT_EQ(binary ? bytes.size() : bytes.size() + static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), 0x0A)),
                  got[0].size());
        EXPECT_EQ("", byte_diff(got[0], got[1])) << "binary " << binary;
    }
}

// The run goes on while the thread writes: buffers handed over to a FIFO
// that nobody reads yet do not hold the run, and the reader then gets them
// all, in order, by the time flush returns.
TEST(WriteBehind, TheRunGoesOnWhileTheWriterWaitsForTheReader) {
    const std::string fifo = scratch_dir() + "/fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const std::vector<std::uint8_t> bytes = pattern(8 * buffer + 100, 2);
    std::atomic<bool> written{false}, read_first{false};
    std::string got;
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        // A stream that wrote at once would wait for this reader: it gives
        // up waiting after a while, so that the test fails instead of hanging.
        for (int i = 0; i < 1000 && !written; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        read_first = !written;
        char b[4096];
        for (ssize_t n; (n = ::read(fd, b, sizeof b)) > 0;) got.append(b, static_cast<std::size_t>(n));
        ::close(fd);
    });
    {
        writing_behind on;
        auto out = open_printer_device(fifo);
        ASSERT_TRUE(out);
        out->write(bytes.data(), bytes.size());
        written = true;
        out->flush();
        out->close();
    }
    reader.join();
    EXPECT_FALSE(read_first) << "the writes waited for the reader";
    EXPECT_EQ("", byte_diff(std::string(bytes.begin(), bytes.end()), got));
}

// /dev/full refuses every write. Whoever hears of the failure first reports
// it, once: the next hand-over or flush, or a message the run was about to
// print; after that the stream drops what it is given and closes quietly.
TEST(WriteBehind, AFailedWriteIsReportedOnceByWhoeverHearsFirst) {
    const std::string message = "Error writing output file /dev/full.";
    const std::vector<std::uint8_t> bytes = pattern(3 * buffer, 3);
    enum class first { flush, more_buffers, earlier_failure, before_message };
    for (const first hears : {first::flush, first::more_buffers, first::earlier_failure, first::before_message}) {
        writing_behind on;
        auto out = open_out_file("/dev/full", true);
        ASSERT_TRUE(out);
        out->write(bytes.data(), buffer + 1);  // one buffer handed over
        std::string reported;
        try {
            switch (hears) {
            case first::flush: out->flush(); break;
            case first::more_buffers:
                // Handed over while the first fails: one of them hears.
                for (int i = 0; i < 1000; ++i) out->write(bytes.data(), bytes.size());
                break;
            case first::earlier_failure:
                if (const char* m = earlier_failure()) reported = m;
                break;
            case first::before_message: before_message(); break;
            }
        } catch (const fatal& f) {
            reported = f.what();
        }
        EXPECT_EQ(message, reported) << static_cast<int>(hears);
        EXPECT_TRUE(out->failed());
        out->write(bytes.data(), bytes.size());
        EXPECT_NO_THROW(out->flush());
        EXPECT_NO_THROW(out->close());
        EXPECT_EQ(nullptr, earlier_failure()) << "a closed stream has nothing more to tell";
    }
}

TEST(WriteBehind, NothingFailedNothingToTell) {
    const std::string path = scratch_dir() + "/out";
    writing_behind on;
    auto out = open_out_file(path, true);
    const std::vector<std::uint8_t> bytes = pattern(4 * buffer, 4);
    out->write(bytes.data(), bytes.size());
    EXPECT_EQ(nullptr, earlier_failure());
    EXPECT_NO_THROW(before_message());
    out->close();
    EXPECT_EQ(bytes.size(), read_file(path).size());
}

// Vectors handed over whole, raw or translated in text mode, between
// bytes written and written raw, of every size against the buffer's: the
// same bytes as when every piece is written at once. The vector each
// hand-over gives back is the one the next piece is built in.
TEST(WriteBehind, VectorsHandedOverWholeMakeTheSameBytes) {
    const std::string dir = scratch_dir();
    const std::vector<std::uint8_t> bytes = pattern(400000, 6);
    for (const bool binary : {true, false}) {
        std::string got[2];
        write_both_ways(dir, binary, got, [&](out_stream& out, bool behind) {
            std::mt19937 r(7);
            byte_buffer whole;
            int taken = 0;
            for (int i = 0; i < 400; ++i) {
                const std::size_t sizes[] = {r() % 40, r() % 700, buffer - r() % 3, buffer + r() % 3, r() % 150000};
                const std::size_t n = sizes[r() % 5];
                const std::uint8_t* from = bytes.data() + r() % (bytes.size() - n);
                switch (r() % 4) {
                case 0: out.write(from, n); break;
                case 1: out.write_raw(from, n); break;
                default: {
                    const bool raw = r() % 2 == 0;
                    const std::size_t room = n + r() % 100;
                    if (whole.size() < room) whole.resize(room);
                    std::copy(from, from + n, whole.begin());
                    if (out.write_whole(whole, n, raw)) {
                        ++taken;
                    } else if (raw) {
                        out.write_raw(from, n);
                    } else {
                        out.write(from, n);
                    }
                }
                }
                if (r() % 50 == 0) out.flush();
            }
            EXPECT_EQ(behind, taken > 0) << "binary " << binary;
        });
        EXPECT_GT(got[0].size(), 100 * buffer);
        EXPECT_EQ("", byte_diff(got[0], got[1])) << "binary " << binary;
    }
}

// A write that fails is reported where the stream writing at once stops:
// at the step whose bytes follow a full buffer, or that flushes it, even
// when the buffer was filled by vectors handed over whole and the byte that
// follows is still in the stream's own buffer. Asked after each step, the
// earlier failure check tells what the stream writing at once would have
// stopped at by then, and nothing before.
TEST(WriteBehind, AFailureInBytesHandedOverWholeIsReportedWhereItWouldHaveStopped) {
    const std::string message = "Error writing output file /dev/full.";
    // w: n bytes written; v: n bytes handed over whole; l: the same, the
    // last one a line feed; f: a flush.
    struct step {
        char what;
        std::size_t n;
    };
    struct {
        std::vector<step> steps;
        int binary, text;  // the step that stops the run
    } const cases[] = {
        {{{'v', buffer}, {'w', 1}}, 1, 1},
        {{{'w', 100}, {'v', buffer - 100}, {'v', 1}}, 2, 2},
        {{{'v', 30000}, {'v', 30000}, {'v', 5536}, {'w', 0}, {'v', 1}}, 4, 4},
        {{{'v', buffer}, {'f', 0}}, 1, 1},
        {{{'w', buffer}, {'v', 10}}, 1, 1},
        {{{'v', 3 * buffer}}, 0, 0},
        // In text mode the line feed's CR fills the buffer and its LF follows.
        {{{'l', buffer}, {'w', 1}}, 1, 0},
        {{{'l', buffer - 1}, {'v', 1}, {'w', 1}}, 2, 1},
    };
    const std::vector<std::uint8_t> bytes(4 * buffer, 'x');
    for (const bool binary : {true, false}) {
        for (std::size_t c = 0; c < std::size(cases); ++c) {
            int stopped[2] = {-1, -1};
            std::string reported[2];
            for (const bool behind : {false, true}) {
                write_behind(behind);
                auto out = open_out_file("/dev/full", binary);
                ASSERT_TRUE(out);
                byte_buffer whole;
                const std::vector<step>& steps = cases[c].steps;
                for (std::size_t i = 0; i < steps.size() && stopped[behind] < 0; ++i) {
                    const step& s = steps[i];
                    try {
                        if (s.what == 'w') out->write(bytes.data(), s.n);
                        if (s.what == 'f') out->flush();
                        if (s.what == 'v' || s.what == 'l') {
                            whole.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(s.n));
                            if (s.what == 'l') whole.back() = 0x0A;
                            const byte_buffer copy = whole;
                            if (!out->write_whole(whole, s.n, false)) out->write(copy.data(), s.n);
                        }
                        if (const char* m = earlier_failure()) reported[behind] = m;
                    } catch (const fatal& f) {
                        reported[behind] = f.what();
                    }
                    if (!reported[behind].empty()) stopped[behind] = static_cast<int>(i);
                }
                EXPECT_NO_THROW(out->close());
            }
            write_behind(false);
            const int expected = binary ? cases[c].binary : cases[c].text;
            EXPECT_EQ(expected, stopped[0]) << "case " << c << ", binary " << binary;
            EXPECT_EQ(stopped[0], stopped[1]) << "case " << c << ", binary " << binary;
            EXPECT_EQ(message, reported[0]) << "case " << c << ", binary " << binary;
            EXPECT_EQ(message, reported[1]) << "case " << c << ", binary " << binary;
        }
    }
}

// A long output file is written into room allocated ahead of its end: the
// room left over is given back when the stream is closed, and when it is
// abandoned after a failure, so that no file keeps blocks beyond its end.
TEST(WriteBehind, AFileKeepsNoRoomBeyondItsEnd) {
    const std::string dir = scratch_dir();
    const std::vector<std::uint8_t> bytes = pattern(std::size_t{21} << 20, 8);
    for (const bool behind : {false, true}) {
        for (const bool closed : {true, false}) {
            write_behind(behind);
            const std::string path = dir + "/room" + std::to_string(behind) + std::to_string(closed);
            {
                auto out = open_out_file(path, true);
                ASSERT_TRUE(out);
                write_in_pieces(*out, bytes);
                if (closed) {
                    out->close();
                } else {
                    out->flush();
                    out->abandon();
                }
            }
            write_behind(false);
            struct stat st;
            ASSERT_EQ(0, ::stat(path.c_str(), &st));
            EXPECT_EQ(static_cast<off_t>(bytes.size()), st.st_size);
            // A file system's own blocks for its records aside, within 1 MiB.
            EXPECT_LT(st.st_blocks * 512, st.st_size + (off_t{1} << 20)) << "behind " << behind << " closed " << closed;
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), read_file(path));
        }
    }
}

// Whole runs. Pages of some 40 to 50 KB of PCL (400 rows, each with a
// 20-byte PRELINE), in four bands: the first full buffer is handed over
// while page 2 goes out. In text mode the PRELINE ends in a line feed,
// written as CR LF.
std::string pages(int count, const std::string& in_page_3 = "", bool binary = true) {
    std::string prn = dcs("WIDTH=800:HEIGHT=400:FORMAT=PCL:" +
                          (binary ? "BINARY=TRUE:PRELINE=" + std::string(20, 'x') : "BINARY=FALSE:PRELINE=" + std::string(19, 'x') + "\\n"));
    for (int p = 1; p <= count; ++p) {
        prn += esc_r("0;0;800;400", 'L') + esc_r(std::to_string(p * 50) + ";0;" + std::to_string(p * 50) + ";400", 'L');
        if (p == 3) prn += in_page_3;
        prn += esc_r("0;400;800;0", 'L') + "\f";
    }
    return prn;
}

const std::vector<std::string> threads = {"GELVANE_THREADS=1", "GELVANE_THREADS=4", "GELVANE_THREADS=7"};

struct whole_run {
    run_result r;
    std::string bytes;  // what reached the output
    bool kept;          // the job, printed with /d
};

// Runs sh -c shell in a new directory holding job.prn; $0 is the executable.
whole_run run_shell(const std::string& prn, const std::string& shell, const std::string& env) {
    whole_run w;
    const std::string dir = scratch_dir();
    write_file(dir + "/job.prn", prn);
    w.r = run_program(dir, {"/bin/sh", "-c", shell, GELVANE_EXE}, {env});
    if (file_exists(dir + "/got")) w.bytes = read_file(dir + "/got");
    w.kept = file_exists(dir + "/job.prn");
    return w;
}

// Every way the output can fail ends the run as it does with one thread:
// the same message and status, the same bytes on the output, the job kept;
// in binary and in text mode, where the bands handed over whole have their
// line feeds written as CR LF.
TEST(WriteBehindRuns, OutputFailuresEndTheRunAsWithOneThread) {
    struct {
        const char* what;
        std::string shell;
        std::string message;
    } const cases[] = {
        {"a full device", "exec \"$0\" /o /dev/full /d /p 4 job.prn", "Error writing output file /dev/full."},
        {"the printer device full", "GELVANE_PRINTER=/dev/full exec \"$0\" /d /p 4 job.prn",
         "Error writing printer device /dev/full."},
        // Reads 200,000 bytes and goes: the writes after them fail.
        {"a reader that stops", "(\"$0\" /o - /d /p 4 job.prn; echo $? > status) | head -c 200000 > got; exit $(cat status)",
         "Error writing output file (standard output)."},
        {"a FIFO whose reader stops",
         "mkfifo fifo; head -c 150000 fifo > got & \"$0\" /o fifo /d /p 4 job.prn; s=$?; wait; exit $s",
         "Error writing output file fifo."},
        // A file size limit: the file takes its first 100 KiB, then refuses.
        {"a file size limit", "ulimit -f 100; \"$0\" /o got /d /p 4 job.prn", "Error writing output file got."},
    };
    for (const bool binary : {true, false}) {
        const std::string prn = pages(12, "", binary);
        for (const auto& c : cases) {
            const std::string what = c.what + std::string(binary ? "" : ", text mode");
            const whole_run one = run_shell(prn, c.shell, threads[0]);
            EXPECT_EQ(1, one.r.status) << what;
            EXPECT_EQ("gelvane error: " + c.message + "\n", one.r.err) << what;
            EXPECT_TRUE(one.kept) << what;
            for (std::size_t t = 1; t < threads.size(); ++t) {
                const whole_run more = run_shell(prn, c.shell, threads[t]);
                EXPECT_EQ(one.r.status, more.r.status) << what << ", " << threads[t];
                EXPECT_EQ(one.r.err, more.r.err) << what << ", " << threads[t];
                EXPECT_EQ(one.bytes.size(), more.bytes.size()) << what << ", " << threads[t];
                EXPECT_EQ("", byte_diff(one.bytes, more.bytes)) << what << ", " << threads[t];
                EXPECT_TRUE(more.kept) << what << ", " << threads[t];
            }
        }
    }
}

// A job printed with /d is deleted only once its last byte is written. The
// reader here takes a little, then looks whether the job is still there
// while the run has every byte handed over and waits on it; then it takes
// the rest.
TEST(WriteBehindRuns, AJobIsDeletedOnlyOnceEveryByteIsWritten) {
    const std::string prn = pages(12);
    const whole_run whole = run_shell(prn, "exec \"$0\" /o got /p 4 job.prn", threads[0]);
    ASSERT_EQ(0, whole.r.status) << whole.r.err;
    for (const std::string& env : threads) {
        const whole_run w = run_shell(prn,
                                      "mkfifo fifo; \"$0\" /o fifo /d /p 4 job.prn & "
                                      "{ dd bs=1000 count=1 2>/dev/null; sleep 0.5; [ -f job.prn ] || echo GONE; cat; } "
                                      "< fifo > got; wait $!",
                                      env);
        EXPECT_EQ(0, w.r.status) << env << ": " << w.r.err;
        EXPECT_EQ("", byte_diff(whole.bytes, w.bytes)) << env;
        EXPECT_FALSE(w.kept) << env;
    }
}

// A write that failed on page 2 stopped the run there, before page 3
// reaches its fatal error; with several threads the run learns of the
// failure only after that error (no buffer is handed over in between), and
// reports the failure all the same. With an output that takes everything,
// page 3's error is the one reported.
TEST(WriteBehindRuns, AWriteThatFailedBeforeAFatalErrorIsTheOneReported) {
    const std::string prn = pages(5, esc_r("6", 'F'));
    for (const std::string& env : threads) {
        const whole_run full = run_shell(prn, "exec \"$0\" /o /dev/full /p 4 job.prn", env);
        EXPECT_EQ(1, full.r.status) << env;
        EXPECT_EQ("gelvane error: Error writing output file /dev/full.\n", full.r.err) << env;

        const whole_run file = run_shell(prn, "exec \"$0\" /o got /p 4 job.prn", env);
        EXPECT_EQ(1, file.r.status) << env;
        EXPECT_EQ("gelvane error: job.prn: Font code 6 not supported.\n", file.r.err) << env;
        // Past one buffer before the error, short of two.
        EXPECT_GT(file.bytes.size(), buffer) << env;
        EXPECT_LT(file.bytes.size(), 2 * buffer) << env;
    }
}

}  // namespace
}  // namespace gelvane
