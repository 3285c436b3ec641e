// Escapes as an application sends them: ExtEscape on a printer context over
// the sample printer reaches the render plug-in's DrvEscape.
#include <gtest/gtest.h>

#include <cstring>

#include "PrinterContextTestSupport.h"
#include "stand/spooler.h"

namespace {

class ExtEscapeTest : public Rk::Test::PrinterContextTest {
 protected:
  void SetUp() override {
    PrinterContextTest::SetUp();
    if (HasFatalFailure()) return;
    dc_ = OpenContext();
    ASSERT_NE(dc_, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (dc_) DeleteDC(dc_);
    PrinterContextTest::TearDown();
  }
  int Query(WORD code) {
    char in[2];
    std::memcpy(in, &code, 2);
    return ExtEscape(dc_, 8, 2, in, 0, nullptr);
  }
  HDC dc_ = nullptr;
};

TEST_F(ExtEscapeTest, TheNumberedEscapesAnswerThroughTheContext) {
  EXPECT_EQ(Query(20), 4209);
  EXPECT_EQ(Query(4209), 1);
  EXPECT_EQ(Query(0x5033), 1);
  EXPECT_EQ(Query(4210), 0) << "the extended interface is off";
  char technology[5] = {};
  EXPECT_EQ(ExtEscape(dc_, 20, 1, "x", sizeof technology, technology), 1);
  EXPECT_EQ(std::memcmp(technology, "PCL6", 5), 0);
  // The extended interface: on, then its signature.
  const DWORD size = 8;
  char control[8] = {};
  std::memcpy(control, &size, 4);
  const WORD on = 1, signature = 25989;
  std::memcpy(control + 4, &on, 2);
  ASSERT_EQ(ExtEscape(dc_, 4209, 8, control, 0, nullptr), 1);
  EXPECT_EQ(Query(4211), 1);
  std::memcpy(control + 4, &signature, 2);
  DWORD code = 0;
  ASSERT_EQ(ExtEscape(dc_, 4209, 8, control, 4, reinterpret_cast<char*>(&code)), 1);
  EXPECT_EQ(code, DWORD('Q' << 24 | 'V' << 16 | 'P' << 8 | 'E'));
  // The account block goes in and comes back whole.
  char block[850];
  for (int i = 0; i < 850; ++i) block[i] = char(i);
  ASSERT_EQ(ExtEscape(dc_, 0x5033, 850, block, 0, nullptr), 1);
  char back[850] = {};
  const WORD one = 1;
  ASSERT_EQ(ExtEscape(dc_, 0x5034, 2, reinterpret_cast<const char*>(&one), 850, back), 1);
  EXPECT_EQ(std::memcmp(back, block, 850), 0);
}

}  // namespace
