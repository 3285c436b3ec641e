/*
 * Turns a binary record of special pages (covers, inserts, page exceptions) into an XML ticket.
 * BuildSpecialPagesTicket has the record parsed into a list, and WriteZovaTicket walks that list
 * and turns numeric codes into ticket text through maps read from the device model. The maps must
 * be in place before the first entry is written, and the holder keeps a copy of them for its later
 * tickets. Text is gathered in a scratch string and reaches the caller's output once the whole
 * ticket has succeeded.
 */
#include "zova_ticket.h"

#include <cctype>
#include <vector>

#include "description/DxdAccess.h"

namespace Qvpf {
namespace {

// Quotes are escaped just in attribute values, where a bare one would end the value; in element
// text they pass unchanged.
std::string Escape(const std::string& s, bool attribute) {
  std::string r;
  r.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"':
        if (attribute) {
          r += "&quot;";
          break;
        }
        [[fallthrough]];
      default: r += c;
    }
  }
  return r;
}

// Leading blanks, an optional sign and the leading digits; 0 without digits.
long DecimalOf(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // The limit is tested before each step, so v is at most 99999999 * 10 + 9 = 999999999 and fits a
  // 32-bit long. Digits after the ninth significant one are ignored.
  long v = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && v < 100000000) v = v * 10 + (s[i++] - '0');
  return negative ? -v : v;
}

bool Keyword(IDeviceModelMgr* m, const std::string& feature, const std::string& option, const char* keyword,
             std::string& out) {
  std::vector<std::string> values;
  if (m->GetOptionAttribute(feature, option, std::string(keyword), values) != S_OK || values.empty()) return false;
  out = values.front();
  return true;
}

std::vector<std::string> Options(IDeviceModelMgr* m, const std::string& feature) {
  std::vector<std::string> options;
  if (m->GetOptionList(feature, options, 0) != S_OK) options.clear();
  return options;
}

// Codes come from the features the record's codes were taken from (a later
// option wins); the ticket's texts from the source feature's option of the
// same name.
void FillValueMap(IDeviceModelMgr* m, std::map<uint16_t, std::pair<std::string, std::string>>& map,
                  const std::string& source, std::initializer_list<const char*> codeFeatures, uint16_t mask) {
  map.clear();
  for (const char* feature : codeFeatures)
    for (const std::string& option : Options(m, feature)) {
      std::string code, syntax, value;
      if (!Keyword(m, feature, option, "*Value:", code)) continue;
      // Both ticket texts are needed; an option that lacks either adds no entry for its code.
      if (!Keyword(m, source, option, "*ZOVASyntax:", syntax) || !Keyword(m, source, option, "*ZOVAValue:", value))
        continue;
      // The mask limits the key to the width wanted by the caller: with 0xFF, "258" gives 2 and
      // "-1" gives 255.
      map[static_cast<uint16_t>(DecimalOf(code)) & mask] = {syntax, value};
    }
}

void FillNameMap(IDeviceModelMgr* m, std::map<uint16_t, std::string>& map,
                 std::initializer_list<const char*> features, uint16_t mask) {
  map.clear();
  for (const char* feature : features)
    for (const std::string& option : Options(m, feature)) {
      std::string code;
      if (Keyword(m, feature, option, "*Value:", code)) map[static_cast<uint16_t>(DecimalOf(code)) & mask] = option;
    }
}

std::string Decimal(uint32_t v) { return std::to_string(v); }

class EntryWriter {
 public:
  EntryWriter(ZovaTicketData& d, std::string& out) : d_(d), out_(out) {}

  // An unknown printing option refuses the entry, and with it the whole ticket. The elements go
  // straight into the group element, without the value wrapper that inserts and exceptions have.
  bool Cover(const SPCoverEntry& e, const std::string& p) {
    auto it = d_.coverPrinting.find(e.printingOption);
    if (it == d_.coverPrinting.end()) return false;
    WriteValueElement(out_, "cover-type", it->second.first, it->second.second, p);
    Media(e.paperSize, e.customLength, e.customWidth, e.paperType, e.paperColor, e.tray8Inserter, p);
    return true;
  }

  bool Insert(const SPInsertEntry& e, const std::string& p) {
    WriteOpenElementWithSyntax(out_, "value", "collection", p);
    std::string q = p + "\t";
    uint32_t page = e.page;
    auto it = d_.insertOption.find(e.insertOption);
    // An insert before a page is written as page 0, whatever page the record gives. Other options,
    // and codes missing from the map, keep the record's page.
    if (it != d_.insertOption.end() && it->second == "Before") page = 0;
    WriteValueElement(out_, "insert-after-page-number", "integer", Decimal(page), q);
    WriteValueElement(out_, "insert-count", "integer", Decimal(e.quantity), q);
    Media(e.paperSize, e.customLength, e.customWidth, e.paperType, e.paperColor, e.tray8Inserter, q);
    WriteCloseElement(out_, "value", p);
    return true;
  }

