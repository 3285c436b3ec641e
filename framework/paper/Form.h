// The forms database: user-defined paper sizes of two kinds. Common forms
// live in the spooler's form list and are seen by every user; local forms
// live in the current user's registry below the driver's per-user root, key
// "CustomForms", one subkey per form named by the form name in hexadecimal
// text, with the REG_DWORD values "FormWidth" and "FormLength" (micrometres).
// "PaperSize" offers them under the keywords "QVC_<n>" and "QVL_<n>".
//
// One process-wide CForm holds one pair of stores per driver (the shared
// description of the printer's driver), made by the first caller of that
// driver; the latest caller picks the pair that the other operations use and
// sets its printer and decimal setting. Every operation runs under one
// process-wide lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/IDeviceModelMgr.h"
#include "paper/PaperFormInfo.h"
#include "storage/CurrentUserRegAccess.h"
#include "windows.h"

namespace Qvpf {

class IDataMgr;
class CDeviceDescription_PlugIn_bin;
class CResourceHandler;
class FormSizeLabeler;

// The spooler's form calls on one printer, at level 1.
class CFormDBAccess {
 public:
  explicit CFormDBAccess(HANDLE printer) : printer_(printer) {}
  virtual ~CFormDBAccess() = default;

  virtual BOOL AddForm(FORM_INFO_1W* form);
  virtual BOOL DeleteForm(LPWSTR name);
  virtual BOOL EnumForms(LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned);
  virtual BOOL SetForm(LPWSTR name, FORM_INFO_1W* form);
  virtual BOOL GetForm(LPWSTR name, LPBYTE buffer, DWORD size, LPDWORD needed);
  virtual void SetPrinter(HANDLE printer) { printer_ = printer; }

 private:
  HANDLE printer_;
};

// One spooler form as the stores read it.
struct SpoolerForm {
  DWORD flags = 0;
  std::u16string name;
  SIZEL size{};
  RECTL area{};
};
// Every form of the printer in spooler order; false (and nothing) when the
// list is empty or cannot be read.
bool EnumSpoolerForms(CFormDBAccess& access, std::vector<SpoolerForm>& out);

class CAbstractForm {
 public:
  CAbstractForm(HANDLE printer, std::u16string decimal, LONG kind, LONG limit)
      : printer_(printer), decimal_(std::move(decimal)), kind_(kind), limit_(limit) {}
  CAbstractForm(const CAbstractForm&) = delete;
  CAbstractForm& operator=(const CAbstractForm&) = delete;
  virtual ~CAbstractForm() = default;

  virtual bool AddForm(const PaperFormInfo& record) = 0;
  virtual bool SetForm(const PaperFormInfo& record) = 0;
  virtual bool DeleteForm(const PaperFormInfo& record) = 0;
  // Exact, case-sensitive.
  virtual bool FindByName(const std::u16string& name, PaperFormInfo& out);
  virtual bool FindByKeyword(const std::string& keyword, PaperFormInfo& out);
  virtual bool AppendForms(std::vector<PaperFormInfo>& out, bool others);
  virtual bool IsMine(const PaperFormInfo& record) { return record.Kind == kind_; }
  virtual bool Load() = 0;
  virtual bool FindFormName(const std::u16string& name, LONG kind, LONG& flags) = 0;
  virtual bool IsModifiable(const PaperFormInfo& record, LONG mode) = 0;
  virtual void SetPrinter(HANDLE printer) { printer_ = printer; }
  virtual void SetDecimalSetting(const std::u16string& decimal) { decimal_ = decimal; }
  virtual const std::vector<PaperFormInfo>& GetRecords(bool others) { return records_; }
  virtual void ReplaceRecords(const std::vector<PaperFormInfo>& records) { records_ = records; }
  virtual std::string MakeKeyword(LONG n) = 0;
  virtual LONG GetLimit() { return limit_; }
  virtual const std::u16string& GetDecimalSetting() { return decimal_; }

  LONG GetKind() const { return kind_; }

 protected:
  // The form's name with its size in the user's measurement system, from
  // the string library of the printer's description. Made for one load of
  // a store: the library and its templates are looked up once for all its
  // forms.
  class DisplayTexts {
   public:
    explicit DisplayTexts(const CAbstractForm& store);
    ~DisplayTexts();
    std::u16string Make(const PaperFormInfo& record);

