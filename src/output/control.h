// Control strings, the count field and the two output routines.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "device/band_context.h"
#include "platform/out_stream.h"

namespace gelvane {

// The output opened by openout: the /o file, or the printer device. Null
// until the first device setup; stays open until the run ends.
extern out_stream* g_ofp;

// Decodes a control string's escape notation into out (room for 128
// bytes); returns the length, or -1 when the string is abandoned (a lone
// trailing backslash or caret).
int decode_control(const char* text, std::uint8_t* out);

// gt_focsp: where the page loop's printer bytes go (e_pocs or ra_fpocs),
// set when the output is opened (or by a program that renders pages
// itself), empty before.
extern byte_sink gt_focsp;

// Decodes control-string slot (0..14) of dev and sends it to out in one
// call; nothing when the slot is empty or the string is abandoned.
void send_control(const device& dev, const byte_sink& out, int slot);

// Sends the count field of a piece of count bytes (GENERAL), per the
// COUNTDESIRED, COUNTBINARY, COUNTLENGTH and COUNTHIGHFIRST settings.
void send_count_field(const device& dev, const byte_sink& out, int count);

// Output routines for gt_focsp: the printer device, and the /o file.
void e_pocs(void*, const std::uint8_t* bytes, int count);
void ra_fpocs(void*, const std::uint8_t* bytes, int count);

// Sends the first used bytes of bytes as gt_focsp would, handing the vector
// itself to the output's writer thread; bytes gets a vector the thread is
// done with, or an empty one. False, nothing sent, when gt_focsp is not an
// output routine or the output writes at once: then they go through gt_focsp.
bool send_whole(byte_buffer& bytes, std::size_t used);

// Takes ownership of the output stream that openout opened.
void set_output(std::unique_ptr<out_stream> out);

// Hands every byte written so far to the output; fatal when they did not
// all arrive. Nothing when no output was opened.
void flush_output();

// Waits until the bytes handed to the output's writer thread are written,
// fatal as flush_output is; nothing when the output writes at once.
void wait_for_output();

// True when the output only tells at its close whether the bytes arrived
// (a printer command, a network printer).
bool output_confirms_at_close();

// Flushes and closes the output, fatal as flush_output is; nothing when no
// output is open, or when it already failed (that failure was reported).
void close_output();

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

// The bytes given to every output so far.
std::uint64_t output_bytes();

// Closes the output as broken off, dropping what is still buffered: a
// printer that takes each output as one job does not print it.
void abort_output();

// Fatal when the output is a file that its name no longer leads to: it was
// removed or replaced while it was written. Nothing without an output.
void check_output_named();

}  // namespace gelvane