  bool Exception(const SPExceptionEntry& e, const std::string& p) {
    WriteOpenElementWithSyntax(out_, "value", "collection", p);
    std::string q = p + "\t";
    Range("input-documents", "1", "1", q);
    Range("pages", Decimal(e.firstPage), Decimal(e.lastPage), q);
    auto it = d_.duplex.find(e.duplex);
    if (it != d_.duplex.end()) WriteValueElement(out_, "sides", it->second.first, it->second.second, q);
    Media(e.paperSize, e.customLength, e.customWidth, e.paperType, e.paperColor, e.tray8Inserter, q);
    WriteCloseElement(out_, "value", p);
    return true;
  }

 private:
  void Range(const char* name, const std::string& lower, const std::string& upper, const std::string& p) {
    std::string q = p + "\t", r = q + "\t";
    WriteOpenElementWithSyntax(out_, name, "1setOf", p);
    WriteOpenElementWithSyntax(out_, "value", "rangeOfInteger", q);
    WriteValueElement(out_, "lower-bound", "integer", lower, r);
    WriteValueElement(out_, "upper-bound", "integer", upper, r);
    WriteCloseElement(out_, "value", q);
    WriteCloseElement(out_, name, p);
  }

  void Media(uint16_t size, uint16_t length, uint16_t width, uint8_t type, uint8_t colour, uint16_t tray8,
             const std::string& p) {
    WriteOpenElementWithSyntax(out_, "media-col", "collection", p);
    std::string q = p + "\t";
    auto inserter = d_.tray8Inserter.find(tray8);
    // A sheet from the inserter is described by the media type interposer alone; its paper type,
    // colour and size are left out.
    if (tray8 < 256 && inserter != d_.tray8Inserter.end() && inserter->second == "On") {
      WriteValueElement(out_, "media-type", "name", "interposer", q);
    } else {
      if (auto it = d_.paperType.find(type); it != d_.paperType.end())
        WriteValueElement(out_, "media-type", it->second.first, it->second.second, q);
      if (auto it = d_.paperColor.find(colour); it != d_.paperColor.end())
        WriteValueElement(out_, "media-color", it->second.first, it->second.second, q);
      MediaSize(size, length, width, q);
    }
    WriteCloseElement(out_, "media-col", p);
  }

  void MediaSize(uint16_t size, uint16_t length, uint16_t width, const std::string& p) {
    auto it = d_.paperSize.find(size);
    if (it == d_.paperSize.end()) return;
    std::string syntax = "integer", x, y;
    // The record's own measures are scaled by ten, with width as x and length as y: width 2100
    // becomes x-dimension 21000.
    if (it->second == "SpecifySize") {
      x = Decimal(width * 10u);
      y = Decimal(length * 10u);
    } else {
      std::string value;
      if (!Keyword(d_.manager, "SPPaperSize", it->second, "*ZOVASyntax:", syntax) ||
          !Keyword(d_.manager, "SPPaperSize", it->second, "*ZOVAValue:", value))
        return;
      // Cuts the pair out of text such as "(21000,29700)": open 0, comma 6 and close 12 give x
      // "21000" and y "29700". A missing mark hands npos on to close, so one test covers the three
      // searches.
      size_t open = value.find('(');
      size_t comma = open == std::string::npos ? open : value.find(',', open + 1);
      size_t close = comma == std::string::npos ? comma : value.find(')', comma + 1);
      if (close == std::string::npos) return;
      x = value.substr(open + 1, comma - open - 1);
      y = value.substr(comma + 1, close - comma - 1);
    }
    std::string q = p + "\t";
    WriteOpenElementWithSyntax(out_, "media-size", "collection", p);
    WriteValueElement(out_, "x-dimension", syntax, x, q);
    WriteValueElement(out_, "y-dimension", syntax, y, q);
    WriteCloseElement(out_, "media-size", p);
  }

  ZovaTicketData& d_;
  std::string& out_;
};

const char* GroupName(uint8_t kind) {
  switch (kind) {
    case kSPFrontCover: return "cover-front";
    case kSPBackCover: return "cover-back";
    case kSPInsert: return "insert-sheet";
    case kSPException: return "page-overrides";
    default: return nullptr;
  }
}

