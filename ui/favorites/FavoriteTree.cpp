/*
 * Builds the tree of one favourite's settings from the sheet's layout. CTreeView_Favorite::Build
 * puts the favourite's values into the live settings, collects the model's features and creates a
 * node per tab; AddChild then runs Init on a new node, which sets its text and creates its own
 * children, so the tree grows depth first. CFavNodeCreator picks the node class, by special
 * feature or target first and by input type after that. The nodes share one FavTreeContext, whose
 * window must be set before they are made. Insertion into the window comes last, when marks pass
 * upwards.
 */
#include "FavoriteTree.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "CtrCreator.h"
#include "FavoriteCache.h"
#include "FavoriteTreeText.h"
#include "LayoutQuery.h"
#include "SPListModel.h"
#include "SettingChecks.h"
#include "UICommand.h"
#include "description/PreConfig.h"
#include "monitor/OrlibLoader.h"
#include "util/HostInfo.h"
#include "util/StringUtil.h"
#include "win/compstui.h"

namespace Qvpf {
namespace {

constexpr LONG kTypeTab = 1, kTypeDialog = 2, kTypePropSheet = 3, kTypePropPage = 4, kTypeBitmap = 20,
               kTypeClickBitmap = 21, kTypeMenu = 24, kTypeTree = 27, kTypeNode = 28;

bool IsOneOf(const std::string& s, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (s == n) return true;
  return false;
}

// Types that ListChildItems exempts from its rule of one line per setting.
bool IsGroupType(LONG type) {
  return type == kTypeTab || type == kTypeDialog || type == kTypePropSheet ||
         type == kTypePropPage || type == kTypeMenu || type == kTypeTree || type == kTypeNode;
}

// The font is zeroed first and filled only after the checks, so a failed read leaves an empty
// face, height 0 and weight 0. The decoded length must match exactly: with the usual 92-byte
// LOGFONTW that is 184 hex digits.
bool ReadLogFont(const std::string& hex, LOGFONTW& font) {
  font = LOGFONTW{};
  BYTE bytes[sizeof(LOGFONTW)] = {};
  DWORD capacity = sizeof(bytes);
  if (FAILED(HexToBytes(hex.c_str(), bytes, capacity)) || capacity != sizeof(LOGFONTW)) return false;
  std::memcpy(&font, bytes, sizeof(font));
  // Ends the face name even if the stored bytes fill the whole array; FaceName scans for that
  // zero.
  font.lfFaceName[LF_FACESIZE - 1] = 0;
  return true;
}

std::u16string FaceName(const LOGFONTW& font) {
  return std::u16string(font.lfFaceName, std::char_traits<char16_t>::length(font.lfFaceName));
}

std::u16string String(IDataMgr* data, UINT id) {
  std::u16string text;
  if (data) data->LoadString(id, text);
  return text;
}

}  // namespace

// Created at the first request and then kept for the life of the context, also across rebuilds.
// Without a data manager the result is null and the flag stays clear, so a later call can still
// create it.
CPreConfigInfo* FavTreeContext::PreConfig() {
  if (!preConfigRead && data) {
    preConfigRead = true;
    preConfig = std::make_unique<CPreConfigInfo>(data->GetPrinterHandle());
  }
  return preConfig.get();
}

// ---- nodes ----

CNodeItem_Favorite::CNodeItem_Favorite(FavTreeContext& context, const std::string& name, const FavLayoutItem& item)
    : CNodeItem(context.owner, context.data, context.dialog, name, kSuffixLabel),
      context_(context),
      item_(item),
      cache_(context.cache) {
  // The window is taken from the context here, so CTreeView_Favorite::Init must have run before a
  // node is constructed.
  SetTreeWindow(context.tree);
}

// The result tells AddChild whether to keep the node. A setting stays if the model has its
// feature, even without children; a group without a feature stays only if at least one child
// survived. A tab whose settings are all missing from the model therefore disappears.
bool CNodeItem_Favorite::Init(CToolTip*) {
  std::u16string text;
  GetNodeText(text);
  SetText(text);
  const bool inModel = !item_.feature.empty() && context_.modelFeatures.count(item_.feature) != 0;
  if (item_.feature.empty() || inModel) CreateChildren();
  return inModel || !children_.empty();
}

// The base call comes first because expanding needs treeItem_. A setting got its mark earlier, in
// GetNodeText; a group gets it here from its direct children, so a starred setting opens the path
// above it level by level.
void CNodeItem_Favorite::InsertTreeItem(HTREEITEM parent) {
  CNodeItem::InsertTreeItem(parent);
  const bool childMarked = std::any_of(children_.begin(), children_.end(), [](CNodeItem* c) {
    auto* f = dynamic_cast<CNodeItem_Favorite*>(c);
    return f && f->IsMarked();
  });
  if (!childMarked) return;
  if (treeWindow_ && treeItem_)
    SendMessageW(treeWindow_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(treeItem_));
  // Sets the flag for the parent to see; the group's own text gets no star.
  SetMarked(true);
}

// Takes ownership: the node either joins children_ or is deleted. Null is accepted because the
// creator returns it for elements that get no line.
void CNodeItem_Favorite::AddChild(CNodeItem_Favorite* node) {
  if (!node) return;
  if (node->Init(nullptr))
    children_.push_back(node);
  else
    delete node;
}

void CNodeItem_Favorite::CreateChildren() {
  std::vector<FavLayoutItem> items;
  ListChildItems(items);
  CFavNodeCreator creator(context_);
  for (const FavLayoutItem& item : items) AddChild(creator.CreateNode(item));
}

// Works in two passes. The first collects the layout's children with their feature, type and
// target and drops what has no line; the second removes repeated settings. The layout's order is
// kept.
void CNodeItem_Favorite::ListChildItems(std::vector<FavLayoutItem>& items) {
  IDataMgr* data = context_.data;
  if (!data) return;
  std::list<std::string> names;
  try {
    if (item_.type == kTypePropSheet)
      data->EnumLayoutSorted(name_, names, false);
    else
      data->EnumLayout(name_, names, true);
  } catch (const std::invalid_argument&) {
    // An element the layout rejects simply has no children, and the build goes on.
    return;
  }
  std::vector<FavLayoutItem> all;
  for (const std::string& child : names) {
    FavLayoutItem item;
    item.control = child;
    LayoutFeature(data, child, item.feature);
    item.type = LayoutType(data, child);
    if (item_.type == kTypePropSheet) {
      // A page of a property sheet is itself what opens, so it is its own target and becomes a
      // group node.
      item.target = child;
    } else if (!item.feature.empty()) {
      std::vector<std::string> action;
      // The size is checked before the second entry is read. The pair OpenDialog,
      // DLG_D045_SpecialPages gives that dialog as target; another action leaves the target empty
      // and the element a plain setting.
      if (SUCCEEDED(data->GetFeatureAttributeList(item.feature, "*Action:", action)) && action.size() >= 2 &&
          (action[0] == "OpenDialog" || action[0] == "OpenMenu"))
        item.target = action[1];
    }
    if (item.type == kTypeBitmap || item.type == kTypeClickBitmap) continue;
    // Only an element that opens nothing is judged by its feature. One with a target is kept for
    // the sake of what lies below it, and one with neither may still be a group.
    if (item.target.empty() && !item.feature.empty() && !IsShownFeature(item.feature)) continue;
    all.push_back(item);
  }
  // A setting shown by two controls of one page appears once.
  std::set<std::string> seen;
  bool scalingDropped = false;
  for (const FavLayoutItem& item : all) {
    // Features and targets share one set. If two controls show Duplex, the first is kept and the
    // second skipped; likewise for two that open the same dialog. Group types bypass the test and
    // are not recorded.
    if (!IsGroupType(item.type)) {
      if ((!item.feature.empty() && seen.count(item.feature)) || (!item.target.empty() && seen.count(item.target)))
        continue;
      if (!item.feature.empty()) seen.insert(item.feature);
      if (!item.target.empty()) seen.insert(item.target);
    }
    // The pre-configuration is asked about the first IndependentScaling element only. If it is not
    // available or does not show the feature, that element is left out.
    if (!scalingDropped && item.feature == "IndependentScaling") {
      scalingDropped = true;
      CPreConfigInfo* pre = context_.PreConfig();
      if (!pre || !pre->IsPreConfigShown(item.feature)) continue;
    }
    items.push_back(item);
  }
}

// Three features pass by name. Others need a GPD or PPD keyword, or a data type other than NODATA
// and TEMPORARY; a feature with none of these attributes is not shown.
bool CNodeItem_Favorite::IsShownFeature(const std::string& feature) {
  if (IsOneOf(feature, {"SeparatorLocations", "MixPageSize", "WarningDisplaying"})) return true;
  std::string value;
  if (FeatureAttribute(context_.data, feature, "*GPDKeywordMap:", value) ||
      FeatureAttribute(context_.data, feature, "*PPDKeywordMap:", value))
    return true;
  return FeatureAttribute(context_.data, feature, "*OEMDataType:", value) && value != "NODATA" && value != "TEMPORARY";
}

bool CNodeItem_Favorite::IsEncrypted(const std::string& feature) {
  std::string value;
  return FeatureAttribute(context_.data, feature, "*Security:", value) && value == "Encrypt";
}

// The mnemonic is removed after the text has been shaped for display, not before.
std::u16string CNodeItem_Favorite::Shape(const std::u16string& text, bool removeMnemonic) {
  const std::u16string shaped = MakeDisplayText(text);
  return removeMnemonic ? RemoveMnemonic(shaped) : shaped;
}

// The control's own FavoriteName wins over the feature's display name, and is passed over if its
// string cannot be loaded. On false the label is empty, and the callers leave their line empty
// too.
bool CNodeItem_Favorite::GetFeatureLabel(const std::string& feature, std::u16string& label) {
  label.clear();
  IDataMgr* data = context_.data;
  if (!data) return false;
  std::u16string libraries, text;
  LONG id = 0;
  if (!item_.control.empty() && LayoutResource(data, item_.control, "FavoriteName", libraries, id) &&
      data->LoadStringFromDlls(libraries, static_cast<UINT>(id), text)) {
    label = Shape(text);
    return true;
  }
  if (!feature.empty() && data->GetFeatureDisplayName(feature, text)) {
    label = Shape(text);
    return true;
  }
  return false;
}

// Looks under name_, not item_.control: for an element with a target that is the target or its
// *FavoriteID:, as CreateByInputType chose it.
std::u16string CNodeItem_Favorite::GroupText() {
  IDataMgr* data = context_.data;
  if (!data) return {};
  std::u16string libraries, text;
  LONG id = 0;
  for (const char* attribute : {"FavoriteName", "Name"})
    if (LayoutResource(data, name_, attribute, libraries, id) &&
        data->LoadStringFromDlls(libraries, static_cast<UINT>(id), text))
      return Shape(text);
  return {};
}

std::u16string CNodeItem_Favorite::OptionText(const std::string& feature, const std::u16string& option) {
  std::u16string name;
  if (!context_.data || !context_.data->GetOptionDisplayName(feature, WideToUtf8(option), name)) return {};
  return Shape(name);
}

// Call it once, after the text is complete, since a second call would add a second star. Text and
// flag change together, so a starred line also opens its parents.
void CNodeItem_Favorite::Mark(std::u16string& text) {
  text = u"*" + text;
  SetMarked(true);
}

void CNodeItem_Favorite::GetNodeText(std::u16string& text) { text = GroupText(); }

void CNodeItem_Favorite_Text::GetNodeText(std::u16string& text) {
  text.clear();
  std::u16string label, value;
  if (!GetFeatureLabel(item_.feature, label)) return;
  // Starts as true so that a missing cache gives no star.
  bool isDefault = true;
  if (cache_) cache_->GetValue(item_.feature, value, isDefault);
  // An encrypted setting is masked before its value becomes part of the line, so the plain text
  // does not reach the window. With label Copies and a changed value 3 the line reads "*Copies :
  // 3".
  text = label + u" : " + (IsEncrypted(item_.feature) ? MaskSecret(value) : value);
  if (!isDefault) Mark(text);
}

void CNodeItem_Favorite_PickOne::GetNodeText(std::u16string& text) {
  text.clear();
  std::u16string label, value;
  if (!GetFeatureLabel(item_.feature, label)) return;
  bool isDefault = true;
  if (cache_) cache_->GetValue(item_.feature, value, isDefault);
  std::u16string shown = OptionText(item_.feature, value);
  // For these paper sizes the option name "unknown" is replaced by a blank; other features show it
  // as it is.
  if (shown == u"unknown" && IsOneOf(item_.feature, {"PaperSize", "OutputPaperSize", "BookletOutputPaperSize",
                                                   "wmPreviewPaperSize", "SPPaperSize", "SPPaperSize2nd"}))
    shown.clear();
  text = label + u" : " + shown;
  if (!isDefault) Mark(text);
}

void CNodeItem_Favorite_Number::GetNodeText(std::u16string& text) {
  text.clear();
  std::u16string label;
  if (!GetFeatureLabel(item_.feature, label)) return;
  LONG value = 0;
  bool isDefault = true;
  std::u16string number;
  if (cache_ && cache_->GetIntValue(item_.feature, value, isDefault)) {
    std::string units;
    // Units comes from the live settings, which hold the favourite's values during the build, so
    // the number is formatted in the favourite's unit.
    if (context_.data) context_.data->GetValue("Units", units);
    number = FormatFavoriteNumber(item_.feature, FavoriteShownNumber(item_.feature, value, context_.data), units);
  }
  text = StripPlaceholders(label) + u" : " + number;
  if (!isDefault) Mark(text);
}

void CNodeItem_Favorite_Color::CreateChildren() {
  // A part has the same feature as the whole colour and reaches this class again through
  // CreateByFeature. Stopping here for parts 1 to 3 ends the recursion.
  if (part_ != 0) return;
  CFavNodeCreator creator(context_);
  const FavLayoutItem part{item_.type, item_.control, item_.feature, {}};
  for (int index : {1, 2, 3}) AddChild(creator.CreateNode(part, &index));
}

void CNodeItem_Favorite_Color::GetNodeText(std::u16string& text) {
  text.clear();
  // The whole colour shows just its name. It is marked in InsertTreeItem if one of its parts is.
  if (part_ == 0) {
    std::u16string name;
    if (context_.data && context_.data->GetFeatureDisplayName(item_.feature, name)) text = Shape(name);
    return;
  }
  LONG value = 0;
  bool isDefault = true;
  if (!cache_ || !cache_->GetIntValue(item_.feature, value, isDefault)) return;
  text = FormatColourPart(part_, value);
  const LONG fallback = static_cast<LONG>(StringToUInt(WideToUtf8(cache_->Store().GetDefaultValue(item_.feature))));
  // isDefault speaks for the whole colour, so the part is compared as well: if only green was
  // changed, only the green line gets a star.
  if (!isDefault && ColourPartDiffers(part_, value, fallback)) Mark(text);
}

void CNodeItem_Favorite_Font::CreateChildren() {
  if (part_ != 0) return;
  CFavNodeCreator creator(context_);
  const FavLayoutItem part{item_.type, item_.control, item_.feature, {}};
  // Shown in the order face, style, size, which is not the numeric order of the parts.
  for (int index : {1, 3, 2}) AddChild(creator.CreateNode(part, &index));
}

void CNodeItem_Favorite_Font::GetNodeText(std::u16string& text) {
  text.clear();
  IDataMgr* data = context_.data;
  if (part_ == 0) {
    std::u16string name;
    if (data && data->GetFeatureDisplayName(item_.feature, name)) text = Shape(name);
    return;
  }
  if (!cache_) return;
  std::string hex;
  bool isDefault = true;
  LOGFONTW font{}, fallback{};
  // The results of both reads can be ignored because ReadLogFont leaves a zeroed font on failure.
  // The star depends on comparing the fields of this part, not on isDefault, so a new face does
  // not star the size line.
  if (cache_->GetValueText(item_.feature, hex, isDefault)) ReadLogFont(hex, font);
  ReadLogFont(WideToUtf8(cache_->Store().GetDefaultValue(item_.feature)), fallback);
  bool differs = false;
  if (part_ == 1) {
    text = String(data, 20629) + u" : " + FaceName(font);
    differs = FaceName(font) != FaceName(fallback);
  } else if (part_ == 2) {
    text = String(data, 20630) + u" : " + Utf8ToWide(std::to_string(font.lfHeight));
    differs = font.lfHeight != fallback.lfHeight;
  } else {
    const UINT style = FontStyleStringId(font.lfWeight, font.lfItalic != 0);
    text = String(data, 20631) + u" : " + (style ? String(data, style) : std::u16string());
    // Italic is a byte, so both sides are reduced to yes or no; 1 and 255 count as equal.
    differs = font.lfWeight != fallback.lfWeight || (font.lfItalic != 0) != (fallback.lfItalic != 0);
  }
  if (differs) Mark(text);
}

void CNodeItem_Favorite_SeparatorLocations::GetNodeText(std::u16string& text) {
  text.clear();
  std::u16string name;
  if (!context_.data || !context_.data->GetFeatureDisplayName(item_.feature, name)) return;
  std::vector<LONG> values;
  // Reads SeparatorLocation01 to SeparatorLocation20. A name takes 19 characters and the closing
  // zero, which fits the buffer of 24. Positions that cannot be read are skipped.
  for (int i = 1; i <= 20; ++i) {
    char feature[24];
    std::snprintf(feature, sizeof(feature), "SeparatorLocation%02d", i);
    LONG v = 0;
    bool isDefault = true;
    if (cache_ && cache_->GetIntValue(feature, v, isDefault)) values.push_back(v);
  }
  const std::u16string list = FormatSeparatorLocations(values);
  text = Shape(name) + u" : " + list;
  // The star depends on the list having text, not on the defaults of the single positions.
  if (!list.empty()) Mark(text);
}

// Unlike the base class, this keeps a group that has no children, so the line for special pages
// appears even if the favourite has none.
bool CNodeItem_Favorite_SpecialPages::Init(CToolTip*) {
  std::u16string text;
  GetNodeText(text);
  SetText(text);
  const bool available = item_.feature.empty() || context_.modelFeatures.count(item_.feature) != 0;
  if (available) CreateChildren();
  return available;
}

// The returned pointers belong to the list model and may not outlast its next Parse or Clear. The
// page nodes therefore take their text at once, while Init runs.
std::vector<const CSPElement*> CNodeItem_Favorite_SpecialPages::LoadElements() {
  std::vector<const CSPElement*> out;
  IDataMgr* data = context_.data;
  if (!data) return out;
  const int key = 1;
  CSP_ListViewDisplayInfo* model = GetSPDisplayInfo(data, key);
  if (!model) return out;
  DWORD size = 0;
  // The first call passes no buffer and asks just for the size; the out-of-memory code 0x8007000E
  // is accepted like success if a size came back. On failure or an empty record the model is
  // cleared, so pages from an earlier load do not show up.
  const HRESULT asked = data->GetStoredSetting("SpecialPagesSummary", nullptr, &size);
  if ((SUCCEEDED(asked) || asked == static_cast<HRESULT>(0x8007000E)) && size > 0) {
    std::vector<uint8_t> bytes(size);
    if (FAILED(data->GetStoredSetting("SpecialPagesSummary", bytes.data(), &size)) || !model->Parse(data, bytes))
      model->Clear();
  } else {
    model->Clear();
  }
  for (const auto& element : model->Elements()) out.push_back(element.get());
  return out;
}

void CNodeItem_Favorite_SpecialPages::CreateChildren() {
  if (!group_) return;
  CFavNodeCreator creator(context_);
  // The group's name as target leads the creator back to this class, and the element passed along
  // makes the new node a single page, which creates no children.
  const FavLayoutItem item{item_.type, {}, {}, name_};
  for (const CSPElement* element : LoadElements()) AddChild(creator.CreateNode(item, nullptr, element));
}

void CNodeItem_Favorite_SpecialPages::GetNodeText(std::u16string& text) {
  if (group_) {
    text = GroupText();
    return;
  }
  IDataMgr* data = context_.data;
  text = element_->GetPageText(data) + u" : " + element_->GetKindText(data) + u" : " + element_->GetSettingsText(data);
  // A special page counts as a change by being there, so its mark opens the path although the line
  // has no star.
  SetMarked(true);
}

void CNodeItem_Favorite_MixPageSize::GetNodeText(std::u16string& text) {
  text.clear();
  std::u16string label;
  if (!GetFeatureLabel(item_.feature, label)) return;
  std::u16string paper;
  bool isDefault = true;
  // The value and the star both come from PaperSize, not from the node's own feature. The line
  // shows the size paired with it, or nothing after the colon if there is no pair.
  if (cache_) cache_->GetValue("PaperSize", paper, isDefault);
  text = label + u" : ";
  std::string paired;
  if (GetPairedPaperSize(WideToUtf8(paper), paired)) text += OptionText("PaperSize", Utf8ToWide(paired));
  if (!isDefault) Mark(text);
}

bool CNodeItem_Favorite_MarginsEntry::Init(CToolTip* toolTip) {
  std::string margins, perSize, own;
  bool isDefault = true;
  if (!cache_) return false;
  cache_->GetValueText("SpecifyMargins", margins, isDefault);
  cache_->GetValueText("SpecifyMarginsPaperSize", perSize, isDefault);
  cache_->GetValueText(item_.feature, own, isDefault);
  // The entry has no line if margins are off, if margins per paper size are off or if this slot is
  // not defined. isDefault is merely a required argument in these reads.
  if (margins == "Off" || perSize == "Off" || own == "NotDefined") return false;
  return CNodeItem_Favorite::Init(toolTip);
}

void CNodeItem_Favorite_MarginsEntry::GetNodeText(std::u16string& text) {
  std::u16string value;
  bool isDefault = true;
  if (cache_) cache_->GetValue(item_.feature, value, isDefault);
  // The line is the paper size's name alone, without a label.
  text = OptionText(item_.feature, value);
  if (text == u"unknown") text.clear();
  if (!isDefault) Mark(text);
}

bool CNodeItem_Favorite_MarginsEntryOtherSize::Init(CToolTip* toolTip) {
  std::string margins;
  bool isDefault = true;
  if (cache_) cache_->GetValueText("SpecifyMargins", margins, isDefault);
  if (margins == "Off") return false;
  return CNodeItem_Favorite::Init(toolTip);
}

void CNodeItem_Favorite_MarginsEntryOtherSize::GetNodeText(std::u16string& text) {
  std::string perSize;
  bool isDefault = true;
  if (cache_) cache_->GetValueText("SpecifyMarginsPaperSize", perSize, isDefault);
  std::u16string name;
  if (perSize == "On" && context_.data && context_.data->GetFeatureDisplayName("MarginsEntry_OtherSize", name)) {
    // Passing false keeps the mnemonic in the text, unlike the other lines.
    text = Shape(name, false);
    return;
  }
  text = GroupText();
}

void CNodeItem_Favorite_DelayedPrintTime::GetNodeText(std::u16string& text) {
  text.clear();
  std::u16string name;
  if (!context_.data || !context_.data->GetFeatureDisplayName(item_.feature, name)) return;
  LONG value = 0;
  bool isDefault = true;
  std::u16string time;
  if (cache_ && cache_->GetIntValue(item_.feature, value, isDefault)) time = FormatDelayedPrintTime(value);
  text = Shape(name) + u" : " + time;
  if (!isDefault) Mark(text);
}

void CNodeItem_Favorite_ProfileName::GetNodeText(std::u16string& text) {
  text.clear();
  std::u16string label, value;
  if (!GetFeatureLabel(item_.feature, label)) return;
  bool isDefault = true;
  if (cache_) cache_->GetValue(item_.feature, value, isDefault);
  std::u16string shown;
  if (value == u"FileName") {
    const char* file = item_.feature == "ProfileInputImage" ? "InputImageICCSetting" : "MonitorICCSetting";
    // For FileName the line shows the file setting instead of the option. This read also
    // overwrites isDefault, so the star then follows the file setting.
    if (cache_) cache_->GetValue(file, shown, isDefault);
  } else {
    shown = OptionText(item_.feature, value);
  }
  text = label + u" : " + shown;
  if (!isDefault) Mark(text);
}

void CNodeItem_Favorite_ImageOrder::GetNodeText(std::u16string& text) {
  text.clear();
  std::u16string label, value;
  if (!GetFeatureLabel(item_.feature, label)) return;
  // MultipleUp has its own flag, so a change to it does not star the image order.
  bool isDefault = true, upDefault = true;
  if (cache_) cache_->GetValue(item_.feature, value, isDefault);
  std::string multipleUp;
  if (cache_) cache_->GetValueText("MultipleUp", multipleUp, upDefault);
  std::u16string shown;
  if (multipleUp == "2Up" && value == u"Regular_Horz")
    shown = String(context_.data, 13423);
  else if (multipleUp == "2Up" && value == u"Converse_Horz")
    shown = String(context_.data, 13424);
  else
    shown = OptionText(item_.feature, value);
  text = label + u" : " + shown;
  if (!isDefault) Mark(text);
}

void CNodeItem_Favorite_HFFont::GetNodeText(std::u16string& text) {
  text.clear();
  std::u16string label, value;
  if (!GetFeatureLabel(item_.feature, label)) return;
  bool isDefault = true;
  if (cache_) cache_->GetValue(item_.feature, value, isDefault);
  const std::u16string none = String(context_.data, 20540);
  text = label + u" : " + (value.empty() ? none : value);
  // An empty font, or one equal to the text of string 20540, gets no star even if it differs from
  // the default.
  if (!value.empty() && value != none && !isDefault) Mark(text);
}

// ---- the creator ----

CNodeItem_Favorite* CFavNodeCreator::CreateNode(const FavLayoutItem& item, const int* part,
                                                const CSPElement* element) {
  // Elements without a line; AddChild and the tree's CreateChildren both accept null.
  // DLG_D048_EditSetting is the dialog that holds this tree, so the tree does not list itself.
  if (IsOneOf(item.target, {"DLG_D018_SaveSetting", "DLG_D019_LoadSetting", "DLG_D048_EditSetting",
                          "DLG_D058_SaveSetting"}) ||
      IsOneOf(item.control, {"CMB_T003_SelectFavoriteName", "TXT_T016_OutputBin"}))
    return nullptr;
  IDataMgr* data = context_.data;
  // The watermark elements need a watermark name in the live settings, which are the favourite's
  // during the build.
  if (item.target == "MN_SelectWatermark" || item.control == "ND_T014_OpenEditWatermark") {
    std::string name;
    if (!data || FAILED(data->GetValue("wmName", name)) || name.empty()) return nullptr;
  }
  if (item.control == "ND_T007_UseJobwarden_Favorite" && item.feature == "UseJobwarden" &&
      !OrlibLoader_IsAvailable())
    return nullptr;
  if (item.control == "ND_T007_CheckBufferSize_Favorite" && item.feature == "CheckBufferSize" &&
      IsWindowsVistaOrLater())
    return nullptr;
  // Special features go first. Otherwise their input type would give them a general node class.
  if (CNodeItem_Favorite* node = CreateByFeature(item, part, element)) return node;
  return CreateByInputType(item);
}

CNodeItem_Favorite* CFavNodeCreator::CreateByFeature(const FavLayoutItem& item, const int* part,
                                                     const CSPElement* element) {
  const std::string& f = item.feature;
  const std::string& name = item.control;
  // The first match wins, so the order matters where feature and target could both fit. Without a
  // part index the node stands for the whole colour or font.
  if (f == "wmColor") return new CNodeItem_Favorite_Color(context_, name, item, part ? *part : 0);
  if (f == "wmLogfont") return new CNodeItem_Favorite_Font(context_, name, item, part ? *part : 0);
  if (f == "DelayedPrintTime") return new CNodeItem_Favorite_DelayedPrintTime(context_, name, item);
  if (f == "SeparatorLocations") return new CNodeItem_Favorite_SeparatorLocations(context_, name, item);
  if (f == "OutputPaperSize") return new CNodeItem_Favorite_PickOne(context_, name, item);
  if (item.target == "TAB_T010_SpecialPages" || item.target == "DLG_D045_SpecialPages")
    return new CNodeItem_Favorite_SpecialPages(context_, item.target, item, element);
  if (f == "MixPageSize") return new CNodeItem_Favorite_MixPageSize(context_, name, item);
  // Matches MarginsEntry1_PaperSize to MarginsEntry6_PaperSize: 12 characters, a digit and 10 more
  // make 23. The length is tested first, which keeps f[12] in range. MarginsEntry7_PaperSize falls
  // through.
  if (f.size() == 23 && f.rfind("MarginsEntry", 0) == 0 && f[12] >= '1' && f[12] <= '6' &&
      f.compare(13, std::string::npos, "_PaperSize") == 0)
    return new CNodeItem_Favorite_MarginsEntry(context_, name, item);
  if (name == "ND_D071_Margins_PaperSize") return new CNodeItem_Favorite_MarginsEntryOtherSize(context_, name, item);
  if (f == "ProfileInputImage" || f == "ProfileMonitor") return new CNodeItem_Favorite_ProfileName(context_, name, item);
  if (f == "ImageOrder") return new CNodeItem_Favorite_ImageOrder(context_, name, item);
  if (f == "HFFont") return new CNodeItem_Favorite_HFFont(context_, name, item);
  return nullptr;
}

CNodeItem_Favorite* CFavNodeCreator::CreateByInputType(const FavLayoutItem& item) {
  IDataMgr* data = context_.data;
  if (!item.target.empty()) {
    // A *FavoriteID: on the target replaces it as the node's name, so children and group text are
    // then looked up under that element.
    std::string named = data ? LayoutAttr(data, "*FavoriteID:", item.target) : std::string();
    return new CNodeItem_Favorite(context_, named.empty() ? item.target : named, item);
  }
  if (item.feature.empty()) return new CNodeItem_Favorite(context_, item.control, item);
  std::string inputType;
  // A setting the description gives no input type is, to the device model, a
  // choice of its options (a list's type): shown as one, by the options'
  // names, not as text that would show the keyword.
  if (!FeatureAttribute(data, item.feature, "*InputType:", inputType) && data &&
      data->GetInputType(item.feature) == TVOT_COMBOBOX)
    inputType = "PickOne";
  // Integer and PickOne have classes of their own; other input types are shown as plain text.
  if (inputType == "Integer") return new CNodeItem_Favorite_Number(context_, item.control, item);
  if (inputType == "PickOne") return new CNodeItem_Favorite_PickOne(context_, item.control, item);
  return new CNodeItem_Favorite_Text(context_, item.control, item);
}

// ---- the tree view ----

CTreeView_Favorite::CTreeView_Favorite(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                                       CFavoriteDataCache* cache)
    : CTreeView(owner, data, dialog, name, kSuffixLabel), cache_(cache) {
  context_.owner = owner;
  context_.data = data;
  context_.dialog = dialog;
  context_.cache = cache;
}

// The nodes refer to context_, a member that is gone by the time the base destructor runs, so they
// are deleted here. The body stands in this file because context_ owns a CPreConfigInfo, which the
// header only declares.
CTreeView_Favorite::~CTreeView_Favorite() { DeleteChildren(); }

bool CTreeView_Favorite::Init(CToolTip*) {
  treeWindow_ = window_;
  context_.tree = window_;
  return window_ != nullptr && cache_ != nullptr;
}

int CTreeView_Favorite::OnInit(CMsgInfo& message) {
  if (labelWindow_) SetWindowTextW(labelWindow_, GetLabelText().c_str());
  return Update(message);
}

// Also records the name, so a second call for the same favourite returns 0 and whoever gets 1 has
// to rebuild. With no name selected it returns 1 each time. Changed values under the same name do
// not cause a rebuild.
int CTreeView_Favorite::RefreshInfo() {
  FavoriteEntry* entry = cache_ ? cache_->Selected() : nullptr;
  const std::u16string name = entry ? entry->name : std::u16string();
  if (!name.empty() && name == name_shown_) return 0;
  name_shown_ = name;
  return 1;
}

int CTreeView_Favorite::Update(CMsgInfo&) {
  if (RefreshInfo() == 0) return 0;
  Build();
  return 0;
}

// The steps depend on their order: back up, write the favourite's values, list the model's
// features, then create nodes. Features listed before the writes would reflect the user's current
// settings.
void CTreeView_Favorite::Build() {
  if (!data_ || !cache_) return;
  CUICmd_SettingsBackup backup(data_);
  backup.Execute();
  // Restored however the build ends.
  struct Restore {
    // Declared after the backup and so destroyed before it, which keeps the reference valid when
    // Restore runs, also when an exception leaves the build.
    CUICmd_SettingsBackup& backup;
    ~Restore() { backup.Restore(); }
  } restore{backup};

  for (const std::string& feature : cache_->Store().GetFeatureList()) {
    std::u16string value;
    bool isDefault = true;
    if (cache_->GetValue(feature, value, isDefault)) data_->SetSettingW(feature, value);
  }
  context_.modelFeatures.clear();
  std::vector<std::string> features;
  // If the listing fails the set stays empty, and settings that are checked against it get no
  // line.
  if (SUCCEEDED(data_->EnumFeatures(features))) context_.modelFeatures.insert(features.begin(), features.end());

  DeleteChildren();
  if (window_) SendMessageW(window_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  CreateChildren();
  if (children_.empty()) SetState(kStateHidden, nullptr);
  // Insertion starts when the nodes are complete, because InsertTreeItem reads the marks of the
  // children.
  for (CNodeItem* child : children_) child->InsertTreeItem(TVI_ROOT);
  if (window_) {
    // Expanding marked branches can scroll the view, so the first root item is brought back to the
    // top.
    const LRESULT root = SendMessageW(window_, TVM_GETNEXTITEM, TVGN_ROOT, 0);
    if (root) SendMessageW(window_, TVM_SELECTITEM, TVGN_FIRSTVISIBLE, root);
  }
}

void CTreeView_Favorite::CreateChildren() {
  std::list<std::string> tabs;
  try {
    if (!data_ || !data_->EnumLayoutChildren("DOCPROP", tabs)) return;
  } catch (const std::invalid_argument&) {
    return;
  }
  CFavNodeCreator creator(context_);
  for (const std::string& tab : tabs) {
    // The tab is passed as target with no control or feature, so it becomes a group, or the
    // special pages node for TAB_T010_SpecialPages.
    CNodeItem_Favorite* node = creator.CreateNode(FavLayoutItem{kTypeTab, {}, {}, tab});
    if (!node) continue;
    if (node->Init(nullptr))
      children_.push_back(node);
    else
      delete node;
  }
}

CCtrlBase* CreateFavoriteTreeView(CCtrCreator& creator, const std::string& name, HWND dialog,
                                  const std::string& dialogName, void* dialogInfo) {
  // The check of both names guards the cast below: dialogInfo is taken to be a CFavoriteDataCache
  // only for this dialog. The view borrows the cache and does not delete it.
  if (name != "TV_D048_FavoriteTreeView" || dialogName != "DLG_D048_EditSetting" || !dialogInfo) return nullptr;
  return new CTreeView_Favorite(creator.GetOwner(), creator.GetDataMgr(), dialog, name,
                                static_cast<CFavoriteDataCache*>(dialogInfo));
}

}  // namespace Qvpf
