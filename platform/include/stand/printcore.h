// The stand-in print cores: the host-based ("Unidrv") and the PostScript core
// as their plug-ins see them. A PrintCore reads a core description, owns the
// helper objects it publishes, lays out the full device mode (public part,
// core private part, plug-in part) and makes the core's calls to one plug-in.
//
// Core private part, right after the public DEVMODEW (dmSize bytes in):
//   0  DWORD  signature (kHostCoreSignature / kPsCoreSignature)
//   4  DWORD  checksum of the description's feature and option names
//   S  WORD   size of the core private part (S = 8 host-based, 114 PostScript)
//   S+2 WORD  number of features
//   P  DWORD  one slot per feature, in description order: the option index,
//             or the value of a numeric feature (P = 12 host-based, 120 PostScript)
// The plug-in's part follows it, starting with its OEM_DMEXTRAHEADER.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win/printoem.h"

namespace Stand {

enum class CoreKind { HostBased = 0, PostScript = 1 };

inline constexpr DWORD kHostCoreSignature = 0x51565544;  // "QVUD"
inline constexpr DWORD kPsCoreSignature = 0x51565053;    // "QVPS"
inline constexpr size_t kHostCoreSizeOffset = 8;
inline constexpr size_t kPsCoreSizeOffset = 114;
// The PostScript core's resolution when its description names none.
inline constexpr LONG kPsDefaultResolution = 600;
inline constexpr size_t kHostCoreSlotsOffset = 12;
inline constexpr size_t kPsCoreSlotsOffset = 120;

// Size of the core private part for a description with n features.
inline constexpr size_t CorePrivateSize(CoreKind kind, size_t features) {
  return (kind == CoreKind::HostBased ? kHostCoreSlotsOffset : kPsCoreSlotsOffset) + 4 * features;
}

// Fault switches: while on, every call of that kind on any helper object
// (IPrintCoreHelper* and the IPrintCoreUI2 call of the same name) throws
// AccessViolation, as a faulting core raises 0xC0000005. Reset by ResetAll.
enum class HelperCall {
  GetOption,  // also IPrintCoreUI2::GetOptions
  SetOptions,
  EnumConstrainedOptions,
  WhyConstrained,
  EnumFeatures,
  EnumOptions,
  GetFontSubstitution,
  SetFontSubstitution,
  CreateInstanceOfMSXMLObject,
  GetGlobalAttribute,
  GetFeatureAttribute,
  GetOptionAttribute,
};
void SetHelperFault(HelperCall call, bool fault);

// One call of a helper's IPrintCoreHelper::SetOptions, as the plug-in made
// it (recorded before the pairs are checked).
struct SetOptionsCall {
  bool withDevmode = false;
  BOOL resolveConflicts = FALSE;
  std::vector<std::pair<std::string, std::string>> pairs;
  HRESULT result = S_OK;
};
// Calls since the last take. Reset by ResetAll.
std::vector<SetOptionsCall> TakeSetOptionsCalls();

// What the core learnt from the plug-in in Attach.
struct PluginInfo {
  bool render = false;                  // attached as IPrintOemUni (else IPrintOemUI)
  DWORD signature = 0;                  // OEMGI_GETSIGNATURE
  DWORD version = 0;                    // OEMGI_GETVERSION
  DWORD requestedHelpers = 0;           // OEMGI_GETREQUESTEDHELPERINTERFACES, 0 when refused
  DWORD privateSize = 0;                // OEMDM_SIZE
  std::vector<HRESULT> publishResults;  // one per PublishDriverInterface call, in order
};

namespace printcore {
struct CoreState;
}

// The largest core description read (as the device-mode emulation file).
inline constexpr size_t kMaxDescriptionBytes = 16u << 20;

class PrintCore {
 public:
  // Reads the description: the GPD-style format for the host-based core, the
  // PPD-style one for the PostScript core. Null with a message on bad input,
  // a file over kMaxDescriptionBytes included.
  static std::unique_ptr<PrintCore> FromText(CoreKind kind, std::string_view text, std::string* error);
  static std::unique_ptr<PrintCore> FromFile(CoreKind kind, const std::string& hostPath, std::string* error);
  // The file's bytes as FromFile reads them (refused over
  // kMaxDescriptionBytes), for cores that FromText makes of one read.
  static bool ReadFileText(const std::string& hostPath, std::string* text, std::string* error);
  ~PrintCore();
  PrintCore(const PrintCore&) = delete;
  PrintCore& operator=(const PrintCore&) = delete;

  CoreKind Kind() const;
  size_t PrivateSize() const;  // of the core private part
  // The fonts the description says the printer holds, in its order.
  std::vector<std::u16string> DeviceFonts() const;

  // The printer and module handles put in OEMDMPARAM, and the printer name
  // the default device mode carries.
  void SetPrinter(HANDLE hPrinter, HANDLE hModule, std::u16string_view deviceName);

  // The core's objects; the core holds one reference to each for its life.
  IPrintCoreHelper* Helper();  // IPrintCoreHelperUni or IPrintCoreHelperPS
  IPrintCoreUI2* CoreUI();
  IPrintOemDriverUni* DriverUni();
  POEMUIOBJ UiObject();

  // The core's start with a plug-in: QueryInterface for IPrintOemUI (else
  // IPrintOemUni), GetInfo for signature, version and requested helpers,
  // PublishDriverInterface of each interface the core offers (user interface:
  // the core helper when requested, then IPrintCoreUI2; render: the driver
  // helper, then the core helper when requested), then OEMDM_SIZE. Keeps a
  // reference until Detach or destruction.
  HRESULT Attach(IUnknown* plugin);
  void Detach();
  const PluginInfo& Plugin() const;

  // A full default device mode: public defaults, the core's defaults and the
  // plug-in's OEMDM_DEFAULT part.
  HRESULT DefaultDevmode(std::vector<BYTE>* out);
  // The core's validation of a device mode from outside: a default one with
  // what the input carries of public fields, core settings and plug-in part
  // (OEMDM_CONVERT).
  HRESULT ConvertDevmode(const DEVMODEW* in, size_t cbIn, std::vector<BYTE>* out);
  // Merges an application's device mode into *inOut, a full device mode of
  // this core (OEMDM_MERGE).
  HRESULT MergeDevmode(const DEVMODEW* in, size_t cbIn, std::vector<BYTE>* inOut);

  // What the core does with a full device mode of its own whose public part
  // was written to from outside its helpers: its settings take the public
  // fields dmFields marks, and those fields are written again from the
  // settings. In place; E_INVALIDARG when `dm` carries no part of this core.
  HRESULT TakePublicFields(DEVMODEW* dm, size_t cb);

  // The device mode the helpers read and write when called without one
  // (starts as the core's defaults without plug-in part).
  std::vector<BYTE>& CurrentDevmode();

  // The parameter block of the last DevMode call, as the plug-in saw it
  // (pointers are stale once the call returned).
  const OEMDMPARAM& LastDevModeParam() const;
  DWORD LastDevModeMode() const;

  // Bytes the render plug-in wrote with DrvWriteSpoolBuf.
  const std::string& SpoolData() const;

 private:
  explicit PrintCore(std::shared_ptr<printcore::CoreState> state);
  HRESULT CallDevMode(DWORD mode, OEMDMPARAM* param);
  struct Objects;
  std::shared_ptr<printcore::CoreState> state_;
  std::unique_ptr<Objects> objects_;
};

}  // namespace Stand
