// Favourites of the installed sample printer over the data manager the
// print core's plug-in opens: the default favourites of its description, a
// user favourite saved from the live settings and applied again, and its
// export read by an independent reader (check_sample_export.py).
#include <gtest/gtest.h>

#include <filesystem>

#include "FavoriteCache.h"
#include "interpreter.h"
#include "qvhost_testing.h"
#include "session.h"
#include "stand/files.h"
#include "stand/machine.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "storage/CurrentUserRegAccess.h"
#include "util/StringUtil.h"

// The plug-in keeps process-lifetime caches that go with its unload.
extern "C" __attribute__((weak)) void __lsan_disable();

namespace Qvpf {
namespace {

namespace fs = std::filesystem;

class SampleFavoriteTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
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
    // As "qvhost install" does: the driver's install event gives the printer
    // its identity, under which its per-user key lives.
    ASSERT_EQ(QvHost::PrinterSession("QV Sample", true).InitializePrinter(), S_OK);
    session_ = std::make_unique<QvHost::PrinterSession>("QV Sample");
    QvHost::DevmodeSource source;
    data_ = &session_->OpenSettings(session_->LoadDevmode(&source), 2);
  }
  void TearDown() override {
    session_.reset();
    MachineTest::TearDown();
  }
  std::string Value(const std::string& feature) {
    std::string v;
    data_->GetValue(feature, v);
    return v;
  }
  std::u16string Stored(const std::u16string& key, const std::u16string& name) {
    std::u16string v;
    return CCurrentUserRegAccess(key).GetString(name, v) ? v : u"-";
  }
  // As the host-based save dialog stores the live settings.
  void Save(CUICmd_Favorite& store, const std::u16string& name, const std::u16string& comment) {
    ASSERT_TRUE(store.AddFavorite(name));
    ASSERT_TRUE(store.SetComment(name, comment));
    for (const auto& f : store.GetFeatureList()) {
      std::u16string v;
      data_->GetSettingW(f, v);
      ASSERT_TRUE(store.SetValue(name, f, v)) << f;
    }
  }

  std::unique_ptr<QvHost::PrinterSession> session_;
  IDataMgr* data_ = nullptr;
};

TEST_F(SampleFavoriteTest, SavedFromTheLiveSettingsAndAppliedAgain) {
  CUICmd_Favorite store(data_);
  const std::u16string key = store.KeyPath();
  ASSERT_FALSE(key.empty());
  EXPECT_EQ(key.rfind(u"Software\\QVPF\\QV Sample\\", 0), 0u);
  EXPECT_EQ(Stored(key, u"DriverVersion"), u"6.4.3.1");
  std::vector<std::u16string> names;
  store.GetOrderedNames(names);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Standard", u"Last Used", u"Duplex A5"}));
  EXPECT_EQ(store.GetPreviousDefault(), u"Last Used");
  std::u16string value;
  bool usedDefault = true;
  ASSERT_TRUE(store.GetFavoriteValue(u"Duplex A5", "PaperSize", value, usedDefault));
  EXPECT_EQ(value, u"A5");
  ASSERT_TRUE(store.GetFavoriteValue(u"Duplex A5", "Duplex", value, usedDefault));
  EXPECT_EQ(value, u"DuplexLongEdge");
  std::u16string comment;
  ASSERT_TRUE(store.GetComment(u"Duplex A5", comment));
  EXPECT_EQ(comment, u"A5 on both sides");

  // The favourite feature list: stored document settings only.
  const FeatureList& list = store.GetFeatureList();
  for (const char* f : {"PaperSize", "Duplex", "Orientation", "SecurePassword"})
    EXPECT_NE(std::find(list.begin(), list.end(), f), list.end()) << f;
  for (const char* f : {"HardDisk", "FavoriteNameEdit", "SettingName", "Sigilane", "SecurePrintUserID"})
    EXPECT_EQ(std::find(list.begin(), list.end(), f), list.end()) << f;

  ASSERT_EQ(data_->SetValue("PaperSize", "A5"), S_OK);
  ASSERT_EQ(data_->SetValue("Duplex", "DuplexLongEdge"), S_OK);
  Save(store, u"Duplex A5 mine", u"made here");
  const std::u16string sub = key + u"\\" + WideToHexString(u"Duplex A5 mine");
  std::map<std::u16string, std::u16string> values;
  CCurrentUserRegAccess(sub).EnumValues(values);
  // Settings at their defaults leave no value; the site's grey is the
  // core's monochrome, away from the description's colour. The zoom, with
  // the application zoom off, is the paper's fit to the output paper, which
  // the sample's papers without a printable area make 0.
  EXPECT_EQ(values, (std::map<std::u16string, std::u16string>{{u"Order", u"3"},
                                                              {u"ColorMode", u"Mono"},
                                                              {u"Comment", u"made here"},
                                                              {u"PaperSize", u"A5"},
                                                              {u"Duplex", u"DuplexLongEdge"},
                                                              {u"SpecifyZoomValue", u"0"}}));
  Stand::WriteFile(QV_FAVORITE_SUBKEY_FILE, "Duplex A5 mine\n" + WideToUtf8(WideToHexString(u"Duplex A5 mine")) + "\n");

  // Applied as the sheet applies it: every feature of the list.
  ASSERT_EQ(data_->SetValue("PaperSize", "A4"), S_OK);
  ASSERT_EQ(data_->SetValue("Duplex", "None"), S_OK);
  for (const auto& f : list) {
    std::u16string v;
    bool d = true;
    store.GetFavoriteValue(u"Duplex A5 mine", f, v, d);
    data_->SetSettingW(f, v);
  }
  EXPECT_EQ(Value("PaperSize"), "A5");
  EXPECT_EQ(Value("Duplex"), "DuplexLongEdge");
  EXPECT_EQ(Value("Orientation"), "Portrait");

  // Exported from the edit dialog's working copy.
  CFavoriteDataCache cache(data_);
  cache.SetCurrent(cache.IndexOf(u"Duplex A5 mine"));
  FavoriteEntry out;
  ASSERT_TRUE(cache.GetSettings(out.settings));
  out.name = out.currentName = u"Duplex A5 mine";
  out.comment = u"made here";
  CreateDirectoryW(u"C:\\fav", nullptr);
  std::u16string path = u"C:\\fav\\mine.zqr";
  CFavoriteINIFileInfo file(path, data_);
  ASSERT_TRUE(file.WriteFavoriteFile(out));
  EXPECT_TRUE(file.CheckFavoriteFileModel());
  Stand::WriteFile(QV_FAVORITE_SAMPLE_EXPORT_FILE, Stand::ReadFile(Stand::MachinePath("drive_c/fav/mine.zqr")));
  FavoriteEntry back;
  ASSERT_TRUE(file.ReadFavoriteFile(back));
  EXPECT_EQ(back.settings, out.settings);
}

