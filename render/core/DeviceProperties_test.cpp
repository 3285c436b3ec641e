/*
 * Checks the property getter, its wrappers and the text conversions against a mocked manager whose
 * items live in maps, so a test chooses which source answers by adding or leaving out an item. The
 * fixture builds states by device kind with an unfilled cache. The later tests ask the same
 * questions through the IRenderCore interface, and the last two add a device description built in
 * memory to check source and paper type records and the paper rules based on them.
 */
#include "DeviceProperties.h"

#include "CoreServices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "DddTestSupport.h"
#include "model/MockDeviceModelMgr.h"
#include "paper_checks.h"
#include "stand/testing.h"

namespace Rk {
namespace {

using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;

// The manager's device-data items from tables; an id in neither fails.
class ItemManager {
 public:
  // The default actions capture this, so the object has to stay where it was built; the fixture
  // holds it as a member.
  ItemManager() {
    ON_CALL(mock, GetItemInteger(_, _, _, _))
        .WillByDefault(Invoke([this](const DEVMODEW*, DWORD, WORD item, LONG* value) {
          // Counts integer reads only, which lets the cache test show that the manager was not
          // asked.
          ++reads;
          auto it = numbers.find(item);
          if (it == numbers.end()) return E_FAIL;
          *value = it->second;
          return S_OK;
        }));
    ON_CALL(mock, GetItemTextPointer(_, _, _, _))
        .WillByDefault(Invoke([this](const DEVMODEW*, DWORD, WORD item, PCWSTR* text) {
          // The pointer leads into the map's own string, so it holds only while that entry is left
          // alone.
          auto it = texts.find(item);
          if (it == texts.end()) return E_FAIL;
          *text = it->second.c_str();
          return S_OK;
        }));
    // Writes land in the map the integer reads use, so a value that was set can be read back.
    ON_CALL(mock, SetItemInteger(_, _, _, _)).WillByDefault(Invoke([this](DEVMODEW*, DWORD, WORD item, LONG value) {
      numbers[item] = value;
      return S_OK;
    }));
  }
  NiceMock<Qvpf::MockDeviceModelMgr> mock;
  std::map<WORD, LONG> numbers;
  std::map<WORD, std::u16string> texts;
  int reads = 0;
};

class DevicePropertyTest : public Stand::MachineTest {
 protected:
  // Loading without filling copies the template with its entries unused, so reads go to the
  // manager and the table until a test fills the cache. The state borrows the fixture's mock.
  PropertyState State(DWORD kind, bool withManager = true) {
    PropertyState s;
    s.manager = withManager ? &items_.mock : nullptr;
    s.deviceKind = kind;
    LoadPropertyCache(&s, false);
    return s;
  }
  ItemManager items_;
};

TEST_F(DevicePropertyTest, MonochromeDeviceReadsColourOnlyPropertiesAsZero) {
  // Whatever the manager says of them.
  for (WORD id : {392, 396, 400, 1317, 454, 1308, 1311, 1318}) items_.numbers[id] = 5;
  PropertyState mono = State(1);
  EXPECT_EQ(GetDevicePropertyUShort(&mono, 270), 1);
  // 393 and 399 have no item, and the table refuses 392-403, so their 0 is the type's default. For
  // the others the default overwrites the manager's 5.
  for (WORD id : {392, 393, 396, 399, 400, 1317}) EXPECT_EQ(GetDevicePropertyInt(&mono, id), 0) << id;
  // The condition turns round for these four: they apply where 270 reads 1, so the manager's 5
  // comes through.
  for (WORD id : {454, 1308, 1311, 1318}) EXPECT_EQ(GetDevicePropertyInt(&mono, id), 5) << id;

  PropertyState colour = State(2);
  EXPECT_EQ(GetDevicePropertyUShort(&colour, 270), 0);
  for (WORD id : {454, 1308, 1311, 1318}) EXPECT_EQ(GetDevicePropertyInt(&colour, id), 0) << id;
  for (WORD id : {392, 400, 1317}) EXPECT_EQ(GetDevicePropertyInt(&colour, id), 5) << id;
}

TEST_F(DevicePropertyTest, OverridesOf346And8205) {
  PropertyState mono = State(1);  // 600 dpi in the table
  PropertyState colour = State(2);  // 300 dpi
  // The monochrome row gives 600 for property 20, which keeps 346 at 11; the colour row's 300
  // forces it to 0.
  EXPECT_EQ(GetDevicePropertyInt(&mono, 346), 11);
  EXPECT_EQ(GetDevicePropertyInt(&colour, 346), 0);
  EXPECT_EQ(GetSettingById(&colour, 346, 8, 1), 0u);

  EXPECT_EQ(DWORD(GetDevicePropertyInt(&mono, 8205)), 16845060u);
  EXPECT_EQ(DWORD(GetDevicePropertyInt(&colour, 8205)), 16908296u);
  // With 336 at 1 the override replaces both devices' table values, which differ until then.
  items_.numbers[336] = 1;
  EXPECT_EQ(DWORD(GetDevicePropertyInt(&mono, 8205)), 0x01010802u);
  EXPECT_EQ(GetSettingById(&colour, 8205, 5, 4), 0x01010802u);
}

TEST_F(DevicePropertyTest, UnknownIdsReadZeroOfTheAskedWidthOrAnEmptyString) {
  PropertyState s = State(2);
  // Starting with all bits set shows how many bytes a read writes: the ones it leaves alone stay
  // FF.
  ULONGLONG value = ~0ull;
  WORD type = 5;
  DWORD size = 4;
  EXPECT_EQ(GetDeviceProperty(29000, &s, &type, &size, &value) & 0xFFFF, kPropertyFound);
  EXPECT_EQ(value, 0xFFFFFFFF00000000ull);  // four bytes written, no more
  value = ~0ull;
  type = 2;
  size = 2;
  EXPECT_EQ(GetDeviceProperty(29000, &s, &type, &size, &value) & 0xFFFF, kPropertyFound);
  EXPECT_EQ(value, 0xFFFFFFFFFFFF0000ull);
  const WCHAR* text = nullptr;
  type = 6;
  // Size 0 leaves the width to the type, which for 6 is that of a pointer.
  size = 0;
  EXPECT_EQ(GetDeviceProperty(29000, &s, &type, &size, &text) & 0xFFFF, kPropertyFound);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text[0], 0);
  // These two ids have no descriptor either, but GetPropertyDefault answers them by id before it
  // looks at the type.
  EXPECT_EQ(GetDevicePropertyInt(&s, 29244), 10000);
  EXPECT_EQ(GetDevicePropertyInt(&s, 29245), 10000);
}

TEST_F(DevicePropertyTest, AModelWithoutOrientationOrNupItemsPrintsPortraitOneUp) {
  // No items are set yet, so the answers come from the table, where these ids have the same value
  // for both kinds.
  for (int kind : {1, 2}) {
    PropertyState s = State(kind);
    EXPECT_EQ(GetDevicePropertyShort(&s, 7), 1) << kind;
    EXPECT_EQ(GetDevicePropertyUShort(&s, 295), 1) << kind;
    EXPECT_EQ(GetDevicePropertyUShort(&s, 294), 0) << kind;
    EXPECT_EQ(GetDevicePropertyUShort(&s, 296), 0) << kind;
    EXPECT_EQ(GetDevicePropertyUShort(&s, 263), 100) << "zoom percent " << kind;
  }
  // Once the manager has an item, it goes before the table's 1.
  items_.numbers[7] = 2;
  items_.numbers[295] = 4;
  PropertyState s = State(2);
  EXPECT_EQ(GetDevicePropertyShort(&s, 7), 2);
  EXPECT_EQ(GetDevicePropertyUShort(&s, 295), 4);
}

TEST_F(DevicePropertyTest, FlagIdsReadTheirBitMasks) {
  // Without a manager the reads fall through to the table step, where flag ids turn into masks.
  PropertyState s = State(2, false);
  const struct {
    WORD id;
    // The bit is the distance from the range's first id modulo 32: 1312 - 1281 = 31 gives the top
    // bit, 1313 starts over, and 4100 - 4097 = 3 gives 8.
    DWORD mask;
  } cases[] = {{1281, 1}, {1312, 0x80000000u}, {1313, 1}, {2305, 1}, {2336, 0x80000000u}, {4609, 1}, {4100, 8}};
  // Bit 31 makes the LONG negative, so the cast is needed to compare it with the mask.
  for (const auto& c : cases) EXPECT_EQ(DWORD(GetDevicePropertyInt(&s, c.id)), c.mask) << c.id;
}

TEST_F(DevicePropertyTest, TheTableHoldsEveryIdOnceWithItsTellingRows) {
  EXPECT_EQ(PropertyDescriptorCount(), 1158u);
  // Leaving the manager out makes the table the source for both variants.
  PropertyState mono = State(1, false), colour = State(2, false);
  const struct {
    WORD id;
    LONG mono, colour;
  } rows[] = {{2, 1025, 1025}, {3, 21040, 21040}, {4, 220, 220}, {5, 1384, 1384}, {12, 1, 1}, {20, 600, 300},
              {21, 600, 300}, {270, 1, 0}, {271, 1, 264}, {293, 2, 2}, {330, 1, 1}, {336, 0, 0}};
  for (const auto& r : rows) {
    EXPECT_EQ(GetDevicePropertyInt(&mono, r.id), r.mono) << r.id;
    EXPECT_EQ(GetDevicePropertyInt(&colour, r.id), r.colour) << r.id;
  }
  // 1832 and 1833 are conditional, but the table's 2 for property 293 lets them apply.
  for (WORD id : {338, 340, 375, 1830, 1832, 1833}) {
    const WCHAR* text = nullptr;
    // Type and size of 0 leave the choice to the table, which must report 6.
    WORD type = 0;
    DWORD size = 0;
    ASSERT_EQ(GetDeviceProperty(id, &colour, &type, &size, &text) & 0xFFFF, kPropertyFound) << id;
    EXPECT_EQ(type, 6);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], 0) << id;
  }
  const PropertyDescriptor* model = LookupPropertyDescriptor(1);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->maxString, 64);
  EXPECT_EQ(LookupPropertyDescriptor(1829)->maxString, 256);
  // An id can have a default and still have no descriptor.
  EXPECT_EQ(LookupPropertyDescriptor(29244), nullptr);
}

