/*
 * Checks the process, user, network, version and sheet-host queries against a simulated machine.
 * The fixture registers a fake "Ws2_32" whose functions read their answers from the global g_net,
 * so a test sets g_net first and then calls the address functions. TearDown compares the start,
 * stop and list counters, which makes every test also a leak check. The sheet-host tests build
 * small window trees and parameter records, then look at how flags, titles and the owner of the
 * top window decide the host code. The other tests change the command line, registry, environment
 * or system version and read the result back.
 */
#include "util/HostInfo.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "stand/kernel.h"
#include "stand/machine.h"
#include "stand/modules.h"
#include "stand/spooler.h"
#include "stand/sysinfo.h"
#include "stand/testing.h"
#include "util/Winsock.h"

namespace {

using namespace Qvpf;

// ---- a fake "Ws2_32" ----

struct FakeNet {
  std::vector<std::string> v4;  // dotted, in the order gethostbyname answers
  // Makes gethostbyname return null, which is status 7. An empty v4 list is a different case: an
  // entry with no addresses, status 9.
  bool v4Null = false;
  std::vector<std::string> v6;  // numeric; "v4:" entries come back as IPv4
  // Non-zero makes WSAStartup fail with this code.
  int startupResult = 0;
  WORD version = 0x0202;
  bool hostNameFails = false;
  bool addrInfoFails = false;
  // Starts, stops, and address lists handed out but not yet freed. TearDown expects started to
  // equal cleaned and lists to be 0.
  int started = 0, cleaned = 0, lists = 0;
};
// Global because the Winsock functions are plain functions without a context argument. SetUp
// replaces it before each test, so no setting or counter carries over.
FakeNet g_net;

int FakeStartup(WORD, Ws::WSADATA* data) {
  // Counted before the result is known, so a start that fails counts too; a test that provokes one
  // must even out the counters itself.
  ++g_net.started;
  std::memset(data, 0, sizeof *data);
  // The version the caller has to check: 0x0202 is 2.2. A start can succeed and still offer
  // another version.
  data->wVersion = g_net.version;
  data->wHighVersion = 0x0202;
  return g_net.startupResult;
}
int FakeCleanup() { return ++g_net.cleaned, 0; }
int FakeHostName(char* name, int length) {
  if (g_net.hostNameFails) return -1;
  // Must be the same name that FakeByName compares with; for any other name it returns null.
  std::snprintf(name, static_cast<size_t>(length), "QVHOST");
  return 0;
}
// Like the real function, answers from static storage that the next call overwrites, so the caller
// frees nothing and must copy what it keeps.
Ws::HOSTENT* FakeByName(const char* name) {
  static Ws::HOSTENT entry;
  static std::vector<Ws::IN_ADDR> addresses;
  static std::vector<char*> pointers;
  if (g_net.v4Null || std::strcmp(name, "QVHOST") != 0) return nullptr;
  // Sized in full before any pointer is taken; growing the vector inside the loop could move the
  // elements and leave earlier pointers dangling.
  addresses.assign(g_net.v4.size(), Ws::IN_ADDR{});
  pointers.clear();
  for (size_t i = 0; i < g_net.v4.size(); ++i) {
    inet_pton(AF_INET, g_net.v4[i].c_str(), &addresses[i]);
    pointers.push_back(reinterpret_cast<char*>(&addresses[i]));
  }
  // The address list ends with a null pointer. With an empty v4 it holds nothing else.
  pointers.push_back(nullptr);
  entry = Ws::HOSTENT{const_cast<char*>("QVHOST"), nullptr, QV_WS_AF_INET, 4, pointers.data()};
  return &entry;
}
char* FakeNtoa(Ws::IN_ADDR a) {
  static char text[16];
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}
// Answers 0 for any text. It has to be registered all the same: the IPv4 function reports status 8
// when this export is hidden.
ULONG FakeInetAddr(const char*) { return 0; }

// Puts a new IPv6 entry in front of next and returns the new head. The entry and its address are
// separate allocations, both released by FakeFreeAddrInfo.
Ws::ADDRINFOA* Entry6(const UCHAR* bytes, Ws::ADDRINFOA* next) {
  auto* sa = new Ws::SOCKADDR_IN6{};
  sa->sin6_family = QV_WS_AF_INET6;
  std::memcpy(sa->sin6_addr.Byte, bytes, 16);
  auto* e = new Ws::ADDRINFOA{};
  e->ai_family = QV_WS_AF_INET6;
  e->ai_addrlen = sizeof *sa;
  e->ai_addr = reinterpret_cast<Ws::SOCKADDR*>(sa);
  e->ai_next = next;
  return e;
}
// Uses the IPv6 structure for the address because FakeFreeAddrInfo deletes each address as that
// type. The stated length of 16 is that of an IPv4 address.
Ws::ADDRINFOA* Entry4(Ws::ADDRINFOA* next) {
  auto* sa = new Ws::SOCKADDR_IN6{};  // big enough; the family says IPv4
  sa->sin6_family = QV_WS_AF_INET;
  auto* e = new Ws::ADDRINFOA{};
  e->ai_family = QV_WS_AF_INET;
  e->ai_addrlen = 16;
  e->ai_addr = reinterpret_cast<Ws::SOCKADDR*>(sa);
  e->ai_next = next;
  return e;
}
int FakeGetAddrInfo(const char* node, const char*, const Ws::ADDRINFOA* hints, Ws::ADDRINFOA** result) {
  *result = nullptr;
  // A numeric request parses the node text itself and does not look at g_net.v6. Its list is
  // counted like any other and must be freed as well.
  if (hints && (hints->ai_flags & QV_WS_AI_NUMERICHOST)) {
    UCHAR b[16];
    if (hints->ai_family != QV_WS_AF_INET6 || inet_pton(AF_INET6, node, b) != 1) return 11001;
    *result = Entry6(b, nullptr);
    ++g_net.lists;
    return 0;
  }
  // Any other request must be passive and open to both families. Anything else fails, so a change
  // of hints in the tested code shows up as status 113.
  if (g_net.addrInfoFails || !hints || !(hints->ai_flags & QV_WS_AI_PASSIVE) || hints->ai_family != QV_WS_AF_UNSPEC)
    return 11001;
  Ws::ADDRINFOA* list = nullptr;
  // Runs backwards because each entry goes in front of the list: {"v4", "2001:db8::5", "::1"} is
  // built from "::1" and ends with the IPv4 entry at the head.
  for (auto it = g_net.v6.rbegin(); it != g_net.v6.rend(); ++it) {
    if (*it == "v4") {
      list = Entry4(list);
      continue;
    }
    UCHAR b[16];
    inet_pton(AF_INET6, it->c_str(), b);
    list = Entry6(b, list);
  }
  *result = list;
  // Counted even when the list is null: an empty v6 is a success without entries, and the caller
  // must still free it once.
  ++g_net.lists;
  return 0;
}
void FakeFreeAddrInfo(Ws::ADDRINFOA* list) {
  --g_net.lists;
  while (list) {
    // Read before the entry is deleted, since the link lies inside it.
    Ws::ADDRINFOA* next = list->ai_next;
    delete reinterpret_cast<Ws::SOCKADDR_IN6*>(list->ai_addr);
    delete list;
    list = next;
  }
}
int FakeGetNameInfo(const Ws::SOCKADDR* address, int length, char* host, DWORD hostLength, char*, DWORD, int flags) {
  // Accepts only numeric output and a length that covers a whole IPv6 socket address, so an IPv4
  // entry with length 16 is refused.
  if (!(flags & QV_WS_NI_NUMERICHOST) || length < static_cast<int>(sizeof(Ws::SOCKADDR_IN6))) return 11001;
  Ws::SOCKADDR_IN6 sa;
  std::memcpy(&sa, address, sizeof sa);
  return inet_ntop(AF_INET6, sa.sin6_addr.Byte, host, hostLength) ? 0 : 11001;
}

// Gives each test a fresh machine, a working fake Winsock and, on request, an installed printer.
// Tests change g_net or hide exports after SetUp has run.
class HostInfoTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    g_net = FakeNet{};
    Stand::RegisterPseudoModule(u"Ws2_32", {
                                               {"WSAStartup", Stand::ExportOf(&FakeStartup), 0},
                                               {"WSACleanup", Stand::ExportOf(&FakeCleanup), 0},
                                               {"gethostname", Stand::ExportOf(&FakeHostName), 0},
                                               {"gethostbyname", Stand::ExportOf(&FakeByName), 0},
                                               {"inet_ntoa", Stand::ExportOf(&FakeNtoa), 0},
                                               {"inet_addr", Stand::ExportOf(&FakeInetAddr), 0},
                                               {"getaddrinfo", Stand::ExportOf(&FakeGetAddrInfo), 0},
                                               {"getnameinfo", Stand::ExportOf(&FakeGetNameInfo), 0},
                                               {"freeaddrinfo", Stand::ExportOf(&FakeFreeAddrInfo), 0},
                                           });
  }
  // Handles are closed while the machine still exists, hence before the base class takes it down.
  void TearDown() override {
    EXPECT_EQ(g_net.started, g_net.cleaned) << "Winsock left started";
    EXPECT_EQ(g_net.lists, 0) << "address lists not freed";
    for (HANDLE h : open_) ClosePrinter(h);
    MachineTest::TearDown();
  }
  // Installs a driver with three dependent files and returns an open handle that the fixture owns
  // and closes. The order in DependentFiles matters: guide.chm stands before other.chm, and the
  // help-file test expects the first ".chm".
  HANDLE InstallPrinter() {
    std::string src = Machine() + "/driver-source";
    Stand::WriteFile(src + "/driver.ini",
                     "[Driver]\nName=QV Host Driver\nDriver=qvgr.dll\nConfigFile=qvui.dll\n"
                     "DependentFiles=qvres.dll, guide.chm, other.chm\n");
    for (const char* f : {"qvgr.dll", "qvui.dll", "qvres.dll", "guide.chm", "other.chm"})
      Stand::WriteFile(src + "/" + f, f);
    Stand::PrinterInstall p;
    p.name = u"QV Host";
    p.driverFolder = src;
    EXPECT_EQ(Stand::InstallPrinter(p), static_cast<DWORD>(ERROR_SUCCESS));
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ACCESS_USE};
    HANDLE h = nullptr;
    // A copy, because OpenPrinterW takes a pointer to writable text.
    std::u16string name = p.name;
    EXPECT_TRUE(OpenPrinterW(name.data(), &h, &d));
    if (h) open_.push_back(h);
    return h;
  }
  std::vector<HANDLE> open_;
};

