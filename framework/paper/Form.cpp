/*
 * Keeps user-defined paper sizes in two stores, the spooler's form list and the current user's
 * registry, and answers queries from records read into memory. GetInstance makes the single CForm
 * if needed and lets Init pick or build the store pair for the manager's driver; the other
 * operations work on that pair, so GetInstance has to come first. A successful add, change or
 * delete writes to the spooler or registry and then runs Load to rebuild the records. List, name
 * and keyword queries read those records, while FindFormName on the common store asks the spooler
 * afresh.
 */
#include "paper/Form.h"

#include <cstdlib>
#include <mutex>

#include "model/IDataMgr.h"
#include "description/DxdLoader.h"
#include "stand/machine.h"
#include "util/FormLabel.h"
#include "util/ModuleCaches.h"
#include "util/ResourceHandler.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

constexpr UINT kFirstReservedName = 20110;
constexpr UINT kReservedNameCount = 20;
// The probe names get attempt numbers appended; past this many taken names
// the spooler is not probed at all.
constexpr int kMaxProbeAttempts = 100;

// The mutex has to be recursive because locked methods call each other: GetInstance holds it while
// Init and Reload take it again, GetAccessLevel while AddForm does, and the reset hook while it
// deletes a CForm whose destructor locks too.
std::recursive_mutex& FormsLock() {
  static std::recursive_mutex* lock = [] {
    ReleaseAtUnload([] {
      delete lock;
      lock = nullptr;
    });
    return new std::recursive_mutex;
  }();
  return *lock;
}

// Returns a reference to the pointer, so callers can replace the object as well as read it. Both
// hooks are registered once, on first use, and put the pointer back to null; after a reset
// GetInstance builds a new CForm with no drivers and an unprobed access level.
CForm*& Instance() {
  static CForm* instance = [] {
    Stand::RegisterReset("CForm", [] {
      std::lock_guard<std::recursive_mutex> guard(FormsLock());
      delete Instance();
      Instance() = nullptr;
    });
    ReleaseAtUnload([] {
      delete instance;
      instance = nullptr;
    });
    return static_cast<CForm*>(nullptr);
  }();
  return instance;
}

// The shared description of the printer's driver, or null.
CDeviceDescription_PlugIn_bin* DriverDescription(HANDLE printer) {
  if (!printer) return nullptr;
  // A failed lookup counts as having no description: display texts and reserved names then stay
  // empty, and Init files the stores under serial 0.
  try {
    return CDXDSingleton::GetInstance()->GetDescription(printer);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// "10" gives 10, while text without a leading number, a negative value or anything from 0x7FFFFFFF
// up gives 0. With a limit of 0 a store keeps no forms of its own.
LONG DecimalLimit(const std::string& text) {
  const long v = std::strtol(text.c_str(), nullptr, 10);
  return v > 0 && v < 0x7FFFFFFF ? static_cast<LONG>(v) : 0;
}

// The record as the spooler takes it; `name` keeps the text alive.
FORM_INFO_1W ToSpoolerForm(const PaperFormInfo& record, std::u16string& name) {
  name = record.Name;
  FORM_INFO_1W form{};
  form.Flags = static_cast<DWORD>(record.Flags);
  form.pName = name.data();
  form.Size = SIZEL{record.Width, record.Length};
  form.ImageableArea = record.ImageableArea;
  // Records hold top and bottom the other way round from the spooler: a record's top 290000 and
  // bottom 5000 go out as top 5000 and bottom 290000. CFormCommon::Load applies the same flip on
  // the way in.
  FlipImageableArea(form.ImageableArea);
  return form;
}

}  // namespace

// ---- spooler access ----

BOOL CFormDBAccess::AddForm(FORM_INFO_1W* form) {
  return AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(form));
}
BOOL CFormDBAccess::DeleteForm(LPWSTR name) { return DeleteFormW(printer_, name); }
BOOL CFormDBAccess::EnumForms(LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
  return EnumFormsW(printer_, 1, buffer, size, needed, returned);
}
BOOL CFormDBAccess::SetForm(LPWSTR name, FORM_INFO_1W* form) {
  return SetFormW(printer_, name, 1, reinterpret_cast<LPBYTE>(form));
}
BOOL CFormDBAccess::GetForm(LPWSTR name, LPBYTE buffer, DWORD size, LPDWORD needed) {
  return GetFormW(printer_, name, 1, buffer, size, needed);
}

