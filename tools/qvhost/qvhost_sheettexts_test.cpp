// What the sample printers' tabs and dialogs say, read as a user reads them
// through "qvhost preferences" and "qvhost properties" (the read= step):
// summaries that name real settings, labelled boxes, and each caption with
// one meaning.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qvhost_testing.h"

namespace {

using QvHostTesting::Output;
using Lines = std::vector<std::string>;

class QvHostSheetTextsTest : public QvHostTesting::InstalledCommandTest {
 protected:
  static std::string Sibling(const char* folder) {
    return (std::filesystem::path(QvHost::DefaultDriverFolder()).parent_path() / folder).string();
  }
  void Install(const char* name, const char* folder) {
    ASSERT_EQ(Qv({"install", "--name", name, "--driver", Sibling(folder)}).code, 0);
  }
  // The lines each read= step printed, by the step as written.
  static std::map<std::string, Lines> Reads(const std::string& out) {
    std::map<std::string, Lines> reads;
    std::istringstream in(out);
    Lines* current = nullptr;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("step read=", 0) == 0) {
        current = &reads[line.substr(5)];
      } else if (line.rfind("  ", 0) == 0 && current) {
        std::string text = line.substr(2);
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
        current->push_back(text);
      } else {
        current = nullptr;
      }
    }
    return reads;
  }
  std::map<std::string, Lines> Read(const std::string& command, const std::string& printer,
                                    const std::vector<std::string>& steps) {
    std::vector<std::string> args{command, "--printer", printer};
    args.insert(args.end(), steps.begin(), steps.end());
    Output o = Qv(args);
    EXPECT_EQ(o.code, 0) << o.out << o.err;
    return Reads(o.out);
  }
};

// The PostScript sibling keeps its paper source, media type and collation
// in its core's description: its summaries name them as the PCL model's
// do, never "unknown", and its About box does not call it a PCL model.
TEST_F(QvHostSheetTextsTest, ThePostScriptSiblingsSummariesNameRealSettings) {
  Install("QV Sample PS", "qv-sample-ps");
  for (const char* printer : {"QV Sample Printer", "QV Sample PS"}) {
    SCOPED_TRACE(printer);
    auto reads = Read("preferences", printer,
                      {"tab=Paper/Output", "read=#7001", "read=#7003", "tab=Special Pages", "click=Add Covers...",
                       "read=#1108", "cancel", "tab=Page Output", "click=Advanced Paper Selection...", "read=#7845",
                       "cancel", "cancel"});
    EXPECT_EQ(reads["read=#7001"], (Lines{"Paper Size: Letter", "Paper Tray: Auto Select"}));
    ASSERT_FALSE(reads["read=#7003"].empty());
    EXPECT_EQ(reads["read=#7003"].back(), "Uncollated");
    EXPECT_EQ(reads["read=#1108"], (Lines{"Paper Size: Letter", "Paper Colour: Auto", "Media Type: Plain"}));
    EXPECT_EQ(reads["read=#7845"], (Lines{"Paper Size: Letter", "Paper Tray: Auto Select"}));
  }
  // A tray chosen on the sheet, and collation, read back by their names.
  auto reads = Read("preferences", "QV Sample PS",
                    {"tab=Setup", "pick=Paper Source:Tray 1", "click=Collate",
                     "tab=Paper/Output", "read=#7001", "read=#7003", "cancel"});
  EXPECT_EQ(reads["read=#7001"], (Lines{"Paper Size: Letter", "Paper Tray: Tray 1"}));
  ASSERT_FALSE(reads["read=#7003"].empty());
  EXPECT_EQ(reads["read=#7003"].back(), "Collated");
  auto about = Read("properties", "QV Sample PS", {"click=About...", "read=#3801", "ok", "cancel"});
  ASSERT_EQ(about["read=#3801"].size(), 1u);
  EXPECT_EQ(about["read=#3801"][0].find("PCL"), std::string::npos) << about["read=#3801"][0];
  EXPECT_EQ(about["read=#3801"][0], "QV Sample");
}

