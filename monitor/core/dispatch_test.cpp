// The change dispatcher and the publishers of each kind, over two links bound
// to the status-manager stand-in.
#include <cstring>
#include <map>

#include "test_support.h"

namespace StatmonTest {
namespace {

using Stand::StatusMgr::TakeUpdates;

class DispatchTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    InstallPrinter(u"P1", u"USB001");
    InstallPrinter(u"P2", u"USB001");
    port_ = Open(u"USB001", u"P1");
    // Bound links carry kModelMask too, so both count as the port's own model until a test changes
    // one.
    port_->modelMask = kModelMask;
    a_ = Link(port_, u"P1");
    b_ = Link(port_, u"P2");
    TakeUpdates();
    Stand::TakeSetPortCalls();
  }
  Statmon::StatusVariable* Var(const char* name) {
    // The FALSE lookup leaves a released value null, which the tests below rely on.
    return Statmon::FindStatusVariable(name, port_->variables, port_, FALSE);
  }
  // "printer:item" of each write, in order.
  static std::vector<std::string> Written(const std::vector<Stand::StatusMgr::Update>& updates) {
    std::vector<std::string> out;
    for (const auto& u : updates) out.push_back(Stand::ToUtf8(u.printer) + ":" + u.item);
    return out;
  }
  Statmon::PortRecord* port_ = nullptr;
  Statmon::PrinterLink* a_ = nullptr;
  Statmon::PrinterLink* b_ = nullptr;
};

TEST_F(DispatchTest, KindOneGoesToEveryLinkWithExactNameAndLength) {
  Put(port_, "TonerRemain", Bytes({55}));
  // 5 characters and 127 NULs make 132 bytes; the write must carry all of them, not just the text.
  Put(port_, "PrinterDisplay", std::string("READY") + std::string(127, '\0'));
  // The result counts variables served, not writes: two variables to two links give 2 here but
  // four updates.
  EXPECT_EQ(Statmon::DispatchChanges(port_), 2);
  auto updates = TakeUpdates();
  EXPECT_EQ(Written(updates), (std::vector<std::string>{"P1:TonerRemain", "P2:TonerRemain", "P1:PrinterDisplay",
                                                        "P2:PrinterDisplay"}));
  EXPECT_EQ(updates[0].bytes, Bytes({55}));
  EXPECT_EQ(updates[2].bytes.size(), 132u);
  EXPECT_EQ(Var("TonerRemain")->changed, 0);
  EXPECT_NE(Var("TonerRemain")->value, nullptr);  // flag 0x2 keeps it

  // Assigning kFlagFirstPush alone removes 0x2, so the next successful dispatch releases the
  // value.
  Var("TonerRemain")->publishFlags = Statmon::kFlagFirstPush;
  Put(port_, "TonerRemain", Bytes({54}));
  Statmon::DispatchChanges(port_);
  EXPECT_EQ(Var("TonerRemain")->value, nullptr);
}

TEST_F(DispatchTest, FailedWriteKeepsTheValueChangedForTheNextDispatch) {
  Put(port_, "TonerRemain", Bytes({55}));
  // The failure is tied to the item name, so it hits the write to both printers.
  Stand::StatusMgr::FailWrites("TonerRemain", -7);
  EXPECT_EQ(Statmon::DispatchChanges(port_), 0);
  EXPECT_EQ(Written(TakeUpdates()), (std::vector<std::string>{"P1:TonerRemain", "P2:TonerRemain"}));
  EXPECT_EQ(Var("TonerRemain")->changed, 1);
  Stand::StatusMgr::FailWrites("TonerRemain", 0);
  // No new Put is needed: the mark left by the failed round is what makes this dispatch send
  // again, to both links.
  EXPECT_EQ(Statmon::DispatchChanges(port_), 1);
  EXPECT_EQ(Written(TakeUpdates()), (std::vector<std::string>{"P1:TonerRemain", "P2:TonerRemain"}));
  EXPECT_EQ(Var("TonerRemain")->changed, 0);
  EXPECT_EQ(Statmon::DispatchChanges(port_), 0);
  EXPECT_TRUE(TakeUpdates().empty());
}

