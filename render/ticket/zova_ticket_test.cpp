/*
 * Checks the ticket text against records made by hand. Description plays the printer's option
 * lists and keywords behind a mocked manager, and Record packs covers, inserts and exceptions into
 * the binary layout the parser reads. The fixture joins the two through a holder: a test changes
 * the description, builds bytes, and compares the ticket as exact text, as fragments, or as a
 * parsed element tree. A test must change the description before it asks for the ticket that
 * should show the change. The last two tests call the writers directly, without a holder.
 */
#include "zova_ticket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "model/MockDeviceModelMgr.h"

namespace Qvpf {
namespace {

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

// A description: features with their options in order, option keywords and
// current options, served through the manager's interface.
class Description {
 public:
  // The default set joins codes to texts through option names. Code 1 in "SPPaperType" names
  // Plain, and Plain under "PaperType" has the text "stationery". Some entries are odd on purpose:
  // " 4" has a leading space, Letter has no size keywords, and the size of Odd lacks parentheses.
  Description() {
    Option("CoverPrintingOptions", "PrintOnFront", "1", "keyword", "print-front");
    Option("CoverPrintingOptions", "PrintOnBack", "2", "keyword", "print-back");
    Option("CoverPrintingOptions", "Blank", "0", "keyword", "no-print");
    Option("BackCoverPrintingOptions", "PrintOnBack", "3");
    Option("PaperType", "Plain", "", "keyword", "stationery");
    Option("PaperType", "Thick", "", "keyword", "cardstock");
    Option("SPPaperType", "Plain", "1");
    Option("SPPaperType2nd", "Thick", " 4");
    Option("PaperColor", "Red", "", "keyword", "red & <bright>");
    Option("SPPaperColor", "Red", "5");
    Option("Duplex", "TwoSided", "", "keyword", "two-sided-long-edge");
    Option("Duplex", "OneSided", "", "keyword", "one-sided");
    Option("ExceptionDuplex", "TwoSided", "2");
    Option("ExceptionDuplex", "OneSided", "1");
    Option("SPPaperSize", "A4", "9", "integer", "(21000,29700)");
    Option("SPPaperSize", "Letter", "1");
    Option("SPPaperSize", "SpecifySize", "256");
    Option("SPPaperSize", "Odd", "300", "integer", "21000,29700");
    Option("SPTray8Inserter", "Off", "0");
    Option("SPTray8Inserter", "On", "1");
    Option("InsertOptions", "After", "1");
    Option("InsertOptions", "Before", "2");
  }

  // Adds an option or changes one already there. The name is listed once, so a repeated call only
  // overwrites the keywords it gives. An empty argument stores nothing and leaves an earlier value
  // in place, and a keyword never given makes the lookup fail instead of returning an empty text.
  void Option(const std::string& feature, const std::string& option, const std::string& value,
              const std::string& syntax = "", const std::string& zova = "") {
    auto& list = options[feature];
    if (std::find(list.begin(), list.end(), option) == list.end()) list.push_back(option);
    if (!value.empty()) keywords[{feature, option, "*Value:"}] = value;
    if (!syntax.empty()) keywords[{feature, option, "*ZOVASyntax:"}] = syntax;
    if (!zova.empty()) keywords[{feature, option, "*ZOVAValue:"}] = zova;
  }

  // The actions keep a pointer to this object and look values up at call time, so edits made after
  // attaching are seen. The Description has to outlive each use of the mock.
  void Attach(NiceMock<MockDeviceModelMgr>& m) {
    ON_CALL(m, GetValue(::testing::An<const std::string&>(), ::testing::An<std::string&>()))
        .WillByDefault([this](const std::string& f, std::string& v) {
          auto it = current.find(f);
          if (it == current.end()) return E_FAIL;
          v = it->second;
          return S_OK;
        });
    ON_CALL(m, GetOptionList(::testing::An<const std::string&>(), ::testing::An<std::vector<std::string>&>(), _))
        .WillByDefault([this](const std::string& f, std::vector<std::string>& out, DWORD) {
          auto it = options.find(f);
          if (it == options.end()) return E_FAIL;
          // Options are added behind what the vector already holds, in the order they were first
          // declared.
          out.insert(out.end(), it->second.begin(), it->second.end());
          return S_OK;
        });
    ON_CALL(m, GetOptionAttribute(::testing::An<const std::string&>(), ::testing::An<const std::string&>(),
                                  ::testing::An<const std::string&>(), ::testing::An<std::vector<std::string>&>()))
        .WillByDefault([this](const std::string& f, const std::string& o, const std::string& k,
                              std::vector<std::string>& out) {
          auto it = keywords.find({f, o, k});
          if (it == keywords.end()) return E_FAIL;
          out.push_back(it->second);
          return S_OK;
        });
  }

