// The printer status as the port status of the spooler (SetPortW level 3).
#include <string>
#include <vector>

#include "stand/kernel.h"
#include "stand/testing.h"
#include "test_support.h"

namespace StatmonTest {
namespace {

// Checks how the three words of a printer status become one status and severity pair handed to
// SetPortW. The fixture opens a port with one linked printer, and its helper stores a status,
// publishes it and returns the single recorded call. One group of tests covers the mapping and its
// adjustments, the other the cases where an update is skipped or the port status is cleared.
// Recorded calls are taken out after each step, since leftovers would be counted in the next one.
class PortStatusTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    InstallPrinter(u"P1", u"USB001");
    port_ = Open(u"USB001", u"P1");
    // CreateRecord leaves this mask at 0, so the test has to give the port a model itself.
    port_->modelMask = kModelMask;
    link_ = Link(port_, u"P1");
    // Opening the port publishes a status too; those calls are discarded here.
    Stand::TakeSetPortCalls();
  }
  // Publishes a "PrinterStatus" and answers the one SetPortW call {status, severity}.
  std::pair<DWORD, DWORD> Publish(const std::vector<DWORD>& status) {
    Put(port_, "PrinterStatus", Bytes(status));
    Statmon::PublishPortStatus(port_);
    auto calls = Stand::TakeSetPortCalls();
    EXPECT_EQ(calls.size(), 1u);
    // Avoids indexing an empty list after a failed expectation; the pair returned then matches no
    // expected result.
    if (calls.size() != 1) return {~0u, ~0u};
    EXPECT_EQ(calls[0].server, u"");
    EXPECT_EQ(calls[0].port, u"USB001");
    EXPECT_EQ(calls[0].level, 3u);
    EXPECT_FALSE(calls[0].hasStatusText);
    return {calls[0].status, calls[0].severity};
  }
  Statmon::PortRecord* port_ = nullptr;
  Statmon::PrinterLink* link_ = nullptr;
};

using Result = std::pair<DWORD, DWORD>;

