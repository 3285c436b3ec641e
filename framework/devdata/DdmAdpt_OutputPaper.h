// Items of the printed page rather than the paper source: the output paper
// size with its fit-to-page switches on the PostScript core, the page
// composition, the orientation of mixed-orientation documents, the paper of
// the envelope and postcard guide, and read-only views of the forms list.
#pragma once

#include "devdata/DdmAdapter.h"

namespace Qvpf {

// Paper numbers of the output side: the output follows the paper size, and
// a custom size without a number of its own.
constexpr LONG kDdmSameAsPaperSize = 267;
constexpr LONG kDdmCustomPaper = 256;

// Item 262 on the PostScript core: the booklet's output paper while booklet
// fitting is on, else the fitted output paper, else 267.
class CDdmAdpt_OutputPaperSize_PS : public CDdmAdapter {
 public:
  explicit CDdmAdpt_OutputPaperSize_PS(IDeviceModelMgr& manager);

  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
  bool GetValueList(WORD id, std::vector<LONG>& values) override;
};

// Item 321: 0 normal, 1 poster, 2 booklet.
class CDdmAdpt_PageComposeType : public CDdmAdapter {
 public:
  explicit CDdmAdpt_PageComposeType(IDeviceModelMgr& manager);

  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
  bool GetValueList(WORD id, std::vector<LONG>& values) override;
};

// Item 328: 1 portrait; landscape is 0 on the listed models and 2 on the
// others.
class CDdmAdpt_MixPageOrientation : public CDdmAdapter {
 public:
  explicit CDdmAdpt_MixPageOrientation(IDeviceModelMgr& manager);

  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
  bool GetValueList(WORD id, std::vector<LONG>& values) override;
};

// Item 1883: the paper number of "SlotguidePaperSize".
class CDdmAdpt_SlotguidePaperSize : public CDdmAdapter {
 public:
  explicit CDdmAdpt_SlotguidePaperSize(IDeviceModelMgr& manager);

  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
  bool GetValueList(WORD id, std::vector<LONG>& values) override;
};

// Items 5889 to 5908 the widths and 5909 to 5928 the lengths of the forms at
// list positions 0 to 19; 0 past the end of the list. Read only.
class CDdmAdpt_CustomPaperSize : public CDdmAdapter {
 public:
  explicit CDdmAdpt_CustomPaperSize(IDeviceModelMgr& manager);

  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
};

// Items 5929 to 5948: the spooler names of the same forms; empty past the
// end of the list. Read only.
class CDdmAdpt_CustomPaperName : public CDdmAdapter {
 public:
  explicit CDdmAdpt_CustomPaperName(IDeviceModelMgr& manager);

  void GetIDs(std::vector<WORD>& ids) override;
  HRESULT GetWString(const DEVMODEW* devmode, DWORD size, WORD id, std::u16string& text) override;
  HRESULT SetWString(DEVMODEW* devmode, DWORD size, WORD id, const std::u16string& text) override;
};

}  // namespace Qvpf
