/*
 * Checks how the text of a site's ".cfg" file turns into display, default and enforced options,
 * and how those turn into generated description text. Tests on the plain fixture write the file
 * first and only then build a CPreConfigInfo on it, since the object is queried for what was there
 * when it was made; the printer fixture instead installs a driver that carries the file.
 * ParseEntry and ReadSwitches are also called directly through a derived class. Where the
 * description tree is built in, the generated text is parsed again and its nodes compared.
 */
#include "description/PreConfig.h"

#include <string>
#include <vector>

#include "stand/clock.h"
#include "stand/files.h"
#include "stand/paths.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "util/StringUtil.h"

#if QVFW_HAVE_DXDTREE
#include "description/DxdTree.h"
#endif

namespace {

using namespace Qvpf;

// The Windows name of the file that WriteCfg creates under drive_c/site; the two have to be
// changed together.
const std::u16string kCfg = u"C:\\site\\model.cfg";

// A failed conversion is reported with its error code and the test carries on, because ASSERT_TRUE
// cannot be used in a function that returns a value.
std::string HostPath(const std::u16string& windowsPath) {
  std::string host;
  DWORD error = 0;
  EXPECT_TRUE(Stand::ToHostPath(windowsPath, &host, &error)) << error;
  return host;
}

class PreConfigTest : public Stand::MachineTest {
 protected:
  void WriteCfg(const std::string& text) { Stand::WriteFile(Machine() + "/drive_c/site/model.cfg", text); }
};

// The protected steps, reachable for the rule table.
class Probe : public CPreConfigInfo {
 public:
  // The path is given so that the constructor does not go looking for a driver's file with a null
  // printer; no test writes a file of this name.
  Probe() : CPreConfigInfo(nullptr, u"C:\\none.cfg") {}
  using CPreConfigInfo::ParseEntry;
  using CPreConfigInfo::ReadSwitches;
};

// Meets the GetValue signature that the IsPreConfig...Selected templates call. It reports the same
// value whatever feature is asked for, and fills it in even when the result is a failure, so a
// test can tell a checked result from a value that merely differs.
struct FakeDataMgr {
  HRESULT result = S_OK;
  std::string value;
  HRESULT GetValue(const std::string&, std::string& out) {
    out = value;
    return result;
  }
};

// One switch line stands for four entries: display and enforced for both JobType and HardDisk.
// None of them is a default, and a dimmed feature does not count as shown.
TEST_F(PreConfigTest, SecurePrintSwitchInCapitals) {
  WriteCfg("[DEFAULT]\nSECURE_PRINT=ON\n");
  CPreConfigInfo pre(nullptr, kCfg.c_str());
  std::string v;
  EXPECT_TRUE(pre.GetDisplay("JobType", v));
  EXPECT_EQ(v, "DIMOUT");
  EXPECT_TRUE(pre.GetDisplay("HardDisk", v));
  EXPECT_EQ(v, "DIMOUT");
  EXPECT_TRUE(pre.GetEnforcedOption("JobType", v));
  EXPECT_EQ(v, "SecurePrint");
  EXPECT_TRUE(pre.GetEnforcedOption("HardDisk", v));
  EXPECT_EQ(v, "True");
  EXPECT_FALSE(pre.GetDefaultOption("JobType", v));
  EXPECT_FALSE(pre.IsPreConfigShown("JobType"));
}

TEST_F(PreConfigTest, SwitchesComeFirstAndOffAddsNothing) {
  // The file mixes switches with written entries for the same features. Switch lines are expanded
  // ahead of the others and the first entry for a feature wins, so secure_print beats the
  // sample_print written above it. Switch names and their values are accepted in mixed case, and
  // both "1" and "On" turn one on.
  WriteCfg(
      "[DEFAULT]\nJobType.enforced=sample_print\nsecure_print=1\nMonoColor_"
      "Print=off\n"
      "ColorMode.enforced=color\nDUPLEX_PRINT_SHORT=On\nDuplex.display=show\n");
  CPreConfigInfo pre(nullptr, kCfg.c_str());
  std::string v;
  EXPECT_TRUE(pre.GetEnforcedOption("JobType", v));
  EXPECT_EQ(v, "SecurePrint");  // the switch's line comes before the written one
  EXPECT_TRUE(pre.GetEnforcedOption("OutputColor", v));
  EXPECT_EQ(v, "Color");  // the switch was off
  EXPECT_FALSE(pre.GetDisplay("OutputColor", v));
  EXPECT_TRUE(pre.GetEnforcedOption("Duplex", v));
  EXPECT_EQ(v, "DuplexShortEdge");
  // The written "show" loses to the dimout that the duplex switch puts in front of it.
  EXPECT_TRUE(pre.GetDisplay("Duplex", v));
  EXPECT_EQ(v, "DIMOUT");
  EXPECT_FALSE(pre.IsPreConfigShown("Duplex"));
  // The duplex switch also enforces a second feature, which has no line of its own in the file.
  EXPECT_TRUE(pre.GetEnforcedOption("DuplexOption", v));
  EXPECT_EQ(v, "True");

  Probe probe;
  // The two switches that are on expand at the front, while "a=b" and "x" keep their order behind
  // them. BANNER_PRINT=yes leaves nothing behind, neither an expansion nor its own line.
  std::vector<std::string> lines = {"a=b", "BANNER_PRINT=yes", "MONOCOLOR_PRINT=1", "x", "secure_print=1"};
  std::vector<std::string> want = {"ColorMode.display=dimout",
                                   "ColorMode.enforced=gray",
                                   "JobType.display=dimout",
                                   "JobType.enforced=secure_print",
                                   "Option_HardDisk.display=dimout",
                                   "Option_HardDisk.enforced=on",
                                   "a=b",
                                   "x"};
  EXPECT_EQ(probe.ReadSwitches(lines), want);
}

TEST_F(PreConfigTest, EntryRules) {
  // The last three fields are compared only when ok is true; refused rows just fill them with
  // blanks.
  struct Case {
    const char* line;
    bool ok;
    const char* feature;
    int kind;
    const char* option;
  };
  // Feature and map names match in any case. An option may be given by name or by number: for
  // ColorMode "2" gives Color, while "3" is past the end and refused. Memory sizes are not looked
  // up but get "MB" appended, so 512 becomes 512MB, "on" becomes 1MB and an empty value leaves
  // just "MB"; that is why the characters of such a value have to be checked.
  const Case cases[] = {
      {"ColorMode.default=GRAY", true, "OutputColor", 1, "Gray"},
      {"colormode.DEFAULT=2", true, "OutputColor", 1, "Color"},
      {"ColorMode.default=blue", false, "", 0, ""},
      {"ColorMode.default=3", false, "", 0, ""},
      {"Option_MemorySelect.enforced=512", true, "InstalledMemory", 2, "512MB"},
      {"Option_MemorySelect.default=on", true, "InstalledMemory", 1, "1MB"},
      {"Duplex.display=show", true, "Duplex", 0, "SHOW"},
      {"Duplex.Display=0", true, "Duplex", 0, "HIDE"},
      {"Duplex.display=3", false, "", 0, ""},
      {"Duplex.display=DuplexLongEdge", false, "", 0, ""},
      {"Option_Finisher.enforced=FinisherA", true, "Finisher", 2, "AFinisher"},
      {"Punch_Hole.default=hole2or4", true, "HolePunchingSettings", 1, "2_4_Holes"},
      {"Option_Intray.enforced=tray4hc", true, "TrayComposition", 2, "4TrayHC"},
      {"Option_HiCapacityTray.enforced=HCF2A3", true, "HCFTray", 2, "HCF2A3"},
      {"BannerSheet.enforced=none", true, "BannerSheet", 2, "None"},
      {"Paper_Setting.default=inch_series", true, "RegionalPaperSetting", 1, "Inch"},
      {"IndependentScaling.display=show", true, "IndependentScaling", 0, "SHOW"},
      {"Duplex.required=1", false, "", 0, ""},
      {"Duplex=1", false, "", 0, ""},            // no dot
      {"Duplex.display", false, "", 0, ""},      // no equals sign
      {"Duplex=display.1", false, "", 0, ""},    // dot after the equals sign
      {"Stapler.enforced=1", false, "", 0, ""},  // not a known feature
      // Values that would change the parse of the generated text are refused.
      {"Option_MemorySelect.enforced=5\"}//*%", false, "", 0, ""},
      {"Option_MemorySelect.enforced=512 MB", false, "", 0, ""},
      {"Option_MemorySelect.enforced=1,DIMOUT", false, "", 0, ""},
      {"Option_MemorySelect.enforced=LIST(1)", false, "", 0, ""},
      {"Option_MemorySelect.enforced=@CM_X", false, "", 0, ""},
      {"Option_MemorySelect.enforced=", true, "InstalledMemory", 2, "MB"},
  };
  for (const Case& c : cases) {
    // Starting values that no row expects, with a kind outside 0 to 2, so a result that was not
    // written shows up, and a refused line can be seen to leave the feature alone.
    std::string feature = "unchanged", option = "unchanged";
    int kind = -1;
    EXPECT_EQ(Probe::ParseEntry(c.line, feature, kind, option), c.ok) << c.line;
    if (!c.ok) {
      EXPECT_EQ(feature, "unchanged") << c.line;
      continue;
    }
    EXPECT_EQ(feature, c.feature) << c.line;
    EXPECT_EQ(kind, c.kind) << c.line;
    EXPECT_EQ(option, c.option) << c.line;
  }
}

TEST_F(PreConfigTest, FirstEntryForAFeatureWins) {
  // The defaults 2 and 1 are both valid, so the first one stays. For enforced, "bad" is refused
  // before it is stored, which leaves the place free for the 0 after it.
  WriteCfg(
      "[DEFAULT]\nDuplex.default=2\nDuplex.default=1\nDuplex.enforced="
      "bad\nDuplex.enforced=0\n");
  CPreConfigInfo pre(nullptr, kCfg.c_str());
  std::string v;
  EXPECT_TRUE(pre.GetDefaultOption("Duplex", v));
  EXPECT_EQ(v, "DuplexShortEdge");
  EXPECT_TRUE(pre.GetEnforcedOption("Duplex", v));
  EXPECT_EQ(v, "None");  // the refused line took no place
}

TEST_F(PreConfigTest, MissingFileOrSectionGivesNothing) {
  for (const char* text : {"", "[Other]\nDuplex.default=1\n", "[DEFAULT]\n"}) {
    // The pass that skips the write runs without a file, so it has to come before the others:
    // nothing removes the file between passes.
    if (*text) WriteCfg(text);
    CPreConfigInfo pre(nullptr, kCfg.c_str());
    std::string v;
    EXPECT_FALSE(pre.GetDefaultOption("Duplex", v)) << text;
    std::u16string path;
    EXPECT_FALSE(pre.GenerateDxd(path)) << text;
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(pre.BuildDxdText(), "");
  }
  std::u16string temp(MAX_PATH, u'\0');
  // GetTempPathW returns the length without the terminator, so this trims the buffer to the path
  // itself, which ends in a backslash and can take a file name directly.
  temp.resize(GetTempPathW(MAX_PATH, temp.data()));
  WIN32_FIND_DATAW data;
  // One search after the loop covers the GenerateDxd calls of all three passes.
  HANDLE find = FindFirstFileW((temp + u"DXD*").c_str(), &data);
  EXPECT_EQ(find, INVALID_HANDLE_VALUE);  // no file made
  if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

TEST_F(PreConfigTest, SectionNameOfDriver) {
  // The dot is kept, as are the backslash and underscore in the next case.
  EXPECT_EQ(CPreConfigInfo::SectionNameForDriver(u"QV Model-X 100/200 PCL.6"), u"QV_Model_X_100_200_PCL.6");
  EXPECT_EQ(CPreConfigInfo::SectionNameForDriver(u"A\\B_c"), u"A\\B_c");
}

class PreConfigPrinterTest : public PreConfigTest {
 protected:
  // Installs a driver that lists Model.CFG among its dependent files and returns an open printer
  // handle, which the caller must close. The extension is in capitals, so finding the file also
  // shows that ".cfg" is matched in any case. The printer's name differs from the driver's, so a
  // section chosen by printer name would not be found.
  HANDLE Install(const std::string& cfgText) {
    std::string src = Machine() + "/driver-source";
    Stand::WriteFile(src + "/driver.ini",
                     "[Driver]\nName=QV Model-X "
                     "100/200\nDriver=qvgr.dll\nConfigFile=qvui.dll\n"
                     "DependentFiles=qvres.dll, Model.CFG\n");
    for (const char* f : {"qvgr.dll", "qvui.dll", "qvres.dll"}) Stand::WriteFile(src + "/" + f, f);
    Stand::WriteFile(src + "/Model.CFG", cfgText);
    Stand::PrinterInstall p;
    p.name = u"QV Printer";
    p.driverFolder = src;
    EXPECT_EQ(Stand::InstallPrinter(p), DWORD(ERROR_SUCCESS));
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ACCESS_USE};
    std::u16string name = p.name;
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(name.data(), &h, &d));
    return h;
  }
};

