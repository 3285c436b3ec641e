// The query object as statmon uses it: netprobe.dll loaded through the
// loader stand-in, the factories resolved by name and every operation
// called by its slot number only.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
#include <filesystem>

#include "netprobe/exports.h"
#include "session/test_support.h"
#include "stand/paths.h"
#include "stand/winsock.h"
#include "win/modules.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NETPROBE_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define NETPROBE_TEST_ASAN 1
#endif
#ifdef NETPROBE_TEST_ASAN
// Declared by hand because no sanitizer header is included; the sanitizer's runtime supplies the
// function.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace Qvpf {
namespace {

// Bytes the process holds on the heap now.
size_t HeapInUse() {
#ifdef NETPROBE_TEST_ASAN
  // The sanitizer replaces malloc, so glibc's own statistics would not show these allocations.
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// Slots of INqcGetData.
enum {
  // The numbers follow the order in which INqcGetData's virtual methods are laid out, from 0 for
  // release to 11 for destroy. Moving or inserting a method there shifts the slots and breaks
  // callers that go by number, which these tests would reveal.
  kRelease = 0, kSetCommunity, kOpen, kAddOid, kAddOidValue, kSet, kWalk, kGetString, kGetIntArray, kGetInt,
  kGetAddressType, kDestroy,
};

// Loads the built library afresh for each test and resolves its factories, so the tests touch the
// object only through exported names and slots.
class GetDataAbiTest : public SessionTestBase {
 protected:
  void SetUp() override {
    SessionTestBase::SetUp();
    std::string host;
    DWORD error = 0;
    ASSERT_TRUE(Stand::ToHostPath(u"C:\\Windows\\System32", &host, &error)) << error;
    std::filesystem::create_directories(host);
    // Puts the built library in the host folder that stands for System32, where the load by bare
    // file name below is to find it. Overwriting keeps an older copy from being tested.
    std::filesystem::copy_file(NETPROBE_FILE, host + "/netprobe.dll", std::filesystem::copy_options::overwrite_existing);
    module_ = LoadLibraryW(u"netprobe.dll");
    ASSERT_NE(module_, nullptr) << GetLastError();
    create_ = Resolve<NqcCreateGetDataFn>(NQC_CREATE_GET_DATA_DECORATED);
    create_list_ = Resolve<NqsCreatePduListFn>(NQS_CREATE_PDU_LIST_DECORATED);
    ASSERT_NE(create_, nullptr);
    ASSERT_NE(create_list_, nullptr);
  }
  void TearDown() override {
    // Null when loading failed or when a test has already freed the library itself.
    if (module_) {
      EXPECT_TRUE(FreeLibrary(module_));
    }
    SessionTestBase::TearDown();
  }

  template <class F>
  F Resolve(const char* name) {
    // GetProcAddress returns a generic function pointer; the step through void* allows the cast to
    // any factory type.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

  // A new object from the library, opened on the agent with version 0.
  void* Opened(uint16_t port) {
    // Starts at 1 so that the check for 0 proves the factory wrote the result.
    int32_t result = 1;
    void* data = create_(&result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ((CallSlot<int32_t, const char*>(data, kSetCommunity, "public")), 0);
    // Handed over although version 0 takes the community branch, where open doesn't read it.
    NqcSnmpV3Params security{"user", 2, 1, 1, "authpass1", "privpass1", ""};
    // The slot call can't deduce a signature, so the template arguments must spell out open's
    // parameters exactly. The last 0 asks for the largest message size allowed for the address
    // type.
    EXPECT_EQ((CallSlot<int32_t, const char*, int32_t, uint16_t, int32_t, NqcSnmpV3Params*, int32_t, int32_t, uint32_t>(
                  data, kOpen, "127.0.0.1", 1, port, 0, &security, 3000, 1, 0)),
              0);
    return data;
  }

  HMODULE module_ = nullptr;
  NqcCreateGetDataFn create_ = nullptr;
  NqsCreatePduListFn create_list_ = nullptr;
};

TEST_F(GetDataAbiTest, BothNamesResolveToTheFactory) {
  // The plain and the decorated export name must lead to the same function address.
  EXPECT_EQ(reinterpret_cast<void*>(create_), reinterpret_cast<void*>(Resolve<NqcCreateGetDataFn>(NQC_CREATE_GET_DATA_NAME)));
  void* data = create_(nullptr);  // a null result pointer is allowed
  ASSERT_NE(data, nullptr);
  int32_t type = 0;
  EXPECT_EQ((CallSlot<int32_t, const char*, int32_t*>(data, kGetAddressType, "fe80::5", &type)), 0);
  EXPECT_EQ(type, 4);
  CallSlot<void, unsigned>(data, kDestroy, NQC_DESTROY_FREE);
}

// Each block opens its own object, since the PDU still holds the bindings and answer of the
// previous request. Most objects are freed through slot 0 and the last through slot 11, which
// covers both ways out.
TEST_F(GetDataAbiTest, EveryOperationAtItsSlot) {
  // sysServices-like INTEGERs, texts for .1, and a two-row table for walks.
  ScriptedAgent agent([](ScriptedAgent::Exchange& e) {
    Owned<INqsPdu> pdu(nqs_create_pdu(nullptr));
    pdu->set_command(NQS_CMD_RESPONSE);
    // A manager matches a response to its request by this id, so it has to be echoed.
    pdu->set_request_id(e.request.request_id);
    pdu->set_error_status(0);
    const std::string table = "1.3.6.1.2.1.43.5.1.1.10";
    for (const std::string& oid : e.request.oids) {
      std::string answered = oid;
      INqsSnmpValue* value = nullptr;
      if (e.request.command == NQS_CMD_GETNEXT) {
        // Leads the walk from the table to ".1", then ".2", then to a name under column 11,
        // outside the subtree. The third answer ends the walk and is not stored.
        answered = oid == table ? table + ".1" : oid == table + ".1" ? table + ".2" : "1.3.6.1.2.1.43.5.1.1.11.1";
        // Takes the last character as a digit, which is enough for names ending in 1 or 2.
        value = NewInt(answered.back() - '0');
      } else if (e.request.command == NQS_CMD_SET) {
        pdu->set_error_status(6);  // noAccess
        pdu->set_error_index(1);
        value = NewInt(0);
      } else if (oid == "1.3.6.1.2.1.1.1.0") {
        value = nqs_create_value_from_text("Office printer", NQS_TAG_OCTET_STRING, nullptr);
      } else {
        // Cuts off the two characters ".0" and answers with the component before them:
        // "1.3.6.1.2.1.1.7.0" gives 7.
        value = LastComponent(oid.substr(0, oid.size() - 2));
      }
      pdu->add_binding(NewOid(answered.c_str()), value);
    }
    e.reply(EncodeMessage(pdu.get()));
  });

  void* data = Opened(agent.port());
  EXPECT_EQ((CallSlot<int32_t, const char*, uint8_t>(data, kAddOid, "1.3.6.1.2.1.1.7", 1)), 0);
  int32_t value = 0;
  EXPECT_EQ((CallSlot<int32_t, int32_t*>(data, kGetInt, &value)), 0);
  EXPECT_EQ(value, 7);
  CallSlot<void>(data, kRelease);

  data = Opened(agent.port());
  EXPECT_EQ((CallSlot<int32_t, const char*, uint8_t>(data, kAddOid, "1.3.6.1.2.1.1.1", 1)), 0);
  char text[256] = {};
  EXPECT_EQ((CallSlot<int32_t, char*>(data, kGetString, text)), 0);
  EXPECT_STREQ(text, "Office printer");
  CallSlot<void>(data, kRelease);

  data = Opened(agent.port());
  EXPECT_EQ((CallSlot<int32_t, const char*, uint8_t>(data, kAddOid, "1.3.6.1.2.1.1.3", 1)), 0);
  // Both names travel in one request, and the array must come back in the order they were added.
  EXPECT_EQ((CallSlot<int32_t, const char*, uint8_t>(data, kAddOid, "1.3.6.1.2.1.1.4", 1)), 0);
  int32_t values[2] = {};
  EXPECT_EQ((CallSlot<int32_t, int32_t*, int32_t>(data, kGetIntArray, values, 2)), 0);
  EXPECT_EQ(values[0], 3);
  EXPECT_EQ(values[1], 4);
  CallSlot<void>(data, kRelease);

  data = Opened(agent.port());
  EXPECT_EQ((CallSlot<int32_t, const char*, const char*, int32_t>(data, kAddOidValue, "1.3.6.1.2.1.43.5.1.1.3", "1", 4)), 0);
  // The exchange itself succeeds; it is the agent's error status 6 that set turns into
  // NQC_E_NOVALUE.
  EXPECT_EQ(CallSlot<int32_t>(data, kSet), NQC_E_NOVALUE);
  CallSlot<void>(data, kRelease);

  data = Opened(agent.port());
  auto* list = create_list_(nullptr);
  ASSERT_NE(list, nullptr);
  // No zero is appended, so the first GETNEXT asks for the table's own name, the one the agent
  // answers with row 1.
  EXPECT_EQ((CallSlot<int32_t, const char*, uint8_t>(data, kAddOid, "1.3.6.1.2.1.43.5.1.1.10", 0)), 0);
  EXPECT_EQ((CallSlot<int32_t, INqcPtrList<INqsPdu>*, const char*>(data, kWalk, list, "1.3.6.1.2.1.43.5.1.1.10")), 0);
  EXPECT_EQ(CallSlot<uint64_t>(list, 5), 2u);  // get_count
  CallSlot<void>(list, 13);                    // release
  CallSlot<void, unsigned>(data, kDestroy, NQC_DESTROY_FREE);

  std::vector<Request> seen = agent.seen();
  // One request each for the integer, the text, the array and the SET, then three for the walk:
  // two rows and the step that leaves the table. Index 3 is therefore the SET and index 4 the
  // walk's first step.
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[3].command, NQS_CMD_SET);
  // Shows that the index "1" was joined to the name with a dot.
  EXPECT_EQ(seen[3].oids, (std::vector<std::string>{"1.3.6.1.2.1.43.5.1.1.3.1"}));
  EXPECT_EQ(seen[4].command, NQS_CMD_GETNEXT);
}


// statmon loads and frees the library again and again; an SNMPv3 request in
// each cycle leaves nothing behind (Net-SNMP's state goes with the library).
TEST_F(GetDataAbiTest, LoadingAndFreeingWithAVersion3RequestLeavesNoMemory) {
  ASSERT_TRUE(SnmpdAgent::Installed()) << "/usr/sbin/snmpd is not installed (scripts/setup.sh installs it)";
  std::string folder = Machine() + "/snmpd";
  std::filesystem::create_directories(folder);
  SnmpdAgent agent;
  std::string why;
  ASSERT_TRUE(agent.Start(folder,
                          "sysName probe-agent\n"
                          "createUser shauser SHA \"sha auth phrase\" AES \"sha priv phrase\"\n"
                          "rouser shauser priv\n",
                          &why))
      << why;
  // Gives up the fixture's own load; while it is held, freeing the library inside a cycle would
  // only lower the count and never unload it.
  ASSERT_TRUE(FreeLibrary(module_));
  // Keeps TearDown from freeing the module a second time.
  module_ = nullptr;
  // The user name and both phrases must equal those in the createUser line above, or the agent
  // rejects the request.
  NqcSnmpV3Params security{"shauser", 2, 2, 2, "sha auth phrase", "sha priv phrase", ""};
  // A failed ASSERT inside the lambda leaves only the current cycle; the test body goes on with
  // the next one.
  auto cycle = [&] {
    HMODULE module = LoadLibraryW(u"netprobe.dll");
    ASSERT_NE(module, nullptr) << GetLastError();
    auto create = reinterpret_cast<NqcCreateGetDataFn>(
        reinterpret_cast<void*>(GetProcAddress(module, NQC_CREATE_GET_DATA_DECORATED)));
    ASSERT_NE(create, nullptr);
    void* data = create(nullptr);
    EXPECT_EQ((CallSlot<int32_t, const char*, int32_t, uint16_t, int32_t, NqcSnmpV3Params*, int32_t, int32_t, uint32_t>(
                  data, kOpen, "127.0.0.1", 1, agent.port(), 2, &security, 3000, 1, 0)),
              0);
    // With the appended zero this is sysName.0, which the agent's configuration sets to
    // "probe-agent". Reading it back proves that the authenticated and encrypted exchange worked.
    EXPECT_EQ((CallSlot<int32_t, const char*, uint8_t>(data, kAddOid, "1.3.6.1.2.1.1.5", 1)), 0);
    char text[256] = {};
    EXPECT_EQ((CallSlot<int32_t, char*>(data, kGetString, text)), 0);
    EXPECT_STREQ(text, "probe-agent");
    // The object has to go before the library, because its release code lives in the module that
    // is freed next.
    CallSlot<void>(data, kRelease);
    EXPECT_TRUE(FreeLibrary(module));
  };
  cycle();  // the first cycle may fill caches of the process itself
  cycle();
  // Measured only after two warm-up cycles, so that one-time allocations don't count as growth.
  size_t before = HeapInUse();
  // The sockets the cycles opened on this thread (the socket library's own
  // list, whatever else the process holds).
  const std::vector<UINT_PTR> sockets_before = Stand::OpenSocketsOfThisThread();
  for (int i = 0; i < 4; ++i) cycle();
  size_t after = HeapInUse();
  // A leak of Net-SNMP's state would be several kilobytes a cycle.
  EXPECT_LT(after, before + 2048) << "grew by " << (after - before) << " bytes in 4 cycles";
  // Releasing the object must also close its sessions' sockets; one left open in any of the four
  // cycles would make the lists differ.
  EXPECT_EQ(Stand::OpenSocketsOfThisThread(), sockets_before);
}

}  // namespace
}  // namespace Qvpf
