/*
 * Runs the two core-backed device models, and the container that holds models, against simulated
 * PostScript and host-based print cores built from small description texts. The fixture builds
 * both cores and borrows a helper pointer from each; a test wraps a pointer in a model, or passes
 * none, and compares the results. Fault switches make chosen helper calls raise, which shows both
 * which calls turn a fault into E_FAIL and which answers never reach the core. The switches act
 * outside any one model, so a test that goes on to use the core has to switch them off first.
 */
#include "model/DeviceModel_GpdPpd.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model/DeviceModelContainer.h"
#include "stand/machine.h"
#include "stand/printcore.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "storage/CurrentUserRegAccess.h"

namespace {

using namespace Qvpf;
using Stand::HelperCall;

// Each feature here has a part in the favourites tests: Duplex is a public device-mode name,
// Option1 sits in the InstallableOptions group, and PageSize and Stapling are the ones a favourite
// keeps. Labels such as Page Size differ from their keywords, so a display name can be told from a
// feature name.
const char* const kPpd =
    "*PPD-Adobe: \"4.3\"\n"
    "*ModelName: \"QV PS Test\"\n"
    "*ColorDevice: True\n"
    "*OpenUI *PageSize/Page Size: PickOne\n"
    "*DefaultPageSize: Letter\n"
    "*PageSize Letter/Letter: \"<</PageSize [612 792]>>setpagedevice\"\n"
    "*PageSize A4/A4: \"<</PageSize [595 842]>>setpagedevice\"\n"
    "*CloseUI: *PageSize\n"
    "*OpenUI *Duplex/Two-Sided: PickOne\n"
    "*DefaultDuplex: None\n"
    "*Duplex None/Off: \"\"\n"
    "*Duplex DuplexNoTumble/Long Edge: \"\"\n"
    "*CloseUI: *Duplex\n"
    "*OpenUI *Stapling/Staple: PickOne\n"
    "*DefaultStapling: Off\n"
    "*Stapling Off/Off: \"\"\n"
    "*Stapling On/On: \"\"\n"
    "*CloseUI: *Stapling\n"
    "*OpenGroup: InstallableOptions/Installed Options\n"
    "*OpenUI *Option1/Duplex Unit: Boolean\n"
    "*DefaultOption1: True\n"
    "*Option1 True/Installed: \"\"\n"
    "*Option1 False/Not Installed: \"\"\n"
    "*CloseUI: *Option1\n"
    "*CloseGroup: InstallableOptions\n";

// Orientation is a public device-mode name and Resolution is not, so the favourites of the
// host-based model must drop the first and keep the second.
const char* const kGpd =
    "*GPDFileVersion: \"1.0\"\n"
    "*ModelName: \"QV Laser Test\"\n"
    "*Feature: Orientation\n{\n *Name: \"Orientation\"\n *DefaultOption: PORTRAIT\n"
    " *Option: PORTRAIT { *Name: \"Portrait\" }\n *Option: LANDSCAPE_CC90 { *Name: \"Landscape\" }\n}\n"
    "*Feature: Resolution\n{\n *Name: \"Resolution\"\n *DefaultOption: R600\n"
    " *Option: R600 { *Name: \"600 dpi\" }\n *Option: R1200 { *Name: \"1200 dpi\" }\n}\n";

// EXPECT_TRUE does not end the function, so a description that fails to load comes back as null
// with its error text logged; the caller has to check.
std::unique_ptr<Stand::PrintCore> MakeCore(Stand::CoreKind kind) {
  std::string error;
  auto core = Stand::PrintCore::FromText(kind, kind == Stand::CoreKind::PostScript ? kPpd : kGpd, &error);
  EXPECT_TRUE(core) << error;
  return core;
}

// Returns a borrowed pointer: the reference that QueryInterface adds is given back at once, so the
// result is good only while the core object lives, and callers must not release it.
template <class Helper>
Helper* As(Stand::PrintCore& core, const IID& iid) {
  void* p = nullptr;
  EXPECT_EQ(core.Helper()->QueryInterface(iid, &p), S_OK);
  static_cast<IUnknown*>(p)->Release();  // the core keeps its own reference
  return static_cast<Helper*>(p);
}

class CoreModelTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ps_ = MakeCore(Stand::CoreKind::PostScript);
    uni_ = MakeCore(Stand::CoreKind::HostBased);
    // The lines below dereference both cores, so a failed load has to stop the set-up here.
    ASSERT_TRUE(ps_ && uni_);
    psHelper_ = As<IPrintCoreHelperPS>(*ps_, IID_IPrintCoreHelperPS);
    uniHelper_ = As<IPrintCoreHelperUni>(*uni_, IID_IPrintCoreHelperUni);
  }
  // These own the cores behind the two raw helper pointers. They last as long as the fixture, so
  // they outlive the models, which are locals of the test bodies.
  std::unique_ptr<Stand::PrintCore> ps_, uni_;
  IPrintCoreHelperPS* psHelper_ = nullptr;
  IPrintCoreHelperUni* uniHelper_ = nullptr;
};

