/*
 * Runs the description look-ups against small texts that are written to the test machine's drive,
 * parsed into a tree and compiled into an image in memory. Entry numbers are compared between
 * different routes to the same entry, so the tests do not depend on how the image numbers its
 * entries, save that the top level starts at entry 1. The exact failure codes are checked too,
 * since they differ between calls and between kinds of bad argument. Two tests use an image whose
 * file cannot be opened, to cover the empty description, and the last one covers the keyed block
 * store, which needs no description.
 */
#include "description/DxdAccess.h"

#include <string>
#include <vector>

#include "description/DxdImage.h"
#include "description/DxdTree.h"
#include "stand/machine.h"
#include "stand/testing.h"

namespace {

using namespace Qvpf;

// The tree lives only for this call. That is enough, because the image copies each string into its
// own pool while it is built, and the returned description owns the image. Each call overwrites
// the same file, so the text to test must be passed whole.
std::unique_ptr<CDeviceDescription_PlugIn_bin> Describe(const std::string& text) {
  Stand::WriteFile(Stand::MachinePath("drive_c/drv/a.dxd"), text);
  CDxdTree tree(u"C:\\drv\\a.dxd");
  return std::make_unique<CDeviceDescription_PlugIn_bin>(std::make_unique<CDxdImage>(tree));
}

// The tests rely on details of this text: RESDLL has no "*Name:" of its own, A5 has an empty
// block, the Duplex options have no block at all, and "*ConstraintsArray:" stands between two
// "*Constraint:" entries. Tests also count and index these entries, so an addition here changes
// their expected numbers.
const char* const kText =
    "*RegSubKey: \"QVPF\\Test\"\n"
    "*Feature: RESDLL\n{\n  *Option: StringRes\n  {\n    *Name: \"QVSRES.DLL\"\n  }\n}\n"
    "*Feature: PaperSize\n{\n  *Name: \"Paper\"\n  *Option: A4\n  {\n    *Name: \"A4 sheet\"\n  }\n"
    "  *Option: A5\n  {\n  }\n}\n"
    "*Feature: Duplex\n{\n  *Option: None\n  *Option: Long\n}\n"
    "*Constraint: \"LIST(Duplex.Long, PaperSize.A5)\"\n"
    "*ConstraintsArray: Cst1\n"
    "*Constraint: \"LIST(A,,B)\"\n";

class DxdAccessTest : public Stand::MachineTest {};

// A "*Feature:" search answers from the top level whichever parent is given, even an option two
// levels down, so all three searches for Duplex must end at one entry.
TEST_F(DxdAccessTest, FeatureLookupIgnoresParent) {
  auto d = Describe(kText);
  DxdNode top, paper, inPaper, option;
  ASSERT_EQ(d->FindChildByValue(nullptr, &top, "*Feature:", "Duplex"), S_OK);
  ASSERT_EQ(d->FindChildByValue(nullptr, &paper, "*Feature:", "PaperSize"), S_OK);
  ASSERT_EQ(d->FindChildByValue(&paper, &inPaper, "*Feature:", "Duplex"), S_OK);
  ASSERT_EQ(d->FindChildByValue(&paper, &option, "*Option:", "A4"), S_OK);
  DxdNode fromOption;
  ASSERT_EQ(d->FindChildByValue(&option, &fromOption, "*Feature:", "Duplex"), S_OK);
  EXPECT_EQ(top.entry, inPaper.entry);
  EXPECT_EQ(top.entry, fromOption.entry);
  EXPECT_STREQ(d->GetValue(&top), "Duplex");
  DxdNode none;
  // An unknown feature name gives E_FAIL, while an unknown value of another keyword gives
  // E_INVALIDARG. For the arguments themselves, a null value is E_FAIL and an empty keyword
  // E_INVALIDARG.
  EXPECT_EQ(d->FindChildByValue(nullptr, &none, "*Feature:", "Nothing"), E_FAIL);
  EXPECT_EQ(d->FindChildByValue(&paper, &none, "*Option:", "B5"), E_INVALIDARG);
  EXPECT_EQ(d->FindChildByValue(&paper, &none, "*Option:", nullptr), E_FAIL);
  EXPECT_EQ(d->FindChildByValue(&paper, &none, "", "A4"), E_INVALIDARG);
}

TEST_F(DxdAccessTest, FindChildStatus) {
  auto d = Describe(kText);
  DxdNode duplex, n;
  ASSERT_EQ(d->FindChildByValue(nullptr, &duplex, "*Feature:", "Duplex"), S_OK);
  // The index counts from 0 among the entries of the keyword: Duplex has None at 0 and Long at 1,
  // so 2 is the first index past the end.
  ASSERT_EQ(d->FindChild(&duplex, &n, "*Option:", 1), S_OK);
  EXPECT_STREQ(d->GetValue(&n), "Long");
  EXPECT_EQ(d->FindChild(&duplex, &n, "*Option:", 2), E_INVALIDARG);
  EXPECT_EQ(d->FindChild(&duplex, &n, "", 0), E_INVALIDARG);
  EXPECT_EQ(d->FindChild(&duplex, &n, nullptr, 0), E_FAIL);
  EXPECT_EQ(d->FindChild(&duplex, nullptr, "*Option:", 0), E_FAIL);

  const char* value = nullptr;
  DWORD length = 0;
  ASSERT_EQ(d->GetNthValue(nullptr, &value, &length, "*RegSubKey:", 0), S_OK);
  EXPECT_STREQ(value, "QVPF\\Test");
  // QVPF\Test has nine characters, and the length counts the terminator, which makes 10.
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(d->GetNthValue(nullptr, &value, &length, "*RegSubKey:", 1), E_INVALIDARG);
  // A null keyword is E_INVALIDARG here, although FindChild answers E_FAIL for it.
  EXPECT_EQ(d->GetNthValue(nullptr, &value, &length, nullptr, 0), E_INVALIDARG);
}

// A look-up at the top level answers the n-th entry of the keyword as a walk
// of the chain finds it, for keywords met several times and apart, met only
// inside blocks, or not at all.
TEST_F(DxdAccessTest, TopLevelChildLookupMatchesTheChain) {
  // The added lines put a second "*RegSubKey:" far from the first, a fourth feature after
  // unrelated entries, and a third "*Constraint:", so that the entries of one keyword do not lie
  // side by side.
  auto d = Describe(std::string(kText) + "*RegSubKey: \"QVPF\\Second\"\n*Feature: Staple\n{\n  *Option: Off\n}\n" +
                    "*Constraint: \"LIST(Staple.Off, Duplex.None)\"\n");
  for (const char* keyword : {"*Feature:", "*Constraint:", "*RegSubKey:", "*ConstraintsArray:", "*Option:", "*Name:",
                              "*Nothing:"}) {
    SCOPED_TRACE(keyword);
    std::vector<DxdNode> walk;
    ASSERT_EQ(d->FindAll(nullptr, keyword, walk), S_OK);
    // The loop goes one step past the last match to check the end as well. For "*Option:",
    // "*Name:" and "*Nothing:" the walk is empty, so the single step n = 0 must already fail.
    for (DWORD n = 0; n <= walk.size(); ++n) {
      DxdNode found{nullptr, 0};
      const HRESULT hr = d->FindChild(nullptr, &found, keyword, n);
      if (n < walk.size()) {
        ASSERT_EQ(hr, S_OK) << n;
        EXPECT_EQ(found.entry, walk[n].entry) << n;
      } else {
        EXPECT_EQ(hr, E_INVALIDARG) << n;
      }
    }
  }
  std::vector<DxdNode> features;
  ASSERT_EQ(d->FindAll(nullptr, "*Feature:", features), S_OK);
  EXPECT_EQ(features.size(), 4u);
}

// A feature is found by its name at the top level; a text the image holds
// elsewhere (an option, a keyword, a value in a block or of another keyword)
// or not at all names none. Asked in any order, before or after each
// feature's first child of a keyword is read, which is the child FindChild
// finds. (A feature named again adds to its first block.)
TEST_F(DxdAccessTest, FeatureByNameAndEachFeaturesChild) {
  // The additions reuse feature names in misleading places: "Staple" is also the value of a
  // "*Name:" inside a block, and "Duplex" is also the value of a top-level "*Staple:" entry. The
  // second Duplex block brings no fifth feature, so the walk still gives four.
  auto d = Describe(std::string(kText) + "*Feature: Staple\n{\n  *Name: \"Staple\"\n}\n" +
                    "*Feature: Duplex\n{\n  *Name: \"Second\"\n  *Option: Short\n}\n*Staple: Duplex\n");
  std::vector<DxdNode> walk;
  ASSERT_EQ(d->FindAll(nullptr, "*Feature:", walk), S_OK);
  ASSERT_EQ(walk.size(), 4u);  // RESDLL, PaperSize, Duplex, Staple
  const struct {
    const char* name;
    int feature;  // index into the walk, -1: none
  } cases[] = {{"Duplex", 2}, {"PaperSize", 1}, {"Staple", 3}, {"RESDLL", 0}, {"A4", -1},     {"Short", -1},
               {"*Option:", -1}, {"Paper", -1},  {"", -1},       {"Duplexx", -1}, {"Dup", -1}, {"ZZZ", -1}};
  // The first round searches by name before any children have been asked for; the second repeats
  // it all once the tables made at the first ask exist. Both must give the same answers.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      DxdNode found{nullptr, 0};
      const HRESULT hr = d->FindChildByValue(nullptr, &found, "*Feature:", c.name);
      if (c.feature < 0) {
        EXPECT_EQ(hr, E_FAIL);
      } else {
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(found.entry, walk[c.feature].entry);
      }
    }
    for (const DxdNode& feature : walk) EXPECT_TRUE(d->IsFeatureFoundByName(feature.entry)) << feature.entry;
    DxdNode option, staple;
    ASSERT_EQ(d->FindChild(&walk[1], &option, "*Option:", 0), S_OK);
    ASSERT_EQ(d->FindChild(nullptr, &staple, "*Staple:", 0), S_OK);
    // None of these is a feature: an option, the top-level "*Staple:" entry whose value is a
    // feature's name, entry 0, and the entry count, which is one past the last valid entry number.
    for (const DWORD entry : {option.entry, staple.entry, DWORD{0}, d->Image().GetEntryCount()})
      EXPECT_FALSE(d->IsFeatureFoundByName(entry)) << entry;
    for (const char* keyword : {"*Name:", "*Option:", "*Nothing:", ""}) {
      SCOPED_TRACE(keyword);
      const auto& children = d->FeatureChildren(keyword);
      ASSERT_EQ(children.size(), walk.size());
      for (size_t i = 0; i < walk.size(); ++i) {
        EXPECT_EQ(children[i].feature, walk[i].entry);
        DxdNode child{nullptr, 0};
        // FeatureChildren reports a missing child as 0, so a failed FindChild is turned into 0
        // before the two are compared.
        const DWORD expected = d->FindChild(&walk[i], &child, keyword, 0) == S_OK ? child.entry : 0;
        EXPECT_EQ(children[i].child, expected) << i;
      }
    }
  }
  const auto& names = d->FeatureChildren("*Name:");
  EXPECT_EQ(names[0].child, 0u);  // RESDLL has none of its own
  EXPECT_STREQ(d->GetValueByEntry(names[1].child), "Paper");
  // The first Duplex block has no "*Name:", so the one found comes from the block added later.
  EXPECT_STREQ(d->GetValueByEntry(names[2].child), "Second");
  EXPECT_STREQ(d->GetValueByEntry(names[3].child), "Staple");
}

