// The least a test program does: start, run one case, exit. It is linked as
// every test program is, so its run time is the start-up cost each program
// pays (under AddressSanitizer and under qemu-i386 alike).
#include <gtest/gtest.h>

namespace {

TEST(StartupTest, OnePlusOne) { EXPECT_EQ(1 + 1, 2); }

}  // namespace
