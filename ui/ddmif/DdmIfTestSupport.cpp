/*
 * Builds the surroundings in which the tests run a session: an installed printer with two handles,
 * a print core of each kind, and services that return doubles. The manager double takes its
 * answers from a ModelState and writes calls that change, load or save something to that state's
 * log as text lines, which tests compare. SetUp must register the services before Open is called,
 * since the session gets its manager through them. Requests then travel as blocks through Send to
 * DdmIf_Dispatch, and their answers are read back from the same block.
 */
#include "DdmIfTestSupport.h"

#include "stand/spooler.h"

namespace Qvpf::DdmIfTest {

using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;

namespace {

// Stands for the description; the manager double never reads it.
char gDescription;

// Gives the mock default behaviour only, so no call is demanded or counted. The lambdas hold the
// state by reference: a test can change it while the session is open, and it has to outlive the
// mock. Reads are not logged.
void Prepare(NiceMock<MockDeviceModelMgr>& m, ModelState& s) {
  using Text = std::string;
  ON_CALL(m, Init(_)).WillByDefault(Invoke([&s](BYTE flag) {
    s.log.push_back("Init " + std::to_string(flag));
    return s.init;
  }));
  // GetValue and SetValue are overloaded for text and LONG; the typed matchers select the
  // overload.
  ON_CALL(m, GetValue(::testing::Matcher<const Text&>(_), ::testing::Matcher<Text&>(_)))
      .WillByDefault(Invoke([&s](const Text& f, Text& v) {
        auto it = s.settings.find(f);
        // The value "<fail>" marks a setting whose reading and writing both fail, while a missing
        // setting fails only when read.
        if (it == s.settings.end() || it->second == "<fail>") return E_FAIL;
        v = it->second;
        return S_OK;
      }));
  ON_CALL(m, SetValue(::testing::Matcher<const Text&>(_), ::testing::Matcher<const Text&>(_)))
      .WillByDefault(Invoke([&s](const Text& f, const Text& v) {
        // Logged before the failure check, so a refused write shows up in the log as well.
        s.log.push_back("set " + f + "=" + v);
        if (s.settings[f] == "<fail>") return E_FAIL;
        s.settings[f] = v;
        return S_OK;
      }));
  ON_CALL(m, GetValue(::testing::Matcher<const Text&>(_), ::testing::Matcher<LONG&>(_)))
      .WillByDefault(Invoke([&s](const Text& f, LONG& v) {
        auto it = s.ints.find(f);
        if (it == s.ints.end()) return E_FAIL;
        v = it->second;
        return S_OK;
      }));
  ON_CALL(m, SetValue(::testing::Matcher<const Text&>(_), ::testing::Matcher<LONG>(_)))
      .WillByDefault(Invoke([&s](const Text& f, LONG v) {
        s.log.push_back("set " + f + "=" + std::to_string(v));
        s.ints[f] = v;
        return S_OK;
      }));
  ON_CALL(m, GetValueFromDevmode(_, _, _, _))
      .WillByDefault(Invoke([&s](const DEVMODEW*, DWORD, PCSTR f, PCSTR* v) {
        // A missing feature is a failure, an empty one a success with an empty text. The pointer
        // handed out belongs to the map entry and is good only until that feature is set again.
        auto it = s.devmode.find(f);
        if (it == s.devmode.end()) return E_FAIL;
        *v = it->second.c_str();
        return S_OK;
      }));
  ON_CALL(m, SetValueInDevmode(_, _, _, _)).WillByDefault(Invoke([&s](DEVMODEW*, DWORD, PCSTR f, PCSTR v) {
    s.log.push_back(std::string("devmode ") + f + "=" + v);
    s.devmode[f] = v;
    return S_OK;
  }));
  ON_CALL(m, GetOptionList(::testing::Matcher<const Text&>(_), ::testing::Matcher<std::vector<Text>&>(_), _))
      .WillByDefault(Invoke([&s](const Text& f, std::vector<Text>& out, DWORD flags) {
        // Paper sizes depend on the flags, so they are kept under a key with the number attached:
        // flags 2 looks up "PaperSize2". Other features ignore the flags.
        auto it = s.options.find(f == "PaperSize" ? f + std::to_string(flags) : f);
        if (it == s.options.end()) return E_FAIL;
        // Appends to the caller's list, whereas the attribute lookup below replaces it.
        out.insert(out.end(), it->second.begin(), it->second.end());
        return S_OK;
      }));
  ON_CALL(m, GetOptionAttribute(::testing::Matcher<const Text&>(_), ::testing::Matcher<const Text&>(_),
                                ::testing::Matcher<const Text&>(_), ::testing::Matcher<std::vector<Text>&>(_)))
      .WillByDefault(Invoke([&s](const Text&, const Text& o, const Text&, std::vector<Text>& out) {
        // The option alone decides the answer; feature and attribute are ignored.
        auto it = s.ddmMap.find(o);
        if (it == s.ddmMap.end()) return E_FAIL;
        out = {it->second};
        return S_OK;
      }));
  ON_CALL(m, SaveSettings(_, _)).WillByDefault(Invoke([&s](HANDLE printer, LONG kind) {
    // Kept so that a test can see which handle a save used and whether it was closed afterwards.
    s.lastSaveHandle = printer;
    s.log.push_back("save " + std::to_string(kind));
    return !s.failSave;
  }));
  ON_CALL(m, LoadSettings(_, _, _)).WillByDefault(Invoke([&s](HANDLE, LONG kind, bool) {
    s.log.push_back("load " + std::to_string(kind));
  }));
  ON_CALL(m, EnumItemNumbers(_)).WillByDefault(Invoke([&s](std::vector<WORD>& out) {
    out.insert(out.end(), s.itemOrder.begin(), s.itemOrder.end());
  }));
  // The return type is spelled out because the literal 0 would make the lambda deduce int. An
  // unknown item has size 0 and leaves kind unset; kind may be null.
  ON_CALL(m, GetItemKind(_, _)).WillByDefault(Invoke([&s](WORD id, DWORD* kind) -> DWORD {
    auto it = s.items.find(id);
    if (it == s.items.end()) return 0;
    if (kind) *kind = it->second.kind;
    return it->second.size;
  }));
  ON_CALL(m, GetItemInteger(_, _, _, _)).WillByDefault(Invoke([&s](const DEVMODEW*, DWORD, WORD id, LONG* v) {
    auto it = s.items.find(id);
    if (it == s.items.end()) return E_FAIL;
    *v = it->second.value;
    return S_OK;
  }));
  ON_CALL(m, SetItemInteger(_, _, _, _)).WillByDefault(Invoke([&s](DEVMODEW*, DWORD, WORD id, LONG v) {
    s.log.push_back("item " + std::to_string(id) + "=" + std::to_string(v));
    // Writing to an unknown number creates the item, while reading one fails.
    s.items[id].value = v;
    return S_OK;
  }));
  ON_CALL(m, GetItemText(_, _, _, _, _))
      .WillByDefault(Invoke([&s](const DEVMODEW*, DWORD, WORD id, char* buffer, DWORD* length) {
        auto it = s.items.find(id);
        // On entry length is the room in the buffer, on return the bytes used with the terminator:
        // "abc" needs 4.
        if (it == s.items.end() || it->second.text.size() + 1 > *length) return E_FAIL;
        std::memcpy(buffer, it->second.text.c_str(), it->second.text.size() + 1);
        *length = static_cast<DWORD>(it->second.text.size() + 1);
        return S_OK;
      }));
  ON_CALL(m, SetItemText(_, _, _, _, _)).WillByDefault(Invoke([&s](DEVMODEW*, DWORD, WORD id, PCSTR t, DWORD n) {
    // The text may come without a terminator, so at most n bytes are looked at.
    const std::string text(t, strnlen(t, n));
    s.log.push_back("text " + std::to_string(id) + "=" + text);
    s.items[id].text = text;
    return S_OK;
  }));
  ON_CALL(m, GetItemFontA(_, _)).WillByDefault(Invoke([&s](WORD id, LOGFONTA* f) {
    auto it = s.items.find(id);
    if (it == s.items.end()) return E_FAIL;
    *f = it->second.font;
    return S_OK;
  }));
  ON_CALL(m, SetItemFontA(_, _)).WillByDefault(Invoke([&s](WORD id, LOGFONTA f) {
    s.log.push_back("font " + std::to_string(id) + "=" + f.lfFaceName);
    s.items[id].font = f;
    return S_OK;
  }));
  ON_CALL(m, SetPostScriptCore(_)).WillByDefault(Invoke([&s](IPrintCoreHelperPS* h) {
    // The cast to the base comes first because it may shift the pointer; the logged number is the
    // address seen as an IPrintCoreHelper.
    s.log.push_back("core ps " + std::to_string(reinterpret_cast<uintptr_t>(static_cast<IPrintCoreHelper*>(h))));
  }));
  ON_CALL(m, SetHostBasedCore(_)).WillByDefault(Invoke([&s](IPrintCoreHelperUni* h) {
    s.log.push_back("core uni " + std::to_string(reinterpret_cast<uintptr_t>(static_cast<IPrintCoreHelper*>(h))));
  }));
  ON_CALL(m, GetDeviceDescription()).WillByDefault(::testing::Return(reinterpret_cast<CDeviceDescription_PlugIn*>(&gDescription)));
}

}  // namespace

void DdmIfFixture::SetUp() {
  MachineTest::SetUp();
  Stand::PrinterInstall p;
  p.name = u"QV Sample";
  p.driverFolder = QV_SAMPLE_PRINTER_DIR;
  ASSERT_EQ(Stand::InstallPrinter(p), 0u);
  std::u16string name = u"QV Sample";
  // The session's handle gets use access only, so work that needs full access cannot succeed
  // through it. Changes made by the tests go through admin_.
  PRINTER_DEFAULTSW use{nullptr, nullptr, PRINTER_ACCESS_USE};
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, &use));
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(name.data(), &admin_, &all));
  // Needs admin_ to be open already. The mark G lets tests recognise the printer's own device
  // mode.
  SetPrinterDevmode(MakeDevmode(false, u'G'));
  uni_ = MakeCore(false);
  ps_ = MakeCore(true);
  ASSERT_TRUE(uni_ && ps_);

  model_.settings["wmName"] = "None";
  model_.devmode["Orientation"] = "Portrait";
  // Must be present even though it is empty, because reading a missing feature fails.
  model_.devmode["DocPropFileName"] = "";

  DdmIfServices s;
  s.makeManager = [this]() -> std::unique_ptr<IDeviceModelMgr> {
    auto m = std::make_unique<NiceMock<MockDeviceModelMgr>>();
    Prepare(*m, model_);
    // Ownership leaves with the returned pointer; manager_ only observes and must not be used once
    // the owner has destroyed the mock.
    manager_ = m.get();
    return m;
  };
  s.getDescription = [](HANDLE) { return reinterpret_cast<CDeviceDescription_PlugIn*>(&gDescription); };
  s.updatePublicDevmode = [this](HANDLE, DEVMODEW*, void*, IPrintCoreHelper*) { ++updates_; };
  s.makeFontSubstitute = [this](IDataMgr*, HANDLE) -> CFontSubstitute* {
    // The fake works on the fixture's own map, so what a commit saves can be checked there.
    return new FakeFontTable(&storedFonts_, fontTableKept_);
  };
  s.makeWatermarkStores = [this](IDataMgr&) -> std::unique_ptr<IDdmWatermarkStores> {
    return std::make_unique<FakeWatermarkStores>(watermarks_);
  };
  s.queryDevice = [this](IDataMgr&, const std::string& address, const std::string& community) {
    queries_.push_back(address + "|" + community);
    return queryAnswer_;
  };
  SetDdmIfServices(s);
}

