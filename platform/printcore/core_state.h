// What a core's helper objects share: the description, the device mode they
// work on by default, the font substitution table and the texts and arrays
// handed out (owned here, stable for the core's life).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "description.h"
#include "stand/printcore.h"
#include "value.h"

namespace Stand::printcore {

// Throws AccessViolation while the call's fault switch is on.
void MaybeFault(HelperCall call);

struct CoreState {
  CoreKind kind;
  Description desc;
  DWORD checksum = 0;
  std::recursive_mutex lock;

  std::vector<BYTE> current;  // the device mode used when a call passes none
  OEMUIOBJ uiObject{};
  OEMUIPROCS uiProcs{};
  HANDLE hPrinter = nullptr;
  HANDLE hModule = nullptr;
  std::u16string deviceName = u"QV Printer";
  std::string spool;

  // Font substitutions, keyed by the upper-cased TrueType name.
  std::map<std::u16string, std::pair<std::u16string, const char16_t*>> fonts;

  // Handed-out results.
  std::vector<PCSTR> featureList;
  std::vector<std::vector<PCSTR>> optionLists;
  std::set<std::string> texts;
  std::set<std::u16string> texts16;
  std::set<std::vector<PCSTR>> lists;
  std::map<std::vector<size_t>, std::vector<PRINT_FEATURE_OPTION>> pairLists;

  CoreState(CoreKind k, Description d);

  size_t SizeOffset() const { return kind == CoreKind::HostBased ? kHostCoreSizeOffset : kPsCoreSizeOffset; }
  size_t SlotsOffset() const { return kind == CoreKind::HostBased ? kHostCoreSlotsOffset : kPsCoreSlotsOffset; }
  size_t PrivateSize() const { return CorePrivateSize(kind, desc.features.size()); }

  std::vector<DWORD> DefaultSlots() const;
  // The core part of a full device mode of cb bytes, or null when the device
  // mode is too short or carries no valid part of this core.
  const BYTE* LocateCore(const DEVMODEW* dm, size_t cb) const;
  bool ReadSlots(const DEVMODEW* dm, size_t cb, std::vector<DWORD>* slots) const;
  // Writes a fresh core part at dm + dmSize (the caller made the room).
  void WriteCore(DEVMODEW* dm, const std::vector<DWORD>& slots) const;
  // Public defaults plus core part (dmDriverExtra = PrivateSize()).
  std::vector<BYTE> DefaultDevmode() const;
  // Copies features that follow public fields into those fields.
  void SlotsToPublic(DEVMODEW* dm, const std::vector<DWORD>& slots) const;
  // The fields a Windows core fills beside an option's public value.
  void CompanionFields(DEVMODEW* dm, const PublicField& pf, const Option& o) const;
  // Takes options from the public fields that dm's dmFields marks; a paper
  // code of the forms database (a user's form) takes the user-defined size.
  void PublicToSlots(const DEVMODEW* dm, std::vector<DWORD>* slots) const;
  struct DatabaseFormInfo {
    std::u16string name;
    LONG width = 0, length = 0;  // micrometres
  };
  // The form of the printer's forms database that `code` names, when it is
  // none of the paper feature f's own codes.
  bool DatabaseForm(const Feature& f, short code, DatabaseFormInfo* out) const;
  // Moves the paper feature to the user-defined size when dm's paper code
  // (marked in dmFields) is that size's own or a form of the forms database.
  void AdoptUserPaper(const DEVMODEW* dm, std::vector<DWORD>* slots) const;
  // The form's code stays; its name and size (tenths of a millimetre) fill
  // the companion fields.
  void KeepDatabaseForm(DEVMODEW* dm, const DatabaseFormInfo& form) const;

  // A device mode's settings as the core reads them: its part's options, with
  // each feature that follows a public field taken from that field, since a
  // plug-in or an application may have written the field alone.
  bool ReadSettings(const DEVMODEW* dm, size_t cb, std::vector<DWORD>* slots) const;
  // Settings to use for a call: the given device mode's, else the current one's.
  HRESULT SettingsFor(const DEVMODEW* dm, DWORD cb, std::vector<DWORD>* slots);

  bool IsConstrained(const std::vector<DWORD>& slots, size_t f, size_t o) const;
  std::vector<std::pair<size_t, size_t>> Reasons(const std::vector<DWORD>& slots, size_t f, size_t o) const;
  // Sets the pairs (already resolved to indices) and resolves or reports conflicts.
  DWORD ApplyOptions(std::vector<DWORD>* slots, const std::vector<std::pair<size_t, DWORD>>& pairs, bool resolve) const;
  // Resolves "feature"/"option" names; E_INVALIDARG for unknown ones.
  HRESULT ResolvePair(PCSTR feature, PCSTR option, std::pair<size_t, DWORD>* out) const;
  HRESULT SetOptionsOn(DEVMODEW* dm, DWORD cb, bool resolve, const std::vector<std::pair<size_t, DWORD>>& pairs,
                       DWORD* result);

  PCSTR OptionText(size_t feature, DWORD value);
  PCSTR Intern(const std::string& s) { return texts.insert(s).first->c_str(); }
  const char16_t* Intern16(const std::u16string& s) { return texts16.insert(s).first->c_str(); }

  const Attr* GlobalAttr(PCSTR name) const;
  const Attr* FeatureAttr(PCSTR feature, PCSTR name) const;
  const Attr* OptionAttr(PCSTR feature, PCSTR option, PCSTR name) const;
};

}  // namespace Stand::printcore