TEST_F(CoreModelTest, AnAccessViolationInTheCoreBecomesFailure) {
  for (bool postScript : {true, false}) {
    SCOPED_TRACE(postScript);
    std::unique_ptr<CDeviceModel_GpdPpd> model;
    if (postScript)
      model = std::make_unique<CDeviceModel_Ppd>(psHelper_);
    else
      model = std::make_unique<CDeviceModel_Gpd>(uniHelper_);
    const char* feature = postScript ? "PageSize" : "Resolution";
    const char* option = postScript ? "A4" : "R1200";
    PCSTR current = nullptr;
    DWORD written = 0, result = 0;
    PRINT_FEATURE_OPTION pair{feature, option};

    // Two switches cover four model calls: the GetOption fault also hits GetOptionFromDevmode, and
    // the SetOptions fault also hits the single-pair SetOption.
    Stand::SetHelperFault(HelperCall::GetOption, true);
    Stand::SetHelperFault(HelperCall::SetOptions, true);
    EXPECT_EQ(model->GetOption(feature, &current), E_FAIL);
    EXPECT_EQ(model->GetOptionFromDevmode(nullptr, 0, feature, &current), E_FAIL);
    EXPECT_EQ(model->SetOption(pair, &result), E_FAIL);
    EXPECT_EQ(model->SetOptions(nullptr, 0, TRUE, &pair, 1, &written, &result), E_FAIL);
    // The other calls are not guarded: the fault reaches the caller.
    Stand::SetHelperFault(HelperCall::EnumFeatures, true);
    PCSTR* names = nullptr;
    DWORD count = 0;
    EXPECT_THROW(model->EnumFeatures(&names, &count), Stand::AccessViolation);

    // The same model object is used again once the faults are off, which proves that an earlier
    // failure leaves no lasting mark on it. Clearing them also lets the second round of the loop
    // start clean.
    Stand::SetHelperFault(HelperCall::GetOption, false);
    Stand::SetHelperFault(HelperCall::SetOptions, false);
    Stand::SetHelperFault(HelperCall::EnumFeatures, false);
    // The result pointer is optional, and null is passed here to show it.
    ASSERT_EQ(model->SetOption(pair, nullptr), S_OK);
    ASSERT_EQ(model->GetOption(feature, &current), S_OK);
    EXPECT_STREQ(current, option);
  }
}

TEST_F(CoreModelTest, PercentNamesGetTheirDisplayNameLocally) {
  CDeviceModel_Ppd model(psHelper_);
  // Any call into the core would raise.
  Stand::SetHelperFault(HelperCall::GetFeatureAttribute, true);
  Stand::SetHelperFault(HelperCall::GetOptionAttribute, true);
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  ASSERT_EQ(model.GetFeatureAttribute("%PagePerSheet", "DisplayName", &type, &value, &size), S_OK);
  // The first pointer is kept and read again after the next call: a later answer must neither
  // overwrite nor move an earlier one.
  const BYTE* feature = value;
  EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(value)), u"%PagePerSheet");
  EXPECT_EQ(type, 6u);
  // The size is in bytes and counts the terminator: 13 characters plus one, times 2 bytes, is 28.
  EXPECT_EQ(size, 28u);
  ASSERT_EQ(model.GetOptionAttribute("%PagePerSheet", "4", "DisplayName", &type, &value, &size), S_OK);
  EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(value)), u"4");
  EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(feature)), u"%PagePerSheet");
  // The local answer needs both a leading percent sign and the DisplayName keyword. With only one
  // of them the call goes to the core, and attribute calls are not guarded, so the fault comes
  // through.
  EXPECT_THROW(model.GetFeatureAttribute("PageSize", "DisplayName", &type, &value, &size), Stand::AccessViolation);
  EXPECT_THROW(model.GetFeatureAttribute("%PagePerSheet", "OpenUIType", &type, &value, &size),
               Stand::AccessViolation);

  Stand::SetHelperFault(HelperCall::GetFeatureAttribute, false);
  ASSERT_EQ(model.GetFeatureAttribute("PageSize", "DisplayName", &type, &value, &size), S_OK);
  // The label comes from the PageSize line of kPpd and arrives as wide text.
  EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(value)), u"Page Size");
}