// ---- local addresses ----

TEST_F(HostInfoTest, IPv4AddressChoice) {
  struct Case {
    std::vector<std::string> addresses;
    int result;
    WORD status;
    std::string text;
  } cases[] = {
      {{"169.254.3.4", "10.0.0.5"}, 1, 0, "10.0.0.5"},
      {{"169.254.3.4", "127.0.0.1"}, 1, 0, "169.254.3.4"},
      {{"127.0.0.1"}, 0, 10, ""},
      {{"127.0.0.1", "192.168.1.20"}, 1, 0, "192.168.1.20"},
      {{"169.254.3.4"}, 1, 0, "169.254.3.4"},
      {{"169.254.3.4", "169.254.9.9"}, 1, 0, "169.254.9.9"},  // only the first is set aside
      {{}, 0, 9, ""},
  };
  for (const auto& c : cases) {
    g_net.v4 = c.addresses;
    // The stale text and the 99 prove that both outputs are written on failure as well as on
    // success.
    std::string out = "stale";
    WORD status = 99;
    EXPECT_EQ(GetLocalIPv4Address(out, status), c.result);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out, c.text);
  }
  g_net.v4Null = true;
  std::string out;
  WORD status = 0;
  EXPECT_EQ(GetLocalIPv4Address(out, status), 0);
  EXPECT_EQ(status, 7);
}