TEST_F(DxdAccessTest, CachedArraysAndPrefix) {
  auto d = Describe(kText);
  const char* const* a = nullptr;
  const char* const* b = nullptr;
  DWORD na = 0, nb = 0;
  // As a prefix, "*Constraint" matches both "*Constraint:" and "*ConstraintsArray:", and the
  // values come in chain order, not grouped by keyword: Cst1 stays between the two lists.
  ASSERT_EQ(d->GetValueArrayCached(nullptr, &a, &na, "*Constraint", true), S_OK);
  ASSERT_EQ(na, 3u);
  EXPECT_STREQ(a[0], "LIST(Duplex.Long, PaperSize.A5)");
  EXPECT_STREQ(a[1], "Cst1");
  EXPECT_STREQ(a[2], "LIST(A,,B)");
  EXPECT_EQ(a[3], nullptr);
  ASSERT_EQ(d->GetValueArrayCached(nullptr, &b, &nb, "*Constraint", true), S_OK);
  // Asking again must return the very same array, not an equal copy, as callers may keep the
  // pointer while the description lives.
  EXPECT_EQ(a, b);
  EXPECT_EQ(nb, 3u);
  // The exact query is another key.
  ASSERT_EQ(d->GetValueArrayCached(nullptr, &b, &nb, "*Constraint:", false), S_OK);
  EXPECT_EQ(nb, 2u);
  EXPECT_NE(a, b);
  EXPECT_EQ(d->GetValueArrayCached(nullptr, &b, &nb, nullptr, false), E_FAIL);
  // No match: the empty array.
  ASSERT_EQ(d->GetValueArrayCached(nullptr, &b, &nb, "*Missing:", false), S_OK);
  EXPECT_EQ(nb, 0u);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b[0], nullptr);

  CDXDAccess access(d.get());
  std::vector<std::string> values;
  ASSERT_TRUE(access.GetValues(nullptr, "*Feature:", values));
  EXPECT_EQ(values, (std::vector<std::string>{"RESDLL", "PaperSize", "Duplex"}));
  std::vector<DxdNode> handles;
  EXPECT_EQ(access.GetChildHandles(nullptr, "*Feature:", handles), 3u);
  ASSERT_EQ(handles.size(), 3u);
  std::string name;
  ASSERT_TRUE(access.GetValue(handles[2], name));
  EXPECT_EQ(name, "Duplex");
}

