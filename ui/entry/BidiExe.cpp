/*
 * Starts a printer's companion program and maintains the per-user printer values that go with it.
 * CBidiExe works in two steps: Init resolves the printer name and program path, then Run launches
 * with them, so Run needs a successful Init. The free functions are independent of that class and
 * work on a caller-supplied subkey, writing the settings or moving a reference count up and down.
 */
#include "BidiExe.h"

#include <vector>

#include "description/DxdLoader.h"
#include "storage/CurrentUserRegAccess.h"
#include "util/PrinterUtil.h"
#include "util/StringUtil.h"
#include "win/shellapi.h"

namespace Qvpf {

namespace {

// Asks for the size, then the data. The name points into the local buffer, so it is copied out
// before returning; an empty name counts as failure.
bool PrinterNameOf(HANDLE printer, std::u16string& name) {
  DWORD needed = 0;
  GetPrinterW(printer, 4, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_4W)) return false;
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterW(printer, 4, buffer.data(), needed, &needed)) return false;
  const auto* info = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
  if (!info->pPrinterName || !*info->pPrinterName) return false;
  name = info->pPrinterName;
  return true;
}

}  // namespace

bool CBidiExe::Init(IDataMgr* data) {
  if (!data) return false;
  printer_ = data->GetPrinterHandle();
  if (!printer_) return false;
  if (!PrinterNameOf(printer_, printerName_)) return false;
  // A damaged description throws from its parser: for this command it is
  // no description, as for every other caller.
  CDeviceDescription_PlugIn* description = nullptr;
  try {
    description = CDXDSingleton::GetInstance()->GetDescription(printer_);
  } catch (...) {
    description = nullptr;
  }
  if (!description) return false;
  std::string program;
  if (FAILED(data->GetGlobalAttributeText("*BidiEXE:", program)) || program.empty()) return false;
  // Folder and program are joined as they stand; no separator is added here.
  programPath_ = description->GetFolder() + Utf8ToWide(program);
  return true;
}

// The quotes keep a printer name with spaces as one argument, for example "Front Desk" -u.
bool CBidiExe::Run(bool update) {
  std::u16string parameters = u"\"" + printerName_ + u"\"";
  if (update) parameters += u" -u";
  HINSTANCE answer = ShellExecuteW(nullptr, nullptr, programPath_.c_str(), parameters.c_str(), nullptr, SW_SHOW);
  // ShellExecute reports success as a value above 32. True means the program was started, not that
  // it has finished.
  return reinterpret_cast<INT_PTR>(answer) > 32;
}

// Stops at the first failure and leaves the values already written in place, so false can mean a
// partly filled subkey.
bool WriteBidiSettings(HANDLE printer, const std::u16string& subkey, IDataMgr* data) {
  if (!data) return false;
  struct Text {
    const char16_t* name;
    bool feature;  // else a description keyword
    const char* source;
  };
  const Text texts[] = {
      {u"DeviceAddress", true, "NetworkAddress"},
      {u"SNMPCNString", true, "CommunityName"},
      {u"DataFileName", false, "*BidiDAT:"},
      {u"TalvorFileName", false, "*DeviceDLL:"},
  };
  for (const Text& t : texts) {
    std::string value;
    HRESULT hr = t.feature ? data->GetValue(t.source, value) : data->GetGlobalAttributeText(t.source, value);
    if (FAILED(hr)) return false;
    if (!SetPrinterUserString(printer, subkey, t.name, Utf8ToWide(value))) return false;
  }
  std::u16string help = GetDependentFileByExtension(printer, u".chm");
  size_t slash = help.find_last_of(u'\\');
  if (help.empty() || slash == std::u16string::npos) return false;
  // Keeps only the file name, so a path ending in \abc.chm is stored as abc.chm, a comma and the
  // topic number.
  std::u16string helpId = help.substr(slash + 1) + u"," + Utf8ToWide(std::to_string(kBidiHelpTopic));
  if (!SetPrinterUserString(printer, subkey, u"HelpFileID", helpId)) return false;
  return SetPrinterUserDword(printer, subkey, u"PollingInterval", kBidiPollingInterval);
}

// A counter that cannot be read counts as 0, so the first call stores 1.
bool IncrementBidiReference(HANDLE printer, const std::u16string& subkey) {
  LONG count = 0;
  if (!GetPrinterUserDword(printer, subkey, u"ReferenceCounter", count)) count = 0;
  return SetPrinterUserDword(printer, subkey, u"ReferenceCounter", count + 1);
}

// A missing or zero counter returns false and writes nothing, so the count does not drop below
// zero from there. Going from 1 stores 0 rather than deleting the value.
bool DecrementBidiReference(HANDLE printer, const std::u16string& subkey) {
  LONG count = 0;
  if (!GetPrinterUserDword(printer, subkey, u"ReferenceCounter", count) || count == 0) return false;
  return SetPrinterUserDword(printer, subkey, u"ReferenceCounter", count - 1);
}

}  // namespace Qvpf
