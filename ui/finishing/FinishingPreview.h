// The finishing preview: what the job will look like, composed from small
// numbered pictures over a patterned background. The settings are reduced
// to a record of small codes; the record picks entries of a static part table
// through mixed-radix indexes, so the picture changes only when the record
// does. Beside it: the tool tips of its six status icons and the output-bin
// text of the finishing tab.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BitmapCtrl.h"
#include "CtrCreator.h"
#include "DialogSpecificControls.h"
#include "SimpleControls.h"
#include "constraints/CstHandler_OutputBin.h"

namespace Qvpf {

class CToolTip;
// The settings that decide the picture, as codes. Records are compared
// whole: a change of any field repaints.
struct FinishingPreviewState {
  int16_t nupOrientation = 0;
  int16_t orientation = 0;
  int16_t sheetOrientation = 0;
  int32_t collate = 0;
  int16_t duplex = 0;
  int16_t monochrome = 0;
  int32_t transparencySeparators = 0;
  int16_t multipleUp = 0;
  int16_t imageOrder = 0;
  int32_t drawOutlines = 0;
  int16_t pageLayout = 0;
  int16_t posterMode = 0;
  int32_t posterCropMarks = 0;
  uint8_t watermark = 0;
  int16_t staplePosition = 0;
  int16_t punchPosition = 0;
  int16_t bindEdge = 0;
  uint8_t divide = 0;
  uint8_t imageRotation = 0;
  uint8_t transparencyPrint = 0;
  uint8_t punchHoles = 0;
  int32_t foldAndStaple = 0;
  uint8_t bannerSheet = 0;
  int16_t frontCover = 0;
  int32_t frontCoverPrinted = 0;
  int16_t frontCoverSides = 0;
  int16_t backCover = 0;
  int16_t separators = 0;
  uint8_t formOverlay = 0;
  int32_t mixedSize = 0;
  uint8_t foldType = 0;
  uint8_t zFoldBinding = 0;
  uint8_t foldOutside = 0;
  int32_t headerFooter = 0;

  bool operator==(const FinishingPreviewState&) const = default;
};

// One entry of the part table: picture number (0: no part), place, layer.
struct FinishingPartEntry {
  LONG id;
  LONG x;
  LONG y;
  LONG layer;
};

inline constexpr size_t kFinishingPartCount = 1265;
extern const std::array<FinishingPartEntry, kFinishingPartCount> kFinishingPartTable;
// The sheet by `sheetOrientation` 1 and 2.
extern const std::array<FinishingPartEntry, 2> kFinishingSheetTable;
// The move of a booklet subset's copy, by sheet and binding digits.
extern const std::array<int, 4> kSubsetOffsetX;
extern const std::array<int, 4> kSubsetOffsetY;

// The steps of the composition; each reads only its own section of the table.
enum class FinishingStep : int {
  Sheet,
  Pages,
  ColourPages,
  Pages32,
  DuplexMarks,
  ColourDuplexMarks,
  BindEdge,
  Staples,
  Punch,
  Subsets,
  SubsetStaples,
  BookletSheet,
  BookletPages,
  BookletColourPages,
  BookletPageOrder,
  BookletStaples,
  Poster,
  StripPoster,
  CropMarks,
  OrientationIcon,
  CollateIcon,
  CoversIcon,
  OverlayIcon,
  MixedSizeIcon,
  FoldingIcon,
};

struct FinishingSection {
  int first;
  int last;
};
// The table indexes a step may read (the sheet step reads its own table).
FinishingSection SectionOf(FinishingStep step);

// A composed part and where it came from: a table index (-1 for the sheet
// table) and the step.
struct FinishingPart {
  int index;
  FinishingStep step;
  FinishingPartEntry part;
};

// Turns a record into the part list. Digit operations multiply the running
// index by their radix and add their digit, false for a code they do not list.
class CFinishingComposer {
 public:
  CFinishingComposer(const FinishingPreviewState& state, const std::string& pdlKind)
      : s_(state), ps_(pdlKind == "PS"), ktw_(pdlKind == "KTW") {}

  // False when the layout failed (no icons then) or the last icon step did.
  bool BuildParts(std::vector<FinishingPart>& parts);
  bool BuildNormalLayout();
  bool BuildPosterLayout();
  bool BuildBookletLayout();
  bool BuildStatusIcons();

  bool AppendOrientationDigit(int& k) const;
  bool AppendSheetDigit(int& k) const;
  bool AppendBookletSheetDigit(int& k) const;
  bool AppendBindEdgeDigit(int& k) const;
  bool AppendImageOrderDigit(int& k) const;
  bool AppendNupTurnDigit(int& k) const;
  bool AppendRotationDigit(int& k) const;
  bool AppendDuplexEdgeDigit(int& k) const;
  bool AppendSheetOrientationDigit(int& k) const;
  bool AppendDuplexDigit(int& k) const;

