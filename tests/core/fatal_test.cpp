// Fatal errors carry their whole message, and reporting one allocates nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <latch>
#include <new>
#include <string>
#include <thread>

#include "core/fatal.h"

namespace {
// Counts the allocations made while it is set: this program's operator new
// stands in for the library's so a test can see what a call allocates.
bool g_counting = false;
int g_allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
    if (g_counting) ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace gelvane;

TEST(Fatal, FormattedMessagesAreNeverCutOff) {
    std::string name(2000, 'n');
    try {
        fatal_errorf("Cannot open output file %s\n", name.c_str());
        FAIL() << "fatal_errorf returned";
    } catch (const fatal& f) {
        EXPECT_EQ("Cannot open output file " + name + "\n", f.what());
    }
}

TEST(Fatal, ReportingAnErrorAllocatesNothing) {
    // Two names as long as a command-line argument may be, whole.
    const std::string a(131072, 'a'), b(131072, 'b');
    const std::string joined = "Output file " + a + " is the input file " + b + ".";
    for (int formatted = 0; formatted < 2; ++formatted) {
        g_allocations = 0;
        g_counting = true;
        try {
            if (formatted)
                fatal_errorf("Output file %s is the input file %s.", a.c_str(), b.c_str());
            else
                fatal_error(joined.c_str());
        } catch (const fatal& f) {
            g_counting = false;
            EXPECT_EQ(joined, f.what()) << formatted;
        }
        g_counting = false;
        EXPECT_EQ(0, g_allocations) << formatted;
    }
}

TEST(Fatal, AThreadWithABufferOfItsOwnKeepsItsMessageWhileAnotherFails) {
    static char own[4096];
    std::latch thrown(2), checked(1);
    std::string seen;
    std::thread reader([&] {
        own_message_buffer(own, sizeof own);
        try {
            fatal_errorf("Reading failed at page %d.", 2);
        } catch (const fatal& f) {
            thrown.arrive_and_wait();
            checked.wait();
            seen = f.what();
        }
        own_message_buffer(nullptr, 0);
    });
    try {
        fatal_error("Sending failed.");
    } catch (const fatal& f) {
        thrown.arrive_and_wait();
        EXPECT_STREQ("Sending failed.", f.what());
        checked.count_down();
    }
    reader.join();
    EXPECT_EQ("Reading failed at page 2.", seen);
}
