// Forms: the 118 built-in forms in DMPAPER order (form n is paper n + 1),
// then the user's forms in the order they were added. Built-in forms report
// the whole sheet as their imageable area {0, 0, cx, cy}. User forms are
// kept as REG_BINARY values below HKLM "...\Control\Print\Forms", one per
// form: cx, cy, left, top, right, bottom, flags (7 LONGs).
#include "spool_internal.h"
#include "stand/machine.h"
#include "stand/spooler.h"
#include "win/registry.h"

namespace Stand::Spool {
namespace {

struct Builtin {
  const char16_t* name;
  LONG cx, cy;  // micrometres
};

// clang-format off
constexpr Builtin kBuiltins[] = {
    {u"Letter", 215900, 279400},                        // 1
    {u"Letter Small", 215900, 279400},
    {u"Tabloid", 279400, 431800},
    {u"Ledger", 431800, 279400},
    {u"Legal", 215900, 355600},                         // 5
    {u"Statement", 139700, 215900},
    {u"Executive", 184150, 266700},
    {u"A3", 297000, 420000},
    {u"A4", 210000, 297000},
    {u"A4 Small", 210000, 297000},                      // 10
    {u"A5", 148000, 210000},
    {u"B4 (JIS)", 257000, 364000},
    {u"B5 (JIS)", 182000, 257000},
    {u"Folio", 215900, 330200},
    {u"Quarto", 215000, 275000},                        // 15
    {u"10x14", 254000, 355600},
    {u"11x17", 279400, 431800},
    {u"Note", 215900, 279400},
    {u"Envelope #9", 98425, 225425},
    {u"Envelope #10", 104775, 241300},                  // 20
    {u"Envelope #11", 114300, 263525},
    {u"Envelope #12", 120650, 279400},
    {u"Envelope #14", 127000, 292100},
    {u"C size sheet", 431800, 558800},
    {u"D size sheet", 558800, 863600},                  // 25
    {u"E size sheet", 863600, 1117600},
    {u"Envelope DL", 110000, 220000},
    {u"Envelope C5", 162000, 229000},
    {u"Envelope C3", 324000, 458000},
    {u"Envelope C4", 229000, 324000},                   // 30
    {u"Envelope C6", 114000, 162000},
    {u"Envelope C65", 114000, 229000},
    {u"Envelope B4", 250000, 353000},
    {u"Envelope B5", 176000, 250000},
    {u"Envelope B6", 176000, 125000},                   // 35
    {u"Envelope", 110000, 230000},
    {u"Envelope Monarch", 98425, 190500},
    {u"6 3/4 Envelope", 92075, 165100},
    {u"US Std Fanfold", 377825, 279400},
    {u"German Std Fanfold", 215900, 304800},            // 40
    {u"German Legal Fanfold", 215900, 330200},
    {u"B4 (ISO)", 250000, 353000},
    {u"Japanese Postcard", 100000, 148000},
    {u"9x11", 228600, 279400},
    {u"10x11", 254000, 279400},                         // 45
    {u"15x11", 381000, 279400},
    {u"Envelope Invite", 220000, 220000},
    {u"Reserved48", 1000, 1000},
    {u"Reserved49", 1000, 1000},
    {u"Letter Extra", 241300, 304800},                  // 50
    {u"Legal Extra", 241300, 381000},
    {u"Tabloid Extra", 296926, 457200},
    {u"A4 Extra", 235458, 322326},
    {u"Letter Transverse", 215900, 279400},
    {u"A4 Transverse", 210000, 297000},                 // 55
    {u"Letter Extra Transverse", 241300, 304800},
    {u"Super A", 227000, 356000},
    {u"Super B", 305000, 487000},
    {u"Letter Plus", 215900, 322326},
    {u"A4 Plus", 210000, 330000},                       // 60
    {u"A5 Transverse", 148000, 210000},
    {u"B5 (JIS) Transverse", 182000, 257000},
    {u"A3 Extra", 322000, 445000},
    {u"A5 Extra", 174000, 235000},
    {u"B5 (ISO) Extra", 201000, 276000},                // 65
    {u"A2", 420000, 594000},
    {u"A3 Transverse", 297000, 420000},
    {u"A3 Extra Transverse", 322000, 445000},
    {u"Japanese Double Postcard", 200000, 148000},
    {u"A6", 105000, 148000},                            // 70
    {u"Japanese Envelope Kaku #2", 240000, 332000},
    {u"Japanese Envelope Kaku #3", 216000, 277000},
    {u"Japanese Envelope Chou #3", 120000, 235000},
    {u"Japanese Envelope Chou #4", 90000, 205000},
    {u"Letter Rotated", 279400, 215900},                // 75
    {u"A3 Rotated", 420000, 297000},
    {u"A4 Rotated", 297000, 210000},
    {u"A5 Rotated", 210000, 148000},
    {u"B4 (JIS) Rotated", 364000, 257000},
    {u"B5 (JIS) Rotated", 257000, 182000},              // 80
    {u"Japanese Postcard Rotated", 148000, 100000},
    {u"Double Japan Postcard Rotated", 148000, 200000},
    {u"A6 Rotated", 148000, 105000},
    {u"Japanese Envelope Kaku #2 Rotated", 332000, 240000},
    {u"Japanese Envelope Kaku #3 Rotated", 277000, 216000},  // 85
    {u"Japanese Envelope Chou #3 Rotated", 235000, 120000},
    {u"Japanese Envelope Chou #4 Rotated", 205000, 90000},
    {u"B6 (JIS)", 128000, 182000},
    {u"B6 (JIS) Rotated", 182000, 128000},
    {u"12x11", 304800, 279400},                         // 90
    {u"Japanese Envelope You #4", 105000, 235000},
    {u"Japanese Envelope You #4 Rotated", 235000, 105000},
    {u"PRC 16K", 146000, 215000},
    {u"PRC 32K", 97000, 151000},
    {u"PRC 32K(Big)", 97000, 151000},                   // 95
    {u"PRC Envelope #1", 102000, 165000},
    {u"PRC Envelope #2", 102000, 176000},
    {u"PRC Envelope #3", 125000, 176000},
    {u"PRC Envelope #4", 110000, 208000},
    {u"PRC Envelope #5", 110000, 220000},               // 100
    {u"PRC Envelope #6", 120000, 230000},
    {u"PRC Envelope #7", 160000, 230000},
    {u"PRC Envelope #8", 120000, 309000},
    {u"PRC Envelope #9", 229000, 324000},
    {u"PRC Envelope #10", 324000, 458000},              // 105
    {u"PRC 16K Rotated", 215000, 146000},
    {u"PRC 32K Rotated", 151000, 97000},
    {u"PRC 32K(Big) Rotated", 151000, 97000},
    {u"PRC Envelope #1 Rotated", 165000, 102000},
    {u"PRC Envelope #2 Rotated", 176000, 102000},       // 110
    {u"PRC Envelope #3 Rotated", 176000, 125000},
    {u"PRC Envelope #4 Rotated", 208000, 110000},
    {u"PRC Envelope #5 Rotated", 220000, 110000},
    {u"PRC Envelope #6 Rotated", 230000, 120000},
    {u"PRC Envelope #7 Rotated", 230000, 160000},       // 115
    {u"PRC Envelope #8 Rotated", 309000, 120000},
    {u"PRC Envelope #9 Rotated", 324000, 229000},
    {u"PRC Envelope #10 Rotated", 458000, 324000},      // 118
};
// clang-format on
static_assert(sizeof(kBuiltins) / sizeof(kBuiltins[0]) == 118);

// One form of either kind as the calls work with it. The flags decide what may be done to it:
// SetFormW and DeleteFormW refuse a form with FORM_BUILTIN. For a user form the name is also the
// name of its registry value, so writes and deletes go by this spelling and not by the caller's.
struct Form {
  std::u16string name;
  DWORD flags = FORM_USER;
  LONG cx = 0, cy = 0;
  RECTL area{};
};

// Each switch makes one call answer ERROR_ACCESS_DENIED: addFails for AddFormW, setFails for
// SetFormW. They are read and written with Lock() held.
struct FormSwitches {
  bool addFails = false, setFails = false;
};

// The list as last read, with its names upper-cased, while the registry's
// generation of the machine's keys stays what it was when it was read (a
// form added, set or deleted moves it, here or in another process): a
// printer context asks for forms by name many times a document, and each
// call made the 118 built-in forms and read the user's from the registry.
struct KeptForms {
  uint64_t generation = 0;  // 0: nothing kept
  // Runs in parallel with upper: upper[i] is the folded name of forms[i], so an index found in one
  // is used on the other. Both have to be filled in the same order.
  std::vector<Form> forms;
  std::vector<std::u16string> upper;
};

// Made on first use and never freed, so no destructor runs at exit while another thread may still
// be in a call. The reset hook is registered once, as part of the making. It calls Sw() itself, so
// it has to run after the static is initialised.
FormSwitches& Sw() {
  static FormSwitches* s = [] {
    auto* st = new FormSwitches;
    RegisterReset("spooler-forms", [] {
      std::lock_guard<std::recursive_mutex> g(Lock());
      Sw() = FormSwitches{};
    });
    return st;
  }();
  return *s;
}

// Built the same way as Sw(). A reset puts back generation 0, which Forms() never takes for a
// match, so the next call reads the registry again whatever the generation is by then.
KeptForms& Kept() {
  static KeptForms* k = [] {
    auto* made = new KeptForms;
    RegisterReset("spooler-forms-kept", [] {
      std::lock_guard<std::recursive_mutex> g(Lock());
      Kept() = KeptForms{};
    });
    return made;
  }();
  return *k;
}

// Folds only a to z, by taking 0x20 off: 'a' (0x61) becomes 'A' (0x41). Letters beyond ASCII stay
// as they are, so names that differ in the case of an accented letter count as different forms.
// Stored and searched names must both pass through here, or the plain comparison in FindForm
// misses.
std::u16string UpperFormName(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out)
    if (c >= u'a' && c <= u'z') c -= 0x20;
  return out;
}

// Reads the user's forms in the order ValueNames lists them, which becomes their order in the
// whole list. It takes nothing from the kept list, so Forms() can use it to build a new one.
std::vector<Form> UserForms() {
  std::vector<Form> out;
  std::vector<std::u16string> names;
  ValueNames(kFormsKey, &names);
  for (auto& n : names) {
    Value v;
    // A value that can't be read, has another type or isn't exactly seven LONGs (28 bytes) is
    // passed over, so one odd value under the key doesn't fail the whole listing.
    if (ReadValue(kFormsKey, n.c_str(), &v) || v.type != REG_BINARY || v.bytes.size() != 7 * sizeof(LONG)) continue;
    // Copied out because the bytes sit in a string, which promises no alignment for LONG. The
    // order is the one WriteForm stores: 100000, 150000, 1000, 2000, 99000, 148000, 0 is a form of
    // 100 x 150 mm with margins of 1 mm at the sides and 2 mm above and below, flags 0.
    LONG f[7];
    memcpy(f, v.bytes.data(), sizeof f);
    out.push_back(Form{n, static_cast<DWORD>(f[6]), f[0], f[1], RECTL{f[2], f[3], f[4], f[5]}});
  }
  return out;
}

// Every form, kept or read now. Called with Lock() held; the answer lasts
// until the next call.
const KeptForms& Forms() {
  // Taken before anything is read. If it were taken only afterwards, a change in the middle of the
  // read would stamp an outdated list with the new generation, and the list would pass for
  // current.
  const uint64_t generation = RegistryMachineGeneration();
  KeptForms& kept = Kept();
  // The test for 0 matters because an empty Kept() also carries 0: without it a generation of 0
  // would match and the answer would be a list with no forms at all.
  if (generation != 0 && kept.generation == generation) return kept;
  KeptForms fresh;
  // The built-in forms go in first and so hold indexes 0 to 117; user forms start at 118. FindForm
  // returns the first match, so a built-in form also wins over a registry value of the same name.
  for (auto& b : kBuiltins) fresh.forms.push_back(Form{b.name, FORM_BUILTIN, b.cx, b.cy, RECTL{0, 0, b.cx, b.cy}});
  for (auto& f : UserForms()) fresh.forms.push_back(std::move(f));
  for (const Form& f : fresh.forms) fresh.upper.push_back(UpperFormName(f.name));
  // Kept only when nothing changed while it was read.
  fresh.generation = RegistryMachineGeneration() == generation ? generation : 0;
  // The move replaces the contents of the one shared object, so a reference to a Form taken from
  // an earlier answer no longer holds. With generation 0 the caller still gets the list just read,
  // and the next call reads again.
  kept = std::move(fresh);
  return kept;
}

// Index into the forms of a name (ignoring case), or -1.
int FindForm(const KeptForms& forms, std::u16string_view name) {
  // Only the searched name is folded here; those of the list were folded when it was read. The
  // first match wins.
  const std::u16string u = UpperFormName(name);
  for (size_t i = 0; i < forms.upper.size(); ++i)
    if (forms.upper[i] == u) return static_cast<int>(i);
  return -1;
}

// Writes one record into slot index of the array whose size the caller gave PackInto. The name
// goes through p.Str, which yields the pointer for pName, so the record doesn't point into the
// kept list.
void FillForm(Packer& p, size_t index, const Form& f) {
  FORM_INFO_1W i{};
  i.Flags = f.flags;
  i.pName = p.Str(f.name);
  i.Size = SIZEL{f.cx, f.cy};
  i.ImageableArea = f.area;
  p.Put(index, i);
}

// Only asks whether the handle is known; what it belongs to is dropped. The forms are the
// machine's and not a printer's, so a handle to the print server sees the same list.
bool ValidHandle(HANDLE h) { return FindHandle(h).has_value(); }

// The counterpart of UserForms: the order of the seven LONGs must stay the same in both. Of the
// flags only FORM_PRINTER is kept, so a caller who passes FORM_BUILTIN can't store a form that
// SetFormW and DeleteFormW would then refuse. Returns 0 on success, otherwise the registry's
// error.
DWORD WriteForm(const std::u16string& name, const FORM_INFO_1W& f) {
  LONG v[7] = {f.Size.cx, f.Size.cy, f.ImageableArea.left, f.ImageableArea.top, f.ImageableArea.right,
               f.ImageableArea.bottom, static_cast<LONG>(f.Flags & FORM_PRINTER)};
  return static_cast<DWORD>(WriteValue(kFormsKey, name.c_str(), REG_BINARY, v, sizeof v));
}

}  // namespace
}  // namespace Stand::Spool

