/*
 * Installs printers on the simulated machine and loads their descriptions through the spooler
 * calls the plug-in uses. Install writes the driver's files, installs the printer, opens it and
 * places the plug-in in its driver folder, which must happen before a load because the ".cfg" is
 * looked for beside the plug-in. The tests cover a full sample, the choice among several files,
 * missing parts and the choice of the model's section.
 */
#include "DeviceDescription.h"

#include <gtest/gtest.h>

#include <vector>

#include "DddItems.h"
#include "DddTestSupport.h"
#include "PlatformServices.h"
#include "RenderModule.h"
#include "stand/spooler.h"

namespace Rk::Test {
namespace {

// Counts the calls of the trace switch hook, and so tells whether a load found a customisation
// file. SetUp resets it for each test.
int g_traceReads = 0;
int CountTraceRead() { return ++g_traceReads; }

struct File {
  std::string name;
  std::string bytes;
};

class DeviceDescriptionTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    g_traceReads = 0;
    SetTraceSwitchHook(&CountTraceRead);
  }
  void TearDown() override {
    // The hook and the printer handles are given up while the simulated machine still exists.
    SetTraceSwitchHook(nullptr);
    for (HANDLE h : printers_) ClosePrinter(h);
    Stand::MachineTest::TearDown();
  }

  HANDLE Open(const std::u16string& name) {
    HANDLE h = nullptr;
    // A copy, because OpenPrinterW takes a pointer to text that is not const.
    std::u16string n = name;
    EXPECT_TRUE(OpenPrinterW(n.data(), &h, nullptr));
    printers_.push_back(h);
    return h;
  }

  // A printer whose dependent files are `files` in this order; the plug-in
  // module sits in its driver folder.
  HANDLE Install(const std::vector<File>& files) {
    const std::string folder = Machine() + "/src-driver";
    std::string list;
    for (const File& f : files) {
      Stand::WriteFile(folder + "/" + f.name, f.bytes);
      // The order of the names in this list is the order in which FindDddFileName sees them.
      list += (list.empty() ? "" : ", ") + f.name;
    }
    Stand::WriteFile(folder + "/core.dll", "x");
    Stand::WriteFile(folder + "/ui.dll", "x");
    Stand::WriteFile(folder + "/driver.ini",
                     "[Driver]\nName=QV Test Driver\nDriver=core.dll\nConfigFile=ui.dll\nDependentFiles=" + list + "\n");
    Stand::PrinterInstall p;
    p.name = u"P1";
    p.driverFolder = folder;
    EXPECT_EQ(Stand::InstallPrinter(p), 0u);
    HANDLE h = Open(u"P1");
    PlaceInDriverFolder(h);
    return h;
  }

  // A function of its own returning void, because the ASSERT macros cannot be used in one that
  // returns a handle.
  void PlaceInDriverFolder(HANDLE printer) {
    folder_ = PlacePlugInInDriverFolder(printer);
    ASSERT_FALSE(folder_.empty());
  }

  // With companion false the ".cdd" is left out, which makes a driver whose main file has no
  // partner.
  static std::vector<File> PairFiles(const std::string& stem, const std::string& model, bool companion = true) {
    W::Pair p;
    p.modelSection = model;
    std::string m, c;
    p.Build(m, c);
    std::vector<File> files{{stem + ".ddd", m}};
    if (companion) files.push_back({stem + ".cdd", c});
    return files;
  }

  std::u16string folder_;
  std::vector<HANDLE> printers_;
};

