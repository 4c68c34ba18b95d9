// The DOS text-mode input stream and the output stream's two modes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/fatal.h"
#include "platform/out_stream.h"
#include "platform/text_stream.h"
#include "support/harness.h"

namespace gelvane {
namespace {

using test::hex;
using test::read_file;
using test::scratch_dir;
using test::write_file;

std::unique_ptr<text_stream> over(const std::string& bytes) {
    return open_text_memory(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// Every byte read with the position after it: "c@pos".
std::string walk(text_stream& s) {
    std::string out;
    for (int c; (c = s.get()) != text_stream::eof;) out += std::string(1, static_cast<char>(c)) + "@" + std::to_string(s.tell()) + " ";
    return out + "eof@" + std::to_string(s.tell());
}

TEST(TextStream, CarriageReturnsVanishButCountInPositions) {
    auto s = over("A\r\nB\r\r");
    EXPECT_EQ("A@1 \n@3 B@4 eof@6", walk(*s));
}

// A position tell() gave, sought again on a file and in memory, reads on
// exactly as the stream did from there: after carriage returns, after a
// byte put back, and at a control-Z.
TEST(TextStream, SeekingToAToldPositionReadsOnAlike) {
    const std::string bytes = "AB\r\r\nC\rD\x1a" "E";
    const std::string path = scratch_dir() + "/seek.prn";
    write_file(path, bytes);
    for (int from_file = 0; from_file < 2; ++from_file) {
        auto open = [&] { return from_file ? open_text_file(path) : over(bytes); };
        auto s = open();
        for (int taken = 0;; ++taken) {
            auto t = open();
            for (int k = 0; k < taken; ++k) t->get();
            if (taken % 2) t->unget(t->get());
            const std::int64_t pos = t->tell();
            const std::string rest = walk(*t);
            s->seek(pos);
            EXPECT_EQ(rest, walk(*s)) << "seek to " << pos << (from_file ? " in a file" : " in memory");
            if (rest.rfind("eof", 0) == 0) break;
        }
    }
}

TEST(TextStream, ControlZEndsTheFile) {
    auto s = over("AB\x1a" "CD");
    EXPECT_EQ("A@1 B@2 eof@2", walk(*s));
    EXPECT_EQ(text_stream::eof, s->get());
    s->rewind();
    EXPECT_EQ("A@1 B@2 eof@2", walk(*s));  // rewinding reads it again
}

TEST(TextStream, UngetPutsTheLastByteBack) {
    auto s = over("XY");
    EXPECT_EQ('X', s->get());
    s->unget('X');
    EXPECT_EQ(0, s->tell());
    EXPECT_EQ('X', s->get());
    EXPECT_EQ(1, s->tell());
    s->unget(text_stream::eof);
    EXPECT_EQ('Y', s->get());
}

TEST(TextStream, FilesAcrossBufferRefills) {
    std::string dir = scratch_dir();
    std::string bytes(70000, 'a');
    bytes[65535] = '\r';
    bytes[65536] = 'b';
    write_file(dir + "/f", bytes);
    auto s = open_text_file(dir + "/f");
    ASSERT_TRUE(s);
    int n = 0, c = 0;
    while ((c = s->get()) != text_stream::eof) {
        ++n;
        if (c == 'b') {
            EXPECT_EQ(65537, s->tell());
        }
    }
    EXPECT_EQ(69999, n);
    EXPECT_EQ(70000, s->tell());
    EXPECT_FALSE(open_text_file(dir));  // a directory is no input file
    EXPECT_FALSE(open_text_file(dir + "/missing"));
}

// Positions past 2 and 4 GiB, in a sparse file: told and sought exactly.
TEST(TextStream, PositionsPastFourGiB) {
    const std::string path = scratch_dir() + "/sparse.prn";
    write_file(path, "\x1bPR");
    const std::int64_t far[] = {(std::int64_t{1} << 31) + 7, (std::int64_t{1} << 32) + 5};
    {
        std::FILE* f = std::fopen(path.c_str(), "r+b");
        ASSERT_TRUE(f);
        for (std::int64_t at : far) {
            ASSERT_EQ(0, ::fseeko(f, static_cast<off_t>(at), SEEK_SET));
            std::fputs("\rXY", f);
        }
        std::fclose(f);
    }
    auto s = open_text_file(path);
    ASSERT_TRUE(s);
    for (std::int64_t at : far) {
        s->seek(at);
        EXPECT_EQ(at, s->tell());
        EXPECT_EQ('X', s->get());  // the carriage return before it is dropped
        EXPECT_EQ(at + 2, s->tell());
        s->unget('X');
        EXPECT_EQ(at + 1, s->tell());
    }
    s->rewind();
    EXPECT_EQ(0x1B, s->get());
}

// The message a change stops the run with, or "" when it did not.
template <typename F>
std::string fatal_of(F&& f) {
    try {
        f();
    } catch (const fatal& e) {
        return e.what();
    }
    return "";
}

// A file rewritten, cut short or grown after it was opened stops the run at
// the next seek, or at the end of the reading.
TEST(TextStream, AFileThatChangesIsFatal) {
    const std::string dir = scratch_dir();
    const std::string bytes(100000, 'a');
    struct {
        const char* what;
        bool at_end;  // found at the end of the reading, not at a seek
        void (*change)(const std::string& path);
    } cases[] = {
        {"grown", false, [](const std::string& p) { std::FILE* f = std::fopen(p.c_str(), "ab"); std::fputs("more", f); std::fclose(f); }},
        {"cut short", true, [](const std::string& p) { ASSERT_EQ(0, ::truncate(p.c_str(), 70000)); }},
        {"rewritten in place", false, [](const std::string& p) {
             std::FILE* f = std::fopen(p.c_str(), "r+b");
             std::fputc('b', f);
             std::fclose(f);
         }},
    };
    for (auto& c : cases) {
        const std::string path = dir + "/job.prn";
        write_file(path, bytes);
        // An old modification time, so the change shows however fast it comes.
        struct timespec old[2] = {{1000000, 0}, {1000000, 0}};
        ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), old, 0));
        auto s = open_text_file(path);
        ASSERT_TRUE(s);
        for (int i = 0; i < 1000; ++i) s->get();
        c.change(path);
        const std::string message = "Input file " + path + " changed while it was printed.";
        if (c.at_end) {
            EXPECT_EQ(message, fatal_of([&] { while (s->get() != text_stream::eof) {} })) << c.what;
        } else {
            EXPECT_EQ(message, fatal_of([&] { s->seek(10); })) << c.what;
            EXPECT_EQ(message, fatal_of([&] { s->check(); })) << c.what;
        }
    }
    // Unchanged, a file reads to its end and seeks as often as asked.
    const std::string path = dir + "/same.prn";
    write_file(path, bytes);
    auto s = open_text_file(path);
    for (int pass = 0; pass < 3; ++pass) {
        std::size_t n = 0;
        while (s->get() != text_stream::eof) ++n;
        EXPECT_EQ(bytes.size(), n);
        s->rewind();
    }
    EXPECT_FALSE(s->in_memory());
}

// A FIFO cannot be read twice: its bytes are held in memory, so rewinds and
// seeks read them again exactly.
TEST(TextStream, AFifoIsReadIntoMemory) {
    const std::string path = scratch_dir() + "/fifo";
    ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600));
    std::string bytes;
    for (int i = 0; i < 30000; ++i) bytes += "line\r\n";
    std::thread writer([&] {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    });
    auto s = open_text_file(path);
    writer.join();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->in_memory());
    std::size_t n = 0;
    while (s->get() != text_stream::eof) ++n;
    EXPECT_EQ(30000u * 5, n);
    EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), s->tell());
    s->seek(6 * 29999);  // the last line
    std::string last;
    for (int c; (c = s->get()) != text_stream::eof;) last += static_cast<char>(c);
    EXPECT_EQ("line\n", last);
}

