// Settings that hold: every setting the driver lists is kept as "set" says,
// or refused with its reason; copies reach the printed job; a reset gives
// the printer's defaults back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ghostscript.h"
#include "interpreter.h"
#include "qvhost_testing.h"
#include "sample_document.h"
#include "session.h"
#include "stand/comdlg.h"
#include "stand/machine.h"
#include "stand/paths.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "storage/SettingKeeping.h"

namespace {

using QvHostTesting::Output;
using QvHostTesting::Slurp;

// One line of "show": the value as shown, the place, and the options with
// the current one and those ruled out; none for a text setting.
struct Listed {
  std::string value, place;
  bool text = false;
  std::vector<std::string> options, ruledOut;
};

std::map<std::string, Listed> Parse(const std::string& shown) {
  std::map<std::string, Listed> m;
  std::istringstream lines(shown);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string feature, eq, value;
    if (line.rfind("  ", 0) != 0 || !(words >> feature >> eq >> value) || eq != "=") continue;
    Listed l;
    l.value = value;
    const size_t open = line.find(" [", 2 + feature.size() + 3 + value.size() - 1);
    l.place = line.substr(open + 2, line.find(']', open) - open - 2);
    const size_t colon = line.find("\": ", open);
    const std::string rest = line.substr(colon + 3);
    if (rest == "text") {
      l.text = true;
    } else {
      // "*A4 \"A4\", LETTER! \"Letter\"": the display names may hold commas.
      // Each option is the next place that reads as an optional "*", a
      // name (none of ` ",*!`), an optional "!", a space and a quoted
      // display name; read by hand, as std::regex took a seventh of a
      // choices case's time.
      for (size_t p = 0; p < rest.size();) {
        size_t q = p + (rest[p] == '*');
        const size_t name = q;
        while (q < rest.size() && std::string_view(" \",*!").find(rest[q]) == std::string_view::npos) ++q;
        const std::string option = rest.substr(name, q - name);
        const bool ruledOut = q < rest.size() && rest[q] == '!';
        q += ruledOut;
        const size_t close = rest.compare(q, 2, " \"") == 0 ? rest.find('"', q + 2) : std::string::npos;
        if (option.empty() || close == std::string::npos) {
          ++p;
          continue;
        }
        if (ruledOut) l.ruledOut.push_back(option);
        l.options.push_back(option);
        p = close + 1;
      }
    }
    m[feature] = l;
  }
  return m;
}

class QvHostSettingsTest : public QvHostTesting::CommandTest {
 protected:
  Output Qv(const std::vector<std::string>& args) { return QvHostTesting::RunInProcess(args); }
  void Install() {
    Output o = Qv({"install"});
    ASSERT_EQ(o.code, 0) << o.err;
  }
  // The sample, then its photo sibling as "QV Sample Photo".
  void InstallThePhotoSibling() {
    QvHostTesting::InstallTheSample(Machine());
    const std::string photo =
        (std::filesystem::path(QvHost::DefaultDriverFolder()).parent_path() / "qv-sample-photo").string();
    ASSERT_EQ(Qv({"install", "--name", "QV Sample Photo", "--driver", photo}).code, 0);
  }
  std::string ShownValue(const std::string& feature, bool defaults) {
    std::vector<std::string> args = {"show", "--feature", feature};
    if (defaults) args.push_back("--defaults");
    Output o = Qv(args);
    EXPECT_EQ(o.code, 0) << o.err;
    return Parse(o.out)[feature].value;
  }
};

// What the model says of a text setting: its input type and range.
struct Kind {
  std::string input, min, max;
};

std::map<std::string, Kind> Kinds(const std::vector<std::string>& features) {
  std::map<std::string, Kind> kinds;
  QvHost::PrinterSession session(QvHost::kDefaultPrinter);
  QvHost::DevmodeSource source;
  Qvpf::IDataMgr& data = session.OpenSettings(session.LoadDevmode(&source), 2);
  for (const auto& f : features) {
    Kind k;
    std::vector<std::string> v;
    if (SUCCEEDED(data.GetFeatureAttributeList(f, "*InputType:", v)) && !v.empty()) k.input = v[0];
    v.clear();
    if (SUCCEEDED(data.GetFeatureAttributeList(f, "*MinValue:", v)) && !v.empty()) k.min = v[0];
    v.clear();
    if (SUCCEEDED(data.GetFeatureAttributeList(f, "*MaxValue:", v)) && !v.empty()) k.max = v[0];
    kinds[f] = k;
  }
  return kinds;
}

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Every setting "show" lists, whatever the description holds now: a value
// other than the current one is set as "qvhost set" sets it and read back
// as "show" reads it in a later session. A value "set" calls stored reads
// back as stored; a refusal gives its reason, exits 2 and changes nothing.
constexpr size_t kChunks = 8;
class QvHostEverySettingTest : public QvHostSettingsTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(QvHostEverySettingTest, IsKeptAsSetSaysOrRefusedWithItsReason) {
  QvHostTesting::InstallTheSample(Machine());
  const std::string freshShown = Qv({"show"}).out;
  const std::map<std::string, Listed> fresh = Parse(freshShown);
  ASSERT_GT(fresh.size(), 100u);
  // What each feature starts from, read once: the reset after the one
  // before gives it back (the last check shows it), and only a default kept
  // for the printer changes it.
  std::string baseShown = freshShown;
  std::map<std::string, Listed> base = fresh, baseDefaults = Parse(Qv({"show", "--defaults"}).out);
  std::vector<std::string> names;
  for (const auto& [f, l] : fresh) names.push_back(f);
  const std::map<std::string, Kind> kinds = Kinds(names);
  size_t index = 0, kept = 0, refused = 0;
  for (const auto& [f, before] : fresh) {
    if (index++ % kChunks != GetParam()) continue;
    SCOPED_TRACE(f);
    const bool defaults = before.place.rfind("DEVPROP", 0) == 0;
    const Listed now = base.at(f);
    const std::string current = defaults ? baseDefaults.at(f).value : now.value;
    std::string value, expected;
    if (!before.text) {
      for (const auto& o : now.options)
        if (o != current && std::find(now.ruledOut.begin(), now.ruledOut.end(), o) == now.ruledOut.end()) {
          value = o;
          break;
        }
      if (value.empty()) continue;  // a single option: nothing else to choose
      expected = value;
    } else {
      const Kind& k = kinds.at(f);
      if (k.input == "Integer") {
        const long lo = k.min.empty() ? 0 : std::stol(k.min);
        value = std::to_string(current == Quote(std::to_string(lo)) ? lo + 1 : lo);
      } else {
        value = "w1";
      }
      expected = current == "(hidden)" ? "(hidden)" : Quote(value);
    }
    std::vector<std::string> args = {"set", f + "=" + value};
    if (defaults) args.push_back("--defaults");
    const Output set = Qv(args);
    const std::string after = ShownValue(f, defaults);
    if (set.code == 0) {
      ++kept;
      EXPECT_NE(set.out.find("Set " + f + " = "), std::string::npos) << set.out;
      if (set.out.find("(as much as it holds)") != std::string::npos)
        EXPECT_EQ(expected.compare(0, after.size() - 1, after.substr(0, after.size() - 1)), 0) << after;
      else
        EXPECT_EQ(after, expected) << "stored, and read back as another value";
    } else {
      ++refused;
      EXPECT_EQ(set.code, 2) << set.err;
      EXPECT_EQ(after, current) << "refused, and still changed";
      // The reason, not only that it failed.
      EXPECT_EQ(set.err.find("the driver did not set"), std::string::npos) << set.err;
      EXPECT_EQ(set.err.rfind("qvhost: ", 0), 0u) << set.err;
    }
    // A refusal stored nothing, so there is nothing to reset (the last check
    // shows it).
    if (set.code == 0) Qv({"reset"});
    if (defaults && set.code == 0) {
      baseShown = Qv({"show"}).out;
      base = Parse(baseShown);
      baseDefaults = Parse(Qv({"show", "--defaults"}).out);
    }
  }
  EXPECT_GT(kept + refused, 0u);
  EXPECT_EQ(Qv({"show"}).out, baseShown) << "a reset did not give the settings back";
}
INSTANTIATE_TEST_SUITE_P(Chunks, QvHostEverySettingTest, ::testing::Range<size_t>(0, kChunks));

// Where the driver keeps what it is given, as "set" tells the user.
TEST_F(QvHostSettingsTest, ValuesTheDriverDoesNotKeepAreRefusedWithTheReason) {
  QvHostTesting::InstallTheSample(Machine());
  struct Row {
    std::vector<std::string> args;
    const char* err;
  } rows[] = {
      {{"set", "OK=xyz"}, "qvhost: OK is a button of the settings sheet, not a setting; nothing was stored\n"},
      {{"set", "SecurePrintPasscode=1234"},
       "qvhost: SecurePrintPasscode is kept only while a sheet is open or for one job (the driver keeps it in memory, never for "
       "a later session); nothing was stored\n"},
      {{"set", "OpenAddCovers=On"},
       "qvhost: OpenAddCovers opens DLG_D035_AddCovers of the settings sheet and holds no setting of its own; "
       "nothing was stored\n"},
      {{"set", "--defaults", "MailboxPassword=1234"},
       "qvhost: MailboxPassword is kept only while a sheet is open or for one job (the driver keeps it in memory, "
       "never for a later session); nothing was stored\n"},
      {{"set", "Copies=0"}, "qvhost: \"0\" is not a value of Copies: it takes a whole number from 1 to 999; nothing was stored\n"},
      {{"set", "JobOwnerName=a\tb"},
       "qvhost: \"a\\x09b\" is not a value of JobOwnerName: it holds control characters or is not UTF-8; nothing was "
       "stored\n"},
      {{"set", "JobOwnerName=a\xff"},
       "qvhost: \"a\xFF\" is not a value of JobOwnerName: it holds control characters or is not UTF-8; "
       "nothing was stored\n"},
      {{"set", "MarginsEntry1_PaperSize=xyz"},
       "qvhost: the driver does not keep MarginsEntry1_PaperSize = xyz: it reads back \"NotDefined\" instead, "
       "nothing was stored\n"},
  };
  const std::string before = Qv({"show"}).out;
  for (const Row& r : rows) {
    Output o = Qv(r.args);
    EXPECT_EQ(o.code, 2) << r.args[1];
    EXPECT_EQ(o.err, r.err);
    EXPECT_EQ(o.out, "");
  }
  EXPECT_EQ(Qv({"show"}).out, before);
  // A text cut to its length is the one case of "as much as it holds".
  Output o = Qv({"set", "JobOwnerName=" + std::string(40, 'b')});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("(as much as it holds)"), std::string::npos) << o.out;
  // Buttons are listed apart from the settings.
  Output shown = Qv({"show", "--feature", "OK"});
  EXPECT_EQ(shown.out, "  OK [DOCPROP/TAB_T010_SpecialPages] \"OK\": a button of the sheet, not a setting\n");
}