// The fax sender's texts are read as texts when the caller leaves the type to
// the table, from the manager's item or, without one, as an empty text.
TEST_F(DevicePropertyTest, FaxSenderSettingsAreTextsOfTheirFieldSizes) {
  const struct {
    WORD id;
    WORD maxString;
  } rows[] = {{1805, 10}, {1806, 58}, {1820, 82}, {1821, 418}, {1822, 62}, {1823, 62}};
  // Only two of the six ids get an item, so the loop covers both the manager's text and the
  // table's empty one.
  items_.texts[1806] = u"Sender";
  items_.texts[1821] = u"A longer note";
  PropertyState s = State(2);
  for (const auto& r : rows) {
    const PropertyDescriptor* d = LookupPropertyDescriptor(r.id);
    ASSERT_NE(d, nullptr) << r.id;
    EXPECT_EQ(d->type, 6) << r.id;
    EXPECT_EQ(d->maxString, r.maxString) << r.id;
    const WCHAR* text = nullptr;
    WORD type = 0;
    DWORD size = 0;
    ASSERT_EQ(GetDeviceProperty(r.id, &s, &type, &size, &text) & 0xFFFF, kPropertyFound) << r.id;
    EXPECT_EQ(type, 6) << r.id;
    ASSERT_NE(text, nullptr) << r.id;
    auto it = items_.texts.find(r.id);
    EXPECT_EQ(std::u16string(text), it == items_.texts.end() ? u"" : it->second) << r.id;
    // The result is the pointer itself, so it is not 0 even where the text is empty.
    EXPECT_NE(GetDevicePropertyTyped(&s, r.id, 6), 0u) << "a text pointer for " << r.id;
  }
  // The numbers around them stay numbers.
  for (WORD id : {1804, 1807, 1809, 1819, 1824}) EXPECT_EQ(LookupPropertyDescriptor(id)->type, 3) << id;
}