TEST_F(PreConfigPrinterTest, ReadsTheDriversSectionFromItsCfg) {
  // Each section holds a different number, so the result tells which one was read: 2
  // (DuplexShortEdge) is the converted driver name, 0 would be the raw name and 1 the fallback.
  HANDLE h = Install(
      "[DEFAULT]\nDuplex.default=1\n[QV Model-X 100/200]\nDuplex.default=0\n"
      "[QV_Model_X_100_200]\nDuplex.default=2\n");
  CPreConfigInfo pre(h, nullptr);
  std::string v;
  EXPECT_TRUE(pre.GetDefaultOption("Duplex", v));
  EXPECT_EQ(v, "DuplexShortEdge");
  ClosePrinter(h);
}

TEST_F(PreConfigPrinterTest, EmptyDriverSectionFallsBackToDefault) {
  // The driver's section exists here but has no entries, and that is treated like a missing one.
  HANDLE h = Install("[QV_Model_X_100_200]\n[DEFAULT]\nDuplex.default=1\n");
  CPreConfigInfo pre(h, nullptr);
  std::string v;
  EXPECT_TRUE(pre.GetDefaultOption("Duplex", v));
  EXPECT_EQ(v, "DuplexLongEdge");
  ClosePrinter(h);
}

TEST_F(PreConfigTest, GeneratedTextMatchesGoldenFile) {
  // The input has CRLF line ends on purpose, while the generated text must have LF only.
  WriteCfg(
      "[DEFAULT]\r\nColorMode.default=gray\r\nOption_MemorySelect."
      "enforced=512\r\nDuplex.display=show\r\n"
      "SECURE_PRINT=on\r\nBanner.default=option1\r\n");
  CPreConfigInfo pre(nullptr, kCfg.c_str());
  const std::string golden = Stand::ReadFile(QVFW_PRECONFIG_TESTDATA "/generated.dxd");
  ASSERT_FALSE(golden.empty());
  // Names the cause when the golden file has been converted to CRLF; the comparison below would
  // fail as well.
  EXPECT_EQ(golden.find('\r'), std::string::npos);
  EXPECT_EQ(pre.BuildDxdText(), golden);

  std::u16string path;
  ASSERT_TRUE(pre.GenerateDxd(path));
  std::u16string temp(MAX_PATH, u'\0');
  temp.resize(GetTempPathW(MAX_PATH, temp.data()));
  EXPECT_EQ(path.substr(0, temp.size() + 3), temp + u"DXD");
  EXPECT_EQ(Stand::ReadFile(HostPath(path)), golden);

  std::u16string second;
  // The first file still exists at this point, so its name cannot be handed out again. The test
  // owns both files and deletes them.
  ASSERT_TRUE(pre.GenerateDxd(second));
  EXPECT_NE(second, path);  // a new file each time
  DeleteFileW(path.c_str());
  DeleteFileW(second.c_str());
}

