// The colour library stand-in as the render plug-in loads it: by its
// Windows name from a folder of the machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "qce/qce.h"
#include "stand/testing.h"
#include "windows.h"

namespace {

// Runs the colour library through the Windows loading calls, with its entry points looked up by
// name as a caller would. Setup puts the module and an engine file on the test machine's drive and
// loads the module; teardown unloads it before the machine goes away. One test follows two full
// conversion sessions and compares the complete log, the other switches on failures and scripted
// answers.
class QceTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    Stand::WriteFile(Machine() + "/drive_c/drv/QCEIF.DLL", Stand::ReadFile(QV_QCE_MODULE));
    // The content does not matter: the library only asks whether the file exists.
    Stand::WriteFile(Machine() + "/drive_c/drv/QCEENG.DAT", "engine");
    module = LoadLibraryW(u"C:\\drv\\QCEIF.DLL");
    // A fatal failure here skips the test body but still runs TearDown, which is why that checks
    // the module for null.
    ASSERT_NE(module, nullptr);
  }
  void TearDown() override {
    if (module) FreeLibrary(module);
    Stand::MachineTest::TearDown();
  }
  template <class F>
  F Get(const char* name) {
    // A missing export gives a null pointer, so the tests assert on the pointers before calling
    // through them. F has to match the export's real signature, as the cast checks nothing.
    return reinterpret_cast<F>(GetProcAddress(module, name));
  }
  HMODULE module = nullptr;
};

TEST_F(QceTest, TwoPassesConvertAndAreLogged) {
  auto load = Get<QCE_LoadQCE32_t>("QCE_LoadQCE32");
  auto begin = Get<QCE_CreateParam_Begin32_t>("QCE_CreateParam_Begin32");
  auto create = Get<QCE_CreateParam32_t>("QCE_CreateParam32");
  auto end = Get<QCE_CreateParam_End32_t>("QCE_CreateParam_End32");
  auto convert = Get<QCE_ColorConvert32_t>("QCE_ColorConvert32");
  auto remove = Get<QCE_DeleteParam32_t>("QCE_DeleteParam32");
  auto release = Get<QCE_FreeQCE32_t>("QCE_FreeQCE32");
  auto log = Get<QCE_StandLog_t>("QCE_StandLog");
  ASSERT_TRUE(load && begin && create && end && convert && remove && release && log);

  // A failed load gives handle 0 but is still logged, so it is the first line of the expected log.
  EXPECT_EQ(load(u"C:\\drv\\missing.dat"), 0);
  const WORD h = load(u"C:\\drv\\QCEENG.DAT");
  ASSERT_NE(h, 0);
  // Blue, green, red: a muted red and a grey.
  const std::vector<uint8_t> in{60, 60, 150, 128, 128, 128};
  std::vector<uint8_t> neutral(6), strong(6), again(6);
  ASSERT_EQ(begin(h, 0), 0);
  // Begin has set the image count to 0, so End answers 1; after the accepted Create below it
  // answers 0.
  EXPECT_EQ(end(h), 1);  // nothing given: nothing to convert
  ASSERT_EQ(create(h, in.data(), 2, 1), 0);
  EXPECT_EQ(end(h), 0);
  ASSERT_EQ(convert(h, in.data(), neutral.data(), 2, 1), 0);
  for (size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(neutral[i], in[i], 2) << i;  // mode 0 changes nothing
  // Drops the transform and the count, so the second session has to start with Begin again.
  remove(h);

  ASSERT_EQ(begin(h, 2), 0);
  ASSERT_EQ(create(h, in.data(), 2, 1), 0);
  ASSERT_EQ(end(h), 0);
  ASSERT_EQ(convert(h, in.data(), strong.data(), 2, 1), 0);
  // The same transform serves several conversions until it is deleted, and equal input must give
  // equal output.
  ASSERT_EQ(convert(h, in.data(), again.data(), 2, 1), 0);
  EXPECT_EQ(strong, again);
  // Bytes 3 to 5 are the grey pixel, so its green must rise from 128 to above 138.
  EXPECT_GT(strong[4], in[4] + 10);      // lighter
  EXPECT_NEAR(strong[3], strong[5], 2);  // grey stays grey
  // Red minus blue of the first pixel, 150 - 60 = 90 in the input; more than 60 of it must survive
  // the change.
  EXPECT_GT(strong[2] - strong[0], 60);  // red stays red
  remove(h);
  release(h);
  EXPECT_EQ(std::string(log()),
            "Load C:\\drv\\missing.dat\nLoad C:\\drv\\QCEENG.DAT\nBegin 1 0\nEnd 1 -> 1\nCreate 1 2x1\nEnd 1 -> 0\n"
            "Convert 1 2x1\nDelete 1\nBegin 1 2\nCreate 1 2x1\nEnd 1 -> 0\nConvert 1 2x1\nConvert 1 2x1\nDelete 1\n"
            "Free 1\n");
}

TEST_F(QceTest, ControlsMakeEntriesFailAndEndAnswer) {
  auto control = Get<QCE_StandControl_t>("QCE_StandControl");
  auto load = Get<QCE_LoadQCE32_t>("QCE_LoadQCE32");
  auto begin = Get<QCE_CreateParam_Begin32_t>("QCE_CreateParam_Begin32");
  auto create = Get<QCE_CreateParam32_t>("QCE_CreateParam32");
  auto end = Get<QCE_CreateParam_End32_t>("QCE_CreateParam_End32");
  auto convert = Get<QCE_ColorConvert32_t>("QCE_ColorConvert32");
  ASSERT_TRUE(control && load && begin && create && end && convert);
  const WORD h = load(u"C:\\drv\\QCEENG.DAT");
  std::vector<uint8_t> px(3, 9), out(3);
  control("fail:QCE_CreateParam_Begin32", 4);
  EXPECT_EQ(begin(h, 1), 4);
  // 0 lifts the failure, so the next Begin really builds a transform.
  control("fail:QCE_CreateParam_Begin32", 0);
  ASSERT_EQ(begin(h, 1), 0);
  control("fail:QCE_CreateParam32", 6);
  EXPECT_EQ(create(h, px.data(), 1, 1), 6);
  control("end", 1);
  // Create has just failed, so the count is still 0 and End would answer 1 unscripted too; the 9
  // below shows that the script decides.
  EXPECT_EQ(end(h), 1);
  control("end", 9);
  EXPECT_EQ(end(h), 9);
  control("fail:QCE_ColorConvert32", 3);
  // Transform and buffers are all present here, so the 3 can only come from the switch.
  EXPECT_EQ(convert(h, px.data(), out.data(), 1, 1), 3);
  control("fail:QCE_LoadQCE32", 1);
  // The switch holds 1, yet Load answers 0, its sign of failure. The handle from the first load is
  // the one released below.
  EXPECT_EQ(load(u"C:\\drv\\QCEENG.DAT"), 0);
  Get<QCE_FreeQCE32_t>("QCE_FreeQCE32")(h);
}

}  // namespace