TEST_F(DxdAccessTest, EmptyBlockAndChains) {
  auto d = Describe(kText);
  CDXDAccess access(d.get());
  DxdNode paper, a5, first, n;
  ASSERT_TRUE(access.FindChildByValue(nullptr, "*Feature:", "PaperSize", paper));
  ASSERT_TRUE(access.FindChildByValue(&paper, "*Option:", "A5", a5));
  std::vector<std::string> values;
  // The prefix "*" matches the keywords of this text, so the empty result shows that the block
  // itself is empty. Finding no values still counts as success.
  EXPECT_TRUE(access.GetValues(&a5, "*", values, true));
  EXPECT_TRUE(values.empty());
  EXPECT_FALSE(access.FindChild(&a5, "*Name:", 0, n));
  // An empty block may have no chain, or a chain that is only its terminator. Both are accepted,
  // but a search that starts from the terminator must find nothing.
  if (d->GetFirstChild(&a5, &first)) {
    EXPECT_TRUE(CDxdImage::IsTerminator(d->Image().GetEntry(first.entry)));
    EXPECT_FALSE(access.FindChild(&first, "*Name:", 0, n));
  }
  // A handle with entry 0 has no chain; an option without a block neither.
  DxdNode zero;
  // Entry 0 differs from a null parent, which means the top level. Its child cell holds the entry
  // count and not the start of a chain, so following it would lead past the table.
  EXPECT_FALSE(access.FindChild(&zero, "*Feature:", 0, n));
  EXPECT_FALSE(d->GetFirstChild(&zero, &first));
  DxdNode duplex, none;
  ASSERT_TRUE(access.FindChildByValue(nullptr, "*Feature:", "Duplex", duplex));
  ASSERT_TRUE(access.FindChild(&duplex, "*Option:", 0, none));
  EXPECT_FALSE(d->GetFirstChild(&none, &first));
  ASSERT_TRUE(d->GetFirstChild(nullptr, &first));
  // Entry 0 is reserved, so the top-level chain begins at entry 1.
  EXPECT_EQ(first.entry, 1u);
  std::string v;
  ASSERT_TRUE(access.GetNthValue(&paper, "*Name:", 0, v));
  EXPECT_EQ(v, "Paper");
}