// The scaling the paper sizes give is labelled where it is shown, and the
// trimmer's texts say what they measure: the amount trimmed in words, and a
// range of finished widths a user can enter before the trimmer is first
// set (the long edge of the sample's Letter paper).
TEST_F(QvHostSheetTextsTest, TheZoomAndTrimmerTextsSayWhatTheyMeasure) {
  Install("QV Sample Photo", "qv-sample-photo");
  Install("QV Sample Basic", "qv-sample-basic");
  struct Case {
    const char* printer;
    std::vector<std::string> steps;  // the last one reads
    Lines shown;
  } const cases[] = {
      {"QV Sample Printer", {"tab=Page Output", "click=Advanced Paper Selection...", "read=Scaling"}, {"100%"}},
      {"QV Sample Printer", {"tab=Page Output", "click=Poster and Booklet...", "read=Scaling"}, {"100%"}},
      {"QV Sample Photo", {"tab=Image Options", "click=Transparency Separators...", "read=Scaling"}, {"100%"}},
      {"QV Sample Basic", {"tab=Basic", "read=Scaling"}, {"100%"}},
      {"QV Sample Basic", {"tab=Tray/Output", "read=Scaling"}, {"100%"}},
      {"QV Sample Printer", {"tab=Page Output", "click=Folding...", "read=#7433"}, {"Trimmed: 0.33 \""}},
      {"QV Sample Printer", {"tab=Page Output", "click=Poster and Booklet...", "read=#7813"}, {"Trimmed: 0.33 \""}},
      {"QV Sample Printer", {"tab=Page Output", "click=Trimmer and Square Fold...", "read=#7465"}, {"(4.32 to 5.50 in)"}},
      {"QV Sample Printer", {"tab=Page Output", "click=Trimmer and Square Fold...", "read=Finished width"}, {"5.17"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.printer) + ": " + ::testing::PrintToString(c.steps));
    std::vector<std::string> steps = c.steps;
    steps.push_back("cancel");
    auto reads = Read("preferences", c.printer, steps);
    EXPECT_EQ(reads[c.steps.back()], c.shown);
  }
}

// The job tab's two buttons by the job type say different things: the one
// under the box is the job types' help (a secure job's PIN), the set-up
// button names what the job type asks for.
TEST_F(QvHostSheetTextsTest, TheJobTabsButtonsHaveOneMeaningEach) {
  auto buttons = [&](const std::vector<std::string>& steps) {
    std::vector<std::string> args{"preferences"};
    args.insert(args.end(), steps.begin(), steps.end());
    args.push_back("click=No Such Button");
    Output o = Qv(args);
    EXPECT_NE(o.code, 0);
    const size_t at = o.err.find("  buttons: ");
    return at == std::string::npos ? std::string() : o.err.substr(at, o.err.find('\n', at) - at);
  };
  const std::string normal = buttons({"tab=Job"});
  EXPECT_NE(normal.find("\"Help\""), std::string::npos) << normal;
  EXPECT_NE(normal.find("\"Job Type...\""), std::string::npos) << normal;
  EXPECT_EQ(normal.find("\"Job Type\""), std::string::npos) << normal;
  const std::string secure = buttons({"tab=Job", "pick=Job Type:Secure Print"});
  EXPECT_NE(secure.find("\"PIN...\""), std::string::npos) << secure;
  EXPECT_NE(secure.find("\"Passcode...\""), std::string::npos) << secure;
  EXPECT_EQ(secure.find("\"Job Type"), std::string::npos) << secure;
}

// The PostScript sibling's save and load dialogs label their name box; the
// load dialog offers the stored favourites and asks for one of them, never
// offering a new name.
TEST_F(QvHostSheetTextsTest, ThePostScriptSiblingsSaveAndLoadDialogsLabelTheirNames) {
  Install("QV Sample PS", "qv-sample-ps");
  auto saved = Read("preferences", "QV Sample PS",
                    {"tab=Paper/Output", "click=Save Settings...", "read=Favourite name", "type=Favourite name:Draft",
                     "ok"});
  const Lines& save = saved["read=Favourite name"];
  ASSERT_FALSE(save.empty());
  EXPECT_EQ(save.front(), "<New Name>");
  EXPECT_EQ(save.back(), "item \"<New Name>\"");
  auto loaded = Read("preferences", "QV Sample PS",
                     {"tab=Paper/Output", "click=Load Settings...", "read=Favourite name", "cancel", "cancel"});
  const Lines& load = loaded["read=Favourite name"];
  ASSERT_FALSE(load.empty());
  EXPECT_EQ(load.front(), "<Choose a Favourite>");
  EXPECT_EQ(load.back(), "item \"<Choose a Favourite>\"");
  EXPECT_NE(std::find(load.begin(), load.end(), "item \"Draft\""), load.end());
  EXPECT_EQ(std::find(load.begin(), load.end(), "item \"<New Name>\""), load.end());
}

}  // namespace
