/*
 * Checks the media items by filling a fake model with settings, running one item and comparing the
 * text it returns with the expected header lines. Settings, integers and job type live in the
 * fixture, so within a test they stay in force until replaced, while googletest builds a new
 * fixture for each test. Most cases sit in tables, where a null value or an empty string means
 * that the item must write nothing. Multi-line expectations are joined strings, so they also fix
 * the order of the lines.
 */
#include "pjl/PjlAttr_Media.h"

#include <gtest/gtest.h>

#include "pjl/PjlTestSupport.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

using PjlTest::FakeModel;
using Settings = std::map<std::string, std::string>;

// Expected-text helpers, K for attribute lines and S for SET lines. The tests leave kind at its
// default even when the item runs with another kind, so those expectations also require the line
// to read the same for both kinds.
std::string K(const std::string& c, const std::string& v, int kind = kPdlPcl) { return PjlTest::QjclLine(c, v, kind); }
std::string S(const std::string& n, const std::string& v, int kind = kPdlPcl) { return PjlTest::SetLine(n, v, kind); }

class MediaItemTest : public Stand::MachineTest {
 protected:
  // The type stays in info for later runs in the same test, until it is set again or JobInfo_Reset
  // is called.
  void SetJobType(const char* type) { JobInfo_SetString(info.get(), kJiJobType, type); }
  template <class Item>
  std::string Run(int kind = kPdlPcl, int mode = kHeaderPjlQjcl, const PjlJobCounters* counters = nullptr) {
    // A new item is built for each run, so nothing an item remembers can leak from one check to
    // the next; only model and info are shared. Counters default to null, in which case the items
    // that need them write nothing.
    Item item(model.get(), info.get());
    return item.Run(mode, kind, counters);
  }
  FakeModel model;
  CJobInfo info;
};