TEST_F(PreConfigTest, OnlyDisplayEntriesGiveOnlyForcedArrays) {
  WriteCfg("[DEFAULT]\nJobType.display=hide\n");
  CPreConfigInfo pre(nullptr, kCfg.c_str());
  // With no default or enforced entry there are no feature blocks, just one array per display
  // entry.
  EXPECT_EQ(pre.BuildDxdText(),
            "*ForcedConstraintsArray: PreConfig_JobType_display_HIDE\n{\n"
            "*Constraint: LIST(JobType, HIDE, NONE)\n}\n");
}

TEST_F(PreConfigTest, NoTempFolderGivesFalse) {
  WriteCfg("[DEFAULT]\nJobType.display=hide\n");
  CPreConfigInfo pre(nullptr, kCfg.c_str());
  std::u16string temp(MAX_PATH, u'\0');
  temp.resize(GetTempPathW(MAX_PATH, temp.data()));
  // The folder is removed only after the object has read its entries, so the failure can come only
  // from making the file. RemoveDirectoryW needs an empty folder, hence the check that it is
  // really gone.
  RemoveDirectoryW(temp.c_str());
  ASSERT_EQ(GetFileAttributesW(temp.c_str()), INVALID_FILE_ATTRIBUTES);
  std::u16string path;
  EXPECT_FALSE(pre.GenerateDxd(path));
  EXPECT_TRUE(path.empty());
}

