#include "sample_document.h"

#include <cstdint>
#include <functional>
#include <vector>

#include "win/gdi.h"

namespace QvHost {

namespace {

std::string Step(const char* what) { return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")"; }

// A line of text in an installed TrueType face, 150 pixels to the em.
bool DrawTextLine(HDC dc, std::string* error) {
  HFONT font = CreateFontW(-150, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
  if (!font) return *error = Step("CreateFontW"), false;
  HGDIOBJ previous = SelectObject(dc, font);
  const std::u16string line = kSampleTextLine;
  const bool drawn = TextOutW(dc, kSampleTextX, kSampleTextY, line.c_str(), int(line.size()));
  if (!drawn) *error = Step("TextOutW");
  SelectObject(dc, previous);
  DeleteObject(font);
  return drawn;
}

// Page 1: a frame, coloured boxes, a line of text, a fan of lines and a
// small image.
bool DrawFirstPage(HDC dc, std::string* error) {
  SetDCPenColor(dc, RGB(0, 0, 0));
  SetDCBrushColor(dc, RGB(255, 255, 255));
  if (!Rectangle(dc, 300, 300, 4500, 6300)) return *error = Step("Rectangle"), false;
  const COLORREF colours[] = {RGB(220, 40, 40), RGB(40, 160, 60), RGB(40, 80, 200), RGB(128, 128, 128)};
  int x = 600;
  for (COLORREF c : colours) {
    SetDCBrushColor(dc, c);
    if (!Rectangle(dc, x, 600, x + 800, 1400)) return *error = Step("Rectangle"), false;
    x += 1000;
  }
  if (!DrawTextLine(dc, error)) return false;
  for (int i = 0; i <= 8; ++i) {
    if (!MoveToEx(dc, 600, 5900, nullptr) || !LineTo(dc, 600 + i * 450, 2000))
      return *error = Step("LineTo"), false;
  }
  // A 16 x 16 colour ramp, stretched to 1200 x 1200 device pixels.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 16;
  info.bmiHeader.biHeight = -16;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<BYTE> bits(16 * 48);
  for (int row = 0; row < 16; ++row)
    for (int col = 0; col < 16; ++col) {
      BYTE* p = &bits[size_t(row) * 48 + size_t(col) * 3];
      p[0] = BYTE(col * 16);          // blue
      p[1] = BYTE(row * 16);          // green
      p[2] = BYTE(255 - col * 16);    // red
    }
  if (StretchDIBits(dc, 3000, 4500, 1200, 1200, 0, 0, 16, 16, bits.data(), &info, DIB_RGB_COLORS, SRCCOPY) == 0)
    return *error = Step("StretchDIBits"), false;
  return true;
}

// Page 2: a frame and a cross.
bool DrawSecondPage(HDC dc, std::string* error) {
  SetDCBrushColor(dc, RGB(255, 255, 255));
  if (!Rectangle(dc, 300, 300, 4500, 6300)) return *error = Step("Rectangle"), false;
  if (!MoveToEx(dc, 300, 300, nullptr) || !LineTo(dc, 4499, 6299) || !MoveToEx(dc, 4499, 300, nullptr) ||
      !LineTo(dc, 300, 6299))
    return *error = Step("LineTo"), false;
  return true;
}

// Prints one document whose pages the functions draw, in order.
SampleJob PrintPages(const std::u16string& printer, const std::vector<std::function<bool(HDC, std::string*)>>& pages) {
  SampleJob job;
  HDC dc = CreateDCW(u"WINSPOOL", printer.c_str(), nullptr, nullptr);
  if (!dc) {
    job.error = Step("CreateDCW");
    return job;
  }
  DOCINFOW doc{sizeof(DOCINFOW), kSampleDocumentName, nullptr, nullptr, 0};
  const int id = StartDocW(dc, &doc);
  if (id <= 0) {
    job.error = Step("StartDocW");
  } else {
    job.jobId = DWORD(id);
    for (const auto& draw : pages) {
      if (StartPage(dc) <= 0) {
        job.error = Step("StartPage");
        break;
      }
      if (!draw(dc, &job.error)) break;
      if (EndPage(dc) <= 0) {
        job.error = Step("EndPage");
        break;
      }
      ++job.pages;
    }
    if (job.error.empty()) {
      if (EndDoc(dc) <= 0) job.error = Step("EndDoc");
    } else {
      AbortDoc(dc);
    }
  }
  DeleteDC(dc);
  return job;
}

}  // namespace

SampleJob PrintSampleDocument(const std::u16string& printer) { return PrintPages(printer, {DrawFirstPage, DrawSecondPage}); }

SampleJob PrintSamplePages(const std::u16string& printer, int pages) {
  return PrintPages(printer, std::vector<std::function<bool(HDC, std::string*)>>(size_t(pages > 0 ? pages : 0),
                                                                                 DrawFirstPage));
}

void SampleImagePixels(int size, std::vector<BYTE>* bgr) {
  bgr->resize(size_t(size) * size_t(size) * 3);
  BYTE* p = bgr->data();
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x, p += 3) {
      // Smooth ramps under a pattern of 64-pixel tiles, with a disc.
      const int dx = x - size / 2, dy = y - size / 2;
      const bool disc = int64_t(dx) * dx + int64_t(dy) * dy < int64_t(size) * size / 9;
      p[0] = BYTE(((x / 64 + y / 64) & 1) ? 200 : 60);  // blue
      p[1] = BYTE(disc ? 255 - y * 255 / size : y * 255 / size);
      p[2] = BYTE(x * 255 / size);  // red
    }
}

SampleJob PrintImagePage(const std::u16string& printer, int size, const std::vector<BYTE>& bits) {
  if (bits.size() != size_t(size) * size_t(size) * 3) return SampleJob{0, 0, "the image has not size x size pixels"};
  auto draw = [&](HDC dc, std::string* error) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    if (StretchDIBits(dc, kSampleImageX, kSampleImageY, size, size, 0, 0, size, size, const_cast<BYTE*>(bits.data()), &info,
                      DIB_RGB_COLORS, SRCCOPY) == 0)
      return *error = Step("StretchDIBits"), false;
    return true;
  };
  return PrintPages(printer, {draw});
}

}  // namespace QvHost
