// The dialogs that add and edit special pages, the custom-size dialogs and
// the special-pages dialog.
#include <string>
#include <vector>

#include "LayoutQuery.h"
#include "NamedDialogs.h"
#include "SPConstraintCheck.h"
#include "SPListModel.h"
#include "SPPaperControls.h"
#include "constraints/CstMessages.h"
#include "constraints/CstResults.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// One above WM_APP (0x8000), in the range Windows leaves to applications for their own messages.
constexpr UINT kUpdateAll = 0x8001;

// A null manager and a failed read both give an empty string, so callers can compare the result
// directly without checking for errors.
std::string DialogValue(IDataMgr* data, const std::string& name) {
  std::string value;
  if (!data || FAILED(data->GetValue(name, value))) value.clear();
  return value;
}

// Zero stands for a missing manager or a failed read as well as for a stored 0; callers cannot
// tell these apart.
LONG DialogInt(IDataMgr* data, const std::string& name) {
  LONG value = 0;
  if (!data || FAILED(data->GetSettingInt(name, value))) value = 0;
  return value;
}

// The first value of the feature's "DefaultOption"; false when unreadable.
bool DefaultOption(IDataMgr* data, const std::string& feature, std::string& value) {
  // On false, value is left untouched. The loaders below count on this: when no default can be
  // read, they keep the value of the first selected element.
  std::vector<std::string> values;
  if (!data || FAILED(data->GetFeatureAttributeList(feature, "DefaultOption", values)) || values.empty()) return false;
  value = values.front();
  return true;
}

std::string Decimal(long long value) { return std::to_string(value); }

// Goes by list order, not by the order of selection. The pointer still belongs to the model's
// list, so it must not be kept once that element is removed.
const CSPElement* FirstSelected(CSP_ListViewDisplayInfo& model) {
  for (const auto& element : model.Elements())
    if (element->GetState() == kSPSelected) return element.get();
  return nullptr;
}

// Whether the size of `other` differs from that of `first`, the custom size
// counted only for "SpecifySize"; equal custom sizes in different units
// mark `unitsDiffer`.
bool SizeDiffers(const CSPElement& first, const CSPElement& other, bool& unitsDiffer) {
  if (other.GetPaperSize() != first.GetPaperSize()) return true;
  // For a named size the stored custom numbers have no bearing, so two "A4" pages match whatever
  // their custom width and length are.
  if (first.GetPaperSize() != "SpecifySize") return false;
  if (other.GetCustomLength() == first.GetCustomLength() && other.GetCustomWidth() == first.GetCustomWidth()) {
    // The numbers are compared without conversion: 100 by 200 in two different units counts as the
    // same size, and only the flag tells the caller about the units. The flag is never reset here,
    // so one mismatch lasts through a whole loop.
    if (other.GetUnits() != first.GetUnits()) unitsDiffer = true;
    return false;
  }
  return true;
}

// The custom size ordered width first; under "Both" the other set follows.
void OrderCustomSize(IDataMgr* data, HWND owner, const char* width, const char* length, const char* otherWidth,
                     const char* otherLength) {
  if (!data) return;
  LONG w = DialogInt(data, width), l = DialogInt(data, length);
  // A width of 300 and a length of 200 show the message and are stored as 200 and 300. Equal sides
  // are left alone.
  if (w > l) {
    CCstMessage_87(data, StringLibraries(data), owner).Show();
    data->SetSettingInt(width, l);
    data->SetSettingInt(length, w);
    // The locals must follow the exchange, because the block below copies them to the other set;
    // without the swap that set would get the sides in the old order.
    std::swap(w, l);
  }
  // Runs even when nothing was exchanged, so under "Both" the two covers keep one common custom
  // size. Callers without a second set pass null.
  if (otherWidth && DialogValue(data, "CoverOptions") == "Both") {
    data->SetSettingInt(otherWidth, w);
    data->SetSettingInt(otherLength, l);
  }
}

}  // namespace

// ---- the shared operations of the add dialogs ----

CSP_ListViewDisplayInfo* CDlgAddSPPages::Model() const {
  return data_ ? GetSPDisplayInfo(data_, kSPEditedSettings) : nullptr;
}

