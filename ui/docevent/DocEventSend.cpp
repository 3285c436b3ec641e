// The render-data container and the three ways it reaches the render side.
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "DocEvent.h"
#include "DocEventFacade.h"
#include "FaxCoverSheet.h"
#include "description/DxdLoader.h"
#include "devmode/DMLiteAccess.h"
#include "devmode/PrivateDevmode.h"
#include "model/CoreKind.h"
#include "shared/JobInfoFileName.h"
#include "shared/RenderSendData.h"
#include "storage/ProtectedSecret.h"
#include "util/HostInfo.h"
#include "util/PrinterUtil.h"
#include "util/QvFile.h"
#include "util/StringUtil.h"
#include "win/com.h"
#include "win/wbemcli.h"

namespace Qvpf {

namespace {

DWORD Le32(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, 4);
  return v;
}

// The secret places of a block: string fields and the password entries of
// the account record (offset, UTF-16 units).
struct SecretEntry {
  DWORD offset;
  const char* name;
};
constexpr SecretEntry kRecordSecrets[] = {{kAcctOwnerPassword, "JobInfo.16.136"},
                                          {kAcctBillingPassword, "JobInfo.16.236"},
                                          {kAcctPopupOwnerPassword, "JobInfo.16.402"},
                                          {kAcctPopupBillingPassword, "JobInfo.16.502"}};
constexpr DWORD kRecordPasswordUnits = 17;
constexpr struct {
  int field;
  const char* name;
} kFieldSecrets[] = {{kJiOwnerPassword, "JobInfo.13"}, {kJiSecurePasscode, "JobInfo.19"}};

// Writes the name, a NUL, the value and a NUL. The caller ends the whole list with one more NUL,
// so a reader sees an empty name there.
void AppendPair(std::vector<BYTE>& out, const std::string& name, const std::string& value) {
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(0);
  out.insert(out.end(), value.begin(), value.end());
  out.push_back(0);
}

// The container's blocks in order.
struct ContainerBlock {
  DWORD id;
  std::vector<BYTE> data;
};
// Expects the mark 0xFFFFFFFE, a header length and the header, then blocks of id, length and
// padded data up to the id 0xFFFFFFFF. The least size, 28, is 8 + 12 + 8 for an empty container.
// Data that runs out before the end id answers false, and blocks may then already hold some
// entries.
bool SplitContainer(DWORD size, const BYTE* data, std::vector<ContainerBlock>& blocks) {
  if (!data || size < 28 || Le32(data) != 0xFFFFFFFEu) return false;
  const DWORD header = Le32(data + 4);
  // Added in 64 bits, since a header length near 4 GB would wrap a DWORD sum and pass the test.
  if (header < 12 || DWORD64(8) + header > size) return false;
  DWORD at = 8 + header;
  while (size - at >= 8) {
    const DWORD id = Le32(data + at);
    if (id == 0xFFFFFFFFu) return true;
    const DWORD length = Le32(data + at + 4);
    // Compared by subtraction, which cannot wrap: the loop has just made sure that 8 bytes are
    // left.
    if (length > size - at - 8) return false;
    blocks.push_back({id, std::vector<BYTE>(data + at + 8, data + at + 8 + length)});
    // Data is padded to a multiple of 4: a block at 20 with length 5 takes 8 + 8 bytes, so the
    // next one starts at 36.
    const DWORD64 next = DWORD64(at) + 8 + ((DWORD64(length) + 3) & ~DWORD64(3));
    if (next > size) return false;
    at = DWORD(next);
  }
  return false;
}

}  // namespace