TEST_F(HostInfoTest, IPv6AddressChoice) {
  // Status 9 means the list held no IPv6 entry; status 10 means it held some, but only loopback or
  // excluded ones. fe80::1 and fe80::ffff:ffff:fffd are excluded, while other link-local addresses
  // count: from ::1, fe80::1, fe80::abcd and fe80::1234 the third is returned, as the first that
  // remains.
  struct Case {
    std::vector<std::string> addresses;
    int result;
    WORD status;
    std::string text;
  } cases[] = {
      {{"::1", "fe80::1"}, 0, 10, ""},
      {{"fe80::ffff:ffff:fffd"}, 0, 10, ""},
      {{"v4", "2001:db8::5", "::1"}, 1, 0, "20010db8000000000000000000000005"},
      {{"::1", "fe80::1", "fe80::abcd", "fe80::1234"}, 1, 0, "fe80000000000000000000000000abcd"},
      {{"fe80::abcd", "::1"}, 1, 0, "fe80000000000000000000000000abcd"},
      {{"v4"}, 0, 9, ""},
      {{}, 0, 9, ""},
  };
  for (const auto& c : cases) {
    g_net.v6 = c.addresses;
    std::string out = "stale";
    WORD status = 99;
    EXPECT_EQ(GetLocalAddressHex(out, status), c.result) << c.text;
    EXPECT_EQ(status, c.status) << c.text;
    EXPECT_EQ(out, c.text);
  }
  // The lookup itself fails here, which has its own status, apart from an empty answer.
  g_net.addrInfoFails = true;
  std::string out;
  WORD status = 0;
  EXPECT_EQ(GetLocalAddressHex(out, status), 0);
  EXPECT_EQ(status, 113);
}