TEST_F(CoreModelTest, FavoriteFeaturesLeaveOutPublicNamesAndInstallables) {
  CDeviceModel_Ppd model(psHelper_);
  // The old entry must be gone afterwards, so the call replaces the list and does not append to
  // it.
  std::vector<std::string> names{"stale"};
  ASSERT_TRUE(model.GetFavoriteFeatures(names));
  std::vector<std::string> all;
  PCSTR* list = nullptr;
  DWORD count = 0;
  ASSERT_EQ(model.EnumFeatures(&list, &count), S_OK);
  // The expected list is what the core enumerates minus the two excluded names, so the comparison
  // checks the order as well as the content.
  for (DWORD i = 0; i < count; ++i)
    if (std::strcmp(list[i], "Duplex") != 0 && std::strcmp(list[i], "Option1") != 0) all.push_back(list[i]);
  EXPECT_EQ(names, all);
  EXPECT_NE(std::find(names.begin(), names.end(), "Stapling"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "PageSize"), names.end());

  CDeviceModel_Ppd unbound(nullptr);
  EXPECT_FALSE(unbound.GetFavoriteFeatures(names));
  // A failed call still empties the list that the earlier success had filled.
  EXPECT_TRUE(names.empty());
}

TEST_F(CoreModelTest, HostBasedModelAnswersNoAttribute) {
  CDeviceModel_Gpd model(uniHelper_);
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  EXPECT_EQ(model.GetFeatureAttribute("Orientation", "DisplayName", &type, &value, &size), E_FAIL);
  // The local answer for percent names belongs to CDeviceModel_Ppd; here even such a name fails.
  EXPECT_EQ(model.GetFeatureAttribute("%Anything", "DisplayName", &type, &value, &size), E_FAIL);
  EXPECT_EQ(model.GetOptionAttribute("Orientation", "PORTRAIT", "DisplayName", &type, &value, &size), E_FAIL);
  EXPECT_EQ(model.GetGlobalAttribute("ModelName", &type, &value, &size), E_FAIL);
  // The host-based model's favourites are all its features but the public ones.
  std::vector<std::string> names;
  ASSERT_TRUE(model.GetFavoriteFeatures(names));
  EXPECT_EQ(std::find(names.begin(), names.end(), "Orientation"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Resolution"), names.end());
}

TEST_F(CoreModelTest, WithoutHelperEveryHelperCallFails) {
  CDeviceModel_Ppd ps(nullptr);
  CDeviceModel_Gpd uni(nullptr);
  // Both models go through the base pointer, so the attribute calls reach each class's own
  // override while the rest run the shared code.
  for (CDeviceModel_GpdPpd* m : std::initializer_list<CDeviceModel_GpdPpd*>{&ps, &uni}) {
    PCSTR* list = nullptr;
    PCSTR option = nullptr;
    PCWSTR font = nullptr;
    DWORD count = 0, written = 0, result = 0, type = 0, size = 0;
    PBYTE value = nullptr;
    PRINT_FEATURE_OPTION pair{"PageSize", "A4"};
    EXPECT_EQ(m->EnumFeatures(&list, &count), E_FAIL);
    EXPECT_EQ(m->EnumOptions("PageSize", &list, &count), E_FAIL);
    EXPECT_EQ(m->GetOption("PageSize", &option), E_FAIL);
    EXPECT_EQ(m->SetOption(pair, &result), E_FAIL);
    EXPECT_EQ(m->SetOptions(nullptr, 0, FALSE, &pair, 1, &written, &result), E_FAIL);
    EXPECT_EQ(m->GetFontSubstitution(u"Arial", &font), E_FAIL);
    EXPECT_EQ(m->SetFontSubstitution(u"Arial", u"Helvetica"), E_FAIL);
    EXPECT_EQ(m->GetFeatureAttribute("PageSize", "DisplayName", &type, &value, &size), E_FAIL);
    EXPECT_EQ(m->GetGlobalAttribute("ColorDevice", &type, &value, &size), E_FAIL);
  }
  // Attaching a helper later makes the same object usable.
  ps.AttachPostScriptCore(psHelper_);
  // CDeviceModel_Gpd overrides only the host-based attach, so this PostScript attach leaves its
  // helper null and its read below still fails.
  uni.AttachPostScriptCore(psHelper_);
  PCSTR option = nullptr;
  EXPECT_EQ(ps.GetOption("PageSize", &option), S_OK);
  EXPECT_EQ(uni.GetOption("PageSize", &option), E_FAIL);
}

TEST_F(CoreModelTest, FavoriteRoundTripThroughTheUserKey) {
  std::string src = Machine() + "/driver-source";
  Stand::WriteFile(src + "/driver.ini", "[Driver]\nName=QV Core Driver\nDriver=qvgr.dll\nConfigFile=qvui.dll\n");
  for (const char* f : {"qvgr.dll", "qvui.dll"}) Stand::WriteFile(src + "/" + f, f);
  Stand::PrinterInstall p;
  p.name = u"QV Core";
  p.driverFolder = src;
  p.attributes = 0x40;
  ASSERT_EQ(Stand::InstallPrinter(p), DWORD(ERROR_SUCCESS));
  HANDLE printer = nullptr;
  // A separate string is needed because OpenPrinterW takes a non-const name.
  std::u16string name = p.name;
  PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, &d));

  CDeviceModel_Ppd model(psHelper_);
  ASSERT_EQ(model.SetOption({"Stapling", "On"}, nullptr), S_OK);
  ASSERT_EQ(model.SetOption({"Duplex", "DuplexNoTumble"}, nullptr), S_OK);
  // A save with no name or no printer must leave nothing under the Fav subkey; the read below
  // checks this before the first real save.
  model.SaveToFavorite(printer, u"");
  model.SaveToFavorite(nullptr, u"Fav");
  std::u16string subkey, text;
  MakeFavoriteSubKeyName(subkey, u"Fav");
  EXPECT_FALSE(GetPrinterUserString(printer, subkey, u"Stapling", text));
  model.SaveToFavorite(printer, u"Fav");
  ASSERT_TRUE(GetPrinterUserString(printer, subkey, u"Stapling", text));
  EXPECT_EQ(text, u"On");
  // Duplex was set above as well, but it is a public device-mode name and so is not part of a
  // favourite.
  EXPECT_FALSE(GetPrinterUserString(printer, subkey, u"Duplex", text));

  // Moves the option away from the saved value; otherwise the final check would pass even if
  // loading did nothing.
  ASSERT_EQ(model.SetOption({"Stapling", "Off"}, nullptr), S_OK);
  model.LoadFromFavorite(printer, u"Fav");
  PCSTR option = nullptr;
  ASSERT_EQ(model.GetOption("Stapling", &option), S_OK);
  EXPECT_STREQ(option, "On");
  ClosePrinter(printer);
}

