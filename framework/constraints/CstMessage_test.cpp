/*
 * Checks how message texts are assembled, how display names are reduced to their shown form, and
 * which box each constraint message produces. Tests that show a box first script the user's
 * answer, then run the message, then take the recorded box and compare its caption, text and type.
 * Strings and names come from the facade's maps, so each expected text can be derived from the
 * patterns set up in the fixture. The first fixture covers plain boxes; the second adds the string
 * table that the constraint messages share.
 */
#include "constraints/CstMessage.h"

#include "constraints/CstMessageTestSupport.h"
#include "constraints/Constraint.h"
#include "constraints/Message.h"

namespace {

using namespace Qvpf;
using namespace Qvpf::CstTest;

// Googletest builds a new fixture object for each test, so changes a test makes to the maps do not
// reach the next one.
class MessageTest : public Stand::MachineTest {
 protected:
  Facade f;
  // The box points at the mock inside f and has no owner window.
  CMessage Box(UINT type = MB_OK) { return CMessage(&f.dm, f.libraries, nullptr, type); }
};

TEST_F(MessageTest, ParagraphsJoinWithoutSeparatorUnderTheLoadedCaption) {
  f.strings = {{10, u"Caption"}, {11, u"First."}, {12, u"Second."}};
  CMessage box = Box(MB_OKCANCEL | MB_ICONINFORMATION);
  EXPECT_TRUE(box.LoadCaption(10));
  // Id 99 is not in the table, so the load returns false and the caption set by id 10 must
  // survive, as the shown caption confirms below.
  EXPECT_FALSE(box.LoadCaption(99));  // keeps the caption
  box.AddString(11);
  box.AddString(12);
  box.AddString(99);  // missing: an empty paragraph
  // The answer has to be scripted before Show, which returns it.
  Stand::ScriptMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(box.Show(), IDCANCEL);
  auto shown = OnlyBox();
  EXPECT_EQ(shown.caption, u"Caption");
  EXPECT_EQ(shown.text, u"First.Second.");
  EXPECT_EQ(shown.type, static_cast<UINT>(MB_OKCANCEL | MB_ICONINFORMATION));
}

// Whether inserts are given decides if the text is formatted at all. "Value %1 100%%" without
// inserts keeps its doubled percent sign, but with A4 it becomes "Value A4 100%". When formatting
// is not possible the raw text is shown whole, never partly filled.
TEST_F(MessageTest, InsertsAndEscapes) {
  struct Case {
    std::u16string text;
    InsertList inserts;
    std::u16string shown;
  } cases[] = {
      {u"Value %1 100%%", {}, u"Value %1 100%%"},             // no inserts: taken as it is
      {u"Value %1 100%%", {u"A4"}, u"Value A4 100%"},         // formatted
      {u"%2 then %1", {u"one", u"two"}, u"two then one"},
      {u"Only %1.", {u"x", u"unused"}, u"Only x."},           // extra inserts ignored
      {u"Needs %1 and %2", {u"one"}, u"Needs %1 and %2"},     // names more than given: not formatted
      {u"Line%nnext", {u"x"}, u"Line\r\nnext"},
      {u"%1!s! ok", {u"s"}, u"s ok"},
      {u"%1!d! number", {u"s"}, u"%1!d! number"},             // no string format: not formatted
      {u"", {u"x"}, u""},
  };
  for (const Case& c : cases) {
    // AddText adds a paragraph to those already there, so each case needs a new box.
    CMessage box = Box();
    box.AddText(c.text, c.inserts);
    std::u16string text;
    box.BuildText(text);
    EXPECT_EQ(text, c.shown) << Stand::ToUtf8(c.text);
  }
}

// The second call returns IDOK, the default passed to it, and not the IDYES given the first time:
// what is remembered is that the box should stay away, not the answer.
TEST_F(MessageTest, ShowWithCheckAddsOneLineFeedAndRemembers) {
  CMessage box = Box(MB_YESNO);
  box.SetCaption(u"Q");
  box.AddText(u"Go on?");
  Stand::ScriptMessageBoxCheckAnswer(IDYES, true);
  EXPECT_EQ(box.ShowWithCheck(IDOK, u"printer-id"), IDYES);
  auto shown = OnlyBox();
  EXPECT_EQ(shown.text, u"Go on?\n");
  EXPECT_EQ(shown.checkValueName, u"printer-id");
  // Remembered: answered with the default, nothing shown.
  EXPECT_EQ(box.ShowWithCheck(IDOK, u"printer-id"), IDOK);
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  // Show itself adds nothing.
  Stand::ScriptMessageBoxAnswer(IDNO);
  // The line feed belongs to the check variant's output and is not stored in the box, so showing
  // the same box again gives the text without it. The answer does not matter here.
  box.Show();
  EXPECT_EQ(OnlyBox().text, u"Go on?");
}

// A box without paragraphs is still shown and answered.
TEST_F(MessageTest, EmptyBoxShowsEmptyTextWithCaption) {
  f.strings = {{10, u"Only a caption"}};
  CMessage box = Box();
  box.LoadCaption(10);
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_EQ(box.Show(), IDOK);
  auto shown = OnlyBox();
  EXPECT_EQ(shown.caption, u"Only a caption");
  EXPECT_EQ(shown.text, u"");
}

// The text is a default followed by pairs of key and text, all separated by carriage returns.
// "A\r\rB\rK\rC" reads as default A, empty key with B, and K with C. Key K selects C, an unknown X
// falls back to B, and without any empty-key pair the default A remains.
TEST(SelectDisplayVariantTest, Variants) {
  struct Case {
    std::u16string text;
    std::string key;
    std::u16string result;
  } cases[] = {
      {u"A", "", u"A"},
      {u"A", "K", u"A"},
      {u"A\r\rB", "", u"B"},
      {u"A\rK\rC", "", u"A"},
      {u"A\rK\rC", "K", u"C"},
      {u"A\r", "", u"A"},
      {u"A\r\rB\rK\rC", "K", u"C"},
      {u"A\r\rB\rK\rC", "X", u"B"},       // the empty key is the fallback
      {u"A\r\rB\r\rD\rJ\rC", "X", u"D"},  // a later empty key replaces an earlier one
      {u"A\rK", "K", u"A"},               // a key without text ends the walk
      {u"A\rK\rC\r", "Z", u"A"},
  };
  for (const Case& c : cases) {
    // The function edits its argument in place, so it works on a copy and the case stays intact
    // for the failure text.
    std::u16string text = c.text;
    SelectDisplayVariant(text, c.key);
    EXPECT_EQ(text, c.result) << Stand::ToUtf8(c.text) << " / " << c.key;
  }
}

class CstMessageTest : public MessageTest {
 protected:
  void SetUp() override {
    MessageTest::SetUp();
    // 4106 is the pattern for one listed setting. Paragraphs join without a separator, so two
    // settings appear as "[A=B][C=D]" in the expected texts.
    f.strings = {{4011, u"Refused"},       {4012, u"Cannot set %1 to %2:"}, {4106, u"[%1=%2]"},
                 {4013, u"Question"},      {4014, u"Set %1 to %2?"},        {4015, u" Also:"},
                 {4127, u"Changed"},       {4128, u"These changed:"},       {4158, u"Locked"},
                 {4159, u"Locked text"},   {4160, u"Locked option"},        {4161, u"Locked option text"}};
    // These names carry what must not reach the user: "&Duplex" shows as Duplex, "Punch(&P)" as
    // Punch, and "Staple\r\rStapling" as its empty-key variant Stapling.
    f.featureNames = {{"Duplex", u"&Duplex"}, {"Staple", u"Staple\r\rStapling"}, {"Punch", u"Punch(&P)"},
                      {"Watermark", u"Watermark"}, {"wmName", u"Name"}, {"HFDatePosition", u"Date"},
                      {"HFFont", u"Font"}, {"Secret", u"Secret"}};
    // The texts None and Off, expected for wmName and HFDatePosition with an empty option, are
    // stored here only under Watermark and HFUserIDToPrint.
    f.optionNames = {{{"Duplex", "Long"}, u"Long edge"}, {{"Staple", "Left"}, u"Left"},
                     {{"Staple", "Right"}, u"Right"},   {{"Punch", "On"}, u"&On"},
                     {{"Watermark", "None"}, u"None"},  {{"HFUserIDToPrint", "Off"}, u"Off"},
                     {{"HFDatePosition", "Top"}, u"Top"}};
    // Features listed by this macro get no texts, even though Secret has a display name.
    f.macros = {{"@CM_NoConstraintMessageFeatures", {"Secret"}}};
    f.settings = {{"wmName", "Confidential"}};
  }
};

// An option without a name still succeeds, with an empty second text. A feature that is excluded
// or has no name fails and must leave the list empty. For wmName a non-empty option such as "x" is
// replaced by the current setting, Confidential.
TEST_F(CstMessageTest, SettingTextsByFeature) {
  struct Case {
    std::string feature, option;
    bool ok;
    std::u16string featureText, optionText;
  } cases[] = {
      {"Duplex", "Long", true, u"Duplex", u"Long edge"},
      {"Staple", "Left", true, u"Stapling", u"Left"},
      {"Punch", "On", true, u"Punch", u"On"},
      {"Duplex", "Unknown", true, u"Duplex", u""},
      {"wmName", "", true, u"Name", u"None"},
      {"wmName", "x", true, u"Name", u"Confidential"},
      {"HFDatePosition", "", true, u"Date", u"Off"},
      {"HFDatePosition", "Top", true, u"Date", u"Top"},
      {"HFFont", "Caf\xC3\xA9", true, u"Font", u"Caf\u00e9"},
      {"Secret", "On", false, u"", u""},     // never named in messages
      {"NoName", "On", false, u"", u""},     // no display name
  };
  for (const Case& c : cases) {
    CCstMessage message(&f.dm, f.libraries, nullptr);
    InsertList texts;
    EXPECT_EQ(message.GetSettingTexts(c.feature, c.option, texts), c.ok) << c.feature;
    if (c.ok)
      EXPECT_EQ(texts, (InsertList{c.featureText, c.optionText})) << c.feature;
    else
      EXPECT_TRUE(texts.empty()) << c.feature;
  }
}

// The two outputs behave differently when the attributes are missing: the minimum becomes "0",
// while the maximum is not written.
TEST_F(CstMessageTest, LengthLimits) {
  f.featureAttributes = {{{"Name", "*MinLength:"}, {"2"}}, {{"Name", "*MaxLength:"}, {"64"}}};
  CCstMessage message(&f.dm, f.libraries, nullptr);
  std::u16string minimum, maximum = u"untouched";
  EXPECT_TRUE(message.GetLengthLimits("Name", minimum, maximum));
  EXPECT_EQ(minimum, u"2");
  EXPECT_EQ(maximum, u"64");
  // Setting the marker again proves that the failing call does not touch the maximum. The minimum
  // still holds "2" at this point, so "0" afterwards shows that it was written.
  maximum = u"untouched";
  EXPECT_FALSE(message.GetLengthLimits("Other", minimum, maximum));
  EXPECT_EQ(minimum, u"0");
  EXPECT_EQ(maximum, u"untouched");
}

// Staple blocks with two options, but only the first, Left, is listed; Duplex follows in list
// order.
TEST_F(CstMessageTest, RefusalNamesEachBlockingFeatureOnce) {
  CCstMessage_07 message(&f.dm, f.libraries, nullptr);
  CstEntryList causes = {{"Staple", "Left", 5}, {"Staple", "Right", 5}, {"Duplex", "Long", 5}};
  Stand::ScriptMessageBoxAnswer(IDOK);
  // True means the user accepted the box with OK, not that the setting is allowed.
  EXPECT_TRUE(message.Confirm("Punch", "On", causes));
  auto shown = OnlyBox();
  EXPECT_EQ(shown.caption, u"Refused");
  EXPECT_EQ(shown.text, u"Cannot set Punch to On:[Stapling=Left][Duplex=Long edge]");
  EXPECT_EQ(shown.type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
  // The changed setting itself has no text: no box.
  EXPECT_FALSE(message.Confirm("Secret", "On", causes));
  // The call gave up before showing a box, so it needed no scripted answer.
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
}

// Duplex is the feature being changed, so its entries are dropped from both lists. That leaves
// Punch as cause and Staple as solution, with the " Also:" paragraph between them.
TEST_F(CstMessageTest, QuestionListsCausesAndSolutionsOfOtherFeatures) {
  CCstMessage_08 message(&f.dm, f.libraries, nullptr);
  CstEntryList causes = {{"Punch", "On", 3}, {"Duplex", "Long", 3}};
  CstEntryList solutions = {{"Duplex", "Long", 0}, {"Staple", "Left", 0}};
  Stand::ScriptMessageBoxAnswer(IDNO);
  EXPECT_FALSE(message.ShowWithArgs("Duplex", "Long", causes, solutions));
  auto shown = OnlyBox();
  EXPECT_EQ(shown.caption, u"Question");
  EXPECT_EQ(shown.text, u"Set Duplex to Long edge?[Punch=On] Also:[Stapling=Left]");
  EXPECT_EQ(shown.type, static_cast<UINT>(MB_YESNO | MB_ICONINFORMATION));
  // The question a SELECTION action asks through Confirm.
  Stand::ScriptMessageBoxAnswer(IDYES);
  // Confirm takes its list as solutions. There are no causes, so " Also:" follows the question
  // directly.
  EXPECT_TRUE(message.Confirm("Duplex", "Long", solutions));
  EXPECT_EQ(OnlyBox().text, u"Set Duplex to Long edge? Also:[Stapling=Left]");
}

// Here an entry is left out only when feature and option both match, so Duplex with Short stays in
// the list. The question above drops entries by feature alone.
TEST_F(CstMessageTest, ChangeInformationOmitsOnlyTheChangedPair) {
  CCstMessage_16 message(&f.dm, f.libraries, nullptr);
  CstEntryList solutions = {{"Duplex", "Long", 0}, {"Duplex", "Short", 0}, {"wmName", "x", 0}};
  // Works after the message is built, because names are looked up when the box is composed.
  f.optionNames[{"Duplex", "Short"}] = u"Short edge";
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_TRUE(message.Confirm("Duplex", "Long", solutions));
  auto shown = OnlyBox();
  EXPECT_EQ(shown.caption, u"Changed");
  // In a setting line wmName appears under the name Watermark, although GetSettingTexts gives
  // "Name" for it.
  EXPECT_EQ(shown.text, u"These changed:[Duplex=Short edge][Watermark=Confidential]");
}

TEST_F(CstMessageTest, CreatorChoosesByActionAndName) {
  CCstMessageCreator creator(&f.dm, f.libraries, nullptr);
  // The created message lives until the end of the full expression, long enough for the cast and
  // the comparison.
  EXPECT_NE(dynamic_cast<CCstMessage_07*>(creator.CreateByActionType(kActionNotAllow, "M").get()), nullptr);
  auto selection = creator.CreateByActionType(kActionSelection, "M");
  EXPECT_NE(dynamic_cast<CCstMessage_08*>(selection.get()), nullptr);
  // Rules out the variant with the check box, which the next action must produce.
  EXPECT_EQ(dynamic_cast<CCstMessage_08_WithCheck*>(selection.get()), nullptr);
  EXPECT_NE(dynamic_cast<CCstMessage_08_WithCheck*>(creator.CreateByActionType(kActionSelectionChange, "").get()),
            nullptr);
  EXPECT_NE(dynamic_cast<CCstMessage_16*>(creator.CreateByActionType(kActionChange, "").get()), nullptr);
  // These actions get a message that shows nothing: Show returns 0 and Confirm agrees, so the
  // caller can go on without asking. The box count further down confirms that none of them was
  // recorded.
  for (LONG action : {kActionSilentChange, kActionShow, kActionChecked, kActionDimout, kActionHide}) {
    auto plain = creator.CreateByActionType(action, "");
    EXPECT_EQ(plain->Show(), 0);
    EXPECT_TRUE(plain->Confirm("Duplex", "Long", {}));
  }
  // Two answers are enough for the three calls, since WARNING_1 opens no box.
  Stand::ScriptMessageBoxAnswer(IDOK);
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_EQ(creator.CreateByName("WARNING_113")->Show(), IDOK);
  EXPECT_EQ(creator.CreateByName("WARNING_115")->Show(), IDOK);
  EXPECT_EQ(creator.CreateByName("WARNING_1")->Show(), 0);
  auto boxes = Stand::TakeMessageBoxes();
  // ASSERT stops the test here, because the next lines index the list.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption + boxes[0].text, u"LockedLocked text");
  EXPECT_EQ(boxes[1].caption + boxes[1].text, u"Locked optionLocked option text");
}

}  // namespace