bool EnumSpoolerForms(CFormDBAccess& access, std::vector<SpoolerForm>& out) {
  out.clear();
  DWORD needed = 0, returned = 0;
  // This call passes no buffer and serves only to fill `needed`.
  access.EnumForms(nullptr, 0, &needed, &returned);
  if (needed == 0) return false;
  // Forms may be added between the two calls: ask again with the new size.
  std::vector<BYTE> buffer;
  for (int attempt = 0; attempt < 3; ++attempt) {
    buffer.assign(needed, 0);
    if (access.EnumForms(buffer.data(), needed, &needed, &returned)) break;
    // Another try makes sense only if the buffer was too small and the spooler now asks for more
    // than it was given; otherwise the next round would repeat the same call.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.size()) return false;
    // Clearing the count makes the check after the loop fail if the third buffer was also too
    // small, so an unfilled buffer is not read.
    returned = 0;
  }
  // The product is taken in 64 bits so that a large count cannot wrap around and pass the size
  // check.
  if (returned == 0 || DWORD64(returned) * sizeof(FORM_INFO_1W) > buffer.size()) return false;
  const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(buffer.data());
  for (DWORD i = 0; i < returned; ++i) {
    SpoolerForm f;
    f.flags = forms[i].Flags;
    // The names are copied because the spooler's pointers lead into its own answer in `buffer`,
    // which is gone on return. A null name becomes an empty one.
    if (forms[i].pName) f.name = forms[i].pName;
    f.size = forms[i].Size;
    f.area = forms[i].ImageableArea;
    out.push_back(std::move(f));
  }
  return true;
}

// ---- stores ----

CAbstractForm::DisplayTexts::DisplayTexts(const CAbstractForm& store)
    : description_(DriverDescription(store.printer_)), decimal_(store.decimal_) {}

CAbstractForm::DisplayTexts::~DisplayTexts() = default;

std::u16string CAbstractForm::DisplayTexts::Make(const PaperFormInfo& record) {
  if (!description_) return {};
  if (!ready_) {
    // Set before the lookup, so that a failed one is not repeated for each form of the load.
    ready_ = true;
    handler_ = std::make_unique<CResourceHandler>(description_->GetFolder());
    std::u16string libraries;
    if (GetDefaultResourceDllName(CDXDQuery(description_), "String", libraries))
      labeler_ = std::make_unique<FormSizeLabeler>(*handler_, libraries, decimal_);
  }
  if (!labeler_) return {};
  return labeler_->Make(record.Name, static_cast<DWORD>(record.Width), static_cast<DWORD>(record.Length));
}

// Searches the store's own records only. A spooler form that Load sorted into others_ is not found
// here, though FindFormName reports it. `out` is written only on a hit.
bool CAbstractForm::FindByName(const std::u16string& name, PaperFormInfo& out) {
  for (const PaperFormInfo& r : GetRecords(false))
    if (r.Name == name) {
      out = r;
      return true;
    }
  return false;
}

bool CAbstractForm::FindByKeyword(const std::string& keyword, PaperFormInfo& out) {
  for (const PaperFormInfo& r : GetRecords(false))
    if (r.Keyword == keyword) {
      out = r;
      return true;
    }
  return false;
}

// Appends without clearing, which lets GetForms collect both kinds in one list.
bool CAbstractForm::AppendForms(std::vector<PaperFormInfo>& out, bool others) {
  const std::vector<PaperFormInfo>& records = GetRecords(others);
  out.insert(out.end(), records.begin(), records.end());
  return true;
}

