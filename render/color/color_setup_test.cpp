/*
 * Drives the set-up and release of the job's colour conversion through its public functions and
 * checks what they leave behind. A test puts numbered items, profile paths and model keywords into
 * a core double, runs the set-up, then looks at the result code, the context in the slot, the
 * message boxes shown and the call log of the colour library. The fixture holds one slot, printer
 * and resource module for the whole test, so a second set-up comes after the first context was
 * released or its set-up failed. Where a profile is meant to fail, the answer to the message box
 * is scripted before the set-up runs. One table-driven test skips the context and checks only the
 * flags read from the items.
 */
#include "color_setup.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core_double.h"
#include "icc_writer.h"
#include "stand/memfault.h"
#include "stand/modules.h"
#include "stand/script.h"
#include "stand/spooler.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

using Testing::CoreDouble;

// The exports the library must offer, in the order of the fields of ColorLibraryEntries; one test
// hides them one at a time.
const char* const kEntries[7] = {"QCE_LoadQCE32",         "QCE_FreeQCE32",     "QCE_CreateParam_Begin32",
                                 "QCE_CreateParam32",     "QCE_CreateParam_End32", "QCE_DeleteParam32",
                                 "QCE_ColorConvert32"};

class ColorSetupTest : public Stand::MachineTest {
 protected:
  // The base class goes first, and the device gets its core before any set-up can run.
  void SetUp() override {
    Stand::MachineTest::SetUp();
    device.core = &core;
    // Every item the set-up reads answers 0 unless a test says otherwise.
    for (uint16_t id : {270, 1314, 273, 1326, 1327, 286, 291}) core.properties[id] = 0;
  }
  // Releases whatever the test left, in the reverse order of use: the context before the printer
  // and the string module it was set up with, the base class last. A test that already emptied the
  // slot loses nothing, as releasing an empty slot answers 0.
  void TearDown() override {
    FreeColorConversion(&context);
    if (printer) ClosePrinter(printer);
    if (resources) FreeLibrary(resources);
    EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
    Stand::MachineTest::TearDown();
  }

  // A printer whose driver folder holds the colour library and its engine.
  void InstallPrinter(bool engine = true) {
    // With engine false the engine file is neither written nor listed among the driver's files,
    // yet the keyword below still names it, so the interface library is found and its engine is
    // not.
    const std::string folder = Machine() + "/src-driver";
    Stand::WriteFile(folder + "/QCEIF.DLL", Stand::ReadFile(QV_QCE_MODULE));
    std::string files = "QCEIF.DLL";
    if (engine) {
      Stand::WriteFile(folder + "/QCEENG.DAT", "engine");
      files += ", QCEENG.DAT";
    }
    Stand::WriteFile(folder + "/core.dll", "x");
    Stand::WriteFile(folder + "/ui.dll", "x");
    Stand::WriteFile(folder + "/driver.ini", "[Driver]\nName=QV Colour Driver\nDriver=core.dll\nConfigFile=ui.dll\n"
                                             "DependentFiles=" + files + "\n");
    Stand::PrinterInstall p;
    p.name = u"Colour";
    p.driverFolder = folder;
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
    std::u16string name = u"Colour";
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
    core.keywords["*RMQceIFDLL:"] = "QCEIF.DLL";
    core.keywords["*RMQceDLL:"] = "QCEENG.DAT";
    // A value other than 0 asks for the library; the 3 itself must come back as the context's
    // libraryMode.
    core.properties[291] = 3;
  }

  std::u16string DriverFolder() {
    // The first call has no buffer and only reports the size needed; the second fills a buffer of
    // that size. The driver's path is then cut just after its last backslash, so a file name can
    // be appended directly.
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    EXPECT_TRUE(GetPrinterDriverW(printer, nullptr, 2, info.data(), needed, &needed));
    std::u16string path = reinterpret_cast<DRIVER_INFO_2W*>(info.data())->pDriverPath;
    return path.substr(0, path.rfind(u'\\') + 1);
  }

