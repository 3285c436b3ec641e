// Device capabilities as the print cores ask them: the module loaded from
// a driver folder made from the sample printer, asked through its
// DeviceCapabilities, with the per-user cache on the injectable clock.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "description/DxdLoader.h"
#include "devmode/PrivateDevmode.h"
#include "model/CoreKind.h"
#include "stand/clock.h"
#include "stand/paths.h"
#include "stand/printcore_plugin.h"
#include "stand/spooler.h"
#include "stand/sysinfo.h"
#include "stand/testing.h"
#include "storage/CurrentUserRegAccess.h"
#include "win/text.h"


namespace {

// A PostScript core with two sizes and the custom size.
const char* const kPpd =
    "*PPD-Adobe: \"4.3\"\n"
    "*OpenUI *PageSize/Page Size: PickOne\n*DefaultPageSize: A4\n"
    "*PageSize LETTER/Letter: \"\"\n*PageSize A4/A4: \"\"\n*PageSize CustomPageSize/Custom Size: \"\"\n"
    "*CloseUI: *PageSize\n"
    "*PaperDimension LETTER/Letter: \"612 792\"\n*PaperDimension A4/A4: \"595 842\"\n";

struct Answer {
  HRESULT hr;
  DWORD result;
};

class DevCapsTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Stand::SetClockMode(Stand::ClockMode::Manual);
    // Mid-hour: an entry never serves across the hour, so a case started
    // just before one on the host's clock would see its entries go stale.
    SYSTEMTIME t{2026, 12, 2, 15, 10, 20, 0, 0};
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&t, &ft));
    Stand::SetWallTime(ULONGLONG(ft.dwHighDateTime) << 32 | ft.dwLowDateTime);
  }
  void TearDown() override {
    plugin_.reset();
    core_.reset();
    for (HANDLE h : printers_) ClosePrinter(h);
    MachineTest::TearDown();
  }
  // The sample printer with `dxds` added to its model file and `cfg` to its
  // settings file.
  void Install(const std::string& dxds = "", const std::string& cfg = "") {
    const std::string folder = Machine() + "/driver";
    std::filesystem::copy(QV_SAMPLE_PRINTER_DIR, folder);
    Stand::WriteFile(folder + "/qvsample.dxds", Stand::ReadFile(folder + "/qvsample.dxds") + "\n" + dxds);
    // Without the site's fixed hard disk, so that the tests choose it.
    std::string settings = Stand::ReadFile(folder + "/qvsample.cfg");
    settings.erase(settings.find("Option_HardDisk.enforced=on"), 27);
    Stand::WriteFile(folder + "/qvsample.cfg", settings + "\r\n" + cfg);
    // The resolutions under the names the device data uses; the papers
    // numbered by the tests' model only.
    for (const char* file : {"/qvsample.dxd", "/qvsample.gpd"}) {
      std::string text = Stand::ReadFile(folder + file);
      for (size_t at = text.find("dpi"); at != std::string::npos; at = text.find("dpi", at)) text.replace(at, 3, "DPI");
      for (size_t at = text.find("*dmPaperSize:"); at != std::string::npos; at = text.find("*dmPaperSize:", at))
        text.erase(at, text.find('\n', at) - at);
      // Nor the custom size: without its printable area it has no size to answer.
      for (size_t at = text.find("*CustPrintableOriginX:"); at != std::string::npos;
           at = text.find("*CustPrintableOriginX:", at))
        text.erase(at, text.find('\n', at) - at);
      Stand::WriteFile(folder + file, text);
    }
    Stand::PrinterInstall p;
    p.name = u"QV Sample";
    p.driverFolder = folder;
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::u16string n = p.name;
    ASSERT_TRUE(OpenPrinterW(n.data(), &printer_, &d));
    printers_.push_back(printer_);
  }
  void Load(Stand::CoreKind kind) {
    kind_ = kind;
    std::string error;
    if (kind == Stand::CoreKind::HostBased)
      core_ = Stand::PrintCore::FromFile(kind, Machine() + "/driver/qvsample.gpd", &error);
    else
      core_ = Stand::PrintCore::FromText(kind, kPpd, &error);
    ASSERT_TRUE(core_) << error;
    core_->SetPrinter(printer_, nullptr, u"QV Sample");
    HRESULT hr = E_FAIL;
    DWORD err = 0;
    plugin_ = Stand::CorePlugin::LoadUserInterface(*core_, printer_, &hr, &err);
    ASSERT_TRUE(plugin_) << std::hex << hr << " " << std::dec << err;
    ASSERT_EQ(core_->DefaultDevmode(&devmode_), S_OK);
  }
  DEVMODEW* Public() { return reinterpret_cast<DEVMODEW*>(devmode_.data()); }
  void* Private() {
    return Qvpf::LocatePrivateDevmode(
        Public(), kind_ == Stand::CoreKind::HostBased ? Qvpf::kCoreKindHostBased : Qvpf::kCoreKindPostScript);
  }
  Answer Ask(WORD capability, void* output = nullptr) {
    Answer a{E_FAIL, 0xDEADu};
    a.hr = plugin_->DeviceCapabilities(capability, output, Public(), Private(), 0, &a.result);
    return a;
  }
  // A list answer: the count first, then the list in a buffer of that size.
  std::vector<BYTE> List(WORD capability, size_t itemSize, DWORD* count = nullptr) {
    const Answer first = Ask(capability);
    std::vector<BYTE> out(itemSize * first.result);
    const Answer second = Ask(capability, out.empty() ? nullptr : out.data());
    EXPECT_EQ(second.result, first.result);
    if (count) *count = first.result;
    return out;
  }
  std::vector<WORD> Numbers(WORD capability) {
    std::vector<BYTE> b = List(capability, 2);
    std::vector<WORD> out(b.size() / 2);
    if (!out.empty()) std::memcpy(out.data(), b.data(), b.size());
    return out;
  }
  std::u16string UserKey() {
    std::u16string path;
    EXPECT_TRUE(Qvpf::GetPrinterUserKeyPath(printer_, path));
    return path;
  }
  void MakeUserKey() { ASSERT_TRUE(Qvpf::EnsurePrinterUserKey(printer_, UserKey())); }
  std::u16string CapsKey(const std::u16string& name) { return UserKey() + u"\\Capabilities\\" + name; }
  // A value of a capability's entry: false when it is missing.
  bool ReadEntry(const std::u16string& name, const char16_t* value, std::vector<BYTE>* data = nullptr) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, CapsKey(name).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    bool found = RegQueryValueExW(h, value, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
    if (found && data) {
      data->resize(size);
      found = RegQueryValueExW(h, value, nullptr, &type, data->data(), &size) == ERROR_SUCCESS;
    }
    RegCloseKey(h);
    return found;
  }
  void WriteEntry(const std::u16string& name, const char16_t* value, DWORD type, const std::vector<BYTE>& data) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, CapsKey(name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                              nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(h, value, 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
    RegCloseKey(h);
  }
  static std::vector<BYTE> Now(int secondsLater = 0) {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    FILETIME ft{};
    SystemTimeToFileTime(&t, &ft);
    ULONGLONG v = (ULONGLONG(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) + ULONGLONG(secondsLater) * 10000000u;
    ft.dwLowDateTime = DWORD(v);
    ft.dwHighDateTime = DWORD(v >> 32);
    FileTimeToSystemTime(&ft, &t);
    std::vector<BYTE> b(sizeof t);
    std::memcpy(b.data(), &t, sizeof t);
    return b;
  }

  // Another user-interface object of the same user and printer, as
  // another application's process has it.
  struct Other {
    std::unique_ptr<Stand::PrintCore> core;
    std::unique_ptr<Stand::CorePlugin> plugin;
    std::vector<BYTE> devmode;
    DEVMODEW* Public() { return reinterpret_cast<DEVMODEW*>(devmode.data()); }
    Answer Ask(WORD capability, void* output = nullptr) {
      Answer a{E_FAIL, 0xDEADu};
      a.hr = plugin->DeviceCapabilities(capability, output, Public(),
                                        Qvpf::LocatePrivateDevmode(Public(), Qvpf::kCoreKindHostBased), 0, &a.result);
      return a;
    }
  };
  std::unique_ptr<Other> LoadOther() {
    auto o = std::make_unique<Other>();
    std::string error;
    o->core = Stand::PrintCore::FromFile(Stand::CoreKind::HostBased, Machine() + "/driver/qvsample.gpd", &error);
    EXPECT_TRUE(o->core) << error;
    if (!o->core) return nullptr;
    o->core->SetPrinter(printer_, nullptr, u"QV Sample");
    HRESULT hr = E_FAIL;
    DWORD err = 0;
    o->plugin = Stand::CorePlugin::LoadUserInterface(*o->core, printer_, &hr, &err);
    EXPECT_TRUE(o->plugin) << std::hex << hr << " " << std::dec << err;
    if (!o->plugin || o->core->DefaultDevmode(&o->devmode) != S_OK) return nullptr;
    return o;
  }
  void Forget(std::unique_ptr<Other>& o) {
    if (!o) return;
    o->plugin.reset();
    o->core.reset();
    o.reset();
  }

  HANDLE printer_ = nullptr;
  std::vector<HANDLE> printers_;
  Stand::CoreKind kind_ = Stand::CoreKind::HostBased;
  std::unique_ptr<Stand::PrintCore> core_;
  std::unique_ptr<Stand::CorePlugin> plugin_;
  std::vector<BYTE> devmode_;
};

std::u16string Slot(const BYTE* p, size_t chars) {
  std::u16string s;
  for (size_t i = 0; i < chars; ++i) {
    char16_t c;
    std::memcpy(&c, p + 2 * i, 2);
    if (!c) break;
    s += c;
  }
  return s;
}

// What the sample's model adds for these tests: two papers that are
// spooler forms (A3 8 under the option LEGAL, with a name too long for its
// slot, and A4 9),
// bins with device-data numbers, the settings the answers read, and the
// resolutions by their device names (Install renames them).
const char* const kModel = R"(
*Feature: PaperSize
{
    *PPDKeywordMap: PageSize
    *Option: A4
    {
        *dmPaperSize: 9
        *PPDKeywordMap: A4
    }
    *Option: LEGAL
    {
        *Name: "A3 Extra Wide Sheet For The Big Drawings Of The Engineering Office"
        *dmPaperSize: 8
    }
    *Option: LETTER
    {
        *PPDKeywordMap: LETTER
    }
    *Option: SpecifySize
    {
        *Name: "Custom Size"
        *PPDKeywordMap: CustomPageSize
    }
}
*Feature: InputBin
{
    *Option: AUTO
    {
        *DdmMap: 7
    }
    *Option: TRAY1
    {
        *Name: "Tray One With A Name Longer Than Its Slot"
        *DdmMap: 0x104
    }
    *Option: MANUAL
    {
        *DdmMap: 4
    }
    *Option: ENVFEED
    {
        *DdmMap: 5
    }
}
*Feature: PaperTraySelectionMethod
{
    *OEMDataType: TEMPORARY
    *InputType: PickOne
    *DefaultOption: Printer
    *Option: Printer
    {
        *Name: "Printer"
    }
    *Option: Application
    {
        *Name: "Application"
    }
}
*Feature: DefaultSource
{
    *OEMDataType: TEMPORARY
    *InputType: PickOne
    *DefaultOption: FormSource
    *Option: FormSource
    {
        *Name: "Form Source"
    }
}
*Feature: DevmodeEmulation
{
    *OEMDataType: TEMPORARY
    *InputType: PickOne
    *DefaultOption: Off
    *Option: Off
    {
        *Name: "Off"
    }
    *Option: On
    {
        *Name: "On"
    }
}
*Feature: DuplexOption
{
    *OEMDataType: TEMPORARY
    *InputType: PickOne
    *DefaultOption: True
    *Option: False
    {
        *Name: "Not fitted"
    }
    *Option: True
    {
        *Name: "Fitted"
    }
}
*Feature: Finisher
{
    *OEMDataType: TEMPORARY
    *InputType: PickOne
    *DefaultOption: Staple
    *Option: None
    {
        *Name: "None"
    }
    *Option: Staple
    {
        *Name: "Stapler"
    }
}
*Feature: pfsst_ImagerType
{
    *OEMDataType: TEMPORARY
    *InputType: PickOne
    *DefaultOption: Mono
    *Option: Color
    {
        *Name: "Colour"
    }
    *Option: Mono
    {
        *Name: "Mono"
    }
}
)";

