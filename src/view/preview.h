// Page previews: print files rendered by the program's own reader, device
// setup, page loop and drawing code, with the bands assembled into page
// images instead of being sent to a printer.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/text_stream.h"
#include "view/decode.h"

namespace gelvane::view {

// One finished page: an image per colour pass, at the device's dot
// resolution, holding exactly the dots the driver would have sent.
struct preview_page {
    int number = 0;     // 1 for the first page of the file
    int readings = 0;   // band renderings the page took (bands x colour passes)
    device_description device;  // the device of the page's print file
    std::vector<bitmap> passes;
};

// Blank page images kept for the pages to come: a page's images, once
// written, are cleared and given back by the thread that wrote them, so
// that the thread drawing the pages neither makes nor clears new ones.
// Any thread may take and give.
class image_pool {
public:
    // Keeps most images at most.
    explicit image_pool(std::size_t most) : most_(most) {}
    // A blank image of w by h dots: one given back, else a new one.
    bitmap take(int w, int h);
    // Clears the image and keeps it, unless most are kept already.
    void give(bitmap image);

private:
    std::mutex mutex_;
    std::vector<bitmap> kept_;
    std::size_t most_;
};

struct preview_options {
    int passes = 0;  // least number of bands per page, as gelvane's /p
    image_pool* images = nullptr;  // where the pages' blank images come from, else new ones
};

// Puts the program's state back to the start of a run whose output goes
// nowhere and whose band output comes to the previewer: each print file is
// previewed as if it were printed alone.
void start_session(const preview_options& opt);

// Renders every page of a print file and hands each to on_page as it is
// finished; on_page may keep the page's images (move them). name is used in
// the program's messages. Bad input ends in gelvane::fatal with the message
// gelvane prints for it.
void preview_stream(std::unique_ptr<text_stream> in, const std::string& name,
                    const std::function<void(preview_page&)>& on_page, const preview_options& opt = {});

// The pages of a print file held in memory.
std::vector<preview_page> preview_bytes(const std::string& prn, const preview_options& opt = {});

// The description of the device set up in g_dev.
device_description describe_device(const device& d);

// Reads the Device-initialization command at the head of a print file with
// the program's parser and device setup, as gelvane would (passes as /p).
// Bad input ends in gelvane::fatal with gelvane's message.
device_description read_device_description(const std::string& prn, const preview_options& opt = {});

}  // namespace gelvane::view