// Writes what the evaluation returns, not the request itself: one call may change several
// features, and the requested value is stored only if it is among the solutions. Later calls are
// evaluated against what earlier ones stored, so the order of calls in the loaders can matter.
void CDlgAddSPPages::SetValueChecked(const std::string& name, const std::string& value) {
  if (!data_) return;
  CFinalSolutionsInfo solutions;
  data_->EvaluateSettingChange(nullptr, 0, name, value, solutions);
  for (const auto& entry : solutions.GetSolutions()) data_->SetValue(entry.feature, entry.option);
}

void CDlgAddSPPages::SetIntValueChecked(const std::string& name, LONG value) { SetValueChecked(name, Decimal(value)); }

bool CDlgAddSPPages::IsEditMode() {
  CSP_ListViewDisplayInfo* model = Model();
  return model && model->GetDialogMode() == 4;
}

void CDlgAddSPPages::SetTitleById(UINT id) {
  std::u16string text;
  if (data_ && data_->LoadString(id, text)) title_ = text;
}

// Shared opening step of the three add dialogs. Each calls it before the base OnInitDialog, so the
// settings are already filled in when the base initialisation runs.
void CDlgAddSPPages::Prepare(const char* flag, bool exceptions, UINT editTitle) {
  if (!data_) return;
  CFinalSolutionsInfo solutions;
  if (data_->EvaluateSettingChange(nullptr, 0, "DocProp", "OPEN", solutions))
    for (const auto& entry : solutions.GetSolutions()) data_->SetValue(entry.feature, entry.option);
  // The flag is set before any value is loaded, since constraints can depend on the dialog being
  // open and the loaders evaluate each value against them.
  data_->SetValue(flag, "True");
  // Either the existing elements supply the values or the defaults command does, never both.
  // HasSourceElements and LoadFromElements are the parts each dialog supplies for itself.
  if (HasSourceElements()) {
    LoadFromElements();
  } else {
    // Without an owner the sheet kind falls back to 1.
    CUICmd_Default_SP(data_, owner_ ? owner_->SheetKind() : 1, name_).Execute();
    // With defaults there are no differing elements to protect, so the "NoChange" switches start
    // off. The duplex one belongs to exceptions only.
    for (const char* name : {"SPPaperSizeNoChange", "SPPaperColorNoChange", "SPPaperTypeNoChange"})
      data_->SetValue(name, "Off");
    if (exceptions) data_->SetValue("ExceptionDuplexNoChange", "Off");
  }
  if (IsEditMode()) SetTitleById(editTitle);
}

void CDlgAddSPPages::StoreRecord() { StoreSpecialPagesRecord(data_); }

void CDlgAddSPPages::PostUpdateToParent() {
  // Posted rather than sent, so the handler that calls this finishes before the parent reacts.
  if (HWND parent = GetParentWindow()) PostMessageW(parent, kUpdateAll, 0, 0);
}

// ---- covers ----

bool CDlgAddCovers::HasSourceElements() {
  // Looks only at the two ends of the list, where a front cover is first and a back cover last.
  // With only inserts or exceptions the dialog starts from defaults.
  CSP_ListViewDisplayInfo* model = Model();
  if (!model || model->Elements().empty()) return false;
  return model->Elements().front()->GetType() == kSPKindFrontCover ||
         model->Elements().back()->GetType() == kSPKindBackCover;
}