TEST_F(PreConfigTest, ShortWriteGivesFalseAndLeavesNoFile) {
  WriteCfg("[DEFAULT]\nJobType.display=hide\n");
  CPreConfigInfo pre(nullptr, kCfg.c_str());
  std::u16string temp(MAX_PATH, u'\0');
  temp.resize(GetTempPathW(MAX_PATH, temp.data()));
  // With the clock held, the next temporary name is the one after this.
  Stand::SetClockMode(Stand::ClockMode::Manual);
  WCHAR name[MAX_PATH];
  // With 0 as the number, the call picks a free name and creates the file, which is then deleted.
  // With a number other than 0, as below, it only forms the name and creates nothing. The number
  // is cut to 16 bits because the name holds no more: after 0x12AB the fault is set on the name
  // for 0x12AC.
  UINT unique = GetTempFileNameW(temp.c_str(), u"DXD", 0, name);
  ASSERT_NE(unique, 0u);
  DeleteFileW(name);
  ASSERT_EQ(GetTempFileNameW(temp.c_str(), u"DXD", (unique + 1) & 0xFFFF, name), (unique + 1) & 0xFFFF);
  Stand::FileFault fault;
  fault.kind = Stand::FileFaultKind::ShortWrite;
  // Shorter than the generated text, so the file is created and partly written before the failure;
  // GenerateDxd then has to delete it.
  fault.bytes = 10;
  ASSERT_TRUE(Stand::InjectFileFault(name, fault));
  std::u16string path;
  EXPECT_FALSE(pre.GenerateDxd(path));
  EXPECT_TRUE(path.empty());
  EXPECT_EQ(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);
}

