#include "JobInfo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DeviceState.h"
#include "SamplePrinterSupport.h"
#include "model/MockDeviceModelMgr.h"
#include "shared/JobInfoFileName.h"
#include "shared/RenderSendData.h"
#include "stand/spooler.h"
#include "stand/files.h"
#include "stand/machine.h"
#include "stand/paths.h"
#include "stand/testing.h"
#include "storage/ProtectedSecret.h"
#include "util/HostInfo.h"
#include "util/QvFile.h"

namespace Rk {
namespace {

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

std::vector<BYTE> Container(Qvpf::CRenderSendData& data) {
  DWORD size = 0;
  const BYTE* bytes = nullptr;
  data.GetData(&size, &bytes);
  return std::vector<BYTE>(bytes, bytes + size);
}

void PutDword(std::vector<BYTE>& v, DWORD value) {
  for (int i = 0; i < 4; ++i) v.push_back(BYTE(value >> (8 * i)));
}

// A device object with a receiver, reachable from a surface as the core
// hands it to DrvEscape.
class JobInfoTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    object_.SetReceiver(std::make_unique<CJobInfoReceiverUni>());
    devobj_.pdevOEM = &object_;
    surface_.dhpdev = reinterpret_cast<DHPDEV>(&devobj_);
  }
  LONG Escape(DWORD code, std::vector<BYTE> in, void* out = nullptr, ULONG outSize = 0) {
    CPrivateEscapeHandler handler;
    return handler.Escape(&surface_, code, ULONG(in.size()), in.data(), outSize, out);
  }
  static std::vector<BYTE> Words(DWORD a, DWORD b) {
    std::vector<BYTE> v;
    PutDword(v, a);
    PutDword(v, b);
    return v;
  }
  static std::vector<BYTE> Name(const std::u16string& name) {
    std::vector<BYTE> v((name.size() + 1) * 2, 0);
    std::memcpy(v.data(), name.data(), name.size() * 2);
    return v;
  }
  std::u16string TempFolder() {
    std::u16string folder;
    EXPECT_TRUE(Qvpf::GetTempFolderForUser(folder));
    return folder;
  }
  CJobInfoReceiver& Receiver() { return *object_.GetJobInfoReceiver(); }

  COemPdev object_;
  DEVOBJ devobj_{};
  SURFOBJ surface_{};
};

TEST_F(JobInfoTest, TheReceiverReadsBackWhatTheContainerCarries) {
  Qvpf::CJobInfo block;
  ASSERT_TRUE(Qvpf::JobInfo_SetString(block.get(), Qvpf::kJiUserName, "alice"));
  std::vector<BYTE> serialised(Qvpf::JobInfo_SerializedSize(block.get()));
  ASSERT_EQ(Qvpf::JobInfo_Serialize(block.get(), serialised.data(), DWORD(serialised.size())), serialised.size());
  Qvpf::CRenderSendData data;
  data.AddBlock(0x1002, DWORD(serialised.size()), serialised.data());
  data.AddBlock(0x2003, 5, "cover");
  data.AddBlock(0x2005, 3, "abc");
  data.AddBlock(0x2006, 2, "de");
  const DWORD values[2] = {1, 7};
  data.AddBlock(0x2007, 8, values);
  data.AddBlock(0x1001, 4, "skip");
  const std::vector<BYTE> bytes = Container(data);
  ASSERT_EQ(Receiver().Parse(nullptr, DWORD(bytes.size()), bytes.data(), &surface_), LONG(bytes.size()));
  EXPECT_TRUE(Receiver().blockReceived);
  EXPECT_STREQ(Qvpf::JobInfo_GetString(Receiver().Block(), Qvpf::kJiUserName), "alice");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Receiver().Side(0).data), Receiver().Side(0).size), "cover");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Receiver().Side(2).data), Receiver().Side(2).size), "abc");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Receiver().Side(3).data), Receiver().Side(3).size), "de");
  EXPECT_TRUE(Receiver().valuesSet);
  EXPECT_EQ(Receiver().values[1], 7u);
}

