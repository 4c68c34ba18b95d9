// The raster memory plan: band counts, sizes, the fallback when memory is
// short, and its trace lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/trace.h"
#include "device/descriptor.h"
#include "driver/run.h"
#include "raster/plan.h"
#include "support/capture.h"

namespace gelvane {
namespace {

// Records every allocation size; sizes in fail_sizes (or every band-sized
// block once fail_from is reached) come back null.
std::vector<std::size_t> g_sizes;
std::vector<std::size_t> g_fail_sizes;
std::size_t g_fail_from = 0;  // 0: never

void* test_alloc(std::size_t size) {
    g_sizes.push_back(size);
    for (std::size_t s : g_fail_sizes)
        if (s == size) return nullptr;
    if (g_fail_from && g_sizes.size() >= g_fail_from) return nullptr;
    return std::malloc(size);
}

class PlanTest : public ::testing::Test {
protected:
    void SetUp() override {
        dev_ = device{};
        passes_ = 0;
        g_sizes.clear();
        g_fail_sizes.clear();
        g_fail_from = 0;
        saved_alloc_ = set_allocator(test_alloc);
        trace_ = std::make_unique<test::capture>(g_out);
    }
    void TearDown() override {
        set_allocator(saved_alloc_);
        mem_free(dev_.band);
        mem_free(dev_.linebuf);
        trace_.reset();
    }

    // Geometry as device setup derives it for a one-bit-per-byte-row device.
    void geometry(int minsize, int byh, int height, int rph) {
        dev_.minsize = static_cast<std::int16_t>(minsize);
        dev_.byh = static_cast<std::int16_t>(byh);
        dev_.lsize = static_cast<std::int32_t>(minsize) * byh;
        dev_.HEIGHT = static_cast<std::int16_t>(height);
        dev_.rph = static_cast<std::int16_t>(rph);
        dev_.BITHEIGHT = static_cast<std::int16_t>((rph + byh - 1) / byh);
    }

    std::string fatal_message() {
        try {
            raster_plan(dev_, passes_, traced_);
        } catch (const fatal& f) {
            return f.what();
        }
        return "(no error)";
    }

    std::string trace() {
        return trace_->str();
    }

    device dev_{};
    std::int16_t passes_ = 0;  // the run's "/p"
    std::int16_t traced_ = 0;  // the run's "/t"

private:
    alloc_fn saved_alloc_ = nullptr;
    std::unique_ptr<test::capture> trace_;
};

TEST_F(PlanTest, BandCountsAndSizes) {
    struct {
        int minsize, byh, height, rph, passes;
        int nsize, nbyh, npasses, nph, nrph;
    } cases[] = {
        {200, 300, 3000, 300, 0, 30000, 150, 2, 1500, 150},  // 60000 bytes: two bands
        {151, 217, 217, 217, 0, 32767, 217, 1, 217, 217},    // exactly 32767: one band
        {128, 256, 256, 256, 0, 16384, 128, 2, 128, 128},    // 32768: two bands
        {5000, 7, 7, 7, 0, 5000, 1, 7, 1, 1},                // the count climbs to 7
        {10, 100, 1001, 100, 3, 250, 25, 4, 251, 25},        // /p 3: 3 does not divide 100
        {10, 100, 1000, 100, 100, 10, 1, 100, 10, 1},        // /p as large as the page
        {5, 4, 10, 10, 4, 5, 1, 4, 3, 3},                    // rph 10 in byte rows of 3
    };
    for (auto& c : cases) {
        mem_free(dev_.band);
        mem_free(dev_.linebuf);
        dev_ = device{};
        geometry(c.minsize, c.byh, c.height, c.rph);
        passes_ = static_cast<std::int16_t>(c.passes);
        raster_plan(dev_, passes_, traced_);
        EXPECT_EQ(c.nsize, dev_.nsize) << c.minsize << "x" << c.byh;
        EXPECT_EQ(c.nbyh, dev_.nbyh) << c.minsize << "x" << c.byh;
        EXPECT_EQ(c.npasses, dev_.npasses) << c.minsize << "x" << c.byh;
        EXPECT_EQ(c.nph, dev_.nph) << c.minsize << "x" << c.byh;
        EXPECT_EQ(c.nrph, dev_.nrph) << c.minsize << "x" << c.byh;
        ASSERT_NE(nullptr, dev_.band);
        ASSERT_NE(nullptr, dev_.linebuf);
    }
}

TEST_F(PlanTest, ShortMemoryFallsBackToTheNextDivisor) {
    geometry(200, 300, 3000, 300);
    g_fail_sizes = {30000};
    traced_ = TRACE_PLAN;
    raster_plan(dev_, passes_, traced_);
    EXPECT_EQ(20000, dev_.nsize);
    EXPECT_EQ(100, dev_.nbyh);
    EXPECT_EQ(3, dev_.npasses);
    EXPECT_EQ((std::vector<std::size_t>{200, 30000, 20000}), g_sizes);
    EXPECT_EQ("[lsize = 60000, minsize = 200, div = 2]\n"
              "[div=2, rawsize=30000, size=30000...]\n"
              "[div=3, rawsize=20000, size=20000...]\n"
              " [ph=3000, rph=300, byh=300]\n"
              " [nsize=20000, nbyh=100, npasses=3, nph=1000, rph=100]\n",
              trace());
}

TEST_F(PlanTest, NoTraceWithoutItsBit) {
    geometry(200, 300, 3000, 300);
    traced_ = static_cast<std::int16_t>(~TRACE_PLAN);
    raster_plan(dev_, passes_, traced_);
    EXPECT_EQ("", trace());
}

TEST_F(PlanTest, LineBufferHoldsTheMargin) {
    geometry(126, 10, 10, 10);
    dev_.LEFTMARGIN = 10;
    raster_plan(dev_, passes_, traced_);
    ASSERT_FALSE(g_sizes.empty());
    EXPECT_EQ(136u, g_sizes[0]);
}

TEST_F(PlanTest, Failures) {
    geometry(10, 100, 100, 100);
    passes_ = 200;
    EXPECT_EQ("Not enough memory for rasterization.", fatal_message());

    // Only the line buffer can be had: every divisor of 300 is tried, down
    // to a band of one byte row.
    mem_free(dev_.linebuf);
    dev_ = device{};
    geometry(200, 300, 300, 300);
    passes_ = 0;
    g_sizes.clear();
    g_fail_from = 2;
    EXPECT_EQ("Not enough memory for rasterization.", fatal_message());
    EXPECT_EQ(200u, g_sizes.back());
    EXPECT_EQ(18u, g_sizes.size());  // the line buffer, then the 17 divisors of 300 from 2 to 300

    mem_free(dev_.linebuf);
    dev_ = device{};
    geometry(200, 300, 300, 300);
    g_fail_from = 1;
    EXPECT_EQ("Not enough memory for output line buffer.", fatal_message());
}

TEST_F(PlanTest, ClearBandZeroesTheWholeBand) {
    geometry(7, 3, 3, 3);
    raster_plan(dev_, passes_, traced_);
    for (int i = 0; i < dev_.nsize; ++i) dev_.band[i] = 0xA5;
    clear_band(dev_);
    for (int i = 0; i < dev_.nsize; ++i) ASSERT_EQ(0, dev_.band[i]) << i;
    mem_free(dev_.band);
    dev_.band = nullptr;
    clear_band(dev_);  // no band: nothing to do
}

}  // namespace
}  // namespace gelvane
