// The trap session and its observer invoker.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "session/test_support.h"
#include "session/trap_session.h"

namespace Qvpf {
namespace {

// Records what it is given, the thread it ran on, and can hold the invoker
// inside on_trap until released.
class Recorder final : public INqsTrapObserver {
 public:
  // The whole record is made under the mutex, so a test woken by wait_calls sees every field of
  // that call. The closing wait gives the mutex up, and with hold_ false it returns at once.
  void on_trap(INqsSnmpPacket* packet) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++calls_;
    thread_ = GetCurrentThreadId();
    if (packet && packet->get_pdu()) {
      INqsObjectId* trap = packet->get_pdu()->get_enterprise();
      trap_ = trap ? OidText(trap) : "";
      INqsVarBindList* list = packet->get_pdu()->get_bindings();
      if (list && list->get_count() > 0) {
        binding_ = OidText(list->get_index(0)->get_object_id()) + "=" + TextOf(list->get_index(0)->get_value());
      }
      if (packet->get_target() && packet->get_target()->get_address())
        sender_ = packet->get_target()->get_address()->get_host_text();
    }
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return !hold_; });
  }
  bool wait_calls(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return calls_ >= count; });
  }
  void hold(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = on;
    changed_.notify_all();
  }
  int calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  DWORD thread() {
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_;
  }
  // The tests read these without the mutex, so wait_calls must have returned first and no further
  // trap may be under way.
  std::string trap_, binding_, sender_;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int calls_ = 0;
  DWORD thread_ = 0;
  bool hold_ = false;
};

// An invoker of the test's own, its thread created but not started.
ObserverInvoker* NewInvoker() {
  auto* invoker = new ObserverInvoker();
  EXPECT_EQ(invoker->create(nullptr, 0), 0);
  return invoker;
}

// A successful post passes the packet to the invoker, so the tests do not release it themselves.
INqsSnmpPacket* NewPacket() { return nqs_create_packet(nullptr); }