// A ".fif" file carries the secrets sealed behind the block: the receiver
// puts them back, and refuses a value in clear, one sealed for another place,
// or one changed or cut short.
TEST_F(JobInfoTest, SealedSecretsGoBackIntoTheirFieldsAndNothingElseIsTaken) {
  Qvpf::CJobInfo block;
  ASSERT_TRUE(Qvpf::JobInfo_SetString(block.get(), Qvpf::kJiSecurePasscode, ""));
  std::vector<BYTE> serialised(Qvpf::JobInfo_SerializedSize(block.get()));
  ASSERT_EQ(Qvpf::JobInfo_Serialize(block.get(), serialised.data(), DWORD(serialised.size())), serialised.size());
  std::string pin, owner;
  ASSERT_TRUE(Qvpf::ProtectSecret("JobInfo.19", "4711", pin));
  ASSERT_TRUE(Qvpf::ProtectSecret("JobInfo.16.136", "pw", owner));
  auto pairs = [](const std::vector<std::pair<std::string, std::string>>& list) {
    std::string text;
    for (const auto& [name, value] : list) text += name + '\0' + value + '\0';
    return text + '\0';
  };
  const struct Row {
    const char* name;
    std::string sealed;
    bool taken;
  } rows[] = {
      {"sealed", pairs({{"JobInfo.19", pin}, {"JobInfo.16.136", owner}}), true},
      {"in clear", pairs({{"JobInfo.19", "4711"}}), false},
      {"moved to another field", pairs({{"JobInfo.13", pin}}), false},
      {"changed", pairs({{"JobInfo.19", pin.substr(0, pin.size() - 2) + (pin.back() == 'A' ? "BB" : "AA")}}), false},
      {"cut short", pairs({{"JobInfo.19", pin.substr(0, pin.size() / 2)}}), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    object_.SetReceiver(std::make_unique<CJobInfoReceiverUni>());
    Qvpf::CRenderSendData data;
    data.AddBlock(0x1002, DWORD(serialised.size()), serialised.data());
    data.AddBlock(0x200A, DWORD(row.sealed.size()), row.sealed.data());
    const std::vector<BYTE> bytes = Container(data);
    EXPECT_EQ(Receiver().Parse(nullptr, DWORD(bytes.size()), bytes.data(), &surface_),
              row.taken ? LONG(bytes.size()) : -1);
    EXPECT_STREQ(Qvpf::JobInfo_GetString(Receiver().Block(), Qvpf::kJiSecurePasscode), row.taken ? "4711" : "");
    if (row.taken) {
      BYTE record[Qvpf::kJobAccountRecordSize];
      ASSERT_TRUE(Qvpf::JobInfo_GetAccountRecord(Receiver().Block(), record));
      EXPECT_EQ(record[Qvpf::kAcctOwnerPassword], 'p');
      EXPECT_EQ(record[Qvpf::kAcctOwnerPassword + 2], 'w');
    }
  }
}

TEST_F(JobInfoTest, HeadersAndPaddingDecideWhereRecordsLie) {
  // Header length 16: eight bytes of header rest, the first record at 24.
  std::vector<BYTE> d;
  PutDword(d, kJobInfoDataMagic);
  PutDword(d, 16);
  PutDword(d, 0x10000);
  PutDword(d, 0);
  PutDword(d, 0xAAAAAAAA);
  PutDword(d, 0xAAAAAAAA);
  PutDword(d, 0x2003);
  PutDword(d, 5);
  for (char c : std::string("12345")) d.push_back(BYTE(c));
  d.insert(d.end(), {0xEE, 0xEE, 0xEE});  // padding of a size-5 record
  PutDword(d, 0x2005);
  PutDword(d, 1);
  d.insert(d.end(), {'z', 0, 0, 0});
  PutDword(d, kJobInfoEndRecord);
  ASSERT_EQ(Receiver().Parse(nullptr, DWORD(d.size()), d.data(), &surface_), LONG(d.size()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Receiver().Side(0).data), Receiver().Side(0).size), "12345");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Receiver().Side(2).data), Receiver().Side(2).size), "z");

  const struct {
    DWORD magic, header, version;
    size_t size;
  } bad[] = {{0xFFFFFFFF, 12, 0x10000, 40}, {kJobInfoDataMagic, 11, 0x10000, 40},
             {kJobInfoDataMagic, 12, 0xFFFF, 40}, {kJobInfoDataMagic, 12, 0x10000, 15},
             {kJobInfoDataMagic, 100, 0x10000, 40}};
  for (const auto& b : bad) {
    CJobInfoReceiver fresh;
    std::vector<BYTE> h;
    PutDword(h, b.magic);
    PutDword(h, b.header);
    PutDword(h, b.version);
    PutDword(h, 0);
    PutDword(h, 0);
    PutDword(h, 0x2003);
    PutDword(h, 4);
    PutDword(h, 0x41414141);
    PutDword(h, kJobInfoEndRecord);
    h.resize(b.size);
    EXPECT_EQ(fresh.Parse(nullptr, DWORD(h.size()), h.data(), nullptr), -1) << b.header << " " << b.size;
    EXPECT_EQ(fresh.Side(0).size, 0u);
  }
}

