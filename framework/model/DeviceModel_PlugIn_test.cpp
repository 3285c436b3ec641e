/*
 * Checks the plug-in device model against a small description held in one text: what it declares,
 * how its string and bitmap references resolve, and how chosen options are read and written. The
 * fixture describes a printer from that text, builds a model on it and loads its settings. Small
 * helpers then ask for an attribute and pack the result code, type, pointer and size into one
 * answer. Many checks compare pointers or count reads as well as values, because callers hold the
 * returned pointers and a repeated question is to be met from the cache. Tests needing another
 * description build a model of their own on it.
 */
#include "model/DeviceModel_PlugIn.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/PrinterDriverSettings.h"
#include "storage/StoreTestSupport.h"

namespace {

using namespace Qvpf;

// References have three dotted parts. "RESDLL.StringRes.26105" leads to feature RESDLL, option
// StringRes, whose *Name: gives the list "none.dll, qvstr.dll", and string 26105 is then looked up
// there. The order and number of entries matter: the listing test expects eight features with
// Colour at index 1, two fonts with Courier first, and Nameless relies on First being its first
// option.
const char* const kText =
    "*ColorDevice: False\n"
    "*Product: \"QV 100\"\n"
    "*Feature: RESDLL\n{\n"
    "  *Option: StringRes\n  {\n    *Name: \"none.dll, qvstr.dll\"\n  }\n"
    "  *Option: NoStrings\n  {\n    *Name: \"none.dll\"\n  }\n"
    "  *Option: Bitmaps\n  {\n    *Name: \"qvbmp.dll\"\n  }\n}\n"
    "*Feature: Colour\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *Name: \"RESDLL.StringRes.26105\"\n"
    "  *Bitmap: \"RESDLL.Bitmaps.301\"\n  *DefaultOption: Auto\n"
    "  *Option: Mono\n  {\n    *rcNameID: \"RESDLL.StringRes.26106\"\n    *Icon: \"RESDLL.Bitmaps.7\"\n  }\n"
    "  *Option: Auto\n  {\n    *Name: \"Automatic\"\n    *rcRegisterNameID: \"Reg\"\n  }\n}\n"
    "*Feature: Missing\n{\n  *Name: \"RESDLL.StringRes.999\"\n  *Bitmap: \"RESDLL.Nowhere.5\"\n  *Option: A\n}\n"
    "*Feature: Nameless\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *Option: First\n"
    "  *Option: Second\n}\n"
    "*Feature: Count\n{\n  *OEMDataType: TEMPORARY\n  *InputType: Integer\n  *DefaultOption: 1\n  *Option: 1\n"
    "  *Option: 2\n}\n"
    "*Feature: Blob\n{\n  *OEMDataType: TEMPORARY\n  *DataType: \"BYTE(4)\"\n  *Option: \"00\"\n}\n"
    "*Feature: PageSize\n{\n  *Option: A5\n  {\n    *ImageableArea: \"1 2 3 4\"\n    *Bitmap: \"plain\"\n  }\n"
    "  *Option: CustomPageSize\n}\n"
    "*Feature: WaterMarkDefaultList\n{\n  *Option: Draft\n  {\n    *Text: \"Entwurf\"\n    *Size: \"72\"\n  }\n}\n"
    "*DeviceFont: Courier\n{\n  *Name: \"Courier New\"\n  *Pitch: Fixed\n}\n"
    "*DeviceFont: Gothic\n{\n}\n";

// Counts the wide reads, to tell a cached answer from a read one.
class CountingModel : public CDeviceModel_PlugIn {
 public:
  using CDeviceModel_PlugIn::CDeviceModel_PlugIn;
  // Works as a counter because the model's own display name reads go through this virtual method.
  HRESULT GetNodeWideAttribute(const DxdNode& node, PCSTR keyword, std::u16string& value) override {
    // Counted before the read, so an attempt that finds nothing counts too.
    ++wideReads;
    return CDeviceModel_PlugIn::GetNodeWideAttribute(node, keyword, value);
  }
  int wideReads = 0;
};

// Holds one printer with a model on kText. Tests that call Describe again must not go on using
// model_, which was built on the earlier description.
class PlugInModelTest : public QvStoreTest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The library goes into the folder that SetFolder names below, where the model finds it. The
    // fixture writes no none.dll, so resolving a string also shows that the lookup passes on to
    // the second name of the list.
    Stand::WriteFile(Stand::MachinePath("drive_c/drv/qvstr.dll"), Stand::ReadFile(QVFW_MODEL_STRINGS));
    Describe(kText);
    description_->SetFolder(u"C:\\drv\\a.dxd");
    // The model keeps a plain pointer to the description, so Describe has to come first. The null
    // argument means there is no private devmode.
    model_ = std::make_unique<CountingModel>(description_.get(), nullptr, printer_);
    model_->LoadSettings(printer_, 0);
  }
  // Features stand at the top level of the description, hence the null parent. A name that is not
  // there fails the expectation but still returns the empty node.
  DxdNode Node(const char* feature) {
    DxdNode node;
    EXPECT_EQ(description_->FindChildByValue(nullptr, &node, "*Feature:", feature), S_OK);
    return node;
  }
  // The pointer is borrowed from the model or its description, so an answer must not be used after
  // they are gone. The result code starts as E_FAIL so that an answer nobody filled does not pass
  // for success.
  struct Answer {
    HRESULT hr = E_FAIL;
    DWORD type = 0;
    PBYTE value = nullptr;
    DWORD size = 0;
    // Reads up to a NUL, so it suits only answers that end in one; type 7 has to be read by its
    // size. The "<null>" text keeps a failed answer from building a string out of a null pointer.
    std::string Text() const { return value ? reinterpret_cast<const char*>(value) : "<null>"; }
    std::u16string Wide() const { return value ? reinterpret_cast<const WCHAR*>(value) : u"<null>"; }
  };
  Answer Feature(const char* feature, const char* keyword) {
    Answer a;
    a.hr = model_->GetFeatureAttribute(feature, keyword, &a.type, &a.value, &a.size);
    return a;
  }
  Answer Option(const char* feature, const char* option, const char* keyword) {
    Answer a;
    a.hr = model_->GetOptionAttribute(feature, option, keyword, &a.type, &a.value, &a.size);
    return a;
  }
  Answer Global(const char* keyword) {
    Answer a;
    a.hr = model_->GetGlobalAttribute(keyword, &a.type, &a.value, &a.size);
    return a;
  }

  // Being a member of the derived fixture, the model is destroyed before the base's members, so
  // the description it points to outlives it.
  std::unique_ptr<CountingModel> model_;
};

