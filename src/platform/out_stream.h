// Where printer bytes go: a file opened in DOS text or binary mode, or the
// printer device. Write errors are remembered and reported at close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace gelvane {

class out_stream {
public:
    // Wraps an open file; in text mode every LF written becomes CR LF.
    out_stream(std::FILE* f, std::string name, bool text_mode, bool owned);
    ~out_stream();
    out_stream(const out_stream&) = delete;
    out_stream& operator=(const out_stream&) = delete;

    void write(const std::uint8_t* bytes, std::size_t count);
    void put(std::uint8_t byte) { write(&byte, 1); }

    // Writes the bytes unchanged whatever the mode (the printer port never
    // translates line feeds).
    void write_raw(const std::uint8_t* bytes, std::size_t count);

    // Flushes and closes; false when any write failed (disk full, device gone).
    bool close();

    const std::string& name() const { return name_; }
    bool text_mode() const { return text_mode_; }

private:
    std::FILE* f_;
    std::string name_;
    bool text_mode_;
    bool owned_;
    bool failed_ = false;
};

// Opens a file for writing (created or truncated); null when it cannot be.
std::unique_ptr<out_stream> open_out_file(const std::string& name, bool binary);

// The printer device: the path in GELVANE_PRINTER, default /dev/lp0.
std::string printer_device_path();

}  // namespace gelvane