  // The library as the test holds it, to read its call log.
  HMODULE HoldLibrary() { return LoadLibraryW((DriverFolder() + u"QCEIF.DLL").c_str()); }
  static std::string Log(HMODULE library) {
    // A module without the log export gives a text that no expectation matches, so a missing log
    // cannot pass for an empty one.
    auto log = reinterpret_cast<QCE_StandLog_t>(GetProcAddress(library, "QCE_StandLog"));
    return log ? log() : "(no log)";
  }

  // Only tests that call this hand a string module to the set-up; in the others the handle stays
  // null and the message falls back to its fixed text.
  HMODULE LoadStrings() {
    Stand::SetPseudoModuleResources(u"QVCOLRES", Stand::ReadFile(QV_COLOR_STRINGS));
    resources = LoadLibraryW(u"QVCOLRES");
    return resources;
  }

  // Passes the fixture's handles as they stand: without InstallPrinter the printer is null,
  // without LoadStrings the resources are.
  int32_t SetUpColour() { return SetupColorConversion(&context, &device, &settings, resources, printer); }

  // Writes a usable monitor profile at C:\icc\<name>; answers its path.
  std::u16string Profile(const std::string& name) {
    Stand::WriteFile(Machine() + "/drive_c/icc/" + name, Testing::MatrixProfile().Build());
    // Widens the name character by character, which is right for plain ASCII names only.
    return u"C:\\icc\\" + std::u16string(name.begin(), name.end());
  }

  // Item 286 at 2 selects correction by profiles. The paths are not set here: a test adds item
  // 1832 for the monitor's and 1833 for the image's.
  void AskProfiles(int32_t monitor, int32_t image, int32_t imageIsMonitor) {
    core.properties[286] = 2;
    core.properties[1303] = monitor;
    core.properties[1304] = image;
    core.properties[1305] = imageIsMonitor;
  }

  CoreDouble core;
  PdlState device;
  int settings = 0;  // the settings block: only its presence matters here
  HANDLE printer = nullptr;
  HMODULE resources = nullptr;
  // The slot given to the set-up; whatever it holds at the end of a test is released in TearDown.
  ColorConversionContext* context = nullptr;
};

// One case of the flag table: the items and paths set on top of the zero defaults, the items then
// removed, and the flags expected.
struct FlagRow {
  const char* what;
  std::map<uint16_t, int32_t> items;
  std::map<uint16_t, std::u16string> paths;
  std::vector<uint16_t> unreadable;
  uint16_t flags;
};

