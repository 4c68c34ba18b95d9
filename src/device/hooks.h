// The hook table: how reading, drawing and the page loop reach the routines
// of the selected raster format.
#pragma once

#include <cstdint>

namespace gelvane {

// What draw_line hands to a run routine, in draw_line's own frame. The
// decision terms are 32-bit: twice a difference of pixel positions does not
// fit 16 bits on a page more than 16383 dots wide or high.
struct linestep {
    std::int16_t ystep;  // +1 rising, -1 falling
    std::int16_t count;  // pixels the run sets (the end point is not one)
    std::int16_t x;      // first pixel
    std::int16_t y;
    std::int32_t err;    // decision term for the first step
    std::int32_t ebump;  // added when the minor coordinate steps
    std::int32_t epass;  // added when it does not
};

// Slots change alone: font select sets textout, patterned lines swap setpix.
// A text routine never writes into the bytes it is given.
struct hook_table {
    void (*textout)(const std::uint8_t* bytes, int count);
    void (*setpix)(std::int16_t x, std::int16_t y);
    void (*gt_focsp)(const std::uint8_t* bytes, int count);
    void (*pageout)();
    void (*bitmaptext)(const std::uint8_t* bytes, int count);
    void (*xrun)(const linestep& step);
    void (*yrun)(const linestep& step);
};
// Each thread has its own: a band worker sends its bytes to a buffer.
extern constinit thread_local hook_table g_hooks;

// The routine every drawing slot holds before a device is set up: stops the
// run with "Incorrect file format - no initialization.".
[[noreturn]] void no_init(const std::uint8_t* bytes, int count);
[[noreturn]] void no_init(std::int16_t x, std::int16_t y);
[[noreturn]] void no_init();

}  // namespace gelvane