  std::map<std::string, std::vector<std::string>> options;
  std::map<std::tuple<std::string, std::string, std::string>, std::string> keywords;
  std::map<std::string, std::string> current;
};

// Packs entries behind four zero bytes. Each entry starts with its kind (1 front cover, 2 back
// cover, 3 insert, 4 exception) and its own length in bytes, those two bytes included. A changed
// field must keep that length right.
struct Record {
  std::vector<uint8_t> b{0, 0, 0, 0};
  void U8(int v) { b.push_back(static_cast<uint8_t>(v)); }
  // Low byte first: 300 is stored as 0x2C, 0x01.
  void U16(int v) { U8(v & 0xFF), U8(v >> 8); }
  // The 14 is the sum of the fields: six single bytes around the 16-bit size come to 8 with it,
  // and the remaining two single bytes, length and width add 6. The argument order differs from
  // the byte order: printing comes first here but is stored after the paper type.
  Record& Cover(int kind, int printing, int size, int colour, int type, int tray8, int length = 0, int width = 0) {
    U8(kind), U8(14), U8(1), U16(size), U8(colour), U8(type), U8(printing), U8(tray8), U8(0), U16(length),
        U16(width);
    return *this;
  }
  // Adds up to 17 bytes: seven single bytes and five 16-bit values. Quantity is stored before
  // page, the reverse of the arguments.
  Record& Insert(int option, int page, int quantity, int size, int colour, int type, int tray8, int length = 0,
                 int width = 0) {
    U8(3), U8(17), U8(option), U16(size), U8(colour), U8(type), U8(tray8), U8(0), U16(quantity), U16(page),
        U16(length), U16(width);
    return *this;
  }
  // Adds up to 16 bytes: six single bytes and five 16-bit values. The last two, where the other
  // kinds have length and width, stay 0, so an exception made here has no custom size.
  Record& Exception(int from, int to, int duplex, int size, int colour, int type) {
    U8(4), U8(16), U16(size), U8(colour), U8(type), U8(duplex), U8(0), U16(from), U16(to), U16(0), U16(0);
    return *this;
  }
  // Works on a copy, so the record itself can still grow. A zero stands where the next entry's
  // kind would be, followed by 20 more zero bytes.
  std::vector<uint8_t> End() {
    std::vector<uint8_t> r = b;
    r.push_back(0);
    r.resize(r.size() + 20, 0);
    return r;
  }
};

// Without the recover option libxml2 returns no document for text that is not well formed, so the
// null test is the whole check. Error output is silenced because the caller reports the failing
// text itself.
bool WellFormed(const std::string& text) {
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "ticket.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return false;
  xmlFreeDoc(doc);
  return true;
}

// Element names under job-template-attributes, and under each the number of
// children elements.
std::vector<std::pair<std::string, int>> Groups(const std::string& text) {
  // A text that does not parse gives an empty list, which then differs from the groups a test
  // expects.
  std::vector<std::pair<std::string, int>> r;
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "ticket.xml", nullptr, XML_PARSE_NONET);
  if (!doc) return r;
  // The line breaks and tabs between elements are parsed as text nodes, so here and in both loops
  // below only element nodes count.
  xmlNodePtr jta = xmlDocGetRootElement(doc)->children;
  while (jta && jta->type != XML_ELEMENT_NODE) jta = jta->next;
  for (xmlNodePtr g = jta ? jta->children : nullptr; g; g = g->next) {
    if (g->type != XML_ELEMENT_NODE) continue;
    int n = 0;
    for (xmlNodePtr c = g->children; c; c = c->next) n += c->type == XML_ELEMENT_NODE;
    r.push_back({reinterpret_cast<const char*>(g->name), n});
  }
  xmlFreeDoc(doc);
  return r;
}

// Gives each test a fresh description, manager and holder. The description is declared before the
// manager whose actions point to it, so it is destroyed after it. The builder is released in
// TearDown, while both still exist.
class TicketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    description.Attach(manager);
    holder.manager = &manager;
  }
  void TearDown() override { DestroyZovaTicketBuilder(holder); }

  // Only the newly added part is parsed, since text already in the output, such as "HEAD", would
  // make the whole malformed. A success that adds nothing is not parsed either, because an empty
  // text is no document.
  bool Build(const std::vector<uint8_t>& bytes, std::string& out) {
    size_t before = out.size();
    bool ok = BuildSpecialPagesTicket(holder, out, static_cast<uint32_t>(bytes.size()), bytes.data());
    if (ok && out.size() > before) {
      EXPECT_TRUE(WellFormed(out.substr(before))) << out;
    }
    return ok;
  }
  std::string Ticket(const std::vector<uint8_t>& bytes) {
    std::string out;
    EXPECT_TRUE(Build(bytes, out));
    return out;
  }

  Description description;
  NiceMock<MockDeviceModelMgr> manager;
  ZovaTicketHolder holder;
};

