// The "SpecialPagesSummary" record written from the special-page elements,
// and the option codes it stores instead of keywords. The record is read
// back by ParseSpecialPagesSummary (shared/PagesSummaryRecord.h), the same
// reader the render side uses.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/IDataMgr.h"
#include "SPElement.h"
#include "shared/PagesSummaryRecord.h"

namespace Qvpf {

// Field offsets of the stored records; every number little-endian.
namespace sprec {
constexpr uint32_t kHeadSize = 4;
namespace cover {
constexpr uint32_t kKind = 0, kLength = 1, kCoverOption = 2, kPaperSize = 3, kPaperColor = 5, kPaperType = 6,
                   kPrintingOption = 7, kTray8 = 8, kUnits = 9, kCustomLength = 10, kCustomWidth = 12, kSize = 14;
}
namespace insert {
constexpr uint32_t kKind = 0, kLength = 1, kInsertOption = 2, kPaperSize = 3, kPaperColor = 5, kPaperType = 6,
                   kTray8 = 7, kUnits = 8, kQuantity = 9, kPage = 11, kCustomLength = 13, kCustomWidth = 15,
                   kSize = 17;
}
namespace exception {
constexpr uint32_t kKind = 0, kLength = 1, kPaperSize = 2, kPaperColor = 4, kPaperType = 5, kDuplex = 6, kUnits = 7,
                   kFirstPage = 8, kLastPage = 10, kCustomLength = 12, kCustomWidth = 14, kSize = 16;
}
constexpr uint32_t kMaxCovers = 2, kMaxInserts = 250, kMaxExceptions = 250;
}  // namespace sprec

static_assert(sprec::cover::kSize == kSPCoverRecordSize && sprec::cover::kCustomWidth + 2 == kSPCoverRecordSize);
static_assert(sprec::insert::kSize == kSPInsertRecordSize && sprec::insert::kCustomWidth + 2 == kSPInsertRecordSize);
static_assert(sprec::exception::kSize == kSPExceptionRecordSize &&
              sprec::exception::kCustomWidth + 2 == kSPExceptionRecordSize);
// The largest list the model admits, with head and terminator, fills the buffer exactly.
static_assert(sprec::kHeadSize + sprec::kMaxCovers * kSPCoverRecordSize + sprec::kMaxInserts * kSPInsertRecordSize +
                  sprec::kMaxExceptions * kSPExceptionRecordSize + 1 ==
              kSPRecordBufferSize);

// Code to option keyword for every coded option of the record, filled from
// the options' "*Value:" entries. Only added to: a refill replaces codes
// and keeps the rest.
class SPCodeMaps {
 public:
  enum Map { kCover, kPrinting, kPaperColor, kPaperType, kInsert, kDuplex, kTray8, kUnits, kEightBitMaps };

  void Fill(IDataMgr* data);

  // First code (in code order) whose keyword is `keyword`; 0 when none.
  uint8_t Code(Map map, const std::string& keyword) const;
  uint16_t PaperSizeCode(const std::string& keyword) const;
  // The keyword of a code; empty when no option has that code.
  std::string Keyword(Map map, uint8_t code) const;
  std::string PaperSizeKeyword(uint16_t code) const;

  void Set(Map map, uint8_t code, const std::string& keyword) { maps_[map][code] = keyword; }
  void SetPaperSize(uint16_t code, const std::string& keyword) { paperSizes_[static_cast<int16_t>(code)] = keyword; }

 private:
  std::array<std::map<uint8_t, std::string>, kEightBitMaps> maps_;
  std::map<int16_t, std::string> paperSizes_;  // ordered as signed 16-bit codes
};

// Writers of one record each at `out` (room for the kind's size); true.
bool WriteCoverRecord(uint8_t* out, const CSPElement& element, const SPCodeMaps& codes);
bool WriteInsertRecord(uint8_t* out, const CSPElement& element, const SPCodeMaps& codes);
bool WriteExceptionRecord(uint8_t* out, const CSPElement& element, const SPCodeMaps& codes);

// The whole 8,283-byte record of a list. A list beyond the buffer (more
// than the model admits) keeps the records that fit, and the head counts
// only those, so the record always parses.
std::vector<uint8_t> BuildSpecialPagesSummary(const std::vector<const CSPElement*>& elements,
                                              const SPCodeMaps& codes);

// A new element from a parsed entry, keywords looked up by code; null for
// the terminator or an unknown kind.
std::unique_ptr<CSPElement> MakeElementFromEntry(const SPDisplayEntry& entry, const SPCodeMaps& codes);

}  // namespace Qvpf
