// What the sample printers' tabs and dialogs say, read as a user reads them
// through "qvhost preferences" and "qvhost properties" (the read= step):
// summaries that name real settings, labelled boxes, and each caption with
// one meaning.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qvhost_testing.h"

namespace {

using QvHostTesting::Output;
using Lines = std::vector<std::string>;

class QvHostSheetTextsTest : public QvHostTesting::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    ASSERT_EQ(Qv({"install"}).code, 0);
  }
  Output Qv(const std::vector<std::string>& args) { return QvHostTesting::RunInProcess(args); }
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

}  // namespace