std::vector<WORD> Words(const std::vector<BYTE>& b, size_t n) {
  std::vector<WORD> out(n);
  std::memcpy(out.data(), b.data(), 2 * n);
  return out;
}
std::vector<LONG> Longs(const std::vector<BYTE>& b, size_t n) {
  std::vector<LONG> out(n);
  std::memcpy(out.data(), b.data(), 4 * n);
  return out;
}

TEST_F(DevCapsTest, PapersOnTheHostBasedCore) {
  Install(kModel);
  Load(Stand::CoreKind::HostBased);
  const Answer count = Ask(DC_PAPERS);
  EXPECT_EQ(count.hr, static_cast<HRESULT>(0x0004DC01));
  EXPECT_EQ(Numbers(DC_PAPERS), (std::vector<WORD>{8, 9}));
  ASSERT_EQ(count.result, 2u);
  std::vector<BYTE> numbers(2 * 2 + 2, 0xEE);
  const Answer filled = Ask(DC_PAPERS, numbers.data());
  EXPECT_EQ(filled.hr, static_cast<HRESULT>(0x0004DC01));
  EXPECT_EQ(filled.result, 2u);
  EXPECT_EQ(Words(numbers, 3), (std::vector<WORD>{8, 9, 0xEEEE}));  // nothing past the list

  std::vector<BYTE> sizes(8 * 2);
  EXPECT_EQ(Ask(DC_PAPERSIZE, sizes.data()).result, 2u);
  EXPECT_EQ(Longs(sizes, 4), (std::vector<LONG>{2970, 4200, 2100, 2970}));

  std::vector<BYTE> names(128 * 2 + 2, 0xEE);
  EXPECT_EQ(Ask(DC_PAPERNAMES, names.data()).result, 2u);
  EXPECT_EQ(Slot(names.data(), 64),
            std::u16string(u"A3 Extra Wide Sheet For The Big Drawings Of The Engineering Office").substr(0, 63));
  EXPECT_EQ(names[126], 0);
  EXPECT_EQ(names[127], 0);
  EXPECT_EQ(Slot(names.data() + 128, 64), u"A4");
  EXPECT_EQ(names[256], 0xEE);
}

