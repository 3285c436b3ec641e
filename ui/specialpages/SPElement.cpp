/*
 * Renders special-pages elements as list texts and tells whether two of them differ. The base
 * class supplies the shared parts: PaperText joins size, colour and type, InserterText can stand
 * in for it on covers and inserts, and BaseDiffers compares the paper fields. The subclasses put
 * their own lead-in before these, such as a sheet count or a duplex name. Names are fetched from
 * the data manager at each call and not cached; a null manager or a failed lookup gives empty
 * text. The list model groups exceptions by their settings text, so a change of wording here can
 * change which exceptions merge.
 */
#include "SPElement.h"

#include <cstdio>
#include <cstdlib>

#include "util/StringUtil.h"

namespace Qvpf {
namespace {

// Widens byte by byte, which is right only for ASCII input such as the digits and signs made by
// to_string and snprintf.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string Decimal(long long value) { return Ascii(std::to_string(value)); }

// A failed load clears whatever was written to text, so callers can join the result without a test
// of their own.
std::u16string Text(IDataMgr* data, UINT id) {
  std::u16string text;
  if (data == nullptr || !data->LoadString(id, text)) text.clear();
  return text;
}

std::u16string OptionName(IDataMgr* data, const std::string& feature, const std::string& option) {
  std::u16string name;
  if (data == nullptr || !data->GetOptionDisplayName(feature, option, name)) name.clear();
  return name;
}

std::u16string FeatureName(IDataMgr* data, const std::string& feature) {
  std::u16string name;
  if (data == nullptr || !data->GetFeatureDisplayName(feature, name)) name.clear();
  return name;
}

// Swaps the decimal point for the separator. A text without a point, such as "612", stays as it
// is.
void ReplaceFirst(std::u16string& text, const std::u16string& separator) {
  size_t at = text.find(u'.');
  if (at != std::u16string::npos) text.replace(at, 1, separator);
}

// snprintf stops at the buffer's size and terminates the text, so an overlong number would be cut
// short, not written past the end.
std::u16string FormatNumber(const char* format, double value, const std::u16string& separator) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, value);
  std::u16string text = Ascii(buffer);
  ReplaceFirst(text, separator);
  return text;
}

// Tenths of a millimetre to hundredths of an inch, rounded half away from 0.
int64_t ToHundredthsOfInch(int32_t tenths) {
  // Widening to 64 bits first gives even the smallest int32 value a magnitude, and keeps the
  // product with 1000 from overflowing.
  int64_t magnitude = std::llabs(static_cast<int64_t>(tenths));
  // 254 tenths of a millimetre make an inch, so the division gives thousandths, and adding 5
  // before dividing by 10 rounds to hundredths. 2159 gives 8500, then 8505 / 10 = 850, which is
  // shown as 8.50.
  int64_t result = (magnitude * 1000 / 254 + 5) / 10;
  return tenths < 0 ? -result : result;
}

}  // namespace

// The custom length comes before the width here, while FormatCustomSizeText takes the width first.
// Both are int32_t, so the compiler does not catch a swap.
CSPElement::CSPElement(std::string paperSize, std::string paperColor, std::string paperType, std::string units,
                       int32_t customLength, int32_t customWidth, int32_t kind, int32_t state)
    : paperSize_(std::move(paperSize)),
      paperColor_(std::move(paperColor)),
      paperType_(std::move(paperType)),
      units_(std::move(units)),
      customLength_(customLength),
      customWidth_(customWidth),
      kind_(kind),
      state_(state) {}

std::u16string CSPElement::GetPageText(IDataMgr*) const { return {}; }
std::u16string CSPElement::GetKindText(IDataMgr*) const { return {}; }
std::u16string CSPElement::GetSettingsText(IDataMgr*) const { return {}; }

// The keyword "SpecifySize" has its dimensions written out; other sizes use their display name.
// The parts are joined even when one is empty, so the two commas are always there.
std::u16string CSPElement::PaperText(IDataMgr* data) const {
  std::u16string size = paperSize_ == "SpecifySize"
                            ? FormatCustomSizeText(*this, customWidth_, customLength_, units_, data)
                            : OptionName(data, "SPPaperSize", paperSize_);
  std::u16string color;
  // A substring test, so numbered keywords such as "Custom1" get the prefix too: with the name
  // "Blue" the text becomes "Custom: Blue".
  if (paperColor_.find("Custom") != std::string::npos) color = Text(data, kSPStrCustomColor);
  color += OptionName(data, "SPPaperColor", paperColor_);
  std::u16string type;
  if (paperType_.find("Custom") != std::string::npos) type = Text(data, kSPStrCustomType);
  type += OptionName(data, "SPPaperType", paperType_);
  type += GetTabNumberSuffix(*this, data);
  return size + u", " + color + u", " + type;
}

