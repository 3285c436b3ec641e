// The built-in WMI locator as a driver runs its one query: the records, the
// scripted answers and failures, and the blocking enumerator.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "stand/clock.h"
#include "stand/com.h"
#include "stand/testing.h"
#include "stand/wmi.h"

namespace {

class WmiTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  }
  void TearDown() override {
    // Leaves the apartment before the base fixture tears the machine down, the reverse of SetUp.
    CoUninitialize();
    MachineTest::TearDown();
  }
};

// A method called through its slot of the table, as a client compiled
// against the platform's own headers calls it.
template <class Fn>
Fn Slot(void* object, int index) {
  // The first word of a COM object points to its method table; index counts from 0, where the
  // three IUnknown methods take 0 to 2.
  return reinterpret_cast<Fn>((*static_cast<void***>(object))[index]);
}

struct QueryRun {
  HRESULT result = E_FAIL;
  bool found = false;
};

// The query of the job-data route, step by step as the driver makes it.
QueryRun RunQuery(LONG timeout = LONG(WBEM_INFINITE)) {
  // Each reference and string taken here is released on every path, so liveObjects can be checked
  // after a failing run too.
  QueryRun run;
  IWbemLocator* locator = nullptr;
  run.result = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(&locator));
  if (FAILED(run.result)) return run;
  BSTR ns = SysAllocString(u"ROOT\\CIMV2");
  IWbemServices* services = nullptr;
  using ConnectFn = HRESULT(STDMETHODCALLTYPE*)(IWbemLocator*, const BSTR, const BSTR, const BSTR, const BSTR, LONG,
                                                const BSTR, IWbemContext*, IWbemServices**);
  // Slot 3 is the first method after IUnknown, ConnectServer.
  run.result = Slot<ConnectFn>(locator, 3)(locator, ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
  SysFreeString(ns);
  if (SUCCEEDED(run.result)) {
    CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                      RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    BSTR language = SysAllocString(u"WQL");
    BSTR query = SysAllocString(u"SELECT * FROM Win32_ServerFeature WHERE ID=130");
    IEnumWbemClassObject* results = nullptr;
    using QueryFn = HRESULT(STDMETHODCALLTYPE*)(IWbemServices*, const BSTR, const BSTR, LONG, IWbemContext*,
                                                IEnumWbemClassObject**);
    // Slot 20 is ExecQuery: three IUnknown methods and 17 others of IWbemServices come first.
    run.result = Slot<QueryFn>(services, 20)(services, language, query,
                                             WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &results);
    SysFreeString(language);
    SysFreeString(query);
    if (SUCCEEDED(run.result)) {
      IWbemClassObject* object = nullptr;
      ULONG returned = 0;
      using NextFn = HRESULT(STDMETHODCALLTYPE*)(IEnumWbemClassObject*, LONG, ULONG, IWbemClassObject**, ULONG*);
      // Slot 4 is Next, after Reset at 3. Its result becomes the run's, so WBEM_S_FALSE here is a
      // success that found nothing.
      run.result = Slot<NextFn>(results, 4)(results, timeout, 1, &object, &returned);
      run.found = returned == 1 && object;
      if (object) object->Release();
      results->Release();
    }
    services->Release();
  }
  locator->Release();
  return run;
}

TEST_F(WmiTest, TheQueryIsRecordedAndAnsweredAsScripted) {
  QueryRun none = RunQuery();
  EXPECT_EQ(none.result, WBEM_S_FALSE) << "nothing found";
  EXPECT_FALSE(none.found);
  Stand::Wmi::SetAnswer(Stand::Wmi::Answer::Found);
  QueryRun found = RunQuery();
  EXPECT_EQ(found.result, WBEM_S_NO_ERROR);
  EXPECT_TRUE(found.found);
  const Stand::Wmi::Record r = Stand::Wmi::Calls();
  // Both runs count: the record builds up until a reset.
  EXPECT_EQ(r.created, 2);
  ASSERT_EQ(r.connects.size(), 2u);
  EXPECT_EQ(r.connects[0].resource, u"ROOT\\CIMV2");
  EXPECT_EQ(r.connects[0].user, u"");
  ASSERT_EQ(r.queries.size(), 2u);
  EXPECT_EQ(r.queries[0].language, u"WQL");
  EXPECT_EQ(r.queries[0].text, u"SELECT * FROM Win32_ServerFeature WHERE ID=130");
  // 0x20 for forward-only and 0x10 for return-immediately.
  EXPECT_EQ(r.queries[0].flags, 0x30);
  ASSERT_EQ(r.nexts.size(), 2u);
  EXPECT_EQ(r.nexts[1].timeout, LONG(WBEM_INFINITE));
  EXPECT_EQ(r.nexts[1].returned, 1u);
  EXPECT_EQ(r.liveObjects, 0) << "every object released";
  ASSERT_EQ(Stand::ProxyBlanketCalls().size(), 2u);
  EXPECT_EQ(Stand::ProxyBlanketCalls()[0].authnService, DWORD(RPC_C_AUTHN_WINNT));
}

