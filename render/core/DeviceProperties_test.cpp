#include "DeviceProperties.h"

#include "CoreServices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "model/MockDeviceModelMgr.h"
#include "stand/testing.h"

namespace Rk {
namespace {

using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;

// The manager's device-data items from tables; an id in neither fails.
class ItemManager {
 public:
  ItemManager() {
    ON_CALL(mock, GetItemInteger(_, _, _, _))
        .WillByDefault(Invoke([this](const DEVMODEW*, DWORD, WORD item, LONG* value) {
          ++reads;
          auto it = numbers.find(item);
          if (it == numbers.end()) return E_FAIL;
          *value = it->second;
          return S_OK;
        }));
    ON_CALL(mock, GetItemTextPointer(_, _, _, _))
        .WillByDefault(Invoke([this](const DEVMODEW*, DWORD, WORD item, PCWSTR* text) {
          auto it = texts.find(item);
          if (it == texts.end()) return E_FAIL;
          *text = it->second.c_str();
          return S_OK;
        }));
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
  for (WORD id : {392, 393, 396, 399, 400, 1317}) EXPECT_EQ(GetDevicePropertyInt(&mono, id), 0) << id;
  for (WORD id : {454, 1308, 1311, 1318}) EXPECT_EQ(GetDevicePropertyInt(&mono, id), 5) << id;

  PropertyState colour = State(2);
  EXPECT_EQ(GetDevicePropertyUShort(&colour, 270), 0);
  for (WORD id : {454, 1308, 1311, 1318}) EXPECT_EQ(GetDevicePropertyInt(&colour, id), 0) << id;
  for (WORD id : {392, 400, 1317}) EXPECT_EQ(GetDevicePropertyInt(&colour, id), 5) << id;
}

TEST_F(DevicePropertyTest, OverridesOf346And8205) {
  PropertyState mono = State(1);  // 600 dpi in the table
  PropertyState colour = State(2);  // 300 dpi
  EXPECT_EQ(GetDevicePropertyInt(&mono, 346), 11);
  EXPECT_EQ(GetDevicePropertyInt(&colour, 346), 0);
  EXPECT_EQ(GetSettingById(&colour, 346, 8, 1), 0u);

  EXPECT_EQ(DWORD(GetDevicePropertyInt(&mono, 8205)), 16845060u);
  EXPECT_EQ(DWORD(GetDevicePropertyInt(&colour, 8205)), 16908296u);
  items_.numbers[336] = 1;
  EXPECT_EQ(DWORD(GetDevicePropertyInt(&mono, 8205)), 0x01010802u);
  EXPECT_EQ(GetSettingById(&colour, 8205, 5, 4), 0x01010802u);
}

TEST_F(DevicePropertyTest, UnknownIdsReadZeroOfTheAskedWidthOrAnEmptyString) {
  PropertyState s = State(2);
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
  size = 0;
  EXPECT_EQ(GetDeviceProperty(29000, &s, &type, &size, &text) & 0xFFFF, kPropertyFound);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text[0], 0);
  EXPECT_EQ(GetDevicePropertyInt(&s, 29244), 10000);
  EXPECT_EQ(GetDevicePropertyInt(&s, 29245), 10000);
}

TEST_F(DevicePropertyTest, FlagIdsReadTheirBitMasks) {
  PropertyState s = State(2, false);
  const struct {
    WORD id;
    DWORD mask;
  } cases[] = {{1281, 1}, {1312, 0x80000000u}, {1313, 1}, {2305, 1}, {2336, 0x80000000u}, {4609, 1}, {4100, 8}};
  for (const auto& c : cases) EXPECT_EQ(DWORD(GetDevicePropertyInt(&s, c.id)), c.mask) << c.id;
}

TEST_F(DevicePropertyTest, TheTableHoldsEveryIdOnceWithItsTellingRows) {
  EXPECT_EQ(PropertyDescriptorCount(), 1158u);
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
  for (WORD id : {338, 340, 375, 1830, 1832, 1833}) {
    const WCHAR* text = nullptr;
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
  EXPECT_EQ(LookupPropertyDescriptor(29244), nullptr);
}

TEST_F(DevicePropertyTest, CachedIdsAnswerWithoutTheManager) {
  items_.numbers[20] = 1200;
  items_.numbers[270] = 0x0101;
  PropertyState s = State(2);
  LoadPropertyCache(&s, true);
  EXPECT_TRUE(s.flags & kPropertyCacheLoaded);
  items_.numbers[20] = 300;  // the cache stands
  const int before = items_.reads;
  WORD type = 0;
  DWORD size = 0;
  DWORD value = 0;
  EXPECT_EQ(GetDeviceProperty(20, &s, &type, &size, &value), kPropertyFound);
  EXPECT_EQ(value, 1200u);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(items_.reads, before);

  // Asked with a size of 2: the low 2 bytes, type 3.
  value = 0xFFFFFFFF;
  type = 8;
  size = 2;
  EXPECT_EQ(GetDeviceProperty(270, &s, &type, &size, &value), kPropertyFound);
  EXPECT_EQ(value, 0xFFFF0101u);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(size, 2u);

  // A reset copies the template: the real sources answer again.
  LoadPropertyCache(&s, false);
  EXPECT_FALSE(s.flags & kPropertyCacheLoaded);
  EXPECT_EQ(GetDevicePropertyShort(&s, 20), 300);
}

TEST_F(DevicePropertyTest, Property1307AppliesOnlyWhen271EndsIn8) {
  items_.numbers[1307] = 7;
  PropertyState colour = State(2);  // 271 = 264: low byte 8
  PropertyState mono = State(1);    // 271 = 1
  EXPECT_EQ(GetDevicePropertyInt(&colour, 1307), 7);
  EXPECT_EQ(GetDevicePropertyInt(&mono, 1307), 0);
  EXPECT_EQ(GetSettingById(&colour, 1307, 1, 4), 7u);
  EXPECT_EQ(GetSettingById(&mono, 1307, 1, 4), 0u);
}

TEST_F(DevicePropertyTest, ConditionalStringsAreUnavailable) {
  items_.numbers[293] = 1;  // 1832 and 1833 apply only for 2 or 4
  PropertyState s = State(2);
  const WCHAR* text = nullptr;
  WORD type = 0;
  DWORD size = 0;
  EXPECT_EQ(GetDeviceProperty(1832, &s, &type, &size, &text) & 0xFFFF, kPropertyUnavailable);
  EXPECT_EQ(GetSettingById(&s, 1832, 6, 0), kSettingUnavailable);
  items_.numbers[293] = 4;
  items_.texts[1832] = u"\\\\srv\\out";
  EXPECT_EQ(GetDeviceProperty(1832, &s, &type, &size, &text) & 0xFFFF, kPropertyFound);
  EXPECT_EQ(std::u16string(text), u"\\\\srv\\out");
  // Mono-only numbers read through GetSettingById as their setting default.
  items_.numbers[454] = 9;
  EXPECT_EQ(GetSettingById(&s, 454, 8, 1), 0u);
}

TEST_F(DevicePropertyTest, SetDevicePropertyGoesToTheManagerExceptForStrings) {
  PropertyState s = State(2);
  const DWORD v = 3;
  EXPECT_EQ(SetDeviceProperty(338, &s, &v), kPropertyFound);
  EXPECT_EQ(items_.numbers.count(338), 0u);
  EXPECT_EQ(SetDeviceProperty(320, &s, &v), kPropertyFound);
  EXPECT_EQ(items_.numbers[320], 3);
  EXPECT_EQ(SetDeviceProperty(29000, &s, &v), kPropertyUnavailable);
  PropertyState none = State(2, false);
  EXPECT_EQ(SetDeviceProperty(320, &none, &v), kPropertyUnavailable);
}

TEST_F(DevicePropertyTest, TypedReadsAndTheSettingWrapper) {
  items_.numbers[8206] = -2;
  PropertyState s = State(2);
  EXPECT_EQ(GetDevicePropertyTyped(&s, 8206, 1), 0xFFFFFFFEull);
  EXPECT_EQ(GetDevicePropertyTyped(&s, 8206, 9), 0u);
  EXPECT_EQ(GetDevicePropertyShort(&s, 8206), -2);
  EXPECT_EQ(GetSettingById(&s, 8206, 1, 4), 0xFFFFFFFEu);
  const auto* model = reinterpret_cast<const WCHAR*>(GetSettingById(&s, 1, 6, 0));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(std::u16string(model), u"QV KTW C3050");
}

TEST(PropertyConversionTest, DoubleByteCharactersCountOnce) {
  WCHAR buffer[8];
  // Two Shift-JIS characters and an ASCII letter.
  EXPECT_EQ(CodePageToWideString(932, buffer, "\x82\xA0\x82\xA2z", 8), 3);
  EXPECT_EQ(std::u16string(buffer), u"\u3042\u3044z");
  EXPECT_EQ(CodePageToWideString(932, buffer, "\x82\xA0\x82\xA2z", 3), 2);  // cut, terminated
  EXPECT_EQ(std::u16string(buffer), u"\u3042\u3044");
  ASSERT_TRUE(AnsiToWideString(buffer, "abc", 0));
  EXPECT_EQ(std::u16string(buffer), u"abc");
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
  bool IsPaperTypeDuplexable(int32_t) override { return false; }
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
  Qvpf::IRenderCore& core = device;
  EXPECT_EQ(core.GetDevicePropertyInt(320), 6);
  EXPECT_EQ(core.GetDevicePropertyUShort(270), 1);
  EXPECT_EQ(core.GetDevicePropertyInt(392), 0);  // colour only
  EXPECT_EQ(core.GetSettingById(8205, 5, 4), 0x01010802u);
  const auto* text = reinterpret_cast<const WCHAR*>(core.GetSettingById(1832, 6, 0));  // 293 is 2: applies
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text[0], 0);
  items_.numbers[293] = 3;
  EXPECT_EQ(core.GetSettingById(1832, 6, 0), Qvpf::IRenderCore::kSettingAbsent);
  uint16_t type = 0;
  uint32_t size = 0;
  uint32_t value = 0;
  EXPECT_EQ(core.GetDeviceProperty(21, &type, &size, &value), kPropertyFound);
  EXPECT_EQ(value, 600u);
  const int32_t seven = 7;
  EXPECT_EQ(core.SetDeviceProperty(330, &seven), kPropertyFound);
  EXPECT_EQ(items_.numbers[330], 7);
  EXPECT_EQ(core.GetDevicePropertyTyped(330, 3), 7u);
}

}  // namespace
}  // namespace Rk
