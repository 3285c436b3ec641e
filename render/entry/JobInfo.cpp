#include "JobInfo.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "DeviceState.h"
#include "devdata/DeviceModelMgrDdmProduct.h"
#include "model/SettingTests.h"
#include "shared/JobInfoFileName.h"
#include "util/HostInfo.h"
#include "util/PrinterUtil.h"
#include "storage/ProtectedSecret.h"
#include "util/QvFile.h"
#include "util/StringUtil.h"

namespace Rk {

namespace {

DWORD ReadDword(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, 4);
  return v;
}

constexpr DWORD kBlockMagic = 'I' | 'J' << 8 | 'v' << 16 | 'Q' << 24;  // "IJvQ" in memory order

COemPdev* ObjectOf(PDEVOBJ devobj) { return devobj ? static_cast<COemPdev*>(devobj->pdevOEM) : nullptr; }

}  // namespace

// ---- Receiver ----

CJobInfoReceiver::CJobInfoReceiver() = default;
CJobInfoReceiver::~CJobInfoReceiver() = default;

bool CJobInfoReceiver::StoreBlock(const BYTE* data, DWORD size) {
  if (!block_.valid() || !data || size < 16 || ReadDword(data) != kBlockMagic || ReadDword(data + 4) != 2)
    return false;
  return Qvpf::JobInfo_ReadSerialized(block_.get(), data, size);
}

bool CJobInfoReceiver::ApplySettings(Qvpf::IDeviceModelMgr* manager, DWORD size, const BYTE* data) {
  if (manager) Qvpf::ApplySettingPairs(manager, size, data);
  if (block_.valid()) Qvpf::JobInfo_SetSideBuffer(block_.get(), 1, data, size);
  return true;
}

bool CJobInfoReceiver::HandleAccounting(SURFOBJ*, DWORD, const BYTE*) { return true; }

// The job's secrets a ".fif" file carries sealed, each under the name of its
// place: a value in clear, sealed for another place, changed or cut short is
// refused, and nothing of the list is taken then.
bool CJobInfoReceiver::RestoreSecrets(const BYTE* data, DWORD size) {
  if (!block_.valid() || !blockReceived || !data || size == 0 || data[size - 1] != 0) return false;
  struct Secret {
    int field;
    DWORD offset;  // in the account record (field 16)
    std::string value;
  };
  std::vector<Secret> secrets;
  DWORD at = 0;
  while (at < size && data[at] != 0) {
    const std::string name(reinterpret_cast<const char*>(data + at));
    at += DWORD(name.size()) + 1;
    if (at >= size) return false;
    const std::string stored(reinterpret_cast<const char*>(data + at));
    at += DWORD(stored.size()) + 1;
    std::string clear;
    if (!Qvpf::IsProtectedSecret(stored) || !Qvpf::RevealSecret(name, stored, clear)) return false;
    if (name == "JobInfo.13") {
      secrets.push_back({Qvpf::kJiOwnerPassword, 0, clear});
    } else if (name == "JobInfo.19") {
      secrets.push_back({Qvpf::kJiSecurePasscode, 0, clear});
    } else if (name == "JobInfo.16.136" || name == "JobInfo.16.236" || name == "JobInfo.16.402" ||
               name == "JobInfo.16.502") {
      secrets.push_back({Qvpf::kJiAccountRecord, DWORD(std::stoul(name.substr(11))), clear});
    } else {
      return false;
    }
  }
  BYTE record[Qvpf::kJobAccountRecordSize] = {};
  Qvpf::JobInfo_GetAccountRecord(block_.get(), record);
  bool recordChanged = false;
  for (const Secret& s : secrets) {
    if (s.field != Qvpf::kJiAccountRecord) {
      if (!Qvpf::JobInfo_SetString(block_.get(), s.field, s.value.c_str())) return false;
      continue;
    }
    const std::u16string text = Qvpf::Utf8ToWide(s.value);
    if (text.size() > 17) return false;
    std::memset(record + s.offset, 0, 34);
    std::memcpy(record + s.offset, text.data(), text.size() * 2);
    recordChanged = true;
  }
  if (recordChanged && !Qvpf::JobInfo_SetField(block_.get(), Qvpf::kJiAccountRecord, record, sizeof record))
    return false;
  return true;
}