TEST_F(HostInfoTest, MissingLibraryOrFunctionGivesStatus8) {
  g_net.v4 = {"10.0.0.5"};
  g_net.v6 = {"2001:db8::5"};
  std::string out = "stale";
  WORD status = 0;
  Stand::SetExportHidden(u"Ws2_32", "getnameinfo", true);
  EXPECT_EQ(GetLocalAddressHex(out, status), 0);
  EXPECT_EQ(status, 8);
  EXPECT_EQ(out, "");
  // Each address function asks only for the exports it uses, so the IPv4 one still works while
  // getnameinfo is hidden.
  EXPECT_EQ(GetLocalIPv4Address(out, status), 1);  // needs no getnameinfo
  Stand::SetExportHidden(u"Ws2_32", "inet_addr", true);
  EXPECT_EQ(GetLocalIPv4Address(out, status), 0);
  EXPECT_EQ(status, 8);
  Stand::SetExportHidden(u"Ws2_32", "getnameinfo", false);
  Stand::SetExportHidden(u"Ws2_32", "inet_addr", false);
  Stand::SetModuleLoadFails(u"Ws2_32", true);
  EXPECT_EQ(GetLocalIPv4Address(out, status), 0);
  EXPECT_EQ(status, 8);
  // Of the four calls only the successful one reached WSAStartup: the exports are looked up before
  // Winsock is started, so a missing one leaves nothing to stop.
  EXPECT_EQ(g_net.started, 1);
}

TEST_F(HostInfoTest, StartAndHostNameFailures) {
  g_net.v4 = {"10.0.0.5"};
  std::string out;
  WORD status = 0;
  // The start is refused, so the tested code must not call WSACleanup.
  g_net.startupResult = 10091;
  EXPECT_EQ(GetLocalIPv4Address(out, status), 0);
  EXPECT_EQ(status, 5);
  g_net.cleaned = g_net.started;  // a failed start has nothing to stop
  g_net.startupResult = 0;
  g_net.version = 0x0101;  // started, but not 2.2: still stopped (checked in TearDown)
  EXPECT_EQ(GetLocalAddressHex(out, status), 0);
  EXPECT_EQ(status, 5);
  g_net.version = 0x0202;
  // Winsock is running by now, so TearDown also proves that this early exit stops it.
  g_net.hostNameFails = true;
  EXPECT_EQ(GetLocalIPv4Address(out, status), 0);
  EXPECT_EQ(status, 6);
}

