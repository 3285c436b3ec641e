/*
 * Drives the numbered constraint messages and checks the caption, text, box type and answer of
 * what they show. The fixture builds a string table in which a string's text is its own id plus
 * numbered placeholders, so the expected text reveals which string was loaded and where each
 * insert landed. A test scripts the answer of the next message box, calls the message, then
 * compares the recorded box with a row of its table. Settings, attributes and global limits live
 * in the fixture and are read when a message runs, so they must be in place before the call.
 */
#include "constraints/CstMessages.h"

#include <functional>

#include "constraints/CstMessageTestSupport.h"

namespace {

using namespace Qvpf;
using namespace Qvpf::CstTest;

// The low bits choose the buttons and the higher bits the icon. Tests compare the whole value, so
// a changed icon fails a row just as changed buttons do.
constexpr UINT kOk = MB_OK | MB_ICONEXCLAMATION;
constexpr UINT kOkCancel = MB_OKCANCEL | MB_ICONINFORMATION;
constexpr UINT kYesNo = MB_YESNO | MB_ICONINFORMATION;

// The refusing answer of a box of that type; an OK box can only fail to show.
int RefusingAnswer(UINT type) {
  // The mask keeps the button bits and drops the icon, so kOkCancel matches MB_OKCANCEL although
  // it also carries MB_ICONINFORMATION.
  switch (type & 0xF) {
    case MB_OKCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    // MessageBox returns 0 when it fails, and that is the one answer besides IDOK that an OK box
    // can give.
    default: return 0;
  }
}

class NumberedMessageTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // Every constraint string is "<id>" followed by as many placeholders as
    // the tests below give it inserts; 4106 is the setting line.
    for (UINT id = 4011; id <= 4167; ++id) f.strings[id] = Stand::ToUtf16(std::to_string(id));
    // Appends to the text already stored, so it has to run after the loop that writes the bare
    // ids. For id 4012 and a count of 2, "4012" becomes "4012|%1|%2".
    auto inserts = [&](UINT id, int count) {
      for (int i = 1; i <= count; ++i) f.strings[id] += u"|%" + Stand::ToUtf16(std::to_string(i));
    };
    for (UINT id : {4017u, 4070u}) inserts(id, 4);
    for (UINT id : {4012u, 4019u, 4021u, 4039u, 4096u, 4105u, 4134u, 4140u, 4143u, 4147u}) inserts(id, 2);
    for (UINT id : {4025u, 4027u, 4031u, 4068u, 4126u}) inserts(id, 3);
    for (UINT id : {4023u, 4078u, 4080u, 4082u, 4098u, 4141u}) inserts(id, 1);
    // Lies inside the range filled by the loop, so it must be assigned afterwards or its number
    // would replace it. Filled with a and b it reads "[a=b]", which makes the start and end of
    // every setting line visible in the expected texts.
    f.strings[4106] = u"[%1=%2]";
    f.strings[4040] = u"user ID";
    f.strings[4041] = u"mailbox number";
    f.strings.erase(4042);  // an insert that cannot be loaded is empty
    f.strings[900] = u"Caption";
    f.strings[901] = u"Chosen|%1";
    f.strings[902] = u"Chosen";
    // The ampersand in "&Comment" marks an accelerator. Expected texts say plain "Comment", so the
    // rows that name this feature also check that the marker is removed.
    f.featureNames = {{"Comment", u"&Comment"},      {"JobType", u"Job type"},  {"SecurePrintUserID", u"User ID"},
                      {"MailboxNumber", u"Mailbox"}, {"Staple", u"Staple"},     {"Punch", u"Punch"},
                      {"Hidden", u"Hidden"}};
    f.optionNames = {{{"JobType", "Secure"}, u"Secure print"}, {{"JobType", "Box"}, u"Mailbox"},
                     {{"Staple", "On"}, u"On"},                {{"Punch", "Off"}, u"Off"},
                     {{"Comment", "Long"}, u"Long"},           {{"Hidden", "On"}, u"On"}};
    f.featureAttributes[{"Comment", "*MinLength:"}] = {"1"};
    f.featureAttributes[{"Comment", "*MaxLength:"}] = {"64"};
    // Hidden has a feature text and an option text, so when a message leaves it out the reason is
    // this list and not a failed lookup.
    f.macros["@CM_NoConstraintMessageFeatures"] = {"Hidden"};
    // The lambda captures the fixture and searches the map at call time, so a test can replace the
    // limits after SetUp. For a missing key it returns E_INVALIDARG and leaves the output string
    // untouched.
    ON_CALL(f.dm, GetGlobalAttributeText(_, _)).WillByDefault(Invoke([this](const std::string& k, std::string& v) {
      auto it = globals.find(k);
      if (it == globals.end()) return E_INVALIDARG;
      v = it->second;
      return S_OK;
    }));
  }

  // Shows through `show` with the scripted answer; the answer and the box.
  std::pair<int, Stand::MessageBoxRecord> Run(const std::function<int()>& show, int answer = IDOK) {
    // The answer has to be scripted before the message runs, because the box takes it while it is
    // being shown.
    Stand::ScriptMessageBoxAnswer(answer);
    int result = show();
    return {result, OnlyBox()};
  }

  Facade f;
  // Starts empty, so every global attribute lookup fails until a test assigns the map.
  std::map<std::string, std::string> globals;
};