// Splits a job block in two: its serialised form with the secrets blanked, and a list of name and
// protected value pairs. Both outputs are emptied first and filled only at the end, so a failure
// on the way leaves them empty.
bool SealJobSecrets(const JobInfoBlock* block, std::vector<BYTE>& serialised, std::vector<BYTE>& sealed) {
  sealed.clear();
  serialised.clear();
  if (!block || !block->buffer) return false;
  // The handler's own block keeps its values for a later re-send.
  std::vector<BYTE> original(JobInfo_SerializedSize(block));
  if (JobInfo_Serialize(block, original.data(), DWORD(original.size())) != original.size()) return false;
  bool any = false;
  std::vector<BYTE> pairs;
  // One secret that cannot be protected fails the whole call; the job is never serialised with
  // part of its secrets sealed.
  auto seal = [&](const char* name, const std::string& value) {
    std::string stored;
    if (!ProtectSecret(name, value, stored)) return false;
    AppendPair(pairs, name, stored);
    any = true;
    return true;
  };
  // Field secrets.
  std::string fieldValues[2];
  for (size_t i = 0; i < 2; ++i) {
    if (JobInfo_GetFieldSize(block, kFieldSecrets[i].field) > 1)
      fieldValues[i] = JobInfo_GetString(block, kFieldSecrets[i].field);
  }
  BYTE record[kJobAccountRecordSize] = {};
  const bool hasRecord = JobInfo_GetFieldSize(block, kJiAccountRecord) == kJobAccountRecordSize &&
                         JobInfo_GetAccountRecord(block, record);
  std::u16string recordValues[4];
  if (hasRecord) {
    for (size_t i = 0; i < 4; ++i) {
      const auto* units = reinterpret_cast<const char16_t*>(record + kRecordSecrets[i].offset);
      std::u16string text;
      // Stops at the first NUL or after 17 units, so a password that fills its field without a NUL
      // is still read whole and not beyond.
      for (DWORD u = 0; u < kRecordPasswordUnits; ++u) {
        char16_t c;
        std::memcpy(&c, units + u, 2);
        if (!c) break;
        text += c;
      }
      recordValues[i] = text;
    }
  }
  bool needed = false;
  for (const auto& v : fieldValues) needed |= !v.empty();
  for (const auto& v : recordValues) needed |= !v.empty();
  // With no secrets the original bytes are handed on unchanged and sealed stays empty, which makes
  // DeliverJobData leave out the sealed block.
  if (!needed) {
    serialised = std::move(original);
    return true;
  }
  for (size_t i = 0; i < 2; ++i)
    if (!fieldValues[i].empty() && !seal(kFieldSecrets[i].name, fieldValues[i])) return false;
  for (size_t i = 0; i < 4; ++i)
    if (!recordValues[i].empty() && !seal(kRecordSecrets[i].name, WideToUtf8(recordValues[i]))) return false;
  // The serialised form without the secrets.
  CJobInfo stripped;
  if (!stripped.valid()) return false;
  JobInfo_Reset(stripped.get());
  // The blanking works on a second job block read back from the serialised bytes, so the caller's
  // block is not changed.
  if (!JobInfo_ReadSerialized(stripped.get(), original.data(), DWORD(original.size()))) return false;
  for (size_t i = 0; i < 2; ++i)
    if (!fieldValues[i].empty()) JobInfo_SetString(stripped.get(), kFieldSecrets[i].field, "");
  if (hasRecord) {
    // All four fields are wiped over their full 34 bytes, including whatever stands behind an
    // early NUL.
    for (const auto& e : kRecordSecrets) std::memset(record + e.offset, 0, kRecordPasswordUnits * 2);
    JobInfo_SetField(stripped.get(), kJiAccountRecord, record, kJobAccountRecordSize);
  }
  std::vector<BYTE> result(JobInfo_SerializedSize(stripped.get()));
  if (JobInfo_Serialize(stripped.get(), result.data(), DWORD(result.size())) != result.size()) return false;
  serialised = std::move(result);
  if (any) {
    pairs.push_back(0);
    sealed = std::move(pairs);
  }
  return true;
}

// ---- the container ----

int CDocEvent::SendJobData() {
  CRenderSendData container;
  const int info = AddJobInformation(container);
  // The results of this and the fax cover are not looked at: a job that has neither simply goes
  // without those blocks.
  AddDeviceOptions(container);
  AddFaxCoverSheet(container);
  // A job without its job information would print with defaults (a held
  // job openly): it does not start.
  if (info != 1) return -1;
  return DeliverJobData(container);
}