// ---- process and user ----

TEST_F(HostInfoTest, ProgramNameAndPrintHost) {
  // The name keeps the case it was typed in, while the comparison ignores case and accepts a
  // missing ".exe". It must match as a whole: splwow64x.exe and splwow64.exe.bak are other
  // programs. Quotes protect the spaces in a path, and arguments are dropped.
  struct Case {
    const char16_t* commandLine;
    const char16_t* name;
    bool host;
  } cases[] = {
      {u"C:\\Windows\\SPLWOW64.EXE", u"SPLWOW64.EXE", true},
      {u"\"C:\\Windows\\splwow64.exe\" 8192", u"splwow64.exe", true},
      {u"splwow64 -x", u"splwow64", true},
      {u"\"C:\\Program Files\\x y\\splwow64x.exe\" /a", u"splwow64x.exe", false},
      {u"C:\\a\\splwow64.exe.bak", u"splwow64.exe.bak", false},
  };
  for (const auto& c : cases) {
    Stand::SetCommandLine(c.commandLine);
    std::u16string name;
    ASSERT_TRUE(GetProgramFileName(name));
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(IsSplwow64Host(), c.host) << Stand::ToUtf8(c.commandLine);
  }
}

TEST_F(HostInfoTest, UserNames) {
  std::u16string name;
  ASSERT_TRUE(GetCurrentUserName(name));
  EXPECT_EQ(name, Stand::MachineUserName());

  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Takes the byte count apart from the text, so that a value can be stored without its NUL or cut
  // short.
  auto put = [&](const std::u16string& text, DWORD bytes) {
    RegSetValueExW(key, u"DefaultUserName", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes);
  };
  // Five letters and the NUL, two bytes each, make 12.
  put(u"alice", 12);
  name = u"x";
  ASSERT_TRUE(GetWinlogonDefaultUserName(name));
  EXPECT_EQ(name, u"alice");
  // A value that exists but is empty counts as a failure, not as an empty name.
  put(u"", 0);
  EXPECT_FALSE(GetWinlogonDefaultUserName(name));
  std::u16string big(129, u'b');
  // 129 units are 258 bytes, one unit more than the function accepts.
  put(big, 258);
  EXPECT_FALSE(GetWinlogonDefaultUserName(name));
  put(big, 256);  // 128 units without NUL
  ASSERT_TRUE(GetWinlogonDefaultUserName(name));
  EXPECT_EQ(name, std::u16string(128, u'b'));
  RegCloseKey(key);
}

TEST_F(HostInfoTest, TempFolderSkipsUnsetVariables) {
  // A null value removes the variable, so the search has to go on to TEMP.
  ASSERT_TRUE(SetEnvironmentVariableW(u"TMP", nullptr));
  ASSERT_TRUE(SetEnvironmentVariableW(u"TEMP", u"C:\\Scratch"));
  std::u16string folder;
  ASSERT_TRUE(GetTempFolderForUser(folder));
  EXPECT_EQ(folder, u"C:\\Scratch\\");
  // TEMP is still set, which shows that TMP comes first. The closing backslash is added by the
  // function.
  ASSERT_TRUE(SetEnvironmentVariableW(u"TMP", u"C:\\T"));
  ASSERT_TRUE(GetTempFolderForUser(folder));
  EXPECT_EQ(folder, u"C:\\T\\");
}

// ---- versions ----

TEST_F(HostInfoTest, WindowsVersionKinds) {
  struct Case {
    DWORD major, minor, kind;
  } cases[] = {{5, 0, 1}, {5, 1, 2}, {5, 2, 3}, {6, 0, 4}, {6, 3, 4},
               {10, 0, 4}};  // told 6.2, as a program without a compatibility manifest is
  for (const auto& c : cases) {
    Stand::OsVersion v;
    v.major = c.major;
    v.minor = c.minor;
    ASSERT_TRUE(Stand::SetOsVersion(v));
    EXPECT_EQ(GetWindowsVersionKind(), c.kind) << c.major << "." << c.minor;
    // Also holds for the 10.0 row, because the reported 6.2 is still later than 6.0.
    EXPECT_EQ(IsWindowsVersionOrLater(6, 0), c.major >= 6);
  }
}