// Fixes every byte of one ticket, line breaks and tabs included. Colour 0 has no option, so the
// cover has no media-color; Letter (code 1) has no size keywords, so the first insert has no
// media-size. The second insert, with option 2, page 7 and tray8 1, is expected after page 0, with
// the type "interposer" and neither its size 9 nor its paper type 1 written.
TEST_F(TicketTest, FrontCoverAndTwoInsertsExactText) {
  auto bytes = Record()
                   .Cover(1, 1, 9, 0, 1, 0)
                   .Insert(1, 3, 2, 1, 5, 1, 0)
                   .Insert(2, 7, 1, 9, 0, 1, 1)
                   .End();
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "\r\n<zova version=\"1.0\" cpss-version=\"2.06\" xml:lang=\"en-US\">"
      "\r\n\t<job-template-attributes>"
      "\r\n\t\t<cover-front syntax=\"collection\">"
      "\r\n\t\t\t<cover-type syntax=\"keyword\">print-front</cover-type>"
      "\r\n\t\t\t<media-col syntax=\"collection\">"
      "\r\n\t\t\t\t<media-type syntax=\"keyword\">stationery</media-type>"
      "\r\n\t\t\t\t<media-size syntax=\"collection\">"
      "\r\n\t\t\t\t\t<x-dimension syntax=\"integer\">21000</x-dimension>"
      "\r\n\t\t\t\t\t<y-dimension syntax=\"integer\">29700</y-dimension>"
      "\r\n\t\t\t\t</media-size>"
      "\r\n\t\t\t</media-col>"
      "\r\n\t\t</cover-front>"
      "\r\n\t\t<insert-sheet syntax=\"1setOf\">"
      "\r\n\t\t\t<value syntax=\"collection\">"
      "\r\n\t\t\t\t<insert-after-page-number syntax=\"integer\">3</insert-after-page-number>"
      "\r\n\t\t\t\t<insert-count syntax=\"integer\">2</insert-count>"
      "\r\n\t\t\t\t<media-col syntax=\"collection\">"
      "\r\n\t\t\t\t\t<media-type syntax=\"keyword\">stationery</media-type>"
      "\r\n\t\t\t\t\t<media-color syntax=\"keyword\">red &amp; &lt;bright&gt;</media-color>"
      "\r\n\t\t\t\t</media-col>"
      "\r\n\t\t\t</value>"
      "\r\n\t\t\t<value syntax=\"collection\">"
      "\r\n\t\t\t\t<insert-after-page-number syntax=\"integer\">0</insert-after-page-number>"
      "\r\n\t\t\t\t<insert-count syntax=\"integer\">1</insert-count>"
      "\r\n\t\t\t\t<media-col syntax=\"collection\">"
      "\r\n\t\t\t\t\t<media-type syntax=\"name\">interposer</media-type>"
      "\r\n\t\t\t\t</media-col>"
      "\r\n\t\t\t</value>"
      "\r\n\t\t</insert-sheet>"
      "\r\n\t</job-template-attributes>"
      "\r\n</zova>";
  // The leading text shows that the ticket is appended and what the caller already had is kept.
  std::string out = "HEAD";
  ASSERT_TRUE(Build(bytes, out));
  EXPECT_EQ(out, "HEAD" + expected);
}