void CDlgAddCovers::LoadFromElements() {
  CSP_ListViewDisplayInfo* model = Model();
  if (!model || model->Elements().empty()) return;
  const CSPElement& first = *model->Elements().front();
  const CSPElement& last = *model->Elements().back();
  // The two sets are kept apart because a back cover alone fills only the "2nd" settings, and a
  // front cover alone only the plain ones.
  auto firstSet = [&] {
    SetValueChecked("SPPaperSize", first.GetPaperSize());
    SetValueChecked("SPPaperColor", first.GetPaperColor());
    SetValueChecked("SPPaperType", first.GetPaperType());
    SetValueChecked("SPTray8Inserter", first.GetTray8Inserter());
    SetValueChecked("CoverPrintingOptions", first.GetPrintingOption());
    SetValueChecked("Units", first.GetUnits());
    SetIntValueChecked("SPCustomPageWidth", first.GetCustomWidth());
    SetIntValueChecked("SPCustomPageLength", first.GetCustomLength());
  };
  // The back cover's units are the first set's.
  auto secondSet = [&] {
    SetValueChecked("SPPaperSize2nd", last.GetPaperSize());
    SetValueChecked("SPPaperColor2nd", last.GetPaperColor());
    SetValueChecked("SPPaperType2nd", last.GetPaperType());
    SetValueChecked("SPTray8Inserter2nd", last.GetTray8Inserter());
    SetValueChecked("BackCoverPrintingOptions", last.GetPrintingOption());
    SetIntValueChecked("SPCustomPageWidth2nd", last.GetCustomWidth());
    SetIntValueChecked("SPCustomPageLength2nd", last.GetCustomLength());
  };
  // The ends of the list decide the case. A front cover followed by an insert gives "FrontOnly";
  // an insert followed by a back cover gives "BackOnly"; a cover at both ends loads both sets.
  const bool front = first.GetType() == kSPKindFrontCover;
  if (front && last.GetType() == kSPKindBackCover && &first != &last) {
    const std::string option = first.GetCoverOption();
    // With two covers only these two options make sense to write; for another stored option the
    // current "CoverOptions" is kept.
    if (option == "BothDifferent" || option == "Both") SetValueChecked("CoverOptions", option);
    firstSet();
    secondSet();
  } else if (!front) {
    SetValueChecked("CoverOptions", "BackOnly");
    secondSet();
  } else {
    SetValueChecked("CoverOptions", "FrontOnly");
    firstSet();
  }
}

INT_PTR CDlgAddCovers::OnInitDialog(CMsgInfo& message) {
  Prepare("IsOpenAddCoversDialog", false, 54103);
  PostUpdateToParent();
  return CDspDlg::OnInitDialog(message);
}

INT_PTR CDlgAddCovers::OnOK(CMsgInfo& message) {
  if (data_) data_->SetValue("IsOpenAddCoversDialog", "False");
  // Only a result of 0 stores the record, but the dialog goes on to the base OK handling with
  // other results too, unlike the insert and exception dialogs.
  if (CSP_ListViewDisplayInfo* model = Model(); model && model->ApplyCoverOptions(data_) == 0) StoreRecord();
  PostUpdateToParent();
  return CDspDlg::OnOK(message);
}

INT_PTR CDlgAddCovers::OnCancel(CMsgInfo& message) {
  if (data_) data_->SetValue("IsOpenAddCoversDialog", "False");
  return CDspDlg::OnCancel(message);
}

// ---- inserts ----

bool CDlgAddInserts::HasSourceElements() {
  CSP_ListViewDisplayInfo* model = Model();
  if (!model) return false;
  int count = 0;
  // In edit mode the selection always supplies the values. When adding, exactly one selected
  // insert serves as a pattern; with several selected the dialog starts from defaults.
  return model->GetDialogMode() == 4 || (model->GetSelectionKind(count) == kSPKindInsert && count == 1);
}