TEST_F(HostInfoTest, VersionChecksAreKeptForTheProcess) {
  Stand::OsVersion v;
  v.major = 6;
  v.minor = 1;
  ASSERT_TRUE(Stand::SetOsVersion(v));
  // 6.1 lies between the two limits, 6.0 and 10.0, so the two checks must differ.
  EXPECT_TRUE(IsWindowsVistaOrLater());
  EXPECT_FALSE(IsWindows10OrLater());
  v.major = 10;
  v.minor = 0;
  ASSERT_TRUE(Stand::SetOsVersion(v));
  EXPECT_FALSE(IsWindows10OrLater());
  EXPECT_EQ(GetWindowsVersionKind(), 4u);  // told 6.2
}

// ---- host of the user interface ----

OEMUIPSPARAM Params(DWORD flags, HANDLE printer = nullptr) {
  OEMUIPSPARAM p{};
  p.cbSize = sizeof p;
  p.hPrinter = printer;
  // Points at a literal, so nothing may write through it. CSystemUIInfo holds on to the pointer it
  // is given, so the record a test passes must outlive it.
  p.pPrinterName = const_cast<PWSTR>(u"QV Host");
  p.dwFlags = flags;
  return p;
}

// A window for the tests; a parent makes it a child window.
HWND MakeWindow(HWND parent, const std::u16string& title, HINSTANCE instance = nullptr) {
  // Without a parent the window is a top-level popup, which ends the climb through the parents.
  return CreateWindowExW(0, u"#32770", title.c_str(), parent ? WS_CHILD | WS_VISIBLE : WS_POPUP | WS_CAPTION, 0, 0,
                         100, 100, parent, nullptr, instance, nullptr);
}

// A control in a dialog in a top-level sheet window.
HWND ControlUnder(const std::u16string& dialogTitle, HINSTANCE topInstance = nullptr) {
  // Three levels: top window, dialog, control. The dialog carries the title that the caption match
  // reads, and only the top window gets the instance that the shell check looks for.
  HWND top = MakeWindow(nullptr, u"Top", topInstance);
  HWND dialog = MakeWindow(top, dialogTitle);
  // For a child window the menu argument is the control's identifier, here 1.
  return CreateWindowExW(0, u"Button", u"control", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, dialog,
                         reinterpret_cast<HMENU>(static_cast<intptr_t>(1)), nullptr, nullptr);
}

TEST_F(HostInfoTest, SheetRecordFlags) {
  // Each sheet kind has its own denying bit: 0x20 takes the permission from a document sheet but
  // not from a device sheet, and 0x01 takes it from a device sheet. Without parameters there is no
  // permission at all.
  OEMUIPSPARAM p = Params(0x20);
  CSystemUIInfo doc(nullptr, &p, nullptr, 1);
  EXPECT_FALSE(doc.MayChange());
  EXPECT_EQ(doc.PrinterName(), u"QV Host");
  EXPECT_TRUE(doc.HasParams());
  CSystemUIInfo device(nullptr, &p, nullptr, 2);
  EXPECT_TRUE(device.MayChange());
  p.dwFlags = 0x01;
  CSystemUIInfo denied(nullptr, &p, nullptr, 2);
  EXPECT_FALSE(denied.MayChange());
  CSystemUIInfo none(nullptr, nullptr, nullptr, 1);
  EXPECT_FALSE(none.MayChange());
  EXPECT_FALSE(none.HasParams());
}

