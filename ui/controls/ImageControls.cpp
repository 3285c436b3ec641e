/*
 * Draws the density grid, recolours a 256-colour bitmap from the current settings, words the range
 * message and paints an icon list. The grid is measured and given its memory DC once in OnInit,
 * redrawn there by Update and copied to the window by OnPaint, so Update has no surface to draw on
 * before OnInit. The preview runs from LoadBitmapResource through ApplyImageSettings to
 * ApplyImageAdjustment, which changes a private copy of the colour table and leaves the resource
 * alone. Text settings that cannot be read count as empty and so fall into the default branch of
 * the comparisons. CreateImageControl ties control names to these classes.
 */
#include "ImageControls.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "LayoutQuery.h"
#include "constraints/CstMessages.h"
#include "util/StringUtil.h"
#include "win/gdi.h"

namespace Qvpf {

namespace {

std::string TextSetting(IDataMgr* data, const char* feature) {
  std::string value;
  // Clearing on failure matters because the callee may have written to the string before it
  // failed. Callers compare the result with fixed words, so an empty text simply matches none of
  // them.
  if (!data || FAILED(data->GetValue(feature, value))) value.clear();
  return value;
}

// A decimal text; 0 for anything else.
int DecimalOf(const std::string& text) {
  if (text.empty()) return 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // The end pointer rejects trailing characters, so "12x" gives 0, and the upper bound keeps the
  // value within a 16-bit resource id, so "70000" gives 0 too.
  return end && *end == 0 && v > 0 && v <= 0xFFFF ? static_cast<int>(v) : 0;
}

// Rows and columns are in the order used by cells_, kShades and the row words in Update.
// Reordering one of them alone would fill the wrong cells.
const char* const kCellNames[CBitmapCtrl_Indicator::kRows][CBitmapCtrl_Indicator::kColumns] = {
    {"BMP_D023_Low_M3", "BMP_D023_Low_M2", "BMP_D023_Low_M1", "BMP_D023_Low_Standard", "BMP_D023_Low_P1",
     "BMP_D023_Low_P2", "BMP_D023_Low_P3"},
    {"BMP_D023_Mid_M3", "BMP_D023_Mid_M2", "BMP_D023_Mid_M1", "BMP_D023_Mid_Standard", "BMP_D023_Mid_P1",
     "BMP_D023_Mid_P2", "BMP_D023_Mid_P3"},
    {"BMP_D023_High_M3", "BMP_D023_High_M2", "BMP_D023_High_M1", "BMP_D023_High_Standard", "BMP_D023_High_P1",
     "BMP_D023_High_P2", "BMP_D023_High_P3"}};

void DrawCell(HDC dc, const RECT& r, COLORREF colour) {
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  HBRUSH brush = CreateSolidBrush(colour);
  // The previous pen and brush are kept so they can be selected back before the new ones are
  // deleted; a GDI object must not be deleted while a DC still holds it. If a creation fails, the
  // rectangle is drawn with whatever the DC already has.
  HGDIOBJ oldPen = pen ? SelectObject(dc, pen) : nullptr;
  HGDIOBJ oldBrush = brush ? SelectObject(dc, brush) : nullptr;
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  if (oldBrush) SelectObject(dc, oldBrush);
  if (oldPen) SelectObject(dc, oldPen);
  if (brush) DeleteObject(brush);
  if (pen) DeleteObject(pen);
}

}  // namespace

// ---- the density indicator ----

const COLORREF CBitmapCtrl_Indicator::kShades[4][kRows] = {{0xF9F9A4, 0xFFFF00, 0xCDCD30},
                                                           {0xF9A4F9, 0xFF00FF, 0xCD1ECD},
                                                           {0xA4F9F9, 0x00FFFF, 0x30CDCD},
                                                           {0x787878, 0x464646, 0x000000}};

CBitmapCtrl_Indicator::~CBitmapCtrl_Indicator() {
  if (memoryDc_) {
    // OnInit keeps memoryDc_ only when the bitmap was created and selected, so memoryOld_ is set
    // here. Putting it back releases memory_ from the DC, which lets DeleteObject free it.
    SelectObject(memoryDc_, memoryOld_);
    DeleteDC(memoryDc_);
  }
  if (memory_) DeleteObject(memory_);
}

int CBitmapCtrl_Indicator::OnInit(CMsgInfo& message) {
  // A repeated call returns before anything is allocated or measured, so the DC and bitmap are not
  // leaked and the grid is not redrawn.
  if (initialised_) return 1;
  RECT client{};
  if (window_) GetClientRect(window_, &client);
  if (HDC dc = window_ ? GetDC(window_) : nullptr) {
    memoryDc_ = CreateCompatibleDC(dc);
    // The bitmap is made from the window's DC, not from the memory DC, which starts with a
    // monochrome bitmap and would yield another one. It covers the whole client area, so window
    // and memory coordinates agree.
    memory_ = memoryDc_ ? CreateCompatibleBitmap(dc, client.right, client.bottom) : nullptr;
    if (memory_) {
      memoryOld_ = SelectObject(memoryDc_, memory_);
      DrawCell(memoryDc_, client, RGB(255, 255, 255));
    } else if (memoryDc_) {
      // A DC without its bitmap is dropped at once. This keeps the rule that a non-null memoryDc_
      // means a usable surface, which Update, OnPaint and the destructor rely on.
      DeleteDC(memoryDc_);
      memoryDc_ = nullptr;
    }
    ReleaseDC(window_, dc);
  }
  for (int row = 0; row < kRows; ++row)
    for (int column = 0; column < kColumns; ++column) {
      // The cells are stored row after row, so row 1, column 2 is entry 1 * 7 + 2 = 9. CellRect
      // uses the same formula.
      RECT& cell = cells_[static_cast<size_t>(row * kColumns + column)];
      cell = RECT{};
      std::u16string libraries;
      LONG id = 0;
      HWND item = LayoutResource(data_, kCellNames[row][column], "Resource", libraries, id) && id != 0
                      ? GetDlgItem(dialog_, static_cast<int>(id))
                      : nullptr;
      // A cell whose placeholder is missing from the layout or the dialog keeps the empty
      // rectangle set above, and the others are still measured.
      if (!item || !window_) continue;
      RECT r{};
      GetWindowRect(item, &r);
      POINT corners[2] = {{r.right, r.bottom}, {r.left, r.top}};
      // GetWindowRect gives screen coordinates. Both corners are moved into this control's client
      // area because that is the coordinate system of the memory bitmap.
      ScreenToClient(window_, &corners[0]);
      ScreenToClient(window_, &corners[1]);
      cell = RECT{corners[1].x, corners[1].y, corners[0].x, corners[0].y};
    }
  initialised_ = true;
  InitPicture();
  return Update(message);
}

int CBitmapCtrl_Indicator::TargetColour() {
  const std::string target = TextSetting(data_, "TargetColor");
  // The result indexes both kShades and kColourWords, so the three lists share one order. An empty
  // text also ends at 2.
  return target == "Cyan" ? 0 : target == "Magenta" ? 1 : target == "Black" ? 3 : 2;
}

int CBitmapCtrl_Indicator::Update(CMsgInfo&) {
  static const char* const kColourWords[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  static const char* const kRowWords[kRows] = {"LowDensity_", "MiddleDensity_", "HighDensity_"};
  const int colour = TargetColour();
  const bool on = TextSetting(data_, "AdjustColorBalance") == "On";
  for (int row = 0; row < kRows; ++row) {
    LONG value = 0;
    if (data_) data_->GetSettingInt(std::string(kRowWords[row]) + kColourWords[colour], value);
    // A step of -3 gives level 0 and fills one cell, 0 gives 3 and fills four, and 3 or more fills
    // all seven; below -3 the row stays white. The sum is made in 64 bits so that a very large
    // setting cannot overflow.
    const long long level = static_cast<long long>(value) + 3;
    for (int column = 0; column < kColumns; ++column) {
      const COLORREF shade = on && column <= level ? kShades[colour][row] : RGB(255, 255, 255);
      if (memoryDc_) DrawCell(memoryDc_, CellRect(row, column), shade);
    }
  }
  Subclass();
  ApplyState();
  // This only marks the window as needing paint. The grid is already complete in the memory DC,
  // from which OnPaint copies it.
  if (window_) RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE);
  return 1;
}

bool CBitmapCtrl_Indicator::OnPaint() {
  if (!window_) return false;
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window_, &paint);
  // Only the invalid rectangle is copied, from the same position in the memory bitmap. Without a
  // memory DC nothing is copied, but BeginPaint and EndPaint still run, since otherwise the window
  // would stay invalid and keep asking to be painted.
  if (dc && memoryDc_)
    BitBlt(dc, paint.rcPaint.left, paint.rcPaint.top, paint.rcPaint.right - paint.rcPaint.left,
           paint.rcPaint.bottom - paint.rcPaint.top, memoryDc_, paint.rcPaint.left, paint.rcPaint.top, SRCCOPY);
  EndPaint(window_, &paint);
  return true;
}

