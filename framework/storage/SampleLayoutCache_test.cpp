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
    // TonerSave, JobType, the PIN, then the fifteen page-output switches.
    EXPECT_EQ(owner.GetStore(kStoreDevmode)->GetSize(), 4 + 4 + 32 + 15 * 4);
    std::vector<BYTE> record = BindRecord(owner);
    ASSERT_EQ(owner.SetValue(nullptr, 0, "SecurePassword", "1234"), S_OK);
    EXPECT_EQ(Read(owner, "SecurePassword"), "1234");
  }
  std::vector<BYTE> block;
  ASSERT_TRUE(GetPrinterDataBinary(printer_, u"", u"FeatureDataCache_Devmode", block));
  ASSERT_EQ(block.size(), 18 * sizeof(FeatureDataEntry));

  // Only the include changes: no entry index of the description moves.
  EditInclude(first, "\"STR(16)\"", "\"STR(24)\"");
  CDXDSingleton::GetInstance()->Reset();  // as a new process finds it

  CDeviceDescription_PlugIn* second = CDXDSingleton::GetInstance()->GetDescription(printer_);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->GetHash(), 0u);
  CPrinterDriverSettings owner(second, printer_, nullptr);
  EXPECT_EQ(owner.GetStore(kStoreDevmode)->GetSize(), 4 + 4 + 48 + 15 * 4);
  std::vector<BYTE> record = BindRecord(owner);
  const std::string pin = "12345678901234567890123";  // 23 characters: only the wider field holds it
  ASSERT_EQ(owner.SetValue(nullptr, 0, "TonerSave", "On"), S_OK);
  ASSERT_EQ(owner.SetValue(nullptr, 0, "JobType", "SamplePrint"), S_OK);
  ASSERT_EQ(owner.SetValue(nullptr, 0, "SecurePassword", pin), S_OK);
  EXPECT_EQ(Read(owner, "TonerSave"), "On");
  EXPECT_EQ(Read(owner, "JobType"), "SamplePrint");
  EXPECT_EQ(Read(owner, "SecurePassword"), pin);

  // The block is rewritten with the new width.
  ASSERT_TRUE(GetPrinterDataBinary(printer_, u"", u"FeatureDataCache_Devmode", block));
  ASSERT_EQ(block.size(), 18 * sizeof(FeatureDataEntry));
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

}  // namespace