// Written from the paper-type table of the device's documentation, row by row.
const std::pair<const char*, const char*> kPaperTypeRows[] = {
      {"None", "OFF"},
      {"Bond", "HIGHQUALITY"},
      {"BondBackside", "HIGHQUALITYREV"},
      {"FineThick2", "FINETHICK2"},
      {"Plain", "NORMAL"},
      {"PlainS1", "NORMALS1"},
      {"PlainBackside", "USED"},
      {"PlainBacksideS1", "USEDS1"},
      {"Recycled", "RECYCLE"},
      {"RecycledS1", "RECYCLES1"},
      {"RecycledBackside", "RECYCLEREV"},
      {"Thin", "THIN"},
      {"Thick1", "THICK"},
      {"Thick1Backside", "THICKSIDE2"},
      {"Thick1S1", "THICKS1"},
      {"Thick1A", "THICK1A"},
      {"Thick1ABackside", "THICK1AREV"},
      {"Thick1B", "THICK1B"},
      {"Thick1BBackside", "THICK1BREV"},
      {"Thick1C", "THICK1C"},
      {"Thick1CBackside", "THICK1CREV"},
      {"Thick1S", "THICK1S"},
      {"Thick1SBackside", "THICK1SREV"},
      {"Thick2", "SUPERTHICK"},
      {"Thick2Backside", "SUPERTHICKSIDE2"},
      {"Thick2S1", "SUPERTHICKS1"},
      {"Thick2A", "THICK2A"},
      {"Thick2ABackside", "THICK2AREV"},
      {"Thick2B", "THICK2B"},
      {"Thick2BBackside", "THICK2BREV"},
      {"Thick2C", "THICK2C"},
      {"Thick2CBackside", "THICK2CREV"},
      {"Thick2D", "THICK2D"},
      {"Thick2DBackside", "THICK2DREV"},
      {"Thick2S", "THICK2S"},
      {"Thick2SBackside", "THICK2SREV"},
      {"Thick3", "THICK3"},
      {"Thick3Backside", "THICK3REV"},
      {"Thick4", "THICK4"},
      {"Thick4Backside", "THICK4REV"},
      {"Thick_F", "THICK1FINISHER"},
      {"Thick_FA", "THICK1FINISHERA"},
      {"Thick_FB", "THICK1FINISHERB"},
      {"Thick_FC", "THICK1FINISHERC"},
      {"Thick_FS", "THICK1FINISHERS"},
      {"OHP", "TRANSPARENCY"},
      {"Punched", "PREPUNCHED"},
      {"PunchedThick1", "PREPUNCHEDTHICK1"},
      {"PunchedThick2", "PREPUNCHEDTHICK2"},
      {"PunchedThick3", "PREPUNCHEDTHICK3"},
      {"PunchedThick4", "PREPUNCHEDTHICK4"},
      {"LetterHead", "LETTERHEAD"},
      {"PrePrinted", "PREPRINTED"},
      {"Label", "LABELPAPER"},
      {"Label1", "LABELPAPER1"},
      {"Label2", "LABELPAPER2"},
      {"Label3", "LABELPAPER3"},
      {"Tab1", "TABTHICK1"},
      {"Tab2", "TABTHICK2"},
      {"Tab3", "TABTHICK3"},
      {"Tab4", "TABTHICK4"},
      {"Coated", "COATEDPAPER"},
      {"CoatedBackside", "COATEDPAPERREV"},
      {"Coated1", "COATEDPAPER"},
      {"Coated1Backside", "COATEDPAPERREV"},
      {"Coated1A", "COATEDPAPERA"},
      {"Coated1B", "COATEDPAPERB"},
      {"Coated2", "COATEDPAPER2"},
      {"Coated2Backside", "COATEDPAPER2REV"},
      {"Coated3", "COATEDPAPER3"},
      {"Coated3Backside", "COATEDPAPER3REV"},
      {"Coated_F", "COATING1FINISHER"},
      {"TackFilm", "TACKFILM"},
      {"Envelope", "ENVELOPE"},
      {"EnvelopeBackside", "ENVELOPEREV"},
      {"Hagaki", "POSTCARD"},
      {"HagakiBackside", "POSTCARDREV"},
      {"Glossy", "EXLUSTERPAPER"},
      {"GlossyBackside", "EXLUSTERPAPERREV"},
      {"Colored", "COLOR"},
      {"ColoredBackside", "COLORREV"},
      {"Special", "SPECIAL"},
      {"Custom_PaperType01", "USER1"},
      {"Custom_PaperType02", "USER2"},
      {"Custom_PaperType03", "USER3"},
      {"Custom_PaperType04", "USER4"},
      {"Custom_PaperType05", "USER5"},
      {"Thin_PrePrinted", "PREPRINTEDTHIN"},
      {"Thick1_PrePrinted", "PREPRINTEDTHICK1"},
      {"Thick2_PrePrinted", "PREPRINTEDTHICK2"},
      {"PlainS1_PrePrinted", "PREPRINTEDS1"},
      {"Thick1S1_PrePrinted", "PREPRINTEDTHICK1S1"},
      {"Thick2S1_PrePrinted", "PREPRINTEDTHICK2S1"},
      {"Other", "OTHER"},
};

// Feeds each option to both paper-type items at once, since they share a table but differ on the
// backside envelope.
TEST_F(MediaItemTest, EveryPaperTypeRow) {
  // The loop would pass silently over a row missing from this list, so the size is checked first.
  // ASSERT ends the test at once if the count is off.
  ASSERT_EQ(std::size(kPaperTypeRows), 94u);
  for (const auto& [option, value] : kPaperTypeRows) {
    model.settings = {{"BypassPaperType", option}, {"PaperType", option}};
    EXPECT_EQ(Run<CPjlAttr_BypassPaperType>(), K("MSIP", value)) << option;
    // The one row on which the two items disagree: the bypass item above writes ENVELOPEREV, the
    // job's paper type writes nothing.
    const bool backsideEnvelope = std::string(option) == "EnvelopeBackside";
    EXPECT_EQ(Run<CPjlAttr_PaperType>(), backsideEnvelope ? "" : K("APSP", value)) << option;
  }
  // Spot rows, and names that differ only in case or spelling.
  model.settings = {{"PaperType", "Coated1"}, {"BypassPaperType", "EnvelopeBackside"}};
  EXPECT_EQ(Run<CPjlAttr_PaperType>(), K("APSP", "COATEDPAPER"));
  EXPECT_EQ(Run<CPjlAttr_BypassPaperType>(), K("MSIP", "ENVELOPEREV"));
  model.settings = {{"PaperType", "Glossy"}};
  EXPECT_EQ(Run<CPjlAttr_PaperType>(), K("APSP", "EXLUSTERPAPER"));
  // Neither the lower-case "plain" nor "Plain " with its trailing space may match: a lookup that
  // folded case or trimmed blanks would fail here.
  model.settings = {{"PaperType", "plain"}, {"BypassPaperType", "Plain "}};
  EXPECT_EQ(Run<CPjlAttr_PaperType>(), "");
  EXPECT_EQ(Run<CPjlAttr_BypassPaperType>(), "");
  // Mode 1 writes the attribute bare.
  model.settings = {{"PaperType", "None"}};
  EXPECT_EQ(Run<CPjlAttr_PaperType>(kPdlKtw, kHeaderQjcl), "@APSP=OFF\n");
}

