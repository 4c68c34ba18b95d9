// The ring of pages read ahead: from a page's first form feed on, the
// pages after it are read into a ring of three places, on the reading
// thread or by the page loop between the bands it sends, while the page
// loop sends the bands of those before from their records and snapshots.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>

#include "core/fatal.h"
#include "page/band_workers.h"
#include "page/page_record.h"
#include "platform/text_stream.h"
#include "reader/reader.h"
#include "render/session.h"

namespace gelvane {

// The dash state the page's last reading would leave.
void reading_end(device& d, const page_record& rec);

// Reads a page of the session into rec, in its turn or ahead; the page's
// start state is saved already.
int record_page(print_session& s, page_record& rec, reading_turn turn = reading_turn::own);

// A page of the run, read into one of a ring of three places: from its
// first form feed on, the pages after it are read there ahead on the
// reading thread, while the page loop sends the bands of those before.
// With the record goes the snapshot of the descriptor as the page's
// reading left it, which its bands are drawn and its strings sent with,
// and the page's literal text, which the next page's reading no longer
// shares.
struct ring_page {
    // device_command and stopped: read again from its start in its turn.
    enum class ending { read, device_command, stopped, fatal, failed };
    page_record rec;
    page_snapshot snap;
    pagetext_block* text = nullptr;
    int r = 0;
    ending how = ending::read;
    // The reading stopped after this page: at its turn the page loop takes
    // the descriptor back and goes on as if it had read the page itself.
    bool last = false;
    std::exception_ptr failure;        // what stopped its reading
    char message[fatal_message_size];  // the fatal error that stopped it
};

constexpr std::uint64_t ring_size = 3;

// The ring, and what the reading and the page loop tell each other by it.
struct page_ring {
    ring_page pages[ring_size];  // for the page loop, so their room is made once
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<std::uint64_t> read{0};  // pages of the run read so far
    std::uint64_t done = 0;              // pages whose turn is over (under mutex)
    std::atomic<bool> stop{false};       // the page loop wants the reading over (set under mutex)
    // The page loop's own.
    std::uint64_t turn = 0;    // pages whose turn has begun
    bool on = false;           // pages are read ahead
    bool threaded = false;     // on the reading thread; else the page loop reads the next page itself
    bool inline_due = false;   // the page loop is to read the next page during this one
    ring_page& page(std::uint64_t k) { return pages[k % ring_size]; }
};
// The reading of page k ahead, into its place in the ring, on the reading
// thread or in the page loop: what stops it (a Device-initialization
// command or the stop asked for, after which the page is read in its own
// turn; a fatal error; any other failure) is kept with the page and raised
// at its turn. False when the reading stops after this page: the page loop
// then takes the descriptor back at its turn.
bool read_one_ahead(print_session& s, page_ring& ring, std::uint64_t k, stop_token stop);

// From page k on, which the page loop has read, the pages after it are
// read ahead; the session's descriptor, reading and input are the
// reading's till the page loop takes them back (while the ring is on),
// and the page loop sends each page from its place in the ring.
void start_reading_ahead(print_session& s, page_ring& ring, std::uint64_t k);

// Waits till the reading ahead is over, asking it to stop first when stop
// is set: the descriptor and the stream are the page loop's again.
void end_reading_ahead(page_ring& ring, bool stop);

// Ends the reading ahead and empties the ring: its pages' texts freed, its
// counts back at the start.
void empty_ring(page_ring& ring);

}  // namespace gelvane