// Neighbouring entries of these kinds share one 1setOf element; each cover that is written gets a
// collection of its own.
bool IsGrouping(uint8_t kind) { return kind == kSPInsert || kind == kSPException; }

// Starts at the stored cursor, which must stand at the first record for the final count to match.
// On failure out can hold an unclosed group, so the caller must drop that text.
bool WriteEntries(ZovaTicketData& d, std::string& out, const std::string& prefix) {
  const auto& list = d.entries.entries;
  if (list.empty() || list[0].kind == kSPEnd) return false;
  EntryWriter writer(d, out);
  std::string inner = prefix + "\t";
  const char* open = nullptr;
  uint8_t previous = 0;
  uint32_t processed = 0;
  size_t i = d.entries.cursor;
  while (i < list.size() && list[i].kind != kSPEnd) {
    const SPDisplayEntry& e = list[i];
    const char* group = GroupName(e.kind);
    if (!group) return false;
    // Closes the group when the kind changes, and after a cover in any case. Insert, insert,
    // exception thus gives one insert-sheet with two values, then page-overrides.
    if (open && (e.kind != previous || !IsGrouping(previous))) {
      WriteCloseElement(out, open, prefix);
      open = nullptr;
    }
    if (!open) {
      WriteOpenElementWithSyntax(out, group, IsGrouping(e.kind) ? "1setOf" : "collection", prefix);
      open = group;
    }
    bool ok = e.kind == kSPInsert      ? writer.Insert(e.insert, inner)
              : e.kind == kSPException ? writer.Exception(e.exception, inner)
                                       : writer.Cover(e.cover, inner);
    if (!ok) return false;
    ++processed;
    previous = e.kind;
    ++i;
    // In a booklet, a back cover right after a written entry is not written itself but still
    // counts as processed. Without that count, a front and a back cover would give 1 against a
    // recordCount of 2 and the ticket would fail.
    if (d.booklet && i < list.size() && list[i].kind == kSPBackCover) {
      ++i;
      ++processed;
    }
  }
  d.entries.cursor = i;
  if (open) WriteCloseElement(out, open, prefix);
  return processed == d.recordCount;
}

}  // namespace

// The name goes out unescaped, which lets WriteZovaTicket pass the root's attributes along with
// it. The prefix carries the line break and tabs.
void WriteOpenElement(std::string& out, const std::string& name, const std::string& prefix) {
  out += prefix;
  out += '<';
  out += name;
  out += '>';
}

void WriteOpenElementWithSyntax(std::string& out, const std::string& name, const std::string& syntax,
                                const std::string& prefix) {
  out += prefix;
  out += '<';
  out += name;
  out += " syntax=\"";
  out += Escape(syntax, true);
  out += "\">";
}

void WriteCloseElement(std::string& out, const std::string& name, const std::string& prefix) {
  out += prefix;
  out += "</";
  out += name;
  out += '>';
}

void WriteValueElement(std::string& out, const std::string& name, const std::string& syntax, const std::string& text,
                       const std::string& prefix) {
  WriteOpenElementWithSyntax(out, name, syntax, prefix);
  out += Escape(text, false);
  out += "</";
  out += name;
  out += '>';
}

void BuildZovaValueMaps(ZovaTicketData& d) {
  IDeviceModelMgr* m = d.manager;
  FillValueMap(m, d.paperType, "PaperType", {"SPPaperType", "SPPaperType2nd"}, 0xFF);
  FillValueMap(m, d.paperColor, "PaperColor", {"SPPaperColor", "SPPaperColor2nd"}, 0xFF);
  FillValueMap(m, d.duplex, "Duplex", {"ExceptionDuplex"}, 0xFF);
  FillValueMap(m, d.coverPrinting, "CoverPrintingOptions", {"CoverPrintingOptions", "BackCoverPrintingOptions"}, 0xFF);
  FillNameMap(m, d.paperSize, {"SPPaperSize", "SPPaperSize2nd"}, 0xFFFF);
  FillNameMap(m, d.tray8Inserter, {"SPTray8Inserter", "SPTray8Inserter2nd"}, 0xFF);
  FillNameMap(m, d.insertOption, {"InsertOptions"}, 0xFF);
}