TEST_F(JobInfoTest, SettingsApplyAndFailingRecordsLetTheWalkGoOn) {
  NiceMock<Qvpf::MockDeviceModelMgr> manager;
  EXPECT_CALL(manager, SetValue(std::string("OutputColor"), std::string("Mono"))).WillOnce(Return(S_OK));
  EXPECT_CALL(manager, SetValue(std::string("Copies"), std::string("2"))).WillOnce(Return(S_OK));
  const char pairs[] = "OutputColor\0Mono\0Copies\0" "2\0\0";
  Qvpf::CRenderSendData data;
  data.AddBlock(0x2004, 768, std::vector<BYTE>(768).data());  // accounting: refused until answered
  data.AddBlock(0x2001, sizeof pairs, pairs);
  data.AddBlock(0x2009, 850, std::vector<BYTE>(850).data());
  data.AddBlock(0x2008, 12, "123456789012");
  data.AddBlock(0x2006, 1, "x");
  const std::vector<BYTE> bytes = Container(data);
  EXPECT_EQ(Receiver().Parse(&manager, DWORD(bytes.size()), bytes.data(), &surface_), -1);
  EXPECT_EQ(Receiver().Side(1).size, sizeof pairs);
  EXPECT_TRUE(Receiver().delayedPending);
  EXPECT_EQ(Receiver().delayedData.size(), 12u);
  EXPECT_EQ(Receiver().Side(3).size, 1u);
}

TEST_F(JobInfoTest, AccountingRunsTheRenderEscape) {
  static ULONG seen = 0;
  CJobInfoReceiverUni receiver([](SURFOBJ*, ULONG code, ULONG, const void*, ULONG, void*) -> LONG {
    seen = code;
    return 1;
  });
  Qvpf::CRenderSendData data;
  data.AddBlock(0x2004, 768, std::vector<BYTE>(768).data());
  const std::vector<BYTE> bytes = Container(data);
  EXPECT_EQ(receiver.Parse(nullptr, DWORD(bytes.size()), bytes.data(), &surface_), LONG(bytes.size()));
  EXPECT_EQ(seen, 0x5007u);
}

TEST_F(JobInfoTest, QuerySupportAndSessionState) {
  EXPECT_EQ(Escape(kQueryEscSupport, Words(kEscapeUnsupported, 0)), 0);
  for (DWORD code : {kEscapeOpenDataFile, kEscapeSendData, kEscapeQuery, kEscapeBeginSession, kEscapeJobInfoBlock})
    EXPECT_EQ(Escape(kQueryEscSupport, Words(code, 0)), 1) << std::hex << code;
  EXPECT_EQ(Escape(kQueryEscSupport, Words(0x5001, 0)), 0);
  EXPECT_EQ(Escape(kEscapeUnsupported, Words(0, 0)), 0);
  std::vector<BYTE> code(4);
  std::memcpy(code.data(), &kEscapeSendData, 4);
  EXPECT_EQ(std::string(code.begin(), code.end()), "jTVL");

  DWORD out[2] = {9, 9};
  EXPECT_EQ(Escape(kEscapeQuery, Words(2, 0), out, 8), 8);
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(Escape(kEscapeBeginSession, Words(0, 0)), -1);
  EXPECT_EQ(Escape(kEscapeBeginSession, Words(1, 0)), 1);
  EXPECT_EQ(Escape(kEscapeQuery, Words(2, 0), out, 8), 8);
  EXPECT_EQ(out[0], 2u);
  EXPECT_EQ(Escape(kEscapeQuery, Words(2, 0), out, 4), -1);
  for (DWORD state : {2u, 3u, 1u}) {
    object_.sessionState = state;
    EXPECT_EQ(Escape(kEscapeQuery, Words(6, 0), out, 8), 8);
    EXPECT_EQ(out[0], state == 1 ? 0u : 1u) << state;
  }
  EXPECT_EQ(Escape(kEscapeQuery, Words(7, 0), out, 8), -1);
  EXPECT_EQ(Escape(kEscapeQuery, {1, 2, 3}, out, 8), -1);

  // Selector 5: the kept settings block.
  const char pairs[] = "A\0B\0";
  Receiver().ApplySettings(nullptr, sizeof pairs, reinterpret_cast<const BYTE*>(pairs));
  char kept[16] = {};
  EXPECT_EQ(Escape(kEscapeQuery, Words(5, 0), kept, sizeof kept), LONG(sizeof pairs));
  EXPECT_EQ(std::memcmp(kept, pairs, sizeof pairs), 0);
}

