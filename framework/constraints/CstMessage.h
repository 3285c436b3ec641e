// The messages that tell the user why the constraint engine changed or
// refused a setting, and the creator through which the engine's actions get
// them. Texts are numbered strings of the layout's string libraries.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "constraints/CstResults.h"
#include "constraints/Message.h"
#include "windows.h"

namespace Qvpf {

class IDataMgr;

// The variant of a display text for `key`. A text may hold, after its
// ordinary part, pairs CR key CR text; the empty key is the text for
// messages.
void SelectDisplayVariant(std::u16string& text, const std::string& key);

// An answer that counts as accepted: IDOK or IDYES.
inline bool IsAcceptedAnswer(int button) { return button == IDOK || button == IDYES; }

// The base shows nothing; each subclass builds and shows its own box.
class CCstMessage {
 public:
  // The string line that lists one setting: inserts feature text, option text.
  static constexpr UINT kSettingLine = 4106;

  CCstMessage(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner);
  virtual ~CCstMessage() = default;

  virtual int Show() { return 0; }
  virtual bool ConfirmSolutions(const CstEntryList& solutions) { return true; }
  virtual bool Confirm(const std::string& feature, const std::string& option, const CstEntryList& entries) {
    return true;
  }
  // Appends the feature text and the option text, or nothing (false) when
  // the feature has no text or must not be named in messages.
  virtual bool GetSettingTexts(const std::string& feature, const std::string& option, InsertList& texts);
  // Left as it was when the feature has no display name.
  virtual void GetFeatureText(const std::string& feature, std::u16string& text);
  // "*MinLength:" ("0" without) and "*MaxLength:" (false, untouched, without).
  virtual bool GetLengthLimits(const std::string& feature, std::u16string& minimum, std::u16string& maximum);
  virtual IDataMgr* GetDataMgr() { return dataMgr_; }
  virtual const std::u16string& GetStringLibraries() { return libraries_; }
  virtual HWND GetOwnerWindow() { return owner_; }

 protected:
  // A paragraph 4106 for the setting, when it has texts.
  void AddSettingLine(CMessage& box, const std::string& feature, const std::string& option);

 private:
  IDataMgr* dataMgr_;
  std::u16string libraries_;
  HWND owner_;
};

// Refusal: why the change cannot be made.
class CCstMessage_07 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  // Each blocking feature is named once, with the option of its first cause.
  bool Confirm(const std::string& feature, const std::string& option, const CstEntryList& causes) override;
};

// Question before a change: yes or no.
class CCstMessage_08 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  // The question without causes; true when the user accepts.
  bool Confirm(const std::string& feature, const std::string& option, const CstEntryList& solutions) override;
  virtual bool ShowWithArgs(const std::string& feature, const std::string& option, const CstEntryList& causes,
                            const CstEntryList& solutions);
  virtual int ShowBox(CMessage& box);

 protected:
  UINT boxType_ = MB_YESNO | MB_ICONINFORMATION;
};

// The same question, which the user may stop on this printer.
class CCstMessage_08_WithCheck : public CCstMessage_08 {
 public:
  using CCstMessage_08::CCstMessage_08;
  void GetFeatureText(const std::string& feature, std::u16string& text) override;
  int ShowBox(CMessage& box) override;
};

// Information about the settings changed along with one.
class CCstMessage_16 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  CCstMessage_16(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner,
                 const std::vector<FeatureOptionPair>& entries);
  int Show() override;
  bool Confirm(const std::string& feature, const std::string& option, const CstEntryList& solutions) override;
  void GetFeatureText(const std::string& feature, std::u16string& text) override;
  virtual int ShowWithArgs(UINT captionId, UINT textId, const CstEntryList& entries);

 private:
  std::vector<FeatureOptionPair> entries_;
};

// A setting and the list of changes it brings.
class CCstMessage_25 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  // 0 without a box when the setting has no texts.
  virtual int ShowWithArgs(UINT captionId, UINT textId, const std::string& feature, const std::string& option,
                           const CstEntryList& entries);
  virtual int ShowChangeList(const std::string& feature, const std::string& option, const CstEntryList& entries);
};

// A change that would move a setting the customised driver locks.
class CCstMessage_113 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  int Show() override;
};

// The same when the locked setting is an installable option.
class CCstMessage_115 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  int Show() override;
};

class CCstMessageCreator {
 public:
  CCstMessageCreator(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner);
  virtual ~CCstMessageCreator() = default;

  // "WARNING_113", "WARNING_115"; any other name a message that shows nothing.
  virtual std::unique_ptr<CCstMessage> CreateByName(const std::string& name);
  // By action code; this creator does not use the message name.
  virtual std::unique_ptr<CCstMessage> CreateByActionType(LONG action, const std::string& messageName);

 protected:
  IDataMgr* dataMgr_;
  std::u16string libraries_;
  HWND owner_;
};

}  // namespace Qvpf
