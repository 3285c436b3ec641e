// Fixture of the paper and tray adapter tests: the description-driven test
// model on an installed printer, so the forms database lists real spooler
// and local forms; model-level keywords and the model id item from maps.
#pragma once

#include <gmock/gmock.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devdata/DdmTestModel.h"
#include "paper/Form.h"
#include "stand/machine.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "storage/CurrentUserRegAccess.h"
#include "util/StringUtil.h"

namespace Qvpf::DdmTest {

// Item 5137 answered from a number, or not at all.
class ModelIdItem : public CDdmAdapter {
 public:
  // Keeps a pointer to the number and reads it at each call, so a test can change the model after
  // the adapter is registered.
  ModelIdItem(IDeviceModelMgr& manager, const LONG* model) : CDdmAdapter(manager, kDecimalInteger), model_(model) {}
  void GetIDs(std::vector<WORD>& ids) override { ids.push_back(5137); }
  HRESULT GetInt(const DEVMODEW*, DWORD, WORD, LONG* value) override {
    // A negative number makes the read fail and leaves the caller's value as it was.
    if (*model_ < 0) return E_FAIL;
    *value = *model_;
    return S_OK;
  }

 private:
  // Borrowed, not owned; Register points it at the fixture's `model`.
  const LONG* model_;
};

class DdmPaperTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    // The base class goes first because Install writes its files below the machine's folder.
    Stand::MachineTest::SetUp();
    printer_ = Install();
    keywords = {{"*MaxCommonForm:", "20"}, {"*MaxLocalForm:", "20"}};
    using ::testing::An;
    // ON_CALL sets default answers without expecting any call, and a test may still override them.
    // The lambdas capture the fixture and look into the maps when called, so later changes to
    // `keywords` or `manager.settings` take effect at once.
    ON_CALL(manager, GetPrinter()).WillByDefault(::testing::Invoke([this] { return printer_; }));
    ON_CALL(manager, GetGlobalAttribute(An<const std::string&>(), An<std::string&>()))
        .WillByDefault(::testing::Invoke([this](const std::string& k, std::string& v) -> HRESULT {
          auto it = keywords.find(k);
          if (it == keywords.end()) return E_FAIL;
          v = it->second;
          return S_OK;
        }));
    ON_CALL(manager, GetValue(An<PCSTR>(), An<PCSTR*>()))
        .WillByDefault(::testing::Invoke([this](PCSTR f, PCSTR* o) -> HRESULT {
          // The caller receives a pointer into the map's own string, which holds only until that
          // setting is changed or removed.
          auto it = manager.settings.find(f);
          if (it == manager.settings.end()) return E_FAIL;
          *o = it->second.c_str();
          return S_OK;
        }));
  }
  void TearDown() override {
    // The handle is given back while the test machine still stands; it is null when the printer
    // could not be opened.
    if (printer_) ClosePrinter(printer_);
    Stand::MachineTest::TearDown();
  }

  // The adapter under test, and item 5137 when a model is set.
  template <class Adapter>
  void Register() {
    // The manager takes ownership of both adapters. Item 5137 is registered in any case and simply
    // fails while `model` is negative.
    manager.AddAdapter(std::make_unique<Adapter>(manager));
    manager.AddAdapter(std::make_unique<ModelIdItem>(manager, &model));
  }

  // Spooler forms of the user, in this order, in micrometres.
  void AddSpoolerForm(const std::u16string& name, LONG width, LONG length) {
    // FORM_INFO_1W wants a writable name, hence the copy. The printable area is the whole sheet;
    // an A4 form would be 210000 by 297000.
    std::u16string n = name;
    FORM_INFO_1W f{FORM_USER, n.data(), SIZEL{width, length}, RECTL{0, 0, width, length}};
    ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(&f)));
    CForm::GetInstance(&manager)->Reload();
  }
  void AddLocalForm(const std::u16string& name, LONG width, LONG length) {
    // The path has to match the "*RegSubKey:" that Install writes into paper.dxd. The form name is
    // put in hex to serve as the last part of the key.
    CCurrentUserRegAccess key(u"Software\\QVPF\\Paper Test\\CustomForms\\" + WideToHexString(name));
    ASSERT_TRUE(key.SetDword(u"FormWidth", width));
    ASSERT_TRUE(key.SetDword(u"FormLength", length));
    CForm::GetInstance(&manager)->Reload();
  }
  // The keyword under which a listed form is a paper option.
  std::string FormKeyword(size_t position) {
    // Positions count from 0 through the spooler's forms and then the local ones, the order that
    // ListForms uses; a position past the end gives an empty keyword.
    std::vector<PaperFormInfo> forms;
    CForm::GetInstance(&manager)->GetForms(forms, kFormsCommon | kFormsLocal, false);
    return position < forms.size() ? forms[position].Keyword : std::string();
  }

  // Returns `start` when the read leaves the value alone, so a test of a failing item can compare
  // with -99 to see that nothing was written.
  LONG Get(WORD id, HRESULT expected = S_OK, LONG start = -99) {
    LONG value = start;
    EXPECT_EQ(manager.GetItemInteger(nullptr, 0, id, &value), expected) << "item " << id;
    return value;
  }
  std::vector<LONG> Values(WORD id, bool expected = true) {
    std::vector<LONG> values;
    EXPECT_EQ(manager.GetItemValueList(id, values), expected) << "item " << id;
    return values;
  }

  TestManager manager;
  std::map<std::string, std::string> keywords;
  LONG model = -1;  // item 5137; negative: unreadable

 private:
  // Installs a driver of placeholder files and opens its printer. It uses EXPECT throughout
  // because GoogleTest's ASSERT macros work only in functions returning void; after a failure the
  // handle may therefore be null.
  HANDLE Install() {
    const std::string folder = Machine() + "/src-paper";
    Stand::WriteFile(folder + "/paper.dxd", "*RegSubKey: \"QVPF\\Paper Test\"\n");
    Stand::WriteFile(folder + "/core.dll", "x");
    Stand::WriteFile(folder + "/ui.dll", "x");
    Stand::WriteFile(folder + "/driver.ini",
                     "[Driver]\nName=QV Paper Driver\nDriver=core.dll\nConfigFile=ui.dll\nDependentFiles=paper.dxd\n");
    Stand::PrinterInstall p;
    p.name = u"Paper";
    p.driverFolder = folder;
    EXPECT_EQ(Stand::InstallPrinter(p), 0u);
    HANDLE h = nullptr;
    std::u16string name = p.name;
    EXPECT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
    return h;
  }

  HANDLE printer_ = nullptr;
};

// `extra` goes in front of the options, so its keywords belong to the feature itself: options A
// and B with "*DdmMap: 5" give that line first, then the two "*Option:" lines.
inline std::string Options(const std::string& name, const std::vector<std::string>& options,
                           const std::string& extra = "") {
  std::string body = extra;
  for (const std::string& o : options) body += "*Option: " + o + "\n";
  return Feature(name, body);
}

// Options with their "*DdmMap:" numbers (negative: none).
inline std::string Numbered(const std::string& name, const std::vector<std::pair<std::string, int>>& options,
                            const std::string& extra = "") {
  std::string body = extra;
  for (const auto& [option, number] : options) {
    body += "*Option: " + option + "\n";
    // Zero is a real number and is written; only a negative one leaves the option without a block.
    if (number >= 0) body += "{\n*DdmMap: " + std::to_string(number) + "\n}\n";
  }
  return Feature(name, body);
}

}  // namespace Qvpf::DdmTest
