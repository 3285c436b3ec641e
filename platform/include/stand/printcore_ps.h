// The PostScript core's output side, as a printer context of a PostScript
// driver uses it: a PostScript job with the document structure comments,
// the context's drawing as PostScript, and the texts a user-interface
// plug-in hands over with the escape "oTVL", placed at the core's injection
// points. Every chunk received and every text placed is recorded.
//
// The job:
//   %!PS-Adobe-3.0 and the header comments   (written at StartDoc)
//   %%BeginProlog ... %%EndProlog
//   %%BeginSetup, the options' invocations, texts of point 17, %%EndSetup
//                                            (at the first page, or EndDoc)
//   per page: %%Page: n n, %%BeginPageSetup, the page system (origin at the
//   imageable area's top left corner, device pixels, y down), texts of
//   point 102, %%EndPageSetup, the drawing, texts of point 105, showpage
//   %%Trailer, %%Pages: n, %%EOF
// With several pages per sheet (the option "%PagePerSheet": 2, 4, 6, 9 or
// 16) a %%Page is a sheet: each page is drawn in its cell of the sheet, in
// rows from the top left (2 and 6 on the sheet turned a quarter, its left
// edge up). In a cell the page's paper lies scaled into the cell and
// centred, clipped to it, in points with the origin at its lower left; the
// page system is set up in that, texts of point 102 and the drawing follow;
// the texts of point 105 come after the page system is left, in the cell's
// points. The sheet is shown after its last cell or at the document's end.
// Texts received before the core starts a page belong to that page; point
// 17 is placed on the first page only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "stand/printcore.h"

namespace Stand {

inline constexpr ULONG kOverlayEscape = 0x4C56546F;  // the bytes 'o' 'T' 'V' 'L'
// The render plug-in's query ('m' 'T' 'V' 'L'); kind 4 asks for the device
// mode the context prints with.
inline constexpr ULONG kRenderQueryEscape = 0x4C56546D;
inline constexpr DWORD kQueryPsDevmode = 4;
inline constexpr DWORD kQueryLinkOpened = 2;
inline constexpr ULONG kLinkEscape = 0x4C56546C;      // 'l' 'T' 'V' 'L': {1, 0} opens the link
inline constexpr ULONG kJobDataEscape = 0x4C56546A;   // 'j' 'T' 'V' 'L': the job's data container
inline constexpr ULONG kOverlayChunkSize = 65548;
inline constexpr ULONG kOverlayPayloadSize = 65536;
inline constexpr DWORD kOverlayChunkVersion = 0x00010000;
inline constexpr WORD kPointDocumentSetup = 17;
inline constexpr WORD kPointPageSetup = 102;
inline constexpr WORD kPointBeforeShowpage = 105;

// One "oTVL" escape as the core received it.
struct OverlayChunk {
  ULONG inSize = 0;
  DWORD continuation = 0;
  DWORD version = 0;
  WORD point = 0;
  WORD page = 0;
  size_t textBytes = 0;  // up to the first 0, at most 65,535
  bool accepted = false;
};
// One text as the core placed it in the job: its point and the core's page
// (0 the first of the document).
struct PlacedText {
  WORD point = 0;
  int page = 0;
  std::string text;
};
// Since the last take; reset by ResetAll.
std::vector<OverlayChunk> TakeOverlayChunks();
std::vector<PlacedText> TakePlacedTexts();

class PsDevice {
 public:
  // Over a PostScript core and the device mode the context uses; writes to
  // the spooler job of `printer`. Null for a core of another kind.
  static std::unique_ptr<PsDevice> Create(PrintCore& core, HANDLE printer, const std::vector<BYTE>& devmode);
  ~PsDevice();

  int Dpi() const { return dpi_; }
  // The drawing area in device pixels: the imageable area of the page size.
  SIZEL Size() const;

  // A reset context: the pages still to start take `other`'s resolution
  // and page; its option invocations too while the set-up is unwritten.
  void TakeSettings(const PsDevice& other);  // the next page's set-up repeats the options

