// One message box composed from numbered strings of the string libraries:
// a caption and paragraphs, each with the inserts that fill its %1, %2 ...
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace Qvpf {

class IDataMgr;

using InsertList = std::vector<std::u16string>;

class CMessage {
 public:
  // `libraries` is the comma-separated list the strings are loaded from.
  CMessage(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner, UINT type);
  virtual ~CMessage() = default;

  virtual void SetCaption(const std::u16string& caption);
  // False, caption unchanged, when no library holds the string.
  virtual bool LoadCaption(UINT id);
  virtual void AddText(const std::u16string& text, const InsertList& inserts = {});
  // A string that cannot be loaded gives an empty paragraph.
  virtual void AddString(UINT id, const InsertList& inserts = {});
  // The button, or 0 when no box could be shown.
  virtual int Show();
  // With a "don't show again" check box remembered under `valueName`; a
  // remembered box answers `defaultAnswer` without showing.
  virtual int ShowWithCheck(int defaultAnswer, const std::u16string& valueName);

  // The paragraphs joined without separator. A paragraph with inserts is
  // formatted (%1.., %%, %n) when it names no insert beyond those given;
  // otherwise, and without inserts, its text is taken as it is.
  void BuildText(std::u16string& text) const;

  const std::u16string& GetCaption() const { return caption_; }

 private:
  struct Paragraph {
    std::u16string text;
    InsertList inserts;
  };

  IDataMgr* dataMgr_;
  std::u16string libraries_;
  HWND owner_;
  UINT type_;
  std::u16string caption_;
  std::vector<Paragraph> paragraphs_;
};

// The highest insert number a message string names (0 for none); -1 when it
// names one with a format other than a string, which cannot take our texts.
int HighestInsertNumber(const std::u16string& text);

}  // namespace Qvpf
