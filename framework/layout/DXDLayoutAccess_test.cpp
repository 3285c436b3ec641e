// The listings of layout elements against the listing keyword by keyword
// that they replace: the same handles, names, order and counts for every
// parent, level and order, over every sample printer's descriptions and a
// text made to hold the awkward cases.
#include "layout/DXDLayoutAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "description/DxdImage.h"
#include "description/DxdLoader.h"
#include "description/DxdTree.h"
#include "layout/LayoutInfo.h"
#include "stand/machine.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "windows.h"

namespace {

using namespace Qvpf;
using List = std::list<std::string>;

bool Matches(const LayoutElement& row, LONG level, bool deeper) {
  return row.level == level || (deeper && row.level > level);
}

// The reference: each row of the table asked for in turn.
std::vector<LayoutChild> RowsOneByOne(CDXDAccess& access, const DxdNode* parent, LONG level, bool deeper) {
  std::vector<LayoutChild> out;
  for (const LayoutElement& row : kLayoutElements) {
    if (!Matches(row, level, deeper)) continue;
    std::vector<DxdNode> nodes;
    access.GetChildHandles(parent, row.keyword, nodes);
    for (const DxdNode& node : nodes) out.push_back(LayoutChild{&row, node});
  }
  return out;
}

List NamesOneByOne(CDXDAccess& access, const DxdNode* parent, LONG level, bool deeper, bool documentOrder) {
  List out;
  if (!documentOrder) {
    for (const LayoutElement& row : kLayoutElements)
      if (Matches(row, level, deeper)) access.GetValues(parent, row.keyword, out);
    return out;
  }
  std::vector<DxdNode> nodes;
  for (const LayoutChild& child : RowsOneByOne(access, parent, level, deeper)) nodes.push_back(child.node);
  std::stable_sort(nodes.begin(), nodes.end(), [](const DxdNode& a, const DxdNode& b) { return a.entry < b.entry; });
  for (const DxdNode& node : nodes) {
    std::string name;
    if (node.entry != 0 && access.GetValue(node, name)) out.push_back(name);
  }
  return out;
}

std::vector<DWORD> Entries(const std::vector<LayoutChild>& children) {
  std::vector<DWORD> out;
  for (const LayoutChild& c : children) out.push_back(c.node.entry);
  return out;
}
std::vector<const LayoutElement*> Rows(const std::vector<LayoutChild>& children) {
  std::vector<const LayoutElement*> out;
  for (const LayoutChild& c : children) out.push_back(c.row);
  return out;
}

bool IsElementKeyword(const char* keyword) {
  return std::any_of(std::begin(kLayoutElements), std::end(kLayoutElements),
                     [&](const LayoutElement& row) { return std::strcmp(row.keyword, keyword) == 0; });
}

// Compares every listing of the top and of each entry that is a layout
// element or a sheet's hierarchy; returns the number of parents compared.
size_t CompareAll(CDeviceDescription_PlugIn_bin& description, const std::string& label) {
  CDXDLayoutAccess access(&description);
  CDXDAccess reference(&description);
  std::vector<DxdNode> parents{DxdNode{}};
  const CDxdImage& image = description.Image();
  for (DWORD i = 1; i < image.GetEntryCount(); ++i) {
    const char* keyword = image.GetString(image.GetEntry(i).keyword);
    if (IsElementKeyword(keyword) || std::strcmp(keyword, "*LayoutHierarchy:") == 0) parents.push_back(DxdNode{nullptr, i});
  }
  for (const DxdNode& parent : parents) {
    const DxdNode* p = parent.entry ? &parent : nullptr;
    for (LONG level = 0; level <= 3; ++level)
      for (bool deeper : {false, true}) {
        SCOPED_TRACE(label + " parent " + std::to_string(parent.entry) + " level " + std::to_string(level) +
                     (deeper ? " deeper" : ""));
        const std::vector<LayoutChild> want = RowsOneByOne(reference, p, level, deeper);
        std::vector<LayoutChild> rows;
        EXPECT_EQ(access.EnumElementRows(p, level, rows, deeper), want.size());
        EXPECT_EQ(Entries(rows), Entries(want));
        EXPECT_EQ(Rows(rows), Rows(want));
        std::list<DxdNode> nodes;
        EXPECT_EQ(access.EnumElementNodes(p, level, nodes, deeper), want.size());
        std::vector<DWORD> listed;
        for (const DxdNode& node : nodes) listed.push_back(node.entry);
        EXPECT_EQ(listed, Entries(want));
        for (bool documentOrder : {false, true}) {
          List names;
          EXPECT_TRUE(access.EnumElementNames(p, level, names, deeper, documentOrder));
          EXPECT_EQ(names, NamesOneByOne(reference, p, level, deeper, documentOrder)) << "document order "
                                                                                        << documentOrder;
        }
      }
  }
  return parents.size();
}

class LayoutListingTest : public Stand::MachineTest {};

TEST_F(LayoutListingTest, EverySamplePrinterListsAsRowByRow) {
  const std::filesystem::path printers = std::filesystem::path(QV_SAMPLE_PRINTER_DIR).parent_path();
  std::vector<std::filesystem::path> folders;
  for (const auto& entry : std::filesystem::directory_iterator(printers))
    if (entry.is_directory() && std::filesystem::exists(entry.path() / "driver.ini")) folders.push_back(entry.path());
  std::sort(folders.begin(), folders.end());
  // The sample and its six siblings.
  ASSERT_GE(folders.size(), 7u);
  for (const auto& folder : folders) {
    const std::string label = folder.filename().string();
    Stand::PrinterInstall install;
    install.name = u"Listing " + std::u16string(label.begin(), label.end());
    install.driverFolder = folder.string();
    ASSERT_EQ(Stand::InstallPrinter(install), 0u) << label;
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(install.name.data(), &printer, nullptr)) << label;
    CDeviceDescription_PlugIn_bin* description = CDXDSingleton::GetInstance()->GetDescription(printer);
    ASSERT_NE(description, nullptr) << label;
    // Layout elements beyond the top and the hierarchies were compared.
    EXPECT_GT(CompareAll(*description, label), 3u) << label;
    ClosePrinter(printer);
  }
}