CFormLocal::CFormLocal(HANDLE printer, LONG limit, const std::u16string& decimal)
    : CAbstractForm(printer, decimal, kPaperLocal, limit),
      keyPath_(GetUserRegistryRoot(printer) + u"\\CustomForms"),
      key_(std::make_unique<CCurrentUserRegAccess>(keyPath_)) {}

// Creates the form or overwrites one of the same name, which is why SetForm can forward here. The
// subkey is the name in hexadecimal, "A4x" becoming 004100340078, so a backslash in a name cannot
// split the key path.
bool CFormLocal::AddForm(const PaperFormInfo& record) {
  // An empty name would write into the CustomForms key itself.
  if (record.Name.empty()) return false;
  CCurrentUserRegAccess form(keyPath_ + u"\\" + WideToHexString(record.Name));
  if (!form.SetDword(u"FormLength", record.Length) || !form.SetDword(u"FormWidth", record.Width)) return false;
  Load();
  return true;
}

bool CFormLocal::DeleteForm(const PaperFormInfo& record) {
  if (record.Name.empty() || !key_->DeleteSubKey(WideToHexString(record.Name))) return false;
  Load();
  return true;
}

// Rebuilds the records from the subkeys. If the enumeration fails, the old records stay. If a form
// lacks one of its values, the load ends there with false: the forms read before it are kept and
// those behind it are left out.
bool CFormLocal::Load() {
  std::vector<std::u16string> subkeys;
  if (!key_->EnumSubKeys(subkeys)) return false;
  records_.clear();
  DisplayTexts texts(*this);
  for (const std::u16string& subkey : subkeys) {
    if (static_cast<LONG>(records_.size()) >= limit_) break;
    CCurrentUserRegAccess form(keyPath_ + u"\\" + subkey);
    LONG length = 0, width = 0;
    if (!form.GetDword(u"FormLength", length) || !form.GetDword(u"FormWidth", width)) return false;
    PaperFormInfo r;
    r.PaperNumber = kUserPaperNumber;
    r.Width = width;
    r.Length = length;
    r.ImageableArea = RECTL{0, length, width, 0};
    r.Kind = kPaperLocal;
    // The size is taken before the push, so the first form becomes QVL_1. The number is a
    // position, and an added or deleted form can shift the numbers of those after it.
    r.Keyword = MakeKeyword(static_cast<LONG>(records_.size()) + 1);
    r.Name = HexToWideString(subkey);
    r.Flags = 0;
    r.DisplayText = texts.Make(r);
    records_.push_back(std::move(r));
  }
  return true;
}

// Compares exactly and looks only at the loaded records, so a form beyond the limit is not found.
// `flags` is left alone on a miss.
bool CFormLocal::FindFormName(const std::u16string& name, LONG kind, LONG& flags) {
  if (kind != kPaperLocal) return false;
  for (const PaperFormInfo& r : records_)
    if (r.Name == name) {
      flags = 0;
      return true;
    }
  return false;
}

CFormCommon::CFormCommon(HANDLE printer, LONG limit, const std::u16string& decimal)
    : CAbstractForm(printer, decimal, kPaperCommon, limit), access_(std::make_unique<CFormDBAccess>(printer)) {
  CDeviceDescription_PlugIn_bin* description = DriverDescription(printer);
  std::unique_ptr<CResourceHandler> strings;
  if (description) strings = std::make_unique<CResourceHandler>(description->GetFolder());
  // The list gets its full count of entries even if no string can be loaded; IsReserved skips the
  // empty ones, or a nameless printer form would count as reserved.
  for (UINT i = 0; i < kReservedNameCount; ++i) {
    std::u16string text;
    if (!strings || !strings->LoadString(CDXDQuery(description), kFirstReservedName + i, text)) text.clear();
    reserved_.push_back(std::move(text));
  }
}