// An empty result tells the caller to show the paper instead. That also happens when the feature
// is visible but its name cannot be looked up.
std::u16string CSPElement::InserterText(IDataMgr* data, const std::string& inserter) const {
  if (data == nullptr || inserter != "On" || data->GetFeatureAction("SPTray8Inserter") == kSPActionHidden) return {};
  return FeatureName(data, "SPTray8Inserter");
}

// The type is compared first, so elements of different kinds differ even on equal paper. The
// custom size counts although paperSize_ may not be "SpecifySize". state_ is left out, so
// selecting an element is no difference.
bool CSPElement::BaseDiffers(const CSPElement& other) const {
  return other.GetType() != GetType() || other.GetPaperSize() != paperSize_ || other.GetPaperColor() != paperColor_ ||
         other.GetPaperType() != paperType_ || other.GetUnits() != units_ ||
         other.GetCustomLength() != customLength_ || other.GetCustomWidth() != customWidth_;
}

CSP_CoverElement::CSP_CoverElement(std::string coverOption, std::string paperSize, std::string paperColor,
                                   std::string paperType, std::string printingOption, std::string tray8Inserter,
                                   std::string units, int32_t customLength, int32_t customWidth, int32_t kind,
                                   int32_t state)
    : CSPElement(std::move(paperSize), std::move(paperColor), std::move(paperType), std::move(units), customLength,
                 customWidth, kind, state),
      coverOption_(std::move(coverOption)),
      printingOption_(std::move(printingOption)),
      tray8Inserter_(std::move(tray8Inserter)) {}

// A kind other than the front cover's is named as a back cover.
std::u16string CSP_CoverElement::GetPageText(IDataMgr* data) const {
  return Text(data, kind_ == kSPKindFrontCover ? kSPStrFrontCover : kSPStrBackCover);
}

std::u16string CSP_CoverElement::GetKindText(IDataMgr* data) const { return Text(data, kSPStrCoverKind); }

std::u16string CSP_CoverElement::GetSettingsText(IDataMgr* data) const {
  std::u16string inserter = InserterText(data, tray8Inserter_);
  // Back covers name their printing option through the front feature too.
  return OptionName(data, "CoverPrintingOptions", printingOption_) + u"; " +
         (inserter.empty() ? PaperText(data) : inserter);
}

// Reads the other element through virtual getters, so no cast is needed: a kind without such an
// option answers with the base's empty string.
bool CSP_CoverElement::DiffersFrom(const CSPElement* other) const {
  return other == nullptr || BaseDiffers(*other) || other->GetCoverOption() != coverOption_ ||
         other->GetPrintingOption() != printingOption_ || other->GetTray8Inserter() != tray8Inserter_;
}

CSP_InsertElement::CSP_InsertElement(std::string insertOption, std::string paperSize, std::string paperColor,
                                     std::string paperType, std::string tray8Inserter, std::string units,
                                     int32_t quantity, int32_t page, int32_t customLength, int32_t customWidth,
                                     int32_t state)
    : CSPElement(std::move(paperSize), std::move(paperColor), std::move(paperType), std::move(units), customLength,
                 customWidth, kSPKindInsert, state),
      insertOption_(std::move(insertOption)),
      tray8Inserter_(std::move(tray8Inserter)),
      quantity_(quantity),
      page_(page) {}

// Page 0 stands for sheets before the first page and shows the name of the "Before" option. The
// list model also compares this text to find inserts at one place.
std::u16string CSP_InsertElement::GetPageText(IDataMgr* data) const {
  return page_ >= 1 ? Decimal(page_) : OptionName(data, "InsertOptions", "Before");
}

std::u16string CSP_InsertElement::GetKindText(IDataMgr* data) const { return Text(data, kSPStrInsertKind); }

std::u16string CSP_InsertElement::GetSettingsText(IDataMgr* data) const {
  std::u16string inserter = InserterText(data, tray8Inserter_);
  return Text(data, kSPStrQuantity) + Decimal(quantity_) + u"; " + (inserter.empty() ? PaperText(data) : inserter);
}

