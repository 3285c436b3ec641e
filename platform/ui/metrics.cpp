// System metrics and parameters at the configured dpi, the system colours,
// icons from RT_GROUP_ICON/RT_ICON resources, and cursors.
#include <cmath>
#include <algorithm>
#include <cstring>

#include "internal.h"
#include "stand/gdi.h"
#include "stand/surface.h"
#include "win/modules.h"

namespace qvui {

namespace {

// One entry of the icon table. `shared` makes DestroyIcon leave the entry in place; `cursor` is
// what GetIconInfo reports through fIcon and what CopyIcon passes on to the copy.
struct Icon {
  IconImage image;
  bool shared = false, cursor = false;
};

// Icons and cursors live in one table with one run of handles. Its users hold S().lock, since
// neither Icons() nor AddIcon takes it. Each handle in `shared` also has its entry in `icons`,
// because shared entries leave only through the reset, which clears both maps together.
struct IconTable {
  std::map<HICON, Icon> icons;
  // shared icons: module, name and size give the same handle each time
  std::map<std::tuple<HMODULE, std::u16string, int, int, bool>, HICON> shared;
  // Grows by 4 for each icon and is not lowered when one is destroyed, so a destroyed handle stays
  // unknown until the reset starts the numbering again.
  uintptr_t next = 0x0001'C000;
  HCURSOR current = nullptr;
};

// The table is built on the first call and never deleted, so the pointer captured by the reset
// stays valid for the whole run. The reset is registered in the same step, hence exactly once.
IconTable& Icons() {
  static IconTable* t = [] {
    auto* table = new IconTable;
    Stand::RegisterReset("icons", [table] {
      Lock g(S().lock);
      table->icons.clear();
      table->shared.clear();
      // Numbering starts over as well, so the same sequence of loads gives the same handles after
      // each reset. A handle kept from before a reset may then name a different icon.
      table->next = 0x0001'C000;
      table->current = nullptr;
    });
    return table;
  }();
  return *t;
}

// The caller holds S().lock. The image is taken by value and moved in, so the table owns its
// pixels. The first two handles are 0x1C000 and 0x1C004.
HICON AddIcon(IconImage img, bool shared, bool cursor) {
  IconTable& t = Icons();
  HICON h = reinterpret_cast<HICON>(t.next);
  t.next += 4;
  t.icons[h] = Icon{std::move(img), shared, cursor};
  return h;
}

// The name part of the sharing key. An integer id such as 101 becomes "#101", while a string name
// is upper-cased so that spellings differing only in case find the same shared icon.
std::u16string NameKey(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return u"#" + Stand::ToUtf16(std::to_string(reinterpret_cast<uintptr_t>(name)));
  return Upper(name);
}

// Reads little-endian byte by byte, so p needs no alignment. The caller has to check that the
// bytes are there; the same goes for Get32.
uint16_t Get16(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The top byte is widened to unsigned before the shift, as a value of 0x80 or more shifted by 24
// does not fit in an int.
uint32_t Get32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// An icon image: a DIB with doubled height (colours, then the AND mask).
// Outside input: every size is checked against the resource.
bool DecodeIconDib(const BYTE* d, size_t size, IconImage* out) {
  // The header fields read below end at offset 36, so 40 bytes cover them all. `out` is written
  // only after the last check, so a refused image leaves it as it was.
  if (size < 40) return false;
  uint32_t hs = Get32(d);
  // The header gives its own length, and longer ones are accepted: the palette is looked for at
  // `hs`, not at 40.
  if (hs < 40 || hs > size) return false;
  int32_t w = static_cast<int32_t>(Get32(d + 4)), h2 = static_cast<int32_t>(Get32(d + 8));
  uint16_t bpp = Get16(d + 14);
  uint32_t compression = Get32(d + 16), used = Get32(d + 32);
  // These limits also keep the stride and size products further down small. A negative height,
  // which marks a top-down DIB, is refused, and so is any compression.
  if (w <= 0 || w > 256 || h2 <= 0 || h2 > 512 || compression != 0) return false;
  // A stored height of 64 means 32 rows. A stored height of 1 halves to 0 and is refused by the
  // next check.
  int h = h2 / 2;
  if (h <= 0) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  // A zero count means the full palette for the depth, so 4 bpp gives 16 entries. Above 8 bpp no
  // palette is read, whatever the header says.
  size_t colours = bpp <= 8 ? (used ? used : (1u << bpp)) : 0;
  if (colours > 256) return false;
  size_t pos = hs;
  if (pos + colours * 4 > size) return false;
  const BYTE* palette = d + pos;
  pos += colours * 4;
  // Rows are padded to whole 32-bit words. With w = 20 at 24 bpp, (480 + 31) / 32 = 15 words make
  // 60 bytes for the colours, and (20 + 31) / 32 = 1 word makes 4 bytes for the mask.
  size_t xorStride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4, andStride = ((static_cast<size_t>(w) + 31) / 32) * 4;
  if (pos + xorStride * h > size) return false;
  const BYTE* xorBits = d + pos;
  pos += xorStride * h;
  // Missing or cut-off mask bits do not refuse the image; it is then decoded without a mask.
  const BYTE* andBits = pos + andStride * h <= size ? d + pos : nullptr;
  out->width = w;
  out->height = h;
  out->argb.assign(static_cast<size_t>(w) * h, 0);
  // A 32 bpp image whose alpha bytes are all zero is taken to carry no alpha. Used as it stands it
  // would be wholly invisible, so such an image is made opaque and goes through the mask instead.
  bool anyAlpha = false;
  if (bpp == 32)
    for (int y = 0; y < h && !anyAlpha; ++y)
      for (int x = 0; x < w; ++x)
        if (xorBits[y * xorStride + x * 4 + 3]) {
          anyAlpha = true;
          break;
        }
  for (int y = 0; y < h; ++y) {
    const BYTE* row = xorBits + (h - 1 - y) * xorStride;  // bottom-up
    for (int x = 0; x < w; ++x) {
      uint32_t b = 0, g = 0, r = 0, a = 255;
      if (bpp == 32) {
        b = row[x * 4];
        g = row[x * 4 + 1];
        r = row[x * 4 + 2];
        if (anyAlpha) a = row[x * 4 + 3];
      } else if (bpp == 24) {
        b = row[x * 3];
        g = row[x * 3 + 1];
        r = row[x * 3 + 2];
      } else {
        size_t index;
        // Packed pixels start at the high bits: at 4 bpp x = 0 is the upper nibble and x = 1 the
        // lower, and at 1 bpp x = 0 is bit 7.
        if (bpp == 8)
          index = row[x];
        else if (bpp == 4)
          index = (row[x / 2] >> ((1 - x % 2) * 4)) & 0xF;
        else
          index = (row[x / 8] >> (7 - x % 8)) & 1;
        // A palette may be shorter than the depth allows, so a pixel can point past its end. Entry
        // 0 exists here, since `colours` is at least 1 for these depths.
        if (index >= colours) index = 0;
        b = palette[index * 4];
        g = palette[index * 4 + 1];
        r = palette[index * 4 + 2];
      }
      // A set mask bit makes the pixel transparent. The mask is left out when real alpha was
      // found. Its rows run bottom-up like the colour rows.
      if (!anyAlpha && andBits) {
        const BYTE* mrow = andBits + (h - 1 - y) * andStride;
        if ((mrow[x / 8] >> (7 - x % 8)) & 1) a = 0;
      }
      out->argb[static_cast<size_t>(y) * w + x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  return true;
}

// The image of the group's entry nearest to cx×cy (0: the first entry).
bool LoadGroupIcon(HMODULE module, LPCWSTR name, int cx, int cy, IconImage* out, bool cursor) {
  // Types 14 and 3 are the group and the single image of an icon, 12 and 1 the same pair for a
  // cursor. The group is only a directory; the pixels are in a second resource that it names by
  // id.
  LPCWSTR groupType = cursor ? MAKEINTRESOURCEW(12) : MAKEINTRESOURCEW(14);
  LPCWSTR imageType = cursor ? MAKEINTRESOURCEW(1) : MAKEINTRESOURCEW(3);
  HRSRC res = FindResourceW(module, name, groupType);
  if (!res) return false;
  const BYTE* dir = static_cast<const BYTE*>(LockResource(LoadResource(module, res)));
  DWORD size = SizeofResource(module, res);
  // The word at offset 2 tells the kind of directory, 1 for icons and 2 for cursors, and has to
  // agree with what was asked for.
  if (!dir || size < 6 || Get16(dir + 2) != (cursor ? 2 : 1)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
  }
  unsigned count = Get16(dir + 4);
  // A directory is 6 bytes and then 14 per entry, so three entries need 48 bytes. The ull makes
  // the sum 64 bits wide.
  if (count == 0 || 6 + 14ull * count > size) return false;
  int best = -1;
  long bestScore = 0;
  for (unsigned i = 0; i < count; ++i) {
    const BYTE* e = dir + 6 + 14 * i;
    // A size byte of 0 counts as 256, which a byte cannot hold.
    int w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256, bpp = Get16(e + 6);
    // The lowest score wins. For 32×32, an entry of that size scores -32 at 32 bpp and -8 at 8
    // bpp, so the deeper one is taken. At 32 bpp a 48×48 entry scores 31968 and a 16×16 one 32468
    // with the penalty below, so the larger wins. Without cx the score is the index, and the first
    // entry wins.
    long score = cx ? std::labs(w - cx) * 1000 + std::labs(h - cy) * 1000 - bpp : static_cast<long>(i);
    // a larger image scales down better than a smaller one scales up
    if (cx && w < cx) score += 500;
    // The strict comparison keeps the earlier of two equal entries.
    if (best < 0 || score < bestScore) {
      best = static_cast<int>(i);
      bestScore = score;
    }
  }
  // The last word of the 14-byte entry is the id of the image resource.
  WORD id = Get16(dir + 6 + 14 * best + 12);
  HRSRC img = FindResourceW(module, MAKEINTRESOURCEW(id), imageType);
  if (!img) return false;
  const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, img)));
  DWORD n = SizeofResource(module, img);
  if (cursor && n >= 4) {
    data += 4;  // the hot spot
    n -= 4;
  }
  if (!data || !DecodeIconDib(data, n, out)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // Scaled to the size asked for, nearest neighbour.
  if (cx && cy && (out->width != cx || out->height != cy)) {
    // The integer division maps each target pixel to a source pixel and stays below the source
    // size because x < cx and y < cy. From 16 to 32 pixels, x = 0 and 1 both read column 0, and x
    // = 31 reads 31 * 16 / 32 = 15.
    IconImage s;
    s.width = cx;
    s.height = cy;
    s.argb.resize(static_cast<size_t>(cx) * cy);
    for (int y = 0; y < cy; ++y)
      for (int x = 0; x < cx; ++x)
        s.argb[static_cast<size_t>(y) * cx + x] = out->argb[static_cast<size_t>(y * out->height / cy) * out->width + x * out->width / cx];
    *out = std::move(s);
  }
  return true;
}

// The stock images: a filled square in a colour per kind.
IconImage StockImage(int size, uint32_t rgb) {
  IconImage img;
  img.width = img.height = size;
  img.argb.assign(static_cast<size_t>(size) * size, 0xFF000000u | rgb);
  return img;
}

// The message icons, drawn so a box's kind shows: a red disc with a white
// cross (hand), a blue disc with a white question mark or "i", a yellow
// triangle with a black "!". Transparent around the shape.
IconImage MessageIconImage(int size, int id) {
  // Starts fully transparent; each painted pixel becomes opaque, with no smoothing at the edges.
  // The shape goes first and the mark is painted over it.
  IconImage img;
  img.width = img.height = size;
  img.argb.assign(static_cast<size_t>(size) * size, 0);
  const double n = size, c = (n - 1) / 2;
  // Pixels outside the image are dropped, so the helpers below need no clipping of their own.
  auto set = [&](int x, int y, uint32_t rgb) {
    if (x >= 0 && y >= 0 && x < size && y < size) img.argb[static_cast<size_t>(y) * size + x] = 0xFF000000u | rgb;
  };
  // Shape and mark in units of the icon (0..1 across).
  auto rect = [&](double x0, double y0, double x1, double y1, uint32_t rgb) {
    // The end is rounded and exclusive. At size 32, 0.44 to 0.56 runs from int(14.08) = 14 up to
    // but not including int(18.42) = 18, a bar four pixels wide.
    for (int y = int(y0 * n); y < int(y1 * n + 0.5); ++y)
      for (int x = int(x0 * n); x < int(x1 * n + 0.5); ++x) set(x, y, rgb);
  };
  // Radii are fractions of the icon size. With y pointing down, -90 degrees is the top and 90 the
  // bottom, so the question mark's arc from -180 to 90 leaves the lower left quarter open.
  auto ring = [&](double cx, double cy, double r0, double r1, double fromDeg, double toDeg, uint32_t rgb) {
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        double dx = x - cx * n, dy = y - cy * n, d = std::sqrt(dx * dx + dy * dy) / n;
        double a = std::atan2(dy, dx) * 180 / 3.14159265358979;
        if (d >= r0 && d <= r1 && a >= fromDeg && a <= toDeg) set(x, y, rgb);
      }
  };
  if (id == 32515) {
    for (int y = 0; y < size; ++y) {
      // The half width grows by 0.5 per row. At size 32 the top row has 0.5 and paints columns 15
      // and 16, and the bottom row has 16 and paints the full width.
      double half = (y + 1) * c / (n - 1);
      for (int x = 0; x < size; ++x)
        if (std::abs(x - c) <= half) set(x, y, 0xF0C000);
    }
    rect(0.44, 0.30, 0.56, 0.70, 0x000000);
    rect(0.44, 0.78, 0.56, 0.90, 0x000000);
    return img;
  }
  const uint32_t disc = id == 32513 ? 0xD02020 : 0x1060D0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if ((x - c) * (x - c) + (y - c) * (y - c) <= (n / 2) * (n / 2)) set(x, y, disc);
  if (id == 32513) {
    // Two mirrored diagonals, thickened sideways by `t`. At size 32 the rows are 8 to 22 and `t`
    // runs from -2 to 2, so each arm is five pixels wide.
    for (int i = int(0.28 * n); i < int(0.72 * n + 0.5); ++i)
      for (int t = -int(n / 16); t <= int(n / 16); ++t) {
        set(i + t, i, 0xFFFFFF);
        set(size - 1 - i + t, i, 0xFFFFFF);
      }
  } else if (id == 32514) {
    ring(0.5, 0.38, 0.10, 0.18, -180, 90, 0xFFFFFF);
    rect(0.44, 0.52, 0.56, 0.64, 0xFFFFFF);
    rect(0.44, 0.72, 0.56, 0.84, 0xFFFFFF);
  } else {
    rect(0.44, 0.18, 0.56, 0.30, 0xFFFFFF);
    rect(0.44, 0.38, 0.56, 0.82, 0xFFFFFF);
  }
  return img;
}

// The common path of the icon and cursor loaders: look for a shared handle, otherwise build the
// image from the system ids or the module's resources, then add it. The caller holds S().lock, so
// no second load can come between the lookup and the insertion.
HANDLE LoadIconLike(HINSTANCE inst, LPCWSTR name, int cx, int cy, UINT flags, bool cursor) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool shared = (flags & LR_SHARED) != 0;
  IconTable& t = Icons();
  // The key holds the size as asked for, zeros included, so one icon shared at two sizes has two
  // handles. `cursor` keeps an icon and a cursor of the same name apart.
  auto key = std::make_tuple(static_cast<HMODULE>(inst), NameKey(name), cx, cy, cursor);
  if (shared) {
    auto it = t.shared.find(key);
    if (it != t.shared.end()) return it->second;
  }
  IconImage img;
  if (!inst) {
    // System icons and cursors by their ids.
    uintptr_t id = IS_INTRESOURCE(name) ? reinterpret_cast<uintptr_t>(name) : 0;
    // A string name was turned into id 0 above, so it fails here as well: system images are found
    // by number only.
    if (id < 32512 || id > 32651) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    // System images are square, with cx as the side; cy takes part only in the key.
    int size = cx ? cx : GetSystemMetrics(cursor ? SM_CXCURSOR : SM_CXICON);
    img = cursor || id < 32513 || id > 32516
              ? StockImage(size, cursor ? 0x000000 : 0x0060C0)
              : MessageIconImage(size, static_cast<int>(id));
    // System images count as shared whatever the flags say, so DestroyIcon keeps them.
    shared = true;
  } else {
    if (!LoadGroupIcon(inst, name, cx, cy, &img, cursor)) return nullptr;
  }
  HICON h = AddIcon(std::move(img), shared, cursor);
  if (shared) t.shared[key] = h;
  return h;
}

}  // namespace

// Refuses pixels that do not match the stated size, because DrawIconInto and the other readers
// index argb by width and height. The new handle is not shared, so DestroyIcon removes it.
HICON MakeIcon(IconImage image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.argb.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
    return nullptr;
  Lock g(S().lock);
  return AddIcon(std::move(image), false, false);
}

// Hands out a copy made under the lock, so the caller can go on using the pixels after the icon is
// destroyed. For an unknown handle `out` is left alone.
bool IconPixels(HICON icon, IconImage* out) {
  Lock g(S().lock);
  auto it = Icons().icons.find(icon);
  if (it == Icons().icons.end()) return false;
  *out = it->second.image;
  return true;
}

// Works on a copy from IconPixels, so S().lock is not held by this function while it blends. An
// unknown handle draws nothing.
void DrawIconInto(Canvas& c, HICON icon, int x, int y) {
  IconImage img;
  if (!IconPixels(icon, &img)) return;
  for (int yy = 0; yy < img.height; ++yy)
    for (int xx = 0; xx < img.width; ++xx) {
      uint32_t p = img.argb[static_cast<size_t>(yy) * img.width + xx];
      // The image is 0xAARRGGBB and a COLORREF is 0x00BBGGRR, so red and blue change places:
      // 0xFF1060D0 becomes 0x00D06010.
      COLORREF colour = ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
      c.Blend(x + xx, y + yy, colour, static_cast<int>(p >> 24));
    }
}

}  // namespace qvui

