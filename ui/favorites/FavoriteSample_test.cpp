// Favourites of the installed sample printer over the data manager the
// print core's plug-in opens: the default favourites of its description, a
// user favourite saved from the live settings and applied again, and its
// export read by an independent reader (check_sample_export.py).
#include <gtest/gtest.h>

#include <filesystem>

#include "FavoriteCache.h"
#include "CtrCreator.h"
#include "FavoriteDialogs.h"
#include "FavoriteTree.h"
#include "FrameworkTestSupport.h"
#include "LayoutQuery.h"
#include "WaterMarkPreDef.h"
#include "interpreter.h"
#include "qvhost_testing.h"
#include "session.h"
#include "shared/PagesSummaryRecord.h"
#include "stand/comdlg.h"
#include "stand/files.h"
#include "stand/machine.h"
#include "stand/script.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "storage/CurrentUserRegAccess.h"
#include "util/StringUtil.h"
#include "win/commctrl.h"

// The plug-in keeps process-lifetime caches that go with its unload.
extern "C" __attribute__((weak)) void __lsan_disable();

namespace Qvpf {
namespace {

namespace fs = std::filesystem;
namespace Dialogs = Stand::CommonDialogs;

void Put16(std::vector<uint8_t>& r, size_t at, uint16_t v) {
  r[at] = static_cast<uint8_t>(v);
  r[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The largest special-pages list the model admits: both covers, 250
// inserts and 250 exceptions, each record with values of its own.
std::vector<uint8_t> LargestSpecialPages() {
  std::vector<uint8_t> r(kSPRecordBufferSize, 0);
  size_t at = 4;
  for (uint8_t kind : {kSPFrontCover, kSPBackCover}) {
    r[at] = kind, r[at + 1] = kSPCoverRecordSize, r[at + 2] = 1;
    Put16(r, at + 3, kind), r[at + 5] = 1, r[at + 6] = 2, r[at + 7] = 1, r[at + 9] = 1;
    at += kSPCoverRecordSize;
  }
  for (uint16_t i = 0; i < 250; ++i) {
    r[at] = kSPInsert, r[at + 1] = kSPInsertRecordSize, r[at + 2] = 1 + i % 2;
    Put16(r, at + 3, 1 + i % 7), r[at + 5] = i % 3, r[at + 6] = i % 4, r[at + 8] = 1;
    Put16(r, at + 9, 1 + i % 5), Put16(r, at + 11, 2 * i + 1);
    at += kSPInsertRecordSize;
  }
  for (uint16_t i = 0; i < 250; ++i) {
    r[at] = kSPException, r[at + 1] = kSPExceptionRecordSize;
    Put16(r, at + 2, 1 + i % 7), r[at + 4] = i % 3, r[at + 5] = i % 4, r[at + 6] = i % 2, r[at + 7] = 1;
    Put16(r, at + 8, 1000 + 2 * i), Put16(r, at + 10, 1001 + 2 * i);
    at += kSPExceptionRecordSize;
  }
  r[at] = kSPEnd;
  const uint32_t count = 502;
  for (int i = 0; i < 4; ++i) r[i] = static_cast<uint8_t>(count >> (8 * i));
  return r;
}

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

  // The machine folder given up and a new one made, with the printer
  // installed anew: nothing of the old machine is left.
  void FreshMachine() {
    session_.reset();
    SampleFavoriteTest::TearDown();
    SampleFavoriteTest::SetUp();
  }
  // The boxes shown since the last call, as "caption|text".
  std::vector<std::u16string> Boxes() {
    std::vector<std::u16string> out;
    for (const auto& b : Stand::TakeMessageBoxes()) out.push_back(b.caption + u"|" + b.text);
    return out;
  }
  // An import through the edit dialog's button: the open dialog answers
  // `paths` in turn (and a cancel after the last with `cancel`); `boxes`
  // message boxes are answered OK.
  ImportResult Import(CFavoriteDataCache& cache, const std::vector<std::u16string>& paths, int boxes,
                      bool cancel = false) {
    std::vector<Dialogs::Answer> answers;
    for (const auto& p : paths) answers.push_back(Dialogs::FileAnswer(p));
    if (cancel) answers.push_back(Dialogs::CancelAnswer());
    Dialogs::Script(answers);
    for (int i = 0; i < boxes; ++i) Stand::ScriptMessageBoxAnswer(IDOK);
    const ImportResult result = ImportFavorite(cache, nullptr);
    Dialogs::TakeFileDialogs();
    EXPECT_EQ(Dialogs::AnswersLeft(), 0u);
    return result;
  }
  void WriteMachineFile(const char* windowsName, const std::string& bytes) {
    CreateDirectoryW(u"C:\\fav", nullptr);
    Stand::WriteFile(Stand::MachinePath(std::string("drive_c/fav/") + windowsName), bytes);
  }

  std::unique_ptr<QvHost::PrinterSession> session_;
  IDataMgr* data_ = nullptr;
};

std::string Utf16File(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) bytes += static_cast<char>(c & 0xFF), bytes += static_cast<char>(c >> 8);
  return bytes;
}

// A favourite with the largest special-pages list and a name and comment
// outside the ANSI code page, exported through the edit dialog's button,
// carried to a new machine and imported there: every value, the name and
// the comment come back whole. Each export is kept for the independent
// reader (check_unicode_export.py).
TEST_F(SampleFavoriteTest, AFavouriteTravelsWholeThroughItsFileInEveryLanguage) {
  struct Case {
    const char* file;
    std::u16string name, comment;
  };
  const Case cases[] = {
      {"greek", u"\u03a9 \u03c6\u03cd\u03bb\u03bb\u03b1", u"\u0394\u03cd\u03bf \u03cc\u03c8\u03b5\u03b9\u03c2\r\n\u03ba\u03b1\u03b9 \u03b5\u03be\u03ce\u03c6\u03c5\u03bb\u03bb\u03bf"},
      {"japanese", u"\u4e21\u9762\u5370\u5237 A5", u"\u65e5\u672c\u8a9e\u306e\u30b3\u30e1\u30f3\u30c8"},
      {"emoji", u"Post \U0001F4EC", u"\U0001F642 covers\r\n\r\nlast line"},
  };
  const std::vector<uint8_t> pages = LargestSpecialPages();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(data_->SetValue("PaperSize", "A5"), S_OK);
    ASSERT_EQ(data_->SetStoredSetting("SpecialPagesSummary", pages.data(), static_cast<DWORD>(pages.size())), S_OK);
    std::map<std::string, std::u16string> sent;
    {
      CUICmd_Favorite store(data_);
      ASSERT_NE(std::find(store.GetFeatureList().begin(), store.GetFeatureList().end(), "SpecialPagesSummary"),
                store.GetFeatureList().end());
      Save(store, c.name, c.comment);
    }
    {
      CFavoriteDataCache cache(data_);
      cache.SetCurrent(cache.IndexOf(c.name));
      ASSERT_EQ(cache.Selected()->name, c.name);
      ASSERT_TRUE(cache.GetSettings(sent));
      ASSERT_EQ(sent[std::string("SpecialPagesSummary")].size(), 2u * kSPRecordBufferSize);
      ASSERT_EQ(data_->SetSettingW("FavoriteNameEdit", c.name), S_OK);
      CreateDirectoryW(u"C:\\fav", nullptr);
      Dialogs::Script({Dialogs::FileAnswer(u"C:\\fav\\out.zqr")});
      const bool exported = ExportFavorite(cache, nullptr);
      EXPECT_EQ(Boxes(), std::vector<std::u16string>{});
      Dialogs::TakeFileDialogs();
      ASSERT_TRUE(exported);
    }
    const std::string file = Stand::ReadFile(Stand::MachinePath("drive_c/fav/out.zqr"));
    ASSERT_EQ(file.compare(0, 2, "\xFF\xFE"), 0);
    Stand::WriteFile(std::string(QV_FAVORITE_EXPORT_DIR) + "/favorite_unicode_" + c.file + ".zqr", file);

    FreshMachine();
    WriteMachineFile("in.zqr", file);
    CFavoriteDataCache cache(data_);
    ASSERT_EQ(Import(cache, {u"C:\\fav\\in.zqr"}, 0), ImportResult::Added);
    for (const auto& box : Boxes()) EXPECT_EQ(box.find(u"Favourites|"), std::u16string::npos) << WideToUtf8(box);
    std::u16string failed;
    ASSERT_TRUE(cache.ApplyToStore(failed)) << WideToUtf8(failed);
    CUICmd_Favorite store(data_);
    std::vector<std::u16string> names;
    store.GetOrderedNames(names);
    EXPECT_EQ(names.back(), c.name);
    std::u16string comment;
    ASSERT_TRUE(store.GetComment(c.name, comment));
    EXPECT_EQ(comment, c.comment);
    for (const auto& [feature, value] : sent) {
      std::u16string back;
      bool usedDefault = true;
      EXPECT_TRUE(store.GetFavoriteValue(c.name, feature, back, usedDefault)) << feature;
      EXPECT_EQ(back, value) << feature;
    }
    // The stored special pages parse as the whole list.
    std::u16string hex;
    bool usedDefault = true;
    ASSERT_TRUE(store.GetFavoriteValue(c.name, "SpecialPagesSummary", hex, usedDefault));
    std::vector<uint8_t> bytes(hex.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<uint8_t>(std::stoi(WideToUtf8(hex.substr(2 * i, 2)), nullptr, 16));
    EXPECT_EQ(bytes, pages);
    SPDisplayEntryList list;
    InitSPDisplayEntryList(list);
    EXPECT_EQ(ParseSpecialPagesSummary(list, bytes.data(), bytes.size()), 502u);
  }
}

// A favourite saved with a watermark and headers and footers, exported,
// carried to a new machine and imported there, brings them all back: the
// watermark's whole copy (its font's 92 bytes among them) and every header
// and footer setting, applied as the sheet applies a favourite.
TEST_F(SampleFavoriteTest, AWatermarkAndHeadersTravelWithTheirFavouritesFile) {
  const std::map<std::string, std::u16string> headers = {
      {"HFPageNumberToPrint", u"On"}, {"HFPageNumberPosition", u"LeftTop"}, {"HFDateToPrint", u"On"},
      {"HFDatePosition", u"Top"},     {"HFFont", u"DejaVu Serif"},          {"HFFontSize", u"14"},
      {"HFFontBold", u"On"},          {"HFFontColor", u"Purple"}};
  Watermarks::CWaterMarkPreDef predefined(data_);
  ASSERT_EQ(predefined.Load(data_, u"Confidential"), S_OK);
  ASSERT_EQ(data_->SetSettingInt("wmAngle", -30), S_OK);
  for (const auto& [feature, value] : headers) ASSERT_EQ(data_->SetSettingW(feature, value), S_OK) << feature;
  std::map<std::string, std::u16string> saved;
  {
    CUICmd_Favorite store(data_);
    for (const auto& f : store.GetFeatureList())
      if (f.rfind("wm", 0) == 0 || f.rfind("HF", 0) == 0 || f.rfind("Watermark", 0) == 0)
        data_->GetSettingW(f, saved[f]);
    Save(store, u"Marked", u"with its watermark");
  }
  // Every one of the watermark's and the headers' settings is the favourite's.
  for (const char* f : {"wmName", "wmType", "wmText", "wmLogfont", "wmColor", "wmAngle", "wmDensity", "wmPosition",
                        "wmBorder", "WatermarkOptions", "HFUserNameToPrint", "HFTimePosition", "HFFontItalic"})
    EXPECT_EQ(saved.count(f), 1u) << f;
  ASSERT_EQ(saved["wmName"], u"Confidential");
  ASSERT_EQ(saved["wmAngle"], u"-30");
  ASSERT_EQ(saved["wmLogfont"].size(), 184u);
  {
    CFavoriteDataCache cache(data_);
    cache.SetCurrent(cache.IndexOf(u"Marked"));
    ASSERT_EQ(data_->SetSettingW("FavoriteNameEdit", u"Marked"), S_OK);
    CreateDirectoryW(u"C:\\fav", nullptr);
    Dialogs::Script({Dialogs::FileAnswer(u"C:\\fav\\marked.zqr")});
    const bool exported = ExportFavorite(cache, nullptr);
    Dialogs::TakeFileDialogs();
    ASSERT_TRUE(exported);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{});
  }
  const std::string file = Stand::ReadFile(Stand::MachinePath("drive_c/fav/marked.zqr"));

