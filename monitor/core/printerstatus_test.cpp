// "PrinterStatus", "IconState", the idle handling after a job, the job-status
// bits and the per-port "LM_" answers.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "stand/clock.h"
#include "statusblock.h"
#include "test_support.h"

namespace StatmonTest {
namespace {

// A decoded block (host order) with a translated status code.
struct HostBlock {
  // The constructor sets only the status code at offset 0 and the job state at offset 13; all
  // other bytes stay zero.
  BYTE bytes[89] = {};
  explicit HostBlock(DWORD code, BYTE jobState = 0) {
    memcpy(bytes, &code, 4);
    bytes[13] = jobState;
  }
};

// -1 marks a missing variable, so it cannot be mistaken for one that is present but unchanged.
int Changed(Statmon::PortRecord* p, const char* name) {
  Statmon::StatusVariable* v = Statmon::FindStatusVariable(name, p->variables, p, FALSE);
  return v ? v->changed : -1;
}

// The variables form an array that ends at the entry with a null name.
void Unmark(Statmon::PortRecord* p) {
  for (Statmon::StatusVariable* v = p->variables; v->name; ++v) v->changed = 0;
}

int g_completed, g_cancels;
void CountCompleted(Statmon::PortRecord*) { ++g_completed; }
// Counts only calls that ask for a cancel. SetPrinterStatus ignores the return value, so FALSE has
// no effect on it.
BOOL CountCancel(Statmon::PortRecord*, BOOL cancel) {
  if (cancel) ++g_cancels;
  return FALSE;
}

class PrinterStatusTest : public MonitorTest {
 protected:
  // Both hooks are replaced by counters, so the tests observe when SetPrinterStatus calls them
  // without running any real job handling.
  void SetUp() override {
    MonitorTest::SetUp();
    g_completed = g_cancels = 0;
    Statmon::GetSeams().completeTrackedJobs = CountCompleted;
    Statmon::GetSeams().finishJob = CountCancel;
  }
};

TEST_F(PrinterStatusTest, RowsOfTheStatusTable) {
  Statmon::PortRecord* p = Open(u"USB001");
  ASSERT_NE(p, nullptr);
  struct Case {
    DWORD code;
    std::vector<DWORD> words;
    DWORD icon;
  } cases[] = {
      {36, {0, 0, 0x800000}, 1}, {28, {0, 0, 0}, 0},       {0xFFFF, {0x80000, 0x200, 0}, 2},
      {56, {0x100, 0, 0x1}, 2},  {26, {0, 0x1000000, 0}, 2}, {400, {0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    HostBlock b(c.code);
    EXPECT_EQ(Statmon::SetPrinterStatus(b.bytes, p), 1);
    EXPECT_EQ(Words(p, "PrinterStatus"), c.words) << c.code;
    EXPECT_EQ(Words(p, "IconState"), std::vector<DWORD>{c.icon}) << c.code;
  }
  HostBlock same(36);
  Statmon::SetPrinterStatus(same.bytes, p);
  // The first block of code 36 changed the icon from the 0 left by code 400. With the marks
  // cleared, the repeat shows "PrinterStatus" marked again and "IconState" not.
  Unmark(p);
  EXPECT_EQ(Statmon::SetPrinterStatus(same.bytes, p), 1);
  EXPECT_EQ(Changed(p, "PrinterStatus"), 1);
  EXPECT_EQ(Changed(p, "IconState"), 0);
}

TEST_F(PrinterStatusTest, IdleBlocksCompleteTrackedJobsAfterAJobEnd) {
  Statmon::PortRecord* p = Open(u"USB001");
  ASSERT_NE(p, nullptr);
  // With the clock under manual control, the three-second limit is met or missed exactly as the
  // table says.
  Stand::SetClockMode(Stand::ClockMode::Manual);
  HANDLE pollEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HostBlock idle(54);
  struct Case {
    bool polling;
    std::vector<DWORD> idleAt;  // ms after the job end
    std::vector<int> completedAfter;
  } cases[] = {
      {true, {1000, 3500}, {0, 1}},
      {true, {3500, 3600}, {0, 1}},
      {false, {10}, {1}},
  };
  for (const Case& c : cases) {
    g_completed = 0;
    p->pollEvent = c.polling ? pollEvent : nullptr;
    p->jobEnded = 1;
    p->jobEndedOnce = 1;
    p->lastJobEndTick = static_cast<LONG>(GetTickCount());
    DWORD elapsed = 0;
    for (size_t i = 0; i < c.idleAt.size(); ++i) {
      Stand::AdvanceClock(c.idleAt[i] - elapsed);
      elapsed = c.idleAt[i];
      Statmon::SetPrinterStatus(idle.bytes, p);
      EXPECT_EQ(g_completed, c.completedAfter[i]) << c.idleAt[i];
    }
    EXPECT_EQ(p->jobEnded, 0);
    EXPECT_EQ(p->jobEndedOnce, 1);
    EXPECT_EQ(p->deletedSeen, 1);
  }
  p->pollEvent = nullptr;
  CloseHandle(pollEvent);
  Stand::SetClockMode(Stand::ClockMode::AutoAdvance);  // ClosePort pauses
}

TEST_F(PrinterStatusTest, ThirdIdleBlockWithQueuedJobsCancels) {
  Statmon::PortRecord* p = Open(u"USB001");
  ASSERT_NE(p, nullptr);
  Statmon::QueueJob(1, p);
  Statmon::QueueJob(2, p);
  HostBlock idle(46), busy(7);
  Statmon::SetPrinterStatus(idle.bytes, p);
  Statmon::SetPrinterStatus(busy.bytes, p);  // does not reset the count
  Statmon::SetPrinterStatus(idle.bytes, p);
  EXPECT_EQ(g_cancels, 0);
  Statmon::SetPrinterStatus(idle.bytes, p);
  EXPECT_EQ(g_cancels, 1);
  EXPECT_EQ(p->idleCount, 0);
  Statmon::SetPrinterStatus(idle.bytes, p);
  Statmon::SetPrinterStatus(idle.bytes, p);
  p->state |= Statmon::kInJob | Statmon::kDeletedAtEnd;  // idle while a job prints: the count restarts
  Statmon::SetPrinterStatus(idle.bytes, p);
  EXPECT_EQ(p->idleCount, 0);
  p->state &= ~(Statmon::kInJob | Statmon::kDeletedAtEnd);
  Statmon::SetPrinterStatus(idle.bytes, p);
  Statmon::SetPrinterStatus(idle.bytes, p);
  EXPECT_EQ(g_cancels, 1);
}

TEST_F(PrinterStatusTest, CancelledBitOfTheJobStatus) {
  InstallPrinter(u"P1", u"USB001");
  Statmon::PortRecord* p = Open(u"USB001");
  ASSERT_NE(p, nullptr);
  p->currentLink = Link(p, u"P1");
  auto jobStatus = [] {
    DWORD v = 0;
    auto item = Stand::StatusMgr::GetItem(u"P1", "JobStatus");
    if (item && item->size() == 4) memcpy(&v, item->data(), 4);
    return v;
  };
  Stand::StatusMgr::SetItem(u"P1", "JobStatus", Bytes({0x1}));
  HostBlock cancelled(4), other(54);
  Statmon::SetPrinterStatus(cancelled.bytes, p);
  EXPECT_EQ(jobStatus(), 0x5u);
  Statmon::SetPrinterStatus(other.bytes, p);
  EXPECT_EQ(jobStatus(), 0x1u);
  Statmon::SetPrinterStatus(cancelled.bytes, p);
  p->state |= Statmon::kDeletedAtEnd;
  Statmon::SetPrinterStatus(other.bytes, p);
  EXPECT_EQ(jobStatus(), 0x5u);
  p->state &= ~Statmon::kDeletedAtEnd;
}

// Each port answers from its own block, also after another port closed.
TEST_F(PrinterStatusTest, AnswersStayWithTheirPort) {
  Statmon::PortRecord* a = Open(u"USB001");
  Statmon::PortRecord* b = Open(u"USB002");
  ASSERT_TRUE(a && b);
  Statmon::SetModel("Alpha", a);
  Statmon::SetModel("Beta", b);
  HostBlock idle(54);
  Statmon::SetPrinterStatus(idle.bytes, a);
  Statmon::SetPrinterStatus(idle.bytes, b);
  host_.ClosePort(b);
  open_.erase(open_.begin() + 1);
  const Statmon::LmAnswer* t = Statmon::LmAnswers(a);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t[0].name, "GetTime");
  EXPECT_STREQ(t[1].name, "LM_SysName");
  EXPECT_EQ(std::string(static_cast<const char*>(t[1].value)), "Alpha");
  EXPECT_STREQ(t[8].name, "LM_InputTray");
  EXPECT_EQ(t[8].size, 4u);
  EXPECT_EQ(t[9].name, nullptr);
}

}  // namespace
}  // namespace StatmonTest

namespace StatmonTest {
namespace {

std::string Options(std::initializer_list<std::array<DWORD, 3>> entries) {
  std::string out = Bytes({static_cast<DWORD>(entries.size())});
  for (const auto& e : entries) {
    WORD id = static_cast<WORD>(e[0]), value = static_cast<WORD>(e[1]);
    out.append(reinterpret_cast<const char*>(&id), 2);
    out.append(reinterpret_cast<const char*>(&value), 2);
    out += Bytes({e[2]});
  }
  return out;
}

using OptionsTest = MonitorTest;

TEST_F(OptionsTest, ListOrderAndChanges) {
  Statmon::PortRecord* p = Open(u"USB001");
  ASSERT_NE(p, nullptr);
  Put(p, "PrinterOptConfig", Bytes({0}));
  EXPECT_EQ(Statmon::RemoveOption(1, 1, p), 0);  // stored empty list
  EXPECT_EQ(Statmon::AddOption(8008, 8008, 1, p), 1);
  EXPECT_EQ(Statmon::AddOption(1, 1, 0, p), 1);
  EXPECT_EQ(Statmon::AddOption(1, 1, 7, p), 0);
  EXPECT_EQ(Statmon::AddOption(8012, 8012, 1, p), 1);
  EXPECT_EQ(ValueOf(p, "PrinterOptConfig"), Options({{8008, 8008, 1}, {1, 1, 0}, {8012, 8012, 1}}));
  EXPECT_TRUE(Statmon::HasOption(1, 1, p));
  EXPECT_EQ(Statmon::RemoveOption(1, 1, p), 1);
  EXPECT_FALSE(Statmon::HasOption(1, 1, p));
}

TEST_F(OptionsTest, SuppliesBitsSelectOneOfTwo) {
  Statmon::PortRecord* p = Open(u"USB001");
  ASSERT_NE(p, nullptr);
  struct Case {
    WORD supplies, options;
    std::string list;
    WORD duplex, ramDisk;
  } cases[] = {
      {0x20, 0, Options({{8008, 8008, 1}}), 0, 0},
      {0x40, 0x4001, Options({{1, 1, 0}, {8012, 8012, 1}}), 1, 1},
      {0x00, 0, Options({}), 0, 0},
      {0x60, 0x0001, Options({{1, 1, 0}}), 1, 0},
  };
  for (const Case& c : cases) {
    BYTE block[89] = {};
    memcpy(block + 17, &c.supplies, 2);
    memcpy(block + 62, &c.options, 2);
    Statmon::SetOptions(block, p);
    EXPECT_EQ(ValueOf(p, "PrinterOptConfig"), c.list) << c.supplies;
    EXPECT_EQ(Statmon::LmBlockOf(p)->duplexModule, c.duplex);
    EXPECT_EQ(Statmon::LmBlockOf(p)->ramDisk, c.ramDisk);
  }
}

}  // namespace
}  // namespace StatmonTest

namespace StatmonTest {
namespace {

using TraysTest = MonitorTest;

struct TrayBlock {
  BYTE bytes[89] = {};
  TrayBlock(WORD t1, WORD t2, WORD t3, WORD feeder = 0, DWORD status = 0) {
    const WORD words[3] = {t1, t2, t3};
    for (int i = 0; i < 3; ++i) memcpy(bytes + 30 + 6 * i, &words[i], 2);
    memcpy(bytes + 60, &feeder, 2);
    memcpy(bytes, &status, 4);
    DWORD mark = 1;
    memcpy(bytes + 75, &mark, 4);
  }
};

std::string Entry(WORD id, WORD kind, WORD paper, BYTE level, BYTE media, DWORD flags) {
  std::string e(12, '\0');
  memcpy(e.data(), &id, 2);
  memcpy(e.data() + 2, &kind, 2);
  memcpy(e.data() + 4, &paper, 2);
  e[6] = static_cast<char>(level);
  e[7] = static_cast<char>(media);
  memcpy(e.data() + 8, &flags, 4);
  return e;
}

TEST_F(TraysTest, SlotsAndAnswers) {
  Statmon::PortRecord* p = Open(u"USB001");
  ASSERT_NE(p, nullptr);
  Statmon::LmBlockOf(p)->trays[0] = {9, 9, 9, 9, 9, 9, 9, 9};
  // slot 2: kind 2 (tray 1), A4 plain; slot 3: kind 3, Letter, media code 4
  TrayBlock b(0x0000, 0x8000 | (1 << 7) | 2, 0xC000 | (4 << 7) | 6);
  EXPECT_EQ(Statmon::SetTrays(b.bytes, p), 1);
  EXPECT_EQ(ValueOf(p, "PrinterBinConfig").substr(0, 40),
            Bytes({2}) + Entry(1, 1, 9, 0xFD, 0, 3) + Entry(2, 3, 1, 0xFD, 1, 3));
  const Statmon::LmBlock* lm = Statmon::LmBlockOf(p);
  EXPECT_EQ(lm->trayCount, 2u);
  const Statmon::LmTrayEntry a4{2, 3, 2, 1, 25, 2970, 2100, 3}, letter{3, 3, 3, 4, 1, 2794, 2159, 3};
  EXPECT_EQ(memcmp(&lm->trays[1], &a4, 32), 0);
  EXPECT_EQ(memcmp(&lm->trays[2], &letter, 32), 0);
  EXPECT_EQ(lm->trays[0].slot, 1u);
  EXPECT_EQ(lm->trays[0].three, 5u);
  EXPECT_EQ(lm->trays[0].media, 9u);  // the rest of entry 1 is kept
  EXPECT_EQ(Statmon::SetTrays(b.bytes, p), 0);
  // The tray answers as the printer-data reader receives them (a port with
  // nothing stored before).
  Statmon::PortRecord* fresh = Open(u"USB002");
  ASSERT_NE(fresh, nullptr);
  Statmon::SetTrays(b.bytes, fresh);
  FILE* f = fopen(STATMON_FIXTURES "/lm_input_tray.bin", "rb");
  ASSERT_NE(f, nullptr);
  std::string golden(200, '\0');
  golden.resize(fread(golden.data(), 1, golden.size(), f));
  fclose(f);
  ASSERT_EQ(golden.size(), 164u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&Statmon::LmBlockOf(fresh)->trayCount), 164), golden);