int CDocEvent::AddJobInformation(CRenderSendData& container) {
  const DWORD size = JobInfo_SerializedSize(jobInfo_.get());
  // At least one byte is allocated so that data() can be passed on even for size 0; nothing
  // written then ends as -1.
  std::vector<BYTE> bytes(size ? size : 1);
  const DWORD written = JobInfo_Serialize(jobInfo_.get(), bytes.data(), size);
  if (!written || container.AddBlock(kBlockJobInfo, written, bytes.data()) != written) return -1;
  return 1;
}

bool CDocEvent::BuildDeviceOptions(std::vector<BYTE>& pairs) {
  pairs.clear();
  PCSTR* list = nullptr;
  DWORD count = 0;
  if (FAILED(manager_.GetFeatureList(&list, &count))) return false;
  for (DWORD i = 0; i < count; ++i) {
    // Features without a name, those that are not device options and those whose value cannot be
    // read are left out. If no pair remains, the answer is false and no block is added.
    if (!list[i] || !manager_.IsDeviceOption(i)) continue;
    const std::string name = list[i];
    std::string value;
    if (manager_.GetValue(name, value) != S_OK) continue;
    AppendPair(pairs, name, value);
  }
  if (pairs.empty()) return false;
  pairs.push_back(0);
  return true;
}

int CDocEvent::AddDeviceOptions(CRenderSendData& container) {
  std::vector<BYTE> pairs;
  if (!BuildDeviceOptions(pairs)) return -1;
  container.AddBlock(kBlockDeviceOptions, DWORD(pairs.size()), pairs.data());
  return 1;
}

int CDocEvent::AddFaxCoverSheet(CRenderSendData& container) {
  if (!faxCover_.block || faxCover_.size < sizeof(FaxCoverInfo) || faxCover_.Info()->value == 0) return -1;
  auto facade = MakeFacade();
  CFaxCoverSheetJobGenerator generator;
  JobDataBuffer* page = nullptr;
  generator.Generate(&page, &facade->data, printer_, &faxCover_, HeldDevmode());
  // The whole buffer as the render side reads it: payload length, capacity,
  // then the capacity's bytes and four more (the payload's NUL and room).
  std::vector<BYTE> block;
  // With 100 bytes used of a capacity of 256 the block has 8 + 256 + 4 = 268 bytes: the two
  // lengths, the payload from byte 8 to 107, and zeros. If no page was generated the block stays
  // empty and the answer is -1.
  if (page) {
    block.assign(8 + size_t(page->capacity) + 4, 0);
    std::memcpy(block.data(), &page->used, 4);
    std::memcpy(block.data() + 4, &page->capacity, 4);
    std::memcpy(block.data() + 8, page->bytes, page->used);
  }
  JobDataBuffer_Free(&page);
  if (block.empty()) return -1;
  container.AddBlock(kBlockFaxCover, DWORD(block.size()), block.data());
  return 1;
}