bool WriteZovaTicket(ZovaTicketData& d, std::string& out) {
  if (!d.manager) return false;
  out += "<?xml ";
  out += "version=\"1.0\" encoding=\"UTF-8\"";
  out += "?>";
  const std::string root = "\r\n", level1 = root + "\t", level2 = level1 + "\t";
  WriteOpenElement(out, "zova version=\"1.0\" cpss-version=\"2.06\" xml:lang=\"en-US\"", root);
  WriteOpenElement(out, "job-template-attributes", level1);
  // Maps copied in beforehand are used as they are. The flag is set before the entries are written
  // and stays set when they fail, so the caller can keep the maps even without a ticket.
  if (!d.mapsBuilt) BuildZovaValueMaps(d);
  d.mapsBuilt = true;
  if (!WriteEntries(d, out, level2)) return false;
  WriteCloseElement(out, "job-template-attributes", level1);
  WriteCloseElement(out, "zova", root);
  return true;
}

static void CopyMaps(const ZovaTicketData& from, ZovaTicketData& to) {
  to.paperType = from.paperType;
  to.paperColor = from.paperColor;
  to.duplex = from.duplex;
  to.coverPrinting = from.coverPrinting;
  to.paperSize = from.paperSize;
  to.tray8Inserter = from.tray8Inserter;
  to.insertOption = from.insertOption;
  to.mapsBuilt = from.mapsBuilt;
}

void DestroyZovaTicketData(ZovaTicketData& d) {
  // The flag falls together with the maps; left true, the next WriteZovaTicket would look codes up
  // in empty maps. The manager and the booklet setting stay as they were.
  d.mapsBuilt = false;
  d.paperType.clear();
  d.paperColor.clear();
  d.duplex.clear();
  d.coverPrinting.clear();
  d.paperSize.clear();
  d.tray8Inserter.clear();
  d.insertOption.clear();
  InitSPDisplayEntryList(d.entries);
  d.recordCount = 0;
}

// Leaves holder.maps alone, so the kept maps outlive the builder and serve the next ticket.
void DestroyZovaTicketBuilder(ZovaTicketHolder& holder) {
  if (!holder.builder) return;
  DestroyZovaTicketData(holder.builder->data);
  delete holder.builder;
  holder.builder = nullptr;
}

// Appends the ticket to out on success and leaves out unchanged on failure. A byte count of zero
// succeeds without writing any XML. The builder of an earlier call is destroyed first; the new one
// stays in the holder, even after a refused record, until the next call or
// DestroyZovaTicketBuilder.
bool BuildSpecialPagesTicket(ZovaTicketHolder& holder, std::string& out, uint32_t byteCount, const uint8_t* bytes) {
  DestroyZovaTicketBuilder(holder);
  if (!holder.manager) return false;
  holder.builder = new ZovaTicketBuilder;
  ZovaTicketBuilder& b = *holder.builder;
  ZovaTicketData& d = b.data;
  d.manager = holder.manager;

  bool booklet = false;
  std::string option;
  if (holder.manager->GetValue(std::string("BookletLayout"), option) == S_OK && option == "On") booklet = true;
  option.clear();
  if (holder.manager->GetValue(std::string("BookletFinishing"), option) == S_OK &&
      (option == "FoldAndStaple" || option == "Fold"))
    booklet = true;

  // Load: a byte count of 1 to 4 holds no record; a record the parser
  // refuses or that holds no special page gives no ticket.
  bool loaded;
  if (byteCount > 4 && bytes) {
    d.recordCount = ParseSpecialPagesSummary(d.entries, bytes, byteCount);
    loaded = d.recordCount != 0;
  } else {
    InitSPDisplayEntryList(d.entries);
    d.recordCount = 0;
    loaded = byteCount == 0;
  }
  d.booklet = booklet;
  if (!loaded) return false;

  if (!b.built) {
    if (d.recordCount == 0) {
      b.built = true;
    } else {
      // The code maps depend on the description only: a holder's later
      // tickets take those of its first.
      CDeviceDescription_PlugIn* description = holder.manager->GetDeviceDescription();
      const uint64_t serial = description ? description->GetSerial() : 0;
      ZovaTicketData& kept = holder.maps;
      // Kept maps are reused while both the manager and the description's serial match; a changed
      // serial makes WriteZovaTicket build them anew.
      const bool keptFits = kept.mapsBuilt && kept.manager == holder.manager && holder.mapsDescription == serial;
      if (keptFits) CopyMaps(kept, d);
      // WriteZovaTicket writes the XML head before it can fail on an entry, so its output must not
      // go to the caller directly.
      std::string scratch;
      const bool written = WriteZovaTicket(d, scratch);
      if (d.mapsBuilt && !keptFits) {
        CopyMaps(d, kept);
        kept.manager = holder.manager;
        holder.mapsDescription = serial;
      }
      if (written) {
        b.text += scratch;
        b.built = true;
      }
    }
  }
  if (!b.built) return false;
  out += b.text;
  return true;
}

}  // namespace Qvpf
