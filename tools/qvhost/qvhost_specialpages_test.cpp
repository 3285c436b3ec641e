// Special pages end to end on the installed sample printer: a list built
// through the list model over the plug-in's own data manager, stored with
// the user's settings, read back by the shared parser and by an independent
// reader, and printed: the job ticket of the header names every page.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "interpreter.h"
#include "qvhost_testing.h"
#include "session.h"
#include "SPConstraintCheck.h"
#include "SPListModel.h"
#include "constraints/CstHandler_OutputBin.h"
#include "constraints/CstResults.h"
#include "shared/PagesSummaryRecord.h"
#include "win/registry.h"

namespace {

using QvHostTesting::Output;
using QvHostTesting::Slurp;

class QvHostSpecialPagesTest : public QvHostTesting::CommandTest {
 protected:
  Output Qv(const std::vector<std::string>& args) { return QvHostTesting::RunInProcess(args); }

  // The text between the first `open` at or after `from` and its close.
  static std::string Element(const std::string& text, const std::string& name, size_t from = 0) {
    const size_t open = text.find("<" + name, from);
    if (open == std::string::npos) return "";
    const size_t close = text.find("</" + name + ">", open);
    if (close == std::string::npos) return "";
    return text.substr(open, close - open);
  }
};

TEST_F(QvHostSpecialPagesTest, AListBuiltThroughTheModelReachesTheJobTicketAndRenders) {
  QvHostTesting::InstallTheSample(Machine());
  std::vector<uint8_t> stored;
  {
    Stand::RegistryTransaction txn;
    QvHost::PrinterSession session(QvHost::kDefaultPrinter);
    QvHost::DevmodeSource source;
    Qvpf::IDataMgr& data = session.OpenSettings(session.LoadDevmode(&source), 2);
    Qvpf::CSP_ListViewDisplayInfo model;
    model.Load(&data);  // nothing stored yet: no pages, the codes filled
    EXPECT_FALSE(model.HasElements());
    // A PCL printer's checked features take their defaults at the load: the
    // stand-in's locale measures in inches, so every page carries units 1.
    std::string units;
    ASSERT_EQ(data.GetValue("Units", units), S_OK);
    EXPECT_EQ(units, "Inches");

    ASSERT_EQ(data.SetValue("SPPaperSize", "A4"), S_OK);
    ASSERT_EQ(data.SetValue("SPPaperColor", "White"), S_OK);
    ASSERT_EQ(data.SetValue("SPPaperType", "Thick1"), S_OK);
    ASSERT_EQ(data.SetValue("CoverOptions", "FrontOnly"), S_OK);
    ASSERT_EQ(data.SetValue("CoverPrintingOptions", "Front"), S_OK);
    ASSERT_EQ(model.ApplyCoverOptions(&data), 0);
    ASSERT_EQ(data.SetSettingInt("InsertQuantity", 2), S_OK);
    ASSERT_EQ(data.SetValue("InsertPages", "2"), S_OK);
    ASSERT_EQ(model.AddInserts(&data), 0);
    ASSERT_EQ(data.SetValue("ExceptionPages", "5-7"), S_OK);
    ASSERT_EQ(data.SetValue("SPPaperColor", "Blue"), S_OK);
    ASSERT_EQ(data.SetValue("ExceptionDuplex", "DuplexLongEdge"), S_OK);
    ASSERT_EQ(model.AddExceptions(&data), 0);
    ASSERT_EQ(model.Elements().size(), 3u);

    int size = 0;
    const uint8_t* record = model.BuildRecord(size);
    ASSERT_EQ(size, 8283);
    ASSERT_EQ(data.SetStoredSetting("SpecialPagesSummary", record, static_cast<DWORD>(size)), S_OK);
    stored.resize(8283);
    DWORD read = static_cast<DWORD>(stored.size());
    ASSERT_EQ(data.GetStoredSetting("SpecialPagesSummary", stored.data(), &read), S_OK);
    ASSERT_EQ(read, 8283u);
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), record));

    // The page texts come from the sample's strings and names.
    std::vector<std::u16string> pages;
    for (const auto& e : model.Elements()) pages.push_back(e->GetPageText(&data));
    EXPECT_EQ(pages, (std::vector<std::u16string>{u"Front Cover", u"2", u"5-7"}));
    EXPECT_EQ(model.Elements().back()->GetSettingsText(&data), u"Long Edge; A4, Blue, Thick");

    // A second model reads the same pages back from the stored setting.
    Qvpf::CSP_ListViewDisplayInfo reader;
    ASSERT_TRUE(reader.Load(&data));
    ASSERT_EQ(reader.ParsedCount(), 3);
    auto it = reader.Elements().begin();
    for (const auto& e : model.Elements()) EXPECT_FALSE((*it++)->DiffersFrom(e.get()));

    ASSERT_EQ(data.StoreSettings(session.Printer(), 2), S_OK);
    session.StoreUserDevmode(session.Devmode());
    ASSERT_EQ(txn.Commit(), 0);
  }

  // The next opening of the sheet: a new session, data manager and model
  // read the committed list back, byte for byte and page for page.
  {
    QvHost::PrinterSession session(QvHost::kDefaultPrinter);
    QvHost::DevmodeSource source;
    Qvpf::IDataMgr& data = session.OpenSettings(session.LoadDevmode(&source), 2);
    EXPECT_EQ(source, QvHost::DevmodeSource::User);
    std::vector<uint8_t> again(8283, 0xEE);
    DWORD read = static_cast<DWORD>(again.size());
    ASSERT_EQ(data.GetStoredSetting("SpecialPagesSummary", again.data(), &read), S_OK);
    ASSERT_EQ(read, 8283u);
    EXPECT_TRUE(again == stored);
    Qvpf::CSP_ListViewDisplayInfo reader;
    ASSERT_TRUE(reader.Load(&data));
    ASSERT_EQ(reader.ParsedCount(), 3);
    std::vector<std::u16string> pages;
    for (const auto& e : reader.Elements()) pages.push_back(e->GetPageText(&data));
    EXPECT_EQ(pages, (std::vector<std::u16string>{u"Front Cover", u"2", u"5-7"}));
    EXPECT_EQ(reader.Elements().back()->GetSettingsText(&data), u"Long Edge; A4, Blue, Thick");
  }

  Qvpf::SPDisplayEntryList entries;
  Qvpf::InitSPDisplayEntryList(entries);
  ASSERT_EQ(Qvpf::ParseSpecialPagesSummary(entries, stored.data(), stored.size()), 3u);

  // The independent reader: the same head, offsets, lengths, codes and pages.
  const std::string file = Machine() + "/special_pages.bin";
  {
    FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(stored.data(), 1, stored.size(), out), stored.size());
    std::fclose(out);
  }
  const std::string check = std::string(QV_PYTHON) + " '" + QV_SP_CHECK_SCRIPT + "' '" + file + "' 1 > '" + Machine() +
                            "/check.out' 2>&1";
  EXPECT_EQ(std::system(check.c_str()), 0) << Slurp(Machine() + "/check.out");

  // Printed with the stored settings: the ticket names the three pages.
  const std::string job = Machine() + "/special.pxl";
  Output o = Qv({"print", "--out", job});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  const std::string bytes = Slurp(job);
  const std::string header = bytes.substr(0, bytes.find(") HP-PCL XL"));
  const std::string front = Element(header, "cover-front");
  EXPECT_NE(front.find("<cover-type syntax=\"keyword\">print-front</cover-type>"), std::string::npos) << header;
  EXPECT_NE(front.find("<media-type syntax=\"keyword\">cardstock</media-type>"), std::string::npos) << front;
  EXPECT_NE(front.find("<x-dimension syntax=\"integer\">21000</x-dimension>"), std::string::npos) << front;
  const std::string insert = Element(header, "insert-sheet");
  EXPECT_NE(insert.find("<insert-after-page-number syntax=\"integer\">2</insert-after-page-number>"), std::string::npos)
      << header;
  EXPECT_NE(insert.find("<insert-count syntax=\"integer\">2</insert-count>"), std::string::npos) << insert;
  EXPECT_NE(insert.find("cardstock"), std::string::npos) << insert;
  const std::string exception = Element(header, "page-overrides");
  const std::string pages = Element(exception, "pages");
  EXPECT_NE(pages.find("<lower-bound syntax=\"integer\">5</lower-bound>"), std::string::npos) << header;
  EXPECT_NE(pages.find("<upper-bound syntax=\"integer\">7</upper-bound>"), std::string::npos) << pages;
  EXPECT_NE(exception.find("<sides syntax=\"keyword\">two-sided-long-edge</sides>"), std::string::npos) << exception;
  EXPECT_NE(exception.find("cardstock"), std::string::npos) << exception;

  const std::vector<uint8_t> all(bytes.begin(), bytes.end());
  const Qvpf::Testing::RenderedJob rendered = Qvpf::Testing::RenderAllPages(all, 75);
  EXPECT_TRUE(rendered.ran) << rendered.error;
  EXPECT_EQ(rendered.diagnostics, "");
  EXPECT_GT(rendered.pages, 0);
  // Printing leaves the user's list in place: the next sheet, whatever kind
  // of settings its host loads, still reads it.
  for (LONG kind : {0, 1, 2, 3, 4, 5, 6}) {
    QvHost::PrinterSession session(QvHost::kDefaultPrinter);
    QvHost::DevmodeSource source;
    Qvpf::IDataMgr& data = session.OpenSettings(session.LoadDevmode(&source), kind);
    Qvpf::CSP_ListViewDisplayInfo reader;
    ASSERT_TRUE(reader.Load(&data)) << "kind " << kind;
    EXPECT_EQ(reader.ParsedCount(), 3) << "kind " << kind;
    std::vector<uint8_t> again(8283, 0xEE);
    DWORD read = static_cast<DWORD>(again.size());
    ASSERT_EQ(data.GetStoredSetting("SpecialPagesSummary", again.data(), &read), S_OK) << "kind " << kind;
    EXPECT_TRUE(again == stored) << "kind " << kind;
  }
}