TEST_F(DeviceDescriptionTest, SamplePrinterLoadsWithItsCustomisation) {
  Stand::PrinterInstall install;
  install.name = u"QV Sample";
  install.driverFolder = QV_SAMPLE_PRINTER_DIR;
  ASSERT_EQ(Stand::InstallPrinter(install), 0u);
  HANDLE printer = Open(u"QV Sample");
  PlaceInDriverFolder(printer);

  WCHAR* path = FindDddFileName(printer);
  EXPECT_EQ(Wide(path), folder_ + u"qvsample.ddd");
  GlobalFree(path);
  DeviceDescription* d = LoadDeviceDescription(printer);
  ASSERT_NE(d, nullptr);
  // The job's driver comment names the file the pair was opened from.
  EXPECT_EQ(Wide(d->mainPath), folder_ + u"qvsample.ddd");
  int status = -1;
  WCHAR* model = GetModelSectionName(d, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Wide(model), u"QV Sample Driver");
  GlobalFree(model);
  WCHAR* cfg = GetCustomizationFilePath(d);
  EXPECT_EQ(Wide(cfg), folder_ + u"qvsample.cfg");
  GlobalFree(cfg);

  // The model's section of qvsample.cfg: the hard disk enforced on and
  // dimmed, grey by default; the lists in the reverse of reading order.
  ASSERT_NE(d->overlay, nullptr);
  ASSERT_EQ(d->overlay->entryCount, 2);
  EXPECT_EQ(d->overlay->entries[0].id, 4099);
  EXPECT_EQ(d->overlay->entries[0].value, 1u);
  EXPECT_EQ(d->overlay->entries[0].flags, 2 | 8);
  EXPECT_EQ(d->overlay->entries[1].id, 270);
  EXPECT_EQ(d->overlay->entries[1].value, 1u);
  EXPECT_EQ(d->overlay->entries[1].flags, 1);
  EXPECT_NE(d->forms, nullptr);
  EXPECT_EQ(g_traceReads, 1);

  // Paper names come from the sample's string module beside the plug-in.
  WORD letter = 1, kind = 0;
  void* answer = nullptr;
  // The paper is asked for by its id, passed as a WORD with its size. The answer is a record and
  // goes back through FreeDddRecord, while the default value below is a plain block for
  // GlobalFree.
  ASSERT_EQ(GetDddItemValue(1, d->main, d->companion, 0x8001, &letter, sizeof letter, &kind, &answer), 0);
  EXPECT_EQ(Wide(static_cast<DddPaperRecord*>(answer)->name.text), u"Letter");
  DddRecord* r = static_cast<DddRecord*>(answer);
  FreeDddRecord(&r, -1);
  void* value = nullptr;
  WORD type = 0;
  ASSERT_EQ(GetDddItemDefault(d->main, d->companion, 8, &value, &type), 0);
  EXPECT_EQ(Get<WORD>(value), 9);
  GlobalFree(value);
  DddItemWithCommand* w = nullptr;
  ASSERT_EQ(GetDddItemWithCommand(d->main, d->companion, 16, 2, &w), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(w->command->bytes), w->command->length), "@PJL SET DUPLEX=ON");
  r = w;
  FreeDddRecord(&r, -1);
  // Comes after the records are freed, since their values may point into the files' content. The 1
  // says that both files were open.
  EXPECT_EQ(FreeDeviceDescription(d), 1);

  WCHAR* registry = nullptr;
  ASSERT_EQ(GetUserRegistryPath(printer, &registry), 0);
  std::u16string key = Wide(registry);
  GlobalFree(registry);
  // "Software" and its backslash are nine characters. The closing backslash lets a subkey's name
  // be appended directly.
  EXPECT_EQ(key.substr(0, 9), u"Software\\");
  EXPECT_EQ(key.back(), u'\\');
}

