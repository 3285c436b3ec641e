// The job-owner binding against the stand-in library (outside/jobowner),
// placed in the folder of this program's file as the plug-in's folder.
#include "shared/JobOwnerHelper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "model/MockDeviceModelMgr.h"
#include "stand/machine.h"
#include "stand/modules.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

using ::testing::_;
using ::testing::An;
using ::testing::NiceMock;

// Gives each test a manager answering from two maps and a binding that is not yet loaded. The maps
// are read at call time, so tests fill them after SetUp. The text in out_ is a marker that shows
// whether a failed call wrote to the output.
class JobOwnerTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Stand::SetModuleFileName(nullptr, u"C:\\Drivers\\QV\\QVUIKIT.DLL");
    // Placed beside the module file named above, because the loader joins the plug-in's folder and
    // the name from "*DHDLL:".
    Stand::WriteFile(Machine() + "/drive_c/Drivers/QV/QVDH.DLL", Stand::ReadFile(QV_JOBOWNER_MODULE));
    ON_CALL(manager_, GetGlobalAttribute(An<const std::string&>(), An<std::string&>()))
        .WillByDefault([this](const std::string& k, std::string& v) { return Find(keywords_, k, v); });
    ON_CALL(manager_, GetValue(An<const std::string&>(), An<std::string&>()))
        .WillByDefault([this](const std::string& k, std::string& v) { return Find(settings_, k, v); });
    // The wide form reads the same settings_ map and converts, so a test sets a value once for
    // both forms. The output is written only on success, as in Find.
    ON_CALL(manager_, GetValue(An<const std::string&>(), An<std::u16string&>()))
        .WillByDefault([this](const std::string& k, std::u16string& v) {
          std::string narrow;
          HRESULT hr = Find(settings_, k, narrow);
          if (SUCCEEDED(hr)) v = Stand::ToUtf16(narrow);
          return hr;
        });
    keywords_["*DHDLL:"] = "QVDH.DLL";
    binding_.manager = &manager_;
  }
  void TearDown() override {
    // Unloads before the base class tears the machine down. A test that has already freed the
    // binding loses nothing, as the module is then null.
    FreeJobOwnerHelper(binding_);
    MachineTest::TearDown();
  }
  static HRESULT Find(const std::map<std::string, std::string>& map, const std::string& k, std::string& v) {
    auto it = map.find(k);
    if (it == map.end()) return E_FAIL;
    v = it->second;
    return S_OK;
  }
  // Empties the log after reading it, so each call returns only what was recorded since the one
  // before.
  std::string Calls() {
    std::string path = Stand::MachinePath("qvdh") + "/QVDH.DLL.calls";
    std::string calls = Stand::ReadFile(path);
    Stand::WriteFile(path, "");
    return calls;
  }
  // Replaces the whole script, so a test that needs several lines must pass them together.
  void Script(const std::string& text) { Stand::WriteFile(Stand::MachinePath("qvdh") + "/QVDH.DLL.script", text); }

  NiceMock<MockDeviceModelMgr> manager_;
  std::map<std::string, std::string> keywords_, settings_;
  JobOwnerHelperBinding binding_;
  char out_[kJobOwnerBufferSize] = "untouched";
};

TEST_F(JobOwnerTest, LoginNameCallsItsExportWithTheFixedArguments) {
  settings_["SpecifyJobOwnerName_User"] = "LoginName";
  EXPECT_TRUE(GetJobOwnerName(binding_, out_, 64));
  EXPECT_STREQ(out_, "QJCL-FromUserHostName");
  // 5, 1 and null are constants in GetJobOwnerName, 64 is the caller's value read through its
  // pointer, and the two "ptr" are the scratch buffer and the extra DWORD.
  EXPECT_EQ(Calls(), "DllMain attach\nFromUserHostName 5 1 null ptr 64 ptr\n");
}

TEST_F(JobOwnerTest, EnterNamePassesTheEnteredOwner) {
  settings_["SpecifyJobOwnerName_User"] = "EnterName";
  settings_["JobOwnerName_User"] = "jdoe";
  Script("text FromInputW owner-jdoe\n");
  EXPECT_TRUE(GetJobOwnerName(binding_, out_, 64));
  EXPECT_STREQ(out_, "owner-jdoe");
  EXPECT_EQ(Calls(), "DllMain attach\nFromInputW 5 jdoe 1 null ptr 64 ptr\n");
}

