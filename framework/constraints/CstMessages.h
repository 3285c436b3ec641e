// Numbered messages that the dialogs build on the stack for situations they
// detect themselves. Each fixes its caption and text strings, box type and
// inserts; the dialog sets the message's own fields through its constructor.
// Feature names and texts passed by pointer are the caller's and must
// outlive the call.
#pragma once

#include <string>

#include "constraints/CstMessage.h"

namespace Qvpf {

// Half of a decimal limit text, read as atoi reads it ("0" for no number).
std::u16string HalveLimit(const std::u16string& maximum);
// A decimal attribute value read as atoi reads it (leading blanks, a sign,
// the leading digits; 0 without), clamped to 32 bits, written back plainly.
std::u16string NormalizeDecimal(const std::string& value);

// ---- fixed messages: caption and text, no inserts

template <UINT Caption, UINT Text, UINT Type>
class CCstFixedMessage : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  int Show() override {
    CMessage box(GetDataMgr(), GetStringLibraries(), GetOwnerWindow(), Type);
    box.LoadCaption(Caption);
    box.AddString(Text);
    return box.Show();
  }
};

inline constexpr UINT kBoxOkExclamation = MB_OK | MB_ICONEXCLAMATION;
inline constexpr UINT kBoxOkCancelInformation = MB_OKCANCEL | MB_ICONINFORMATION;
inline constexpr UINT kBoxYesNoInformation = MB_YESNO | MB_ICONINFORMATION;

// clang-format off
class CCstMessage_31 : public CCstFixedMessage<4061, 4062, kBoxOkCancelInformation> { public: using CCstFixedMessage::CCstFixedMessage; };
class CCstMessage_44 : public CCstFixedMessage<4113, 4114, kBoxOkCancelInformation> { public: using CCstFixedMessage::CCstFixedMessage; };
class CCstMessage_50 : public CCstFixedMessage<4107, 4108, kBoxOkExclamation> { public: using CCstFixedMessage::CCstFixedMessage; };
class CCstMessage_51 : public CCstFixedMessage<4109, 4110, kBoxOkExclamation> { public: using CCstFixedMessage::CCstFixedMessage; };
class CCstMessage_68 : public CCstFixedMessage<4043, 4044, kBoxOkExclamation> { public: using CCstFixedMessage::CCstFixedMessage; };
class CCstMessage_70 : public CCstFixedMessage<4045, 4046, kBoxOkExclamation> { public: using CCstFixedMessage::CCstFixedMessage; };
class CCstMessage_75 : public CCstFixedMessage<4036, 4037, kBoxOkExclamation> { public: using CCstFixedMessage::CCstFixedMessage; };
class CCstMessage_76 : public CCstFixedMessage<4028, 4029, kBoxOkExclamation> { public: using CCstFixedMessage::CCstFixedMessage; };
class CCstMessage_78 : public CCstFixedMessage<4032, 4033, kBoxOkCancelInformation> { public: using CCstFixedMessage::CCstFixedMessage; };
class CCstMessage_79 : public CCstFixedMessage<4034, 4035, kBoxOkExclamation> { public: using CCstFixedMessage::CCstFixedMessage; };
class CCstMessage_80 : public CCstFixedMessage<4073, 4074, kBoxOkExclamation> { public: using CCstFixedMessage::CCstFixedMessage; };
class CCstMessage_81 : public CCstFixedMessage<4071, 4072, kBoxOkExclamation> { public: using CCstFixedMessage::CCstFixedMessage; };
class CCstMessage_87 : public CCstFixedMessage<4047, 4048, kBoxOkExclamation> { public: using CCstFixedMessage::CCstFixedMessage; };
class CCstMessage_104 : public CCstFixedMessage<4119, 4120, kBoxOkExclamation> { public: using CCstFixedMessage::CCstFixedMessage; };
class CCstMessage_106 : public CCstFixedMessage<4144, 4145, kBoxOkExclamation> { public: using CCstFixedMessage::CCstFixedMessage; };
class CCstMessage_107 : public CCstFixedMessage<4150, 4151, kBoxOkExclamation> { public: using CCstFixedMessage::CCstFixedMessage; };
class CCstMessage_108 : public CCstFixedMessage<4152, 4153, kBoxOkExclamation> { public: using CCstFixedMessage::CCstFixedMessage; };
class CCstMessage_109 : public CCstFixedMessage<4154, 4155, kBoxOkExclamation> { public: using CCstFixedMessage::CCstFixedMessage; };
class CCstMessage_110 : public CCstFixedMessage<4156, 4157, kBoxOkExclamation> { public: using CCstFixedMessage::CCstFixedMessage; };
class CCstMessage_111 : public CCstFixedMessage<4148, 4149, kBoxOkExclamation> { public: using CCstFixedMessage::CCstFixedMessage; };
class CCstMessage_112 : public CCstFixedMessage<4166, 4167, kBoxOkExclamation> { public: using CCstFixedMessage::CCstFixedMessage; };
class CCstMessage_114 : public CCstFixedMessage<4164, 4165, kBoxOkExclamation> { public: using CCstFixedMessage::CCstFixedMessage; };
class CCstMessage_116 : public CCstFixedMessage<4162, 4163, kBoxOkExclamation> { public: using CCstFixedMessage::CCstFixedMessage; };
// clang-format on

