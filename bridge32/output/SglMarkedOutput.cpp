// The marked output: see SglMarkedOutput.h.
#include "SglMarkedOutput.h"

#include <cstring>
#include <string>

#include "DeviceProperties.h"
#include "DeviceState.h"
#include "Escapes.h"
#include "OutputChannel.h"
#include "RenderModule.h"
#include "SettingsReaders.h"
#include "TempFile.h"
#include "devdata/DdmItemNumbers.h"
#include "pjl/PjlAttr_Identity.h"
#include "util/PrinterUtil.h"
#include "output/JobMonitorRegistration.h"
#include "win/crttime.h"

namespace Rk {

namespace {

using Qvpf::SglDllLoader;
using Sigilane::SglIdRecord;

constexpr DWORD kSglCapability = 0xFFFF0024;
constexpr UINT kProductStringId = 8308;
constexpr WORD kPropertyJobRecords = 8201;
constexpr WORD kPropertyJobRecordsToo = 1321;
constexpr WORD kTypeLong = 5;
// The product is always asked for the PCL XL marking.
constexpr const char* kPdlNames[] = {"LUMBRA", "PCLXL", "TZGL"};
constexpr int kRenderPdl = 1;

// The count of outputs the user interface announced: the second word of
// record 0x2007 or escape 0x5030.
DWORD AnnouncedCount(const RenderPdev* pdev) {
  DWORD count = 0;
  std::memcpy(&count, pdev->value8 + 4, 4);
  return count;
}

// The step a marking stopped at, for the job's error and the debugger.
struct Fault {
  const char* step = nullptr;
  int status = 0;
  bool sending = false;  // a marked copy had begun to go out
};

int Failed(Fault* fault, const char* step, int status) {
  if (fault && !fault->step) {
    fault->step = step;
    fault->status = status;
  }
  return status;
}

// A job that could not be marked ends with an error of its own (not what an
// earlier call left) and a debugger line naming the step. Nothing sent: the
// job is cancelled; a copy that had begun to go out: a device failure.
int ReportMarkingFault(const char* step, int status, bool sending) {
  char16_t line[200] = {};
  swprintf_s(line, 200, u"Document marking failed at %S (status %d)\n", step, status);
  OutputDebugStringW(line);
  EngSetLastError(status == kSglNoMemory ? ERROR_NOT_ENOUGH_MEMORY : sending ? ERROR_GEN_FAILURE : ERROR_PRINT_CANCELLED);
  return kSglFailed;
}

// ANSI text of any length; false when it cannot be converted.
bool ToAnsi(const WCHAR* text, std::string* out) {
  out->clear();
  if (!text) return false;
  if (!text[0]) return true;
  const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  out->resize(size_t(n));
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, out->data(), n, nullptr, nullptr) != n) return false;
  out->resize(size_t(n - 1));
  return true;
}

// ---- Opening ----

std::u16string SpoolerPrinterName(HANDLE printer) {
  Qvpf::PrinterInfoHolder holder;
  Qvpf::InitPrinterInfo4Query(holder, printer);
  if (!Qvpf::RefreshPrinterInfo(holder) || !holder.info) return {};
  const auto* info = reinterpret_cast<const PRINTER_INFO_4W*>(holder.info);
  return info->pPrinterName ? std::u16string(info->pPrinterName) : std::u16string();
}

