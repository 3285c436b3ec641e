// The two item adapters through which the document-marking product reads
// the paper size (item 8) and the output paper size (item 0x0106) its own
// way; registered before the driver's general adapters, so they keep those
// numbers.
#pragma once

#include "devdata/DdmAdapter.h"

namespace Qvpf {

class CDdmAdpt_PaperSizeForSGL : public CDdmAdapter {
 public:
  explicit CDdmAdpt_PaperSizeForSGL(IDeviceModelMgr& manager) : CDdmAdapter(manager, kMappedInteger) {}
  ~CDdmAdpt_PaperSizeForSGL() override = default;
  // 256 (custom size) when the size is "SpecifySize" or unreadable, else the
  // option's first "*DdmMap:" value; E_FAIL when that is no number.
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
};

class CDdmAdpt_OutputPaperSizeForSGL : public CDdmAdapter {
 public:
  explicit CDdmAdpt_OutputPaperSizeForSGL(IDeviceModelMgr& manager) : CDdmAdapter(manager, kMappedInteger) {}
  ~CDdmAdpt_OutputPaperSizeForSGL() override = default;
  // 267 for "same as the paper size" (also "KTW" without fit-to-page), 262
  // for a registered form, else the paper's number; E_FAIL when unreadable.
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
};

// Reads a "*DdmMap:" text as a number: hexadecimal after "0x"/"0X" (at most
// eight digits), else a signed decimal; false for anything else.
bool ParseDdmMapNumber(const std::string& text, LONG* value);

}  // namespace Qvpf
