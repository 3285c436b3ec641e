// Banner and document-name annotation records.
#include "banner.h"

#include <cmath>
#include <cstring>

#include "win/codepage.h"
#include "win/kernel.h"

namespace Qvpf {
namespace {

// Turns banner text and a document name into binary annotation records. BuildBannerRuns walks
// fixed layout tables, picks the text for a row and hands it to AddBannerRows, which wraps, places
// and sizes it into the caller's array of runs. MeasureBannerRuns then gives the room needed and
// BuildBannerRecord writes the bytes, so the two must agree on when a font or size record is due.
// The document name goes its own way, from a setting through GetDocumentBaseName to
// BuildDocNameAnnotation. Lengths are counted in bytes of the ANSI code page.
std::string ToAnsi(const WCHAR* w, bool* ok) {
  *ok = true;
  if (!w || !*w) return {};
  // Length -1 converts the terminator too, so n counts it: "AB" gives 3 and the resize to n - 1
  // leaves 2 bytes. Failure yields 0, which ok keeps apart from text that was empty to begin with.
  const int n = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) {
    *ok = false;
    return {};
  }
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, w, -1, s.data(), n, nullptr, nullptr);
  s.resize(static_cast<size_t>(n - 1));
  return s;
}

std::u16string ToWide(const std::string& s) {
  if (s.empty()) return {};
  std::u16string w(s.size() + 1, u'\0');
  const int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), w.data(),
                                    static_cast<int>(w.size()));
  w.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return w;
}

// Bounded big-endian writer over the caller's buffer. used_ never exceeds cap_, so cap_ - used_
// cannot wrap. A write that does not fit is dropped whole and clears ok_ for good, yet a shorter
// one after it may still land, so check ok() before relying on used().
class Out {
 public:
  Out(uint8_t* p, uint32_t cap) : p_(p), cap_(cap) {}
  void Bytes(const void* b, uint32_t n) {
    if (n > cap_ - used_ || !p_) {
      ok_ = false;
      return;
    }
    std::memcpy(p_ + used_, b, n);
    used_ += n;
  }
  void Text(const char* t) { Bytes(t, static_cast<uint32_t>(std::strlen(t))); }
  void U8(uint8_t v) { Bytes(&v, 1); }
  void U16(uint16_t v) {
    const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
    Bytes(b, 2);
  }
  void F32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    const uint8_t b[4] = {uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
    Bytes(b, 4);
  }
  bool ok() const { return ok_; }
  uint32_t used() const { return used_; }

 private:
  uint8_t* p_;
  uint32_t cap_, used_ = 0;
  bool ok_ = true;
};

// MeasureBannerRuns starts its total at 19 for these bytes, so a change of length must be made
// there too.
constexpr uint8_t kHeader[19] = {'A', 'R', 'A', 'K', 0x02, 'A', 'L', 0x01, 0, 0, 0, 0x0D, 'A', 'M', 0x02, 0x04, 0, 0, 0};

