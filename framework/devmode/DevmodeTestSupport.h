// Shared pieces of the device-mode tests: a printer installed with a
// description of our own, a scripted core helper and a small public-field
// model.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "description/DxdLoader.h"
#include "devmode/DMLiteAccess.h"
#include "stand/machine.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "windows.h"

namespace QvpfTest {

// The core's options by feature; SetOptions records each pair.
class FakeCoreHelper : public IPrintCoreHelperUni {
 public:
  // One store serves both directions: SetOptions writes the map that GetOption reads, so a value
  // set by the code under test is what it reads back next.
  std::map<std::string, std::string> options;
  std::vector<std::pair<std::string, std::string>> sets;
  // Holds one entry per recorded pair, not per call, so resolveFlags[i] belongs to sets[i].
  std::vector<BOOL> resolveFlags;
  std::vector<std::string> refused;  // features whose SetOptions fails
  // What EnumOptions lists per feature; a feature not here is not listed.
  std::map<std::string, std::vector<PCSTR>> listed;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The count is constant and Release deletes nothing, so whoever creates the helper owns it and
  // must keep it alive while others hold the pointer.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // The returned pointer aims into the string held in options, so it is good only until that
  // feature is set again or removed. For an unknown feature *option is left untouched.
  HRESULT STDMETHODCALLTYPE GetOption(const DEVMODEW*, DWORD, PCSTR feature, PCSTR* option) override {
    auto it = options.find(feature);
    if (it == options.end()) return E_INVALIDARG;
    *option = it->second.c_str();
    return S_OK;
  }
  // Pairs are applied in order and a refused one stops the call without undoing those before it.
  // With pairs A, B, C and B refused, A stays in sets and options, C is never looked at, and
  // written and result keep their old values.
  HRESULT STDMETHODCALLTYPE SetOptions(DEVMODEW*, DWORD, BOOL resolve, const PRINT_FEATURE_OPTION* pairs, DWORD count,
                                       DWORD* written, DWORD* result) override {
    for (DWORD i = 0; i < count; ++i) {
      for (const auto& r : refused)
        if (r == pairs[i].pszFeature) return E_INVALIDARG;
      sets.emplace_back(pairs[i].pszFeature, pairs[i].pszOption);
      resolveFlags.push_back(resolve);
      options[pairs[i].pszFeature] = pairs[i].pszOption;
    }
    if (written) *written = count;
    if (result) *result = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumConstrainedOptions(const DEVMODEW*, DWORD, PCSTR, PCSTR**, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE WhyConstrained(const DEVMODEW*, DWORD, PCSTR, PCSTR, const PRINT_FEATURE_OPTION**,
                                           DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumFeatures(PCSTR**, DWORD*) override { return E_NOTIMPL; }
  // Hands out the vector's own storage, so listed must not change while a caller uses the list. A
  // feature listed with an empty vector gives S_OK and a count of 0, unlike an unlisted one.
  HRESULT STDMETHODCALLTYPE EnumOptions(PCSTR feature, PCSTR** list, DWORD* count) override {
    auto it = listed.find(feature);
    if (it == listed.end()) return E_NOTIMPL;
    *list = it->second.data();
    *count = DWORD(it->second.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFontSubstitution(PCWSTR, PCWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFontSubstitution(PCWSTR, PCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateInstanceOfMSXMLObject(REFCLSID, IUnknown*, DWORD, REFIID, LPVOID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateGDLSnapshot(DEVMODEW*, DWORD, DWORD, IStream**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateDefaultGDLSnapshot(DWORD, IStream**) override { return E_NOTIMPL; }
};

// "Copies" (dmCopies) and "InputBin" (dmDefaultSource) as numbers,
// "ColorMode" (dmColor) as "Mono"/"Color".
class SmallPublicModel : public Qvpf::IPublicFieldModel {
 public:
  // Any dmColor other than 1 reads as "Color", 0 included. An unknown feature fails and leaves
  // option as it was.
  HRESULT GetOptionFromDevmode(DEVMODEW* dm, const std::string& feature, std::string& option) override {
    if (!dm) return E_INVALIDARG;
    if (feature == "Copies")
      option = std::to_string(dm->dmCopies);
    else if (feature == "InputBin")
      option = std::to_string(dm->dmDefaultSource);
    else if (feature == "ColorMode")
      option = dm->dmColor == 1 ? "Mono" : "Color";
    else
      return E_FAIL;
    return S_OK;
  }
  // Writes the value alone and leaves dmFields as it was. "Copies" and "InputBin" need numeric
  // text, because std::stoi throws on anything it cannot convert.
  HRESULT SetOptionInDevmode(DEVMODEW* dm, const std::string& feature, const std::string& option) override {
    if (!dm) return E_INVALIDARG;
    if (feature == "Copies")
      dm->dmCopies = static_cast<SHORT>(std::stoi(option));
    else if (feature == "InputBin")
      dm->dmDefaultSource = static_cast<SHORT>(std::stoi(option));
    else if (feature == "ColorMode")
      dm->dmColor = option == "Mono" ? 1 : 2;
    else
      return E_FAIL;
    return S_OK;
  }
  // ColorMode alone has a list of names; the two numeric features fail here although they can be
  // read and set.
  HRESULT EnumOptions(const std::string& feature, std::vector<std::string>& options) override {
    if (feature != "ColorMode") return E_FAIL;
    options = {"Mono", "Color"};
    return S_OK;
  }
  static std::unique_ptr<Qvpf::IPublicFieldModel> Make() { return std::make_unique<SmallPublicModel>(); }
};

// A fresh machine with printer "QV Test" whose driver carries `dxd` as its
// description and, when given, a .cfg and a .dxdm file.
class DevmodeTest : public Stand::MachineTest {
 protected:
  // The maker is a process-wide setting, so TearDown has to take it back or later tests would
  // still get this model.
  void SetUp() override {
    MachineTest::SetUp();
    Qvpf::SetPublicFieldModelMaker(&SmallPublicModel::Make);
  }
  // The printer handle is closed before the base class takes the machine down, the reverse of the
  // order in which they were set up.
  void TearDown() override {
    Qvpf::SetPublicFieldModelMaker(nullptr);
    if (printer_) ClosePrinter(printer_);
    printer_ = nullptr;
    MachineTest::TearDown();
  }
  // Writes the driver folder, installs the printer, opens it and then looks up its description
  // through the open handle, so the steps cannot be reordered. A failed ASSERT returns from
  // Install alone; the calling test runs on unless it checks for the failure itself.
  void Install(const std::string& dxd, const std::string& cfg = "", bool withDxdm = false) {
    const std::string folder = Machine() + "/src-driver";
    // Grows with the files really written, so DependentFiles never names an absent .cfg or .dxdm.
    std::string list = "qvtest.dxd";
    Stand::WriteFile(folder + "/qvtest.dxd", dxd);
    if (!cfg.empty()) {
      Stand::WriteFile(folder + "/qvtest.cfg", cfg);
      list += ", qvtest.cfg";
    }
    if (withDxdm) {
      // The .dxdm file is created empty; a test gets its presence, not any content.
      Stand::WriteFile(folder + "/qvtest.dxdm", "");
      list += ", qvtest.dxdm";
    }
    Stand::WriteFile(folder + "/core.dll", "x");
    Stand::WriteFile(folder + "/ui.dll", "x");
    Stand::WriteFile(
        folder + "/driver.ini",
        "[Driver]\nName=QV Test Driver\nDriver=core.dll\nConfigFile=ui.dll\nDependentFiles=" + list + "\n");
    Stand::PrinterInstall p;
    p.name = u"QV Test";
    p.driverFolder = folder;
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    // OpenPrinterW takes a non-const name, hence a local string instead of the literal.
    std::u16string name = u"QV Test";
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, &d));
    description_ = Qvpf::CDXDSingleton::GetInstance()->GetDescription(printer_);
    ASSERT_NE(description_, nullptr);
  }
  // The installed driver's folder (Windows path, with a trailing backslash).
  std::u16string DriverFolder() const { return description_->GetFolder(); }

  HANDLE printer_ = nullptr;
  // Borrowed from the CDXDSingleton instance and not released here; null until Install has
  // succeeded, so DriverFolder must not be called earlier.
  Qvpf::CDeviceDescription_PlugIn_bin* description_ = nullptr;
};

// The body goes in verbatim and must end with its own newline to keep the closing brace on a
// separate line: name "A" and body "x\n" give "*Feature: A\n{\nx\n}\n".
inline std::string Feature(const std::string& name, const std::string& body) {
  return "*Feature: " + name + "\n{\n" + body + "}\n";
}

}  // namespace QvpfTest
