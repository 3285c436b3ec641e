// The document-event handlers against a scripted render side: the filter,
// the registry, the escapes each event sends, the container, the checks at
// the start of the document, the filling of the job information and the
// routes of the container.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

#include "CredentialPrompt.h"
#include "DocEvent.h"
#include "PrinterLibrary.h"
#include "credential.h"
#include "ieframe.h"
#include "stand/files.h"
#include "stand/modules.h"
#include "stand/paths.h"
#include "stand/shell.h"
#include "stand/ui.h"
#include "DocEventEntry.h"
#include "DocEventPCLKTW.h"
#include "interpreter.h"
#include "JobInfoFill.h"
#include "OverlayPs.h"
#include "model/SettingTests.h"
#include "devmode/PrivateDevmode.h"
#include "stand/kernel.h"
#include "stand/printcore.h"
#include "stand/script.h"
#include "stand/sysinfo.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "stand/wmi.h"
#include "orlib/orlib.h"
#include "orlib/stand.h"
#include "win/registry.h"
#include "stand/clock.h"
#include "stand/machine.h"
#include "stand/printcore_plugin.h"
#include "util/PrinterUtil.h"
#include "storage/ProtectedSecret.h"
#include "storage/Scrambler.h"
#include "win/winddiui.h"
#include "windows.h"

namespace Qvpf {
namespace {

// Feeds document events to the dispatcher and checks what the handler sends, stores and answers.
// The fixture installs a sample printer and replaces the escape call with FakeEscape, which logs
// each call in the global g_render and answers from the fields there, so a test sets answers
// before an event and reads the log after it. Settings travel through settings_ and wide_, which a
// bind hook copies into the handler's model, so they are filled before Create. The usual order is
// Create, StartDoc, StartDocPost with a queued job, then DELETEDC. Containers captured on the way
// are taken apart by BlocksOf, and the credential prompt has a fixture of its own that needs no
// printer.
HDC const kDc = reinterpret_cast<HDC>(0x5151);

// One logged escape. outSize is the room the caller offered, not what was returned, so a size
// query shows up as 0. The defaulted comparison covers all four members, which lets a test compare
// a call with a literal one in a single EXPECT_EQ.
struct Call {
  HDC dc;
  int code;
  std::vector<BYTE> in;
  int outSize;
  bool operator==(const Call&) const = default;
};

// Reads four bytes at any offset through memcpy, so alignment does not matter. With fewer than
// four bytes left the result is 0: for a vector of 6 bytes and an offset of 4, 6 >= 8 fails. A
// missing word therefore looks like a zero word, and tests check the size first where the
// difference counts.
DWORD Word(const std::vector<BYTE>& b, size_t at = 0) {
  DWORD v = 0;
  if (b.size() >= at + 4) std::memcpy(&v, b.data() + at, 4);
  return v;
}

// The render side as the handler sees it through its escapes.
struct Render {
  // The log of escapes since the last Take, which swaps it out. The containers list below is not
  // touched by Take and grows over the jobs of a test unless the test clears it.
  std::vector<Call> calls;
  std::vector<BYTE> devmode;  // the answer of the device-mode queries
  DWORD linkAnswer = 2;       // of mTVL {2}
  DWORD resetAnswer = 0;      // of mTVL {6}
  int sendAnswer = 1;         // of jTVL
  int openAnswer = 1;         // of nTVL
  // 850 bytes by default. The number matters to the escape-order test, which expects exactly this
  // room in the second 0x5034 call, and the same bytes must come back as the container's last
  // block.
  std::vector<BYTE> replay = std::vector<BYTE>(850, 0x5A);
  // Empty unless a test fills it, so the size query of 0x502E answers 0 and the handler asks no
  // second time.
  std::vector<BYTE> marking;  // the settings blob of 0x502E
  std::vector<std::vector<BYTE>> containers;
} g_render;

// Takes the place of the real escape. Each call is logged before it is answered, so refused calls
// can be examined too. The result is a byte count for the queries and a plain success value for
// the rest.
int FakeEscape(HDC dc, int code, int inSize, const void* in, int outSize, void* out) {
  const auto* bytes = static_cast<const BYTE*>(in);
  // A null input is logged as an empty vector whatever inSize says, because the end of the range
  // is then the null start plus 0.
  g_render.calls.push_back({dc, code, std::vector<BYTE>(bytes, bytes + (in ? inSize : 0)), outSize});
  // Taken from the logged copy rather than from the input pointer: with a null input and a size of
  // 4 or more, Word sees an empty vector and yields 0 instead of reading through null.
  const DWORD first = inSize >= 4 ? Word(g_render.calls.back().in) : 0;
  // Copies an answer only when all of it fits. A call without a buffer, or with too small a one,
  // copies nothing, yet the caller still gets the return value below, and that is how a size query
  // works.
  auto put = [&](const void* data, size_t size) {
    if (out && outSize >= int(size)) std::memcpy(out, data, size);
  };
  switch (code) {
    case kEscQuery:
      // Both selectors answer with the device mode and return its full size whatever room was
      // offered. The handler uses this in two steps: a call with room 0 to learn the size, then
      // one with that much room to fetch the bytes.
      if (first == 3 || first == 4) {
        put(g_render.devmode.data(), g_render.devmode.size());
        return int(g_render.devmode.size());
      }
      // The answer is two DWORDs with the second left 0. With the defaults, selector 2 yields {2,
      // 0} and selector 6 yields {0, 0}; a test changes the first word through g_render.
      if (first == 2 || first == 6) {
        const DWORD answer[2] = {first == 2 ? g_render.linkAnswer : g_render.resetAnswer, 0};
        put(answer, 8);
        return 8;
      }
      // Other selectors get no answer. The settings import at the page end, selector 5, falls
      // here.
      return 0;
    case kEscBeginSession:
      return 1;
    case kEscSendData:
      // The container is kept before the answer is given, so one that sendAnswer refuses is still
      // in the list.
      g_render.containers.push_back(g_render.calls.back().in);
      return g_render.sendAnswer;
    case kEscOpenDataFile:
      return g_render.openAnswer;
    case 0x5028: {
      // Three DWORDs, 1, 2 and 3, chosen distinct so that the container test can tell that this
      // answer arrived unchanged in block 0x2008.
      const BYTE state[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
      put(state, 12);
      return 12;
    }
    case 0x502E: {
      // The first WORD of the input selects the step: 0 asks for the size as a DWORD, another
      // value asks for the data. An input shorter than two bytes leaves it 0 and counts as the
      // size question.
      WORD selector = 0;
      if (in && inSize >= 2) std::memcpy(&selector, in, 2);
      if (selector == 0) {
        const DWORD size = DWORD(g_render.marking.size());
        put(&size, 4);
        return 4;
      }
      put(g_render.marking.data(), g_render.marking.size());
      return outSize;
    }
    case 0x5034: {
      // The same two steps as 0x502E. As replay is not empty by default, a normal start of the
      // document shows two 0x5034 calls, the second with room for 850 bytes.
      WORD selector = 0;
      if (in && inSize >= 2) std::memcpy(&selector, in, 2);
      if (selector == 0) {
        const DWORD size = DWORD(g_render.replay.size());
        put(&size, 4);
        return 4;
      }
      put(g_render.replay.data(), g_render.replay.size());
      return outSize;
    }
    case 0x5001:
      return 0;  // no overlay due
    default:
      // Codes without a case of their own, such as 0x5007 and 0x502B, are accepted without data,
      // so the handler goes on and the tests judge them by the log.
      return 1;
  }
}

// Splits a container into pairs of block id and content, in their stored order. The layout read
// here is a marker word at offset 0, the block count at offset 12 and the blocks from offset 20,
// each with an id, a size and its data. A wrong marker, or fewer bytes than the 20 byte head and
// one 8 byte block head, gives an empty list, so callers check the number of blocks before
// indexing.
std::vector<std::pair<DWORD, std::vector<BYTE>>> BlocksOf(const std::vector<BYTE>& c) {
  std::vector<std::pair<DWORD, std::vector<BYTE>>> blocks;
  if (c.size() < 28 || Word(c, 0) != 0xFFFFFFFEu) return blocks;
  size_t at = 20;
  for (DWORD i = 0; i < Word(c, 12) && at + 8 <= c.size(); ++i) {
    const DWORD size = Word(c, at + 4);
    blocks.push_back({Word(c, at), std::vector<BYTE>(c.begin() + at + 8, c.begin() + at + 8 + size)});
    // Data is padded to a multiple of four, while the stored size is the unpadded one. A block of
    // 850 bytes takes 8 + ((850 + 3) & ~3) = 8 + 852 = 860 bytes; one of 12 bytes takes 20.
    at += 8 + ((size + 3) & ~3u);
  }
  return blocks;
}

// Holds what one printer needs for its events: the open handle, the print core whose helper is
// passed along, and the settings for the next handler. Tests that loop over rows keep the same
// fixture and send DELETEDC at the end of a row, so the next row starts with a new handler.
class DocEventTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // Has to come before RealDevmode below, which opens a context on the printer by its name.
    Install(0x40);
    // g_render is global, so the answers and logs of the test before are thrown away here. Only
    // then is the device mode filled in, as the reset would empty it again.
    g_render = Render{};
    g_render.devmode = RealDevmode();
    // Tests cast these bytes to a DEVMODEW and reach into its private part, so an answer shorter
    // than the public structure stops the test here. It also catches the empty vector RealDevmode
    // returns when no context could be made.
    ASSERT_GE(g_render.devmode.size(), sizeof(DEVMODEW));
    std::string error;
    core_ = Stand::PrintCore::FromFile(Stand::CoreKind::HostBased, std::string(QV_SAMPLE_PRINTER_DIR) + "/qvsample.gpd",
                                       &error);
    ASSERT_TRUE(core_) << error;
    SetDocEventEscape(&FakeEscape);
    // The hook reads both maps when it runs, not now, so a row changes the settings by assigning
    // the maps before its next Create. The narrow values go in first and the UTF-16 ones after
    // them, so a name present in both ends with the wide value.
    SetDocEventBindHook([this](IDeviceModelMgr* m) {
      for (const auto& [name, value] : settings_) m->SetValue(name, value);
      for (const auto& [name, value] : wide_) {
        m->SetValue(name, value);
      }
    });
  }
  void TearDown() override {
    // The route test switches the command line to the print host's; it is put back here so that
    // the next test does not run as the print host.
    Stand::SetCommandLine(u"qvhost.exe");
    if (printer_) ClosePrinter(printer_);
    MachineTest::TearDown();
  }
  // Can be called again within a test to change the attributes: the old handle is closed, the
  // printer is installed again under the same name and printer_ is replaced. A handler made for
  // the old handle has to be gone by then, which is why the looping tests delete the context
  // first.
  void Install(DWORD attributes) {
    if (printer_) ClosePrinter(printer_);
    Stand::PrinterInstall p;
    p.name = u"QV Sample";
    p.driverFolder = QV_SAMPLE_PRINTER_DIR;
    p.attributes = attributes;
    // A share name goes with the shared attribute only; without the bit the printer keeps an empty
    // one.
    if (attributes & PRINTER_ATTRIBUTE_SHARED) p.shareName = u"QVS";
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
    std::u16string name = u"QV Sample";
    // Full access, because tests also write through this handle, both printer data and the
    // per-user default device mode.
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, &all));
  }
  // The sample with the job types and storage settings it does not offer
  // itself (mailbox, form and fax jobs, a RAM disk and its check), from a
  // copy of its folder: the sample itself stays as the other tests know it.
  // With `fixJobType` it is a customised driver that locks the job type to
  // a form job; `extra` goes at the end of the description and `adjust`
  // may change the copied folder before it is installed.
  void InstallWithMoreJobTypes(DWORD attributes, bool fixJobType = false, const std::string& extra = {},
                               const std::function<void(const std::filesystem::path&)>& adjust = {}) {
    const std::filesystem::path copy = Machine() + "/sample-more-job-types";
    // Each call starts from a fresh copy of the sample. Without the removal the edits of the row
    // before would still be in the files, and the insertions below would pile up.
    std::filesystem::remove_all(copy);
    std::filesystem::copy(QV_SAMPLE_PRINTER_DIR, copy, std::filesystem::copy_options::recursive);
    const std::filesystem::path dxd = copy / "qvsample.dxd";
    std::ifstream in(dxd, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Closed before the same file is written again further down.
    in.close();
    // The anchor for the insertion: new options placed directly behind this one belong to the same
    // feature. If the sample's text changes, the assertion stops the test here instead of letting
    // it run without the options.
    const std::string last = "    *Option: SamplePrint\n    {\n        *Name: QVS_STR.1272\n    }\n";
    const size_t at = text.find(last);
    ASSERT_NE(at, std::string::npos);
    text.insert(at + last.size(),
                "    *Option: SaveToMailBox\n    {\n        *Name: QVS_STR.1272\n    }\n"
                "    *Option: Form\n    {\n        *Name: QVS_STR.1272\n    }\n"
                "    *Option: Fax\n    {\n        *Name: QVS_STR.1272\n    }\n");
    if (fixJobType) {
      // The position stays valid for the later search, because the insertion happens behind it.
      // Starting the search for the default option at this point picks the default of this feature
      // and not that of an earlier one.
      const size_t feature = text.find("*Feature: JobType\n{\n");
      ASSERT_NE(feature, std::string::npos);
      text.insert(feature + std::strlen("*Feature: JobType\n{\n"), "    *CustomizeFlag: NotChange\n");
      // A locked feature keeps its default: the form job.
      const size_t def = text.find("*DefaultOption: NormalPrint", feature);
      ASSERT_NE(def, std::string::npos);
      text.replace(def, std::strlen("*DefaultOption: NormalPrint"), "*DefaultOption: Form");
      text += "\n*CustomizedDriver: True\n";  // flags count only in a customised driver
    }
    // Both features are True/False choices with False as the default, so a copy behaves as if it
    // had no RAM disk and as if the check were on until a row sets them otherwise.
    for (const char* name : {"RamDisk", "CheckNotRamDiskJobType"})
      text += std::string("\n*Feature: ") + name +
              "\n{\n    *OEMDataType: PRINTERDATA\n    *InputType: PickOne\n    *Featuretype: PRINTER_PROPERTY\n"
              "    *DefaultOption: False\n    *Option: False\n    {\n    }\n    *Option: True\n    {\n    }\n}\n";
    text += extra;
    // The temporary stream is closed at the end of the statement, so the description is complete
    // on disk before the printer is installed from it.
    std::ofstream(dxd, std::ios::binary) << text;
    {
      // The sample's device has the job monitor; in the copy the extra text
      // alone says whether it has.
      const std::filesystem::path dxds = copy / "qvsample.dxds";
      std::string second = Stand::ReadFile(dxds.string());
      const std::string monitor = "*CapSupport_WARDEX: True\n";
      const size_t flag = second.find(monitor);
      ASSERT_NE(flag, std::string::npos);
      second.erase(flag, monitor.size());
      std::ofstream(dxds, std::ios::binary) << second;
    }
    // Runs after all edits and before the installation, so what it changes, such as the list of
    // dependent files in the driver's ini file, is what the installation reads.
    if (adjust) adjust(copy);
    if (printer_) ClosePrinter(printer_);
    // The assertions below can leave the method early. With the handle cleared, TearDown does not
    // close the old one a second time.
    printer_ = nullptr;
    Stand::PrinterInstall p;
    p.name = u"QV Sample";
    p.driverFolder = copy.string();
    p.attributes = attributes;
    if (attributes & PRINTER_ATTRIBUTE_SHARED) p.shareName = u"QVS";
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
    std::u16string name = u"QV Sample";
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, &all));
  }
  // The device mode the render plug-in of a real context answers with.
  std::vector<BYTE> RealDevmode() {
    // A real context answers through ExtEscape itself, not through the replaced escape, so the
    // bytes come from the render plug-in. A failure is reported with EXPECT, since ASSERT cannot
    // be used in a method that returns a value, and gives an empty vector.
    HDC dc = CreateDCW(u"WINSPOOL", u"QV Sample", nullptr, nullptr);
    EXPECT_NE(dc, nullptr);
    if (!dc) return {};
    DWORD query[2] = {3, 0};
    // Without room the call only returns the size, which then sets the length of the buffer for
    // the second call. A result of 0 or less skips that call and leaves the vector empty.
    const int size = ExtEscape(dc, kEscQuery, 8, reinterpret_cast<LPCSTR>(query), 0, nullptr);
    std::vector<BYTE> devmode(size > 0 ? size_t(size) : 0);
    if (size > 0) ExtEscape(dc, kEscQuery, 8, reinterpret_cast<LPCSTR>(query), size, reinterpret_cast<LPSTR>(devmode.data()));
    DeleteDC(dc);
    return devmode;
  }
  // Sends one event the way the spooler's client would, with the fixture's printer, context and
  // core. The result is the dispatcher's, which may differ from the handler's own, as the registry
  // test shows for DELETEDC.
  int Send(int event, ULONG inSize = 0, PVOID in = nullptr, ULONG outSize = 0, PVOID out = nullptr) {
    return DocEvents::DispatchDocumentEvent(printer_, kDc, event, inSize, in, outSize, out, core_->Helper(), kind_);
  }
  // Opens a context: the PRE event makes and registers the handler, and the POST event lets it
  // fetch and keep the device mode. Only the answer of PRE is returned. An earlier handler of the
  // same printer is replaced, so pointers from Handler have to be fetched again afterwards.
  int Create() {
    DOCEVENT_CREATEDCPRE pre{nullptr, nullptr, nullptr, FALSE};
    const int r = Send(DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre);
    Send(DOCUMENTEVENT_CREATEDCPOST);
    return r;
  }
  int StartDoc() {
    DOCINFOW info{};
    info.cbSize = sizeof info;
    info.lpszDocName = u"Report";
    // The event's input is the address of a pointer to the document information, not the structure
    // itself, so the size passed is that of a pointer.
    const DOCINFOW* shown = &info;
    return Send(DOCUMENTEVENT_STARTDOC, sizeof shown, &shown);
  }
  // A job queued for the printer, as the spooler starts it for the context.
  LONG QueueJob() {
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"Report"), nullptr, const_cast<LPWSTR>(u"RAW")};
    // Starting the document on the printer handle gives the job number, or 0 on failure. The job
    // is also recorded as a spool job, so a test that looks for further ones first drains the
    // list.
    return LONG(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc)));
  }
  // The input is the LONG job number itself with its size of 4 bytes. A shorter input makes the
  // handler keep the number it has.
  int StartDocPost(LONG job) { return Send(DOCUMENTEVENT_STARTDOCPOST, sizeof job, &job); }
  // Returns the logged escapes and empties the log in one step, so the next check sees only what
  // later events sent.
  std::vector<Call> Take() {
    std::vector<Call> calls;
    calls.swap(g_render.calls);
    return calls;
  }
  // Reduces a log to its codes for tests where the order counts and the contents are checked
  // apart.
  static std::vector<int> Codes(const std::vector<Call>& calls) {
    std::vector<int> codes;
    for (const Call& c : calls) codes.push_back(c.code);
    return codes;
  }
  // Null when no handler is registered for the printer. The registry owns the object, so the
  // pointer is good until the next Create or DELETEDC.
  CDocEvent* Handler() { return DocEvents::FindHandler(printer_); }

  std::unique_ptr<Stand::PrintCore> core_;
  HANDLE printer_ = nullptr;
  LONG kind_ = kDocCoreHostBased;
  // A map hands out its entries sorted by name, so values reach the model in that order and not in
  // the order a test wrote them: HardDisk goes in before JobType, for example.
  std::map<std::string, std::string> settings_;
  std::map<std::string, std::u16string> wide_;
};