  FreshMachine();
  WriteMachineFile("in.zqr", file);
  {
    CFavoriteDataCache cache(data_);
    ASSERT_EQ(Import(cache, {u"C:\\fav\\in.zqr"}, 0), ImportResult::Added);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{});
    std::u16string failed;
    ASSERT_TRUE(cache.ApplyToStore(failed)) << WideToUtf8(failed);
  }
  CUICmd_Favorite store(data_);
  for (const auto& f : store.GetFeatureList()) {
    std::u16string v;
    bool usedDefault = true;
    store.GetFavoriteValue(u"Marked", f, v, usedDefault);
    data_->SetSettingW(f, v);
  }
  for (const auto& [feature, value] : saved) {
    std::u16string now;
    data_->GetSettingW(feature, now);
    EXPECT_EQ(now, value) << feature;
  }
  for (const auto& [feature, value] : headers) EXPECT_EQ(saved[feature], value) << feature;
}

// What the import says about a file it refuses, in the sample's own words,
// and the export's failure with the favourite's name.
TEST_F(SampleFavoriteTest, ARefusedFileIsNamedAndSaysWhy) {
  const std::u16string libraries = StringLibraries(data_);
  std::u16string caption, otherModel, unreadable, notStored;
  ASSERT_TRUE(data_->LoadStringFromDlls(libraries, 4093, caption));
  ASSERT_TRUE(data_->LoadStringFromDlls(libraries, 4094, otherModel));
  ASSERT_TRUE(data_->LoadStringFromDlls(libraries, 20614, unreadable));
  ASSERT_TRUE(data_->LoadStringFromDlls(libraries, 20613, notStored));
  EXPECT_EQ(otherModel, u"The file %1 does not fit this printer: it was made for another printer model or device, or it is damaged.");
  EXPECT_EQ(unreadable, u"The file %1 cannot be read as a favourite.");
  EXPECT_EQ(notStored, u"The favourite %1 could not be stored.");

  const std::string header = "[Header]\r\nModel Name=QV Sample Driver\r\nSel Name=Fine\r\n[Sel Comment]\r\nString1=\r\n";
  WriteMachineFile("other.zqr", "[Header]\r\nModel Name=QV Other Driver\r\nSel Name=X\r\n[Sel Comment]\r\nString1=\r\n");
  // Cut after a section's name: the section is empty.
  WriteMachineFile("cut.zqr", header + "[PaperSize]\r\nKeyword=A5\r\n[Duplex]\r\n");
  WriteMachineFile("noise.zqr", std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10));
  std::string many = header;
  for (int i = 0; i < 400; ++i) many += "[Section" + std::to_string(i) + "]\r\nKeyword=v\r\n";
  many += "[PaperSize]\r\nKeyword=A5\r\n";
  WriteMachineFile("many.zqr", many);

  CFavoriteDataCache cache(data_);
  const size_t before = cache.Entries().size();
  EXPECT_EQ(Import(cache, {u"C:\\fav\\other.zqr", u"C:\\fav\\cut.zqr", u"C:\\fav\\noise.zqr",
                           u"C:\\fav\\many.zqr"},
                   3),
            ImportResult::Added);
  const std::vector<std::u16string> expected = {
      caption + u"|The file other.zqr does not fit this printer: it was made for another printer model or device, or it is damaged.",
      caption + u"|The file cut.zqr cannot be read as a favourite.",
      caption + u"|The file noise.zqr cannot be read as a favourite."};
  std::vector<std::u16string> boxes = Boxes();
  boxes.resize(std::min(boxes.size(), expected.size()));
  EXPECT_EQ(boxes, expected);
  // Four hundred sections (their names alone twice the old room) read whole; only the model's settings count.
  ASSERT_EQ(cache.Entries().size(), before + 1);
  EXPECT_EQ(cache.Entries().back()->currentName, u"Fine");
  EXPECT_EQ(cache.Entries().back()->settings[std::string("PaperSize")], u"A5");

  // A file that cannot be written: the favourite's own name in the text.
  CreateDirectoryW(u"C:\\fav\\taken.zqr", nullptr);
  ASSERT_EQ(data_->SetSettingW("FavoriteNameEdit", u"\u03a9 sheets"), S_OK);
  Dialogs::Script({Dialogs::FileAnswer(u"C:\\fav\\taken.zqr")});
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_FALSE(ExportFavorite(cache, nullptr));
  Dialogs::TakeFileDialogs();
  boxes = Boxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().substr(boxes.back().find(u'|') + 1), u"The favourite \u03a9 sheets could not be stored.");
}