TEST_F(MediaItemTest, MailBoxTabsMismatchAndExcludedJobs) {
  SetJobType("SaveToMailBox");
  // Empty settings show that the mailbox value does not depend on PaperType being readable. The
  // second check sets "Coated" and still expects OFF, not COATEDPAPER.
  model.settings = {};
  EXPECT_EQ(Run<CPjlAttr_PaperType>(), K("APSP", "OFF"));
  model.settings = {{"PaperType", "Coated"}};
  EXPECT_EQ(Run<CPjlAttr_PaperType>(), K("APSP", "OFF"));
  JobInfo_Reset(info.get());

  // The null entry is an option outside the item's table, for which the expected text is empty;
  // the mismatch list below uses the same device.
  const std::pair<const char*, const char*> tabs[] = {{"Others", "OFF"}, {"TabStock", "LEFT"}, {"Tab", nullptr}};
  for (const auto& [option, value] : tabs) {
    model.settings = {{"InterposerPaperType", option}};
    EXPECT_EQ(Run<CPjlAttr_TabStockSide>(), value ? K("TABD", value) : "") << option;
  }
  const std::pair<const char*, const char*> mismatch[] = {{"On", "ON"}, {"Off", "OFF"}, {"Auto", nullptr}};
  for (const auto& [option, value] : mismatch) {
    model.settings = {{"PaperSizeMismatch", option}};
    EXPECT_EQ(Run<CPjlAttr_PaperSizeMismatch>(kPdlTzgl), value ? K("PSMD", value) : "") << option;
  }

  model.settings = {{"BypassPaperType", "Plain"}, {"PaperType", "Plain"}, {"InterposerPaperType", "TabStock"},
                    {"PaperSizeMismatch", "On"}};
  // Runs the four items with one kind and joins their output, so a single comparison with an empty
  // string covers them all.
  auto none = [&](int kind) {
    return Run<CPjlAttr_BypassPaperType>(kind) + Run<CPjlAttr_PaperType>(kind) + Run<CPjlAttr_TabStockSide>(kind) +
           Run<CPjlAttr_PaperSizeMismatch>(kind);
  };
  EXPECT_EQ(none(kPdlPostScript), "");
  for (const char* type : {"Fax", "Form"}) {
    SetJobType(type);
    EXPECT_EQ(none(kPdlPcl), "") << type;
  }
  JobInfo_Reset(info.get());
  // Control for the silent cases above: the same settings on a normal job produce all four lines,
  // so the silence came from the kind or the job type. The reset before it is needed, since a
  // leftover "Form" would keep the items quiet.
  EXPECT_EQ(none(kPdlPcl), K("MSIP", "NORMAL") + K("APSP", "NORMAL") + K("TABD", "LEFT") + K("PSMD", "ON"));
}

