// The edit-watermark dialog's OK over the installed sample printer and the
// data manager the print core's plug-in opens: a bitmap watermark stores
// the description's own default font record, the one a switch back to text
// starts from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "FrameworkTestSupport.h"
#include "NamedDialogs.h"
#include "WaterMarkList.h"
#include "session.h"
#include "stand/files.h"
#include "stand/machine.h"
#include "stand/script.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "util/StringUtil.h"

// The plug-in keeps process-lifetime caches that go with its unload.
extern "C" __attribute__((weak)) void __lsan_disable();

namespace Qvpf {
namespace {

namespace fs = std::filesystem;

// Installs the sample printer on a fresh machine for each test and opens one settings session on
// it. The session owns what data_ points to, so data_ is usable only while session_ lives.
class SampleWatermarkEditTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    // The symbol is weak, so its address is null unless the leak checker is linked in; calling it
    // untested would crash an ordinary build.
    if (__lsan_disable) __lsan_disable();
    MachineTest::SetUp();
    const std::string folder = Machine() + "/src/qv-sample";
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(QV_SAMPLE_PRINTER_DIR))
      if (entry.is_regular_file()) fs::copy_file(entry.path(), folder + "/" + entry.path().filename().string());
    Stand::PrinterInstall p;
    p.name = u"QV Sample";
    p.driverFolder = folder;
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
    // This temporary session ends with the statement, before session_ opens the same printer. A
    // failed ASSERT here leaves SetUp early, yet TearDown still runs, which is why window_ is
    // tested there.
    ASSERT_EQ(QvHost::PrinterSession("QV Sample", true).InitializePrinter(), S_OK);
    session_ = std::make_unique<QvHost::PrinterSession>("QV Sample");
    QvHost::DevmodeSource source;
    data_ = &session_->OpenSettings(session_->LoadDevmode(&source), 2);
    // The test names this file by its Windows path, C:\pics\logo.bmp.
    Stand::WriteFile(Stand::MachinePath("drive_c/pics/logo.bmp"), Stand::ReadFile(folder + "/watermark24.bmp"));
    window_ = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                              nullptr);
  }
  void TearDown() override {
    if (window_) DestroyWindow(window_);
    session_.reset();
    MachineTest::TearDown();
  }
  // The buffer is exactly one LOGFONTW: five 4-byte numbers (20), eight single bytes (8) and 32
  // UTF-16 units (64) make 92. The size goes in as the room available and comes back as the length
  // stored, so a shorter record ends up unequal to the 92-byte default.
  std::vector<BYTE> StoredFont() {
    std::vector<BYTE> bytes(92, 0);
    DWORD size = static_cast<DWORD>(bytes.size());
    EXPECT_EQ(data_->GetStoredSetting("wmLogfont", bytes.data(), &size), S_OK);
    bytes.resize(size);
    return bytes;
  }

  std::unique_ptr<QvHost::PrinterSession> session_;
  IDataMgr* data_ = nullptr;
  HWND window_ = nullptr;
};

TEST_F(SampleWatermarkEditTest, ABitmapWatermarkStoresTheDefaultFontRecord) {
  DWORD kind = 0, size = 0;
  PBYTE record = nullptr;
  ASSERT_EQ(data_->GetFeatureAttribute("wmLogfont", "DefaultOption", &kind, &record, &size), S_OK);
  ASSERT_EQ(size, 92u);
  ASSERT_NE(record, nullptr);
  // Copied before the writes below, so the later comparisons do not depend on what record points
  // to by then.
  const std::vector<BYTE> fallback(record, record + size);
  LOGFONTW expected;
  std::memcpy(&expected, fallback.data(), sizeof expected);
  ASSERT_EQ(expected.lfHeight, 72);
  ASSERT_EQ(expected.lfWeight, 400);

  // The user's own font while the watermark was text.
  LOGFONTW mine{};
  // Height 20 and weight 700 differ from the default's 72 and 400, so a font left over from the
  // text watermark cannot pass the checks.
  mine.lfHeight = 20;
  mine.lfWeight = 700;
  // Seven letters and the terminator make eight units.
  std::memcpy(mine.lfFaceName, u"Courier", 8 * sizeof(char16_t));
  ASSERT_EQ(data_->SetStoredSetting("wmLogfont", &mine, sizeof mine), S_OK);
  ASSERT_EQ(data_->SetValue("IsNewWatermark", "True"), S_OK);
  ASSERT_EQ(data_->SetSettingW("wmName", u"Logo"), S_OK);
  ASSERT_EQ(data_->SetValue("wmType", "Bitmap"), S_OK);
  ASSERT_EQ(data_->SetSettingW("wmBitmap", u"C:\\pics\\logo.bmp"), S_OK);

  Testing::TestHost host;
  CDlgEditWatermark dialog(&host, data_, "DLG_D026_EditWatermark", true);
  dialog.AttachWindow(window_);
  CMsgInfo ok(WM_COMMAND, IDOK, 0, window_);
  EXPECT_NE(dialog.OnOK(ok), 0);
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  std::vector<BYTE> stored = StoredFont();
  EXPECT_EQ(stored, fallback);
  LOGFONTW font{};
  std::memcpy(&font, stored.data(), std::min(stored.size(), sizeof font));
  EXPECT_EQ(font.lfHeight, 72);
  EXPECT_EQ(font.lfWeight, 400);
  // Read within the field: a damaged record need not end its name.
  const auto face = [](const LOGFONTW& f) {
    return std::u16string(f.lfFaceName, std::find(f.lfFaceName, f.lfFaceName + LF_FACESIZE, u'\0') - f.lfFaceName);
  };
  EXPECT_EQ(face(font), face(expected));

  // The stored watermark brings the same record back.
  ASSERT_EQ(data_->SetStoredSetting("wmLogfont", &mine, sizeof mine), S_OK);
  CWaterMarkList& list = CWaterMarkList::GetInstance(data_);
  ASSERT_TRUE(list.IsUserDefined(u"Logo"));
  ASSERT_EQ(list.Select(data_, u"Logo"), S_OK);
  EXPECT_EQ(StoredFont(), fallback);
}

}  // namespace
}  // namespace Qvpf
