/*
 * Wraps two device models, whose calls return C strings, raw buffers and counts, in interfaces
 * that use std::string and std::vector. One adapter owns its public model; the other only refers
 * to a plug-in model that the caller keeps alive. Both copy the returned text into the caller's
 * strings, so no model pointer leaves an adapter.
 */
#include "devmode/ModelAdapters.h"

#include <cstring>

#include "model/DeviceModel_PlugIn.h"
#include "model/DeviceModel_public.h"

namespace Qvpf {

namespace {

class PublicDevmodeModel : public IPublicFieldModel {
 public:
  HRESULT GetOptionFromDevmode(DEVMODEW* devmode, const std::string& feature, std::string& option) override {
    PCSTR text = nullptr;
    const HRESULT hr = model_.GetOptionFromDevmode(devmode, 0, feature.c_str(), &text);
    // Success without a text gives an empty option; on failure the caller's string keeps its old
    // value.
    if (SUCCEEDED(hr)) option = text ? text : "";
    return hr;
  }
  HRESULT SetOptionInDevmode(DEVMODEW* devmode, const std::string& feature, const std::string& option) override {
    // The pair only borrows both strings, which outlive the call.
    const PRINT_FEATURE_OPTION pair{feature.c_str(), option.c_str()};
    DWORD result = 0;
    return model_.SetOptionInDevmode(devmode, 0, pair, &result);
  }
  HRESULT EnumOptions(const std::string& feature, std::vector<std::string>& options) override {
    PCSTR* names = nullptr;
    DWORD count = 0;
    const HRESULT hr = model_.EnumOptions(feature.c_str(), &names, &count);
    if (FAILED(hr)) return hr;
    // A success without any names is turned into a failure, so S_OK guarantees at least one
    // option.
    if (!names || count == 0) return E_FAIL;
    options.assign(names, names + count);
    return S_OK;
  }

 private:
  CDeviceModel_public model_{nullptr};
};

class PlugInSource : public IPrivateSettingsSource {
 public:
  explicit PlugInSource(CDeviceModel_PlugIn& model) : model_(model) {}
  bool GetDefaultOption(const std::string& feature, std::string& option) override {
    DWORD type = 0, size = 0;
    PBYTE value = nullptr;
    if (FAILED(model_.GetFeatureAttribute(feature.c_str(), "DefaultOption", &type, &value, &size)) || !value ||
        type != kAttrText || size == 0)
      return false;
    // The size bounds the search for the terminator, so text that fills the whole buffer is not
    // read past its end.
    option.assign(reinterpret_cast<const char*>(value), strnlen(reinterpret_cast<const char*>(value), size));
    return true;
  }
  bool GetOption(const std::string& feature, std::string& option) override {
    PCSTR text = nullptr;
    if (FAILED(model_.GetOption(feature.c_str(), &text)) || !text) return false;
    option = text;
    return true;
  }

 private:
  // Not owned: the model must outlive this source, including one handed out by
  // MakePlugInSettingsSource.
  CDeviceModel_PlugIn& model_;
};

}  // namespace

std::unique_ptr<IPublicFieldModel> MakePublicDevmodeModel() { return std::make_unique<PublicDevmodeModel>(); }

void InstallPublicDevmodeModel() { SetPublicFieldModelMaker(&MakePublicDevmodeModel); }

void LogPrivateDevmode(std::ostream& out, CDeviceModel_PlugIn& model) {
  // The source lives only for this call, during which the dump reads it.
  PlugInSource source(model);
  LogPrivateDevmode(out, source);
}

std::unique_ptr<IPrivateSettingsSource> MakePlugInSettingsSource(CDeviceModel_PlugIn& model) {
  return std::make_unique<PlugInSource>(model);
}

}  // namespace Qvpf