// A compiled text with the value of each entry valued `from` turned into
// `to`'s: the language merges same-valued siblings, an image need not.
std::unique_ptr<CDeviceDescription_PlugIn_bin> DescribeListing(const std::string& text, const char* from,
                                                               const char* to) {
  Stand::WriteFile(Stand::MachinePath("drive_c/drv/listing.dxd"), text);
  const CDxdImage compiled{CDxdTree(u"C:\\drv\\listing.dxd")};
  std::string bytes = compiled.Bytes();
  const WORD fromString = compiled.FindString(from), toString = compiled.FindString(to);
  EXPECT_NE(fromString, 0);
  EXPECT_NE(toString, 0);
  const WORD toHash = DxdHash16(to);
  for (DWORD i = 1; i < compiled.GetEntryCount(); ++i) {
    if (compiled.GetEntry(i).value != fromString) continue;
    const size_t at = compiled.Header().entryOffset + size_t(i) * sizeof(DxdImageEntry);
    bytes[at + offsetof(DxdImageEntry, value)] = char(toString & 0xFF);
    bytes[at + offsetof(DxdImageEntry, value) + 1] = char(toString >> 8);
    bytes[at + offsetof(DxdImageEntry, valueHash)] = char(toHash & 0xFF);
    bytes[at + offsetof(DxdImageEntry, valueHash) + 1] = char(toHash >> 8);
  }
  Stand::WriteFile(Stand::MachinePath("drive_c/drv/listing.dxdc"), bytes);
  auto image = std::make_unique<CDxdImage>(std::u16string(u"C:\\drv\\listing.dxdc"));
  EXPECT_FALSE(image->IsEmpty());
  return std::make_unique<CDeviceDescription_PlugIn_bin>(std::move(image));
}

// Twin siblings of one keyword and value ("Twon" becomes a second "Twin"),
// a name two keywords share, a keyword of two rows (a menu stands at levels
// 1 and 2), children that are no elements, and an element without children.
const char* const kAwkward = R"(
*Tab: Main
{
  *Title: RESDLL.Main.1
  *CheckBox: Twin
  {
    *Feature: A
  }
  *ComboBox: Shared
  {
    *Feature: B
  }
  *CheckBox: Twon
  {
    *Feature: C
  }
  *Menu: Context
  {
    *MenuItem: Open
  }
  *StaticText: Shared
  {
    *Feature: D
  }
  *CheckBox: Last
  {
    *Feature: E
  }
  *Feature: NotAnElement
}
*Menu: Context
*Feature: Paper
{
  *Option: A4
}
*Tab: Empty
)";

TEST_F(LayoutListingTest, AwkwardChildrenListAsRowByRow) {
  auto description = DescribeListing(kAwkward, "Twon", "Twin");
  CDXDLayoutAccess access(description.get());
  DxdNode main;
  ASSERT_TRUE(access.FindChildByValue(nullptr, "*Tab:", "Main", main));

  List names;
  access.EnumElementNames(&main, 2, names, true, false);
  EXPECT_EQ(names, (List{"Context", "Shared", "Shared", "Twin", "Twin", "Last"}));
  // The second twin answers the first one's handle and stands beside it.
  names.clear();
  access.EnumElementNames(&main, 2, names, true, true);
  EXPECT_EQ(names, (List{"Twin", "Twin", "Shared", "Context", "Shared", "Last"}));
  std::list<DxdNode> nodes;
  EXPECT_EQ(access.EnumElementNodes(&main, 3, nodes, false), 5u);
  ASSERT_EQ(nodes.size(), 5u);
  EXPECT_EQ(std::next(nodes.begin(), 2)->entry, std::next(nodes.begin(), 3)->entry);
  // The top menu is listed once by each of its two rows.
  names.clear();
  access.EnumElementNames(nullptr, 1, names, true, false);
  EXPECT_EQ(names, (List{"Main", "Empty", "Context", "Context"}));

  EXPECT_GT(CompareAll(*description, "awkward"), 3u);
}

// Without a description every listing is empty, as row by row.
TEST_F(LayoutListingTest, NoDescriptionListsNothing) {
  CDXDLayoutAccess access;
  std::list<DxdNode> nodes;
  EXPECT_EQ(access.EnumElementNodes(nullptr, 1, nodes, true), 0u);
  std::vector<LayoutChild> rows;
  EXPECT_EQ(access.EnumElementRows(nullptr, 1, rows, true), 0u);
  List names;
  EXPECT_TRUE(access.EnumElementNames(nullptr, 1, names, true, false));
  EXPECT_TRUE(access.EnumElementNames(nullptr, 1, names, true, true));
  EXPECT_TRUE(nodes.empty() && rows.empty() && names.empty());
}

}  // namespace