// Item 273 is a bit set of classes (1, 2, 4), and 1314 chooses between values per class and common
// ones. In "own class 1 with grey", 273 = 2 picks class 1, 280 = 5 is a value that is not 0, and
// 1327 asks for its grey: 0x0004 | 0x0008 = 0x000C. With 1314 at 0, the same class bit and grey
// with common value 282 = 20 give 0x0020 | 0x0040 = 0x0060.
TEST_F(ColorSetupTest, SetupFlagsFollowTheItems) {
  const FlagRow rows[] = {
      {"own class 0", {{1314, 1}, {273, 1}, {279, 10}}, {}, {}, 0x0001},
      {"own class 0 with grey", {{1314, 1}, {273, 1}, {283, -5}, {1326, 1}}, {}, {}, 0x0003},
      {"no grey in black and white", {{270, 1}, {1314, 1}, {273, 1}, {275, 5}, {1326, 1}}, {}, {}, 0x0001},
      {"own class 1 with grey", {{1314, 1}, {273, 2}, {280, 5}, {1327, 1}}, {}, {}, 0x000C},
      {"grey of the other class", {{1314, 1}, {273, 2}, {280, 5}, {1326, 1}}, {}, {}, 0x0004},
      {"own class 2", {{1314, 1}, {273, 4}, {285, -1}}, {}, {}, 0x0010},
      {"own values all 0", {{1314, 1}, {273, 7}, {274, 50}}, {}, {}, 0x0000},
      {"common with grey", {{273, 2}, {282, 20}, {1327, 1}}, {}, {}, 0x0060},
      {"common in black and white", {{270, 1}, {273, 2}, {282, 20}, {1327, 1}}, {}, {}, 0x0020},
      {"common without classes", {{274, 20}}, {}, {}, 0x0000},
      {"temperature and gamma", {{286, 1}, {287, 1}, {288, 3}}, {}, {}, 0x0080},
      {"temperature index 6", {{286, 1}, {287, 6}, {288, 3}}, {}, {}, 0x0000},
      {"gamma index 10", {{286, 1}, {287, 0}, {288, 10}}, {}, {}, 0x0000},
      {"monitor profile", {{286, 2}, {1303, 1}}, {{1832, u"C:\\m.icc"}}, {}, 0x0100},
      {"monitor profile without path", {{286, 2}, {1303, 1}}, {}, {}, 0x0000},
      {"profiles under correction 1", {{286, 1}, {287, 9}, {1303, 1}}, {{1832, u"C:\\m.icc"}}, {}, 0x0000},
      {"image is monitor", {{286, 2}, {1303, 1}, {1304, 1}, {1305, 1}}, {{1832, u"C:\\m.icc"}}, {}, 0x0300},
      {"image is monitor, monitor off", {{286, 2}, {1303, 0}, {1304, 1}, {1305, 1}}, {{1832, u"C:\\m.icc"}}, {}, 0},
      {"own image profile", {{286, 2}, {1304, 1}, {1305, 0}}, {{1833, u"C:\\i.icc"}}, {}, 0x0200},
      {"own image profile without path", {{286, 2}, {1304, 1}, {1305, 0}}, {{1832, u"C:\\m.icc"}}, {}, 0},
      {"colour library", {{291, 2}}, {}, {}, 0x0400},
      {"colour mode unreadable", {{1314, 1}, {273, 1}, {275, 5}}, {}, {270}, 0x0000},
      {"reading ends at 286", {{1314, 1}, {273, 1}, {275, 5}, {291, 1}}, {}, {286}, 0x0001},
      {"a value unreadable counts as 0", {{1314, 1}, {273, 1}, {275, 5}}, {}, {279, 283}, 0x0001},
  };
  for (const FlagRow& row : rows) {
    // A new core for each row keeps the items of one case out of the next.
    CoreDouble c;
    for (uint16_t id : {270, 1314, 273, 1326, 1327, 286, 291}) c.properties[id] = 0;
    for (auto [id, v] : row.items) c.properties[id] = v;
    for (auto [id, p] : row.paths) c.stringProperties[id] = p;
    // Removal comes last, since an unreadable item differs from one that reads 0: without 286 the
    // reading stops and the library flag of 291 is lost, while 286 at 0 lets it go on.
    for (uint16_t id : row.unreadable) c.properties.erase(id);
    ColorSettings s;
    EXPECT_EQ(ReadColorSettings(c, &s), row.flags) << row.what;
  }
}

// Index 3 lies within the accepted range, so the flag is set, but it stands for no temperature the
// transform can be built for. The reference stays null with the set-up still answering 0, which is
// why users must test the reference. The gamma index is the same in both halves, so only the
// temperature makes the difference.
TEST_F(ColorSetupTest, TemperatureIndexOfNoValueBuildsNothing) {
  core.properties[286] = 1;
  core.properties[287] = 3;
  core.properties[288] = 3;
  ASSERT_EQ(SetUpColour(), 0);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->setupFlags, kSetupTemperatureGamma);
  EXPECT_EQ(context->temperatureGamma, nullptr);
  FreeColorConversion(&context);
  core.properties[287] = 1;  // 6500 K
  ASSERT_EQ(SetUpColour(), 0);
  ASSERT_NE(context->temperatureGamma, nullptr);
  EXPECT_EQ(context->temperatureGamma->mode, kTransformMatrix);
}

TEST_F(ColorSetupTest, FailingMonitorProfileAsksAndOkGoesOnWithout) {
  LoadStrings();
  AskProfiles(1, 1, 0);
  // The message is expected to name just the last part of this path, monitor.icc.
  core.stringProperties[1832] = u"C:\\icc\\gone\\monitor.icc";
  core.stringProperties[1833] = Profile("image.icc");
  Stand::ScriptMessageBoxAnswer(IDOK);
  ASSERT_EQ(SetUpColour(), 0);
  auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"The colour profile monitor.icc cannot be used.");
  EXPECT_EQ(boxes[0].caption, u"Colour correction");
  EXPECT_EQ(boxes[0].type, UINT(MB_OKCANCEL | MB_ICONINFORMATION));
  EXPECT_EQ(boxes[0].owner, GetActiveWindow());
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->monitorProfile, nullptr);
  // The image profile is usable, but it is not read after the monitor's failed.
  EXPECT_EQ(context->imageProfile, nullptr);
}