TEST_F(CoreModelTest, ContainerKeepsTheFirstCoreModel) {
  CDeviceModelContainer container;
  EXPECT_FALSE(container.IsHostBasedCore());
  EXPECT_EQ(container.GetModel(kModelCore), nullptr);
  container.CreatePostScriptModel(psHelper_);
  CDeviceModel* first = container.GetModel(kModelCore);
  ASSERT_NE(dynamic_cast<CDeviceModel_Ppd*>(first), nullptr);
  // The core index is already taken, so this second creation changes neither the model nor the
  // answer of IsHostBasedCore.
  container.CreateHostBasedModel(uniHelper_);
  EXPECT_EQ(container.GetModel(kModelCore), first);
  EXPECT_FALSE(container.IsHostBasedCore());
  // Rebinding swaps the helper, never the model.
  container.RebindPostScriptModel(nullptr);
  EXPECT_EQ(container.GetModel(kModelCore), first);
  PCSTR option = nullptr;
  EXPECT_EQ(first->GetOption("PageSize", &option), E_FAIL);
  container.RebindPostScriptModel(psHelper_);
  EXPECT_EQ(first->GetOption("PageSize", &option), S_OK);

  DEVMODEW a{}, b{};
  container.RebindPublicModel(&a);
  CDeviceModel* pub = container.GetModel(kModelPublic);
  ASSERT_NE(pub, nullptr);
  container.RebindPublicModel(&b);
  EXPECT_EQ(container.GetModel(kModelPublic), pub);
  ASSERT_EQ(pub->SetOption({"Copies", "5"}, nullptr), S_OK);
  // The write lands in the structure bound last, and the zero left in the first one shows that the
  // model has let go of it.
  EXPECT_EQ(b.dmCopies, 5);
  EXPECT_EQ(a.dmCopies, 0);

  // An occupied index keeps its model; the offered one is not leaked.
  container.SetModel(kModelPublic, new CDeviceModel_Gpd(uniHelper_));
  EXPECT_EQ(container.GetModel(kModelPublic), pub);
  container.RebindPlugInModel(nullptr);  // no model 0: nothing happens
  EXPECT_EQ(container.CreatePlugInModel(nullptr, nullptr, nullptr), E_FAIL);
  // The failed creation leaves the plug-in index empty rather than holding a half-built model.
  EXPECT_EQ(container.GetModel(kModelPlugIn), nullptr);

  container.Clear();
  EXPECT_EQ(container.GetModel(kModelCore), nullptr);
  // Clear frees the core index, so the other kind of core can now take the place it was refused
  // above.
  container.CreateHostBasedModel(uniHelper_);
  EXPECT_TRUE(container.IsHostBasedCore());
}

}  // namespace
