// The input side of the printer by number: the installed tray module and
// memory, and for every tray position the paper loaded in it (size, feed
// direction, type, width, length, colour). Each tray and field is a plug-in
// feature such as "PaperSize_Tray1"; a high-capacity feeder renumbers some
// positions.
#pragma once

#include "devdata/DdmAdapter.h"

namespace Qvpf {

// Items 6145 to 6314: six fields at twenty tray positions.
class CDdmAdpt_PaperInDevice : public CDdmAdapter {
 public:
  enum Field : LONG { kSize = 1, kDirection = 2, kType = 3, kWidth = 4, kLength = 5, kColor = 6 };

  explicit CDdmAdpt_PaperInDevice(IDeviceModelMgr& manager);

  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
  bool GetValueList(WORD id, std::vector<LONG>& values) override;

  // The id of a field at a position (1..20); 0 outside the table.
  static WORD ItemId(LONG field, LONG position);

 private:
  struct Tray {
    LONG field = 0;
    LONG position = 0;  // after the feeder swap
    LONG asked = 0;     // as the caller numbered it
    std::string feature;  // empty: no tray at this position
  };
  // False for an id outside the table.
  bool Lookup(const DEVMODEW* devmode, DWORD size, WORD id, Tray& tray);

  HRESULT GetSize(const DEVMODEW* devmode, DWORD size, const Tray& tray, bool fourTrayHC, LONG feederClass,
                  LONG* value);
  HRESULT GetDirection(const DEVMODEW* devmode, DWORD size, const Tray& tray, LONG* value);
  HRESULT GetMapped(const DEVMODEW* devmode, DWORD size, const Tray& tray, const char* feature, LONG unset,
                    LONG* value);
  HRESULT GetDimension(const DEVMODEW* devmode, DWORD size, const Tray& tray, bool fourTrayHC, LONG* value);

  HRESULT SetSize(DEVMODEW* devmode, DWORD size, const Tray& tray, LONG value);
  HRESULT SetDirection(DEVMODEW* devmode, DWORD size, const Tray& tray, LONG value);
  HRESULT SetMapped(DEVMODEW* devmode, DWORD size, const Tray& tray, const char* feature, LONG value);
  HRESULT SetDimension(DEVMODEW* devmode, DWORD size, const Tray& tray, LONG value);
};

// Item 4357: the position of "TrayComposition"'s option in its list.
// Item 4355 (CDdmAdpt_MemorySelect): the same for "InstalledMemory".
class CDdmAdpt_OptionPosition : public CDdmAdapter {
 public:
  CDdmAdpt_OptionPosition(IDeviceModelMgr& manager, WORD id, const char* feature);

  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
  bool GetValueList(WORD id, std::vector<LONG>& values) override;

 private:
  WORD id_;
  const char* feature_;
};

class CDdmAdpt_TrayModuleSelect : public CDdmAdpt_OptionPosition {
 public:
  explicit CDdmAdpt_TrayModuleSelect(IDeviceModelMgr& manager);
};

class CDdmAdpt_MemorySelect : public CDdmAdpt_OptionPosition {
 public:
  explicit CDdmAdpt_MemorySelect(IDeviceModelMgr& manager);
};

// Item 4357 on models whose tray module is fixed (1) or one of two: 1 the
// four-tray module, 2 the high-capacity one.
class CDdmAdpt_TrayModuleSelect_Kisyu : public CDdmAdapter {
 public:
  explicit CDdmAdpt_TrayModuleSelect_Kisyu(IDeviceModelMgr& manager);

  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
  // Answers false, as callers of this item expect.
  bool GetValueList(WORD id, std::vector<LONG>& values) override;

  // The models whose module cannot be chosen.
  static bool IsFixedModel(DWORD model) { return model == 1984 || model == 2144; }
};

}  // namespace Qvpf