 private:
  // Appends table[base + k] when it lies in the step's section; an entry
  // without a picture adds nothing. False outside the section.
  bool Add(FinishingStep step, int base, int k);
  // Runs a step and moves what it appended.
  bool MovedCopy(bool (CFinishingComposer::*step)(), int offset);
  bool PagesStep();
  bool ColourPagesStep();
  bool Pages32Step();
  bool DuplexStep(FinishingStep step, int oneUp, int nUp, int nineUp);
  bool BindEdgeStep();
  bool StaplesStep();
  bool PunchStep();
  bool BookletSheetStep();
  bool BookletPagesIndex(int& k) const;
  bool BookletPagesStep();
  bool BookletColourPagesStep();
  bool SubsetOffset(int& k) const;
  bool IsKtwNup() const;
  int16_t E() const;

  FinishingPreviewState s_;
  bool ps_;
  bool ktw_;
  std::vector<FinishingPart>* parts_ = nullptr;
};

// The status icons' tool tips: six cells of the icon grid, each listing the
// settings its icon stands for; a cell whose icon says nothing has none.
class CFinishingBitmapTT {
 public:
  static constexpr UINT kFirstToolId = 23300;
  static constexpr int kTools = 6;
  static constexpr size_t kTextSize = 256;
  struct Tool {
    int32_t shown;
    char16_t text[kTextSize];
  };

  CFinishingBitmapTT(CToolTip* toolTip, IDataMgr* data, CCtrlBase* owner, double factorX, double factorY)
      : toolTip_(toolTip), data_(data), owner_(owner), factorX_(factorX), factorY_(factorY) {}
  virtual ~CFinishingBitmapTT() = default;

  bool RegisterTools();
  bool Refresh(HWND dialog, int itemId);
  void FillTexts();
  // The cell of tool i relative to the control.
  static RECT CellOf(int tool);

  const Tool* GetTools() const { return tools_.get(); }

 private:
  bool Entry(std::u16string& text, const char* feature);
  bool AppendEntry(std::u16string& text, const char* feature);
  void Append(std::u16string& text, const std::u16string& piece);
  bool UiString(UINT id, std::u16string& text);
  void Store(int tool, bool shown, const std::u16string& text);
  bool Is(const char* feature, const char* value);
  bool BuildOrientation();
  bool BuildCollate();
  bool BuildCovers();
  bool BuildOverlays();
  bool BuildMixedSizes();
  bool BuildFolding();

  CToolTip* toolTip_;
  IDataMgr* data_;
  CCtrlBase* owner_;
  double factorX_, factorY_;
  std::unique_ptr<Tool[]> tools_;
};

class CFinishingBitmap : public CBitmapCtrl {
 public:
  CFinishingBitmap(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name);
  ~CFinishingBitmap() override;

  bool Init(CToolTip* toolTip) override;
  int OnInit(CMsgInfo& message) override;
  int Update(CMsgInfo& message) override;
  bool IsToolTipEnabled() override { return true; }
  bool BuildLayers() override;
  bool CopyBackground(HDC memory, int width, int height) override;
  bool IsImageMixed() override { return true; }
  void BlitToScreen(HDC target, int targetWidth, int targetHeight, HDC memory, int sourceWidth,
                    int sourceHeight) override;

  virtual void PrepareWindow();
  bool ReadPreviewState(FinishingPreviewState* state);
  bool IsColorPreview();

  const FinishingPreviewState* GetPreviewState() const { return state_.get(); }
  const std::string& GetPdlKind() const { return pdlKind_; }
  CFinishingBitmapTT* GetToolTips() const { return toolTips_.get(); }
  // What the last composition gave, with the table indexes.
  const std::vector<FinishingPart>& GetComposedParts() const { return composed_; }
  double GetFactorX() const { return scaleX_; }
  double GetFactorY() const { return scaleY_; }

 protected:
  std::string Value(const char* feature);
  bool Is(const char* feature, const char* value);

  std::unique_ptr<FinishingPreviewState> state_;
  std::unique_ptr<CFinishingBitmapTT> toolTips_;
  std::string pdlKind_;
  std::vector<FinishingPart> composed_;
};

// The description text beside the finishing preview: lets the output-bin
// rules settle the bin before it shows its text.
class CStaticText_OutputBin
    : public CHandlerOwningControl<CStaticTextDescription, CCstHandler_OutputBin, HandlerUse::OwnUse> {
 public:
  CStaticText_OutputBin(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                        const std::string& dialogName);

  int Update(CMsgInfo& message) override;

 protected:
  // The rules of the bin read the device models.
  template <class H>
  H* NewHandler(ICstHandler* inner) {
    return new H(inner, data_->GetDeviceModelMgr());
  }
  CCstHandler_OutputBin* MakeHandler(ICstHandler* inner) override { return NewHandler<CCstHandler_OutputBin>(inner); }
};

// The catalogue row of the finishing previews and the output-bin text.
CCtrlBase* CreateFinishingPreviewControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                         const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
