// The margins entries and the watermarks of the session.
#include <cstring>

#include "DataMgr.h"
#include "DdmIfSession.h"
#include "model/FinishingRules.h"
#include "model/IDeviceModelMgr.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

// Serves a session's margins and watermarks out of copies held in the session. Margins pass
// through margins_, four WORDs that a select fills from the model, the client reads or overwrites,
// and a store writes back under the entry for a paper number. Watermarks are read into two maps,
// predefined and user; the list, store and delete requests work on the maps, and StoreWatermarks
// carries the user map back to the stores. LoadMarginsEntries and LoadWatermarks have to run
// before the requests that search their results.
constexpr const char* kNotDefined = "NotDefined";
constexpr const char* kOtherSizeEntry = "MarginsEntry_OtherSize";

// Margin features in reading order, with the current-margins slot of each.
struct MarginSlot {
  const char* suffix;
  int slot;
};
// The slots run left, top, right, bottom.
constexpr MarginSlot kPortrait[] = {{"_Left", 0}, {"_Top", 1}, {"_Bottom", 3}, {"_Right", 2}};
// Turned by a quarter: slot 0 is the left margin in portrait and the bottom one in landscape. Load
// and store share these tables, so a margin goes back to the feature it came from while the
// orientation stays the same.
constexpr MarginSlot kLandscape[] = {{"_Bottom", 0}, {"_Left", 1}, {"_Right", 3}, {"_Top", 2}};

}  // namespace

void CDdmIfSession::LoadMarginsEntries() {
  marginsEntries_.clear();
  manager_->GetOptionList(std::string("MarginsEntryList"), marginsEntries_, 0);
}

// Prefix and paper number of an entry. A paper-size entry whose slot is free
// has no number; a name of neither form is no entry.
LONG CDdmIfSession::EntryNumber(const std::string& entry, std::string& prefix, std::string& number, bool& isPaper,
                                bool& isEntry) {
  number.clear();
  isPaper = false;
  isEntry = true;
  const size_t paper = entry.find("_PaperSize");
  if (paper != std::string::npos) {
    // The text before "_PaperSize" is the prefix of the entry's four margin features, and the
    // entry's own value names its paper.
    isPaper = true;
    prefix = entry.substr(0, paper);
    std::string option;
    if (FAILED(manager_->GetValue(entry, option))) return kDdmFailed;
    if (option != kNotDefined) number = PaperSizeToDdmNumber(manager_.get(), option);
    return kDdmOk;
  }
  if (entry.find("_OtherSize") != std::string::npos) {
    // The other-size entry keeps its margins under the plain prefix, as "Margins_Left" and so on,
    // and answers to the number 0.
    prefix = "Margins";
    number = "0";
    return kDdmOk;
  }
  isEntry = false;
  return kDdmOk;
}

LONG CDdmIfSession::MarginsOrientation(bool& portrait) {
  PCSTR value = nullptr;
  if (FAILED(manager_->GetValueFromDevmode(Devmode(), DevmodeSize(), "Orientation", &value)) || !value)
    return kDdmFailed;
  // Any value other than "Portrait" counts as landscape.
  portrait = std::strcmp(value, "Portrait") == 0;
  return kDdmOk;
}

LONG CDdmIfSession::LoadMargins(const std::string& prefix) {
  bool portrait = false;
  if (MarginsOrientation(portrait) != kDdmOk) return kDdmFailed;
  // Both tables must keep the same length: arrays of different sizes would turn into pointers in
  // this conditional, and the loop would not compile.
  for (const MarginSlot& m : portrait ? kPortrait : kLandscape) {
    LONG value = 0;
    if (FAILED(manager_->GetValue(prefix + m.suffix, value))) return kDdmFailed;
    margins_[m.slot] = static_cast<WORD>(value);
  }
  return kDdmOk;
}

LONG CDdmIfSession::StoreMargins(const std::string& prefix) {
  bool portrait = false;
  if (MarginsOrientation(portrait) != kDdmOk) return kDdmFailed;
  for (const MarginSlot& m : portrait ? kPortrait : kLandscape)
    if (FAILED(manager_->SetValue(prefix + m.suffix, static_cast<LONG>(margins_[m.slot])))) return kDdmFailed;
  return kDdmOk;
}