// ---- caption and text chosen by the caller: ShowWithArgs (caption, text, ...)

// The box type is the caller's; the one insert is the text it refers to.
class CCstMessage_10 : public CCstMessage {
 public:
  CCstMessage_10(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner, const char16_t* text, UINT boxType)
      : CCstMessage(dataMgr, libraries, owner), text_(text), boxType_(boxType) {}
  virtual int ShowWithArgs(UINT captionId, UINT textId);

 private:
  const char16_t* text_;
  UINT boxType_;
};

class CCstMessage_32 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual int ShowWithArgs(UINT captionId, UINT textId);
};

// Insert: the feature text of its feature.
class CCstMessage_90 : public CCstMessage {
 public:
  CCstMessage_90(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner, const char* feature)
      : CCstMessage(dataMgr, libraries, owner), feature_(feature) {}
  virtual int ShowWithArgs(UINT captionId, UINT textId);

 private:
  const char* feature_;
};

// A yes-or-no question.
class CCstMessage_94 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual int ShowWithArgs(UINT captionId, UINT textId);
};

// A yes-or-no question about the given text.
class CCstMessage_97 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual int ShowWithArgs(UINT captionId, UINT textId, const std::u16string& text);
};

// An OK-or-cancel information.
class CCstMessage_102 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual int ShowWithArgs(UINT captionId, UINT textId);
};

// ---- messages with inserts

// A value outside its range; the name is shown without its range text.
class CCstMessage_01 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual int ShowWithArgs(const std::u16string& name, const std::u16string& minimum, const std::u16string& maximum);
  // The name cut at "[min～max]" with its first line feed turned into a space.
  static std::u16string CleanName(std::u16string name, const std::u16string& minimum, const std::u16string& maximum);
};

// The given text does not fit the length limits of its feature.
class CCstMessage_05 : public CCstMessage {
 public:
  CCstMessage_05(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner, const char* feature)
      : CCstMessage(dataMgr, libraries, owner), feature_(feature) {}
  virtual int ShowWithArgs(const std::u16string& text);

 private:
  const char* feature_;
};

// A text feature's value is too long or too short.
class CCstMessage_24 : public CCstMessage {
 public:
  CCstMessage_24(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner, const char* feature)
      : CCstMessage(dataMgr, libraries, owner), feature_(feature) {}
  int Show() override;

 private:
  const char* feature_;
};

// Inserts: the feature text and the number.
class CCstMessage_29 : public CCstMessage {
 public:
  CCstMessage_29(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner, const char* feature, LONG number)
      : CCstMessage(dataMgr, libraries, owner), feature_(feature), number_(number) {}
  int Show() override;

 private:
  const char* feature_;
  LONG number_;
};

// Inserts: the feature text and the text; OK or cancel.
class CCstMessage_30 : public CCstMessage {
 public:
  CCstMessage_30(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner, const char* feature,
                 const std::u16string& text)
      : CCstMessage(dataMgr, libraries, owner), feature_(feature), text_(text) {}
  int Show() override;

 private:
  const char* feature_;
  std::u16string text_;
};

// Show names the current value of its feature; OK or cancel.
class CCstMessage_36 : public CCstMessage {
 public:
  CCstMessage_36(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner, const char* feature)
      : CCstMessage(dataMgr, libraries, owner), feature_(feature) {}
  int Show() override;
  virtual int ShowWithArgs(const std::u16string& text);

 private:
  const char* feature_;
};

// Inserts: the feature text and its length limits.
class CCstMessage_41 : public CCstMessage {
 public:
  CCstMessage_41(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner, const char* feature)
      : CCstMessage(dataMgr, libraries, owner), feature_(feature) {}
  int Show() override;

 private:
  const char* feature_;
};

// The length limits of a form's folder and name.
class CCstMessage_48 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  int Show() override;
};

// Inserts: the feature text and its length limits.
class CCstMessage_54 : public CCstMessage {
 public:
  CCstMessage_54(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner, const char* feature)
      : CCstMessage(dataMgr, libraries, owner), feature_(feature) {}
  int Show() override;

 private:
  const char* feature_;
};