// Names from a file lose their control characters, the store's own
// temporary prefix among them; a name of nothing else is no name.
TEST_F(SampleFavoriteTest, ControlCharactersNeverComeInWithAName) {
  const std::u16string tail = u"\r\n[Sel Comment]\r\nString1=\r\n[PaperSize]\r\nKeyword=A5\r\n";
  const struct {
    const char* file;
    std::u16string name;
    std::u16string imported;  // empty: refused as unreadable
  } cases[] = {
      {"rename.zqr", u"\u0001rename0", u"rename0"},
      {"tab.zqr", u"Tab\there\u001b[2J", u"Tabhere[2J"},
      {"bell.zqr", u"\u0007\u0008\u007f", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    WriteMachineFile(c.file, Utf16File(u"[Header]\r\nModel Name=QV Sample Driver\r\nSel Name=" + c.name + tail));
    CFavoriteDataCache cache(data_);
    const size_t before = cache.Entries().size();
    Import(cache, {u"C:\\fav\\" + Utf8ToWide(c.file)}, c.imported.empty() ? 1 : 0, c.imported.empty());
    const std::vector<std::u16string> boxes = Boxes();
    if (c.imported.empty()) {
      EXPECT_EQ(cache.Entries().size(), before);
      ASSERT_FALSE(boxes.empty());
      EXPECT_NE(boxes[0].find(u"cannot be read"), std::u16string::npos);
      continue;
    }
    ASSERT_EQ(cache.Entries().size(), before + 1);
    EXPECT_EQ(cache.Entries().back()->currentName, c.imported);
    std::u16string failed;
    ASSERT_TRUE(cache.ApplyToStore(failed));
    CUICmd_Favorite store(data_);
    EXPECT_TRUE(store.ExistsInRegistry(c.imported));
    EXPECT_FALSE(store.ExistsInRegistry(c.name));
  }
}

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
  // the application zoom off, is the paper's fit to the output paper: on
  // the same paper 100, its default.
  EXPECT_EQ(values, (std::map<std::u16string, std::u16string>{{u"Order", u"3"},
                                                              {u"ColorMode", u"Mono"},
                                                              {u"Comment", u"made here"},
                                                              {u"PaperSize", u"A5"},
                                                              {u"Duplex", u"DuplexLongEdge"}}));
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

// The favourite tree of the edit dialog over the sample's layout. The
// margins are the user's own, outside every favourite: the selected entry's
// paper shows as its paper's name, only while margins are specified per
// paper and the entry has a paper.
void TreeLines(HWND tree, HTREEITEM parent, std::vector<std::u16string>& out) {
  for (auto item = reinterpret_cast<HTREEITEM>(
           SendMessageW(tree, TVM_GETNEXTITEM, parent ? TVGN_CHILD : TVGN_ROOT, reinterpret_cast<LPARAM>(parent)));
       item; item = reinterpret_cast<HTREEITEM>(
                 SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
    WCHAR text[256] = {};
    TVITEMW tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = text;
    tv.cchTextMax = 256;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
    out.push_back(text);
    TreeLines(tree, item, out);
  }
}

// The lines of the edit dialog's tree over the sample's layout, with the
// named favourite selected, as the dialog builds it.
std::vector<std::u16string> FavouriteTreeLines(IDataMgr* data, const std::u16string& favourite) {
  std::vector<std::u16string> lines;
  INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_TREEVIEW_CLASSES};
  EXPECT_TRUE(InitCommonControlsEx(&icc));
  HWND top = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 600, 400, nullptr, nullptr, nullptr,
                             nullptr);
  HWND treeWindow = CreateWindowExW(0, WC_TREEVIEWW, u"", WS_CHILD | WS_VISIBLE, 10, 10, 500, 350, top,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(4809)), nullptr, nullptr);
  EXPECT_NE(treeWindow, nullptr);
  {
    Qvpf::Testing::TestHost host;
    CFavoriteDataCache cache(data);
    cache.SetCurrent(cache.IndexOf(favourite));
    EXPECT_EQ(cache.Selected()->name, favourite);
    CCtrCreator creator(&host, data);
    std::unique_ptr<CCtrlBase> tree(creator.CreateControl("TV_D048_FavoriteTreeView", top, "DLG_D048_EditSetting", &cache));
    EXPECT_NE(dynamic_cast<CTreeView_Favorite*>(tree.get()), nullptr);
    if (tree && tree->Init(nullptr)) {
      CMsgInfo init(WM_INITDIALOG, 0, 0, top);
      tree->OnInit(init);
      TreeLines(treeWindow, nullptr, lines);
    } else {
      ADD_FAILURE() << "the tree did not start";
    }
  }
  DestroyWindow(top);
  return lines;
}