// A link without a manager ends the walk at once, unlike a write that fails. With a_ broken
// nothing goes out; with b_ broken P1 has already been written. Either way the variable stays
// changed.
TEST_F(DispatchTest, KindOneStopsAtALinkThatCannotWrite) {
  struct Case {
    const char* what;
    Statmon::PrinterLink* broken;
    std::vector<std::string> written;
  } cases[] = {
      {"first link broken", a_, {}},
      {"second link broken", b_, {"P1:TonerRemain"}},
  };
  for (const Case& c : cases) {
    // Under portLock, as the links' status threads read it.
    Statmon::LockPort(port_);
    HANDLE manager = c.broken->manager;
    c.broken->manager = nullptr;
    Statmon::UnlockPort(port_);
    Put(port_, "TonerRemain", Bytes({55}));
    EXPECT_EQ(Statmon::DispatchChanges(port_), 0) << c.what;
    EXPECT_EQ(Written(TakeUpdates()), c.written) << c.what;
    EXPECT_EQ(Var("TonerRemain")->changed, 1) << c.what;
    Statmon::LockPort(port_);
    // Restored before the next case, which needs exactly one broken link.
    c.broken->manager = manager;
    Statmon::UnlockPort(port_);
  }
}

// One variable each of the every-link, status and model kinds: all three count as served although
// nothing is written, so a switched-off link cannot keep values changed forever.
TEST_F(DispatchTest, LinksWithWritesSwitchedOffCountAsServed) {
  a_->linkFlags |= Statmon::kLinkNoWrites;
  b_->linkFlags |= Statmon::kLinkNoWrites;
  Put(port_, "TonerRemain", Bytes({55}));
  Put(port_, "PrinterStatus", Bytes({0, 0x40, 0}));
  Put(port_, "PageCount", Bytes({9}));
  EXPECT_EQ(Statmon::DispatchChanges(port_), 3);
  EXPECT_TRUE(TakeUpdates().empty());
}

TEST_F(DispatchTest, QueueKindServesEachLinkOnceHoweverManyJobsItHas) {
  // QueueJob ties a job to the current link, so P1 gets jobs 1 to 3 and P2 gets job 4.
  port_->currentLink = a_;
  for (DWORD id : {1, 2, 3}) Statmon::QueueJob(id, port_);
  port_->currentLink = b_;
  Statmon::QueueJob(4, port_);
  Put(port_, "PrinterQueue", Bytes({0}));
  EXPECT_EQ(Statmon::DispatchChanges(port_), 1);
  EXPECT_EQ(Written(TakeUpdates()), (std::vector<std::string>{"P1:PrinterQueue", "P2:PrinterQueue"}));
  // The served mark prevents repeats within one publication and must be gone afterwards, or the
  // next publication would pass the link over.
  EXPECT_EQ(a_->linkFlags & Statmon::kLinkQueueServed, 0u);
  EXPECT_EQ(b_->linkFlags & Statmon::kLinkQueueServed, 0u);
  EXPECT_EQ(Var("PrinterQueue")->value, nullptr);  // not kept

  // A queued job without a link fails the publication; the others are served.
  port_->jobHead->link = nullptr;
  Put(port_, "PrinterQueue", Bytes({0}));
  EXPECT_EQ(Statmon::DispatchChanges(port_), 0);
  // P1 is still written because two of its three jobs keep their link.
  EXPECT_EQ(Written(TakeUpdates()), (std::vector<std::string>{"P1:PrinterQueue", "P2:PrinterQueue"}));
}

// Word 1 decides what a link of another model gets: the real record for 0x100, 0x200, 0x800 and
// 0x10000, the neutral {0, 0x200, 0} for 0x40 and 0x20000.
TEST_F(DispatchTest, StatusKindSendsANeutralRecordToLinksOfAnotherModel) {
  b_->modelMask = 1;
  struct Case {
    DWORD word1;
    bool real;
  } cases[] = {{0x40, false}, {0x100, true}, {0x800, true}, {0x10000, true}, {0x20000, false}, {0x200, true}};
  for (const Case& c : cases) {
    // Words 0x11 and 0x22 tell the real record from the neutral one even when word 1 is 0x200 in
    // both.
    Put(port_, "PrinterStatus", Bytes({0x11, c.word1, 0x22}));
    EXPECT_EQ(Statmon::DispatchChanges(port_), 1);
    auto updates = TakeUpdates();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].bytes, Bytes({0x11, c.word1, 0x22}));
    EXPECT_EQ(updates[1].bytes, c.real ? Bytes({0x11, c.word1, 0x22}) : Bytes({0, 0x200, 0})) << c.word1;
  }
  // A 4-byte value has no word 1: the other model gets the neutral record's first word.
  Put(port_, "FWStatus", Bytes({0x12345}));
  EXPECT_EQ(Statmon::DispatchChanges(port_), 1);
  auto updates = TakeUpdates();
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0].bytes, Bytes({0x12345}));
  EXPECT_EQ(updates[1].bytes, Bytes({0}));
}

