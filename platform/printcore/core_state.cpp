/*
 * Keeps a printer core's settings as one slot per feature of its description, and carries them to
 * and from a DEVMODE. The constructor completes the description, takes its checksum, builds the
 * name lists and then the default DEVMODE in current; the features must not change afterwards,
 * since the checksum and stored pointers depend on them. Reading finds the private block, loads
 * its slots and lets the public fields override them. Writing applies the requested options,
 * settles conflicts, then stores the slots in both parts. Calls without a DEVMODE work on current.
 */
#include "core_state.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <atomic>
#include <cstring>

#include "stand/machine.h"
#include "win/spool.h"
#include "value.h"

namespace Stand {

namespace {
// The array is sized by GetOptionAttribute, which must therefore stay the highest enumerator: a
// call numbered above it would index past the end.
constexpr size_t kCalls = size_t(HelperCall::GetOptionAttribute) + 1;
// A function-local static is built on first use, so the flags exist even if another file's static
// initialiser asks for them early.
std::array<std::atomic<bool>, kCalls>& Faults() {
  static std::array<std::atomic<bool>, kCalls> faults{};
  return faults;
}
const bool kFaultsReset = [] {
  RegisterReset("printcore helper faults", [] {
    for (auto& f : Faults()) f = false;
  });
  return true;
}();
}  // namespace

void SetHelperFault(HelperCall call, bool fault) { Faults()[size_t(call)] = fault; }

namespace printcore {

// The flag is read and not cleared, so a helper marked as faulty throws on each call until
// SetHelperFault or a reset turns it off.
void MaybeFault(HelperCall call) {
  if (Faults()[size_t(call)]) throw AccessViolation();
}

namespace {

DWORD Fnv(DWORD h, std::string_view s) {
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  // The extra 0xFF step marks the end of each name. Without it "ab","c" and "a","bc" would hash
  // alike.
  return (h ^ 0xFF) * 16777619u;
}

void AddSyntheticFeature(Description* d, const char* name, std::vector<const char*> options, size_t def) {
  // A feature of this name in the description itself wins, and the built-in one is then not added.
  if (d->FindFeature(name) >= 0) return;
  Feature f;
  f.name = name;
  f.display = ToUtf16(name);
  for (const char* o : options) {
    Option opt;
    opt.name = o;
    opt.display = ToUtf16(o);
    f.options.push_back(std::move(opt));
  }
  f.defaultOption = def;
  d->features.push_back(std::move(f));
}

// Reads the first four bytes of the integer types. Any other type, or data that is too short,
// yields 0, so a caller cannot tell that case from a stored 0.
LONG AttrLong(const Attr& a) {
  LONG v = 0;
  if ((a.type == kADT_INT || a.type == kADT_LONG || a.type == kADT_DWORD) && a.data.size() >= 4)
    std::memcpy(&v, a.data.data(), 4);
  return v;
}

}  // namespace

// The added features must be in place before the checksum, the name lists and the default DEVMODE
// are made, because all of these run over desc.features by index.
CoreState::CoreState(CoreKind k, Description d) : kind(k), desc(std::move(d)) {
  if (kind == CoreKind::PostScript) {
    // Features every PostScript core adds to its description's own.
    AddSyntheticFeature(&desc, "%MetafileSpooling", {"True", "False"}, 0);
    AddSyntheticFeature(&desc, "%PagePerSheet", {"1", "2", "4", "6", "9", "16", "Booklet"}, 0);
    if (desc.FindFeature("%PSMemory") < 0) {
      Feature f;
      f.name = "%PSMemory";
      f.display = u"%PSMemory";
      f.numeric = true;
      f.numericDefault = 4096;
      // The description's FreeVM replaces the default of 4096 after division by 1024: 8388608
      // becomes 8192.
      auto it = desc.globals.find("FreeVM");
      if (it != desc.globals.end() && it->second.type == kADT_DWORD)
        f.numericDefault = DWORD(AttrLong(it->second)) / 1024;
      desc.features.push_back(std::move(f));
    }
  }
  // The checksum covers the names of features and options and their order, but not their
  // attributes or defaults. Renaming, adding or reordering one makes LocateCore refuse DEVMODEs
  // saved before.
  DWORD h = 2166136261u;
  for (Feature& f : desc.features) {
    h = Fnv(h, f.name);
    for (Option& o : f.options) {
      h = Fnv(h, o.name);
      o.attrs["DisplayName"] = UnicodeAttr(o.display);
    }
    f.attrs["DisplayName"] = UnicodeAttr(f.display);
    // A numeric feature has no options to index; any other needs at least one option and a default
    // within range.
    if (!f.numeric) f.attrs["DefaultOption"] = AsciiAttr(f.options[f.defaultOption].name);
  }
  checksum = h;
  for (const auto& [tt, dev] : desc.fontSubstitutions) {
    std::u16string key = tt;
    // Keys are upper-cased for ASCII letters alone, so "Arial" is filed under "ARIAL" while the
    // entry keeps the original spelling. A lookup has to fold its name in the same way.
    for (auto& c : key)
      if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    fonts[key] = {tt, Intern16(dev)};
  }
  for (size_t i = 0; i < desc.features.size(); ++i) {
    // These are pointers into the strings of desc, so adding or renaming a feature later would
    // leave them dangling. A numeric feature still gets an empty option list, which keeps both
    // lists in step with the feature index.
    featureList.push_back(desc.features[i].name.c_str());
    optionLists.emplace_back();
    for (const Option& o : desc.features[i].options) optionLists.back().push_back(o.name.c_str());
  }
  current = DefaultDevmode();
  uiProcs = {};
  uiObject.cbSize = sizeof(OEMUIOBJ);
  // The pointer leads to a member of this same object, so it holds only while the object stays at
  // its address.
  uiObject.pOemUIProcs = &uiProcs;
}

// A slot holds the value itself for a numeric feature and an option index for any other.
std::vector<DWORD> CoreState::DefaultSlots() const {
  std::vector<DWORD> s;
  for (const Feature& f : desc.features) s.push_back(f.numeric ? f.numericDefault : DWORD(f.defaultOption));
  return s;
}

// Returns the start of the core's private block, just behind the dmSize bytes of the public part,
// or null if the DEVMODE does not belong to this core and description. The first check makes sure
// that dmSize and dmDriverExtra lie within cb before they are read.
const BYTE* CoreState::LocateCore(const DEVMODEW* dm, size_t cb) const {
  if (!dm || cb < offsetof(DEVMODEW, dmFields) + 4) return nullptr;
  size_t size = dm->dmSize, extra = dm->dmDriverExtra;
  // dmDriverExtra may exceed the core's own size, so data stored behind the block is tolerated.
  if (size < offsetof(DEVMODEW, dmFields) + 4 || size + extra > cb || extra < PrivateSize()) return nullptr;
  const BYTE* p = reinterpret_cast<const BYTE*>(dm) + size;
  DWORD sig, sum;
  WORD psize, count;
  // The block starts wherever dmSize ends, which need not be aligned, so its fields are copied out
  // and not read through a cast.
  std::memcpy(&sig, p, 4);
  std::memcpy(&sum, p + 4, 4);
  std::memcpy(&psize, p + SizeOffset(), 2);
  std::memcpy(&count, p + SizeOffset() + 2, 2);
  DWORD want = kind == CoreKind::HostBased ? kHostCoreSignature : kPsCoreSignature;
  if (sig != want || sum != checksum || psize != PrivateSize() || count != desc.features.size()) return nullptr;
  return p;
}

bool CoreState::ReadSlots(const DEVMODEW* dm, size_t cb, std::vector<DWORD>* slots) const {
  const BYTE* p = LocateCore(dm, cb);
  if (!p) return false;
  slots->resize(desc.features.size());
  std::memcpy(slots->data(), p + SlotsOffset(), 4 * slots->size());
  // An option index outside the feature's list falls back to the default, since later code indexes
  // the options with it unchecked. Numeric values are taken as they are.
  for (size_t i = 0; i < slots->size(); ++i)
    if (!desc.features[i].numeric && (*slots)[i] >= desc.features[i].options.size())
      (*slots)[i] = DWORD(desc.features[i].defaultOption);
  return true;
}

// Writes without a bounds check: the caller must have PrivateSize() bytes behind the public part.
// SetOptionsOn has that from LocateCore's checks, and DefaultDevmode allocates them. Clearing
// first leaves no old bytes in the gaps between fields.
void CoreState::WriteCore(DEVMODEW* dm, const std::vector<DWORD>& slots) const {
  BYTE* p = reinterpret_cast<BYTE*>(dm) + dm->dmSize;
  std::memset(p, 0, PrivateSize());
  DWORD sig = kind == CoreKind::HostBased ? kHostCoreSignature : kPsCoreSignature;
  WORD psize = WORD(PrivateSize()), count = WORD(desc.features.size());
  std::memcpy(p, &sig, 4);
  std::memcpy(p + 4, &checksum, 4);
  std::memcpy(p + SizeOffset(), &psize, 2);
  std::memcpy(p + SizeOffset() + 2, &count, 2);
  std::memcpy(p + SlotsOffset(), slots.data(), 4 * slots.size());
}

std::vector<BYTE> CoreState::DefaultDevmode() const {
  std::vector<BYTE> buf(sizeof(DEVMODEW) + PrivateSize(), 0);
  auto* dm = reinterpret_cast<DEVMODEW*>(buf.data());
  // One character is held back so that the zeroed buffer terminates a name that had to be cut.
  size_t n = std::min<size_t>(deviceName.size(), CCHDEVICENAME - 1);
  std::memcpy(dm->dmDeviceName, deviceName.data(), n * 2);
  dm->dmSpecVersion = DM_SPECVERSION;
  dm->dmDriverVersion = 0x0600;
  dm->dmSize = sizeof(DEVMODEW);
  dm->dmDriverExtra = WORD(PrivateSize());
  // Source, colour and duplex get values below but no bits here. SlotsToPublic sets a bit when the
  // description ties a feature to that field.
  dm->dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_SCALE | DM_COPIES | DM_COLLATE | DM_TTOPTION;
  dm->dmOrientation = DMORIENT_PORTRAIT;
  dm->dmPaperSize = DMPAPER_LETTER;
  dm->dmScale = 100;
  dm->dmCopies = 1;
  dm->dmDefaultSource = DMBIN_FORMSOURCE;
  dm->dmColor = DMCOLOR_MONOCHROME;
  dm->dmDuplex = DMDUP_SIMPLEX;
  dm->dmTTOption = DMTT_SUBDEV;
  dm->dmCollate = DMCOLLATE_FALSE;
  if (kind == CoreKind::PostScript) {
    // A PostScript core prints at the description's one resolution.
    LONG dpi = kPsDefaultResolution;
    auto g = desc.globals.find("DefaultResolution");
    if (g != desc.globals.end() && g->second.data.size() >= 4) std::memcpy(&dpi, g->second.data.data(), 4);
    dm->dmPrintQuality = short(dpi);
    dm->dmYResolution = short(dpi);
    dm->dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
  }
  std::vector<DWORD> slots = DefaultSlots();
  // Replaces the fixed values above with those of the description's default options, so Letter
  // stays only if no default option supplies another paper code.
  SlotsToPublic(dm, slots);
  WriteCore(dm, slots);
  return buf;
}

namespace {

// The option of f whose public value is v; f.options.size() without one.
size_t OptionWithPublicValue(const Feature& f, LONG v) {
  for (size_t o = 0; o < f.options.size(); ++o) {
    auto it = f.options[o].attrs.find("PublicValue");
    if (it != f.options[o].attrs.end() && AttrLong(it->second) == v) return o;
  }
  return f.options.size();
}

}  // namespace

// A paper code that is none of the description's papers but a form of the
// printer's forms database (a user's form): its place in the forms list is
// its code, as the system numbers forms.
bool CoreState::DatabaseForm(const Feature& f, short code, DatabaseFormInfo* out) const {
  // Forms are counted from 1, so zero and negative codes have no place in the list, and
  // DMPAPER_USER stands for a custom size. A code that the description itself knows is not looked
  // up among the forms.
  if (!hPrinter || code <= 0 || code == DMPAPER_USER || OptionWithPublicValue(f, code) < f.options.size()) return false;
  DWORD needed = 0, count = 0;
  // With no buffer this call is made for the size alone; its result is ignored and needed tells
  // whether there is anything to fetch.
  EnumFormsW(hPrinter, 1, nullptr, 0, &needed, &count);
  if (needed == 0) return false;
  std::vector<BYTE> buffer(needed);
  if (!EnumFormsW(hPrinter, 1, buffer.data(), needed, &needed, &count) || DWORD(code) > count) return false;
  FORM_INFO_1W form{};
  // Code 120 reads entry 119; the check against count above keeps that entry inside the buffer.
  std::memcpy(&form, buffer.data() + sizeof(FORM_INFO_1W) * size_t(code - 1), sizeof form);
  if (!form.pName || form.Size.cx <= 0 || form.Size.cy <= 0) return false;
  out->name = form.pName;
  out->width = form.Size.cx;
  out->length = form.Size.cy;
  return true;
}

// Each slot of a feature with options must be a valid index, as ReadSlots and DefaultSlots supply.
// Fields that end beyond dmSize are skipped, so a shorter DEVMODE is not written past its public
// part.
void CoreState::SlotsToPublic(DEVMODEW* dm, const std::vector<DWORD>& slots) const {
  for (size_t i = 0; i < desc.features.size(); ++i) {
    const Feature& f = desc.features[i];
    const PublicField* pf = f.publicField.empty() ? nullptr : FindPublicField(f.publicField);
    if (!pf || f.numeric || pf->offset + pf->width > dm->dmSize) continue;
    auto it = f.options[slots[i]].attrs.find("PublicValue");
    // An option without a public value leaves the field and its dmFields bit as they were.
    if (it == f.options[slots[i]].attrs.end()) continue;
    // A user's form printed on the user-defined size keeps its own code,
    // name and size.
    DatabaseFormInfo form;
    // dmPaperSize still holds the incoming code here. For a form with code 120 the slot says
    // user-defined size, and writing that option's value would replace 120 with DMPAPER_USER and
    // lose the form.
    if (pf->offset == offsetof(DEVMODEW, dmPaperSize) && AttrLong(it->second) == DMPAPER_USER &&
        DatabaseForm(f, dm->dmPaperSize, &form)) {
      KeepDatabaseForm(dm, form);
      continue;
    }
    LONG v = AttrLong(it->second);
    BYTE* field = reinterpret_cast<BYTE*>(dm) + pf->offset;
    // The value is written at the field's own width, because four bytes would spill from a
    // two-byte field into its neighbour.
    if (pf->width == 2) {
      int16_t s = int16_t(v);
      std::memcpy(field, &s, 2);
    } else {
      std::memcpy(field, &v, 4);
    }
    dm->dmFields |= pf->bit;
    CompanionFields(dm, *pf, f.options[slots[i]]);
  }
}

// A core's public part describes the chosen paper and resolution whole: the
// paper's form name and size (in tenths of a millimetre) go with its size
// code, the vertical resolution with the print quality. The size fields keep
// their dmFields bits off: those bits ask for a paper by size.
void CoreState::CompanionFields(DEVMODEW* dm, const PublicField& pf, const Option& o) const {
  // Gives back false and leaves both numbers alone unless the attribute is a size with its full
  // eight bytes, so the second name can be tried after the first.
  auto pair = [&](const char* name, LONG* a, LONG* b) {
    auto it = o.attrs.find(name);
    if (it == o.attrs.end() || it->second.type != kADT_SIZE || it->second.data.size() < 8) return false;
    std::memcpy(a, it->second.data.data(), 4);
    std::memcpy(b, it->second.data.data() + 4, 4);
    return true;
  };
  LONG x = 0, y = 0;
  if (pf.offset == offsetof(DEVMODEW, dmPaperSize) && (pair("PageDimensions", &x, &y) || pair("PaperDimension", &x, &y))) {
    // dmPaperWidth lies behind dmPaperLength in the structure, so room for the width means room
    // for both.
    if (dm->dmSize >= offsetof(DEVMODEW, dmPaperWidth) + sizeof dm->dmPaperWidth) {
      // Thousandths of a millimetre become tenths: a width of 215900 is stored as 2159.
      dm->dmPaperWidth = short(x / 100);
      dm->dmPaperLength = short(y / 100);
    }
    if (dm->dmSize >= offsetof(DEVMODEW, dmFormName) + sizeof dm->dmFormName) {
      std::memset(dm->dmFormName, 0, sizeof dm->dmFormName);
      // At most CCHFORMNAME - 1 characters are copied over the cleared field, which keeps the name
      // terminated.
      std::memcpy(dm->dmFormName, o.display.data(), 2 * std::min<size_t>(o.display.size(), CCHFORMNAME - 1));
      dm->dmFields |= DM_FORMNAME;
    }
  } else if (pf.offset == offsetof(DEVMODEW, dmPrintQuality) && pair("DPI", &x, &y) &&
             dm->dmSize >= offsetof(DEVMODEW, dmYResolution) + sizeof dm->dmYResolution) {
    // For a DPI pair of 600 by 1200 this stores the 1200; the print quality itself was written by
    // SlotsToPublic from the option's public value.
    dm->dmYResolution = short(y);
    dm->dmFields |= DM_YRESOLUTION;
  }
}

void CoreState::KeepDatabaseForm(DEVMODEW* dm, const DatabaseFormInfo& form) const {
  dm->dmFields |= DM_PAPERSIZE;
  if (dm->dmSize >= offsetof(DEVMODEW, dmPaperWidth) + sizeof dm->dmPaperWidth) {
    // Rounds to the nearest tenth of a millimetre, so 210060 becomes 2101, and caps the result at
    // the largest value a short can hold.
    dm->dmPaperWidth = short(std::min<LONG>((form.width + 50) / 100, 0x7FFF));
    dm->dmPaperLength = short(std::min<LONG>((form.length + 50) / 100, 0x7FFF));
  }
  if (dm->dmSize >= offsetof(DEVMODEW, dmFormName) + sizeof dm->dmFormName) {
    std::memset(dm->dmFormName, 0, sizeof dm->dmFormName);
    std::memcpy(dm->dmFormName, form.name.data(), 2 * std::min<size_t>(form.name.size(), CCHFORMNAME - 1));
    dm->dmFields |= DM_FORMNAME;
  }
}

// The reverse of SlotsToPublic. A field counts only if its dmFields bit is set, and a value that
// no option carries leaves the slot as it was.
void CoreState::PublicToSlots(const DEVMODEW* dm, std::vector<DWORD>* slots) const {
  for (size_t i = 0; i < desc.features.size(); ++i) {
    const Feature& f = desc.features[i];
    const PublicField* pf = f.publicField.empty() ? nullptr : FindPublicField(f.publicField);
    if (!pf || f.numeric || !(dm->dmFields & pf->bit) || pf->offset + pf->width > dm->dmSize) continue;
    const BYTE* field = reinterpret_cast<const BYTE*>(dm) + pf->offset;
    LONG v;
    if (pf->width == 2) {
      int16_t s;
      std::memcpy(&s, field, 2);
      // Going through a signed 16-bit value keeps negative codes, such as the DMRES_ print
      // qualities, equal to the LONG stored in the option.
      v = s;
    } else {
      std::memcpy(&v, field, 4);
    }
    // Options that share a value (two colour models, both colour) keep the
    // one chosen.
    auto has = [&](size_t o) {
      auto it = f.options[o].attrs.find("PublicValue");
      return it != f.options[o].attrs.end() && AttrLong(it->second) == v;
    };
    if ((*slots)[i] < f.options.size() && has((*slots)[i])) continue;
    for (size_t o = 0; o < f.options.size(); ++o) {
      if (has(o)) {
        (*slots)[i] = DWORD(o);
        break;
      }
    }
  }
  // Has to follow the loop: a form's code matches no option there, so the slot would otherwise
  // keep the paper chosen earlier.
  AdoptUserPaper(dm, slots);
}

void CoreState::AdoptUserPaper(const DEVMODEW* dm, std::vector<DWORD>* slots) const {
  if (dm->dmSize < offsetof(DEVMODEW, dmPaperSize) + sizeof dm->dmPaperSize || !(dm->dmFields & DM_PAPERSIZE)) return;
  for (size_t i = 0; i < desc.features.size(); ++i) {
    const Feature& f = desc.features[i];
    if (f.numeric || f.publicField != "dmPaperSize") continue;
    // A paper of the forms database is printed on the description's
    // user-defined size; so is a custom size a plug-in wrote as that size's
    // code with its width and length.
    const size_t user = OptionWithPublicValue(f, DMPAPER_USER);
    DatabaseFormInfo form;
    // The forms list is queried only if the description has a user-defined size and the code is
    // not already that size. Just the form's existence matters here; SlotsToPublic fetches its
    // name and size again.
    if (user < f.options.size() && (dm->dmPaperSize == DMPAPER_USER || DatabaseForm(f, dm->dmPaperSize, &form)))
      (*slots)[i] = DWORD(user);
  }
}

// The private block must be valid, and then the public fields override its slots. A program that
// changes dmDuplex without touching the private part is thus obeyed.
bool CoreState::ReadSettings(const DEVMODEW* dm, size_t cb, std::vector<DWORD>* slots) const {
  if (!ReadSlots(dm, cb, slots)) return false;
  PublicToSlots(dm, slots);
  return true;
}

// A DEVMODE that was passed in but cannot be read is an error. Without one, current is used, and
// the defaults if even that cannot be read.
HRESULT CoreState::SettingsFor(const DEVMODEW* dm, DWORD cb, std::vector<DWORD>* slots) {
  if (dm) return ReadSettings(dm, cb, slots) ? S_OK : E_INVALIDARG;
  if (!ReadSettings(reinterpret_cast<const DEVMODEW*>(current.data()), current.size(), slots)) *slots = DefaultSlots();
  return S_OK;
}

bool CoreState::IsConstrained(const std::vector<DWORD>& slots, size_t f, size_t o) const {
  return !Reasons(slots, f, o).empty();
}

// Lists the chosen options that conflict with option o of feature f, whether or not o itself is
// chosen. If duplex conflicts with envelopes and duplex is on, asking about envelopes yields the
// duplex feature and its option. Each constraint is tried from both sides.
std::vector<std::pair<size_t, size_t>> CoreState::Reasons(const std::vector<DWORD>& slots, size_t f, size_t o) const {
  std::vector<std::pair<size_t, size_t>> out;
  auto add = [&](size_t of, size_t oo) {
    if (slots[of] != oo) return;
    for (const auto& r : out)
      if (r.first == of && r.second == oo) return;  // declared in both directions
    out.emplace_back(of, oo);
  };
  for (const Constraint& c : desc.constraints) {
    if (c.feature1 == f && c.option1 == o) add(c.feature2, c.option2);
    if (c.feature2 == f && c.option2 == o) add(c.feature1, c.option1);
  }
  return out;
}

DWORD CoreState::ApplyOptions(std::vector<DWORD>* slots, const std::vector<std::pair<size_t, DWORD>>& pairs,
                              bool resolve) const {
  std::vector<size_t> priority(slots->size(), 0);
  for (size_t i = 0; i < pairs.size(); ++i) {
    (*slots)[pairs[i].first] = pairs[i].second;
    // Later pairs rank higher and features not named in the call stay at 0, so conflicts are
    // settled against what the caller did not ask for. If a feature is named twice, its last value
    // and rank count.
    priority[pairs[i].first] = i + 1;
  }
  bool changed = false;
  // Each round moves one feature off a conflict; the bound only guards
  // against descriptions whose constraints chase each other.
  for (size_t round = 0; round < 4 * slots->size() + 4; ++round) {
    const Constraint* hit = nullptr;
    for (const Constraint& c : desc.constraints)
      if ((*slots)[c.feature1] == c.option1 && (*slots)[c.feature2] == c.option2) {
        hit = &c;
        break;
      }
    if (!hit) return changed ? SETOPTIONS_RESULT_CONFLICT_RESOLVED : SETOPTIONS_RESULT_NO_CONFLICT;
    // The requested options stay in slots even though the conflict was not settled.
    if (!resolve) return SETOPTIONS_RESULT_CONFLICT_REMAINED;
    // The lower rank gives way. If the call set the tray and not duplex, duplex has rank 0 and is
    // moved; on a tie it is feature2.
    size_t victim = priority[hit->feature1] < priority[hit->feature2] ? hit->feature1 : hit->feature2;
    const Feature& f = desc.features[victim];
    size_t pick = f.options.size();
    // The default is preferred, then the first option without a conflict. The current option
    // cannot be picked, since it is part of the conflict just found.
    if (!IsConstrained(*slots, victim, f.defaultOption)) {
      pick = f.defaultOption;
    } else {
      for (size_t o = 0; o < f.options.size(); ++o)
        if (!IsConstrained(*slots, victim, o)) {
          pick = o;
          break;
        }
    }
    // No option of this feature fits the other settings. Changes from earlier rounds stay in
    // slots.
    if (pick == f.options.size()) return SETOPTIONS_RESULT_CONFLICT_REMAINED;
    (*slots)[victim] = DWORD(pick);
    changed = true;
  }
  return SETOPTIONS_RESULT_CONFLICT_REMAINED;
}

// For a numeric feature the second number is the parsed value itself, which must not be negative;
// for any other it is the option's index. On failure out is left unchanged.
HRESULT CoreState::ResolvePair(PCSTR feature, PCSTR option, std::pair<size_t, DWORD>* out) const {
  if (!feature || !option) return E_INVALIDARG;
  int f = desc.FindFeature(feature);
  if (f < 0) return E_INVALIDARG;
  if (desc.features[f].numeric) {
    LONG v;
    if (!ParseLong(option, &v) || v < 0) return E_INVALIDARG;
    *out = {size_t(f), DWORD(v)};
    return S_OK;
  }
  int o = desc.FindOption(f, option);
  if (o < 0) return E_INVALIDARG;
  *out = {size_t(f), DWORD(o)};
  return S_OK;
}

HRESULT CoreState::SetOptionsOn(DEVMODEW* dm, DWORD cb, bool resolve,
                                const std::vector<std::pair<size_t, DWORD>>& pairs, DWORD* result) {
  std::vector<DWORD> slots;
  DEVMODEW* target = dm;
  size_t size = cb;
  if (!target) {
    // Without a DEVMODE the call edits current in place, so later calls that pass none see the
    // change.
    target = reinterpret_cast<DEVMODEW*>(current.data());
    size = current.size();
  }
  // What was written into the public part (a duplex mode, a user's form or
  // a custom size by code) stays unless the call chooses another.
  if (!ReadSettings(target, size, &slots)) return E_INVALIDARG;
  DWORD r = ApplyOptions(&slots, pairs, resolve);
  // Both parts are written even when a conflict remains; the caller learns of it through result,
  // not through the return code.
  WriteCore(target, slots);
  SlotsToPublic(target, slots);
  if (result) *result = r;
  return S_OK;
}

PCSTR CoreState::OptionText(size_t feature, DWORD value) {
  const Feature& f = desc.features[feature];
  // The number's text is a temporary, so it is interned to give the caller a pointer that outlasts
  // this call. Option names already live in desc, and value must be a valid index for them.
  if (f.numeric) return Intern(std::to_string(value));
  return f.options[value].name.c_str();
}

// The attribute returned is still owned by desc and must not be freed; null means that it is
// missing or that no name was given.
const Attr* CoreState::GlobalAttr(PCSTR name) const {
  if (!name) return nullptr;
  auto it = desc.globals.find(name);
  return it == desc.globals.end() ? nullptr : &it->second;
}

const Attr* CoreState::FeatureAttr(PCSTR feature, PCSTR name) const {
  if (!feature || !name) return nullptr;
  int f = desc.FindFeature(feature);
  if (f < 0) return nullptr;
  auto it = desc.features[f].attrs.find(name);
  return it == desc.features[f].attrs.end() ? nullptr : &it->second;
}

const Attr* CoreState::OptionAttr(PCSTR feature, PCSTR option, PCSTR name) const {
  if (!feature || !option || !name) return nullptr;
  int f = desc.FindFeature(feature);
  // An unknown feature skips the option search, which would otherwise be handed the index -1.
  int o = f < 0 ? -1 : desc.FindOption(f, option);
  if (o < 0) return nullptr;
  const auto& attrs = desc.features[f].options[o].attrs;
  auto it = attrs.find(name);
  return it == attrs.end() ? nullptr : &it->second;
}

}  // namespace printcore
}  // namespace Stand