// Chooses the way by where the code runs. In the print host with link state 3 the data goes to a
// file or a separate job; otherwise the container goes unchanged through an escape on the context.
// An empty container counts as delivered.
int CDocEvent::DeliverJobData(CRenderSendData& container) {
  DWORD size = 0;
  const BYTE* data = nullptr;
  if (container.GetData(&size, &data) == 0 || !size) return 1;
  if (InPrintHostProcess() && linkState_ == 3) {
    // The container leaves the context: its secrets only sealed.
    std::vector<ContainerBlock> blocks;
    // The container is built anew in the same block order. The job information is not copied but
    // serialised again from jobInfo_ without its secrets, and the sealed pairs follow directly
    // behind it.
    CRenderSendData fileForm;
    bool sealedOk = SplitContainer(size, data, blocks);
    for (const ContainerBlock& b : blocks) {
      if (!sealedOk) break;
      if (b.id != kBlockJobInfo) {
        fileForm.AddBlock(b.id, DWORD(b.data.size()), b.data.data());
        continue;
      }
      std::vector<BYTE> serialised, sealed;
      if (!SealJobSecrets(jobInfo_.get(), serialised, sealed)) {
        sealedOk = false;
        break;
      }
      fileForm.AddBlock(kBlockJobInfo, DWORD(serialised.size()), serialised.data());
      if (!sealed.empty()) fileForm.AddBlock(kBlockSealedSecrets, DWORD(sealed.size()), sealed.data());
    }
    DWORD fileSize = 0;
    const BYTE* fileData = nullptr;
    if (!sealedOk || !fileForm.GetData(&fileSize, &fileData)) {
      OutputDebugStringA("uikit: the job's secrets cannot be sealed; the job data is not written.\n");
      return -1;
    }
    // The separate job is also the way out when the file is allowed but cannot be written.
    if (CanUseJobDataFile() && WriteJobDataFile(fileSize, fileData)) return 1;
    return SUCCEEDED(SendJobDataBySeparateJob(printer_, HeldDevmode(), coreKind_, jobId_, fileSize, fileData)) ? 1
                                                                                                             : -1;
  }
  return Escape(kEscSendData, int(size), data, 0, nullptr) > 0 ? 1 : -1;
}

bool CDocEvent::WriteJobDataFile(DWORD size, const BYTE* data) {
  std::u16string name;
  if (FAILED(GetJobDataFileName(printer_, jobId_, name))) return false;
  std::u16string folder;
  // Never the Windows folder: no user temp folder sends the separate job.
  if (!GetUserTempFolder(folder)) return false;
  const std::u16string path = folder + name;
  CQvFile file;
  if (!file.Open(path.c_str(), 1)) return false;
  const DWORD written = file.Write(data, size);
  file.Close();
  // A short write counts as a failure, so DeliverJobData turns to the separate job.
  return written == size;
}

namespace {

struct ServerFeatureQuery {
  bool found = false;
  // Starts as 1, a success code other than S_OK: CanUseJobDataFile accepts only S_OK as an answer.
  HRESULT result = 1;
};

DWORD WINAPI QueryServerFeatureThread(LPVOID parameter) {
  // The thread owns this heap-allocated reference and frees it on every return. It keeps the
  // result alive when the caller has stopped waiting.
  std::unique_ptr<std::shared_ptr<ServerFeatureQuery>> holder(
      static_cast<std::shared_ptr<ServerFeatureQuery>*>(parameter));
  ServerFeatureQuery& q = **holder;
  q.result = 1;
  q.found = false;
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) {
    q.result = hr;
    return 0;
  }
  // No CoInitializeSecurity: it is process-wide and once-only, and this is
  // the application's process.
  IWbemLocator* locator = nullptr;
  IWbemServices* services = nullptr;
  IEnumWbemClassObject* objects = nullptr;
  hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                        reinterpret_cast<void**>(&locator));
  // Each step runs only if the one before succeeded. The interface pointers start as null, so the
  // releases at the end fit whichever step failed.
  if (SUCCEEDED(hr)) {
    BSTR space = SysAllocString(u"ROOT\\CIMV2");
    hr = locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
    SysFreeString(space);
  }
  if (SUCCEEDED(hr))
    hr = CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                           RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  if (SUCCEEDED(hr)) {
    BSTR language = SysAllocString(u"WQL");
    BSTR text = SysAllocString(u"SELECT * FROM Win32_ServerFeature WHERE ID=130");
    hr = services->ExecQuery(language, text, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                             &objects);
    SysFreeString(language);
    SysFreeString(text);
  }
  if (SUCCEEDED(hr)) {
    IWbemClassObject* object = nullptr;
    ULONG returned = 0;
    hr = objects->Next(LONG(kServerFeatureWaitMs), 1, &object, &returned);
    // A timed-out answer is no answer: reported as a failure below.
    if (hr != WBEM_S_TIMEDOUT && SUCCEEDED(hr)) hr = S_OK;
    if (returned == 1 && object) q.found = true;
    if (object) object->Release();
  }
  if (objects) objects->Release();
  if (services) services->Release();
  if (locator) locator->Release();
  // Comes after the releases, because the interfaces may not be used once COM is closed on this
  // thread.
  CoUninitialize();
  q.result = hr;
  return 0;
}

}  // namespace

