// The layout caches in printer data over the sample printer, whose
// description takes a width from its included file.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "description/DxdLoader.h"
#include "stand/machine.h"
#include "stand/paths.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "storage/PrinterDriverSettings.h"
#include "storage/Scrambler.h"
#include "util/PrinterUtil.h"

namespace {

using namespace Qvpf;

class SampleLayoutCacheTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    Stand::PrinterInstall install;
    install.name = u"QV Sample";
    install.driverFolder = QV_SAMPLE_PRINTER_DIR;
    ASSERT_EQ(Stand::InstallPrinter(install), 0u);
    std::u16string name = install.name;
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, &d));
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    Stand::MachineTest::TearDown();
  }

  // Rewrites the installed include with one text replaced.
  void EditInclude(CDeviceDescription_PlugIn* description, const std::string& from, const std::string& to) {
    std::string host;
    DWORD error = 0;
    ASSERT_TRUE(Stand::ToHostPath(description->GetFolder() + u"qvsample.dxi", &host, &error)) << error;
    std::stringstream text;
    text << std::ifstream(host, std::ios::binary).rdbuf();
    std::string s = text.str();
    const size_t at = s.find(from);
    ASSERT_NE(at, std::string::npos);
    s.replace(at, from.size(), to);
    std::ofstream(host, std::ios::binary | std::ios::trunc) << s;
  }

  // A private record of the layout's size, bound to the owner.
  static std::vector<BYTE> BindRecord(CPrinterDriverSettings& owner) {
    std::vector<BYTE> record(kPrivateDevmodeHeaderSize + owner.GetStore(kStoreDevmode)->GetSize(), 0);
    const DWORD size = static_cast<DWORD>(record.size());
    std::memcpy(record.data(), &size, 4);
    owner.AttachPrivateDevmode(record.data());
    return record;
  }

  std::string Read(CPrinterDriverSettings& owner, const char* feature) {
    std::string v;
    return SUCCEEDED(owner.GetValue(nullptr, 0, feature, v)) ? v : "(failed)";
  }

  HANDLE printer_ = nullptr;
};

TEST_F(SampleLayoutCacheTest, AnIncludeEditThatWidensAFieldRebuildsTheLayoutInTheNextProcess) {
  CDeviceDescription_PlugIn* first = CDXDSingleton::GetInstance()->GetDescription(printer_);
  ASSERT_NE(first, nullptr);
  {
    CPrinterDriverSettings owner(first, printer_, nullptr);
    // TonerSave, JobType, the PIN, the four layout and escape settings, the marking, the fifteen page-output
    // switches, the special-pages record, the job's origin, then the six booklet, poster, outline and paper-colour
    // settings, the stamp size and the output method; the application zoom and its percentage; the
    // delayed-print time; the offset stacking and its page count; the mark of the user's own preferences;
    // last the document-property file (260 UTF-16 units).
    EXPECT_EQ(owner.GetStore(kStoreDevmode)->GetSize(),
              4 + 4 + 32 + 5 * 4 + 15 * 4 + 8283 + 4 + 6 * 4 + 4 + 4 + 2 * 4 + 4 + 2 * 4 + 4 + 520);
    std::vector<BYTE> record = BindRecord(owner);
    ASSERT_EQ(owner.SetValue(nullptr, 0, "SecurePassword", "1234"), S_OK);
    EXPECT_EQ(Read(owner, "SecurePassword"), "1234");
  }
  std::vector<BYTE> block;
  ASSERT_TRUE(GetPrinterDataBinary(printer_, u"", u"FeatureDataCache_Devmode", block));
  ASSERT_EQ(block.size(), 40 * sizeof(FeatureDataEntry));

  // Only the include changes: no entry index of the description moves.
  EditInclude(first, "\"STR(16)\"", "\"STR(24)\"");
  CDXDSingleton::GetInstance()->Reset();  // as a new process finds it

  CDeviceDescription_PlugIn* second = CDXDSingleton::GetInstance()->GetDescription(printer_);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->GetHash(), 0u);
  CPrinterDriverSettings owner(second, printer_, nullptr);
  EXPECT_EQ(owner.GetStore(kStoreDevmode)->GetSize(),
            4 + 4 + 48 + 5 * 4 + 15 * 4 + 8283 + 4 + 6 * 4 + 4 + 4 + 2 * 4 + 4 + 2 * 4 + 4 + 520);
  std::vector<BYTE> record = BindRecord(owner);
  // 12 characters: only the wider field holds their scrambled form (17 characters with its mark).
  const std::string pin = "123456789012";
  ASSERT_EQ(owner.SetValue(nullptr, 0, "TonerSave", "On"), S_OK);
  ASSERT_EQ(owner.SetValue(nullptr, 0, "JobType", "SamplePrint"), S_OK);
  ASSERT_EQ(owner.SetValue(nullptr, 0, "SecurePassword", pin), S_OK);
  EXPECT_EQ(Read(owner, "TonerSave"), "On");
  EXPECT_EQ(Read(owner, "JobType"), "SamplePrint");
  EXPECT_EQ(Read(owner, "SecurePassword"), pin);

  // The block is rewritten with the new width.
  ASSERT_TRUE(GetPrinterDataBinary(printer_, u"", u"FeatureDataCache_Devmode", block));
  ASSERT_EQ(block.size(), 40 * sizeof(FeatureDataEntry));
  FeatureDataEntry pinEntry{};
  std::memcpy(&pinEntry, block.data() + 2 * sizeof(FeatureDataEntry), sizeof pinEntry);
  EXPECT_EQ(pinEntry.count, 24);
  EXPECT_EQ(pinEntry.offset, 8);
  FeatureDataEntry next{};
  std::memcpy(&next, block.data() + 3 * sizeof(FeatureDataEntry), sizeof next);
  EXPECT_EQ(next.offset, 8 + 48) << "the switches after it move with the wider field";

  // A third process with nothing changed keeps the identity and the block.
  const DWORD identity = second->GetHash();
  CDXDSingleton::GetInstance()->Reset();
  EXPECT_EQ(CDXDSingleton::GetInstance()->GetDescription(printer_)->GetHash(), identity);
}