TEST_F(JobInfoTest, DeviceModeQueryClampsTheCoresLength) {
  // A public part, a core part whose length word claims more than the
  // driver extra holds, and the plug-in's part.
  std::vector<BYTE> dm(sizeof(DEVMODEW) + 40 + 16, 0);
  auto* pub = reinterpret_cast<DEVMODEW*>(dm.data());
  pub->dmSize = sizeof(DEVMODEW);
  pub->dmDriverExtra = 56;
  const WORD claimed = 60000;
  std::memcpy(dm.data() + sizeof(DEVMODEW) + 8, &claimed, 2);
  const DWORD privSize = 16;
  std::memcpy(dm.data() + sizeof(DEVMODEW) + 40, &privSize, 4);
  devobj_.pPublicDM = pub;
  devobj_.pOEMDM = dm.data() + sizeof(DEVMODEW) + 40;
  const LONG total = Escape(kEscapeQuery, Words(3, 0));
  EXPECT_EQ(total, LONG(sizeof(DEVMODEW) + 56 + 16));
  std::vector<BYTE> out(size_t(total) + 8, 0xCD);
  EXPECT_EQ(Escape(kEscapeQuery, Words(3, 0), out.data(), ULONG(out.size())), total);
  EXPECT_EQ(std::memcmp(out.data(), dm.data(), sizeof(DEVMODEW) + 56), 0);
  EXPECT_EQ(out[size_t(total)], 0xCD);
  // Selector 4 reads its length at offset 114, past this driver extra.
  EXPECT_EQ(Escape(kEscapeQuery, Words(4, 0)), LONG(sizeof(DEVMODEW) + 16));
}

TEST_F(JobInfoTest, DataFilesTakePlainNamesOnlyAndTheContentOnce) {
  object_.jobCreation = 1;
  for (const char16_t* bad : {u"a\\b.fif", u"a/b.fif", u"C:x.fif", u".."}) {
    EXPECT_EQ(Escape(kEscapeOpenDataFile, Name(bad)), -1);
    EXPECT_FALSE(object_.dataSink);
  }
  ASSERT_EQ(Escape(kEscapeOpenDataFile, Name(u"job.fif")), 1);
  ASSERT_TRUE(object_.dataSink);
  const std::u16string path = TempFolder() + u"job.fif";
  EXPECT_EQ(object_.dataSinkPath, path);
  EXPECT_EQ(Escape(kEscapeSendData, {'d', 'a', 't', 'a'}), 1);
  EXPECT_FALSE(object_.dataSink);
  // Without a data file the data goes to the receiver, which refuses it.
  EXPECT_EQ(Escape(kEscapeSendData, {'m', 'o', 'r', 'e'}), -1);
  Qvpf::CQvFile file;
  ASSERT_TRUE(file.Open(path.c_str(), 0));
  char text[8] = {};
  EXPECT_EQ(file.Read(text, 8), 4u);
  EXPECT_EQ(std::string(text), "data");
}

