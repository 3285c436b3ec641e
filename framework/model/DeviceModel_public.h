// Device model 2: eighteen fields of the public DEVMODEW presented as
// features with option texts, read and written in the device mode itself.
#pragma once

#include <set>
#include <map>
#include <string>

#include "model/DeviceModel.h"

namespace Qvpf {

struct PublicFieldOption {
  PCSTR name;
  LONG value;
};

struct PublicField {
  PCSTR name;
  PCSTR defaultOption;
  LONG kind;    // kPublic...
  DWORD offset;  // in DEVMODEW
  DWORD width;  // bytes; UTF-16 units for text
  const PublicFieldOption* options;
  DWORD optionCount;
};

inline constexpr LONG kPublicShort = 0;
inline constexpr LONG kPublicLong = 1;
inline constexpr LONG kPublicText = 2;
inline constexpr LONG kPublicEnum = 3;

inline constexpr DWORD kPublicFieldCount = 18;
// The table in its fixed order; its names are also the public names the
// core model leaves out of its favourites.
const PublicField* GetPublicFields();
// The first entry of that name, or null.
const PublicField* FindPublicField(PCSTR name);

class CDeviceModel_public : public CDeviceModel {
 public:
  explicit CDeviceModel_public(DEVMODEW* devmode) : devmode_(devmode) {}
  ~CDeviceModel_public() override;

  HRESULT EnumFeatures(PCSTR** names, DWORD* count) override;
  HRESULT EnumOptions(PCSTR feature, PCSTR** options, DWORD* count) override;
  HRESULT GetOption(PCSTR feature, PCSTR* option) override;
  // An empty text (an empty form name, a value without a name) answers "".
  HRESULT GetOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR feature, PCSTR* option) override;
  HRESULT SetOption(const PRINT_FEATURE_OPTION& pair, DWORD* result) override;
  HRESULT SetOptionInDevmode(DEVMODEW* devmode, DWORD size, const PRINT_FEATURE_OPTION& pair,
                             DWORD* result) override;
  HRESULT SetOptions(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts, const PRINT_FEATURE_OPTION* pairs,
                     DWORD pairCount, DWORD* pairsWritten, DWORD* result) override;
  HRESULT GetFeatureAttribute(PCSTR feature, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;
  HRESULT GetGlobalAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override { return E_FAIL; }
  HRESULT GetOptionAttribute(PCSTR feature, PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value,
                             DWORD* size) override;
  void AttachPublicDevmode(DEVMODEW* devmode) override { devmode_ = devmode; }
  bool SaveToFavorite(HANDLE printer, std::u16string name) override;
  void LoadFromFavorite(HANDLE printer, std::u16string name) override;

 private:
  // A new wide copy of an ANSI text, kept for the model's life; null when it
  // cannot be converted.
  const WCHAR* KeepWide(PCSTR text, DWORD* bytes);

  DEVMODEW* devmode_;
  std::map<std::string, std::string> valueTexts_;
  std::set<std::u16string> keptTexts_;
};

}  // namespace Qvpf