TEST_F(DevCapsTest, TheCallersSpoolerFormIsAddedLastOnce) {
  struct Case {
    SHORT paper;
    std::vector<WORD> expected;
  };
  // Letter (1) is a spooler form no option has; 256 is the user size; 999
  // lies beyond the spooler's forms.
  const Case cases[] = {{1, {8, 9, 1}}, {9, {8, 9}}, {256, {8, 9}}, {999, {8, 9}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paper);
    TearDown();
    SetUp();
    Install(kModel);
    Load(Stand::CoreKind::HostBased);
    Public()->dmPaperSize = c.paper;
    std::vector<BYTE> numbers(2 * 4);
    ASSERT_EQ(Ask(DC_PAPERS, numbers.data()).result, c.expected.size());
    EXPECT_EQ(Words(numbers, c.expected.size()), c.expected);
    // Built once: another device mode later gets the same list.
    Public()->dmPaperSize = c.paper == 1 ? 9 : 1;
    EXPECT_EQ(Ask(DC_PAPERS).result, c.expected.size());
  }
}

TEST_F(DevCapsTest, Bins) {
  Install(kModel);
  Load(Stand::CoreKind::HostBased);
  const Answer count = Ask(DC_BINS);
  EXPECT_EQ(count.hr, static_cast<HRESULT>(0x0004DC01));
  ASSERT_EQ(count.result, 5u);
  std::vector<BYTE> numbers(2 * 5);
  Ask(DC_BINS, numbers.data());
  EXPECT_EQ(Words(numbers, 5), (std::vector<WORD>{15, 7, 0x104, 4, 5}));
  std::vector<BYTE> names(48 * 5);
  EXPECT_EQ(Ask(DC_BINNAMES, names.data()).result, 5u);
  EXPECT_EQ(Slot(names.data(), 24), u"Form Source");
  EXPECT_EQ(Slot(names.data() + 2 * 48, 24), std::u16string(u"Tray One With A Name Longer Than Its Slot").substr(0, 23));
}

TEST_F(DevCapsTest, TheApplicationChoosingTheTrayDropsTheFormSource) {
  Install(std::string(kModel) + "*Feature: PaperTraySelectionMethod\n{\n    *DefaultOption: Application\n}\n");
  Load(Stand::CoreKind::HostBased);
  EXPECT_EQ(Numbers(DC_BINS), (std::vector<WORD>{7, 0x104, 4, 5}));
}

