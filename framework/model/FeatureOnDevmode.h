// One feature's typed field in a settings store's byte block: where it lies,
// how it is typed, and the conversion between its bytes and the option text
// the rest of the system exchanges.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "description/DxdAccess.h"
#include "windows.h"

namespace Qvpf {

// The layout record of one feature of a store; also the element of the
// layout caches kept in printer data, so its bytes are fixed.
struct FeatureDataEntry {
  DWORD featureEntry;   // the "*Feature:" node
  DWORD defaultEntry;   // "*DefaultOption:", else the first "*Option:"
  DWORD dmOrderEntry;   // "*DMOrder:", 0 without one
  LONG dataType;
  LONG elementSize;
  LONG count;
  LONG offset;
  BYTE pickOne;
  BYTE scrambled;
  BYTE padding[2];
};
static_assert(sizeof(FeatureDataEntry) == 32, "FeatureDataEntry layout");
static_assert(offsetof(FeatureDataEntry, dataType) == 12 && offsetof(FeatureDataEntry, elementSize) == 16 &&
                  offsetof(FeatureDataEntry, count) == 20 && offsetof(FeatureDataEntry, offset) == 24 &&
                  offsetof(FeatureDataEntry, pickOne) == 28 && offsetof(FeatureDataEntry, scrambled) == 29,
              "FeatureDataEntry layout");

enum FeatureDataType : LONG {
  kDataChar = 0,
  kDataShort = 1,
  kDataLong = 2,
  kDataFloat = 3,
  kDataDouble = 4,
  kDataBool = 5,
  kDataBit = 6,
  kDataByte = 7,
  kDataWord = 8,
  kDataDword = 9,
  kDataStr = 10,
};

// A pick-one field's numbers and the option names they stand for, in the
// numbers' order, each number once (the first option that took it).
using PickOneValueMap = std::vector<std::pair<LONG, const char*>>;

inline constexpr LONG kValueDefault = 0;
inline constexpr LONG kValueRead = 1;
inline constexpr LONG kValueChanged = 2;
inline constexpr LONG kValueNotLoaded = 3;

class CFeatureOnDevmode {
 public:
  CFeatureOnDevmode(const FeatureDataEntry& entry, CDeviceDescription_PlugIn* description)
      : entry_(entry), description_(description) {}
  CFeatureOnDevmode(const CFeatureOnDevmode&) = delete;
  CFeatureOnDevmode& operator=(const CFeatureOnDevmode&) = delete;
  virtual ~CFeatureOnDevmode() = default;

  virtual bool IsPickOne() const = 0;
  virtual bool SetValueText(BYTE* block, const char* text) = 0;
  // The text stays valid for the object's life (see the kinds).
  virtual bool GetValueText(const BYTE* block, const char** text) = 0;
  virtual bool SetWideText(BYTE* block, const WCHAR* text, DWORD bytes);
  virtual bool SetReal(BYTE* block, double value);
  virtual bool SetUnsigned(BYTE* block, DWORD value);
  virtual bool SetSigned(BYTE* block, LONG value);
  // Clears the field, then copies what fits.
  virtual bool SetBytes(BYTE* block, const void* data, DWORD length);
  virtual bool GetWideText(const BYTE* block, WCHAR* buffer, DWORD length);
  virtual bool GetReal(const BYTE* block, double& value);
  virtual bool GetUnsigned(const BYTE* block, DWORD& value);
  virtual bool GetSigned(const BYTE* block, LONG& value);
  // Clears the whole buffer, then copies what fits.
  virtual bool GetBytes(const BYTE* block, void* buffer, DWORD length);
  virtual void SetDefaultOptionText(const std::string& text) { defaultText_ = text; }
  virtual void GetDefaultOptionText(std::string& text);
  virtual bool IsScrambled() const = 0;
  virtual bool IsHexBinary() const = 0;
  virtual void SetValueState(LONG state) { state_ = state; }
  virtual LONG GetValueState() const { return state_; }
  virtual bool IsLoaded() const { return state_ != kValueNotLoaded; }
  virtual void ResetValueState() { state_ = kValueNotLoaded; }
  virtual LONG GetElementCount() const { return entry_.count; }
  // 0 for a malformed entry (negative or overflowing sizes).
  virtual LONG GetFieldSize() const;
  virtual LONG GetFieldOffset() const { return entry_.offset; }
  virtual LONG GetDataType() const { return entry_.dataType; }

  const FeatureDataEntry& GetEntry() const { return entry_; }

 protected:
  bool IsSignedType() const { return entry_.dataType >= kDataChar && entry_.dataType <= kDataLong; }
  bool IsUnsignedType() const { return entry_.dataType >= kDataBool && entry_.dataType <= kDataDword &&
                                       entry_.dataType != kDataBit; }

  FeatureDataEntry entry_;
  CDXDAccess description_;
  LONG state_ = kValueNotLoaded;
  std::string defaultText_;
};

class CFeatureOnDevmode_pickOne : public CFeatureOnDevmode {
 public:
  using CFeatureOnDevmode::CFeatureOnDevmode;

  bool IsPickOne() const override { return true; }
  bool SetValueText(BYTE* block, const char* text) override;
  bool GetValueText(const BYTE* block, const char** text) override;
  bool IsScrambled() const override { return false; }
  bool IsHexBinary() const override { return false; }

 private:
  void BuildValueMap();

  bool mapBuilt_ = false;
  // Shared by every field of the same feature over the same description.
  std::shared_ptr<const PickOneValueMap> values_;
};

class CFeatureOnDevmode_any : public CFeatureOnDevmode {
 public:
  using CFeatureOnDevmode::CFeatureOnDevmode;

  bool IsPickOne() const override { return false; }
  bool SetValueText(BYTE* block, const char* text) override;
  // A multi-byte BYTE field's text is valid until the next such read.
  bool GetValueText(const BYTE* block, const char** text) override;
  bool IsScrambled() const override { return entry_.scrambled != 0; }
  bool IsHexBinary() const override { return entry_.dataType == kDataByte && entry_.count > 1; }

 private:
  const char* Keep(const std::string& text);

  std::set<std::string> texts_;
  std::string hex_;
};

}  // namespace Qvpf