void CFormCommon::SetPrinter(HANDLE printer) {
  CAbstractForm::SetPrinter(printer);
  // access_ holds its own copy of the handle. Without this call the spooler calls would go on
  // using the previous caller's handle, which may be closed by now.
  access_->SetPrinter(printer);
}

bool CFormCommon::IsReserved(const std::u16string& name) const {
  for (const std::u16string& r : reserved_)
    if (!r.empty() && r == name) return true;
  return false;
}

bool CFormCommon::AddForm(const PaperFormInfo& record) {
  std::u16string name;
  FORM_INFO_1W form = ToSpoolerForm(record, name);
  if (!access_->AddForm(&form)) return false;
  Load();
  return true;
}

bool CFormCommon::SetForm(const PaperFormInfo& record) {
  std::u16string name;
  FORM_INFO_1W form = ToSpoolerForm(record, name);
  if (!access_->SetForm(name.data(), &form)) return false;
  Load();
  return true;
}

bool CFormCommon::DeleteForm(const PaperFormInfo& record) {
  std::u16string name = record.Name;
  if (!access_->DeleteForm(name.data())) return false;
  Load();
  return true;
}

// Splits the spooler's list into the driver's own forms and the others. A failed or empty
// enumeration leaves both lists as they were.
bool CFormCommon::Load() {
  std::vector<SpoolerForm> forms;
  if (!EnumSpoolerForms(*access_, forms)) return false;
  records_.clear();
  others_.clear();
  DisplayTexts texts(*this);
  for (size_t i = 0; i < forms.size(); ++i) {
    const SpoolerForm& f = forms[i];
    PaperFormInfo r;
    // The number is the place in the whole spooler list, not in records_, so the keywords can have
    // gaps: own forms at places 119 and 121 become QVC_119 and QVC_121.
    r.PaperNumber = static_cast<LONG>(i + 1);
    r.Width = f.size.cx;
    r.Length = f.size.cy;
    r.ImageableArea = f.area;
    FlipImageableArea(r.ImageableArea);
    r.Kind = kPaperCommon;
    r.Keyword = MakeKeyword(r.PaperNumber);
    r.Name = f.name;
    r.Flags = static_cast<LONG>(f.flags);
    r.DisplayText = texts.Make(r);
    bool mine = false;
    // Once records_ is full, the remaining forms go to others_ whatever their flags.
    if (static_cast<LONG>(records_.size()) < limit_) {
      switch (f.flags) {
        case FORM_BUILTIN:
          break;
        case FORM_PRINTER:
          mine = IsReserved(f.name);
          break;
        case FORM_USER:
          mine = f.name.empty() || f.name[0] != u'\\';
          break;
        default:
          mine = true;
      }
    }
    (mine ? records_ : others_).push_back(std::move(r));
  }
  return true;
}

// Asks the spooler again and ignores case, so it also sees built-in forms, forms in others_ and
// forms added since the last load. GetAccessProbeName needs this to avoid names in use.
bool CFormCommon::FindFormName(const std::u16string& name, LONG kind, LONG& flags) {
  if (kind != kPaperCommon) return false;
  std::vector<SpoolerForm> forms;
  if (!EnumSpoolerForms(*access_, forms)) return false;
  for (const SpoolerForm& f : forms)
    if (lstrcmpiW(f.name.c_str(), name.c_str()) == 0) {
      flags = static_cast<LONG>(f.flags);
      return true;
    }
  return false;
}

// Judges the record's flags and name, not the list it came from: a user form that Load put among
// the others because of the limit still counts as modifiable.
bool CFormCommon::IsModifiable(const PaperFormInfo& record, LONG mode) {
  if (mode != 3) return false;
  if (record.Flags == FORM_BUILTIN) return false;
  if (record.Flags == FORM_PRINTER) return IsReserved(record.Name);
  return true;
}

// ---- the database ----

CForm* CForm::GetInstance(IDeviceModelMgr* manager) {
  std::lock_guard<std::recursive_mutex> guard(FormsLock());
  CForm*& instance = Instance();
  if (!instance) instance = new CForm;
  instance->Init(manager);
  return instance;
}