bool CJobInfoReceiverUni::HandleAccounting(SURFOBJ* surface, DWORD size, const BYTE* data) {
  return escape_ && escape_(surface, 0x5007, size, data, 0, nullptr) == 1;
}

LONG CJobInfoReceiver::Parse(Qvpf::IDeviceModelMgr* manager, DWORD size, const BYTE* data, SURFOBJ* surface) {
  if (!data || size < 16 || ReadDword(data) != kJobInfoDataMagic) return -1;
  const DWORD header = ReadDword(data + 4);
  if (header < 12 || ReadDword(data + 8) < 0x10000 || LONG(ReadDword(data + 12)) < 0) return -1;
  if (DWORD64(8) + header > size) return -1;
  bool failed = false;
  DWORD at = 8 + header;
  while (size - at >= 4) {
    const DWORD id = ReadDword(data + at);
    if (id == kJobInfoEndRecord) break;
    if (size - at < 8) {
      failed = true;
      break;
    }
    const DWORD length = ReadDword(data + at + 4);
    if (length > size - at - 8) {  // runs past the end: the walk ends
      failed = true;
      break;
    }
    const BYTE* record = data + at + 8;
    bool ok = true;
    switch (id) {
      case 0x1002:
        ok = StoreBlock(record, length);
        if (ok) blockReceived = true;
        break;
      case 0x2001:
        ok = ApplySettings(manager, length, record);
        break;
      case 0x2003:
        ok = block_.valid() && Qvpf::JobInfo_SetSideBuffer(block_.get(), 0, record, length);
        break;
      case 0x2004:
        ok = HandleAccounting(surface, length, record);
        break;
      case 0x2005:
        ok = block_.valid() && Qvpf::JobInfo_SetSideBuffer(block_.get(), 2, record, length);
        break;
      case 0x2006:
        ok = block_.valid() && Qvpf::JobInfo_SetSideBuffer(block_.get(), 3, record, length);
        break;
      case 0x2007:
        ok = length >= 8;
        if (ok) {
          values[0] = ReadDword(record);
          values[1] = ReadDword(record + 4);
          valuesSet = true;
        }
        break;
      case 0x2008:
        delayedData.assign(record, record + length);
        delayedPending = true;
        break;
      case 0x2009:
        ok = RenderEscape(surface, 0x5033, length, record, 0, nullptr) == 1;
        break;
      case 0x200A:
        ok = RestoreSecrets(record, length);
        break;
      default:
        break;  // other records are skipped
    }
    if (!ok) failed = true;
    const DWORD padded = (length + 3) & ~DWORD{3};
    if (DWORD64(at) + 8 + padded > size) break;
    at += 8 + padded;
  }
  return failed ? -1 : LONG(size);
}

// ---- The ".fif" file ----

bool CJobInfoFileLoader::Run(COemPdev* object, DWORD jobId, SURFOBJ* surface) {
  if (!object) return false;
  std::u16string path;
  if (!GetFileName(object->printer, jobId, path)) return false;
  return ReadAndDelete(object->GetModelMgr(), object->GetJobInfoReceiver(), path.c_str(), surface) >= 0;
}

bool CJobInfoFileLoader::GetFileName(HANDLE printer, DWORD jobId, std::u16string& path) {
  Qvpf::JobInfoHolder job;
  job.printer = printer;
  job.jobId = jobId;
  job.level = 1;
  if (!Qvpf::RefreshJobInfo(job) || !job.info) return false;
  Qvpf::CJobInfoFileName name;
  name.SetJobData(*reinterpret_cast<const JOB_INFO_1W*>(job.info));
  std::u16string file;
  if (FAILED(name.GetFileName(file))) return false;
  std::u16string folder;
  if (!Qvpf::GetTempFolderForUser(folder)) return false;
  path = folder + file;
  return true;
}