void CDlgAddInserts::LoadFromElements() {
  CSP_ListViewDisplayInfo* model = Model();
  const CSPElement* first = model ? FirstSelected(*model) : nullptr;
  // Edit mode alone lets HasSourceElements say yes, so the selection can still be empty or start
  // with another kind; the settings are then left as they are.
  if (!first || first->GetType() != kSPKindInsert) return;
  std::string size = first->GetPaperSize(), color = first->GetPaperColor(), type = first->GetPaperType();
  // A page below 1 adds no number. Selected inserts on pages 3 and 7 build the text "3, 7".
  std::string pages = first->GetPage() >= 1 ? Decimal(first->GetPage()) : std::string();
  bool sizeNoChange = false, colorNoChange = false, typeNoChange = false, unitsDiffer = false;
  int trayOn = first->GetTray8Inserter() == "On" ? 1 : 0;
  LONG quantity = first->GetQuantity();
  bool past = false;
  for (const auto& element : model->Elements()) {
    if (element.get() == first) {
      past = true;
      continue;
    }
    // Elements before the first selected one need no comparison, as none of them can be selected;
    // other kinds in the selection are skipped.
    if (!past || element->GetState() != kSPSelected || element->GetType() != kSPKindInsert) continue;
    const CSPElement& other = *element;
    if (other.GetPage() > 0) pages += (pages.empty() ? "" : ", ") + Decimal(other.GetPage());
    if (!sizeNoChange && SizeDiffers(*first, other, unitsDiffer)) sizeNoChange = true;
    if (!colorNoChange && other.GetPaperColor() != first->GetPaperColor()) colorNoChange = true;
    if (!typeNoChange && other.GetPaperType() != first->GetPaperType()) typeNoChange = true;
    if (other.GetTray8Inserter() == "On") ++trayOn;
    // -1 marks mixed quantities and then stays: with 2, 3 and 2 the second insert sets -1, and the
    // test for a positive quantity keeps the third from being compared.
    if (quantity > 0 && other.GetQuantity() != quantity) quantity = -1;
  }
  // Where the inserts disagree, the box shows the feature's default instead of the first insert's
  // value, and the matching "NoChange" switch goes on below.
  if (sizeNoChange) DefaultOption(data_, "SPPaperSize", size);
  if (colorNoChange) DefaultOption(data_, "SPPaperColor", color);
  if (typeNoChange) DefaultOption(data_, "SPPaperType", type);
  SetValueChecked("SPPaperSize", size);
  SetValueChecked("SPPaperColor", color);
  SetValueChecked("SPPaperType", type);
  SetValueChecked("SPPaperSizeNoChange", sizeNoChange ? "On" : "Off");
  SetValueChecked("SPPaperColorNoChange", colorNoChange ? "On" : "Off");
  SetValueChecked("SPPaperTypeNoChange", typeNoChange ? "On" : "Off");
  int selected = 0;
  model->GetSelectionKind(selected);
  // On only if the inserts with the tray on equal the selection count the model reports: 2 of 3
  // gives "Off".
  SetValueChecked("SPTray8Inserter", trayOn == selected ? "On" : "Off");
  // Mixed quantities have no switch of their own, so the default quantity stands in for them; if
  // it cannot be read, the setting stays as it was.
  if (quantity == -1) {
    std::string text;
    if (DefaultOption(data_, "InsertQuantity", text)) SetIntValueChecked("InsertQuantity", CDspInfo::ParseNumber(text));
  } else {
    SetIntValueChecked("InsertQuantity", quantity);
  }
  // No page number at all means the inserts come "Before"; with at least one number they come
  // "After" the listed pages.
  SetValueChecked("InsertOptions", pages.empty() ? "Before" : "After");
  // Mixed units cannot be shown together, so "Inches" is used for them. This flag is raised only
  // by custom sizes with equal numbers.
  SetValueChecked("Units", unitsDiffer ? "Inches" : first->GetUnits());
  SetValueChecked("InsertPages", pages);
  SetIntValueChecked("SPCustomPageWidth", first->GetCustomWidth());
  SetIntValueChecked("SPCustomPageLength", first->GetCustomLength());
}

INT_PTR CDlgAddInserts::OnInitDialog(CMsgInfo& message) {
  Prepare("IsOpenAddInsertsDialog", false, 54122);
  return CDspDlg::OnInitDialog(message);
}

// The open flag goes "False" only when the dialog really ends: a refusal of
// the model keeps it open, and the summaries and the check must see it so.
INT_PTR CDlgAddInserts::OnOK(CMsgInfo& message) {
  if (!Validate(message)) return 0;
  CSP_ListViewDisplayInfo* model = Model();
  if (!model || !data_) return 0;
  // The model's result drives the rest: 0 stores the record and ends the dialog, 1 shows a message
  // about "InsertPages", and other results keep the dialog open with no message from here.
  const int result = model->GetDialogMode() == 4 ? model->EditInserts(data_) : model->AddInserts(data_);
  if (result == 0) {
    data_->SetValue("IsOpenAddInsertsDialog", "False");
    StoreRecord();
    PostUpdateToParent();
    return EndDialog(window_, IDOK);
  }
  if (result == 1) CCstMessage_90(data_, StringLibraries(data_), window_, "InsertPages").ShowWithArgs(4049, 4050);
  return 0;
}