TEST_F(DispatchTest, ModelKindSkipsLinksOfAnotherModel) {
  b_->modelMask = 1;
  Put(port_, "PageCount", Bytes({77}));
  // A link skipped for its model is no failure: one write, and the variable counts as served.
  EXPECT_EQ(Statmon::DispatchChanges(port_), 1);
  EXPECT_EQ(Written(TakeUpdates()), std::vector<std::string>{"P1:PageCount"});
}

TEST_F(DispatchTest, CurrentLinkKind) {
  Put(port_, "JobStatus", Bytes({1}));
  EXPECT_EQ(Statmon::DispatchChanges(port_), 0);  // no current link yet
  port_->currentLink = b_;
  // The value stayed changed after the first try, so setting the current link is enough to send
  // it.
  EXPECT_EQ(Statmon::DispatchChanges(port_), 1);
  EXPECT_EQ(Written(TakeUpdates()), std::vector<std::string>{"P2:JobStatus"});
}

TEST_F(DispatchTest, MarkAllChangedMarksOnlyLinkKinds) {
  std::map<std::string, int> expected = {{"TonerRemain", 1}, {"PrinterQueue", 1},     {"PrinterStatus", 1},
                                         {"PageCount", 1},   {"JobStatus", 0},        {"PrintingJobInfo2", 0},
                                         {"SpooledFileInfo", 0}, {"SendingJobInfo", 0}};
  for (const auto& [name, marked] : expected) {
    Statmon::StatusVariable* v = Var(name.c_str());
    // Each variable gets a value of its full size, since one without a value is not marked at all.
    Put(port_, name.c_str(), std::string(static_cast<size_t>(v->size), '\x01'));
    v->changed = 0;
  }
  // The 1 reports success, not a count; several variables are marked.
  EXPECT_EQ(Statmon::MarkAllChanged(port_->variables), 1);
  for (const auto& [name, marked] : expected) EXPECT_EQ(Var(name.c_str())->changed, marked) << name;
  EXPECT_EQ(Var("DrumRemain")->changed, 1);  // has its start value
  EXPECT_EQ(Var("PrinterModel")->changed, 0);  // has no value
}

TEST_F(DispatchTest, PushToANewLinkWritesFirstPushValues) {
  b_->modelMask = 1;
  // The table ends at the entry with a null name. Start values are removed so that the counts
  // below cover only what the test sets.
  for (Statmon::StatusVariable* v = port_->variables; v->name; ++v) {
    Statmon::Free(v->value);
    v->value = nullptr;
    v->changed = 0;
  }
  auto set = [&](const char* name, const std::string& bytes) {
    Put(port_, name, bytes);
    // Put marks the variable; clearing the mark shows that a push does not depend on it.
    Var(name)->changed = 0;
  };
  set("TonerRemain", Bytes({50}));
  set("PrinterStatus", Bytes({0, 0x10000, 0}));
  set("JobStatus", Bytes({1}));
  set("PageCount", Bytes({12}));
  set("SpooledFileInfo", std::string(300, 'x'));
  set("PrinterQueue", Bytes({2}));
  set("SendingJobInfo", std::string(292, 'y'));

  // PageCount is held back because b_ is of another model; the spooled-file, queue and sending-job
  // values go to neither link.
  EXPECT_EQ(Statmon::PushValuesToLink(port_, b_), 3);
  auto updates = TakeUpdates();
  EXPECT_EQ(Written(updates), (std::vector<std::string>{"P2:TonerRemain", "P2:PrinterStatus", "P2:JobStatus"}));
  // A dispatch lets 0x10000 through to another model, but a push replaces it.
  EXPECT_EQ(updates[1].bytes, Bytes({0, 0x200, 0}));  // 0x10000 is not in 0xF00

  // a_ is of the port's model, so PageCount makes it four. JobStatus goes out although no current
  // link is set.
  EXPECT_EQ(Statmon::PushValuesToLink(port_, a_), 4);
  EXPECT_EQ(Written(TakeUpdates()),
            (std::vector<std::string>{"P1:TonerRemain", "P1:PrinterStatus", "P1:JobStatus", "P1:PageCount"}));
  EXPECT_EQ(Statmon::PushValuesToLink(port_, nullptr), -1);
}

}  // namespace
}  // namespace StatmonTest