TEST_F(SampleFavoriteTest, MarginsEntriesShowTheirPapersOnlyWhenMarginsAreSpecified) {
  std::u16string a4, label;
  ASSERT_TRUE(data_->GetOptionDisplayName("PaperSize", "A4", a4));
  ASSERT_TRUE(data_->GetFeatureDisplayName("MarginsEntry1_PaperSize", label));
  const struct {
    const char* margins;
    const char* perPaper;
    const char* paper;
    bool shown;
  } cases[] = {{"Off", "On", "A4", false}, {"On", "Off", "A4", false}, {"On", "On", "0", false}, {"On", "On", "A4", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.margins) + " " + c.perPaper + " " + c.paper);
    ASSERT_EQ(data_->SetValue("SpecifyMargins", c.margins), S_OK);
    ASSERT_EQ(data_->SetValue("SpecifyMarginsPaperSize", c.perPaper), S_OK);
    ASSERT_EQ(data_->SetValue("MarginsEntry1_PaperSize", c.paper), S_OK);
    // A favourite saved with them: they are among the choices it keeps.
    const std::u16string name = Utf8ToWide(std::string("Margins ") + c.margins + " " + c.perPaper + " " + c.paper);
    {
      CUICmd_Favorite store(data_);
      Save(store, name, u"");
    }
    const std::vector<std::u16string> lines = FavouriteTreeLines(data_, name);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), u"*" + a4), c.shown ? 1 : 0);
    for (const auto& l : lines) {
      EXPECT_EQ(l.find(u"NotDefined"), std::u16string::npos) << WideToUtf8(l);
      EXPECT_EQ(l.find(label), std::u16string::npos) << WideToUtf8(l);
    }
  }
}