CForm::~CForm() {
  std::lock_guard<std::recursive_mutex> guard(FormsLock());
  drivers_.clear();
  stores_ = nullptr;
}

CAbstractForm* CForm::StoreOfKind(LONG kind) {
  if (!stores_) return nullptr;
  for (auto& store : *stores_)
    if (store->GetKind() == kind) return store.get();
  return nullptr;
}

bool CForm::AddForm(const PaperFormInfo& record) {
  std::lock_guard<std::recursive_mutex> guard(FormsLock());
  CAbstractForm* store = StoreOfKind(record.Kind);
  return store && store->AddForm(record);
}

bool CForm::SetForm(const PaperFormInfo& record) {
  std::lock_guard<std::recursive_mutex> guard(FormsLock());
  CAbstractForm* store = StoreOfKind(record.Kind);
  return store && store->SetForm(record);
}

bool CForm::DeleteForm(const PaperFormInfo& record) {
  std::lock_guard<std::recursive_mutex> guard(FormsLock());
  CAbstractForm* store = StoreOfKind(record.Kind);
  return store && store->DeleteForm(record);
}

// Loads the current pair only; other drivers' stores keep their records. The single results are
// ignored, so a store that cannot be read does not keep the next one from loading.
bool CForm::Reload() {
  std::lock_guard<std::recursive_mutex> guard(FormsLock());
  if (stores_)
    for (auto& store : *stores_) store->Load();
  return true;
}

bool CForm::GetFormByName(const std::u16string& name, LONG kind, PaperFormInfo& out) {
  std::lock_guard<std::recursive_mutex> guard(FormsLock());
  out.Kind = kind;
  CAbstractForm* store = StoreOfKind(kind);
  return store && store->FindByName(name, out);
}

bool CForm::GetFormByKeyword(const std::string& keyword, PaperFormInfo& out) {
  std::lock_guard<std::recursive_mutex> guard(FormsLock());
  if (!stores_) return false;
  for (auto& store : *stores_)
    if (store->FindByKeyword(keyword, out)) return true;
  return false;
}

bool CForm::GetForms(std::vector<PaperFormInfo>& out, DWORD which, bool others) {
  std::lock_guard<std::recursive_mutex> guard(FormsLock());
  bool ok = true;
  // If the common store is missing, the call fails before local forms are appended.
  if (which & kFormsCommon) {
    CAbstractForm* common = StoreOfKind(kPaperCommon);
    ok = common && common->AppendForms(out, others);
  }
  if (ok && (which & kFormsLocal)) {
    CAbstractForm* local = StoreOfKind(kPaperLocal);
    ok = local && local->AppendForms(out, false);
  }
  return ok;
}

bool CForm::FindFormName(const std::u16string& name, LONG kind, LONG& flags) {
  std::lock_guard<std::recursive_mutex> guard(FormsLock());
  if (!stores_) return false;
  for (auto& store : *stores_)
    if (store->FindFormName(name, kind, flags)) return true;
  return false;
}

bool CForm::IsModifiable(const PaperFormInfo& record, LONG mode) {
  std::lock_guard<std::recursive_mutex> guard(FormsLock());
  CAbstractForm* store = StoreOfKind(record.Kind);
  return store && store->IsModifiable(record, mode);
}

// Finds the rights by trying: it adds a form of 210 x 297 mm, changes it to 212 x 299 mm and
// deletes it. In accessLevel_ 0 means not yet probed; the result is kept even when another driver
// or printer becomes current.
LONG CForm::GetAccessLevel() {
  std::lock_guard<std::recursive_mutex> guard(FormsLock());
  if (accessLevel_ != 0) return accessLevel_;
  const std::u16string name = GetAccessProbeName();
  if (name.empty()) return accessLevel_ = 1;
  PaperFormInfo probe;
  probe.Kind = kPaperCommon;
  probe.Flags = FORM_USER;
  probe.Width = 210000;
  probe.Length = 297000;
  probe.ImageableArea = RECTL{0, 297000, 210000, 0};
  probe.Name = name;
  if (!AddForm(probe)) return accessLevel_ = 1;
  probe.Width = 212000;
  probe.Length = 299000;
  const bool changed = SetForm(probe);
  // Needed whether or not the change worked, since the form exists from the add on.
  DeleteForm(probe);
  return accessLevel_ = changed ? 3 : 2;
}

