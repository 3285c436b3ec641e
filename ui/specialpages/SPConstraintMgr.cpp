/*
 * Keeps the options that constraints dim or hide for special pages and tells whether a page uses
 * one of them. Update empties the lists, sets the dialog variables to "True", collects through the
 * virtual helpers and puts the variables back. IsPageConstrained only searches those lists, so its
 * answers are as old as the last Update, and after Clear no page counts as constrained.
 */
#include "SPConstraintMgr.h"

#include <algorithm>

#include "constraints/CstResults.h"

namespace Qvpf {
namespace {

constexpr LONG kDimOut = 8, kHide = 9;
const char* const kDialogVariables[] = {"IsOpenAddCoversDialog", "IsOpenAddInsertsDialog",
                                        "IsOpenAddExceptionsDialog"};

bool Contains(const std::vector<std::string>& list, const std::string& keyword) {
  return std::find(list.begin(), list.end(), keyword) != list.end();
}

}  // namespace

CSPConstraintMgr* CSPConstraintMgr::GetInstance() {
  static CSPConstraintMgr instance;
  return &instance;
}

void CSPConstraintMgr::Clear() {
  for (auto* list : {&coverOptions_, &printingOptions_, &duplexOptions_, &paperSizes_, &paperTypes_}) list->clear();
}

void CSPConstraintMgr::Update(IDataMgr* data) {
  Clear();
  if (data == nullptr) return;
  std::string kept[3];
  // All three variables must read "True" before the first list is collected, so opening them has a
  // loop of its own.
  for (int i = 0; i < 3; ++i) {
    if (FAILED(data->GetValue(kDialogVariables[i], kept[i]))) kept[i].clear();
    data->SetValue(kDialogVariables[i], "True");
  }
  UpdateCoverOptions(data);
  UpdateInsertOptions(data);
  UpdateExceptionOptions(data);
  UpdatePaperOptions(data);
  for (int i = 0; i < 3; ++i) data->SetValue(kDialogVariables[i], kept[i]);
}

void CSPConstraintMgr::UpdateCoverOptions(IDataMgr* data) {
  CollectConstrainedOptions(data, "CoverOptions", coverOptions_);
  CollectConstrainedOptions(data, "CoverPrintingOptions", printingOptions_);
}

void CSPConstraintMgr::UpdateExceptionOptions(IDataMgr* data) {
  CollectConstrainedOptions(data, "ExceptionDuplex", duplexOptions_);
}

void CSPConstraintMgr::UpdatePaperOptions(IDataMgr* data) {
  CollectConstrainedOptions(data, "SPPaperSize", paperSizes_);
  CollectConstrainedOptions(data, "SPPaperType", paperTypes_);
}

void CSPConstraintMgr::CollectConstrainedOptions(IDataMgr* data, const std::string& feature,
                                                 std::vector<std::string>& out) {
  CCstOptionsInfo info;
  // A failed query leaves the list as it was. Entries are appended, so collecting twice without
  // Clear would repeat them.
  if (!data->GetConstrainedOptions(nullptr, 0, feature, info)) return;
  for (const CstOptionEntry& entry : info.GetEntries())
    if (entry.action == kHide || entry.action == kDimOut) out.push_back(entry.option);
}

// Paper counts for covers, inserts and exceptions alike; the other lists count only for their own
// kind. An unlisted kind gives false even on a constrained paper.
bool CSPConstraintMgr::IsPageConstrained(IDataMgr*, const CSPElement* page) const {
  if (page == nullptr) return false;
  bool paper = Contains(paperSizes_, page->GetPaperSize()) || Contains(paperTypes_, page->GetPaperType());
  switch (page->GetType()) {
    case kSPKindFrontCover:
    case kSPKindBackCover:
      return Contains(coverOptions_, page->GetCoverOption()) ||
             Contains(printingOptions_, page->GetPrintingOption()) || paper;
    case kSPKindInsert: return paper;
    case kSPKindException: return Contains(duplexOptions_, page->GetDuplex()) || paper;
    default: return false;
  }
}

}  // namespace Qvpf
