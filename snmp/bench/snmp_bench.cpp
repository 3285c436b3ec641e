// Queries an agent through the device-query facade (one netprobe object per
// operation, as statmon makes them), for scripts/bench.sh to time against
// snmpget and snmpwalk on the same agent. Prints the rows or values found
// and the time the operation took in the process; asserts nothing.
//
//   snmp_bench v1walk PORT ROOT            a version-1 walk of the subtree
//   snmp_bench v3walk PORT ROOT USER AUTH PRIV
//   snmp_bench v3get  PORT OID COUNT USER AUTH PRIV   COUNT GETs, one object
//
// The agent is on 127.0.0.1; version 3 is authPriv with HMAC-SHA-1 and
// AES-128.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "message/ptr_list.h"
#include "session/get_data.h"
#include "stand/machine.h"
#include "stand/winsock.h"

namespace {

using namespace Qvpf;
using Clock = std::chrono::steady_clock;

CNqcGetData* Open(uint16_t port, NqcSnmpV3Params* security) {
  auto* data = static_cast<CNqcGetData*>(nqc_new_get_data(nullptr));
  if (!data) return nullptr;
  if (data->open("127.0.0.1", NQC_ADDR_IPV4, port, security ? NQS_VERSION_3 : NQS_VERSION_1, security, 3000, 1, 0) !=
      0) {
    data->release();
    return nullptr;
  }
  return data;
}

int Walk(uint16_t port, const char* root, NqcSnmpV3Params* security) {
  CNqcGetData* data = Open(port, security);
  if (!data) return -1;
  INqcPtrList<INqsPdu>* list = CNqcPtrList<INqsPdu, CNqcReleasePolicy<INqsPdu>>::create(nullptr);
  int rows = -1;
  int32_t result = data->add_oid(root, 0);
  if (result == 0) result = data->walk(list, root);
  if (result == 0) rows = int(list->get_count());
  else std::fprintf(stderr, "the walk failed with %d after %d rows\n", int(result), int(list->get_count()));
  list->release();
  data->release();
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool v1walk = mode == "v1walk", v3walk = mode == "v3walk", v3get = mode == "v3get";
  if (!(v1walk && argc == 4) && !(v3walk && argc == 7) && !(v3get && argc == 8)) {
    std::fprintf(stderr,
                 "usage: snmp_bench v1walk PORT ROOT | v3walk PORT ROOT USER AUTH PRIV | "
                 "v3get PORT OID COUNT USER AUTH PRIV\n");
    return 2;
  }
  const uint16_t port = uint16_t(std::atoi(argv[2]));
  const char* const* credentials = argv + (v3get ? 5 : 4);
  NqcSnmpV3Params security{};
  if (!v1walk) security = {credentials[0], 2, 2, 2, credentials[1], credentials[2], ""};  // authPriv, SHA, AES
  std::string machine = (std::filesystem::temp_directory_path() / "qv-snmp-bench-XXXXXX").string();
  if (!mkdtemp(machine.data())) return 1;
  setenv("QV_MACHINE", machine.c_str(), 1);
  Stand::ResetAll();
  (void)Stand::GetWinsockCounts();  // keeps the socket libraries' registration in the program
  int rc = 0;
  const auto start = Clock::now();
  if (v1walk || v3walk) {
    const int rows = Walk(port, argv[3], v1walk ? nullptr : &security);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    if (rows < 0) rc = 1;
    std::printf("%s: %d rows in %.4f s\n", mode.c_str(), rows, s);
  } else {
    const int count = std::max(1, std::atoi(argv[4]));
    CNqcGetData* data = Open(port, &security);
    int good = 0;
    for (int i = 0; data && i < count; ++i) {
      int32_t value = 0;
      if (data->add_oid(argv[3], 0) == 0 && data->get_int(&value) == 0) ++good;
    }
    if (data) data->release();
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    if (good != count) rc = 1;
    std::printf("v3get: %d of %d answered in %.4f s (%.3f ms a GET)\n", good, count, s, 1000 * s / count);
  }
  Stand::ResetAll();
  std::error_code ec;
  std::filesystem::remove_all(machine, ec);
  return rc;
}
