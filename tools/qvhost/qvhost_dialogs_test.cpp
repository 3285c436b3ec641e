// The sample's dialogs as a user reaches them through "qvhost preferences":
// what their controls keep once the dialog and the sheet are closed, as a
// new "show" reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvhost_testing.h"

namespace {

using QvHostTesting::Output;

class QvHostDialogsTest : public QvHostTesting::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    ASSERT_EQ(Qv({"install"}).code, 0);
  }
  Output Qv(const std::vector<std::string>& args) { return QvHostTesting::RunInProcess(args); }
  std::string Value(const std::string& feature) {
    Output o = Qv({"show", "--feature", feature});
    EXPECT_EQ(o.code, 0) << o.err;
    return QvHostTesting::FeatureValues(o.out)[feature];
  }
};

// The paper summary boxes of the advanced paper and transparency dialogs
// only tell the paper: the paper set before, or chosen in the dialog, is
// what OK keeps.
TEST_F(QvHostDialogsTest, ThePaperDialogsSummaryKeepsTheChosenPaper) {
  struct Case {
    const char* before;  // set before the sheet opens
    std::vector<std::string> steps;
    const char* kept;
  } const cases[] = {
      {"A4", {"tab=Page Output", "click=Advanced Paper Selection...", "ok"}, "A4"},
      {"LETTER", {"tab=Page Output", "click=Advanced Paper Selection...", "pick=Paper Size:A5", "ok"}, "A5"},
      {"A3",
       {"tab=Page Output", "click=Advanced Paper Selection...", "pick=Paper Size:Legal", "click=Tray Selection...",
        "cancel", "ok"},
       "LEGAL"},
      {"A4", {"tab=Special Pages", "click=#1016", "click=#1603", "ok", "ok"}, "A4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.steps));
    ASSERT_EQ(Qv({"reset"}).code, 0);
    ASSERT_EQ(Qv({"set", std::string("PaperSize=") + c.before}).code, 0);
    std::vector<std::string> args{"preferences"};
    args.insert(args.end(), c.steps.begin(), c.steps.end());
    Output o = Qv(args);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(Value("PaperSize"), c.kept);
  }
}

}  // namespace