// Inserts: the feature text, the number and the feature's maximum.
class CCstMessage_55 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual int ShowWithArgs(const std::string& feature, LONG number);
};

// Inserts: the feature text and the text.
class CCstMessage_57 : public CCstMessage {
 public:
  CCstMessage_57(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner, const char* feature,
                 const std::u16string& text)
      : CCstMessage(dataMgr, libraries, owner), feature_(feature), text_(text) {}
  int Show() override;

 private:
  const char* feature_;
  std::u16string text_;
};

// The feature text, then one setting line with the two texts.
class CCstMessage_86 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual int ShowWithArgs(const std::string& feature, const std::u16string& text1, const std::u16string& text2);
};

// Inserts: the feature text and the feature's maximum.
class CCstMessage_96 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual int ShowWithArgs(const std::string& feature);
};

class CCstMessage_98 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual int ShowWithArgs(const std::u16string& text);
};

// The shared-form limit "*MaxCommonForm:" is reached; true when accepted.
class CCstMessage_99 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  bool Confirm(const std::string& feature, const std::string& option, const CstEntryList& entries) override;
};

// The form limit of the current "ShareCustomForm" choice is reached: the
// local limit for "Off", the shared one otherwise. False, without a box,
// when the choice cannot be read.
class CCstMessage_100 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  bool Confirm(const std::string& feature, const std::string& option, const CstEntryList& entries) override;
};

// ---- refusals for missing job input; true when accepted, false without a
// box when the job-type setting has no texts

class CCstMessage_07_forNullUserID : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual bool ShowWithArgs(const std::string& feature, const std::string& option);
};

class CCstMessage_42_forNullMailboxNumber : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual bool ShowWithArgs(const std::string& feature, const std::string& option);
};

// The retrieve choice (by its string id) needs a document name. The display
// texts are the variants of the dialog's controls.
class CCstMessage_42_forNullDocName : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual bool ShowWithArgs(UINT stringId, const std::string& feature);
};

// ---- confirmations of solutions: the feature and text, then every solution

// True when accepted.
class CCstMessage_59 : public CCstMessage {
 public:
  CCstMessage_59(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner, const char* feature,
                 const std::u16string& text)
      : CCstMessage(dataMgr, libraries, owner), feature_(feature), text_(text) {}
  bool ConfirmSolutions(const CstEntryList& solutions) override;

 private:
  const char* feature_;
  std::u16string text_;
};

// Information only: true.
class CCstMessage_60 : public CCstMessage {
 public:
  CCstMessage_60(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner, const char* feature,
                 const std::u16string& text)
      : CCstMessage(dataMgr, libraries, owner), feature_(feature), text_(text) {}
  bool ConfirmSolutions(const CstEntryList& solutions) override;

 private:
  const char* feature_;
  std::u16string text_;
};

// Information only: true.
class CCstMessage_61 : public CCstMessage {
 public:
  CCstMessage_61(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner, const char* feature,
                 const std::u16string& text)
      : CCstMessage(dataMgr, libraries, owner), feature_(feature), text_(text) {}
  bool ConfirmSolutions(const CstEntryList& solutions) override;

 private:
  const char* feature_;
  std::u16string text_;
};

// ---- delegating messages: the answer of a list message built from copies
// of this one's construction values, or -1 when it cannot be built

class CCstMessage_26 : public CCstMessage {
 public:
  CCstMessage_26(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner)
      : CCstMessage(dataMgr, libraries, owner), delegateDataMgr_(dataMgr), delegateLibraries_(libraries),
        delegateOwner_(owner) {}
  virtual int ShowWithArgs(const std::string& feature, const std::string& option, const CstEntryList& entries);

 private:
  IDataMgr* delegateDataMgr_;
  std::u16string delegateLibraries_;
  HWND delegateOwner_;
};

class CCstMessage_34 : public CCstMessage {
 public:
  CCstMessage_34(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner)
      : CCstMessage(dataMgr, libraries, owner), delegateDataMgr_(dataMgr), delegateLibraries_(libraries),
        delegateOwner_(owner) {}
  virtual int ShowWithArgs(const CstEntryList& entries);

 private:
  IDataMgr* delegateDataMgr_;
  std::u16string delegateLibraries_;
  HWND delegateOwner_;
};

class CCstMessage_35 : public CCstMessage {
 public:
  CCstMessage_35(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner)
      : CCstMessage(dataMgr, libraries, owner), delegateDataMgr_(dataMgr), delegateLibraries_(libraries),
        delegateOwner_(owner) {}
  virtual int ShowWithArgs(const CstEntryList& entries);

 private:
  IDataMgr* delegateDataMgr_;
  std::u16string delegateLibraries_;
  HWND delegateOwner_;
};

}  // namespace Qvpf