TEST_F(DevicePropertyTest, CachedIdsAnswerWithoutTheManager) {
  items_.numbers[20] = 1200;
  // Both bytes are set so that a two-byte read can be told from a one-byte read below. The value
  // is not 1, so the device does not count as monochrome either.
  items_.numbers[270] = 0x0101;
  PropertyState s = State(2);
  LoadPropertyCache(&s, true);
  EXPECT_TRUE(s.flags & kPropertyCacheLoaded);
  items_.numbers[20] = 300;  // the cache stands
  // Taken after the fill, which reads the manager itself.
  const int before = items_.reads;
  WORD type = 0;
  DWORD size = 0;
  DWORD value = 0;
  // Asked with size 0, the entry supplies its own type and width.
  EXPECT_EQ(GetDeviceProperty(20, &s, &type, &size, &value), kPropertyFound);
  EXPECT_EQ(value, 1200u);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(items_.reads, before);

  // Asked with a size of 2: the low 2 bytes, type 3.
  value = 0xFFFFFFFF;
  type = 8;
  size = 2;
  // The entry's type 8 would give one byte, but the asked size of 2 wins: the low half becomes
  // 0101, the upper half stays FFFF, and the asked type 8 comes back as 3.
  EXPECT_EQ(GetDeviceProperty(270, &s, &type, &size, &value), kPropertyFound);
  EXPECT_EQ(value, 0xFFFF0101u);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(size, 2u);

  // A reset copies the template: the real sources answer again.
  LoadPropertyCache(&s, false);
  EXPECT_FALSE(s.flags & kPropertyCacheLoaded);
  // With the entries unused again, the 300 set after the fill shows.
  EXPECT_EQ(GetDevicePropertyShort(&s, 20), 300);
}