// The payload is the paper number as text. Bit 1 of the parameter selects, 2 stores and 4
// releases, and the lowest set bit decides: 3 selects, 6 stores.
LONG CDdmIfSession::MarginsOperation(Request& r) {
  const std::string wanted = PayloadText(r.payload, r.size);
  std::string prefix, number;
  bool isPaper = false, isEntry = false;
  if (r.param & 3) {
    // Select and store look for the entry that holds the number.
    for (const std::string& entry : marginsEntries_) {
      if (EntryNumber(entry, prefix, number, isPaper, isEntry) != kDdmOk) return kDdmFailed;
      // The empty check keeps an empty request from matching a free slot, whose number is empty
      // too.
      if (isEntry && !number.empty() && number == wanted)
        return (r.param & 1) ? LoadMargins(prefix) : StoreMargins(prefix);
    }
    // A select ends here. A store for a paper without an entry goes on and takes the first free
    // slot.
    if (r.param & 1) return kDdmFailed;
    for (const std::string& entry : marginsEntries_) {
      if (entry.find("_PaperSize") == std::string::npos) continue;
      std::string option;
      if (FAILED(manager_->GetValue(entry, option))) return kDdmFailed;
      if (option != kNotDefined) continue;
      const std::string paper = DdmNumberToPaperSize(manager_.get(), wanted);
      // The number has no paper size, and the free slot stays free.
      if (paper == kNotDefined) return kDdmNoPaperSize;
      if (FAILED(manager_->SetValue(entry, paper))) return kDdmFailed;
      // The prefix is cut from this entry again, because `prefix` still belongs to the last entry
      // of the search above.
      return StoreMargins(entry.substr(0, entry.find("_PaperSize")));
    }
    return kDdmFailed;
  }
  if (r.param & 4) {
    // The other-size entry is never released.
    for (const std::string& entry : marginsEntries_) {
      if (entry.find("_PaperSize") == std::string::npos) continue;
      if (EntryNumber(entry, prefix, number, isPaper, isEntry) != kDdmOk) return kDdmFailed;
      if (number.empty() || number != wanted) continue;
      // Only the paper name is reset; the entry's margin values stay in the model.
      return SUCCEEDED(manager_->SetValue(entry, std::string(kNotDefined))) ? kDdmOk : kDdmFailed;
    }
    return kDdmFailed;
  }
  return kDdmFailed;
}

// Each number ends in a zero byte, the other-size "0" comes last, and one more zero closes the
// list. Papers 1 and 9 give 2 + 2 + 2 + 1 = 7 bytes; with no papers it is 3. An entry whose value
// cannot be read is left out and does not fail the list.
LONG CDdmIfSession::MarginsListText(std::string& list) {
  list.clear();
  for (const std::string& entry : marginsEntries_) {
    if (entry == kOtherSizeEntry || entry.find("_PaperSize") == std::string::npos) continue;
    std::string option;
    if (FAILED(manager_->GetValue(entry, option)) || option == kNotDefined) continue;
    list += PaperSizeToDdmNumber(manager_.get(), option);
    list += '\0';
  }
  list += "0";
  list += '\0';
  list += '\0';
  return kDdmOk;
}

LONG CDdmIfSession::MarginsListSize(Request& r) {
  std::string list;
  MarginsListText(list);
  // The string's size counts the embedded zeros, so it is the full byte length.
  r.size = static_cast<DWORD>(list.size());
  return kDdmOk;
}

LONG CDdmIfSession::ReadMarginsList(Request& r) {
  std::string list;
  MarginsListText(list);
  if (r.size < list.size()) return kDdmTooSmall;
  std::memcpy(r.payload, list.data(), list.size());
  return kDdmOk;
}

LONG CDdmIfSession::ReadCurrentMargins(Request& r) {
  // Four WORDs, 8 bytes; a longer buffer is accepted and its rest left alone.
  if (r.size < sizeof margins_) return kDdmTooSmall;
  for (int i = 0; i < 4; ++i) std::memcpy(r.payload + 2 * i, &margins_[i], sizeof(WORD));
  return kDdmOk;
}

LONG CDdmIfSession::WriteCurrentMargins(Request& r) {
  if (r.size < sizeof margins_) return kDdmTooSmall;
  // This changes the session's copy only; the model gets the values through a store operation.
  for (int i = 0; i < 4; ++i) std::memcpy(&margins_[i], r.payload + 2 * i, sizeof(WORD));
  return kDdmOk;
}

// ---- watermarks ----

namespace {

// The current watermark of the model, put back after the stores were walked.
struct RememberedWatermark {
  WatermarkRecord record{};
  bool haveRecord = false;
  std::string name;
  bool haveName = false;

  // Notes which of the two parts could be read, so that Restore puts back no part that was never
  // taken.
  void Take(IDdmWatermarkStores& stores, IDeviceModelMgr& manager) {
    haveRecord = stores.GetCurrent(record);
    haveName = SUCCEEDED(manager.GetValue(std::string("wmName"), name));
  }
  bool Restore(IDdmWatermarkStores& stores, IDeviceModelMgr& manager) const {
    bool ok = true;
    // The call stands before `&& ok`, so each part is put back even when an earlier one failed.
    if (haveRecord) ok = stores.SetCurrent(record) && ok;
    if (haveName) ok = SUCCEEDED(manager.SetValue(std::string("wmName"), name)) && ok;
    return ok;
  }
};

}  // namespace