// The description's code maps are read by a holder's first ticket; its later
// tickets of the same manager and description give the same text without
// reading every option's code again, and another manager's are read anew.
TEST_F(TicketTest, AHoldersLaterTicketsReuseTheCodeMaps) {
  auto bytes = Record().Cover(1, 1, 9, 0, 1, 0).Insert(2, 7, 1, 9, 5, 4, 1).End();
  const std::string first = Ticket(bytes);
  ASSERT_NE(first.find("print-front"), std::string::npos);
  // The maps are made of every option's "*Value:"; the entries' own media
  // read other keywords.
  EXPECT_CALL(manager, GetOptionAttribute(::testing::An<const std::string&>(), ::testing::An<const std::string&>(),
                                          ::testing::An<const std::string&>(),
                                          ::testing::An<std::vector<std::string>&>()))
      .Times(::testing::AnyNumber());
  // gmock tries the newest expectation first, so this ban on "*Value:" has to come after the
  // general one. The general one is needed too: once a method has an expectation, a call that
  // matches none is a failure.
  EXPECT_CALL(manager, GetOptionAttribute(::testing::An<const std::string&>(), ::testing::An<const std::string&>(),
                                          std::string("*Value:"), ::testing::An<std::vector<std::string>&>()))
      .Times(0);
  EXPECT_EQ(Ticket(bytes), first);
  EXPECT_EQ(Ticket(bytes), first);
  ::testing::Mock::VerifyAndClearExpectations(&manager);
  // The ban on "*Value:" has been checked and lifted above, which lets the last ticket of this
  // test read the codes again.
  description.Attach(manager);

  Description other;
  // Same option and code as in the default set, but another text, so the ticket shows which
  // description its maps came from.
  other.Option("CoverPrintingOptions", "PrintOnFront", "1", "keyword", "front-only");
  NiceMock<MockDeviceModelMgr> otherManager;
  other.Attach(otherManager);
  holder.manager = &otherManager;
  const std::string changed = Ticket(Record().Cover(1, 1, 9, 0, 1, 0).End());
  EXPECT_NE(changed.find("front-only"), std::string::npos) << changed;
  EXPECT_EQ(changed.find("print-front"), std::string::npos) << changed;
  // The second manager dies at the end of this test body, before TearDown runs. The builder made
  // with it is released and the holder is pointed back to the fixture's manager while it still
  // exists.
  DestroyZovaTicketBuilder(holder);
  holder.manager = &manager;
  EXPECT_EQ(Ticket(bytes), first);
}

// A group closes when the kind changes and opens anew when it returns, so insert, exception,
// insert makes three groups, while two inserts in a row make one with two values. For covers the 2
// counts cover-type and media-col, the latter being written even when empty.
TEST_F(TicketTest, KindsInARowShareOneGroup) {
  using G = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(Groups(Ticket(Record().Insert(1, 1, 1, 0, 0, 0, 0).Exception(2, 3, 2, 0, 0, 0).Insert(1, 4, 1, 0, 0, 0, 0).End())),
            (G{{"insert-sheet", 1}, {"page-overrides", 1}, {"insert-sheet", 1}}));
  EXPECT_EQ(Groups(Ticket(Record().Insert(1, 1, 1, 0, 0, 0, 0).Insert(1, 2, 1, 0, 0, 0, 0).End())),
            (G{{"insert-sheet", 2}}));
  EXPECT_EQ(Groups(Ticket(Record().Cover(1, 1, 0, 0, 0, 0).Cover(2, 3, 0, 0, 0, 0).Exception(1, 1, 9, 0, 0, 0).Exception(4, 5, 1, 0, 0, 0).End())),
            (G{{"cover-front", 2}, {"cover-back", 2}, {"page-overrides", 2}}));
}

