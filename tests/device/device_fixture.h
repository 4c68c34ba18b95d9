// In-process fixture for the reader and the device description: a zeroed
// descriptor, a print file in memory as session_->in, trace and messages captured,
// and format routines of the test's own whose textout records the bitmap
// runs it is given.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/trace.h"
#include "device/descriptor.h"
#include "device/band_context.h"
#include "setup/setup.h"
#include "driver/run.h"
#include "page/page.h"
#include "output/control.h"
#include "platform/text_stream.h"
#include "reader/reader.h"
#include "render/line.h"
#include "support/capture.h"

namespace gelvane::test {


inline std::vector<std::string> g_text_runs;

inline void record_text(band_context&, std::int16_t, std::int16_t, std::int16_t, const std::uint8_t* bytes,
                        int count) {
    g_text_runs.emplace_back(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
}
inline void drop_dot(band_context&, std::int16_t, std::int16_t) {}

// Dots go nowhere, bitmap runs to g_text_runs.
inline const format_routines recording_routines{drop_dot, default_xrun, default_yrun, record_text, nullptr};

// Runs the body and returns the message of the fatal error it ends with,
// or "" when it returns normally.
template <typename F>
std::string fatal_message(F&& body) {
    try {
        body();
    } catch (const fatal& e) {
        return e.what();
    }
    return "";
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dev_ = std::make_unique<device>();
        session_ = std::make_unique<print_session>(run_, *dev_);
        g_out = out_.file();
        g_err = err_.file();
        run_.oname = "/dev/null";
        g_text_runs.clear();
        // Text runs are read in a bitmap font, so they reach the recorder.
        dev_->fmt = &recording_routines;
        dev_->font = 1;
    }

    void TearDown() override {
        session_->in = nullptr;
        device_reset(*dev_);
        close_output(run_.output);
        g_out = stdout;
        g_err = stderr;
    }

    // Makes bytes the print file being read.
    void feed(const std::string& bytes) {
        stream_ = open_text_memory(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        session_->in = stream_.get();
    }

    // The rest of the stream, up to its end.
    std::string rest() {
        std::string s;
        for (int c = session_->in->get(); c != text_stream::eof; c = session_->in->get()) s += static_cast<char>(c);
        return s;
    }

    std::string trace() const { return out_.str(); }

    print_run run_;
    std::unique_ptr<device> dev_;
    std::unique_ptr<print_session> session_;
    std::unique_ptr<text_stream> stream_;
    capture out_, err_;
};

}  // namespace gelvane::test