TEST_F(DevCapsTest, EmulatedBinsAreRenumberedAfterTheOthers) {
  Install(std::string(kModel) + "*Feature: DevmodeEmulation\n{\n    *DefaultOption: On\n}\n",
          "[DME,1]\r\nbin.MANUAL_CONFIRM=7\r\n");
  Load(Stand::CoreKind::HostBased);
  // AUTO's 7 is now the emulated tray's number; 0x104 (260) is reported as 7.
  EXPECT_EQ(Numbers(DC_BINS), (std::vector<WORD>{15, 4, 5, 7}));
}

TEST_F(DevCapsTest, AHiddenBinIsRemoved) {
  Install(std::string(kModel) +
          "*ConstraintsArray: NoManualFeed\n{\n    *Constraint: LIST(InputBin.MANUAL, HIDE, NONE)\n}\n");
  Load(Stand::CoreKind::HostBased);
  EXPECT_EQ(Numbers(DC_BINS), (std::vector<WORD>{15, 7, 0x104, 5}));
}

TEST_F(DevCapsTest, ResolutionsExtentsAndSingleAnswers) {
  Install(kModel);
  Load(Stand::CoreKind::HostBased);
  std::vector<BYTE> pairs(8 * 3);
  const Answer res = Ask(DC_ENUMRESOLUTIONS, pairs.data());
  EXPECT_EQ(res.hr, static_cast<HRESULT>(0x0004DC01));
  ASSERT_EQ(res.result, 3u);
  EXPECT_EQ(Longs(pairs, 6), (std::vector<LONG>{300, 300, 600, 600, 1200, 1200}));
  EXPECT_EQ(Ask(DC_MAXEXTENT).result, 0x10680B9Au);
  EXPECT_EQ(Ask(DC_MINEXTENT).result, 0x0B9A0834u);
  EXPECT_EQ(Ask(DC_MINEXTENT).hr, S_OK);

  struct Case {
    WORD cap;
    DWORD expected;
  };
  const Case cases[] = {{DC_ORIENTATION, 90}, {DC_TRUETYPE, 7}, {DC_COLLATE, 1},
                        {DC_DUPLEX, 1},       {DC_STAPLE, 1},   {DC_COLORDEVICE, 0}};
  for (const Case& c : cases) {
    const Answer a = Ask(c.cap);
    EXPECT_EQ(a.hr, S_OK) << c.cap;
    EXPECT_EQ(a.result, c.expected) << c.cap;
  }
  LONG nup[2] = {0, 0x55};
  const Answer n = Ask(DC_NUP, nup);
  EXPECT_EQ(n.hr, static_cast<HRESULT>(0x0004DC01));
  EXPECT_EQ(n.result, 1u);
  EXPECT_EQ(nup[0], 1);
  EXPECT_EQ(nup[1], 0x55);
  // Not overridden: the core answers.
  EXPECT_EQ(Ask(DC_COPIES).hr, E_NOTIMPL);
}

TEST_F(DevCapsTest, WithoutDimensionsTheExtentsAreTheirStartValues) {
  // No paper of the description is a spooler form.
  Install();
  Load(Stand::CoreKind::HostBased);
  EXPECT_EQ(Ask(DC_MAXEXTENT).result, 0u);
  EXPECT_EQ(Ask(DC_MINEXTENT).result, 0xFFFFFFFFu);
}

TEST_F(DevCapsTest, AnUnreadableDuplexOptionIsLeftToTheCore) {
  Install();
  Load(Stand::CoreKind::HostBased);
  EXPECT_EQ(Ask(DC_DUPLEX).hr, E_NOTIMPL);
}

// ---- the cache ----

TEST_F(DevCapsTest, AFreshListIsServedFromTheRegistryForTenSeconds) {
  Install(kModel);
  MakeUserKey();
  Load(Stand::CoreKind::HostBased);
  EXPECT_EQ(Numbers(DC_PAPERS), (std::vector<WORD>{8, 9}));
  std::vector<BYTE> stored;
  ASSERT_TRUE(ReadEntry(u"DC_PAPERS", u"Data", &stored));
  EXPECT_EQ(stored, (std::vector<BYTE>{8, 0, 9, 0}));
  // What the registry holds is what another object's next query gets: the
  // model is not read.
  WriteEntry(u"DC_PAPERS", u"Data", REG_BINARY, {0x21, 0, 0x22, 0});
  Stand::AdvanceClock(10000);
  auto other = LoadOther();
  ASSERT_TRUE(other);
  std::vector<BYTE> out(4);
  const Answer cached = other->Ask(DC_PAPERS, out.data());
  EXPECT_EQ(cached.hr, static_cast<HRESULT>(0x0004DC01));
  EXPECT_EQ(cached.result, 2u);
  EXPECT_EQ(out, (std::vector<BYTE>{0x21, 0, 0x22, 0}));
  // The object that stored the entry answers from its own copy of it.
  EXPECT_EQ(Ask(DC_PAPERS, out.data()).result, 2u);
  EXPECT_EQ(out, (std::vector<BYTE>{8, 0, 9, 0}));
  // Eleven seconds after the last refresh it is computed again; the object
  // whose own copy went stale reads the registry again, which the other
  // object has just refreshed.
  WriteEntry(u"DC_PAPERS", u"Data", REG_BINARY, {0x21, 0, 0x22, 0});
  Stand::AdvanceClock(1000);
  EXPECT_EQ(other->Ask(DC_PAPERS, out.data()).result, 2u);
  EXPECT_EQ(out, (std::vector<BYTE>{8, 0, 9, 0}));
  WriteEntry(u"DC_PAPERS", u"Data", REG_BINARY, {0x21, 0, 0x22, 0});
  out.assign(4, 0);
  EXPECT_EQ(Ask(DC_PAPERS, out.data()).result, 2u);
  EXPECT_EQ(out, (std::vector<BYTE>{0x21, 0, 0x22, 0}));
  Forget(other);
}