int OpenProduct(RenderPdev* pdev, const DocumentNames& names, SglHandleBlock** block, Fault* fault) {
  *block = nullptr;
  // The printer's driver, as the user interface names it to the product:
  // this side's property 259 is the model's name.
  const std::u16string driver = Qvpf::GetDriverName(pdev->printer);
  std::string driverName;
  if (driver.empty()) return Failed(fault, "driver name", kSglFailed);
  if (!ToAnsi(driver.c_str(), &driverName)) return Failed(fault, "driver name", kSglNotAnsi);
  if (!QueryCapSupportFlags(pdev->properties.manager, kSglCapability) || !SglDllLoader::IsProductInstalled() ||
      !SglDllLoader::IsPrinterListed(driverName.c_str()))
    return Failed(fault, "product not installed for the driver", kSglFailed);
  uint16_t number = 0;
  if (!LoadSglProductNumber(&number)) return Failed(fault, "product number", kSglNoProductNumber);
  std::string printerName;
  if (!ToAnsi(names.name4, &printerName)) return Failed(fault, "printer name", kSglNotAnsi);
  // Job information without the printer's name: the spooler's name of it.
  if (printerName.empty() && !ToAnsi(SpoolerPrinterName(pdev->printer).c_str(), &printerName))
    return Failed(fault, "printer name", kSglNotAnsi);
  const SglDllLoader::Handle handle =
      SglDllLoader::CreateHandle(printerName.c_str(), driverName.c_str(), kPdlNames[kRenderPdl], number);
  if (!handle) return Failed(fault, "QVSGL_CreateHandle", kSglRefused);
  *block = static_cast<SglHandleBlock*>(GlobalAlloc(GPTR, sizeof(SglHandleBlock)));
  if (!*block) {
    SglDllLoader::ReleaseHandle(handle);
    return Failed(fault, "handle block", kSglNoMemory);
  }
  (*block)->handle = handle;
  return kSglDone;
}

// ---- Settings ----

// The product's item list with the device's values in it.
int FillRecords(RenderPdev* pdev, SglDllLoader::Handle handle, SglIdRecord** records, Fault* fault) {
  *records = nullptr;
  const int count = SglDllLoader::GetNumOfIDs(handle);
  if (count < 0 || count > 0xFFFF) return Failed(fault, "QVSGL_GetNumOfIDs", kSglRefused);
  if (count == 0) return Failed(fault, "QVSGL_GetNumOfIDs", kSglEmptyList);
  auto* list = static_cast<SglIdRecord*>(GlobalAlloc(GPTR, SIZE_T(count) * sizeof(SglIdRecord)));
  if (!list) return Failed(fault, "ID list", kSglNoMemory);
  for (int i = 0; i < count; ++i) list[i].size = sizeof(SglIdRecord);
  *records = list;
  if (!SglDllLoader::GetIDList(handle, list)) return Failed(fault, "QVSGL_GetIDList", kSglRefused);
  for (int i = 0; i < count; ++i) {
    const WORD translated = Qvpf::MapDdmItemNumber(list[i].itemNumber);
    if (!translated) return Failed(fault, "item number translation", kSglNoTranslation);
    WORD type = kTypeLong;
    DWORD size = 4;
    int32_t value = 0;
    if ((GetDeviceProperty(translated, &pdev->properties, &type, &size, &value) & 0xFFFF) != kPropertyFound)
      return Failed(fault, "item value", kSglUnreadable);
    list[i].value = value;
  }
  return kSglDone;
}

int SendSettings(RenderPdev* pdev, SglHandleBlock* block, const DocumentNames& names, Fault* fault) {
  const SglDllLoader::Handle handle = block->handle;
  if (!SglDllLoader::SetSglSettings(handle, pdev->dataBlockA, pdev->dataBlockALength, pdev->dataBlockB,
                                    pdev->dataBlockBLength))
    return Failed(fault, "QVSGL_SetSGLSettings", kSglRefused);
  const int outputs = SglDllLoader::GetNumOfOutputs(handle);
  if (outputs < 0) return Failed(fault, "QVSGL_GetNumOfOutputs", kSglRefused);
  block->outputs = uint32_t(outputs);
  if (block->outputs != AnnouncedCount(pdev)) return Failed(fault, "output count other than announced", kSglFailed);

  SglIdRecord* records = nullptr;
  int status = FillRecords(pdev, handle, &records, fault);
  if (status == kSglDone) {
    const int check = SglDllLoader::CheckConflict(handle, records, pdev->dataBlockA, pdev->dataBlockALength, nullptr);
    status = check == 1 ? kSglDone : Failed(fault, "QVSGL_CheckConflict", check == 0 ? kSglConflict : kSglRefused);
  }
  if (status == kSglDone && !SglDllLoader::SetDriverSettings(handle, records))
    status = Failed(fault, "QVSGL_SetDriverSettings", kSglRefused);
  if (records) GlobalFree(records);
  if (status != kSglDone) return status;

  SglJobInfo info;
  if (!BuildSglJobInfo(names, uint32_t(_time64(nullptr)), &info)) return Failed(fault, "job information", kSglRefused);
  if (!SglDllLoader::SetJobInfo(handle, &info)) return Failed(fault, "QVSGL_SetJobInfo", kSglRefused);
  return kSglDone;
}