TEST_F(PlugInModelTest, WithoutADescriptionThereIsNoModel) {
  try {
    CDeviceModel_PlugIn model(nullptr, nullptr, printer_);
    FAIL() << "constructed";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "CDeviceModel_PlugIn");
  }
}

TEST_F(PlugInModelTest, UnnamedEntriesReadUnknownEveryTime) {
  for (int round = 0; round < 2; ++round) {
    int before = model_->wideReads;
    Answer a = Feature("Nameless", "DisplayName");
    ASSERT_EQ(a.hr, S_OK);
    // Type 6 is wide text and its size counts bytes with the NUL: "unknown" is (7 + 1) * 2 = 16.
    EXPECT_EQ(a.type, 6u);
    EXPECT_EQ(a.size, 16u);
    EXPECT_EQ(a.Wide(), u"unknown");
    // The two reads are the tries for "*rcNameID:" and "*Name:", both in vain. A cached "unknown"
    // would make the second round count 0.
    EXPECT_EQ(model_->wideReads - before, 2) << "read again, not cached";
  }
  Answer a = Option("Nameless", "First", "DisplayName");
  EXPECT_EQ(a.Wide(), u"unknown");
  // Mono has a display name but no register name, and the one does not stand in for the other.
  a = Option("Colour", "Mono", "*rcRegisterNameID:");
  EXPECT_EQ(a.Wide(), u"unknown");
  a = Option("Colour", "Auto", "*rcRegisterNameID:");
  EXPECT_EQ(a.Wide(), u"Reg");
  // A found name is cached: the same pointer and no further read.
  Answer first = Option("Colour", "Auto", "DisplayName");
  // Taken after the first question, so only reads caused by the second one would show.
  int reads = model_->wideReads;
  Answer second = Option("Colour", "Auto", "DisplayName");
  EXPECT_EQ(first.Wide(), u"Automatic");
  EXPECT_EQ(first.size, 20u);
  EXPECT_EQ(first.value, second.value);
  EXPECT_EQ(model_->wideReads, reads);
}

