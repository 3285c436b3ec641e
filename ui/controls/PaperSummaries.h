// The paper and finishing summaries of the Paper/Output tab: read-only
// boxes that tell in words which paper the job takes and what the finisher
// does to it, rebuilt from the settings at every refresh.
#pragma once

#include <memory>
#include <string>

#include "SummaryBox.h"

namespace Qvpf {

class CEditBox_PaperSummary : public CEditBox_Summary {
 public:
  CEditBox_PaperSummary(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name);
  ~CEditBox_PaperSummary() override;

  int Update(CMsgInfo& message) override;
  std::string GetSummaryMenuName() override;

  // The whole text as the box shows it.
  std::u16string BuildText();
  bool GetFeatureLine(const std::string& feature, std::u16string& text);
  void AppendTabStockNumber(const std::string& option, std::u16string& text);
  bool GetMixedSizeLine(std::u16string& text);
  bool GetInputBinLine(std::u16string& text);
  bool GetInputBinPaperText(const std::string& tray, std::u16string& text);
  bool GetCoverLine(const std::string& switchName, const std::string& trayFeature, UINT labelId, std::u16string& text);
  bool GetTransparencySeparatorLine(std::u16string& text);

  CDspInfo* GetInputBinInfo() const { return inputBin_.get(); }

 private:
  std::u16string LabelText(const std::u16string& displayName);
  std::u16string OptionText(const std::string& feature, const std::string& option);
  std::u16string Bracketed(const std::u16string& text);

  std::unique_ptr<CDspInfo> inputBin_;
};

class CEditBox_FinishingSummary : public CEditBox_Summary {
 public:
  using CEditBox_Summary::CEditBox_Summary;

  int Update(CMsgInfo& message) override;
  std::string GetSummaryMenuName() override;

  std::u16string BuildText();
  bool GetStapleLine(std::u16string& text);
  bool GetPunchLine(std::u16string& text);
  bool GetFoldLine(std::u16string& text);
  bool GetZFoldLine(std::u16string& text);
  bool GetCollateLine(std::u16string& text);

 private:
  // The line of a staple-like setting: its option, and its position unless
  // sizes are mixed.
  bool GetPositionedLine(const char* setting, const char* off, bool staple, std::u16string& text);
  std::u16string OptionText(const std::string& feature, const std::string& option);
};

}  // namespace Qvpf