bool CSP_InsertElement::DiffersFrom(const CSPElement* other) const {
  return other == nullptr || BaseDiffers(*other) || other->GetInsertOption() != insertOption_ ||
         other->GetTray8Inserter() != tray8Inserter_ || other->GetQuantity() != quantity_ ||
         other->GetPage() != page_;
}

CSP_ExceptionElement::CSP_ExceptionElement(std::string paperSize, std::string paperColor, std::string paperType,
                                           std::string units, int32_t customLength, int32_t customWidth,
                                           int32_t state)
    : CSPElement(std::move(paperSize), std::move(paperColor), std::move(paperType), std::move(units), customLength,
                 customWidth, kSPKindException, state) {}

std::u16string CSP_ExceptionElement::GetPageText(IDataMgr*) const {
  // The end page appears only when it is larger: 7 to 9 gives "7-9", 7 to 7 gives "7", and a
  // reversed 9 to 7 gives "9".
  std::u16string text = Decimal(fromPage_);
  if (fromPage_ < toPage_) text += u"-" + Decimal(toPage_);
  return text;
}

std::u16string CSP_ExceptionElement::GetKindText(IDataMgr* data) const { return Text(data, kSPStrExceptionKind); }

std::u16string CSP_ExceptionElement::GetSettingsText(IDataMgr* data) const {
  std::u16string text;
  // The duplex name is part of the text by which the list model groups exceptions, so equal paper
  // with another duplex setting stays a separate group.
  if (duplex_ != "None") text = OptionName(data, "ExceptionDuplex", duplex_) + u"; ";
  return text + PaperText(data);
}

bool CSP_ExceptionElement::DiffersFrom(const CSPElement* other) const {
  return other == nullptr || BaseDiffers(*other) || other->GetDuplex() != duplex_ ||
         other->GetFromPage() != fromPage_ || other->GetToPage() != toPage_;
}

std::u16string FormatCustomSizeText(const CSPElement&, int32_t width, int32_t length, const std::string& units,
                                    IDataMgr* data) {
  std::u16string separator;
  if (data == nullptr || FAILED(data->GetSettingW("DecimalComma", separator))) separator.clear();
  // A missing or empty setting falls back to the point, so that the decimals never run into the
  // whole number.
  if (separator.empty()) separator = u".";
  const char* format;
  const char16_t* unitText;
  double divisor;
  double w, l;
  if (units == "Millimeter") {
    // Sizes are held in tenths of a millimetre, so dividing by 10 is exact to the one decimal
    // shown: 2159 gives 215.9.
    format = "%.1f", unitText = u"mm", divisor = 10;
    w = width, l = length;
  } else if (units == "Inches") {
    format = "%.2f", unitText = u"Inches", divisor = 100;
    w = static_cast<double>(ToHundredthsOfInch(width)), l = static_cast<double>(ToHundredthsOfInch(length));
  } else if (units == "Point") {
    // MetricToPoints already yields whole points, hence no decimals and no scaling: 2159 by 2794
    // gives "612 x 792 Points".
    format = "%.0f", unitText = u"Points", divisor = 1;
    w = MetricToPoints(width), l = MetricToPoints(length);
  } else {
    return {};
  }
  std::u16string text = FormatNumber(format, w / divisor, separator) + u" x " +
                        FormatNumber(format, l / divisor, separator) + u" " + unitText;
  size_t last = text.rfind(u'.');
  if (last != std::u16string::npos) text.replace(last, 1, separator);
  return text;
}

std::u16string GetTabNumberSuffix(const CSPElement& element, IDataMgr* data) {
  static const char* const kTabs[] = {"Tab1", "Tab2", "Tab3", "Tab4", "Tab1Exception", "Tab2Exception"};
  std::string type = element.GetPaperType();
  bool tab = false;
  // Compares whole keywords, so a type that merely begins with "Tab1" gets no number.
  for (const char* name : kTabs) tab = tab || type == name;
  // Must stay ahead of the reads below, which use data without a further check.
  if (!tab || data == nullptr) return {};
  LONG number = 0;
  // A failed read still gives a suffix, with the number 0.
  if (FAILED(data->GetSettingInt("NumberInSequence", number))) number = 0;
  return FeatureName(data, "Parentheses_Left") + Decimal(number) + FeatureName(data, "Parentheses_Right");
}

}  // namespace Qvpf
