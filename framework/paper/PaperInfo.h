// Geometry of the paper-size options: size, imageable area and margins of one
// option, and the printable sizes, margin-shift and poster corrections and
// zoom to fit that dialogs and features compute from the current settings.
// Also the regional paper defaults and the shared document folders.
//
// Lengths are micrometres (32-bit signed). Description values in 1/1200 inch
// ("*PrintableOrigin:", "*CustPrintableOriginX/Y:") become × 254 ÷ 12.
// Failed manager queries count as absent values; nothing here throws.
#pragma once

#include <string>

#include "model/IDeviceModelMgr.h"
#include "util/ResourceHandler.h"
#include "windows.h"

namespace Qvpf {

class CPaperInfo {
 public:
  virtual ~CPaperInfo() = default;

  // The geometry of `option` of "PaperSize"; "SameAsPaperSize" stands for the
  // current "PaperSize". Values that cannot be read stay 0 and are reported
  // by HasDimension / HasImageableArea. Null only when memory runs out.
  static CPaperInfo* Create(IDeviceModelMgr* manager, const std::string& option);

  static bool IsSetting(IDeviceModelMgr* manager, const std::string& feature, const std::string& value);
  // The whole percentage that fits the paper onto the output paper (the
  // smaller axis wins); 0 when either size cannot be determined.
  static DWORD GetZoomToFit(IDeviceModelMgr* manager, const std::string& paperOption,
                            const std::string& outputOption);
  static bool GetFitSourceSize(IDeviceModelMgr* manager, const std::string& paperOption, SIZEL& size);
  static bool GetFitTargetSize(IDeviceModelMgr* manager, const std::string& outputOption, SIZEL& size);
  static bool GetPrintableSize(IDeviceModelMgr* manager, const std::string& option, const CPaperInfo& info,
                               SIZEL& size);
  static bool GetPrintableOrigin(IDeviceModelMgr* manager, const std::string& option, LONG& x, LONG& y);
  static bool GetCustomPrintableOrigin(IDeviceModelMgr* manager, const std::string& keyword, LONG& value);
  // "PosterMode" such as "2x3": 2 columns, 3 rows.
  static bool GetPosterGrid(IDeviceModelMgr* manager, WORD& columns, WORD& rows);

  // 1/1200 inch to micrometres, in unsigned arithmetic.
  static LONG FromDeviceUnits(LONG value);

  const std::string& GetOption() const { return option_; }
  LONG GetWidth() const { return width_; }
  LONG GetHeight() const { return height_; }
  LONG GetImageableWidth() const { return imageableWidth_; }
  LONG GetImageableHeight() const { return imageableHeight_; }
  LONG GetLeftMargin() const { return leftMargin_; }
  LONG GetBottomMargin() const { return bottomMargin_; }
  LONG GetRightMargin() const { return rightMargin_; }
  LONG GetTopMargin() const { return topMargin_; }
  bool HasDimension() const { return hasDimension_; }
  bool HasImageableArea() const { return hasImageableArea_; }

 private:
  CPaperInfo(IDeviceModelMgr* manager, std::string option) : manager_(manager), option_(std::move(option)) {}
  void Load();

  IDeviceModelMgr* manager_;
  std::string option_;
  LONG width_ = 0;
  LONG height_ = 0;
  LONG imageableWidth_ = 0;
  LONG imageableHeight_ = 0;
  LONG leftMargin_ = 0;
  LONG bottomMargin_ = 0;
  LONG rightMargin_ = 0;
  LONG topMargin_ = 0;
  bool hasDimension_ = false;
  bool hasImageableArea_ = false;
};

// ---- regional paper defaults ----

struct RegionalPaperEntry {
  LONG country;                 // international dialling code
  const char* regionalPaper;    // default of "RegionalPaperSetting"
  const char* switchPaperSize;  // default of "SwitchPaperSize"
};

// The row of the user's locale country; null for a country not listed or
// when the country cannot be asked.
const RegionalPaperEntry* FindRegionalPaperEntry();
// The row of that country; null when not listed.
const RegionalPaperEntry* FindRegionalPaperEntry(LONG country);

// ---- shared document folders ----

// String ids of the folders below the shared folder.
enum : UINT {
  kSharedFolderString = 20836,
  kFormFolderString = 26105,
  kFavoritesFolderString = 26106,
  kFaxDataFolderString = 26107,
};

// The all-users documents folder, then "\" + string 20836, then "\" + string
// `id` (none for 0); each part only when not empty. Strings come from the
// description's string libraries.
std::u16string GetSharedFolderPath(IResourceHandler& strings, const IDescriptionQuery& description, UINT id);
// The same with the strings from a loader of user-interface strings.
using UiStringLoader = bool (*)(void* context, UINT id, std::u16string& text);
std::u16string GetSharedFolderPath(UiStringLoader load, void* context, UINT id);
// The same sub-folders below the current user's own documents folder, for
// files a user keeps to himself.
std::u16string GetUserFolderPath(UiStringLoader load, void* context, UINT id);
// The current user's documents folder; empty when the system does not answer.
std::u16string GetMyDocumentsFolder();

}  // namespace Qvpf
