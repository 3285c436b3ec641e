/*
 * Checks the temporary document-property files from creation to removal, the test a file must pass
 * before use, and the places where CSglInfo keeps its block. DocPropFileTest stops the clock, so
 * each test decides how old a file is. SglInfoTest builds on it because the file-backed place
 * needs a registered temp file, whose path reaches CSglInfo as the mocked "DocPropFileName" value.
 * Many cases change one condition at a time, so that a failure points to the rule that broke.
 */
#include "storage/DocPropFile.h"

#include <gmock/gmock.h>

#include <cstring>

#include "model/MockDeviceModelMgr.h"
#include "stand/clock.h"
#include "storage/SglInfo.h"
#include "storage/StoreTestSupport.h"

namespace {

using namespace Qvpf;
using ::testing::_;
using ::testing::DoAll;
using ::testing::Matcher;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgReferee;

// One day in the 100-nanosecond units of a FILETIME, the unit the manual clock is set in.
constexpr uint64_t kDay = 24ull * 3600 * 10'000'000;
constexpr uint64_t kStart = 134000000000000000ull;  // a day in 2025

// Puts the number together byte by byte, so the result does not depend on the host's byte order:
// 00 40 followed by six zero bytes gives 0x4000.
uint64_t Le64(const BYTE* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

class DocPropFileTest : public QvStoreTest::StoreTest {
 protected:
  // The clock is set before any file is made, so a file's last write time is a known value and its
  // age is the distance from kStart.
  void SetUp() override {
    StoreTest::SetUp();
    Stand::SetClockMode(Stand::ClockMode::Manual);
    Stand::SetWallTime(kStart);
  }
  // A window with a parent becomes a child, one without becomes a top-level popup. The default
  // instance 0x4000 is a plain marker value that the registration must carry in its second half.
  HWND Window(HWND parent = nullptr, HINSTANCE instance = reinterpret_cast<HINSTANCE>(0x4000)) {
    return CreateWindowExW(0, u"#32770", u"Sheet", parent ? WS_CHILD : WS_POPUP, 0, 0, 10, 10, parent, nullptr,
                           instance, nullptr);
  }
  bool Exists(const std::u16string& path) { return FileExists(path.c_str(), nullptr); }
};

// Creates the file with the child window as owner, yet expects the registration to name the
// top-level parent.
TEST_F(DocPropFileTest, CreateRegistersTheFileWithItsTopLevelWindow) {
  HWND top = Window();
  HWND child = Window(top);
  ASSERT_NE(child, nullptr);
  CDocPropFile files(printer_);
  EXPECT_EQ(files.GetKeyPath(), u"Software\\Undefined\\Print Driver Data\\TempFile");
  std::u16string path;
  files.CreateTempFile(path, child);
  ASSERT_FALSE(path.empty());
  WCHAR temp[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, temp);
  // GetTempPathW returns the length with the closing backslash and without the terminator, so
  // cutting at n leaves the bare file name.
  const std::u16string name = path.substr(n);
  EXPECT_EQ(path.substr(0, n), std::u16string(temp, n));
  EXPECT_EQ(name.substr(0, 2), u"qv");
  EXPECT_EQ(name.substr(name.size() - 4), u".TMP");  // as the system names it
  EXPECT_TRUE(Exists(path));

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, files.GetKeyPath().c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  // The buffer is twice the expected size, so a record that is too long fails the size check below
  // instead of the query itself.
  BYTE data[32] = {};
  DWORD type = 0, size = sizeof data;
  ASSERT_EQ(RegQueryValueExW(key, path.c_str(), nullptr, &type, data, &size), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  ASSERT_EQ(size, 16u);
  EXPECT_EQ(Le64(data), static_cast<uint64_t>(reinterpret_cast<uintptr_t>(top)));
  EXPECT_EQ(Le64(data + 8), 0x4000u);

  std::map<std::u16string, DocPropRegistration> registered;
  ASSERT_TRUE(files.LoadRegisteredFiles(registered));
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(std::memcmp(registered.begin()->second.data(), data, 16), 0);

  // A file that vanished loses its registration at the next listing.
  ASSERT_TRUE(DeleteFileW(path.c_str()));
  // The map is emptied in the same call, so entries of the earlier listing cannot remain.
  // IsRegistered changes nothing, so its answer afterwards shows that the listing removed the
  // entry.
  EXPECT_FALSE(files.LoadRegisteredFiles(registered = {}));
  EXPECT_FALSE(files.IsRegistered(path));
}

TEST_F(DocPropFileTest, StaleFilesGoOnceTheirOwnerIsGoneAndTheyAreOldEnough) {
  CDocPropFile files(printer_);
  HWND living = Window();
  HWND closed = Window();
  HWND reused = Window();
  std::u16string ofLiving, ofClosed, ofReused, young;
  files.CreateTempFile(ofLiving, living);
  files.CreateTempFile(ofClosed, closed);
  files.CreateTempFile(ofReused, reused);
  Stand::SetWallTime(kStart + kDay);
  // Shares its owner with ofClosed, so after the window is destroyed only its later date keeps it
  // from being removed.
  files.CreateTempFile(young, closed);
  ASSERT_TRUE(DestroyWindow(closed));
  // The handle now names a window of another instance.
  SetWindowLongPtrW(reused, GWLP_HINSTANCE, 0x5000);
  // SetWindowLongPtrW returns the previous value, which does not prove the change; without this
  // check a failed change would look like a fault in RemoveStaleFiles.
  ASSERT_EQ(GetWindowLongPtrW(reused, GWLP_HINSTANCE), 0x5000);

  Stand::SetWallTime(kStart + 4 * kDay + kDay / 2);  // 4.5 days: under the limit
  files.RemoveStaleFiles();
  for (const auto* p : {&ofLiving, &ofClosed, &ofReused, &young}) EXPECT_TRUE(Exists(*p));

  // For the day 0 files this is just over the limit; for the young one it makes four days.
  Stand::SetWallTime(kStart + 5 * kDay);
  files.RemoveStaleFiles();
  EXPECT_TRUE(Exists(ofLiving));
  EXPECT_FALSE(Exists(ofClosed));
  EXPECT_FALSE(files.IsRegistered(ofClosed));
  EXPECT_FALSE(Exists(ofReused));
  EXPECT_TRUE(Exists(young));  // 4 days old
  EXPECT_TRUE(files.IsRegistered(young));
}

TEST_F(DocPropFileTest, OnlyRegisteredFilesInTheTempFolderAreAccepted) {
  CDocPropFile files(printer_);
  std::u16string made, full;
  // A file without an owner window is registered all the same, and acceptance does not ask for an
  // owner.
  files.CreateTempFile(made, nullptr);
  ASSERT_FALSE(made.empty());
  EXPECT_TRUE(AcceptDocPropFile(printer_, made, full));
  EXPECT_EQ(full, made);
  // The same path in capitals must still match its registration, since Windows file names ignore
  // case.
  std::u16string upper = made;
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = c - u'a' + u'A';
  EXPECT_TRUE(AcceptDocPropFile(printer_, upper, full));
  // Name and folder stay as they were, so the refusal that follows comes from the missing
  // registration.
  ASSERT_TRUE(files.UnregisterTempFile(made));
  EXPECT_FALSE(AcceptDocPropFile(printer_, made, full));
  EXPECT_FALSE(AcceptDocPropFile(printer_, u"\\\\.\\pipe\\qv1.tmp", full));
  EXPECT_FALSE(AcceptDocPropFile(printer_, u"", full));
}

TEST_F(DocPropFileTest, RegisteredDeviceDataFilesAreAcceptedToo) {
  WCHAR folder[MAX_PATH] = {}, name[MAX_PATH] = {}, full[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
  std::u16string path, accepted;
  // GetTempFileNameW puts hexadecimal digits after the prefix, so a "dd" name can never turn into
  // a "ddm" one by chance.
  for (const char16_t* prefix : {u"ddm", u"dd"}) {
    ASSERT_NE(GetTempFileNameW(folder, prefix, 0, name), 0u);
    // Registered in its full form, because acceptance compares the canonical path.
    ASSERT_GT(GetFullPathNameW(name, MAX_PATH, full, nullptr), 0u);
    path = full;
    EXPECT_FALSE(AcceptDocPropFile(printer_, path, accepted)) << "not registered yet";
    ASSERT_TRUE(CDocPropFile(printer_).RegisterTempFile(path, nullptr));
    // Only the stores' and the device-data interface's own names pass.
    EXPECT_EQ(AcceptDocPropFile(printer_, path, accepted), std::u16string(prefix) == u"ddm");
  }
}

class SglInfoTest : public DocPropFileTest {
 protected:
  // A later call replaces the earlier answer, which lets one test move between files. The typed
  // matchers choose the string overload of GetValue.
  void Name(const std::u16string& path) {
    ON_CALL(manager_, GetValue(Matcher<const std::string&>("DocPropFileName"), Matcher<std::string&>(_)))
        .WillByDefault(DoAll(SetArgReferee<1>(WideToUtf8(path)), Return(S_OK)));
  }
  // Returns the text as it stands in the file, still in hexadecimal; "-" means that the key is
  // missing.
  std::u16string Ini(const std::u16string& file, const std::u16string& key) {
    WCHAR raw[256] = {};
    GetPrivateProfileStringW(u"", WideToHexString(key).c_str(), u"-", raw, 256, file.c_str());
    return raw;
  }
  NiceMock<MockDeviceModelMgr> manager_;
};

// A block that came from Load is not one to save: Save succeeds for each place but leaves printer
// data and the user's key alone.
TEST_F(SglInfoTest, SaveWithoutABlockWritesNothing) {
  ASSERT_TRUE(SetPrinterDataDword(printer_, u"", u"SGLInfoSize", 2));
  ASSERT_TRUE(SetPrinterDataBinary(printer_, u"", u"SGLInfo", {1, 2}));
  CSglInfo info(&manager_);
  ASSERT_TRUE(info.Load(printer_, kSglPrinterData));
  EXPECT_EQ(info.GetData(), (std::vector<BYTE>{1, 2}));
  for (LONG where : {1, 2, 3}) EXPECT_TRUE(info.Save(printer_, where));
  std::u16string root;
  ASSERT_TRUE(GetPrinterUserKeyPath(printer_, root));
  EXPECT_FALSE(CCurrentUserRegAccess(root).KeyExists());
  // Changed behind the object's back, so a Save that wrote the loaded {1, 2} back would show.
  ASSERT_TRUE(SetPrinterDataBinary(printer_, u"", u"SGLInfo", {9}));
  EXPECT_TRUE(info.Save(printer_, kSglPrinterData));
  EXPECT_EQ(PrinterBinary(u"SGLInfo"), std::vector<BYTE>{9});
}

// Saves one block to three places, then makes their contents differ to show which place each Load
// reads.
TEST_F(SglInfoTest, TheBlockIsKeptInEachPlace) {
  std::u16string file;
  CDocPropFile(printer_).CreateTempFile(file, nullptr);
  Name(file);
  // Starts with 00 and FF, so a store that stopped at a zero byte or mishandled the high bit would
  // lose data.
  const std::vector<BYTE> block{0x00, 0xFF, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0};
  CSglInfo info(&manager_);
  info.SetData(block);
  for (LONG where : {1, 2, 3}) EXPECT_TRUE(info.Save(printer_, where)) << where;
  EXPECT_TRUE(info.Save(printer_, 4));  // nothing to do
  DWORD size = 0;
  ASSERT_TRUE(GetPrinterDataDword(printer_, u"", u"SGLInfoSize", size));
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(PrinterBinary(u"SGLInfo"), block);
  LONG userSize = 0;
  std::vector<BYTE> user;
  ASSERT_TRUE(GetPrinterUserDword(printer_, u"", u"SGLInfoSize", userSize));
  ASSERT_TRUE(GetPrinterUserBinary(printer_, u"", u"SGLInfo", user));
  EXPECT_EQ(userSize, 12);
  EXPECT_EQ(user, block);
  // Each character becomes four hexadecimal digits: "1" is 0031 and "2" is 0032.
  EXPECT_EQ(Ini(file, u"SGLInfoSize"), u"00310032");  // "12" as hex text
  // Twelve bytes make 24 digits; the comparison stops there because a checksum follows the data in
  // the file.
  EXPECT_EQ(Ini(file, u"SGLInfo").substr(0, 24), u"00FF102030405060708090A0");

  // Each place reads back on its own.
  ASSERT_TRUE(SetPrinterDataBinary(printer_, u"", u"SGLInfo", {1}));
  // The stored size still says 12, yet the loads below give the single byte that is there.
  ASSERT_TRUE(SetPrinterUserBinary(printer_, u"", u"SGLInfo", {2}));
  CSglInfo back(&manager_);
  ASSERT_TRUE(back.Load(printer_, kSglDocProp));
  EXPECT_EQ(back.GetData(), block);
  ASSERT_TRUE(back.Load(printer_, kSglUser));
  EXPECT_EQ(back.GetData(), std::vector<BYTE>{2});
  ASSERT_TRUE(back.Load(printer_, kSglPrinterData));
  EXPECT_EQ(back.GetData(), std::vector<BYTE>{1});
  // An unknown place counts as success but drops the {1} of the load before.
  EXPECT_TRUE(back.Load(printer_, 9));
  EXPECT_TRUE(back.GetData().empty());
}

TEST_F(SglInfoTest, FileLoadsFallBackToTheUserThenThePrinter) {
  ASSERT_TRUE(SetPrinterDataDword(printer_, u"", u"SGLInfoSize", 1));
  ASSERT_TRUE(SetPrinterDataBinary(printer_, u"", u"SGLInfo", {1}));
  std::u16string file;
  CDocPropFile(printer_).CreateTempFile(file, nullptr);
  CSglInfo info(&manager_);

  Name(u"");
  // The user's key has no block yet, so the load goes on to the printer's.
  ASSERT_TRUE(info.Load(printer_, kSglDocPropRead));
  EXPECT_EQ(info.GetData(), std::vector<BYTE>{1});
  // From here the user's {2} stands before the printer's {1}.
  ASSERT_TRUE(SetPrinterUserDword(printer_, u"", u"SGLInfoSize", 1));
  ASSERT_TRUE(SetPrinterUserBinary(printer_, u"", u"SGLInfo", {2}));
  ASSERT_TRUE(info.Load(printer_, kSglDocProp));
  EXPECT_EQ(info.GetData(), std::vector<BYTE>{2});

  // A block whose checksum does not match takes no bytes from the file.
  Name(file);
  // Written as Save writes it, name and value in hexadecimal. The size counts the two data bytes
  // without the checksum.
  ASSERT_TRUE(WritePrivateProfileStringW(u"", WideToHexString(u"SGLInfoSize").c_str(), WideToHexString(u"2").c_str(),
                                         file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(u"", WideToHexString(u"SGLInfo").c_str(), u"0A0B00", file.c_str()));
  ASSERT_TRUE(info.Load(printer_, kSglDocProp));
  EXPECT_EQ(info.GetData(), std::vector<BYTE>{2});
  // The last byte now fits, 0A + 0B = 15, so the file's two bytes win over the user's block.
  ASSERT_TRUE(WritePrivateProfileStringW(u"", WideToHexString(u"SGLInfo").c_str(), u"0A0B15", file.c_str()));
  ASSERT_TRUE(info.Load(printer_, kSglDocProp));
  EXPECT_EQ(info.GetData(), (std::vector<BYTE>{0x0A, 0x0B}));

  // A pipe, or a file the driver did not make, is never opened.
  for (const std::u16string& name : {std::u16string(u"\\\\.\\PIPE\\qv1.tmp"), std::u16string(u"C:\\x.ini")}) {
    Name(name);
    ASSERT_TRUE(info.Load(printer_, kSglDocProp));
    EXPECT_EQ(info.GetData(), std::vector<BYTE>{2});
    // Save without a block would succeed with nothing to write, so one is set to make the refused
    // file name show as a failure.
    info.SetData({7});
    EXPECT_FALSE(info.Save(printer_, kSglDocProp));
  }
}

}  // namespace