INT_PTR CDlgAddInserts::OnCancel(CMsgInfo& message) {
  if (data_) data_->SetValue("IsOpenAddInsertsDialog", "False");
  return CDspDlg::OnCancel(message);
}

// ---- exceptions ----

bool CDlgAddExceptions::HasSourceElements() {
  CSP_ListViewDisplayInfo* model = Model();
  if (!model) return false;
  int count = 0;
  // Follows the same rule as the inserts: edit mode, or a single selected exception used as a
  // pattern.
  return model->GetDialogMode() == 4 || (model->GetSelectionKind(count) == kSPKindException && count == 1);
}

void CDlgAddExceptions::LoadFromElements() {
  CSP_ListViewDisplayInfo* model = Model();
  const CSPElement* first = model ? FirstSelected(*model) : nullptr;
  if (!first || first->GetType() != kSPKindException) return;
  std::string size = first->GetPaperSize(), color = first->GetPaperColor(), type = first->GetPaperType();
  std::string duplex = first->GetDuplex();
  // Exceptions cover ranges, so the model supplies the text for each, and every further selected
  // exception is joined on with ", ".
  std::string pages = model->GetExceptionPageRange(*first);
  bool sizeNoChange = false, colorNoChange = false, typeNoChange = false, duplexNoChange = false;
  bool unitsDiffer = false, past = false;
  for (const auto& element : model->Elements()) {
    if (element.get() == first) {
      past = true;
      continue;
    }
    if (!past || element->GetState() != kSPSelected || element->GetType() != kSPKindException) continue;
    const CSPElement& other = *element;
    pages += ", " + model->GetExceptionPageRange(other);
    if (!sizeNoChange && SizeDiffers(*first, other, unitsDiffer)) sizeNoChange = true;
    if (!colorNoChange && other.GetPaperColor() != first->GetPaperColor()) colorNoChange = true;
    if (!typeNoChange && other.GetPaperType() != first->GetPaperType()) typeNoChange = true;
    // Each flag, once set, skips further comparisons. Every element is measured against the first
    // one, not against its neighbour.
    if (!duplexNoChange && other.GetDuplex() != first->GetDuplex()) duplexNoChange = true;
  }
  // The values taken from the first exception remain where all agree; only the differing ones are
  // replaced by their defaults.
  if (sizeNoChange) DefaultOption(data_, "SPPaperSize", size);
  if (colorNoChange) DefaultOption(data_, "SPPaperColor", color);
  if (typeNoChange) DefaultOption(data_, "SPPaperType", type);
  if (duplexNoChange) DefaultOption(data_, "ExceptionDuplex", duplex);
  SetValueChecked("SPPaperSize", size);
  SetValueChecked("SPPaperColor", color);
  SetValueChecked("SPPaperType", type);
  SetValueChecked("ExceptionDuplex", duplex);
  SetValueChecked("SPPaperSizeNoChange", sizeNoChange ? "On" : "Off");
  SetValueChecked("SPPaperColorNoChange", colorNoChange ? "On" : "Off");
  SetValueChecked("SPPaperTypeNoChange", typeNoChange ? "On" : "Off");
  SetValueChecked("ExceptionDuplexNoChange", duplexNoChange ? "On" : "Off");
  SetValueChecked("Units", unitsDiffer ? "Inches" : first->GetUnits());
  // In mode 3 the pattern lends its paper and duplex but not its pages: the page text goes back to
  // the default, and is written only if it differs from what is stored. Other modes show the
  // collected ranges.
  if (model->GetDialogMode() == 3) {
    std::string defaults;
    if (DefaultOption(data_, "ExceptionPages", defaults) && defaults != DialogValue(data_, "ExceptionPages"))
      SetValueChecked("ExceptionPages", defaults);
  } else {
    SetValueChecked("ExceptionPages", pages);
  }
  SetIntValueChecked("SPCustomPageWidth", first->GetCustomWidth());
  SetIntValueChecked("SPCustomPageLength", first->GetCustomLength());
}