// Once read, an entry answers from memory: the registry is not read again
// while it is fresh, so a change there is not seen until it is stale.
TEST_F(DevCapsTest, AReadEntryAnswersFromMemoryWhileFresh) {
  Install(kModel);
  MakeUserKey();
  Load(Stand::CoreKind::HostBased);
  auto other = LoadOther();
  ASSERT_TRUE(other);
  std::vector<BYTE> out(4);
  ASSERT_EQ(other->Ask(DC_PAPERS, out.data()).result, 2u);
  WriteEntry(u"DC_PAPERS", u"Data", REG_BINARY, {0x21, 0, 0x22, 0});
  EXPECT_EQ(Ask(DC_PAPERS, out.data()).result, 2u);
  EXPECT_EQ(out, (std::vector<BYTE>{0x21, 0, 0x22, 0}));
  WriteEntry(u"DC_PAPERS", u"Data", REG_BINARY, {0x31, 0, 0x32, 0});
  Stand::AdvanceClock(5000);
  EXPECT_EQ(Ask(DC_PAPERS, out.data()).result, 2u);
  EXPECT_EQ(out, (std::vector<BYTE>{0x21, 0, 0x22, 0}));
  Stand::AdvanceClock(6000);
  EXPECT_EQ(Ask(DC_PAPERS, out.data()).result, 2u);
  EXPECT_EQ(out, (std::vector<BYTE>{8, 0, 9, 0}));
  Forget(other);
}

// One answer looks the printer's per-user key up once, yet each answer
// looks again: after the description moves the per-user root, the next
// answer of the same object reads the entry under the new root.
TEST_F(DevCapsTest, TheNextAnswerFollowsAMovedUserRoot) {
  Install(kModel);
  MakeUserKey();
  Load(Stand::CoreKind::HostBased);
  const std::u16string before = UserKey();
  EXPECT_EQ(Numbers(DC_PAPERS), (std::vector<WORD>{8, 9}));
  ASSERT_TRUE(ReadEntry(u"DC_PAPERS", u"Data"));
  Qvpf::CDxdFileInfo files(printer_);
  std::string host;
  DWORD error = 0;
  ASSERT_TRUE(Stand::ToHostPath(files.GetFile(0), &host, &error));
  std::string text = Stand::ReadFile(host);
  const std::string root = "*RegSubKey: \"QVPF\\QV Sample\"";
  const size_t at = text.find(root);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, root.size(), "*RegSubKey: \"QVPF\\QV Moved\"");
  Stand::WriteFile(host, text);
  ASSERT_NE(UserKey(), before);
  MakeUserKey();
  // The object's own copy is stale; the entry under the new root is fresh.
  Stand::AdvanceClock(11000);
  WriteEntry(u"DC_PAPERS", u"Data", REG_BINARY, {0x21, 0, 0x22, 0});
  WriteEntry(u"DC_PAPERS", u"Result", REG_DWORD, {2, 0, 0, 0});
  WriteEntry(u"DC_PAPERS", u"UpdateTime", REG_BINARY, Now());
  std::vector<BYTE> out(4);
  EXPECT_EQ(Ask(DC_PAPERS, out.data()).result, 2u);
  EXPECT_EQ(out, (std::vector<BYTE>{0x21, 0, 0x22, 0}));
}

TEST_F(DevCapsTest, AnEntryNeverServesAcrossTheHour) {
  Install(kModel);
  MakeUserKey();
  Load(Stand::CoreKind::HostBased);
  // 10:59:58 local time.
  SYSTEMTIME t{2026, 12, 2, 15, 10, 59, 58, 0};
  FILETIME ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&t, &ft));
  Stand::SetWallTime(ULONGLONG(ft.dwHighDateTime) << 32 | ft.dwLowDateTime);
  EXPECT_EQ(Numbers(DC_PAPERS), (std::vector<WORD>{8, 9}));
  WriteEntry(u"DC_PAPERS", u"Data", REG_BINARY, {0x21, 0, 0x22, 0});
  Stand::AdvanceClock(3000);
  std::vector<BYTE> out(4);
  EXPECT_EQ(Ask(DC_PAPERS, out.data()).result, 2u);
  EXPECT_EQ(out, (std::vector<BYTE>{8, 0, 9, 0}));
}

TEST_F(DevCapsTest, ACountAloneStoresTheResultButNoTime) {
  Install(kModel);
  MakeUserKey();
  Load(Stand::CoreKind::HostBased);
  EXPECT_EQ(Ask(DC_BINNAMES).result, 5u);
  std::vector<BYTE> result;
  ASSERT_TRUE(ReadEntry(u"DC_BINNAMES", u"Result", &result));
  EXPECT_EQ(result, (std::vector<BYTE>{5, 0, 0, 0}));
  EXPECT_FALSE(ReadEntry(u"DC_BINNAMES", u"Data"));
  EXPECT_FALSE(ReadEntry(u"DC_BINNAMES", u"UpdateTime"));
  // With the list stored too, the entry has its time.
  std::vector<BYTE> names(48 * 5);
  Ask(DC_BINNAMES, names.data());
  std::vector<BYTE> data, time;
  ASSERT_TRUE(ReadEntry(u"DC_BINNAMES", u"Data", &data));
  EXPECT_EQ(data, names);
  ASSERT_TRUE(ReadEntry(u"DC_BINNAMES", u"UpdateTime", &time));
  EXPECT_EQ(time, Now());
}

