/*
 * Moves one opaque block of bytes between memory and three stores, where it lies as a size value
 * beside a data value. Load empties the block and then reads from the place asked for, going on to
 * the next store when the pair there cannot be read; Save writes to the named place alone and has
 * no such fallback. Both keep the printer handle they are given, because the readers and the
 * lookup of the file path work from that member rather than from an argument.
 */
#include "storage/SglInfo.h"

#include "model/IDeviceModelMgr.h"
#include "storage/CurrentUserRegAccess.h"
#include "storage/DocPropFile.h"
#include "util/PrinterUtil.h"
#include "util/StringUtil.h"

namespace Qvpf {

CSglInfo::CSglInfo(IDeviceModelMgr* owner) : owner_(owner) {}

// Marks the block as set, which Save requires. Load does not touch that mark, so a block that was
// merely loaded is not written back.
void CSglInfo::SetData(const std::vector<BYTE>& data) {
  blob_ = data;
  blobSize_ = static_cast<LONG>(data.size());
  valid_ = 1;
}

bool CSglInfo::GetDocPropFile(std::u16string& path) const {
  std::string name;
  if (!owner_ || FAILED(owner_->GetValue(std::string("DocPropFileName"), name))) return false;
  return AcceptDocPropFile(printer_, Utf8ToWide(name), path);
}

// The stored size has to be present but is not compared with the data; the length of the data read
// is what counts. The old block is replaced after both reads succeeded.
bool CSglInfo::LoadPrinterData() {
  DWORD size = 0;
  std::vector<BYTE> data;
  const bool haveSize = GetPrinterDataDword(printer_, subkey_, sizeName_, size);
  const bool haveData = GetPrinterDataBinary(printer_, subkey_, dataName_, data);
  if (!haveSize || !haveData) return false;
  blob_ = std::move(data);
  blobSize_ = static_cast<LONG>(blob_.size());
  return true;
}

// Half a pair counts as none: if either value is missing, both are taken from printer data.
bool CSglInfo::LoadUser() {
  LONG size = 0;
  std::vector<BYTE> data;
  if (!GetPrinterUserDword(printer_, subkey_, sizeName_, size) ||
      !GetPrinterUserBinary(printer_, subkey_, dataName_, data))
    return LoadPrinterData();
  blob_ = std::move(data);
  blobSize_ = static_cast<LONG>(blob_.size());
  return true;
}

bool CSglInfo::LoadDocProp() {
  std::u16string file;
  if (!GetDocPropFile(file)) return LoadUser();
  const DWORD fileSize = GetFileSizeByName(file.c_str());
  if (fileSize == 0) return LoadUser();
  std::u16string text(fileSize, u'\0');
  const DWORD n = GetPrivateProfileStringW(subkey_.c_str(), WideToHexString(sizeName_).c_str(), u"NoData",
                                           text.data(), fileSize, file.c_str());
  text.resize(n < fileSize ? n : fileSize);
  // The size was saved as decimal text and then hex-encoded, so it is decoded first and parsed
  // afterwards.
  DWORD size = 0;
  // The block is stored as two hex digits per byte, so it cannot be larger
  // than the file.
  if (text == u"NoData" || !ParseUInt(WideToUtf8(HexToWideString(text)).c_str(), size) || size > fileSize)
    return LoadUser();
  // A size of 0 is a valid empty block and is accepted without reading the data entry.
  std::vector<BYTE> data(size);
  if (size != 0 && !GetPrivateProfileStructW(subkey_.c_str(), WideToHexString(dataName_).c_str(), data.data(),
                                             size, file.c_str()))
    return LoadUser();  // unreadable or checksum mismatch: take no bytes from it
  blob_ = std::move(data);
  blobSize_ = static_cast<LONG>(size);
  return true;
}

bool CSglInfo::Load(HANDLE printer, LONG where) {
  printer_ = printer;
  blob_.clear();
  blobSize_ = 0;
  switch (where) {
    case kSglPrinterData:
      return LoadPrinterData();
    case kSglUser:
      return LoadUser();
    case kSglDocProp:
    case kSglDocPropRead:
      return LoadDocProp();
    default:
      return true;
  }
}

bool CSglInfo::Save(HANDLE printer, LONG where) {
  printer_ = printer;
  if (!valid_) return true;
  const DWORD size = static_cast<DWORD>(blob_.size());
  switch (where) {
    case kSglPrinterData: {
      // The data is written even when the size fails, and success needs both.
      const bool a = SetPrinterDataDword(printer, subkey_, sizeName_, size);
      const bool b = SetPrinterDataBinary(printer, subkey_, dataName_, blob_);
      return a && b;
    }
    case kSglUser: {
      const bool a = SetPrinterUserDword(printer, subkey_, sizeName_, static_cast<LONG>(size));
      const bool b = SetPrinterUserBinary(printer, subkey_, dataName_, blob_);
      return a && b;
    }
    case kSglDocProp: {
      std::u16string file;
      if (!GetDocPropFile(file)) return false;
      // Decimal text inside the hex encoding, the form LoadDocProp undoes.
      const std::u16string sizeText = WideToHexString(Utf8ToWide(std::to_string(size)));
      if (!WritePrivateProfileStringW(subkey_.c_str(), WideToHexString(sizeName_).c_str(), sizeText.c_str(),
                                      file.c_str()))
        return false;
      return WritePrivateProfileStructW(subkey_.c_str(), WideToHexString(dataName_).c_str(),
                                        const_cast<BYTE*>(blob_.data()), size, file.c_str()) != FALSE;
    }
    default:
      return true;
  }
}

}  // namespace Qvpf
