// User-interface commands: small objects a control builds on its stack for
// one request. Opening commands snapshot every setting and write the
// snapshot back when the dialog is cancelled; default commands reset the
// features of a dialog, a tab or the whole sheet to their defaults.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "model/IDataMgr.h"
#include "windows.h"

namespace Qvpf {

class CDspDlg;
class CDspPropSheet;

// Formats a trace text into a 264-character buffer; true when it is
// shorter than 260 characters. Nothing is written anywhere but to the
// observer a test sets.
bool FormatTraceW(const char16_t* text);
void SetTraceObserverForTest(std::function<void(const std::u16string&)> observer);

class CUICommand {
 public:
  virtual ~CUICommand() = default;
  virtual int Execute() = 0;
};

class CUICmd_SettingsBackup : public CUICommand {
 public:
  explicit CUICmd_SettingsBackup(IDataMgr* data) : data_(data) {}
  int Execute() override;
  virtual int Restore();
  // Frees the snapshot.
  void Release() { snapshot_.clear(); }

 private:
  IDataMgr* data_;
  SettingsSnapshot snapshot_;
};

class CUICmd_OpenDlg : public CUICommand {
 public:
  CUICmd_OpenDlg(CDspDlg* dialog, IDataMgr* data) : m_pDlg(dialog), backup_(data), data_(data) {}
  int Execute() override;

 protected:
  // After the snapshot went back on IDCANCEL.
  virtual void AfterRestore() {}

  CDspDlg* m_pDlg;
  CUICmd_SettingsBackup backup_;
  IDataMgr* data_;
};

// A cancelled job-type dialog without its user id (or form name) prints
// normally.
class CUICmd_OpenDlg_JobType : public CUICmd_OpenDlg {
 public:
  CUICmd_OpenDlg_JobType(CDspDlg* dialog, IDataMgr* data, const std::string& name)
      : CUICmd_OpenDlg(dialog, data), name_(name) {}

 protected:
  void AfterRestore() override;

 private:
  const std::string& name_;
};

// The rules run again over the restored paper sizes.
class CUICmd_OpenDlg_CustomPaperSize : public CUICmd_OpenDlg {
 public:
  CUICmd_OpenDlg_CustomPaperSize(CDspDlg* dialog, IDataMgr* data, HWND owner)
      : CUICmd_OpenDlg(dialog, data), owner_(owner) {}

 protected:
  void AfterRestore() override;

 private:
  HWND owner_;
};

// Without an address after cancelling, the e-mail notice goes off.
class CUICmd_OpenDlg_EmailJobConfirmation : public CUICmd_OpenDlg {
 public:
  using CUICmd_OpenDlg::CUICmd_OpenDlg;

 protected:
  void AfterRestore() override;
};

// Without a URL after cancelling, the web browser is not started.
class CUICmd_OpenDlg_SpecifyURL : public CUICmd_OpenDlg {
 public:
  using CUICmd_OpenDlg::CUICmd_OpenDlg;
  int Execute() override;
};

class CUICmd_OpenPropSheet : public CUICommand {
 public:
  CUICmd_OpenPropSheet(CDspPropSheet* sheet, IDataMgr* data, const std::string& feature)
      : m_pDlg(sheet), backup_(data), data_(data), feature_(feature) {}
  int Execute() override;

 private:
  CDspPropSheet* m_pDlg;
  CUICmd_SettingsBackup backup_;
  IDataMgr* data_;
  const std::string& feature_;
};

using FeatureList = std::vector<std::string>;

class CUICmd_DefaultBase : public CUICommand {
 public:
  // sheetKind 1: document properties; anything else device properties.
  CUICmd_DefaultBase(IDataMgr* data, int sheetKind, const std::string& scope)
      : data_(data), sheetKind_(sheetKind), scope_(scope) {}
  IDataMgr* GetDataMgr() const { return data_; }

  virtual void RemoveInvocationFeatures(FeatureList& features);
  virtual void RemoveFeaturesWithoutData(FeatureList& features);
  virtual void KeepStoredFeatures(FeatureList& features);
  virtual bool IsStoredFeature(const std::string& feature);
  virtual void ApplyDefaults(const FeatureList& features, bool throughConstraints);
  virtual bool IsStringDataType(const std::string& feature);
  virtual bool IsByteDataType(const std::string& feature);
  virtual void ResetTextFeature(const std::string& feature);
  virtual void ResetOptionFeature(const std::string& feature, bool throughConstraints);
  virtual bool HasData(const std::string& feature);
  virtual bool IsInvocationFeature(const std::string& feature);

  void RemovePrinterPropertyFeatures(FeatureList& features);
  void RemoveExternalFeatures(FeatureList& features);
  void CanChangeHeaderFooter(FeatureList& features);

 protected:
  std::string FirstAttribute(const std::string& feature, const std::string& keyword, bool* found = nullptr);
  bool IsDataType(const std::string& feature, const char* kind);
  bool IsKeptFeature(const std::string& feature, const char* unkept);
  void ClearSpecialPages();

  IDataMgr* data_;
  int sheetKind_;
  const std::string& scope_;
};

class CUICmd_Default : public CUICmd_DefaultBase {
 public:
  using CUICmd_DefaultBase::CUICmd_DefaultBase;
  int Execute() override;

  virtual void ListScopeElements(const std::string& scope, std::vector<std::string>& elements);
  virtual void AddElementFeatures(const std::string& element, FeatureList& features);
  virtual FeatureList CollectChangedFeatures(const FeatureList& features);
  virtual FeatureList CollectFeatures();
};

class CUICmd_DefaultAll : public CUICmd_DefaultBase {
 public:
  using CUICmd_DefaultBase::CUICmd_DefaultBase;
  int Execute() override;

  virtual FeatureList CollectAllFeatures();
  virtual void ReapplyOpenRules();
};

// Runs the opening command for a dialog a control opens, by the dialog's
// name; the caller keeps and deletes the dialog.
int RunOpenDialogCommand(CDspDlg* dialog, IDataMgr* data, const std::string& name, HWND control);

}  // namespace Qvpf