// ---- the density spin box ----

std::u16string CSpinEditBox_Density::RangeMessageName(const std::u16string& displayName) {
  // The steps cut in turn: "   Low &Density\nof the colour" loses its mnemonic mark, then the
  // second line, then the leading spaces, and becomes "Low Density".
  std::u16string name = RemoveMnemonic(displayName);
  const size_t lineBreak = name.find_first_of(u"\r\n");
  if (lineBreak != std::u16string::npos) name.erase(lineBreak);
  const size_t first = name.find_first_not_of(u' ');
  // A name of nothing but spaces has no first character to keep, so it is erased completely.
  name.erase(0, first == std::u16string::npos ? name.size() : first);
  const size_t place = name.find(u"%s");
  // The placeholder goes together with what follows it, while a space before it stays: "Contrast
  // %s (text)" becomes "Contrast ".
  if (place != std::u16string::npos) name.erase(place);
  return name;
}

void CSpinEditBox_Density::ShowRangeMessage() {
  CCstMessage_01 message(data_, StringLibraries(data_), dialog_);
  int maximum = 0, minimum = 0;
  // GetRange fills the maximum first, whereas the message takes the minimum before the maximum.
  // Keep the two orders apart when editing.
  GetRange(maximum, minimum);
  message.ShowWithArgs(RangeMessageName(GetDisplayName()), FormatValue(minimum), FormatValue(maximum));
}