void DdmIfFixture::TearDown() {
  // The session goes first, while the printer handle it was opened with is still valid.
  if (session_) {
    DdmIf_Close(session_);
    DdmIf_Free(session_);
  }
  ResetDdmIfServices();
  // The denial is set outside the fixture object and would otherwise carry over to the next test.
  Stand::SetPrinterAdminDenied(false);
  if (printer_) ClosePrinter(printer_);
  if (admin_) ClosePrinter(admin_);
  MachineTest::TearDown();
}

std::unique_ptr<Stand::PrintCore> DdmIfFixture::MakeCore(bool postScript) {
  std::string error;
  if (postScript)
    return Stand::PrintCore::FromText(Stand::CoreKind::PostScript,
                                      "*PPD-Adobe: \"4.3\"\n*OpenUI *PageSize/Page Size: PickOne\n"
                                      "*DefaultPageSize: A4\n*PageSize A4/A4: \"\"\n*CloseUI: *PageSize\n",
                                      &error);
  return Stand::PrintCore::FromFile(Stand::CoreKind::HostBased, QV_SAMPLE_PRINTER_DIR "/qvsample.gpd", &error);
}

// Lays out three parts: the public structure, the core's part and a private part of 40 bytes.
// dmDriverExtra covers the last two, 16 + 40 = 56 for the host-based core and 120 + 40 = 160 for
// PostScript.
std::vector<BYTE> DdmIfFixture::MakeDevmode(bool postScript, char16_t mark) {
  const WORD core = postScript ? 120 : 16;
  const DWORD privateSize = 40;
  std::vector<BYTE> bytes(sizeof(DEVMODEW) + core + privateSize, 0);
  auto* dm = reinterpret_cast<DEVMODEW*>(bytes.data());
  dm->dmDeviceName[0] = mark;
  dm->dmSize = sizeof(DEVMODEW);
  dm->dmDriverExtra = static_cast<WORD>(core + privateSize);
  BYTE* extra = bytes.data() + sizeof(DEVMODEW);
  // The core's part states its own size as a WORD, at byte 8 or 114 depending on the core, and the
  // private part begins that many bytes into the extra data.
  std::memcpy(extra + (postScript ? 114 : 8), &core, 2);
  QvpfDevmodeHeader header{};
  header.dwSize = privateSize;
  header.dwSignature = kQvpfSignature;
  std::memcpy(extra + core, &header, sizeof header);
  return bytes;
}