TEST_F(TicketTest, PageExceptionBody) {
  // Duplex 2 is TwoSided in "ExceptionDuplex", and the text is read from the option of that name
  // in "Duplex". The document range is expected as 1 to 1, although the record has no such field.
  std::string t = Ticket(Record().Exception(5, 9, 2, 0, 0, 0).Exception(10, 10, 7, 0, 0, 0).End());
  EXPECT_NE(t.find("\r\n\t\t<page-overrides syntax=\"1setOf\">"
                   "\r\n\t\t\t<value syntax=\"collection\">"
                   "\r\n\t\t\t\t<input-documents syntax=\"1setOf\">"
                   "\r\n\t\t\t\t\t<value syntax=\"rangeOfInteger\">"
                   "\r\n\t\t\t\t\t\t<lower-bound syntax=\"integer\">1</lower-bound>"
                   "\r\n\t\t\t\t\t\t<upper-bound syntax=\"integer\">1</upper-bound>"
                   "\r\n\t\t\t\t\t</value>"
                   "\r\n\t\t\t\t</input-documents>"
                   "\r\n\t\t\t\t<pages syntax=\"1setOf\">"
                   "\r\n\t\t\t\t\t<value syntax=\"rangeOfInteger\">"
                   "\r\n\t\t\t\t\t\t<lower-bound syntax=\"integer\">5</lower-bound>"
                   "\r\n\t\t\t\t\t\t<upper-bound syntax=\"integer\">9</upper-bound>"
                   "\r\n\t\t\t\t\t</value>"
                   "\r\n\t\t\t\t</pages>"
                   "\r\n\t\t\t\t<sides syntax=\"keyword\">two-sided-long-edge</sides>"
                   "\r\n\t\t\t\t<media-col syntax=\"collection\">"
                   "\r\n\t\t\t\t</media-col>"
                   "\r\n\t\t\t</value>"),
            std::string::npos)
      << t;
  // An unmapped duplex code only leaves out "sides".
  EXPECT_EQ(t.find("<sides", t.find("<sides") + 1), std::string::npos);
  // The exception with duplex 7 is still written; its single page is a range from 10 to 10.
  EXPECT_NE(t.find(">10</upper-bound>"), std::string::npos);
}

// Each of the three settings is tried alone, with the other feature failing to read. All tickets
// come from one holder, so the booklet state has to be read for each ticket and not kept with the
// code maps.
TEST_F(TicketTest, BookletSkipsTheBackCoverThatFollows) {
  auto bytes = Record().Cover(1, 1, 0, 0, 0, 0).Cover(2, 3, 0, 0, 0, 0).End();
  for (auto [feature, option] : {std::pair{"BookletLayout", "On"}, std::pair{"BookletFinishing", "Fold"},
                                 std::pair{"BookletFinishing", "FoldAndStaple"}}) {
    description.current.clear();
    description.current[feature] = option;
    std::string t = Ticket(bytes);
    EXPECT_NE(t.find("cover-front"), std::string::npos) << feature;
    EXPECT_EQ(t.find("cover-back"), std::string::npos) << feature;
  }
  // A back cover that comes first is kept.
  EXPECT_NE(Ticket(Record().Cover(2, 3, 0, 0, 0, 0).End()).find("cover-back"), std::string::npos);
  // The ticket just above was still made under the loop's last setting, FoldAndStaple. Here both
  // features can be read, but neither value means a booklet, so the back cover stays.
  description.current = {{"BookletLayout", "Off"}, {"BookletFinishing", "Staple"}};
  EXPECT_NE(Ticket(bytes).find("cover-back"), std::string::npos);
}

TEST_F(TicketTest, BackCoverPrintingOptionCodesAreMapped) {
  // Code 3 is only a back-cover option's code; its text comes from the
  // cover option of the same name.
  std::string t = Ticket(Record().Cover(2, 3, 0, 0, 0, 0).End());
  EXPECT_NE(t.find("<cover-type syntax=\"keyword\">print-back</cover-type>"), std::string::npos) << t;
}

