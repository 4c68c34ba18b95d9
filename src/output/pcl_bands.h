// Compressed PCL bands: sent one after another by the page loop, or
// encoded for the most part by the band workers and finished by the page
// loop, with the same bytes either way.
#pragma once

#include <cstdint>
#include <vector>

#include "core/byte_buffer.h"
#include "device/band_context.h"
#include "device/descriptor.h"
#include "output/pcl.h"

namespace gelvane {

// What a band worker leaves of a compressed band for the page loop. Every
// row but the band's first (its top row, sent first) is encoded against
// the row before it, which lies in the band; only the printer's mode as
// the first row leaves it comes from the bands above. So the rows after
// the first are encoded once for each mode the printer may be in there
// (unknown, 0, or a mode the COMPRESSION value allows). The first version,
// from the likeliest mode, is whole; each other one goes only until its
// mode is that of the first after the same row: from there on the two
// send the same bytes, and the version goes on in the first one's. The blank rows before the band's first row that is not
// blank, and after its last, are counted rather than sent, since the
// blank rows above and below the band join them.
struct pcl_band_code {
    struct version {
        int mode = -1;           // the printer's mode after the band's first row
        std::uint32_t from = 0;  // its own bytes
        std::uint32_t to = 0;
        std::uint32_t join = 0;  // where it goes on in the first version
        int last_mode = -1;      // the mode it leaves the printer in
    };
    pcl_encoder rows;
    pcl_encoder first_sent;  // the first row sent after the top one, whose encodings the versions share
    version versions[pcl_entry_modes];
    int count = 0;                // versions made
    std::uint32_t end = 0;        // the end of the first version's bytes
    std::vector<std::int8_t> modes;          // the first version's mode after each row
    std::vector<std::uint32_t> row_starts;   // where each row's bytes begin in the first version
    bool sends = false;  // a row after the first is not blank
    int lead = 0;        // blank rows after the first up to the first that is not
    int trail = 0;       // blank rows after the last that is not
};

// Whether the device's bands are compressed PCL, which the band workers
// encode with pcl_encode_band and the page loop finishes with
// pcl_send_band.
bool pcl_bands_by_workers(const band_settings& page);

// Makes the room of a band of the device, so that the worker allocates
// nothing; throws std::bad_alloc when memory is short.
void prepare_pcl_band_code(pcl_band_code& code, const band_settings& page);

// The worker's part: the band's rows after the first, in every version,
// to band.out, one version after another, as code records.
void pcl_encode_band(band_context& band, pcl_band_code& code);

// The page loop's part, in band order: the band's first row against the
// last row of the band above, then the version of the rest that goes on
// from the mode it leaves, from bytes (what pcl_encode_band sent to its
// band.out), to band.out.
// The first version, which lies at the start of bytes, goes to the
// output's writer whole where it can (bytes is then swapped for a vector
// the writer is done with).
struct run_output;
void pcl_send_band(band_context& band, const pcl_band_code& code, byte_buffer& bytes, run_output& output);

}  // namespace gelvane