TEST_F(DevCapsTest, DuplexRefreshesItsTimeAndStoresNoData) {
  Install(kModel);
  MakeUserKey();
  Load(Stand::CoreKind::HostBased);
  EXPECT_EQ(Ask(DC_DUPLEX).result, 1u);
  std::vector<BYTE> first, second, result;
  ASSERT_TRUE(ReadEntry(u"DC_DUPLEX", u"UpdateTime", &first));
  EXPECT_EQ(first.size(), 16u);
  EXPECT_FALSE(ReadEntry(u"DC_DUPLEX", u"Data"));
  // Fresh: another object answers from the stored result.
  WriteEntry(u"DC_DUPLEX", u"Result", REG_DWORD, {0, 0, 0, 0});
  {
    auto other = LoadOther();
    ASSERT_TRUE(other);
    EXPECT_EQ(other->Ask(DC_DUPLEX).result, 0u);
    Forget(other);
  }
  Stand::AdvanceClock(11000);
  EXPECT_EQ(Ask(DC_DUPLEX).result, 1u);
  ASSERT_TRUE(ReadEntry(u"DC_DUPLEX", u"UpdateTime", &second));
  EXPECT_EQ(second, Now());
  EXPECT_NE(second, first);
  ASSERT_TRUE(ReadEntry(u"DC_DUPLEX", u"Result", &result));
  EXPECT_EQ(result, (std::vector<BYTE>{1, 0, 0, 0}));
}

TEST_F(DevCapsTest, DuplexAskedWithABufferCachesNothing) {
  Install(kModel);
  MakeUserKey();
  Load(Stand::CoreKind::HostBased);
  Stand::TakeDebugOutput();
  DWORD buffer = 0x77;
  EXPECT_EQ(Ask(DC_DUPLEX, &buffer).result, 1u);
  EXPECT_EQ(buffer, 0x77u);
  EXPECT_FALSE(ReadEntry(u"DC_DUPLEX", u"Result"));
  EXPECT_FALSE(ReadEntry(u"DC_DUPLEX", u"UpdateTime"));
  EXPECT_NE(Stand::TakeDebugOutput().find(u"CDevCaps::updateCache() warning!!"), std::u16string::npos);
}

TEST_F(DevCapsTest, AStaleOrDamagedEntryIsComputedAfresh) {
  struct Case {
    const char* what;
    int secondsLater;  // of the stored time
    int extraTimeBytes;
    std::vector<BYTE> data;
    bool served;
  };
  const std::vector<BYTE> fake = {0x21, 0, 0x22, 0};
  const Case cases[] = {
      {"fresh", 0, 0, fake, true},
      {"15-byte time", 0, -1, fake, false},
      {"17-byte time", 0, 1, fake, false},
      {"a time later than now", 5, 0, fake, false},
      // The list and its count were written by different queries.
      {"more items than the count", 0, 0, {0x21, 0, 0x22, 0, 0x23, 0}, false},
      {"fewer items than the count", 0, 0, {0x21, 0}, false},
  };
  Install(kModel);
  MakeUserKey();
  Load(Stand::CoreKind::HostBased);
  // Each case writes the whole entry anew; the clock does not move.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> time = Now(c.secondsLater);
    time.resize(time.size() + c.extraTimeBytes);
    WriteEntry(u"DC_PAPERS", u"Data", REG_BINARY, c.data);
    WriteEntry(u"DC_PAPERS", u"Result", REG_DWORD, {2, 0, 0, 0});
    WriteEntry(u"DC_PAPERS", u"UpdateTime", REG_BINARY, time);
    // Read by an object that has not seen the entry yet.
    auto other = LoadOther();
    ASSERT_TRUE(other);
    std::vector<BYTE> out(8, 0xEE);
    EXPECT_EQ(other->Ask(DC_PAPERS, out.data()).result, 2u);
    Forget(other);
    const std::vector<BYTE> head(out.begin(), out.begin() + 4), tail(out.begin() + 4, out.end());
    EXPECT_EQ(head, c.served ? fake : std::vector<BYTE>({8, 0, 9, 0}));
    EXPECT_EQ(tail, std::vector<BYTE>(4, 0xEE));
  }
}

TEST_F(DevCapsTest, ACachedCountWhoseListCannotExistIsComputedAfresh) {
  // Counts whose lists wrap 32 bits to the few bytes stored with them.
  struct Case {
    WORD capability;
    const char16_t* name;
    DWORD count;
    size_t bytes;
  };
  const Case cases[] = {{DC_PAPERS, u"DC_PAPERS", 0x80000001u, 2},
                        {DC_PAPERSIZE, u"DC_PAPERSIZE", 0x20000001u, 8},
                        {DC_BINS, u"DC_BINS", 0x80000002u, 4}};
  Install(kModel);
  MakeUserKey();
  Load(Stand::CoreKind::HostBased);
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.capability));
    auto first = LoadOther();
    ASSERT_TRUE(first);
    const DWORD computed = first->Ask(c.capability).result;
    Forget(first);
    ASSERT_LT(computed, 100u);
    WriteEntry(c.name, u"Data", REG_BINARY, std::vector<BYTE>(c.bytes, 0x21));
    WriteEntry(c.name, u"Result", REG_DWORD,
               {BYTE(c.count), BYTE(c.count >> 8), BYTE(c.count >> 16), BYTE(c.count >> 24)});
    WriteEntry(c.name, u"UpdateTime", REG_BINARY, Now(0));
    auto other = LoadOther();
    ASSERT_TRUE(other);
    EXPECT_EQ(other->Ask(c.capability).result, computed);
    Forget(other);
  }
}

TEST_F(DevCapsTest, WithoutThePrintersUserKeyNothingIsWritten) {
  Install(kModel);
  Load(Stand::CoreKind::HostBased);
  const std::u16string key = UserKey();
  HKEY h = nullptr;
  const bool existed = RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) == ERROR_SUCCESS;
  if (h) RegCloseKey(h);
  ASSERT_FALSE(existed);
  EXPECT_EQ(Numbers(DC_PAPERS), (std::vector<WORD>{8, 9}));
  EXPECT_EQ(Ask(DC_DUPLEX).result, 1u);
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h), ERROR_SUCCESS);
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\QVPF", 0, KEY_READ, &h), ERROR_SUCCESS);
}

