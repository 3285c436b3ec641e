// The credential component as the start-of-document prompt drives it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "credential.h"
#include "stand/clock.h"
#include "stand/testing.h"

namespace {

namespace cred = Outside::Credential;

// Sets up the machine before COM and tears down in the reverse order, so COM is closed while the
// machine still stands.
class CredentialTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  }
  void TearDown() override {
    CoUninitialize();
    MachineTest::TearDown();
  }
  static HRESULT Create(cred::ICredentialPrompt** out) {
    return CoCreateInstance(cred::kClass, nullptr, CLSCTX_INPROC_SERVER, cred::kInterface,
                            reinterpret_cast<void**>(out));
  }
};

// Takes a method straight from the object's virtual table, whose address is the object's first
// word. The caller passes the object itself as first argument, in place of `this`; slots 0 to 2
// are IUnknown's, so 3 is SetNumber.
template <class Fn>
Fn Slot(void* object, int index) {
  return reinterpret_cast<Fn>((*static_cast<void***>(object))[index]);
}

TEST_F(CredentialTest, AbsentUntilSwitchedPresent) {
  cred::ICredentialPrompt* p = nullptr;
  EXPECT_EQ(Create(&p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);
  cred::SetPresence(cred::Presence::Present);
  ASSERT_EQ(Create(&p), S_OK);
  p->Release();
  // The refused attempt above is not counted, only the creation that delivered an interface.
  EXPECT_EQ(cred::Calls().created, 1);
  EXPECT_EQ(cred::Calls().live, 0);
}

// Calls by slot number rather than through the interface type, so reordering the virtual functions
// fails here even though typed callers would still compile and pass.
TEST_F(CredentialTest, TheSlotsTakeTheNumberTheFieldsAndThePrompt) {
  cred::SetPresence(cred::Presence::Present);
  cred::SetAnswer({cred::Outcome::Answered, S_OK, "alice", "secret12", "acct-7"});
  cred::ICredentialPrompt* p = nullptr;
  ASSERT_EQ(Create(&p), S_OK);
  using NumberFn = HRESULT(STDMETHODCALLTYPE*)(void*, DWORD);
  using FieldFn = HRESULT(STDMETHODCALLTYPE*)(void*, LPCSTR, LPCSTR);
  using PromptFn = HRESULT(STDMETHODCALLTYPE*)(void*, HWND, LPCSTR, LPSTR, DWORD*);
  EXPECT_EQ(Slot<NumberFn>(p, 3)(p, 4711), S_OK);
  // Each rule carries its own \0; the literal's implicit terminator then supplies the empty entry
  // that ends the list.
  const char userRules[] = "CodeRange=0x20-0x7e,0xa1-0xdf,0x8140-0xfcfc\0ValidLength=1-32\0NullValid=False\0";
  const char passwordRules[] = "CodeRange=0x20-0x7e\0ValidLength=4-12\0NullValid=True\0";
  const char accountRules[] = "CodeRange=0x20-0x7e\0ValidLength=0-32\0NullValid=True\0";
  EXPECT_EQ(Slot<FieldFn>(p, 5)(p, "UserID", userRules), 0);
  EXPECT_EQ(Slot<FieldFn>(p, 5)(p, "Password", passwordRules), 0);
  EXPECT_EQ(Slot<FieldFn>(p, 5)(p, "AccountID", accountRules), 0);
  char answer[1024];
  DWORD size = sizeof answer;
  // Just a recognisable value to find again in the record; no window is behind it.
  HWND owner = reinterpret_cast<HWND>(uintptr_t{0x10010});
  ASSERT_EQ(Slot<PromptFn>(p, 6)(p, owner, "UserID", answer, &size), 0);
  const char expected[] = "UserID=alice\0Password=secret12\0AccountID=acct-7\0";
  // The array's size includes the implicit terminator, which stands for the closing empty entry:
  // 49 bytes in all.
  ASSERT_EQ(size, sizeof expected);
  EXPECT_EQ(std::memcmp(answer, expected, sizeof expected), 0);
  // Cut to the size given.
  size = 10;
  std::memset(answer, 'x', sizeof answer);
  ASSERT_EQ(Slot<PromptFn>(p, 6)(p, owner, "UserID", answer, &size), 0);
  EXPECT_EQ(size, 10u);
  // Ten bytes are written, "UserID=ali"; the eleventh is still the filler 'x', so nothing went
  // past the given size, not even a terminator.
  EXPECT_EQ(std::string(answer, 11), "UserID=alix");
  p->Release();

  const cred::Record r = cred::Calls();
  EXPECT_EQ(r.numbers, std::vector<DWORD>{4711});
  ASSERT_EQ(r.fields.size(), 3u);
  EXPECT_EQ(r.fields[1].name, "Password");
  EXPECT_EQ(r.fields[1].rules,
            (std::vector<std::string>{"CodeRange=0x20-0x7e", "ValidLength=4-12", "NullValid=True"}));
  EXPECT_EQ(r.fields[0].rules[0], "CodeRange=0x20-0x7e,0xa1-0xdf,0x8140-0xfcfc");
  ASSERT_EQ(r.prompts.size(), 2u);
  EXPECT_EQ(r.prompts[0].owner, owner);
  EXPECT_EQ(r.prompts[0].firstField, "UserID");
  // The size as passed in, although the call itself then changed the variable to 49.
  EXPECT_EQ(r.prompts[0].size, 1024u);
}

TEST_F(CredentialTest, CancelledFailedAndRefusedAnswers) {
  cred::SetPresence(cred::Presence::Present);
  cred::ICredentialPrompt* p = nullptr;
  ASSERT_EQ(Create(&p), S_OK);
  char answer[64] = "untouched";
  DWORD size = sizeof answer;
  // Scripted after the component was made: each prompt reads the answer current at that moment.
  cred::SetAnswer({cred::Outcome::Cancelled, S_OK, "", "", ""});
  EXPECT_EQ(p->Prompt(nullptr, "UserID", answer, &size), 1);
  cred::SetAnswer({cred::Outcome::Failed, E_ACCESSDENIED, "", "", ""});
  EXPECT_EQ(p->Prompt(nullptr, "UserID", answer, &size), E_ACCESSDENIED);
  // Checked after both calls, so neither the cancelled nor the failed prompt wrote to the buffer.
  EXPECT_STREQ(answer, "untouched");
  cred::RefuseField("Password", E_INVALIDARG);
  EXPECT_EQ(p->DefineField("Password", "CodeRange=0x20-0x7e\0"), E_INVALIDARG);
  EXPECT_EQ(p->DefineField("UserID", "CodeRange=0x20-0x7e\0"), S_OK);
  p->Release();
}

// The delay is one millisecond longer than the 60,000 advanced first, which pins the exact moment
// of creation.
TEST_F(CredentialTest, ASlowComponentIsMadeOnlyAfterItsDelayOnTheClock) {
  Stand::SetClockMode(Stand::ClockMode::Manual);
  cred::SetPresence(cred::Presence::Slow, 60001);
  std::atomic<bool> done{false};
  HRESULT hr = E_FAIL;
  std::thread worker([&] {
    // COM is initialised per thread; the fixture's call covers only the test's own thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    cred::ICredentialPrompt* p = nullptr;
    hr = Create(&p);
    if (p) p->Release();
    CoUninitialize();
    done = true;
  });
  // The clock may move only once the worker is asleep; advanced earlier, the delay would start
  // from the later time and outlast both steps.
  ASSERT_TRUE(Stand::WaitForBlockedThreads(1));
  Stand::AdvanceClock(60000);
  // Finding the worker still blocked makes the check of `done` below meaningful, not merely a
  // matter of the thread being late.
  ASSERT_TRUE(Stand::WaitForBlockedThreads(1));
  EXPECT_FALSE(done) << "not within a 60,000 ms probe";
  Stand::AdvanceClock(1);
  // `hr` is a plain variable written by the worker, so it may be read only after the join.
  worker.join();
  EXPECT_EQ(hr, S_OK);
}

}  // namespace