TEST_F(DevicePropertyTest, Property1307AppliesOnlyWhen271EndsIn8) {
  // The item is there for both devices, so a 0 can only come from the condition on 271.
  items_.numbers[1307] = 7;
  PropertyState colour = State(2);  // 271 = 264: low byte 8
  PropertyState mono = State(1);    // 271 = 1
  EXPECT_EQ(GetDevicePropertyInt(&colour, 1307), 7);
  EXPECT_EQ(GetDevicePropertyInt(&mono, 1307), 0);
  EXPECT_EQ(GetSettingById(&colour, 1307, 1, 4), 7u);
  EXPECT_EQ(GetSettingById(&mono, 1307, 1, 4), 0u);
}

TEST_F(DevicePropertyTest, ConditionalStringsAreUnavailable) {
  // With 1 the condition fails, and since type 6 has no default the getter has nothing to fall
  // back on.
  items_.numbers[293] = 1;  // 1832 and 1833 apply only for 2 or 4
  PropertyState s = State(2);
  const WCHAR* text = nullptr;
  WORD type = 0;
  DWORD size = 0;
  EXPECT_EQ(GetDeviceProperty(1832, &s, &type, &size, &text) & 0xFFFF, kPropertyUnavailable);
  EXPECT_EQ(GetSettingById(&s, 1832, 6, 0), kSettingUnavailable);
  items_.numbers[293] = 4;
  items_.texts[1832] = u"\\\\srv\\out";
  // The refused call left type and size at 0, so they can be passed on without a reset.
  EXPECT_EQ(GetDeviceProperty(1832, &s, &type, &size, &text) & 0xFFFF, kPropertyFound);
  EXPECT_EQ(std::u16string(text), u"\\\\srv\\out");
  // Mono-only numbers read through GetSettingById as their setting default.
  items_.numbers[454] = 9;
  // On a colour device 454 does not apply, so the 9 is dropped for the setting default of 0.
  EXPECT_EQ(GetSettingById(&s, 454, 8, 1), 0u);
}

TEST_F(DevicePropertyTest, SetDevicePropertyGoesToTheManagerExceptForStrings) {
  PropertyState s = State(2);
  const DWORD v = 3;
  // A text id reports success without reaching the manager, which the empty count below confirms.
  EXPECT_EQ(SetDeviceProperty(338, &s, &v), kPropertyFound);
  EXPECT_EQ(items_.numbers.count(338), 0u);
  EXPECT_EQ(SetDeviceProperty(320, &s, &v), kPropertyFound);
  EXPECT_EQ(items_.numbers[320], 3);
  EXPECT_EQ(SetDeviceProperty(29000, &s, &v), kPropertyUnavailable);
  PropertyState none = State(2, false);
  // The id is known here; it is the missing manager that makes the write fail.
  EXPECT_EQ(SetDeviceProperty(320, &none, &v), kPropertyUnavailable);
}