TEST_F(HostInfoTest, HostKindsWithoutWindows) {
  OEMUIPSPARAM p = Params(0);
  // Starts at -1 to show that the detail is set to 0 for a device sheet.
  LONG detail = -1;
  EXPECT_EQ(CSystemUIInfo(nullptr, &p, nullptr, 2).GetHostKind(nullptr, &detail), 0);
  EXPECT_EQ(detail, 0);
  // The flags are 0, so a window titled "Printing Defaults" does not turn this into user defaults;
  // the title alone is not enough.
  EXPECT_EQ(CSystemUIInfo(nullptr, &p, nullptr, 1).GetHostKind(ControlUnder(u"Printing Defaults"), &detail), 3);
  EXPECT_EQ(detail, 0);
  EXPECT_EQ(CSystemUIInfo(nullptr, nullptr, nullptr, 1).GetHostKind(nullptr, &detail), 4);
}

TEST_F(HostInfoTest, UserDefaultsFromThePrintingDefaultsWindowAndCaching) {
  HANDLE printer = InstallPrinter();
  // With 0x40 a document sheet stands for user defaults, and the window title then chooses between
  // host codes 1 and 2.
  OEMUIPSPARAM p = Params(0x40, printer);
  CSystemUIInfo info(nullptr, &p, nullptr, 1);
  LONG detail = 0;
  EXPECT_EQ(info.GetHostKind(ControlUnder(u"QV Host Printing Defaults"), &detail), 1);
  EXPECT_EQ(detail, 2);
  // Same record, another window: the first answer and its detail come back. The new record below,
  // asked about the same title, gives 2 with detail 1.
  EXPECT_EQ(info.GetHostKind(ControlUnder(u"Something else"), &detail), 1);
  EXPECT_EQ(detail, 2);

  CSystemUIInfo other(nullptr, &p, nullptr, 1);
  EXPECT_EQ(other.GetHostKind(ControlUnder(u"Something else"), &detail), 2);
  EXPECT_EQ(detail, 1);
  CSystemUIInfo japanese(nullptr, &p, nullptr, 1);
  // The Japanese title is recognised as well, with the same detail as the English one.
  EXPECT_EQ(japanese.GetHostKind(ControlUnder(u"QV Host \u6A19\u6E96\u306E\u8A2D\u5B9A"), &detail), 1);
  EXPECT_EQ(detail, 2);
}

TEST_F(HostInfoTest, TitleIsTheWindowJustBelowTheTop) {
  LONG detail = 0;
  HWND top = MakeWindow(nullptr, u"Printing Defaults");
  EXPECT_FALSE(MatchSystemCaption(top, u"", &detail));  // the top window's own title is not read
  EXPECT_EQ(detail, 1);
  HWND sheet = MakeWindow(top, u"Printing Defaults");
  HWND page = MakeWindow(sheet, u"Page");
  // The climb from the page stops at the child of the top window, so the sheet's title decides and
  // the title "Page" plays no part.
  EXPECT_TRUE(MatchSystemCaption(page, u"", &detail));
  EXPECT_EQ(detail, 2);
}

TEST_F(HostInfoTest, NameHoldingTheCaptionNeedsItTwice) {
  LONG detail = 0;
  std::u16string name = u"Printing Defaults Driver";
  // The caption appears once, but only as part of the printer's own name, so it proves nothing. In
  // the next title it appears again after the name, and that counts.
  EXPECT_FALSE(MatchSystemCaption(ControlUnder(u"Printing Defaults Driver Properties"), name, &detail));
  EXPECT_TRUE(MatchSystemCaption(ControlUnder(u"Printing Defaults Driver Printing Defaults"), name, &detail));
  EXPECT_EQ(detail, 2);
}

