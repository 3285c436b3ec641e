// The stand-in's WMI: the built-in class CLSID_WbemLocator (win/wbemcli.h),
// whose locator, services and enumerator record every call and answer as the
// test scripted. ResetAll() forgets calls and script.
#pragma once

#include <string>
#include <vector>

#include "win/wbemcli.h"

namespace Stand::Wmi {

// What a query finds: one object ("found") or none.
enum class Answer { None, Found };
void SetAnswer(Answer answer);

// The steps a chosen HRESULT can fail.
enum class Step { CreateInstance, ConnectServer, ExecQuery, Next };
// `step` answers `hr` (S_OK lifts it).
void FailAt(Step step, HRESULT hr);

// Next waits `milliseconds` on the clock before it answers (0: not at all;
// WBEM_INFINITE: until ReleaseBlocking). A caller's shorter timeout ends the
// wait first with WBEM_S_TIMEDOUT.
void SetBlocking(DWORD milliseconds);
// Ends every wait of a blocking Next now; they answer as scripted.
void ReleaseBlocking();

struct Connect {
  std::u16string resource, user, password, locale;
  LONG securityFlags = 0;
};
struct Query {
  std::u16string language, text;
  LONG flags = 0;
};
struct NextCall {
  LONG timeout = 0;
  ULONG count = 0;
  HRESULT result = S_OK;
  ULONG returned = 0;
};
struct Record {
  int created = 0;  // locators made by CoCreateInstance
  std::vector<Connect> connects;
  std::vector<Query> queries;
  std::vector<NextCall> nexts;
  int liveObjects = 0;  // locators, services, enumerators and objects not yet released
};
Record Calls();

}  // namespace Stand::Wmi