// A favourite of a delayed-print job shows its print time, as the hour and
// minute, under each tab whose job-type button opens the delayed-print
// dialog (the job tab and the paper/output tab); one of another job type
// has no such line.
TEST_F(SampleFavoriteTest, ADelayedPrintFavouriteShowsItsTimeInTheTree) {
  {
    CUICmd_Favorite store(data_);
    ASSERT_EQ(data_->SetValue("JobType", "DelayedPrint"), S_OK);
    ASSERT_EQ(data_->SetValue("DelayedPrintTime", "3589"), S_OK);  // 14:05
    Save(store, u"Night", u"");
  }
  ASSERT_EQ(data_->SetValue("JobType", "NormalPrint"), S_OK);
  ASSERT_EQ(data_->SetValue("DelayedPrintTime", "0"), S_OK);
  for (const auto& [favourite, shown] : {std::pair{u"Night", 2}, std::pair{u"Standard", 0}}) {
    SCOPED_TRACE(WideToUtf8(favourite));
    const std::vector<std::u16string> lines = FavouriteTreeLines(data_, favourite);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), u"*Print Time : 14:05"), shown);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::u16string& l) { return l.find(u"Print Time") != std::u16string::npos; }),
              shown);
  }
  // The live settings are the user's again.
  EXPECT_EQ(Value("JobType"), "NormalPrint");
}

