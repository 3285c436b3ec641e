/*
 * Collects a caption and paragraphs, then joins them into the text of one message box. Loaded and
 * literal texts end up in the same paragraph list, and both ways of showing run BuildText at that
 * moment, so the order of the Add calls is the order on screen. HighestInsertNumber guards the
 * formatting step by telling which inserts a text asks for.
 */
#include "constraints/Message.h"

#include "model/IDataMgr.h"

namespace Qvpf {

CMessage::CMessage(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner, UINT type)
    : dataMgr_(dataMgr), libraries_(libraries), owner_(owner), type_(type) {}

void CMessage::SetCaption(const std::u16string& caption) { caption_ = caption; }

bool CMessage::LoadCaption(UINT id) {
  std::u16string text;
  // Loading into a local keeps the old caption when the load fails.
  if (!dataMgr_ || !dataMgr_->LoadStringFromDlls(libraries_, id, text)) return false;
  caption_ = text;
  return true;
}

void CMessage::AddText(const std::u16string& text, const InsertList& inserts) { paragraphs_.push_back({text, inserts}); }

void CMessage::AddString(UINT id, const InsertList& inserts) {
  std::u16string text;
  if (dataMgr_) dataMgr_->LoadStringFromDlls(libraries_, id, text);
  paragraphs_.push_back({text, inserts});
}

int CMessage::Show() {
  std::u16string text;
  BuildText(text);
  return MessageBoxW(owner_, text.c_str(), caption_.c_str(), type_);
}

int CMessage::ShowWithCheck(int defaultAnswer, const std::u16string& valueName) {
  std::u16string text;
  BuildText(text);
  text += u'\n';
  return SHMessageBoxCheckW(owner_, text.c_str(), caption_.c_str(), type_, defaultAnswer, valueName.c_str());
}

int HighestInsertNumber(const std::u16string& text) {
  int highest = 0;
  // Stopping one short of the end means a lone % as last character counts as no insert.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'%') continue;
    char16_t c = text[i + 1];
    if (c < u'1' || c > u'9') {
      ++i;  // an escape such as %% or %n
      continue;
    }
    int number = c - u'0';
    i += 1;
    // At most two digits belong to the number: "%123" names insert 12 followed by a plain 3.
    if (i + 1 < text.size() && text[i + 1] >= u'0' && text[i + 1] <= u'9') number = number * 10 + (text[++i] - u'0');
    if (i + 1 < text.size() && text[i + 1] == u'!') {
      size_t end = text.find(u'!', i + 2);
      if (end == std::u16string::npos) return -1;
      // In "%1!ls!" i stands on the 1 at index 1 and end is 5, so two characters from index 3 give
      // "ls". A format such as "!d!" would treat a string pointer as a number, hence -1.
      std::u16string format = text.substr(i + 2, end - i - 2);
      if (format != u"s" && format != u"ls" && format != u"ws") return -1;
      i = end;
    }
    if (number > highest) highest = number;
  }
  return highest;
}

void CMessage::BuildText(std::u16string& text) const {
  for (const Paragraph& paragraph : paragraphs_) {
    int highest = paragraph.inserts.empty() ? -1 : HighestInsertNumber(paragraph.text);
    // FormatMessageW cannot know how long the argument array is; an insert number above its size
    // would read past the end. Two inserts and a text naming %3 therefore leave the text
    // unformatted.
    if (highest < 0 || static_cast<size_t>(highest) > paragraph.inserts.size()) {
      text += paragraph.text;
      continue;
    }
    std::vector<DWORD_PTR> args;
    for (const auto& insert : paragraph.inserts) args.push_back(reinterpret_cast<DWORD_PTR>(insert.c_str()));
    LPWSTR formatted = nullptr;
    // With ALLOCATE_BUFFER the buffer argument is really the address of a pointer, which the call
    // sets to memory that LocalFree must release. ARGUMENT_ARRAY makes it read args as a plain
    // array instead of a va_list.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                      FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                  paragraph.text.c_str(), 0, 0, reinterpret_cast<LPWSTR>(&formatted), 0,
                                  reinterpret_cast<va_list*>(args.data()));
    if (formatted) {
      text.append(formatted, length);
      LocalFree(formatted);
    } else {
      // The platform could not format it: the text as written beats nothing.
      text += paragraph.text;
    }
  }
}

}  // namespace Qvpf