TEST_F(MediaItemTest, ManualDuplex) {
  PjlJobCounters counters;
  counters.side2Start = 7;
  // Joins the three items in a fixed order: binding, side 2, jam recovery. Counters are captured
  // by reference and go to the side 2 item alone, the only one of the three that uses them.
  auto all = [&](int kind = kPdlPcl, int mode = kHeaderPjlQjcl) {
    return Run<CPjlAttr_ManualDuplexBinding>(kind, mode) + Run<CPjlAttr_ManualDuplexSide2>(kind, mode, &counters) +
           Run<CPjlAttr_JamRecovery>(kind, mode);
  };
  struct Case {
    Settings settings;
    std::string expected;
  };
  const Settings offered = {{"pfsst_ManualDuplex", "True"}, {"JamRecovery", "True"}};
  // Starts from a model that offers manual duplex with jam recovery on, then adds or overrides
  // entries, so each case states only what differs.
  auto with = [&](Settings more) {
    Settings s = offered;
    for (auto& [k, v] : more) s[k] = v;
    return s;
  };
  // The cases show that the three items judge the choice separately. With Duplex "None" the
  // binding item writes nothing, yet the other two still write 7 and ON. With "Maybe" the binding
  // item writes OFF, side 2 still writes 7 because it rejects only "False", and jam recovery stays
  // silent because it wants "True".
  const Case cases[] = {
      {with({{"ManualDuplex", "True"}, {"Duplex", "None"}}), S("IWASIDE2START", "7") + S("IWAJAMRECOVERY", "ON")},
      {with({{"ManualDuplex", "True"}}),
       S("BINDING", "LONGEDGE") + S("IWAMANUALDUP", "ON") + S("IWASIDE2START", "7") + S("IWAJAMRECOVERY", "ON")},
      {with({{"ManualDuplex", "True"}, {"Duplex", "DuplexShortEdge"}, {"JamRecovery", "False"}}),
       S("BINDING", "SHORTEDGE") + S("IWAMANUALDUP", "ON") + S("IWASIDE2START", "7") + S("IWAJAMRECOVERY", "AUTO")},
      {with({{"ManualDuplex", "False"}}), S("IWAMANUALDUP", "OFF")},
      {with({{"ManualDuplex", "Maybe"}}), S("IWAMANUALDUP", "OFF") + S("IWASIDE2START", "7")},
      {{{"pfsst_ManualDuplex", "False"}, {"ManualDuplex", "True"}}, ""},
      {{{"ManualDuplex", "True"}}, ""},
      {with({}), ""},
  };
  for (const Case& c : cases) {
    model.settings = c.settings;
    EXPECT_EQ(all(), c.expected) << c.expected;
  }
  model.settings = with({{"ManualDuplex", "True"}});
  // Settings that write four lines for the default kind give nothing for these two, because
  // ReadManualDuplex accepts only kPdlPcl and kPdlTzgl.
  EXPECT_EQ(all(kPdlKtw), "");
  EXPECT_EQ(all(kPdlPostScript), "");
  // These items have no mode check of their own, so this silence has to come from the shared code
  // beneath them.
  EXPECT_EQ(all(kPdlPcl, kHeaderQjcl), "");
  // A large start number must print as it is; passing it through a signed 16-bit type would give
  // -1.
  counters.side2Start = 65535;
  EXPECT_EQ(Run<CPjlAttr_ManualDuplexSide2>(kPdlTzgl, kHeaderPjlQjcl, &counters), S("IWASIDE2START", "65535"));
  // Without counters, as the user-interface plug-in builds the header.
  EXPECT_EQ(Run<CPjlAttr_ManualDuplexSide2>(kPdlTzgl, kHeaderPjlQjcl, nullptr), "");
  SetJobType("Fax");
  EXPECT_EQ(all(), "");
}