TEST_F(WmiTest, EachStepFailsWithTheChosenResult) {
  // The counts follow from recording before failing: a failure at ExecQuery still leaves one
  // connect and one query but no Next. CreateInstance fails before anything is logged.
  const struct {
    Stand::Wmi::Step step;
    HRESULT hr;
    size_t connects, queries, nexts;
  } cases[] = {
      {Stand::Wmi::Step::CreateInstance, REGDB_E_CLASSNOTREG, 0, 0, 0},
      {Stand::Wmi::Step::ConnectServer, WBEM_E_INVALID_NAMESPACE, 1, 0, 0},
      {Stand::Wmi::Step::ExecQuery, WBEM_E_FAILED, 1, 1, 0},
      {Stand::Wmi::Step::Next, E_ACCESSDENIED, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.step));
    // Clears the record and the previous failure; without it the counts would add up across cases.
    // The apartment from SetUp survives it.
    Stand::ResetAll();
    Stand::Wmi::SetAnswer(Stand::Wmi::Answer::Found);
    Stand::Wmi::FailAt(c.step, c.hr);
    const QueryRun run = RunQuery();
    EXPECT_EQ(run.result, c.hr);
    EXPECT_FALSE(run.found);
    const Stand::Wmi::Record r = Stand::Wmi::Calls();
    EXPECT_EQ(r.connects.size(), c.connects);
    EXPECT_EQ(r.queries.size(), c.queries);
    EXPECT_EQ(r.nexts.size(), c.nexts);
    EXPECT_EQ(r.liveObjects, 0);
  }
}

TEST_F(WmiTest, ABlockingEnumeratorWaitsOnTheClock) {
  Stand::SetClockMode(Stand::ClockMode::Manual);
  Stand::Wmi::SetAnswer(Stand::Wmi::Answer::Found);
  Stand::Wmi::SetBlocking(5000);
  // Atomic because the test reads it while the worker runs. run is plain and must not be read
  // before the join.
  std::atomic<bool> done{false};
  QueryRun run;
  std::thread worker([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    run = RunQuery();
    CoUninitialize();
    done = true;
  });
  // The clock may be moved only once the worker is waiting, or its 5000 ms would start from the
  // later time.
  ASSERT_TRUE(Stand::WaitForBlockedThreads(1));
  // 4999 of 5000 ms leaves the wait one short; the next single millisecond ends it.
  Stand::AdvanceClock(4999);
  EXPECT_FALSE(done);
  Stand::AdvanceClock(1);
  worker.join();
  EXPECT_EQ(run.result, WBEM_S_NO_ERROR) << "then the scripted answer";
  EXPECT_TRUE(run.found);

  // The caller's shorter timeout ends the wait first.
  QueryRun timed;
  std::thread bounded([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // The block is still 5000, so min(5000, 1000) = 1000 is the caller's limit, and its expiry
    // gives WBEM_S_TIMEDOUT although an object is scripted.
    timed = RunQuery(1000);
    CoUninitialize();
  });
  ASSERT_TRUE(Stand::WaitForBlockedThreads(1));
  Stand::AdvanceClock(1000);
  bounded.join();
  EXPECT_EQ(timed.result, WBEM_S_TIMEDOUT);
  EXPECT_FALSE(timed.found);
}

TEST_F(WmiTest, AnInfiniteBlockEndsOnlyWhenReleased) {
  Stand::SetClockMode(Stand::ClockMode::Manual);
  Stand::Wmi::SetBlocking(WBEM_INFINITE);
  std::atomic<bool> done{false};
  QueryRun run;
  std::thread worker([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    run = RunQuery();
    CoUninitialize();
    done = true;
  });
  ASSERT_TRUE(Stand::WaitForBlockedThreads(1));
  // 86,400,000 ms, which still fits in 32 bits.
  Stand::AdvanceClock(24u * 3600 * 1000);
  // Shows the worker still blocked after the jump, before done is read.
  ASSERT_TRUE(Stand::WaitForBlockedThreads(1));
  EXPECT_FALSE(done) << "a day later still waiting";
  Stand::Wmi::ReleaseBlocking();
  worker.join();
  // No answer was scripted, so the released call reports nothing found.
  EXPECT_EQ(run.result, WBEM_S_FALSE);
}

}  // namespace