// ---- the image-settings preview ----

const std::array<ImageAdjustmentRange, 4> kImageAdjustmentRanges = {{
    {0, "LightnessAll", "ContrastAll", "SaturationAll", 2, 127},
    {1, "LightnessImage", "ContrastImage", "SaturationImage", 2, 97},
    {2, "LightnessText", "ContrastText", "SaturationText", 98, 113},
    {3, "LightnessGraph", "ContrastGraph", "SaturationGraph", 114, 127},
}};

// With L = 0.3 R + 0.59 G + 0.11 B, each channel c becomes g * L + m * (c - L) plus the offset.
// The factors of a row therefore add up to g, and saturation leaves grey colours alone.
ColourMatrix MakeColourMatrix(int contrast, int saturation, int lightness) {
  const double g = 1 + 0.003 * contrast;
  // Saturation is steeper upwards than downwards: 100 doubles the distance from L, and -100 halves
  // it.
  const double m = saturation >= 0 ? 1 + 0.01 * saturation : 1 + 0.005 * saturation;
  const double rows[3][3] = {{0.3 * g + 0.7 * m, 0.59 * g - 0.59 * m, 0.11 * g - 0.11 * m},
                             {0.3 * g - 0.3 * m, 0.59 * g + 0.41 * m, 0.11 * g - 0.11 * m},
                             {0.3 * g - 0.3 * m, 0.59 * g - 0.59 * m, 0.11 * g + 0.89 * m}};
  ColourMatrix matrix{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) matrix.factor[i][j] = static_cast<int32_t>(rows[i][j] * 65536.0);
  // The contrast part of the offset keeps white fixed. Contrast -100 gives g = 0.7 and an offset
  // of 76.5, and 0.7 * 255 + 76.5 is 255 again. Lightness adds half its value, at most 50 for a
  // setting of 100.
  matrix.offset = static_cast<int32_t>((0.5 * lightness + 255 * (1 - g)) * 65536.0);
  return matrix;
}

