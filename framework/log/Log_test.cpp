/*
 * Runs the debug log against a simulated drive and compares what lands in DEBUG_LOG.txt. Each test
 * writes a settings file, names it with SetLogSettingsFile and then sends events through
 * LogDevmodeEvent or opens a CLog directly. Because the flags are read once and the first settings
 * path stays, a test that needs a second set of flags calls Stand::ResetAll before UseSettings.
 * Private settings come from a scripted source, so no device model is needed.
 */
#include "log/Log.h"

#include <cstring>
#include <map>
#include <string>

#include "stand/machine.h"
#include "stand/testing.h"

namespace {

using namespace Qvpf;

// Answers from two maps that a test fills. A name missing from its map is answered false, which
// the private dump reports as a failed read.
class ScriptedSource : public IPrivateSettingsSource {
 public:
  std::map<std::string, std::string> defaults, options;
  bool GetDefaultOption(const std::string& f, std::string& o) override { return Find(defaults, f, o); }
  bool GetOption(const std::string& f, std::string& o) override { return Find(options, f, o); }

 private:
  static bool Find(const std::map<std::string, std::string>& m, const std::string& f, std::string& o) {
    auto it = m.find(f);
    if (it == m.end()) return false;
    o = it->second;
    return true;
  }
};

class LogTest : public Stand::MachineTest {
 protected:
  // A settings file with `value` for section "Log", key "Log" (none: no key).
  void UseSettings(const char* value) {
    // The other section comes first with its own Log=1, so a reader that ignored section names
    // would see the log switched on even where section "Log" has no key.
    std::string text = "[Other]\nLog=1\n[Log]\n";
    if (value) text += std::string("Log=") + value + "\n";
    Stand::WriteFile(Stand::MachinePath("drive_c/drv/qvtest.cfg"), text);
    SetLogSettingsFile(u"C:\\drv\\qvtest.cfg");
  }
  std::string LogText() { return Stand::ReadFile(Stand::MachinePath("drive_c/DEBUG_LOG/DEBUG_LOG.txt")); }
  bool FolderExists() { return GetFileAttributesW(u"C:\\DEBUG_LOG") != INVALID_FILE_ATTRIBUTES; }
  static DEVMODEW Devmode() {
    DEVMODEW dm;
    // Zeroed whole, so a dump shows 0 or an empty name for whatever a test leaves alone.
    std::memset(&dm, 0, sizeof dm);
    dm.dmSize = sizeof dm;
    dm.dmCopies = 1;
    return dm;
  }
};

TEST_F(LogTest, OffMakesNoFolder) {
  // Off is tried as zero, as a missing key, as an empty value and as hexadecimal zero. The reset
  // in the loop lets each one be read afresh.
  for (const char* value : {"0", static_cast<const char*>(nullptr), "", "0x0"}) {
    Stand::ResetAll();
    UseSettings(value);
    const DEVMODEW dm = Devmode();
    LogDevmodeEvent(kLogConvert, "<IOemUI::DevMode OEMDM_CONVERT> in", &dm, nullptr);
    {
      // A stream opened directly must accept text and drop it without making the folder.
      CLog log;
      log << "dropped\n";
    }
    EXPECT_EQ(GetLogFlags(), 0u);
    EXPECT_FALSE(FolderExists()) << (value ? value : "no key");
  }
}

TEST_F(LogTest, ConversionTraceWritesOnlyWithItsBit) {
  // Bit 0 selects the public dump but no event, so without 0x2000000 not even the trace line
  // appears.
  UseSettings("1");
  const DEVMODEW dm = Devmode();
  LogDevmodeEvent(kLogConvert, "<IOemUI::DevMode OEMDM_CONVERT> in", &dm, nullptr);
  EXPECT_EQ(LogText(), "");

  Stand::ResetAll();
  // 0x2000001 is kLogConvert plus kLogPublicDevmode. The convert event writes its line and the
  // public dump; the merge event, whose bit 0x1000000 is clear, writes nothing; the field-mask
  // dump stays out because bit 1 is clear.
  UseSettings("0x2000001");
  LogDevmodeEvent(kLogConvert, "<IOemUI::DevMode OEMDM_CONVERT> in", &dm, nullptr);
  LogDevmodeEvent(kLogMerge, "<IOemUI::DevMode OEMDM_MERGE> out", &dm, nullptr);
  const std::string text = LogText();
  // With start 0, rfind can match only at the beginning, so this is a starts-with test.
  EXPECT_EQ(text.rfind("<IOemUI::DevMode OEMDM_CONVERT> in\r\n<PublicDevmode>\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("\r\ndmCopies                 =  1\r\n"), std::string::npos);
  EXPECT_EQ(text.find("OEMDM_MERGE"), std::string::npos);
  EXPECT_EQ(text.find("<dmFields>"), std::string::npos);
  // The log only grows.
  LogDevmodeEvent(kLogConvert, "<IOemUI::DevMode OEMDM_CONVERT> in", nullptr, nullptr);
  // For a null device mode one line replaces the public dump, heading included, and the earlier
  // text stays in front of it.
  EXPECT_EQ(LogText(), text + "<IOemUI::DevMode OEMDM_CONVERT> in\r\nlpDevmode = NULL\r\n");
}

TEST_F(LogTest, PublicDumpListsEveryFieldInOrder) {
  UseSettings("0x4000001");
  DEVMODEW dm = Devmode();
  // Byte counts include the NUL: seven characters and the NUL at two bytes each make 16, and "A4"
  // makes 6.
  std::memcpy(dm.dmDeviceName, u"QV Test", 16);
  std::memcpy(dm.dmFormName, u"A4", 6);
  dm.dmDriverExtra = 44;
  // The extreme values pin the signedness: 0x80000000 must print as 2147483648 and 0xFFFFFFFF as
  // 4294967295, while dmPrintQuality is signed and keeps its -4.
  dm.dmFields = 0x80000000u;
  dm.dmPrintQuality = -4;
  dm.dmICMIntent = 0xFFFFFFFFu;
  LogDevmodeEvent(kLogDocumentPropertySheets, "<IOemUI::DocumentPropertySheets> in", &dm, nullptr);
  const char* const names[] = {
      "dmDeviceName",    "dmSpecVersion",      "dmDriverVersion", "dmSize",         "dmDriverExtra", "dmFields",
      "dmOrientation",   "dmPaperSize",        "dmPaperLength",   "dmPaperWidth",   "dmScale",       "dmCopies",
      "dmDefaultSource", "dmPrintQuality",     "dmColor",         "dmDuplex",       "dmYResolution", "dmTTOption",
      "dmCollate",       "dmFormName",         "dmLogPixels",     "dmBitsPerPel",   "dmPelsWidth",   "dmPelsHeight",
      "dmDisplayFlags",  "dmDisplayFrequency", "dmICMMethod",     "dmICMIntent",    "dmMediaType",   "dmDitherType",
      "dmReserved1",     "dmReserved2",        "dmPanningWidth",  "dmPanningHeight"};
  const std::map<std::string, std::string> values = {
      {"dmDeviceName", "QV Test"}, {"dmSize", "220"}, {"dmDriverExtra", "44"}, {"dmFields", "2147483648"},
      {"dmPrintQuality", "-4"},    {"dmCopies", "1"}, {"dmFormName", "A4"},    {"dmICMIntent", "4294967295"}};
  std::string want = "<IOemUI::DocumentPropertySheets> in\r\n<PublicDevmode>\r\n";
  for (const char* n : names) {
    auto it = values.find(n);
    std::string line = n;
    // Pads to 25 columns: "dmCopies" has 8 characters and gets 17 spaces. Names must not exceed 25
    // characters, since the subtraction is unsigned.
    line.append(25 - line.size(), ' ');
    want += line + "=  " + (it == values.end() ? "0" : it->second) + "\r\n";
  }
  EXPECT_EQ(LogText(), want);
}

TEST_F(LogTest, FieldMaskUsesTheTableSpellings) {
  UseSettings("0x2000002");
  DEVMODEW dm = Devmode();
  // This is the bit of dmPanningWidth, so exactly one of the 30 lines must read ON.
  dm.dmFields = 0x08000000;
  LogDevmodeEvent(kLogConvert, "t", &dm, nullptr);
  // Spellings such as dmDisplayFrequen and dmICMMetHod are what the log writes; tidying them here
  // would break the comparison.
  const char* const names[] = {"dmOrientation",
                               "dmPaperSize",
                               "dmPaperLength",
                               "dmPaperWidth",
                               "dmScale",
                               "dmPosition",
                               "dmNup",
                               "dmDisplayOrientation",
                               "dmCopies",
                               "dmDefaultSource",
                               "dmPrintQuality",
                               "dmColor",
                               "dmDuplex",
                               "dmYResolution",
                               "dmTTOption",
                               "dmCollate",
                               "dmFormName",
                               "dmLogPixels",
                               "dmBitsPerPel",
                               "dmPelsWidth",
                               "dmPelsheight",
                               "dmDisplayFlags",
                               "dmDisplayFrequen",
                               "dmICMMetHod",
                               "dmICMintent",
                               "dmMediaType",
                               "dmDitherType",
                               "dmPanningWidth",
                               "dmPanningHeight",
                               "dmDisplayFixedOutPut"};
  std::string want = "t\r\n<dmFields>\r\n";
  for (const char* n : names) {
    std::string line = n;
    line.append(25 - line.size(), ' ');
    want += line + "=  " + (std::string(n) == "dmPanningWidth" ? "ON" : "OFF") + "\r\n";
  }
  EXPECT_EQ(LogText(), want);
}

TEST_F(LogTest, PrivateDumpSkipsBypassPaperTypeUnderPostScript) {
  UseSettings("0x2000004");
  ScriptedSource source;
  // OutputMethod has no entry, so its line must be the failure message, and the dump must still go
  // on to OutputColor.
  source.options = {{"OutputBin", "MainBin1"}, {"OutputColor", "Gray"}, {"BypassPaperType", "Plain"}};
  source.defaults["PDLKind"] = "PS";
  LogDevmodeEvent(kLogConvert, "t", nullptr, &source);
  source.defaults["PDLKind"] = "PCL";
  LogDevmodeEvent(kLogConvert, "t", nullptr, &source);
  const std::string ps =
      "t\r\n<PrivateDevmode>\r\n"
      "OutputBin                =  MainBin1\r\n"
      "Failed to get the setting of OutputMethod\r\n"
      "OutputColor              =  Gray\r\n";
  // The second run, under PCL, repeats the first and adds BypassPaperType. The first, under PS,
  // must end without that line although the source holds a value for it.
  EXPECT_EQ(LogText(), ps + ps + "BypassPaperType          =  Plain\r\n");
}

TEST_F(LogTest, FlagsAreReadOnceAndOnlyWithASettingsFile) {
  // No settings file named yet: nothing is read, and a later stream reads it.
  { CLog log; }
  EXPECT_EQ(GetLogFlags(), 0u);
  UseSettings("0x2000000");
  SetLogSettingsFile(u"C:\\other.cfg");  // the first path stays
  EXPECT_EQ(GetLogSettingsFile(), u"C:\\drv\\qvtest.cfg");
  { CLog log; }
  EXPECT_EQ(GetLogFlags(), 0x2000000u);
  // Rewrites the same file with 0; the flags must still be those of the first read.
  UseSettings("0");
  { CLog log; }
  EXPECT_EQ(GetLogFlags(), 0x2000000u);
  EXPECT_TRUE(FolderExists());
}

}  // namespace