// ---- the PostScript core ----

std::string Defaults(const std::vector<std::pair<std::string, std::string>>& values) {
  std::string text;
  for (const auto& [feature, option] : values)
    text += "*Feature: " + feature + "\n{\n    *DefaultOption: " + option + "\n}\n";
  return text;
}

// The settings the collation answer reads, as plug-in features of the test.
const char* const kCollateModel = R"(
*Feature: %MetafileSpooling
{
    *OEMDataType: TEMPORARY
    *InputType: PickOne
    *DefaultOption: False
    *Option: False
    {
        *Name: "No"
    }
    *Option: True
    {
        *Name: "Yes"
    }
}
*Feature: ElectronicSort
{
    *OEMDataType: TEMPORARY
    *InputType: PickOne
    *DefaultOption: On
    *Option: Off
    {
        *Name: "Off"
    }
    *Option: On
    {
        *Name: "On"
    }
}
*Feature: RamDisk
{
    *OEMDataType: TEMPORARY
    *InputType: PickOne
    *DefaultOption: False
    *Option: False
    {
        *Name: "No"
    }
    *Option: True
    {
        *Name: "Yes"
    }
}
*Feature: InstalledMemory
{
    *OEMDataType: TEMPORARY
    *InputType: PickOne
    *DefaultOption: M64
    *Option: M64
    {
        *Name: "64 MB"
    }
    *Option: M512
    {
        *Name: "512 MB"
    }
}
*ConstraintMacro: CM_InstalledMemory_NotEnough_forCollate
{
    *Return: LIST(M64)
}
)";

TEST_F(DevCapsTest, PapersOnThePostScriptCore) {
  // LETTER's own number names another spooler form, Legal (5).
  Install(std::string(kModel) + "*Feature: PaperSize\n{\n    *Option: LETTER\n    {\n        *dmPaperSize: 5\n    }\n}\n");
  // A country whose default paper is A4.
  Stand::SetLocaleValue(LOCALE_ICOUNTRY, u"44");
  Load(Stand::CoreKind::PostScript);
  DWORD count = 0;
  std::vector<BYTE> numbers = List(DC_PAPERS, 2, &count);
  EXPECT_EQ(Ask(DC_PAPERS).hr, static_cast<HRESULT>(0x0004DC01));
  std::vector<WORD> n(count);
  std::memcpy(n.data(), numbers.data(), 2 * count);
  EXPECT_EQ(n, (std::vector<WORD>{1, 5, 9, 256}));
  std::vector<BYTE> names = List(DC_PAPERNAMES, 128);
  ASSERT_EQ(names.size(), 4u * 128);
  EXPECT_EQ(Slot(names.data(), 64), u"Letter");
  EXPECT_EQ(Slot(names.data() + 128, 64), u"Legal");
  EXPECT_EQ(Slot(names.data() + 256, 64), u"A4");
  EXPECT_EQ(Slot(names.data() + 384, 64), u"Custom Size");
  std::vector<BYTE> sizes = List(DC_PAPERSIZE, 8);
  // The core's A4 is 595 x 842 points; the custom size takes the default
  // paper's dimension.
  EXPECT_EQ(Longs(sizes, 8), (std::vector<LONG>{2159, 2794, 2159, 3556, 2099, 2970, 2099, 2970}));
}

TEST_F(DevCapsTest, WithoutTheCustomSizeThePostScriptPapersComeOnTheNextQuery) {
  // A country whose default paper, "Letter", is no option name here: the
  // custom size has no dimension and the first query is left to the core.
  Install(kModel);
  Stand::SetLocaleValue(LOCALE_ICOUNTRY, u"1");
  Load(Stand::CoreKind::PostScript);
  EXPECT_EQ(Ask(DC_PAPERS).hr, E_NOTIMPL);
  EXPECT_EQ(Numbers(DC_PAPERS), (std::vector<WORD>{1, 9}));
}

TEST_F(DevCapsTest, WhatThePostScriptCoreAsksOfThePlugIn) {
  Install(std::string(kModel) + kCollateModel);
  Load(Stand::CoreKind::PostScript);
  EXPECT_EQ(Ask(DC_COLORDEVICE).hr, E_NOTIMPL);
  EXPECT_EQ(Ask(DC_BINS).hr, E_NOTIMPL);
  EXPECT_EQ(Ask(DC_NUP).hr, E_NOTIMPL);
  EXPECT_EQ(Ask(DC_DUPLEX).result, 1u);
  EXPECT_EQ(Ask(DC_STAPLE).result, 1u);
}

TEST_F(DevCapsTest, CollationOnThePostScriptCore) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> settings;
    DWORD expected;
  };
  const Case cases[] = {
      // Spooled as a metafile the core collates, whatever the memory.
      {{{"%MetafileSpooling", "True"}, {"ElectronicSort", "Off"}}, 1},
      {{{"ElectronicSort", "Off"}, {"InstalledMemory", "M512"}}, 0},
      {{{"InstalledMemory", "M512"}}, 1},
      // Too little memory: the disks decide.
      {{{"RamDisk", "False"}}, 0},
      {{{"RamDisk", "True"}, {"JobType", "NormalPrint"}}, 0},
      {{{"RamDisk", "True"}, {"JobType", "SecurePrint"}}, 1},
      {{{"HardDisk", "True"}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Defaults(c.settings));
    TearDown();
    SetUp();
    Install(std::string(kModel) + kCollateModel + Defaults(c.settings));
    Load(Stand::CoreKind::PostScript);
    const Answer a = Ask(DC_COLLATE);
    EXPECT_EQ(a.hr, S_OK);
    EXPECT_EQ(a.result, c.expected);
  }
}