TEST_F(DevicePropertyTest, TypedReadsAndTheSettingWrapper) {
  items_.numbers[8206] = -2;
  PropertyState s = State(2);
  // Four bytes go into a zeroed 64-bit result, so -2 is not sign-extended.
  EXPECT_EQ(GetDevicePropertyTyped(&s, 8206, 1), 0xFFFFFFFEull);
  // The typed reader has no case for type 9 and returns 0 without asking the getter.
  EXPECT_EQ(GetDevicePropertyTyped(&s, 8206, 9), 0u);
  // The low two bytes of -2 are FFFE, still -2 as a SHORT.
  EXPECT_EQ(GetDevicePropertyShort(&s, 8206), -2);
  EXPECT_EQ(GetSettingById(&s, 8206, 1, 4), 0xFFFFFFFEu);
  // The setting wrapper carries a text as a pointer in its integer result; with no text item set,
  // the table's colour text answers.
  const auto* model = reinterpret_cast<const WCHAR*>(GetSettingById(&s, 1, 6, 0));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(std::u16string(model), u"QV KTW C3050");
}

TEST(PropertyConversionTest, DoubleByteCharactersCountOnce) {
  WCHAR buffer[8];
  // Two Shift-JIS characters and an ASCII letter.
  EXPECT_EQ(CodePageToWideString(932, buffer, "\x82\xA0\x82\xA2z", 8), 3);
  EXPECT_EQ(std::u16string(buffer), u"\u3042\u3044z");
  // A size of 3 leaves room for two characters and the terminator. All five bytes would need
  // three, so the letter is dropped and no double-byte character is split.
  EXPECT_EQ(CodePageToWideString(932, buffer, "\x82\xA0\x82\xA2z", 3), 2);  // cut, terminated
  EXPECT_EQ(std::u16string(buffer), u"\u3042\u3044");
  // A size of 0 means the text's length plus one, here 4, which the caller's buffer must hold.
  ASSERT_TRUE(AnsiToWideString(buffer, "abc", 0));
  EXPECT_EQ(std::u16string(buffer), u"abc");
  // Cutting still counts as success: two letters fit before the terminator.
  ASSERT_TRUE(AnsiToWideString(buffer, "abcdef", 3));
  EXPECT_EQ(std::u16string(buffer), u"ab");
}

// The device record's part of the seam, answered trivially here.
class SeamDevice : public CRenderCoreServices {
 public:
  using CRenderCoreServices::CRenderCoreServices;
  int32_t EnsurePageStarted() override { return 0; }
  bool IsOverlayDrawing() override { return false; }
  int32_t GetWatermarkPassMode() override { return 0; }
  int32_t SpoolPageTransform(const Qvpf::Matrix2x3&) override { return 0; }
  bool IsWatermarkDrawing() override { return false; }
  bool IsHeaderFooterDrawing() override { return false; }
  bool WatermarkLayerMode() override { return false; }
  bool OtherWatermarkMode() override { return false; }
  bool BookletHeaderFooter() override { return false; }
};

