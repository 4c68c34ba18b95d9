// Page previews: print files rendered by the program's own reader, device
// setup, page loop and drawing code, with the bands assembled into page
// images instead of being sent to a printer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/text_stream.h"
#include "view/decode.h"

namespace gelvane::view {

// The bands of a page as the page loop sent them, each copied as it came,
// not yet put into the page's images: copying a band is all the drawing
// thread does with it, and any thread makes the images later.
struct page_bands {
    struct band {
        std::size_t at;  // its first byte in bytes
        std::int16_t nrbase, colorpass;
    };
    band_settings dev{};  // the bands' device (its plan and packing)
    int images = 0, width = 0, height = 0;  // the page's images: one a colour pass
    std::vector<band> bands;
    std::vector<std::uint8_t> bytes;
};

// One finished page: an image per colour pass, at the device's dot
// resolution, holding exactly the dots the driver would have sent; or,
// drawn with an image_pool, its bands, for page_images to put into images.
struct preview_page {
    int number = 0;     // 1 for the first page of the file
    int readings = 0;   // band renderings the page took (bands x colour passes)
    device_description device;  // the device of the page's print file
    std::vector<bitmap> passes;
    std::shared_ptr<page_bands> bands;
};

// Page images and band copies kept for the pages to come: once a page is
// written its images are cleared and given back by the thread that wrote
// them, so that the thread drawing the pages neither makes nor clears new
// ones. Any thread may take and give.
class image_pool {
public:
    // Keeps most images and most band copies at most.
    explicit image_pool(std::size_t most) : most_(most) {}
    // A blank image of w by h dots: one given back, else a new one.
    bitmap take(int w, int h);
    // Clears the image and keeps it, unless most are kept already.
    void give(bitmap image);
    // An empty copy of a page's bands, with the room of one given back.
    std::shared_ptr<page_bands> take_bands();
    void give_bands(std::shared_ptr<page_bands> bands);

private:
    std::mutex mutex_;
    std::vector<bitmap> kept_;
    std::vector<std::shared_ptr<page_bands>> kept_bands_;
    std::size_t most_;
};

// The images of a page: its passes, or its bands put into images of the
// pool (whose band copy goes back to it). Any thread may make them.
std::vector<bitmap> page_images(preview_page& page, image_pool& pool);

struct preview_options {
    int passes = 0;  // least number of bands per page, as gelvane's /p
    // With a pool each page comes as its bands, in a band copy of the pool,
    // instead of as images.
    image_pool* images = nullptr;
};

// Renders every page of a print file and hands each to on_page as it is
// finished; on_page may keep the page's images (move them). name is used in
// the program's messages. Bad input ends in gelvane::fatal with the message
// gelvane prints for it.
void preview_stream(std::unique_ptr<text_stream> in, const std::string& name,
                    const std::function<void(preview_page&)>& on_page, const preview_options& opt = {});

// The pages of a print file held in memory.
std::vector<preview_page> preview_bytes(const std::string& prn, const preview_options& opt = {});

// The description of a set-up device.
device_description describe_device(const device& d);

// Reads the Device-initialization command at the head of a print file with
// the program's parser and device setup, as gelvane would (passes as /p).
// Bad input ends in gelvane::fatal with gelvane's message.
device_description read_device_description(const std::string& prn, const preview_options& opt = {});

}  // namespace gelvane::view