  bool StartDoc(const std::u16string& title);
  bool StartPage();
  bool EndPage();
  bool EndDoc();
  void Abort();

  // Drawing, in device pixels from the imageable area's corner; colours as
  // COLORREF.
  bool Rectangle(const RECTL& box, COLORREF pen, COLORREF brush);
  bool Line(POINTL from, POINTL to, COLORREF pen);
  // Figures of device points (PT_MOVETO, PT_LINETO, PT_BEZIERTO triples,
  // PT_CLOSEFIGURE on a figure's last point): filled with `brush` by the
  // winding or even-odd rule, then stroked with `pen` `penWidth` pixels
  // wide, each where given.
  struct PathPoint {
    double x = 0, y = 0;
    BYTE type = 0;
  };
  bool Path(const std::vector<PathPoint>& points, const COLORREF* pen, int penWidth, const COLORREF* brush,
            bool winding);
  // `baseline`: y is the text's baseline, else the top of its cell;
  // `escapement` in tenths of a degree, counter-clockwise on the page.
  bool Text(int x, int y, const std::u16string& text, int emPixels, COLORREF color, bool bold, bool italic,
            bool baseline, int escapement = 0);
  // An image of `width` x `height` RGB pixels (rows top-down) stretched
  // over `box`.
  bool Image(const RECTL& box, int width, int height, const std::vector<BYTE>& rgb);

  // QUERYESCSUPPORT (8) for itself, "oTVL" and "mTVL"; "oTVL" chunks;
  // What the render plug-in loaded into a PostScript core answers: "mTVL"
  // {4, 0} the context's device mode (no output: the size; a large enough
  // output: the bytes and the size), {2, 0} 2 once "lTVL" {1, 0} opened the
  // link; "jTVL" takes the job's data (a container of at least one byte).
  // Anything else 0.
  ULONG Escape(ULONG code, ULONG inSize, const void* in, ULONG outSize, void* out);

 private:
  ULONG QueryDevmode(ULONG inSize, const void* in, ULONG outSize, void* out) const;
  PsDevice() = default;
  bool Write(const std::string& text);
  bool WriteSetup();
  // The sheet's comments, its set-up and the save its drawing is undone by.
  std::string SheetHeader();
  bool StartSheet();
  bool EndSheet();
  std::string CellSystem() const;  // the transform of the page in cell cell_
  // Device pixels from the top left of the page's imageable area: on the
  // page standing upright, and on the paper as fed.
  std::string UprightSystem() const;
  std::string PageSystem() const;
  COLORREF Ink(COLORREF c) const;  // the colour as it is printed
  std::string TextsFor(WORD point);

  HANDLE printer_ = nullptr;
  std::vector<BYTE> devmode_;  // public part and driver extra
  bool linkOpened_ = false;
  int dpi_ = 600;
  bool gray_ = false;  // the device mode asks for grey
  bool landscape_ = false;  // the page lies across the paper, its top along the paper's left edge
  double paperWidth_ = 595, paperHeight_ = 842;  // points
  double left_ = 0, top_ = 0, right_ = 595, bottom_ = 842;  // imageable area, points from the top left
  std::string setup_;      // the options' invocations
  std::string pageSetup_;  // the same for the next page after a reset
  bool setupWritten_ = false;
  bool inPage_ = false;
  int pages_ = 0;
  int nup_ = 1;          // pages per sheet
  int cell_ = 0;         // the next page's cell on the open sheet
  bool inSheet_ = false;  // a sheet of several pages is started and not shown
  int sheetNup_ = 1;      // the pages per sheet it was started with
  int sheets_ = 0;
  struct Pending {
    WORD point;
    std::string text;
  };
  std::vector<Pending> pending_;  // texts for the next page to start
  std::vector<Pending> page_;     // texts of the page in progress
};

}  // namespace Stand
