// The custom forms dialog's stored forms: the values that carry one form
// between the controls, the list of forms, Save and Delete, and the
// dialog's own OK and Cancel buttons.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Button.h"
#include "DialogSpecificControls.h"
#include "ListControls.h"
#include "constraints/CstHandler.h"
#include "paper/PaperFormInfo.h"
#include "windows.h"
#include "win/commctrl.h"

namespace Qvpf {

class CForm;
class IDataMgr;
class CCtrCreator;

// Dialog items the controls address directly.
inline constexpr int kCustomFormWidthItem = 20464;
inline constexpr int kCustomFormLengthItem = 20466;
inline constexpr int kCustomFormNameFocusItem = 20491;
// The name a form starts with.
inline constexpr UINT kCustomFormDefaultName = 20504;
// The list's icon of a shared form.
inline constexpr WORD kSharedFormIcon = 20503;

// The form's name, sizes (micrometres / 100), store, keyword and size text
// into the dialog's values, written plainly.
void LoadCustomFormValues(IDataMgr* data, const PaperFormInfo& form);
// The values while no form is selected; "AddCustomForm" is left alone.
void ResetCustomFormValues(IDataMgr* data);
// False when a size cannot be read, or when the width exceeds the length:
// then message 87 and the two sizes exchanged for the user to confirm.
bool CheckCustomFormOrientation(IDataMgr* data, HWND owner);
// The text between the last "(" and the end, without the brackets; a text
// without "(" whole.
std::u16string FormSizeColumnText(const std::u16string& sizeText);
// A paper's display name without its size in brackets; without "(" whole.
std::u16string PaperNameWithoutSize(const std::u16string& displayName);

class CListView_FormList : public CListView {
 public:
  CListView_FormList(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name);
  ~CListView_FormList() override;

  bool Init(CToolTip* toolTip) override;
  int OnInit(CMsgInfo& message) override;
  // False, the list unchanged, when the forms cannot be listed.
  int Update(CMsgInfo& message) override;
  int OnItemChanged(CMsgInfo& message) override;

  void InsertColumns();
  void SetColumnWidths();
  void FillList();

  const std::vector<PaperFormInfo>& Cached() const { return cache_; }
  HIMAGELIST ImageList() const { return images_; }
  CForm* GetForms() const { return forms_; }

 private:
  std::vector<PaperFormInfo> cache_;
  HIMAGELIST images_ = nullptr;
  CForm* forms_;
};

class CButton_SaveCustomForm : public CButton {
 public:
  CButton_SaveCustomForm(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                         const std::string& scope);

  // 0 when the orientation check stopped the save, else 1.
  int OnCommand(CMsgInfo& message) override;
  bool ReadFormFromValues(PaperFormInfo& form);
  bool ReplaceExistingForm(const PaperFormInfo& form);
  // True when the size lies inside the margins of the entry naming it.
  bool ConflictsWithMargins(const PaperFormInfo& form);
  CForm* GetForms() const { return forms_; }

 private:
  CForm* forms_;
};

// Dims the Delete button for a form the user may not delete.
class CCstHandler_DeleteCustomForm : public CCstHandler_Override {
 public:
  CCstHandler_DeleteCustomForm(ICstHandler* inner, IDataMgr* data, CForm* forms)
      : CCstHandler_Override(inner), data_(data), forms_(forms) {}
  LONG GetFeatureAction(const std::string& feature) override;

  // The selected form and the spooler's access level.
  virtual bool FindSelected(PaperFormInfo& form);
  virtual LONG AccessLevel();

 private:
  IDataMgr* data_;
  CForm* forms_;
};

class CButton_DeleteCustomForm : public CHandlerOwningControl<CButton, CCstHandler_DeleteCustomForm> {
 public:
  CButton_DeleteCustomForm(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                           const std::string& scope);

  // 0 when no form is selected, else 1.
  int OnCommand(CMsgInfo& message) override;
  CForm* GetForms() const { return forms_; }

 protected:
  template <class H>
  H* NewHandler(ICstHandler* inner) {
    return new H(inner, data_, forms_);
  }
  CCstHandler_DeleteCustomForm* MakeHandler(ICstHandler* inner) override {
    return NewHandler<CCstHandler_DeleteCustomForm>(inner);
  }

 private:
  CForm* forms_;
};

// On the device sheet there is no paper to choose: no OK button.
class CButton_CustomFormOK : public CButton {
 public:
  using CButton::CButton;
  bool Init(CToolTip* toolTip) override;
};

// On the device sheet Cancel closes with a label of its own.
class CButton_CustomFormCancel : public CButton {
 public:
  using CButton::CButton;
  std::u16string GetLabelText() override;

 private:
  std::u16string label_;
};

// Catalogue row of the stored-forms controls.
CCtrlBase* CreateCustomFormListControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                       const std::string& dialogName, void* extra);

}  // namespace Qvpf