void CDdmIfSession::LoadWatermarks() {
  CDataMgr facade;
  facade.SetDeviceModelMgr(manager_.get());
  manager_->SetPrinter(printer_);
  std::unique_ptr<IDdmWatermarkStores> stores = GetDdmIfServices().makeWatermarkStores(facade);
  if (!stores) return;
  RememberedWatermark current;
  // Must come before the first select: a record is read by making its watermark the current one.
  current.Take(*stores, *manager_);
  std::vector<std::u16string> names;
  stores->GetPredefinedNames(names);
  for (const std::u16string& name : names) {
    WatermarkRecord record{};
    // The maps are keyed by the ANSI name, the form in which the client sends names.
    if (stores->SelectPredefined(name) && stores->GetCurrent(record)) predefined_[WideToAnsi(name)] = record;
  }
  names.clear();
  stores->GetUserNames(names);
  for (const std::u16string& name : names) {
    WatermarkRecord record{};
    if (stores->SelectUser(name) && stores->GetCurrent(record)) user_[WideToAnsi(name)] = record;
  }
  current.Restore(*stores, *manager_);
}

bool CDdmIfSession::StoreWatermarks() {
  CDataMgr facade;
  facade.SetDeviceModelMgr(manager_.get());
  manager_->SetPrinter(printer_);
  std::unique_ptr<IDdmWatermarkStores> stores = GetDdmIfServices().makeWatermarkStores(facade);
  // Without stores there is nothing to write, which counts as success.
  if (!stores) return true;
  RememberedWatermark current;
  current.Take(*stores, *manager_);
  bool ok = true;
  std::vector<std::u16string> names;
  // User watermarks that are no longer in the map are deleted first; then each record in the map
  // is made current and stored under its name.
  stores->GetUserNames(names);
  for (const std::u16string& name : names)
    if (user_.find(WideToAnsi(name)) == user_.end()) ok = stores->DeleteUser(name) && ok;
  for (const auto& [name, record] : user_) {
    // Storing after a failed set would save whatever is current under this name, so the name is
    // skipped and the rest go on.
    if (!stores->SetCurrent(record)) {
      ok = false;
      continue;
    }
    ok = stores->StoreCurrentAsUser(AnsiToWide(name)) && ok;
  }
  // Restore stands first, so it runs even when an earlier step failed.
  return current.Restore(*stores, *manager_) && ok;
}

DWORD CDdmIfSession::WatermarkListSize() const {
  // The 1 is the closing zero. "Draft" and "Copy" give 1 + 6 + 5 = 12, and empty maps give 1.
  size_t size = 1;
  for (const auto& [name, record] : predefined_) size += name.size() + 1;
  for (const auto& [name, record] : user_) size += name.size() + 1;
  return static_cast<DWORD>(size);
}

LONG CDdmIfSession::ReadWatermarkList(Request& r) {
  if (r.size < WatermarkListSize()) return kDdmTooSmall;
  BYTE* out = r.payload;
  // Predefined names come first; a name in both maps is listed twice.
  for (const auto* map : {&predefined_, &user_})
    for (const auto& [name, record] : *map) {
      std::memcpy(out, name.c_str(), name.size() + 1);
      out += name.size() + 1;
    }
  *out = 0;
  return kDdmOk;
}

// The bits are tested in the order select, store, delete, and the first one set decides.
LONG CDdmIfSession::WatermarkOperation(Request& r) {
  const std::string name = PayloadText(r.payload, r.size);
  if (r.param & 1) {
    // A name in both maps is the predefined one.
    const WatermarkRecord* record = nullptr;
    if (auto it = predefined_.find(name); it != predefined_.end())
      record = &it->second;
    else if (auto u = user_.find(name); u != user_.end())
      record = &u->second;
    if (!record) return kDdmNoWatermark;
    CDataMgr facade;
    facade.SetDeviceModelMgr(manager_.get());
    std::unique_ptr<IDdmWatermarkStores> stores = GetDdmIfServices().makeWatermarkStores(facade);
    if (!stores || !stores->SetCurrent(*record)) return kDdmFailed;
    // The model takes the name in UTF-8, while the map key is ANSI.
    return SUCCEEDED(manager_->SetValue(std::string("wmName"), AnsiToUtf8(name))) ? kDdmOk : kDdmFailed;
  }
  if (r.param & 2) {
    // A predefined name cannot be taken for a user watermark.
    if (predefined_.count(name)) return kDdmFailed;
    CDataMgr facade;
    facade.SetDeviceModelMgr(manager_.get());
    std::unique_ptr<IDdmWatermarkStores> stores = GetDdmIfServices().makeWatermarkStores(facade);
    WatermarkRecord record{};
    if (!stores || !stores->GetCurrent(record)) return kDdmFailed;
    // Replaces a user record of the same name. It stays in the session until StoreWatermarks
    // writes it out.
    user_[name] = record;
    return kDdmOk;
  }
  if (r.param & 4) {
    // Only the user map is searched, so a name that is merely predefined gives "no watermark".
    if (!user_.erase(name)) return kDdmNoWatermark;
    return kDdmOk;
  }
  return kDdmFailed;
}

}  // namespace Qvpf
