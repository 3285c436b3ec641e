/*
 * Translates special-page elements to the fixed-size binary record and parsed entries back to
 * elements. SPCodeMaps::Fill has to run first: it collects the numeric code of each offered
 * option, and both directions look up their keywords in those maps. BuildSpecialPagesSummary walks
 * the list, picks a writer by element type and places the records one after another, while
 * MakeElementFromEntry does the reverse for a single entry. The codes read from a device
 * description are kept in a memo shared by all map objects, so a later Fill can reuse them.
 */
#include "SPRecord.h"

#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include "description/DescriptionMemo.h"

#include "util/StringUtil.h"

namespace Qvpf {
namespace {

// Ties a feature to the map that receives its codes. Paper sizes need their own marker because
// their codes are 16 bits wide and live outside the array of 8-bit maps.
struct FeatureMap {
  const char* feature;
  int map;  // SPCodeMaps::Map, or -1 for the paper-size map
};

// Order matters in two ways. Features that share a map are filled in this order, so a later
// feature replaces the keyword of an equal code. The position here is also the index into
// KeptCodes.
constexpr FeatureMap kCodedFeatures[] = {
    {"CoverOptions", SPCodeMaps::kCover},
    {"SPPaperSize", -1},
    {"SPPaperSize2nd", -1},
    {"SPPaperColor", SPCodeMaps::kPaperColor},
    {"SPPaperColor2nd", SPCodeMaps::kPaperColor},
    {"SPPaperType", SPCodeMaps::kPaperType},
    {"SPPaperType2nd", SPCodeMaps::kPaperType},
    {"CoverPrintingOptions", SPCodeMaps::kPrinting},
    {"BackCoverPrintingOptions", SPCodeMaps::kPrinting},
    {"InsertOptions", SPCodeMaps::kInsert},
    {"ExceptionDuplex", SPCodeMaps::kDuplex},
    {"SPTray8Inserter", SPCodeMaps::kTray8},
    {"SPTray8Inserter2nd", SPCodeMaps::kTray8},
    {"Units", SPCodeMaps::kUnits},
};

// Leading decimal digits; none gives 0. Wider values are cut by the caller.
uint32_t LeadingDecimal(const std::string& text) {
  uint32_t value = 0;
  // Reading stops at the first other character, so "2x" gives 2, and "256" goes through 2 and 25
  // to 256. A leading sign or space gives 0.
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

// Only the low byte is kept.
void Put8(uint8_t* out, uint32_t offset, uint32_t value) { out[offset] = static_cast<uint8_t>(value); }
// Stores the low byte first and drops everything above 16 bits: 2794 is 0x0AEA and is stored as EA
// 0A, while 70000 is 0x11170 and is stored as 70 11, which reads back as 4464.
void Put16(uint8_t* out, uint32_t offset, uint32_t value) {
  out[offset] = static_cast<uint8_t>(value);
  out[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// The codes of the coded features' options (from their "*Value:" texts;
// none for an option without one), in the order a manager offered them when
// they were read. The options offered are still asked each fill: only a
// list equal to the kept one takes the kept codes.
struct KeptFeature {
  // The two vectors run in parallel: codes[j] belongs to options[j].
  std::vector<std::string> options;
  std::vector<std::optional<uint32_t>> codes;
};
using KeptCodes = std::array<KeptFeature, std::size(kCodedFeatures)>;

std::optional<uint32_t> ReadCode(IDataMgr* data, const char* feature, const std::string& option) {
  std::vector<std::string> values;
  // Only S_OK counts, so another success code such as S_FALSE also means no code. A text that is
  // present but has no leading digits gives code 0, which is different from having none.
  if (data->GetOptionAttributeList(feature, option, "*Value:", values) != S_OK || values.empty()) return std::nullopt;
  return LeadingDecimal(values.front());
}

}  // namespace

void SPCodeMaps::Fill(IDataMgr* data) {
  if (data == nullptr) return;
  // The codes follow from the description alone: the list is loaded on
  // every change of the tab, so they are read once a description.
  static CDescriptionMemo<KeptCodes> memo("ui special-page codes");
  // Without a manager or a description there is nothing to key the memo by, so the codes are read
  // again on each call and not kept.
  IDeviceModelMgr* manager = data->GetDeviceModelMgr();
  CDeviceDescription_PlugIn* description = manager ? manager->GetDeviceDescription() : nullptr;
  const std::shared_ptr<const KeptCodes> kept = description ? memo.Find(*description) : nullptr;
  // Non-null only when nothing was kept for this description. It then collects what this pass
  // reads, so a kept entry is never rewritten, even when a feature now offers other options.
  auto read = kept ? nullptr : std::make_shared<KeptCodes>();
  for (size_t i = 0; i < std::size(kCodedFeatures); ++i) {
    const FeatureMap& entry = kCodedFeatures[i];
    std::vector<std::string> options;
    // A feature that can't be enumerated keeps an empty entry. If it offers options later, the
    // lists differ and its codes are read directly.
    if (FAILED(data->EnumOptions(entry.feature, options, 0))) continue;
    // The whole list is compared, order included, because the kept codes are found by position.
    const KeptFeature* same = kept && (*kept)[i].options == options ? &(*kept)[i] : nullptr;
    for (size_t j = 0; j < options.size(); ++j) {
      const std::optional<uint32_t> code = same ? same->codes[j] : ReadCode(data, entry.feature, options[j]);
      // Pushed before the test for a missing code; skipping the empty ones would shift later codes
      // onto the wrong options.
      if (read) (*read)[i].codes.push_back(code);
      if (!code) continue;
      if (entry.map < 0)
        SetPaperSize(static_cast<uint16_t>(*code), options[j]);
      else
        Set(static_cast<Map>(entry.map), static_cast<uint8_t>(*code), options[j]);
    }
    // The options are moved only after the loop, which still reads them by index.
    if (read) (*read)[i].options = std::move(options);
  }
  if (read && description) memo.Keep(*description, std::move(read));
}

// The maps run from code to keyword, so this is a linear search. A result of 0 is ambiguous: it
// can be a real code or mean that the keyword has none, for example because a later option took
// its code.
uint8_t SPCodeMaps::Code(Map map, const std::string& keyword) const {
  for (const auto& [code, name] : maps_[map])
    if (name == keyword) return code;
  return 0;
}

// Codes are searched in signed order: 65535 is stored as -1 and comes before 9. The cast on return
// restores the unsigned value.
uint16_t SPCodeMaps::PaperSizeCode(const std::string& keyword) const {
  for (const auto& [code, name] : paperSizes_)
    if (name == keyword) return static_cast<uint16_t>(code);
  return 0;
}

std::string SPCodeMaps::Keyword(Map map, uint8_t code) const {
  auto found = maps_[map].find(code);
  return found == maps_[map].end() ? std::string() : found->second;
}

std::string SPCodeMaps::PaperSizeKeyword(uint16_t code) const {
  // The key needs the same signed conversion as in SetPaperSize, or codes from 32768 up would not
  // be found.
  auto found = paperSizes_.find(static_cast<int16_t>(code));
  return found == paperSizes_.end() ? std::string() : found->second;
}

bool WriteCoverRecord(uint8_t* out, const CSPElement& element, const SPCodeMaps& codes) {
  using namespace sprec::cover;
  // Any type other than the front cover is written as a back cover, so callers must pass covers
  // only.
  Put8(out, kKind, element.GetType() == kSPKindFrontCover ? kSPFrontCover : kSPBackCover);
  Put8(out, kLength, kSize);
  Put8(out, kCoverOption, codes.Code(SPCodeMaps::kCover, element.GetCoverOption()));
  Put16(out, kPaperSize, codes.PaperSizeCode(element.GetPaperSize()));
  Put8(out, kPaperColor, codes.Code(SPCodeMaps::kPaperColor, element.GetPaperColor()));
  Put8(out, kPaperType, codes.Code(SPCodeMaps::kPaperType, element.GetPaperType()));
  // Front and back printing options share one map.
  Put8(out, kPrintingOption, codes.Code(SPCodeMaps::kPrinting, element.GetPrintingOption()));
  Put8(out, kTray8, codes.Code(SPCodeMaps::kTray8, element.GetTray8Inserter()));
  Put8(out, kUnits, codes.Code(SPCodeMaps::kUnits, element.GetUnits()));
  // Lengths are cut to their low 16 bits, so a larger value does not survive the round trip.
  Put16(out, kCustomLength, static_cast<uint32_t>(element.GetCustomLength()));
  Put16(out, kCustomWidth, static_cast<uint32_t>(element.GetCustomWidth()));
  return true;
}

bool WriteInsertRecord(uint8_t* out, const CSPElement& element, const SPCodeMaps& codes) {
  using namespace sprec::insert;
  Put8(out, kKind, kSPInsert);
  Put8(out, kLength, kSize);
  Put8(out, kInsertOption, codes.Code(SPCodeMaps::kInsert, element.GetInsertOption()));
  Put16(out, kPaperSize, codes.PaperSizeCode(element.GetPaperSize()));
  Put8(out, kPaperColor, codes.Code(SPCodeMaps::kPaperColor, element.GetPaperColor()));
  Put8(out, kPaperType, codes.Code(SPCodeMaps::kPaperType, element.GetPaperType()));
  Put8(out, kTray8, codes.Code(SPCodeMaps::kTray8, element.GetTray8Inserter()));
  Put8(out, kUnits, codes.Code(SPCodeMaps::kUnits, element.GetUnits()));
  // Quantity and page are cut to 16 bits like the lengths.
  Put16(out, kQuantity, static_cast<uint32_t>(element.GetQuantity()));
  Put16(out, kPage, static_cast<uint32_t>(element.GetPage()));
  Put16(out, kCustomLength, static_cast<uint32_t>(element.GetCustomLength()));
  Put16(out, kCustomWidth, static_cast<uint32_t>(element.GetCustomWidth()));
  return true;
}

// An exception carries a duplex code and a page range, but neither an option code nor an inserter.
bool WriteExceptionRecord(uint8_t* out, const CSPElement& element, const SPCodeMaps& codes) {
  using namespace sprec::exception;
  Put8(out, kKind, kSPException);
  Put8(out, kLength, kSize);
  Put16(out, kPaperSize, codes.PaperSizeCode(element.GetPaperSize()));
  Put8(out, kPaperColor, codes.Code(SPCodeMaps::kPaperColor, element.GetPaperColor()));
  Put8(out, kPaperType, codes.Code(SPCodeMaps::kPaperType, element.GetPaperType()));
  Put8(out, kDuplex, codes.Code(SPCodeMaps::kDuplex, element.GetDuplex()));
  Put8(out, kUnits, codes.Code(SPCodeMaps::kUnits, element.GetUnits()));
  Put16(out, kFirstPage, static_cast<uint32_t>(element.GetFromPage()));
  Put16(out, kLastPage, static_cast<uint32_t>(element.GetToPage()));
  Put16(out, kCustomLength, static_cast<uint32_t>(element.GetCustomLength()));
  Put16(out, kCustomWidth, static_cast<uint32_t>(element.GetCustomWidth()));
  return true;
}

std::vector<uint8_t> BuildSpecialPagesSummary(const std::vector<const CSPElement*>& elements,
                                              const SPCodeMaps& codes) {
  // Starting from zeros leaves every byte after the terminator defined.
  std::vector<uint8_t> image(kSPRecordBufferSize, 0);
  uint32_t position = sprec::kHeadSize;
  uint32_t written = 0;
  // Null elements and unknown types are skipped without taking room or being counted. A cover, an
  // insert and an exception start at 4, 18 and 35, and the terminator lands at 51.
  for (const CSPElement* element : elements) {
    if (element == nullptr) continue;
    uint32_t size;
    bool (*writer)(uint8_t*, const CSPElement&, const SPCodeMaps&);
    switch (element->GetType()) {
      case kSPKindFrontCover:
      case kSPKindBackCover: size = kSPCoverRecordSize, writer = WriteCoverRecord; break;
      case kSPKindInsert: size = kSPInsertRecordSize, writer = WriteInsertRecord; break;
      case kSPKindException: size = kSPExceptionRecordSize, writer = WriteExceptionRecord; break;
      default: continue;
    }
    // Room for the record and the terminator after it.
    if (position + size + 1 > kSPRecordBufferSize) break;
    writer(image.data() + position, *element, codes);
    position += size;
    ++written;
  }
  // The room test reserved this byte for each record written, so the index stays inside the buffer
  // even when it is full.
  image[position] = kSPEnd;
  // The head counts the elements of the list, which are the records
  // written as long as the model's limits hold.
  uint32_t count = written;
  // The count goes in low byte first: 502 is 0x1F6 and is stored as F6 01 00 00.
  for (uint32_t i = 0; i < 4; ++i) image[i] = static_cast<uint8_t>(count >> (8 * i));
  return image;
}

std::unique_ptr<CSPElement> MakeElementFromEntry(const SPDisplayEntry& entry, const SPCodeMaps& codes) {
  // The kind decides which member of the entry is read. A code without a keyword becomes an empty
  // string and does not make the call fail.
  switch (entry.kind) {
    case kSPFrontCover:
    case kSPBackCover: {
      const SPCoverEntry& e = entry.cover;
      // The record holds no selection state, so new elements start as not selected.
      return std::make_unique<CSP_CoverElement>(
          codes.Keyword(SPCodeMaps::kCover, e.coverOption), codes.PaperSizeKeyword(e.paperSize),
          codes.Keyword(SPCodeMaps::kPaperColor, e.paperColor), codes.Keyword(SPCodeMaps::kPaperType, e.paperType),
          codes.Keyword(SPCodeMaps::kPrinting, e.printingOption),
          codes.Keyword(SPCodeMaps::kTray8, static_cast<uint8_t>(e.tray8Inserter)),
          codes.Keyword(SPCodeMaps::kUnits, e.units), e.customLength, e.customWidth, e.kind, kSPNotSelected);
    }
    case kSPInsert: {
      const SPInsertEntry& e = entry.insert;
      return std::make_unique<CSP_InsertElement>(
          codes.Keyword(SPCodeMaps::kInsert, e.insertOption), codes.PaperSizeKeyword(e.paperSize),
          codes.Keyword(SPCodeMaps::kPaperColor, e.paperColor), codes.Keyword(SPCodeMaps::kPaperType, e.paperType),
          codes.Keyword(SPCodeMaps::kTray8, static_cast<uint8_t>(e.tray8Inserter)),
          codes.Keyword(SPCodeMaps::kUnits, e.units), e.quantity, e.page, e.customLength, e.customWidth,
          kSPNotSelected);
    }
    case kSPException: {
      const SPExceptionEntry& e = entry.exception;
      auto element = std::make_unique<CSP_ExceptionElement>(
          codes.PaperSizeKeyword(e.paperSize), codes.Keyword(SPCodeMaps::kPaperColor, e.paperColor),
          codes.Keyword(SPCodeMaps::kPaperType, e.paperType), codes.Keyword(SPCodeMaps::kUnits, e.units),
          e.customLength, e.customWidth, kSPNotSelected);
      // Duplex and the page range are not constructor arguments, so they are set before the
      // element is handed out.
      element->SetDuplex(codes.Keyword(SPCodeMaps::kDuplex, e.duplex));
      element->SetFromPage(e.firstPage);
      element->SetToPage(e.lastPage);
      return element;
    }
    default: return nullptr;
  }
}

}  // namespace Qvpf