TEST_F(NumberedMessageTest, FixedMessagesShowTheirCaptionAndText) {
  struct Case {
    std::function<std::unique_ptr<CCstMessage>(IDataMgr*, const std::u16string&)> make;
    std::u16string caption, text;
    UINT type;
  };
  // The null pointer argument carries nothing but a type and is never dereferenced. That lets one
  // table hold factories for many classes that share a constructor signature.
  auto make = [](auto* tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    return [](IDataMgr* dm, const std::u16string& libs) { return std::make_unique<T>(dm, libs, nullptr); };
  };
  const Case cases[] = {
      {make((CCstMessage_31*)nullptr), u"4061", u"4062 100%", kOkCancel},
      {make((CCstMessage_44*)nullptr), u"4113", u"4114", kOkCancel},
      {make((CCstMessage_50*)nullptr), u"4107", u"4108", kOk},
      {make((CCstMessage_51*)nullptr), u"4109", u"4110", kOk},
      {make((CCstMessage_68*)nullptr), u"4043", u"4044", kOk},
      {make((CCstMessage_70*)nullptr), u"4045", u"4046", kOk},
      {make((CCstMessage_75*)nullptr), u"4036", u"4037", kOk},
      {make((CCstMessage_76*)nullptr), u"4028", u"4029", kOk},
      {make((CCstMessage_78*)nullptr), u"4032", u"4033", kOkCancel},
      {make((CCstMessage_79*)nullptr), u"4034", u"4035", kOk},
      {make((CCstMessage_80*)nullptr), u"4073", u"4074", kOk},
      {make((CCstMessage_81*)nullptr), u"4071", u"4072", kOk},
      {make((CCstMessage_87*)nullptr), u"4047", u"4048", kOk},
      {make((CCstMessage_104*)nullptr), u"4119", u"4120", kOk},
      {make((CCstMessage_106*)nullptr), u"4144", u"4145", kOk},
      {make((CCstMessage_107*)nullptr), u"4150", u"4151", kOk},
      {make((CCstMessage_108*)nullptr), u"4152", u"4153", kOk},
      {make((CCstMessage_109*)nullptr), u"4154", u"4155", kOk},
      {make((CCstMessage_110*)nullptr), u"4156", u"4157", kOk},
      {make((CCstMessage_111*)nullptr), u"4148", u"4149", kOk},
      {make((CCstMessage_112*)nullptr), u"4166", u"4167", kOk},
      {make((CCstMessage_114*)nullptr), u"4164", u"4165", kOk},
      {make((CCstMessage_116*)nullptr), u"4162", u"4163", kOk},
  };
  // The trailing percent sign must survive. Formatting a text that has no inserts could drop it or
  // fail on it.
  f.strings[4062] = u"4062 100%";  // no inserts: taken as it is
  for (const Case& c : cases) {
    std::unique_ptr<CCstMessage> message = c.make(&f.dm, f.libraries);
    // Scripting the refusing answer shows that Show passes the box's result on. With IDOK, a
    // message that ignored its box and returned a fixed IDOK would pass too.
    auto [answer, box] = Run([&] { return message->Show(); }, RefusingAnswer(c.type));
    EXPECT_EQ(answer, RefusingAnswer(c.type));
    EXPECT_EQ(box.caption, c.caption);
    EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(box.type, c.type) << Stand::ToUtf8(c.caption);
  }
}