bool CDocEvent::CanUseJobDataFile() {
  if (linkState_ != 3) return true;
  {
    PrinterInfoHolder info;
    info.printer = printer_;
    info.level = 5;
    if (RefreshPrinterInfo(info) && info.info) {
      const DWORD attributes = reinterpret_cast<const PRINTER_INFO_5W*>(info.info)->Attributes;
      // Only a printer that is both shared and a network printer needs the further tests; one with
      // a single flag may use the file. If the printer information cannot be read, the tests below
      // decide.
      if (!((attributes & PRINTER_ATTRIBUTE_SHARED) && (attributes & PRINTER_ATTRIBUTE_NETWORK))) return true;
    }
  }
  if (!IsWindowsVistaOrLater()) return false;
  DWORD despooling = 0;
  // Only a value that was read and is not 0 rules the file out; a missing setting does not.
  if (GetPrinterDataDword(printer_, u"", u"EMFDespoolingSetting", despooling) && despooling != 0) return false;
  auto query = std::make_shared<ServerFeatureQuery>();
  auto* parameter = new (std::nothrow) std::shared_ptr<ServerFeatureQuery>(query);
  if (!parameter) return false;
  HANDLE thread = CreateThread(nullptr, 0, &QueryServerFeatureThread, parameter, 0, nullptr);
  if (!thread) {
    // No thread has taken over the reference, so it is freed here.
    delete parameter;
    return false;
  }
  // Bounded: a hung service must not hold the application's StartDoc.
  const DWORD waited = WaitForSingleObject(thread, 2 * kServerFeatureWaitMs);
  CloseHandle(thread);
  if (waited != WAIT_OBJECT_0) return false;
  if (query->result == S_OK) return !query->found;
  OutputDebugStringA("WMI interface called failed.");
  return false;
}

// ---- the separate job ----

HRESULT GetJobDataFileName(HANDLE printer, int jobId, std::u16string& name) {
  // The name is made from the spooler's level 1 information on the job. The direct write and the
  // separate job both take it from here, so they agree on the name.
  JobInfoHolder job;
  job.printer = printer;
  job.jobId = DWORD(jobId);
  job.level = 1;
  if (!RefreshJobInfo(job) || !job.info) return E_FAIL;
  CJobInfoFileName fileName;
  fileName.SetJobData(*reinterpret_cast<const JOB_INFO_1W*>(job.info));
  return fileName.GetFileName(name);
}

HRESULT MarkCreatedJobDevmode(HANDLE printer, DEVMODEW* devmode, int coreKind) {
  // Kind 1 maps to the PostScript core and 2 to 4 to the host-based one; any other kind becomes -1
  // and fails before the devmode is touched.
  LONG kind = coreKind == 1 ? kCoreKindPostScript : (coreKind >= 2 && coreKind <= 4) ? kCoreKindHostBased : -1;
  void* section = kind < 0 ? nullptr : LocatePrivateDevmode(devmode, kind);
  if (!section) return E_FAIL;
  CDeviceDescription_PlugIn_bin* description = nullptr;
  try {
    description = CDXDSingleton::GetInstance()->GetDescription(printer);
  } catch (...) {
    description = nullptr;
  }
  if (!description) return E_FAIL;
  CDMLiteAccess access(printer, description, devmode, section, nullptr);
  if (!access.Init()) return E_FAIL;
  // The host-based handler reads this value in OnStartDocPost and then skips its message about
  // overlays.
  return access.SetIntValue("DocEventCreateJobType", 1);
}