using namespace qvui;

// The screen size and the thin borders are fixed, while values that go through Scale depend on the
// dpi. The icon loaders take their default sizes from here. An index not listed gives 0.
extern "C" int GetSystemMetrics(int i) {
  switch (i) {
    case SM_CXSCREEN: return 1920;
    case SM_CYSCREEN: return 1080;
    case SM_CXFULLSCREEN: return 1920;
    // The 40 pixels are the same strip that SPI_GETWORKAREA leaves out at the bottom.
    case SM_CYFULLSCREEN: return 1080 - 40 - Scale(23);
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return Scale(17);
    case SM_CYCAPTION: return Scale(23);
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return Scale(3);
    case SM_CXFRAME:
    case SM_CYFRAME: return Scale(4);
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return Scale(32);
    case SM_CXSMICON:
    case SM_CYSMICON: return Scale(16);
    case SM_CYSMCAPTION: return Scale(22);
    case SM_CYMENU: return Scale(20);
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK: return Scale(15);
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CXMIN: return Scale(136);
    case SM_CYMIN: return Scale(39);
    case SM_CXSIZE:
    case SM_CYSIZE: return Scale(36);
    case SM_SWAPBUTTON: return 0;
    case SM_CMONITORS: return 1;
    case SM_REMOTESESSION: return 0;
    default: return 0;
  }
}