LONG CJobInfoFileLoader::ReadAndDelete(Qvpf::IDeviceModelMgr* manager, CJobInfoReceiver* receiver,
                                       const WCHAR* path, SURFOBJ* surface) {
  if (!path || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return 0;
  Qvpf::CQvFile file;
  if (!file.Open(path, 0)) return -1;
  const DWORD size = file.GetSize();
  std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[size ? size : 1]);
  if (!data) {
    file.Close();
    return -1;
  }
  const DWORD read = file.Read(data.get(), size);
  file.Close();
  DeleteFileW(path);
  if (read != size) return -1;
  if (receiver) receiver->Parse(manager, size, data.get(), surface);
  return LONG(size);
}

// ---- The four-letter escapes ----

bool CPrivateEscapeHandler::IsCodeInList(DWORD code, const DWORD* list) {
  for (; list && *list; ++list)
    if (*list == code) return true;
  return false;
}

LONG CPrivateEscapeHandler::Escape(SURFOBJ* surface, ULONG code, ULONG inSize, const void* in, ULONG outSize,
                                   void* out) {
  if (!surface) return 0;
  auto* devobj = reinterpret_cast<PDEVOBJ>(surface->dhpdev);
  COemPdev* object = ObjectOf(devobj);
  if (!object) return 0;
  switch (code) {
    case kQueryEscSupport:
      return QuerySupport(inSize, in);
    case kEscapeSendData:
      return SendData(surface, object, inSize, in, outSize, out);
    case kEscapeBeginSession:
      return BeginSession(object, inSize, in);
    case kEscapeQuery:
      return Query(devobj, inSize, in, outSize, out);
    case kEscapeOpenDataFile:
      return OpenDataFile(object, inSize, in);
    case kEscapeUnsupported:
      return Unsupported();
    case kEscapeJobInfoBlock:
      return SetJobInfoBlock(object, inSize, in);
    default:
      return 0;
  }
}

LONG CPrivateEscapeHandler::QuerySupport(ULONG inSize, const void* in) {
  if (!in || inSize < 4) return 0;
  static const DWORD kAnnounced[] = {kEscapeJobInfoBlock, kEscapeSendData, kEscapeQuery, kEscapeBeginSession,
                                     kEscapeOpenDataFile, 0};
  return IsCodeInList(ReadDword(static_cast<const BYTE*>(in)), kAnnounced) ? 1 : 0;
}

LONG CPrivateEscapeHandler::SetJobInfoBlock(COemPdev* object, ULONG inSize, const void* in) {
  auto* bytes = static_cast<const BYTE*>(in);
  CJobInfoReceiver* receiver = object ? object->GetJobInfoReceiver() : nullptr;
  if (!bytes || inSize < 4 || ReadDword(bytes) != kJobInfoBlockSignature || !receiver) return 1;
  // A refused block is an answer of its own, not a success.
  return receiver->StoreBlock(bytes + 4, inSize - 4) ? 1 : -1;
}

LONG CPrivateEscapeHandler::SendData(SURFOBJ* surface, COemPdev* object, ULONG inSize, const void* in,
                                     ULONG outSize, void* out) {
  if (object->jobCreation && object->dataSink) {
    const DWORD written = in ? object->dataSink->Write(in, inSize) : 0;
    if (written != inSize) return -1;
    object->dataSink->Close();
    object->dataSink.reset();
    object->dataSinkPath.clear();
    return 1;
  }
  CJobInfoReceiver* receiver = object->GetJobInfoReceiver();
  if (!receiver) return 1;
  if (receiver->Parse(object->GetModelMgr(), inSize, static_cast<const BYTE*>(in), surface) != LONG(inSize))
    return -1;
  if (receiver->delayedPending) {
    receiver->delayedPending = false;
    if (escape_ && escape_(surface, receiver->delayedCode, DWORD(receiver->delayedData.size()),
                           receiver->delayedData.data(), outSize, out) == -1)
      return -1;
  }
  return 1;
}