HDC OpenSeparateJobDC(HANDLE printer, const DEVMODEW* devmode, int coreKind) {
  if (!devmode) return nullptr;
  const DWORD size = DWORD(devmode->dmSize) + DWORD(devmode->dmDriverExtra);
  std::unique_ptr<BYTE[]> copy(new (std::nothrow) BYTE[size]);
  if (!copy) return nullptr;
  // The mark goes into a copy of the public and driver parts, so the caller's devmode stays as it
  // is.
  std::memcpy(copy.get(), devmode, size);
  auto* marked = reinterpret_cast<DEVMODEW*>(copy.get());
  if (MarkCreatedJobDevmode(printer, marked, coreKind) != S_OK) return nullptr;
  PrinterInfoHolder info;
  info.printer = printer;
  info.level = 4;
  if (!RefreshPrinterInfo(info) || !info.info) return nullptr;
  const std::u16string name = reinterpret_cast<const PRINTER_INFO_4W*>(info.info)->pPrinterName;
  HDC dc = CreateDCW(u"WINSPOOL", name.c_str(), nullptr, marked);
  if (!dc) return nullptr;
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = name.c_str();
  doc.lpszDatatype = u"emf";
  const int job = StartDocW(dc, &doc);
  if (job < 1 || StartPage(dc) < 1) {
    // Only a job that did start is aborted, while the context is deleted in both cases.
    if (job >= 1) AbortDoc(dc);
    DeleteDC(dc);
    return nullptr;
  }
  JobInfoHolder jobInfo;
  jobInfo.printer = printer;
  jobInfo.jobId = DWORD(job);
  jobInfo.level = 1;
  // Raises the job to the highest priority, 99; position 0 leaves its place in the queue alone.
  // This is optional: a failure here does not stop the job.
  if (RefreshJobInfo(jobInfo) && jobInfo.info) {
    auto* j = reinterpret_cast<JOB_INFO_1W*>(jobInfo.info);
    j->Priority = 99;
    j->Position = 0;
    SetJobW(printer, DWORD(job), 1, jobInfo.info, 0);
  }
  return dc;
}

HRESULT SendJobDataFile(HANDLE printer, HDC dc, int jobId, DWORD size, const BYTE* data) {
  std::u16string name;
  if (FAILED(GetJobDataFileName(printer, jobId, name))) return E_FAIL;
  // The file name must arrive before the data. Its length is in bytes and includes the NUL: 20
  // characters give 42.
  if (DocEventEscape(dc, kEscOpenDataFile, int((name.size() + 1) * 2), name.c_str(), 0, nullptr) < 1) return E_FAIL;
  return DocEventEscape(dc, kEscSendData, int(size), data, 0, nullptr) >= 1 ? S_OK : E_FAIL;
}

HRESULT SendJobDataBySeparateJob(HANDLE printer, const DEVMODEW* devmode, int coreKind, int jobId, DWORD size,
                                 const BYTE* data) {
  if (!data || !size) return E_FAIL;
  // The separate job's own handler must never send one in turn (its device
  // mode says it is ours; should that be lost, it fails instead of nesting).
  static thread_local bool sending = false;
  if (sending) {
    OutputDebugStringA("uikit: a separate job may not send another.\n");
    return E_FAIL;
  }
  // Set only around the opening, where StartDocW can bring this thread back into the document
  // events. Being per thread, it does not hold up jobs on other threads.
  sending = true;
  HDC dc = OpenSeparateJobDC(printer, devmode, coreKind);
  sending = false;
  if (!dc) return E_FAIL;
  const HRESULT sent = SendJobDataFile(printer, dc, jobId, size, data);
  // The page, the document and the context are closed even when sending failed. The sending result
  // counts only if all three closings succeed; otherwise the answer is E_FAIL.
  const bool ended = EndPage(dc) >= 1;
  const bool done = EndDoc(dc) >= 1;
  const bool deleted = DeleteDC(dc) != FALSE;
  return ended && done && deleted ? sent : E_FAIL;
}

}  // namespace Qvpf
