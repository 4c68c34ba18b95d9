// Page previews: print files rendered by the program's own reader, device
// setup, page loop and drawing code, with the bands assembled into page
// images instead of being sent to a printer.
#pragma once

#include <functional>
#include <memory>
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

struct preview_options {
    int passes = 0;  // least number of bands per page, as gelvane's /p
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
