// Items of who owns and pays for the job: the user (LUNA), the job owner's
// own QJCL text, the per-job account identity (ACID, ACEP), the host
// (CNAM), and under the accounting rules the owner (JOAU), the owner's
// password (JOEP, JOAP) and the account id (DAID).
#pragma once

#include "pjl/PjlAttribute.h"

namespace Qvpf {

// Base of the account items: user-detail fields and account record texts.
class CPjlAccountItem : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;

 protected:
  // A present user-detail field that reads into `capacityBytes`.
  bool ReadUserDetail(int field, DWORD capacityBytes, std::u16string& text);
  // The 536-byte record; all zeros when the block has none to copy.
  void ReadAccountRecord(BYTE (&record)[kJobAccountRecordSize]);
};

// A NUL-terminated UTF-16 text of `bytes` bytes at `offset` of an account
// record; the whole slot when it holds no NUL.
std::u16string AccountRecordText(const BYTE* record, DWORD offset, DWORD bytes);
// A password entry's stored form; empty when the entry holds no NUL (a cut
// text, as older jobs may carry).
std::u16string AccountRecordPassword(const BYTE* record, DWORD offset);

class CPjlAttr_UserName : public CPjlAccountItem {
 public:
  using CPjlAccountItem::CPjlAccountItem;
  void Generate(std::string& out) override;
};

class CPjlAttr_JobOwnerText : public CPjlAccountItem {
 public:
  using CPjlAccountItem::CPjlAccountItem;
  void Generate(std::string& out) override;
};

class CPjlAttr_AccountCharge : public CPjlAccountItem {
 public:
  using CPjlAccountItem::CPjlAccountItem;
  void Generate(std::string& out) override;
};

class CPjlAttr_HostName : public CPjlAccountItem {
 public:
  using CPjlAccountItem::CPjlAccountItem;
  void Generate(std::string& out) override;
};

class CPjlAttr_JobOwner : public CPjlAccountItem {
 public:
  using CPjlAccountItem::CPjlAccountItem;
  void Generate(std::string& out) override;
};

class CPjlAttr_JobOwnerPassword : public CPjlAccountItem {
 public:
  using CPjlAccountItem::CPjlAccountItem;
  void Generate(std::string& out) override;
};

class CPjlAttr_AccountIdJba : public CPjlAccountItem {
 public:
  using CPjlAccountItem::CPjlAccountItem;
  void Generate(std::string& out) override;
};

// Sizes of the texts of the account record.
enum : DWORD {
  kAcctNameBytes = 66,      // owner names and account ids
  kAcctPasswordBytes = 34,  // owner passwords
};

}  // namespace Qvpf
