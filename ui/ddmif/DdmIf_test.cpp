// The session: open, begin, commit, dispatch rules, presence and close.
#include "DdmIfTestSupport.h"
#include "stand/kernel.h"
#include "stand/spooler.h"
#include "storage/DocPropFile.h"
#include "util/StringUtil.h"

namespace Qvpf::DdmIfTest {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

class DdmIfSessionTest : public DdmIfFixture {};

TEST_F(DdmIfSessionTest, OpenNeedsAnOpenRequestOnEscape0x1200) {
  struct Case {
    int escape;
    WORD cls, code;
    bool data;
    int input;  // 0: the whole block
  } cases[] = {
      {0x1201, 0, kDdmOpen, true, 0},  // another escape
      {kDdmIfEscape, 0, kDdmBegin, true, 0},  // not an open
      {kDdmIfEscape, 2, 1, true, 0},
      {kDdmIfEscape, 0, kDdmOpen, false, 0},  // no input data
      {kDdmIfEscape, 0, kDdmOpen, true, 15},  // a block shorter than its header
  };
  for (const Case& c : cases) {
    Block b(c.cls, c.code, 0, 0);
    DOCEVENT_ESCAPE e = b.Escape(c.escape);
    if (!c.data) e.pvInData = nullptr;
    if (c.input) e.cjInput = c.input;
    EXPECT_EQ(DdmIf_Open(printer_, Helper(), &e), nullptr) << c.escape << " " << c.code;
    EXPECT_EQ(b.Result(), 0x7777);
  }
  EXPECT_EQ(DdmIf_Open(printer_, helper_, nullptr), nullptr);
  EXPECT_EQ(Open(1), kDdmOk);
  ASSERT_NE(session_, nullptr);
  // A second open on the same device context is not handled.
  Block again(0, kDdmOpen, 0, 0);
  EXPECT_FALSE(Send(again));
  EXPECT_EQ(again.Result(), 0x7777);
}

TEST_F(DdmIfSessionTest, BeginLoadsTheDefaultsOnceAndRequestsBeforeItFail) {
  ASSERT_EQ(Open(0), kDdmOk);
  // Before begin: -10 and the payload untouched, for every class.
  for (auto [cls, code] : {std::pair<WORD, WORD>{1, 1}, {2, 2}, {3, 4}, {2, 11}}) {
    Block b(cls, code, 0, 8);
    std::memset(b.Payload(), 0xAB, 8);
    ASSERT_TRUE(Send(b));
    EXPECT_EQ(b.Result(), kDdmFailed) << cls << "/" << code;
    EXPECT_EQ(b.PayloadText(8), std::string(8, '\xAB'));
    EXPECT_EQ(b.Size(), 8u);
  }
  model_.options["MarginsEntryList"] = {"MarginsEntry_OtherSize"};
  EXPECT_EQ(Begin(), kDdmOk);
  EXPECT_EQ(updates_, 1);
  EXPECT_THAT(model_.log, Contains("load 2"));
  EXPECT_THAT(model_.log, Contains("Init 0"));
  EXPECT_EQ(Begin(), kDdmFailed);
  EXPECT_EQ(updates_, 1);
  // The copy is the level-2 device mode.
  EXPECT_EQ(Request(1, 2), kDdmOk);
  Block read(2, 2, 0, kHostDevmodeSize);
  ASSERT_TRUE(Send(read));
  EXPECT_EQ(read.Result(), kDdmOk);
  EXPECT_EQ(reinterpret_cast<const DEVMODEW*>(read.Payload())->dmDeviceName[0], u'G');
}

TEST_F(DdmIfSessionTest, ModeOneReadsTheGlobalDefaultsAndStoresScenarioOne) {
  // A per-user device mode must not be what mode 1 (nor mode 0) reads.
  std::vector<BYTE> user = MakeDevmode(false, u'U');
  PRINTER_INFO_9W nine{reinterpret_cast<DEVMODEW*>(user.data())};
  ASSERT_TRUE(SetPrinterW(printer_, 9, reinterpret_cast<LPBYTE>(&nine), 0));
  ASSERT_EQ(Open(1), kDdmOk);
  ASSERT_EQ(Begin(), kDdmOk);
  EXPECT_THAT(model_.log, Contains("load 1"));
  Block read(2, 2, 0, kHostDevmodeSize);
  ASSERT_TRUE(Send(read));
  EXPECT_EQ(reinterpret_cast<const DEVMODEW*>(read.Payload())->dmDeviceName[0], u'G');
  // Mode 1 writes only with full access.
  model_.log.clear();
  EXPECT_EQ(Request(0, kDdmCommit, 0), kDdmFailed);
  EXPECT_TRUE(model_.log.empty());
  EXPECT_EQ(Request(0, kDdmCommit, 1), kDdmOk);
  EXPECT_THAT(model_.log, ElementsAre("save 0", "save 4", "save 1", "set wmName=None"));
  EXPECT_EQ(GlobalDevmode().size(), kHostDevmodeSize);
}

TEST_F(DdmIfSessionTest, CommitInModeZeroWritesThePerUserDefaults) {
  ASSERT_EQ(Open(0), kDdmOk);
  ASSERT_EQ(Begin(), kDdmOk);
  model_.log.clear();
  EXPECT_EQ(Request(0, kDdmCommit, 0), kDdmOk);
  EXPECT_THAT(model_.log, ElementsAre("devmode PrinterPreference=True", "save 0", "save 4", "save 2", "set wmName=None"));
  const std::vector<BYTE> written = PerUserDevmode();
  ASSERT_EQ(written.size(), kHostDevmodeSize);
  EXPECT_EQ(reinterpret_cast<const DEVMODEW*>(written.data())->dmDeviceName[0], u'G');
  // The session stays begun; a failing store turns the answer to -10, and
  // every store is still written.
  model_.failSave = true;
  model_.log.clear();
  EXPECT_EQ(Request(0, kDdmCommit, 0), kDdmFailed);
  EXPECT_THAT(model_.log, ElementsAre("devmode PrinterPreference=True", "save 0", "save 4", "save 2", "set wmName=None"));
}

TEST_F(DdmIfSessionTest, CommitWithFullAccessRefusedFails) {
  ASSERT_EQ(Open(0), kDdmOk);
  ASSERT_EQ(Begin(), kDdmOk);
  Stand::SetPrinterAdminDenied(true);
  model_.log.clear();
  EXPECT_EQ(Request(0, kDdmCommit, 1), kDdmFailed);
  EXPECT_TRUE(model_.log.empty());
  EXPECT_TRUE(PerUserDevmode().empty());
}

TEST_F(DdmIfSessionTest, BeginWithoutAValidPrivatePartOrAFailedInitAllowsANewBegin) {
  // A core part whose size points beyond the extra bytes.
  std::vector<BYTE> bad = MakeDevmode(false, u'B');
  const WORD huge = 0x4000;
  std::memcpy(bad.data() + sizeof(DEVMODEW) + 8, &huge, 2);
  SetPrinterDevmode(bad);
  ASSERT_EQ(Open(0), kDdmOk);
  EXPECT_EQ(Begin(), kDdmFailed);
  EXPECT_EQ(manager_, nullptr);
  // The PostScript core finds its size elsewhere: the host-based one is not valid there.
  SetPrinterDevmode(MakeDevmode(false, u'G'));
  postScript_ = true;
  EXPECT_EQ(Begin(), kDdmFailed);
  postScript_ = false;

  model_.init = E_FAIL;
  EXPECT_EQ(Begin(), kDdmFailed);
  ASSERT_NE(manager_, nullptr);
  // Nothing of the failed begin is left to commit.
  EXPECT_EQ(Request(0, kDdmCommit, 0), kDdmFailed);
  EXPECT_EQ(Request(1, 2), kDdmFailed);
  EXPECT_TRUE(PerUserDevmode().empty());
  model_.init = S_OK;
  EXPECT_EQ(Begin(), kDdmOk);
  EXPECT_EQ(Request(0, kDdmCommit, 0), kDdmOk);
}

TEST_F(DdmIfSessionTest, UnknownRequestsAreNotHandledAndLeaveTheResult) {
  ASSERT_EQ(Open(0), kDdmOk);
  ASSERT_EQ(Begin(), kDdmOk);
  for (auto [cls, code] : {std::pair<WORD, WORD>{2, 7}, {2, 6}, {1, 6}, {3, 5}, {0, 999}, {4, 1}}) {
    Block b(cls, code, 0, 4);
    EXPECT_FALSE(Send(b)) << cls << "/" << code;
    EXPECT_EQ(b.Result(), 0x7777);
  }
  Block other(1, 2, 0, 0);
  DOCEVENT_ESCAPE e = other.Escape(0x1201);
  EXPECT_FALSE(DdmIf_Dispatch(session_, Helper(), &e, false));
  EXPECT_EQ(other.Result(), 0x7777);
}

TEST_F(DdmIfSessionTest, ShortBlocksAreNotReadPastTheirEnd) {
  ASSERT_EQ(Open(0), kDdmOk);
  ASSERT_EQ(Begin(), kDdmOk);
  // A header cut short: not handled, nothing written.
  Block cut(1, 2, 0, 0);
  DOCEVENT_ESCAPE e = cut.Escape();
  e.cjInput = 12;
  EXPECT_FALSE(DdmIf_Dispatch(session_, Helper(), &e, false));
  EXPECT_EQ(cut.Result(), 0x7777);
  // A size field larger than the block: -10, the bytes behind it untouched.
  Block read(2, 2, 0, 4096, 8);
  ASSERT_TRUE(Send(read));
  EXPECT_EQ(read.Result(), kDdmFailed);
  EXPECT_EQ(read.PayloadText(8), std::string(8, '\0'));
  Block write(3, 4, 0, 100, 4);
  ASSERT_TRUE(Send(write));
  EXPECT_EQ(write.Result(), kDdmFailed);
  EXPECT_EQ(Request(1, 4), kDdmOk);
}

TEST_F(DdmIfSessionTest, ANewCoreHelperReachesTheManager) {
  ASSERT_EQ(Open(0), kDdmOk);
  ASSERT_EQ(Begin(), kDdmOk);
  model_.log.clear();
  Block b(1, 2, 0, 0);
  std::unique_ptr<Stand::PrintCore> second = MakeCore(false);
  IPrintCoreHelper* other = second->Helper();
  ASSERT_TRUE(Send(b, other));
  EXPECT_THAT(model_.log, ElementsAre("core uni " + std::to_string(reinterpret_cast<uintptr_t>(other)), "Init 0"));
  model_.log.clear();
  ASSERT_TRUE(Send(b, other));
  EXPECT_TRUE(model_.log.empty());
}

TEST_F(DdmIfSessionTest, PresenceFollowsTheCoresMutexAndLeavesNoneBehind) {
  for (bool postScript : {true, false}) {
    const std::u16string name = postScript ? u"Local\\Mutex for DDM IF" : u"Local\\Mutex for UniDrv DDM IF";
    EXPECT_FALSE(IsDdmClientPresent(postScript));
    // The test's own mutex is gone again.
    HANDLE probe = CreateMutexW(nullptr, FALSE, name.c_str());
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(probe);
    Stand::HoldNameInOtherProcess(name, Stand::NamedKind::Mutex, true);
    EXPECT_TRUE(IsDdmClientPresent(postScript));
    EXPECT_FALSE(IsDdmClientPresent(!postScript)) << "only " << (postScript ? "PostScript" : "host-based");
    Stand::ReleaseNameInOtherProcess(name);
    EXPECT_FALSE(IsDdmClientPresent(postScript));
  }
}

TEST_F(DdmIfSessionTest, AClientProcessHoldingTheMutexIsPresentUntilItEnds) {
  // The kernel's helper program holds the mutex while its stdin is open.
  std::vector<std::string> argv;
  if (*QV_KERNEL_EMULATOR) argv.push_back(QV_KERNEL_EMULATOR);
  for (const char* w : {QV_KERNEL_CHILD, "hold-mutex", "Local\\Mutex for UniDrv DDM IF"}) argv.push_back(w);
  Stand::ChildProcess client(argv);
  ASSERT_EQ(client.Line(), "ready 0");
  EXPECT_TRUE(IsDdmClientPresent(false));
  EXPECT_FALSE(IsDdmClientPresent(true));
  EXPECT_EQ(client.Finish(), 0);
  EXPECT_FALSE(IsDdmClientPresent(false));
}

TEST_F(DdmIfSessionTest, CloseDeletesOnlyTheSessionsOwnFile) {
  ASSERT_EQ(Open(0), kDdmOk);
  ASSERT_EQ(Begin(), kDdmOk);
  Block read(2, 2, 2, kHostDevmodeSize);
  ASSERT_TRUE(Send(read));
  ASSERT_EQ(read.Result(), kDdmOk);
  // The session named its file in the copy, then put the previous name back.
  ASSERT_GE(model_.log.size(), 3u);
  EXPECT_EQ(model_.log.end()[-2], "save 6");
  EXPECT_EQ(model_.log.end()[-1], "devmode DocPropFileName=");
  const std::string named = model_.log.end()[-3];
  ASSERT_EQ(named.rfind("devmode DocPropFileName=", 0), 0u);
  const std::u16string file = Utf8ToWide(named.substr(std::string("devmode DocPropFileName=").size()));
  ASSERT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
  std::u16string accepted;
  EXPECT_TRUE(AcceptDocPropFile(printer_, file, accepted));
  DdmIf_Close(session_);
  EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(AcceptDocPropFile(printer_, file, accepted));
  DdmIf_Free(session_);

  // A session that never made a file deletes nothing; another file with the
  // name the device mode holds stays.
  WCHAR folder[MAX_PATH] = {}, name[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  ASSERT_NE(GetTempFileNameW(folder, u"ddm", 0, name), 0u);
  model_.devmode["DocPropFileName"] = WideToUtf8(name);
  session_ = nullptr;
  ASSERT_EQ(Open(0), kDdmOk);
  ASSERT_EQ(Begin(), kDdmOk);
  DdmIf_Close(session_);
  EXPECT_NE(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace Qvpf::DdmIfTest