void DdmIfFixture::SetPrinterDevmode(const std::vector<BYTE>& devmode) {
  PRINTER_INFO_8W info{reinterpret_cast<DEVMODEW*>(const_cast<BYTE*>(devmode.data()))};
  ASSERT_TRUE(SetPrinterW(admin_, 8, reinterpret_cast<LPBYTE>(&info), 0));
}

LONG DdmIfFixture::Open(DWORD param) {
  Block open(0, kDdmOpen, param, 0);
  DOCEVENT_ESCAPE e = open.Escape();
  // The call returns the session, while the result code comes back in the block.
  session_ = DdmIf_Open(printer_, Helper(), &e);
  return open.Result();
}

LONG DdmIfFixture::Begin() { return Request(0, kDdmBegin); }

bool DdmIfFixture::Send(Block& block, IPrintCoreHelper* helper) {
  DOCEVENT_ESCAPE e = block.Escape();
  // The return value tells what dispatching answered; the request's own result has to be read from
  // the block.
  return DdmIf_Dispatch(session_, helper ? helper : Helper(), &e, postScript_);
}

LONG DdmIfFixture::Request(WORD requestClass, WORD code, DWORD param, DWORD size, size_t room) {
  Block b(requestClass, code, param, size, room);
  EXPECT_TRUE(Send(b)) << requestClass << "/" << code;
  return b.Result();
}

namespace {
std::vector<BYTE> DevmodeAtLevel(HANDLE printer, DWORD level) {
  DWORD needed = 0;
  // The first call has no buffer and is made only to learn the size needed.
  GetPrinterW(printer, level, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  if (!needed || !GetPrinterW(printer, level, info.data(), needed, &needed)) return {};
  // Levels 8 and 9 share one layout, a single device-mode pointer, so the cast serves both.
  const DEVMODEW* dm = reinterpret_cast<PRINTER_INFO_8W*>(info.data())->pDevMode;
  if (!dm) return {};
  const BYTE* p = reinterpret_cast<const BYTE*>(dm);
  // The buffer also holds the info structure, so the length is taken from the device mode's own
  // size fields.
  return std::vector<BYTE>(p, p + dm->dmSize + dm->dmDriverExtra);
}
}  // namespace

// Level 9 is the user's own device mode and level 8 the printer's default; either comes back empty
// if there is none.
std::vector<BYTE> DdmIfFixture::PerUserDevmode() { return DevmodeAtLevel(printer_, 9); }
std::vector<BYTE> DdmIfFixture::GlobalDevmode() { return DevmodeAtLevel(printer_, 8); }

}  // namespace Qvpf::DdmIfTest
