#include <cstring>

#include "stand/printcore.h"
#include "stand/testing.h"
#include "test_plugin.h"
#include "win/spool.h"

namespace devmode_test {
namespace {

using qvtest::PluginPart;
using Stand::CoreKind;
using Stand::PrintCore;

std::unique_ptr<PrintCore> Sample(CoreKind kind) {
  std::string error;
  auto core = PrintCore::FromFile(
      kind, std::string(QV_PRINTCORE_TESTDATA) + (kind == CoreKind::HostBased ? "/sample.gpd" : "/sample.ppd"), &error);
  EXPECT_TRUE(core) << error;
  return core;
}

DEVMODEW* Dm(std::vector<BYTE>& b) { return reinterpret_cast<DEVMODEW*>(b.data()); }

PluginPart PartOf(const std::vector<BYTE>& dm, size_t coreSize) {
  PluginPart p;
  std::memcpy(&p, dm.data() + sizeof(DEVMODEW) + coreSize, sizeof p);
  return p;
}

HANDLE const kPrinter = reinterpret_cast<HANDLE>(0x1234);
HANDLE const kModule = reinterpret_cast<HANDLE>(0x5678);

class DevmodeTest : public Stand::MachineTest, public ::testing::WithParamInterface<CoreKind> {};

// Load -> publish -> size -> default -> convert -> merge, on both cores.
TEST_P(DevmodeTest, PluginSeesTheCoresCallsAndLayout) {
  CoreKind kind = GetParam();
  auto core = Sample(kind);
  ASSERT_TRUE(core);
  core->SetPrinter(kPrinter, kModule, u"QV Test Printer");
  qvtest::TestUiPlugin plugin;
  plugin.kind = kind;
  ASSERT_EQ(core->Attach(&plugin), S_OK);

  const Stand::PluginInfo& info = core->Plugin();
  EXPECT_FALSE(info.render);
  EXPECT_EQ(info.signature, qvtest::kPluginSignature);
  EXPECT_EQ(info.version, qvtest::kPluginVersion);
  EXPECT_EQ(info.requestedHelpers, DWORD(OEMPUBLISH_IPRINTCOREHELPER));
  EXPECT_EQ(info.publishResults, (std::vector<HRESULT>{S_OK, S_OK}));
  EXPECT_EQ(info.privateSize, sizeof(PluginPart));
  EXPECT_EQ(plugin.postScript, kind == CoreKind::PostScript);
  EXPECT_EQ(plugin.helper, static_cast<IUnknown*>(core->Helper()));
  EXPECT_EQ(plugin.coreUI, core->CoreUI());
  ASSERT_EQ(plugin.calls.size(), 1u);
  EXPECT_EQ(plugin.calls[0].mode, DWORD(OEMDM_SIZE));
  EXPECT_EQ(plugin.calls[0].param.cbSize, sizeof(OEMDMPARAM));
  EXPECT_EQ(plugin.calls[0].param.hPrinter, kPrinter);
  EXPECT_EQ(plugin.calls[0].param.hModule, kModule);
  EXPECT_EQ(plugin.calls[0].param.pdriverobj, static_cast<PVOID>(core->UiObject()));

  // Default: public part, core part with its size word, plug-in part.
  std::vector<BYTE> def;
  ASSERT_EQ(core->DefaultDevmode(&def), S_OK);
  size_t coreSize = core->PrivateSize();
  EXPECT_EQ(coreSize, Stand::CorePrivateSize(kind, kind == CoreKind::HostBased ? 5 : 6));
  ASSERT_EQ(def.size(), sizeof(DEVMODEW) + coreSize + sizeof(PluginPart));
  EXPECT_EQ(Dm(def)->dmSize, sizeof(DEVMODEW));
  EXPECT_EQ(Dm(def)->dmDriverExtra, coreSize + sizeof(PluginPart));
  EXPECT_EQ(std::u16string(Dm(def)->dmDeviceName), u"QV Test Printer");
  size_t sizeWord = kind == CoreKind::HostBased ? 8 : 114;
  WORD word;
  std::memcpy(&word, def.data() + sizeof(DEVMODEW) + sizeWord, 2);
  EXPECT_EQ(word, coreSize);
  EXPECT_EQ(qvtest::LocatePrivateDevmode(Dm(def), kind), def.data() + sizeof(DEVMODEW) + coreSize);
  PluginPart part = PartOf(def, coreSize);
  EXPECT_EQ(part.header.dwSignature, qvtest::kPluginSignature);
  EXPECT_EQ(part.value1, qvtest::kDefaultValue1);
  ASSERT_EQ(plugin.calls.size(), 2u);
  const qvtest::DevModeCall& dflt = plugin.calls[1];
  EXPECT_EQ(dflt.mode, DWORD(OEMDM_DEFAULT));
  EXPECT_EQ(dflt.param.cbBufSize, sizeof(PluginPart));
  EXPECT_TRUE(dflt.outLocated);  // the part goes where the size word points

  // Convert: an outside copy with changed plug-in values and paper.
  std::vector<BYTE> app = def;
  PluginPart changed = part;
  changed.value1 = 0xABCDEF01;
  std::memcpy(app.data() + sizeof(DEVMODEW) + coreSize, &changed, sizeof changed);
  Dm(app)->dmFields |= DM_ORIENTATION;
  Dm(app)->dmOrientation = DMORIENT_LANDSCAPE;
  std::vector<BYTE> conv;
  ASSERT_EQ(core->ConvertDevmode(Dm(app), app.size(), &conv), S_OK);
  ASSERT_EQ(plugin.calls.back().mode, DWORD(OEMDM_CONVERT));
  EXPECT_TRUE(plugin.calls.back().inLocated);
  EXPECT_TRUE(plugin.calls.back().outLocated);
  EXPECT_EQ(PartOf(conv, coreSize).value1, 0xABCDEF01u);
  EXPECT_EQ(Dm(conv)->dmOrientation, DMORIENT_LANDSCAPE);

  // Merge into the converted one.
  changed.value2 = 0x0BADF00D;
  std::memcpy(app.data() + sizeof(DEVMODEW) + coreSize, &changed, sizeof changed);
  ASSERT_EQ(core->MergeDevmode(Dm(app), app.size(), &conv), S_OK);
  ASSERT_EQ(plugin.calls.back().mode, DWORD(OEMDM_MERGE));
  EXPECT_TRUE(plugin.calls.back().inLocated);
  EXPECT_TRUE(plugin.calls.back().outLocated);
  EXPECT_EQ(PartOf(conv, coreSize).value2, 0x0BADF00Du);
  std::memcpy(&word, conv.data() + sizeof(DEVMODEW) + sizeWord, 2);
  EXPECT_EQ(word, coreSize);

  plugin.ReleaseHelpers();
  core->Detach();
  EXPECT_EQ(plugin.refs(), 1u);
}

INSTANTIATE_TEST_SUITE_P(BothCores, DevmodeTest, ::testing::Values(CoreKind::HostBased, CoreKind::PostScript));

class DevmodeCallsTest : public Stand::MachineTest {};

TEST_F(DevmodeCallsTest, MergeTakesPublicFieldsIntoCoreOptions) {
  qvtest::TestUiPlugin plugin;  // outlives the core, which releases it
  auto core = Sample(CoreKind::HostBased);
  ASSERT_EQ(core->Attach(&plugin), S_OK);
  std::vector<BYTE> current;
  ASSERT_EQ(core->DefaultDevmode(&current), S_OK);
  // An application's bare public device mode asking for A4 and long-edge duplex.
  DEVMODEW app{};
  app.dmSize = sizeof(DEVMODEW);
  app.dmFields = DM_PAPERSIZE | DM_DUPLEX;
  app.dmPaperSize = DMPAPER_A4;
  app.dmDuplex = DMDUP_VERTICAL;
  size_t calls = plugin.calls.size();
  ASSERT_EQ(core->MergeDevmode(&app, sizeof app, &current), S_OK);
  EXPECT_EQ(plugin.calls.size(), calls);  // no plug-in part to merge
  PCSTR o;
  ASSERT_EQ(core->Helper()->GetOption(Dm(current), DWORD(current.size()), "PaperSize", &o), S_OK);
  EXPECT_STREQ(o, "A4");
  ASSERT_EQ(core->Helper()->GetOption(Dm(current), DWORD(current.size()), "Duplex", &o), S_OK);
  EXPECT_STREQ(o, "VERTICAL");
  EXPECT_EQ(PartOf(current, core->PrivateSize()).value1, qvtest::kDefaultValue1);
  plugin.ReleaseHelpers();
}

// A paper code that is none of the description's papers but a form of the
// printer's forms database (a user's form) is printed on the user-defined
// size and keeps its code, name and size through a merge, a taking of the
// public fields and a setting of another feature; a code the forms database
// does not hold is replaced by the description's paper, as before.
TEST_F(DevmodeCallsTest, AFormOfTheFormsDatabaseStaysThePaper) {
  HANDLE server = nullptr;
  ASSERT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
  DWORD needed = 0, count = 0;
  EnumFormsW(server, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(EnumFormsW(server, 1, buffer.data(), needed, &needed, &count));
  std::u16string name = u"Poster 200x300";
  FORM_INFO_1W form{0, name.data(), SIZEL{200000, 300000}, RECTL{0, 0, 200000, 300000}};
  ASSERT_TRUE(AddFormW(server, 1, reinterpret_cast<BYTE*>(&form)));
  const short code = static_cast<short>(count + 1);  // after the built-in forms
  auto core = Sample(CoreKind::HostBased);
  core->SetPrinter(server, kModule, u"QV Test Printer");
  struct Case {
    short code;
    const char* option;
    short kept;
    const char16_t* formName;
    short width, length;
  } cases[] = {
      {code, "CUSTOMSIZE", code, u"Poster 200x300", 2000, 3000},
      {DMPAPER_A3, "CUSTOMSIZE", DMPAPER_A3, u"A3", 2970, 4200},  // a built-in form the description lacks
      {static_cast<short>(code + 1), "LETTER", DMPAPER_LETTER, u"Letter", 2159, 2794},  // no such form
      {DMPAPER_A4, "A4", DMPAPER_A4, u"A4", 2100, 2970},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::vector<BYTE> dm;
    ASSERT_EQ(core->DefaultDevmode(&dm), S_OK);
    DEVMODEW app{};
    app.dmSize = sizeof(DEVMODEW);
    app.dmFields = DM_PAPERSIZE;
    app.dmPaperSize = c.code;
    ASSERT_EQ(core->MergeDevmode(&app, sizeof app, &dm), S_OK);
    auto check = [&](const char* how) {
      SCOPED_TRACE(how);
      PCSTR o = nullptr;
      ASSERT_EQ(core->Helper()->GetOption(Dm(dm), DWORD(dm.size()), "PaperSize", &o), S_OK);
      EXPECT_STREQ(o, c.option);
      EXPECT_EQ(Dm(dm)->dmPaperSize, c.kept);
      EXPECT_EQ(std::u16string(Dm(dm)->dmFormName), c.formName);
      EXPECT_EQ(Dm(dm)->dmPaperWidth, c.width);
      EXPECT_EQ(Dm(dm)->dmPaperLength, c.length);
    };
    check("merged");
    ASSERT_EQ(core->TakePublicFields(Dm(dm), dm.size()), S_OK);
    check("taken");
    // The code written behind the helpers' back (as a plug-in does), then
    // another feature set: the form stays.
    Dm(dm)->dmPaperSize = c.code;
    PRINT_FEATURE_OPTION duplex{"Duplex", "VERTICAL"};
    ASSERT_EQ(core->Helper()->SetOptions(Dm(dm), DWORD(dm.size()), TRUE, &duplex, 1, nullptr, nullptr), S_OK);
    check("another feature set");
  }
  // Choosing a paper of the description replaces the form.
  std::vector<BYTE> dm;
  ASSERT_EQ(core->DefaultDevmode(&dm), S_OK);
  Dm(dm)->dmPaperSize = code;
  PRINT_FEATURE_OPTION a4{"PaperSize", "A4"};
  ASSERT_EQ(core->Helper()->SetOptions(Dm(dm), DWORD(dm.size()), TRUE, &a4, 1, nullptr, nullptr), S_OK);
  EXPECT_EQ(Dm(dm)->dmPaperSize, DMPAPER_A4);
  EXPECT_EQ(std::u16string(Dm(dm)->dmFormName), u"A4");
  // A form's code that the device mode does not mark is not asked for.
  ASSERT_EQ(core->DefaultDevmode(&dm), S_OK);
  DEVMODEW unmarked{};
  unmarked.dmSize = sizeof(DEVMODEW);
  unmarked.dmFields = DM_DUPLEX;
  unmarked.dmPaperSize = code;
  unmarked.dmDuplex = DMDUP_VERTICAL;
  ASSERT_EQ(core->MergeDevmode(&unmarked, sizeof unmarked, &dm), S_OK);
  EXPECT_EQ(Dm(dm)->dmPaperSize, DMPAPER_LETTER);
  EXPECT_EQ(std::u16string(Dm(dm)->dmFormName), u"Letter");
  // Without a printer there is no forms database to ask.
  auto alone = Sample(CoreKind::HostBased);
  ASSERT_EQ(alone->DefaultDevmode(&dm), S_OK);
  DEVMODEW app{};
  app.dmSize = sizeof(DEVMODEW);
  app.dmFields = DM_PAPERSIZE;
  app.dmPaperSize = code;
  ASSERT_EQ(alone->MergeDevmode(&app, sizeof app, &dm), S_OK);
  EXPECT_EQ(Dm(dm)->dmPaperSize, DMPAPER_LETTER);
  ClosePrinter(server);
}

// The user-defined size written into the public part behind the helpers'
// back (as a plug-in writes its custom size: the code, the size and their
// bits) stays the paper, with its size, when any other feature is set on
// that device mode, alone or with others; a paper the call names replaces it.
TEST_F(DevmodeCallsTest, TheUserDefinedSizeStaysThePaperWhenAnotherFeatureIsSet) {
  auto core = Sample(CoreKind::HostBased);
  struct Case {
    std::vector<PRINT_FEATURE_OPTION> pairs;
    const char* paper;
    short code, width, length;
  } cases[] = {
      {{{"Duplex", "VERTICAL"}}, "CUSTOMSIZE", DMPAPER_USER, 2000, 3000},
      {{{"Orientation", "LANDSCAPE_CC90"}}, "CUSTOMSIZE", DMPAPER_USER, 2000, 3000},
      {{{"Resolution", "dpi300"}}, "CUSTOMSIZE", DMPAPER_USER, 2000, 3000},
      {{{"MediaType", "TRANSPARENCY"}}, "CUSTOMSIZE", DMPAPER_USER, 2000, 3000},
      {{{"Duplex", "HORIZONTAL"}, {"MediaType", "TRANSPARENCY"}}, "CUSTOMSIZE", DMPAPER_USER, 2000, 3000},
      {{{"Duplex", "VERTICAL"}, {"PaperSize", "A4"}}, "A4", DMPAPER_A4, 2100, 2970},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pairs[0].pszFeature);
    std::vector<BYTE> dm;
    ASSERT_EQ(core->DefaultDevmode(&dm), S_OK);
    DEVMODEW* d = Dm(dm);
    d->dmPaperSize = DMPAPER_USER;
    d->dmPaperWidth = 2000;
    d->dmPaperLength = 3000;
    d->dmFields = (d->dmFields | DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH) & ~DM_FORMNAME;
    ASSERT_EQ(core->Helper()->SetOptions(d, DWORD(dm.size()), FALSE, c.pairs.data(), DWORD(c.pairs.size()), nullptr,
                                         nullptr),
              S_OK);
    PCSTR o = nullptr;
    ASSERT_EQ(core->Helper()->GetOption(d, DWORD(dm.size()), "PaperSize", &o), S_OK);
    EXPECT_STREQ(o, c.paper);
    EXPECT_EQ(d->dmPaperSize, c.code);
    EXPECT_TRUE(d->dmFields & DM_PAPERSIZE);
    EXPECT_EQ(d->dmPaperWidth, c.width);
    EXPECT_EQ(d->dmPaperLength, c.length);
    for (const PRINT_FEATURE_OPTION& p : c.pairs) {
      ASSERT_EQ(core->Helper()->GetOption(d, DWORD(dm.size()), p.pszFeature, &o), S_OK);
      EXPECT_STREQ(o, p.pszOption) << p.pszFeature;
    }
  }
}

// A public field written behind the helpers' back: the core's settings take
// it, the fields that follow them are written again, the plug-in is not
// called and its part stays as it was.
TEST_F(DevmodeCallsTest, TakingPublicFieldsInPlace) {
  qvtest::TestUiPlugin plugin;
  auto core = Sample(CoreKind::HostBased);
  ASSERT_EQ(core->Attach(&plugin), S_OK);
  std::vector<BYTE> dm;
  ASSERT_EQ(core->DefaultDevmode(&dm), S_OK);
  const std::vector<BYTE> pluginPart(dm.begin() + sizeof(DEVMODEW) + core->PrivateSize(), dm.end());
  Dm(dm)->dmPaperSize = DMPAPER_A4;
  Dm(dm)->dmPaperWidth = 1000;      // not the paper's: written again
  Dm(dm)->dmFormName[0] = u'X';
  const size_t calls = plugin.calls.size();
  ASSERT_EQ(core->TakePublicFields(Dm(dm), dm.size()), S_OK);
  EXPECT_EQ(plugin.calls.size(), calls);
  PCSTR o;
  ASSERT_EQ(core->Helper()->GetOption(Dm(dm), DWORD(dm.size()), "PaperSize", &o), S_OK);
  EXPECT_STREQ(o, "A4");
  EXPECT_EQ(Dm(dm)->dmPaperWidth, 2100);
  EXPECT_EQ(std::u16string(Dm(dm)->dmFormName), u"A4");
  EXPECT_EQ(std::vector<BYTE>(dm.begin() + sizeof(DEVMODEW) + core->PrivateSize(), dm.end()), pluginPart);

  // Not a device mode of this core, or too short for its part: refused.
  DEVMODEW bare{};
  bare.dmSize = sizeof bare;
  bare.dmFields = DM_PAPERSIZE;
  EXPECT_EQ(core->TakePublicFields(&bare, sizeof bare), E_INVALIDARG);
  EXPECT_EQ(core->TakePublicFields(Dm(dm), sizeof(DEVMODEW)), E_INVALIDARG);
  EXPECT_EQ(core->TakePublicFields(nullptr, 0), E_INVALIDARG);
  plugin.ReleaseHelpers();
}

TEST_F(DevmodeCallsTest, BadIncomingDevmodesAreRefusedOrIgnored) {
  qvtest::TestUiPlugin plugin;
  auto core = Sample(CoreKind::PostScript);
  plugin.kind = CoreKind::PostScript;
  ASSERT_EQ(core->Attach(&plugin), S_OK);
  std::vector<BYTE> def;
  ASSERT_EQ(core->DefaultDevmode(&def), S_OK);
  std::vector<BYTE> out;
  // Driver extra running past the buffer, a dmSize too short for dmFields.
  EXPECT_EQ(core->ConvertDevmode(Dm(def), def.size() - 1, &out), E_INVALIDARG);
  std::vector<BYTE> shortDm = def;
  Dm(shortDm)->dmSize = 40;
  EXPECT_EQ(core->ConvertDevmode(Dm(shortDm), shortDm.size(), &out), E_INVALIDARG);
  EXPECT_EQ(core->ConvertDevmode(nullptr, 0, &out), E_INVALIDARG);
  // A plug-in header claiming more than the driver extra holds: no CONVERT.
  std::vector<BYTE> bad = def;
  DWORD huge = 0x10000;
  std::memcpy(bad.data() + sizeof(DEVMODEW) + core->PrivateSize(), &huge, 4);
  size_t calls = plugin.calls.size();
  ASSERT_EQ(core->ConvertDevmode(Dm(bad), bad.size(), &out), S_OK);
  EXPECT_EQ(plugin.calls.size(), calls + 1);  // only the DEFAULT the conversion starts from
  EXPECT_EQ(plugin.calls.back().mode, DWORD(OEMDM_DEFAULT));
  EXPECT_EQ(PartOf(out, core->PrivateSize()).value1, qvtest::kDefaultValue1);
  // Merging into something that is not this core's full device mode.
  std::vector<BYTE> notOurs = def;
  notOurs.pop_back();
  EXPECT_EQ(core->MergeDevmode(Dm(def), def.size(), &notOurs), E_INVALIDARG);
  plugin.ReleaseHelpers();
}

TEST_F(DevmodeCallsTest, RenderPluginGetsDriverAndCoreHelper) {
  qvtest::TestRenderPlugin plugin;
  auto core = Sample(CoreKind::HostBased);
  ASSERT_EQ(core->Attach(&plugin), S_OK);
  EXPECT_TRUE(core->Plugin().render);
  EXPECT_EQ(core->Plugin().publishResults, (std::vector<HRESULT>{S_OK, S_OK}));
  EXPECT_EQ(plugin.driver, core->DriverUni());
  EXPECT_EQ(static_cast<IPrintCoreHelper*>(plugin.helper), core->Helper());
  BYTE data[] = {0x1B, 'E', 0};
  EXPECT_EQ(plugin.FilterGraphics(nullptr, data, 3), S_OK);
  EXPECT_EQ(core->SpoolData(), std::string("\x1B"
                                           "E\0",
                                           3));
  std::vector<BYTE> def;
  ASSERT_EQ(core->DefaultDevmode(&def), S_OK);
  EXPECT_EQ(plugin.modes, (std::vector<DWORD>{OEMDM_SIZE, OEMDM_DEFAULT}));
  plugin.ReleaseHelpers();
}

TEST_F(DevmodeCallsTest, PluginThatRefusesHelpersGetsOnlyTheUiHelper) {
  qvtest::TestUiPlugin plugin;  // outlives the core, which releases it
  auto core = Sample(CoreKind::HostBased);
  plugin.requestedHelpers = 0;
  ASSERT_EQ(core->Attach(&plugin), S_OK);
  EXPECT_EQ(core->Plugin().publishResults, (std::vector<HRESULT>{S_OK}));
  EXPECT_EQ(plugin.helper, nullptr);
  EXPECT_EQ(plugin.coreUI, core->CoreUI());
  plugin.ReleaseHelpers();
}

// A PostScript description's resolutions are the public print quality and
// vertical resolution, its colour models the public colour (grey
// monochrome); a colour model that shares the colour value with another
// keeps being the chosen one when the public fields are taken again.
TEST(PostScriptPublicFields, ResolutionAndColourModelFollowTheChoice) {
  std::string error;
  auto core = PrintCore::FromText(CoreKind::PostScript,
                                  "*OpenUI *Resolution/Resolution: PickOne\n"
                                  "*DefaultResolution: 600dpi\n"
                                  "*Resolution 300dpi/300 dpi: \"<</HWResolution [300 300]>>setpagedevice\"\n"
                                  "*Resolution 600dpi/600 dpi: \"<</HWResolution [600 600]>>setpagedevice\"\n"
                                  "*Resolution 600x1200dpi/600 x 1200 dpi: \"<</HWResolution [600 1200]>>setpagedevice\"\n"
                                  "*CloseUI: *Resolution\n"
                                  "*OpenUI *ColorModel/Color Mode: PickOne\n"
                                  "*DefaultColorModel: CMYK\n"
                                  "*ColorModel CMYK/Color: \"<</ProcessColorModel /DeviceCMYK>>setpagedevice\"\n"
                                  "*ColorModel RGB/RGB: \"<</ProcessColorModel /DeviceRGB>>setpagedevice\"\n"
                                  "*ColorModel Gray/Grayscale: \"<</ProcessColorModel /DeviceGray>>setpagedevice\"\n"
                                  "*CloseUI: *ColorModel\n",
                                  &error);
  ASSERT_TRUE(core) << error;
  std::vector<BYTE> dm;
  ASSERT_EQ(core->DefaultDevmode(&dm), S_OK);
  EXPECT_EQ(Dm(dm)->dmPrintQuality, 600);
  EXPECT_EQ(Dm(dm)->dmYResolution, 600);
  EXPECT_EQ(Dm(dm)->dmColor, DMCOLOR_COLOR);
  EXPECT_TRUE(Dm(dm)->dmFields & DM_COLOR);
  struct Case {
    const char* feature;
    const char* option;
    short quality, y, color;
  } cases[] = {
      {"Resolution", "300dpi", 300, 300, DMCOLOR_COLOR},
      {"Resolution", "600x1200dpi", 600, 1200, DMCOLOR_COLOR},
      {"ColorModel", "Gray", 600, 1200, DMCOLOR_MONOCHROME},
      {"ColorModel", "RGB", 600, 1200, DMCOLOR_COLOR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.feature) + " " + c.option);
    PRINT_FEATURE_OPTION pair{c.feature, c.option};
    ASSERT_EQ(core->Helper()->SetOptions(Dm(dm), DWORD(dm.size()), TRUE, &pair, 1, nullptr, nullptr), S_OK);
    ASSERT_EQ(core->TakePublicFields(Dm(dm), dm.size()), S_OK);
    EXPECT_EQ(Dm(dm)->dmPrintQuality, c.quality);
    EXPECT_EQ(Dm(dm)->dmYResolution, c.y);
    EXPECT_EQ(Dm(dm)->dmColor, c.color);
    PCSTR o = nullptr;
    ASSERT_EQ(core->Helper()->GetOption(Dm(dm), DWORD(dm.size()), c.feature, &o), S_OK);
    EXPECT_STREQ(o, c.option);
  }
}

// A PostScript description's duplex options are the public duplex mode. A
// mode written into the public part alone (as a plug-in's favourite or an
// application does) is what the core reads, and setting another feature
// keeps it.
TEST(PostScriptPublicFields, TheDuplexModeIsThePublicFieldBothWays) {
  std::string error;
  auto core = PrintCore::FromText(CoreKind::PostScript,
                                  "*OpenUI *Duplex/Two-Sided: PickOne\n"
                                  "*DefaultDuplex: None\n"
                                  "*Duplex None/Off: \"<</Duplex false>>setpagedevice\"\n"
                                  "*Duplex DuplexNoTumble/Long Edge: \"<</Duplex true /Tumble false>>setpagedevice\"\n"
                                  "*Duplex DuplexTumble/Short Edge: \"<</Duplex true /Tumble true>>setpagedevice\"\n"
                                  "*CloseUI: *Duplex\n"
                                  "*OpenUI *Collate/Collate: Boolean\n"
                                  "*DefaultCollate: False\n"
                                  "*Collate False/Off: \"\"\n"
                                  "*Collate True/On: \"\"\n"
                                  "*CloseUI: *Collate\n",
                                  &error);
  ASSERT_TRUE(core) << error;
  std::vector<BYTE> dm;
  ASSERT_EQ(core->DefaultDevmode(&dm), S_OK);
  EXPECT_EQ(Dm(dm)->dmDuplex, DMDUP_SIMPLEX);
  EXPECT_TRUE(Dm(dm)->dmFields & DM_DUPLEX);
  struct Case {
    const char* option;
    short mode;
  } const cases[] = {{"DuplexNoTumble", DMDUP_VERTICAL}, {"DuplexTumble", DMDUP_HORIZONTAL}, {"None", DMDUP_SIMPLEX}};
  PCSTR o = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    PRINT_FEATURE_OPTION pair{"Duplex", c.option};
    ASSERT_EQ(core->Helper()->SetOptions(Dm(dm), DWORD(dm.size()), TRUE, &pair, 1, nullptr, nullptr), S_OK);
    EXPECT_EQ(Dm(dm)->dmDuplex, c.mode);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("written alone: ") + c.option);
    Dm(dm)->dmDuplex = c.mode;
    ASSERT_EQ(core->Helper()->GetOption(Dm(dm), DWORD(dm.size()), "Duplex", &o), S_OK);
    EXPECT_STREQ(o, c.option);
    PRINT_FEATURE_OPTION collate{"Collate", "True"};
    ASSERT_EQ(core->Helper()->SetOptions(Dm(dm), DWORD(dm.size()), TRUE, &collate, 1, nullptr, nullptr), S_OK);
    EXPECT_EQ(Dm(dm)->dmDuplex, c.mode);
    ASSERT_EQ(core->Helper()->GetOption(Dm(dm), DWORD(dm.size()), "Duplex", &o), S_OK);
    EXPECT_STREQ(o, c.option);
  }
}

}  // namespace

}  // namespace devmode_test