// The expected items record the splitter's exact results. In "LIST(a,,b)" the first comma
// separates and the second becomes an item of its own, and "LIST()" gives the closing parenthesis
// as an item. Blanks and line breaks around an item are dropped, but the space inside "plain text"
// stays.
TEST_F(DxdAccessTest, SplitList) {
  struct Case {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {
      {"LIST(a,,b)", {"LIST", "a", ",", "b"}},
      {"LIST()", {"LIST", ")"}},
      {"  \n plain text \n ", {"plain text"}},
      {"LIST(AllProp:OPEN, SILENTCHANGE, Duplex.Long)", {"LIST", "AllProp:OPEN", "SILENTCHANGE", "Duplex.Long"}},
      {"LIST( a \n, b ) \n ", {"LIST", "a", "b"}},
      {"", {}},
  };
  CDeviceDescription_PlugIn_bin d(std::make_unique<CDxdImage>(u"C:\\missing.dxdc"));
  for (const Case& c : cases) {
    std::vector<std::string> items;
    EXPECT_TRUE(d.SplitList(c.text, items));
    EXPECT_EQ(items, c.items) << c.text;
  }
  std::vector<std::string> items;
  EXPECT_FALSE(d.SplitList(nullptr, items));
}

TEST_F(DxdAccessTest, FolderAndHash) {
  CDeviceDescription_PlugIn_bin d(std::make_unique<CDxdImage>(u"C:\\missing.dxdc"));
  d.SetFolder(u"C:\\drv\\sub\\a.dxd");
  EXPECT_EQ(d.GetFolder(), u"C:\\drv\\sub\\");
  // A path without a backslash has no folder part, and the folder set before is kept.
  d.SetFolder(u"nofolder");
  EXPECT_EQ(d.GetFolder(), u"C:\\drv\\sub\\");
  d.SetHash(0x12345678u);
  EXPECT_EQ(d.GetHash(), 0x12345678u);
  // An empty image answers nothing, without touching memory.
  DxdNode n;
  EXPECT_EQ(d.FindChild(nullptr, &n, "*Feature:", 0), E_INVALIDARG);
  EXPECT_EQ(d.FindChildByValue(nullptr, &n, "*Feature:", "A"), E_FAIL);
  // Entry 99 lies outside the empty image, and the answer is a null pointer rather than an empty
  // text.
  DxdNode far{nullptr, 99};
  EXPECT_EQ(d.GetValue(&far), nullptr);
}

TEST_F(DxdAccessTest, AttributeCursorAndQuery) {
  auto d = Describe(kText);
  d->SetFolder(u"C:\\drv\\a.dxd");
  DxdNode paper;
  ASSERT_EQ(d->FindChildByValue(nullptr, &paper, "*Feature:", "PaperSize"), S_OK);
  CDDAttribute feature, option;
  feature.Attach(d.get(), paper);
  std::string value;
  ASSERT_EQ(feature.GetValue("*Name:", value), S_OK);
  EXPECT_EQ(value, "Paper");
  EXPECT_EQ(feature.GetValue(nullptr, value), E_FAIL);
  // GetChild binds the second cursor to the first "*Option:" entry, A4, so the next read of
  // "*Name:" comes from the option and not from the feature.
  ASSERT_EQ(feature.GetChild("*Option:", option), S_OK);
  ASSERT_EQ(option.GetValue("*Name:", value), S_OK);
  EXPECT_EQ(value, "A4 sheet");
  EXPECT_EQ(feature.GetChild("*Nothing:", option), E_INVALIDARG);
  // Values that are no resource references add nothing.
  std::vector<std::u16string> texts;
  EXPECT_EQ(feature.GetTextList("*Name:", texts), S_OK);
  EXPECT_TRUE(texts.empty());
  CDDAttribute unbound;
  EXPECT_EQ(unbound.GetTextList("*Name:", texts), E_FAIL);

  CDXDQuery query(d.get());
  ASSERT_TRUE(query.GetTopLevelValue("*RegSubKey:", value));
  EXPECT_EQ(value, "QVPF\\Test");
  // The query goes down by names, from the feature RESDLL to its option StringRes and then to that
  // option's "*Name:". An option name that is not found ends it with false.
  ASSERT_TRUE(query.GetOptionAttribute("RESDLL", "StringRes", "*Name:", value));
  EXPECT_EQ(value, "QVSRES.DLL");
  EXPECT_FALSE(query.GetOptionAttribute("RESDLL", "Other", "*Name:", value));
}

TEST_F(DxdAccessTest, DataCache) {
  CDataCache cache;
  auto block = std::make_unique<BYTE[]>(3);
  // The address is taken before the move, which leaves the local pointer null; it later shows that
  // the cache hands out the stored block itself and not a copy.
  const BYTE* stored = block.get();
  cache.Store("k", 5, std::move(block), 3);
  // This store has no block, so its type 6 and size 9 must not show up: the look-up below still
  // gives 5 and 3.
  cache.Store("k", 6, nullptr, 9);
  DWORD type = 0, size = 0;
  const BYTE* found = nullptr;
  ASSERT_TRUE(cache.Lookup("k", type, found, size));
  EXPECT_EQ(type, 5u);
  EXPECT_EQ(found, stored);
  EXPECT_EQ(size, 3u);
  EXPECT_FALSE(cache.Lookup("other", type, found, size));
  // With a real block, a second store under the same key replaces the record.
  cache.Store("k", 7, std::make_unique<BYTE[]>(1), 1);
  ASSERT_TRUE(cache.Lookup("k", type, found, size));
  EXPECT_EQ(type, 7u);
}

}  // namespace