  // Slot 1 of kind 1, level codes and an unknown size.
  TrayBlock kind1(0x4000 | (1 << 12) | 40, 0, 0);
  Statmon::SetTrays(kind1.bytes, p);
  EXPECT_EQ(ValueOf(p, "PrinterBinConfig").substr(4, 12), Entry(2001, 2001, 65535, 0xFE, 15, 3));
  EXPECT_EQ(lm->trays[0].length, -1);
  TrayBlock level2(0x4000 | (2 << 12) | 2, 0, 0);
  Statmon::SetTrays(level2.bytes, p);
  EXPECT_EQ(ValueOf(p, "PrinterBinConfig")[10], '\0');
}

TEST_F(TraysTest, FeederAndEmptyTray) {
  Statmon::PortRecord* p = Open(u"USB001");
  ASSERT_NE(p, nullptr);
  struct Case {
    WORD feeder;
    WORD tray;  // "ErrNoPaper2" tray identifier
  } cases[] = {{0x2000, 1}, {0x4000, 2001}, {0x6000, 2001}, {0xE000, 2001}};
  for (const Case& c : cases) {
    // Only trays 2001 and 1 are present.
    TrayBlock b(0x4000 | (3 << 12) | 2, 0x8000 | 2, 0, static_cast<WORD>(c.feeder | 2));
    Statmon::SetTrays(b.bytes, p);
    EXPECT_EQ(Words(p, "ErrNoPaper2")[0] & 0xFFFF, c.tray == 2001 && c.feeder == 0x4000 ? 2u : c.tray)
        << c.feeder;
  }
  // Status 24 with the tray in use empty (level code 2) becomes 36.
  TrayBlock empty(0x4000 | (2 << 12) | 2, 0, 0, 0, 24);
  Statmon::SetTrays(empty.bytes, p);
  EXPECT_EQ(Statmon::BlockWord32(empty.bytes, 0), 36u);
  EXPECT_EQ(p->feederEmpty, 1);
  Statmon::QueueJob(5, p);
  TrayBlock again(0x4000 | (2 << 12) | 2, 0, 0, 0, 24);
  Statmon::SetTrays(again.bytes, p);
  EXPECT_EQ(Statmon::BlockWord32(again.bytes, 0), 36u);
  EXPECT_EQ(p->feederEmpty, 0);
  EXPECT_EQ(Words(p, "CurrentFeeder"), std::vector<DWORD>{2001});
}

}  // namespace
}  // namespace StatmonTest
