// Up to three items that are different views of one feature, through a
// static table giving, for each option keyword, the value each item shows.
#pragma once

#include "devdata/DdmAdapter.h"

namespace Qvpf {

class CDdmAdpt_MultiIDs : public CDdmAdapter {
 public:
  struct Header {
    const char* feature;
    WORD ids[3];  // 0: the position serves no item
  };
  struct Row {
    const char* keyword;
    LONG values[3];  // what ids[0..2] show while the feature holds `keyword`
  };

  CDdmAdpt_MultiIDs(IDeviceModelMgr& manager, const Header* header, const Row* rows, size_t rowCount);

  // The first row showing `value` for the id gives the keyword.
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
  // The id's column in row order, each value once.
  bool GetValueList(WORD id, std::vector<LONG>& values) override;

 protected:
  HRESULT SetTableValue(DEVMODEW* devmode, DWORD size, WORD id, LONG value);
  // Sets the feature to `keyword`.
  HRESULT Select(DEVMODEW* devmode, DWORD size, const char* keyword);
  // The feature's option in the device mode; false when it cannot be read.
  bool CurrentOption(const DEVMODEW* devmode, DWORD size, std::string& option);
  // 0..2, or -1 when the id is not in the header.
  int Column(WORD id) const;
  const Header* header_;
  const Row* rows_;
  size_t rowCount_;
};

// "OffsetStacking": 331 the stacking kind, 474 the per-page kinds, which
// apply only while 331 shows 0.
class CDdmAdpt_OffsetCatch : public CDdmAdpt_MultiIDs {
 public:
  explicit CDdmAdpt_OffsetCatch(IDeviceModelMgr& manager);
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
};

// "SeparatorOptions": 1313 separators on, 441 printed.
class CDdmAdpt_SeparatorOptions : public CDdmAdpt_MultiIDs {
 public:
  explicit CDdmAdpt_SeparatorOptions(IDeviceModelMgr& manager);
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
};

// "CenterMargin": 1291 on, 1292 automatic.
class CDdmAdpt_CenterMargin : public CDdmAdpt_MultiIDs {
 public:
  explicit CDdmAdpt_CenterMargin(IDeviceModelMgr& manager);
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
};

// "ProfileInputImage": 1304 a profile in use, 1305 the monitor's profile.
class CDdmAdpt_ProfileInputImage : public CDdmAdpt_MultiIDs {
 public:
  explicit CDdmAdpt_ProfileInputImage(IDeviceModelMgr& manager);
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
};

// "AccountingSystem": 5203 accounting on, 5186 through the outside tool.
class CDdmAdpt_EnableJBA : public CDdmAdpt_MultiIDs {
 public:
  explicit CDdmAdpt_EnableJBA(IDeviceModelMgr& manager);
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
};

// "FoldingType": 448 the fold code, 450 the side (0 inside, 1 outside).
class CDdmAdpt_FoldingType : public CDdmAdpt_MultiIDs {
 public:
  explicit CDdmAdpt_FoldingType(IDeviceModelMgr& manager);
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;

 private:
  // The row of fold code `code` moved on by `side`; null when there is none.
  const Row* FoldRow(LONG code, LONG side) const;
};

// "WatermarkOptions": 1287 transparent, 1338 behind the page.
class CDdmAdpt_WatermarkOptions : public CDdmAdpt_MultiIDs {
 public:
  explicit CDdmAdpt_WatermarkOptions(IDeviceModelMgr& manager);
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
};

}  // namespace Qvpf