TEST_F(JobInfoTest, AnUnwrittenDataFileGoesWithItsDevice) {
  const std::u16string path = TempFolder() + u"never.fif";
  {
    COemPdev object;
    object.jobCreation = 1;
    devobj_.pdevOEM = &object;
    ASSERT_EQ(Escape(kEscapeOpenDataFile, Name(u"never.fif")), 1);
    EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    devobj_.pdevOEM = &object_;
  }
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(JobInfoTest, JobInfoBlockEscape) {
  Qvpf::CJobInfo block;
  Qvpf::JobInfo_SetString(block.get(), Qvpf::kJiUserName, "bob");
  std::vector<BYTE> in;
  PutDword(in, kJobInfoBlockSignature);
  std::vector<BYTE> serialised(Qvpf::JobInfo_SerializedSize(block.get()));
  Qvpf::JobInfo_Serialize(block.get(), serialised.data(), DWORD(serialised.size()));
  in.insert(in.end(), serialised.begin(), serialised.end());
  EXPECT_EQ(Escape(kEscapeJobInfoBlock, in), 1);
  EXPECT_STREQ(Qvpf::JobInfo_GetString(Receiver().Block(), Qvpf::kJiUserName), "bob");
  in[4] = 'X';  // a wrong magic is refused
  EXPECT_EQ(Escape(kEscapeJobInfoBlock, in), -1);
  EXPECT_EQ(Escape(kEscapeJobInfoBlock, Words(0, 0)), 1);  // not this signature: nothing to do
}

TEST_F(JobInfoTest, TheFifFileIsReadAndDeleted) {
  const std::u16string path = TempFolder() + u"x.fif";
  Qvpf::CRenderSendData data;
  data.AddBlock(0x2003, 4, "fif!");
  const std::vector<BYTE> good = Container(data);
  const std::vector<BYTE> bad15(good.begin(), good.begin() + 15);
  std::vector<BYTE> magic = good;
  magic[0] = 0xFF;
  const std::vector<BYTE> badMagic = magic;
  CJobInfoFileLoader loader;
  for (const std::vector<BYTE>* content : {&bad15, &badMagic, static_cast<const std::vector<BYTE>*>(&good)}) {
    Qvpf::CQvFile file;
    ASSERT_TRUE(file.Open(path.c_str(), 1));
    file.Write(content->data(), DWORD(content->size()));
    file.Close();
    EXPECT_EQ(loader.ReadAndDelete(nullptr, &Receiver(), path.c_str(), &surface_), LONG(content->size()));
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Receiver().Side(0).size, content == &good ? 4u : 0u);
  }
  EXPECT_EQ(loader.ReadAndDelete(nullptr, &Receiver(), path.c_str(), &surface_), 0);  // no file
}

}  // namespace
}  // namespace Rk

namespace Rk {
namespace {

TEST_F(JobInfoTest, StartDocFindsTheJobsFifFileByItsName) {
  HANDLE printer = Rk::Test::OpenSamplePrinter(false);
  ASSERT_NE(printer, nullptr);
  WCHAR document[] = u"doc";
  DOC_INFO_1W doc{document, nullptr, nullptr};
  const DWORD jobId = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(jobId, 0u);
  object_.printer = printer;

  // The name as the user-interface side makes it from the same job.
  DWORD needed = 0;
  GetJobW(printer, jobId, 1, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  ASSERT_TRUE(GetJobW(printer, jobId, 1, info.data(), needed, &needed));
  Qvpf::CJobInfoFileName fileName;
  fileName.SetJobData(*reinterpret_cast<const JOB_INFO_1W*>(info.data()));
  std::u16string file;
  ASSERT_EQ(fileName.GetFileName(file), S_OK);
  const std::u16string path = TempFolder() + file;

  CJobInfoFileLoader loader;
  std::u16string found;
  ASSERT_TRUE(loader.GetFileName(printer, jobId, found));
  EXPECT_EQ(found, path);
  EXPECT_TRUE(loader.Run(&object_, jobId, &surface_));  // no file yet: nothing to do

  Qvpf::CRenderSendData data;
  data.AddBlock(0x2006, 6, "marks!");
  const std::vector<BYTE> bytes = Container(data);
  Qvpf::CQvFile out;
  ASSERT_TRUE(out.Open(path.c_str(), 1));
  out.Write(bytes.data(), DWORD(bytes.size()));
  out.Close();
  EXPECT_TRUE(loader.Run(&object_, jobId, &surface_));
  EXPECT_EQ(Receiver().Side(3).size, 6u);
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(loader.GetFileName(printer, jobId + 100, found));
  EndDocPrinter(printer);
  ClosePrinter(printer);
}

}  // namespace
}  // namespace Rk
