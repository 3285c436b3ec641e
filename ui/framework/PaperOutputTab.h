// The Paper/Output tab and the tabs that share its job type (basic,
// general): the start of the bidirectional program, the check that a job
// type which needs the user's input has it, and the "Previous" favourite
// kept at apply. The tab's lower controls stand where the layout puts
// them, finisher or not: the amount they would move up by without one has
// no string a resource table can hold.
#pragma once

#include <string>

#include "DspDialogs.h"

namespace Qvpf {

// True when the job type has the input it needs; otherwise the message of
// the missing entry is shown, the dialog that takes it is opened over
// *window, and false. An unreadable mailbox number fails silently.
bool CheckRequiredJobInput(IDataMgr* data, CDspBase* owner, HWND* window);
void OpenJobInputDialog(IDataMgr* data, CDspBase* owner, HWND* window, const std::string& dialogName,
                        const std::string& controlName);

// The favourites' settings as they stand into the "Previous" favourite;
// sealed settings (passcodes) are left out.
void SavePreviousSettings(IDataMgr* data);

class CBidiADCInitializer {
 public:
  explicit CBidiADCInitializer(IDataMgr* data) : data_(data) {}
  virtual ~CBidiADCInitializer() = default;

  // Its settings written, the program started without updating; failures
  // show nothing.
  void StartBidiProgram();

 private:
  IDataMgr* data_;
  std::u16string text_;
};

class CTabPaperOutput : public CDspTab {
 public:
  CTabPaperOutput(CSystemUIInfo* owner, IDataMgr* data, const std::string& name, bool permission)
      : CDspTab(owner, data, name, permission), bidi_(data) {}
  ~CTabPaperOutput() override = default;

  INT_PTR OnInitDialog(CMsgInfo& message) override;
  // The controls' own checks, then the job type's input.
  bool Validate(CMsgInfo& message) override;
  INT_PTR OnApply(CMsgInfo& message) override;

 protected:
  CBidiADCInitializer bidi_;
};

// The basic and general tabs carry the job type too and act alike; both
// show their tool tips even when the user switched them off.
class CTabBasic : public CTabPaperOutput {
 public:
  using CTabPaperOutput::CTabPaperOutput;
  bool IsToolTipEnabled() override { return true; }
};
class CTabGeneral : public CTabPaperOutput {
 public:
  using CTabPaperOutput::CTabPaperOutput;
  bool IsToolTipEnabled() override { return true; }
};

}  // namespace Qvpf