INT_PTR CDlgAddExceptions::OnInitDialog(CMsgInfo& message) {
  Prepare("IsOpenAddExceptionsDialog", true, 54144);
  return CDspDlg::OnInitDialog(message);
}

INT_PTR CDlgAddExceptions::OnOK(CMsgInfo& message) {
  if (!Validate(message)) return 0;
  CSP_ListViewDisplayInfo* model = Model();
  if (!model || !data_) return 0;
  // Works as for inserts, except that here 3 is the result that brings up the message, this time
  // about "ExceptionPages".
  const int result = model->GetDialogMode() == 4 ? model->EditExceptions(data_) : model->AddExceptions(data_);
  if (result == 0) {
    data_->SetValue("IsOpenAddExceptionsDialog", "False");
    // Runs after the flag is back to "False" and before the parent is told to update, so the
    // parent's refresh comes after the record is stored.
    StoreRecord();
    PostUpdateToParent();
    return EndDialog(window_, IDOK);
  }
  if (result == 3)
    CCstMessage_90(data_, StringLibraries(data_), window_, "ExceptionPages").ShowWithArgs(4049, 4050);
  return 0;
}

INT_PTR CDlgAddExceptions::OnCancel(CMsgInfo& message) {
  if (data_) data_->SetValue("IsOpenAddExceptionsDialog", "False");
  return CDspDlg::OnCancel(message);
}

// ---- custom sizes and the special-pages dialog ----

// The size boxes store what was typed when they are checked, the focused
// one only then: the sides are ordered after that check, so that a width
// typed above the length is never stored as it is, and the dialog then
// ends without checking the boxes again (that would store their texts over
// the exchanged sides).
INT_PTR CDlgSpecifyPaperSize::OnOK(CMsgInfo& message) {
  if (!Validate(message)) return 0;
  // The installable-options dialog shares the class but has no paper.
  if (data_ && name_ == "DLG_D034_SpecifyPaperSize") {
    // The document's own paper has no second set, hence the two nulls; only this one pair can be
    // exchanged.
    OrderCustomSize(data_, GetParentWindow(), "CustomPageWidth", "CustomPageLength", nullptr, nullptr);
    // Confirming a custom size also selects it; the sides are already in order by then.
    data_->SetValue("PaperSize", "SpecifySize");
  }
  return EndDialog(window_, IDOK);
}

INT_PTR CDlgSPSpecifyPaperSize::OnOK(CMsgInfo& message) {
  if (!Validate(message)) return 0;
  // The first set leads here and the "2nd" set follows it. The next dialog passes the pairs the
  // other way round, so whichever set was just edited wins under "Both".
  OrderCustomSize(data_, GetParentWindow(), "SPCustomPageWidth", "SPCustomPageLength", "SPCustomPageWidth2nd",
                  "SPCustomPageLength2nd");
  return EndDialog(window_, IDOK);
}

INT_PTR CDlgSPSpecifyPaperSize2nd::OnOK(CMsgInfo& message) {
  if (!Validate(message)) return 0;
  OrderCustomSize(data_, GetParentWindow(), "SPCustomPageWidth2nd", "SPCustomPageLength2nd", "SPCustomPageWidth",
                  "SPCustomPageLength");
  return EndDialog(window_, IDOK);
}

INT_PTR CDlgSepcialPage::OnInitDialog(CMsgInfo& message) {
  if (data_)
    if (CSP_ListViewDisplayInfo* model = GetSPDisplayInfo(data_, kSPEditedSettings)) model->Load(data_);
  return CDspDlg::OnInitDialog(message);
}

INT_PTR CDlgSepcialPage::OnOK(CMsgInfo& message) {
  if (data_) {
    // The check runs on each confirmation, before the base handler ends the dialog's OK handling.
    // Init hands it the data manager and must come before Run.
    SPConstraintCheck check;
    check.SPConstraintCheck_Init(data_);
    check.SPConstraintCheck_Run();
  }
  return CDspDlg::OnOK(message);
}

}  // namespace Qvpf