TEST_F(PreConfigTest, SelectedTests) {
  // The same feature gets a different default and enforced option, so a template that read the
  // wrong map would give the wrong answer.
  WriteCfg(
      "[DEFAULT]\nJobType.default=sample_print\nJobType.enforced=secure_"
      "print\n");
  CPreConfigInfo pre(nullptr, kCfg.c_str());
  FakeDataMgr dm;
  dm.value = "SamplePrint";
  EXPECT_TRUE(IsPreConfigDefaultSelected(pre, "JobType", "SamplePrint", dm));
  EXPECT_FALSE(IsPreConfigEnforcedSelected(pre, "JobType", "SamplePrint", dm));
  EXPECT_FALSE(IsPreConfigDefaultSelected(pre, "JobType", "SecurePrint",
                                          dm));  // not current
  dm.value = "SecurePrint";
  EXPECT_TRUE(IsPreConfigEnforcedSelected(pre, "JobType", "SecurePrint", dm));
  EXPECT_FALSE(IsPreConfigDefaultSelected(pre, "OutputColor", "SecurePrint",
                                          dm));  // no default there
  // The value still matches the enforced option, so the failed result alone must turn the answer
  // to false.
  dm.result = E_FAIL;
  EXPECT_FALSE(IsPreConfigEnforcedSelected(pre, "JobType", "SecurePrint", dm));
}

