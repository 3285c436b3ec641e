// The driver's private part of a device mode, from the two places outside
// bytes come from: as the print core hands the plug-in an application's or
// an earlier driver's record (after the core's own check that its size
// field lies inside the device mode) to convert and merge into this
// driver's record, and as the printer data store the default record that
// the next default is copied from. Each record that comes out, and the
// incoming one, is then read feature by feature by the plug-in's device
// model over the sample printer's description.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "description/DxdLoader.h"
#include "devmode/DevmodeHandler.h"
#include "devmode/PrivateDevmode.h"
#include "fuzz_printer.h"
#include "fuzz_support.h"
#include "model/DeviceModel_PlugIn.h"
#include "storage/PrinterDriverSettings.h"
#include "win/registry.h"

using namespace Qvpf;

namespace {

HANDLE g_printer = nullptr;
CDeviceDescription_PlugIn_bin* g_description = nullptr;

// One model over the description for the process, bound to each record in
// turn: building one lays out every store from the description, which costs
// far more than reading a record. Only the device-mode store reads the
// record (the others hold printer data and the user's values, the same for
// every input), so only its features are read, each straight from the bound
// record: its values are marked unread before each record, and nothing else
// of the model depends on the record. Of those, only the features whose
// bytes the record changes from a fresh one are read: the others read what
// they read for every input.
std::unique_ptr<CDeviceModel_PlugIn> g_model;
struct RecordFeature {
  std::string name;
  // The bytes the field may take in the value area (a bit field's offset
  // counted in bits or in bytes alike), or none when the entry lies outside
  // the area (such a feature is read every time).
  LONG first = 0, end = 0;
};
std::vector<RecordFeature> g_recordFeatures;
LONG g_layoutSize = 0;
std::vector<BYTE> g_idle;
// Converts and merges every input: what it keeps (the layout, the printer's
// stored default it read at the set-up, which it never reads again) is the
// same for every input.
std::unique_ptr<CDevmodeHandler> g_handler;

// Reads the default the input stored as a handler that has not read one
// yet: of what a handler keeps, only the stored default it read depends on
// printer data (the driver's files, the description and the layout do not),
// so that is forgotten before each input instead of a handler made anew,
// which read the driver's information and laid the store out every time.
class FreshDefaultHandler : public CDevmodeHandler {
 public:
  using CDevmodeHandler::CDevmodeHandler;
  void ForgetStoredDefault() {
    cached_ = false;
    cachedDefault_.reset();
  }
};
std::unique_ptr<FreshDefaultHandler> g_fresh;

bool Changed(const RecordFeature& f, const BYTE* area) {
  if (f.end <= f.first) return true;
  const BYTE* fresh = g_idle.data() + kPrivateDevmodeHeaderSize;
  return std::memcmp(area + f.first, fresh + f.first, size_t(f.end - f.first)) != 0;
}

// The records this input had read, byte for byte: the converted and the
// merged record are often the same, and so are a whole record of this
// driver and the default copied from it; reading one again reads the same.
std::vector<std::vector<BYTE>> g_read;

// With QV_FUZZ_DIGEST naming a file: what each record read gave.
QvFuzz::Digest* g_digest = nullptr;

void ReadRecordFeatures(void* record, size_t bytes) {
  const BYTE* begin = static_cast<const BYTE*>(record);
  if (QvFuzz::Digest::On()) g_digest->Add(begin, bytes);
  for (const std::vector<BYTE>& r : g_read)
    if (r.size() == bytes && std::memcmp(r.data(), begin, bytes) == 0) return;
  g_read.emplace_back(begin, begin + bytes);
  g_model->AttachPrivateDevmode(record);
  g_model->GetSettings()->GetStore(kStoreDevmode)->InvalidateValues();
  DWORD recordSize = 0;
  std::memcpy(&recordSize, record, sizeof recordSize);
  // A record too short for the layout is not bound: every feature reads its
  // default alike, so a few stand for all.
  const int64_t need = int64_t{kPrivateDevmodeHeaderSize} + g_layoutSize;
  const bool bound = int64_t{recordSize} >= need;
  // (The record's size lies inside its buffer: the core checked it, or the
  // handler wrote it.)
  if (bound && int64_t(bytes) < need) std::abort();
  const BYTE* area = static_cast<const BYTE*>(record) + kPrivateDevmodeHeaderSize;
  size_t read = 0;
  for (const RecordFeature& f : g_recordFeatures) {
    if (bound ? !Changed(f, area) : ++read > 4) continue;
    PCSTR option = nullptr;
    const HRESULT got = g_model->GetOption(f.name.c_str(), &option);
    BYTE data[1024];
    DWORD size = sizeof data;
    const HRESULT gotData = g_model->GetOptionData(f.name.c_str(), data, &size);
    if (QvFuzz::Digest::On()) {
      g_digest->AddText(f.name);
      g_digest->AddValue(got);
      g_digest->AddText(std::string_view(SUCCEEDED(got) && option ? option : "-"));
      g_digest->AddValue(gotData);
      if (SUCCEEDED(gotData)) g_digest->Add(data, std::min<size_t>(size, sizeof data));
    }
  }
  // Not left pointing into the input's buffers.
  g_model->AttachPrivateDevmode(g_idle.data());
}

// The default record as printer data holds it, as the last input wrote it
// (unset until one did): only a fresh handler reads it, and only after the
// input wrote its own, so what an input leaves there no later input meets.
// A record printer data holds byte for byte already is not written again,
// and the set-up's default is not put back after each input: each write is
// a commit of the registry's database.
std::optional<std::vector<BYTE>> g_storedDefault;

bool PutStoredDefault(const uint8_t* data, size_t size) {
  if (g_storedDefault && g_storedDefault->size() == size &&
      (size == 0 || std::memcmp(g_storedDefault->data(), data, size) == 0))
    return true;
  g_storedDefault.reset();
  if (SetPrinterDataExW(g_printer, u"PrinterDriverData", u"Default OEM DevMode", REG_BINARY, const_cast<BYTE*>(data),
                        static_cast<DWORD>(size)) != ERROR_SUCCESS)
    return false;
  g_storedDefault.emplace(data, data + size);
  return true;
}

DEVMODEW PublicDevmode() {
  DEVMODEW d;
  std::memset(&d, 0, sizeof d);
  d.dmSize = sizeof d;
  d.dmFields = DM_PAPERSIZE | DM_ORIENTATION | DM_COPIES;
  d.dmPaperSize = DMPAPER_A4;
  d.dmOrientation = DMORIENT_PORTRAIT;
  d.dmCopies = 1;
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QvFuzz::UseMachineFolder(/*inMemory=*/true);
  g_printer = QvFuzz::SamplePrinter();
  g_description = CDXDSingleton::GetInstance()->GetDescription(g_printer);
  if (!g_description) std::abort();
  g_handler = std::make_unique<CDevmodeHandler>(g_printer, kModuleUserInterface);
  g_fresh = std::make_unique<FreshDefaultHandler>(g_printer, kModuleUserInterface);
  g_idle.assign(g_handler->GetSize(), 0);
  WriteFreshHeader(g_idle.data(), DWORD(g_idle.size()), false);
  // The printer's own default, as the driver stores one when it first makes
  // it: the converter reads it once, where without one it asked printer
  // data again for every record's size (the same answer every time).
  if (!g_handler->WritePrinterDataDefault(g_idle.data()) || !g_handler->RefreshStoredDefault() ||
      g_handler->GetSize() != g_idle.size())
    std::abort();
  g_model = std::make_unique<CDeviceModel_PlugIn>(g_description, g_idle.data(), g_printer);
  CPreservation* store = g_model->GetSettings()->GetStore(kStoreDevmode);
  g_layoutSize = store->GetSize();
  for (const auto& [name, feature] : store->GetFeatures()) {
    RecordFeature f{name};
    const int64_t offset = feature->GetFieldOffset(), size = feature->GetFieldSize();
    const int64_t first = std::min(offset, offset / 8), end = std::max(offset + size, offset / 8 + size / 8 + 1);
    if (offset >= 0 && size > 0 && end <= g_layoutSize) {
      f.first = LONG(first);
      f.end = LONG(end);
    }
    g_recordFeatures.push_back(std::move(f));
  }
  if (g_recordFeatures.empty()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An input is one call into the driver, whose entries check the
  // description against its files once a call.
  Qvpf::CDescriptionCheckScope checkOnce;
  QvFuzz::Digest digest;
  if (size > kMaxPrivateDevmodeSize) return -1;
  g_digest = &digest;
  CDevmodeHandler& handler = *g_handler;
  const DWORD ours = DWORD(g_idle.size());

  // As the core hands it in: the part's size field lies inside what the
  // device mode holds.
  DWORD claimed = 0;
  if (size >= 12) std::memcpy(&claimed, data, 4);
  if (size >= 12 && claimed >= 12 && claimed <= size) {
    std::vector<BYTE> in(data, data + size);
    in.shrink_to_fit();
    for (bool merge : {false, true}) {
      std::vector<BYTE> out(ours);
      WriteFreshHeader(out.data(), ours, false);
      DEVMODEW publicIn = PublicDevmode(), publicOut = PublicDevmode();
      OEMDMPARAM params{};
      params.cbSize = sizeof params;
      params.hPrinter = g_printer;
      params.pPublicDMIn = &publicIn;
      params.pPublicDMOut = &publicOut;
      params.pOEMDMIn = in.data();
      params.pOEMDMOut = out.data();
      params.cbBufSize = ours;
      const HRESULT made = merge ? handler.Merge(&params) : handler.Convert(&params);
      digest.AddValue(made);
      if (SUCCEEDED(made)) ReadRecordFeatures(out.data(), out.size());
    }
    ReadRecordFeatures(in.data(), in.size());
  }

  // As printer data stores the default record, read by a handler that has
  // not read it yet.
  if (PutStoredDefault(data, size)) {
    FreshDefaultHandler& fresh = *g_fresh;
    std::vector<BYTE> out(ours);
    DEVMODEW publicIn = PublicDevmode(), publicOut = PublicDevmode();
    OEMDMPARAM params{};
    params.cbSize = sizeof params;
    params.hPrinter = g_printer;
    params.pPublicDMIn = &publicIn;
    params.pPublicDMOut = &publicOut;
    params.pOEMDMOut = out.data();
    params.cbBufSize = ours;
    const HRESULT copied = fresh.CopyStoredDefault(&params, false);
    digest.AddValue(copied);
    if (SUCCEEDED(copied)) ReadRecordFeatures(out.data(), out.size());
    // Nothing of this input's default is kept to the next.
    fresh.ForgetStoredDefault();
  }
  g_read.clear();
  g_digest = nullptr;
  return 0;
}