// A damaged record stored for this user (a foreign writer, a broken device
// mode) reaches the next sheet as the parser's fallback, an empty list, and a
// read into a buffer too small for the record answers the size it needs.
TEST_F(QvHostSpecialPagesTest, ADamagedStoredRecordOpensAsAnEmptyList) {
  QvHostTesting::InstallTheSample(Machine());
  std::vector<uint8_t> valid;
  {
    Stand::RegistryTransaction txn;
    QvHost::PrinterSession session(QvHost::kDefaultPrinter);
    QvHost::DevmodeSource source;
    Qvpf::IDataMgr& data = session.OpenSettings(session.LoadDevmode(&source), 2);
    Qvpf::CSP_ListViewDisplayInfo model;
    model.Load(&data);
    ASSERT_EQ(data.SetValue("CoverOptions", "FrontOnly"), S_OK);
    ASSERT_EQ(model.ApplyCoverOptions(&data), 0);
    ASSERT_EQ(data.SetValue("ExceptionPages", "5-7"), S_OK);
    ASSERT_EQ(model.AddExceptions(&data), 0);
    int size = 0;
    const uint8_t* record = model.BuildRecord(size);
    valid.assign(record, record + size);
  }
  ASSERT_EQ(valid.size(), 8283u);
  ASSERT_EQ(valid[4], 1);   // the front cover first
  ASSERT_EQ(valid[18], 4);  // then the exception

  struct Case {
    const char* what;
    std::vector<uint8_t> record;
  };
  std::vector<Case> cases;
  cases.push_back({"unknown kind", valid});
  cases.back().record[4] = 9;
  cases.push_back({"length below its kind's size", valid});
  cases.back().record[5] = 0;
  cases.push_back({"a later entry of unknown kind", valid});
  cases.back().record[18] = 5;
  // Exceptions to the end: the last one is cut by the record's end.
  cases.push_back({"no terminator", std::vector<uint8_t>(8283, 0)});
  for (size_t at = 4; at < 8283; at += 16) {
    cases.back().record[at] = 4;
    if (at + 1 < 8283) cases.back().record[at + 1] = 16;
  }
  cases.push_back({"all bits set", std::vector<uint8_t>(8283, 0xFF)});

  for (const Case& c : cases) {
    {
      Stand::RegistryTransaction txn;
      QvHost::PrinterSession session(QvHost::kDefaultPrinter);
      QvHost::DevmodeSource source;
      Qvpf::IDataMgr& data = session.OpenSettings(session.LoadDevmode(&source), 2);
      ASSERT_EQ(data.SetStoredSetting("SpecialPagesSummary", c.record.data(), 8283), S_OK) << c.what;
      ASSERT_EQ(data.StoreSettings(session.Printer(), 2), S_OK) << c.what;
      session.StoreUserDevmode(session.Devmode());
      ASSERT_EQ(txn.Commit(), 0) << c.what;
    }
    QvHost::PrinterSession session(QvHost::kDefaultPrinter);
    QvHost::DevmodeSource source;
    Qvpf::IDataMgr& data = session.OpenSettings(session.LoadDevmode(&source), 2);
    std::vector<uint8_t> back(8283, 0xEE);
    DWORD read = static_cast<DWORD>(back.size());
    ASSERT_EQ(data.GetStoredSetting("SpecialPagesSummary", back.data(), &read), S_OK) << c.what;
    EXPECT_TRUE(back == c.record) << c.what;  // kept as stored, never repaired behind the user's back
    Qvpf::CSP_ListViewDisplayInfo reader;
    ASSERT_TRUE(reader.Load(&data)) << c.what;
    EXPECT_EQ(reader.ParsedCount(), 0) << c.what;
    EXPECT_FALSE(reader.HasElements()) << c.what;
  }

  // Too small a buffer: nothing written into it, the needed size answered.
  QvHost::PrinterSession session(QvHost::kDefaultPrinter);
  QvHost::DevmodeSource source;
  Qvpf::IDataMgr& data = session.OpenSettings(session.LoadDevmode(&source), 2);
  std::vector<uint8_t> small(100, 0xEE);
  DWORD read = static_cast<DWORD>(small.size());
  EXPECT_EQ(data.GetStoredSetting("SpecialPagesSummary", small.data(), &read), E_OUTOFMEMORY);
  EXPECT_EQ(read, 8283u);
}

