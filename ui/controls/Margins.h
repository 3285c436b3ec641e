// Print margins of the user's own: six entries that bind a paper size to
// four margins, and a seventh for every other paper size. Margins are held
// in tenths of a millimetre against the paper in portrait position.
#pragma once

#include <map>
#include <string>

#include "DspInfo.h"
#include "constraints/CstHandler.h"
#include "windows.h"

namespace Qvpf {

class IDataMgr;

// A snapshot of the seven entries, taken at construction.
class CMargins {
 public:
  static constexpr int kOtherSize = 7;

  explicit CMargins(IDataMgr* data);
  virtual ~CMargins() = default;

  // `entry` 1 to 7; false for any other.
  bool GetMargins(int entry, RECT& out) const;
  // "NotDefined" for an entry without paper, "dummy" for the other sizes.
  bool GetPaperSize(std::string& out, int entry) const;
  // Writes the defaults of the entry's four margins; above 6 the other
  // sizes'. The snapshot is left as it was.
  void ResetEntry(int entry);

  // "MarginsEntry" and the number, or "Margins" for the other sizes.
  static std::string EntryName(int entry);

 private:
  struct Entry {
    std::string paper;
    RECT margins{};
  };
  IDataMgr* data_;
  std::map<int, Entry> entries_;
};

// Binds a margin box to the stored side that the page's orientation puts
// under it, while its label keeps naming its own side.
class CDspInfo_Margins : public CDspInfo_Value {
 public:
  explicit CDspInfo_Margins(IDataMgr* data) : CDspInfo_Value(data, nullptr) {}

  bool Refresh(const std::string& feature) override;
  const std::u16string& GetDisplayName() const override;
  const std::string& GetLayoutFeatureName() const { return layoutFeature_; }

  // The setting a side's feature stands for under the orientation.
  static std::string TurnedFeature(const std::string& feature, const std::string& orientation);

 private:
  std::string layoutFeature_;
  mutable std::u16string layoutDisplayName_;
};

// Keeps the entries' paper sizes apart and puts an entry's margins back to
// their defaults when its paper size changes.
class CCstHandler_PrintMarginsPaperSize : public CCstHandler_Override {
 public:
  CCstHandler_PrintMarginsPaperSize(ICstHandler* inner, IDataMgr* data) : CCstHandler_Override(inner), data_(data) {}

  bool GetConstrainedOptions(const void* context, DWORD contextSize, const std::string& feature,
                             CCstOptionsInfo& options) override;
  bool Evaluate(const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
                CWhyCstInfo& why, bool clear) override;
  bool ChangeSetting(const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
                     CFinalSolutionsInfo& solutions) override;

 private:
  IDataMgr* data_;
};

}  // namespace Qvpf
