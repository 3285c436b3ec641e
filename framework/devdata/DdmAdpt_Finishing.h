// Punching, stapling and the binding margin as device-data items. Several
// items are computed from other items, which are read and written through
// the manager's item operations, never by calling another adapter.
#pragma once

#include "devdata/DdmAdapter.h"

namespace Qvpf {

// 445: the kind of punching ("PunchHoleInMenu").
class CDdmAdpt_PunchHoleSetting : public CDdmAdapter {
 public:
  explicit CDdmAdpt_PunchHoleSetting(IDeviceModelMgr& manager) : CDdmAdapter(manager, kMappedInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
  bool GetValueList(WORD id, std::vector<LONG>& values) override;
};

// 1360: tab-coated paper with coil punching.
class CDdmAdpt_UseTabCoatPaper : public CDdmAdapter {
 public:
  explicit CDdmAdpt_UseTabCoatPaper(IDeviceModelMgr& manager) : CDdmAdapter(manager, kDecimalInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
  bool GetValueList(WORD id, std::vector<LONG>& values) override;
};

// 342: stapling while mixed paper sizes are printed.
class CDdmAdpt_MixStaple : public CDdmAdapter {
 public:
  explicit CDdmAdpt_MixStaple(IDeviceModelMgr& manager) : CDdmAdapter(manager, kMappedInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
  bool GetValueList(WORD id, std::vector<LONG>& values) override;
};

// 343: punching while mixed paper sizes are printed; read-only.
class CDdmAdpt_MixPunch : public CDdmAdapter {
 public:
  explicit CDdmAdpt_MixPunch(IDeviceModelMgr& manager) : CDdmAdapter(manager, kMappedInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
  bool GetValueList(WORD id, std::vector<LONG>& values) override;
};

// 344: the punch position.
class CDdmAdpt_PunchEdge : public CDdmAdapter {
 public:
  explicit CDdmAdpt_PunchEdge(IDeviceModelMgr& manager) : CDdmAdapter(manager, kMappedInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
  bool GetValueList(WORD id, std::vector<LONG>& values) override;
};

// 326: staple count and position, a count code and a position code in two
// bytes; 1542 and 1799 stand for mixed-size stapling (item 342).
class CDdmAdpt_StapleEdge : public CDdmAdapter {
 public:
  explicit CDdmAdpt_StapleEdge(IDeviceModelMgr& manager) : CDdmAdapter(manager, kMappedInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
  bool GetValueList(WORD id, std::vector<LONG>& values) override;
};

// 325: the edge of the binding margin, kept in item 267 relative to the
// orientation (item 7) and the paper's group (item 295).
class CDdmAdpt_MarginEdge : public CDdmAdapter {
 public:
  explicit CDdmAdpt_MarginEdge(IDeviceModelMgr& manager) : CDdmAdapter(manager, kMappedInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
  bool GetValueList(WORD id, std::vector<LONG>& values) override;
};

}  // namespace Qvpf