// Runs `work` on a thread of its own and tells whether it ended within
// ten seconds (a hanging thread is left behind, the test fails).
bool EndsInTime(std::function<void()> work) {
  // The promise is shared because the detached thread may outlive this call when the wait runs
  // out; one on the stack would be gone by the time it is set.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ended = done->get_future();
  std::thread([work, done] {
    work();
    done->set_value();
  }).detach();
  return ended.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

class TrapSessionTest : public SessionTestBase {};

TEST_F(TrapSessionTest, TrapFromSnmptrapReachesTheObserverOnTheInvokerThread) {
  ASSERT_TRUE(SnmpdAgent::Installed()) << "the Net-SNMP tools are not installed (scripts/setup.sh installs them)";
  int32_t error = 1;
  // Port 0 lets the system choose a free port, which is read back from the socket's local address
  // below.
  TrapSession* session = nqs_create_trap_session(NQC_ADDR_IPV4, 0, &error);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(error, 0);
  CNqcNetworkAddress* local = nullptr;
  ASSERT_EQ(session->get_local_address(&local), 0);
  uint16_t port = local->get_port();
  local->release();
  EXPECT_EQ(session->get_local_address(nullptr), NQC_E_INVALIDARG);
  Recorder recorder;
  ASSERT_EQ(session->attach(&recorder), 0);
  EXPECT_EQ(session->attach(nullptr), NQC_E_INVALIDARG);
  // Started after the observer is attached, so that the first trap cannot be delivered to an empty
  // list.
  session->start();

  // The tool's runner makes its subfolders one level deep only, so the folder itself has to exist.
  std::string folder = Machine() + "/tools";
  std::filesystem::create_directories(folder);
  int exit_code = -1;
  // A version-1 trap: the enterprise, the agent's address, generic number 6 (enterprise specific),
  // specific number 7, the uptime and one string binding.
  RunSnmpTool(folder,
              {"/usr/bin/snmptrap", "-v1", "-c", "public", "127.0.0.1:" + std::to_string(port), "1.3.6.1.4.1.99999",
               "127.0.0.1", "6", "7", "", "1.3.6.1.4.1.99999.1", "s", "hello"},
              &exit_code);
  EXPECT_EQ(exit_code, 0);
  ASSERT_TRUE(recorder.wait_calls(1));
  // The enterprise and the specific number are joined with a 0 between them, which gives the
  // ending 99999.0.7.
  EXPECT_EQ(recorder.trap_, "1.3.6.1.4.1.99999.0.7");
  EXPECT_EQ(recorder.binding_, "1.3.6.1.4.1.99999.1=hello");
  EXPECT_EQ(recorder.sender_, "127.0.0.1");
  EXPECT_EQ(recorder.thread(), session->invoker_thread_id());
  EXPECT_NE(recorder.thread(), GetCurrentThreadId());
  EXPECT_NE(recorder.thread(), session->thread_id());
  EXPECT_TRUE(EndsInTime([session] { session->release(); }));
}

TEST_F(TrapSessionTest, QueueHoldsTwoHundredRequests) {
  ObserverInvoker* invoker = NewInvoker();
  Recorder recorder;
  ASSERT_EQ(invoker->attach(&recorder), 0);
  // The thread is not started, so nothing leaves the queue, and a post with a wait of 0 succeeds
  // only while an entry is free: here for i from 0 to 199.
  for (int i = 0; i < kNqsTrapQueueMax; ++i) ASSERT_EQ(invoker->post(kNqsTrapFire, NewPacket(), 0), 0) << i;
  // The 201st finds no free entry...
  INqsSnmpPacket* extra = NewPacket();
  // A timed-out post leaves the packet with the caller, which is why the same one can be posted
  // again below.
  EXPECT_EQ(invoker->post(kNqsTrapFire, extra, 0), NQC_E_TIMEOUT);
  // ...and waits for one without a limit: until the invoker takes some.
  std::promise<int32_t> posted;
  std::future<int32_t> result = posted.get_future();
  std::thread poster([&] { posted.set_value(invoker->post(kNqsTrapFire, extra)); });
  // Still blocked after 50 ms. Starting the invoker takes the first request and so frees the entry
  // the poster waits for.
  EXPECT_EQ(result.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  invoker->start();
  EXPECT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  poster.join();
  EXPECT_EQ(result.get(), 0);
  EXPECT_TRUE(recorder.wait_calls(kNqsTrapQueueMax + 1));
  ASSERT_EQ(invoker->post(kNqsTrapDestroy, nullptr), 0);
  EXPECT_TRUE(EndsInTime([invoker] {
    invoker->join();
    invoker->release();
  }));
  EXPECT_EQ(recorder.calls(), kNqsTrapQueueMax + 1);
}

TEST_F(TrapSessionTest, DoubleAttachDeliversTwiceAndOneDetachRemovesBoth) {
  ObserverInvoker* invoker = NewInvoker();
  invoker->start();
  Recorder twice, once;
  ASSERT_EQ(invoker->attach(&twice), 0);
  ASSERT_EQ(invoker->attach(&twice), 0);
  ASSERT_EQ(invoker->attach(&once), 0);
  ASSERT_EQ(invoker->post(kNqsTrapFire, NewPacket()), 0);
  // Observers are called in the order attached, so when a trap reaches the last one, both calls to
  // the first are over.
  ASSERT_TRUE(once.wait_calls(1));
  EXPECT_EQ(twice.calls(), 2);
  ASSERT_EQ(invoker->detach(&twice), 0);
  EXPECT_EQ(invoker->detach(nullptr), NQC_E_INVALIDARG);
  ASSERT_EQ(invoker->post(kNqsTrapFire, NewPacket()), 0);
  ASSERT_TRUE(once.wait_calls(2));
  // One detach removed both entries: the second trap raises the count of once to 2 and leaves this
  // one at 2 instead of 4.
  EXPECT_EQ(twice.calls(), 2);
  EXPECT_TRUE(EndsInTime([invoker] { invoker->release(); }));  // asked to stop and woken
}

TEST_F(TrapSessionTest, DestroyingWithoutStartingDoesNotHang) {
  int32_t error = 1;
  TrapSession* session = nqs_create_trap_session(NQC_ADDR_IPV4, 0, &error);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->get_state(), NQC_THREAD_CREATED);
  // The invoker is already running here, only the receiving thread is not; release has to end
  // both.
  EXPECT_TRUE(EndsInTime([session] { session->release(); }));
  // An invoker whose thread never ran, with requests still queued.
  ObserverInvoker* invoker = NewInvoker();
  ASSERT_EQ(invoker->post(kNqsTrapFire, NewPacket()), 0);
  EXPECT_TRUE(EndsInTime([invoker] { invoker->release(); }));  // ASan: the queued packet is released
}

TEST_F(TrapSessionTest, ListenFailureIsReported) {
  // The port of a session still listening cannot be bound twice.
  TrapSession* first = nqs_create_trap_session(NQC_ADDR_IPV4, 0, nullptr);
  ASSERT_NE(first, nullptr);
  CNqcNetworkAddress* local = nullptr;
  ASSERT_EQ(first->get_local_address(&local), 0);
  int32_t error = 0;
  // listen itself binds the port, so the first session holds it although its thread has not
  // started. The second fails in open_socket, before it has an invoker, and its destructor has to
  // cope with that.
  EXPECT_EQ(nqs_create_trap_session(NQC_ADDR_IPV4, local->get_port(), &error), nullptr);
  EXPECT_EQ(error, NQC_E_BIND);
  local->release();
  first->start();
  EXPECT_TRUE(EndsInTime([first] { first->release(); }));
}

}  // namespace
}  // namespace Qvpf