extern "C" UINT GetDpiForSystem(void) {
  Lock g(S().lock);
  return S().dpi;
}

// A window that Find does not know gives 0; all others share the one system dpi.
extern "C" UINT GetDpiForWindow(HWND hwnd) {
  Lock g(S().lock);
  return Find(hwnd) ? S().dpi : 0;
}

namespace {

// The caller holds S().lock, as the dpi is read here.
void StandFont(LOGFONTW* lf, int points, int weight) {
  *lf = LOGFONTW{};
  // A negative height asks for the character height rather than the cell height. Nine points at 96
  // dpi give 9 * 96 / 72 = 12, stored as -12.
  lf->lfHeight = -MulDiv(points, static_cast<int>(S().dpi), 72);
  lf->lfWeight = weight;
  lf->lfCharSet = 1;
  lf->lfQuality = 5;
  const char16_t face[] = u"DejaVu Sans";
  // The size of `face` includes its terminating null, so the copied name is complete.
  std::memcpy(lf->lfFaceName, face, sizeof face);
}

}  // namespace

extern "C" BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pv, UINT) {
  Lock g(S().lock);
  switch (action) {
    case SPI_GETNONCLIENTMETRICS: {
      auto* m = static_cast<NONCLIENTMETRICSW*>(pv);
      // 500 is the record before the padded border width came.
      if (!m || (m->cbSize != 504 && m->cbSize != 500) || (uiParam != 0 && uiParam != m->cbSize)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      UINT size = m->cbSize;
      // Clears only the caller's own size and skips the first 4 bytes, which hold cbSize.
      std::memset(reinterpret_cast<BYTE*>(m) + 4, 0, size - 4);
      m->iBorderWidth = 1;
      m->iScrollWidth = m->iScrollHeight = Scale(17);
      m->iCaptionWidth = Scale(36);
      m->iCaptionHeight = Scale(22);
      m->iSmCaptionWidth = m->iSmCaptionHeight = Scale(22);
      m->iMenuWidth = m->iMenuHeight = Scale(19);
      StandFont(&m->lfCaptionFont, 9, 400);
      StandFont(&m->lfSmCaptionFont, 9, 400);
      StandFont(&m->lfMenuFont, 9, 400);
      StandFont(&m->lfStatusFont, 9, 400);
      StandFont(&m->lfMessageFont, 9, 400);
      // The 500-byte record ends before this field, so writing it there would run past the
      // caller's memory.
      if (size == 504) m->iPaddedBorderWidth = Scale(4);
      return TRUE;
    }
    case SPI_GETICONTITLELOGFONT:
      // Here the size comes in uiParam, since a LOGFONTW has no size field of its own.
      if (!pv || uiParam < sizeof(LOGFONTW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      StandFont(static_cast<LOGFONTW*>(pv), 9, 400);
      return TRUE;
    case SPI_GETWORKAREA:
      if (!pv) return FALSE;
      *static_cast<RECT*>(pv) = RECT{0, 0, 1920, 1040};
      return TRUE;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
  }
}

extern "C" DWORD GetSysColor(int i) { return Stand::Surface::SysColor(i); }
extern "C" HBRUSH GetSysColorBrush(int i) { return Stand::Surface::SysColorBrush(i); }

extern "C" HICON LoadIconW(HINSTANCE inst, LPCWSTR name) {
  Lock g(S().lock);
  // LoadIcon shares its icons and gives the system's large size.
  return static_cast<HICON>(
      LoadIconLike(inst, name, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_SHARED, false));
}

extern "C" HANDLE LoadImageW(HINSTANCE inst, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  // Bitmaps are the GDI's.
  if (type == IMAGE_BITMAP) return Stand::Gdi::LoadBitmapImage(inst, name, cx, cy, flags);
  Lock g(S().lock);
  if (type != IMAGE_ICON && type != IMAGE_CURSOR) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Images come from resources only, so a request for a file is answered as if the file did not
  // exist.
  if (flags & LR_LOADFROMFILE) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  bool cursor = type == IMAGE_CURSOR;
  // A zero size becomes the system size only with LR_DEFAULTSIZE or for system images. Otherwise
  // it stays zero, and with both zero LoadGroupIcon takes the first entry at its own size.
  if ((flags & LR_DEFAULTSIZE) || !inst) {
    if (!cx) cx = GetSystemMetrics(cursor ? SM_CXCURSOR : SM_CXICON);
    if (!cy) cy = GetSystemMetrics(cursor ? SM_CYCURSOR : SM_CYICON);
  }
  return LoadIconLike(inst, name, cx, cy, flags, cursor);
}

// Passes no LR_SHARED, so an icon from a module gets a new handle that the caller destroys. On
// failure *out is null.
extern "C" HRESULT LoadIconWithScaleDown(HINSTANCE inst, LPCWSTR name, int cx, int cy, HICON* out) {
  if (!out) return E_POINTER;
  *out = static_cast<HICON>(LoadImageW(inst, name, IMAGE_ICON, cx, cy, 0));
  return *out ? S_OK : E_FAIL;
}

// A module's cursor is asked for with size 0, so the group's first entry is used unscaled. System
// cursors get the metric size.
extern "C" HCURSOR LoadCursorW(HINSTANCE inst, LPCWSTR name) {
  Lock g(S().lock);
  return static_cast<HCURSOR>(LoadIconLike(inst, name, inst ? 0 : GetSystemMetrics(SM_CXCURSOR),
                                           inst ? 0 : GetSystemMetrics(SM_CYCURSOR), LR_SHARED, true));
}

// Stores the handle without looking it up, null included, and returns the one it replaces so the
// caller can restore it.
extern "C" HCURSOR SetCursor(HCURSOR cursor) {
  Lock g(S().lock);
  HCURSOR old = Icons().current;
  Icons().current = cursor;
  return old;
}

extern "C" HCURSOR GetCursor(void) {
  Lock g(S().lock);
  return Icons().current;
}

// A shared icon stays: destroying it answers TRUE and keeps the handle.
extern "C" BOOL DestroyIcon(HICON icon) {
  Lock g(S().lock);
  auto& t = Icons();
  auto it = t.icons.find(icon);
  if (it == t.icons.end()) {
    SetLastError(ERROR_INVALID_ICON_HANDLE);
    return FALSE;
  }
  if (!it->second.shared) t.icons.erase(it);
  return TRUE;
}

// Cursors sit in the same table as icons, so the rule for shared handles holds for them too.
extern "C" BOOL DestroyCursor(HCURSOR cursor) { return DestroyIcon(cursor); }

extern "C" HICON CopyIcon(HICON icon) {
  Lock g(S().lock);
  auto it = Icons().icons.find(icon);
  if (it == Icons().icons.end()) {
    SetLastError(ERROR_INVALID_ICON_HANDLE);
    return nullptr;
  }
  // The copy is not shared even when its source is, so it can be destroyed on its own.
  return AddIcon(it->second.image, false, it->second.cursor);
}

// The bitmaps of an icon are the GDI's: the record gives the size only.
extern "C" BOOL GetIconInfo(HICON icon, PICONINFO info) {
  Lock g(S().lock);
  auto it = Icons().icons.find(icon);
  if (it == Icons().icons.end() || !info) {
    SetLastError(ERROR_INVALID_ICON_HANDLE);
    return FALSE;
  }
  *info = ICONINFO{};
  info->fIcon = it->second.cursor ? FALSE : TRUE;
  // The hot spot reported is the middle of the image, 16 for a width of 32, for icons and cursors
  // alike. LoadGroupIcon skips the one stored in a cursor resource.
  info->xHotspot = static_cast<DWORD>(it->second.image.width / 2);
  info->yHotspot = static_cast<DWORD>(it->second.image.height / 2);
  return TRUE;
}