// Count has the input type Integer and its options carry no name entry, yet they do not read
// "unknown": the option text itself, widened, is the name.
TEST_F(PlugInModelTest, IntegerOptionsAreNamedByThemselves) {
  Answer a = Option("Count", "2", "DisplayName");
  ASSERT_EQ(a.hr, S_OK);
  EXPECT_EQ(a.type, 6u);
  EXPECT_EQ(a.size, 4u);
  EXPECT_EQ(a.Wide(), u"2");
  Answer b = Option("Count", "2", "DisplayName");
  EXPECT_EQ(a.value, b.value);
  // Any option text, listed or not, has its own stable copy.
  Answer c = Option("Count", "17", "DisplayName");
  EXPECT_EQ(c.Wide(), u"17");
  EXPECT_EQ(Option("Count", "17", "DisplayName").value, c.value);
}

TEST_F(PlugInModelTest, StringReferencesResolveThroughTheLibraries) {
  // The same *Name: entry is read in two forms: "DisplayName" gives wide text, the raw keyword
  // "*Name:" gives UTF-8. Seven characters make 16 bytes wide with the NUL; narrow they make 9, as
  // the umlaut takes two bytes.
  Answer wide = Feature("Colour", "DisplayName");
  ASSERT_EQ(wide.hr, S_OK);
  EXPECT_EQ(wide.Wide(), u"F\u00e4rbung");
  EXPECT_EQ(wide.size, 16u);
  Answer narrow = Feature("Colour", "*Name:");
  ASSERT_EQ(narrow.hr, S_OK);
  EXPECT_EQ(narrow.type, 5u);
  EXPECT_EQ(narrow.Text(), "F\xc3\xa4rbung");
  EXPECT_EQ(narrow.size, 9u);
  EXPECT_EQ(Feature("Colour", "*Name:").value, narrow.value);
  // Comes from string 26106 through Mono's *rcNameID:, and has nothing to do with the option
  // Second of Nameless.
  EXPECT_EQ(Option("Colour", "Mono", "DisplayName").Wide(), u"Second");

  // No library of the list holds the string: both readings fail.
  DxdNode missing = Node("Missing");
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  std::u16string text;
  EXPECT_EQ(model_->GetNodeAttribute(missing, "*Name:", &type, &value, &size), E_FAIL);
  EXPECT_EQ(model_->GetNodeWideAttribute(missing, "*Name:", text), E_FAIL);
  // The failed lookup is not passed on to someone asking for a display name, who gets the fallback
  // text instead.
  EXPECT_EQ(Feature("Missing", "DisplayName").Wide(), u"unknown");

  std::u16string library;
  UINT id = 0;
  // Text before "RESDLL" is skipped. The whole library list comes back unsplit, and finding the id
  // in one of the libraries is a later step, so a true result does not mean the string exists.
  ASSERT_TRUE(model_->ResolveResourceText("x RESDLL.StringRes.26105", library, id));
  EXPECT_EQ(library, u"none.dll, qvstr.dll");
  EXPECT_EQ(id, 26105u);
  // The three refusals are a reference without an id, an option RESDLL does not have, and a text
  // without "RESDLL" in it.
  EXPECT_FALSE(model_->ResolveResourceText("RESDLL.StringRes", library, id));
  EXPECT_FALSE(model_->ResolveResourceText("RESDLL.Unknown.1", library, id));
  EXPECT_FALSE(model_->ResolveResourceText("StringRes.1", library, id));
}

