// Where printer bytes go: a file opened in DOS text or binary mode, or the
// printer device. Bytes pass through one buffer into a sink, written at
// once or by a writer thread behind the run, which also takes vectors of
// bytes whole; a write that fails stops the run, naming the output, where
// it would have stopped at once.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/byte_buffer.h"

namespace gelvane {

// The end of the line for printer bytes: a file, a device, a socket, a
// command's input. A sink either takes every byte it is given or says it
// failed; it never keeps bytes back, so a run knows what reached it.
class out_sink {
public:
    virtual ~out_sink() = default;
    // Writes all count bytes; false when they did not all arrive (disk full,
    // printer gone, reader of the pipe gone). errno tells why.
    virtual bool write(const std::uint8_t* bytes, std::size_t count) = 0;
    // Ends the output; false when something written was lost after all.
    virtual bool close() { return true; }
    // Ends the output as broken off: a printer that takes each output as a
    // job (a connection, a command) must not print it as a whole one.
    virtual void abort() { close(); }
    // False when the output is a file of its own that name no longer
    // leads to (it was removed or replaced while it was written).
    virtual bool still_at(const std::string& name) const {
        (void)name;
        return true;
    }
    // Why the last write or close failed, when the sink knows more than
    // errno tells (a command's exit status); "" otherwise.
    virtual std::string failure() const { return ""; }
    // True when only close tells whether the bytes arrived (a command's exit
    // status, a network printer's reply): jobs are then deleted after it.
    virtual bool confirms_at_close() const { return false; }
    // True when a thread of its own may write to it while the run goes on:
    // the sink prints nothing but its waiting notice, sets what failure
    // tells before its write returns, and its close confirms nothing that
    // its writes did not.
    virtual bool can_write_behind() const { return false; }
    // True when write_parts writes parts straight from where they lie, in
    // one call that gives the file what write would give it for their
    // bytes gathered in one buffer (a regular file: a device may see each
    // part as a write of its own).
    virtual bool gathers() const { return false; }
    // Writes every byte of the count parts, in order; false as write is.
    // Only a sink that gathers is asked.
    virtual bool write_parts(const iovec* parts, int count) {
        for (int i = 0; i < count; ++i)
            if (!write(static_cast<const std::uint8_t*>(parts[i].iov_base), parts[i].iov_len)) return false;
        return true;
    }
};

// A sink over an open file descriptor, closed with the sink when owned;
// name is what its waiting notice calls it.
std::unique_ptr<out_sink> make_fd_sink(int fd, bool owned, const std::string& name = "the output");

class out_stream {
public:
    // What the output is, for its error messages.
    enum class kind { file, printer };

    // In text mode every LF written becomes CR LF.
    out_stream(std::unique_ptr<out_sink> sink, std::string name, bool text_mode, kind what = kind::file);
    ~out_stream();
    out_stream(const out_stream&) = delete;
    out_stream& operator=(const out_stream&) = delete;

    // The same bytes reach the sink at the same points whether it writes
    // behind or not (whole buffers of the same size): a write behind that
    // fails is reported at the next hand-over of a buffer or a vector, at
    // flush or close, or in place of the next message (earlier_failure).
    void write(const std::uint8_t* bytes, std::size_t count);
    void put(std::uint8_t byte) { write(&byte, 1); }

    // Writes the bytes unchanged whatever the mode (the printer port never
    // translates line feeds).
    void write_raw(const std::uint8_t* bytes, std::size_t count);

    // Writes the first used bytes of bytes as write (or write_raw when raw)
    // would, taking the vector itself to the writer thread instead of
    // copying its bytes, and puts in its place one the thread is done with,
    // or an empty one. False, nothing written, when the stream writes at
    // once.
    bool write_whole(byte_buffer& bytes, std::size_t used, bool raw);

    // Hands every buffered byte to the sink and waits until they are all
    // written. A failure here, or in any write, is fatal: "Error writing
    // output file %s." or "Error writing printer device %s.".
    void flush();

    // Waits until every write that the stream would have made by now if it
    // wrote at once is made; fatal as flush is when one failed. Nothing
    // when the stream writes at once: its buffers were written as they
    // filled.
    void wait_written();

    // Flushes and closes; fatal as flush is when a byte did not arrive.
    void close();

    // Closes without reporting, dropping what is still buffered (what was
    // handed to the writer thread is written first): the run is already
    // ending with an error, or the output already failed. A printer that
    // takes the output as one job is told it was broken off.
    void abandon();

    const std::string& name() const { return name_; }
    bool text_mode() const { return text_mode_; }
    // The bytes given to the stream so far, before text mode's CR LF.
    std::uint64_t bytes() const { return given_; }
    bool failed() const;
    bool confirms_at_close() const { return sink_ && sink_->confirms_at_close(); }
    // False when the stream's name no longer leads to the file it writes:
    // what it wrote is not where the user will look for it.
    bool still_named() const { return !sink_ || sink_->still_at(name_); }

    // The thread that writes a stream's full buffers behind the run.
    class writer;

private:
    void put_bytes(const std::uint8_t* bytes, std::size_t count);
    void start_writer();
    // Hands the buffer's bytes to the sink, or to the writer thread; more
    // says that a byte follows them.
    void hand_over(bool more);
    // Hands the buffer's bytes to the writer thread; false when a write
    // had failed.
    bool pass_buffer(bool more, bool may_allocate);
    // The earlier failure check of the stream that writes behind.
    static bool earlier_write_failure(char* message, std::size_t size);
    bool settle(char* message, std::size_t size);
    // Reports what the writer thread found, unless it was reported already.
    void writer_failed();
    void stop_writer();
    [[noreturn]] void fail(const std::string& detail);

    std::unique_ptr<out_sink> sink_;
    std::string name_;
    bool text_mode_;
    kind what_;
    bool failed_ = false;
    bool behind_;  // a writer thread is to take the buffers from the first full one
    std::unique_ptr<writer> writer_;
    std::thread::id owner_;  // the thread that writes to the stream
    byte_buffer buf_;
    std::size_t used_ = 0;
    std::uint64_t given_ = 0;
};

// Whether the outputs opened from now on write behind the run on a thread
// of their own, where their sinks allow it. Off until set: a run sets it
// when band workers draw its pages and no trace line goes out between its
// printer bytes.
void write_behind(bool on);

// Opens the /o file for writing (created or truncated); null when it cannot be.
std::unique_ptr<out_stream> open_out_file(const std::string& name, bool binary);

// Opens the printer device for writing, never creating or truncating it (a
// missing device must not become a file that collects the queue); bytes are
// added at its end when it is a file after all. Null when it cannot be opened.
std::unique_ptr<out_stream> open_printer_device(const std::string& path);

// The printer device: the path in GELVANE_PRINTER, default /dev/lp0.
std::string printer_device_path();

// Lets a write to a closed pipe or socket fail with EPIPE instead of
// killing the process, and a write past a file-size limit fail with EFBIG,
// so that both are reported like any other write error.
void ignore_write_signals();

}  // namespace gelvane
