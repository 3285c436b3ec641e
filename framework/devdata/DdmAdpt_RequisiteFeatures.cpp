/*
 * Answers a fixed table of items with constant values. GetIDs offers an item only when its feature
 * has no map of its own, while GetInt and GetValueList look up the table alone, so they answer a
 * listed id whether or not GetIDs offered it. Nothing is stored, so a written value never shows in
 * a later read.
 */
#include "devdata/DdmAdpt_RequisiteFeatures.h"

#include "model/IDeviceModelMgr.h"

namespace Qvpf {

namespace {

const struct Requisite {
  const char* feature;
  WORD id;
  LONG value;
} kRequisites[] = {
    {"ImageQuality", 271, 1}, {"PrintAsGray", 1318, 0}, {"OutputColor", 270, 1},
    {"PaperSize", 8, 9},      {"Margins", 383, 0},      {"BarcodeMode", 1355, 0},
};

const Requisite* Find(WORD id) {
  for (const Requisite& r : kRequisites)
    if (r.id == id) return &r;
  return nullptr;
}

}  // namespace

CDdmAdpt_RequisiteFeatures::CDdmAdpt_RequisiteFeatures(IDeviceModelMgr& manager)
    : CDdmAdapter(manager, kMappedInteger) {}

void CDdmAdpt_RequisiteFeatures::GetIDs(std::vector<WORD>& ids) {
  for (const Requisite& r : kRequisites) {
    std::vector<std::string> values;
    if (FAILED(Manager().GetFeatureAttribute(r.feature, "*DdmMap:", values)) || values.empty()) ids.push_back(r.id);
  }
}

bool CDdmAdpt_RequisiteFeatures::HasIDs() {
  std::vector<WORD> ids;
  GetIDs(ids);
  return !ids.empty();
}

HRESULT CDdmAdpt_RequisiteFeatures::GetInt(const DEVMODEW*, DWORD, WORD id, LONG* value) {
  // An id outside the table still returns S_OK and leaves the caller's value as it was.
  const Requisite* r = Find(id);
  if (r && value) *value = r->value;
  return S_OK;
}

HRESULT CDdmAdpt_RequisiteFeatures::SetInt(DEVMODEW*, DWORD, WORD, LONG) { return S_OK; }

bool CDdmAdpt_RequisiteFeatures::GetValueList(WORD id, std::vector<LONG>& values) {
  if (const Requisite* r = Find(id)) values.push_back(r->value);
  return true;
}

}  // namespace Qvpf
