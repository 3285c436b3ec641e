// The system's open-file and save-file dialogs for the plug-in's choosers:
// the caller sets a title, a folder, filters and flags, shows the dialog
// and gets the chosen file as its folder (ending with a backslash) and its
// name. The initial folder is made to exist first, or replaced.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "model/IDataMgr.h"
#include "win/commdlg.h"

namespace Qvpf {

using WStringPair = std::pair<std::u16string, std::u16string>;
void DestroyWStringPair(WStringPair& pair);

// The filter text "D1\0P1\0D2\0P2\0\0" into a buffer of `size` characters:
// the pairs that fit whole, then the final null.
void WriteFilterText(const std::vector<WStringPair>& filters, WCHAR* buffer, size_t size);

inline constexpr DWORD kFileDialogDefaultFlags = 0x1804;  // hide read-only, path and file must exist

class CCommOpenFileDlg {
 public:
  CCommOpenFileDlg(HWND owner, IDataMgr* data) : owner_(owner), data_(data) {}
  virtual ~CCommOpenFileDlg();

  virtual void SetTitle(const std::u16string& title) { title_ = title; }
  virtual void SetInitialDir(const std::u16string& folder) { initialDir_ = folder; }
  virtual void SetFlags(DWORD flags) { flags_ = flags; }
  virtual void AddFilter(const std::u16string& description, const std::u16string& pattern) {
    filters_.emplace_back(description, pattern);
  }
  // False when cancelled or failed: the out texts stay as they were.
  virtual bool DoModal(std::u16string& folder, std::u16string& fileName) { return ShowDialog(folder, fileName); }
  virtual bool PrepareDirectory(std::u16string& folder);
  virtual bool ShowDialog(std::u16string& folder, std::u16string& fileName);

  // The block the dialog is shown from, cleared for every showing.
  struct Block {
    WCHAR file[MAX_PATH];
    WCHAR fileTitle[MAX_PATH];
    WCHAR title[MAX_PATH];
    WCHAR filter[MAX_PATH];
    WCHAR initialDir[MAX_PATH];
    OPENFILENAMEW ofn;
  };
  virtual bool PrepareOpenFileName(Block& block);

  DWORD GetFlags() const { return flags_; }
  bool createMissingDir = false;

 protected:
  HWND owner_;
  IDataMgr* data_;
  std::u16string title_;
  std::u16string initialDir_;
  std::vector<WStringPair> filters_;
  DWORD flags_ = kFileDialogDefaultFlags;
};

class CCommSaveFileDlg {
 public:
  CCommSaveFileDlg(HWND owner, IDataMgr* data) : owner_(owner), data_(data) {}
  virtual ~CCommSaveFileDlg();

  virtual void SetTitle(const std::u16string& title) { title_ = title; }
  virtual void SetFileName(const std::u16string& name) { fileName_ = name; }
  virtual void SetInitialDir(const std::u16string& folder) { initialDir_ = folder; }
  virtual void SetFlags(DWORD flags) { flags_ = flags; }
  virtual void AddFilter(const std::u16string& description, const std::u16string& pattern) {
    filters_.emplace_back(description, pattern);
  }
  virtual void SetDefaultExt(const std::u16string& extension) { defaultExt_ = extension; }
  virtual bool DoModal(std::u16string& folder, std::u16string& fileName) { return ShowDialog(folder, fileName); }
  virtual bool PrepareDirectory(std::u16string& folder);
  virtual bool ShowDialog(std::u16string& folder, std::u16string& fileName);

  DWORD GetFlags() const { return flags_; }

 protected:
  HWND owner_;
  IDataMgr* data_;
  std::u16string title_;
  std::u16string fileName_;
  std::u16string initialDir_;
  std::u16string defaultExt_;
  std::vector<WStringPair> filters_;
  DWORD flags_ = kFileDialogDefaultFlags;
};

}  // namespace Qvpf