TEST_F(SampleFavoriteTest, APinIsStoredSealedAndNeverExported) {
  CUICmd_Favorite store(data_);
  ASSERT_EQ(data_->SetSettingW("SecurePassword", u"12345"), S_OK);
  std::u16string pin;
  data_->GetSettingW("SecurePassword", pin);
  Save(store, u"Pin", u"");
  const std::u16string raw = Stored(store.KeyPath() + u"\\" + WideToHexString(u"Pin"), u"SecurePassword");
  EXPECT_EQ(raw.rfind(u"QvP1:", 0), 0u);
  EXPECT_EQ(raw.find(pin), std::u16string::npos);
  std::u16string value;
  bool usedDefault = true;
  ASSERT_TRUE(store.GetFavoriteValue(u"Pin", "SecurePassword", value, usedDefault));
  EXPECT_EQ(value, pin);

  FavoriteEntry out;
  out.name = out.currentName = u"Pin";
  out.settings["SecurePassword"] = pin;
  CreateDirectoryW(u"C:\\fav", nullptr);
  std::u16string path = u"C:\\fav\\pin.zqr";
  ASSERT_TRUE(CFavoriteINIFileInfo(path, data_).WriteFavoriteFile(out));
  EXPECT_EQ(Stand::ReadFile(Stand::MachinePath("drive_c/fav/pin.zqr")).find("SecurePassword"), std::string::npos);
}

// The default favourite "Duplex A5", applied as the sheet applies a
// favourite and kept as this user's settings: the job is on A5, both sides.
TEST_F(SampleFavoriteTest, AnAppliedFavouritePrintsItsPaperAndDuplex) {
  {
    CUICmd_Favorite store(data_);
    for (const auto& f : store.GetFeatureList()) {
      std::u16string v;
      bool d = true;
      store.GetFavoriteValue(u"Duplex A5", f, v, d);
      ASSERT_EQ(data_->SetSettingW(f, v), S_OK) << f;
    }
  }
  ASSERT_EQ(Value("PaperSize"), "A5");
  ASSERT_EQ(Value("Duplex"), "DuplexLongEdge");
  ASSERT_EQ(data_->StoreSettings(session_->Printer(), 2), S_OK);
  session_->StoreUserDevmode(session_->Devmode());
  session_.reset();

  const std::string file = Machine() + "/fav.pxl";
  QvHostTesting::Output o = QvHostTesting::RunInProcess({"print", "--printer", "QV Sample", "--out", file});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string job = QvHostTesting::Slurp(file);
  EXPECT_NE(job.find("@PJL SET DUPLEX=ON"), std::string::npos);
  EXPECT_NE(job.find("@PJL SET BINDING=LONGEDGE"), std::string::npos);
  const Qvpf::Testing::RenderedPage page =
      Qvpf::Testing::RenderFirstPage(std::vector<uint8_t>(job.begin(), job.end()), 100);
  ASSERT_TRUE(page.ok) << page.error;
  EXPECT_EQ(page.diagnostics, "");
  // 148 x 210 mm at 100 dpi.
  EXPECT_NEAR(page.width, 583, 1);
  EXPECT_NEAR(page.height, 827, 1);
}

}  // namespace
}  // namespace Qvpf