TEST_F(DevicePropertyTest, TheCoreSeamAnswersThroughTheGetter) {
  items_.numbers[320] = 6;
  items_.numbers[336] = 1;
  PropertyState s = State(1);
  SeamDevice device(&s);
  // Calling through the interface reference checks the path a user of IRenderCore takes, not just
  // the class.
  Qvpf::IRenderCore& core = device;
  EXPECT_EQ(core.GetDevicePropertyInt(320), 6);
  EXPECT_EQ(core.GetDevicePropertyUShort(270), 1);
  EXPECT_EQ(core.GetDevicePropertyInt(392), 0);  // colour only
  EXPECT_EQ(core.GetSettingById(8205, 5, 4), 0x01010802u);
  const auto* text = reinterpret_cast<const WCHAR*>(core.GetSettingById(1832, 6, 0));  // 293 is 2: applies
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text[0], 0);
  // 3 is neither 2 nor 4, so the text stops applying and the interface's own absent value must
  // come back.
  items_.numbers[293] = 3;
  EXPECT_EQ(core.GetSettingById(1832, 6, 0), Qvpf::IRenderCore::kSettingAbsent);
  uint16_t type = 0;
  uint32_t size = 0;
  uint32_t value = 0;
  // Type and size of 0 again leave the choice to the table; 600 is the monochrome row.
  EXPECT_EQ(core.GetDeviceProperty(21, &type, &size, &value), kPropertyFound);
  EXPECT_EQ(value, 600u);
  const int32_t seven = 7;
  EXPECT_EQ(core.SetDeviceProperty(330, &seven), kPropertyFound);
  EXPECT_EQ(items_.numbers[330], 7);
  // The value set through the interface comes back from the manager's map, ahead of the table's 1.
  EXPECT_EQ(core.GetDevicePropertyTyped(330, 3), 7u);
}

// Paper sources 2 (no duplex; A4 fed long edge, code 7 either way) and 4
// (the bypass tray, in the companion), paper types 9 (no duplex) and 1.
DddWrite::Pair SourcesAndPaperTypes(uint32_t format) {
  namespace W = DddWrite;
  DddWrite::Pair p;
  p.formatVersion = format;
  p.Add(17, 1, W::PairsBody(1, 2, 3, 4));
  W::Dimension d;
  // The dimensions carry pairsId 1, the number under which the first record was added.
  d.pairsId = 1;
  d.name = W::Text("Tray2");
  d.list1 = {9, 7};
  d.list2 = {1, 3};
  p.Add(5, 2, W::Body(d, format));
  // The same object is reused, so whatever is not set again, such as pairsId, carries over from
  // the first source.
  d.name = W::Text("Bypass");
  d.attribute = 1;
  d.list1 = {7, 8};
  d.list2 = {3};  // code 8 has no feed value
  p.Add(5, 4, W::Body(d, format), true);
  W::Dimension type;
  type.pairsId = 1;
  type.name = W::Text("Thick");
  p.Add(6, 9, W::Body(type, format));
  type.name = W::Text("Plain");
  type.attribute = 1;
  p.Add(6, 1, W::Body(type, format));
  return p;
}

TEST_F(DevicePropertyTest, TheSeamReadsSourceAndPaperTypeRecords) {
  Rk::Test::OpenedPair pair(SourcesAndPaperTypes(0x400));
  ASSERT_EQ(pair.rc, 0);
  // The description only points at the pair's two halves, so the pair has to outlive the device
  // that reads them.
  DeviceDescription description{&pair.main, &pair.companion, nullptr, nullptr, {0, 0}, nullptr};
  PropertyState state = State(2);
  SeamDevice device(&state, &description);
  Qvpf::IRenderCore& core = device;
  EXPECT_EQ(core.GetDescriptionFormat(), 0x400);

  using Codes = std::vector<std::pair<uint16_t, uint16_t>>;
  Qvpf::DddItemRecord rec;
  // The two lists of the record come back joined by position: 9 with 1 and 7 with 3.
  ASSERT_EQ(core.GetDddItemValue(Qvpf::kDddSourceAttributes, 2, rec), 0);
  EXPECT_EQ(rec.kind, 5);
  EXPECT_EQ(rec.duplex, 0);
  EXPECT_EQ(rec.paperCodes, (Codes{{9, 1}, {7, 3}}));
  ASSERT_EQ(core.GetDddItemValue(Qvpf::kDddSourceAttributes, 4, rec), 0);
  EXPECT_EQ(rec.duplex, 1);
  // The second list is shorter, so code 8 has no partner and is left out.
  EXPECT_EQ(rec.paperCodes, (Codes{{7, 3}}));
  ASSERT_EQ(core.GetDddItemValue(Qvpf::kDddPaperTypeAttributes, 9, rec), 0);
  EXPECT_EQ(rec.kind, 6);
  EXPECT_EQ(rec.duplex, 0);
  EXPECT_TRUE(rec.paperCodes.empty());
  // rec still holds the paper type read before, so the kind of 0 below shows that a failed lookup
  // clears it.
  EXPECT_EQ(core.GetDddItemValue(Qvpf::kDddSourceAttributes, 3, rec), 2);  // no such source
  EXPECT_EQ(rec.kind, 0);
  EXPECT_EQ(core.GetDddItemValue(Qvpf::kDddSourceAttributes, 0x10002, rec), 1);

  // Without a description the lookup answers 1, not the 2 of a source that is missing from one.
  SeamDevice without(&state);
  Qvpf::IRenderCore& bare = without;
  EXPECT_EQ(bare.GetDddItemValue(Qvpf::kDddSourceAttributes, 2, rec), 1);
  EXPECT_EQ(bare.GetDescriptionFormat(), 0);
}