// ---- The copy loop ----

// The job record of output n: the prepared block's entry, or a job-monitor
// registration made for outputs after the first.
const void* JobRecordOf(RenderPdev* pdev, DWORD n, DWORD count, JobMonitorRegistration* registration) {
  const EscapeState& e = pdev->escapes;
  // A block too short for every output is no block.
  if (const BYTE* entry = SglJobRecordEntry(e.furtherBlock, e.furtherBlockLength, n, count)) return entry;
  if (n < 2 || !GetDevicePropertyInt(&pdev->properties, kPropertyJobRecords) ||
      !GetDevicePropertyInt(&pdev->properties, kPropertyJobRecordsToo))
    return nullptr;
  return BeginJobMonitorRegistration(pdev, registration) ? registration->record : nullptr;
}

int AddMarks(SglHandleBlock* block, const WCHAR* capture, const WCHAR* marked, const void* record, DWORD n) {
  if (!capture || !marked) return kSglFailed;
  if (!block->handle) return kSglNoHandle;
  if (n > block->outputs) return kSglOutputNumber;
  std::string in, out;
  if (!ToAnsi(capture, &in) || !ToAnsi(marked, &out)) return kSglNotAnsi;
  return SglDllLoader::AddSlm(block->handle, in.c_str(), out.c_str(), record, int(n)) ? kSglDone : kSglRefused;
}

// Sends the file whole in blocks; a block shorter than the buffer is the last.
bool CopyFileToChannel(HANDLE file, OutputChannel* channel, BYTE* buffer) {
  for (;;) {
    DWORD read = 0;
    if (!ReadFileChecked(file, buffer, kSglTransferBlock, &read)) return false;
    if (read > 0 && OutputChannelWrite(channel, read, buffer) < 0) return false;
    if (read < kSglTransferBlock) return true;
  }
}

int CopyLoop(RenderPdev* pdev, SglHandleBlock* block, DWORD count, Fault* fault) {
  auto* buffer = static_cast<BYTE*>(GlobalAlloc(GPTR, kSglTransferBlock));
  WCHAR marked[MAX_PATH] = {};
  if (!buffer || !MakeTempFileName(marked)) {
    if (buffer) GlobalFree(buffer);
    return Failed(fault, buffer ? "temporary file name" : "transfer buffer", kSglFailed);
  }
  int result = 0;
  HANDLE file = INVALID_HANDLE_VALUE;
  JobMonitorRegistration registration;
  for (DWORD n = 1; n <= count; ++n) {
    const void* record = JobRecordOf(pdev, n, count, &registration);
    const int marks = AddMarks(block, pdev->jobCopyFile, marked, record, n);
    if (marks != kSglDone) {
      Failed(fault, "QVSGL_AddSLM", marks);
      result = kSglFailed;
      break;
    }
    fault->sending = true;
    file = CreateOrOpenFile(marked, 2);
    if (file == INVALID_HANDLE_VALUE) {
      result = Failed(fault, "marked copy", kSglFailed);
      break;
    }
    if (count > 1 && OutputChannelOpenRawJob(pdev->output, pdev->printer, pdev->documentName) != 0) {
      result = Failed(fault, "print job of an output", kSglFailed);
      break;
    }
    const bool copied = CopyFileToChannel(file, pdev->output, buffer);
    int status = copied ? 0 : kSglFailed;
    status |= OutputChannelEndOutput(pdev->output, copied);
    const BOOL closed = CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    if (!closed) status = kSglFailed;
    if (status != 0) {
      AbandonJobMonitorRegistration(&registration);
      result = Failed(fault, "sending a marked copy", kSglFailed);
      break;
    }
    CommitJobMonitorRegistration(&registration);
  }
  if (file != INVALID_HANDLE_VALUE && !CloseHandle(file)) result = Failed(fault, "marked copy", kSglFailed);
  DeleteFileW(marked);
  GlobalFree(buffer);
  AbandonJobMonitorRegistration(&registration);
  return result;
}

}  // namespace