// ---- a list that changes between the count and the list ----

// The application sizes its buffer from the count it was given; another
// user-interface object (another process of the same user) refreshes the
// entry in between with a longer list: here its device mode's paper is
// Letter, a spooler form no option has, so its list has three papers.
TEST_F(DevCapsTest, AListNeverOutgrowsTheCountTheCallerWasGiven) {
  struct Case {
    WORD index;
    size_t itemSize;
  };
  const Case cases[] = {{DC_PAPERS, 2}, {DC_PAPERSIZE, 8}, {DC_PAPERNAMES, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    TearDown();
    SetUp();
    Install(kModel);
    MakeUserKey();
    Load(Stand::CoreKind::HostBased);
    const Answer count = Ask(c.index);
    ASSERT_EQ(count.result, 2u);
    auto other = LoadOther();
    ASSERT_TRUE(other);
    other->Public()->dmPaperSize = DMPAPER_LETTER;
    std::vector<BYTE> theirs(3 * c.itemSize);
    ASSERT_EQ(other->Ask(c.index, theirs.data()).result, 3u);
    // Exactly as large as the count said, so that the sanitizer sees a
    // write beyond it; the guard shows it in any build.
    std::vector<BYTE> mine(2 * c.itemSize + 16, 0xEE);
    const Answer list = Ask(c.index, mine.data());
    EXPECT_EQ(list.hr, static_cast<HRESULT>(0x0004DC01));
    EXPECT_LE(list.result, 2u);
    EXPECT_EQ(std::vector<BYTE>(mine.end() - 16, mine.end()), std::vector<BYTE>(16, 0xEE));
    // A new count shows the longer list, and a buffer of that size gets it.
    const Answer again = Ask(c.index);
    std::vector<BYTE> all(again.result * c.itemSize + 16, 0xEE);
    EXPECT_EQ(Ask(c.index, all.data()).result, again.result);
    EXPECT_EQ(std::vector<BYTE>(all.end() - 16, all.end()), std::vector<BYTE>(16, 0xEE));
    Forget(other);
  }
}

// The same when the entry is written straight into the registry, and when
// this object's own answer was computed with the longer list.
TEST_F(DevCapsTest, AListFromTheRegistryNeverOutgrowsTheCount) {
  Install(kModel);
  MakeUserKey();
  Load(Stand::CoreKind::HostBased);
  EXPECT_EQ(Ask(DC_BINNAMES).result, 5u);
  std::vector<BYTE> six(48 * 6, 0x41);
  WriteEntry(u"DC_BINNAMES", u"Data", REG_BINARY, six);
  WriteEntry(u"DC_BINNAMES", u"Result", REG_DWORD, {6, 0, 0, 0});
  WriteEntry(u"DC_BINNAMES", u"UpdateTime", REG_BINARY, Now());
  std::vector<BYTE> mine(48 * 5 + 16, 0xEE);
  const Answer list = Ask(DC_BINNAMES, mine.data());
  EXPECT_EQ(list.result, 5u);
  EXPECT_EQ(std::vector<BYTE>(mine.end() - 16, mine.end()), std::vector<BYTE>(16, 0xEE));
  EXPECT_EQ(Slot(mine.data() + 96, 24).substr(0, 8), u"Tray One");
}

// The count came from a fresh entry of another object (two papers); by the
// list query the entry is stale and this object's own device mode gives
// three: the buffer still gets two.
TEST_F(DevCapsTest, AComputedListIsCutToTheCountTheCallerWasGiven) {
  Install(kModel);
  MakeUserKey();
  Load(Stand::CoreKind::HostBased);
  auto other = LoadOther();
  ASSERT_TRUE(other);
  std::vector<BYTE> theirs(2 * 2);
  ASSERT_EQ(other->Ask(DC_PAPERS, theirs.data()).result, 2u);
  Public()->dmPaperSize = DMPAPER_LETTER;
  ASSERT_EQ(Ask(DC_PAPERS).result, 2u);
  Stand::AdvanceClock(11000);
  std::vector<BYTE> mine(2 * 2 + 16, 0xEE);
  EXPECT_EQ(Ask(DC_PAPERS, mine.data()).result, 2u);
  EXPECT_EQ(Words(mine, 2), (std::vector<WORD>{8, 9}));
  EXPECT_EQ(std::vector<BYTE>(mine.end() - 16, mine.end()), std::vector<BYTE>(16, 0xEE));
  // Asked again, the count is this object's own.
  EXPECT_EQ(Numbers(DC_PAPERS), (std::vector<WORD>{8, 9, 1}));
  Forget(other);
}

// The extents are their result: a pointer passed with them is neither read
// nor written, computed or cached.
TEST_F(DevCapsTest, TheExtentsNeverTouchTheOutputPointer) {
  Install(kModel);
  MakeUserKey();
  Load(Stand::CoreKind::HostBased);
  for (WORD index : {WORD(DC_MINEXTENT), WORD(DC_MAXEXTENT)}) {
    SCOPED_TRACE(index);
    const DWORD expected = Ask(index).result;
    std::vector<BYTE> out(8, 0xEE);
    EXPECT_EQ(Ask(index, out.data()).result, expected);
    EXPECT_EQ(Ask(index, out.data()).result, expected);
    EXPECT_EQ(out, std::vector<BYTE>(8, 0xEE));
    std::vector<BYTE> data;
    EXPECT_FALSE(ReadEntry(index == DC_MINEXTENT ? u"DC_MINEXTENT" : u"DC_MAXEXTENT", u"Data", &data))
        << data.size();
  }
}

}  // namespace