void ApplyImageAdjustment(RGBQUAD* table, size_t entries, const ImageAdjustment& a, bool grey) {
  if (!table || a.last < a.first || a.first < 0) return;
  const size_t first = static_cast<size_t>(a.first);
  // The end is cut to the table, so a short table is not overrun. The zero case is spelt out
  // because entries - 1 would wrap around.
  const size_t last = std::min(static_cast<size_t>(a.last), entries ? entries - 1 : 0);
  if (entries == 0 || first > last) return;
  if (a.lightness != 0 || a.saturation != 0 || a.contrast != 0) {
    const ColourMatrix matrix = MakeColourMatrix(a.contrast, a.saturation, a.lightness);
    // The integer part of the offset, rounded down.
    const int64_t offset = static_cast<int64_t>(matrix.offset) >> 16;
    for (size_t i = first; i <= last; ++i) {
      RGBQUAD& e = table[i];
      // Multiplying by 257 spreads 0..255 over 0..65535. The order is red, green, blue, as the
      // matrix expects, although RGBQUAD stores blue first.
      const int64_t in[3] = {e.rgbRed * 257, e.rgbGreen * 257, e.rgbBlue * 257};
      BYTE out[3];
      for (int c = 0; c < 3; ++c) {
        // Shifting a factor by 2 leaves 14 fraction bits and the factor 257 adds 8, which the
        // final shift by 22 removes. For grey 100 at contrast -100 the sum is 70, and with the
        // offset of 76 the channel becomes 146.
        const int64_t sum = (static_cast<int64_t>(matrix.factor[c][0] >> 2) * in[0] +
                             static_cast<int64_t>(matrix.factor[c][1] >> 2) * in[1] +
                             static_cast<int64_t>(matrix.factor[c][2] >> 2) * in[2]) >> 22;
        const int64_t v = offset + sum;
        out[c] = v < 1 ? 0 : v > 254 ? 255 : static_cast<BYTE>(v);
      }
      e.rgbRed = out[0], e.rgbGreen = out[1], e.rgbBlue = out[2];
    }
  }
  // The grey step follows the matrix, so lightness and contrast act on the colours first. It also
  // runs when the three settings are zero.
  if (!grey) return;
  for (size_t i = first; i <= last; ++i) {
    RGBQUAD& e = table[i];
    if (e.rgbRed == e.rgbGreen && e.rgbGreen == e.rgbBlue) continue;
    // The weights 85, 86 and 85 add up to 256, so the shift by 8 keeps white at 255. Red 100,
    // green 110, blue 155 gives 31135 >> 8 = 121.
    const BYTE v = static_cast<BYTE>(((e.rgbBlue + e.rgbRed) * 85 + e.rgbGreen * 86) >> 8);
    e.rgbRed = e.rgbGreen = e.rgbBlue = v;
  }
}

int CBitmapCtrl_ImageSettingsPreview::Setting(const char* name) {
  LONG value = 0;
  // An unreadable setting counts as 0, which is the neutral value of all three adjustments.
  if (!data_ || FAILED(data_->GetSettingInt(name, value))) return 0;
  return std::clamp<LONG>(value, -100, 100);
}

bool CBitmapCtrl_ImageSettingsPreview::IsGreyOutput() {
  return TextSetting(data_, "ColorSwitch") == "Mono" || TextSetting(data_, "OutputColor") == "Gray";
}

void CBitmapCtrl_ImageSettingsPreview::ApplyImageSettings(RGBQUAD* table, size_t entries) {
  const bool grey = IsGreyOutput();
  const bool whole = TextSetting(data_, "ElementSettingsMode") == "All";
  for (const ImageAdjustmentRange& range : kImageAdjustmentRanges) {
    // Range 0 covers entries 2 to 127 as a whole and the other three split the same span, so "All"
    // takes just the first and any other mode just the rest. Applying both would adjust entries
    // twice. Entries 0, 1 and 128 upwards are in no range.
    if ((range.range == 0) != whole) continue;
    ImageAdjustment a{};
    a.first = static_cast<int16_t>(range.first);
    a.last = static_cast<int16_t>(range.last);
    a.lightness = static_cast<int16_t>(Setting(range.lightness));
    a.contrast = static_cast<int16_t>(Setting(range.contrast));
    // Grey output drops saturation and does not read the setting.
    a.saturation = grey ? 0 : static_cast<int16_t>(Setting(range.saturation));
    ApplyImageAdjustment(table, entries, a, grey);
  }
}