// ---- the filter and the registry ----

std::vector<DWORD> Filter(LONG kind, UINT room = 14) {
  // Room for a 16 byte head and 15 event slots, all filled with 0xEE. The default allocation
  // claims 14 slots, so the last one is a guard. With 8 events returned, the bytes from 16 + 32 =
  // 48 up to the end at 76 must still be 0xEE.
  std::vector<BYTE> block(16 + 4 * 15, 0xEE);
  auto* f = reinterpret_cast<DOCEVENT_FILTER*>(block.data());
  f->cbSize = DWORD(block.size());
  f->cElementsAllocated = room;
  f->cElementsNeeded = 0;
  // The filter query needs neither a printer nor a context, so it can be asked before a handler
  // exists. It must answer 1.
  EXPECT_EQ(DocEvents::DispatchDocumentEvent(nullptr, nullptr, DOCUMENTEVENT_QUERYFILTER, 0, nullptr,
                                             ULONG(block.size()), block.data(), nullptr, kind),
            1);
  std::vector<DWORD> events(f->aDocEventCall, f->aDocEventCall + f->cElementsReturned);
  // Nothing past the allocation.
  for (size_t at = 16 + 4 * size_t(f->cElementsReturned); at < block.size(); ++at) EXPECT_EQ(block[at], 0xEE) << at;
  return events;
}