TEST_F(TicketTest, MediaSizeFromCustomSizeOrTheSizesOwnValue) {
  // Giving A4 another syntax tells the two sources apart: a custom size is written as "integer", a
  // named one with its option's own syntax. Size 256 is SpecifySize, where width 2100 becomes x
  // 21000 and length 2970 becomes y 29700, ten times the record's numbers.
  description.Option("SPPaperSize", "A4", "9", "rangeOfInteger", "(21000,29700)");
  std::string custom = Ticket(Record().Cover(1, 1, 256, 0, 0, 0, 2970, 2100).End());
  EXPECT_NE(custom.find("<media-size syntax=\"collection\">"
                        "\r\n\t\t\t\t\t<x-dimension syntax=\"integer\">21000</x-dimension>"
                        "\r\n\t\t\t\t\t<y-dimension syntax=\"integer\">29700</y-dimension>"),
            std::string::npos)
      << custom;
  std::string named = Ticket(Record().Cover(1, 1, 9, 0, 0, 0).End());
  EXPECT_NE(named.find("<x-dimension syntax=\"rangeOfInteger\">21000</x-dimension>"
                       "\r\n\t\t\t\t\t<y-dimension syntax=\"rangeOfInteger\">29700</y-dimension>"),
            std::string::npos)
      << named;
  // No keywords, or a value without parentheses: no media-size.
  EXPECT_EQ(Ticket(Record().Cover(1, 1, 1, 0, 0, 0).End()).find("media-size"), std::string::npos);
  EXPECT_EQ(Ticket(Record().Cover(1, 1, 300, 0, 0, 0).End()).find("media-size"), std::string::npos);
  // A second-list paper type code is known too.
  EXPECT_NE(Ticket(Record().Cover(1, 1, 0, 0, 4, 0).End()).find(">cardstock</media-type>"), std::string::npos);
}

TEST_F(TicketTest, NoTicketAndTheCallersTextUnchanged) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> cut = Record().Cover(1, 1, 0, 0, 0, 0).End();
  // Keeps the four leading bytes and 10 of the 14 that the cover's length byte announces.
  cut.resize(4 + 10);
  const Case cases[] = {
      {"unmapped cover printing option", Record().Cover(1, 77, 0, 0, 0, 0).End()},
      {"rejected record", cut},
      {"no special page", Record().End()},
      {"1 byte", {0}},
      {"4 bytes", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::string out = "JOB";
    EXPECT_FALSE(Build(c.bytes, out)) << c.name;
    EXPECT_EQ(out, "JOB") << c.name;
  }
  std::string out = "JOB";
  // A count of 0 succeeds without any bytes, unlike the record with no special page above, which
  // fails.
  EXPECT_TRUE(BuildSpecialPagesTicket(holder, out, 0, nullptr));
  EXPECT_EQ(out, "JOB");
}

TEST_F(TicketTest, EntryCountMustMatchTheRecordCount) {
  ZovaTicketData d;
  d.manager = &manager;
  auto bytes = Record().Insert(1, 1, 1, 0, 0, 0, 0).End();
  d.recordCount = ParseSpecialPagesSummary(d.entries, bytes.data(), bytes.size());
  ASSERT_EQ(d.recordCount, 1u);
  std::string out;
  EXPECT_TRUE(WriteZovaTicket(d, out));
  EXPECT_TRUE(WellFormed(out));
  // The first write has moved through the entries. Going back to the start leaves the count, 2
  // against one entry, as the reason for the failure.
  d.entries.cursor = 0;
  d.recordCount = 2;
  out.clear();
  EXPECT_FALSE(WriteZovaTicket(d, out));
}

// The prefix goes out unescaped in front of the tag. Both the syntax attribute and the element
// text are escaped, the quote mark included in the attribute.
TEST_F(TicketTest, TextsWithoutMarkupComeOutUnchanged) {
  std::string s;
  WriteValueElement(s, "media-type", "keyword", "plain-paper", "\r\n");
  EXPECT_EQ(s, "\r\n<media-type syntax=\"keyword\">plain-paper</media-type>");
  s.clear();
  WriteValueElement(s, "media-type", "a\"b", "x<y>&z", "");
  EXPECT_EQ(s, "<media-type syntax=\"a&quot;b\">x&lt;y&gt;&amp;z</media-type>");
}

}  // namespace
}  // namespace Qvpf