TEST_F(DeviceDescriptionTest, FirstListedDeviceDataWins) {
  std::vector<File> files = PairFiles("first", "First Model");
  for (File& f : PairFiles("second", "Second Model")) files.push_back(f);
  // A file of another type stands first, so the search has to pass over it before it takes
  // "first.ddd".
  files.insert(files.begin(), File{"notes.txt", "x"});
  HANDLE printer = Install(files);
  DeviceDescription* d = LoadDeviceDescription(printer);
  ASSERT_NE(d, nullptr);
  int status = -1;
  WCHAR* model = GetModelSectionName(d, &status);
  EXPECT_EQ(Wide(model), u"First Model");
  GlobalFree(model);
  // No customisation file: no overlay, no forms database, no trace re-read.
  EXPECT_EQ(d->overlay, nullptr);
  EXPECT_EQ(d->forms, nullptr);
  EXPECT_EQ(d->formList, nullptr);
  EXPECT_EQ(g_traceReads, 0);
  EXPECT_EQ(FreeDeviceDescription(d), 1);
}

TEST_F(DeviceDescriptionTest, CapitalExtensionLoads) {
  std::vector<File> files = PairFiles("MODEL", "Caps");
  files[0].name = "MODEL.DDD";
  files[1].name = "MODEL.cdd";
  DeviceDescription* d = LoadDeviceDescription(Install(files));
  ASSERT_NE(d, nullptr);
  FreeDeviceDescription(d);
}

// A driver whose information is larger than the first read's block (many
// dependent files, the device data last) is read whole all the same.
TEST_F(DeviceDescriptionTest, LongDriverInformationIsReadWhole) {
  std::vector<File> files;
  // Sixty names of about 30 characters come to some 3700 bytes of wide text even without their
  // folder.
  for (int i = 0; i < 60; ++i) files.push_back(File{"resource-library-number-" + std::to_string(i) + ".dll", "x"});
  for (File& f : PairFiles("last", "Last Model")) files.push_back(f);
  HANDLE printer = Install(files);
  WCHAR* path = FindDddFileName(printer);
  EXPECT_EQ(Wide(path), folder_ + u"last.ddd");
  GlobalFree(path);
  DeviceDescription* d = LoadDeviceDescription(printer);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(FreeDeviceDescription(d), 1);
}

TEST_F(DeviceDescriptionTest, WithoutDeviceDataOrCompanionNothingLoads) {
  // "model.dxd" is a near miss that differs in one letter, so the extension has to match in full.
  HANDLE printer = Install({{"notes.txt", "x"}, {"model.dxd", "x"}});
  EXPECT_EQ(FindDddFileName(printer), nullptr);
  EXPECT_EQ(LoadDeviceDescription(printer), nullptr);
  EXPECT_EQ(LoadDeviceDescription(nullptr), nullptr);
  EXPECT_EQ(FreeDeviceDescription(nullptr), 0);
}

// The ".ddd" is found, but the pair cannot be opened without its companion, and the load gives
// back nothing instead of half a description.
TEST_F(DeviceDescriptionTest, MissingCompanionFailsTheLoad) {
  HANDLE printer = Install(PairFiles("alone", "Alone", false));
  EXPECT_EQ(LoadDeviceDescription(printer), nullptr);
}

TEST_F(DeviceDescriptionTest, ModelSectionOrDefault) {
  // The space, the slash and the hyphen of the model's name each match an underscore in the
  // section's name.
  std::vector<File> files = PairFiles("model", "QV Test/Model-2");
  files.push_back({"model.cfg",
                   "[default]\nduplex.default=on\n[QV_Test_Model_2]\nduplex.enforced=on\nduplex.default=off\n"});
  DeviceDescription* d = LoadDeviceDescription(Install(files));
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->overlay, nullptr);
  ASSERT_EQ(d->overlay->entryCount, 1);
  EXPECT_EQ(d->overlay->entries[0].id, 16);
  EXPECT_EQ(d->overlay->entries[0].value, 1u);
  // The value 1 with flags 2 comes from the enforced line of the model's own section; neither
  // default line shows up as an entry or a flag.
  EXPECT_EQ(d->overlay->entries[0].flags, 2);
  EXPECT_NE(d->forms, nullptr);
  EXPECT_EQ(g_traceReads, 1);
  FreeDeviceDescription(d);
}

}  // namespace
}  // namespace Rk::Test