TEST_F(NumberedMessageTest, MessagesWithInsertsFillThemInOrder) {
  f.settings["Comment"] = "Hello";
  f.featureAttributes[{"FormFolder", "*MaxLength:"}] = {"31"};
  // Two values are given, but message 48 is expected to show 48, so the first one counts. The 15
  // in that text is the form folder's 31 halved and rounded down.
  f.featureAttributes[{"FormName", "*MaxLength:"}] = {"48", "99"};
  const std::u16string kept = u"kept text";
  struct Case {
    // The message is built inside the lambda, so construction waits until the row runs. The
    // lambdas capture locals by reference and must not outlive this test.
    std::function<int()> show;
    std::u16string caption, text;
    UINT type;
  } cases[] = {
      {[&] { return CCstMessage_05(&f.dm, f.libraries, nullptr, "Comment").ShowWithArgs(u"abc"); }, u"4125",
       u"4126|abc|1|64", kOk},
      {[&] { return CCstMessage_29(&f.dm, f.libraries, nullptr, "Comment", -12).Show(); }, u"4018",
       u"4019|Comment|-12", kOk},
      {[&] { return CCstMessage_30(&f.dm, f.libraries, nullptr, "Comment", u"owned").Show(); }, u"4020",
       u"4021|Comment|owned", kOkCancel},
      {[&] { return CCstMessage_36(&f.dm, f.libraries, nullptr, "Comment").Show(); }, u"4022", u"4023|Hello",
       kOkCancel},
      {[&] { return CCstMessage_41(&f.dm, f.libraries, nullptr, "Comment").Show(); }, u"4067",
       u"4068|Comment|1|64", kOk},
      {[&] { return CCstMessage_48(&f.dm, f.libraries, nullptr).Show(); }, u"4069", u"4070|0|31|15|48", kOk},
      {[&] { return CCstMessage_54(&f.dm, f.libraries, nullptr, "Comment").Show(); }, u"4024",
       u"4025|Comment|1|64", kOk},
      {[&] { return CCstMessage_55(&f.dm, f.libraries, nullptr).ShowWithArgs("Comment", 70); }, u"4026",
       u"4027|Comment|70|64", kOk},
      {[&] { return CCstMessage_57(&f.dm, f.libraries, nullptr, "Comment", u"t").Show(); }, u"4099",
       u"4105|Comment|t", kOk},
      {[&] { return CCstMessage_86(&f.dm, f.libraries, nullptr).ShowWithArgs("Comment", u"a", u"b"); }, u"4097",
       u"4098|Comment[a=b]", kOk},
      {[&] { return CCstMessage_96(&f.dm, f.libraries, nullptr).ShowWithArgs("Comment"); }, u"4095",
       u"4096|Comment|64", kOk},
      {[&] { return CCstMessage_98(&f.dm, f.libraries, nullptr).ShowWithArgs(u"x%1y"); }, u"4077", u"4078|x%1y",
       kOk},
      // The caller chooses caption and text.
      {[&] { return CCstMessage_10(&f.dm, f.libraries, nullptr, kept.c_str(), MB_YESNO).ShowWithArgs(900, 901); },
       u"Caption", u"Chosen|kept text", static_cast<UINT>(MB_YESNO)},
      {[&] { return CCstMessage_10(&f.dm, f.libraries, nullptr, nullptr, MB_OK).ShowWithArgs(900, 901); },
       u"Caption", u"Chosen|", static_cast<UINT>(MB_OK)},
      {[&] { return CCstMessage_32(&f.dm, f.libraries, nullptr).ShowWithArgs(900, 902); }, u"Caption", u"Chosen",
       kOk},
      {[&] { return CCstMessage_90(&f.dm, f.libraries, nullptr, "Comment").ShowWithArgs(900, 901); }, u"Caption",
       u"Chosen|Comment", kOk},
      {[&] { return CCstMessage_94(&f.dm, f.libraries, nullptr).ShowWithArgs(900, 902); }, u"Caption", u"Chosen",
       kYesNo},
      {[&] { return CCstMessage_97(&f.dm, f.libraries, nullptr).ShowWithArgs(900, 901, u"q"); }, u"Caption",
       u"Chosen|q", kYesNo},
      {[&] { return CCstMessage_102(&f.dm, f.libraries, nullptr).ShowWithArgs(900, 902); }, u"Caption", u"Chosen",
       kOkCancel},
  };
  // The row with "x%1y" expects the same characters back, so an insert's own text is not expanded
  // a second time. The row with a null kept text expects an empty insert after "Chosen|".
  for (const Case& c : cases) {
    auto [answer, box] = Run(c.show, RefusingAnswer(c.type));
    // Refusals differ by type here: IDNO for the yes/no rows, IDCANCEL for the OK/Cancel rows and
    // 0 for the OK rows. All must come back unchanged.
    EXPECT_EQ(answer, RefusingAnswer(c.type));
    EXPECT_EQ(box.caption, c.caption);
    EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(box.type, c.type) << Stand::ToUtf8(c.caption);
  }
}