// A favourite's settings show in the tree by their options' names, as the
// sheet shows them, also those the description gives no input type (a
// setting with options is a choice of one of them).
TEST_F(SampleFavoriteTest, TheTreeNamesEachChoiceAsTheSheetDoes) {
  const struct {
    const char* feature;
    const char* option;
    const char16_t* line;  // on each tab that shows the setting
    const char16_t* keyword;
  } settings[] = {{"Duplex", "DuplexLongEdge", u"*Two-Sided Printing : Long Edge", u"*Two-Sided Printing : DuplexLongEdge"},
                  {"InputBin", "TRAY1", u"*Paper Source : Tray 1", u"*Paper Source : TRAY1"},
                  {"PaperType", "Thick1", u"*Media Type : Thick", u"*Media Type : Thick1"},
                  {"OutputColor", "Color", u"*Colour Mode : Colour", u"*Colour Mode : Color"}};
  {
    CUICmd_Favorite store(data_);
    for (const auto& s : settings) ASSERT_EQ(data_->SetValue(s.feature, s.option), S_OK) << s.feature;
    Save(store, u"Choices", u"");
  }
  const std::vector<std::u16string> lines = FavouriteTreeLines(data_, u"Choices");
  for (const auto& s : settings) {
    EXPECT_GE(std::count(lines.begin(), lines.end(), std::u16string(s.line)), 1) << s.feature;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::u16string(s.keyword)), 0) << s.feature;
  }
}

}  // namespace
}  // namespace Qvpf