// Types 9, 8 and 4 carry four, two and one LONG here. The constants do not depend on the option's
// own entries: A5 answers HWMargins with the A4 size, and "Other" is answered though the
// description does not list it.
TEST_F(PlugInModelTest, PageSizeConstants) {
  struct Row {
    const char* option;
    const char* keyword;
    DWORD type;
    std::vector<LONG> values;
  } rows[] = {
      {"CustomPageSize", "ImageableArea", 9, {0, 0, 210000, 297000}},
      {"CustomPageSize", "PaperDimension", 8, {210000, 297000}},
      {"A5", "HWMargins", 9, {0, 0, 210000, 297000}},
      {"A5", "MaxMediaHeight", 4, {1116000}},
      {"A5", "MaxMediaWidth", 4, {840000}},
      {"Other", "MaxMediaWidth", 4, {840000}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.option) + "/" + r.keyword);
    Answer a = Option("PageSize", r.option, r.keyword);
    ASSERT_EQ(a.hr, S_OK);
    EXPECT_EQ(a.type, r.type);
    ASSERT_EQ(a.size, r.values.size() * 4);
    std::vector<LONG> got(r.values.size());
    std::memcpy(got.data(), a.value, a.size);
    EXPECT_EQ(got, r.values);
    // The same pointer again shows the constant was kept in the cache and not built anew.
    EXPECT_EQ(Option("PageSize", r.option, r.keyword).value, a.value);
  }
  // Other keywords, and these keywords for other options, read the description.
  EXPECT_EQ(Option("PageSize", "A5", "*ImageableArea:").Text(), "1 2 3 4");
  // A value without the three dotted parts comes back as it stands.
  EXPECT_EQ(Option("PageSize", "A5", "*Bitmap:").Text(), "plain");
  // HWMargins is a constant for A5 but not for CustomPageSize, which has no such entry to read
  // either.
  EXPECT_EQ(Option("PageSize", "CustomPageSize", "HWMargins").hr, E_INVALIDARG);
}

// The comparison is exact, so "false", "No" and even "0" count as true. An absent entry is an
// error, not false.
TEST_F(PlugInModelTest, ColorDeviceIsFalseOnlyForTwoSpellings) {
  struct Row {
    const char* value;
    BYTE expected;
  } rows[] = {{"FALSE", 0}, {"False", 0}, {"false", 1}, {"No", 1}, {"True", 1}, {"0", 1}};
  for (const Row& r : rows) {
    // A new description needs a new model, since the model holds on to the one it was built with.
    Describe((std::string("*ColorDevice: ") + r.value + "\n*Feature: A\n{\n  *Option: B\n}\n").c_str());
    CDeviceModel_PlugIn model(description_.get(), nullptr, printer_);
    DWORD type = 0, size = 0;
    PBYTE value = nullptr;
    ASSERT_EQ(model.GetGlobalAttribute("ColorDevice", &type, &value, &size), S_OK) << r.value;
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(*value, r.expected) << r.value;
  }
  Describe("*Feature: A\n{\n  *Option: B\n}\n");
  CDeviceModel_PlugIn model(description_.get(), nullptr, printer_);
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  EXPECT_LT(model.GetGlobalAttribute("ColorDevice", &type, &value, &size), 0);
}