HBITMAP CBitmapCtrl_ImageSettingsPreview::LoadBitmapResource(HMODULE module, LONG id) {
  lastLoad_ = Load::None;
  // Resource ids have 16 bits; a larger value would be truncated by MAKEINTRESOURCEW and name
  // another resource.
  if (id <= 0 || id > 0xFFFF) return nullptr;
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), RT_BITMAP);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const BYTE* bytes = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
  const uint64_t size = found ? SizeofResource(module, found) : 0;
  if (!bytes) return nullptr;
  // The colour table follows the picture's own header, whatever its size;
  // only a resource that holds header, table and every row is recoloured.
  BITMAPINFOHEADER header{};
  bool recolour = false;
  uint64_t rowBytes = 0, rows = 0;
  DWORD headerSize = 0;
  if (size >= sizeof(header)) {
    // The first four bytes hold the size of the header itself. It is read separately because a
    // 12-byte header has other fields, and the size test below then rejects whatever was copied
    // into the 40-byte structure.
    std::memcpy(&headerSize, bytes, sizeof(headerSize));
    std::memcpy(&header, bytes, sizeof(header));
    const bool palette256 =
        header.biBitCount == 8 && (header.biClrUsed == 256 || header.biClrUsed == 0) && header.biPlanes == 1;
    if (headerSize >= sizeof(header) && headerSize <= size && palette256 && header.biCompression == BI_RGB &&
        header.biWidth > 0 && header.biWidth <= 0xFFFF && header.biHeight != 0 && header.biHeight >= -0xFFFF &&
        header.biHeight <= 0xFFFF) {
      // Rows are padded to four bytes: a width of 97 takes (776 + 31) / 32 * 4 = 100 bytes.
      rowBytes = (static_cast<uint64_t>(header.biWidth) * 8 + 31) / 32 * 4;
      // A negative height marks a picture stored top row first. It is widened before the sign
      // changes, and the sign stays in the header so that SetDIBits keeps the orientation.
      rows = static_cast<uint64_t>(header.biHeight < 0 ? -static_cast<int64_t>(header.biHeight) : header.biHeight);
      const uint64_t needed = uint64_t{headerSize} + 256 * 4 + rowBytes * rows;
      recolour = needed <= size;
    }
  }
  if (!recolour) {
    // Pictures that fail the checks are left to Windows to load, without recolouring. If that
    // fails as well, the state remains None.
    HBITMAP plain = LoadBitmapW(module, MAKEINTRESOURCEW(id));
    if (plain) lastLoad_ = Load::Unchanged;
    return plain;
  }
  // A 40-byte header and its 256 colours, recoloured.
  std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
  // The copy shrinks a longer header to 40 bytes, so its size field must say so; the colours are
  // then taken from behind the original header. A colour count of 0, which means the full table,
  // is written out as 256.
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biClrUsed = 256;
  std::memcpy(info.data(), &header, sizeof(header));
  std::memcpy(info.data() + sizeof(header), bytes + headerSize, 256 * sizeof(RGBQUAD));
  auto* table = reinterpret_cast<RGBQUAD*>(info.data() + sizeof(header));
  ApplyImageSettings(table, 256);

  // LOGPALETTE already contains one entry, hence room for 255 more.
  std::vector<BYTE> logical(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
  auto* palette = reinterpret_cast<LOGPALETTE*>(logical.data());
  palette->palVersion = 0x300;
  palette->palNumEntries = 256;
  for (int i = 0; i < 256; ++i)
    palette->palPalEntry[i] = PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
  HPALETTE hpalette = CreatePalette(palette);

  HBITMAP bitmap = nullptr;
  HDC windowDc = GetDC(window_);
  HDC memory = windowDc ? CreateCompatibleDC(windowDc) : nullptr;
  if (memory) {
    HPALETTE oldPalette = hpalette ? SelectPalette(memory, hpalette, FALSE) : nullptr;
    if (hpalette) RealizePalette(memory);
    bitmap = CreateCompatibleBitmap(windowDc, header.biWidth, static_cast<int>(rows));
    // The pixels are read straight from the resource, behind its original header and table. The
    // size check above covers them to the last row.
    const BYTE* bits = bytes + headerSize + 256 * sizeof(RGBQUAD);
    if (bitmap && SetDIBits(memory, bitmap, 0, static_cast<UINT>(rows), bits,
                            reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS) == 0) {
      // SetDIBits returns the number of rows set, so 0 is a failure. The method then returns null
      // and the state stays None.
      DeleteObject(bitmap);
      bitmap = nullptr;
    }
    // The old palette must be selected back before hpalette is deleted below.
    if (oldPalette) SelectPalette(memory, oldPalette, FALSE);
    DeleteDC(memory);
  }
  if (windowDc) ReleaseDC(window_, windowDc);
  if (hpalette) DeleteObject(hpalette);
  if (bitmap) lastLoad_ = Load::Recoloured;
  // The bitmap is not kept here; the caller has to delete it.
  return bitmap;
}

// ---- the scales ----

int CBitmapCtrl_Lightness::ScaleX(int) {
  // The requested position is ignored, so any value maps to the full client width, or to 0 without
  // a window.
  RECT client{};
  if (window_) GetClientRect(window_, &client);
  return client.right - client.left;
}

// ---- the image-type list ----

