/*
 * Tests RenderEscape, the entry that takes an escape code with an input and an output buffer,
 * against a real render record. Each fixture test goes through a surface that leads to the record,
 * while device items, attributes and settings come from maps in the fixture and page output lands
 * in a memory sink. A test changes a map or the record, sends one or more escapes, then reads the
 * result code, the output buffer, the record or the parsed output operators. The application codes
 * 4210 to 4230 answer only after 4209 has switched their interface on, and drawing codes need the
 * document flag and job state bits set first. Items that the record caches must be reloaded with
 * LoadPropertyCache after a change.
 */
#include "Escapes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DeviceState.h"
#include "FaxSendList.h"
#include "JobInfo.h"
#include "ItemTableTestSupport.h"
#include "OemUni.h"
#include "RecordSnapshot.h"
#include "RenderUtil.h"
#include "model/MockDeviceModelMgr.h"
#include "output_sink.h"
#include "stand/memfault.h"
#include "stand/testing.h"
#include "storage/Scrambler.h"
#include "xl_clip.h"
#include "xl_operators.h"
#include "xl_reader.h"

namespace Rk {
namespace {

using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Return;

// Packs the words back to back without padding, so Words({2, 4}) is 8 bytes. An empty list gives
// an empty vector, which Escape passes on as a null input.
std::vector<BYTE> Words(std::initializer_list<DWORD> words) {
  std::vector<BYTE> b(words.size() * 4);
  size_t at = 0;
  for (DWORD w : words) {
    std::memcpy(&b[at], &w, 4);
    at += 4;
  }
  return b;
}
// The offset counts bytes and need not be a multiple of 4: the function description is read at 6,
// 10 and 14, which is why the value is copied out rather than read through a cast pointer. Nothing
// checks the range, so at + 4 must lie within the buffer.
DWORD Word(const void* p, size_t at = 0) {
  DWORD v;
  std::memcpy(&v, static_cast<const BYTE*>(p) + at, 4);
  return v;
}
WORD Half(const void* p, size_t at = 0) {
  WORD v;
  std::memcpy(&v, static_cast<const BYTE*>(p) + at, 2);
  return v;
}
float Float(const void* p, size_t at) {
  float v;
  std::memcpy(&v, static_cast<const BYTE*>(p) + at, 4);
  return v;
}
// {32-bit 8, 16-bit a, 16-bit b}
std::vector<BYTE> Control(WORD a, WORD b, DWORD size = 8) {
  // The vector stays 8 bytes long whatever size says. A size of 12 therefore gives a first word
  // that disagrees with the real length, which is how the -4 answers are provoked.
  std::vector<BYTE> v(8);
  std::memcpy(&v[0], &size, 4);
  std::memcpy(&v[4], &a, 2);
  std::memcpy(&v[6], &b, 2);
  return v;
}

// A render record behind a surface, over a manager whose device-data items,
// feature and option attributes and keywords come from tables.
class EscapeTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    // Serves items_ both ways: the escapes read device items from the map, and what they store can
    // be read back from it, as the copy count is from item 12.
    Rk::Test::ServeItemsFromTable(mock_, items_, true);
    ON_CALL(mock_, GetFeatureAttribute(::testing::An<const std::string&>(), ::testing::An<const std::string&>(),
                                       ::testing::An<std::vector<std::string>&>()))
        .WillByDefault(
            Invoke([this](const std::string& feature, const std::string& keyword, std::vector<std::string>& values) {
              // The key is the feature and the keyword joined without a separator, so a test sets
              // both in one string such as "Copies*MaxValue:". A key that is not in the map
              // answers E_FAIL, as a device without that attribute would.
              auto it = featureAttributes_.find(feature + keyword);
              if (it == featureAttributes_.end()) return E_FAIL;
              values = {it->second};
              return S_OK;
            }));
    ON_CALL(mock_, GetOptionAttribute(::testing::An<const std::string&>(), ::testing::An<const std::string&>(),
                                      ::testing::An<const std::string&>(), ::testing::An<std::vector<std::string>&>()))
        .WillByDefault(Invoke([this](const std::string&, const std::string& option, const std::string&,
                                     std::vector<std::string>& values) {
          // Only the option is looked up; the feature and the keyword asked for are ignored. An
          // entry for "JOAU" thus answers any attribute of that option.
          auto it = maxLengths_.find(option);
          if (it == maxLengths_.end()) return E_FAIL;
          values = {it->second};
          return S_OK;
        }));
    ON_CALL(mock_, GetGlobalAttribute(::testing::An<const std::string&>(), ::testing::An<std::string&>()))
        .WillByDefault(Invoke([this](const std::string& keyword, std::string& value) {
          auto it = keywords_.find(keyword);
          if (it == keywords_.end()) return E_FAIL;
          value = it->second;
          return S_OK;
        }));
    ON_CALL(mock_, GetValue(::testing::An<const std::string&>(), ::testing::An<std::string&>()))
        .WillByDefault(Invoke([this](const std::string& feature, std::string& value) {
          auto it = settings_.find(feature);
          if (it == settings_.end()) return E_FAIL;
          value = it->second;
          return S_OK;
        }));
    pdev_ = NewRenderPdev();
    ASSERT_NE(pdev_, nullptr);
    pdev_->properties.manager = &mock_;
    pdev_->properties.deviceKind = 2;
    pdev_->properties.escapeVersion = 0x2010000;
    // The block comes zeroed from the record's own heap and has the full kJobDataBlockSize, the
    // size that 0x500B writes and 0x500C reads back.
    pdev_->jobData = static_cast<BYTE*>(HeapAlloc(pdev_->heap, HEAP_ZERO_MEMORY, kJobDataBlockSize));
    // With item 1333 at 0 and item 1358 at 1 the copy count and pass-through escapes are on. Tests
    // that want them off change these two and reload the property cache.
    items_[20] = 600;
    items_[1333] = 0;
    items_[1358] = 1;
    // The feature set the escape table accepts for the account texts.
    settings_["pfsst_FeatureSet"] = "QV";
    settings_["PDLKind"] = "PS";
    // Builds the chain an escape follows to the record: the surface's dhpdev points to the DEVOBJ,
    // its pdevOEM to object_, and that to pdev_. Clearing object_.pdev later is how tests stand
    // for a surface without a record.
    object_.pdev = pdev_;
    devobj_.pdevOEM = &object_;
    surface_.dhpdev = reinterpret_cast<DHPDEV>(&devobj_);
    // The fixture owns the sink and the record only borrows the pointer. The sink outlives the
    // record because TearDown frees the record before the fixture's members are destroyed.
    sink_ = std::make_unique<Qvpf::MemorySink>();
    pdev_->pdl.sink = sink_.get();
  }
  void TearDown() override {
    // Cleared before the record is freed, so that object_, which lives until the fixture is
    // destroyed, does not keep a pointer to freed memory.
    object_.pdev = nullptr;
    FreeRenderPdev(pdev_);
    Stand::MachineTest::TearDown();
  }
  LONG Escape(ULONG code, const std::vector<BYTE>& in, ULONG outSize = 0, void* out = nullptr) {
    // An empty vector becomes a null pointer with size 0, so {} means no input at all, while {0}
    // means one zero byte. The tests rely on that difference.
    return RenderEscape(&surface_, code, ULONG(in.size()), in.empty() ? nullptr : in.data(), outSize, out);
  }
  LONG Query(WORD code) {
    // Escape 8 takes the code it is asked about as a 16-bit input; the answer is its return value,
    // not something written to a buffer.
    std::vector<BYTE> in(2);
    std::memcpy(in.data(), &code, 2);
    return Escape(8, in);
  }
  // Sub-code 1 of 4209 switches the application interface on. The ASSERT inside a helper only
  // leaves the helper, so on failure the calling test is marked as failed but still runs on.
  void InterfaceOn() { ASSERT_EQ(Escape(4209, Control(1, 0)), 1); }
  // A4 with 4.2 mm margins all round.
  static void A4WithMargins(PaperRecord& p) {
    // The right and bottom members are edges, not sizes: 2100 - 42 puts the right edge at 205.8
    // mm. They are derived from width and length, which must be set first.
    p.width = TenthMmToPaperUnits(2100);
    p.length = TenthMmToPaperUnits(2970);
    p.left = p.top = TenthMmToPaperUnits(42);
    p.right = p.width - TenthMmToPaperUnits(42);
    p.bottom = p.length - TenthMmToPaperUnits(42);
  }
  // Points into the live record, so it shows what the last escape stored and must not be kept
  // beyond the record.
  const BYTE* Account() const { return pdev_->optionsAndAccount.account; }
  std::string AccountText(DWORD at) const { return reinterpret_cast<const char*>(Account() + at); }

  NiceMock<Qvpf::MockDeviceModelMgr> mock_;
  // Some items are read through the record's property cache and some directly. The tests reload
  // the cache after changing 6, 1333 or 1358, whereas changes to 16, 295 or 321 take effect at
  // once.
  std::map<WORD, LONG> items_;
  std::map<std::string, std::string> featureAttributes_, maxLengths_, keywords_, settings_;
  RenderPdev* pdev_ = nullptr;
  COemPdev object_;
  DEVOBJ devobj_{};
  SURFOBJ surface_{};
  std::unique_ptr<Qvpf::MemorySink> sink_;
};

// ---- QUERYESCSUPPORT -------------------------------------------------------

TEST_F(EscapeTest, QuerySupportAnswersBySwitch) {
  // The answer is more than yes or no: code 20 returns 4209, the first application code, and code
  // 17 returns 999.
  EXPECT_EQ(Query(20), 4209);
  EXPECT_EQ(Query(17), 999);
  EXPECT_EQ(Query(19), 1);
  EXPECT_EQ(Query(4209), 1);
  // The interface is still off here, so these codes answer 0. The same codes answer 1 below, once
  // InterfaceOn has run, while 4213 stays at 0.
  for (WORD code : {4210, 4211, 4212, 4216, 4224, 4227, 4230}) EXPECT_EQ(Query(code), 0) << code;
  for (WORD code : {4213, 4215, 4231}) EXPECT_EQ(Query(code), 0) << code;
  for (WORD code : {0x5001, 0x5002, 0x5003, 0x5004, 0x5005, 0x5006, 0x5007, 0x5008, 0x5009, 0x500A, 0x500B, 0x500C,
                    0x500D, 0x5010, 0x5020, 0x5021, 0x5023, 0x5024, 0x5025, 0x5028, 0x5029, 0x502A, 0x502B, 0x502C,
                    0x502D, 0x502E, 0x502F, 0x5030, 0x5031, 0x5032, 0x5033, 0x5034, 0x5040, 0x5041, 0x5042, 0x5043,
                    0x5044, 0x5100})
    EXPECT_EQ(Query(code), 1) << std::hex << code;
  // These values lie in the gaps and just beyond the ends of the private ranges, so a check by
  // range instead of by code would fail here.
  for (WORD code : {0x5000, 0x500E, 0x5011, 0x5022, 0x5026, 0x5045, 0x5101}) EXPECT_EQ(Query(code), 0) << code;
  InterfaceOn();
  for (WORD code : {4210, 4211, 4212, 4216, 4224, 4225, 4226, 4227, 4228, 4229, 4230}) EXPECT_EQ(Query(code), 1);
  EXPECT_EQ(Query(4213), 0);
  // A null input, and a query without a record.
  EXPECT_EQ(RenderEscape(&surface_, 8, 2, nullptr, 0, nullptr), -1);
  // The two bytes are 0x0014 in little-endian order, which is code 20. Without a surface even that
  // query fails with -1, whereas a surface that merely has no record still answers 4209.
  EXPECT_EQ(RenderEscape(nullptr, 8, 2, "\x14\x00", 0, nullptr), -1);
  object_.pdev = nullptr;
  // Only the application codes depend on the record, since it holds the interface switch: 4210
  // turns to -1, while code 20 and the private 0x5033 keep their answers.
  EXPECT_EQ(Query(20), 4209);
  EXPECT_EQ(Query(4210), -1);
  EXPECT_EQ(Query(0x5033), 1);
}