namespace Stand {

// Sets both switches at once: a call with (false, true) also lifts an addFails set before.
void SetFormCallsFail(bool addFails, bool setFails) {
  std::lock_guard<std::recursive_mutex> g(Spool::Lock());
  Spool::Sw() = Spool::FormSwitches{addFails, setFails};
}

}  // namespace Stand

using namespace Stand::Spool;

extern "C" {

// Meant to be called twice: with no buffer it fails with ERROR_INSUFFICIENT_BUFFER and reports the
// bytes needed, then it fills a buffer of that size. The lock is held to the end because the
// records are made from a reference into the kept list.
BOOL EnumFormsW(HANDLE hPrinter, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (!pcbNeeded || !pcReturned) return Fail(ERROR_INVALID_PARAMETER);
  *pcReturned = 0;
  if (!ValidHandle(hPrinter)) return FALSE;
  if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
  const std::vector<Form>& forms = Forms().forms;
  BOOL ok = PackInto(pForm, cbBuf, pcbNeeded, sizeof(FORM_INFO_1W) * forms.size(), [&](Packer& p) {
    for (size_t i = 0; i < forms.size(); ++i) FillForm(p, i, forms[i]);
  });
  // The count is given only with a filled buffer; after the sizing call it stays 0.
  if (ok) *pcReturned = static_cast<DWORD>(forms.size());
  return ok;
}

// Finds the form whatever the case of the name, but answers with the stored spelling: asked for
// "a4", it gives "A4". A null name and an unknown one get the same error.
BOOL GetFormW(HANDLE hPrinter, LPWSTR pFormName, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (!ValidHandle(hPrinter)) return FALSE;
  if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
  if (!pFormName) return Fail(ERROR_INVALID_FORM_NAME);
  const KeptForms& forms = Forms();
  int i = FindForm(forms, pFormName);
  if (i < 0) return Fail(ERROR_INVALID_FORM_NAME);
  return PackInto(pForm, cbBuf, pcbNeeded, sizeof(FORM_INFO_1W), [&](Packer& p) { FillForm(p, 0, forms.forms[i]); });
}

BOOL AddFormW(HANDLE hPrinter, DWORD Level, LPBYTE pForm) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (!ValidHandle(hPrinter)) return FALSE;
  if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
  if (!pForm) return Fail(ERROR_INVALID_PARAMETER);
  // Comes after the handle, level and pointer checks, so those errors still show with the switch
  // on, and before the form's contents are looked at.
  if (Sw().addFails) return Fail(ERROR_ACCESS_DENIED);
  auto* f = reinterpret_cast<FORM_INFO_1W*>(pForm);
  if (!f->pName || !*f->pName) return Fail(ERROR_INVALID_FORM_NAME);
  if (f->Size.cx <= 0 || f->Size.cy <= 0) return Fail(ERROR_INVALID_FORM_SIZE);
  // WriteForm writes over a value that is already there, so a taken name has to be caught here. A
  // user form called "a4" would be listed but never found by name, since the search stops at the
  // built-in A4.
  if (FindForm(Forms(), f->pName) >= 0) return Fail(ERROR_FILE_EXISTS);
  // The kept list isn't touched: the write moves the registry's generation, and the next Forms()
  // reads the new form from there.
  if (DWORD e = WriteForm(f->pName, *f)) return Fail(e);
  return TRUE;
}