TEST_F(PlugInModelTest, GlobalAttributes) {
  Answer product = Global("Product");
  ASSERT_EQ(product.hr, S_OK);
  // Type 7 is text without a closing NUL: "QV 100" has size 6, whereas the raw "False" below
  // counts its NUL and has size 6 for five characters.
  EXPECT_EQ(product.type, 7u);
  EXPECT_EQ(product.size, 6u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(product.value), 6), "QV 100");
  Answer raw = Global("*ColorDevice:");
  EXPECT_EQ(raw.type, 5u);
  EXPECT_EQ(raw.Text(), "False");
  EXPECT_EQ(raw.size, 6u);
  EXPECT_EQ(Global("").hr, E_INVALIDARG);
  DWORD size = 0;
  PBYTE value = nullptr;
  // A missing output pointer gives E_FAIL, an empty keyword E_INVALIDARG.
  EXPECT_EQ(model_->GetGlobalAttribute("Product", nullptr, &value, &size), E_FAIL);
  std::string key;
  model_->MakeCacheKey(key, "F", nullptr, "DisplayName");
  // A null part adds no text, leaving two marks side by side between its neighbours.
  EXPECT_EQ(key, "*%*F*%**%*DisplayName*%*");
  model_->MakeKeyword(key, "ColorDevice");
  // The old content of the string is replaced, not extended.
  EXPECT_EQ(key, "*ColorDevice:");
}

TEST_F(PlugInModelTest, BitmapsAreRewrittenToLibraryAndId) {
  Answer feature = Feature("Colour", "*Bitmap:");
  ASSERT_EQ(feature.hr, S_OK);
  EXPECT_EQ(feature.type, 5u);
  // "RESDLL.Bitmaps.301" becomes the *Name: of option Bitmaps, an equals sign and the id: 13
  // characters, 14 bytes with the NUL.
  EXPECT_EQ(feature.Text(), "qvbmp.dll=301");
  EXPECT_EQ(feature.size, 14u);
  EXPECT_EQ(Feature("Colour", "*Bitmap:").value, feature.value);
  EXPECT_EQ(Option("Colour", "Mono", "*Icon:").Text(), "qvbmp.dll=7");
  // RESDLL has no option Nowhere, so there is no library name to put in and the call fails.
  EXPECT_EQ(Feature("Missing", "*Bitmap:").hr, E_FAIL);
}

TEST_F(PlugInModelTest, DefaultOption) {
  EXPECT_EQ(Feature("Colour", "DefaultOption").Text(), "Auto");
  // Without a *DefaultOption: entry the first listed option is the default.
  Answer first = Feature("Nameless", "DefaultOption");
  EXPECT_EQ(first.Text(), "First");
  EXPECT_EQ(first.type, 5u);
  EXPECT_EQ(first.size, 6u);
  EXPECT_EQ(Feature("Nowhere", "DefaultOption").hr, E_FAIL);
}