// With item 1305 at 1 the image uses the monitor's transform, so one bad file takes away both
// references but asks the user only once. No image path is set, as none is needed.
TEST_F(ColorSetupTest, ImageProfileThatIsTheMonitorsFailsWithIt) {
  AskProfiles(1, 1, 1);
  core.stringProperties[1832] = u"C:\\icc\\gone.icc";
  Stand::ScriptMessageBoxAnswer(IDOK);
  ASSERT_EQ(SetUpColour(), 0);
  auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // Without the resource strings: the fixed text and no caption.
  EXPECT_EQ(boxes[0].text, u"ICC Profile cannot be used. \nDocuments will be printed without color correction.");
  EXPECT_EQ(boxes[0].caption, u"");
  EXPECT_EQ(context->monitorProfile, nullptr);
  EXPECT_EQ(context->imageProfile, nullptr);
}

TEST_F(ColorSetupTest, CancelFailsTheSetupAndEmptiesTheSlot) {
  LoadStrings();
  // The monitor's profile is switched off, so the image's is the one that fails and the result is
  // -4; the second half swaps them and gets -3.
  AskProfiles(0, 1, 0);
  core.stringProperties[1833] = u"C:\\x\\y\\photo.icc";
  Stand::ScriptMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(SetUpColour(), -4);
  EXPECT_EQ(context, nullptr);
  auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"The colour profile photo.icc cannot be used.");

  AskProfiles(1, 0, 0);
  core.stringProperties[1832] = u"C:\\gone.icc";
  Stand::ScriptMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(SetUpColour(), -3);
  EXPECT_EQ(context, nullptr);
  Stand::TakeMessageBoxes();
}

TEST_F(ColorSetupTest, UsableProfilesAndTheSharedOneIsReleasedOnce) {
  AskProfiles(1, 1, 1);
  core.stringProperties[1832] = Profile("monitor.icc");
  // Common balance values: one matrix store for the three classes.
  core.properties[273] = 7;
  // Item 1314 is still 0, so this value is common, and 273 = 7 (1 + 2 + 4) applies it to all three
  // classes.
  core.properties[282] = 30;
  core.properties[1326] = 1;
  ASSERT_EQ(SetUpColour(), 0);
  ASSERT_NE(context->monitorProfile, nullptr);
  EXPECT_EQ(context->imageProfile, context->monitorProfile);
  EXPECT_EQ(context->matrix[1], context->matrix[0]);
  EXPECT_EQ(context->matrix[2], context->matrix[0]);
  EXPECT_EQ(context->grey[1], context->grey[0]);
  EXPECT_EQ(FreeColorConversion(&context), 0);  // a second release would fail under the sanitizer
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(FreeColorConversion(nullptr), -1);
}

// The path has 3 + 200 + 1 + 60 + 4 = 268 characters, more than the 260 of MAX_PATH. As the file
// is there and its content is usable, only the length can make it fail, with the same question and
// the same -3 as a missing file.
TEST_F(ColorSetupTest, PathThatDoesNotFitTheAnsiLimitCountsAsUnreadable) {
  // The file exists; cut to 258 bytes its path would name another one.
  const std::string folder(200, 'd');
  Stand::WriteFile(Machine() + "/drive_c/" + folder + "/" + std::string(60, 'p') + ".icc",
                   Testing::MatrixProfile().Build());
  AskProfiles(1, 0, 0);
  core.stringProperties[1832] = u"C:\\" + std::u16string(200, u'd') + u"\\" + std::u16string(60, u'p') + u".icc";
  Stand::ScriptMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(SetUpColour(), -3);
  EXPECT_EQ(Stand::TakeMessageBoxes().size(), 1u);
  // The same file under a short path is fine.
  core.stringProperties[1832] = Profile("short.icc");
  ASSERT_EQ(SetUpColour(), 0);
  EXPECT_NE(context->monitorProfile, nullptr);
}