// The maximum is shown as the attribute's own text, while the half is worked out from its leading
// number. "63" therefore gives 31, and "40abc" is shown whole beside 20. A value too large for 32
// bits is held at 2147483647, whose half is 1073741823.
TEST_F(NumberedMessageTest, LengthMessageShowsTheHalvedMaximum) {
  struct Case {
    std::vector<std::string> maximum;
    std::u16string text;
  } cases[] = {
      {{"64"}, u"4017|Comment|1|64|32"},
      {{"63"}, u"4017|Comment|1|63|31"},
      {{"lots"}, u"4017|Comment|1|lots|0"},
      {{"40abc"}, u"4017|Comment|1|40abc|20"},
      {{"99999999999"}, u"4017|Comment|1|99999999999|1073741823"},  // read as a 32-bit atoi
      {{}, u"4017|Comment|1||0"},                                   // no "*MaxLength:": an empty maximum
  };
  for (const Case& c : cases) {
    // The fixture sets this attribute to "64" and earlier rows overwrite it, so the missing case
    // needs a real erase. Skipping the assignment would test the previous row's value again.
    if (c.maximum.empty())
      f.featureAttributes.erase({"Comment", "*MaxLength:"});
    else
      f.featureAttributes[{"Comment", "*MaxLength:"}] = c.maximum;
    CCstMessage_24 message(&f.dm, f.libraries, nullptr, "Comment");
    auto [answer, box] = Run([&] { return message.Show(); });
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(box.caption, u"4016");
    EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(box.type, kOk);
  }
}

TEST_F(NumberedMessageTest, RangeMessageCleansTheName) {
  struct Case {
    std::u16string name, cleaned;
  } cases[] = {
      {u"Copies [1\uFF5E999]", u"Copies "},
      {u"Copies\n[1\uFF5E999] more", u"Copies "},
      {u"Two\nline\nfeeds", u"Two line\nfeeds"},
      {u"Other [1\uFF5E99]", u"Other [1\uFF5E99]"},
  };
  // The name is cut at a bracket that holds exactly the given range, and whatever follows is
  // dropped too. "[1～99]" does not match 1 to 999, so it stays. The first line feed becomes a
  // space and later ones are kept, as "Two line\nfeeds" shows.
  for (const Case& c : cases) EXPECT_EQ(CCstMessage_01::CleanName(c.name, u"1", u"999"), c.cleaned);
  CCstMessage_01 message(&f.dm, f.libraries, nullptr);
  // Repeats one of the names through the full call, to prove that the cleaned name is what reaches
  // the text and that the two limits follow it as separate inserts.
  auto [answer, box] = Run([&] { return message.ShowWithArgs(u"Copies\n[1\uFF5E999]", u"1", u"999"); });
  EXPECT_EQ(box.caption, u"4030");
  EXPECT_EQ(box.text, u"4031|Copies |1|999");
}

