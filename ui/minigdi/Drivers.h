// The drawing back ends: the screen (GDI calls on the context), PCL XL
// operator bytes and PostScript text, both collected in the spooler's buffer.
#pragma once

#include <string>

#include "MiniGdi.h"

namespace Qvpf {

class CTDriver : public ITDriver {
 public:
  void SetSpooler(CXSpooler* spooler) override;
  bool WriteBytes(const void* bytes, size_t count) override;
  bool WriteString(const std::string& text) override;
  bool Finish() override { return true; }

 protected:
  CXSpooler* spooler_ = nullptr;
};

class CTDriverDisp : public CTDriver {
 public:
  bool GetResolution(const DrawContext* context, int* x, int* y) override;
  bool StrokePath(const DrawContext* context, const std::vector<PathPoint>* points, const BrushInfo* penColour,
                  const PenInfo* pen) override;
  bool StrokeAndFillPath(const DrawContext* context, const std::vector<PathPoint>* points,
                         const BrushInfo* penColour, const PenInfo* pen, const BrushInfo* fill) override;
  bool FillPath(const DrawContext* context, const std::vector<PathPoint>* points, const BrushInfo* fill) override;
  bool DrawImage(const DrawContext* context, const RECT* rect, const BITMAPINFO* info, const void* bits,
                 DWORD rop) override;

 protected:
  // mode 0 stroke, 1 stroke and fill, 2 fill.
  bool PaintPath(HDC dc, const std::vector<PathPoint>& points, const BrushInfo* penColour, const PenInfo* pen,
                 const BrushInfo* fill, int mode);
};

// Resolution of the printer contexts' back ends: the device mode's print
// quality.
bool DevmodeResolution(const DrawContext* context, int* x, int* y);
// Dots per inch of a job: dmPrintQuality may hold a DMRES_ code (negative)
// or 0 instead; then the device mode's y resolution, the context's, else 600.
int PositiveResolution(const DEVMODEW* devmode, HDC dc);

class CTDriverPCL : public CTDriver {
 public:
  bool GetResolution(const DrawContext* context, int* x, int* y) override;
  bool StrokePath(const DrawContext* context, const std::vector<PathPoint>* points, const BrushInfo* penColour,
                  const PenInfo* pen) override;
  bool StrokeAndFillPath(const DrawContext* context, const std::vector<PathPoint>* points,
                         const BrushInfo* penColour, const PenInfo* pen, const BrushInfo* fill) override;
  bool FillPath(const DrawContext* context, const std::vector<PathPoint>* points, const BrushInfo* fill) override;
  bool DrawImage(const DrawContext*, const RECT*, const BITMAPINFO*, const void*, DWORD) override { return false; }

 protected:
  void WritePen(const PenInfo* pen);
  void WritePath(const std::vector<PathPoint>& points);
};

class CTDriverPS : public CTDriver {
 public:
  bool GetResolution(const DrawContext* context, int* x, int* y) override;
  bool StrokePath(const DrawContext* context, const std::vector<PathPoint>* points, const BrushInfo* penColour,
                  const PenInfo* pen) override;
  bool StrokeAndFillPath(const DrawContext* context, const std::vector<PathPoint>* points,
                         const BrushInfo* penColour, const PenInfo* pen, const BrushInfo* fill) override;
  bool FillPath(const DrawContext* context, const std::vector<PathPoint>* points, const BrushInfo* fill) override;
  bool DrawImage(const DrawContext* context, const RECT* rect, const BITMAPINFO* info, const void* bits,
                 DWORD rop) override;

  static std::string ColourText(const BrushInfo& brush);
  static std::string HatchPatternText(int hatch);
  static std::string PathText(const std::vector<PathPoint>& points);
  // Rows top row first, each reversed and ASCII85-encoded with its marker.
  static std::string ImageRowsText(const BYTE* rows, int width, int height);
  static void Ascii85EncodeGroup(const BYTE* bytes, size_t count, std::string& out);
};

}  // namespace Qvpf