TEST_F(ColorSetupTest, MissingSlotSettingsOrMemory) {
  EXPECT_EQ(SetupColorConversion(nullptr, &device, &settings, nullptr, nullptr), -1);
  EXPECT_EQ(SetupColorConversion(&context, &device, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(context, nullptr);
  // A failing global allocation must give -2 and leave no half-built context in the slot.
  Stand::FailAllocations(Stand::AllocKind::Global, 0, 1);
  EXPECT_EQ(SetUpColour(), -2);
  EXPECT_EQ(context, nullptr);
}

TEST_F(ColorSetupTest, LibraryLackingAnEntryPointIsNeverAskedToLoad) {
  InstallPrinter();
  for (const char* hidden : kEntries) {
    // The test's own reference keeps the module loaded after the context lets go of it, so the log
    // can still be read then.
    HMODULE held = HoldLibrary();
    ASSERT_NE(held, nullptr);
    reinterpret_cast<QCE_StandControl_t>(GetProcAddress(held, "QCE_StandControl"))("reset", 0);
    Stand::SetExportHidden(u"QCEIF.DLL", hidden, true);
    // The library is optional: an incomplete one does not fail the set-up, it only leaves the
    // handle 0.
    ASSERT_EQ(SetUpColour(), 0);
    EXPECT_EQ(context->libraryHandle, 0) << hidden;
    EXPECT_NE(context->libraryModule, nullptr) << hidden;  // kept until release
    FreeColorConversion(&context);
    // Read after the release, so the empty log covers both ends: no engine was loaded, and none
    // was deleted or freed.
    EXPECT_EQ(Log(held), "") << hidden;
    // Shown again before the next round, so that exactly one entry point is missing each time.
    Stand::SetExportHidden(u"QCEIF.DLL", hidden, false);
    FreeLibrary(held);
  }
}

TEST_F(ColorSetupTest, LibraryLoadsItsEngineAndIsReleasedInOrder) {
  InstallPrinter();
  HMODULE held = HoldLibrary();
  ASSERT_EQ(SetUpColour(), 0);
  EXPECT_EQ(context->setupFlags, kSetupColorLibrary);
  EXPECT_EQ(context->libraryMode, 3);
  EXPECT_NE(context->libraryHandle, 0);
  for (auto e : {(void*)context->library.load, (void*)context->library.convert}) EXPECT_NE(e, nullptr);
  const std::string folder = [&] {
    std::string s;
    for (char16_t c : DriverFolder()) s += char(c);
    return s;
  }();
  // The whole log is compared, so any further logged call during the set-up would fail here. The
  // engine's path is the driver folder followed by the keyword's value.
  EXPECT_EQ(Log(held), "Load " + folder + "QCEENG.DAT\n");
  FreeColorConversion(&context);
  // The release must delete the parameters before it frees the engine.
  EXPECT_EQ(Log(held), "Load " + folder + "QCEENG.DAT\nDelete 1\nFree 1\n");
  FreeLibrary(held);
  // Not held by the test, the module goes with the context.
  ASSERT_EQ(SetUpColour(), 0);
  const std::u16string path = DriverFolder() + u"QCEIF.DLL";
  // GetModuleHandleW adds no reference, so this look does not itself keep the module loaded for
  // the check after the release.
  EXPECT_NE(GetModuleHandleW(path.c_str()), nullptr);
  FreeColorConversion(&context);
  EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
}

// The interface library loads but its engine file is absent. The set-up still succeeds, with
// handle 0, and the release must go by that handle.
TEST_F(ColorSetupTest, EngineThatDoesNotLoadLeavesTheLibraryUnused) {
  InstallPrinter(false);
  HMODULE held = HoldLibrary();
  ASSERT_EQ(SetUpColour(), 0);
  EXPECT_EQ(context->libraryHandle, 0);
  FreeColorConversion(&context);
  // Neither delete nor free is called for an engine that never loaded.
  EXPECT_EQ(Log(held).find("Delete"), std::string::npos);
  EXPECT_EQ(Log(held).find("Free"), std::string::npos);
  FreeLibrary(held);
  // A missing keyword leaves it unused too.
  core.keywords.erase("*RMQceIFDLL:");
  ASSERT_EQ(SetUpColour(), 0);
  EXPECT_EQ(context->libraryModule, nullptr);
}

}  // namespace
}  // namespace Qvpf