using Row = BannerLayoutRow;
constexpr Row kEnd = {11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const Row kTitle[2][3] = {
    {{1, 1774, 1, 1, 0, 100, 1750, 518, 0, 1, 0}, {0, 0, 1, 1, 0, 100, 1397, 518, 0, 1, 0}, kEnd},
    {{1, 1775, 1, 1, 0, 100, 1750, 518, 0, 1, 0}, {0, 0, 1, 1, 0, 100, 1715, 518, 0, 1, 0}, kEnd}};
// Columns follow BannerLayoutRow: {4, 0, 1, 0, 0, 90, 680, 762, 40, 2, 40} is kind 4 in font kind
// 1 at 9 pt, x 68 mm, y 76.2 mm, wrapped at 40 bytes into at most 2 lines set 4 mm apart. kEnd
// stops the walk, so a table needs it after its last row.
const Row kJob[2][8] = {
    {{1, 1776, 1, 0, 0, 110, 350, 680, 0, 1, 0}, {2, 0, 1, 0, 0, 145, 680, 669, 40, 1, 0},
     {3, 0, 1, 0, 0, 120, 1708, 676, 0, 1, 0}, {4, 0, 1, 0, 0, 90, 680, 762, 40, 2, 40},
     {5, 0, 1, 1, 0, 90, 1750, 762, 0, 1, 0}, {7, 1778, 1, 0, 0, 90, 350, 870, 0, 1, 0},
     {8, 0, 1, 0, 0, 120, 680, 864, 100, 1, 0}, kEnd},
    {{1, 1777, 1, 0, 0, 110, 350, 680, 0, 1, 0}, {2, 0, 1, 0, 0, 145, 680, 669, 40, 1, 0},
     {4, 0, 1, 0, 0, 90, 680, 762, 40, 2, 40}, {7, 1779, 1, 0, 0, 90, 350, 870, 0, 1, 0},
     {8, 0, 1, 0, 0, 120, 680, 864, 100, 1, 0}, kEnd, kEnd, kEnd}};
const Row kDetails[2][8] = {
    {{1, 1780, 1, 0, 0, 110, 350, 1021, 0, 1, 0}, {2, 0, 1, 0, 0, 145, 680, 1010, 40, 1, 0},
     {4, 0, 1, 0, 0, 90, 680, 1101, 40, 5, 40}, {1, 1782, 1, 0, 0, 90, 350, 1335, 0, 1, 0},
     {6, 0, 1, 0, 0, 140, 680, 1323, 30, 1, 0}, {1, 1784, 1, 0, 0, 90, 350, 1418, 0, 1, 0},
     {8, 0, 1, 0, 0, 140, 680, 1406, 30, 1, 0}, kEnd},
    {{1, 1781, 1, 0, 0, 110, 350, 1021, 0, 1, 0}, {2, 0, 1, 0, 0, 145, 680, 1010, 40, 1, 0},
     {4, 0, 1, 0, 0, 90, 680, 1101, 40, 5, 40}, {1, 1783, 1, 0, 0, 90, 350, 1335, 0, 1, 0},
     {6, 0, 1, 0, 0, 140, 680, 1323, 30, 1, 0}, {1, 1785, 1, 0, 0, 90, 350, 1418, 0, 1, 0},
     {8, 0, 1, 0, 0, 140, 680, 1406, 30, 1, 0}, kEnd}};
const Row kNotes[2][5] = {
    {{1, 1786, 1, 0, 0, 100, 350, 1650, 0, 1, 0}, {9, 0, 1, 0, 0, 130, 680, 1640, 40, 1, 0},
     {1, 1788, 1, 0, 0, 90, 350, 1744, 0, 1, 0}, {10, 0, 1, 0, 0, 110, 680, 1744, 40, 16, 49}, kEnd},
    {{1, 1787, 1, 0, 0, 100, 350, 1650, 0, 1, 0}, {9, 0, 1, 0, 0, 130, 680, 1640, 40, 1, 0},
     {1, 1789, 1, 0, 0, 90, 350, 1744, 0, 1, 0}, {10, 0, 1, 0, 0, 110, 680, 1744, 40, 16, 49}, kEnd}};

// A banner-data field: from `pos` up to a NUL or `end`.
std::u16string Field(const WCHAR* data, size_t pos, size_t end) {
  // The end bound matters when text fills its slot and has no NUL: the title owns units 1 to 5,
  // and unit 6 is already the own-name flag.
  std::u16string s;
  for (size_t i = pos; i < end && data[i]; ++i) s += data[i];
  return s;
}

std::u16string Label(const BannerSources& src, uint16_t id) {
  const WCHAR* t = src.label ? src.label(src.context, id) : nullptr;
  return t ? std::u16string(t) : std::u16string();
}

}  // namespace

