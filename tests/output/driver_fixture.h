// A hand-made band and descriptor for driving one raster driver in process,
// with every call of the band's byte sink recorded and the
// trace stream captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/trace.h"
#include "device/descriptor.h"
#include "device/band_context.h"
#include "output/control.h"
#include "render/session.h"
#include "support/capture.h"

namespace gelvane::test {

class DriverTest : public ::testing::Test {
protected:
    static inline std::vector<std::string> calls;

    static void record(void*, const std::uint8_t* bytes, int count) {
        calls.emplace_back(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
    }

    void SetUp() override {
        dev_ = device{};
        calls.clear();
        trace_ = std::make_unique<capture>(g_out);
        err_ = std::make_unique<capture>(g_err);
        // Markers that decode to themselves stand for the control strings.
        set_ctl(CTL_PRELINE, "<L>");
        set_ctl(CTL_POSTLINE, "<E>");
        set_ctl(CTL_POSTCOUNT, "<C>");
        set_ctl(CTL_BREAKLINE, "<B>");
    }

    void TearDown() override {
        err_.reset();
        trace_.reset();
    }

    // A band of nbyh byte rows of minsize bytes, zero-filled, and a line
    // buffer of exactly minsize + margin bytes (as the plan allocates it).
    void make_band(int minsize, int nbyh, int margin = 0) {
        band_.assign(static_cast<std::size_t>(minsize * nbyh), 0);
        linebuf_.assign(static_cast<std::size_t>(minsize + margin), 0xEE);
        dev_.band = band_.data();
        dev_.linebuf = linebuf_.data();
        dev_.minsize = static_cast<std::int16_t>(minsize);
        dev_.nbyh = static_cast<std::int16_t>(nbyh);
        dev_.nsize = static_cast<std::uint16_t>(minsize * nbyh);
        dev_.LEFTMARGIN = static_cast<std::int16_t>(margin);
        dev_.LINEWIDTH = 10000;
    }

    // The device's band at its window, sending to the recorder, traced as
    // the run is.
    band_context band() const { return band_of(dev_, {record, nullptr}, run_.trace); }
    // Sends the band with a format's pageout.
    void send(void (*pageout)(band_context&)) {
        band_context b = band();
        pageout(b);
    }
    // Draws a run with a format's run routine.
    void run(void (*r)(band_context&, const linestep&), const linestep& step) {
        band_context b = band();
        r(b, step);
    }

    // Byte row r (0 is the lowest) starts with these bytes.
    void set_row(int r, const std::vector<std::uint8_t>& bytes) {
        for (std::size_t k = 0; k < bytes.size(); ++k)
            band_[static_cast<std::size_t>(r * dev_.minsize) + k] = bytes[k];
    }

    void set_ctl(int slot, const std::string& text) {
        ctl_text_[slot] = text;
        dev_.ctl[slot] = ctl_text_[slot].data();
    }
    void clear_ctl(int slot) { dev_.ctl[slot] = nullptr; }

    static std::string output() {
        std::string all;
        for (auto& c : calls) all += c;
        return all;
    }

    std::string trace_text() const { return trace_->str(); }
    std::string error_text() const { return err_->str(); }

    device dev_{};
    print_run run_;
    print_session session_{run_, dev_};
    std::vector<std::uint8_t> band_, linebuf_;

private:
    std::string ctl_text_[CTL_SLOTS];
    std::unique_ptr<capture> trace_, err_;
};

// n bytes of value v.
inline std::string bytes_of(std::size_t n, char v) { return std::string(n, v); }

}  // namespace gelvane::test
