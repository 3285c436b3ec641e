// Items of jobs the device keeps instead of printing at once: how to hold
// the job and its passcode or mailbox (ACPR, HOLD and the keys), when to
// print it (PRTM), who owns it (ACID, USERNAME) and its listed name (ACNA,
// JOBNAME).
#pragma once

#include <ctime>

#include "pjl/PjlAttribute.h"

namespace Qvpf {

class CPjlAttr_StoredJob : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;
  void Generate(std::string& out) override;

 private:
  // The passcode scrambled with the printer's key; empty when it cannot be.
  std::string Scrambled(const std::string& text);
  void WriteDelayedTime(std::string& out);
};

class CPjlAttr_StoredJobUser : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;
  void Generate(std::string& out) override;
};

class CPjlAttr_StoredJobName : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;
  void Generate(std::string& out) override;
};

// "DelayedPrintTime" holds the hour in its high byte and the minute in its
// low byte. False for an hour above 23 or a minute above 59.
bool SplitDelayedTime(LONG value, int& hour, int& minute);
// The local calendar time of the next `hour`:`minute` (seconds 0) from
// `now`: today when that minute has not passed yet, else tomorrow. False
// when the clock cannot be read as local time.
bool NextLocalTime(long long now, int hour, int minute, std::tm& when);

}  // namespace Qvpf