int SplitBannerText(const WCHAR* text, uint16_t wrap, uint16_t maxLines, std::vector<std::string>& lines) {
  lines.clear();
  bool ok = true;
  const std::string a = ToAnsi(text, &ok);
  if (!ok) return 0;
  std::string line;
  size_t i = 0;
  while (i < a.size() && lines.size() < maxLines) {
    // CR LF pushes the line even when it is empty, so a blank line keeps its place on the page.
    if (a[i] == '\r' && i + 1 < a.size() && a[i + 1] == '\n') {
      lines.push_back(line);
      line.clear();
      i += 2;
      continue;
    }
    const size_t n = (IsDBCSLeadByte(static_cast<BYTE>(a[i])) && i + 1 < a.size()) ? 2 : 1;
    // i does not move here, so the same character is tried again on a fresh line. With wrap 4, 1 +
    // 2 bytes fit, and another double-byte character would make 5, so the line ends at 3. The
    // check for an empty line lets a character wider than wrap through; without it the loop would
    // push empty lines up to maxLines.
    if (wrap && line.size() + n > wrap && !line.empty()) {
      lines.push_back(line);
      line.clear();
      continue;
    }
    line.append(a, i, n);
    i += n;
  }
  if (!line.empty() && lines.size() < maxLines) lines.push_back(line);
  return 1;
}

int AddBannerRows(const WCHAR* text, const BannerLayoutRow& row, BannerTextRun* runs, uint32_t* count) {
  if (!runs || !count) return 0;
  if (!text || !*text) return 1;
  std::vector<std::string> lines;
  bool ok = true;
  const std::string whole = ToAnsi(text, &ok);
  if (!ok) return 0;
  if (row.lines <= 1) {
    lines.push_back(whole);
  } else if (!SplitBannerText(text, row.wrap, row.lines, lines)) {
    return 0;
  }
  double size = row.size;
  // From 52 bytes on, kind 8 is sized to fit 107 mm with a byte taken as half an em: 60 bytes give
  // 107 / 60 * 2 = 3.57 mm, or 10.1 pt, stored as 101.
  if (row.kind == 8 && whole.size() >= 52) size = 107.0 / whole.size() * 2 / (25.4 / 72) * 10;
  uint32_t s = 0;
  for (const std::string& line : lines) {
    if (*count >= kMaxBannerRuns) return 0;
    BannerTextRun& r = runs[*count];
    r = BannerTextRun{};
    const double em = row.size / 10.0 * 25.4 / 72;
    double x = row.x, y = row.y + s;
    // Moves x left by half an em per byte of the line; em is in millimetres, hence the factor 10
    // for tenths.
    if (row.centre) x -= em * line.size() / 2 * 10;
    if (row.baseline == 2) y -= em * 0.86 * 10;
    r.x = static_cast<uint16_t>(x);
    r.y = static_cast<uint16_t>(y);
    r.size = static_cast<uint16_t>(size);
    r.fontKind = row.fontKind;
    std::u16string w = ToWide(line);
    // text holds 129 units and the run was zeroed above, so a cut at 128 keeps the terminator that
    // ToAnsi relies on.
    if (w.size() > 128) w.resize(128);
    std::memcpy(r.text, w.data(), w.size() * sizeof(WCHAR));
    ++*count;
    s += row.advance;
  }
  return 1;
}

