// The settings block of the outside document-marking product: opaque bytes,
// kept in printer data, the printer's per-user key or the document-property
// file, never interpreted here.
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace Qvpf {

class IDeviceModelMgr;

// Places of Load and Save.
inline constexpr LONG kSglPrinterData = 1;
inline constexpr LONG kSglUser = 2;
inline constexpr LONG kSglDocProp = 3;
inline constexpr LONG kSglDocPropRead = 4;  // read as 3; nothing to save

class CSglInfo {
 public:
  // `owner` answers the current "DocPropFileName"; may be null.
  explicit CSglInfo(IDeviceModelMgr* owner);
  virtual ~CSglInfo() = default;

  // Empties the block first; falls back from the file to the user's key to
  // printer data. Any other place: nothing, true.
  virtual bool Load(HANDLE printer, LONG where);
  // True without writing when no block was set.
  virtual bool Save(HANDLE printer, LONG where);
  virtual const std::vector<BYTE>& GetData() const { return blob_; }
  virtual void SetData(const std::vector<BYTE>& data);

  bool IsValid() const { return valid_ != 0; }

 private:
  bool LoadPrinterData();
  bool LoadUser();
  bool LoadDocProp();
  bool GetDocPropFile(std::u16string& path) const;

  HANDLE printer_ = nullptr;
  IDeviceModelMgr* owner_;
  std::vector<BYTE> blob_;
  LONG blobSize_ = 0;
  BYTE valid_ = 0;
  std::u16string subkey_;
  std::u16string dataName_ = u"SGLInfo";
  std::u16string sizeName_ = u"SGLInfoSize";
};

}  // namespace Qvpf