TEST_F(PlugInModelTest, ValuesGoThroughTheStores) {
  PCSTR option = nullptr;
  ASSERT_EQ(model_->GetOption("Colour", &option), S_OK);
  EXPECT_STREQ(option, "Auto");
  DWORD result = 7;
  ASSERT_EQ(model_->SetOption({"Colour", "Mono"}, &result), S_OK);
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(model_->GetOption("Colour", &option), S_OK);
  EXPECT_STREQ(option, "Mono");

  PRINT_FEATURE_OPTION pairs[] = {{"Colour", "Auto"}, {"Nameless", "Second"}};
  DWORD written = 9;
  // Two pairs with the resolve flag are refused before anything is written: the count keeps its 9
  // and Colour stays Mono.
  EXPECT_EQ(model_->SetOptions(nullptr, 0, TRUE, pairs, 2, &written, &result), E_FAIL);
  EXPECT_EQ(written, 9u);
  ASSERT_EQ(model_->GetOption("Colour", &option), S_OK);
  EXPECT_STREQ(option, "Mono");
  ASSERT_EQ(model_->SetOptions(nullptr, 0, FALSE, pairs, 2, &written, &result), S_OK);
  // The call succeeds although the second pair was left out, so a caller has to look at the count.
  // Nameless still reads First below.
  EXPECT_EQ(written, 1u);
  ASSERT_EQ(model_->GetOption("Colour", &option), S_OK);
  EXPECT_STREQ(option, "Auto");
  ASSERT_EQ(model_->GetOption("Nameless", &option), S_OK);
  EXPECT_STREQ(option, "First");
  EXPECT_EQ(model_->GetOption("Nowhere", &option), E_FAIL);

  const BYTE data[4] = {0xDE, 0xAD, 0x01, 0x7F};
  ASSERT_EQ(model_->SetOptionData("Blob", data, 4), S_OK);
  BYTE back[4] = {};
  // One byte too few: the call fails but puts the needed 4 into size, which lets the next call
  // pass the same variable.
  DWORD size = 3;
  EXPECT_EQ(model_->GetOptionData("Blob", back, &size), E_OUTOFMEMORY);
  EXPECT_EQ(size, 4u);
  ASSERT_EQ(model_->GetOptionData("Blob", back, &size), S_OK);
  EXPECT_EQ(std::memcmp(back, data, 4), 0);
  EXPECT_EQ(model_->GetStoredValueState(9, "Colour"), 3);
}

// A text handed out stays while other features are read and changes with
// every write of its own feature, whichever door the write took.
TEST_F(PlugInModelTest, ReadTextsFollowEveryWrite) {
  PCSTR colour = nullptr;
  PCSTR nameless = nullptr;
  ASSERT_EQ(model_->GetOption("Colour", &colour), S_OK);
  ASSERT_EQ(model_->GetOption("Nameless", &nameless), S_OK);
  // A failed read leaves the caller's pointer alone, so nameless still shows First below.
  EXPECT_EQ(model_->GetOption("Nowhere", &nameless), E_FAIL);
  EXPECT_STREQ(colour, "Auto");
  EXPECT_STREQ(nameless, "First");

  // Through the model, through the stores' owner, and through the store.
  ASSERT_EQ(model_->SetOption({"Colour", "Mono"}, nullptr), S_OK);
  ASSERT_EQ(model_->GetOption("Colour", &colour), S_OK);
  EXPECT_STREQ(colour, "Mono");
  // This write and the next one bypass the model's SetOption, so the model has to notice by itself
  // that its kept text is out of date.
  ASSERT_EQ(model_->GetSettings()->SetValue(nullptr, 0, "Colour", "Auto"), S_OK);
  ASSERT_EQ(model_->GetOption("Colour", &colour), S_OK);
  EXPECT_STREQ(colour, "Auto");
  ASSERT_EQ(model_->GetSettings()->GetStore(kStoreTemp)->SetValue(nullptr, "Nameless", "Second"), S_OK);
  ASSERT_EQ(model_->GetOption("Nameless", &nameless), S_OK);
  EXPECT_STREQ(nameless, "Second");
  EXPECT_STREQ(colour, "Auto");

  // A long name (no short-string room) and a read that fails leave the
  // texts handed out before.
  ASSERT_EQ(model_->GetOption("Colour", &colour), S_OK);
  PCSTR failed = nullptr;
  EXPECT_EQ(model_->GetOption("NoSuchFeatureWithALongName", &failed), E_FAIL);
  EXPECT_EQ(model_->GetOption("NoSuchFeatureWithALongName", &failed), E_FAIL);
  EXPECT_STREQ(colour, "Auto");
  EXPECT_STREQ(nameless, "Second");
}