int BuildBannerRuns(const BannerSources& src, const WCHAR* data, BannerTextRun* runs, uint32_t* count) {
  if (!data || !runs || !count) return 0;
  *count = 0;
  const int v = data[kBannerVariant] ? 1 : 0;
  const bool ownName = data[kBannerOwnName] == 1;
  auto str = [](const WCHAR* w) { return w ? std::u16string(w) : std::u16string(); };
  auto walk = [&](const Row* rows, int table) {
    for (const Row* r = rows; r->kind != 11; ++r) {
      std::u16string text;
      switch (r->kind) {
        case 1:
          text = Label(src, r->stringId);
          break;
        case 0:
          text = Field(data, kBannerTitle, kBannerOwnName);
          break;
        default:
          if (table == 1) {
            // continue goes on to the next row of the for loop. An own name therefore leaves just
            // the heading and the name in the job table, while jobKind 1 alone drops kinds 7 and
            // 8.
            if (ownName && r->kind >= 3 && r->kind <= 5) continue;
            if ((ownName || src.jobKind == 1) && (r->kind == 7 || r->kind == 8)) continue;
            if (r->kind == 2) text = ownName ? Field(data, kBannerName, kBannerChoice1) : str(src.userName);
            else if (r->kind == 3) text = Label(src, data[kBannerChoice1] == 2 ? 1771 : 1770);
            else if (r->kind == 4) text = str(src.jobValue);
            else if (r->kind == 5) text = Label(src, data[kBannerChoice2] == 2 ? 1773 : 1772);
            else if (r->kind == 7) text = Label(src, r->stringId);
            else if (r->kind == 8) {
              text = str(src.document);
              if (data[kBannerPrefix] == 1) {
                const WCHAR* p = src.prefixSelector == 2 ? src.prefix5141
                                 : src.prefixSelector == 1 ? src.prefix5143 : nullptr;
                text = str(p) + text;
              }
            }
          } else if (table == 2) {
            if (r->kind == 2) text = Field(data, kBannerText1, kBannerText2);
            else if (r->kind == 4) text = Field(data, kBannerText2, kBannerText3);
            else if (r->kind == 6) text = Field(data, kBannerText3, kBannerText4);
            else if (r->kind == 8) text = Field(data, kBannerText4, kBannerDataUnits);
          } else if (table == 3) {
            text = str(r->kind == 9 ? src.note1 : r->kind == 10 ? src.note2 : nullptr);
          }
      }
      // A row without text, such as one whose label was not found, takes no run and leaves the
      // others in place, since positions come from the table.
      if (text.empty()) continue;
      if (!AddBannerRows(text.c_str(), *r, runs, count)) return false;
    }
    return true;
  };
  return walk(kTitle[v], 0) && walk(kJob[v], 1) && walk(kDetails[v], 2) && walk(kNotes[v], 3) ? 1 : 0;
}

int32_t MeasureBannerRuns(const BannerTextRun* runs, uint32_t count) {
  if (count && !runs) return -1;
  int32_t total = 19;
  for (uint32_t i = 0; i < count; ++i) {
    // This test and the next repeat those in BuildBannerRecord and must change with them: "DA"
    // takes 2 + 2 bytes, "Db" takes 2 + 6 * 4.
    if (i == 0 || runs[i].fontKind != runs[i - 1].fontKind) total += 4;
    if (i == 0 ? runs[i].size != 0 : runs[i].size != runs[i - 1].size) total += 26;
    bool ok = true;
    const std::string a = ToAnsi(runs[i].text, &ok);
    if (!ok) return -1;
    // A single-byte character needs a 4-byte advance and itself; the other 15 are "Dd", two
    // floats, one byte and two counts. One run "A" totals 19 + 4 + 26 + 5 + 15 = 69. A double-byte
    // character is counted as 10 but takes 6, so the total is an upper bound.
    total += 5 * static_cast<int32_t>(a.size()) + 15;
  }
  return total;
}

