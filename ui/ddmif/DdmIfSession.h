// The session of one device context and its requests. Requests of classes 1
// to 3 work on the session's copies only; commit writes them back.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DdmIf.h"
#include "DdmIfServices.h"

namespace Qvpf {

class IDeviceModelMgr;

class CDdmIfSession {
 public:
  CDdmIfSession(HANDLE printer, IPrintCoreHelper* helper, LONG mode);
  ~CDdmIfSession();
  CDdmIfSession(const CDdmIfSession&) = delete;
  CDdmIfSession& operator=(const CDdmIfSession&) = delete;

  bool Dispatch(IPrintCoreHelper* helper, const DOCEVENT_ESCAPE& escape, bool postScript);
  void Close();

  LONG GetMode() const { return mode_; }
  bool HasManager() const { return manager_ != nullptr; }
  const std::u16string& GetDocPropFile() const { return docPropFile_; }

 private:
  // One request: its payload (size bytes, already checked against the
  // escape's input) and the size field, which class-1 answers replace.
  struct Request {
    WORD requestClass;
    WORD code;
    DWORD param;
    DWORD size;
    BYTE* payload;
    bool postScript;
  };

  // Session control.
  LONG Begin(bool postScript);
  LONG Commit(DWORD param);
  void Release();
  DEVMODEW* Devmode() { return reinterpret_cast<DEVMODEW*>(devmode_.data()); }
  DWORD DevmodeSize() const { return static_cast<DWORD>(devmode_.size()); }

  // Item records and number lists.
  bool CollectItems(std::vector<WORD>& ids, DWORD& dataSize);
  LONG AllItemsSize(Request& r);
  LONG ReadAllItems(Request& r);
  LONG WriteItems(Request& r);
  bool ItemList(DWORD category, std::vector<WORD>& numbers);
  LONG ItemListSize(Request& r);
  LONG ReadItemList(Request& r);
  LONG SupportQuery(Request& r);

  // Device mode, document-property file, fonts, marking data, device query.
  LONG ReadDevmode(Request& r);
  LONG WriteDevmode(Request& r);
  const std::u16string& EnsureDocPropFile();
  void LoadFontTable();
  bool StoreFontTable(HANDLE printer);
  DWORD FontListSize() const;
  LONG ReadFontList(Request& r);
  LONG AddFontSubstitutions(Request& r);
  void LoadMarkingData();
  bool StoreMarkingData();
  LONG ReadMarkingData(Request& r);
  LONG WriteMarkingData(Request& r);
  LONG QueryDevice(Request& r);

  // Margins entries and watermarks.
  void LoadMarginsEntries();
  LONG EntryNumber(const std::string& entry, std::string& prefix, std::string& number, bool& isPaper,
                   bool& isEntry);
  LONG MarginsOrientation(bool& portrait);
  LONG LoadMargins(const std::string& prefix);
  LONG StoreMargins(const std::string& prefix);
  LONG MarginsListText(std::string& list);
  LONG MarginsListSize(Request& r);
  LONG ReadMarginsList(Request& r);
  LONG MarginsOperation(Request& r);
  LONG ReadCurrentMargins(Request& r);
  LONG WriteCurrentMargins(Request& r);
  void LoadWatermarks();
  bool StoreWatermarks();
  DWORD WatermarkListSize() const;
  LONG ReadWatermarkList(Request& r);
  LONG WatermarkOperation(Request& r);

  LONG Run(Request& r, bool& handled);

  std::unique_ptr<IDeviceModelMgr> manager_;
  IPrintCoreHelper* helper_;
  HANDLE printer_;
  std::vector<BYTE> devmode_;
  LONG mode_;
  std::map<std::string, std::string> fonts_;
  std::u16string docPropFile_;
  std::map<std::string, WatermarkRecord> predefined_;
  std::map<std::string, WatermarkRecord> user_;
  WORD margins_[4] = {0, 0, 0, 0};
  std::vector<std::string> marginsEntries_;
  std::vector<BYTE> markingData_;
};

// A new handle with full access on the printer, opened by the name of its
// level-4 information; `found` tells whether that information was read.
HANDLE OpenWithFullAccess(HANDLE printer, bool& found);

// Whether `size` bytes hold a device mode's size fields and the private
// parts they announce (exactly, or at least with `allowSlack`).
bool IsWholeDevmode(const BYTE* bytes, DWORD size, bool allowSlack);

// Text of a payload: up to its first NUL, never beyond `size` bytes.
std::string PayloadText(const BYTE* payload, DWORD size);

}  // namespace Qvpf