// The tree tabs', the job tab's and the Paper/Output tab's choices are
// this user's settings, the device sheet's the printer's: each set once is
// what a new process shows, and a mailbox job goes to the box chosen.
TEST_F(QvHostSettingsTest, TheSheetsChoicesAreKeptForALaterSession) {
  QvHostTesting::InstallTheSample(Machine());
  struct Row {
    bool printers;  // the printer's settings ("--defaults")
    const char *feature, *value, *shown;
  } const rows[] = {
      {false, "PaperTraySelectionMethod", "Application", "Application"},
      {false, "AdvBannerPage", "On", "On"},
      {false, "AdvBannerBorder", "On", "On"},
      {false, "AdvComment", "Quarterly", "\"Quarterly\""},
      {false, "MailboxNumber", "7", "\"7\""},
      {false, "BiDirectionalCommunication", "On", "On"},
      {true, "UsedPSMemory", "2048", "\"2048\""},
      {true, "JobTimeOut", "60", "\"60\""},
      {true, "WaitTimeOut", "120", "\"120\""},
      {true, "MinFontSizeAsOutline", "200", "\"200\""},
      {true, "MaxFontSizeAsBitmap", "300", "\"300\""},
      {true, "AdvPrinterSetting", "On", "On"},
  };
  for (const Row& r : rows) {
    std::vector<std::string> args{"set", std::string(r.feature) + "=" + r.value};
    if (r.printers) args.push_back("--defaults");
    const Output o = Qv(args);
    EXPECT_EQ(o.code, 0) << r.feature << ": " << o.err;
  }
#if defined(QVHOST_EXE) && defined(QVHOST_EMULATOR)
  const Output shown = QvHostTesting::RunQvHost(Machine(), {"show"});
  ASSERT_EQ(shown.code, 0) << shown.err;
  std::map<std::string, std::string> values = QvHostTesting::FeatureValues(shown.out);
  for (const Row& r : rows) EXPECT_EQ(values[r.feature], r.shown) << r.feature;
  ASSERT_EQ(QvHostTesting::RunQvHost(Machine(), {"set", "JobType=SaveToMailBox"}).code, 0);
  const std::string file = Machine() + "/mailbox.pxl";
  const Output printed = QvHostTesting::RunQvHost(Machine(), {"print", "--out", file});
  ASSERT_EQ(printed.code, 0) << printed.err;
  EXPECT_NE(Slurp(file).find("@PJL SET BOXNUMBER=7\n"), std::string::npos);
#endif
}

// What the sheets set without a name of their own (the photo sibling's
// image options, brightness, margin shift and scale) and the ICC page's
// profile choices with their files' paths are this user's settings: OK
// says they are stored, and a new process's sheets show them.
TEST_F(QvHostSettingsTest, TheSheetsValuesAreWhatALaterSessionShows) {
  InstallThePhotoSibling();
  // Two monitor profiles of the icc-profiles-free package: a wide gamut one
  // for the monitor, sRGB for the scanned images.
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Colour", nullptr));
  const std::pair<const char*, const char16_t*> files[] = {
      {"/usr/share/color/icc/compatibleWithAdobeRGB1998.icc", u"C:\\Colour\\screen.icc"},
      {"/usr/share/color/icc/sRGB.icc", u"C:\\Colour\\scans.icc"}};
  for (const auto& [from, to] : files) {
    ASSERT_TRUE(std::filesystem::exists(from)) << from << ": the icc-profiles-free package is missing";
    std::string host;
    DWORD error = 0;
    ASSERT_TRUE(Stand::ToHostPath(to, &host, &error));
    std::filesystem::copy_file(from, host);
  }
  ASSERT_FALSE(Qvpf::Testing::InterpreterPath().empty()) << "the PCL XL interpreter peer is missing";
  const std::string before = Machine() + "/before.pxl", after = Machine() + "/after.pxl";
  ASSERT_EQ(Qv({"print", "--out", before}).code, 0);
  const std::vector<std::string> profiles{"tab=Image Quality", "click=Colour Settings...", "tab=ICC Profiles"};
  struct Row {
    const char* printer;
    std::vector<std::string> set, read;  // steps; read= steps, then cancel
    std::map<std::string, std::string> shown;  // the first line each read= step printed
  };
  std::vector<Row> rows = {
      {"QV Sample Photo",
       {"tab=Image Options", "type=Brightness:25", "type=Application Zoom:150", "click=Margin Shift...", "type=#6652:0.5",
        "type=#6656:0.3", "ok", "click=Scale...", "type=#6672:1.50", "type=#6675:0.75", "ok"},
       {"tab=Image Options", "read=Brightness", "read=Application Zoom", "click=Margin Shift...", "read=#6652", "read=#6656",
        "cancel", "click=Scale...", "read=#6672", "read=#6675", "cancel", "tab=Image Type", "read=#6628"},
       {{"read=Brightness", "25"}, {"read=Application Zoom", "150"}, {"read=#6652", "0.5"}, {"read=#6656", "0.3"},
        {"read=#6672", "1.50"}, {"read=#6675", "0.75"}, {"read=#6628", "25"}}},
      {"QV Sample Printer",
       {"click=ICC Profile Files", "click=#7520", "click=#7528"},
       {"read=Monitor Profile", "read=Input Image Profile", "cancel"},
       {{"read=Monitor Profile", "screen.icc"}, {"read=Input Image Profile", "scans.icc"}}},
  };
  for (Row& r : rows)
    if (std::string(r.printer) == "QV Sample Printer") {
      r.set.insert(r.set.begin(), profiles.begin(), profiles.end());
      r.read.insert(r.read.begin(), profiles.begin(), profiles.end());
    }
  for (const Row& r : rows) {
    SCOPED_TRACE(r.printer);
    Stand::CommonDialogs::Script({Stand::CommonDialogs::FileAnswer(u"C:\\Colour\\screen.icc"),
                                  Stand::CommonDialogs::FileAnswer(u"C:\\Colour\\scans.icc")});
    std::vector<std::string> args{"preferences", "--printer", r.printer};
    args.insert(args.end(), r.set.begin(), r.set.end());
    const Output o = Qv(args);
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("Stored as this user's settings.\n"), std::string::npos) << o.out;
    (void)Stand::CommonDialogs::TakeFileDialogs();
#if defined(QVHOST_EXE) && defined(QVHOST_EMULATOR)
    args = {"preferences", "--printer", r.printer};
    args.insert(args.end(), r.read.begin(), r.read.end());
    args.push_back("cancel");
    const Output later = QvHostTesting::RunQvHost(Machine(), args);
    ASSERT_EQ(later.code, 0) << later.out << later.err;
    for (const auto& [step, first] : r.shown)
      EXPECT_NE(later.out.find("step " + step + "\n  \"" + first + "\"\n"), std::string::npos) << step << "\n" << later.out;
#endif
  }
#if defined(QVHOST_EXE) && defined(QVHOST_EMULATOR)
  const Output shown = QvHostTesting::RunQvHost(Machine(), {"show"});
  ASSERT_EQ(shown.code, 0) << shown.err;
  std::map<std::string, std::string> values = QvHostTesting::FeatureValues(shown.out);
  EXPECT_EQ(values["ProFileSettings"], "ICCFile");
  EXPECT_EQ(values["ProfileMonitor"], "FileName");
  EXPECT_EQ(values["ProfileInputImage"], "FileName");
  // The job is printed through the monitor profile: the page's pictures
  // come out in other shades, and the interpreter reads the job cleanly.
  const Output printed = QvHostTesting::RunQvHost(Machine(), {"print", "--out", after});
  ASSERT_EQ(printed.code, 0) << printed.err;
  EXPECT_EQ(printed.err, "");
  std::vector<Qvpf::Testing::RenderedPage> pages;
  for (const std::string& file : {before, after}) {
    const std::string job = Slurp(file);
    pages.push_back(Qvpf::Testing::RenderFirstPage(std::vector<uint8_t>(job.begin(), job.end()), 75));
    ASSERT_TRUE(pages.back().ok) << pages.back().error;
    EXPECT_EQ(pages.back().diagnostics, "");
  }
  ASSERT_EQ(pages[0].rgb.size(), pages[1].rgb.size());
  EXPECT_NE(pages[0].rgb, pages[1].rgb);
#endif
}

// The photo sibling's image options reach the job: the application zoom is
// the public device mode's scale, which the render side applies to the
// pages' resolution, and the margin shift of each side is the binding
// margin of the front and the back where the binding margin lies. A new
// process reads the items the render side reads, and its page differs from
// the one printed before the change (the shifted one starts further right);
// a favourite saved with them brings them back.
TEST_F(QvHostSettingsTest, ThePhotoSiblingsZoomAndMarginShiftReachTheJob) {
  InstallThePhotoSibling();
  const char* const printer = "QV Sample Photo";
  ASSERT_FALSE(Qvpf::Testing::InterpreterPath().empty()) << "the PCL XL interpreter peer is missing";
  const struct Row {
    const char* name;
    std::vector<std::string> first;  // "set" pairs before the baseline job
    std::vector<std::string> steps;  // on the printing preferences
    std::map<std::string, std::string> items;
    bool shiftsRight;
  } rows[] = {
      {"zoom", {}, {"tab=Image Options", "type=Application Zoom:50"}, {{"11", "50"}}, false},
      {"margin shift",
       {"MarginPosition=Position1"},
       {"tab=Image Options", "click=Margin Shift...", "type=#6652:0.5", "type=#6656:0.3", "ok"},
       {{"268", "127"}, {"269", "76"}},
       true},
  };
  const auto leftmost = [](const Qvpf::Testing::RenderedPage& page) {
    for (int x = 0; x < page.width; ++x)
      for (int y = 0; y < page.height; ++y)
        if (page.Gray(x, y) < 128) return x;
    return page.width;
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(Qv({"reset", "--printer", printer}).code, 0);
    if (!r.first.empty()) {
      std::vector<std::string> args{"set", "--printer", printer};
      args.insert(args.end(), r.first.begin(), r.first.end());
      ASSERT_EQ(Qv(args).code, 0);
    }
    const std::string before = Machine() + "/before.pxl", after = Machine() + "/after.pxl";
    ASSERT_EQ(Qv({"print", "--printer", printer, "--out", before}).code, 0);
    std::vector<std::string> args{"preferences", "--printer", printer};
    args.insert(args.end(), r.steps.begin(), r.steps.end());
    args.insert(args.end(), {"tab=Paper/Output", "click=Save Favourite...", std::string("type=#1001:") + r.name, "ok"});
    const Output o = Qv(args);
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("Stored as this user's settings.\n"), std::string::npos) << o.out;
#if defined(QVHOST_EXE) && defined(QVHOST_EMULATOR)
    const auto itemsRead = [&](const char* when) {
      SCOPED_TRACE(when);
      const Output items = QvHostTesting::RunQvHost(Machine(), {"items", "--printer", printer});
      ASSERT_EQ(items.code, 0) << items.err;
      for (const auto& [id, value] : r.items)
        EXPECT_NE(items.out.find("\n  " + id + " = " + value + "\n"), std::string::npos) << id << "\n" << items.out;
    };
    itemsRead("stored");
    const Output printed = QvHostTesting::RunQvHost(Machine(), {"print", "--printer", printer, "--out", after});
    ASSERT_EQ(printed.code, 0) << printed.err;
    std::vector<Qvpf::Testing::RenderedPage> pages;
    for (const std::string& file : {before, after}) {
      const std::string job = Slurp(file);
      pages.push_back(Qvpf::Testing::RenderFirstPage(std::vector<uint8_t>(job.begin(), job.end()), 50));
      ASSERT_TRUE(pages.back().ok) << pages.back().error;
      EXPECT_EQ(pages.back().diagnostics, "");
    }
    EXPECT_NE(pages[0].rgb, pages[1].rgb);
    if (r.shiftsRight) EXPECT_GT(leftmost(pages[1]), leftmost(pages[0]) + 10);
    ASSERT_EQ(Qv({"reset", "--printer", printer}).code, 0);
    const Output picked =
        Qv({"preferences", "--printer", printer, "tab=Paper/Output", std::string("pick=Favourites:") + r.name, "ok"});
    ASSERT_EQ(picked.code, 0) << picked.out << picked.err;
    itemsRead("from the favourite");
#endif
  }
}