LONG CPrivateEscapeHandler::Query(PDEVOBJ devobj, ULONG inSize, const void* in, ULONG outSize, void* out) {
  COemPdev* object = ObjectOf(devobj);
  if (!object || !in || inSize != 8) return -1;
  const DWORD selector = ReadDword(static_cast<const BYTE*>(in));
  switch (selector) {
    case 2:
    case 6: {
      if (!out || outSize != 8) return -1;
      const DWORD answer = selector == 2 ? (object->sessionState == 1 ? 2 : 0)
                                         : (object->sessionState == 2 || object->sessionState == 3 ? 1 : 0);
      const DWORD words[2] = {answer, 0};
      std::memcpy(out, words, 8);
      return 8;
    }
    case 3:
    case 4: {
      const DEVMODEW* dm = devobj->pPublicDM;
      if (!dm) return -1;
      const BYTE* base = reinterpret_cast<const BYTE*>(dm);
      const DWORD extra = dm->dmDriverExtra;
      const DWORD at = selector == 3 ? 8 : 114;
      DWORD corePart = 0;
      if (extra > at + 2) {
        WORD length = 0;
        std::memcpy(&length, base + dm->dmSize + at, 2);
        // The length comes from the record: never past its driver extra.
        corePart = std::min<DWORD>(length, extra);
      }
      const BYTE* priv = object->GetPrivateDevmode();
      if (!priv) priv = static_cast<const BYTE*>(devobj->pOEMDM);
      const DWORD privSize = priv ? ReadDword(priv) : 0;
      const DWORD total = DWORD(dm->dmSize) + corePart + privSize;
      if (out && outSize >= total) {
        BYTE* o = static_cast<BYTE*>(out);
        std::memcpy(o, base, dm->dmSize);
        std::memcpy(o + dm->dmSize, base + dm->dmSize, corePart);
        if (privSize) std::memcpy(o + dm->dmSize + corePart, priv, privSize);
      }
      return LONG(total);
    }
    case 5: {
      CJobInfoReceiver* receiver = object->GetJobInfoReceiver();
      if (!receiver) return -1;
      const Qvpf::JobInfoSideBuffer& side = receiver->Side(1);
      if (out && outSize >= side.size && side.size) std::memcpy(out, side.data, side.size);
      return LONG(side.size);
    }
    default:
      return -1;
  }
}

LONG CPrivateEscapeHandler::BeginSession(COemPdev* object, ULONG inSize, const void* in) {
  if (!in || inSize < 8 || ReadDword(static_cast<const BYTE*>(in)) != 1) return -1;
  object->sessionState = 1;
  return 1;
}

LONG CPrivateEscapeHandler::OpenDataFile(COemPdev* object, ULONG inSize, const void* in) {
  if (!object->jobCreation || !in || inSize < sizeof(WCHAR)) return 1;
  std::u16string name(static_cast<const WCHAR*>(in), inSize / sizeof(WCHAR));
  const size_t end = name.find(u'\0');
  if (end != std::u16string::npos) name.resize(end);
  // Only a plain name inside the temporary folder.
  if (name.empty() || name == u".." || name == u"." || name.find_first_of(u"\\/:") != std::u16string::npos)
    return -1;
  std::u16string folder;
  if (!Qvpf::GetTempFolderForUser(folder)) return -1;
  auto file = std::make_unique<Qvpf::CQvFile>();
  const std::u16string path = folder + name;
  if (!file->Open(path.c_str(), 1)) return -1;
  if (object->dataSink) object->dataSink->Close();
  object->dataSink = std::move(file);
  object->dataSinkPath = path;
  return 1;
}

}  // namespace Rk
