/*
 * Compares an enlarged page with the poster its sheets make and shows a message when the poster is
 * too small or has sheets to spare. The action first makes the change, then has the handler build
 * a checker for that one change. Init must come before Check: it collects six settings, taking the
 * changed one from the caller, and Evaluate works from these collected values. Unless PDLKind
 * reads "KTW", the check passes silently.
 */
#include "PosterCheck.h"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "constraints/CstMessage.h"
#include "constraints/CstMessages.h"
#include "model/IDataMgr.h"
#include "paper/PaperInfo.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// The length is repeated in the loop of Init and in the size of pairs_, so the three must change
// together. This is also the order in which a message lists the settings.
constexpr const char* kWatched[6] = {"PaperSize",        "OutputPaperSize", "ApplicationZoom",
                                     "SpecifyZoomValue", "PageLayout",      "PosterMode"};
// Used just for a poster too small after a change; the other three messages are shown without ids
// from here.
constexpr UINT kTooSmallCaption = 4129;
constexpr UINT kTooSmallText = 4132;

// False for a null data manager too, so code past this test may use the pointer.
bool IsKtw(IDataMgr* data) {
  std::string pdl;
  return data && SUCCEEDED(data->GetValue("PDLKind", pdl)) && pdl == "KTW";
}

}  // namespace

CCstPosterChecker::CCstPosterChecker(IDataMgr* dataMgr, HWND owner) : dataMgr_(dataMgr), owner_(owner) {}

CCstPosterChecker::~CCstPosterChecker() { watched_.clear(); }

bool CCstPosterChecker::Init(const std::string& feature, const std::string& option) {
  // Success without arming: there is nothing to check, and Evaluate repeats the test and answers
  // kNothing.
  if (!IsKtw(dataMgr_)) return true;
  watched_.clear();
  for (int i = 0; i < 6; ++i) {
    pairs_[i].feature = kWatched[i];
    pairs_[i].option.clear();
    // The list points into this object's own array, which is why the class cannot be copied.
    watched_.push_back(&pairs_[i]);
  }
  // Mode 1 is the opening of the sheet, where no single change can be named in the message.
  mode_ = feature == "DocProp" && option == "OPEN" ? 1 : 0;
  for (Pair* pair : watched_) {
    if (pair->feature == feature) {
      // The caller's value wins over the stored one, which need not show the change yet.
      pair->option = option;
    } else if (FAILED(dataMgr_->GetValue(pair->feature, pair->option))) {
      return false;
    }
  }
  return true;
}

std::string CCstPosterChecker::GetWatchedValue(const std::string& name) const {
  for (const Pair* pair : watched_)
    if (pair->feature == name) return pair->option;
  return std::string();
}

// Leaves width and height untouched when it fails.
bool CCstPosterChecker::GetPaperDimension(const std::string& paperOption, LONG& width, LONG& height) {
  IDeviceModelMgr* manager = dataMgr_ ? dataMgr_->GetDeviceModelMgr() : nullptr;
  if (!manager) return false;
  std::unique_ptr<CPaperInfo> info(CPaperInfo::Create(manager, paperOption));
  if (!info || !info->HasDimension()) return false;
  width = info->GetWidth();
  height = info->GetHeight();
  return true;
}

