/*
 * Checks GetInfo mode by mode from a table, then takes one class factory through its argument
 * checks, reference counts and server locks. The table fixes the result, the reported size, the
 * last error and the bytes written for each case. The factory test uses a maker that only counts
 * its calls and makes nothing, so it can tell whether a request got past the checks.
 */
#include "shared/OemPlugin.h"

#include <gtest/gtest.h>

#include "devmode/PrivateDevmode.h"
#include "stand/testing.h"

namespace {

using namespace Qvpf;
using OemPluginTest = Stand::MachineTest;

struct InfoCase {
  DWORD mode;
  DWORD bufferSize;  // 0: no buffer
  bool nullNeeded;
  HRESULT hr;
  DWORD needed;  // 99: untouched
  DWORD error;   // 0: not checked
  std::vector<BYTE> bytes;
};

TEST_F(OemPluginTest, GetInfoByMode) {
  DWORD version = GetDriverVersionWord();
  // Lowest byte first, the order in which memcpy lays out a DWORD on this platform. The signature
  // row follows the same rule, so its bytes 46 50 56 51 spell "QVPF" backwards.
  std::vector<BYTE> versionBytes{BYTE(version), BYTE(version >> 8), BYTE(version >> 16), BYTE(version >> 24)};
  const InfoCase cases[] = {
      {OEMGI_GETSIGNATURE, 4, false, S_OK, 4, 0, {0x46, 0x50, 0x56, 0x51}},
      {OEMGI_GETSIGNATURE, 3, false, E_FAIL, 4, ERROR_INSUFFICIENT_BUFFER, {}},
      {OEMGI_GETSIGNATURE, 0, false, E_FAIL, 4, ERROR_INSUFFICIENT_BUFFER, {}},
      {OEMGI_GETVERSION, 4, false, S_OK, 4, 0, versionBytes},
      {OEMGI_GETREQUESTEDHELPERINTERFACES, 8, false, S_OK, 4, 0, {1, 0, 0, 0}},
      {OEMGI_GETPUBLISHERINFO, 4, false, E_FAIL, 0, ERROR_NOT_SUPPORTED, {}},
      {OEMGI_GETINTERFACEVERSION, 4, false, E_FAIL, 99, ERROR_INVALID_PARAMETER, {}},
      {7, 4, false, E_FAIL, 99, ERROR_INVALID_PARAMETER, {}},
      {OEMGI_GETSIGNATURE, 4, true, E_FAIL, 99, ERROR_INVALID_PARAMETER, {}},
  };
  for (const InfoCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " size " << c.bufferSize);
    // The 0xEE filling shows which bytes were written: a success must change just the first four,
    // a failure must leave the first one alone.
    BYTE buffer[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    DWORD needed = 99;
    // Clears the error of the case before, which could otherwise satisfy the check below.
    SetLastError(0);
    HRESULT hr = OemGetInfo(c.mode, c.bufferSize ? buffer : nullptr, c.bufferSize, c.nullNeeded ? nullptr : &needed, 1);
    EXPECT_EQ(hr, c.hr);
    EXPECT_EQ(needed, c.needed);
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    if (!c.bytes.empty()) {
      EXPECT_EQ(std::vector<BYTE>(buffer, buffer + 4), c.bytes);
      EXPECT_EQ(buffer[4], 0xEE);
    } else {
      EXPECT_EQ(buffer[0], 0xEE);
    }
  }
}

int g_makerCalls = 0;
// Counts its calls and refuses, so a count still at 0 proves that the factory rejected a request
// by itself.
HRESULT CountingMaker(REFIID, void** out) {
  ++g_makerCalls;
  *out = nullptr;
  return E_NOINTERFACE;
}

TEST_F(OemPluginTest, FactoryAnswersOnlyItsOwnInterfacesAndChecksArguments) {
  const CLSID classes[] = {CLSID_OEMUI};
  // Starts as a non-null pointer so that the null stored on failure can be seen.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(OemGetClassObject(CLSID_OEMUI, IID_IClassFactory, nullptr, classes, 1, &CountingMaker), E_POINTER);
  EXPECT_EQ(OemGetClassObject(CLSID_OEMRENDER, IID_IClassFactory, &out, classes, 1, &CountingMaker),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(OemGetClassObject(CLSID_OEMUI, IID_IClassFactory, reinterpret_cast<void**>(&factory), classes, 1,
                              &CountingMaker),
            S_OK);
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->QueryInterface(IID_IPrintOemUI, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  void* unknown = nullptr;
  EXPECT_EQ(factory->QueryInterface(IID_IUnknown, &unknown), S_OK);
  EXPECT_EQ(unknown, static_cast<void*>(factory));
  // One reference came from OemGetClassObject and one from the IUnknown query, so 1 is left.
  EXPECT_EQ(factory->Release(), 1u);

  // The outer pointer only has to be non-null; CreateInstance refuses it without calling through
  // it.
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(&factory), IID_IUnknown, &other),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(g_makerCalls, 0);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &other), E_NOINTERFACE);
  EXPECT_EQ(g_makerCalls, 1);

  // Locks keep the module; they count across factories.
  EXPECT_EQ(OemCanUnloadNow(), S_OK);
  // The check above gave S_OK although the factory is still referenced, since only locks, objects
  // and workers hold the module.
  factory->LockServer(TRUE);
  factory->LockServer(TRUE);
  factory->LockServer(FALSE);
  // Two locks less one unlock leave a count of 1.
  EXPECT_EQ(OemCanUnloadNow(), S_FALSE);
  factory->LockServer(FALSE);
  EXPECT_EQ(OemCanUnloadNow(), S_OK);
  OemObjectCreated();
  EXPECT_EQ(OemCanUnloadNow(), S_FALSE);
  OemObjectDestroyed();
  EXPECT_EQ(OemCanUnloadNow(), S_OK);
  EXPECT_EQ(factory->Release(), 0u);
}

}  // namespace