#if QVFW_HAVE_DXDTREE
// The generated text, parsed after a description, gives the arrays and
// defaults it describes; a hostile value cannot add or break anything.
TEST_F(PreConfigTest, GeneratedTextParsesIntoConstraintArrays) {
  // The base description already has a Duplex block, to show that the generated default goes into
  // that block and does not add a second one.
  Stand::WriteFile(Machine() + "/drive_c/site/base.dxd",
                   "*Feature: Duplex\n{\n*DefaultOption: None\n*Option: None\n}\n");
  WriteCfg(
      "[DEFAULT]\nOption_MemorySelect.enforced=5\"}//"
      "*%\nOption_MemorySelect.enforced=256\n"
      "Duplex.default=2\nDuplex.display=show\n");
  CPreConfigInfo pre(nullptr, kCfg.c_str());
  std::u16string path;
  ASSERT_TRUE(pre.GenerateDxd(path));
  CDxdTree tree(u"C:\\site\\base.dxd");
  tree.Load(path);
  DeleteFileW(path.c_str());

  // Top level as (keyword, value) with each block's entries.
  std::vector<std::string> got;
  CParseNode* root = nullptr;
  tree.GetRoot(root);
  // Each list begins with a head node that carries no entry, so both loops start at the node after
  // it; a node without a block has no child list.
  for (CParseNode* n = root->GetNext(); n; n = n->GetNext()) {
    std::string line = std::string(n->GetKeyword()) + " " + std::string(n->GetValue()) + " {";
    for (CParseNode* c = n->GetChild() ? n->GetChild()->GetNext() : nullptr; c; c = c->GetNext())
      line += " " + std::string(c->GetKeyword()) + " " + std::string(c->GetValue()) + ";";
    got.push_back(line + " }");
  }
  // Duplex keeps its own option and only its default changes. The refused memory line leaves no
  // trace, and 256 yields a feature default, a forced array of three constraints and a dimout
  // array. The blanks after the commas in the written lists are gone once parsed.
  std::vector<std::string> want = {
      "*Feature: Duplex { *DefaultOption: DuplexShortEdge; *Option: None; }",
      "*ForcedConstraintsArray: PreConfig_Duplex_display_SHOW { *Constraint: "
      "LIST(Duplex,SHOW,NONE); }",
      "*Feature: InstalledMemory { *DefaultOption: 256MB; }",
      "*ForcedConstraintsArray: PreConfig_InstalledMemory_enforced_256MB {"
      " *Constraint: "
      "LIST(InstalledMemory.!256MB,SILENTCHANGE,InstalledMemory.256MB);"
      " *Constraint: LIST(AllProp:OPEN,SILENTCHANGE,InstalledMemory.256MB);"
      " *Constraint: LIST(Printing:START,SILENTCHANGE,InstalledMemory.256MB); "
      "}",
      "*ConstraintsArray: PreConfig_InstalledMemory_dimout_256MB {"
      " *Constraint: LIST(InstalledMemory.!256MB,DIMOUT,NONE); }",
  };
  EXPECT_EQ(got, want);
}

TEST_F(PreConfigTest, GoldenTextParsesIntoItsArrays) {
  // Copied to the test machine's drive because the tree opens its file by a Windows path.
  Stand::WriteFile(Machine() + "/drive_c/site/golden.dxd", Stand::ReadFile(QVFW_PRECONFIG_TESTDATA "/generated.dxd"));
  CDxdTree tree(u"C:\\site\\golden.dxd");
  std::vector<std::string> got;
  CParseNode* root = nullptr;
  tree.GetRoot(root);
  for (CParseNode* n = root->GetNext(); n; n = n->GetNext()) {
    int children = 0;
    for (CParseNode* c = n->GetChild() ? n->GetChild()->GetNext() : nullptr; c; c = c->GetNext()) ++children;
    got.push_back(std::string(n->GetKeyword()) + " " + std::string(n->GetValue()) + " " + std::to_string(children));
  }
  // Display arrays come first, then defaults, then three blocks for each enforced feature, sorted
  // by feature name within each group and not in file order. That is why the SECURE_PRINT entries
  // for HardDisk stand ahead of InstalledMemory.
  std::vector<std::string> want = {
      "*ForcedConstraintsArray: PreConfig_Duplex_display_SHOW 1",
      "*ForcedConstraintsArray: PreConfig_HardDisk_display_DIMOUT 1",
      "*ForcedConstraintsArray: PreConfig_JobType_display_DIMOUT 1",
      "*Feature: CoverType 1",
      "*Feature: OutputColor 1",
      "*Feature: HardDisk 1",
      "*ForcedConstraintsArray: PreConfig_HardDisk_enforced_True 3",
      "*ConstraintsArray: PreConfig_HardDisk_dimout_True 1",
      "*Feature: InstalledMemory 1",
      "*ForcedConstraintsArray: PreConfig_InstalledMemory_enforced_512MB 3",
      "*ConstraintsArray: PreConfig_InstalledMemory_dimout_512MB 1",
      "*Feature: JobType 1",
      "*ForcedConstraintsArray: PreConfig_JobType_enforced_SecurePrint 3",
      "*ConstraintsArray: PreConfig_JobType_dimout_SecurePrint 1",
  };
  EXPECT_EQ(got, want);
}
#endif

}  // namespace