// The event list depends on the core's kind: kind 2 gets the start and the end of a context only,
// and kind 3 also gets 3, 7 and 8, which kind 1 does without. Event 11, the escape event, is
// listed only while another process holds the mutex of that very core.
TEST_F(DocEventTest, TheFilterListsTheEventsOfEachCoreAndEscapesOnlyForAPresentClient) {
  using V = std::vector<DWORD>;
  EXPECT_EQ(Filter(1), (V{1, 2, 4, 5, 6, 10, 13, 14}));
  EXPECT_EQ(Filter(3), (V{1, 2, 3, 4, 5, 6, 7, 8, 10, 13, 14}));
  EXPECT_EQ(Filter(2), (V{1, 10}));
  // With room for three events the first three are returned, and Filter's check of the untouched
  // bytes shows that nothing was written behind them.
  EXPECT_EQ(Filter(3, 3), (V{1, 2, 3})) << "cut at the allocation";
  // The query left no mutex behind.
  HANDLE probe = CreateMutexW(nullptr, FALSE, u"Local\\Mutex for DDM IF");
  // Creating a named mutex that already exists succeeds but sets this error, so a handle the
  // filter query had left open would show here. The error has to be read before another call
  // replaces it, and the probe is closed so that it does not itself pass for a client.
  EXPECT_NE(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  CloseHandle(probe);
  Stand::HoldNameInOtherProcess(u"Local\\Mutex for DDM IF", Stand::NamedKind::Mutex, true);
  EXPECT_EQ(Filter(1), (V{1, 2, 4, 5, 6, 10, 11, 13, 14}));
  EXPECT_EQ(Filter(3), (V{1, 2, 3, 4, 5, 6, 7, 8, 10, 13, 14})) << "the other core's mutex";
  Stand::ReleaseNameInOtherProcess(u"Local\\Mutex for DDM IF");
  Stand::HoldNameInOtherProcess(u"Local\\Mutex for UniDrv DDM IF", Stand::NamedKind::Mutex, true);
  EXPECT_EQ(Filter(3), (V{1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 13, 14}));
  Stand::ReleaseNameInOtherProcess(u"Local\\Mutex for UniDrv DDM IF");
}

// An information context, marked by the TRUE in its input, is answered with 1 but gets no handler,
// so its later events answer 0. For a real context the registry holds one handler per printer: a
// second Create replaces the first, and DELETEDC removes it.
TEST_F(DocEventTest, TheRegistryKeepsOneHandlerPerPrinterUntilItsContextIsDeleted) {
  DOCEVENT_CREATEDCPRE ic{nullptr, nullptr, nullptr, TRUE};
  EXPECT_EQ(Send(DOCUMENTEVENT_CREATEDCPRE, sizeof ic, &ic), 1);
  EXPECT_EQ(StartDoc(), 0) << "an information context has no handler";
  EXPECT_EQ(DocEvents::HandlerCount(), 0u);
  EXPECT_EQ(Create(), 1);
  CDocEvent* first = Handler();
  ASSERT_NE(first, nullptr);
  EXPECT_NE(dynamic_cast<CDocEventPCLKTW*>(first), nullptr);
  EXPECT_EQ(Create(), 1);
  EXPECT_EQ(DocEvents::HandlerCount(), 1u) << "the second replaces the first";
  // The handler's 0 reaches the caller as 1; a refusal of -1 is passed through unchanged, which
  // the next test covers.
  EXPECT_EQ(Send(DOCUMENTEVENT_DELETEDC), 1) << "a handler answering 0";
  EXPECT_EQ(DocEvents::HandlerCount(), 0u);
  EXPECT_EQ(StartDoc(), 0);
  EXPECT_EQ(DocEvents::ModuleReferences(), 0) << "no module, no reference";
  Take();
  // An event number the handler does not know.
  EXPECT_EQ(Create(), 1);
  // Sent to the handler directly, past the dispatcher. 14 is the filter query, which the
  // dispatcher answers without a handler, and 0 is no event, so the handler has nothing for either
  // and answers 0.
  EXPECT_EQ(Handler()->Dispatch(14, kDc, 0, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(Handler()->Dispatch(0, kDc, 0, nullptr, 0, nullptr, nullptr), 0);
}

// A handler whose context cannot be let go.
class RefusingDeleteHandler : public CDocEventPCLKTW {
 public:
  using CDocEventPCLKTW::CDocEventPCLKTW;
  // The value that refuses, as opposed to the 0 a normal handler answers and the dispatcher turns
  // into 1.
  int OnDeleteDC(ULONG, PVOID, ULONG, PVOID) override { return -1; }
};

TEST_F(DocEventTest, ADeleteTheHandlerRefusesIsPassedOnAndTheHandlerStillGoes) {
  // The maker replaces how CREATEDCPRE makes its handler, so it has to be in place before Create.
  // It is process-wide and is set back to null below, or later tests would get refusing handlers
  // as well.
  DocEvents::SetDocEventHandlerMaker([](HANDLE printer, int) -> CDocEvent* { return new RefusingDeleteHandler(printer); });
  EXPECT_EQ(Create(), 1);
  EXPECT_EQ(Send(DOCUMENTEVENT_DELETEDC), -1);
  DocEvents::SetDocEventHandlerMaker(nullptr);
  // The refusal changes the answer only. The entry must go all the same, as the context will send
  // no further event that could remove it.
  EXPECT_EQ(DocEvents::HandlerCount(), 0u);
  EXPECT_EQ(StartDoc(), 0) << "no handler answers";
}

// Through a real module load: each handler holds one load
// reference, a replaced handler gives its own back, the last DELETEDC the
// last one.
TEST_F(DocEventTest, HandlersKeepTheModuleLoadedExactlyAsLongAsTheyLive) {
  // A module of its own, which nothing else in the process holds.
  const std::u16string source = GetDependentFileByExtension(printer_, u".ini");
  ASSERT_FALSE(source.empty());
  // Everything up to and including the last backslash, so a file name can be appended directly.
  const std::u16string folder = source.substr(0, source.find_last_of(u'\\') + 1);
  CreateDirectoryW(u"C:\\Temp", nullptr);
  const std::u16string path = u"C:\\Temp\\QVDOCREF.DLL";
  ASSERT_TRUE(CopyFileW((folder + u"QVSRES.DLL").c_str(), path.c_str(), FALSE));
  HMODULE module = LoadLibraryW(path.c_str());
  ASSERT_NE(module, nullptr);
  // From here on each new handler takes a load reference on this module, and gives it back when it
  // is destroyed.
  DocEvents::SetModuleHandle(module);
  EXPECT_EQ(Create(), 1);
  EXPECT_EQ(Create(), 1);
  // Two handlers were made, but the replaced one returned its reference, so one is left.
  EXPECT_EQ(DocEvents::ModuleReferences(), 1);
  // The test's own load given back: the handler's reference keeps it.
  FreeLibrary(module);
  // GetModuleFileNameW serves as the probe for whether the module is still loaded: it gives a
  // length while the handle is valid and 0 once the last reference is gone.
  WCHAR name[MAX_PATH] = {};
  EXPECT_GT(GetModuleFileNameW(module, name, MAX_PATH), 0u);
  EXPECT_EQ(Send(DOCUMENTEVENT_DELETEDC), 1);
  EXPECT_EQ(DocEvents::ModuleReferences(), 0);
  EXPECT_EQ(GetModuleFileNameW(module, name, MAX_PATH), 0u) << "the last reference went with the handler";
  // The module is unloaded by now. Without this a later handler would try to take a reference
  // through a dead handle.
  DocEvents::SetModuleHandle(nullptr);
}

// ---- the escapes of each event ----

TEST_F(DocEventTest, EachEventSendsItsEscapesInOrder) {
  // The device-mode question as the handler asks it first: selector 3 with no room for an answer,
  // which makes it the size query.
  const Call q3{kDc, kEscQuery, {3, 0, 0, 0, 0, 0, 0, 0}, 0};
  const int dmSize = int(g_render.devmode.size());
  ASSERT_EQ(Create(), 1);
  std::vector<Call> calls = Take();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], q3);
  // The second query offers exactly the size the first one returned.
  EXPECT_EQ(calls[1].outSize, dmSize);
  ASSERT_NE(Handler()->HeldDevmode(), nullptr);
  EXPECT_EQ(Handler()->PrivateSection(), nullptr) << "CREATEDCPOST keeps, STARTDOC locates";

  ASSERT_EQ(StartDoc(), 1);
  calls = Take();
  // The device mode is fetched again here, in the same two steps, so the settings used are those
  // at the start of the document and not those kept at CREATEDCPOST.
  EXPECT_EQ(Codes(calls), (std::vector<int>{kEscBeginSession, kEscQuery, kEscQuery, 0x5028}));
  EXPECT_EQ(calls[0].in, (std::vector<BYTE>{1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(calls[3].outSize, 12);
  EXPECT_NE(Handler()->PrivateSection(), nullptr);
  EXPECT_EQ(Handler()->LinkState(), 1);

  const LONG job = QueueJob();
  ASSERT_GT(job, 0);
  ASSERT_EQ(StartDocPost(job), 1);
  calls = Take();
  // 0x502E shows once because its size answer is 0, 0x5034 twice for size and data. The link query
  // comes before the container is sent, and with its answer of 2 the link state goes from 1 to 3.
  EXPECT_EQ(Codes(calls), (std::vector<int>{0x502E, 0x5034, 0x5034, kEscQuery, kEscSendData}));
  EXPECT_EQ(calls[3].in, (std::vector<BYTE>{2, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(calls[3].outSize, 8);
  EXPECT_EQ(calls[2].outSize, 850);
  EXPECT_EQ(Handler()->LinkState(), 3);
  EXPECT_EQ(Handler()->JobId(), job);

  // An input of 3 bytes keeps the job identifier.
  LONG other = 777;
  // The number passed is 777, but three bytes are too few for a LONG, so the earlier job number
  // has to survive. The event still answers 1.
  EXPECT_EQ(Send(DOCUMENTEVENT_STARTDOCPOST, 3, &other), 1);
  EXPECT_EQ(Handler()->JobId(), job);
  Take();

  // After the start a reset waits for the page end; with link state 3 it
  // sends the container again and the header and footer record.
  EXPECT_EQ(Send(DOCUMENTEVENT_RESETDCPOST), 1);
  calls = Take();
  ASSERT_EQ(Codes(calls), (std::vector<int>{kEscSendData, 0x5007}));
  EXPECT_EQ(calls[1].in.size(), 768u);
  EXPECT_EQ(Send(DOCUMENTEVENT_ENDPAGE), 1);
  calls = Take();
  ASSERT_EQ(Codes(calls), (std::vector<int>{kEscQuery, kEscQuery, kEscQuery, 0x5001})) << "refresh, import, overlay query";
  // The third query is the settings import with selector 5. The two before it fetch the device
  // mode the reset left outstanding, and the overlay question with 44 bytes of room comes last.
  EXPECT_EQ(calls[2].in, (std::vector<BYTE>{5, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(calls[3].outSize, 44);
  // By the second page end the outstanding refresh is done and the import has had its one turn, so
  // the overlay question alone remains.
  EXPECT_EQ(Send(DOCUMENTEVENT_ENDPAGE), 1);
  EXPECT_EQ(Codes(Take()), (std::vector<int>{0x5001})) << "the settings import once per document";
}

// Before the start of the document there is no page end to wait for. The reset question, selector
// 6, goes out first, and two more queries follow within the same event.
TEST_F(DocEventTest, AResetBeforeTheDocumentQueriesAtOnce) {
  ASSERT_EQ(Create(), 1);
  Take();
  EXPECT_EQ(Send(DOCUMENTEVENT_RESETDCPOST), 1);
  const std::vector<Call> calls = Take();
  ASSERT_GE(calls.size(), 1u);
  EXPECT_EQ(calls[0].in, (std::vector<BYTE>{6, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Codes(calls), (std::vector<int>{kEscQuery, kEscQuery, kEscQuery}));
}

TEST_F(DocEventTest, ADeviceModeAnswerTooShortIsNotStored) {
  // One byte less than a DEVMODEW, which is 220 bytes long. The handler must drop such an answer
  // rather than keep a structure it cannot read in full.
  g_render.devmode.resize(219);
  ASSERT_EQ(Create(), 1);
  EXPECT_EQ(Handler()->HeldDevmode(), nullptr);
  // A device mode without driver extra at CREATEDCPRE is not kept either.
  DEVMODEW plain{};
  plain.dmSize = sizeof plain;
  DOCEVENT_CREATEDCPRE pre{nullptr, nullptr, &plain, FALSE};
  EXPECT_EQ(Send(DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre), 1);
  EXPECT_EQ(Handler()->HeldDevmode(), nullptr);
}

// With this setting the start events still answer 1, so the job prints, but no container goes out
// and the job type field stays empty. Both are checked, as a success value alone would not tell
// this path from the normal one.
TEST_F(DocEventTest, AJobTheUserInterfaceMadeItselfSkipsTheSetUpAndSendsNothing) {
  settings_["DocEventCreateJobType"] = "1";
  ASSERT_EQ(Create(), 1);
  ASSERT_EQ(StartDoc(), 1);
  ASSERT_EQ(StartDocPost(QueueJob()), 1);
  EXPECT_TRUE(g_render.containers.empty());
  EXPECT_EQ(JobInfo_GetFieldSize(Handler()->Block(), kJiJobType), 0u) << "no job type was settled";
}

// ---- the container ----

// The sample's document choices of the non-device kind, as the device
// options carry them (before the options that follow them in the
// description), at their defaults.
constexpr char kSampleDocumentChoices[] =
    "FoldingType\0Off\0FoldStaple\0Off\0MarginPosition\0None\0StampName\0\0StampColorIndex\0Black\0"
    // The watermark's full copy, its options and the headers and footers.
    "wmName\0\0wmType\0Text\0wmText\0Draft\0wmBitmap\0\0wmTimeFormat\0DateAndTime\0wmLogfont\0"
    "48000000000000000000000000000000900100000000000100000200000000000000000000000000000000000000"
    "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000\0"
    "wmColor\0" "255\0wmAngle\0" "45\0wmDensity\0" "100\0wmScale\0" "100\0wmPosition\0Center\0wmHorizontal\0" "0\0"
    "wmVertical\0" "0\0wmRepeatOnWholePage\0Off\0wmBorder\0Off\0Watermark\0None\0WatermarkOptions\0Transparency\0"
    "WatermarkFirstPageOnly\0Off\0"
    "ImageRotation\0Off\0EnableMixSizePrint\0False\0HFUserNameToPrint\0Off\0HFUserNamePosition\0LeftTop\0HFUserIDToPrint\0Off\0"
    "HFUserIDPosition\0Top\0HFDocNameToPrint\0Off\0HFDocNamePosition\0RightTop\0HFPageNumberToPrint\0Off\0"
    "HFPageNumberPosition\0Bottom\0HFDateToPrint\0Off\0HFDatePosition\0RightBottom\0HFTimeToPrint\0Off\0"
    "HFTimePosition\0RightBottom\0HFFont\0DejaVu Sans\0HFFontSize\0" "10\0HFFontBold\0Off\0HFFontItalic\0Off\0"
    "HFFontColor\0Black\0Punch\0Off\0"
    // The margins dialog's: entry 1 on the locale's paper.
    "SpecifyMargins\0Off\0SpecifyMarginsPaperSize\0Off\0Margins\0Standard\0"
    "MarginsEntry1_PaperSize\0LETTER\0MarginsEntry1_Left\0" "50\0MarginsEntry1_Right\0" "50\0MarginsEntry1_Top\0" "50\0MarginsEntry1_Bottom\0" "50\0"
    "MarginsEntry2_PaperSize\0NotDefined\0MarginsEntry2_Left\0" "50\0MarginsEntry2_Right\0" "50\0MarginsEntry2_Top\0" "50\0MarginsEntry2_Bottom\0" "50\0"
    "MarginsEntry3_PaperSize\0NotDefined\0MarginsEntry3_Left\0" "50\0MarginsEntry3_Right\0" "50\0MarginsEntry3_Top\0" "50\0MarginsEntry3_Bottom\0" "50\0"
    "MarginsEntry4_PaperSize\0NotDefined\0MarginsEntry4_Left\0" "50\0MarginsEntry4_Right\0" "50\0MarginsEntry4_Top\0" "50\0MarginsEntry4_Bottom\0" "50\0"
    "MarginsEntry5_PaperSize\0NotDefined\0MarginsEntry5_Left\0" "50\0MarginsEntry5_Right\0" "50\0MarginsEntry5_Top\0" "50\0MarginsEntry5_Bottom\0" "50\0"
    "MarginsEntry6_PaperSize\0NotDefined\0MarginsEntry6_Left\0" "50\0MarginsEntry6_Right\0" "50\0MarginsEntry6_Top\0" "50\0MarginsEntry6_Bottom\0" "50\0"
    "Margins_Left\0" "50\0Margins_Right\0" "50\0Margins_Top\0" "50\0Margins_Bottom\0" "50\0"
    "PaperTraySelectionMethod\0Printer\0AdvBannerPage\0Off\0AdvBannerBorder\0Off\0AdvComment\0\0"
    "FormFolder\0C:\\Users\\Public\\Documents\\QV Sample\0FormOverlayName\0\0ProFileSettings\0Driver\0"
    "ProfileMonitor\0None\0ProfileInputImage\0Monitor\0MonitorICCSetting\0\0InputImageICCSetting\0\0"
    "Divide\0NoSubsets\0" "SheetsPerSubsets\0" "5\0" "CenterMargin\0Off\0" "CenterMarginWidth\0" "0\0"
    "PrintPosition\0NotAdjust\0" "LeftRightShift\0" "0\0" "UpDownShift\0" "0\0"
    "TabMarginShift\0NoShift\0" "TabMarginShiftValue\0" "0\0" "Creep\0Off\0"
    "CreepPaperType\0Normal\0" "CreepSize\0" "0\0" "CreepMarginSize\0" "0\0" "FitToNewPage\0Off\0"
    "OutputPaperSize\0SameAsPaperSize\0" "BookletTrim\0Off\0" "TrimWidth\0" "85\0"
    "TrimWidthLongEdgeSize\0" "2794\0" "FormOverlay\0Off\0" "MixPageOrientation\0Portrait\0"
    "AdjustColorBalance\0Off\0" "LowDensity_Cyan\0" "0\0" "MiddleDensity_Cyan\0" "0\0"
    "HighDensity_Cyan\0" "0\0" "LowDensity_Magenta\0" "0\0" "MiddleDensity_Magenta\0" "0\0"
    "HighDensity_Magenta\0" "0\0" "LowDensity_Yellow\0" "0\0" "MiddleDensity_Yellow\0" "0\0"
    "HighDensity_Yellow\0" "0\0" "LowDensity_Black\0" "0\0" "MiddleDensity_Black\0" "0\0"
    "HighDensity_Black\0" "0\0" "ElementSettingsMode\0All\0" "LightnessAll\0" "0\0"
    "ContrastAll\0" "0\0" "SaturationAll\0" "0\0" "EdgeEraseWidth\0" "0\0" "ImageType\0Standard\0";

TEST_F(DocEventTest, TheContainerHoldsTheJobInformationTheDeviceOptionsAndTheRendersState) {
  ASSERT_EQ(Create(), 1);
  ASSERT_EQ(StartDoc(), 1);
  const LONG job = QueueJob();
  ASSERT_EQ(StartDocPost(job), 1);
  ASSERT_EQ(g_render.containers.size(), 1u);
  const auto blocks = BlocksOf(g_render.containers[0]);
  std::vector<DWORD> ids;
  for (const auto& b : blocks) ids.push_back(b.first);
  // The order is part of the check, and the indexes below rely on it: job information, device
  // options, header and footer record, the 0x5028 answer, then the 0x5034 data.
  EXPECT_EQ(ids, (std::vector<DWORD>{0x1002, 0x2001, 0x2004, 0x2008, 0x2009}));
  // The job information reads back.
  CJobInfo back;
  // The receiving block is reset before it is read into, so a value found below has come from the
  // serialised bytes.
  JobInfo_Reset(back.get());
  ASSERT_TRUE(JobInfo_ReadSerialized(back.get(), blocks[0].second.data(), DWORD(blocks[0].second.size())));
  EXPECT_STREQ(JobInfo_GetString(back.get(), kJiDocumentName), "Report");
  EXPECT_STREQ(JobInfo_GetString(back.get(), kJiPrinterName), "QV Sample");
  EXPECT_STREQ(JobInfo_GetString(back.get(), kJiJobType), "NormalPrint");
  DWORD id = 0;
  EXPECT_TRUE(JobInfo_GetInt32(back.get(), kJiJobId, &id));
  EXPECT_EQ(LONG(id), job);
  // Only the device options and the document choices kept beside the
  // device mode, the pairs ending in a double NUL.
  const std::string pairs(blocks[1].second.begin(), blocks[1].second.end());
  // The literal is split before the 1 because \0 followed by a digit would be read as one octal
  // escape. The array keeps its embedded NULs for sizeof, which a plain C string comparison would
  // stop at.
  static const char kRest[] =
      "MailboxNumber\0" "1\0FormName\0\0OptionalFeeder\0None\0StapleInMenu\0Off\0PunchHoleInMenu\0None\0"
      "MailboxTray\0False\0";
  // The first array is taken without its closing NUL, as its last value already ends in one. The
  // second is taken whole: the NUL after its last value and the one the compiler adds form the
  // double NUL at the end.
  EXPECT_EQ(pairs, std::string(kSampleDocumentChoices, sizeof kSampleDocumentChoices - 1) +
                       std::string(kRest, sizeof kRest));
  EXPECT_EQ(blocks[2].second.size(), 768u);
  EXPECT_EQ(blocks[3].second, (std::vector<BYTE>{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}));
  EXPECT_EQ(blocks[4].second, g_render.replay);
}

// Which features the device options carry is the description's kind of
// each: "OEMDM", or "EXTERNAL_PRINTERDATA" with "DEVICE_OPTIONS" named.
TEST_F(DocEventTest, TheDeviceOptionsAreTheFeaturesOfTheListedKinds) {
  // Builds the description text of a feature with a single option, which is also its default. The
  // attributes are passed as text, so a feature can be made without a data type by passing an
  // empty string.
  auto feature = [](const char* name, const std::string& attributes, const char* option) {
    return std::string("\n*Feature: ") + name + "\n{\n" + attributes + "    *InputType: PickOne\n    *DefaultOption: " +
           option + "\n    *Option: " + option + "\n    {\n    }\n}\n";
  };
  // Five features, of which one may be sent. ExtraNonDev has the listed kind; ExtraUnnamed lacks
  // the property, ExtraComm names a different one, ExtraTemp is temporary and ExtraKindless has no
  // data type. The comparison is on the whole text, so an extra pair fails it just as a lost one
  // does.
  const std::string extra =
      feature("ExtraNonDev", "    *OEMDataType: OEMDM\n", "Kept") +
      feature("ExtraUnnamed", "    *OEMDataType: EXTERNAL_PRINTERDATA\n", "Unnamed") +
      feature("ExtraComm",
              "    *OEMDataType: EXTERNAL_PRINTERDATA\n    *FeatureProperty: DEVICE_COMMUNICATION\n", "Comm") +
      feature("ExtraTemp", "    *OEMDataType: TEMPORARY\n", "Temp") + feature("ExtraKindless", "", "None");
  InstallWithMoreJobTypes(0x40, false, extra);
  ASSERT_EQ(Create(), 1);
  ASSERT_EQ(StartDoc(), 1);
  ASSERT_EQ(StartDocPost(QueueJob()), 1);
  ASSERT_EQ(g_render.containers.size(), 1u);
  const auto blocks = BlocksOf(g_render.containers[0]);
  ASSERT_GE(blocks.size(), 2u);
  ASSERT_EQ(blocks[1].first, 0x2001u);
  const std::string pairs(blocks[1].second.begin(), blocks[1].second.end());
  static const char kRest[] =
      "ExtraNonDev\0Kept\0MailboxNumber\0" "1\0FormName\0\0OptionalFeeder\0None\0StapleInMenu\0Off\0"
      "PunchHoleInMenu\0None\0MailboxTray\0False\0";
  EXPECT_EQ(pairs, std::string(kSampleDocumentChoices, sizeof kSampleDocumentChoices - 1) +
                       std::string(kRest, sizeof kRest));
}

// The features a description says are no device option are kept for the
// description: a printer whose description gives a feature another kind
// between two jobs of the process sends what the new one says.
TEST_F(DocEventTest, TheDeviceOptionsFollowTheDescriptionOfEachJob) {
  auto feature = [](const char* name, const char* kind, const char* option) {
    return std::string("\n*Feature: ") + name + "\n{\n    *OEMDataType: " + kind +
           "\n    *InputType: PickOne\n    *DefaultOption: " + option + "\n    *Option: " + option +
           "\n    {\n    }\n}\n";
  };
  // Both descriptions hold the same kinds and options with the roles swapped. Each name is looked
  // for as a full pair when it should be sent and by its bare name when it should not, so a list
  // kept from the first job would fail the second.
  const struct {
    std::string extra, sent, unsent;
  } jobs[] = {
      {feature("ExtraEdited", "OEMDM", "Kept") + feature("ExtraOther", "TEMPORARY", "Other"),
       std::string("ExtraEdited\0Kept\0", 17), "ExtraOther"},
      {feature("ExtraEdited", "TEMPORARY", "Kept") + feature("ExtraOther", "OEMDM", "Other"),
       std::string("ExtraOther\0Other\0", 17), "ExtraEdited"},
  };
  for (size_t i = 0; i < std::size(jobs); ++i) {
    SCOPED_TRACE(i);
    InstallWithMoreJobTypes(0x40, false, jobs[i].extra);
    ASSERT_EQ(Create(), 1);
    ASSERT_EQ(StartDoc(), 1);
    ASSERT_EQ(StartDocPost(QueueJob()), 1);
    // The list is not cleared between the jobs, so the second job's container is the second entry.
    ASSERT_EQ(g_render.containers.size(), i + 1);
    const auto blocks = BlocksOf(g_render.containers[i]);
    ASSERT_GE(blocks.size(), 2u);
    ASSERT_EQ(blocks[1].first, 0x2001u);
    const std::string pairs(blocks[1].second.begin(), blocks[1].second.end());
    EXPECT_NE(pairs.find(jobs[i].sent), std::string::npos) << pairs;
    EXPECT_EQ(pairs.find(jobs[i].unsent), std::string::npos) << pairs;
    Send(DOCUMENTEVENT_DELETEDC);
  }
}

// The PostScript watermark's generator over the handler's own manager: the
// watermark is there to draw, yet without a printer handle the text is
// empty and the spooler sees nothing of it.
TEST_F(DocEventTest, TheWatermarkGeneratorWithoutAPrinterMakesNothingAndLeavesTheSpoolerAlone) {
  wide_["wmName"] = u"Draft";
  ASSERT_EQ(Create(), 1);
  ASSERT_EQ(StartDoc(), 1);
  CDocEvent* handler = Handler();
  ASSERT_NE(handler, nullptr);
  ASSERT_TRUE(IsWatermarkSelected(handler->Model()));
  // A4 as 210000 by 297000 units, thousandths of a millimetre. The area leaves the same margin of
  // 4233 on each side: 210000 - 4233 = 205767 and 297000 - 4233 = 292767.
  const LONG paper[2] = {210000, 297000}, area[4] = {4233, 4233, 205767, 292767};
  // Both records are drained first, so that what is found after the call can only come from the
  // generator.
  Stand::TakeSpoolJobs();
  Stand::TakeSpoolWriteSizes();
  CWMJobGenerator generator;
  EXPECT_EQ(generator.Generate(handler->Model(), paper, area, nullptr, handler->HeldDevmode()), "");
  EXPECT_TRUE(Stand::TakeSpoolJobs().empty());
  EXPECT_TRUE(Stand::TakeSpoolWriteSizes().empty());
  // With the printer the same call draws.
  EXPECT_NE(generator.Generate(handler->Model(), paper, area, printer_, handler->HeldDevmode()), "");
}

// A fax job's cover page, from the record the fax library's cover-sheet
// start fills: block 0x2003 holds the whole generated buffer, and its page
// reads as a page of its own.
struct CoverTexts {
  std::u16string recipient = u"Kestrova Office", comment = u"Please find the report attached.",
                 sender1 = u"Jo Sender", sender2 = u"Sales", sender3 = u"Building 4",
                 fax = u"+49 30 5551", phone = u"+49 30 5550";
  // The length of 10 keeps the embedded NULs: Alice and its NUL are 6 characters, Bob and its NUL
  // are 4. The string's own terminator behind them makes the double NUL that ends a list.
  std::u16string list = std::u16string(u"Alice\0Bob\0", 10);
};
// The record holds pointers into the texts passed in, so those have to stay alive and unchanged
// until the container has been made. value carries the size of the record; 0 there means no cover
// sheet. The third sender line goes into the last slot, behind the fax and phone numbers.
FaxCoverInfo CoverRecord(CoverTexts& t, BYTE paper, BYTE form) {
  FaxCoverInfo c{};
  c.value = sizeof c;
  c.byte4 = paper, c.byte5 = form, c.byte6 = 1;
  auto w = [](std::u16string& s) { return reinterpret_cast<WCHAR*>(s.data()); };
  c.multi = w(t.list);
  c.strings[0] = w(t.recipient), c.strings[1] = w(t.comment), c.strings[2] = w(t.sender1);
  c.strings[3] = w(t.sender2), c.strings[4] = w(t.fax), c.strings[5] = w(t.phone), c.strings[6] = w(t.sender3);
  return c;
}

// Finds the block by its id, because its place in the container depends on what else is sent. An
// empty result means there is no such block.
std::vector<BYTE> CoverBlock(const std::vector<BYTE>& container) {
  for (const auto& [id, data] : BlocksOf(container))
    if (id == 0x2003) return data;
  return {};
}

TEST_F(DocEventTest, AFaxCoverPageGoesAsBlock2003AndPrintsAsAPageOfItsOwn) {
  ASSERT_FALSE(Testing::InterpreterPath().empty()) << "the PCL XL interpreter is missing";
  ASSERT_EQ(Create(), 1);
  CoverTexts texts;
  // Set between Create and StartDoc: the handler must exist to take the record, and the page is
  // sent with the container at STARTDOCPOST.
  Handler()->SetFaxCover(CoverRecord(texts, 0, 1));
  ASSERT_EQ(StartDoc(), 1);
  ASSERT_EQ(StartDocPost(QueueJob()), 1);
  ASSERT_EQ(g_render.containers.size(), 1u);
  const std::vector<BYTE> block = CoverBlock(g_render.containers[0]);
  ASSERT_GE(block.size(), 12u);
  // The block starts with two DWORDs, the bytes used and the buffer's capacity, and the buffer
  // follows at offset 8. The whole block is the capacity plus 12 bytes, and the byte behind the
  // used part must be 0, so used has to stay below the capacity.
  const DWORD used = Word(block, 0), capacity = Word(block, 4);
  EXPECT_EQ(block.size(), size_t(capacity) + 12);
  ASSERT_LT(used, capacity);
  EXPECT_EQ(block[8 + used], 0);
  const std::vector<BYTE> page(block.begin() + 8, block.begin() + 8 + used);
  // Portrait A4 from tray 1, then the outlines, then the page's end.
  const std::vector<BYTE> prologue{0xC0, 0x00, 0xF8, 0x28, 0xC0, 0x02, 0xF8, 0x25, 0xC0, 0x01, 0xF8, 0x26, 0x43, 0x61};
  ASSERT_GT(page.size(), prologue.size() + 2);
  EXPECT_TRUE(std::equal(prologue.begin(), prologue.end(), page.begin()));
  EXPECT_EQ(page[page.size() - 2], 0x60);
  EXPECT_EQ(page.back(), 0x44);

  // The session the render side opens around it at 600 dpi, the cover as its
  // first page and one page of the job after it.
  static const char kHeader[] = ") HP-PCL XL;2;1\n";
  // The header without the NUL of the literal, which would otherwise end up inside the job's data.
  std::vector<uint8_t> job(kHeader, kHeader + sizeof kHeader - 1);
  const uint8_t session[] = {0xD1, 0x58, 0x02, 0x58, 0x02, 0xF8, 0x89, 0xC0, 0x00, 0xF8, 0x86, 0xC0, 0x00,
                             0xF8, 0x8F, 0x41, 0xC0, 0x00, 0xF8, 0x88, 0xC0, 0x01, 0xF8, 0x82, 0x48};
  job.insert(job.end(), session, session + sizeof session);
  job.insert(job.end(), page.begin(), page.end());
  // A further page straight after the cover. It renders without diagnostics only if the cover
  // leaves the session in order, so the page count of 2 checks more than the cover alone would.
  const uint8_t next[] = {0xC0, 0x00, 0xF8, 0x28, 0xC0, 0x02, 0xF8, 0x25, 0x43, 0x44, 0x49, 0x42};
  job.insert(job.end(), next, next + sizeof next);
  const Testing::RenderedJob all = Testing::RenderAllPages(job, 75);
  ASSERT_TRUE(all.ran) << all.error;
  EXPECT_EQ(all.diagnostics, "");
  EXPECT_EQ(all.pages, 2);
  const Testing::RenderedPage cover = Testing::RenderFirstPage(job, 75);
  ASSERT_TRUE(cover.ok) << cover.error;
  EXPECT_EQ(cover.diagnostics, "");
  {
    // The job and its pages are also written to a folder for looking at. The stream is a temporary
    // that is closed before the interpreter is started on the file.
    const std::string file = std::string(QV_DOCEVENT_PAGES) + "/fax-cover.pxl";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(job.data()), std::streamsize(job.size()));
    const std::string cmd = "'" + Testing::InterpreterPath() + "' -q -dNOPAUSE -dBATCH -sDEVICE=png16m -r75 -o '" +
                            QV_DOCEVENT_PAGES + "/fax-cover-%d.png' '" + file + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  // Ink in rows (75 dpi): text from 1.5 inches down, in the text box from
  // 0.5 inch, nothing in the margins above and to the left, nothing below
  // the comment's box.
  auto ink = [&](int x0, int y0, int x1, int y1) {
    // Counts the pixels darker than 128 in a box whose right and lower edges are not included.
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += cover.Gray(x, y) < 128;
    return n;
  };
  // At 75 dpi 1.5 inches are 112.5 rows and 0.5 inch is 37.5 columns. The limits of 110 and 36
  // stay a little inside the empty margins, so the soft edge of a letter does not count as ink
  // there.
  EXPECT_EQ(ink(0, 0, cover.width, 110), 0) << "above 1.5 inches";
  EXPECT_EQ(ink(0, 0, 36, cover.height), 0) << "left of 0.5 inch";
  EXPECT_GT(ink(36, 112, 300, 130), 20) << "the sender heading";
  EXPECT_GT(ink(36, 130, 300, 300), 200) << "the sender, recipient and comment lines";
  EXPECT_EQ(ink(0, 500, cover.width, cover.height), 0) << "below the comment";
}

TEST_F(DocEventTest, NoCoverRecordOrAnEmptyOneSendsNoCoverBlock) {
  ASSERT_EQ(Create(), 1);
  CoverTexts texts;
  FaxCoverInfo empty = CoverRecord(texts, 0, 1);
  // The other fields stay filled, which shows that this one alone decides whether a cover is made.
  empty.value = 0;  // the library's "no cover sheet"
  Handler()->SetFaxCover(empty);
  ASSERT_EQ(StartDoc(), 1);
  ASSERT_EQ(StartDocPost(QueueJob()), 1);
  ASSERT_EQ(g_render.containers.size(), 1u);
  EXPECT_TRUE(CoverBlock(g_render.containers[0]).empty());
}

TEST_F(DocEventTest, ACoverPaperOtherThanA4OrLetterGivesAnEmptyCoverBuffer) {
  ASSERT_EQ(Create(), 1);
  CoverTexts texts;
  // Paper 7 is no known cover size. Unlike the case without a cover, the block is still sent: its
  // buffer has the capacity of 1024, hence 1024 + 12 bytes, with 0 bytes used.
  Handler()->SetFaxCover(CoverRecord(texts, 7, 1));
  ASSERT_EQ(StartDoc(), 1);
  ASSERT_EQ(StartDocPost(QueueJob()), 1);
  ASSERT_EQ(g_render.containers.size(), 1u);
  const std::vector<BYTE> block = CoverBlock(g_render.containers[0]);
  ASSERT_EQ(block.size(), 1024u + 12);
  EXPECT_EQ(Word(block, 0), 0u) << "nothing used";
}

// The refusal reaches the caller at STARTDOCPOST, as that is where the container is sent. The
// earlier events still succeed.
TEST_F(DocEventTest, AContainerTheRenderSideRefusesFailsTheStart) {
  g_render.sendAnswer = 0;
  ASSERT_EQ(Create(), 1);
  ASSERT_EQ(StartDoc(), 1);
  EXPECT_EQ(StartDocPost(QueueJob()), -1) << "a job without its job information does not start";
}

#if defined(__x86_64__)
// The 64-bit build has no document-marking bridge: "Sigilane" on and a
// settings blob from the render side add none of the marking blocks.
TEST_F(DocEventTest, The64BitContainerCarriesNoMarkingBlocks) {
  settings_["Sigilane"] = "On";
  // A blob the render side is ready to hand out. The ids below are the same as without it, so
  // neither the setting nor the blob may change the container.
  g_render.marking = std::vector<BYTE>(64, 0x33);
  ASSERT_EQ(Create(), 1);
  ASSERT_EQ(StartDoc(), 1);
  ASSERT_EQ(StartDocPost(QueueJob()), 1);
  ASSERT_EQ(g_render.containers.size(), 1u);
  std::vector<DWORD> ids;
  for (const auto& b : BlocksOf(g_render.containers[0])) ids.push_back(b.first);
  EXPECT_EQ(ids, (std::vector<DWORD>{0x1002, 0x2001, 0x2004, 0x2008, 0x2009}));
}
#endif

// ---- the job type and the checks at the start ----

TEST_F(DocEventTest, MailboxFormAndStorageChecksAtTheStartOfTheDocument) {
  InstallWithMoreJobTypes(0x40);
  // The rows depend on the order of the checks. Missing storage is looked at before the mailbox
  // number, so number 0 without a hard disk lowers the job without a message, while with a disk it
  // is refused. The number is judged as text: "0" is refused and "00" passes. A RAM disk, or
  // CheckNotRamDiskJobType set to True, keeps a held job held.
  const struct Row {
    const char* name;
    std::map<std::string, std::string> settings;
    std::map<std::string, std::u16string> wide;
    std::vector<int> answers;
    int result;
    const char* jobType;
    const char* message;  // caption and text (the sample's texts), or null
  } rows[] = {
      {"mailbox without a hard disk prints normally, asking nothing",
       {{"JobType", "SaveToMailBox"}, {"HardDisk", "False"}}, {{"MailboxNumber", u"0"}}, {}, 1, "NormalPrint",
       nullptr},
      {"held job with only a RAM disk stays held",
       {{"JobType", "SecurePrint"}, {"HardDisk", "False"}, {"RamDisk", "True"}},
       {{"SecurePrintUserID", u"mia"}, {"SecurePrintPasscode", u"4711"}}, {}, 1, "SecurePrint", nullptr},
      {"held job without storage stays held when the check is off",
       {{"JobType", "SecurePrint"}, {"HardDisk", "False"}, {"RamDisk", "False"}, {"CheckNotRamDiskJobType", "True"}},
       {{"SecurePrintUserID", u"mia"}, {"SecurePrintPasscode", u"4711"}}, {}, 1, "SecurePrint", nullptr},
      {"held job without any storage prints normally",
       {{"JobType", "SecurePrint"}, {"HardDisk", "False"}, {"RamDisk", "False"}},
       {{"SecurePrintUserID", u"mia"}, {"SecurePrintPasscode", u"4711"}}, {}, 1, "NormalPrint", nullptr},
      {"mailbox \"00\" passes", {{"JobType", "SaveToMailBox"}, {"HardDisk", "True"}}, {{"MailboxNumber", u"00"}},
       {}, 1, "SaveToMailBox", nullptr},
      {"mailbox \"0\" is refused", {{"JobType", "SaveToMailBox"}, {"HardDisk", "True"}}, {{"MailboxNumber", u"0"}},
       {IDOK}, -1, "SaveToMailBox", "Job Type: Enter a mailbox number other than 0 for this job type.\n"},
      {"a manual document name left empty is refused",
       {{"JobType", "SaveToMailBox"}, {"HardDisk", "True"}, {"RetrieveDocType", "Manual"}},
       {{"MailboxNumber", u"12"}, {"RetrieveDocName", u""}}, {IDOK}, -1, "SaveToMailBox", "Job Type: Enter a document name for this job type.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    settings_ = row.settings;
    wide_ = row.wide;
    // The message box appears inside StartDoc, so its answer is queued beforehand. Rows without
    // answers must show no box at all.
    for (int a : row.answers) Stand::ScriptMessageBoxAnswer(a);
    ASSERT_EQ(Create(), 1);
    EXPECT_EQ(StartDoc(), row.result);
    // Checked for refused rows too: the field keeps the job type that was refused, and the handler
    // stays registered until DELETEDC.
    EXPECT_STREQ(JobInfo_GetString(Handler()->Block(), kJiJobType), row.jobType);
    const auto boxes = Stand::TakeMessageBoxes();
    if (row.message) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(Stand::ToUtf8(boxes[0].caption) + ": " + Stand::ToUtf8(boxes[0].text), row.message);
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    Send(DOCUMENTEVENT_DELETEDC);
    Take();
  }
}

// A form job whose job type the driver's customisation fixes must name its
// form; one the user chose is not asked for it here.
TEST_F(DocEventTest, AFixedFormJobWithoutItsFormNameIsRefused) {
  const struct Row {
    bool fixed;
    const char16_t* formName;
    int result;
    const char* message;  // caption and text, or null
  } rows[] = {
      {true, u"", -1, "Job Type: Enter a form name for this job type.\n"},
      {true, u"Letterhead", 1, nullptr},
      {false, u"", 1, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.fixed ? "fixed, " : "chosen, ") + Stand::ToUtf8(row.formName));
    // Installed for each row because the lock on the job type is part of the description, not a
    // setting. No attribute is set here, so the check for shared network printers does not come
    // into play.
    InstallWithMoreJobTypes(0, row.fixed);
    settings_ = {{"JobType", "Form"}};
    wide_ = {{"FormName", row.formName}};
    if (row.message) Stand::ScriptMessageBoxAnswer(IDOK);
    ASSERT_EQ(Create(), 1);
    EXPECT_EQ(StartDoc(), row.result);
    EXPECT_STREQ(JobInfo_GetString(Handler()->Block(), kJiJobType), "Form");
    const auto boxes = Stand::TakeMessageBoxes();
    if (row.message) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(Stand::ToUtf8(boxes[0].caption) + ": " + Stand::ToUtf8(boxes[0].text), row.message);
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    Send(DOCUMENTEVENT_DELETEDC);
    Take();
  }
}

// A form job on a shared network printer: a PCL printer cannot take it; on
// another the user confirms and the render side is told, or cancels.
TEST_F(DocEventTest, AFormJobOnASharedNetworkPrinterIsConfirmedOrRefused) {
  // Both attributes are needed for the question this table is about.
  InstallWithMoreJobTypes(PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_NETWORK);
  const struct Row {
    const char* pdl;
    int answer;  // of the message box
    int result;
    const char* caption;
    bool told;  // 0x502B {1} sent
  } rows[] = {
      {"PCL", IDOK, -1, "Overlay", false},
      {"KTW", IDOK, 1, "Confirm", true},
      {"KTW", IDCANCEL, -1, "Confirm", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.pdl) + " " + std::to_string(row.answer));
    settings_ = {{"JobType", "Form"}, {"PDLKind", row.pdl}};
    Stand::ScriptMessageBoxAnswer(row.answer);
    ASSERT_EQ(Create(), 1);
    // The start itself passes for each row. The question about the shared printer comes at
    // STARTDOCPOST, which is why the log is emptied before that event and the result is checked
    // there.
    ASSERT_EQ(StartDoc(), 1);
    Take();
    EXPECT_EQ(StartDocPost(QueueJob()), row.result);
    // True only if 0x502B was sent with exactly the DWORD 1, so a message with other contents
    // counts as not told.
    bool told = false;
    for (const Call& c : Take())
      if (c.code == 0x502B) told = c.in == std::vector<BYTE>{1, 0, 0, 0};
    EXPECT_EQ(told, row.told);
    const auto boxes = Stand::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Stand::ToUtf8(boxes[0].caption), row.caption) << Stand::ToUtf8(boxes[0].text);
    Send(DOCUMENTEVENT_DELETEDC);
    Take();
  }
}

// A job type the site enforces is never lowered: a held job stays held
// without storage, and a passcode too short gets the message that offers
// no normal print instead.
TEST_F(DocEventTest, AnEnforcedJobTypeIsNeverLowered) {
  // The passcode of 2 characters is also too short for the minimum of 4. In the first run no
  // message appears, because the job has already been lowered for want of storage when the
  // passcode would be checked.
  settings_ = {{"JobType", "SecurePrint"}, {"HardDisk", "False"}, {"RamDisk", "False"}};
  wide_ = {{"SecurePrintUserID", u"mia"}, {"SecurePrintPasscode", u"12"}, {"MinDigitPasscode", u"4"}};
  // Not enforced: lowered for want of storage, nothing asked.
  ASSERT_EQ(Create(), 1);
  EXPECT_EQ(StartDoc(), 1);
  EXPECT_STREQ(JobInfo_GetString(Handler()->Block(), kJiJobType), "NormalPrint");
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  Send(DOCUMENTEVENT_DELETEDC);
  // The enforcement is read from the .cfg file among the driver's dependent files, so it is
  // written there and takes effect with the next handler.
  const std::u16string cfg = GetDependentFileByExtension(printer_, u".cfg");
  ASSERT_FALSE(cfg.empty());
  ASSERT_TRUE(WritePrivateProfileStringW(u"QV_Sample_Driver", u"JobType.enforced", u"secure_print", cfg.c_str()));
  Stand::ScriptMessageBoxAnswer(IDOK);
  ASSERT_EQ(Create(), 1);
  // The same settings now end differently. OK does not stand for a normal print any more: the
  // start is refused and the field still says SecurePrint. The caption shows that it was the
  // storage check which refused.
  EXPECT_EQ(StartDoc(), -1);
  EXPECT_STREQ(JobInfo_GetString(Handler()->Block(), kJiJobType), "SecurePrint");
  const auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(Stand::ToUtf8(boxes[0].caption), "Hard Disk") << Stand::ToUtf8(boxes[0].text);
  Send(DOCUMENTEVENT_DELETEDC);
}

TEST_F(DocEventTest, TheJobTypeAndTheChecksAtTheStartOfTheDocument) {
  // Mind the rows with a result of -1 and no caption: those are refused without a box. For a short
  // passcode OK lowers the job to a normal print and Cancel refuses it with its type unchanged. A
  // minimum of " 0" asks for nothing, so an empty password passes. The last row's user password is
  // too short as well, but with the administrator's set in force it is not looked at.
  const struct Row {
    const char* name;
    std::map<std::string, std::string> settings;
    std::map<std::string, std::u16string> wide;
    std::vector<int> answers;
    int result;
    const char* jobType;  // field 17 after STARTDOC
    const char* caption;  // of the message shown (the sample's texts), or null
  } rows[] = {
      {"normal print asks for nothing", {{"JobType", "NormalPrint"}}, {}, {}, 1, "NormalPrint", nullptr},
      {"held job on the sample's fitted disk stays held", {{"JobType", "SecurePrint"}, {"HardDisk", "True"}},
       {{"SecurePrintUserID", u"mia"}, {"SecurePrintPasscode", u"4711"}}, {}, 1, "SecurePrint", nullptr},
      {"held job without any PIN", {{"JobType", "SecurePrint"}}, {{"SecurePrintUserID", u"mia"}}, {}, -1,
       "SecurePrint", nullptr},
      {"held job without a user ID", {{"JobType", "SecurePrint"}, {"HardDisk", "True"}}, {}, {IDOK}, -1,
       "SecurePrint", "Job Type"},
      {"sample print needs a user ID only", {{"JobType", "SamplePrint"}, {"HardDisk", "True"}},
       {{"SecurePrintUserID", u"mia"}, {"MinDigitPasscode", u"4"}}, {}, 1, "SamplePrint", nullptr},
      {"short passcode, OK prints normally", {{"JobType", "SecurePrint"}, {"HardDisk", "True"}},
       {{"SecurePrintUserID", u"mia"}, {"SecurePrintPasscode", u"12"}, {"MinDigitPasscode", u"4"}}, {IDOK}, 1,
       "NormalPrint", "Confirm"},
      {"short passcode, Cancel refuses", {{"JobType", "SecurePrint"}, {"HardDisk", "True"}},
       {{"SecurePrintUserID", u"mia"}, {"SecurePrintPasscode", u"12"}, {"MinDigitPasscode", u"4"}}, {IDCANCEL},
       -1, "SecurePrint", "Confirm"},
      {"a long enough passcode", {{"JobType", "SecurePrint"}, {"HardDisk", "True"}},
       {{"SecurePrintUserID", u"mia"}, {"SecurePrintPasscode", u"1234"}, {"MinDigitPasscode", u"4"}}, {}, 1,
       "SecurePrint", nullptr},
      {"account prompt off without owner", {{"AccountPopup_User", "Off"}, {"SelectAccountingID", "UserID"}}, {},
       {IDOK}, -1, "NormalPrint", "Job Owner Name"},
      {"owner by billing ID", {{"AccountIDSelection", "BillingID"}, {"SelectAccountingID", "UserID"}}, {}, {}, 1,
       "NormalPrint", nullptr},
      {"short billing password", {{"AccountIDSelection", "BillingID"}},
       {{"BillingID_User", u"B1"}, {"BillingIDPassword_User", u"1"}, {"MinDigitPasscode", u"4"}}, {IDOK}, -1,
       "NormalPrint", "Invalid Entry"},
      {"a space and 0 never asks for more", {{"AccountIDSelection", "BillingID"}},
       {{"BillingID_User", u"B1"}, {"BillingIDPassword_User", u""}, {"MinDigitPasscode", u" 0"}}, {}, 1,
       "NormalPrint", nullptr},
      {"the administrator's set is checked for Administrator",
       {{"AccountMode", "Administrator"}, {"AccountIDSelection", "BillingID"}},
       {{"BillingID_User", u"B1"}, {"BillingIDPassword_User", u"1"}, {"MinDigitPasscode", u"4"}}, {}, 1,
       "NormalPrint", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    settings_ = row.settings;
    wide_ = row.wide;
    for (int a : row.answers) Stand::ScriptMessageBoxAnswer(a);
    ASSERT_EQ(Create(), 1);
    EXPECT_EQ(StartDoc(), row.result);
    EXPECT_STREQ(JobInfo_GetString(Handler()->Block(), kJiJobType), row.jobType);
    const auto boxes = Stand::TakeMessageBoxes();
    if (row.caption) {
      ASSERT_EQ(boxes.size(), 1u);
      // The caption is widened character by character, which is enough because the expected
      // captions in the table are plain ASCII.
      EXPECT_EQ(boxes[0].caption, std::u16string(row.caption, row.caption + std::strlen(row.caption))) << Stand::ToUtf8(boxes[0].text);
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    Send(DOCUMENTEVENT_DELETEDC);
    Take();
  }
}

// ---- filling ----

TEST_F(DocEventTest, FillingTakesTheUserHostAndSettingsWithPasswordsInTheirStoredForm) {
  // The user name is replaced when it cannot be a person's: SYSTEM in either case gives way to the
  // logon user from the registry, and to UnknownUser if there is none or if the name is only
  // ideographic spaces. For the last row 4 pages per side as a booklet become 4 * 2 = 8 pages per
  // sheet.
  const struct Row {
    const char* name;
    std::u16string user;
    std::u16string winlogon;  // "DefaultUserName"; empty: none
    std::map<std::string, std::string> settings;
    std::map<std::string, std::u16string> wide;
    const char* userField;
    WORD nup;
  } rows[] = {
      {"the user", u"mia", u"", {}, {}, "mia", 1},
      {"a service gets the logon user", u"SYSTEM", u"ana", {}, {}, "ana", 1},
      {"a service without one", u"system", u"", {}, {}, "UnknownUser", 1},
      {"ideographic spaces only", u"\u3000\u3000", u"", {}, {}, "UnknownUser", 1},
      {"booklet doubles", u"mia", u"", {{"MultipleUp", "4Up"}, {"PageLayout", "Booklet"}}, {}, "mia", 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Stand::SetMachineUserName(row.user);
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &key, nullptr);
    // The value is deleted for rows without a logon user, since the key outlives the row and would
    // still hold the name of the one before.
    if (row.winlogon.empty())
      RegDeleteValueW(key, u"DefaultUserName");
    else
      RegSetValueExW(key, u"DefaultUserName", 0, REG_SZ, reinterpret_cast<const BYTE*>(row.winlogon.c_str()),
                     DWORD((row.winlogon.size() + 1) * 2));
    RegCloseKey(key);
    settings_ = row.settings;
    wide_ = row.wide;
    ASSERT_EQ(Create(), 1);
    ASSERT_EQ(StartDoc(), 1);
    ASSERT_EQ(StartDocPost(QueueJob()), 1);
    JobInfoBlock* block = Handler()->Block();
    EXPECT_STREQ(JobInfo_GetString(block, kJiUserName), row.userField);
    WORD nup = 0;
    EXPECT_TRUE(JobInfo_GetInt16(block, kJiPagesPerSheet, &nup));
    EXPECT_EQ(nup, row.nup);
    Send(DOCUMENTEVENT_DELETEDC);
    Take();
  }
  // No computer name.
  Stand::SetMachineUserName(u"mia");
  // Makes the name query fail until it is reset with 0 after STARTDOCPOST, the event during which
  // the host name is filled in.
  Stand::FailComputerName(ERROR_ACCESS_DENIED);
  settings_ = {{"MailNotify", "Off"}};
  wide_ = {{"EMailAddress", u"mia@example.invalid"},
           {"JobOwnerName_User", u"Mia"},
           {"JobOwnerNamePassword_User", u"pw1"},
           {"BillingIDPassword_User", u"pw2"}};
  ASSERT_EQ(Create(), 1);
  ASSERT_EQ(StartDoc(), 1);
  ASSERT_EQ(StartDocPost(QueueJob()), 1);
  Stand::FailComputerName(0);
  JobInfoBlock* block = Handler()->Block();
  EXPECT_STREQ(JobInfo_GetString(block, kJiHostName), "UnknownHost");
  EXPECT_EQ(JobInfo_GetFieldSize(block, kJiNotifyAddress), 0u) << "notification is off";
  EXPECT_STREQ(JobInfo_GetString(block, kJiOwnerName), "Mia");
  // Built with the same function the handler is expected to use, so what is checked is that the
  // scrambled form and not the typed text reaches the field.
  EXPECT_EQ(std::string(JobInfo_GetString(block, kJiOwnerPassword)), ScramblePassword("pw1"));
  BYTE record[kJobAccountRecordSize];
  ASSERT_TRUE(JobInfo_GetAccountRecord(block, record));
  const std::string stored = ScramblePassword("pw2");
  std::u16string billing;
  // The password field is 34 bytes, 17 characters of two bytes each, and is read by its low bytes
  // up to a zero or its end. The expected text is cut to 17 characters accordingly.
  for (DWORD at = kAcctBillingPassword; at < kAcctBillingPassword + 34 && record[at]; at += 2) billing += char16_t(record[at]);
  EXPECT_EQ(billing, std::u16string(stored.begin(), stored.begin() + std::min<size_t>(stored.size(), 17)));
}

// ---- the routes of the container ----

TEST_F(DocEventTest, TheContainerTakesTheRouteThePrintHostAndThePrinterAllow) {
  // The container file goes into the temporary folder, so the folder is fixed here and the path
  // can be built below.
  SetEnvironmentVariableW(u"TMP", u"C:\\Temp");
  CreateDirectoryW(u"C:\\Temp", nullptr);
  // The rows follow the decision. Outside the print host the container goes through the escape. In
  // the print host a printer that is not shared over the network gets a file. A shared one gets a
  // separate job if it despools on the client; without that value the service is asked, and a
  // feature found, a failed query or a timeout lead to the separate job, while a clear no leads to
  // the file.
  const struct Row {
    const char* name;
    bool printHost;
    DWORD attributes;
    int despooling;  // -1: not set
    Stand::Wmi::Answer wmi;
    HRESULT wmiFailure;
    const char* route;  // "escape", "file", "job"
    int wmiQueries;
    bool hangs = false;  // the service never answers
  } rows[] = {
      {"not the print host", false, 0x40, -1, Stand::Wmi::Answer::None, S_OK, "escape", 0},
      {"local printer", true, 0x40, 1, Stand::Wmi::Answer::Found, S_OK, "file", 0},
      {"shared network, no feature", true, 0x58, -1, Stand::Wmi::Answer::None, S_OK, "file", 1},
      {"shared network, despooled on the client", true, 0x58, 1, Stand::Wmi::Answer::None, S_OK, "job", 0},
      {"shared network, the feature found", true, 0x58, -1, Stand::Wmi::Answer::Found, S_OK, "job", 1},
      {"shared network, the query fails", true, 0x58, -1, Stand::Wmi::Answer::None, E_FAIL, "job", 1},
      {"shared network, the service hangs", true, 0x58, -1, Stand::Wmi::Answer::None, S_OK, "job", 1, true},
  };
  // Filled by the first row and compared with the file of later ones, so the escape row has to
  // stay at the top of the table.
  std::vector<BYTE> escaped;  // the container of the escape route's job
  LONG escapedJob = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Install(row.attributes);
    if (row.despooling >= 0) {
      DWORD v = DWORD(row.despooling);
      ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(u"EMFDespoolingSetting"), REG_DWORD,
                                reinterpret_cast<BYTE*>(&v), 4),
                0u);
    } else {
      // A value set for an earlier row must not be found here; its absence is what makes the
      // handler ask the service.
      DeletePrinterDataW(printer_, const_cast<LPWSTR>(u"EMFDespoolingSetting"));
    }
    Stand::Wmi::SetAnswer(row.wmi);
    Stand::Wmi::FailAt(Stand::Wmi::Step::ExecQuery, row.wmiFailure);
    Stand::Wmi::SetBlocking(row.hangs ? WBEM_INFINITE : 0);
    // For the hanging service the clock advances by itself, so the bounded wait runs out without
    // the test waiting in real time.
    Stand::SetClockMode(row.hangs ? Stand::ClockMode::AutoAdvance : Stand::ClockMode::Real);
    const DWORD startTicks = GetTickCount();
    // The service's record covers the whole process, so the queries of a row are counted as a
    // difference.
    const int queriesBefore = int(Stand::Wmi::Calls().queries.size());
    // The handler tells the print host by its command line, so this line alone moves the row to
    // the other routes.
    Stand::SetCommandLine(row.printHost ? u"splwow64.exe" : u"qvhost.exe");
    Stand::TakeDebugOutput();
    ASSERT_EQ(Create(), 1);
    ASSERT_EQ(StartDoc(), 1);
    const LONG job = QueueJob();
    // QueueJob has itself made a spool job. It is taken off the record here, or it could be
    // mistaken for the separate job looked for below.
    Stand::TakeSpoolJobs();
    g_render.containers.clear();
    ASSERT_EQ(StartDocPost(job), 1);
    EXPECT_EQ(int(Stand::Wmi::Calls().queries.size()) - queriesBefore, row.wmiQueries);
    if (row.hangs) {
      // The start waited its bounded time on the clock, no longer.
      EXPECT_GE(GetTickCount() - startTicks, kServerFeatureWaitMs);
      EXPECT_LE(GetTickCount() - startTicks, 2 * kServerFeatureWaitMs);
      Stand::Wmi::ReleaseBlocking();
      Stand::SetClockMode(Stand::ClockMode::Real);
    }
    std::u16string name;
    // The test derives the file's name from the printer and the job in the same way the handler
    // does. The name always has the same length, so a change to how it is built shows in the size
    // check.
    ASSERT_EQ(GetJobDataFileName(printer_, job, name), S_OK);
    EXPECT_EQ(name.size(), 170u);
    const std::u16string path = u"C:\\Temp\\" + name;
    const bool file = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    const std::string route = std::string(row.route);
    EXPECT_EQ(file, route == "file");
    std::vector<Stand::SpoolJobRecord> jobs = Stand::TakeSpoolJobs();
    // A separate job is told from others by its data type and by carrying the printer's name as
    // its document name.
    bool separate = false;
    for (const auto& j : jobs) separate |= j.datatype == u"emf" && j.document == u"QV Sample";
    EXPECT_EQ(separate, route == "job");
    if (route == "escape") {
      ASSERT_EQ(g_render.containers.size(), 1u);
      escaped = g_render.containers[0];
      escapedJob = job;
    } else if (route == "file") {
      // The file holds, byte for byte, what the escape sends, but for the
      // job number (field 1: DWORD, 4 bytes).
      HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      std::vector<BYTE> held(64 * 1024);
      DWORD got = 0;
      EXPECT_TRUE(ReadFile(h, held.data(), DWORD(held.size()), &got, nullptr));
      CloseHandle(h);
      held.resize(got);
      std::vector<BYTE> expected = escaped;
      // The search pattern is the whole field, three head words and the number, 16 bytes in all.
      // Searching for the number alone could hit the same value elsewhere in the container.
      const DWORD field[4] = {1, 2, 4, DWORD(escapedJob)};
      auto at = std::search(expected.begin(), expected.end(), reinterpret_cast<const BYTE*>(field),
                            reinterpret_cast<const BYTE*>(field) + sizeof field);
      ASSERT_NE(at, expected.end());
      const DWORD number = DWORD(job);
      // The number is the fourth word of the field, at offset 12. With the current job's number in
      // place, the remaining bytes of both containers have to be equal.
      std::memcpy(&*at + 12, &number, 4);
      EXPECT_EQ(held, expected);
    }
    if (route == "job") {
      // nTVL with the printing job's file name, then jTVL, on the job's own context.
      std::vector<int> codes;
      // Calls on the fixture's own context are left out, because the separate job has a context of
      // its own and the data file has to be opened on it before the container is sent.
      for (const Call& c : g_render.calls)
        if (c.dc != kDc && (c.code == kEscOpenDataFile || c.code == kEscSendData)) codes.push_back(c.code);
      EXPECT_EQ(codes, (std::vector<int>{kEscOpenDataFile, kEscSendData}));
    } else if (route == "file") {
      EXPECT_TRUE(g_render.containers.empty()) << "nothing on the context";
    }
    if (row.wmiFailure != S_OK) EXPECT_NE(Stand::TakeDebugOutput().find(u"WMI interface called failed."), std::u16string::npos);
    // The file is removed, and with it anything the next row's check for a file could find by
    // mistake.
    DeleteFileW(path.c_str());
    Send(DOCUMENTEVENT_DELETEDC);
    Take();
  }
}

TEST_F(DocEventTest, ASeparateJobNeedsAReachablePrivateSection) {
  std::vector<BYTE> devmode = g_render.devmode;
  auto* dm = reinterpret_cast<DEVMODEW*>(devmode.data());
  // With so few private bytes the section cannot be located. The check must come before the
  // spooler is involved, which the empty job list shows.
  dm->dmDriverExtra = 10;  // below the core's offset word
  EXPECT_EQ(OpenSeparateJobDC(printer_, dm, kDocCoreHostBased), nullptr);
  EXPECT_TRUE(Stand::TakeSpoolJobs().empty());
  // A reachable one marks the job's device mode and lists it first.
  std::vector<BYTE> good = g_render.devmode;
  HDC dc = OpenSeparateJobDC(printer_, reinterpret_cast<DEVMODEW*>(good.data()), kDocCoreHostBased);
  ASSERT_NE(dc, nullptr);
  DWORD needed = 0, count = 0;
  // The first call has no buffer and reports the bytes needed; the second fills a buffer of that
  // size. The asserted count guards the access to the first entry.
  EnumJobsW(printer_, 0, 10, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(EnumJobsW(printer_, 0, 10, 1, buffer.data(), needed, &needed, &count));
  ASSERT_GE(count, 1u);
  const auto* jobs = reinterpret_cast<const JOB_INFO_1W*>(buffer.data());
  // The high priority is what brings the job to the front of the list, ahead of jobs queued
  // earlier.
  EXPECT_EQ(jobs[0].Priority, 99u);
  EXPECT_EQ(std::u16string(jobs[0].pDocument), u"QV Sample");
  EXPECT_EQ(std::u16string(jobs[0].pDatatype), u"emf");
  EndPage(dc);
  EndDoc(dc);
  DeleteDC(dc);
}

// ---- the secrets of the file form ----

TEST_F(DocEventTest, SecretsLeaveOnlySealedAndAJobWithoutThemIsUnchanged) {
  CJobInfo block;
  JobInfo_Reset(block.get());
  JobInfo_SetString(block.get(), kJiDocumentName, "Report");
  // The normal serialised form serves as the reference: a job without secrets has to come out of
  // the sealing byte for byte the same, with nothing in the sealed part.
  std::vector<BYTE> plain(JobInfo_SerializedSize(block.get()));
  JobInfo_Serialize(block.get(), plain.data(), DWORD(plain.size()));
  std::vector<BYTE> serialised, sealed;
  ASSERT_TRUE(SealJobSecrets(block.get(), serialised, sealed));
  EXPECT_EQ(serialised, plain);
  EXPECT_TRUE(sealed.empty());

  // From here the block holds two secrets. Neither may be found in the serialised bytes, and the
  // passcode has to be in the sealed pairs under a name made from its field number, 19, in a form
  // that does not show it.
  JobInfo_SetString(block.get(), kJiSecurePasscode, "4711");
  JobInfo_SetString(block.get(), kJiOwnerPassword, "c2VjcmV0");
  ASSERT_TRUE(SealJobSecrets(block.get(), serialised, sealed));
  const std::string text(serialised.begin(), serialised.end());
  EXPECT_EQ(text.find("4711"), std::string::npos);
  EXPECT_EQ(text.find("c2VjcmV0"), std::string::npos);
  const std::string pairs(sealed.begin(), sealed.end());
  EXPECT_EQ(pairs.find("4711"), std::string::npos);
  ASSERT_NE(pairs.find("JobInfo.19"), std::string::npos);
  // The pairs are name, NUL, value, NUL. The value begins one past the first NUL after the name
  // and runs up to the next.
  const size_t value = pairs.find('\0', pairs.find("JobInfo.19")) + 1;
  const std::string stored = pairs.substr(value, pairs.find('\0', value) - value);
  std::string opened;
  ASSERT_TRUE(RevealSecret("JobInfo.19", stored, opened));
  EXPECT_EQ(opened, "4711");
  // The field's name is part of what is needed to open the value, so the same bytes under another
  // field's name do not open.
  EXPECT_FALSE(RevealSecret("JobInfo.13", stored, opened)) << "moved to another field";
  EXPECT_EQ(pairs.back(), '\0');
}


// ---- the credential prompt ----

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Runs the prompt procedure directly, without a printer or a document. The answer of the faked
// component is set first, Run is called, and the results are read from texts_, which the procedure
// changes in place.
class CredentialPromptTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // The printer library beside the plug-in, whose string 8308 holds the number.
    std::string host;
    DWORD error = 0;
    ASSERT_TRUE(Stand::ToHostPath(u"C:\\Drivers\\QV", &host, &error));
    // The library has to lie in the folder announced with SetPrinterDllFolder, since the prompt
    // reads its number from a string in it. The first test expects that number to be 7031.
    Stand::WriteFile(host + "/QVPRN.fpl", Stand::ReadFile(QV_PRINTER_LIBRARY));
    Qvps::SetPrinterDllFolder(u"C:\\Drivers\\QV\\");
    Outside::Credential::SetPresence(Outside::Credential::Presence::Present);
    std::memset(&texts_, 0, sizeof texts_);
    // Eight bytes are three characters and the terminator. The old name makes it visible whether a
    // run has replaced the user field or left it alone.
    std::memcpy(texts_.user, u"old", 8);
  }
  // Called on the test's own thread, so the results are there on return. The returned byte says
  // whether answers were taken, and cancel tells a cancelled prompt from a failed one: both return
  // 0, but only the first sets it to 1.
  BYTE Run(bool scramble, BYTE& cancel) {
    CredentialPromptState state;
    state.scramble = scramble ? 1 : 0;
    state.texts = &texts_;
    return RunCredentialPromptThread(&state, &cancel);
  }
  CredentialTexts texts_;
};

TEST_F(CredentialPromptTest, DefinesTheThreeFieldsShowsThePromptAndCopiesTheAnswer) {
  Outside::Credential::SetAnswer({Outside::Credential::Outcome::Answered, E_FAIL, "mia", "pw12", "A1"});
  BYTE cancel = 0;
  EXPECT_EQ(Run(false, cancel), 1);
  EXPECT_EQ(cancel, 0);
  EXPECT_EQ(std::u16string(texts_.user), u"mia");
  EXPECT_EQ(std::u16string(texts_.password), u"pw12");
  EXPECT_EQ(std::u16string(texts_.account), u"A1");
  const auto calls = Outside::Credential::Calls();
  EXPECT_EQ(calls.numbers, std::vector<DWORD>{7031});
  ASSERT_EQ(calls.fields.size(), 3u);
  // The fields are compared in the order they were defined, rules included. The user ID must not
  // be empty, while the password and the account may be, so a prompt with a name alone can be
  // accepted.
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"UserID", {"CodeRange=0x20-0x7e,0xa1-0xdf,0x8140-0xfcfc", "ValidLength=1-32", "NullValid=False"}},
      {"Password", {"CodeRange=0x20-0x7e", "ValidLength=4-12", "NullValid=True"}},
      {"AccountID", {"CodeRange=0x20-0x7e", "ValidLength=0-32", "NullValid=True"}}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(calls.fields[i].name, expected[i].first);
    EXPECT_EQ(calls.fields[i].rules, expected[i].second);
  }
  ASSERT_EQ(calls.prompts.size(), 1u);
  EXPECT_EQ(calls.prompts[0].firstField, "UserID");
  EXPECT_EQ(calls.prompts[0].size, 1024u);
  EXPECT_EQ(calls.prompts[0].owner, GetDesktopWindow());
  EXPECT_EQ(calls.live, 0) << "the component is released";
}

TEST_F(CredentialPromptTest, AnswersAsATable) {
  using Outside::Credential::Outcome;
  // One character above the limit of 32 in the field's rule. The run still counts as answered and
  // takes the password, but the user field keeps its old content. The next row shows that 32
  // characters are taken.
  const std::string longUser(33, 'u');
  const struct Row {
    const char* name;
    Outcome outcome;
    std::string user, password;
    const char* refused;  // a field whose definition is refused
    bool scramble;
    BYTE result, cancel;
    std::u16string user_, password_;
  } rows[] = {
      {"answered", Outcome::Answered, "mia", "pw12", nullptr, false, 1, 0, u"mia", u"pw12"},
      {"a user ID of 33 characters is not taken", Outcome::Answered, longUser, "pw12", nullptr, false, 1, 0, u"old",
       u"pw12"},
      {"a user ID of 32 characters is", Outcome::Answered, std::string(32, 'v'), "", nullptr, false, 1, 0,
       Wide(std::string(32, 'v')), u""},
      {"cancelled", Outcome::Cancelled, "mia", "pw12", nullptr, false, 0, 1, u"old", u""},
      {"failed", Outcome::Failed, "mia", "pw12", nullptr, false, 0, 0, u"old", u""},
      {"a refused definition", Outcome::Answered, "mia", "pw12", "Password", false, 0, 0, u"old", u""},
      {"the stored form of 12 characters", Outcome::Answered, "mia", "abcdefghijkl", nullptr, true, 1, 0, u"mia",
       Wide(ScramblePassword("abcdefghijkl"))},
      {"an empty password stays empty when scrambled", Outcome::Answered, "mia", "", nullptr, true, 1, 0, u"mia",
       u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The buffers are set back for each row, so an empty password in the failed rows means that
    // the field was not written.
    std::memset(&texts_, 0, sizeof texts_);
    std::memcpy(texts_.user, u"old", 8);
    Outside::Credential::SetAnswer({row.outcome, E_FAIL, row.user, row.password, "A1"});
    if (row.refused) Outside::Credential::RefuseField(row.refused, E_INVALIDARG);
    BYTE cancel = 0;
    EXPECT_EQ(Run(row.scramble, cancel), row.result);
    EXPECT_EQ(cancel, row.cancel);
    EXPECT_EQ(std::u16string(texts_.user), row.user_);
    EXPECT_EQ(std::u16string(texts_.password), row.password_);
    // The refusal stays in force until it is lifted, and would make the rows after it fail.
    if (row.refused) Outside::Credential::RefuseField(row.refused, S_OK);
  }
  // The longest password the field's rule allows, 12 characters, grows to 16 in its stored form.
  EXPECT_EQ(ScramblePassword("abcdefghijkl").size(), 16u);
}

TEST_F(CredentialPromptTest, AnAbsentComponentAsksNothing) {
  Outside::Credential::SetPresence(Outside::Credential::Presence::Absent);
  BYTE cancel = 0;
  // The same pair of values as a failed prompt. The start of a document treats the two
  // differently, though: an absent component lets the job go on, a failed prompt refuses it.
  EXPECT_EQ(Run(false, cancel), 0);
  EXPECT_EQ(cancel, 0);
  EXPECT_TRUE(Outside::Credential::Calls().prompts.empty());
}

// ---- the prompts at the start of the document ----

TEST_F(DocEventTest, TheCredentialPromptDecidesTheStartAndFillsTheAccountingRecord) {
  using Outside::Credential::Outcome;
  const struct Row {
    const char* name;
    Outside::Credential::Presence presence;
    Outcome outcome;
    int result;
    DWORD error;  // when refused; 0: any other than 63
  } rows[] = {
      {"component absent", Outside::Credential::Presence::Absent, Outcome::Answered, 1, 0},
      {"answered", Outside::Credential::Presence::Present, Outcome::Answered, 1, 0},
      {"cancelled", Outside::Credential::Presence::Present, Outcome::Cancelled, -1, ERROR_PRINT_CANCELLED},
      {"failed", Outside::Credential::Presence::Present, Outcome::Failed, -1, 0},
  };
  // With the device's popup switched on as well, the tool's answers still
  // are the job's: the record does not send the header to the popup's slots.
  for (const bool popup : {false, true})
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + (popup ? " popup on" : ""));
    Outside::Credential::SetPresence(row.presence);
    Outside::Credential::SetAnswer({row.outcome, E_FAIL, "mia", "pw12", "A1"});
    settings_ = {{"AccountingSystem", "UseTool"}};
    if (popup) settings_.insert({{"AccountMode", "User"}, {"AccountPopup_User", "On"}});
    const size_t before = Outside::Credential::Calls().prompts.size();
    ASSERT_EQ(Create(), 1);
    // Clears an error left by an earlier call, so the code checked after a refusal is the one set
    // during StartDoc. A cancel must set ERROR_PRINT_CANCELLED, and a failure must not.
    SetLastError(0);
    EXPECT_EQ(StartDoc(), row.result);
    if (row.result == -1) {
      if (row.error) {
        EXPECT_EQ(GetLastError(), row.error);
      } else {
        EXPECT_NE(GetLastError(), DWORD(ERROR_PRINT_CANCELLED));
      }
    }
    EXPECT_EQ(Outside::Credential::Calls().prompts.size() - before,
              row.presence == Outside::Credential::Presence::Present ? 1u : 0u);
    if (row.result == 1 && row.presence == Outside::Credential::Presence::Present) {
      ASSERT_EQ(StartDocPost(QueueJob()), 1);
      // The container as the render side gets it, read back.
      ASSERT_FALSE(g_render.containers.empty());
      std::vector<BYTE> serialised;
      // The job information is looked up by its id rather than by position and then parsed as the
      // receiver would parse it.
      for (const auto& [id, bytes] : BlocksOf(g_render.containers.back()))
        if (id == kBlockJobInfo) serialised = bytes;
      ASSERT_FALSE(serialised.empty());
      CJobInfo back;
      ASSERT_TRUE(JobInfo_ReadSerialized(back.get(), serialised.data(), DWORD(serialised.size())));
      BYTE record[kJobAccountRecordSize] = {};
      ASSERT_TRUE(JobInfo_GetAccountRecord(back.get(), record));
      // The top bit marks the record as filled from the prompt, while the popup flag has to stay
      // clear even with the popup switched on.
      EXPECT_NE(Word(std::vector<BYTE>(record, record + 4)) & 0x80000000u, 0u);
      EXPECT_EQ(Word(std::vector<BYTE>(record, record + 4)) & kAcctFlagPopup, 0u);
      // Reads two-byte characters, low byte first, up to a zero character. The record is captured
      // by reference, so the same lambda also serves after the array has been filled again from
      // the handler's own block.
      auto text = [&](DWORD at) {
        std::u16string t;
        for (DWORD i = at; record[i] || record[i + 1]; i += 2) t.push_back(char16_t(record[i] | record[i + 1] << 8));
        return t;
      };
      EXPECT_EQ(text(kAcctOwnerName), u"mia");
      EXPECT_EQ(text(kAcctAccountId), u"A1");
      for (DWORD at : {kAcctBillingId, kAcctBillingPassword}) EXPECT_EQ(text(at), u"") << at;
      // The password never travels in clear: its stored form, or sealed.
      const std::u16string password = text(kAcctOwnerPassword);
      EXPECT_NE(password, u"pw12");
      // An empty field is accepted too, because the password may have been moved into the sealed
      // part; what is ruled out is the typed text.
      if (!password.empty()) {
        EXPECT_EQ(password, Wide(ScramblePassword("pw12")));
      }
      // The handler's own block holds the stored form.
      ASSERT_TRUE(JobInfo_GetAccountRecord(Handler()->Block(), record));
      EXPECT_EQ(text(kAcctOwnerPassword), Wide(ScramblePassword("pw12")));
    }
    Send(DOCUMENTEVENT_DELETEDC);
    Take();
    // The presence is process-wide, so it is set back to absent, and other tests meet no prompt
    // they have not scripted.
    Outside::Credential::SetPresence(Outside::Credential::Presence::Absent);
  }
}

TEST_F(DocEventTest, TheAccountPopupRule) {
  // AccountMode decides which of the two popup switches counts. For a user and account ID, the
  // popup is shown unless SelectAccountingID is None. Billing IDs need no such choice, but a fax
  // job cannot use them: BillingID shows nothing for Fax, and UseAll shows the popup only if an ID
  // is selected as well.
  const struct Row {
    const char* mode;
    const char* userPopup;
    const char* adminPopup;
    const char* selection;  // "AccountIDSelection"
    const char* select;     // "SelectAccountingID"
    const char* jobType;
    bool shown;
  } rows[] = {
      {"User", "On", "Off", "UserID_AccountID", "AccountID", "NormalPrint", true},
      {"User", "Off", "On", "UserID_AccountID", "AccountID", "NormalPrint", false},
      {"Administrator", "On", "Off", "UserID_AccountID", "AccountID", "NormalPrint", false},
      {"Administrator", "Off", "On", "UserID_AccountID", "AccountID", "NormalPrint", true},
      {"User", "On", "Off", "UserID_AccountID", "None", "NormalPrint", false},
      {"User", "On", "Off", "BillingID", "None", "NormalPrint", true},
      {"User", "On", "Off", "BillingID", "AccountID", "Fax", false},
      {"User", "On", "Off", "UseAll", "None", "Fax", false},
      {"User", "On", "Off", "UseAll", "AccountID", "Fax", true},
      {"User", "On", "Off", "UserID_AccountID", "UserID", "Fax", true},
  };
  // The model exists once the document has started. Changing it directly for each row spares a new
  // handler per row.
  ASSERT_EQ(Create(), 1);
  ASSERT_EQ(StartDoc(), 1);
  IDeviceModelMgr* model = Handler()->Model();
  for (const Row& row : rows) {
    const std::map<std::string, std::string> settings = {{"AccountMode", row.mode},
                                                         {"AccountPopup_User", row.userPopup},
                                                         {"AccountPopup_Admin", row.adminPopup},
                                                         {"AccountIDSelection", row.selection},
                                                         {"SelectAccountingID", row.select}};
    std::string summary;
    for (const auto& [name, value] : settings) {
      // The explicit std::string picks the overload for narrow text. The result is checked because
      // a refused value would leave that of the row before in force.
      EXPECT_EQ(model->SetValue(name, std::string(value)), S_OK) << name << "=" << value;
      summary += name + "=" + value + " ";
    }
    EXPECT_EQ(CheckAccountPopup(model, row.jobType), row.shown) << summary << row.jobType;
  }
}

TEST_F(DocEventTest, AOneTimeFaxFileFillsTheFaxTextOnlyFromTheTemporaryFolder) {
  SetEnvironmentVariableW(u"TMP", u"C:\\Temp");
  SetEnvironmentVariableW(u"TEMP", u"C:\\Temp");
  CreateDirectoryW(u"C:\\Temp", nullptr);
  CreateDirectoryW(u"C:\\Other", nullptr);
  // Writes a file with exactly the bytes given; for an empty string the file is created with
  // length 0.
  auto write = [](const std::u16string& name, const std::string& bytes) {
    HANDLE f = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    if (!bytes.empty()) WriteFile(f, bytes.data(), DWORD(bytes.size()), &put, nullptr);
    CloseHandle(f);
  };
  const struct Row {
    const char* name;
    // The file written and the path in the setting differ in the row with the step up: the setting
    // begins with the temporary folder but resolves to the file outside it. Rows with an empty
    // name create no file. The size limits are tested on both sides: 1 and 25711 bytes are read, 0
    // and 25712 are not.
    std::u16string file;
    std::u16string setting;  // "FileNameOneTime"
    std::string bytes;
    bool read;
  } rows[] = {
      {"one byte", u"C:\\Temp\\fax1.txt", u"C:\\Temp\\fax1.txt", "1", true},
      {"the largest", u"C:\\Temp\\fax2.txt", u"C:\\Temp\\fax2.txt", std::string(25711, 'x'), true},
      {"empty", u"C:\\Temp\\fax3.txt", u"C:\\Temp\\fax3.txt", "", false},
      {"one byte too many", u"C:\\Temp\\fax4.txt", u"C:\\Temp\\fax4.txt", std::string(25712, 'x'), false},
      {"outside the temporary folder", u"C:\\Other\\fax5.txt", u"C:\\Other\\fax5.txt", "dest", false},
      {"a step up out of it", u"C:\\Other\\fax6.txt", u"C:\\Temp\\..\\Other\\fax6.txt", "dest", false},
      {"a pipe", u"", u"\\\\.\\pipe\\fax", "", false},
      {"a device name", u"", u"\\\\.\\C:", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!row.file.empty()) write(row.file, row.bytes);
    wide_ = {{"FileNameOneTime", row.setting}};
    ASSERT_EQ(Create(), 1);
    ASSERT_EQ(StartDoc(), 1);
    JobInfoBlock* block = Handler()->Block();
    EXPECT_EQ(Handler()->ReadOneTimeFaxFile(block), row.read);
    EXPECT_EQ(JobInfo_GetString(block, kJiFaxData), row.read ? row.bytes : std::string());
    if (!row.file.empty()) {
      // Deleted exactly when it was read. A file that was turned down must be left where it is.
      EXPECT_EQ(GetFileAttributesW(row.file.c_str()) == INVALID_FILE_ATTRIBUTES, row.read) << "deleted once read";
    }
    EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
    Send(DOCUMENTEVENT_DELETEDC);
    Take();
  }
}

// A fax job asks the fax library (the stand-in beside the plug-in) for its
// destinations; with the job monitor the first two lines of its text go to
// fields 23 and 24.
TEST_F(DocEventTest, TheFaxLibrarysTextFillsTheFaxFieldsAndItsCancelRefusesTheJob) {
  Stand::SetModuleFileName(nullptr, u"C:\\Drivers\\QV\\QVUIKIT.DLL");
  // The library is looked for in the plug-in's folder, which the line above sets, so its file goes
  // there.
  Stand::WriteFile(Machine() + "/drive_c/Drivers/QV/QVFAX.DLL", Stand::ReadFile(QV_FAX_MODULE));
  const struct Row {
    const char* name;
    bool monitor;        // "CapSupport_WARDEX"
    const char* script;  // of the fax library
    int result;
    DWORD error;  // when refused; 0: any other than 63
    // With the job monitor "L1, L2, rest" is split into three fields at the line feeds, and
    // without it the text stays whole in the fax field. A text without a line feed lands in all
    // three. Both refused rows leave the fields empty.
    const char *fax, *first, *second;
  } rows[] = {
      {"split for the job monitor", true, "text StartDocFax L1\\nL2\\nrest", 1, 0, "rest", "L1", "L2"},
      {"a text without line feed", true, "text StartDocFax all", 1, 0, "all", "all", "all"},
      {"whole without the job monitor", false, "text StartDocFax L1\\nL2\\nrest", 1, 0, "L1\nL2\nrest", "", ""},
      {"cancelled in the library", false, "result StartDocFax 0", -1, ERROR_PRINT_CANCELLED, "", "", ""},
      {"failed in the library", false, "result StartDocFax 2", -1, 0, "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    InstallWithMoreJobTypes(0x40, false,
                            std::string("\n*DFaxDLL: QVFAX.DLL\n") + (row.monitor ? "*CapSupport_WARDEX: True\n" : "") +
                                "\n*Feature: FaxModule\n{\n    *OEMDataType: TEMPORARY\n    *InputType: PickOne\n"
                                "    *DefaultOption: True\n    *Option: False\n    {\n    }\n    *Option: True\n    {\n"
                                "    }\n}\n",
                            [](const std::filesystem::path& copy) {
                              // The library is handed the driver's help file first.
                              Stand::WriteFile((copy / "qvsample.chm").string(), "help");
                              std::string ini = Stand::ReadFile((copy / "driver.ini").string());
                              // The help file is added to the driver's list of dependent files,
                              // since writing it into the folder alone would not make it part of
                              // the installed driver.
                              const size_t at = ini.find("DependentFiles=");
                              ASSERT_NE(at, std::string::npos);
                              ini.insert(at + std::strlen("DependentFiles="), "qvsample.chm, ");
                              Stand::WriteFile((copy / "driver.ini").string(), ini);
                            });
    // The script is read by the library when it is called, so it is written before StartDoc. The
    // row holds a backslash and an n, and the expected text shows that the library turns them into
    // a line feed.
    Stand::WriteFile(Stand::MachinePath("qvfax") + "/QVFAX.DLL.script", std::string(row.script) + "\n");
    settings_ = {{"JobType", "Fax"}, {"AccountingSystem", "None"}};
    ASSERT_EQ(Create(), 1);
    SetLastError(0);
    EXPECT_EQ(StartDoc(), row.result);
    if (row.result == -1) {
      if (row.error) {
        EXPECT_EQ(GetLastError(), row.error);
      } else {
        EXPECT_NE(GetLastError(), DWORD(ERROR_PRINT_CANCELLED));
      }
    }
    JobInfoBlock* block = Handler()->Block();
    EXPECT_STREQ(JobInfo_GetString(block, kJiFaxData), row.fax);
    EXPECT_STREQ(JobInfo_GetString(block, kJiMonitorValue1), row.first);
    EXPECT_STREQ(JobInfo_GetString(block, kJiMonitorValue2), row.second);
    const std::string calls = Stand::ReadFile(Stand::MachinePath("qvfax") + "/QVFAX.DLL.calls");
    EXPECT_NE(calls.find("StartDocFax "), std::string::npos) << calls;
    // The log is a file that persists between rows. Emptied here, it shows for the next row
    // whether that row called the library.
    Stand::WriteFile(Stand::MachinePath("qvfax") + "/QVFAX.DLL.calls", "");
    EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
    Send(DOCUMENTEVENT_DELETEDC);
    Take();
  }
}

// The job-monitor client (the stand-in library in the folder the registry
// names) gets one send for a job the job monitor takes; without the client
// the job prints all the same.
TEST_F(DocEventTest, TheJobMonitorGetsOneSendAndAMissingClientStillPrints) {
  const std::u16string folder = u"C:\\Program Files\\Kestrova\\Jobwarden";
  {
    // The scope covers the writing of the key only and ends with the block, before events are
    // sent.
    Stand::RegistrySystemScope system;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrova\\Jobwarden\\Wardex", 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, u"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                             DWORD((folder.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  std::string host;
  DWORD error = 0;
  ASSERT_TRUE(Stand::ToHostPath(folder, &host, &error));
  std::filesystem::create_directories(host);
  const std::filesystem::path library = std::filesystem::path(host) / Stand::ToUtf8(Orlib::kFileName);
  // A send takes all of these together: a device with the job monitor, the use setting on, a job
  // type other than a form job, and the client library in its folder. Each further row takes away
  // one of them, and the job's start still has to succeed.
  const struct Row {
    const char* name;
    bool monitor;  // "CapSupport_WARDEX"
    const char* use;  // "UseJobwarden"
    const char* jobType;
    bool client;
    size_t sends;
  } rows[] = {
      {"sent", true, "On", "NormalPrint", true, 1},
      {"a PCL form job", true, "On", "Form", true, 0},
      {"the job monitor not used", true, "Off", "NormalPrint", true, 0},
      {"a device without the job monitor", false, "On", "NormalPrint", true, 0},
      {"no client library", true, "On", "NormalPrint", false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The file is copied or removed for each row, since the one of the row before would otherwise
    // stay in the folder.
    if (row.client)
      std::filesystem::copy_file(ORLIB_FILE, library, std::filesystem::copy_options::overwrite_existing);
    else
      std::filesystem::remove(library);
    InstallWithMoreJobTypes(0x40, false, row.monitor ? "\n*CapSupport_WARDEX: True\n" : "");
    settings_ = {{"JobType", row.jobType}, {"UseJobwarden", row.use}, {"AccountingSystem", "None"}};
    wide_ = {{"FormName", u"Letterhead"}};
    Stand::Orlib::ClearCalls();
    ASSERT_EQ(Create(), 1);
    ASSERT_EQ(StartDoc(), 1);
    EXPECT_EQ(StartDocPost(QueueJob()), 1) << "the job goes on";
    const auto calls = Stand::Orlib::Calls();
    EXPECT_EQ(size_t(std::count(calls.begin(), calls.end(), std::string("Send"))), row.sends);
    Send(DOCUMENTEVENT_DELETEDC);
    Take();
  }
}

TEST_F(DocEventTest, TheDestinationTextNamesTheMailboxOrTheForm) {
  const struct Row {
    const char* jobType;
    std::map<std::string, std::u16string> wide;
    std::u16string text;
  } rows[] = {
      {"Form", {{"FormName", u"Letterhead"}}, u"Letterhead"},
      // The display name of the mailbox number, string 26100 and the number.
      {"SaveToMailBox", {{"MailboxNumber", u"12"}}, u"Mailbox Number: 12"},
      // The name of the sample's output bin.
      {"NormalPrint", {}, u"Centre Tray"},
  };
  for (const Row& row : rows) {
    wide_ = row.wide;
    ASSERT_EQ(Create(), 1);
    // The result is not looked at: the start is needed for the model and the block, and the job
    // type it settles is replaced in the next line.
    StartDoc();
    // Written straight into the block, so the sample need not offer mailbox or form jobs for this
    // text to be made.
    JobInfo_SetString(Handler()->Block(), kJiJobType, row.jobType);
    Handler()->SetDestinationText();
    WCHAR text[128] = {};
    ASSERT_TRUE(JobInfo_GetStringW(Handler()->Block(), kJiStorageDestination, text, sizeof text));
    EXPECT_EQ(std::u16string(text), row.text);
    Send(DOCUMENTEVENT_DELETEDC);
    Take();
  }
}

// The user's name is added to the address as the hexadecimal digits of its characters: A, n, n, a
// are 41, 6E, 6E, 61, hence 416E6E61. An address has to be http or https with a host, and without
// blanks, control characters or a user part; otherwise nothing is opened and the job goes on
// regardless.
TEST_F(DocEventTest, TheAccountingWebPageOpensOnlyAWebAddressForAKnownUser) {
  const struct Row {
    const char* name;
    std::map<std::string, std::string> settings;
    std::u16string url;
    std::u16string user;
    const char16_t* opened;  // null: no call
  } rows[] = {
      {"Anna", {}, u"https://acct.example/in", u"Anna", u"https://acct.example/in?qvid=416E6E61"},
      {"plain http with a port", {}, u"http://acct.example:8080/in", u"mia", u"http://acct.example:8080/in?qvid=6D6961"},
      {"an unknown user", {}, u"https://acct.example/in", u"UnknownUser", nullptr},
      {"billing IDs", {{"AccountIDSelection", "BillingID"}}, u"https://acct.example/in", u"Anna", nullptr},
      {"no accounting", {{"AccountingSystem", "None"}}, u"https://acct.example/in", u"Anna", nullptr},
      {"a program", {}, u"C:\\Windows\\calc.exe", u"Anna", nullptr},
      {"another scheme", {}, u"file://acct.example/in", u"Anna", nullptr},
      {"a relative address", {}, u"acct.example/in", u"Anna", nullptr},
      {"a blank in it", {}, u"https://acct.example/in x", u"Anna", nullptr},
      {"a control character", {}, u"https://acct.example/\x0d", u"Anna", nullptr},
      {"no host", {}, u"https:///in", u"Anna", nullptr},
      {"a user part before the host", {}, u"https://evil@acct.example/in", u"Anna", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Stand::SetMachineUserName(row.user);
    settings_ = {{"AccountingSystem", "Standard"}, {"AccountIDSelection", "UseAll"}, {"LaunchWebBrowser", "On"}};
    // The common settings are laid down first and a row's own replace them by name, so a row lists
    // only what differs.
    for (const auto& [k, v] : row.settings) settings_[k] = v;
    wide_ = {{"SpecifyURL", row.url}};
    ASSERT_EQ(Create(), 1);
    ASSERT_EQ(StartDoc(), 1);
    ASSERT_EQ(StartDocPost(QueueJob()), 1);
    const auto calls = Stand::TakeShellExecutes();
    if (row.opened) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].operation, u"open");
      EXPECT_EQ(calls[0].file, row.opened);
      EXPECT_EQ(calls[0].parameters, u"");
      EXPECT_EQ(calls[0].show, SW_SHOW);
    } else {
      EXPECT_TRUE(calls.empty());
    }
    Send(DOCUMENTEVENT_DELETEDC);
    Take();
  }
  Stand::SetMachineUserName(u"");
  // The bracket of the numeric host is not closed. The next two lines show a complete one with a
  // port, and a port beyond the largest possible number, 65535.
  EXPECT_FALSE(IsAcceptableWebAddress(u"https://[::1"));
  EXPECT_TRUE(IsAcceptableWebAddress(u"https://[::1]:8443/x"));
  EXPECT_FALSE(IsAcceptableWebAddress(u"https://acct.example:99999/"));
}

TEST_F(DocEventTest, TheUserDetailsPopupAsksAtTheStartAndTheJobCarriesWhatWasTyped) {
  const std::map<std::string, std::string> popup = {{"AccountingSystem", "Standard"},
                                                    {"AccountMode", "User"},
                                                    {"AccountPopup_User", "On"},
                                                    {"AccountIDSelection", "UserID_AccountID"},
                                                    {"SelectAccountingID", "AccountID"}};
  // Takes a copy of the common settings and replaces the ones named, so each row shows just the
  // difference that matters to it.
  auto with = [&](std::map<std::string, std::string> changes) {
    auto settings = popup;
    for (const auto& [k, v] : changes) settings[k] = v;
    return settings;
  };
  const struct Row {
    const char* name;
    std::map<std::string, std::string> settings;
    std::vector<Stand::Ui::Step> steps;  // empty: no dialog expected
    int result;
    bool message;  // the cancel message
  } rows[] = {
      {"OK", popup,
       {Stand::Ui::TypeStep(512, u"mia"), Stand::Ui::TypeStep(514, u"A1"), Stand::Ui::ClickStep(IDOK)}, 1, false},
      {"Cancel", popup, {Stand::Ui::TypeStep(512, u"eve"), Stand::Ui::ClickStep(IDCANCEL)}, -1, true},
      {"the popup off", with({{"AccountPopup_User", "Off"}}), {}, 1, false},
      {"the administrator's popup", with({{"AccountMode", "Administrator"}, {"AccountPopup_Admin", "On"}}),
       {Stand::Ui::ClickStep(IDCANCEL)}, -1, true},
      {"the administrator's popup off", with({{"AccountMode", "Administrator"}, {"AccountPopup_Admin", "Off"}}), {}, 1,
       false},
      {"no accounting", with({{"AccountingSystem", "None"}}), {}, 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    settings_ = row.settings;
    // The owner's name comes from the popup, not from the checks' settings.
    settings_["SpecifyJobOwnerName_User"] = "LoginName";
    // The dialog runs inside StartDoc, so its steps and the answer to the cancel message are
    // queued before. That no step is left afterwards shows the dialog did appear and was worked
    // through.
    if (!row.steps.empty()) Stand::Ui::ScriptSteps(row.steps);
    if (row.message) Stand::ScriptMessageBoxAnswer(IDOK);
    ASSERT_EQ(Create(), 1);
    // As in the credential test: the cancel code checked below must come from this start and not
    // from an earlier call.
    SetLastError(0);
    EXPECT_EQ(StartDoc(), row.result);
    EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
    const auto boxes = Stand::TakeMessageBoxes();
    EXPECT_EQ(boxes.size(), row.message ? 1u : 0u);
    // The cancel message's own texts (4028/4029).
    if (row.message && !boxes.empty()) EXPECT_EQ(boxes[0].caption, u"User Details");
    if (row.result == -1) {
      EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINT_CANCELLED));
    }
    if (row.result == 1 && !row.steps.empty()) {
      std::u16string typed;
      // The typed name is looked for twice, in the handler's model here and below in the job's
      // record, in the popup's own slot and not in the ordinary owner field.
      EXPECT_EQ(Handler()->Model()->GetValue(std::string("JobOwnerName_Popup"), typed), S_OK);
      EXPECT_EQ(typed, u"mia");
      ASSERT_EQ(StartDocPost(QueueJob()), 1);
      BYTE record[kJobAccountRecordSize] = {};
      ASSERT_TRUE(JobInfo_GetAccountRecord(Handler()->Block(), record));
      std::u16string owner;
      for (DWORD i = kAcctPopupOwnerName; record[i] || record[i + 1]; i += 2)
        owner.push_back(char16_t(record[i] | record[i + 1] << 8));
      EXPECT_EQ(owner, u"mia");
    }
    Send(DOCUMENTEVENT_DELETEDC);
    Take();
  }
}

// Field 25 comes from the printer's per-user default device mode, not from
// the job's own settings, and only for a device with a mailbox tray.
// What the popup took is kept as the user's settings, except in a
// protected-mode browser process; the job carries it either way.
TEST_F(DocEventTest, AProtectedBrowserProcessUsesTheDetailsWithoutStoringThem) {
  const Stand::OsVersion seven{6, 1, 7601, u"Service Pack 1", 1, 0};
  const Stand::OsVersion xp{5, 1, 2600, u"Service Pack 3", 3, 0};
  // Storing is left out for one combination only: a system of 6.0 or later whose export exists and
  // says that the process is protected. If the system is older, or the module or its export is
  // missing, the answer counts as not protected. The export is not called at all in those cases.
  const struct Row {
    const char* name;
    Stand::OsVersion os;
    bool isProtected, moduleMissing, exportMissing;
    bool stored;
    int asked;  // calls of the export
  } rows[] = {
      {"protected", seven, true, false, false, false, 1},
      {"not protected", seven, false, false, false, true, 1},
      {"a system before 6.0", xp, true, false, false, true, 0},
      {"no ieframe.dll", seven, true, true, false, true, 0},
      {"no export", seven, true, false, true, true, 0},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A different name for each row. With a fixed one, an entry kept by an earlier row would look
    // as if this row had stored it.
    const std::u16string typed = u"user" + Wide(std::to_string(n++));
    ASSERT_TRUE(Stand::SetOsVersion(row.os));
    Outside::IeFrame::SetProtectedMode(row.isProtected);
    Outside::IeFrame::SetModuleMissing(row.moduleMissing);
    Outside::IeFrame::SetExportMissing(row.exportMissing);
    const int callsBefore = Outside::IeFrame::Calls();
    settings_ = {{"AccountingSystem", "Standard"}, {"AccountMode", "User"}, {"AccountPopup_User", "On"},
                 {"AccountIDSelection", "UserID_AccountID"}, {"SelectAccountingID", "AccountID"},
                 {"SpecifyJobOwnerName_User", "LoginName"}};
    // The popup shows the entry it kept last time: typed over.
    Stand::Ui::ScriptSteps({Stand::Ui::CallStep([](HWND dialog) { SetDlgItemTextW(dialog, 512, u""); }),
                            Stand::Ui::TypeStep(512, typed), Stand::Ui::TypeStep(514, u"A1"),
                            Stand::Ui::ClickStep(IDOK)});
    ASSERT_EQ(Create(), 1);
    ASSERT_EQ(StartDoc(), 1);
    EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
    EXPECT_EQ(Outside::IeFrame::Calls() - callsBefore, row.asked);
    ASSERT_EQ(StartDocPost(QueueJob()), 1);
    BYTE record[kJobAccountRecordSize] = {};
    ASSERT_TRUE(JobInfo_GetAccountRecord(Handler()->Block(), record));
    std::u16string owner;
    for (DWORD i = kAcctPopupOwnerName; record[i] || record[i + 1]; i += 2)
      owner.push_back(char16_t(record[i] | record[i + 1] << 8));
    EXPECT_EQ(owner, typed) << "the job carries the entry";
    Send(DOCUMENTEVENT_DELETEDC);
    Take();
    // The next job's settings show whether it was kept.
    settings_ = {{"AccountingSystem", "None"}};
    ASSERT_EQ(Create(), 1);
    ASSERT_EQ(StartDoc(), 1);
    std::u16string kept;
    Handler()->Model()->GetValue(std::string("JobOwnerName_Popup"), kept);
    EXPECT_EQ(kept == typed, row.stored) << Stand::ToUtf8(kept);
    Send(DOCUMENTEVENT_DELETEDC);
    Take();
  }
}

// The sample's mailbox tray: the destination names the output method of the
// printer's per-user default device mode, not the job's own.
TEST_F(DocEventTest, TheOutputMethodTextIsThatOfAGoodPerUserDeviceMode) {
  for (const char* tray : {"True", "False"}) {
    SCOPED_TRACE(tray);
    // The job's own output method differs from the per-user one set below, so the text in the
    // field tells which of the two was used.
    settings_ = {{"OutputMethod", "FaceUp"}, {"MailboxTray", tray}, {"AccountingSystem", "None"}};
    ASSERT_EQ(Create(), 1);
    ASSERT_EQ(StartDoc(), 1);
    // The per-user default: the sample's device mode with its second mailbox.
    std::vector<BYTE> perUser = RealDevmode();
    ASSERT_GE(perUser.size(), sizeof(DEVMODEW));
    auto* dm = reinterpret_cast<DEVMODEW*>(perUser.data());
    // The value is written into the separate buffer and not into the handler's own device mode, so
    // the job's settings stay at FaceUp.
    ASSERT_EQ(Handler()->Model()->SetValueInDevmode(dm, DWORD(perUser.size()), "OutputMethod", "MailBin2"), S_OK);
    PRINTER_INFO_9W nine{dm};
    // Level 9 sets the per-user default device mode, the place the handler reads the text from. It
    // has to be set before STARTDOCPOST, which fills the field.
    ASSERT_TRUE(SetPrinterW(printer_, 9, reinterpret_cast<LPBYTE>(&nine), 0));
    ASSERT_EQ(StartDocPost(QueueJob()), 1);
    JobInfoBlock* block = Handler()->Block();
    if (std::strcmp(tray, "True") == 0) {
      WCHAR text[64] = {};
      ASSERT_TRUE(JobInfo_GetStringW(block, kJiOutputMethod, text, sizeof text));
      EXPECT_EQ(std::u16string(text), u"MailBin2");
    } else {
      EXPECT_EQ(JobInfo_GetFieldSize(block, kJiOutputMethod), 0u);
    }
    // The destination is the output bin's name either way.
    WCHAR destination[82] = {};
    ASSERT_TRUE(JobInfo_GetStringW(block, kJiStorageDestination, destination, sizeof destination));
    EXPECT_EQ(std::u16string(destination), u"Centre Tray");
    Send(DOCUMENTEVENT_DELETEDC);
    Take();
    // The per-user default belongs to the printer and outlasts the handler, so it is taken away
    // again after each pass.
    PRINTER_INFO_9W none{nullptr};
    SetPrinterW(printer_, 9, reinterpret_cast<LPBYTE>(&none), 0);
  }
}

TEST_F(DocEventTest, TheOutputMethodTextNeedsACheckedPerUserDeviceMode) {
  ASSERT_EQ(Create(), 1);
  ASSERT_EQ(StartDoc(), 1);
  JobInfoBlock* block = Handler()->Block();
  // No per-user default.
  EXPECT_TRUE(Handler()->SetOutputMethodText());
  EXPECT_EQ(JobInfo_GetFieldSize(block, kJiOutputMethod), 0u);
  // A per-user default whose private part does not check.
  std::vector<BYTE> broken = g_render.devmode;
  auto* dm = reinterpret_cast<DEVMODEW*>(broken.data());
  // The public part stays intact and only the private bytes behind it are overwritten, so the
  // structure still has its right sizes and the check of the private part is what has to turn it
  // down.
  std::memset(broken.data() + dm->dmSize, 0xA5, dm->dmDriverExtra);
  PRINTER_INFO_9W nine{dm};
  SetPrinterW(printer_, 9, reinterpret_cast<LPBYTE>(&nine), 0);
  EXPECT_TRUE(Handler()->SetOutputMethodText());
  EXPECT_EQ(JobInfo_GetFieldSize(block, kJiOutputMethod), 0u);
  Send(DOCUMENTEVENT_DELETEDC);
  Take();
}

}  // namespace
}  // namespace Qvpf