   private:
    CDeviceDescription_PlugIn_bin* description_;
    std::u16string decimal_;
    bool ready_ = false;
    std::unique_ptr<CResourceHandler> handler_;
    std::unique_ptr<FormSizeLabeler> labeler_;
  };

  std::vector<PaperFormInfo> records_;
  HANDLE printer_;
  std::u16string decimal_;
  LONG kind_;
  LONG limit_;
};

class CFormLocal : public CAbstractForm {
 public:
  // The key path comes from the description of the printer's driver.
  CFormLocal(HANDLE printer, LONG limit, const std::u16string& decimal);

  bool AddForm(const PaperFormInfo& record) override;
  bool SetForm(const PaperFormInfo& record) override { return AddForm(record); }
  bool DeleteForm(const PaperFormInfo& record) override;
  bool Load() override;
  bool FindFormName(const std::u16string& name, LONG kind, LONG& flags) override;
  bool IsModifiable(const PaperFormInfo&, LONG) override { return true; }
  std::string MakeKeyword(LONG n) override { return "QVL_" + std::to_string(n); }

  const std::u16string& GetKeyPath() const { return keyPath_; }

 private:
  std::u16string keyPath_;
  std::unique_ptr<CCurrentUserRegAccess> key_;
};

class CFormCommon : public CAbstractForm {
 public:
  // Reads the reserved printer-form names, strings 20110 to 20129 of the
  // description's string library (an unloadable one stays empty).
  CFormCommon(HANDLE printer, LONG limit, const std::u16string& decimal);

  bool AddForm(const PaperFormInfo& record) override;
  bool SetForm(const PaperFormInfo& record) override;
  bool DeleteForm(const PaperFormInfo& record) override;
  bool Load() override;
  bool FindFormName(const std::u16string& name, LONG kind, LONG& flags) override;
  bool IsModifiable(const PaperFormInfo& record, LONG mode) override;
  void SetPrinter(HANDLE printer) override;
  const std::vector<PaperFormInfo>& GetRecords(bool others) override { return others ? others_ : records_; }
  std::string MakeKeyword(LONG n) override { return "QVC_" + std::to_string(n); }

  const std::vector<std::u16string>& GetReservedNames() const { return reserved_; }

 private:
  bool IsReserved(const std::u16string& name) const;

  std::vector<PaperFormInfo> others_;
  std::unique_ptr<CFormDBAccess> access_;
  std::vector<std::u16string> reserved_;
};

// Which stores GetForms asks.
enum : DWORD { kFormsLocal = 1, kFormsCommon = 2 };

class CForm {
 public:
  // The one instance, initialised for this manager's printer.
  static CForm* GetInstance(IDeviceModelMgr* manager);
  virtual ~CForm();

  // The store of the record's kind; false when there is none.
  virtual bool AddForm(const PaperFormInfo& record);
  virtual bool SetForm(const PaperFormInfo& record);
  virtual bool DeleteForm(const PaperFormInfo& record);
  virtual bool Reload();
  virtual bool GetFormByName(const std::u16string& name, LONG kind, PaperFormInfo& out);
  virtual bool GetFormByKeyword(const std::string& keyword, PaperFormInfo& out);
  // Appends the common forms (which & 2; the spooler forms that are not the
  // driver's when `others`), then the local ones (which & 1).
  virtual bool GetForms(std::vector<PaperFormInfo>& out, DWORD which, bool others);
  virtual bool FindFormName(const std::u16string& name, LONG kind, LONG& flags);
  virtual bool IsModifiable(const PaperFormInfo& record, LONG mode);
  // 1 spooler forms cannot be added, 2 added but not changed, 3 both;
  // probed once per process.
  virtual LONG GetAccessLevel();
  virtual DWORD GetLocalFormCount();
  virtual DWORD GetCommonFormCount();
  virtual LONG GetMaxLocalForms(IDataMgr& data);
  virtual LONG GetMaxCommonForms(IDataMgr& data);
  virtual bool Init(IDeviceModelMgr* manager);
  // The probe's form name: "FormForTryDBAccess" with attempt numbers
  // appended while a common form of that name exists; empty when too many
  // are taken.
  virtual std::u16string GetAccessProbeName();

 private:
  CForm() = default;
  CAbstractForm* StoreOfKind(LONG kind);

  using Stores = std::vector<std::unique_ptr<CAbstractForm>>;
  std::map<uint64_t, Stores> drivers_;  // by the shared description's serial
  Stores* stores_ = nullptr;               // the latest caller's
  LONG accessLevel_ = 0;
};

}  // namespace Qvpf