TEST_F(PortStatusTest, EveryRowDecidesByTableOrder) {
  // {word, bit, status, severity}: each row's bit alone; a bit that an earlier
  // row already has gives that row's answer.
  const struct {
    // Some bits occur twice. Rows 19 and 34 both test 0x80000 in word 2, and rows 10 and 49 both
    // test 0x1000000 in word 1; the later row of each pair expects the answer of the earlier one.
    int word;
    DWORD bit;
    DWORD status, severity;
  } rows[55] = {
      {1, 0x100, 0, 0},      {1, 0x200, 0, 0},       {1, 0x80, 8, 1},       {2, 0x20, 0, 0},
      {0, 0x80, 8, 1},       {2, 0x8000, 7, 1},      {2, 0x2000, 8, 1},     {0, 0x8000, 8, 1},
      {1, 0x80000000, 8, 1}, {1, 0x1000000, 8, 1},   {1, 0x4, 8, 1},        {2, 0x10000, 2, 1},
      {2, 0x1000000, 8, 1},  {0, 0x8, 8, 1},         {1, 0x8, 5, 1},        {1, 0x10, 8, 1},
      {2, 0x4000, 6, 2},     {2, 0x40000, 5, 1},     {2, 0x80000, 8, 2},    {2, 0x100000, 9, 1},
      {0, 0x1000, 8, 1},     {2, 0x200000, 9, 1},    {2, 0x400000, 9, 1},   {0, 0x2000, 8, 1},
      {2, 0x40000000, 3, 1}, {2, 0x800000, 3, 1},    {2, 0x4000000, 5, 1},  {0, 0x10, 8, 1},
      {0, 0x20, 8, 1},       {0, 0x100, 8, 2},       {2, 0x8000000, 8, 1},  {2, 0x20000, 10, 2},
      {1, 0x40000000, 1, 1}, {2, 0x80000, 8, 2},     {1, 0x200000, 8, 2},   {0, 0x200, 8, 2},
      {0, 0x4000, 8, 2},     {2, 0x1000, 1, 1},      {2, 0x100, 0, 0},      {2, 0x8000000, 8, 1},
      {2, 0x10000000, 0, 0}, {2, 0x200, 0, 0},       {2, 0x10, 11, 3},      {1, 0x8000, 11, 3},
      {2, 0x8, 0, 0},        {1, 0x4000, 8, 2},      {2, 0x2, 10, 2},       {1, 0x800000, 8, 2},
      {1, 0x1000000, 8, 1},  {1, 0x20000, 8, 2},     {2, 0x800, 8, 2},      {2, 0x4, 0, 0},
      {2, 0x40, 0, 0},       {2, 0x1, 0, 0},         {1, 0x10000, 0, 0},
  };
  for (int i = 0; i < 55; ++i) {
    DWORD status[3] = {0, 0, 0};
    status[rows[i].word] = rows[i].bit;
    Stand::TakeSetPortCalls();
    // Calls the mapping directly, without the adjustments made when publishing. That is why
    // 0x20000 in word 2 gives status 10 here, while the supply test below first gets 8 for it.
    ASSERT_TRUE(Statmon::SetPortStatus(port_, status));
    auto calls = Stand::TakeSetPortCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].status, rows[i].status) << "row " << i + 1;
    EXPECT_EQ(calls[0].severity, rows[i].severity) << "row " << i + 1;
    // The severity is also kept in the record, so each row checks that side effect as well.
    EXPECT_EQ(port_->pollOnJobEvent, static_cast<LONG>(rows[i].severity)) << "row " << i + 1;
  }
  size_t n = 0;
  Statmon::PortStatusTable(&n);
  // Ties the length of the real table to the rows above, so a row added there without a test is
  // noticed.
  EXPECT_EQ(n, 55u);
  // With no bit set no row matches, and status 0 is sent.
  DWORD none[3] = {0, 0, 0};
  Statmon::SetPortStatus(port_, none);
  EXPECT_EQ(Stand::TakeSetPortCalls().at(0).status, 0u);
}

// Bit 0x10000 of word 2 alone gives status 2. Adding 0x100 in word 1, the first row of the table,
// turns the answer into 0 although the other bit is still set.
TEST_F(PortStatusTest, EarlierRowsWin) {
  EXPECT_EQ(Publish({0, 0, 0x10000}), Result(2, 1));
  EXPECT_EQ(Publish({0, 0x100, 0x10000}), Result(0, 0));
}

// Until supplyStateShown is set, these three bits all come out as status 8; afterwards 0x20000
// gives 10 and 0x4000 gives 6. The feeder flag likewise moves 0x4000000 from 5 to 3.
TEST_F(PortStatusTest, SupplyAndFeederAdjustments) {
  EXPECT_EQ(Publish({0, 0, 0x20000}), Result(8, 2));
  EXPECT_EQ(Publish({0, 0, 0x2}), Result(8, 2));
  EXPECT_EQ(Publish({0, 0, 0x4000}), Result(8, 2));
  port_->supplyStateShown = 1;
  EXPECT_EQ(Publish({0, 0, 0x20000}), Result(10, 2));
  EXPECT_EQ(Publish({0, 0, 0x4000}), Result(6, 2));
  EXPECT_EQ(Publish({0, 0, 0x4000000}), Result(5, 1));
  port_->feederEmpty = 1;
  EXPECT_EQ(Publish({0, 0, 0x4000000}), Result(3, 1));
}

TEST_F(PortStatusTest, StoppedJobManagementPublishesNothing) {
  // Bit 0x10000 in word 2 would normally publish status 2, so the empty call list is due to
  // 0x80000 in word 0.
  Put(port_, "PrinterStatus", Bytes({0x80000, 0, 0x10000}));
  EXPECT_EQ(Statmon::PublishPortStatus(port_), 0);
  EXPECT_TRUE(Stand::TakeSetPortCalls().empty());
}