// The photo sibling's application zoom is the scale of the page an
// application sees: at 50 percent a page holds twice as much in each
// direction, at 200 half as much. The context answers the scaled logical
// resolution and the scaled size in millimetres, the paper in pixels stays,
// and a square an application draws one logical inch from the printable
// corner, one logical inch across, lands on the sheet at the zoom's share
// of an inch.
TEST_F(QvHostSettingsTest, TheApplicationZoomScalesWhatAnApplicationDrawsInItsInches) {
  InstallThePhotoSibling();
  const char* const printer = "QV Sample Photo";
  ASSERT_FALSE(Qvpf::Testing::InterpreterPath().empty()) << "the PCL XL interpreter peer is missing";
  struct Caps {
    int logX = 0, logY = 0, horzSize = 0, vertSize = 0, physWidth = 0, offsetX = 0, offsetY = 0;
  };
  const auto printSquare = [&](Caps* caps, Qvpf::Testing::RenderedPage* page) {
    Stand::TakeSpoolJobs(Stand::SpoolBytes::Skip);
    const QvHost::SampleJob printed = QvHost::PrintDrawnPages(Stand::ToUtf16(printer), {[&](HDC dc, std::string* error) {
      *caps = Caps{GetDeviceCaps(dc, LOGPIXELSX),    GetDeviceCaps(dc, LOGPIXELSY),      GetDeviceCaps(dc, HORZSIZE),
                   GetDeviceCaps(dc, VERTSIZE),      GetDeviceCaps(dc, PHYSICALWIDTH),   GetDeviceCaps(dc, PHYSICALOFFSETX),
                   GetDeviceCaps(dc, PHYSICALOFFSETY)};
      SetDCPenColor(dc, RGB(0, 0, 0));
      SetDCBrushColor(dc, RGB(0, 0, 0));
      if (Rectangle(dc, caps->logX, caps->logY, 2 * caps->logX, 2 * caps->logY)) return true;
      *error = "Rectangle failed";
      return false;
    }});
    ASSERT_EQ(printed.error, "");
    std::string job;
    for (const Stand::SpoolJobRecord& r : Stand::TakeSpoolJobs())
      if (r.jobId == printed.jobId)
        for (const std::string& w : r.writes) job += w;
    ASSERT_FALSE(job.empty());
    *page = Qvpf::Testing::RenderFirstPage(std::vector<uint8_t>(job.begin(), job.end()), 50);
    ASSERT_TRUE(page->ok) << page->error;
    EXPECT_EQ(page->diagnostics, "");
  };
  // The dark box of a rendered page: left, top, right, bottom (outside).
  const auto darkBox = [](const Qvpf::Testing::RenderedPage& page) {
    RECT box{page.width, page.height, 0, 0};
    for (int y = 0; y < page.height; ++y)
      for (int x = 0; x < page.width; ++x)
        if (page.Gray(x, y) < 128) {
          box.left = std::min<LONG>(box.left, x), box.top = std::min<LONG>(box.top, y);
          box.right = std::max<LONG>(box.right, x + 1), box.bottom = std::max<LONG>(box.bottom, y + 1);
        }
    return box;
  };
  ASSERT_EQ(Qv({"reset", "--printer", printer}).code, 0);
  Caps plain;
  Qvpf::Testing::RenderedPage plainPage;
  ASSERT_NO_FATAL_FAILURE(printSquare(&plain, &plainPage));
  ASSERT_EQ(plain.logX, 600);
  // The job's own zoom (0: off) scales the sheet's content on top, as the
  // layout places every page.
  const struct Row {
    int zoom, jobZoom;
  } rows[] = {{50, 0}, {100, 0}, {200, 0}, {25, 0}, {400, 0}, {50, 200}, {200, 50}};
  for (const auto& [zoom, jobZoom] : rows) {
    SCOPED_TRACE(std::to_string(zoom) + " percent, the job's zoom " + std::to_string(jobZoom));
    const Output o = Qv({"preferences", "--printer", printer, "tab=Image Options",
                         "type=Application Zoom:" + std::to_string(zoom), "ok"});
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    const Output set =
        jobZoom ? Qv({"set", "--printer", printer, "ApplicationZoom=On", "SpecifyZoomValue=" + std::to_string(jobZoom)})
                : Qv({"set", "--printer", printer, "ApplicationZoom=Off"});
    ASSERT_EQ(set.code, 0) << set.out << set.err;
    Caps caps;
    Qvpf::Testing::RenderedPage page;
    ASSERT_NO_FATAL_FAILURE(printSquare(&caps, &page));
    EXPECT_EQ(caps.logX, 600 * zoom / 100);
    EXPECT_EQ(caps.logY, 600 * zoom / 100);
    // Both sizes are whole millimetres: the plain one's rounding grows with
    // the factor.
    const double slack = 0.5 + 50.0 / zoom;
    EXPECT_NEAR(caps.horzSize, plain.horzSize * 100.0 / zoom, slack);
    EXPECT_NEAR(caps.vertSize, plain.vertSize * 100.0 / zoom, slack);
    EXPECT_EQ(caps.physWidth, plain.physWidth);
    EXPECT_EQ(caps.offsetX, plain.offsetX);
    // At 50 dots an inch: the square's corner an inch times the zooms in
    // from the printable corner, its side an inch times the zooms.
    const RECT box = darkBox(page);
    const double inch = 50.0 * zoom / 100 * (jobZoom ? jobZoom : 100) / 100;
    EXPECT_NEAR(box.left, (plain.offsetX / 600.0) * 50 + inch, 2.0);
    EXPECT_NEAR(box.top, (plain.offsetY / 600.0) * 50 + inch, 2.0);
    EXPECT_NEAR(box.right - box.left, inch, 2.0);
    EXPECT_NEAR(box.bottom - box.top, inch, 2.0);
  }
}

// A profile file's path typed on the photo sibling's colour tab passes the
// check a browsed file passes before it is kept: a file that does not open
// or is no monitor or scanner profile is refused with its message, the sheet
// stays open and the job's path items stay empty; a good one is kept, and
// an empty box (no profile) always is.
TEST_F(QvHostSettingsTest, AProfilePathTypedOnTheColourTabIsCheckedAsABrowsedOneIs) {
  InstallThePhotoSibling();
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Colour", nullptr));
  const char* const profile = "/usr/share/color/icc/sRGB.icc";
  ASSERT_TRUE(std::filesystem::exists(profile)) << profile << ": the icc-profiles-free package is missing";
  std::string host;
  DWORD error = 0;
  ASSERT_TRUE(Stand::ToHostPath(u"C:\\Colour\\screen.icc", &host, &error));
  std::filesystem::copy_file(profile, host);
  ASSERT_TRUE(Stand::ToHostPath(u"C:\\Colour\\notes.icc", &host, &error));
  std::ofstream(host) << std::string(200, 'x');
  const struct Row {
    const char* box;
    const char* item;
    const char* path;
    const char* refusal;  // in the message box's text; null: the path is kept
  } rows[] = {
      {"Monitor Profile File", "1832", "C:\\nothere.icc", "The file nothere.icc cannot be opened."},
      {"Input Image Profile File", "1833", "C:\\Colour\\gone.icc", "The file gone.icc cannot be opened."},
      // A damaged profile is refused as a file unfit for the printer, never
      // as a favourite.
      {"Monitor Profile File", "1832", "C:\\Colour\\notes.icc",
       "message box \"Unsuitable File\": The file notes.icc does not fit this printer: it was made for another "
       "printer model or device, or it is damaged.\n"},
      {"Input Image Profile File", "1833", "nothere.icc", "nothere.icc"},
      {"Monitor Profile File", "1832", "C:\\Colour\\screen.icc", nullptr},
      {"Input Image Profile File", "1833", "C:\\Colour\\screen.icc", nullptr},
      {"Monitor Profile File", "1832", "", nullptr},
  };
  const auto item = [this](const char* id) {
    const Output o = Qv({"items", "--printer", "QV Sample Photo"});
    const std::string line = std::string("\n  ") + id + " = ";
    const size_t at = o.out.find(line);
    if (at == std::string::npos) return std::string("(missing)");
    const size_t from = at + line.size();
    return o.out.substr(from, o.out.find('\n', from) - from);
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.box) + " " + r.path);
    ASSERT_EQ(Qv({"reset", "--printer", "QV Sample Photo"}).code, 0);
    const Output o = Qv({"preferences", "--printer", "QV Sample Photo", "tab=Colour",
                         std::string("type=") + r.box + ":" + r.path, "ok"});
    std::string quoted = "\"";
    for (const char* c = r.path; *c; ++c) quoted += *c == '\\' ? std::string("\\\\") : std::string(1, *c);
    quoted += "\"";
    if (r.refusal) {
      EXPECT_EQ(o.code, 2) << o.out;
      EXPECT_NE(o.out.find("message box \""), std::string::npos) << o.out;
      EXPECT_NE(o.out.find(r.refusal), std::string::npos) << o.out;
      EXPECT_EQ(o.out.find("Stored as"), std::string::npos) << o.out;
      EXPECT_EQ(item(r.item), "\"\"");
    } else {
      EXPECT_EQ(o.code, 0) << o.out << o.err;
      EXPECT_NE(o.out.find("Stored as this user's settings.\n"), std::string::npos) << o.out;
      EXPECT_EQ(item(r.item), quoted);
    }
  }
}

// A tab template shifts the job's margin by its tab, however the template is
// chosen: a setting gives the job the width the dialog's list gives, no
// shift none, and a custom width stays the one typed.
TEST_F(QvHostSettingsTest, ATabTemplateShiftsTheJobByItsTabHoweverItIsChosen) {
  QvHostTesting::InstallTheSample(Machine());
  const struct Row {
    const char* what;
    std::vector<std::vector<std::string>> commands;
    const char* tabs;  // the job's line
  } rows[] = {
      {"set, A4", {{"set", "TabMarginShift=A4Template"}}, "TABS=127"},
      {"set, letter", {{"set", "TabMarginShift=LetterTemplate"}}, "TABS=127"},
      {"dialog, A4",
       {{"preferences", "tab=Page Output", "click=Tab Margin Shift...", "pick=Tab margin shift:A4 tab template", "ok"}},
       "TABS=127"},
      {"no shift after a template", {{"set", "TabMarginShift=A4Template"}, {"set", "TabMarginShift=NoShift"}},
       "TABS=OFF"},
      {"custom", {{"set", "TabMarginShift=Custom", "TabMarginShiftValue=30"}}, "TABS=30"},
      {"custom after a template",
       {{"set", "TabMarginShift=LetterTemplate"}, {"set", "TabMarginShift=Custom", "TabMarginShiftValue=40"}},
       "TABS=40"},
  };
  const std::string file = Machine() + "/tabs.pxl";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(Qv({"reset"}).code, 0);
    for (const auto& command : r.commands) {
      const Output o = Qv(command);
      ASSERT_EQ(o.code, 0) << o.out << o.err;
    }
    ASSERT_EQ(Qv({"print", "--out", file}).code, 0);
    EXPECT_NE(Slurp(file).find(std::string("@PJL SET JOBATTR=\"@") + r.tabs + "\"\n"), std::string::npos) << r.tabs;
  }
}

