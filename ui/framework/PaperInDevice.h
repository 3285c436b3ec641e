// Menu items for the papers the device reports in its trays: one item per
// distinct paper (size, colour, type); choosing one sets the job's paper to
// it in one step.
#pragma once

#include <string>
#include <vector>

#include "Menus.h"

namespace Qvpf {

struct CTrayPaper {
  std::string size;  // a "PaperSize" keyword, or "SpecifySize"
  std::string color;
  std::string type;
  std::u16string text;
  LONG customWidth = 0;  // micrometres, with "SpecifySize"
  LONG customLength = 0;
};

class CMenuItems_PaperInDevice : public CMenuItems {
 public:
  using CMenuItems::CMenuItems;

  void Build() override;
  bool OnMenuCommand(WORD id) override;
  void UpdateItem() override;

  virtual void SetFeatureNames();
  virtual bool CollectTrays();
  virtual void GetConstrainedOptions(const std::string& feature, std::vector<std::string>& options, LONG action);
  virtual bool IsConstrained(const CTrayPaper& paper, const std::vector<std::string>& sizes,
                             const std::vector<std::string>& types, const std::vector<std::string>& colors);
  virtual bool Contains(const std::string& keyword, const std::vector<std::string>& list);
  virtual bool IsTrayPaperSelected(const CTrayPaper& paper);
  virtual bool ApplyTrayPaper(const CTrayPaper& paper);
  virtual bool ChangeFeatureSilently(const std::string& feature, const std::string& option);
  virtual bool ReadTrayPaper(DWORD tray, CTrayPaper& paper);
  virtual std::string MakeTrayVariableName(const std::string& prefix, DWORD tray);
  virtual bool GetSizeText(const CTrayPaper& paper, std::u16string& text);
  virtual bool GetTypeText(const std::string& keyword, std::u16string& text);
  virtual bool GetColorText(const std::string& keyword, std::u16string& text);
  virtual bool IsUsable(const CTrayPaper& paper);

  const std::vector<CTrayPaper>& GetTrayPapers() const { return trays_; }

 protected:
  std::string sizeFeature_;
  std::string colorFeature_;
  std::string typeFeature_;
  std::vector<CTrayPaper> trays_;
};

}  // namespace Qvpf