TEST_F(PortStatusTest, MutexHeldByAnotherProcessSkipsTheUpdate) {
  Stand::HoldNameInOtherProcess(u"ZEZAVED:OpenPrinterMutex", Stand::NamedKind::Mutex, true);
  Put(port_, "PrinterStatus", Bytes({0, 0, 0x10000}));
  // Both the single-link and the whole-port function must report 0 while the mutex is held
  // elsewhere.
  EXPECT_EQ(Statmon::PublishLinkPortStatus(port_, link_, Words(port_, "PrinterStatus").data()), 0);
  EXPECT_EQ(Statmon::PublishPortStatus(port_), 0);
  EXPECT_TRUE(Stand::TakeSetPortCalls().empty());
  Stand::ReleaseNameInOtherProcess(u"ZEZAVED:OpenPrinterMutex");
  // Shows that a skipped update leaves nothing behind that blocks the next one.
  EXPECT_EQ(Publish({0, 0, 0x10000}), Result(2, 1));
}

TEST_F(PortStatusTest, MutexHeldByARealProcessSkipsTheUpdateUntilItDies) {
  // The kernel's helper program holds the mutex while its stdin is open.
  std::vector<std::string> argv;
  // A configured emulator goes first on the command line, so that it runs the helper program.
  if (*QV_KERNEL_EMULATOR) argv.push_back(QV_KERNEL_EMULATOR);
  for (const char* w : {QV_KERNEL_CHILD, "hold-mutex", "ZEZAVED:OpenPrinterMutex"}) argv.push_back(w);
  Stand::ChildProcess holder(argv);
  // Waiting for this line makes certain that the helper holds the mutex before the first attempt.
  ASSERT_EQ(holder.Line(), "ready 0");

  Put(port_, "PrinterStatus", Bytes({0, 0, 0x10000}));
  EXPECT_EQ(Statmon::PublishPortStatus(port_), 0);
  EXPECT_TRUE(Stand::TakeSetPortCalls().empty());
  holder.Kill();
  EXPECT_EQ(Publish({0, 0, 0x10000}), Result(2, 1));  // abandoned, and taken
  // A second publication shows that the abandoned mutex was released properly after it was taken
  // over.
  EXPECT_EQ(Publish({0, 0, 0x10000}), Result(2, 1));
}

TEST_F(PortStatusTest, FirstLinkOfAnotherModelClearsThePortStatus) {
  // The link now differs from the port's kModelMask, so a status that would map to 2 is answered
  // with 0.
  link_->modelMask = 1;
  // A value other than 0 beforehand proves that the zero checked below was written.
  port_->pollOnJobEvent = 5;
  EXPECT_EQ(Publish({0, 0, 0x10000}), Result(0, 0));
  EXPECT_EQ(port_->pollOnJobEvent, 0);
}

TEST_F(PortStatusTest, LinkWithoutManagerOrPrinterHandleIsNotServed) {
  DWORD status[3] = {0, 0, 0x10000};
  // The link's status thread reads the manager under the port's lock: it
  // never sees the link without one.
  Statmon::LockPort(port_);
  HANDLE manager = link_->manager;
  link_->manager = nullptr;
  EXPECT_EQ(Statmon::PublishLinkPortStatus(port_, link_, status), 0);
  // The manager goes back before the lock is released, or the link's thread could find it null.
  link_->manager = manager;
  Statmon::UnlockPort(port_);
  EXPECT_TRUE(Stand::TakeSetPortCalls().empty());
  // No status clears the port status.
  EXPECT_TRUE(Statmon::PublishLinkPortStatus(port_, link_, nullptr));
  EXPECT_EQ(Stand::TakeSetPortCalls().at(0).status, 0u);
}

}  // namespace
}  // namespace StatmonTest