int32_t BuildBannerRecord(const BannerFonts& f, const BannerTextRun* runs, uint32_t count, uint8_t* out,
                          uint32_t size) {
  if (!f.fonts || (count && !runs)) return -1;
  Out o(out, size);
  o.Bytes(kHeader, sizeof kHeader);
  uint8_t* info[2] = {nullptr, nullptr};
  int32_t result = 0;
  for (uint32_t i = 0; i < count && result == 0; ++i) {
    const BannerTextRun& r = runs[i];
    if (r.fontKind != 1 && r.fontKind != 2) {
      result = -1;
      break;
    }
    const int k = r.fontKind - 1;
    // Font data is built on first use and kept per font kind for later runs. Record number 0 means
    // the kind has no font, which fails the record.
    if (!info[k] && (!f.record[k] || !(info[k] = BuildRecordFontInfo(*f.fonts, f.record[k])))) {
      result = -1;
      break;
    }
    auto* reader = reinterpret_cast<WidthTableReader*>(info[k] + kFontInfoReader);
    if (i == 0 || r.fontKind != runs[i - 1].fontKind) {
      o.Text("DA");
      o.U16(static_cast<uint16_t>(f.record[k] | 2));
    }
    if (i == 0 ? r.size != 0 : r.size != runs[i - 1].size) {
      o.Text("Db");
      o.F32(static_cast<float>(double(f.xres) * r.size / 720));
      o.F32(0);
      o.F32(0);
      o.F32(static_cast<float>(-(double(f.yres) * r.size / 720)));
      o.F32(0);
      o.F32(0);
    }
    bool ok = true;
    const std::string a = ToAnsi(r.text, &ok);
    if (!ok) {
      result = -1;
      break;
    }
    // The skip comes after "DA" and "Db" because the next run is compared with this one even if it
    // wrote no text; skipping earlier would lose a font or size change.
    if (a.empty()) continue;
    std::vector<float> advances;
    for (size_t j = 0; j < a.size(); ++j) {
      uint16_t code = static_cast<uint8_t>(a[j]);
      if (IsDBCSLeadByte(static_cast<BYTE>(a[j])) && j + 1 < a.size()) code = uint16_t(code << 8) | uint8_t(a[++j]);
      const uint16_t w = GetDeviceFontCharWidth(*reader, code);
      // One character without a width fails the whole record. The break leaves just the inner
      // loop, hence the check of result after it.
      if (w == 0xFFFF || !reader->valid) {
        result = -1;
        break;
      }
      advances.push_back(static_cast<float>(double(w) * r.size / 1000 * f.xres / 72 / 10));
    }
    if (result) break;
    o.Text("Dd");
    o.F32(static_cast<float>(double(r.x) * f.xres / 254));
    o.F32(static_cast<float>(double(r.y) * f.yres / 254));
    o.U8(0x02);
    // This counts characters and the later count is in bytes: one single-byte and one double-byte
    // character give 2 and 3.
    o.U16(static_cast<uint16_t>(advances.size()));
    for (float v : advances) o.F32(v);
    o.U16(static_cast<uint16_t>(a.size()));
    o.Bytes(a.data(), static_cast<uint32_t>(a.size()));
  }
  // Failures in the loop break instead of returning so that font data built so far is released
  // here.
  for (uint8_t* p : info)
    if (p) HeapFree(f.fonts->heap, 0, p);
  if (result || !o.ok()) return -1;
  return static_cast<int32_t>(o.used());
}

WCHAR* GetDocumentBaseName(IRenderCore& core) {
  const uintptr_t v = core.GetSettingById(1830, 0, 0);
  if (v == IRenderCore::kSettingAbsent || v == 0) return nullptr;
  std::u16string_view path(reinterpret_cast<const WCHAR*>(v));
  const size_t slash = path.find_last_of(u"\\/:");
  std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of(u'.');
  // Cuts at the last dot, so "a.tar.gz" gives "a.tar". A leading dot does not count, so ".cfg"
  // stays whole instead of becoming empty.
  if (dot != std::u16string_view::npos && dot > 0) name = name.substr(0, dot);
  if (name.empty()) return nullptr;
  // The caller owns this copy and releases it with GlobalFree.
  auto* copy = static_cast<WCHAR*>(GlobalAlloc(GMEM_FIXED, (name.size() + 1) * sizeof(WCHAR)));
  if (!copy) return nullptr;
  std::memcpy(copy, name.data(), name.size() * sizeof(WCHAR));
  copy[name.size()] = 0;
  return copy;
}

int32_t BuildDocNameAnnotation(IRenderCore& core, uint8_t* out, uint32_t size) {
  WCHAR* name = GetDocumentBaseName(core);
  if (!name) return 0;
  bool ok = true;
  std::string a = ToAnsi(name, &ok);
  GlobalFree(name);
  if (!ok) return -1;
  // With the name cut to 256 bytes the record is at most 2 + 2 + 256 + 24 + 1 = 285 bytes.
  if (a.size() > 256) a.resize(256);
  Out o(out, size);
  o.Text("Eg");
  o.U16(static_cast<uint16_t>(a.size()));
  o.Bytes(a.data(), static_cast<uint32_t>(a.size()));
  for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) o.F32(v);
  o.U8(0);
  return o.ok() ? static_cast<int32_t>(o.used()) : -1;
}

}  // namespace Qvpf
