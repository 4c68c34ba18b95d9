// Control strings, the count field and the two output routines.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "device/band_context.h"
#include "device/print_run.h"
#include "platform/out_stream.h"

namespace gelvane {

// Decodes a control string's escape notation into out (room for 128
// bytes); returns the length, or -1 when the string is abandoned (a lone
// trailing backslash or caret).
int decode_control(const char* text, std::uint8_t* out);

// Decodes control-string slot (0..14) of dev and sends it to out in one
// call; nothing when the slot is empty or the string is abandoned.
void send_control(const band_settings& dev, const byte_sink& out, int slot);

// Sends the count field of a piece of count bytes (GENERAL), per the
// COUNTDESIRED, COUNTBINARY, COUNTLENGTH and COUNTHIGHFIRST settings.
void send_count_field(const band_settings& dev, const byte_sink& out, int count);

// Output routines for a run's sink (gt_focsp), over the run_output they
// are given as their target: the printer device, and the /o file.
void e_pocs(void* output, const std::uint8_t* bytes, int count);
void ra_fpocs(void* output, const std::uint8_t* bytes, int count);

// Sends the first used bytes of bytes as the output's sink would, handing
// the vector itself to the output's writer thread; bytes gets a vector the
// thread is done with, or an empty one. False, nothing sent, when the sink
// is not an output routine or the output writes at once: then they go
// through the sink.
bool send_whole(run_output& out, byte_buffer& bytes, std::size_t used);

// Takes ownership of the stream that openout opened; one open before is
// abandoned.
void set_output(run_output& out, std::unique_ptr<out_stream> stream);

// Hands every byte written so far to the output; fatal when they did not
// all arrive. Nothing when no output is open.
void flush_output(run_output& out);

// Waits until the bytes handed to the output's writer thread are written,
// fatal as flush_output is; nothing when the output writes at once.
void wait_for_output(run_output& out);

// True when the output only tells at its close whether the bytes arrived
// (a printer command, a network printer).
bool output_confirms_at_close(const run_output& out);

// Flushes and closes the output, fatal as flush_output is; nothing when no
// output is open, or when it already failed (that failure was reported).
void close_output(run_output& out);

// While muted, the output routines and send_whole drop every byte: the
// pages a run leaves out are read, but nothing of them is sent. fini says
// whether FINI goes out all the same at the file's end (some page of the
// file was sent).
void mute_output(bool muted, bool fini = true);

// True while the output is muted: the page being drawn is not sent.
bool output_muted();

// Lifts the mute while it lives, for what goes out whichever pages are
// sent: INI, and FINI (fini) where the mute lets it.
class unmuted_output {
public:
    explicit unmuted_output(bool fini = false);
    ~unmuted_output();
    unmuted_output(const unmuted_output&) = delete;
    unmuted_output& operator=(const unmuted_output&) = delete;

private:
    bool was_;
};

// The bytes given to the run's outputs so far.
std::uint64_t output_bytes(const run_output& out);

// Closes the output as broken off, dropping what is still buffered: a
// printer that takes each output as one job does not print it.
void abort_output(run_output& out);

// Fatal when the output is a file that its name no longer leads to: it was
// removed or replaced while it was written. Nothing without an output.
void check_output_named(const run_output& out);

}  // namespace gelvane
