// The document-marking product's settings block ("SGLInfo") as the driver
// reads it back from where it stored it: the document-property file (an
// INI file in the user's temp folder, registered under the printer's
// "TempFile" key and named by the device mode's "DocPropFileName"; the size
// as hex text, the block as a checksummed struct), falling back to the
// printer's per-user key and then to printer data ("SGLInfoSize" and
// "SGLInfo" each). CSglInfo::Load from each place on the sample printer.
// The sample's description has no "DocPropFileName" feature, so the owner
// answers the name as the device mode of a model that has one would.
//
// Input: a 4-byte little-endian length, the document-property file; a
// 4-byte length, the printer-data block; the rest, the user's block. A
// missing part (its length 0) is not stored at all.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "description/DxdLoader.h"
#include "fuzz_printer.h"
#include "model/DeviceModelMgr.h"
#include "storage/CurrentUserRegAccess.h"
#include "storage/DocPropFile.h"
#include "storage/SglInfo.h"
#include "util/PrinterUtil.h"
#include "user_key.h"
#include "util/StringUtil.h"

using namespace Qvpf;

namespace {

HANDLE g_printer = nullptr;
std::u16string g_file;
std::u16string g_userKey;

class DocPropOwner : public CDeviceModelMgr {
 public:
  using CDeviceModelMgr::GetValue;
  HRESULT GetValue(const std::string& feature, std::string& value) override {
    if (feature != "DocPropFileName") return CDeviceModelMgr::GetValue(feature, value);
    value = WideToUtf8(g_file);
    return S_OK;
  }
};

DocPropOwner* g_owner = nullptr;

uint32_t TakeLength(const uint8_t*& data, size_t& size) {
  uint32_t n = 0;
  if (size >= 4) std::memcpy(&n, data, 4);
  const size_t skip = size < 4 ? size : 4;
  data += skip;
  size -= skip;
  return n > size ? uint32_t(size) : n;
}

// The property file's place on the host, found once: written there
// straight, as the other targets write their input files, where through
// CreateFileW and WriteFile (the path resolved, the file replaced whole by
// a rename) writing it cost a seventh of an input.
std::string g_hostFile;

void WriteDocPropFile(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(g_hostFile.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QvFuzz::UseMachineFolder(/*inMemory=*/true);
  g_printer = QvFuzz::SamplePrinter();
  // A document-property file the driver made and registered.
  CDocPropFile(g_printer).CreateTempFile(g_file, nullptr);
  if (g_file.empty()) std::abort();
  DWORD error = 0;
  if (!Stand::ToHostPath(g_file.c_str(), &g_hostFile, &error)) std::abort();
  if (!GetPrinterUserKeyPath(g_printer, g_userKey) || !EnsurePrinterUserKey(g_printer, g_userKey)) std::abort();
  g_owner = new DocPropOwner;
  // No input touches the description's files (an input is the property
  // file, printer data and the user's key), so checking them against the
  // description before each input found the same every time (a tenth of an
  // input's time, with the per-user key's path found again): the process
  // keeps one scope open, and the check made here holds for every input.
  static Qvpf::CDescriptionCheckScope checkedOnce;
  if (!CDXDSingleton::GetInstance()->GetDescription(g_printer)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return -1;
  // What the input stores in printer data and the user's key is rolled back
  // at its end, so the next input meets neither block (nor a commit, nor a
  // pass deleting them).
  QvFuzz::InputScope scope;
  // The profile reader keeps what it parsed of the file by its path.
  QvFuzz::ForgetMemos forget("files.profiles");
  const uint32_t fileSize = TakeLength(data, size);
  WriteDocPropFile(data, fileSize);
  data += fileSize;
  size -= fileSize;
  const uint32_t printerSize = TakeLength(data, size);
  const std::vector<BYTE> printerBlock(data, data + printerSize);
  const std::vector<BYTE> userBlock(data + printerSize, data + size);
  if (!printerBlock.empty()) {
    SetPrinterDataDword(g_printer, u"", u"SGLInfoSize", DWORD(printerBlock.size()));
    SetPrinterDataBinary(g_printer, u"", u"SGLInfo", printerBlock);
  }
  if (!userBlock.empty()) {
    // Straight to the key the set-up found: the driver's call below finds
    // it itself.
    CCurrentUserRegAccess user(g_userKey);
    user.SetDword(u"SGLInfoSize", LONG(userBlock.size()));
    user.SetBinary(u"SGLInfo", userBlock.data(), DWORD(userBlock.size()));
  }
  QvFuzz::Digest digest;
  for (LONG where : {kSglDocProp, kSglUser, kSglPrinterData}) {
    CSglInfo info(g_owner);
    digest.AddValue(info.Load(g_printer, where));
    const std::vector<BYTE>& blob = info.GetData();
    digest.Add(blob.data(), blob.size());
    // Handed on whole, as the document events pass it to the product.
    BYTE sum = 0;
    for (BYTE b : blob) sum = BYTE(sum + b);
    QvFuzz::Use(sum);
  }
  return 0;
}