// "Off" selects the local limit, while "On" and an empty value select the common one. Limits are
// shown as numbers, so "0010" appears as 10 and "12ab" as 12. If the setting cannot be read,
// nothing is shown and Confirm returns false.
TEST_F(NumberedMessageTest, FormLimitsFollowTheShareChoice) {
  struct Case {
    const char* share;  // null: "ShareCustomForm" cannot be read
    std::string common, local;
    bool haveCommon;
    std::u16string shown;  // empty: no box
  } cases[] = {
      {"Off", "20", "0010", true, u"4082|10"},
      {"On", "0050", "10", true, u"4082|50"},
      {"", "12ab", "10", true, u"4082|12"},
      {"On", "", "10", false, u"4082|0"},  // missing attribute reads as empty
      {nullptr, "20", "10", true, u""},
  };
  for (const Case& c : cases) {
    // Settings persist between rows, so without the erase the null row would still find the value
    // of the row before it.
    f.settings.erase("ShareCustomForm");
    if (c.share) f.settings["ShareCustomForm"] = c.share;
    // Assigning the whole map also removes the common limit of the previous row, which the row
    // without one depends on.
    globals = {{"*MaxLocalForm:", c.local}};
    if (c.haveCommon) globals["*MaxCommonForm:"] = c.common;
    CCstMessage_100 message(&f.dm, f.libraries, nullptr);
    if (c.shown.empty()) {
      EXPECT_FALSE(message.Confirm("", "", {}));
      EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
      continue;
    }
    // A 0 stands for a box that failed to show. Confirm must still return true, so its result for
    // message 100 says that the limit was handled, not that the user agreed.
    Stand::ScriptMessageBoxAnswer(0);
    EXPECT_TRUE(message.Confirm("", "", {}));  // true even when no box could be shown
    auto box = OnlyBox();
    EXPECT_EQ(box.caption, u"4081");
    EXPECT_EQ(box.text, c.shown);
    EXPECT_EQ(box.type, kOk);
  }

  // The shared limit alone, as a plain decimal of its leading digits.
  struct Common {
    std::string value;
    int button;
    std::u16string shown;
    bool accepted;
  } commons[] = {
      {"007", IDOK, u"4080|7", true},
      {"  +42kb", IDCANCEL, u"4080|42", false},
      {"x9", IDOK, u"4080|0", true},
      {"-0003", IDOK, u"4080|-3", true},
  };
  for (const Common& c : commons) {
    // The last row above left "ShareCustomForm" erased and no local limit is set, so message 99
    // must work from the common limit alone.
    globals = {{"*MaxCommonForm:", c.value}};
    CCstMessage_99 message(&f.dm, f.libraries, nullptr);
    Stand::ScriptMessageBoxAnswer(c.button);
    // Unlike message 100, the button decides here: IDOK accepts and IDCANCEL refuses. The number
    // skips leading blanks and a plus sign, so "  +42kb" shows 42, and text without leading digits
    // shows 0.
    EXPECT_EQ(message.Confirm("Form", "A4", {}), c.accepted);
    auto box = OnlyBox();
    EXPECT_EQ(box.caption, u"4079");
    EXPECT_EQ(box.text, c.shown);
    // A warning, as message 100 is.
    EXPECT_EQ(box.type, UINT(MB_OKCANCEL | MB_ICONEXCLAMATION));
  }
}

TEST_F(NumberedMessageTest, RefusalsForMissingJobInput) {
  // "RetrieveDocType" shows the combo box's variant, "RetrieveDocName" the
  // edit box's; accelerator markers vanish.
  f.featureNames["RetrieveDocType"] = u"Type\rCMB_D005_RetrieveDocType\rRetrieve &type\r\rFor messages";
  // The control's name and text come second here but first in the string above, so the variant has
  // to be found by name and not by position.
  f.featureNames["RetrieveDocName"] = u"Name\r\rMessage name\rEDT_D005_RetrieveDocName\rDocument &name";
  // Outside the id range the fixture fills, so it needs its own entry.
  f.strings[4200] = u"Stored job";
  struct Case {
    std::function<bool()> show;
    std::u16string caption, text;  // empty text: false without a box
  } cases[] = {
      {[&] { return CCstMessage_07_forNullUserID(&f.dm, f.libraries, nullptr).ShowWithArgs("JobType", "Secure"); },
       u"4011", u"4012|Job type|Secure print[User ID=user ID]"},
      {[&] {
         return CCstMessage_42_forNullMailboxNumber(&f.dm, f.libraries, nullptr).ShowWithArgs("JobType", "Box");
       },
       u"4038", u"4039|Job type|Mailbox[Mailbox=mailbox number]"},
      {[&] {
         return CCstMessage_42_forNullDocName(&f.dm, f.libraries, nullptr).ShowWithArgs(4200, "RetrieveDocType");
       },
       u"4038", u"4039|Stored job|Retrieve type[Document name=]"},
      // The job type has no texts, or must not be named: no box.
      {[&] { return CCstMessage_07_forNullUserID(&f.dm, f.libraries, nullptr).ShowWithArgs("Unknown", "X"); },
       u"", u""},
      {[&] { return CCstMessage_42_forNullMailboxNumber(&f.dm, f.libraries, nullptr).ShowWithArgs("Hidden", "On"); },
       u"", u""},
  };
  for (const Case& c : cases) {
    // An empty expected text marks the rows that must return false before any box appears. No
    // answer is scripted for them.
    if (c.text.empty()) {
      EXPECT_FALSE(c.show());
      EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
      continue;
    }
    // Both outcomes run against the same row: true needs IDOK, and a box that could not be shown
    // counts as a refusal.
    for (int button : {IDOK, 0}) {
      Stand::ScriptMessageBoxAnswer(button);
      EXPECT_EQ(c.show(), button == IDOK);
      auto box = OnlyBox();
      EXPECT_EQ(box.caption, c.caption);
      EXPECT_EQ(box.text, c.text);
      EXPECT_EQ(box.type, kOk);
    }
  }
}