TEST(OutStream, TextModeWritesCarriageReturnLineFeed) {
    std::string path = scratch_dir() + "/o";
    const std::uint8_t bytes[] = {0x0A, 0x41, 0x0A};
    {
        auto o = open_out_file(path, false);
        ASSERT_TRUE(o);
        EXPECT_TRUE(o->text_mode());
        o->write(bytes, 3);
        o->write_raw(bytes, 3);
        o->put(0x0A);
        o->close();
    }
    EXPECT_EQ(hex("0D 0A 41 0D 0A 0A 41 0A 0D 0A"), read_file(path));
    auto b = open_out_file(path, true);
    b->write(bytes, 3);
    b->close();
    EXPECT_EQ(hex("0A 41 0A"), read_file(path));
    EXPECT_FALSE(open_out_file(scratch_dir() + "/no/such/dir", true));
}

TEST(OutStream, AFailedWriteIsFatalAtOnceAndOnlyOnce) {
    // /dev/full refuses every byte: the flush that hands it over fails, and
    // so does a write too big for the buffer, long before the close.
    auto o = open_out_file("/dev/full", false);
    ASSERT_TRUE(o);
    std::vector<std::uint8_t> bytes(10000, 0x0A);
    o->write(bytes.data(), bytes.size());
    EXPECT_EQ("Error writing output file /dev/full.", fatal_of([&] { o->flush(); }));
    EXPECT_TRUE(o->failed());
    EXPECT_EQ("", fatal_of([&] { o->close(); }));  // reported already

    auto p = open_printer_device("/dev/full");
    ASSERT_TRUE(p);
    std::vector<std::uint8_t> many(1 << 20, 0x55);
    EXPECT_EQ("Error writing printer device /dev/full.", fatal_of([&] { p->write(many.data(), many.size()); }));
}

TEST(OutStream, APipeWhoseReaderIsGoneFailsTheWrite) {
    ignore_write_signals();  // EPIPE, not death by SIGPIPE
    int fds[2];
    ASSERT_EQ(0, ::pipe(fds));
    ::close(fds[0]);
    out_stream o(make_fd_sink(fds[1], true), "pipe", false);
    const std::uint8_t b = 'x';
    o.put(b);
    EXPECT_EQ("Error writing output file pipe.", fatal_of([&] { o.close(); }));
}

TEST(OutStream, ThePrinterDeviceIsNeverCreatedNorTruncated) {
    std::string dir = scratch_dir();
    EXPECT_FALSE(open_printer_device(dir + "/lp0"));
    EXPECT_FALSE(test::file_exists(dir + "/lp0"));
    write_file(dir + "/lp0", "before|");
    auto p = open_printer_device(dir + "/lp0");
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->text_mode());
    const std::uint8_t bytes[] = {0x0A, 0x41};
    p->write(bytes, 2);
    p->close();
    EXPECT_EQ("before|\nA", read_file(dir + "/lp0"));
}

}  // namespace
}  // namespace gelvane