// The form is chosen by pFormName alone. The pName inside the structure is not read, so this call
// can't rename a form.
BOOL SetFormW(HANDLE hPrinter, LPWSTR pFormName, DWORD Level, LPBYTE pForm) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (!ValidHandle(hPrinter)) return FALSE;
  if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
  if (!pForm) return Fail(ERROR_INVALID_PARAMETER);
  if (Sw().setFails) return Fail(ERROR_ACCESS_DENIED);
  if (!pFormName) return Fail(ERROR_INVALID_FORM_NAME);
  const KeptForms& forms = Forms();
  int i = FindForm(forms, pFormName);
  if (i < 0) return Fail(ERROR_INVALID_FORM_NAME);
  // A copy: the write moves the generation the kept list lives by.
  const Form form = forms.forms[i];
  // A built-in form has no registry value. Writing one would leave the built-in as it is and add a
  // user form of the same name behind it.
  if (form.flags & FORM_BUILTIN) return Fail(ERROR_INVALID_PARAMETER);
  auto* f = reinterpret_cast<FORM_INFO_1W*>(pForm);
  if (f->Size.cx <= 0 || f->Size.cy <= 0) return Fail(ERROR_INVALID_FORM_SIZE);
  // The form keeps its name and its place in the list.
  if (DWORD e = WriteForm(form.name, *f)) return Fail(e);
  return TRUE;
}

// User forms behind the deleted one move up: with two of them at 118 and 119, deleting the first
// leaves the second at 118.
BOOL DeleteFormW(HANDLE hPrinter, LPWSTR pFormName) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (!ValidHandle(hPrinter)) return FALSE;
  if (!pFormName) return Fail(ERROR_INVALID_FORM_NAME);
  const KeptForms& forms = Forms();
  int i = FindForm(forms, pFormName);
  if (i < 0) return Fail(ERROR_INVALID_FORM_NAME);
  const Form form = forms.forms[i];
  if (form.flags & FORM_BUILTIN) return Fail(ERROR_INVALID_PARAMETER);
  // Deletes by the stored spelling, from a copy that doesn't depend on the kept list.
  if (LONG e = DeleteValue(kFormsKey, form.name.c_str())) return Fail(static_cast<DWORD>(e));
  return TRUE;
}

}  // extern "C"