TEST_F(NumberedMessageTest, SolutionConfirmationsListEverySolution) {
  // Its own feature is listed too; settings without texts add no line.
  const CstEntryList solutions = {{"Comment", "Long", 2}, {"Staple", "On", 2}, {"Hidden", "On", 2}, {"Punch", "Off", 2}};
  struct Case {
    std::function<bool()> confirm;
    std::u16string caption, text;
    UINT type;
    // True for the two OK boxes, whose confirmation holds whatever the box returns, even 0.
    // Message 59 offers Cancel, so there the answer counts.
    bool acceptsCancel;
  } cases[] = {
      {[&] { return CCstMessage_59(&f.dm, f.libraries, nullptr, "Comment", u"v").ConfirmSolutions(solutions); },
       u"4139", u"4140|Comment|v[Comment=Long][Staple=On][Punch=Off]4141|v", kOkCancel, false},
      {[&] { return CCstMessage_60(&f.dm, f.libraries, nullptr, "Comment", u"v").ConfirmSolutions(solutions); },
       u"4142", u"4143|Comment|v[Comment=Long][Staple=On][Punch=Off]", kOk, true},
      {[&] { return CCstMessage_61(&f.dm, f.libraries, nullptr, "Comment", u"v").ConfirmSolutions(solutions); },
       u"4146", u"4147|Comment|v[Comment=Long][Staple=On][Punch=Off]", kOk, true},
  };
  for (const Case& c : cases) {
    // The second pass uses IDCANCEL for message 59 and 0 for messages 60 and 61, the refusal that
    // suits each box type.
    for (int button : {IDOK, RefusingAnswer(c.type)}) {
      Stand::ScriptMessageBoxAnswer(button);
      EXPECT_EQ(c.confirm(), button == IDOK || c.acceptsCancel);
      auto box = OnlyBox();
      EXPECT_EQ(box.caption, c.caption);
      EXPECT_EQ(box.text, c.text);
      EXPECT_EQ(box.type, c.type);
    }
  }
}

TEST_F(NumberedMessageTest, DelegatesShowTheListMessages) {
  // The expected texts list these two in the given order, straight after the message's own text
  // and without separators.
  const CstEntryList entries = {{"Staple", "On", 2}, {"Punch", "Off", 2}};
  struct Case {
    std::function<int()> show;
    std::u16string caption, text;
  } cases[] = {
      {[&] { return CCstMessage_26(&f.dm, f.libraries, nullptr).ShowWithArgs("Comment", "Long", entries); },
       u"4133", u"4134|Comment|Long[Staple=On][Punch=Off]"},
      {[&] { return CCstMessage_34(&f.dm, f.libraries, nullptr).ShowWithArgs(entries); }, u"4135",
       u"4136[Staple=On][Punch=Off]"},
      {[&] { return CCstMessage_35(&f.dm, f.libraries, nullptr).ShowWithArgs(entries); }, u"4137",
       u"4138[Staple=On][Punch=Off]"},
  };
  for (const Case& c : cases) {
    auto [answer, box] = Run(c.show, IDOK);
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(box.caption, c.caption);
    EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(box.type, kOk);
  }
  // A setting the list message cannot name: no box, answer 0.
  EXPECT_EQ(CCstMessage_26(&f.dm, f.libraries, nullptr).ShowWithArgs("Hidden", "On", entries), 0);
  // A box that fails to show also answers 0. The empty record tells the two cases apart and shows
  // that an unnameable setting stops the whole message, although both list entries have texts.
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
}

}  // namespace
