// The job client identifier: CRC, local form from the computer name and the
// tick count, network form from a GUID.
#include <cstring>
#include <string>

#include "portio.h"
#include "stand/clock.h"
#include "stand/machine.h"
#include "stand/kernel.h"
#include "stand/sysinfo.h"
#include "stand/testing.h"

namespace {

using Statmon::Crc16Arc;

// Holds the clock still at a known tick count, so the last eight digits of a local identifier are
// 1234ABCD until a test moves the clock.
class ClientIdTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Stand::SetClockMode(Stand::ClockMode::Manual);
    Stand::SetTickOrigin(0x1234ABCD);
  }
};

// Passes the string's own length, so a NUL byte inside the data is counted like any other.
WORD Crc(const std::string& s) { return Crc16Arc(reinterpret_cast<const BYTE*>(s.data()), s.size()); }

TEST_F(ClientIdTest, CrcIsTheArcVariant) {
  // 0xBB3D is the published check value of CRC-16/ARC for these nine digits.
  EXPECT_EQ(Crc("123456789"), 0xBB3D);
  EXPECT_EQ(Crc(""), 0x0000);
  EXPECT_EQ(Crc("PC"), 0xF17D);
  EXPECT_EQ(Crc("********"), 0xC6A0);
  // Every byte value goes through both nibble tables.
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  WORD bitwise = 0;
  for (unsigned char b : all) {
    bitwise ^= b;
    // The same CRC one bit at a time, lowest bit first, without the nibble tables, so a wrong
    // table entry shows as a difference.
    for (int k = 0; k < 8; ++k) bitwise = (bitwise & 1) ? (bitwise >> 1) ^ 0xA001 : bitwise >> 1;
  }
  EXPECT_EQ(Crc(all), bitwise);
}

TEST_F(ClientIdTest, LocalFormFromTheComputerName) {
  struct Case {
    std::u16string name;
    std::string expected;
  } cases[] = {
      {u"PC", "03" "5043000000" "F17D" "1234ABCD"},
      {u"ABC", "03" "4142430000" "" "" },  // CRC filled below
      {u"QVHOST", "03" "5156484F53" "F55E" "1234ABCD"},
  };
  // This CRC comes from the function under test, so the case checks the layout and the zero
  // padding; the fixed values in the other two cases check the CRC itself.
  cases[1].expected += [] {
    char b[5];
    snprintf(b, sizeof b, "%04X", Crc("ABC"));
    return std::string(b);
  }() + "1234ABCD";
  for (const Case& c : cases) {
    Stand::SetMachineComputerName(c.name);
    char id[81];
    // Filled with a letter beforehand so that a missing NUL would show in the comparison.
    memset(id, 'x', sizeof id);
    Statmon::MakeLocalClientId(id);
    EXPECT_EQ(std::string(id), c.expected) << Stand::ToUtf8(c.name);
    EXPECT_EQ(strlen(id), 24u);
  }
}

TEST_F(ClientIdTest, UnreadableNameUsesTheStars) {
  // This error is not a buffer overflow, so no second call is made and the CRC is that of the
  // eight stars.
  Stand::FailComputerName(ERROR_ACCESS_DENIED);
  char id[81];
  Statmon::MakeLocalClientId(id);
  EXPECT_EQ(std::string(id), "03" "0000000000" "C6A0" "1234ABCD");
}

TEST_F(ClientIdTest, NameLongerThanTheFirstBufferIsAskedAgain) {
  // 300 characters do not fit the 255-byte buffer. The expected CRC covers all 300, so a name cut
  // at the first buffer would fail the test.
  std::u16string name(300, u'Z');
  Stand::SetMachineComputerName(name);
  char id[81];
  Statmon::MakeLocalClientId(id);
  char crc[5];
  snprintf(crc, sizeof crc, "%04X", Crc(std::string(300, 'Z')));
  EXPECT_EQ(std::string(id), std::string("03") + "5A5A5A5A5A" + crc + "1234ABCD");
}

TEST_F(ClientIdTest, SameMillisecondGivesTheSameLocalFormAndTicksMoveIt) {
  char a[81], b[81], c[81];
  Statmon::MakeLocalClientId(a);
  Statmon::MakeLocalClientId(b);
  Stand::AdvanceClock(1);
  Statmon::MakeLocalClientId(c);
  EXPECT_STREQ(a, b);
  EXPECT_STRNE(a, c);
  // The tick count starts at digit 16, after 2 for the kind, 10 for the name and 4 for the CRC.
  EXPECT_EQ(std::string(c).substr(16), "1234ABCE");
}

TEST_F(ClientIdTest, NetworkFormFromAGuid) {
  // Four of the last eight bytes have a single digit other than zero, one is zero and three have
  // two digits, giving 16 + 11 = 27 digits in all.
  GUID g{0x0000ABCD, 0x0012, 0xF00D, {0x00, 0x0F, 0x10, 0xFF, 0x01, 0x02, 0xA0, 0x0B}};
  Stand::ScriptGuids({g});
  char id[81];
  Statmon::MakeNetworkClientId(id);
  // Each of the last eight bytes with as many digits as it needs.
  EXPECT_STREQ(id, "0000ABCD" "0012" "F00D" "0" "F" "10" "FF" "1" "2" "A0" "B");
  char other[81];
  Statmon::MakeNetworkClientId(other);  // random again
  EXPECT_STRNE(id, other);
  // Sixteen digits are fixed and each of the eight bytes adds one or two, hence 24 to 32.
  EXPECT_GE(strlen(other), 24u);
  EXPECT_LE(strlen(other), 32u);
  EXPECT_EQ(strspn(other, "0123456789ABCDEF"), strlen(other));
}

}  // namespace