// The check over list model 0 of the plug-in's own settings, through the
// real constraint engine: the sample's punch rule dims its option for a
// cover on paper that cannot be punched, the output bin's rules see a page
// from the inserter, and the job still prints.
TEST_F(QvHostSpecialPagesTest, TheCheckRaisesFlagsTheEngineActsOn) {
  QvHostTesting::InstallTheSample(Machine());
  Stand::RegistryTransaction txn;
  QvHost::PrinterSession session(QvHost::kDefaultPrinter);
  QvHost::DevmodeSource source;
  Qvpf::IDataMgr& data = session.OpenSettings(session.LoadDevmode(&source), 2);
  auto dimmed = [&data](const std::string& feature, const std::string& option) {
    data.RefreshFeatureActions();
    Qvpf::CCstOptionsInfo info;
    if (!data.GetConstrainedOptions(nullptr, 0, feature, info)) return false;
    for (const Qvpf::CstOptionEntry& e : info.GetEntries())
      if (e.option == option && e.action == 8) return true;
    return false;
  };
  auto check = [&data] {
    Qvpf::SPConstraintCheck c;
    c.SPConstraintCheck_Init(&data);
    c.SPConstraintCheck_Run();
  };
  Qvpf::CSP_ListViewDisplayInfo* model = Qvpf::GetSPDisplayInfo(&data, Qvpf::kSPEditedSettings);
  ASSERT_NE(model, nullptr);
  model->Clear();
  model->Load(&data);  // the option codes, as the special-pages tab loads them
  check();
  std::string flag;
  ASSERT_EQ(data.GetValue("SP_CNST_6624", flag), S_OK);
  EXPECT_EQ(flag, "False");
  EXPECT_FALSE(dimmed("Punch", "On"));

  // A blank front cover on transparencies, which the device cannot punch.
  model->Elements().push_back(std::make_unique<Qvpf::CSP_CoverElement>("FrontOnly", "A4", "White", "OHP", "Blank",
                                                                        "Off", "Millimeter", 0, 0, 1, 0));
  check();
  ASSERT_EQ(data.GetValue("SP_CNST_6624", flag), S_OK);
  EXPECT_EQ(flag, "True");
  EXPECT_TRUE(dimmed("Punch", "On"));
  Qvpf::CCstHandler_OutputBin bins(nullptr, data.GetDeviceModelMgr());
  EXPECT_FALSE(bins.ReadFinishingInputs().interposerInUse);

  // The same cover from the tray-8 inserter.
  model->Clear();
  model->Elements().push_back(std::make_unique<Qvpf::CSP_CoverElement>("FrontOnly", "A4", "White", "OHP", "Blank",
                                                                        "On", "Millimeter", 0, 0, 1, 0));
  check();
  ASSERT_EQ(data.GetValue("SP_CNST_6868", flag), S_OK);
  EXPECT_EQ(flag, "True");
  EXPECT_TRUE(bins.ReadFinishingInputs().interposerInUse);
  ASSERT_EQ(data.GetValue("SP_CNST_6624", flag), S_OK);
  EXPECT_EQ(flag, "False");  // from the inserter: not punched
  EXPECT_FALSE(dimmed("Punch", "On"));

  // The check changes settings, not the record: the job still prints.
  int size = 0;
  const uint8_t* record = model->BuildRecord(size);
  ASSERT_EQ(data.SetStoredSetting("SpecialPagesSummary", record, static_cast<DWORD>(size)), S_OK);
  ASSERT_EQ(data.StoreSettings(session.Printer(), 2), S_OK);
  session.StoreUserDevmode(session.Devmode());
  ASSERT_EQ(txn.Commit(), 0);
  model->Clear();

  const std::string job = Machine() + "/checked.pxl";
  Output o = Qv({"print", "--out", job});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  const std::string bytes = Slurp(job);
  EXPECT_NE(bytes.find("<media-type syntax=\"name\">interposer</media-type>"), std::string::npos)
      << bytes.substr(0, bytes.find(") HP-PCL XL"));
  const Qvpf::Testing::RenderedJob rendered =
      Qvpf::Testing::RenderAllPages(std::vector<uint8_t>(bytes.begin(), bytes.end()), 75);
  EXPECT_TRUE(rendered.ran) << rendered.error;
  EXPECT_EQ(rendered.diagnostics, "");
}

