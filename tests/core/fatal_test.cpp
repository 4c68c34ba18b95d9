// Fatal errors carry their whole message.
#include <gtest/gtest.h>

#include <string>

#include "core/fatal.h"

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
