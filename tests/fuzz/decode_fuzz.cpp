// Fuzz target: any bytes as a printer stream for the decoders. The first
// byte picks the raster format (and whether a small device description
// frames the stream); a decode error is the expected outcome for most
// inputs, crashes, hangs and sanitizer reports are what is looked for.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "core/fatal.h"
#include "view/decode.h"

using namespace gelvane;
using namespace gelvane::view;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const raster_format formats[] = {FMT_SIXEL, FMT_EPSON8, FMT_PRINTRONIX, FMT_PCL, FMT_GENERAL};
    const raster_format format = formats[data[0] % 5];
    const bool framed = format == FMT_GENERAL || (data[0] & 0x80) != 0;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        device_description d;
        if (framed) {
            d.FORMAT = format;
            d.WIDTH = 40;
            d.HEIGHT = 20;
            d.BITWIDTH = 1;
            d.BITHEIGHT = 8;
            d.COUNTDESIRED = (data[0] & 0x40) != 0;
            d.LEFTMARGIN = (data[0] >> 3) & 3;
            d.ctl[CTL_PRELINE] = "<";
            d.ctl[CTL_POSTLINE] = ">";
            complete_description(d, 1 + ((data[0] >> 5) & 1));
        }
        decode_stream(format, framed ? &d : nullptr, bytes);
    } catch (const decode_error&) {
    } catch (const std::invalid_argument&) {
    } catch (const fatal&) {
    }
    return 0;
}