TEST_F(EscapeTest, QuerySupportFollowsProperties1333And1358) {
  // Both items are flipped together here. The copy count and pass-through tests further down tie
  // item 1333 to code 17 and item 1358 to code 19.
  items_[1333] = 1;
  items_[1358] = 0;
  LoadPropertyCache(&pdev_->properties, false);
  EXPECT_EQ(Query(17), 0);
  EXPECT_EQ(Query(19), 0);
}

TEST_F(EscapeTest, EveryOtherCodeNeedsATaggedRecord) {
  object_.pdev = nullptr;
  // Cleared first, so that the error code read after the call must come from the call. The
  // temporary string used as output lives until the end of that statement, long enough for the
  // escape to write to it.
  SetLastError(0);
  EXPECT_EQ(Escape(20, {1}, 5, std::string(5, 'x').data()), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  object_.pdev = pdev_;
  // A record is recognised by its tail tag, not just by a pointer that is not null. With the tag
  // cleared, 0x5020 answers 0, although it needs neither input nor output.
  pdev_->tailTag = 0;
  EXPECT_EQ(Escape(0x5020, {}), 0);
  // The tag goes back first, so that the 0 below is due to the unknown code and not to a refused
  // record.
  pdev_->tailTag = kRenderTag;
  EXPECT_EQ(Escape(0x4000, {}), 0) << "unknown code";
}

// ---- Public escapes --------------------------------------------------------

TEST_F(EscapeTest, GetTechnologyNeedsFiveBytes) {
  char out[8] = "xxxxxxx";
  EXPECT_EQ(Escape(20, {0}, 5, out), 1);
  // Five bytes are compared, so the closing NUL counts: four characters and the terminator are why
  // an output of 4 is refused and left untouched.
  EXPECT_EQ(std::memcmp(out, "PCL6\0", 5), 0);
  char shortOut[4] = {'x', 'x', 'x', 'x'};
  SetLastError(0);
  EXPECT_EQ(Escape(20, {0}, 4, shortOut), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(shortOut[0], 'x');
  EXPECT_EQ(Escape(20, {}, 5, out), 0) << "no input";
}

TEST_F(EscapeTest, SetCopyCountWithinTheMaximum) {
  // The maximum is an attribute given as text. With 999, a request for 250 passes unchanged and
  // 5000 is cut to 999; the output word returns the count really set.
  featureAttributes_["Copies*MaxValue:"] = "999";
  // Differs from the expected results, so an escape that merely handed back the record's count
  // would be noticed.
  pdev_->copyCount = 3;
  DWORD out = 0;
  EXPECT_EQ(Escape(17, Words({250}), 4, &out), 1);
  EXPECT_EQ(out, 250u);
  EXPECT_EQ(items_[12], 250);
  EXPECT_EQ(Escape(17, Words({5000}), 4, &out), 1);
  EXPECT_EQ(out, 999u);
  EXPECT_EQ(Escape(17, Words({0}), 4, &out), 1);
  EXPECT_EQ(out, 1u);
  EXPECT_EQ(items_[12], 1);
  // DWORD(-7) is 4294967289 when read without a sign, which would be cut to 999. The answer of 1
  // shows that the request is taken as a signed number.
  EXPECT_EQ(Escape(17, Words({DWORD(-7)}), 4, &out), 1);
  EXPECT_EQ(out, 1u) << "below 1 sets 1";
  featureAttributes_.clear();
  items_[12] = 1;
  // Without a maximum the request is not applied: the output is the record's count of 4 and item
  // 12 keeps the 1 put there just above.
  pdev_->copyCount = 4;
  EXPECT_EQ(Escape(17, Words({250}), 4, &out), 1);
  EXPECT_EQ(out, 4u) << "without a maximum the count stays";
  EXPECT_EQ(items_[12], 1);
  items_[1333] = 1;
  LoadPropertyCache(&pdev_->properties, false);
  EXPECT_EQ(Escape(17, Words({250}), 4, &out), -1);
}

TEST_F(EscapeTest, PassThroughGoesOutWithItsOperator) {
  // The first two bytes are the length, 3 in little-endian order, and the data follows. The escape
  // returns that count on success.
  const std::vector<BYTE> data = {3, 0, 'A', 'B', 'C'};
  EXPECT_EQ(Escape(19, data), -1) << "no page and none can be opened (no document)";
  EXPECT_TRUE(sink_->Take().empty());
  pdev_->flags |= kPdevDocumentStarted;
  // Pass-through data needs an open page. These bits make the record look as if stream, sheet and
  // logical page were already open, so no page opening operators come before the data.
  pdev_->jobState = kJobStreamStarted | kJobOutputBegun | kJobSheetOpen | kJobLogicalPageOpen;
  EXPECT_EQ(Escape(19, {1}), -1) << "one byte";
  EXPECT_EQ(Escape(19, data), 3);
  const std::vector<uint8_t> bytes = sink_->Take();
  // The 16-bit length of the input goes out as a 32-bit one, 3, 0, 0, 0, after the operator's two
  // leading bytes; the data follows unchanged.
  const std::vector<uint8_t> expected = {0xBF, 0xFA, 3, 0, 0, 0, 'A', 'B', 'C'};
  EXPECT_EQ(bytes, expected);
  Qvpf::Testing::XlStream st = Qvpf::Testing::ReadXlFragment(bytes);
  ASSERT_TRUE(st.ok) << st.error;
  ASSERT_EQ(st.operators.size(), 1u);
  EXPECT_EQ(st.operators[0].code, Qvpf::kOpPassThrough);
  // Switched off, the escape answers 0 for not supported, which differs from the -1 it gives for a
  // failure such as the missing page above.
  items_[1358] = 0;
  LoadPropertyCache(&pdev_->properties, false);
  EXPECT_EQ(Escape(19, data), 0);
}

// ---- Application interface -------------------------------------------------

TEST_F(EscapeTest, InterfaceControlSubCodes) {
  DWORD out = 0;
  EXPECT_EQ(Escape(4209, Control(25989, 0), 4, &out), 1);
  EXPECT_EQ(out, DWORD('Q' << 24 | 'V' << 16 | 'P' << 8 | 'E'));
  // Each refusal has its own code: -2 for an unknown sub-code, -4 for a first word other than 8,
  // even with a valid sub-code, and -1 for a missing output buffer.
  EXPECT_EQ(Escape(4209, Control(7, 0)), -2);
  EXPECT_EQ(Escape(4209, Control(1, 0, 12)), -4);
  EXPECT_EQ(Escape(4209, Control(1, 0)), 1);
  EXPECT_EQ(DWORD(pdev_->optionsAndAccount.options.extendedInterface), 1u);
  EXPECT_EQ(Escape(4209, Control(2, 0)), 1);
  EXPECT_EQ(DWORD(pdev_->optionsAndAccount.options.extendedInterface), 0u);
  EXPECT_EQ(Escape(4209, Control(25989, 0)), -1) << "output missing";
}

TEST_F(EscapeTest, InterfaceDescribesAFunction) {
  BYTE out[18] = {};
  DWORD size = 18;
  // The caller states the size in the first word of the output buffer. It must be 18, and the
  // buffer itself must also be 18 bytes long.
  std::memcpy(out, &size, 4);
  ASSERT_EQ(Escape(4209, Control(3, 4356), sizeof out, out), 1);
  EXPECT_EQ(Half(out, 4), 4212);
  // 0x31F without the bits of 0xC is 0x313. Those two bits are left out while the extension flag
  // is off.
  EXPECT_EQ(Word(out, 6), 0x31Fu & ~DWORD(0xC)) << "the extension flag is off";
  EXPECT_EQ(Word(out, 10), 0x8Bu);
  EXPECT_EQ(Word(out, 14), 0u);
  EXPECT_EQ(Escape(4209, Control(3, 4361), sizeof out, out), -3) << "no such function";
  // The first word says 18 but the buffer is shorter: refused, nothing written.
  BYTE small[10] = {};
  // The first word is right and only the real length of 10 is wrong. The zero at offset 4
  // afterwards shows that the size is checked before anything is written.
  std::memcpy(small, &size, 4);
  EXPECT_EQ(Escape(4209, Control(3, 4356), sizeof small, small), -4);
  EXPECT_EQ(Half(small, 4), 0);
  BYTE big[32] = {};
  EXPECT_EQ(Escape(4209, Control(3, 4356), sizeof big, big), -4) << "neither word nor size is 18";
  EXPECT_EQ(Escape(4209, Control(3, 4356)), -1);
}

TEST_F(EscapeTest, ApplicationCodesNeedTheInterface) {
  // The bytes 0x01, 0x12 are 0x1201, which is 4609, a valid job control code. The 0 is therefore
  // due to the interface being off and not to the input.
  EXPECT_EQ(Escape(4211, {0x01, 0x12}), 0);
  EXPECT_EQ(Escape(4224, {'a', 0}), 0);
  InterfaceOn();
  EXPECT_EQ(Escape(4224, {'a', 0}), 1);
  // The interface is on and the same text was accepted just above; the version alone turns the
  // answer to 0.
  pdev_->properties.escapeVersion = 0x3000000;  // outside the table's versions
  EXPECT_EQ(Escape(4224, {'a', 0}), 0);
}

// Makes the two-byte input that 4211 takes as its code and that several private escapes take as a
// selector of 0 or 1.
std::vector<BYTE> Code16(WORD code) {
  std::vector<BYTE> v(2);
  std::memcpy(v.data(), &code, 2);
  return v;
}

TEST_F(EscapeTest, JobControlCodes) {
  InterfaceOn();
  // 4608 and 4614 lie just outside the accepted codes 4609 to 4613, so both ends of the range are
  // checked.
  EXPECT_EQ(Escape(4211, Code16(4608)), -3);
  EXPECT_EQ(Escape(4211, Code16(4614)), -3);
  // A mode code is valid only once 4609 has switched job control on, so the same 4611 gives -6
  // here and 1 in the loop below.
  EXPECT_EQ(Escape(4211, Code16(4611)), -6) << "without job control";
  EXPECT_EQ(Escape(4211, Code16(4609)), 1);
  EXPECT_EQ(DWORD(pdev_->optionsAndAccount.options.jobControl), 1u);
  EXPECT_EQ(SHORT(pdev_->optionsAndAccount.options.overrides[kJobControlMode]), 0);
  const struct {
    WORD code;
    SHORT mode;
  } modes[] = {{4611, 1}, {4612, 2}, {4613, 0}};
  for (const auto& m : modes) {
    EXPECT_EQ(Escape(4211, Code16(m.code)), 1);
    EXPECT_EQ(SHORT(pdev_->optionsAndAccount.options.overrides[kJobControlMode]), m.mode);
  }
  // Once the document has started, job control can no longer be switched on or off, but its mode
  // may still change: 4612 is accepted.
  pdev_->flags |= kPdevDocumentStarted;
  EXPECT_EQ(Escape(4211, Code16(4609)), -6) << "after StartDoc";
  EXPECT_EQ(Escape(4211, Code16(4610)), -6);
  EXPECT_EQ(Escape(4211, Code16(4612)), 1);
}

TEST_F(EscapeTest, JobSettingItems) {
  InterfaceOn();
  WORD out = 0;
  // Points into the record, so after each escape it shows the current overrides without being read
  // again.
  SHORT* ov = pdev_->optionsAndAccount.options.overrides;
  // The answer is 4880 plus the item's value: 2 gives 4882. A value of 5 has no code of its own
  // and gives -1.
  items_[16] = 2;
  EXPECT_EQ(Escape(4212, Control(4865, 0), 2, &out), 1);
  EXPECT_EQ(out, 4882);
  items_[16] = 5;
  EXPECT_EQ(Escape(4212, Control(4865, 0), 2, &out), -1);
  EXPECT_EQ(Escape(4212, Control(4865, 0)), -4) << "a query without output";
  EXPECT_EQ(Escape(4212, Control(4865, 0, 12), 2, &out), -4);
  // Item 4866: the duplex override.
  const struct {
    WORD value;
    DWORD mask;
    LONG result;
    SHORT override;
  } duplex[] = {{4881, 0, 1, 1},      {4882, 0, -6, 1},      {4882, 0x1000, 1, 2}, {4883, 0x1000, 1, 3},
                {4883, 0x0FFF, -6, 3}, {4884, 0, 1, -1},     {4885, 0x1000, -5, -1}};
  // The rows run in order, so a refused row expects the override left by the row before. Values
  // 4882 and 4883 need bit 0x1000 of item 6: 0x0FFF has all the lower bits and still gives -6.
  // 4884 removes the override by storing -1, and 4885 is no valid value.
  for (const auto& d : duplex) {
    items_[6] = LONG(d.mask);
    LoadPropertyCache(&pdev_->properties, false);
    EXPECT_EQ(Escape(4212, Control(4866, d.value)), d.result) << d.value << " mask " << d.mask;
    EXPECT_EQ(ov[kOverrideDuplex], d.override) << d.value;
  }
  // Item 4867: pages per sheet.
  items_[321] = 0;
  // With item 321 at 0 the answer is item 295 itself, provided it is a valid number of pages: 4
  // passes and 3 fails. With item 321 at 1 the answer is 0, although item 295 still holds the
  // invalid 3.
  items_[295] = 4;
  EXPECT_EQ(Escape(4212, Control(4867, 0), 2, &out), 1);
  EXPECT_EQ(out, 4);
  items_[295] = 3;
  EXPECT_EQ(Escape(4212, Control(4867, 0), 2, &out), -1);
  items_[321] = 1;
  EXPECT_EQ(Escape(4212, Control(4867, 0), 2, &out), 1);
  EXPECT_EQ(out, 0);
  // Item 4868: N-up overrides.
  EXPECT_EQ(Escape(4212, Control(4868, 2)), 1);
  // One request sets several overrides at once. For 2 pages the order is 1; for 16 it becomes 3
  // and for 1 it goes back to 0. A -1 marks a property that the override leaves alone.
  EXPECT_EQ(ov[kOverrideNup], 2);
  EXPECT_EQ(ov[kOverridePageOrder], 1);
  EXPECT_EQ(ov[kOverrideNupOrientation], 1);
  EXPECT_EQ(ov[kOverride321], -1);
  EXPECT_EQ(ov[kOverride296], 0);
  EXPECT_EQ(Escape(4212, Control(4868, 16)), 1);
  EXPECT_EQ(ov[kOverridePageOrder], 3);
  EXPECT_EQ(Escape(4212, Control(4868, 1)), 1);
  EXPECT_EQ(ov[kOverridePageOrder], 0);
  // 3 is not an accepted number of pages. 0 is accepted and puts the five overrides back to -1, as
  // the loop below checks.
  EXPECT_EQ(Escape(4212, Control(4868, 3)), -5);
  EXPECT_EQ(Escape(4212, Control(4868, 0)), 1);
  for (int i : {kOverrideNup, kOverridePageOrder, kOverrideNupOrientation, kOverride321, kOverride296})
    EXPECT_EQ(ov[i], -1) << i;
  // A device that marks the feature "NotChange" refuses the request with -5 and no override is
  // stored, although the same request for 2 pages succeeded above.
  featureAttributes_["MultipleUp*CustomizeFlag:"] = "NotChange";
  EXPECT_EQ(Escape(4212, Control(4868, 2)), -5);
  EXPECT_EQ(ov[kOverrideNup], -1);
  EXPECT_EQ(Escape(4212, Control(4869, 0)), -3);
}

TEST_F(EscapeTest, DataBlockBByApplication) {
  InterfaceOn();
  // The input is a length word and then that many bytes, 10 bytes here. The length does not
  // include the word itself.
  std::vector<BYTE> in = Words({6});
  in.insert(in.end(), {1, 2, 3, 4, 5, 6});
  ASSERT_EQ(Escape(4216, in), 1);
  ASSERT_EQ(pdev_->dataBlockBLength, 6u);
  BYTE* first = pdev_->dataBlockB;
  EXPECT_EQ(std::memcmp(first, in.data() + 4, 6), 0);
  // Index 9 is the last data byte, four bytes of length plus index 5 of the data.
  in[9] = 9;
  ASSERT_EQ(Escape(4216, in), 1);
  EXPECT_EQ(pdev_->dataBlockB, first) << "the same length is overwritten in place";
  EXPECT_EQ(pdev_->dataBlockB[5], 9);
  std::vector<BYTE> tiny = Words({2});
  tiny.insert(tiny.end(), {1, 2});
  // A two-byte block is refused, and the refusal also drops the block held so far: pointer and
  // length are both cleared.
  EXPECT_EQ(Escape(4216, tiny), -1);
  EXPECT_EQ(pdev_->dataBlockB, nullptr);
  EXPECT_EQ(pdev_->dataBlockBLength, 0u);
  std::vector<BYTE> past = Words({100});
  past.insert(past.end(), {1, 2, 3, 4});
  EXPECT_EQ(Escape(4216, past), -1) << "the length must fit the input";
  // This length gives -4, unlike the 100 above, which merely goes beyond the input and gives -1.
  EXPECT_EQ(Escape(4216, Words({0xFFFD})), -4);
}

TEST_F(EscapeTest, AccountTextsAndTheirFieldSizes) {
  InterfaceOn();
  const std::string hundred(100, 'n');
  std::vector<BYTE> name(hundred.begin(), hundred.end());
  name.push_back(0);
  // A maximum from the device counts characters, so 64 keeps 64 of them. The default field of 33
  // includes the NUL and keeps 32.
  maxLengths_["JOAU"] = "64";
  ASSERT_EQ(Escape(4224, name), 1);
  EXPECT_EQ(AccountText(kAccountUserNameAt), std::string(64, 'n'));
  // The first 16-bit word of the account block holds one bit for each field that has been set.
  EXPECT_EQ(Half(Account()) & kAccountUserName, kAccountUserName);
  maxLengths_.clear();
  ASSERT_EQ(Escape(4224, name), 1);
  EXPECT_EQ(AccountText(kAccountUserNameAt).size(), 32u) << "default 33";
  EXPECT_EQ(Escape(4224, {0}), -1) << "an empty name";
  // Without a NUL the text ends with the input.
  ASSERT_EQ(Escape(4225, {'d', 'e', 'p'}), 1);
  EXPECT_EQ(AccountText(kAccountDepartmentAt), "dep");
  const struct {
    ULONG code;
    const char* type;
    DWORD at;
    size_t length;
    WORD bit;
  } sized[] = {{4227, "Printer", kAccountIdAt, 8, kAccountId},
               {4227, "MFP", kAccountIdAt, 24, kAccountId},
               {4230, "Printer", kAccountNameAt, 12, kAccountName},
               {4230, "MFP", kAccountNameAt, 64, kAccountName},
               {4229, "Printer", kAccountLongUserNameAt, 255, kAccountLongUserName}};
  // 300 characters are more than the longest field in the table, 255, so every row is cut by its
  // own limit.
  const std::string longText(300, 'a');
  std::vector<BYTE> text(longText.begin(), longText.end());
  text.push_back(0);
  // The limit depends on the device type as well as on the code: 4227 keeps 8 characters on a
  // printer and 24 on an MFP. The lengths are those of the stored text, without its NUL.
  for (const auto& s : sized) {
    settings_["pfsst_DeviceType"] = s.type;
    ASSERT_EQ(Escape(s.code, text), 1) << s.code;
    EXPECT_EQ(AccountText(s.at).size(), s.length) << s.code << " " << s.type;
    EXPECT_EQ(Half(Account()) & s.bit, s.bit);
  }
  // The last row left the device type at "Printer", for which 4230 would keep 12 characters. The
  // device's own maximum of 100 takes its place.
  maxLengths_["ACNA"] = "100";
  ASSERT_EQ(Escape(4230, text), 1);
  EXPECT_EQ(AccountText(kAccountNameAt).size(), 100u);
}

TEST_F(EscapeTest, PasswordsAreStoredScrambled) {
  InterfaceOn();
  const std::string clear = "secret-password-long";
  std::vector<BYTE> in(clear.begin(), clear.end());
  in.push_back(0);
  ASSERT_EQ(Escape(4226, in), 1);
  // Only the first 12 characters, "secret-passw", are scrambled, and the result is then cut to 16
  // characters. The expected text is built in that same order, because cutting before or after
  // scrambling does not give the same result.
  std::string stored = Qvpf::ScramblePassword(clear.substr(0, 12));
  if (stored.size() > 16) stored.resize(16);
  EXPECT_EQ(AccountText(kAccountOwnerPasswordAt), stored);
  EXPECT_EQ(Half(Account()) & kAccountOwnerPassword, kAccountOwnerPassword);
  ASSERT_EQ(Escape(4228, in), 1);
  EXPECT_EQ(AccountText(kAccountPasswordAt), stored);
  // The cut to 16 may lose the end of the scrambled text, so the original is compared only as far
  // as the stored form can be unscrambled.
  EXPECT_EQ(Qvpf::UnscramblePassword(stored), clear.substr(0, 12).substr(0, Qvpf::UnscramblePassword(stored).size()));
}

// Without the buffer the stored form is made in, the escape fails and the
// field keeps what it held.
TEST_F(EscapeTest, APasswordThatCannotBeScrambledIsRefused) {
  InterfaceOn();
  const std::string first = "first-pass";
  std::vector<BYTE> in(first.begin(), first.end());
  in.push_back(0);
  for (ULONG code : {4226u, 4228u}) {
    ASSERT_EQ(Escape(code, in), 1) << code;
    // Each of the two codes has a field of its own in the account block, so each is checked at its
    // own offset.
    const DWORD at = code == 4226 ? kAccountOwnerPasswordAt : kAccountPasswordAt;
    const std::string before = AccountText(at);
    EXPECT_EQ(before, Qvpf::ScramblePassword(first));
    const std::vector<BYTE> other = {'o', 't', 'h', 'e', 'r', 0};
    // The failure is used up by the one call that follows: the same input is accepted directly
    // afterwards without resetting anything. The text compared in between shows that the field is
    // written only after scrambling has succeeded.
    Stand::FailAllocations(Stand::AllocKind::Global, 0, 1);
    EXPECT_EQ(Escape(code, other), -1) << code;
    EXPECT_EQ(AccountText(at), before) << code;
    EXPECT_EQ(Escape(code, other), 1) << code;
    EXPECT_EQ(AccountText(at), Qvpf::ScramblePassword("other")) << code;
  }
}

TEST_F(EscapeTest, ExtendedSettingsAppliedAtJobSetUp) {
  // Known starting values, so that the saved copies can be told from the values the overrides put
  // in their place.
  items_[16] = 1, items_[295] = 1, items_[264] = 0, items_[294] = 0, items_[321] = 0, items_[296] = 1;
  items_[270] = 1;
  InterfaceOn();
  ASSERT_EQ(Escape(4211, Code16(4609)), 1);
  // Kind 1 is the monochrome device, for which the job control switched on above must have no
  // effect on item 270.
  pdev_->properties.deviceKind = 1;
  // Bit 0x1000 must be set for the duplex value 4883 to be accepted below.
  items_[6] = 0x1000;
  LoadPropertyCache(&pdev_->properties, false);
  ASSERT_EQ(Escape(4212, Control(4866, 4883)), 1);
  ASSERT_EQ(Escape(4212, Control(4868, 4)), 1);
  ASSERT_EQ(ApplyExtendedApiSettings(pdev_), 0);
  const JobOptions& o = pdev_->optionsAndAccount.options;
  EXPECT_EQ(DWORD(o.applied), 1u);
  // These are the values from before the overrides were applied. The last slot belongs to item
  // 270, which is saved even though this device leaves it unchanged.
  const SHORT saved[7] = {1, 0, 0, 0, 1, 1, 1};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(SHORT(o.saved[i]), saved[i]) << i;
  // 4883 arrives as 3 in item 16. The request for 4 pages shows up in items 295, 264, 294 and 296.
  EXPECT_EQ(items_[16], 3);
  EXPECT_EQ(items_[295], 4);
  EXPECT_EQ(items_[264], 3);
  EXPECT_EQ(items_[294], 1);
  EXPECT_EQ(items_[321], 0) << "override -1 leaves it";
  EXPECT_EQ(items_[296], 0);
  // Job control needs function 4355, which a monochrome device lacks.
  EXPECT_EQ(items_[270], 1);
}

TEST_F(EscapeTest, NotChangeKeepsTheLayoutProperties) {
  items_[295] = 1, items_[264] = 0, items_[294] = 0;
  InterfaceOn();
  ASSERT_EQ(Escape(4212, Control(4868, 2)), 1);
  // Set only after the request was accepted, so the overrides are already stored and it is the
  // applying step that has to respect "NotChange".
  featureAttributes_["ImageOrder*CustomizeFlag:"] = "NotChange";
  featureAttributes_["NupOrientation*CustomizeFlag:"] = "NotChange";
  ASSERT_EQ(ApplyExtendedApiSettings(pdev_), 0);
  // The number of pages is not marked and still changes from 1 to 2; only the page order and the
  // orientation keep their values.
  EXPECT_EQ(items_[295], 2);
  EXPECT_EQ(items_[264], 0);
  EXPECT_EQ(items_[294], 0);
  EXPECT_FALSE(IsCustomizableSetting(pdev_, 16));
  // Switching the interface off lifts the restriction: both settings can be customized again, item
  // 264 too, although its feature is still marked "NotChange".
  ASSERT_EQ(Escape(4209, Control(2, 0)), 1);
  EXPECT_TRUE(IsCustomizableSetting(pdev_, 16));
  EXPECT_TRUE(IsCustomizableSetting(pdev_, 264));
}

TEST_F(EscapeTest, JobControlClearsItem270OnAColourDevice) {
  pdev_->properties.deviceKind = 2;
  items_[270] = 1;
  items_[5202] = 0;
  pdev_->properties.escapeVersion = 0x2010000;
  InterfaceOn();
  ASSERT_EQ(Escape(4211, Code16(4609)), 1);
  ASSERT_EQ(ApplyExtendedApiSettings(pdev_), 0);
  // The old value of 1 is saved before the item is cleared. On the monochrome device above, the
  // same job control left the item at 1.
  EXPECT_EQ(SHORT(pdev_->optionsAndAccount.options.saved[6]), 1);
  EXPECT_EQ(items_[270], 0);
}

// ---- JPEG transfers --------------------------------------------------------

TEST_F(EscapeTest, TransferIdsOfPieces) {
  // The arguments are the total size, the offset and length of the piece, and the id. A first
  // piece has offset 0 and id 0 and gets a new id; 0 as a result means refusal.
  const WORD id = NextImageTransfer(pdev_, 3000, 0, 1000, 0);
  ASSERT_NE(id, 0);
  EXPECT_EQ(NextImageTransfer(pdev_, 3000, 1000, 1000, id), id);
  // 2000 + 1000 reaches the total of 3000, so this piece still gets its id back but ends the
  // transfer, and a further piece with the same id is refused.
  EXPECT_EQ(NextImageTransfer(pdev_, 3000, 2000, 1000, id), id);
  EXPECT_EQ(WORD(pdev_->optionsAndAccount.options.currentTransfer), 0) << "ended";
  EXPECT_EQ(NextImageTransfer(pdev_, 3000, 1000, 1000, id), 0) << "none running";
  const WORD next = NextImageTransfer(pdev_, 3000, 0, 1000, 0);
  EXPECT_EQ(next, id + 1);
  EXPECT_EQ(NextImageTransfer(pdev_, 3000, 1500, 1000, next), 0) << "wrong offset";
  // 1000 + 2500 is 3500, more than the total of 3000.
  EXPECT_EQ(NextImageTransfer(pdev_, 3000, 1000, 2500, next), 0) << "past the total";
  // Ids run from 1 to 0x3FFF. After the highest one the counter goes back to 1 and not to 0,
  // because 0 means failure.
  pdev_->optionsAndAccount.options.transferCounter = 0x3FFF;
  EXPECT_EQ(NextImageTransfer(pdev_, 10, 0, 5, 0), 1) << "restarts at 1";
  EXPECT_EQ(NextImageTransfer(pdev_, 10, 5, 5, 7), 0) << "another id abandons it";
  EXPECT_EQ(WORD(pdev_->optionsAndAccount.options.currentTransfer), 0);
}

// An image block: header, image record (ROP3 at 28), bitmap header, bytes.
std::vector<BYTE> ImageBlock(DWORD offset, DWORD total, WORD length, DWORD id, BYTE rop = 0xCC) {
  // The header takes 28 bytes, the image record 32 and the bitmap header 20, so the image bytes
  // start at 80.
  std::vector<BYTE> b(28 + 32 + 20 + length);
  auto put32 = [&](size_t at, DWORD v) { std::memcpy(&b[at], &v, 4); };
  // The first word is the size of the whole block. A test that makes the block longer afterwards
  // has to write this word again.
  put32(0, DWORD(b.size()));
  put32(4, 28);
  put32(12, offset);
  put32(16, total);
  std::memcpy(&b[20], &length, 2);
  put32(24, id);
  put32(28 + 12, 16), put32(28 + 16, 8);
  // Offsets from the start of the block: the image bytes at 80 and the bitmap header at 60. Both
  // the image record and the bitmap header give the size as 16 by 8.
  put32(28 + 20, 80), put32(28 + 24, 60);
  b[28 + 28] = rop;
  put32(60 + 4, 16), put32(60 + 8, 8), put32(60 + 16, 4);
  return b;
}

TEST_F(EscapeTest, JpegEscapeRefusals) {
  InterfaceOn();
  pdev_->flags |= kPdevDocumentStarted;
  pdev_->jobState = kJobStreamStarted | kJobOutputBegun | kJobSheetOpen | kJobLogicalPageOpen;
  EXPECT_EQ(Escape(4210, ImageBlock(0, 3000, 1000, 0, 0x66)), 0) << "only SRCCOPY";
  // Id 0 starts a new transfer, which has to begin at offset 0 and not at 500.
  EXPECT_EQ(Escape(4210, ImageBlock(500, 3000, 1000, 0)), -4) << "a piece at a wrong offset";
  std::vector<BYTE> cut = ImageBlock(0, 3000, 1000, 0);
  // The first word still says 1080 while only 40 bytes are handed over, so the stated size must be
  // checked before any offset in the block is used.
  cut.resize(40);
  EXPECT_EQ(Escape(4210, cut), -1) << "the block is larger than the input";
  pdev_->flags &= ~kPdevDocumentStarted;
  pdev_->jobState = 0;
  EXPECT_EQ(Escape(4210, ImageBlock(0, 3000, 1000, 0)), -1) << "no document";
  // There is still no document, yet the answer changes from -1 to 0: the check for a supported
  // escape comes before the one for a document.
  items_[1333] = 1;
  LoadPropertyCache(&pdev_->properties, false);
  EXPECT_EQ(Escape(4210, ImageBlock(0, 3000, 1000, 0)), 0);
}

TEST_F(EscapeTest, JpegTransferInThreePieces) {
  InterfaceOn();
  pdev_->flags |= kPdevDocumentStarted;
  pdev_->jobState = kJobStreamStarted | kJobOutputBegun | kJobSheetOpen | kJobLogicalPageOpen;
  pdev_->pdl.job.logicalFrame = {0, 0, 4800, 6600};
  std::vector<BYTE> jpeg(3000);
  // The pattern repeats after 256 bytes, and 1000 is not a multiple of that. The pieces start with
  // 0, 200 and 144, so pieces in a wrong order would not compare equal.
  for (size_t i = 0; i < jpeg.size(); ++i) jpeg[i] = BYTE(i * 13);
  LONG id = 0;
  for (DWORD piece = 0; piece < 3; ++piece) {
    // The first piece is sent with id 0, and the later ones with the id that the first one
    // returned.
    std::vector<BYTE> block = ImageBlock(piece * 1000, 3000, 1000, DWORD(id));
    std::copy(jpeg.begin() + piece * 1000, jpeg.begin() + (piece + 1) * 1000, block.begin() + 80);
    const DWORD jpegAt = 80;
    std::memcpy(&block[28 + 20], &jpegAt, 4);
    const LONG answer = Escape(4210, block);
    ASSERT_GT(answer, 0) << "piece " << piece;
    if (piece == 0) id = answer;
    EXPECT_EQ(answer, id) << "the same id for every piece";
  }
  EXPECT_EQ(WORD(pdev_->optionsAndAccount.options.currentTransfer), 0) << "the transfer has ended";
  EXPECT_EQ(pdev_->drawnPageCounters[0], 2u);
  const std::vector<uint8_t> bytes = sink_->Take();
  const Qvpf::Testing::XlStream st = Qvpf::Testing::ReadXlFragment(bytes);
  ASSERT_TRUE(st.ok) << st.error;
  std::vector<uint8_t> image;
  size_t ends = 0;
  // The image data is gathered from all read operators, because a transfer may be spread over
  // several. A single end operator shows that the image stayed open between the three calls.
  for (const auto& op : st.operators) {
    if (op.code == Qvpf::kOpReadImage) image.insert(image.end(), op.data.begin(), op.data.end());
    ends += op.code == Qvpf::kOpEndImage;
  }
  EXPECT_EQ(image, std::vector<uint8_t>(jpeg.begin(), jpeg.end())) << "the pieces in order, once";
  EXPECT_EQ(ends, 1u);
  // A next image gets the next id.
  std::vector<BYTE> next = ImageBlock(0, 1000, 1000, 0);
  const DWORD jpegAt = 80;
  std::memcpy(&next[28 + 20], &jpegAt, 4);
  // The ended transfer leaves its counter behind, so a complete image in one piece gets the
  // following number.
  EXPECT_EQ(Escape(4210, next), id + 1);
}

// What an image leaves of the device's graphics state on the record (its
// clip, the page's colour decision) is put back with the rest, so the same
// image drawn after the put-back writes what it wrote on the fresh record.
TEST_F(EscapeTest, ASnapshotGivesTheOutputBackTheGraphicsStateAnImageLeft) {
  InterfaceOn();
  pdev_->flags |= kPdevDocumentStarted;
  pdev_->jobState = kJobStreamStarted | kJobOutputBegun | kJobSheetOpen | kJobLogicalPageOpen;
  pdev_->pdl.job.logicalFrame = {0, 0, 4800, 6600};
  // A path clip of its own before the snapshot: one record of two points.
  struct {
    Qvpf::StoredPathRecord record;
    POINTFIX points[2];
  } path{{PD_BEGINSUBPATH, 2, nullptr}, {{0, 0}, {16, 16}}};
  // The points lie behind the record in a local struct. The store has to copy them, as the check
  // of the copy's pointer further down confirms.
  path.record.points = path.points;
  ASSERT_EQ(Qvpf::StoreClipPath(pdev_->pdl, &path.record, sizeof path, 1), Qvpf::kStoreCopied);
  pdev_->pdl.clip.kind = Qvpf::kClipPath;
  const std::unique_ptr<RecordSnapshot> snapshot = RecordSnapshot::Take(pdev_);
  ASSERT_NE(snapshot, nullptr);
  std::vector<BYTE> image = ImageBlock(0, 1000, 1000, 0);
  // The clip rectangle follows the image bytes, 80 + 1000 = 1080, and its offset goes into the
  // header at byte 8.
  const DWORD jpegAt = 80, clipAt = 1080;
  std::memcpy(&image[28 + 20], &jpegAt, 4);
  std::memcpy(&image[8], &clipAt, 4);
  const DWORD clip[4] = {10, 20, 30, 40};
  image.resize(clipAt + sizeof clip);
  std::memcpy(&image[clipAt], clip, sizeof clip);
  const DWORD blockSize = DWORD(image.size());
  // With the 16 bytes of the clip the block has grown to 1096 bytes, so its size word is brought
  // up to date.
  std::memcpy(&image[0], &blockSize, 4);
  std::vector<uint8_t> first;
  // The second round writes the same bytes only if the restore has undone the clip and the page's
  // state; a clip still taken as current would be left out of the output. It also shows that one
  // snapshot can be restored twice.
  for (int round = 0; round < 2; ++round) {
    ASSERT_GT(Escape(4210, image), 0) << round;
    std::vector<uint8_t> bytes = sink_->Take();
    EXPECT_EQ(pdev_->pdl.clip.kind, Qvpf::kClipRect);
    if (round == 0)
      first = bytes;
    else
      EXPECT_EQ(bytes, first) << "the image's clip is written again";
    ASSERT_TRUE(snapshot->Restore(pdev_));
    EXPECT_EQ(pdev_->pdl.clip.kind, Qvpf::kClipPath);
    ASSERT_NE(pdev_->pdl.clip.pathCopy, nullptr);
    ASSERT_EQ(pdev_->pdl.clip.pathRecords, 1u);
    EXPECT_EQ(pdev_->pdl.clip.pathCopy->count, 2);
    // The points pointer must lead into the restored block itself, directly behind its record. A
    // plain copy of the bytes would leave it pointing into another block.
    EXPECT_EQ(pdev_->pdl.clip.pathCopy->points, reinterpret_cast<POINTFIX*>(pdev_->pdl.clip.pathCopy + 1));
    EXPECT_EQ(pdev_->pdl.clip.pathCopy->points[1].x, 16);
    EXPECT_EQ(pdev_->pdl.colorUsage.decision, Qvpf::kPageColorOpen);
    EXPECT_FALSE(pdev_->pdl.job.jpegOpen);
  }
}

// ---- Private escapes -------------------------------------------------------

TEST_F(EscapeTest, AccountBlockExchange) {
  std::vector<BYTE> block(850);
  for (size_t i = 0; i < block.size(); ++i) block[i] = BYTE(i * 7);
  // The size must be exactly 850. The input is filled with ones, so the 0 read below shows that
  // nothing was copied.
  EXPECT_EQ(Escape(0x5033, std::vector<BYTE>(849, 1)), -1);
  EXPECT_EQ(Account()[0], 0);
  ASSERT_EQ(Escape(0x5033, block), 1);
  EXPECT_EQ(std::memcmp(Account(), block.data(), 850), 0);
  DWORD size = 0;
  // Selector 0 asks for the size and selector 1 for the bytes. The data is not cut to fit: an
  // output of 849 is refused.
  EXPECT_EQ(Escape(0x5034, Code16(0), 4, &size), 1);
  EXPECT_EQ(size, 850u);
  std::vector<BYTE> out(850);
  EXPECT_EQ(Escape(0x5034, Code16(1), 850, out.data()), 1);
  EXPECT_EQ(out, block);
  EXPECT_EQ(Escape(0x5034, Code16(1), 849, out.data()), -1);
}

TEST_F(EscapeTest, LockFreezesJobData) {
  std::vector<BYTE> settings(kSettingsBlockSize, 0x11);
  ASSERT_EQ(Escape(0x5005, settings), 1);
  EXPECT_EQ(pdev_->settingsBlock[100], 0x11);
  pdev_->flags |= kPdevDocumentStarted;
  // Selector 0 asks for the lock. It answers 1 even where the lock is not set, because the
  // document must have started and its output must also have begun.
  ASSERT_EQ(Escape(0x5021, Code16(0)), 1);
  EXPECT_EQ(pdev_->escapes.jobDataFlags & kJobDataLocked, 0) << "started but no output yet";
  pdev_->jobState |= kJobOutputBegun;
  ASSERT_EQ(Escape(0x5021, Code16(0)), 1);
  EXPECT_EQ(pdev_->escapes.jobDataFlags & kJobDataLocked, kJobDataLocked);
  // While locked, a write of the right size answers 1 but changes nothing, so the caller cannot
  // tell from the result. A wrong size still gives -1, as its check comes first.
  EXPECT_EQ(Escape(0x5005, std::vector<BYTE>(kSettingsBlockSize, 0x22)), 1);
  EXPECT_EQ(pdev_->settingsBlock[100], 0x11) << "locked";
  EXPECT_EQ(Escape(0x5033, std::vector<BYTE>(850, 5)), 1);
  EXPECT_EQ(Account()[10], 0);
  EXPECT_EQ(Escape(0x5031, {1, 2, 3}), 1);
  EXPECT_EQ(pdev_->dataBlockB, nullptr);
  EXPECT_EQ(Escape(0x5005, std::vector<BYTE>(10, 0x22)), -1) << "a wrong size is still refused";
  ASSERT_EQ(Escape(0x5021, Code16(1)), 1);
  // Selector 1 replaces the lock with the released flag, and the next write takes effect again.
  EXPECT_EQ(pdev_->escapes.jobDataFlags, kJobDataReleased);
  EXPECT_EQ(Escape(0x5005, std::vector<BYTE>(kSettingsBlockSize, 0x22)), 1);
  EXPECT_EQ(pdev_->settingsBlock[100], 0x22);
  EXPECT_EQ(Escape(0x5021, {}), -1);
}

TEST_F(EscapeTest, BlocksByCodeAndQueries) {
  ASSERT_EQ(Escape(0x5031, {9, 8, 7}), 1);
  DWORD length = 0;
  // The same scheme as for the account block: selector 0 gives the length and selector 1 the
  // bytes.
  EXPECT_EQ(Escape(0x502E, Code16(0), 4, &length), 1);
  EXPECT_EQ(length, 3u);
  BYTE copy[3] = {};
  EXPECT_EQ(Escape(0x502E, Code16(1), 3, copy), 1);
  EXPECT_EQ(copy[2], 7);
  ASSERT_EQ(Escape(0x5041, {1, 2, 3, 4, 5}), 1);
  EXPECT_EQ(Escape(0x5042, Code16(0), 4, &length), 1);
  EXPECT_EQ(length, 5u);
  ASSERT_EQ(Escape(0x502D, {4, 4}), 1);
  EXPECT_EQ(pdev_->dataBlockALength, 2u);
  ASSERT_EQ(Escape(0x5030, {1, 2, 3, 4, 5, 6, 7, 8}), 1);
  EXPECT_EQ(pdev_->value8[7], 8);
  // This value is exactly 8 bytes long; a shorter input is refused rather than filled up.
  EXPECT_EQ(Escape(0x5030, {1, 2}), -1);
  std::vector<BYTE> jobData(kJobDataBlockSize, 0x5A);
  ASSERT_EQ(Escape(0x500B, jobData), 1);
  std::vector<BYTE> back(kJobDataBlockSize);
  ASSERT_EQ(Escape(0x500C, {}, ULONG(back.size()), back.data()), 1);
  EXPECT_EQ(back, jobData);
  std::vector<BYTE> options(12);
  // The 12 bytes are two 32-bit words and a 16-bit value at offset 8, which the reading escape
  // gives back in the same layout.
  ASSERT_EQ(Escape(0x5029, {1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}), 1);
  ASSERT_EQ(Escape(0x5028, {}, 12, options.data()), 1);
  EXPECT_EQ(Word(options.data()), 1u);
  EXPECT_EQ(Word(options.data(), 4), 1u);
  EXPECT_EQ(Half(options.data(), 8), 2);
  // Starts at a value the escape does not return, so that an answer of 0 can be told from an
  // output left untouched.
  DWORD flag = 5;
  // One call both sets the flag and returns what it was before. Without input it only reads.
  ASSERT_EQ(Escape(0x5040, Words({1}), 4, &flag), 1);
  EXPECT_EQ(flag, 0u) << "the flag before";
  ASSERT_EQ(Escape(0x5040, {}, 4, &flag), 1);
  EXPECT_EQ(flag, 1u);
  pdev_->jobId = 77;
  ASSERT_EQ(Escape(0x5043, {}, 4, &flag), 1);
  EXPECT_EQ(flag, 77u);
  SetLastError(0);
  // An output of 2 bytes for a 4-byte answer gives 0 with an error code, not -1.
  EXPECT_EQ(Escape(0x5009, {}, 2, &flag), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  ASSERT_EQ(Escape(0x5020, {}), 1);
  ASSERT_EQ(Escape(0x502A, {}, 4, &flag), 1);
  EXPECT_EQ(flag, 1u) << "handed over, not started";
  const std::u16string name = u"Report.doc";
  // The range ends before the string's NUL: 10 characters make 20 bytes, and the escape has to add
  // the terminator itself.
  std::vector<BYTE> text(reinterpret_cast<const BYTE*>(name.data()),
                         reinterpret_cast<const BYTE*>(name.data() + name.size()));
  ASSERT_EQ(Escape(0x5023, text), 1) << "no NUL: ends with the input";
  EXPECT_EQ(std::u16string(pdev_->documentName), name);
}

TEST_F(EscapeTest, PageRangeTableSizeIsChecked) {
  // n = 2 entries of s = 4 bytes: 20 + 2 * (4 + 8) bytes needed.
  std::vector<BYTE> in = Words({2, 4, 0, 0, 0});
  for (int i = 0; i < 24; ++i) in.push_back(BYTE(i));
  ASSERT_EQ(Escape(0x5025, in), 1);
  ASSERT_NE(pdev_->escapes.pageRanges, nullptr);
  // The stored table has 32 bytes ahead of its entries where the input has 20, so the size is 2 *
  // 12 + 32 = 56 and input byte 20 ends up at 32.
  EXPECT_EQ(pdev_->escapes.pageRangesSize, 2u * 12 + 32);
  EXPECT_EQ(Word(pdev_->escapes.pageRanges), 2u);
  EXPECT_EQ(pdev_->escapes.pageRanges[32 + 23], 23);
  in.pop_back();
  EXPECT_EQ(Escape(0x5025, in), -1) << "one byte short";
  // In 32 bits 0xFFFFFFF8 + 8 wraps to 0, which would make the needed size 20, just what this
  // input has. The size must therefore be worked out without wrapping.
  EXPECT_EQ(Escape(0x5025, Words({0x10000000, 0xFFFFFFF8, 0, 0, 0})), -1) << "a size that would overflow";
  // These 12 bytes are less than the 20-byte header.
  EXPECT_EQ(Escape(0x5025, Words({1, 2, 3})), -1);
}

TEST_F(EscapeTest, AnnotationRecord768) {
  std::vector<BYTE> in(kAnnotationSize);
  auto put16 = [&](size_t at, WORD v) { std::memcpy(&in[at], &v, 2); };
  // The offsets 16, 144, 210, 734 and 756 are where the text items begin. Bytes 755 and 767 are
  // the last ones of the date and the time, so the full width of both is covered.
  put16(16, 'T');
  in[18] = 'x';
  put16(144, 'U');
  put16(210, 'D');
  put16(734, '2');
  in[755] = 0x55;
  put16(756, '1');
  in[767] = 0x66;
  BYTE out[kAnnotationSize];
  pdev_->pageState.sideCounter = 12;
  EXPECT_EQ(Escape(0x5006, {}, kAnnotationSize, out), -1) << "no record yet";
  // The page number is written even though the call fails for lack of a record. With no page
  // number given, it comes from the side counter here.
  EXPECT_EQ(Half(out, 732), 12);
  ASSERT_EQ(Escape(0x5007, in), 1);
  EXPECT_EQ(Escape(0x5007, std::vector<BYTE>(767)), -1);
  JobSettingsSnapshot& job = pdev_->jobSettings;
  job.headerFooter = 1;
  const SHORT positions[6] = {1, 2, 3, 4, -1, 6};
  std::memcpy(job.headerFooterValues, positions, sizeof positions);
  const std::u16string name = u"Doc";
  // The document name replaces the text written at 210. The input holds only a 'D' there, so the
  // 'o' at 212 can only have come from this name.
  std::memcpy(pdev_->documentName, name.c_str(), (name.size() + 1) * 2);
  pdev_->pageNumber = 5;
  // Filled with a value other than 0, so the zeros expected below must have been written by the
  // escape.
  std::memset(out, 0xEE, sizeof out);
  ASSERT_EQ(Escape(0x5006, {}, kAnnotationSize, out), 1);
  EXPECT_EQ(Word(out, 0), 1u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(SHORT(Half(out, 4 + 2 * i)), positions[i]);
  EXPECT_EQ(Half(out, 16), 'T');
  EXPECT_EQ(out[18], 'x');
  EXPECT_EQ(Half(out, 144), 'U');
  EXPECT_EQ(Half(out, 210), 'D');
  EXPECT_EQ(Half(out, 212), 'o');
  EXPECT_EQ(Half(out, 730), 0);
  EXPECT_EQ(Half(out, 732), 5);
  // The date is the fifth setting (position -1), the time the sixth.
  EXPECT_EQ(Half(out, 734), 0) << "the date's position is -1";
  // The date's last byte was written as 0x55. With position -1 the whole item reads as 0, not just
  // its first character.
  EXPECT_EQ(out[755], 0);
  EXPECT_EQ(Half(out, 756), '1');
  EXPECT_EQ(out[767], 0x66);
  // Without the handler's number the page being drawn counts from 1.
  pdev_->pageNumber = 0;
  // The counter starts at 0, so 2 means that the third page is being drawn. 0x500D gives the same
  // number.
  pdev_->pageState.logicalCounter = 2;
  ASSERT_EQ(Escape(0x5006, {}, kAnnotationSize, out), 1);
  EXPECT_EQ(Half(out, 732), 3);
  BYTE number[4] = {};
  ASSERT_EQ(Escape(0x500D, {}, sizeof number, number), 1);
  EXPECT_EQ(Word(number, 0), 3u);
  // A second write keeps the items whose first word is 0.
  std::vector<BYTE> second(kAnnotationSize);
  second[144] = 'V';
  ASSERT_EQ(Escape(0x5007, second), 1);
  ASSERT_EQ(Escape(0x5006, {}, kAnnotationSize, out), 1);
  EXPECT_EQ(Half(out, 16), 'T');
  EXPECT_EQ(Half(out, 144), 'V');
  EXPECT_EQ(Escape(0x5006, {}, 767, out), -1);
}

TEST_F(EscapeTest, AnnotationWithoutMemoryFails) {
  Stand::FailAllocations(Stand::AllocKind::Global, 0, 1);
  EXPECT_EQ(Escape(0x5007, std::vector<BYTE>(kAnnotationSize, 1)), -1);
  // Clears any failure still pending, so that the second call shows the escape working again after
  // the first has failed.
  Stand::FailAllocations(Stand::AllocKind::Global, 0, 0);
  EXPECT_EQ(Escape(0x5007, std::vector<BYTE>(kAnnotationSize, 1)), 1);
}

// The worked 2-up case: the second page of a sheet ends, with front and back
// watermarks and headers and footers.
TEST_F(EscapeTest, OverlayPageRecordTwoUp) {
  JobSettingsSnapshot& job = pdev_->jobSettings;
  PageState& state = pdev_->pageState;
  job.pagesPerSheet = 2;
  // Pages are counted from 0, so 1 is the second page on a sheet of two, and the sheet ends with
  // it.
  state.logicalCounter = 1;
  state.sideCounter = 1;
  job.frontWatermark = 1;
  job.backWatermark = 1;
  job.headerFooter = 1;
  pdev_->jobState = kJobStreamStarted | kJobOutputBegun | kJobSheetOpen | kJobLogicalPageOpen | kJobPageDrawn;
  // A4 at 600 dpi, 4.2 mm margins all round; the physical paper the same.
  PaperRecord& p = pdev_->selectedPaper;
  A4WithMargins(p);
  pdev_->physicalPaper = p;
  BYTE out[44];
  // The input word says whether the document is ending: 0 here, and 1 in the case near the end of
  // this test.
  ASSERT_EQ(Escape(0x5001, Words({0}), 44, out), 1);
  EXPECT_EQ(Word(out, 0), 1u) << "front watermark: the sheet ends";
  EXPECT_EQ(Word(out, 4), 1u) << "back watermark on the current page";
  EXPECT_EQ(Word(out, 8), 1u) << "headers and footers";
  // The multiplication and division are done on whole numbers, so edges are cut to full pixels:
  // 205.8 / 25.4 * 600 = 4861.4 becomes 4861. All margins are equal, which lets left stand for the
  // top edge too.
  const float left = float(LONGLONG(p.left) * 600 / 18432), right = float(LONGLONG(p.right) * 600 / 18432);
  const float bottom = float(LONGLONG(p.bottom) * 600 / 18432);
  EXPECT_EQ(Float(out, 28), left);
  EXPECT_EQ(Float(out, 32), left);
  EXPECT_EQ(Float(out, 36), right);
  EXPECT_EQ(Float(out, 40), bottom);
  EXPECT_EQ(Float(out, 12), left);
  // The rectangle of the selected paper is at 12 to 27 and that of the physical paper at 28 to 43,
  // each as left, top, right and bottom.
  EXPECT_EQ(Float(out, 20), right);
  EXPECT_EQ(Float(out, 36), 4861.0f) << "205.8 mm at 600 dpi, truncated";
  // The first page of the sheet: no sheet end, the back watermark still due.
  state.logicalCounter = 0;
  ASSERT_EQ(Escape(0x5001, Words({0}), 44, out), 1);
  EXPECT_EQ(Word(out, 0), 0u);
  EXPECT_EQ(Word(out, 4), 1u);
  EXPECT_EQ(Word(out, 8), 0u);
  // With margins the rectangle of the page moves inward.
  ASSERT_EQ(Escape(0x5010, {9, 0, 100, 0, 100, 0, 50, 0, 50, 0}), 1);
  ASSERT_EQ(Escape(0x5001, Words({0}), 44, out), 1);
  EXPECT_EQ(Float(out, 12), left + float(TenthMmToPixels(100, 600)));
  EXPECT_EQ(Float(out, 16), left + float(TenthMmToPixels(50, 600)));
  EXPECT_EQ(Float(out, 28), left) << "the physical paper is not moved";
  // At the end of the document, on a sheet still holding one page.
  state.logicalCounter = 1;
  ASSERT_EQ(Escape(0x5001, Words({1}), 44, out), 1);
  EXPECT_EQ(Word(out, 0), 1u);
  EXPECT_EQ(Word(out, 4), 0u);
  // Outside a sheet everything is 0.
  pdev_->jobState = kJobPageDrawn;
  ASSERT_EQ(Escape(0x5001, Words({0}), 44, out), 1);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(Word(out, 4 * i), 0u) << i;
  EXPECT_EQ(Escape(0x5001, Words({0}), 40, out), -1);
  job.pagesPerSheet = 0;
  EXPECT_EQ(Escape(0x5001, Words({0}), 44, out), -1);
}

// A booklet with headers and footers: the physical rectangle is the half
// sheet as the page's coordinates see it. A4 at 600 dpi with 4.2 mm margins
// is 99, 99, 4861, 6916: 4762 by 6817 pixels. The page goes onto the half at
// f = min(4762 / 6817, 3408.5 / 4762) = 0.698548, so the half spans
// 3408.5 / f = 4879.41 across and 4762 / f = 6817 down; a gutter of 5 mm and
// a creep margin of 2 mm (165.35 pixels) take 236.71 off the right:
// 99 + 4879.41 - 236.71 = 4741.70.
TEST_F(EscapeTest, OverlayPageRecordOfABookletHalf) {
  JobSettingsSnapshot& job = pdev_->jobSettings;
  job.pagesPerSheet = 1;
  job.bookletMode = 1;
  pdev_->pageState.logicalCounter = 0;
  pdev_->jobState = kJobStreamStarted | kJobOutputBegun | kJobSheetOpen | kJobLogicalPageOpen | kJobPageDrawn;
  A4WithMargins(pdev_->physicalPaper);
  pdev_->selectedPaper = pdev_->physicalPaper;
  Qvpf::PageLayoutRecord& layout = pdev_->pageLayout;
  // Both are in tenths of a millimetre: 50 is 118.11 pixels at 600 dpi and 20 is 47.24, together
  // the 165.35 above.
  layout.bindingShift = 50;
  layout.creepMargin = 20;
  const struct {
    DWORD headerFooter;
    int32_t shiftOn, creepOn;
    float right, bottom;
  } cases[] = {
      {0, 1, 1, 4861, 6916},  // no headers and footers: the page's own rectangle
      {1, 0, 0, 4978, 6916},  // 99 + 4879.41
      {1, 1, 0, 4809, 6916},  // less 118.11 / f = 169.08
      {1, 1, 1, 4741, 6916},
  };
  // The right edge is cut to whole pixels: 4978.41 gives 4978, 4809.33 gives 4809 and 4741.70
  // gives 4741. Each row adds one of the switches, so each part of the calculation is checked
  // alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.headerFooter << c.shiftOn << c.creepOn);
    job.bookletHeaderFooter = c.headerFooter;
    layout.bindingShiftOn = c.shiftOn;
    layout.creepOn = c.creepOn;
    BYTE out[44];
    ASSERT_EQ(Escape(0x5001, Words({0}), 44, out), 1);
    EXPECT_EQ(Float(out, 28), 99.0f);
    EXPECT_EQ(Float(out, 32), 99.0f);
    EXPECT_EQ(Float(out, 36), c.right);
    EXPECT_EQ(Float(out, 40), c.bottom);
    EXPECT_EQ(Float(out, 20), 4861.0f) << "the selected paper keeps its rectangle";
  }
}

// A front watermark of a booklet page: inside the watermark layer the
// page's own placement (A4 at 600 dpi, its imageable corner at 99, 99) and
// a clip to the page's size, 2100 x 2970 tenths of a millimetre = 4960 x
// 7015 pixels, come before the overlay's transform, and no reset to the page
// follows. Outside the layer the overlay is placed alone and the clip reset.
TEST_F(EscapeTest, BookletWatermarkStaysOnThePagesHalf) {
  JobSettingsSnapshot& job = pdev_->jobSettings;
  job.pagesPerSheet = 1;
  job.bookletMode = 1;
  job.frontWatermark = 1;
  pdev_->flags |= kPdevDocumentStarted;
  pdev_->jobState = kJobStreamStarted | kJobOutputBegun | kJobSheetOpen | kJobLogicalPageOpen | kJobPageDrawn;
  Qvpf::PageLayoutRecord& l = pdev_->pageLayout;
  l.logical.width = 2100, l.logical.height = 2970;
  // The sizes are in tenths of a millimetre. The imageable area is the page less 42 on both sides:
  // 2100 - 84 = 2016 and 2970 - 84 = 2886.
  l.logical.imageableLeft = l.logical.imageableTop = 42;
  l.logical.imageableWidth = 2016, l.logical.imageableHeight = 2886;
  l.sheet = l.logical;
  // Each placement as the operators name it: "T(x,y)" for a transform's
  // origin, "C" a clip to the page, "R(box)" a clip rectangle.
  auto placements = [&](DWORD layer) {
    pdev_->overlayLayers = layer;
    Qvpf::ResetPageState(pdev_->pdl);  // so that every transform and clip is written
    // Empties the sink, so that only the operators of the escape below are read.
    sink_->Take();
    std::vector<std::string> seen;
    // A failed escape returns an empty list, which the comparisons after the calls then report.
    if (Escape(0x5004, Words({100, 200})) != 1) return seen;
    const Qvpf::Testing::XlStream st = Qvpf::Testing::ReadXlFragment(sink_->Take());
    EXPECT_TRUE(st.ok) << st.error;
    for (const auto& op : st.operators) {
      const std::string name = Qvpf::Testing::XlOperatorName(op.code);
      auto values = [&](uint16_t id) {
        std::string text;
        for (double v : op.Find(id)->values) text += (text.empty() ? "" : ",") + std::to_string(int(v));
        return text;
      };
      if (name == "SetPageOrigin") seen.push_back("T(" + values(0x2A) + ")");
      if (name == "SetClipToPage") seen.push_back("C");
      if (name == "SetClipRectangle") seen.push_back("R(" + values(0x42) + ")");
    }
    return seen;
  };
  const std::vector<std::string> inLayer = placements(1);
  ASSERT_EQ(inLayer.size(), 4u) << testing::PrintToString(inLayer);
  EXPECT_EQ(inLayer[0], "T(99,99)");
  EXPECT_EQ(inLayer[1], "C");
  EXPECT_EQ(inLayer[2], "R(0,0,4960,7015)");
  // The overlay's own transform is not checked against numbers. It is kept here and must appear
  // unchanged in the two cases outside the layer.
  const std::string overlay = inLayer[3];
  EXPECT_NE(overlay, inLayer[0]);
  EXPECT_EQ(placements(0), (std::vector<std::string>{overlay, "C"}));
  // The layer alone is not enough: without a front watermark the overlay is placed as if outside
  // the layer.
  job.frontWatermark = 0;
  EXPECT_EQ(placements(1), (std::vector<std::string>{overlay, "C"})) << "a watermark behind the page";
}

TEST_F(EscapeTest, PaperRegionRebuildsAComputedPhysicalPaper) {
  keywords_["*RMDefaultPaperSize:"] = "Letter";
  // The latest ON_CALL that matches wins, so this replaces the handler from SetUp, which ignores
  // the feature and the keyword and can answer only one value.
  ON_CALL(mock_, GetOptionAttribute(::testing::An<const std::string&>(), ::testing::An<const std::string&>(),
                                    ::testing::An<const std::string&>(), ::testing::An<std::vector<std::string>&>()))
      .WillByDefault(Invoke([](const std::string& feature, const std::string& option, const std::string& keyword,
                               std::vector<std::string>& values) {
        if (feature == "PaperSize" && option == "Letter" && keyword == "PaperDimension") {
          // The dimensions are text in thousandths of a millimetre: 215900 becomes the 2159 tenths
          // expected below.
          values = {"215900", "279400"};
          return S_OK;
        }
        return E_FAIL;
      }));
  EXPECT_EQ(Escape(0x5100, {3}), -1);
  EXPECT_EQ(Escape(0x5100, {}), -1);
  ASSERT_EQ(Escape(0x5100, {2}), 1);
  // The region is stored even when no physical paper has to be rebuilt.
  EXPECT_EQ(GetRegionPaperKind(TRUE), 2);
  EXPECT_EQ(pdev_->physicalPaper.width, 0) << "not computed: left alone";
  // Only a paper marked as computed is built again. Its size comes from the default paper name,
  // and without that name, as in the last step, the escape fails.
  pdev_->physicalPaper.computed = 1;
  ASSERT_EQ(Escape(0x5100, {1}), 1);
  EXPECT_EQ(GetRegionPaperKind(TRUE), 1);
  EXPECT_EQ(std::string(pdev_->physicalPaper.paperSizeName), "Letter");
  EXPECT_EQ(pdev_->physicalPaper.width, TenthMmToPaperUnits(2159));
  keywords_.clear();
  pdev_->physicalPaper.computed = 1;
  EXPECT_EQ(Escape(0x5100, {1}), -1);
}

TEST_F(EscapeTest, ResetMovesTheEscapeData) {
  ASSERT_EQ(Escape(0x5007, std::vector<BYTE>(kAnnotationSize, 1)), 1);
  ASSERT_EQ(Escape(0x5020, {}), 1);
  RenderPdev* fresh = NewRenderPdev();
  ASSERT_NE(fresh, nullptr);
  ASSERT_EQ(RenderResetPDEV(pdev_, fresh), 1);
  // The data is moved, not copied: the old record must lose its pointer, since both records are
  // freed afterwards and would otherwise free the same block.
  EXPECT_EQ(pdev_->escapes.annotation[0], nullptr);
  EXPECT_NE(fresh->escapes.annotation[0], nullptr);
  EXPECT_EQ(fresh->escapes.annotationMade, 1u);
  FreeRenderPdev(fresh);
}

// ---- The fax send list -----------------------------------------------------

std::vector<BYTE> SendList(WORD count, DWORD entries) {
  // The count written to the header and the number of entries really present are separate, so a
  // test can claim more entries than there are.
  std::vector<BYTE> b(kFaxListHeaderSize + kFaxListEntrySize * entries);
  const std::u16string sig = u"DFAX001";
  // Seven characters and the NUL take 16 bytes, so the count follows directly at 16 and the shared
  // data at 18.
  std::memcpy(b.data(), sig.c_str(), (sig.size() + 1) * 2);
  std::memcpy(&b[16], &count, 2);
  b[18] = 'A';
  b[100] = 'B';
  b[kFaxListHeaderSize - 1] = 'Z';
  // Each entry starts with its own digit, which shows later which one was fetched.
  for (DWORD i = 0; i < entries; ++i) b[kFaxListHeaderSize + kFaxListEntrySize * i] = BYTE('0' + i);
  return b;
}

TEST_F(EscapeTest, FaxSendListIsChecked) {
  EXPECT_EQ(Escape(0x5024, SendList(3, 2)), -1) << "three entries counted, two present";
  std::vector<BYTE> unsigned_ = SendList(1, 1);
  unsigned_[0] = 'E';
  EXPECT_EQ(Escape(0x5024, unsigned_), -1);
  EXPECT_EQ(Escape(0x5024, std::vector<BYTE>(100)), -1);
  // No input at all gives 0, whereas a list that is present but wrong gives -1.
  EXPECT_EQ(RenderEscape(&surface_, 0x5024, 10, nullptr, 0, nullptr), 0);
  ASSERT_EQ(Escape(0x5024, SendList(3, 3)), 1);
  BYTE destination[kFaxDestinationSize];
  // Entries are counted from 0, so 2 is the last of three and 3 is refused. A destination is the
  // entry followed by the header's shared data: the 'A' from offset 18 comes directly behind the
  // entry and the 'Z' ends the block.
  ASSERT_EQ(GetFaxDestination(pdev_, 2, destination), 0);
  EXPECT_EQ(destination[0], '2');
  EXPECT_EQ(destination[kFaxListEntrySize], 'A');
  EXPECT_EQ(destination[824], 'B');
  EXPECT_EQ(destination[kFaxDestinationSize - 1], 'Z');
  EXPECT_EQ(GetFaxDestination(pdev_, 3, destination), -1);
}

// What every reading escape answers on the record, one answer a reader.
std::vector<std::vector<BYTE>> Readings(const std::function<LONG(ULONG, const std::vector<BYTE>&, ULONG, void*)>& escape) {
  struct Reader {
    ULONG code;
    std::vector<BYTE> in;
    ULONG outSize;
  };
  const std::vector<BYTE> size = {0, 0}, bytes = {1, 0}, account = {1, 0}, none;
  // Escape 8 is among the readers with the bytes 0x72, 0x10, which is 0x1072 or 4210. Its answer
  // shows whether the application interface is on.
  const Reader readers[] = {
      {0x5002, none, kSettingsBlockSize}, {0x500C, none, kJobDataBlockSize}, {0x5006, none, kAnnotationSize},
      {0x5028, none, 12}, {0x502A, none, 4}, {0x502E, size, 4}, {0x502E, bytes, 64}, {0x5042, size, 4},
      {0x5042, bytes, 64}, {0x5034, account, kAccountBlockSize}, {0x5040, none, 4}, {0x5044, none, 4},
      {0x500D, none, 4}, {8, {0x72, 0x10}, 0}, {0x5001, none, 44}};
  std::vector<std::vector<BYTE>> answers;
  for (const Reader& r : readers) {
    // Four bytes more than the output hold the escape's result, so two readings also differ where
    // only the result changed. The buffer starts at zero, so bytes that an escape leaves alone
    // compare equal.
    std::vector<BYTE> out(r.outSize + 4);
    const LONG result = escape(r.code, r.in, r.outSize, out.data());
    std::memcpy(&out[r.outSize], &result, 4);
    answers.push_back(out);
  }
  return answers;
}

TEST_F(EscapeTest, ASnapshotGivesTheRecordBackWhatEscapesStored) {
  auto escape = [this](ULONG code, const std::vector<BYTE>& in, ULONG outSize, void* out) {
    return Escape(code, in, outSize, out);
  };
  // A record with a block, a text and a flag of its own before the snapshot.
  ASSERT_EQ(Escape(0x5031, {7, 7, 7}), 1);
  ASSERT_EQ(Escape(0x5023, {'A', 0, 'B', 0}), 1);
  ASSERT_EQ(Escape(0x5044, Words({1})), 1);
  const auto before = Readings(escape);
  const std::unique_ptr<RecordSnapshot> snapshot = RecordSnapshot::Take(pdev_);
  ASSERT_NE(snapshot, nullptr);
  std::vector<BYTE> annotation(kAnnotationSize, 0);
  annotation[16] = 'U';
  annotation[144] = 'I';
  std::vector<BYTE> ranges = Words({1, 4, 0, 0, 0});
  // One entry of 4 bytes needs 20 + 1 * (4 + 8) = 32 bytes in total.
  ranges.resize(20 + 12, 9);
  const struct {
    ULONG code;
    std::vector<BYTE> in;
  } writes[] = {
      {4209, Control(1, 0)},
      {0x5005, std::vector<BYTE>(kSettingsBlockSize, 0x55)},
      {0x500B, std::vector<BYTE>(kJobDataBlockSize, 0x66)},
      {0x5007, annotation},
      {0x5029, {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}},
      {0x5031, {1, 2, 3, 4, 5}},
      {0x5041, {8, 9}},
      {0x502D, {4, 4}},
      {0x502F, {5, 5, 5}},
      {0x5032, {6}},
      {0x5025, ranges},
      {0x5033, std::vector<BYTE>(kAccountBlockSize, 0x33)},
      {0x5040, Words({1})},
      {0x5044, Words({0})},
      {0x5010, {1, 0, 10, 0, 20, 0, 30, 0, 40, 0}},
      {0x5023, {'C', 0}},
      {0x5020, {}},
      {0x502B, Words({0x12345678})},
      {0x5030, Words({1, 2})},
      {0x502C, std::vector<BYTE>(kBlock2112Size, 0x2C)},
      {0x5024, SendList(1, 1)},
  };
  // Two rounds show that restoring does not use up the snapshot.
  for (int round = 0; round < 2; ++round) {
    for (const auto& w : writes) ASSERT_EQ(Escape(w.code, w.in), 1) << std::hex << w.code;
    // Makes sure the writes can be seen by the readers; without it the comparison after the
    // restore could pass for no reason.
    EXPECT_NE(Readings(escape), before) << "the writes show";
    ASSERT_TRUE(snapshot->Restore(pdev_));
    EXPECT_EQ(Readings(escape), before) << "round " << round;
    // These are checked on the record itself. They were empty at the snapshot, so the restore has
    // to clear them again and not leave the blocks from the writes.
    EXPECT_EQ(pdev_->escapes.pageRanges, nullptr);
    EXPECT_EQ(pdev_->escapes.furtherBlock, nullptr);
    EXPECT_EQ(pdev_->escapes.lengthBlock, nullptr);
    EXPECT_EQ(pdev_->dataBlockA, nullptr);
    EXPECT_EQ(pdev_->fax.sendList, nullptr);
    EXPECT_FALSE(pdev_->escapes.marginsSet);
    EXPECT_FALSE(pdev_->escapes.block2112Set);
    EXPECT_EQ(pdev_->value32, 0u);
  }
  // The block the record held at the snapshot is its own copy: changed on
  // the record, the snapshot still gives the old bytes.
  ASSERT_EQ(Escape(0x5031, {8, 8, 8}), 1);
  ASSERT_TRUE(snapshot->Restore(pdev_));
  ASSERT_EQ(pdev_->dataBlockBLength, 3u);
  EXPECT_EQ(pdev_->dataBlockB[0], 7);
  EXPECT_EQ(RecordSnapshot::Take(nullptr), nullptr);
  // Without its tag the record is refused both for taking and for restoring. The tag goes back
  // before TearDown frees the record.
  pdev_->tailTag = 0;
  EXPECT_EQ(RecordSnapshot::Take(pdev_), nullptr);
  EXPECT_FALSE(snapshot->Restore(pdev_));
  pdev_->tailTag = kRenderTag;
}

TEST_F(EscapeTest, OnlyACoverOnlyDirectFaxJobIsSinglePage) {
  items_[381] = 1;
  EXPECT_FALSE(IsDirectFaxSinglePage(pdev_)) << "not a direct-fax device";
  pdev_->directFax = 1;
  EXPECT_TRUE(IsDirectFaxSinglePage(pdev_));
  // Items 381 and 376 are swapped: the device stays a direct-fax one, and only a job with item 381
  // set counts as a single page.
  items_[381] = 0;
  items_[376] = 1;
  EXPECT_FALSE(IsDirectFaxSinglePage(pdev_)) << "a cover with the document's pages";
  EXPECT_FALSE(IsDirectFaxSinglePage(nullptr));
}

TEST_F(EscapeTest, FileCopyNamesAreRefreshedFromTheJobInformation) {
  EXPECT_EQ(RefreshJobInfoNames(pdev_), -1) << "no job information";
  std::vector<BYTE> block(kBlock2112Size);
  const std::u16string kept = u"kept";
  // The names follow one another in 16-bit units, so the last one starts at unit 795, which is
  // byte 1590.
  std::memcpy(block.data() + 2 * (261 + 16 + 261 + 257), kept.c_str(), (kept.size() + 1) * 2);  // the last name
  ASSERT_EQ(Escape(0x502C, block), 1);
  pdev_->owner = &object_;
  // The names are found through the record's owner and its receiver, so both have to be set up
  // before the refresh can succeed.
  object_.SetReceiver(std::make_unique<CJobInfoReceiverUni>());
  Qvpf::JobInfoBlock* info = object_.GetJobInfoReceiver()->Block();
  Qvpf::JobInfo_SetString(info, 5, "Owner");
  Qvpf::JobInfo_SetString(info, 2, "Report.doc");
  // 19 characters for a field of 16 units: with the NUL only 15 of them fit.
  Qvpf::JobInfo_SetString(info, 6, "0123456789abcdefXYZ");
  ASSERT_EQ(RefreshJobInfoNames(pdev_), 0);
  auto name = [&](size_t units) { return std::u16string(reinterpret_cast<const char16_t*>(pdev_->escapes.block2112) + units); };
  EXPECT_EQ(name(0), u"Owner");
  EXPECT_EQ(name(261), u"0123456789abcde") << "cut to its 16 units";
  EXPECT_EQ(name(261 + 16), u"Report.doc");
  EXPECT_EQ(name(261 + 16 + 261 + 257), u"kept") << "a field the information lacks keeps its text";
  // object_ was lent to the record only for this test, so the record is freed without an owner.
  pdev_->owner = nullptr;
}

TEST_F(EscapeTest, JobInformationAccountRecordRunsTheEscape) {
  // Record 0x2009 of 849 bytes fails while the records around it apply.
  std::vector<BYTE> data = Words({0xFFFFFFFE, 12, 0x10000, 0, 0});
  // Adds a record as id, length, bytes and padding to a multiple of 4. The length leaves the
  // padding out: 849 bytes take up 852.
  auto record = [&](DWORD id, const std::vector<BYTE>& bytes) {
    std::vector<BYTE> head = Words({id, DWORD(bytes.size())});
    data.insert(data.end(), head.begin(), head.end());
    data.insert(data.end(), bytes.begin(), bytes.end());
    while (data.size() % 4) data.push_back(0);
  };
  record(0x2007, Words({7, 9}));
  record(0x2009, std::vector<BYTE>(849, 1));
  std::vector<BYTE> annotation(kAnnotationSize);
  annotation[16] = 'H';
  record(0x2004, annotation);
  const std::vector<BYTE> end = Words({0xFFFFFFFF});
  data.insert(data.end(), end.begin(), end.end());
  CJobInfoReceiverUni receiver;
  // The failed record makes the whole result -1, but parsing goes on: the checks below find the
  // records on both sides of it applied.
  EXPECT_EQ(receiver.Parse(nullptr, DWORD(data.size()), data.data(), &surface_), -1);
  EXPECT_EQ(Account()[0], 0);
  EXPECT_TRUE(receiver.valuesSet) << "the record before";
  EXPECT_EQ(receiver.values[1], 9u);
  ASSERT_NE(pdev_->escapes.annotation[0], nullptr) << "the record after";
  EXPECT_EQ(pdev_->escapes.annotation[0][0], 'H');
  // The same data as a ".fif" file: read whole, the bad record changes
  // nothing of the account block, and the file is deleted.
  pdev_->escapes.annotation[0][0] = 0;
  const std::u16string path = u"C:\\job.fif";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, data.data(), DWORD(data.size()), &written, nullptr));
  CloseHandle(file);
  CJobInfoReceiverUni fromFile;
  CJobInfoFileLoader loader;
  // The loader returns the number of bytes read, 20 + 16 + 860 + 776 + 4 = 1676, even though one
  // record in the data fails.
  EXPECT_EQ(loader.ReadAndDelete(nullptr, &fromFile, path.c_str(), &surface_), LONG(data.size()));
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(Account()[0], 0);
  EXPECT_EQ(pdev_->escapes.annotation[0][0], 'H');
}

}  // namespace
}  // namespace Rk