// The booklet's centre margin is kept with its width: what an application
// sets through the device-data items is what a new process reads, and the
// width is the render side's item.
TEST_F(QvHostSettingsTest, TheCentreMarginIsKeptWithItsWidth) {
  QvHostTesting::InstallTheSample(Machine());
  const struct Row {
    std::vector<std::string> items;
    std::map<std::string, std::string> read;
  } rows[] = {
      {{"1291=1", "1292=1"}, {{"1291", "1"}, {"1292", "1"}}},
      {{"1291=1"}, {{"1291", "1"}, {"1292", "0"}}},
      {{"1291=0"}, {{"1291", "0"}, {"1292", "0"}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.items.front());
    ASSERT_EQ(Qv({"reset"}).code, 0);
    std::vector<std::string> args{"set", "--item"};
    args.insert(args.end(), r.items.begin(), r.items.end());
    const Output set = Qv(args);
    ASSERT_EQ(set.code, 0) << set.err;
#if defined(QVHOST_EXE) && defined(QVHOST_EMULATOR)
    const Output items = QvHostTesting::RunQvHost(Machine(), {"items"});
    ASSERT_EQ(items.code, 0) << items.err;
    for (const auto& [id, value] : r.read)
      EXPECT_NE(items.out.find("\n  " + id + " = " + value + "\n"), std::string::npos) << id;
#endif
  }
  ASSERT_EQ(Qv({"reset"}).code, 0);
  const Output o = Qv({"preferences", "tab=Page Output", "click=Booklet Creation...",
                       "type=Centre margin width:0.5", "ok"});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
#if defined(QVHOST_EXE) && defined(QVHOST_EMULATOR)
  const Output items = QvHostTesting::RunQvHost(Machine(), {"items"});
  ASSERT_EQ(items.code, 0) << items.err;
  EXPECT_NE(items.out.find("\n  324 = 130\n"), std::string::npos) << items.out;
#endif
}

// The image settings' values for the whole page are this user's settings
// and reach the job: a new process's dialog shows the brightness typed, and
// the page prints lighter.
TEST_F(QvHostSettingsTest, TheImageSettingsAreKeptAndPrinted) {
  QvHostTesting::InstallTheSample(Machine());
  ASSERT_FALSE(Qvpf::Testing::InterpreterPath().empty()) << "the PCL XL interpreter peer is missing";
  const std::string before = Machine() + "/before.pxl", after = Machine() + "/after.pxl";
  ASSERT_EQ(Qv({"print", "--out", before}).code, 0);
  const std::vector<std::string> dialog{"tab=Quality", "click=Image Settings..."};
  std::vector<std::string> args{"preferences"};
  args.insert(args.end(), dialog.begin(), dialog.end());
  args.push_back("type=#7141:60");
  const Output o = Qv(args);
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("Stored as this user's settings.\n"), std::string::npos) << o.out;
#if defined(QVHOST_EXE) && defined(QVHOST_EMULATOR)
  args = {"preferences"};
  args.insert(args.end(), dialog.begin(), dialog.end());
  args.insert(args.end(), {"read=#7141", "cancel", "cancel"});
  const Output later = QvHostTesting::RunQvHost(Machine(), args);
  ASSERT_EQ(later.code, 0) << later.out << later.err;
  EXPECT_NE(later.out.find("step read=#7141\n  \"60\"\n"), std::string::npos) << later.out;
  EXPECT_EQ(QvHostTesting::FeatureValues(QvHostTesting::RunQvHost(Machine(), {"show"}).out)["LightnessAll"], "\"60\"");
  const Output printed = QvHostTesting::RunQvHost(Machine(), {"print", "--out", after});
  ASSERT_EQ(printed.code, 0) << printed.err;
  long long light[2] = {0, 0};
  int i = 0;
  for (const std::string& file : {before, after}) {
    const std::string job = Slurp(file);
    const Qvpf::Testing::RenderedPage page =
        Qvpf::Testing::RenderFirstPage(std::vector<uint8_t>(job.begin(), job.end()), 75);
    ASSERT_TRUE(page.ok) << page.error;
    EXPECT_EQ(page.diagnostics, "");
    for (int y = 0; y < page.height; ++y)
      for (int x = 0; x < page.width; ++x) light[i] += page.Gray(x, y);
    ++i;
  }
  EXPECT_GT(light[1], light[0]);
#endif
  // The PostScript sibling's job carries no colour balance: its dialog
  // dims the values.
  ASSERT_EQ(Qv({"install", "--name", "QV Sample PS", "--driver", QV_SAMPLE_PS_PRINTER_DIR}).code, 0);
  args = {"preferences", "--printer", "QV Sample PS"};
  args.insert(args.end(), dialog.begin(), dialog.end());
  args.push_back("type=#7141:60");
  const Output ps = Qv(args);
  EXPECT_EQ(ps.code, 2);
  EXPECT_NE(ps.err.find("\"#7141\" cannot be changed on the dialog \"Image Settings\""), std::string::npos) << ps.err;
}

// The share of the page's width left of its last dark column: where the
// sample's content ends across the page.
double ContentWidthShare(const Qvpf::Testing::RenderedPage& page) {
  int right = 0;
  for (int y = 0; y < page.height; ++y)
    for (int x = page.width - 1; x > right; --x)
      if (page.Gray(x, y) < 128) right = x;
  return page.width > 0 ? double(right) / page.width : 0;
}

// The feature dialogs' values are kept: OK says they are stored, a new
// process's dialogs show them again, and they reach the job where the job
// has a line or an item for them (the trimmer's finished width as the trim
// line, the mixed sizes and the output paper as the render side's items,
// the owner and its password as the accounting lines). A password is never
// in the clear in the machine folder, favourites included.
TEST_F(QvHostSettingsTest, TheFeatureDialogsValuesAreKeptAndReachTheJob) {
  QvHostTesting::InstallTheSample(Machine());
  const std::filesystem::path printers = std::filesystem::path(QvHost::DefaultDriverFolder()).parent_path();
  for (const char* sibling : {"basic", "photo"}) {
    const std::string name = std::string("QV Sample ") + sibling;
    ASSERT_EQ(Qv({"install", "--name", name, "--driver", (printers / ("qv-sample-" + std::string(sibling))).string()}).code, 0);
  }
  ASSERT_FALSE(Qvpf::Testing::InterpreterPath().empty()) << "the PCL XL interpreter peer is missing";
  const std::vector<std::string> trimmer{"tab=Page Output", "click=Trimmer and Square Fold..."};
  const std::vector<std::string> accounting{"tab=Job", "click=Accounting..."};
  struct Case {
    const char* what;
    const char* printer;
    std::vector<std::string> set;                            // steps, then OK
    std::vector<std::string> read;                           // a later session's steps (then cancel)
    std::vector<std::pair<std::string, std::string>> shown;  // each read= step's first line, in order
    std::vector<std::string> lines;                          // the later job's
    std::map<std::string, std::string> items;                // as the render side reads them
  };
  std::vector<Case> cases = {
      {"trimmer",
       "QV Sample Printer",
       {"tab=Page Output", "click=Trimmer and Square Fold...", "click=Booklet trim", "type=Finished width:5.00", "ok"},
       {"tab=Page Output", "click=Trimmer and Square Fold...", "read=Finished width", "cancel", "click=Folding...",
        "read=Finished width", "cancel"},
       {{"read=Finished width", "5.00"}, {"read=Finished width", "5.00"}},
       // Half of Letter's long edge less the amount trimmed: 127.0 mm left.
       {"@PJL SET JOBATTR=\"@TRMR=1270\"\n"},
       {}},
      {"booklet's centre margin",
       "QV Sample Printer",
       {"tab=Page Output", "click=Booklet Creation...", "type=Centre margin width:0.5", "ok"},
       {"tab=Page Output", "click=Booklet Creation...", "read=Centre margin width", "cancel"},
       {{"read=Centre margin width", "0.5"}},
       {"@PJL SET JOBATTR=\"@TRMR=0\"\n"},
       {}},
      {"mixed sizes",
       "QV Sample Printer",
       {"tab=Finishing", "pick=Staple:One Staple", "click=Mixed Paper Sizes...", "click=Mixed Paper Sizes",
        "pick=Partner Page Orientation:Landscape", "pick=Page Rotation:All Pages", "ok"},
       {"tab=Finishing", "click=Mixed Paper Sizes...", "read=Partner Page Orientation", "read=Page Rotation", "cancel"},
       {{"read=Partner Page Orientation", "Landscape"}, {"read=Page Rotation", "All Pages"}},
       {},
       {{"342", "1"}, {"328", "2"}}},
      {"output paper",
       "QV Sample Printer",
       {"tab=Job", "pick=Output paper size:A5"},
       {"tab=Job", "read=Output paper size", "read=Zoom"},
       {{"read=Output paper size", "A5"}, {"read=Zoom", "67"}},
       {"PAGEINFO=SIZE[148.0X210.0]"},
       {{"262", "11"}, {"263", "67"}}},
      {"addresses",
       "QV Sample Printer",
       {"tab=Job", "click=E-mail Notice...", "type=E-mail address:ann@example.org", "ok", "click=Web Page...",
        "type=Address:http://intranet/accounts", "ok"},
       {"tab=Job", "click=E-mail Notice...", "read=E-mail address", "cancel", "click=Web Page...", "read=Address",
        "cancel"},
       {{"read=E-mail address", "ann@example.org"}, {"read=Address", "http://intranet/accounts"}},
       {},
       {}},
      {"accounting",
       "QV Sample Printer",
       {"tab=Job", "click=Accounting...", "pick=Owner name:Enter Name", "type=Job owner:Ann",
        "type=Owner password:s3cret42", "type=Account ID:Dept7", "type=Billing ID:B-99",
        "type=Billing password:pa55word", "ok", "tab=Paper/Output", "click=Save Favourite...", "type=#1001:Mine", "ok"},
       {"tab=Job", "click=Accounting...", "read=Owner name", "read=Job owner", "read=Owner password", "read=Account ID",
        "read=Billing ID", "read=Billing password", "cancel"},
       {{"read=Owner name", "Enter Name"},
        {"read=Job owner", "Ann"},
        {"read=Owner password", "s3cret42"},
        {"read=Account ID", "Dept7"},
        {"read=Billing ID", "B-99"},
        {"read=Billing password", "pa55word"}},
       // The password travels scrambled only.
       {"@PJL SET JOBATTR=\"@JOAP=OK5NAy7pGkM=\"\n", "@PJL SET JOBATTR=\"@JOAU=@Ann\"\n"},
       {}},
      // The covers' papers are kept with the covers the special pages list.
      {"covers",
       "QV Sample Printer",
       {"tab=Special Pages", "click=Add Covers...", "pick=Covers:Front Cover Only", "click=#1103", "click=A5",
        "click=#1103", "click=Thick", "pick=#1104:Print on Front", "ok"},
       {"tab=Special Pages", "click=Add Covers...", "read=Covers", "read=Front cover", "read=#1104", "cancel"},
       {{"read=Covers", "Front Cover Only"}, {"read=Front cover", "Paper Size: A5"}, {"read=#1104", "Print on Front"}},
       {"<cover-type syntax=\"keyword\">print-front</cover-type>\r\n\t\t\t<media-col syntax=\"collection\">\r\n"
        "\t\t\t\t<media-type syntax=\"keyword\">cardstock</media-type>\r\n"
        "\t\t\t\t<media-size syntax=\"collection\">\r\n\t\t\t\t\t<x-dimension syntax=\"integer\">14800</x-dimension>\r\n"},
       {}},
      // The siblings that inherit the dialogs.
      // A larger output paper than the document's: the page is enlarged onto it.
      {"basic sibling's output paper",
       "QV Sample basic",
       {"pick=Output paper size:A3"},
       {"read=Output paper size", "read=Zoom"},
       {{"read=Output paper size", "A3"}, {"read=Zoom", "139"}},
       {"PAGEINFO=SIZE[297.0X420.0]"},
       {}},
      {"photo sibling's accounting and trimmer",
       "QV Sample photo",
       {"tab=Job", "click=Accounting...", "pick=Owner name:Enter Name", "type=Job owner:Ann",
        "type=Owner password:s3cret42", "ok", "tab=Page Output", "click=Trimmer and Square Fold...", "click=Booklet trim",
        "type=Finished width:5.00", "ok"},
       {"tab=Job", "click=Accounting...", "read=Job owner", "read=Owner password", "cancel", "tab=Page Output",
        "click=Trimmer and Square Fold...", "read=Finished width", "cancel"},
       {{"read=Job owner", "Ann"}, {"read=Owner password", "s3cret42"}, {"read=Finished width", "5.00"}},
       {"@PJL SET JOBATTR=\"@JOAP=OK5NAy7pGkM=\"\n", "@PJL SET JOBATTR=\"@TRMR=1270\"\n"},
       {}},
  };
  const std::string fresh = Machine() + "/fresh.pxl", later = Machine() + "/later.pxl";
  ASSERT_EQ(Qv({"print", "--out", fresh}).code, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Qv({"reset", "--printer", c.printer}).code, 0);
    std::vector<std::string> args{"preferences", "--printer", c.printer};
    args.insert(args.end(), c.set.begin(), c.set.end());
    const Output o = Qv(args);
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("Stored as this user's settings.\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("message box"), std::string::npos) << o.out;
#if defined(QVHOST_EXE) && defined(QVHOST_EMULATOR)
    args = {"preferences", "--printer", c.printer};
    args.insert(args.end(), c.read.begin(), c.read.end());
    args.push_back("cancel");
    const Output shown = QvHostTesting::RunQvHost(Machine(), args);
    ASSERT_EQ(shown.code, 0) << shown.out << shown.err;
    size_t at = 0;
    for (const auto& [step, first] : c.shown) {
      const std::string line = "step " + step + "\n  \"" + first + "\"\n";
      const size_t found = shown.out.find(line, at);
      EXPECT_NE(found, std::string::npos) << line << shown.out;
      if (found != std::string::npos) at = found + line.size();
    }
    const Output printed = QvHostTesting::RunQvHost(Machine(), {"print", "--printer", c.printer, "--out", later});
    ASSERT_EQ(printed.code, 0) << printed.err;
    const std::string job = Slurp(later);
    for (const std::string& line : c.lines) EXPECT_NE(job.find(line), std::string::npos) << line;
    if (!c.items.empty()) {
      const Output items = QvHostTesting::RunQvHost(Machine(), {"items", "--printer", c.printer});
      ASSERT_EQ(items.code, 0) << items.err;
      for (const auto& [item, value] : c.items)
        EXPECT_NE(items.out.find("\n  " + item + " = " + value + "\n"), std::string::npos) << "item " << item;
    }
#endif
  }
#if defined(QVHOST_EXE) && defined(QVHOST_EMULATOR)
  // The page is fitted to the output paper, not cut: its content ends as far
  // across the smaller sheet as across the document's paper.
  ASSERT_EQ(Qv({"reset"}).code, 0);
  ASSERT_EQ(Qv({"preferences", "tab=Job", "pick=Output paper size:A5"}).code, 0);
  ASSERT_EQ(QvHostTesting::RunQvHost(Machine(), {"print", "--out", later}).code, 0);
  std::vector<Qvpf::Testing::RenderedPage> pages;
  for (const std::string& file : {fresh, later}) {
    const std::string job = Slurp(file);
    pages.push_back(Qvpf::Testing::RenderFirstPage(std::vector<uint8_t>(job.begin(), job.end()), 40));
    ASSERT_TRUE(pages.back().ok) << pages.back().error;
    EXPECT_EQ(pages.back().diagnostics, "");
  }
  EXPECT_LT(pages[1].width, pages[0].width * 3 / 4);
  EXPECT_NEAR(ContentWidthShare(pages[1]), ContentWidthShare(pages[0]), 0.05);
#endif
  // No password in the clear, in either form the machine keeps texts.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Machine())) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = Slurp(entry.path().string());
    for (const std::string secret : {"s3cret42", "pa55word"}) {
      std::string wide;
      for (char ch : secret) wide += std::string{ch, '\0'};
      EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path();
      EXPECT_EQ(bytes.find(wide), std::string::npos) << entry.path();
    }
  }
}

