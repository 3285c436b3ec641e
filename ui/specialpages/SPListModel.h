// The list of a job's special pages as the user edits it: ordered elements,
// an undo copy, the stored record image with its parsed entries and the
// option codes. One model per printer and key: key 0 is the settings being
// edited, key 1 the list into which a stored favourite is read.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "model/IDataMgr.h"
#include "SPElement.h"
#include "SPRecord.h"
#include "shared/PagesSummaryRecord.h"

namespace Qvpf {

class CSP_ListViewDisplayInfo {
 public:
  using ElementList = std::list<std::unique_ptr<CSPElement>>;

  virtual ~CSP_ListViewDisplayInfo() = default;

  virtual int GetLastOperation() const { return lastOperation_; }
  virtual void SetLastOperation(const int& value) { lastOperation_ = value; }
  virtual int GetDialogMode() const { return dialogMode_; }
  virtual void SetDialogMode(const int& value) { dialogMode_ = value; }
  virtual bool DeleteSelected(IDataMgr* data);
  virtual bool DeleteAll(IDataMgr* data);
  virtual bool Undo(IDataMgr* data);
  virtual bool MoveSelectedUp();
  virtual bool MoveSelectedDown();
  virtual bool IsSelectionOneKind() const;
  virtual bool CanMoveSelectedUp(IDataMgr* data) const;
  virtual bool CanMoveSelectedDown(IDataMgr* data) const;
  virtual bool CanUndo(IDataMgr* data) const;
  virtual bool HasSelection() const;
  virtual bool HasElements() const { return !elements_.empty(); }
  virtual bool CanAddInsert() const { return Count(kSPKindInsert) < sprec::kMaxInserts; }
  virtual bool CanAddException() const { return Count(kSPKindException) < sprec::kMaxExceptions; }
  // 5 for no selection or a mixed one; `count` the selected elements.
  virtual int GetSelectionKind(int& count) const;
  virtual int ApplyCoverOptions(IDataMgr* data);
  virtual bool RemoveFrontOnlyCover();
  virtual void SyncCoverSelection();
  virtual bool IsChanged() const { return changed_; }
  virtual bool RefreshNumberInSequence(IDataMgr* data);
  virtual void SetChanged(bool value) { changed_ = value; }
  virtual bool HasChanged() const { return changed_; }
  // The 8,283-byte record of the list, owned by the model until the next
  // build, parse or clear.
  virtual const uint8_t* BuildRecord(int& size);
  virtual bool Load(IDataMgr* data);
  // False when `bytes` equal the record held: the list, its selection and
  // the undo copy stay.
  virtual bool Parse(IDataMgr* data, std::vector<uint8_t> bytes);
  virtual std::string GetExceptionPageRange(const CSPElement& element) const;
  virtual void Clear();
  virtual bool RemoveSelected();
  virtual bool RemoveAll();
  virtual void SyncCoverOptionsValue(IDataMgr* data);
  virtual bool UndoCopyHasBlockedElement(IDataMgr* data) const;
  virtual bool InsertPagesChanged(IDataMgr* data, const CSPElement& element) const;

  // Adding and editing from the values of the add dialogs; results:
  // 0 done, 1 page list unusable (no or negative "*MaxValue:", a page past
  // 65535, more than 250 inserts), 3 more than 250 exceptions, 4 edit
  // without a selection, 5 a selection not all of the kind, 6 not found.
  virtual int AddInserts(IDataMgr* data);
  virtual int EditInserts(IDataMgr* data);
  virtual int AddExceptions(IDataMgr* data);
  virtual int EditExceptions(IDataMgr* data);

  ElementList& Elements() { return elements_; }
  const ElementList& UndoCopy() const { return undoCopy_; }
  int ParsedCount() const { return parsedCount_; }
  bool HasRecordImage() const { return hasImage_; }
  const SPCodeMaps& Codes() const { return codes_; }
  void SaveUndoCopy();

 private:
  uint32_t Count(int32_t kind) const;
  std::unique_ptr<CSPElement> MakeCover(IDataMgr* data, bool back) const;
  void RemoveLeadingBeforeInserts();
  void PlaceAfterInsert(std::unique_ptr<CSPElement> insert);
  void PlaceBeforeInsert(std::unique_ptr<CSPElement> insert);
  void PlaceExceptions(ElementList exceptions);
  static ElementList CloneList(const ElementList& list);

  int lastOperation_ = 0;
  int dialogMode_ = 0;
  bool changed_ = false;
  ElementList elements_;
  ElementList undoCopy_;
  std::vector<uint8_t> image_;
  bool hasImage_ = false;
  SPDisplayEntryList entries_;
  int parsedCount_ = 0;
  int numberInSequence_ = 1;
  SPCodeMaps codes_;
};

// Sorts `same` (exceptions of one settings text) by first page and joins
// ranges that overlap or touch; 2 with nothing changed when the list is
// not of one settings text.
int MergeSameSettings(CSP_ListViewDisplayInfo::ElementList& same, IDataMgr* data);
// Moves the pages of `other` that `ranges` (sorted, disjoint) do not cover
// into `ranges`, keeping page order; `other` ends empty.
void SubtractRanges(CSP_ListViewDisplayInfo::ElementList& other, CSP_ListViewDisplayInfo::ElementList& ranges);

// Keys of the models of one printer.
enum : int { kSPEditedSettings = 0, kSPFavoriteSettings = 1 };

// The model of `key` for the printer `data` works on, made on first use.
// Each printer has its own models, so two sheets open in one process never
// see each other's special pages or codes.
CSP_ListViewDisplayInfo* GetSPDisplayInfo(IDataMgr* data, const int& key);

// True while the edit dialog is open on more than one insert or exception.
bool IsMultiEditOfPages(const CSP_ListViewDisplayInfo& model);

}  // namespace Qvpf
