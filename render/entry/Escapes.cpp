/*
 * Answers the escape calls made on a render record: public codes, an application interface that
 * must be switched on first, and private codes. RenderEscape finds the record behind the surface
 * and RenderEscapeOnRecord picks the group by code. Much of the work is storing caller data in the
 * record; once 0x5021 has locked the job data, the codes that honour the lock answer 1 and change
 * nothing. Drawing escapes open the page and flush queued images before they write.
 * ApplyExtendedApiSettings turns stored overrides into device properties, and the free and move
 * functions keep one owner for each heap block.
 */
#include "Escapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DeviceState.h"
#include "DocumentFlow.h"
#include "FaxSendList.h"
#include "JobInfo.h"
#include "RenderModule.h"
#include "RenderUtil.h"
#include "SettingsReaders.h"
#include "image_blocks.h"
#include "images.h"
#include "imposition.h"
#include "model/IDeviceModelMgr.h"
#include "page_spool.h"
#include "sheets.h"
#include "storage/Scrambler.h"
#include "xl_operators.h"

namespace Rk {

namespace {

constexpr ULONG kSetCopyCount = 17;
constexpr ULONG kPassThrough = 19;
constexpr ULONG kGetTechnology = 20;
// The value is 0x51565045. Put32 stores it in machine order, so on a little-endian machine the
// reply's bytes read E, P, V, Q.
constexpr DWORD kQvpe = 'Q' << 24 | 'V' << 16 | 'P' << 8 | 'E';  // multi-character constant
constexpr DWORD kWatermarkLayer = 1, kHeaderFooterLayer = 2;  // of the record's overlay layers
// Tested as a whole, (jobState & mask) == mask: one or two of the three bits are not enough.
constexpr DWORD kJobDocSheetOpen = kJobStreamStarted | kJobOutputBegun | kJobSheetOpen;

// These helpers copy byte by byte because the fields sit at odd places in caller buffers, which
// need not be aligned for a direct DWORD or WORD read.
DWORD Le32(const void* p) {
  DWORD v;
  std::memcpy(&v, p, 4);
  return v;
}
WORD Le16(const void* p) {
  WORD v;
  std::memcpy(&v, p, 2);
  return v;
}
void Put32(void* p, DWORD v) { std::memcpy(p, &v, 4); }
void Put16(void* p, WORD v) { std::memcpy(p, &v, 2); }
void PutFloat(void* p, float v) { std::memcpy(p, &v, 4); }

LONG EscapeProp(RenderPdev* pdev, WORD id) { return GetDevicePropertyInt(&pdev->properties, id); }

JobOptions& Options(RenderPdev* pdev) { return pdev->optionsAndAccount.options; }
BYTE* Account(RenderPdev* pdev) { return pdev->optionsAndAccount.account; }
bool Locked(RenderPdev* pdev) { return (pdev->escapes.jobDataFlags & kJobDataLocked) != 0; }

// An untagged record counts as none, so RenderEscape needs one null test for both cases.
RenderPdev* RecordOf(SURFOBJ* surface) {
  RenderPdev* pdev = RecordOfSurface(surface);
  return IsTaggedPdev(pdev) ? pdev : nullptr;
}

// The list has to match the cases of PrivateEscape. A code added to the switch alone is never
// dispatched, and one added here alone is reported as supported while its call answers 0.
bool IsPrivateCode(ULONG code) {
  static constexpr WORD kCodes[] = {0x5001, 0x5002, 0x5003, 0x5004, 0x5005, 0x5006, 0x5007, 0x5008, 0x5009, 0x500A,
                                    0x500B, 0x500C, 0x500D, 0x5010, 0x5020, 0x5021, 0x5023, 0x5024, 0x5025, 0x5028,
                                    0x5029, 0x502A, 0x502B, 0x502C, 0x502D, 0x502E, 0x502F, 0x5030, 0x5031, 0x5032,
                                    0x5033, 0x5034, 0x5040, 0x5041, 0x5042, 0x5043, 0x5044, 0x5100};
  return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

// 4209 is left out on purpose: it is the code that switches the interface on, so it must get past
// the test in ApplicationEscape that these codes go through.
bool IsApplicationCode(ULONG code) {
  return (code >= 4210 && code <= 4212) || code == 4216 || (code >= 4224 && code <= 4230);
}

// Without a queue (none made for the document) there is nothing to flush.
int FlushImages(RenderPdev* pdev) {
  return pdev->pdl.pendingImages ? Qvpf::FlushPendingImages(pdev->pdl, true) : 0;
}

// The result 0 means supported; callers compare with 0. The 20-byte row starts zeroed and is
// copied out whatever the result, so a caller has to look at the result before it uses the row.
int FunctionSupported(RenderPdev* pdev, WORD function, BYTE* description = nullptr) {
  EscapeDevice device{&pdev->properties, pdev->printer};
  BYTE row[20] = {};
  const int result = IsEscapeFunctionSupported(&device, function, row);
  if (description) std::memcpy(description, row, sizeof row);
  return result;
}

// Replaces a global block with a copy of `size` bytes; 0 bytes frees it.
bool ReplaceGlobal(BYTE** block, const void* data, DWORD size) {
  // The old block goes before the new one is allocated, so a failed allocation leaves the field
  // null rather than the former data, and `data` must not point into the block being replaced.
  if (*block) GlobalFree(*block);
  *block = nullptr;
  if (size == 0) return true;
  *block = static_cast<BYTE*>(GlobalAlloc(GPTR, size));
  if (!*block) return false;
  std::memcpy(*block, data, size);
  return true;
}

// Keeps the pair consistent: the length is 0 whenever the block is null, both after a failed
// allocation and after a replacement by nothing.
bool ReplaceWithLength(BYTE** block, DWORD* length, const void* data, DWORD size) {
  const bool ok = ReplaceGlobal(block, data, size);
  *length = ok ? size : 0;
  return ok;
}

// Narrow text of the input, up to its NUL or its end.
size_t InputTextLength(const void* in, ULONG inSize) {
  // The input need not end in a NUL, so the scan stops at inSize at the latest.
  return in ? strnlen(static_cast<const char*>(in), inSize) : 0;
}

// ---- Public escapes ------------------------------------------------------

LONG SetCopyCount(RenderPdev* pdev, ULONG inSize, const void* in, ULONG outSize, void* out) {
  // The reply is the count in force after the call, in the optional output. When the model gives
  // no maximum for the copies, nothing is changed and the call still answers 1 with the old count.
  if (!in || inSize < 4) return -1;
  if (EscapeProp(pdev, 1333) != 0) return -1;
  LONG count = pdev->copyCount;
  char text[32];
  if (ReadFeatureAttribute(pdev->properties.manager, "Copies", "*MaxValue:", sizeof text, text)) {
    const LONG maximum = std::strtol(text, nullptr, 10);
    // The input is read as signed, so 0xFFFFFFFF becomes -1 and is then raised to 1. With a
    // maximum of 999, a request for 1200 gives 999.
    count = std::min(LONG(Le32(in)), maximum);
    if (count < 1) count = 1;
    const DWORD value = DWORD(count);
    // The record's field is a SHORT, the property takes the full value: a permitted count of 40000
    // is held as 32767 here and as 40000 in property 12.
    pdev->copyCount = SHORT(std::min<LONG>(count, 0x7FFF));
    SetDeviceProperty(12, &pdev->properties, &value);
  }
  if (out && outSize >= 4) Put32(out, DWORD(count));
  return 1;
}

LONG PassThrough(RenderPdev* pdev, ULONG inSize, const void* in) {
  if (EscapeProp(pdev, 1358) == 0) return 0;
  if (!in || inSize <= 1) return -1;
  // Raw data needs an open page to go into, so the page is begun here if no drawing has done it
  // yet.
  if (!(pdev->jobState & kJobLogicalPageOpen) && BeginPageOutput(pdev) != 0) return -1;
  return Qvpf::XlPassThrough(pdev->pdl, static_cast<const uint8_t*>(in), inSize);
}

LONG GetTechnology(const void* in, ULONG outSize, void* out) {
  if (!in) return 0;
  // Five bytes: the four characters and their NUL. A missing input answers 0 without setting an
  // error, a missing or short output sets one.
  if (!out || outSize < 5) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::memcpy(out, "PCL6", 5);
  return 1;
}

// ---- Application interface -------------------------------------------------

LONG InterfaceControl(RenderPdev* pdev, ULONG inSize, const void* in, ULONG outSize, void* out) {
  // The input is a 4-byte size that must be 8, a 16-bit subcode at 4 and a 16-bit argument at 6.
  // The failures are told apart: -1 for a missing buffer, -4 for a wrong size, -3 for a function
  // that is not supported, -2 for an unknown subcode.
  if (!in || inSize < 8) return -1;
  if (Le32(in) != 8) return -4;
  const BYTE* p = static_cast<const BYTE*>(in);
  const WORD sub = Le16(p + 4), argument = Le16(p + 6);
  switch (sub) {
    case 1: Options(pdev).extendedInterface = 1; return 1;
    case 2: Options(pdev).extendedInterface = 0; return 1;
    case 3: {
      if (!out) return -1;
      // The reply is 18 bytes: an output announced as 18 must also hold them.
      if (outSize < 18 || (Le32(out) != 18 && outSize != 18)) return -4;
      BYTE row[20];
      if (FunctionSupported(pdev, argument, row) != 0) return -3;
      // Bytes 2 and 3 of the row go to offset 4 and its last 12 bytes to offset 6, which ends the
      // reply at 18. The first four bytes of the output stay as the caller set them.
      BYTE* o = static_cast<BYTE*>(out);
      std::memcpy(o + 4, row + 2, 2);
      std::memcpy(o + 6, row + 8, 12);
      return 1;
    }
    case 25989:
      if (!out || outSize < 4) return -1;
      Put32(out, kQvpe);
      return 1;
    default: return -2;
  }
}

// The image escape's block starts with its header: {block size (0: the
// input's), offset of the image record, offset of the clip, offset of this
// piece in the JPEG data, total JPEG size, 16-bit piece length, 16-bit
// rotation, transfer id (0 for a new transfer)}; offsets count from the
// block's start.
constexpr DWORD kImageHeaderSize = 28;

// Draws one piece of a JPEG that may arrive over several calls. The result is the transfer id,
// which the caller sends back with the next piece; 0 or a negative value means that nothing was
// accepted or that drawing failed.
LONG DrawJpegEscape(RenderPdev* pdev, ULONG inSize, const void* in) {
  if (EscapeProp(pdev, 1333) != 0) return 0;
  if (!in || inSize < kImageHeaderSize) return -1;
  const BYTE* block = static_cast<const BYTE*>(in);
  DWORD size = Le32(block);
  // A stated size may be smaller than the input but not larger; the offsets below are checked
  // against it, not against inSize.
  if (size == 0) size = inSize;
  if (size < kImageHeaderSize || size > inSize) return -1;
  const DWORD recordAt = Le32(block + 4);
  // 29 bytes are needed because the byte at offset 28 of the record is read next. The test
  // recordAt > size comes first, so the subtraction cannot wrap.
  if (recordAt < kImageHeaderSize || recordAt > size || size - recordAt < 29) return -1;
  // 0xCC is the raster operation byte of SRCCOPY (0x00CC0020).
  if (block[recordAt + 28] != 0xCC) return 0;  // only SRCCOPY is drawn
  const DWORD offset = Le32(block + 12), total = Le32(block + 16), length = Le16(block + 20);
  // A new image while one waits for its data: the waiting one was abandoned.
  if (offset == 0 && Le32(block + 24) == 0 && Qvpf::CloseAbandonedEscapeJpeg(pdev->pdl) != 0) return -1;
  // Forgets a transfer that stopped before its last piece. Otherwise NextImageTransfer would
  // compare the new image's id 0 with the old transfer's id and refuse the first piece.
  if (!pdev->pdl.job.jpegOpen && offset == 0 && Le32(block + 24) == 0) Options(pdev).currentTransfer = 0;
  // Clears the flag on every way out of the function, including the early returns below; the
  // initializer sets it and binds the reference in one go.
  struct InEscape {
    bool& flag;
    ~InEscape() { flag = false; }
  } inEscape{pdev->pdl.job.jpegEscapeCall = true};
  // The page is started before the piece is counted, so a failure here leaves the transfer's
  // received size as it was.
  if (EnsurePageStarted(pdev) != 0) return -1;
  const WORD id = NextImageTransfer(pdev, total, offset, length, Le32(block + 24));
  if (id == 0) return -4;
  // Images still in the queue were drawn earlier and have to reach the output before this one.
  if (FlushImages(pdev) != 0) return -1;
  // Must follow NextImageTransfer, which resets currentTransfer to 0 on the last piece: a value
  // other than 0 here means that more data is to come.
  pdev->pdl.job.jpegMoreData = Options(pdev).currentTransfer != 0;
  const int32_t drawn = Qvpf::DrawEscapeJpegImage(pdev->pdl, block, block, size);
  if (drawn != 0) return drawn;
  if ((pdev->jobState & kJobDocSheetOpen) == kJobDocSheetOpen && pdev->drawnPageCounters[0] == 0)
    pdev->drawnPageCounters[0] = 2;
  pdev->drawnPageCounters[1] = 0;
  return id;
}

// Codes 4609 and 4610 switch job control on and off and are refused with -6 once the document has
// started. The mode codes 4611 to 4613 need job control on, but may also come after the start.
LONG JobControl(RenderPdev* pdev, ULONG inSize, const void* in) {
  if (!in || inSize < 2) return -1;
  const WORD code = Le16(in);
  JobOptions& o = Options(pdev);
  const bool started = (pdev->flags & kPdevDocumentStarted) != 0;
  switch (code) {
    case 4609:
      if (started) return -6;
      o.jobControl = 1;
      // Switching on starts from mode 0, so a mode left by an earlier use does not carry over.
      o.overrides[kJobControlMode] = 0;
      return 1;
    case 4610:
      if (started) return -6;
      o.jobControl = 0;
      return 1;
    case 4611: case 4612: case 4613:
      if (!o.jobControl) return -6;
      // 4611 gives mode 1, 4612 gives mode 2 and 4613 gives mode 0.
      o.overrides[kJobControlMode] = SHORT(code == 4611 ? 1 : code == 4612 ? 2 : 0);
      return 1;
    default: return -3;
  }
}

bool IsPagesPerSheet(LONG v) { return v == 1 || v == 2 || v == 4 || v == 8 || v == 9 || v == 16 || v == 32; }

// Queries read the device properties as they are now; the setters only note an override, which has
// no effect on the properties until ApplyExtendedApiSettings runs. An override of -1 means that
// the setting is left alone.
LONG JobSetting(RenderPdev* pdev, ULONG inSize, const void* in, ULONG outSize, void* out) {
  if (!in || inSize < 8) return -1;
  if (Le32(in) != 8) return -4;
  const BYTE* p = static_cast<const BYTE*>(in);
  const WORD item = Le16(p + 4), value = Le16(p + 6);
  SHORT* ov = Options(pdev).overrides;
  const bool query = item == 4865 || item == 4867;
  // Checked before the switch, so the two query cases can write their 16-bit reply without a test
  // of their own.
  if (query && (!out || outSize < 2)) return -4;
  switch (item) {
    case 4865: {
      const LONG duplex = EscapeProp(pdev, 16);
      if (duplex < 1 || duplex > 3) return -1;
      // The reply uses the same codes that item 4866 takes: a duplex property of 2 is reported as
      // 4882.
      Put16(out, WORD(4880 + duplex));
      return 1;
    }
    case 4866:
      if (value == 4881) {
        ov[kOverrideDuplex] = 1;
      } else if (value == 4882 || value == 4883) {
        // Two-sided values need the DM_DUPLEX bit in property 6; one-sided (4881) and withdrawing
        // the override (4884) do not.
        if (!(DWORD(EscapeProp(pdev, 6)) & DM_DUPLEX)) return -6;
        ov[kOverrideDuplex] = SHORT(value - 4880);
      } else if (value == 4884) {
        ov[kOverrideDuplex] = -1;
      } else {
        return -5;
      }
      return 1;
    case 4867: {
      // With property 321 set, the answer is 0 pages per sheet whatever property 295 holds.
      if (EscapeProp(pdev, 321) != 0) {
        Put16(out, 0);
        return 1;
      }
      const LONG pages = EscapeProp(pdev, 295);
      if (!IsPagesPerSheet(pages)) return -1;
      Put16(out, WORD(pages));
      return 1;
    }
    case 4868:
      if (!IsCustomizableSetting(pdev, 295)) return -5;
      // 0 withdraws the N-up request: all five overrides that a value sets go back to -1 together,
      // so none of them is applied without the others.
      if (value == 0) {
        for (int i : {kOverrideNup, kOverridePageOrder, kOverrideNupOrientation, kOverride321, kOverride296})
          ov[i] = -1;
        return 1;
      }
      if (!IsPagesPerSheet(value)) return -5;
      ov[kOverrideNup] = SHORT(value);
      // The page order follows from the count: 1 page gives 0, 2 pages give 1, and 4 or more give
      // 3.
      ov[kOverridePageOrder] = SHORT(value == 1 ? 0 : value == 2 ? 1 : 3);
      ov[kOverrideNupOrientation] = 1;
      ov[kOverride321] = -1;
      ov[kOverride296] = 0;
      return 1;
    default: return -3;
  }
}

// The input is a 4-byte length and then that many bytes. Length 0 frees the block and succeeds;
// lengths 1 to 3 free it too but answer -1; above 0xFFFC the answer is -4 and the block stays.
LONG ReplaceBlockB(RenderPdev* pdev, ULONG inSize, const void* in) {
  if (!in || inSize < 4) return -1;
  const DWORD n = Le32(in);
  if (n > 0xFFFC) return -4;
  // inSize is at least 4 here, so the subtraction cannot wrap: an input of 10 bytes may announce 6
  // bytes of data, not 7.
  if (n > inSize - 4) return -1;  // the bytes must be in the input
  const BYTE* data = static_cast<const BYTE*>(in) + 4;
  if (n >= 1 && n <= 3) {
    ReplaceWithLength(&pdev->dataBlockB, &pdev->dataBlockBLength, nullptr, 0);
    return -1;
  }
  // Data of the same length is written in place, which cannot fail for want of memory and keeps
  // the block's address.
  if (n != 0 && pdev->dataBlockB && pdev->dataBlockBLength == n) {
    std::memcpy(pdev->dataBlockB, data, n);
    return 1;
  }
  return ReplaceWithLength(&pdev->dataBlockB, &pdev->dataBlockBLength, data, n) ? 1 : -1;
}

// The field size of an account text: "*MaxLength:" + 1 within 1..limit,
// else the fallback.
DWORD AccountFieldSize(RenderPdev* pdev, const char* option, DWORD limit, DWORD fallback) {
  DWORD n = 0;
  // The added 1 is the room for the NUL: a limit of 64 gives at most 65, which is the capacity the
  // callers pass for those fields.
  if (ReadPjlInfoMaxLength(pdev->properties.manager, option, &n) && n >= 1 && n <= limit) return n + 1;
  return fallback;
}

// A setting that cannot be read counts as not a printer, which gives the callers the longer of
// their two fallback sizes.
bool DeviceTypeIsPrinter(RenderPdev* pdev) {
  char type[32];
  return ReadSettingString(pdev->properties.manager, "pfsst_DeviceType", sizeof type, type) &&
         std::strcmp(type, "Printer") == 0;
}

// Puts one text into the account block and marks it present in the block's leading 16-bit mask.
// The bit is set for an empty text as well.
void StoreAccountText(RenderPdev* pdev, DWORD at, DWORD capacity, DWORD fieldSize, WORD bit, const char* text,
                      size_t length) {
  BYTE* field = Account(pdev) + at;
  const size_t size = std::min<DWORD>(fieldSize, capacity);
  // The whole capacity is cleared, not just the field size, so nothing of a longer earlier text
  // remains and the copy, at most size - 1 bytes, always ends in a NUL. A field size of 33 keeps
  // 32 characters.
  std::memset(field, 0, capacity);
  std::memcpy(field, text, std::min(length, size - 1));
  Put16(Account(pdev), WORD(Le16(Account(pdev)) | bit));
}

LONG AccountText(RenderPdev* pdev, ULONG code, ULONG inSize, const void* in) {
  if (!in || inSize == 0) return -1;
  const char* text = static_cast<const char*>(in);
  const size_t length = InputTextLength(in, inSize);
  switch (code) {
    case 4224:
      // The user name is the one text that may not be empty; the other codes take an empty one and
      // store a cleared field.
      if (length == 0) return -1;
      StoreAccountText(pdev, kAccountUserNameAt, 65, AccountFieldSize(pdev, "JOAU", 64, 33), kAccountUserName, text,
                       length);
      return 1;
    case 4225:
      StoreAccountText(pdev, kAccountDepartmentAt, 65, AccountFieldSize(pdev, "DAID", 64, 33), kAccountDepartment,
                       text, length);
      return 1;
    case 4226:
    case 4228: {
      // The first 12 characters scramble into 16 Base64 characters, made in
      // a buffer of their own: without it nothing is stored.
      constexpr int kClearRoom = 12, kTextRoom = 16;
      const int clearLength = int(std::min<size_t>(length, kClearRoom));
      BYTE* buffer = static_cast<BYTE*>(GlobalAlloc(GPTR, kClearRoom + kTextRoom));
      if (!buffer) return -1;
      char* stored = reinterpret_cast<char*>(buffer + kClearRoom);
      int xorLength = 0, storedLength = 0;
      // An empty text skips the scrambling and stores an empty field, since storedLength is still
      // 0. Otherwise both steps must succeed before the account block is touched.
      const bool made =
          clearLength == 0 ||
          (Qvpf::ScrambleXor(reinterpret_cast<const BYTE*>(text), clearLength, buffer, &xorLength, kClearRoom) == 0 &&
           Qvpf::Base64Encode(buffer, xorLength, stored, &storedLength, kTextRoom) == 0);
      if (made) {
        const bool owner = code == 4226;
        // 17 is the 16 encoded characters and the NUL.
        StoreAccountText(pdev, owner ? kAccountOwnerPasswordAt : kAccountPasswordAt, 65, 17,
                         owner ? kAccountOwnerPassword : kAccountPassword, stored, size_t(storedLength));
      }
      GlobalFree(buffer);
      return made ? 1 : -1;
    }
    case 4227:
      // Without a usable maximum from the model, 8 characters are kept for a device of type
      // Printer and 24 for others.
      StoreAccountText(pdev, kAccountIdAt, 65, AccountFieldSize(pdev, "ACID", 64, DeviceTypeIsPrinter(pdev) ? 9 : 25),
                       kAccountId, text, length);
      return 1;
    case 4229:
      StoreAccountText(pdev, kAccountLongUserNameAt, 261, AccountFieldSize(pdev, "LUNA", 260, 256),
                       kAccountLongUserName, text, length);
      return 1;
    case 4230:
      StoreAccountText(pdev, kAccountNameAt, 261,
                       AccountFieldSize(pdev, "ACNA", 260, DeviceTypeIsPrinter(pdev) ? 13 : 65), kAccountName, text,
                       length);
      return 1;
    default: return 0;
  }
}

// Both gates answer 0, the same as for an unknown code: the interface has to be on, and the model
// must support the function.
LONG ApplicationEscape(RenderPdev* pdev, ULONG code, ULONG inSize, const void* in, ULONG outSize, void* out) {
  if (!Options(pdev).extendedInterface) return 0;
  // The function number runs parallel to the escape code: 4210 asks for 4354, 4211 for 4355 and
  // 4230 for 4374.
  if (FunctionSupported(pdev, WORD(4353 + (code - 4209))) != 0) return 0;
  switch (code) {
    case 4210: return DrawJpegEscape(pdev, inSize, in);
    case 4211: return JobControl(pdev, inSize, in);
    case 4212: return JobSetting(pdev, inSize, in, outSize, out);
    case 4216: return ReplaceBlockB(pdev, inSize, in);
    default: return AccountText(pdev, code, inSize, in);
  }
}

// ---- Private escapes -----------------------------------------------------

struct AnnotationItem {
  // Offset and byte size of one text item within the annotation block.
  DWORD at, size;
};
// The first item starts at 16, after the 4-byte header and footer flag and six 16-bit settings (4
// + 6 * 2). The page number at 732 lies between the third and the fourth item.
constexpr AnnotationItem kAnnotationItems[5] = {{16, kAnnotationItemSize[0]},
                                                {144, kAnnotationItemSize[1]},
                                                {210, kAnnotationItemSize[2]},
                                                {734, kAnnotationItemSize[3]},
                                                {756, kAnnotationItemSize[4]}};
// The header and footer setting of each item: user name, user identifier,
// document name, date, time.
constexpr int kAnnotationSetting[5] = {0, 1, 2, 4, 5};

// The job owner's name from the account settings, where the description
// asks for it in place of the handler's user name; empty otherwise.
std::u16string JobOwnerName(RenderPdev* pdev) {
  if (!pdev->description) return {};
  char jba[16];
  const bool capability = ReadGpdKeywordValue(pdev->properties.manager, "*CapSupport_JBA:", sizeof jba, jba) &&
                          std::strcmp(jba, "True") == 0;
  const LONG selector = EscapeProp(pdev, 5163);
  WORD property = 0;
  if (capability) {
    // Properties 5165 and 5164 decide first, by the selector, and lead to 5174. If the one asked
    // is 0, the value 7 in 5178 or 5127 picks 5150 or 5121: with selector 0, 5164 at 0 and 5127 at
    // 7, the name comes from 5121.
    if (selector != 0 ? EscapeProp(pdev, 5165) != 0 : EscapeProp(pdev, 5164) != 0)
      property = 5174;
    else if (EscapeProp(pdev, selector != 0 ? 5178 : 5127) == 7)
      property = selector != 0 ? 5150 : 5121;
  } else if (EscapeProp(pdev, selector != 0 ? 5178 : 5127) == 7) {
    property = selector != 0 ? 5150 : 5121;
  }
  if (!property) return {};
  // The integer result carries a pointer to the text. It is copied into a string at once, so the
  // caller does not depend on the property's storage.
  const auto* text = reinterpret_cast<const WCHAR*>(
      static_cast<ULONG_PTR>(GetDevicePropertyTyped(&pdev->properties, property, 6)));
  return text ? std::u16string(text) : std::u16string();
}

// The number of the page being drawn, from 1: the handler's number when it
// gave one, else the pages (the sheet sides of an N-up job) ended so far and
// this one.
WORD CurrentPageNumber(const RenderPdev* pdev) {
  if (pdev->pageNumber) return pdev->pageNumber;
  // An N-up sheet carries one header and footer: its number is the sheet
  // side's, the page counter's, not that of the application's pages.
  const JobSettingsSnapshot& j = pdev->jobSettings;
  // With 4 pages per sheet and 6 pages ended, one side is complete: the number is 1 + 1 = 2, not
  // 7. A booklet counts by logical pages even though its sheets carry several.
  const bool nupSheet = j.pagesPerSheet > 1 && !j.bookletMode;
  const DWORD next = DWORD(nupSheet ? pdev->pageState.sideCounter : pdev->pageState.logicalCounter) + 1;
  // The field is 16 bits wide; past 65535 the number stays there instead of wrapping to 0.
  return WORD(next > 0xFFFF ? 0xFFFF : next);
}

LONG ReadAnnotation(RenderPdev* pdev, ULONG outSize, void* out) {
  if (!out || outSize != kAnnotationSize) return -1;
  BYTE* o = static_cast<BYTE*>(out);
  std::memset(o, 0, kAnnotationSize);
  EscapeState& e = pdev->escapes;
  const JobSettingsSnapshot& j = pdev->jobSettings;
  // Before any annotation has been stored the answer is -1, yet the output is already zeroed and
  // carries the side counter in the page number's place.
  if (!e.annotationMade) {
    Put16(o + 732, pdev->pageState.sideCounter);
    return -1;
  }
  Put32(o, j.headerFooter);
  for (int i = 0; i < 6; ++i) Put16(o + 4 + 2 * i, WORD(j.headerFooterValues[i]));
  for (int i = 0; i < 5; ++i) {
    const AnnotationItem& item = kAnnotationItems[i];
    // The date and the time are the fifth and sixth settings: the page
    // number, the fourth, has no text item.
    if (!e.annotation[i] || j.headerFooterValues[kAnnotationSetting[i]] == -1) continue;  // first word stays 0
    // The document name comes from the record rather than from the stored item, so a name set
    // later through 0x5023 is the one returned.
    if (i == 2) {
      std::memcpy(o + item.at, pdev->documentName, sizeof pdev->documentName);
      Put16(o + 730, 0);
    } else {
      std::memcpy(o + item.at, e.annotation[i], item.size);
    }
  }
  Put16(o + 732, CurrentPageNumber(pdev));
  return 1;
}

// The counterpart of ReadAnnotation, with the same block layout. The five item buffers are made at
// the first call and reused after that.
LONG StoreAnnotation(RenderPdev* pdev, ULONG inSize, const void* in) {
  if (!in || inSize != kAnnotationSize) return -1;
  if (Locked(pdev)) return 1;
  EscapeState& e = pdev->escapes;
  const BYTE* p = static_cast<const BYTE*>(in);
  // All five buffers must exist before anything is copied or annotationMade is set. If one cannot
  // be allocated, those already made stay in the record for the next attempt or for
  // FreeOwnedBlocks.
  for (int i = 0; i < 5; ++i) {
    const AnnotationItem& item = kAnnotationItems[i];
    if (!e.annotation[i]) {
      e.annotation[i] = static_cast<BYTE*>(GlobalAlloc(GPTR, item.size));
      if (!e.annotation[i]) return -1;
    }
  }
  e.annotationMade = 1;
  for (int i = 0; i < 5; ++i) {
    const AnnotationItem& item = kAnnotationItems[i];
    // An item whose first character is 0 is taken as not given and keeps the text held so far.
    if (Le16(p + item.at) != 0) std::memcpy(e.annotation[i], p + item.at, item.size);
  }
  const std::u16string owner = JobOwnerName(pdev);
  if (!owner.empty()) {
    // Done after the copy so that the account's owner name wins over the caller's. The item is 66
    // bytes, 33 characters: at most 32 are copied and the last stays 0.
    std::memset(e.annotation[1], 0, 66);
    std::memcpy(e.annotation[1], owner.data(), std::min<size_t>(owner.size(), 32) * sizeof(WCHAR));
  }
  return 1;
}

// The input is a count n, an entry size s, 12 further bytes, n entries of s bytes, then n pairs of
// 8 bytes. With n = 3 and s = 16 the data is 3 * (16 + 8) = 72 bytes, so the input needs 92 and
// the stored table takes 104.
LONG ReplacePageRanges(RenderPdev* pdev, ULONG inSize, const void* in) {
  if (!in || inSize < 20) return -1;
  const BYTE* p = static_cast<const BYTE*>(in);
  const ULONGLONG n = Le32(p), s = Le32(p + 4);
  const ULONGLONG data = n * (s + 8);  // both below 2^32: no overflow in 64 bits
  if (data > inSize - 20 || data + 32 > 0xFFFFFFFFull) return -1;
  if (Locked(pdev)) return 1;
  EscapeState& e = pdev->escapes;
  if (e.pageRanges) GlobalFree(e.pageRanges);
  // Pointer and size are reset before the allocation, so a failure leaves no table rather than a
  // pointer to freed memory.
  e.pageRanges = nullptr;
  e.pageRangesSize = 0;
  auto* table = static_cast<BYTE*>(GlobalAlloc(GPTR, SIZE_T(data + 32)));
  if (!table) return -1;
  Put32(table, DWORD(n));
  Put32(table + 4, DWORD(s));
  Put32(table + 8, 32);                      // the entries
  // The two offsets count from the table's start. In the example of n = 3 and s = 16 the pairs
  // begin at 32 + 48 = 80. Bytes 28 to 31 of the head stay 0 from GPTR.
  Put32(table + 12, DWORD(32 + n * s));      // the n 8-byte pairs
  std::memcpy(table + 16, p + 8, 12);
  std::memcpy(table + 32, p + 20, SIZE_T(data));
  e.pageRanges = table;
  e.pageRangesSize = DWORD(data + 32);
  return 1;
}

// Meant for two calls: selector 0 returns the length, so the caller can size a buffer, and
// selector 1 copies the block. An empty block copies nothing and still answers 1.
LONG BlockQuery(ULONG inSize, const void* in, ULONG outSize, void* out, const BYTE* block, DWORD length) {
  if (!in || inSize < 2 || !out) return -1;
  const WORD selector = Le16(in);
  if (selector == 0) {
    if (outSize < 4) return -1;
    Put32(out, length);
    return 1;
  }
  if (selector == 1) {
    if (outSize < length || (length && !block)) return -1;
    if (length) std::memcpy(out, block, length);
    return 1;
  }
  return -1;
}

// The old value is written out before the new one is taken, so a caller can read, change and later
// put back the flag in single calls. Any input other than 1 clears it; without input the flag is
// only read.
LONG FlagEscape(ULONG inSize, const void* in, ULONG outSize, void* out, DWORD* flag) {
  if (out && outSize >= 4) Put32(out, *flag);
  if (in && inSize >= 4) *flag = Le32(in) == 1 ? 1 : 0;
  return 1;
}

LONG PaperRegion(RenderPdev* pdev, ULONG inSize, const void* in) {
  if (!in || inSize < 1) return -1;
  const BYTE region = *static_cast<const BYTE*>(in);
  if (region != 1 && region != 2) return -1;
  // The region is recorded even when no paper has been computed yet; the paper is worked out again
  // only if it already exists and the region is 1.
  SetRegionPaperKind(region);
  // No keyword backs the capability that would read the current region, so
  // it counts as 2.
  constexpr int kCurrentRegion = 2;
  if (pdev->physicalPaper.computed && region != kCurrentRegion)
    return SetPaperFromDefaultSize(pdev, &pdev->physicalPaper) ? 1 : -1;
  return 1;
}

// The input is a paper number and four 16-bit margins in the order left, right, top, bottom. If
// the record holds the user's margins for that same paper number, those are used and the input's
// four values are ignored.
LONG Margins(RenderPdev* pdev, ULONG inSize, const void* in) {
  if (!in || inSize != 10) return -1;
  const BYTE* p = static_cast<const BYTE*>(in);
  EscapeState& e = pdev->escapes;
  e.marginPaper = Le16(p);
  if (pdev->userMarginsFilled && pdev->userMargins.publicNumber == e.marginPaper) {
    const MarginsRecord& m = pdev->userMargins;
    e.margins[0] = m.left, e.margins[1] = m.right, e.margins[2] = m.top, e.margins[3] = m.bottom;
  } else {
    for (int i = 0; i < 4; ++i) e.margins[i] = Le16(p + 2 + 2 * i);
  }
  // BuildOverlayPageRecord takes margins into account only after this is set.
  e.marginsSet = 1;
  return 1;
}

// The whole sheet as the page the overlay is drawn on, turned as the
// document's pages are: a landscape document's watermark lies across the
// sheet as on a landscape page.
int PlaceSheetOverlay(RenderPdev* pdev) {
  if (!(pdev->jobState & kJobLogicalPageOpen) && BeginPageOutput(pdev) != 0) return -1;
  // Queued images go out before the transform changes, so they are placed by the page's transform
  // and not by the overlay's.
  if (FlushImages(pdev) != 0) return -1;
  Qvpf::ImpositionDevice view;
  GetSideImposition(pdev, &view);
  Qvpf::Matrix2x3 m;
  if (Qvpf::ComputeSheetOverlayMatrix(view, &m) != 0) return -1;
  const bool spooled = (pdev->jobState2 & kJobPagesSpooled) != 0;
  // When pages are spooled the transform has to go into the spool with the page's other output;
  // otherwise it is written directly.
  if (spooled ? SpoolPageTransform(pdev, m) != 0 : Qvpf::SetPageTransform(pdev->pdl, m) != 0) return -1;
  return Qvpf::XlSetClipToPage(pdev->pdl) != 0 ? -1 : 0;
}

// Input 1 enters the watermark layer, any other value leaves it. The optional output tells whether
// an overlay was being drawn before the call. What entering changes (clip, transform) is noted in
// the escape state, so that leaving can undo exactly that.
LONG EnterWatermark(RenderPdev* pdev, ULONG inSize, const void* in, ULONG outSize, void* out) {
  if (!in || inSize < 4) return -1;
  if (out && outSize >= 4) Put32(out, DWORD(IsOverlayDrawing(pdev)));
  EscapeState& e = pdev->escapes;
  if (Le32(in) == 1) {
    const JobSettingsSnapshot& j = pdev->jobSettings;
    const bool booklet = j.bookletMode != 0, nup = j.pagesPerSheet > 1;
    // In these cases the page shares its sheet with others, so the watermark is clipped to the
    // logical page's size, given in tenths of a millimetre and converted to device units. The
    // transform saved here is also what EnterHeaderFooter puts back for a booklet.
    if ((booklet && j.frontWatermark && j.bookletHeaderFooter) || ((booklet || nup) && j.backWatermark)) {
      e.savedTransform = pdev->pdl.transform.last;
      e.transformSaved = 1;
      const Qvpf::PaperGeometry& page = pdev->pageLayout.logical;
      const int32_t rect[4] = {0, 0, Qvpf::TenthMmToDevice(page.width, pdev->pageLayout.resolutionX),
                               Qvpf::TenthMmToDevice(page.height, pdev->pageLayout.resolutionY)};
      if (Qvpf::XlSetClipToPage(pdev->pdl) != 0 || Qvpf::XlSetClipRectangle(pdev->pdl, rect) != 0) return -1;
      e.watermarkClipped = 1;
    }
    if (SetOverlayLayer(pdev, TRUE, FALSE) != 0) return -1;
    // The sheet's one watermark in front of an N-up sheet (it comes at the
    // sheet's last page) lies on the sheet, not in that page's cell.
    if (!booklet && nup && j.frontWatermark && !e.sheetWatermarkPlaced) {
      // The transform is saved and the flag set before placing: if placing fails, leaving still
      // restores the page's transform, and a second enter does not save the sheet's transform over
      // it.
      e.transformBeforeSheetWatermark = pdev->pdl.transform.last;
      e.sheetWatermarkPlaced = 1;
      if (PlaceSheetOverlay(pdev) != 0) return -1;
    }
    return 1;
  }
  // The clip and transform are restored even when the layer change fails; the failure is kept in
  // the result.
  int result = SetOverlayLayer(pdev, FALSE, FALSE) == 0 ? 1 : -1;
  if (e.watermarkClipped) {
    // The cell's clip was the watermark's: the next drawing (the next
    // logical page's, in another cell) starts from the whole page again.
    e.watermarkClipped = 0;
    pdev->pdl.clip.kind = Qvpf::kClipResetPending;
  }
  if (e.sheetWatermarkPlaced) {
    // What follows on the page (its header and footer) is the page's again.
    e.sheetWatermarkPlaced = 0;
    const Qvpf::Matrix2x3& m = e.transformBeforeSheetWatermark;
    const bool spooled = (pdev->jobState2 & kJobPagesSpooled) != 0;
    if (spooled ? SpoolPageTransform(pdev, m) != 0 : Qvpf::SetPageTransform(pdev->pdl, m) != 0) result = -1;
  }
  return result;
}

LONG EnterHeaderFooter(RenderPdev* pdev, ULONG inSize, const void* in, ULONG outSize, void* out) {
  if (!in || inSize < 4) return -1;
  EscapeState& e = pdev->escapes;
  if (out && outSize >= 4) Put32(out, (pdev->overlayLayers & kHeaderFooterLayer) ? 1 : 0);
  if (Le32(in) == 1) {
    const JobSettingsSnapshot& j = pdev->jobSettings;
    // For a booklet with a front watermark, the transform that EnterWatermark saved is put back
    // first, since placing the watermark has moved it.
    if (j.bookletMode && j.bookletHeaderFooter && j.frontWatermark && e.transformSaved &&
        SpoolPageTransform(pdev, e.savedTransform) != 0)
      return -1;
    // Entering this layer leaves the watermark layer in the same call.
    return SetOverlayLayer(pdev, FALSE, TRUE) == 0 ? 1 : -1;
  }
  return SetOverlayLayer(pdev, FALSE, FALSE) == 0 ? 1 : -1;
}

LONG PlaceOverlay(RenderPdev* pdev, ULONG inSize, const void* in) {
  // An input of the wrong size is answered with 1 and nothing is placed.
  if (!in || inSize != 8) return 1;
  if (!(pdev->jobState & kJobLogicalPageOpen) && BeginPageOutput(pdev) != 0) return -1;
  if (FlushImages(pdev) != 0) return -1;
  Qvpf::ImpositionDevice view;
  GetSideImposition(pdev, &view);
  Qvpf::Matrix2x3 m;
  const BYTE* p = static_cast<const BYTE*>(in);
  // The two input values are signed, hence the LONG casts.
  if (Qvpf::ComputeOverlayMatrix(view, &m, LONG(Le32(p)), LONG(Le32(p + 4)), Qvpf::IsPageSideFlipped(view)) != 0)
    return -1;
  const JobSettingsSnapshot& j = pdev->jobSettings;
  const bool spooled = (pdev->jobState2 & kJobPagesSpooled) || (j.bookletMode && j.bookletHeaderFooter);
  // A watermark in front of a booklet page stays on the page's half: the
  // page's own placement and a clip to its size come before the overlay,
  // which is then not followed by a reset to the page (it would drop that
  // clip).
  const bool onBookletHalf = j.bookletMode && j.frontWatermark && (pdev->overlayLayers & kWatermarkLayer);
  if (onBookletHalf) {
    const Qvpf::PaperGeometry& page = pdev->pageLayout.logical;
    const int32_t rect[4] = {0, 0, Qvpf::TenthMmToDevice(page.width, pdev->pageLayout.resolutionX),
                             Qvpf::TenthMmToDevice(page.height, pdev->pageLayout.resolutionY)};
    if (SetLogicalPageTransform(pdev) != 0 || Qvpf::XlSetClipToPage(pdev->pdl) != 0 ||
        Qvpf::XlSetClipRectangle(pdev->pdl, rect) != 0)
      return -1;
  }
  if (spooled ? SpoolPageTransform(pdev, m) != 0 : Qvpf::SetPageTransform(pdev->pdl, m) != 0) return -1;
  // The clip is also left as it is for a booklet with header or footer and a front watermark,
  // where EnterWatermark has set a clip that a reset would remove.
  if (!onBookletHalf && !(j.bookletMode && j.bookletHeaderFooter && j.frontWatermark) &&
      Qvpf::XlSetClipToPage(pdev->pdl) != 0)
    return -1;
  return 1;
}

// Many blocks must match their size exactly, so that a caller built for another layout is refused
// with -1. Codes that store job data and find it locked answer 1 without storing: the caller
// cannot tell this from a stored block.
LONG PrivateEscape(RenderPdev* pdev, ULONG code, ULONG inSize, const void* in, ULONG outSize, void* out) {
  EscapeState& e = pdev->escapes;
  JobOptions& o = Options(pdev);
  const bool started = (pdev->flags & kPdevDocumentStarted) != 0;
  switch (code) {
    case 0x5001: {
      if (!out || outSize != 44) return -1;
      // Fewer than 4 input bytes count as no flag at all, which is treated as not being at the end
      // of the document.
      return BuildOverlayPageRecord(pdev, in && inSize >= 4, in && inSize >= 4 ? Le32(in) : 0,
                                    static_cast<BYTE*>(out));
    }
    case 0x5002:
      if (!out || outSize != kSettingsBlockSize) return -1;
      std::memcpy(out, pdev->settingsBlock, kSettingsBlockSize);
      return 1;
    case 0x5003: return EnterWatermark(pdev, inSize, in, outSize, out);
    case 0x5004: return PlaceOverlay(pdev, inSize, in);
    case 0x5005:
      if (!in || inSize != kSettingsBlockSize) return -1;
      if (!Locked(pdev)) std::memcpy(pdev->settingsBlock, in, kSettingsBlockSize);
      return 1;
    case 0x5006: return ReadAnnotation(pdev, outSize, out);
    case 0x5007: return StoreAnnotation(pdev, inSize, in);
    case 0x5008: return EnterHeaderFooter(pdev, inSize, in, outSize, out);
    case 0x5009:
      if (!out || outSize < 4) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      Put32(out, pdev->directFax);
      return 1;
    case 0x500A:
      if (!out || outSize < 4) return -1;
      Put32(out, pdev->pageState.sideCounter);
      return 1;
    case 0x500B:
      if (!in || inSize != kJobDataBlockSize || !pdev->jobData) return -1;
      if (!Locked(pdev)) std::memcpy(pdev->jobData, in, kJobDataBlockSize);
      return 1;
    case 0x500C:
      if (!out || outSize != kJobDataBlockSize || !pdev->jobData) return -1;
      std::memcpy(out, pdev->jobData, kJobDataBlockSize);
      return 1;
    case 0x500D:
      if (!out || outSize < 4) return -1;
      Put32(out, CurrentPageNumber(pdev));
      return 1;
    case 0x5010: return Margins(pdev, inSize, in);
    case 0x5020: pdev->jobOptionsMarked = 1; return 1;
    case 0x5021: {
      if (!in || inSize < 2) return -1;
      const WORD v = Le16(in);
      if (v == 0) {
        // The lock takes hold before the document starts or once job output has begun. In between,
        // the request is ignored and still answers 1.
        if (!started || (pdev->jobState & kJobOutputBegun)) e.jobDataFlags |= kJobDataLocked;
      } else if (v == 1) {
        // Value 1 lifts the lock and notes the release in a bit of its own; other values change
        // nothing.
        e.jobDataFlags = WORD((e.jobDataFlags & ~kJobDataLocked) | kJobDataReleased);
      }
      return 1;
    }
    case 0x5023: {
      if (!in || inSize < 2) return -1;
      if (Locked(pdev)) return 1;
      const auto* text = static_cast<const WCHAR*>(in);
      size_t n = 0;
      // The text need not be terminated: at most 259 characters are taken, fewer if the input ends
      // earlier, and the cleared field supplies the NUL.
      const size_t limit = std::min<size_t>(inSize / sizeof(WCHAR), 259);
      while (n < limit && text[n]) ++n;
      std::memset(pdev->documentName, 0, sizeof pdev->documentName);
      std::memcpy(pdev->documentName, text, n * sizeof(WCHAR));
      e.documentNameBytes = 0;
      return 1;
    }
    case 0x5024:
      if (!in) return 0;
      if (inSize == 0) return -1;
      if (Locked(pdev)) return 1;
      return LoadFaxSendList(pdev, inSize, static_cast<const BYTE*>(in)) == 0 ? 1 : -1;
    case 0x5025: return ReplacePageRanges(pdev, inSize, in);
    // 0x5028 and 0x5029 share one 12-byte layout, so the output of the first can be handed back to
    // the second to restore the interface state. Bytes 10 and 11 are 0.
    case 0x5028:
      if (!out || outSize != 12) return -1;
      std::memset(out, 0, 12);
      Put32(out, o.extendedInterface);
      Put32(static_cast<BYTE*>(out) + 4, o.jobControl);
      Put16(static_cast<BYTE*>(out) + 8, WORD(o.overrides[kJobControlMode]));
      return 1;
    case 0x5029:
      if (!in || inSize != 12) return -1;
      o.extendedInterface = Le32(in);
      o.jobControl = Le32(static_cast<const BYTE*>(in) + 4);
      o.overrides[kJobControlMode] = SHORT(Le16(static_cast<const BYTE*>(in) + 8));
      return 1;
    case 0x502A:
      if (!out || outSize != 4) return -1;
      // Answers 1 when exactly one of the two holds: the options are marked, or the document has
      // started.
      Put32(out, pdev->jobOptionsMarked ? (started ? 0 : 1) : (started ? 1 : 0));
      return 1;
    case 0x502B:
      if (!in || inSize != 4) return -1;
      pdev->value32 = Le32(in);
      return 1;
    case 0x502C:
      if (!in || inSize != kBlock2112Size) return -1;
      // The same bytes are read as a DocumentNames by RefreshJobInfoNames, which overwrites the
      // fields that the job information carries.
      std::memcpy(e.block2112, in, kBlock2112Size);
      e.block2112Set = 1;
      return 1;
    case 0x502D:
      if (!in) return -1;
      if (Locked(pdev)) return 1;
      return ReplaceWithLength(&pdev->dataBlockA, &pdev->dataBlockALength, in, inSize) ? 1 : -1;
    case 0x502E: return BlockQuery(inSize, in, outSize, out, pdev->dataBlockB, pdev->dataBlockBLength);
    case 0x502F:
      if (!in) return -1;
      if (Locked(pdev)) return 1;
      return ReplaceWithLength(&e.furtherBlock, &e.furtherBlockLength, in, inSize) ? 1 : -1;
    case 0x5030:
      if (!in || inSize != 8) return -1;
      std::memcpy(pdev->value8, in, 8);
      return 1;
    case 0x5031:
      if (!in) return -1;
      if (Locked(pdev)) return 1;
      return ReplaceWithLength(&pdev->dataBlockB, &pdev->dataBlockBLength, in, inSize) ? 1 : -1;
    case 0x5032:
      if (!in) return -1;
      if (Locked(pdev)) return 1;
      return ReplaceWithLength(&e.lengthBlock, &e.lengthBlockLength, in, inSize) ? 1 : -1;
    case 0x5033:
      if (!in || inSize != kAccountBlockSize) return -1;
      if (!Locked(pdev)) std::memcpy(Account(pdev), in, kAccountBlockSize);
      return 1;
    // Works like BlockQuery with selectors 0 and 1, but the length is fixed.
    case 0x5034: {
      if (!in || inSize < 2 || !out) return -1;
      const WORD selector = Le16(in);
      if (selector == 0 && outSize >= 4) {
        Put32(out, kAccountBlockSize);
        return 1;
      }
      if (selector == 1 && outSize >= kAccountBlockSize) {
        std::memcpy(out, Account(pdev), kAccountBlockSize);
        return 1;
      }
      return -1;
    }
    case 0x5040: return FlagEscape(inSize, in, outSize, out, &e.pagesFromHandler);
    case 0x5041:
      if (!in) return -1;
      if (Locked(pdev)) return 1;
      return ReplaceWithLength(&pdev->dataBlockC, &e.dataBlockCLength, in, inSize) ? 1 : -1;
    case 0x5042: return BlockQuery(inSize, in, outSize, out, pdev->dataBlockC, e.dataBlockCLength);
    case 0x5043:
      if (!out || outSize < 4) return -1;
      Put32(out, pdev->jobId);
      return 1;
    case 0x5044: return FlagEscape(inSize, in, outSize, out, &e.handlerDrawsPage);
    case 0x5100: return PaperRegion(pdev, inSize, in);
    default: return 0;
  }
}

}  // namespace

// ---- Entry -----------------------------------------------------------------

LONG QueryEscapeSupport(RenderPdev* pdev, WORD code) {
  // Part of the answers need no record: technology, 4209 and the private codes are the same
  // without one. The first two public codes then answer 0 and the application codes -1.
  switch (code) {
    case kSetCopyCount: return pdev && EscapeProp(pdev, 1333) == 0 ? 999 : 0;
    case kPassThrough: return pdev && EscapeProp(pdev, 1358) != 0 ? 1 : 0;
    case kGetTechnology: return 4209;
    case 4209: return 1;
    default: break;
  }
  if (IsApplicationCode(code)) {
    if (!pdev) return -1;
    // The answer depends on the interface being on, not on whether the model supports the single
    // function; that is tested when the escape itself is called.
    return Options(pdev).extendedInterface ? 1 : 0;
  }
  return IsPrivateCode(code) ? 1 : 0;
}

LONG RenderEscape(SURFOBJ* surface, ULONG code, ULONG inSize, const void* in, ULONG outSize, void* out) {
  if (!surface) return -1;
  RenderPdev* pdev = RecordOf(surface);
  // Support queries are answered before the record is required, so they also work on a surface
  // that leads to none.
  if (code == kQueryEscSupport) {
    if (!in || inSize < 2) return -1;
    return QueryEscapeSupport(pdev, Le16(in));
  }
  if (!pdev) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return RenderEscapeOnRecord(pdev, code, inSize, in, outSize, out);
}

LONG RenderEscapeOnRecord(RenderPdev* pdev, ULONG code, ULONG inSize, const void* in, ULONG outSize, void* out) {
  // Tested again here because this entry can be called with a record that did not come through
  // RecordOf.
  if (!IsTaggedPdev(pdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  switch (code) {
    case kQueryEscSupport:
      if (!in || inSize < 2) return -1;
      return QueryEscapeSupport(pdev, Le16(in));
    case kSetCopyCount: return SetCopyCount(pdev, inSize, in, outSize, out);
    case kPassThrough: return PassThrough(pdev, inSize, in);
    case kGetTechnology: return GetTechnology(in, outSize, out);
    case 4209: return InterfaceControl(pdev, inSize, in, outSize, out);
    default: break;
  }
  if (IsApplicationCode(code)) return ApplicationEscape(pdev, code, inSize, in, outSize, out);
  if (IsPrivateCode(code)) return PrivateEscape(pdev, code, inSize, in, outSize, out);
  return 0;
}

// Checks that the pieces of an image arrive in order and returns the transfer's id, or 0 to
// refuse. For 100000 bytes in pieces of 60000 and 40000, the first has offset 0 and id 0 and gets,
// say, id 1; the second must bring offset 60000 and id 1, and completes the transfer.
WORD NextImageTransfer(RenderPdev* pdev, DWORD total, DWORD offset, DWORD length, DWORD id) {
  JobOptions& o = Options(pdev);
  if (o.currentTransfer == 0) {
    if (offset != 0 || id != 0) return 0;
    // Runs from 1 to 0x3FFF and then starts again at 1, because 0 stands for no transfer.
    o.transferCounter = WORD(o.transferCounter >= 0x3FFF ? 1 : o.transferCounter + 1);
    o.currentTransfer = o.transferCounter;
    o.transferSize = total;
    o.transferReceived = 0;
  } else if (id != o.currentTransfer) {
    o.currentTransfer = 0;  // abandoned
    return 0;
  }
  // A wrong offset refuses the piece but keeps the transfer open, so the right piece can still
  // follow. A wrong id or too much data ends it.
  if (offset != o.transferReceived) return 0;
  // Kept aside because the last piece clears currentTransfer below, and the caller still needs the
  // id.
  const WORD current = o.currentTransfer;
  // Added in 64 bits, so a large length cannot wrap and slip under the announced size.
  const ULONGLONG received = ULONGLONG(o.transferReceived) + length;
  if (received > o.transferSize) {
    o.currentTransfer = 0;
    return 0;
  }
  o.transferReceived = DWORD(received);
  if (received == o.transferSize) o.currentTransfer = 0;
  return current;
}

// While the interface is off, every setting may be changed. With it on, only the three named
// features may, and the model can forbid one with the flag NotChange; a feature without the flag
// is open to change.
bool IsCustomizableSetting(RenderPdev* pdev, WORD property) {
  if (!Options(pdev).extendedInterface) return true;
  const char* feature = property == 264 ? "ImageOrder" : property == 294 ? "NupOrientation"
                        : property == 295 ? "MultipleUp" : nullptr;
  if (!feature) return false;
  char flag[64];
  return !(ReadFeatureAttribute(pdev->properties.manager, feature, "*CustomizeFlag:", sizeof flag, flag) &&
           std::strcmp(flag, "NotChange") == 0);
}

// Writes the overrides collected by JobSetting into the device properties and keeps the values
// they replace in `saved`.
int ApplyExtendedApiSettings(RenderPdev* pdev) {
  JobOptions& o = Options(pdev);
  o.applied = 0;
  struct Step {
    int override;
    WORD property;
    bool customizable;
  };
  static constexpr Step kSteps[] = {{kOverrideDuplex, 16, false},        {kOverrideNup, 295, true},
                                    {kOverridePageOrder, 264, true},     {kOverrideNupOrientation, 294, true},
                                    {kOverride321, 321, false},          {kOverride296, 296, false}};
  // Saved in the order 295, 264, 294, 321, 296, 16, 270.
  auto savedIndex = [](WORD property) {
    switch (property) {
      case 295: return 0;
      case 264: return 1;
      case 294: return 2;
      case 321: return 3;
      case 296: return 4;
      default: return 5;
    }
  };
  for (const Step& step : kSteps) {
    // Saved before the property is set, and also when no override follows, so that each slot of
    // the array is filled.
    o.saved[savedIndex(step.property)] = SHORT(EscapeProp(pdev, step.property));
    const SHORT value = o.overrides[step.override];
    if (value == -1) continue;
    if (step.customizable && !IsCustomizableSetting(pdev, step.property)) continue;
    const DWORD v = DWORD(LONG(value));
    SetDeviceProperty(step.property, &pdev->properties, &v);
  }
  o.saved[6] = SHORT(EscapeProp(pdev, 270));
  // Property 270 is set to 0 only if job control and the interface are both on and the model
  // supports function 4355, the one that belongs to escape 4211.
  if (o.jobControl && o.extendedInterface && FunctionSupported(pdev, 4355) == 0 && pdev->properties.manager)
    pdev->properties.manager->SetItemInteger(const_cast<DEVMODEW*>(pdev->properties.devmode),
                                             pdev->properties.devmodeSize, 270, 0);
  // Set last, as the sign that the saved values are complete.
  o.applied = 1;
  return 0;
}

namespace {

// The printable rectangle (pixels) as the page's coordinates see the half
// sheet the booklet puts the page on: the page is scaled by the smaller of
// its width ratio and half its height ratio, and the half loses the gutter
// and the creep at the fold. Whole pixels, truncated.
void FitToBookletHalf(const Qvpf::PageLayoutRecord& layout, LONG dpi, float q[4]) {
  const double width = double(q[2]) - q[0], height = double(q[3]) - q[1];
  // An empty rectangle is left as it is, which also avoids dividing by zero below.
  if (width <= 0 || height <= 0) return;
  // A 200 by 300 page at the origin gives min(0.667, 0.75) = 0.667. The half sheet, 150 by 200, is
  // then 225 by 300 in page coordinates.
  const double f = std::min(width / height, height / 2 / width);
  const int32_t gutter = layout.bindingShiftOn ? layout.bindingShift : 0;
  const int32_t creep = layout.creepOn ? layout.creepMargin : 0;
  // Gutter and creep are measured on the paper, so they are divided by the scale like the sides.
  const double in = double(Qvpf::ScaleToDeviceUnits(gutter + creep, dpi)) / f;
  // A hair above the truncation, so that an exact fit of whole pixels is
  // not lost to rounding.
  q[2] = float(std::floor(q[0] + height / 2 / f - in + 1e-6));
  q[3] = float(std::floor(q[1] + width / f + 1e-6));
}

}  // namespace

// Tells the caller which overlays are due now and where they may go: three DWORDs (front
// watermark, back watermark, header and footer), then two rectangles of four floats at 12 and 28.
// The result is -1 only when the pages per sheet are 0; with no sheet open, the record stays
// zeroed and the answer is 1.
LONG BuildOverlayPageRecord(RenderPdev* pdev, bool hasFlag, DWORD flag, BYTE out[44]) {
  const JobSettingsSnapshot& j = pdev->jobSettings;
  const DWORD f = j.pagesPerSheet;
  if (f == 0) return -1;
  std::memset(out, 0, 44);
  const bool atEnd = hasFlag && flag == 1;  // 1 at the end of the document
  DWORD c = pdev->pageState.logicalCounter, n = pdev->pageState.sideCounter;
  // Unless the document is at its end, the page in progress is counted too.
  if (!atEnd) c = std::min<DWORD>(c + 1, 0xFFFF);
  const bool multiple = c % f == 0;
  // The side counter covers ended sides, so the side in progress is added. With 4 pages per sheet,
  // the fourth page completes a side; at the end after 6 pages, 6 % 4 = 2 shows a partly filled
  // side that still counts.
  if (atEnd ? !multiple : multiple) n = std::min<DWORD>(n + 1, 0xFFFF);
  const bool logicalOpen = (pdev->jobState & kJobLogicalPageOpen) != 0;
  const bool sheetEnd = multiple && (!j.skipBlankPages || logicalOpen);
  // During the document the front overlays are due on the page that fills the side. At the end
  // they are due only if the last side was not full and so has not had them: yes after 6 pages of
  // a 4-up job, no after 8.
  DWORD w0 = atEnd ? !sheetEnd : sheetEnd;
  // Must come before w2 is derived: a page on which nothing was drawn gets neither a front
  // watermark nor a header and footer.
  if (!(pdev->jobState & kJobPageDrawn)) w0 = 0;
  DWORD w2 = w0;
  if (w0 == 1) {
    // "First page only" is judged by sheet side for the front watermark and by logical page for
    // the back one below.
    w0 = j.frontWatermark && !(j.watermarkFirstPageOnly && n != 1) ? 1 : 0;
    w2 = j.headerFooter;
  }
  DWORD w1 = atEnd ? 0 : 1;
  if (!(j.backWatermark && logicalOpen && !(j.watermarkFirstPageOnly && c != 1))) w1 = 0;
  if ((pdev->jobState & kJobDocSheetOpen) != kJobDocSheetOpen) return 1;
  Put32(out, w0);
  Put32(out + 4, w1);
  Put32(out + 8, w2);
  const LONG dpi = EscapeProp(pdev, 20);
  // 18432 units make one inch: at 600 dpi, 9216 units are 300 pixels. The product is formed in 64
  // bits and the division truncates.
  auto pixels = [dpi](LONG units) { return float(LONGLONG(units) * dpi / 18432); };
  const PaperRecord& selected = pdev->selectedPaper;
  float r[4] = {pixels(selected.left), pixels(selected.top), pixels(selected.right), pixels(selected.bottom)};
  const EscapeState& e = pdev->escapes;
  if ((w1 || (j.bookletMode && j.bookletHeaderFooter)) && e.marginsSet) {
    // Margins of the page's orientation: a landscape page turns them.
    const bool landscape = selected.landscape != 0;
    // On a landscape page the top margin becomes the left one, the bottom the right, the right the
    // top and the left the bottom.
    const WORD left = landscape ? e.margins[2] : e.margins[0], right = landscape ? e.margins[3] : e.margins[1];
    const WORD top = landscape ? e.margins[1] : e.margins[2], bottom = landscape ? e.margins[0] : e.margins[3];
    r[0] += float(TenthMmToPixels(left, dpi));
    r[1] += float(TenthMmToPixels(top, dpi));
    r[2] -= float(TenthMmToPixels(right, dpi));
    r[3] -= float(TenthMmToPixels(bottom, dpi));
  }
  const PaperRecord& physical = pdev->physicalPaper;
  float q[4] = {pixels(physical.left), pixels(physical.top), pixels(physical.right), pixels(physical.bottom)};
  if (j.bookletMode && j.bookletHeaderFooter) FitToBookletHalf(pdev->pageLayout, dpi, q);
  Qvpf::ImpositionDevice view;
  GetSideImposition(pdev, &view);
  // On a turned side x and y change places, so both corners of the sheet's rectangle are swapped
  // to match.
  if (Qvpf::IsPageSideFlipped(view)) {
    std::swap(q[0], q[1]);
    std::swap(q[2], q[3]);
  }
  for (int i = 0; i < 4; ++i) PutFloat(out + 12 + 4 * i, r[i]);
  for (int i = 0; i < 4; ++i) PutFloat(out + 28 + 4 * i, q[i]);
  return 1;
}

namespace {

// Shared by freeing and moving. The pointers are nulled and annotationMade is cleared, so
// ReadAnnotation does not reach for released items and a second call finds nothing to free.
void FreeOwnedBlocks(EscapeState& e) {
  for (BYTE*& item : e.annotation) {
    if (item) GlobalFree(item);
    item = nullptr;
  }
  e.annotationMade = 0;
  for (BYTE** block : {&e.pageRanges, &e.furtherBlock, &e.lengthBlock}) {
    if (*block) GlobalFree(*block);
    *block = nullptr;
  }
  e.furtherBlockLength = 0;
}

}  // namespace

void FreeEscapeState(RenderPdev* pdev) {
  if (!pdev) return;
  FreeOwnedBlocks(pdev->escapes);
  for (BYTE** block : {&pdev->dataBlockA, &pdev->dataBlockB, &pdev->dataBlockC}) {
    if (*block) GlobalFree(*block);
    *block = nullptr;
  }
  FreeFaxSendList(pdev);
}

// The data blocks A, B and C move with the rest of the job data.
void MoveEscapeState(RenderPdev* old, RenderPdev* fresh) {
  // Moving a record onto itself is stopped here, since the next step would free the very blocks
  // that are to be moved.
  if (!old || !fresh || old == fresh) return;
  FreeOwnedBlocks(fresh->escapes);
  FreeFaxSendList(fresh);
  // The structure is copied with its pointers, so the old record's are nulled right after;
  // otherwise both records would free the same blocks.
  fresh->escapes = old->escapes;
  std::memset(old->escapes.annotation, 0, sizeof old->escapes.annotation);
  old->escapes.annotationMade = 0;
  old->escapes.pageRanges = old->escapes.furtherBlock = old->escapes.lengthBlock = nullptr;
  old->escapes.furtherBlockLength = 0;
  // The fax send list is handed over in the same way: copied, then dropped from the old record.
  fresh->fax = old->fax;
  old->fax.sendList = nullptr;
  old->fax.sendListSize = 0;
}

void GetSideImposition(RenderPdev* pdev, Qvpf::ImpositionDevice* view) {
  *view = Qvpf::ImpositionDevice{};
  // The view points into the record, so it is valid only as long as the record is.
  view->pdl = &pdev->pdl;
  view->settings = pdev->pageLayout;
  view->duplexOn = pdev->jobSettings.sidesPerSheet == 2;
  // The side being drawn: the back once the front of the sheet has ended.
  view->page.side = pdev->pageState.sidesUsed == 1 ? 1 : 0;
  view->page.pageNumber = pdev->pageState.logicalCounter;
}

int RefreshJobInfoNames(RenderPdev* pdev) {
  static_assert(sizeof(DocumentNames) == kBlock2112Size, "the names block of escape 0x502C");
  if (!pdev || !pdev->owner) return -1;
  CJobInfoReceiver* receiver = pdev->owner->GetJobInfoReceiver();
  if (!receiver || !receiver->Block()) return -1;
  // Fields the information does not carry keep what the block held.
  DocumentNames names;
  // Works on a copy, so a failed read of the job information leaves the stored block unchanged.
  std::memcpy(&names, pdev->escapes.block2112, sizeof names);
  if (!CopyJobInfoNames(receiver->Block(), &names)) return -1;
  std::memcpy(pdev->escapes.block2112, &names, sizeof names);
  return 0;
}

}  // namespace Rk