// The "None" and empty rows show that an admin value which can be read, even one naming no source,
// hides the user's "LoginName". Only a null admin lets the user's choice through.
TEST_F(JobOwnerTest, AReadableAdminChoiceOverridesTheUsers) {
  struct Case {
    const char* admin;  // null: not readable
    const char* user;
    bool result;
    const char* output;
  } cases[] = {
      {"LoginName", "EnterName", true, "QJCL-FromUserHostName"},
      {"None", "LoginName", false, ""},
      {"", "LoginName", false, ""},
      {nullptr, "LoginName", true, "QJCL-FromUserHostName"},
      {nullptr, "Other", false, ""},
      {nullptr, nullptr, false, ""},
  };
  for (const auto& c : cases) {
    settings_.clear();
    if (c.admin) settings_["SpecifyJobOwnerName_Admin"] = c.admin;
    if (c.user) settings_["SpecifyJobOwnerName_User"] = c.user;
    // Rows with another choice must end with an empty output, so the marker is restored first;
    // otherwise a text left by an earlier row would blur the result. The binding stays loaded from
    // row to row.
    std::strcpy(out_, "untouched");
    EXPECT_EQ(GetJobOwnerName(binding_, out_, 64), c.result) << (c.admin ? c.admin : "-");
    EXPECT_STREQ(out_, c.output) << (c.admin ? c.admin : "-");
  }
}

// The entered name is looked up before the library, so the module stays null and the log has not
// even an attach.
TEST_F(JobOwnerTest, EnterNameWithoutANameLoadsNothing) {
  settings_["SpecifyJobOwnerName_User"] = "EnterName";
  EXPECT_FALSE(GetJobOwnerName(binding_, out_, 64));
  EXPECT_STREQ(out_, "untouched");
  EXPECT_EQ(binding_.module, nullptr);
  EXPECT_EQ(Calls(), "");
}

TEST_F(JobOwnerTest, LoadsOnceAndLeavesTheOutputOnFailure) {
  EXPECT_TRUE(LoadJobOwnerHelper(binding_));
  // The second call returns at once because the module is set, hence the single attach in the log.
  EXPECT_TRUE(LoadJobOwnerHelper(binding_));
  EXPECT_NE(binding_.nup, nullptr);
  EXPECT_EQ(Calls(), "DllMain attach\n");

  settings_["SpecifyJobOwnerName_User"] = "LoginName";
  // A result of 0 is a refusal: the scratch is never copied, so the marker survives.
  Script("result FromUserHostName 0\n");
  EXPECT_FALSE(GetJobOwnerName(binding_, out_, 64));
  EXPECT_STREQ(out_, "untouched");

  FreeJobOwnerHelper(binding_);
  EXPECT_EQ(binding_.module, nullptr);
  // Calls above has already taken the attach line, so this starts with the refused call, which did
  // reach the library.
  EXPECT_EQ(Calls(), "FromUserHostName 5 1 null ptr 64 ptr\nDllMain detach\n");
}

TEST_F(JobOwnerTest, AMissingLibraryOrExportGivesFalse) {
  settings_["SpecifyJobOwnerName_User"] = "LoginName";
  // Hidden before the first load, because the exports are looked up once, while loading. The load
  // itself succeeds and only the null pointer makes the getter fail.
  Stand::SetExportHidden(u"QVDH.DLL", "DHGetQJCLStringOfJobOwnerStringFromUserHostName", true);
  EXPECT_FALSE(GetJobOwnerName(binding_, out_, 64));
  EXPECT_STREQ(out_, "untouched");
  // Without this the module would still be set and the loader would return true before reading the
  // new name.
  FreeJobOwnerHelper(binding_);

  keywords_["*DHDLL:"] = "MISSING.DLL";
  EXPECT_FALSE(GetJobOwnerName(binding_, out_, 64));
  EXPECT_FALSE(LoadJobOwnerHelper(binding_));
  // Now the keyword itself cannot be read, so loading stops before any path is built.
  keywords_.clear();
  EXPECT_FALSE(LoadJobOwnerHelper(binding_));
}

TEST_F(JobOwnerTest, ALongAnswerReachesTheCallerCutTo255Characters) {
  settings_["SpecifyJobOwnerName_User"] = "LoginName";
  Script("text FromUserHostName long\ntext HostAddress long\n");
  // Bytes after the caller's 256 stay as they were.
  char guarded[kJobOwnerBufferSize + 16];
  // The buffer is filled so that a write past the 256 bytes handed over would change the 16 that
  // follow.
  std::memset(guarded, '#', sizeof guarded);
  EXPECT_TRUE(GetJobOwnerName(binding_, guarded, 64));
  // 255 characters and the NUL fill the caller's 256 bytes exactly.
  EXPECT_EQ(std::string(guarded), std::string(255, 'L'));
  EXPECT_EQ(std::string(guarded + kJobOwnerBufferSize, 16), std::string(16, '#'));

  std::memset(guarded, '#', sizeof guarded);
  EXPECT_TRUE(GetJobHostAddress(binding_, guarded, 7));
  EXPECT_EQ(std::string(guarded), std::string(255, 'L'));
  EXPECT_EQ(std::string(guarded + kJobOwnerBufferSize, 16), std::string(16, '#'));
  // 7 is the caller's value and 0 the second word's starting value. Searched for rather than
  // compared, since the log also holds the attach and the owner call.
  EXPECT_NE(Calls().find("HostAddress 7 0\n"), std::string::npos);
}

}  // namespace
}  // namespace Qvpf