// The user's default copy count lives in the user's device mode and
// survives the process; an application asks for copies per job.
TEST_F(QvHostSettingsTest, CopiesAreKeptAndPrintedCollatedOrNot) {
  QvHostTesting::InstallTheSample(Machine());
#if defined(QVHOST_EXE) && defined(QVHOST_EMULATOR)
  Output set = QvHostTesting::RunQvHost(Machine(), {"set", "Copies=3"});
  ASSERT_EQ(set.code, 0) << set.err;
  Output shown = QvHostTesting::RunQvHost(Machine(), {"show", "--feature", "Copies"});
  EXPECT_EQ(shown.out.rfind("  Copies = \"3\" ", 0), 0u) << shown.out;
#endif
  ASSERT_EQ(Qv({"set", "Copies=3"}).code, 0);
  const std::string file = Machine() + "/copies.pxl";
  struct Case {
    std::vector<std::string> args;
    const char* collate;
    int copies, pages;
    const char* lines;  // the job's copies lines
  } cases[] = {
      // Not collated: the device makes the copies of each page.
      {{"print", "--out", file}, "OFF", 3, 6, "@PJL SET COPIES=3\n@PJL SET QTY=1\n"},
      {{"print", "--out", file, "--copies", "2"}, "OFF", 2, 4, "@PJL SET COPIES=2\n@PJL SET QTY=1\n"},
      // Collated: the driver repeats the whole document.
      {{"print", "--out", file}, "ON", 3, 6, "@PJL SET COPIES=1\n@PJL SET QTY=1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.collate) + " " + std::to_string(c.copies));
    ASSERT_EQ(Qv({"set", std::string("Collate=") + c.collate}).code, 0);
    Output o = Qv(c.args);
    ASSERT_EQ(o.code, 0) << o.err;
    const std::string job = Slurp(file);
    EXPECT_NE(job.find(c.lines), std::string::npos) << job.substr(0, 1500);
    if (c.collate == std::string("OFF"))
      EXPECT_NE(job.find("PAGECOPIES=" + std::to_string(c.copies)), std::string::npos);
    else
      EXPECT_NE(job.find("PHYSICALPAGES=" + std::to_string(c.pages)), std::string::npos);
    const std::vector<uint8_t> bytes(job.begin(), job.end());
    Qvpf::Testing::RenderedJob rendered = Qvpf::Testing::RenderAllPages(bytes, 20);
    ASSERT_TRUE(rendered.ran) << rendered.error;
    EXPECT_EQ(rendered.diagnostics, "");
    EXPECT_EQ(rendered.pages, c.pages);
    if (c.collate == std::string("ON")) {
      // Collated: page 1, 2, 1, 2, 1, 2.
      const auto one = Qvpf::Testing::RenderPage(bytes, 20, 1), two = Qvpf::Testing::RenderPage(bytes, 20, 2),
                 three = Qvpf::Testing::RenderPage(bytes, 20, 3);
      ASSERT_TRUE(one.ok && two.ok && three.ok);
      EXPECT_NE(one.rgb, two.rgb);
      EXPECT_EQ(one.rgb, three.rgb);
    }
  }
}

// "reset F" drops this user's own value: the printer's default shows
// through, also after it changes; a full reset drops every store's.
TEST_F(QvHostSettingsTest, ResetFollowsThePrintersDefaultsAfterwards) {
  QvHostTesting::InstallTheSample(Machine());
  ASSERT_EQ(Qv({"set", "JobOwnerName=alice", "TonerSave=On"}).code, 0);
  Output o = Qv({"reset", "JobOwnerName"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "Dropped this user's JobOwnerName; it follows the printer's default (now \"\").\n");
  ASSERT_EQ(Qv({"set", "--defaults", "JobOwnerName=office"}).code, 0);
  EXPECT_EQ(ShownValue("JobOwnerName", false), "\"office\"");
  EXPECT_EQ(ShownValue("TonerSave", false), "On");  // only the named feature

  // Without a device mode of this user's, a device-mode setting follows the
  // printer's default already; resetting it makes no copy that would stop it.
  ASSERT_EQ(Qv({"reset"}).code, 0);
  o = Qv({"reset", "Resolution"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "This user keeps no value of their own of Resolution; it follows the printer's default (now \"dpi600\").\n");
  ASSERT_EQ(Qv({"set", "--defaults", "Resolution=dpi300"}).code, 0);
  EXPECT_EQ(ShownValue("Resolution", false), "dpi300");

  // The device settings' user side goes with a full reset.
  ASSERT_EQ(Qv({"set", "--defaults", "OptionalFeeder=PF500", "MailboxTray=True"}).code, 0);
  {
    QvHost::PrinterSession session(QvHost::kDefaultPrinter);
    EXPECT_EQ(Qvpf::UserStoredFeatures(session.Printer(), {"OptionalFeeder", "MailboxTray"}, false, false, true, nullptr)
                  .size(),
              2u);
  }
  ASSERT_EQ(Qv({"reset"}).code, 0);
  QvHost::PrinterSession session(QvHost::kDefaultPrinter);
  EXPECT_TRUE(
      Qvpf::UserStoredFeatures(session.Printer(), {"OptionalFeeder", "MailboxTray"}, false, false, true, nullptr).empty());
}

}  // namespace

namespace {

// A description cut short in the machine folder: the settings cannot be
// read, so the print fails and says why rather than print arbitrary options.
TEST_F(QvHostSettingsTest, APrintWhoseDescriptionIsDamagedFailsAndSaysWhy) {
  QvHostTesting::InstallTheSample(Machine());
  ASSERT_EQ(Qv({"set", "Duplex=DuplexLongEdge"}).code, 0);
  std::string installed;
  for (const auto& e : std::filesystem::recursive_directory_iterator(Machine()))
    if (e.path().filename() == "qvsample.dxd") installed = e.path().string();
  ASSERT_FALSE(installed.empty());
  const std::string text = Slurp(installed);
  // Cut inside a block past the middle: the file ends before the block's close.
  const size_t open = text.find("{\n", text.size() / 2);
  ASSERT_NE(open, std::string::npos);
  {
    std::ofstream cut(installed, std::ios::binary | std::ios::trunc);
    cut << text.substr(0, open + 2);
  }
  const std::string file = Machine() + "/damaged.pxl";
  Output o = Qv({"print", "--out", file});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err,
            "qvhost: printing on \"QV Sample Printer\" failed: the printer's description could not be read (is it "
            "damaged or cut short? \"qvhost install\" installs it again); nothing was printed\n");
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace

// The zoom a fresh printer shows is the fit of its paper onto the output
// paper, computed from each paper's printable size: 100 % on the same paper,
// never 0 % (which would say the sizes are unknown).
TEST_F(QvHostSettingsTest, TheZoomIsTheFitOfThePaperOntoTheOutputPaper) {
  QvHostTesting::InstallTheSample(Machine());
  EXPECT_EQ(ShownValue("SpecifyZoomValue", false), "\"100\"");
  EXPECT_EQ(ShownValue("ApplicationZoom", false), "Off");
  struct Case {
    const char* paper;
    const char* output;
    const char* zoom;
  } cases[] = {
      {"LETTER", "SameAsPaperSize", "100"},
      {"A4", "A4", "100"},
      {"A4", "A5", "69"},  // the printable areas inside 4.2 mm margins, the smaller axis
      {"A5", "A4", "143"},
      {"LETTER", "A4", "97"},
  };
  QvHost::PrinterSession session(QvHost::kDefaultPrinter);
  QvHost::DevmodeSource source;
  Qvpf::IDataMgr& data = session.OpenSettings(session.LoadDevmode(&source), 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.paper) + " onto " + c.output);
    ASSERT_EQ(data.SetValue("PaperSize", c.paper), S_OK);
    ASSERT_EQ(data.SetValue("OutputPaperSize", c.output), S_OK);
    std::string zoom;
    ASSERT_EQ(data.GetValue("SpecifyZoomValue", zoom), S_OK);
    EXPECT_EQ(zoom, c.zoom);
  }
}

// A poster's zoom is the enlargement it prints: the page over the grid,
// and over a strip as over two sheets side by side (its short side onto a
// sheet's long side), whatever the strip's length.
TEST_F(QvHostSettingsTest, APostersZoomIsTheEnlargementItPrints) {
  QvHostTesting::InstallTheSample(Machine());
  ASSERT_EQ(Qv({"set", "PageLayout=Poster"}).code, 0);
  const struct {
    const char* mode;
    const char* zoom;
  } cases[] = {{"1x2", "\"131\""}, {"1x3", "\"131\""}, {"1x4", "\"131\""},
               {"2x2", "\"200\""}, {"3x3", "\"300\""}, {"4x4", "\"400\""}};
  for (const auto& c : cases) {
    ASSERT_EQ(Qv({"set", std::string("PosterMode=") + c.mode}).code, 0) << c.mode;
    EXPECT_EQ(ShownValue("SpecifyZoomValue", false), c.zoom) << c.mode;
  }
}

namespace {

// The sample and the siblings whose descriptions change most of it (the
// all-in-one and the accounting siblings change a few lines of the fax one
// and the sample's; each sibling here costs a few hundred sessions): each
// setting "show" lists, shown alone by a session
// of its own (the first thing its settings are asked for is that feature),
// reads as the whole listing shows it, with the same options, place and
// display names; so does each one set first to another option in a session
// of its own, read back by the next.
class QvHostSiblingSettingsTest : public QvHostSettingsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(QvHostSiblingSettingsTest, EverySettingShownAloneOrSetFirstReadsAsTheWholeListingShowsIt) {
  const std::filesystem::path folders = std::filesystem::path(QV_SAMPLE_FAX_PRINTER_DIR).parent_path();
  {
    const std::string sibling = GetParam();
    const std::string printer = "QV " + sibling;
    Output o = Qv({"install", "--name", printer, "--driver", (folders / sibling).string()});
    ASSERT_EQ(o.code, 0) << o.err;
    o = Qv({"show", "--printer", printer});
    ASSERT_EQ(o.code, 0) << o.err;
    std::vector<std::string> lines;
    std::istringstream in(o.out);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("  ", 0) == 0 && line.find(" = ") != std::string::npos && line[2] != '(') lines.push_back(line);
    ASSERT_GT(lines.size(), 50u);
    const std::map<std::string, Listed> whole = Parse(o.out);
    for (const std::string& line : lines) {
      const std::string feature = line.substr(2, line.find(' ', 2) - 2);
      SCOPED_TRACE(feature);
      // Every setting holds a value: "F = A4 [...]", never "F =  [...]".
      const size_t value = line.find(" = ") + 3;
      EXPECT_TRUE(value < line.size() && line[value] != ' ' && line[value] != '[') << line;
      o = Qv({"show", "--printer", printer, "--feature", feature});
      EXPECT_EQ(o.out, line + "\n") << o.err;
    }
    // A few settings set first in a session, each read back by the next.
    size_t set = 0;
    for (const auto& [feature, listed] : whole) {
      if (listed.text || listed.place.rfind("DOCPROP", 0) != 0 || set == 6) continue;
      std::string other;
      for (const std::string& option : listed.options)
        if (option != listed.value &&
            std::find(listed.ruledOut.begin(), listed.ruledOut.end(), option) == listed.ruledOut.end()) {
          other = option;
          break;
        }
      if (other.empty()) continue;
      SCOPED_TRACE(feature + "=" + other);
      if (Qv({"set", "--printer", printer, feature + "=" + other}).code != 0) continue;
      ++set;
      o = Qv({"show", "--printer", printer, "--feature", feature});
      EXPECT_EQ(Parse(o.out)[feature].value, other) << o.out << o.err;
    }
    EXPECT_GT(set, 0u);
    // The job of a session of its own is made with them, and renders clean
    // (the accounting sibling asks for user details first).
    if (sibling == "qv-sample-ps") {
      const std::string job = Stand::MachinePath("settings-" + sibling + ".ps");
      o = Qv({"print", "--printer", printer, "--out", job});
      ASSERT_EQ(o.code, 0) << o.err;
      const qvtest::RenderedPs rendered = qvtest::RenderPostScript(Slurp(job), 30, QV_WM_PAGES, "settings-ps");
      EXPECT_EQ(rendered.status, 0) << "gs failed (127: gs is missing)";
      EXPECT_EQ(rendered.diagnostics, "");
      EXPECT_GT(rendered.pages, 0);
    } else if (sibling != "qv-sample-jba") {
      const std::string job = Stand::MachinePath("settings-" + sibling + ".pxl");
      o = Qv({"print", "--printer", printer, "--out", job});
      ASSERT_EQ(o.code, 0) << o.err;
      const std::string bytes = Slurp(job);
      const Qvpf::Testing::RenderedJob rendered =
          Qvpf::Testing::RenderAllPages(std::vector<uint8_t>(bytes.begin(), bytes.end()), 75);
      ASSERT_TRUE(rendered.ran) << rendered.error;
      EXPECT_EQ(rendered.diagnostics, "");
      EXPECT_GT(rendered.pages, 0);
    }
    ASSERT_EQ(Qv({"reset", "--printer", printer}).code, 0);
  }
}
INSTANTIATE_TEST_SUITE_P(Siblings, QvHostSiblingSettingsTest,
                         ::testing::Values("qv-sample", "qv-sample-basic", "qv-sample-fax", "qv-sample-photo",
                                           "qv-sample-ps"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// The sample and its siblings, each in chunks of its settings: each choice
// of each setting a sheet shows that a save keeps (the printer's defaults
// for a printer property), set in a session of its own as a user sets one,
// is kept, or refused by the constraints with the reason shown. A round sets
// the next choice of every setting, and the listing of the next session
// reads them all back, with what the constraints changed as "set" reported
// it. The job then made with the last of them renders clean. (The
// all-in-one and accounting siblings change a few lines of the fax one.)
constexpr size_t kChoiceChunks = 3;
class QvHostSiblingChoicesTest : public QvHostSettingsTest,
                                 public ::testing::WithParamInterface<std::tuple<const char*, size_t>> {};

TEST_P(QvHostSiblingChoicesTest, EachChoiceIsKeptOrRefusedByTheConstraints) {
  const std::string sibling = std::get<0>(GetParam());
  const std::string printer = "QV " + sibling;
  const std::filesystem::path folders = std::filesystem::path(QV_SAMPLE_FAX_PRINTER_DIR).parent_path();
  Output o = Qv({"install", "--name", printer, "--driver", (folders / sibling).string()});
  ASSERT_EQ(o.code, 0) << o.err;
  // The fax and photo siblings are the sample with features added or
  // changed: the sample's own, listed alike, are walked through the sample.
  std::map<std::string, Listed> family;
  if (sibling == "qv-sample-fax" || sibling == "qv-sample-photo") {
    o = Qv({"install", "--name", "QV family", "--driver", (folders / "qv-sample").string()});
    ASSERT_EQ(o.code, 0) << o.err;
    family = Parse(Qv({"show", "--printer", "QV family"}).out);
  }
  std::map<std::string, Listed> whole;
  size_t index = 0;
  for (const auto& [feature, listed] : Parse(Qv({"show", "--printer", printer}).out)) {
    const auto same = family.find(feature);
    if (same != family.end() && same->second.value == listed.value && same->second.place == listed.place &&
        same->second.text == listed.text && same->second.options == listed.options)
      continue;
    if (index++ % kChoiceChunks == std::get<1>(GetParam())) whole[feature] = listed;
  }
  std::set<std::string> saved[2];
  {
    QvHost::PrinterSession session(printer);
    QvHost::DevmodeSource source;
    Qvpf::IDeviceModelMgr* m = session.OpenSettings(session.LoadDevmode(&source), 2).GetDeviceModelMgr();
    ASSERT_NE(m, nullptr);
    for (const auto& [feature, listed] : whole)
      for (int defaults = 0; defaults < 2; ++defaults) {
        const Qvpf::SettingKeeping k =
            Qvpf::WhereKept(*m, feature, defaults ? std::vector<LONG>{1, 0} : std::vector<LONG>{2});
        if (k == Qvpf::SettingKeeping::Devmode || k == Qvpf::SettingKeeping::Store) saved[defaults].insert(feature);
      }
  }
  size_t kept = 0;
  for (bool defaults : {false, true}) {
    std::map<std::string, std::vector<std::string>> choices;
    for (const auto& [feature, listed] : whole)
      if (!listed.text && saved[defaults].count(feature) &&
          listed.place.rfind(defaults ? "DEVPROP" : "DOCPROP", 0) == 0)
        choices[feature] = listed.options;
    for (size_t round = 0;; ++round) {
      std::map<std::string, std::string> expected;
      bool any = false;
      for (const auto& [feature, options] : choices) {
        if (round >= options.size()) continue;
        any = true;
        const std::string pair = feature + "=" + options[round];
        SCOPED_TRACE(pair);
        std::vector<std::string> args = {"set", "--printer", printer, pair};
        if (defaults) args.push_back("--defaults");
        o = Qv(args);
        if (o.code != 0) {
          EXPECT_EQ(o.code, 2);
          EXPECT_TRUE(o.err.find("the constraints refuse") != std::string::npos ||
                      o.err.find("the constraints rule out") != std::string::npos)
              << o.err;
          continue;
        }
        ++kept;
        expected[feature] = options[round];
        static const std::regex kChanged("  the constraints changed (\\S+): [^\\n]* -> (\\S+)");
        for (std::sregex_iterator i(o.out.begin(), o.out.end(), kChanged), end; i != end; ++i)
          if (expected.count((*i)[1])) expected[(*i)[1]] = (*i)[2];
      }
      if (!any) break;
      if (expected.empty()) continue;
      std::vector<std::string> args = {"show", "--printer", printer};
      if (defaults) args.push_back("--defaults");
      std::map<std::string, Listed> now = Parse(Qv(args).out);
      for (const auto& [feature, option] : expected) EXPECT_EQ(now[feature].value, option) << feature;
    }
  }
  EXPECT_GT(kept, 0u);
  const std::string job = Stand::MachinePath("choices.job");
  o = Qv({"print", "--printer", printer, "--out", job});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string bytes = Slurp(job);
  if (sibling == "qv-sample-ps") {
    const qvtest::RenderedPs rendered =
        qvtest::RenderPostScript(bytes, 20, QV_WM_PAGES, "choices-ps-" + std::to_string(std::get<1>(GetParam())));
    EXPECT_EQ(rendered.status, 0) << "gs failed (127: gs is missing)";
    EXPECT_EQ(rendered.diagnostics, "");
    EXPECT_GT(rendered.pages, 0);
  } else {
    const Qvpf::Testing::RenderedJob rendered =
        Qvpf::Testing::RenderAllPages(std::vector<uint8_t>(bytes.begin(), bytes.end()), 20);
    ASSERT_TRUE(rendered.ran) << rendered.error;
    EXPECT_EQ(rendered.diagnostics, "");
    EXPECT_GT(rendered.pages, 0);
  }
}
INSTANTIATE_TEST_SUITE_P(Siblings, QvHostSiblingChoicesTest,
                         ::testing::Combine(::testing::Values("qv-sample", "qv-sample-basic", "qv-sample-fax",
                                                              "qv-sample-photo", "qv-sample-ps"),
                                            ::testing::Range<size_t>(0, kChoiceChunks)),
                         [](const auto& info) {
                           std::string name = std::get<0>(info.param);
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name + "_" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace

namespace {

// On the PostScript sibling the sides, the print quality, the colour mode
// and the paper are the core's: each choice reads back, and the job's set-up
// carries the core's option with its invocation; the pages are drawn at the
// chosen resolution and in grey when grey is chosen, the red Draft watermark
// of the colour mode's cases included.
TEST_F(QvHostSettingsTest, ThePostScriptSiblingsJobCarriesWhatWasSet) {
  const char* const printer = "QV Sample PS";
  ASSERT_EQ(Qv({"install", "--name", printer, "--driver", QV_SAMPLE_PS_PRINTER_DIR}).code, 0);
  struct Case {
    const char* feature;
    const char* option;
    const char* setup;  // the option's part of the job's set-up
    const char* scale;  // the page's scale from device pixels to points
    bool grey;
  } cases[] = {
      {"OutputColor", "Gray",
       "%%BeginFeature: *ColorModel Gray\n<</ProcessColorModel /DeviceGray>>setpagedevice\n%%EndFeature\n",
       " 0.12 -0.12 scale\n", true},
      {"OutputColor", "Color",
       "%%BeginFeature: *ColorModel CMYK\n<</ProcessColorModel /DeviceCMYK>>setpagedevice\n%%EndFeature\n",
       " 0.12 -0.12 scale\n", false},
      {"Resolution", "dpi300",
       "%%BeginFeature: *Resolution 300dpi\n<</HWResolution [300 300]>>setpagedevice\n%%EndFeature\n",
       " 0.24 -0.24 scale\n", false},
      {"Resolution", "dpi1200",
       "%%BeginFeature: *Resolution 1200dpi\n<</HWResolution [1200 1200]>>setpagedevice\n%%EndFeature\n",
       " 0.06 -0.06 scale\n", false},
      {"Resolution", "dpi600",
       "%%BeginFeature: *Resolution 600dpi\n<</HWResolution [600 600]>>setpagedevice\n%%EndFeature\n",
       " 0.12 -0.12 scale\n", false},
      {"Duplex", "DuplexLongEdge",
       "%%BeginFeature: *Duplex DuplexNoTumble\n<</Duplex true /Tumble false>>setpagedevice\n%%EndFeature\n",
       " 0.12 -0.12 scale\n", false},
      {"Duplex", "DuplexShortEdge",
       "%%BeginFeature: *Duplex DuplexTumble\n<</Duplex true /Tumble true>>setpagedevice\n%%EndFeature\n",
       " 0.12 -0.12 scale\n", false},
      {"PaperType", "Tab2", "%%BeginFeature: *MediaType Tab2\n<</MediaType (Tab)>>setpagedevice\n%%EndFeature\n",
       " 0.12 -0.12 scale\n", false},
  };
  for (const Case& c : cases) {
    const std::string pair = std::string(c.feature) + "=" + c.option;
    SCOPED_TRACE(pair);
    ASSERT_EQ(Qv({"reset", "--printer", printer}).code, 0);
    const bool watermark = std::string(c.feature) == "OutputColor";
    if (watermark) ASSERT_EQ(Qv({"watermark", "Draft", "--printer", printer}).code, 0);
    Output o = Qv({"set", "--printer", printer, pair});
    ASSERT_EQ(o.code, 0) << o.err;
    o = Qv({"show", "--printer", printer, "--feature", c.feature});
    EXPECT_EQ(Parse(o.out)[c.feature].value, c.option) << o.out << o.err;
    const std::string file = Stand::MachinePath("carried.ps");
    o = Qv({"print", "--printer", printer, "--out", file});
    ASSERT_EQ(o.code, 0) << o.err;
    const std::string job = Slurp(file);
    const size_t begin = job.find("%%BeginSetup\n"), end = job.find("%%EndSetup\n");
    ASSERT_LT(begin, end);
    EXPECT_NE(job.substr(begin, end - begin).find(c.setup), std::string::npos) << job.substr(begin, end - begin);
    EXPECT_NE(job.find(c.scale), std::string::npos);
    if (watermark) {
      // Draft is pure red: in grey its level is 0.3 of the red.
      const char* const paint = c.grey ? "76 255 div 76 255 div 76 255 div specialpattern setcolor"
                                       : "255 255 div 0 255 div 0 255 div specialpattern setcolor";
      EXPECT_NE(job.find(paint), std::string::npos);
    }
    std::string picture = std::string("carried-") + c.option;
    // The watermark's hatch shows from 50 dpi up.
    const qvtest::RenderedPs rendered = qvtest::RenderPostScript(job, watermark ? 50 : 20, QV_WM_PAGES, picture);
    ASSERT_EQ(rendered.status, 0) << "gs failed (127: gs is missing)";
    EXPECT_EQ(rendered.diagnostics, "");
    ASSERT_FALSE(rendered.rendered.empty());
    // The sample's page has red, green and blue squares and a colour chart.
    const qvtest::RenderedPs::Page& page = rendered.rendered[0];
    size_t coloured = 0;
    for (size_t i = 0; i + 2 < page.rgb.size(); i += 3)
      if (std::abs(int(page.rgb[i]) - int(page.rgb[i + 1])) > 8 || std::abs(int(page.rgb[i + 1]) - int(page.rgb[i + 2])) > 8)
        ++coloured;
    if (c.grey)
      EXPECT_EQ(coloured, 0u);
    else
      EXPECT_GT(coloured, 100u);
  }
}

// The PostScript sibling turns a landscape page on the paper (its top along
// the paper's left edge), alone and four to a sheet, and sets two landscape
// pages upright one above the other. Where the sample's red square (the
// page's top left) and the green one right of it land shows each.
TEST_F(QvHostSettingsTest, ThePostScriptSiblingPrintsLandscapePagesAsTheyStand) {
  const char* const printer = "QV Sample PS";
  ASSERT_EQ(Qv({"install", "--name", printer, "--driver", QV_SAMPLE_PS_PRINTER_DIR}).code, 0);
  enum Where { UpperLeft, LowerLeft };
  const struct Case {
    const char* orientation;
    const char* perSheet;
    Where red;
    bool turned;  // green above red, not right of it
  } cases[] = {
      {"Portrait", "None", UpperLeft, false},
      {"Landscape", "None", LowerLeft, true},
      {"Landscape", "2Up", UpperLeft, false},
      {"Landscape", "4Up", LowerLeft, true},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.orientation) + "-" + c.perSheet;
    SCOPED_TRACE(name);
    ASSERT_EQ(Qv({"set", "--printer", printer, std::string("Orientation=") + c.orientation,
                  std::string("MultipleUp=") + c.perSheet})
                  .code,
              0);
    const std::string file = Stand::MachinePath("turned.ps");
    Output o = Qv({"print", "--printer", printer, "--out", file});
    ASSERT_EQ(o.code, 0) << o.err;
    const std::string job = Slurp(file);
    EXPECT_EQ(job.find("%%Orientation: Landscape\n") != std::string::npos, std::string(c.orientation) == "Landscape");
    const qvtest::RenderedPs rendered = qvtest::RenderPostScript(job, 20, QV_WM_PAGES, "turned-" + name);
    ASSERT_EQ(rendered.status, 0) << "gs failed (127: gs is missing)";
    EXPECT_EQ(rendered.diagnostics, "");
    ASSERT_FALSE(rendered.rendered.empty());
    const qvtest::RenderedPs::Page& page = rendered.rendered[0];
    // The median place of the pixels near a colour: the square's centre,
    // whatever few pixels of the colour chart come near it.
    auto centre = [&](int r, int g, int b) {
      std::vector<int> xs, ys;
      for (int row = 0; row < page.height; ++row)
        for (int col = 0; col < page.width; ++col) {
          const std::vector<int> p = page.At(col, row);
          if (std::abs(p[0] - r) < 12 && std::abs(p[1] - g) < 12 && std::abs(p[2] - b) < 12)
            xs.push_back(col), ys.push_back(row);
        }
      if (xs.empty()) return std::pair<int, int>{-1, -1};
      std::sort(xs.begin(), xs.end());
      std::sort(ys.begin(), ys.end());
      return std::pair<int, int>{xs[xs.size() / 2], ys[ys.size() / 2]};
    };
    const auto red = centre(220, 40, 40), green = centre(40, 160, 60);
    ASSERT_NE(red.first, -1) << "no red square";
    ASSERT_NE(green.first, -1) << "no green square";
    EXPECT_LT(red.first, page.width / 2) << "on the paper's left half";
    if (c.red == UpperLeft)
      EXPECT_LT(red.second, page.height / 2) << "on the upper half";
    else
      EXPECT_GT(red.second, page.height / 2) << "on the lower half";
    if (c.turned) {
      EXPECT_LT(green.second, red.second) << "green above red";
      EXPECT_LE(std::abs(green.first - red.first), 2);
    } else {
      EXPECT_GT(green.first, red.first) << "green right of red";
      EXPECT_LE(std::abs(green.second - red.second), 2);
    }
  }
}

// The PostScript sibling prints the copies asked for: the user's copy count
// and an application's, which the print dialog changes for one job.
TEST_F(QvHostSettingsTest, ThePostScriptSiblingPrintsTheCopiesAskedFor) {
  const char* const printer = "QV Sample PS";
  ASSERT_EQ(Qv({"install", "--name", printer, "--driver", QV_SAMPLE_PS_PRINTER_DIR}).code, 0);
  const struct Case {
    const char* copyCount;  // the user's "Copies"
    const char* asked;      // --copies, or null
    int sheets;             // of the two-page sample
  } cases[] = {{"1", nullptr, 2}, {"2", nullptr, 4}, {"1", "3", 6}};
  for (const Case& c : cases) {
    const std::string name = std::string(c.copyCount) + "-" + (c.asked ? c.asked : "none");
    SCOPED_TRACE(name);
    ASSERT_EQ(Qv({"set", "--printer", printer, std::string("Copies=") + c.copyCount}).code, 0);
    const std::string file = Stand::MachinePath("copies.ps");
    std::vector<std::string> args = {"print", "--printer", printer, "--out", file};
    if (c.asked) args.insert(args.end(), {"--copies", c.asked});
    Output o = Qv(args);
    ASSERT_EQ(o.code, 0) << o.err;
    const qvtest::RenderedPs rendered = qvtest::RenderPostScript(Slurp(file), 10, QV_WM_PAGES, "copies-" + name);
    ASSERT_EQ(rendered.status, 0) << "gs failed (127: gs is missing)";
    EXPECT_EQ(rendered.diagnostics, "");
    EXPECT_EQ(rendered.pages, c.sheets);
  }
}

// What only the host-based core's job carries is ruled out on the PostScript
// sibling, whose job holds only its core's set-up and the watermark: the
// listing marks each option, a kept setting is refused with the printer
// language as the reason and stays as it was. The host-based sample still
// offers and keeps every one of them.
TEST_F(QvHostSettingsTest, ThePostScriptSiblingRulesOutWhatItsJobCannotCarry) {
  Install();
  const char* const ps = "QV Sample PS";
  const char* const sample = "QV Sample Printer";
  ASSERT_EQ(Qv({"install", "--name", ps, "--driver", QV_SAMPLE_PS_PRINTER_DIR}).code, 0);
  const struct Case {
    const char* feature;
    const char* option;
    bool kept;  // stored by "set"; otherwise held only while a sheet is open
  } cases[] = {
      {"ReverseOrder", "ON", true},
      {"PageLayout", "Booklet", true},
      {"PageLayout", "Poster", true},
      {"BookletFinishing", "FoldAndStaple", true},
      {"BindEdge", "RightBottom", true},
      {"PosterMode", "3x3", true},
      {"PosterCropMarks", "On", true},
      {"PageBorders", "ON", true},
      {"DrawOutlines", "On", true},
      {"ImageOrder", "Converse_Vert", true},
      {"Zoom", "ON", true},
      {"FitToPaper", "ON", true},
      {"Divide", "AutoSubsets", true},
      {"OffsetStacking", "OffsetPerCollate", true},
      {"StampColorIndex", "Red", true},
      {"StapleInMenu", "Staple2", false},
      {"Punch", "On", false},
      {"PunchHoleInMenu", "Punch", false},
      {"FoldingType", "ZTriFoldSingleInside", true},
      {"FoldStaple", "On", true},
      {"OutputMethod", "MailBin1", true},
      {"PaperColor", "Blue", true},
      {"TonerSave", "On", true},
      {"JobType", "SamplePrint", true},
      {"JobType", "DelayedPrint", true},
      {"JobType", "SaveToMailBox", true},
      {"JobType", "PrivateMailBox", true},
      {"JobType", "PublicMailBox", true},
      {"ProFileSettings", "ICCFile", true},
      {"SlipSheets", "ON", true},
      {"SkipBlankPages", "ON", true},
      {"ErrorReport", "ON", true},
      {"PassThrough", "ON", true},
      {"TrueTypeAsBitmaps", "ON", true},
      {"ApplicationZoom", "On", true},
      {"MarginPosition", "Position3", true},
  };
  const auto ruledOut = [](const Listed& l, const std::string& option) {
    return std::find(l.ruledOut.begin(), l.ruledOut.end(), option) != l.ruledOut.end();
  };
  for (const Case& c : cases) {
    const std::string pair = std::string(c.feature) + "=" + c.option;
    SCOPED_TRACE(pair);
    for (const char* printer : {ps, sample}) {
      SCOPED_TRACE(printer);
      const bool onPs = printer == ps;
      ASSERT_EQ(Qv({"reset", "--printer", printer}).code, 0);
      Output o = Qv({"show", "--printer", printer, "--feature", c.feature});
      const Listed before = Parse(o.out)[c.feature];
      ASSERT_NE(std::find(before.options.begin(), before.options.end(), c.option), before.options.end()) << o.out;
      EXPECT_EQ(ruledOut(before, c.option), onPs) << o.out;
      if (!c.kept) continue;
      o = Qv({"set", "--printer", printer, pair});
      if (onPs) {
        EXPECT_EQ(o.code, 2);
        EXPECT_NE(o.err.find("the constraints refuse " + std::string(c.feature) + " = " + c.option), std::string::npos)
            << o.err;
        EXPECT_NE((o.out + o.err).find("Printer Language: PostScript"), std::string::npos) << o.out << o.err;
        o = Qv({"show", "--printer", printer, "--feature", c.feature});
        EXPECT_EQ(Parse(o.out)[c.feature].value, before.value) << o.out;
      } else {
        EXPECT_EQ(o.code, 0) << o.err;
        o = Qv({"show", "--printer", printer, "--feature", c.feature});
        EXPECT_EQ(Parse(o.out)[c.feature].value, c.option) << o.out;
      }
    }
  }
  // What the PostScript job does carry stays offered there.
  Output o = Qv({"show", "--printer", ps, "--feature", "MultipleUp"});
  EXPECT_TRUE(Parse(o.out)["MultipleUp"].ruledOut.empty()) << o.out;
  o = Qv({"set", "--printer", ps, "Collate=ON", "Duplex=DuplexLongEdge", "Orientation=Landscape"});
  EXPECT_EQ(o.code, 0) << o.err;
}

// The settings the PostScript sibling's sheets show dimmed, because only the
// host-based core's job carries them, take no value from "set" either: it
// says so, exits 2 and a later session shows the value as it was. The
// host-based sample keeps every one of them.
TEST_F(QvHostSettingsTest, ThePostScriptSiblingKeepsNoValueOfWhatItsSheetsDim) {
  Install();
  const char* const ps = "QV Sample PS";
  const char* const sample = "QV Sample Printer";
  ASSERT_EQ(Qv({"install", "--name", ps, "--driver", QV_SAMPLE_PS_PRINTER_DIR}).code, 0);
  const std::pair<const char*, const char*> cases[] = {
      {"JobOwnerName", "Quill"},   {"StampName", "Hello"},  {"StampSize", "20"},
      {"SheetsPerSubsets", "9"},   {"PageOffset", "7"},     {"LightnessAll", "20"},
      {"ContrastAll", "-10"},      {"SaturationAll", "30"}, {"ElementSettingsMode", "Element"},
  };
  for (const auto& [feature, value] : cases) {
    const std::string pair = std::string(feature) + "=" + value;
    SCOPED_TRACE(pair);
    for (const char* printer : {ps, sample}) {
      SCOPED_TRACE(printer);
      ASSERT_EQ(Qv({"reset", "--printer", printer}).code, 0);
      const std::string before = Parse(Qv({"show", "--printer", printer, "--feature", feature}).out)[feature].value;
      const Output o = Qv({"set", "--printer", printer, pair});
      const std::string after = Parse(Qv({"show", "--printer", printer, "--feature", feature}).out)[feature].value;
      if (printer == ps) {
        EXPECT_EQ(o.code, 2) << o.out;
        EXPECT_NE(o.err.find("qvhost: the constraints refuse " + pair.substr(0, pair.find('=')) + " = " + value +
                             ": the sheets show it dimmed with the current settings"),
                  std::string::npos)
            << o.err;
        EXPECT_EQ(o.out.find("Stored as"), std::string::npos) << o.out;
        EXPECT_EQ(after, before);
      } else {
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_NE(after, before);
        EXPECT_NE(after.find(value), std::string::npos) << after;
      }
    }
  }
  // Nor do the device-data items the render side reads for them.
  for (const char* printer : {ps, sample}) {
    SCOPED_TRACE(printer);
    ASSERT_EQ(Qv({"reset", "--printer", printer}).code, 0);
    const Output o = Qv({"set", "--printer", printer, "--item", "274=30"});
    const std::string after = Parse(Qv({"show", "--printer", printer, "--feature", "LightnessAll"}).out)["LightnessAll"].value;
    if (printer == ps) {
      EXPECT_EQ(o.code, 2) << o.out;
      EXPECT_EQ(o.err,
                "qvhost: the items change LightnessAll, which the sheets show dimmed or hidden with the current "
                "settings and take no value for; it stays \"0\", nothing was stored\n");
      EXPECT_EQ(after, "\"0\"");
    } else {
      EXPECT_EQ(o.code, 0) << o.err;
      EXPECT_EQ(after, "\"30\"");
    }
  }
}

// A poster enlarges one page onto several sheets: choosing it takes the
// pages per sheet back to one and rules out more, and the job prints.
TEST_F(QvHostSettingsTest, APosterPrintsOnePagePerSheet) {
  Install();
  ASSERT_EQ(Qv({"set", "MultipleUp=4Up"}).code, 0);
  Output o = Qv({"set", "PageLayout=Poster"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("  the constraints changed MultipleUp: 4Up -> None\n"), std::string::npos) << o.out;
  EXPECT_EQ(ShownValue("MultipleUp", false), "None");
  o = Qv({"set", "MultipleUp=2Up"});
  EXPECT_EQ(o.code, 2);
  EXPECT_NE(o.err.find("qvhost: the constraints refuse MultipleUp = 2Up"), std::string::npos) << o.err;
  const std::string file = Stand::MachinePath("poster.pxl");
  o = Qv({"print", "--out", file});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string bytes = Slurp(file);
  const Qvpf::Testing::RenderedJob rendered =
      Qvpf::Testing::RenderAllPages(std::vector<uint8_t>(bytes.begin(), bytes.end()), 20);
  ASSERT_TRUE(rendered.ran) << rendered.error;
  EXPECT_EQ(rendered.diagnostics, "");
  EXPECT_GT(rendered.pages, 2);
}

// A setting the driver holds no value of (its description maps it onto no
// feature of the core and gives it no store) is refused with words that say
// so, never with an empty value.
TEST_F(QvHostSettingsTest, ARefusedSettingWithoutAValueSaysItHasNone) {
  const char* const printer = "QV Sample PS";
  ASSERT_EQ(Qv({"install", "--name", printer, "--driver", QV_SAMPLE_PS_PRINTER_DIR}).code, 0);
  std::string installed;
  for (const auto& e : std::filesystem::recursive_directory_iterator(Machine()))
    if (e.path().filename() == "qvsampleps.dxds") installed = e.path().string();
  ASSERT_FALSE(installed.empty());
  std::string text = Slurp(installed);
  const size_t mapped = text.find("*Feature: OutputColor\n{\n    *PPDKeywordMap: ColorModel\n");
  ASSERT_NE(mapped, std::string::npos);
  text.erase(text.find("    *PPDKeywordMap: ColorModel\n", mapped), 31);
  {
    std::ofstream out(installed, std::ios::binary | std::ios::trunc);
    out << text;
  }
  Output o = Qv({"set", "--printer", printer, "OutputColor=Color"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "qvhost: the driver did not set OutputColor = Color; it still has no value, nothing was stored\n");
}

}  // namespace
