// Banner and document-name annotation records.
#include "banner.h"

#include <cmath>
#include <cstring>

#include "win/codepage.h"
#include "win/kernel.h"

namespace Qvpf {
namespace {

std::string ToAnsi(const WCHAR* w, bool* ok) {
  *ok = true;
  if (!w || !*w) return {};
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

constexpr uint8_t kHeader[19] = {'A', 'R', 'A', 'K', 0x02, 'A', 'L', 0x01, 0, 0, 0, 0x0D, 'A', 'M', 0x02, 0x04, 0, 0, 0};

}  // namespace

int SplitBannerText(const WCHAR* text, uint16_t wrap, uint16_t maxLines, std::vector<std::string>& lines) {
  lines.clear();
  bool ok = true;
  const std::string a = ToAnsi(text, &ok);
  if (!ok) return 0;
  std::string line;
  size_t i = 0;
  while (i < a.size() && lines.size() < maxLines) {
    if (a[i] == '\r' && i + 1 < a.size() && a[i + 1] == '\n') {
      lines.push_back(line);
      line.clear();
      i += 2;
      continue;
    }
    const size_t n = (IsDBCSLeadByte(static_cast<BYTE>(a[i])) && i + 1 < a.size()) ? 2 : 1;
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
  if (row.kind == 8 && whole.size() >= 52) size = 107.0 / whole.size() * 2 / (25.4 / 72) * 10;
  uint32_t s = 0;
  for (const std::string& line : lines) {
    if (*count >= kMaxBannerRuns) return 0;
    BannerTextRun& r = runs[*count];
    r = BannerTextRun{};
    const double em = row.size / 10.0 * 25.4 / 72;
    double x = row.x, y = row.y + s;
    if (row.centre) x -= em * line.size() / 2 * 10;
    if (row.baseline == 2) y -= em * 0.86 * 10;
    r.x = static_cast<uint16_t>(x);
    r.y = static_cast<uint16_t>(y);
    r.size = static_cast<uint16_t>(size);
    r.fontKind = row.fontKind;
    std::u16string w = ToWide(line);
    if (w.size() > 128) w.resize(128);
    std::memcpy(r.text, w.data(), w.size() * sizeof(WCHAR));
    ++*count;
    s += row.advance;
  }
  return 1;
}

int32_t MeasureBannerRuns(const BannerTextRun* runs, uint32_t count) {
  if (count && !runs) return -1;
  int32_t total = 19;
  for (uint32_t i = 0; i < count; ++i) {
    if (i == 0 || runs[i].fontKind != runs[i - 1].fontKind) total += 4;
    if (i == 0 ? runs[i].size != 0 : runs[i].size != runs[i - 1].size) total += 26;
    bool ok = true;
    const std::string a = ToAnsi(runs[i].text, &ok);
    if (!ok) return -1;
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
    if (a.empty()) continue;
    std::vector<float> advances;
    for (size_t j = 0; j < a.size(); ++j) {
      uint16_t code = static_cast<uint8_t>(a[j]);
      if (IsDBCSLeadByte(static_cast<BYTE>(a[j])) && j + 1 < a.size()) code = uint16_t(code << 8) | uint8_t(a[++j]);
      const uint16_t w = GetDeviceFontCharWidth(*reader, code);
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
    o.U16(static_cast<uint16_t>(advances.size()));
    for (float v : advances) o.F32(v);
    o.U16(static_cast<uint16_t>(a.size()));
    o.Bytes(a.data(), static_cast<uint32_t>(a.size()));
  }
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
  if (dot != std::u16string_view::npos && dot > 0) name = name.substr(0, dot);
  if (name.empty()) return nullptr;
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