// The whole check over the sample's 243 flags through the plug-in's own data
// manager and constraint engine. Each row's flags follow from the rules and
// the sample's paper macros: punching types Plain, Thin, Thick1; two holes
// long edge A4, LETTER and short edge A4, A5; stapling (two staples) long
// edge A4, LETTER, LEGAL and short edge A4, LETTER; the staple window 100 x
// 148 to 297 x 432 mm, its corner from 297 x 420 mm; tab papers Tab1, Tab2;
// pre-printed PrePrinted; the three- and four-hole lists undefined (every
// size is outside them).
TEST_F(QvHostSpecialPagesTest, TheWholeCheckOverTheSamplesFlags) {
  QvHostTesting::InstallTheSample(Machine());
  Stand::RegistryTransaction txn;
  QvHost::PrinterSession session(QvHost::kDefaultPrinter);
  QvHost::DevmodeSource source;
  Qvpf::IDataMgr& data = session.OpenSettings(session.LoadDevmode(&source), 2);
  Qvpf::CSP_ListViewDisplayInfo* model = Qvpf::GetSPDisplayInfo(&data, Qvpf::kSPEditedSettings);
  ASSERT_NE(model, nullptr);
  model->Clear();
  model->Load(&data);
  auto flag = [&data](const std::string& name) {
    std::string value;
    return SUCCEEDED(data.GetValue(name, value)) ? value : "(unknown)";
  };
  auto check = [&] {
    Qvpf::SPConstraintCheck c;
    c.SPConstraintCheck_Init(&data);
    c.SPConstraintCheck_Run();
    for (const char* pair : {"6626/7108", "6697/7109", "6646/7110", "6648/7111", "6683/7112", "6685/7113"})
      for (const char* ending : {"2HOLES", "3HOLES", "4HOLES", "COIL"}) {
        const std::string a = std::string("SP_CNST_") + std::string(pair, 4) + "_" + ending;
        const std::string b = std::string("SP_CNST_") + std::string(pair + 5, 4) + "_" + ending;
        EXPECT_EQ(flag(a), flag(b)) << a;
      }
  };

  // Every flag is a setting of the sample; with no pages all read "False",
  // also those an earlier run left "True".
  for (const char* left : {"SP_CNST_6624", "SP_CNST_7645", "SP_CNST_7031", "SP_CNST_PaperType_Tab"})
    ASSERT_EQ(data.SetValue(left, "True"), S_OK) << left;
  check();
  for (const std::string& name : Qvpf::SPConstraintCheck::FlagNames()) EXPECT_EQ(flag(name), "False") << name;

  using Page = std::unique_ptr<Qvpf::CSPElement>;
  auto cover = [](int kind, const char* printing, const char* size, const char* type, const char* tray = "Off",
                  const char* option = "FrontOnly") -> Page {
    return std::make_unique<Qvpf::CSP_CoverElement>(option, size, "White", type, printing, tray, "Millimeter", 0, 0,
                                                    kind, 0);
  };
  auto insert = [](const char* size, const char* type, const char* tray = "Off", int length = 0,
                   int width = 0) -> Page {
    return std::make_unique<Qvpf::CSP_InsertElement>("After", size, "White", type, tray, "Millimeter", 1, 2, length,
                                                     width, 0);
  };
  auto exception = [](const char* size, const char* type, const char* duplex = "None") -> Page {
    auto e = std::make_unique<Qvpf::CSP_ExceptionElement>(size, "White", type, "Millimeter", 0, 0, 0);
    e->SetDuplex(duplex);
    e->SetFromPage(3);
    e->SetToPage(4);
    return e;
  };
  struct Row {
    const char* what;
    std::function<Page()> page;
    std::vector<const char*> raised, lowered;
  };
  const Row rows[] = {
      {"blank front cover on transparencies", [&] { return cover(1, "Blank", "A4", "OHP"); },
       {"SP_CNST_6624", "SP_CNST_6626_3HOLES", "SP_CNST_7108_3HOLES", "SP_CNST_6551", "SP_CNST_6614",
        "SP_CNST_6618_COVER"},
       {"SP_CNST_6626_2HOLES", "SP_CNST_6697_2HOLES", "SP_CNST_6700_2HOLES", "SP_CNST_6868", "SP_CNST_7645",
        "SP_CNST_6589", "SP_CNST_6558", "SP_CNST_6618_OPTION"}},
      {"the same from the inserter", [&] { return cover(1, "Blank", "A4", "OHP", "On"); },
       {"SP_CNST_6868", "SP_CNST_7645"},
       {"SP_CNST_6624", "SP_CNST_6626_3HOLES", "SP_CNST_7108_3HOLES", "SP_CNST_6697_3HOLES", "SP_CNST_6700_3HOLES"}},
      {"printed cover missing from the two-hole list", [&] { return cover(1, "Printed", "A5", "Plain"); },
       {"SP_CNST_6618_OPTION"}, {"SP_CNST_6626_2HOLES", "SP_CNST_7108_2HOLES", "SP_CNST_6624"}},
      {"blank cover without cover option", [&] { return cover(1, "Blank", "A4", "Plain", "Off", "None"); }, {},
       {"SP_CNST_6618_COVER", "SP_CNST_6618_OPTION"}},
      {"cover option Both", [&] { return cover(1, "Blank", "A4", "Plain", "Off", "Both"); }, {"SP_CNST_6551"},
       {"SP_CNST_6614", "SP_CNST_6615", "SP_CNST_6616"}},
      {"one exception", [&] { return exception("A4", "Plain"); },
       {"SP_CNST_6589", "SP_CNST_6586", "SP_CNST_6595", "SP_CNST_6598", "SP_CNST_6601", "SP_CNST_6604",
        "SP_CNST_7019"},
       {"SP_CNST_6551", "SP_CNST_6548", "SP_CNST_6553", "SP_CNST_7017", "SP_CNST_6558", "SP_CNST_6972",
        "SP_CNST_6683_2HOLES", "SP_CNST_6685_2HOLES", "SP_CNST_6688_2HOLES", "SP_CNST_6664", "SP_CNST_6681"}},
      {"insert in the short-edge two-hole list only", [&] { return insert("A5", "Plain"); },
       {"SP_CNST_6646_2HOLES", "SP_CNST_7110_2HOLES", "SP_CNST_6558", "SP_CNST_6972"},
       {"SP_CNST_6648_2HOLES", "SP_CNST_7111_2HOLES", "SP_CNST_6651_2HOLES", "SP_CNST_6644", "SP_CNST_6623"}},
      {"insert outside the staple lists", [&] { return insert("ENV_10", "OHP"); },
       {"SP_CNST_6621", "SP_CNST_6627", "SP_CNST_6628", "SP_CNST_6623", "SP_CNST_6644"},
       {"SP_CNST_PaperType_Tab", "SP_CNST_6851", "SP_CNST_6852"}},  // a small size: in one of the two size classes
      {"insert of a size in neither size class", [&] { return insert("A4", "Plain"); },
       {"SP_CNST_6851", "SP_CNST_6852"}, {"SP_CNST_6621", "SP_CNST_6627", "SP_CNST_6628"}},
      {"custom insert inside the staple window", [&] { return insert("SpecifySize", "Plain", "Off", 2970, 2100); },
       {}, {"SP_CNST_6621", "SP_CNST_6627", "SP_CNST_6628", "SP_CNST_6663", "SP_CNST_PaperSize_CannotInvert"}},
      {"custom insert in the window's corner", [&] { return insert("SpecifySize", "Plain", "Off", 4300, 2970); },
       {"SP_CNST_6621", "SP_CNST_6627", "SP_CNST_6628", "SP_CNST_6663"}, {"SP_CNST_PaperSize_CannotInvert"}},
      {"custom insert below the window", [&] { return insert("SpecifySize", "Plain", "Off", 500, 500); },
       {"SP_CNST_6627", "SP_CNST_PaperSize_CannotInvert"}, {}},
      {"tab paper, through the constraint handler", [&] { return insert("A4", "Tab1"); }, {"SP_CNST_PaperType_Tab"},
       {}},
      {"cover printed on both sides of pre-printed paper", [&] { return cover(1, "Both", "A4", "PrePrinted"); },
       {"SP_CNST_PaperType_PrePrinted"}, {"SP_CNST_7915", "SP_CNST_SC16251"}},
      {"cover printed on its front, pre-printed", [&] { return cover(1, "Front", "A4", "PrePrinted"); },
       {"SP_CNST_7915"}, {"SP_CNST_PaperType_PrePrinted", "SP_CNST_SC16251"}},
      {"printed back cover", [&] { return cover(2, "Back", "A4", "Plain"); }, {"SP_CNST_SC16251", "SP_CNST_7915"},
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    model->Clear();
    model->Elements().push_back(row.page());
    check();
    for (const char* f : row.raised) EXPECT_EQ(flag(f), "True") << f;
    for (const char* f : row.lowered) EXPECT_EQ(flag(f), "False") << f;
    EXPECT_EQ(flag("SP_CNST_7031"), "True");
  }
  model->Clear();
}

}  // namespace