TEST_F(MediaItemTest, BookletCount) {
  PjlJobCounters counters;
  counters.bookletCount = 12;
  struct Case {
    Settings settings;
    bool written;
  };
  // The first two rows leave out PageLayout and Divide, which must not block the count. The third
  // differs from the first by one letter in the spelling and must write nothing, which pins the
  // exact text the item compares. The last two each fail on one vetoing setting.
  const Case cases[] = {
      {{{"FoldingType", "BiFoldMutiple"}}, true},
      {{{"FoldingType", "BiFoldAndStapleMultiple"}}, true},
      {{{"FoldingType", "BiFoldMultiple"}}, false},
      {{}, false},
      {{{"PageLayout", "Booklet"}, {"Divide", "AutoSubsets"}, {"FoldingType", "BiFoldMutiple"}}, true},
      {{{"PageLayout", "NUp"}, {"FoldingType", "BiFoldMutiple"}}, false},
      {{{"Divide", "CustomSubsets"}, {"FoldingType", "BiFoldMutiple"}}, false},
  };
  for (const Case& c : cases) {
    model.settings = c.settings;
    EXPECT_EQ(Run<CPjlAttr_BookletCount>(kPdlKtw, kHeaderPjlQjcl, &counters), c.written ? K("BKTP", "12") : "");
  }
  model.settings = {{"FoldingType", "BiFoldMutiple"}};
  EXPECT_EQ(Run<CPjlAttr_BookletCount>(kPdlKtw, kHeaderPjlQjcl, nullptr), "");
  EXPECT_EQ(Run<CPjlAttr_BookletCount>(kPdlPostScript, kHeaderPjlQjcl, &counters), "");
  // A negative count is printed unchanged, with no clamping. The literal also fixes the bare form
  // used in this header mode.
  counters.bookletCount = -4;
  EXPECT_EQ(Run<CPjlAttr_BookletCount>(kPdlTzgl, kHeaderQjcl, &counters), "@BKTP=-4\n");
}

TEST_F(MediaItemTest, InterleafSheets) {
  struct Case {
    int kind;
    Settings settings;
    std::string expected;
  };
  const Settings ktwPrinted = {{"OHPInsertEnabled", "On"}, {"OHPInsertPrint", "Printed"}};
  // Same insert settings with a different tray each time, so the cases using it vary only in the
  // feeder line.
  auto ktw = [&](const char* tray) {
    Settings s = ktwPrinted;
    s["OHPPaperTray"] = tray;
    return s;
  };
  // "Tray5" and "Tray8" have no feeder name, so the sheet line stands alone, just as when no tray
  // is set. With "Off" or "None" a tray is given but must be ignored. The kPdlTzgl row has no
  // branch for a single copy and stays empty.
  const Case cases[] = {
      {kPdlKtw, ktw("Tray6A3HCF35"), S("SLIPSHEET", "COPY") + S("SLIPSHEETFEEDER", "TRAY6")},
      {kPdlKtw, ktw("Tray5"), S("SLIPSHEET", "COPY")},
      {kPdlKtw, ktw("Tray8"), S("SLIPSHEET", "COPY")},
      {kPdlKtw, ktw("Bypass"), S("SLIPSHEET", "COPY") + S("SLIPSHEETFEEDER", "SMH")},
      {kPdlKtw, ktwPrinted, S("SLIPSHEET", "COPY")},
      {kPdlKtw, {{"OHPInsertEnabled", "On"}, {"OHPInsertPrint", "Blank"}, {"OHPPaperTray", "Auto"}},
       S("SLIPSHEET", "BLANK") + S("SLIPSHEETFEEDER", "AUTO")},
      {kPdlKtw, {{"OHPInsertEnabled", "On"}}, ""},
      {kPdlKtw, {{"OHPInsertEnabled", "Off"}, {"OHPPaperTray", "Tray1"}}, S("SLIPSHEET", "OFF")},
      {kPdlPcl, {{"SeparatorOptions", "Printed"}, {"OHPPaperTray", "Tray3HC"}},
       S("SLIPSHEET", "COPY") + S("SLIPSHEETFEEDER", "TRAY3")},
      {kPdlPcl, {{"SeparatorOptions", "None"}, {"OHPPaperTray", "Tray3HC"}}, S("SLIPSHEET", "OFF")},
      {kPdlPcl, {{"SeparatorOptions", "Other"}}, ""},
      {kPdlTzgl, {{"SeparatorOptions", "Printed"}}, ""},
  };
  for (const Case& c : cases) {
    model.settings = c.settings;
    // With no copy count in the model, the cases must take the single-copy path.
    model.integers.clear();
    EXPECT_EQ(Run<CPjlAttr_InterleafSheet>(c.kind), c.expected) << c.expected;
  }
  model.settings = ktw("Tray1");
  // Two copies replace the printed sheet with OFF and drop the feeder line; going back to one copy
  // below restores both.
  model.integers = {{"Copies", 2}};
  EXPECT_EQ(Run<CPjlAttr_InterleafSheet>(kPdlKtw), S("SLIPSHEET", "OFF"));
  model.integers = {{"Copies", 1}};
  EXPECT_EQ(Run<CPjlAttr_InterleafSheet>(kPdlKtw), S("SLIPSHEET", "COPY") + S("SLIPSHEETFEEDER", "TRAY1"));
  // The copy rule comes before the kind is examined, so kPdlTzgl, silent with one copy, still
  // writes OFF for three, even without other settings.
  model.settings = {};
  model.integers = {{"Copies", 3}};
  EXPECT_EQ(Run<CPjlAttr_InterleafSheet>(kPdlTzgl), S("SLIPSHEET", "OFF"));
  EXPECT_EQ(Run<CPjlAttr_InterleafSheet>(kPdlPcl, kHeaderQjcl), "");
}