std::u16string CForm::GetAccessProbeName() {
  std::lock_guard<std::recursive_mutex> guard(FormsLock());
  std::u16string name = u"FormForTryDBAccess";
  LONG flags = 0;
  // The numbers pile up instead of replacing each other: FormForTryDBAccess is followed by
  // FormForTryDBAccess0, then FormForTryDBAccess01, then FormForTryDBAccess012.
  for (int attempt = 0; FindFormName(name, kPaperCommon, flags); ++attempt) {
    if (attempt == kMaxProbeAttempts) return {};
    name += Utf8ToWide(std::to_string(attempt));
  }
  return name;
}

DWORD CForm::GetLocalFormCount() {
  std::vector<PaperFormInfo> forms;
  GetForms(forms, kFormsLocal, false);
  return static_cast<DWORD>(forms.size());
}

DWORD CForm::GetCommonFormCount() {
  std::vector<PaperFormInfo> forms;
  GetForms(forms, kFormsCommon, false);
  return static_cast<DWORD>(forms.size());
}

// Reads the data manager on each call. The limit that a store works with was fixed when Init made
// it and is not affected.
LONG CForm::GetMaxLocalForms(IDataMgr& data) {
  std::lock_guard<std::recursive_mutex> guard(FormsLock());
  std::string text;
  return data.GetGlobalAttributeText("*MaxLocalForm:", text) == S_OK ? DecimalLimit(text) : 0;
}

LONG CForm::GetMaxCommonForms(IDataMgr& data) {
  std::lock_guard<std::recursive_mutex> guard(FormsLock());
  std::string text;
  return data.GetGlobalAttributeText("*MaxCommonForm:", text) == S_OK ? DecimalLimit(text) : 0;
}

bool CForm::Init(IDeviceModelMgr* manager) {
  std::lock_guard<std::recursive_mutex> guard(FormsLock());
  // Without a manager the pair of the last caller stays current.
  if (!manager) return true;
  std::u16string decimal;
  if (manager->GetValue("DecimalComma", decimal) != S_OK) decimal.clear();
  HANDLE printer = manager->GetPrinter();

  // Limits and key path belong to the driver: each driver gets its own pair.
  // A description is known by its serial: one loaded later (an upgraded
  // driver) may take a freed one's address.
  const CDeviceDescription_PlugIn_bin* description = DriverDescription(printer);
  // Printers without a description share the pair kept under 0.
  const uint64_t driver = description ? description->GetSerial() : 0;
  auto found = drivers_.find(driver);
  if (found != drivers_.end()) {
    stores_ = &found->second;
    // Only the handle and the decimal setting are exchanged. The records are not read again, so
    // forms and display texts stay as they were until the next Load.
    for (auto& store : *stores_) {
      store->SetPrinter(printer);
      store->SetDecimalSetting(decimal);
    }
    return true;
  }

  auto limit = [&](const char* keyword) {
    std::string text;
    return manager->GetGlobalAttribute(keyword, text) == S_OK ? DecimalLimit(text) : 0;
  };
  Stores stores;
  stores.push_back(std::make_unique<CFormCommon>(printer, limit("*MaxCommonForm:"), decimal));
  stores.push_back(std::make_unique<CFormLocal>(printer, limit("*MaxLocalForm:"), decimal));
  // std::map does not move its elements on insertion, so stores_ stays valid as more drivers are
  // added. It must be set before Reload, which reaches the new stores through it.
  stores_ = &(drivers_[driver] = std::move(stores));
  Reload();
  return true;
}

}  // namespace Qvpf