int CCstPosterChecker::Evaluate() {
  if (!IsKtw(dataMgr_)) return kNothing;
  std::vector<std::string> map;
  // Read before the layout is looked at, so a mode without a grid gives kUnknown even when no
  // poster is set.
  if (FAILED(dataMgr_->GetOptionAttributeList("PosterMode", GetWatchedValue("PosterMode"), "*DdmMap:", map)) ||
      map.empty())
    return kUnknown;
  const DWORD code = StringToUInt(map.front());
  // The high byte is the sheets across, the low byte the sheets down: 258 is 0x0102, one across
  // and two down.
  const int64_t across = (code >> 8) & 0xFF;
  const int64_t down = code & 0xFF;
  if (GetWatchedValue("PageLayout") != "Poster" || GetWatchedValue("ApplicationZoom") != "On") return kNothing;

  const std::string paper = GetWatchedValue("PaperSize");
  std::string output = GetWatchedValue("OutputPaperSize");
  // Made equal to the page's paper so that the second lookup is skipped and the same dimensions
  // serve for both.
  if (output == "SameAsPaperSize") output = paper;
  const int64_t zoom = StringToUInt(GetWatchedValue("SpecifyZoomValue"));

  LONG pw = 0, ph = 0;
  if (!GetPaperDimension(paper, pw, ph) || pw <= 0 || ph <= 0) return kUnknown;
  LONG ow = pw, oh = ph;
  if (output != paper && !GetPaperDimension(output, ow, oh)) return kUnknown;

  // Micrometres times grid times percent pass 32 bits for ordinary papers.
  int result = kNothing;
  // A strip of sheets (one column of two or more) takes the page turned,
  // the sheets side by side; any other grid takes it upright.
  const bool strip = across == 1 && down >= 2;
  if (!strip) {
    // Both sides are multiplied by 100 instead of dividing the zoom, so nothing is rounded. A4 on
    // 2 by 2 sheets of A3 at 283 % gives 297*2*100 - 210*283 = -30: too small by a hair.
    const int64_t dx = int64_t{ow} * across * 100 - int64_t{pw} * zoom;
    const int64_t dy = int64_t{oh} * down * 100 - int64_t{ph} * zoom;
    result = dx < 0 || dy < 0 ? kTooSmall : kNothing;
    // Sheets are spare when a whole column and a whole row stay empty. At 190 % dx is 19,500, less
    // than the 29,700 of one sheet, so there is no message.
    if (dx >= int64_t{ow} * 100 && dy >= int64_t{oh} * 100) result = kTooManySheets;
  } else {
    // Turned sheets swap the output's width and height; the page keeps its own.
    const int64_t dx = int64_t{oh} * across * 100 - int64_t{pw} * zoom;
    const int64_t dy = int64_t{ow} * down * 100 - int64_t{ph} * zoom;
    result = dx < 0 || dy < 0 ? kTooSmall : kNothing;
    if (dy > int64_t{ow} * 100) result = kTooManySheets;
  }
  return result;
}

void CCstPosterChecker::Check(const std::string& feature, const std::string& option) {
  const int code = Evaluate();
  if (code != kTooSmall && code != kTooManySheets) return;
  std::u16string libraries;
  dataMgr_->GetLayoutAttribute("String", libraries);
  // The layout is known to be a poster and the changed setting is named apart, so neither is
  // listed. This shortens the armed list: another Check needs a new Init first.
  watched_.remove_if([&](const Pair* p) { return p->feature == "PageLayout" || p->feature == feature; });
  CstEntryList listed;
  for (const Pair* pair : watched_) listed.push_back(CstEntry{pair->feature, pair->option, 0});

  if (code == kTooSmall && mode_ == 0) {
    CCstMessage_25 message(dataMgr_, libraries, owner_);
    message.ShowWithArgs(kTooSmallCaption, kTooSmallText, feature, option, listed);
  } else if (code == kTooSmall) {
    CCstMessage_34 message(dataMgr_, libraries, owner_);
    message.ShowWithArgs(listed);
  } else if (mode_ == 0) {
    CCstMessage_26 message(dataMgr_, libraries, owner_);
    message.ShowWithArgs(feature, option, listed);
  } else {
    CCstMessage_35 message(dataMgr_, libraries, owner_);
    message.ShowWithArgs(listed);
  }
}

bool CCstHandler_Poster::CheckPoster(const std::string& feature, const std::string& option) {
  CCstPosterChecker checker(dataMgr_, control_);
  if (!checker.Init(feature, option)) return false;
  checker.Check(feature, option);
  return true;
}

CConstraintAction* CCstHandler_Poster::CreateActionFor(const std::string& feature, const std::string& option,
                                                       CWhyCstInfo& why) {
  // Must run first, as it fills the record whose action number the next line reads. The action
  // keeps a pointer to this handler, which must outlive it.
  EvaluateDefault(nullptr, 0, feature, option, why);
  return new (std::nothrow) CConstraintAction_Poster(why.GetAction(), this);
}

bool CConstraintAction_Poster::Execute(const std::string& feature, const std::string& option,
                                       IDeviceModelMgr* manager, CWhyCstInfo& why, ICstHandler* handler,
                                       CCstMessageCreator* messages) {
  if (why.GetCauses().empty() && why.GetSolutions().empty()) {
    // Any result but S_OK, even another success code, counts as refused and ends without a check.
    if (!manager || manager->SetValue(feature, option) != S_OK) return false;
    return poster_->CheckPoster(feature, option);
  }
  std::unique_ptr<CConstraintAction> standard(CConstraintAction::Create(why.GetAction()));
  if (!standard || !standard->Execute(feature, option, manager, why, handler, messages)) return false;
  // The change is already made here, so false can also mean that the watched settings could not be
  // read afterwards.
  return poster_->CheckPoster(feature, option);
}

}  // namespace Qvpf
