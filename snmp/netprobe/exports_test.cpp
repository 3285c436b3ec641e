// The binary boundary towards statmon: export names, the loader, and the
// slot order of the list interface called by position.
#include <cxxabi.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "message/pdu.h"
#include "netprobe/names.h"
#include "netprobe/pdu.h"
#include "netprobe/ptr_list.h"
#include "stand/paths.h"
#include "stand/testing.h"
#include "win/modules.h"

using Qvpf::INqcElementPolicy;
using Qvpf::INqcPtrList;
using Qvpf::INqcPtrListPosition;
using Qvpf::INqsPdu;

// The factory as a C++ caller in the global namespace declares it: this
// links only because the library defines the decorated alias.
INqcPtrList<INqsPdu>* nqs_create_pdu_list(int32_t* result);

namespace {

typedef INqcPtrList<INqsPdu>* (*CreateFn)(int32_t*);

CreateFn resolve(HMODULE module, const char* name) {
  return reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// A stand-in element that only counts its releases; the list calls nothing else.
struct CountingPdu final : INqsPdu {
  void release() override { ++releases; }
  void clear() override {}
  INqsPdu* clone(int32_t*) override { return nullptr; }
  int32_t assign(INqsPdu*) override { return 0; }
  int32_t assign_header(INqsPdu*) override { return 0; }
  bool equals(INqsPdu*) override { return false; }
  int32_t get_command() override { return -1; }
  void set_command(int32_t) override {}
  Qvpf::INqsVarBindList* get_bindings() override { return nullptr; }
  void set_bindings(Qvpf::INqsVarBindList*) override {}
  Qvpf::INqsVarBindList* take_bindings() override { return nullptr; }
  int32_t add_binding(Qvpf::INqsObjectId*, Qvpf::INqsSnmpValue*) override { return -2; }
  int32_t append(Qvpf::INqsVarBind*) override { return -2; }
  int32_t add_binding_first(Qvpf::INqsObjectId*, Qvpf::INqsSnmpValue*) override { return -2; }
  int32_t prepend(Qvpf::INqsVarBind*) override { return -2; }
  void take_first_parts(Qvpf::INqsObjectId**, Qvpf::INqsSnmpValue**) override {}
  Qvpf::INqsVarBind* take_first() override { return nullptr; }
  int32_t get_request_id() override { return 0; }
  int32_t get_error_status() override { return 0; }
  int64_t get_error_index() override { return 0; }
  void set_request_id(int32_t) override {}
  void set_error_status(int32_t) override {}
  void set_error_index(int64_t) override {}
  Qvpf::INqsSnmpValue* get_time_stamp() override { return nullptr; }
  Qvpf::INqsObjectId* get_enterprise() override { return nullptr; }
  Qvpf::INqsSnmpValue* take_time_stamp() override { return nullptr; }
  Qvpf::INqsObjectId* take_enterprise() override { return nullptr; }
  int32_t set_time_stamp(Qvpf::INqsSnmpValue*) override { return -2; }
  int32_t set_enterprise(Qvpf::INqsSnmpValue*) override { return -2; }
  void destroy(unsigned) override {}
  int releases = 0;
};

// Calls slot `slot` of the object's table directly: `this` first, then the
// arguments, as every operation of an interface is called.
template <class R, class... A>
R call_slot(void* object, int slot, A... args) {
  void** table = *static_cast<void***>(object);
  return reinterpret_cast<R (*)(void*, A...)>(table[slot])(object, args...);
}

std::string demangle(const char* name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && text ? text : "";
  std::free(text);
  return out;
}

class NetprobeExportsTest : public Stand::MachineTest {
 protected:
  // netprobe stored under its Windows name where the loader finds bare names.
  HMODULE Load() {
    std::string host;
    DWORD error = 0;
    EXPECT_TRUE(Stand::ToHostPath(u"C:\\Windows\\System32", &host, &error)) << error;
    std::filesystem::create_directories(host);
    std::filesystem::copy_file(NETPROBE_FILE, host + "/netprobe.dll",
                               std::filesystem::copy_options::overwrite_existing);
    return LoadLibraryW(u"netprobe.dll");
  }
};

TEST_F(NetprobeExportsTest, DecoratedNamesAreTheCompilersNames) {
  EXPECT_EQ(demangle(NQS_CREATE_PDU_LIST_DECORATED), "nqs_create_pdu_list(int*)");
  EXPECT_EQ(demangle(NQC_CREATE_GET_DATA_DECORATED), "nqc_create_get_data(int*)");
  int32_t result = 1;
  INqcPtrList<INqsPdu>* list = nqs_create_pdu_list(&result);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(result, 0);
  list->release();
  list = nqs_create_pdu_list(nullptr);  // a null result pointer is allowed
  ASSERT_NE(list, nullptr);
  list->release();
}

TEST_F(NetprobeExportsTest, LoaderResolvesBothNames) {
  HMODULE module = Load();
  ASSERT_NE(module, nullptr) << GetLastError();
  auto decorated = resolve(module, NQS_CREATE_PDU_LIST_DECORATED);
  auto plain = resolve(module, NQS_CREATE_PDU_LIST_NAME);
  ASSERT_NE(decorated, nullptr);
  EXPECT_EQ(decorated, plain);
  // Only the factories are exported.
  EXPECT_EQ(GetProcAddress(module, "_ZN4Qvpf8CNqcText5clearEv"), nullptr);

  int32_t result = 1;
  INqcPtrList<INqsPdu>* list = decorated(&result);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(result, 0);
  CountingPdu one, two;
  EXPECT_EQ(list->add_tail(&one), 0);
  EXPECT_EQ(list->add_tail(&two), 0);
  list->release();  // the library's list releases our elements once each
  EXPECT_EQ(one.releases, 1);
  EXPECT_EQ(two.releases, 1);
  EXPECT_TRUE(FreeLibrary(module));
}

// Slot numbers are the documented table of INqcPtrList; the list comes
// from the loaded library, as statmon gets it.
TEST_F(NetprobeExportsTest, ListSlotsCalledByPosition) {
  HMODULE module = Load();
  ASSERT_NE(module, nullptr) << GetLastError();
  auto create = resolve(module, NQS_CREATE_PDU_LIST_DECORATED);
  ASSERT_NE(create, nullptr);
  INqcPtrList<INqsPdu>* list = create(nullptr);
  ASSERT_NE(list, nullptr);
  CountingPdu a, b, c;

  EXPECT_EQ((call_slot<int32_t, INqsPdu*>(list, 0, &a)), 0);        // add_head
  EXPECT_EQ((call_slot<int32_t, INqsPdu*>(list, 0, &b)), 0);        // add_head
  EXPECT_EQ((call_slot<int32_t, INqsPdu*>(list, 1, &c)), 0);        // add_tail
  EXPECT_EQ((call_slot<int32_t, INqsPdu*>(list, 1, nullptr)), -2);  // add_tail
  EXPECT_EQ(call_slot<uint64_t>(list, 5), 3u);                      // get_count

  int32_t result = 1;
  auto* p = call_slot<INqcPtrListPosition*, int32_t*>(list, 6, &result);  // create_position
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_EQ((call_slot<INqsPdu*, INqcPtrListPosition*>(list, 9, p)), &b);  // get_at
  call_slot<void, INqcPtrListPosition*>(list, 10, p);                      // move_next
  EXPECT_EQ((call_slot<INqsPdu*, INqcPtrListPosition*>(list, 9, p)), &a);
  call_slot<void, INqcPtrListPosition*>(list, 11, p);                      // remove_at
  EXPECT_EQ((call_slot<INqsPdu*, INqcPtrListPosition*>(list, 9, p)), &c);
  EXPECT_EQ(a.releases, 0);
  auto* policy = call_slot<INqcElementPolicy<INqsPdu>*>(list, 12);         // get_policy
  call_slot<void, INqsPdu*>(policy, 1, static_cast<INqsPdu*>(&a));         // dispose
  EXPECT_EQ(a.releases, 1);
  call_slot<void, INqcPtrListPosition*>(list, 7, p);                       // reset_position
  EXPECT_EQ((call_slot<INqsPdu*, INqcPtrListPosition*>(list, 9, p)), &b);
  call_slot<void, INqcPtrListPosition*>(list, 8, p);                       // release_position

  auto* q = call_slot<INqcPtrListPosition*, int32_t*>(list, 6, nullptr);
  ASSERT_NE(q, nullptr);
  call_slot<void, unsigned>(q, 1, NQC_DESTROY_FREE);                       // position: destroy(free)

  call_slot<void>(list, 2);  // remove_head: b
  EXPECT_EQ(b.releases, 1);
  call_slot<void>(list, 3);  // remove_tail: c
  EXPECT_EQ(c.releases, 1);
  EXPECT_EQ(call_slot<uint64_t>(list, 5), 0u);
  list->add_tail(&a);
  call_slot<void>(list, 4);  // remove_all
  EXPECT_EQ(a.releases, 2);
  call_slot<void>(list, 13);  // release
  EXPECT_TRUE(FreeLibrary(module));
}

// A walk result as statmon reads it, by slot only: the list's position
// operations, then per PDU its bindings, binding 0, its identifier, and the
// value taken with take_first_parts.
TEST_F(NetprobeExportsTest, WalkResultReadBySlots) {
  HMODULE module = Load();
  ASSERT_NE(module, nullptr) << GetLastError();
  auto create = resolve(module, NQS_CREATE_PDU_LIST_DECORATED);
  ASSERT_NE(create, nullptr);
  INqcPtrList<INqsPdu>* list = create(nullptr);
  ASSERT_NE(list, nullptr);
  const char* ids[] = {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.2.0"};
  for (int i = 0; i < 2; ++i) {
    INqsPdu* pdu = Qvpf::nqs_create_pdu(nullptr);
    ASSERT_NE(pdu, nullptr);
    pdu->set_command(2);
    ASSERT_EQ(pdu->add_binding(Qvpf::nqs_create_object_id_from_text(ids[i], nullptr),
                               Qvpf::nqs_create_value_from_int(40 + i, Qvpf::NQS_TAG_INTEGER, nullptr)),
              0);
    ASSERT_EQ(list->add_tail(pdu), 0);
  }
  auto* position = call_slot<INqcPtrListPosition*, int32_t*>(list, 6, nullptr);
  ASSERT_NE(position, nullptr);
  int seen = 0;
  while (auto* pdu = call_slot<INqsPdu*, INqcPtrListPosition*>(list, 9, position)) {
    auto* bindings = call_slot<Qvpf::INqsVarBindList*>(pdu, 8);
    ASSERT_NE(bindings, nullptr);
    auto* binding = call_slot<Qvpf::INqsVarBind*, uint64_t>(bindings, 11, 0);
    ASSERT_NE(binding, nullptr);
    auto* id = call_slot<Qvpf::INqsObjectId*>(binding, 8);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->compare_text(ids[seen], nullptr), Qvpf::NQS_OID_EQUAL);
    Qvpf::INqsSnmpValue* value = nullptr;
    call_slot<void, Qvpf::INqsObjectId**, Qvpf::INqsSnmpValue**>(pdu, 15, nullptr, &value);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->get_int32(nullptr), 40 + seen);
    value->release();
    call_slot<void, INqcPtrListPosition*>(list, 10, position);
    ++seen;
  }
  EXPECT_EQ(seen, 2);
  call_slot<void, INqcPtrListPosition*>(list, 8, position);
  call_slot<void>(list, 13);  // releases both PDUs (ASan would report a leak)
  EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