// The PIN stands in the private record (the stored device modes, the job's
// device mode both plug-ins read) only scrambled; a record written before
// holds it in the clear and still reads.
TEST_F(SampleLayoutCacheTest, ThePinStandsInThePrivateRecordOnlyScrambled) {
  CDeviceDescription_PlugIn* description = CDXDSingleton::GetInstance()->GetDescription(printer_);
  ASSERT_NE(description, nullptr);
  CPrinterDriverSettings owner(description, printer_, nullptr);
  std::vector<BYTE> record = BindRecord(owner);
  constexpr size_t kPinField = kPrivateDevmodeHeaderSize + 8;  // TonerSave, JobType, then 16 UTF-16 units
  auto field = [&] { return std::u16string(reinterpret_cast<const char16_t*>(record.data() + kPinField), 16); };
  auto units = [](const std::string& ascii) {
    std::u16string w(ascii.begin(), ascii.end());
    return w + std::u16string(16 - w.size(), u'\0');
  };

  ASSERT_EQ(owner.SetValue(nullptr, 0, "SecurePassword", "1234"), S_OK);
  EXPECT_EQ(field(), units("\x01" + ScramblePassword("1234")));
  EXPECT_EQ(Read(owner, "SecurePassword"), "1234");
  ASSERT_EQ(owner.SetValue(nullptr, 0, "SecurePassword", "123456789"), S_OK);  // the longest that fits
  EXPECT_EQ(Read(owner, "SecurePassword"), "123456789");
  // Never cut, never clear: a PIN whose scrambled form does not fit is refused.
  EXPECT_EQ(owner.SetValue(nullptr, 0, "SecurePassword", "1234567890"), E_FAIL);
  EXPECT_EQ(Read(owner, "SecurePassword"), "123456789");

  // Another reader of the same record (the other plug-in) gets the PIN.
  CPrinterDriverSettings other(description, printer_, nullptr);
  other.AttachPrivateDevmode(record.data());
  EXPECT_EQ(Read(other, "SecurePassword"), "123456789");

  // A record from before: its clear PIN reads as it stands, and is
  // scrambled when written again.
  std::memcpy(record.data() + kPinField, units("4711").data(), 32);
  other.AttachPrivateDevmode(record.data());
  EXPECT_EQ(Read(other, "SecurePassword"), "4711");
  ASSERT_EQ(other.SetValue(nullptr, 0, "SecurePassword", "4711"), S_OK);
  EXPECT_EQ(field(), units("\x01" + ScramblePassword("4711")));
  // A marked field that does not unscramble reads empty, never as garbage.
  std::memcpy(record.data() + kPinField, units("\x01!").data(), 32);
  other.AttachPrivateDevmode(record.data());
  EXPECT_EQ(Read(other, "SecurePassword"), "");
  // An empty PIN stays empty.
  ASSERT_EQ(other.SetValue(nullptr, 0, "SecurePassword", ""), S_OK);
  EXPECT_EQ(field(), units(""));
}

}  // namespace