TEST_F(HostInfoTest, PrintUICaptionFromTheLanguageFiles) {
  std::string blob = Stand::ReadFile(QVFW_RES_PRINTUI);
  Stand::SetLanguage(0x0409, u"en-US");
  std::u16string caption;
  // No language file is installed yet, so there is no caption to give.
  EXPECT_FALSE(GetPrintUICaption(caption));
  Stand::WriteFile(Stand::MachinePath("drive_c/Windows/System32/en-US/printui.dll.mui"), blob);
  ASSERT_TRUE(GetPrintUICaption(caption));
  EXPECT_EQ(caption, u"Printing Preferences");

  LONG detail = 0;
  EXPECT_TRUE(MatchSystemCaption(ControlUnder(u"QV Host Printing Preferences"), u"QV Host", &detail));
  // Detail 3 marks a title that matches the caption read from the library, while the "Printing
  // Defaults" titles elsewhere give 2.
  EXPECT_EQ(detail, 3);

  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Control Panel\\Desktop", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  const char16_t id[] = u"0407";
  RegSetValueExW(key, u"MultiUILanguageID", 0, REG_SZ, reinterpret_cast<const BYTE*>(id), sizeof id);
  RegCloseKey(key);
  // The user's language setting now asks for 0407. The en-US file is still there but is not used
  // in its place.
  EXPECT_FALSE(GetPrintUICaption(caption));
  // The same bytes go into the fallback folder and yield the German caption, so the language
  // identifier, not the file, picks the text.
  Stand::WriteFile(Stand::MachinePath("drive_c/Windows/MUI/Fallback/0407/printui.dll.mui"), blob);
  ASSERT_TRUE(GetPrintUICaption(caption));
  EXPECT_EQ(caption, u"Druckeinstellungen");
}

TEST_F(HostInfoTest, OlderSystemsAskWhetherTheShellOwnsTheWindow) {
  Stand::OsVersion v;
  v.major = 5;
  v.minor = 0;
  v.build = 2195;
  ASSERT_TRUE(Stand::SetOsVersion(v));
  Stand::RegisterPseudoModule(u"shell32", {});
  HMODULE shell = LoadLibraryW(u"shell32");
  ASSERT_NE(shell, nullptr);
  // The shell check goes by the file name of the module that owns the window, so the fake module
  // needs a path ending in SHELL32.dll.
  Stand::SetModuleFileName(shell, u"C:\\WINNT\\system32\\SHELL32.dll");
  // Only the top window carries the shell's instance; the dialog and the control have none, so the
  // check must climb to the top.
  EXPECT_TRUE(IsShell32Window(ControlUnder(u"x", shell)));
  EXPECT_FALSE(IsShell32Window(ControlUnder(u"x", nullptr)));

  LONG detail = 0;
  // Not the shell: user defaults count as an application's sheet.
  EXPECT_EQ(ClassifyHost(ControlUnder(u"Printing Defaults"), u"", 1, &detail), 3);
  // The shell: a document sheet counts as the user's defaults.
  EXPECT_EQ(ClassifyHost(ControlUnder(u"Printing Defaults", shell), u"", 2, &detail), 1);
  // The title "Printing Defaults" is still matched after the shell check, which gives detail 2.
  EXPECT_EQ(detail, 2);
  FreeLibrary(shell);
}

TEST_F(HostInfoTest, RecordFromAPrinterHandle) {
  HANDLE printer = InstallPrinter();
  CPrintingUIInfo info(printer);
  EXPECT_EQ(info.PrinterName(), u"QV Host");
  // True although the handle was opened with PRINTER_ACCESS_USE only: this record has no sheet
  // flags that could deny it.
  EXPECT_TRUE(info.MayChange());
  // Without sheet parameters neither a window nor a place for the detail is needed.
  EXPECT_EQ(info.GetHostKind(nullptr, nullptr), 4);
  std::u16string help;
  ASSERT_TRUE(info.GetHelpFilePath(help));
  // "\guide.chm" has 10 units. The length test comes first because size() - 10 would wrap around
  // for a shorter path and substr would throw.
  EXPECT_TRUE(help.size() > 9 && help.substr(help.size() - 10) == u"\\guide.chm") << Stand::ToUtf8(help);
  // A null handle still gives a usable record, with an empty name and no help file.
  CPrintingUIInfo empty(nullptr);
  EXPECT_EQ(empty.PrinterName(), u"");
  EXPECT_FALSE(empty.GetHelpFilePath(help));
}

}  // namespace