// The paper checks, asked of a device whose seam reads a real description.
TEST_F(DevicePropertyTest, PaperChecksReadTheDescriptionThroughTheSeam) {
  struct Case {
    uint32_t format;
    int32_t source;
    int32_t paperType;  // setting 266; -1 unset
    // In format 0x400 either the source or the paper type can forbid duplex, and the unknown
    // source 3 allows it. Format 0x100 is 256, below 512, so the same source 2 and paper type 9 no
    // longer forbid it.
    int32_t duplex;
  } cases[] = {
      {0x400, 2, -1, 0}, {0x400, 4, -1, 1}, {0x400, 3, -1, 1}, {0x400, 4, 9, 0}, {0x400, 4, 1, 1},
      {0x100, 2, -1, 1},  // older than 512: no duplex bytes
      {0x100, 4, 9, 1},
  };
  for (const Case& c : cases) {
    Rk::Test::OpenedPair pair(SourcesAndPaperTypes(c.format));
    ASSERT_EQ(pair.rc, 0);
    DeviceDescription description{&pair.main, &pair.companion, nullptr, nullptr, {0, 0}, nullptr};
    // The items are shared by all the cases, so the paper type of the case before must go first.
    items_.numbers.erase(Qvpf::kSettingPaperType);
    if (c.paperType >= 0) items_.numbers[Qvpf::kSettingPaperType] = c.paperType;
    PropertyState state = State(2);
    SeamDevice device(&state, &description);
    EXPECT_EQ(Qvpf::IsDuplexAllowedForSource(device, Qvpf::TrayInformation{}, c.source), c.duplex)
        << std::hex << c.format << std::dec << " source " << c.source << " type " << c.paperType;
  }

  Rk::Test::OpenedPair pair(SourcesAndPaperTypes(0x400));
  ASSERT_EQ(pair.rc, 0);
  DeviceDescription description{&pair.main, &pair.companion, nullptr, nullptr, {0, 0}, nullptr};
  // The last case above left paper type 9 behind.
  items_.numbers.erase(Qvpf::kSettingPaperType);
  PropertyState state = State(2);
  SeamDevice device(&state, &description);
  struct Turn {
    int32_t source, second, paperSize, orientation, rotation;
  } turns[] = {
      {2, 0, 9, 2, 0},    // feed value 1, portrait page
      {2, 0, 9, 1, 270},  // landscape page
      {2, 0, 7, 2, 90},   // feed value 3 on a tray: class 2
      {4, 0, 7, 2, 0},    // on the bypass tray the second value picks class 1
      {4, 1, 7, 2, 90},
      {4, 0, 8, 2, 0},    // no feed value: no turn
      {3, 0, 9, 1, 0},    // no such source: no turn
  };
  // Fields not set here keep the structure's defaults, so the turn depends on source, second
  // value, size and orientation alone.
  for (const Turn& t : turns) {
    Qvpf::PagePaperInformation info;
    info.source = t.source;
    info.second = t.second;
    info.paperSize = uint16_t(t.paperSize);
    info.orientation = t.orientation;
    EXPECT_EQ(Qvpf::GetPageRotationForPaper(device, info), t.rotation)
        << "source " << t.source << " size " << t.paperSize << " orientation " << t.orientation;
  }
}

}  // namespace
}  // namespace Rk