int CListBox_ImageType::IconOf(UINT position) {
  if (!info_ || !data_ || info_->GetItemCount() == 0) return kDefaultIcon;
  const unsigned option = OptionOfPosition(position);
  // List positions are translated to option numbers, which is why the range check is made on the
  // option and not on the position.
  if (option >= info_->GetItemCount()) return kDefaultIcon;
  std::vector<std::string> icon;
  if (FAILED(data_->GetOptionAttributeList(GetFeatureName(), info_->GetItemKeyword(option), "*Icon:", icon)) ||
      icon.size() < 2)
    return kDefaultIcon;
  // The second value is the icon's id. Text that is not a valid id becomes 0 and leads to the
  // default icon.
  const int id = DecimalOf(icon[1]);
  return id != 0 ? id : kDefaultIcon;
}

void CListBox_ImageType::DrawItemIcon(DRAWITEMSTRUCT& item) {
  if (!data_) return;
  const int id = IconOf(item.itemID);
  std::u16string libraries;
  if (!data_->GetLayoutAttribute("Layout", libraries)) return;
  HMODULE module = data_->GetModule(libraries, static_cast<WORD>(id), MAKEINTRESOURCEW(14), 0);
  if (!module) return;
  // The icon is loaded in its stored size and scaled while drawing. It is not a shared icon, so it
  // has to be destroyed below.
  HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, 0, 0, 0));
  if (!icon) return;
  const int dpi = GetDeviceCaps(item.hDC, LOGPIXELSX);
  // The side is 36 pixels at 96 dpi and 54 at 144.
  const int side = MulDiv(36, dpi, 96);
  DrawIconEx(item.hDC, MulDiv(18, dpi, 96), item.rcItem.top, icon, side, side, 0, nullptr, DI_NORMAL);
  DestroyIcon(icon);
}

void CListBox_ImageType::DrawItemText(DRAWITEMSTRUCT& item) {
  if (!info_) return;
  SetBkMode(item.hDC, TRANSPARENT);
  const std::u16string& text = info_->GetItemDisplayName(OptionOfPosition(item.itemID));
  RECT rect = item.rcItem;
  // At 96 dpi the icon ends at 18 + 36 = 54, which leaves three pixels before the text. MulDiv
  // rounds, so 144 dpi gives 86.
  rect.left = MulDiv(57, GetDeviceCaps(item.hDC, LOGPIXELSX), 96);
  DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &rect, DT_VCENTER | DT_SINGLELINE);
}

void CListBox_ImageType::SetItemHeight(HDC dc) {
  if (!dc || !window_) return;
  const int height = MulDiv(38, GetDeviceCaps(dc, LOGPIXELSY), 96);
  SendMessageW(window_, LB_SETITEMHEIGHT, static_cast<WPARAM>(-1), height);
  // In a list whose items share one height, index 0 sets it for all of them. The 38 pixels at 96
  // dpi hold the 36-pixel icon.
  SendMessageW(window_, LB_SETITEMHEIGHT, 0, height);
}

// ---- catalogue ----

CCtrlBase* CreateImageControl(CCtrCreator& creator, const std::string& name, HWND dialog, const std::string&,
                              void*) {
  CSystemUIInfo* owner = creator.GetOwner();
  IDataMgr* data = creator.GetDataMgr();
  if (name == "BMP_D023_INDICATOR") return new CBitmapCtrl_Indicator(owner, data, dialog, name);
  for (const char* spin : {"SPN_D023_LowDensity", "SPN_D023_MiddleDensity", "SPN_D023_HighDensity",
                           "SPN_T005_Brightness", "SPN_D049_Lightness", "SPN_D049_Contrast", "SPN_D049_Saturation",
                           "SPN_T017_Lightness", "SPN_T017_Contrast", "SPN_T017_Saturation"})
    if (name == spin) return new CSpinEditBox_Density(owner, data, dialog, name);
  if (name == "BMP_D049_ImageSettingsPreview" || name == "BMP_T017_ImageSettingsPreview")
    return new CBitmapCtrl_ImageSettingsPreview(owner, data, dialog, name);
  for (const char* scale : {"BMP_D049_Lightness", "BMP_D049_Contrast", "BMP_D049_Saturation", "BMP_T009_Brightness",
                            "BMP_T017_Lightness", "BMP_T017_Contrast"})
    if (name == scale) return new CBitmapCtrl_Lightness(owner, data, dialog, name);
  if (name == "LST_T017_ImageType") return new CListBox_ImageType(owner, data, dialog, name);
  // Null tells the caller that the name is not one of these controls. For a known name the caller
  // gets a newly allocated object.
  return nullptr;
}

}  // namespace Qvpf