bool SglAnsiField(const WCHAR* text, char* field, DWORD capacity) {
  if (!field || capacity == 0) return false;
  std::memset(field, 0, capacity);
  std::string ansi;
  if (!ToAnsi(text ? text : u"", &ansi)) return false;
  // Whole characters only: a lead byte cut from its trail byte is dropped.
  const UINT codePage = GetACP();
  size_t kept = 0;
  while (kept < ansi.size()) {
    const size_t width =
        IsDBCSLeadByteEx(codePage, BYTE(ansi[kept])) && kept + 1 < ansi.size() ? 2 : 1;
    if (kept + width > capacity - 1) break;
    kept += width;
  }
  std::memcpy(field, ansi.data(), kept);
  return true;
}

bool BuildSglJobInfo(const DocumentNames& names, uint32_t time, SglJobInfo* info) {
  if (!info) return false;
  std::memset(info, 0, sizeof *info);
  info->size = sizeof *info;
  info->time = time;
  return SglAnsiField(names.name6, info->clientAddress, sizeof info->clientAddress) &&
         SglAnsiField(names.name3, info->user, sizeof info->user) &&
         SglAnsiField(names.name5, info->computer, sizeof info->computer) &&
         SglAnsiField(names.name2, info->document, sizeof info->document);
}

bool LoadSglProductNumber(uint16_t* number) {
  if (!number) return false;
  WCHAR text[5] = {};
  HMODULE library = GetResourceLibraryHandle();
  if (!library || LoadStringW(library, kProductStringId, text, 5) <= 0) return false;
  // An optional sign and leading digits; 0 when there are none.
  const WCHAR* p = text;
  const bool negative = *p == u'-';
  if (*p == u'-' || *p == u'+') ++p;
  long value = 0;
  for (; *p >= u'0' && *p <= u'9'; ++p) value = value * 10 + (*p - u'0');
  *number = uint16_t(negative ? -value : value);
  return true;
}

int SglMarkedOutput(RenderPdev* pdev) {
  if (!pdev || !pdev->jobCopyFile[0] || !pdev->output) return ReportMarkingFault("captured job", kSglFailed, false);
  const DWORD count = AnnouncedCount(pdev);
  if (count == 0) return ReportMarkingFault("announced output count", kSglFailed, false);
  if (RefreshJobInfoNames(pdev) != 0) return ReportMarkingFault("job information", kSglFailed, false);
  DocumentNames names;
  std::memcpy(&names, pdev->escapes.block2112, sizeof names);
  // An application's escape 0x502C may have left a field unterminated.
  names.name5[260] = names.name6[15] = names.name2[260] = names.name3[256] = names.name4[260] = 0;

  Fault fault;
  SglHandleBlock* block = nullptr;
  int result = kSglFailed;
  if (OpenProduct(pdev, names, &block, &fault) == kSglDone && block) {
    result = SendSettings(pdev, block, names, &fault) == kSglDone ? CopyLoop(pdev, block, count, &fault) : kSglFailed;
    // The product's answer to the release says nothing about the job: the
    // copies it marked are sent whatever it is.
    if (block->handle) SglDllLoader::ReleaseHandle(block->handle);
    GlobalFree(block);
  }
  if (result != 0)
    ReportMarkingFault(fault.step ? fault.step : "opening", fault.step ? fault.status : kSglFailed, fault.sending);
  return result;
}

}  // namespace Rk