TEST_F(MediaItemTest, FeedSubstitutionTraysAndColour) {
  struct Case {
    Settings settings;
    std::string expected;
  };
  // Portrait with "TB" gives SEF and with "LR" gives LEF; Landscape reverses this. The fifth row
  // has no feed direction and must behave like "LR". An unknown or missing orientation writes
  // nothing.
  const Case direction[] = {
      {{{"BypassFeedOrientation", "Portrait"}, {"pfsst_FeedDirection", "TB"}}, S("PAPERDIRECTION", "SEF")},
      {{{"BypassFeedOrientation", "Portrait"}, {"pfsst_FeedDirection", "LR"}}, S("PAPERDIRECTION", "LEF")},
      {{{"BypassFeedOrientation", "Landscape"}, {"pfsst_FeedDirection", "RL"}}, S("PAPERDIRECTION", "SEF")},
      {{{"BypassFeedOrientation", "Landscape"}, {"pfsst_FeedDirection", "BT"}}, S("PAPERDIRECTION", "LEF")},
      {{{"BypassFeedOrientation", "Portrait"}}, S("PAPERDIRECTION", "LEF")},
      {{{"BypassFeedOrientation", "Auto"}}, ""},
      {{{"pfsst_FeedDirection", "LR"}}, ""},
  };
  for (const Case& c : direction) {
    model.settings = c.settings;
    EXPECT_EQ(Run<CPjlAttr_PaperDirection>(), c.expected) << c.expected;
  }
  // "Larger" is not a known rule, so it writes nothing with "NoShift" but SMH with "Shift5mm",
  // which proves that the shift is decided first. The third row shows that the shift needs no
  // SubstituteTray at all.
  const Case substitution[] = {
      {{{"TabMarginShift", "NoShift"}, {"SubstituteTray", "Larger"}}, ""},
      {{{"TabMarginShift", "Shift5mm"}, {"SubstituteTray", "Larger"}}, K("SPSE", "SMH")},
      {{{"TabMarginShift", "Shift5mm"}}, K("SPSE", "SMH")},
      {{{"SubstituteTray", "Printer"}}, K("SPSE", "AUTO")},
      {{{"SubstituteTray", "Display"}}, K("SPSE", "OFF")},
      {{{"SubstituteTray", "BypassTray"}}, K("SPSE", "SMH")},
      {{{"SubstituteTray", "Nearest"}}, K("SPSE", "NEAR2")},
      {{{"SubstituteTray", "EqualNearest"}}, ""},
      {{{"TabMarginShift", "NoShift"}, {"SubstituteTray", "EqualLarger"}}, K("SPSE", "BIG1")},
  };
  for (const Case& c : substitution) {
    model.settings = c.settings;
    EXPECT_EQ(Run<CPjlAttr_TraySubstitution>(), c.expected) << c.expected;
  }
  // "Bypass" and "Auto" are rows of the tray table with no separator name, so they test the null
  // column rather than a failed search.
  const std::pair<const char*, const char*> separators[] = {
      {"NoSeparators", "NONE"}, {"Tray5", "INTRAY5"}, {"Tray8", "INTRAY8"}, {"Tray7A3", "INTRAY7"},
      {"Bypass", nullptr},      {"Auto", nullptr}};
  for (const auto& [tray, value] : separators) {
    model.settings = {{"Separators", tray}};
    EXPECT_EQ(Run<CPjlAttr_SeparatorTray>(), value ? K("SPRT", value) : "") << tray;
  }
  const Settings printer = {{"pfsst_DeviceType", "Printer"}};
  // Replaces the model's settings with the printer device type plus the given entries and runs the
  // item, so nothing carries over from an earlier call.
  auto input = [&](Settings more) {
    Settings s = printer;
    for (auto& [k, v] : more) s[k] = v;
    model.settings = s;
    return Run<CPjlAttr_InputTray>();
  };
  EXPECT_EQ(input({{"InputBin", "Tray6HCF2"}}), K("INPT", "INTRAY6"));
  EXPECT_EQ(input({{"InputBin", "Tray2"}, {"PaperType", "Plain"}}), K("INPT", "INTRAY2"));
  EXPECT_EQ(input({{"InputBin", "Tray2"}, {"PaperType", "None"}}), "");
  // "Auto" is turned away before the table is consulted; the other three are found there but have
  // no input name. All must end in silence.
  for (const char* bin : {"Auto", "Tray5", "Tray8", "Bypass"}) EXPECT_EQ(input({{"InputBin", bin}}), "") << bin;
  // The device type has to be exactly "Printer": another type and a missing setting both suppress
  // the tray, though the bin is valid.
  model.settings = {{"pfsst_DeviceType", "MFP"}, {"InputBin", "Tray1"}};
  EXPECT_EQ(Run<CPjlAttr_InputTray>(), "");
  model.settings = {{"InputBin", "Tray1"}};
  EXPECT_EQ(Run<CPjlAttr_InputTray>(), "");

  const std::pair<const char*, const char*> colours[] = {
      {"Auto", "UNKNOWN"}, {"Goldenrod", "GOLDENROD"}, {"Custom03", "CUSTOM3"}, {"White", "WHITE"}, {"Black", nullptr}};
  for (const auto& [colour, value] : colours) {
    model.settings = {{"PaperColor", colour}};
    EXPECT_EQ(Run<CPjlAttr_MediaColor>(), value ? S("MEDIACOLOR", value) : "") << colour;
  }
  model.settings = {{"PaperColor", "Auto"}};
  // The same colour is silent in one header mode and written in the next, so the difference comes
  // from the mode alone.
  EXPECT_EQ(Run<CPjlAttr_MediaColor>(kPdlPcl, kHeaderQjcl), "");
  EXPECT_EQ(Run<CPjlAttr_MediaColor>(kPdlPcl, kHeaderPjl), S("MEDIACOLOR", "UNKNOWN"));
  // Through the UTF-8 rule or not, the line is the same plain text.
  model.keywords = {{"*CapSupport_UTF8:", "True"}};
  EXPECT_EQ(Run<CPjlAttr_MediaColor>(), S("MEDIACOLOR", "UNKNOWN"));

  SetJobType("Form");
  // Values for which the colour, direction, substitution, separator and input tray items would
  // each write a line on a normal job, so their silence here is due to the form job.
  model.settings = {{"PaperColor", "Auto"}, {"BypassFeedOrientation", "Portrait"}, {"SubstituteTray", "Printer"},
                    {"Separators", "Tray1"}, {"pfsst_DeviceType", "Printer"}, {"InputBin", "Tray1"}};
  EXPECT_EQ(Run<CPjlAttr_MediaColor>() + Run<CPjlAttr_PaperDirection>() + Run<CPjlAttr_TraySubstitution>() +
                Run<CPjlAttr_SeparatorTray>() + Run<CPjlAttr_InputTray>() + Run<CPjlAttr_InterleafSheet>(),
            "");
}

}  // namespace
}  // namespace Qvpf