// Texts too long for a string's own room: a caller that holds the text of
// a feature read again by another caller still sees that feature's value
// after a third feature is read (swapped buffers went round the features:
// the held one was handed to the next read and freed as it grew).
TEST_F(PlugInModelTest, HeldLongTextStaysItsFeatures) {
  // The option names have 17 and 16 characters, more than the 15 that libstdc++ stores inside a
  // string object, so the texts live in heap buffers that a careless swap could hand on or free.
  Describe(
      "*Feature: Tray\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: UpperCassetteTray\n"
      "  *Option: UpperCassetteTray\n  *Option: LowerCassetteTray\n}\n"
      "*Feature: Staple\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: StapleTopLeftPos\n"
      "  *Option: StapleTopLeftPos\n}\n");
  CDeviceModel_PlugIn model(description_.get(), nullptr, printer_);
  model.LoadSettings(printer_, 0);
  PCSTR held = nullptr, again = nullptr, staple = nullptr;
  ASSERT_EQ(model.GetOption("Tray", &held), S_OK);
  // Reading the same feature again with its value unchanged must not disturb the text held from
  // the first read.
  ASSERT_EQ(model.GetOption("Tray", &again), S_OK);
  ASSERT_EQ(model.GetOption("Staple", &staple), S_OK);
  EXPECT_STREQ(staple, "StapleTopLeftPos");
  EXPECT_STREQ(again, "UpperCassetteTray");
  EXPECT_STREQ(held, "UpperCassetteTray");
}

TEST_F(PlugInModelTest, ListsWatermarksAndFonts) {
  PCSTR* list = nullptr;
  DWORD count = 0;
  ASSERT_EQ(model_->EnumFeatures(&list, &count), S_OK);
  ASSERT_EQ(count, 8u);
  EXPECT_STREQ(list[1], "Colour");
  EXPECT_EQ(model_->EnumFeatures(nullptr, &count), E_INVALIDARG);
  ASSERT_EQ(model_->EnumOptions("Colour", &list, &count), S_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(list[1], "Auto");
  EXPECT_EQ(model_->EnumOptions(nullptr, &list, &count), E_FAIL);
  std::vector<DxdNode> nodes;
  ASSERT_EQ(model_->EnumFeatureNodes(nodes), S_OK);
  EXPECT_EQ(nodes.size(), 8u);

  // In a watermark option *Text: is answered as wide text, while *Size: stays narrow.
  Answer text = Option("WaterMarkDefaultList", "Draft", "*Text:");
  EXPECT_EQ(text.type, 6u);
  EXPECT_EQ(text.Wide(), u"Entwurf");
  Answer size = Option("WaterMarkDefaultList", "Draft", "*Size:");
  EXPECT_EQ(size.type, 5u);
  EXPECT_EQ(size.Text(), "72");

  ASSERT_EQ(model_->EnumDeviceFonts(&list, &count), S_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(list[0], "Courier");
  Answer font;
  font.hr = model_->GetDeviceFontAttribute("Courier", "DisplayName", &font.type, &font.value, &font.size);
  EXPECT_EQ(font.Wide(), u"Courier New");
  font.hr = model_->GetDeviceFontAttribute("Gothic", "DisplayName", &font.type, &font.value, &font.size);
  // Gothic has no *Name: entry, and fonts fall back to the same text as features and options.
  EXPECT_EQ(font.Wide(), u"unknown");
  font.hr = model_->GetDeviceFontAttribute("Courier", "*Pitch:", &font.type, &font.value, &font.size);
  EXPECT_EQ(font.Text(), "Fixed");

  CDDAttribute attribute;
  EXPECT_EQ(model_->GetFeatureAttributeObject("Colour", nullptr, attribute), E_FAIL);
  EXPECT_EQ(model_->GetFeatureAttributeObject("Colour", "", attribute), E_INVALIDARG);
  // The object gives access to the entry's node, from which the description reads the value.
  ASSERT_EQ(model_->GetOptionAttributeObject("Colour", "Auto", "*Name:", attribute), S_OK);
  std::string value;
  EXPECT_STREQ(description_->GetValue(&attribute.GetNode()), "Automatic");
}

}  // namespace
