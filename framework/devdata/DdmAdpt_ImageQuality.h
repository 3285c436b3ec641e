// Image and colour settings as device-data items: colour temperature,
// gamma, negative image, the colour-matching mode, the fixed density levels
// per colour, gradation enhancement and the watermark scale.
#pragma once

#include "devdata/DdmAdapter.h"

namespace Qvpf {

// An item whose codes are the positions of a fixed option list in one of two
// features: the first on "PS", the second on every other language.
class CDdmAdpt_OptionByLanguage : public CDdmAdapter {
 public:
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
  bool GetValueList(WORD id, std::vector<LONG>& values) override;

  struct Table {
    WORD id;
    const char* psFeature;
    const char* otherFeature;
    const char* const* options;  // option of code 0, 1, ...
    size_t count;
  };

 protected:
  CDdmAdpt_OptionByLanguage(IDeviceModelMgr& manager, const Table& table)
      : CDdmAdapter(manager, kMappedInteger), table_(table) {}

 private:
  // The feature for the device mode's language; null when it cannot be read.
  const char* FeatureFor(const DEVMODEW* devmode, DWORD size);
  const Table& table_;
};

// 287: "RGBColorTemperature" / "ProColorTemperature".
class CDdmAdpt_ColorTemperature : public CDdmAdpt_OptionByLanguage {
 public:
  explicit CDdmAdpt_ColorTemperature(IDeviceModelMgr& manager);
};

// 288: "RGBGammaCorrection" / "ProGammaCorrection".
class CDdmAdpt_GammaCorrection : public CDdmAdpt_OptionByLanguage {
 public:
  explicit CDdmAdpt_GammaCorrection(IDeviceModelMgr& manager);
};

// 29215: "NegativeImage"; offered on monochrome imagers only.
class CDdmAdpt_NegativeImage : public CDdmAdapter {
 public:
  explicit CDdmAdpt_NegativeImage(IDeviceModelMgr& manager) : CDdmAdapter(manager, kMappedInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
  bool GetValueList(WORD id, std::vector<LONG>& values) override;
};

// 293: the colour-matching mode ("GraphicsMode", "ImageAdjustmentMode").
class CDdmAdpt_ICMMode : public CDdmAdapter {
 public:
  explicit CDdmAdpt_ICMMode(IDeviceModelMgr& manager) : CDdmAdapter(manager, kMappedInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  // Leaves the value as it was when the options are none of its codes.
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
  bool GetValueList(WORD id, std::vector<LONG>& values) override;
};

// 392 to 403: the density level (-3 to 3) of one colour and range, as one
// bit (level + 3) shifted by 0, 8 or 16 for the low, middle and high range.
class CDdmAdpt_FixedQuality : public CDdmAdapter {
 public:
  explicit CDdmAdpt_FixedQuality(IDeviceModelMgr& manager) : CDdmAdapter(manager, kDecimalInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
  bool GetValueList(WORD id, std::vector<LONG>& values) override;
};

// 1366: "GradationCorrection"; the sense is inverted on the listed models.
class CDdmAdpt_GradationEnhance : public CDdmAdapter {
 public:
  explicit CDdmAdpt_GradationEnhance(IDeviceModelMgr& manager) : CDdmAdapter(manager, kMappedInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
  bool GetValueList(WORD id, std::vector<LONG>& values) override;

 private:
  bool IsListed(const DEVMODEW* devmode, DWORD size);
};

// 1856: the watermark scale ("wmScale") times 10.
class CDdmAdpt_StampScale : public CDdmAdapter {
 public:
  explicit CDdmAdpt_StampScale(IDeviceModelMgr& manager) : CDdmAdapter(manager, kDecimalInteger) {}
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override;
  HRESULT GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) override;
  void GetIDs(std::vector<WORD>& ids) override;
};

}  // namespace Qvpf
