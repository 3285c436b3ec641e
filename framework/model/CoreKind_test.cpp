/*
 * Checks the process-wide core kind: unknown at the start, replaced by each accepted set, and
 * unknown again after a reset.
 */
#include "model/CoreKind.h"

#include "stand/machine.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

class CoreKindTest : public Stand::MachineTest {};

TEST_F(CoreKindTest, UnknownUntilACoreIsSet) { EXPECT_EQ(GetCoreKind(), kCoreKindUnknown); }

TEST_F(CoreKindTest, KeepsTheKindSet) {
  EXPECT_TRUE(SetCoreKind(kCoreKindPostScript));
  EXPECT_EQ(GetCoreKind(), 1);
  EXPECT_TRUE(SetCoreKind(kCoreKindHostBased));
  EXPECT_EQ(GetCoreKind(), 0);
}

TEST_F(CoreKindTest, RefusesOtherValues) {
  ASSERT_TRUE(SetCoreKind(kCoreKindPostScript));
  // Values just outside 0 to 2 and the largest LONG must be refused and leave the kind set above
  // untouched.
  for (LONG bad : {-1, 3, 0x7FFFFFFF}) {
    EXPECT_FALSE(SetCoreKind(bad)) << bad;
    EXPECT_EQ(GetCoreKind(), kCoreKindPostScript) << bad;
  }
}

TEST_F(CoreKindTest, ResetForgetsTheCore) {
  ASSERT_TRUE(SetCoreKind(kCoreKindHostBased));
  Stand::ResetAll();
  EXPECT_EQ(GetCoreKind(), kCoreKindUnknown);
}

}  // namespace
}  // namespace Qvpf
