/*
 * Tests the item operations of CDeviceModelMgrDdmOn over FakeModel, from registration to
 * destruction. Some tests add TaggedAdapter objects by hand, whose answers show which adapter took
 * a call. Others describe features as text and call LoadSettings, which makes the framework's own
 * adapters, and then look at which ids are served and by which class. Describe has to come before
 * LoadSettings, because the adapters are made once, from the model as it stands at that moment.
 */
#include "devdata/DeviceModelMgrDdm.h"

#include <memory>
#include <string>
#include <vector>

#include "devdata/DdmAdapter_SimpleMap.h"
#include "devdata/DdmAdpt_MultiIDs.h"
#include "devdata/DdmTestModel.h"

namespace Qvpf::DdmTest {
namespace {

// Serves fixed ids; every value operation answers its own tag.
class TaggedAdapter : public CDdmAdapter {
 public:
  // The counter, when given, is raised by the destructor, so it must outlive the adapter.
  TaggedAdapter(IDeviceModelMgr& manager, std::vector<WORD> ids, LONG tag, int* destroyed = nullptr)
      : CDdmAdapter(manager, kText, 64), ids_(std::move(ids)), tag_(tag), destroyed_(destroyed) {}
  ~TaggedAdapter() override {
    if (destroyed_) *destroyed_ += 1;
  }
  // Hands over the list as given, with zeros and repeats, so that sorting and filtering are left
  // to the dispatcher.
  void GetIDs(std::vector<WORD>& ids) override { ids.insert(ids.end(), ids_.begin(), ids_.end()); }
  // The answer names both adapter and id: tag 2 asked for id 7 gives 2007.
  HRESULT GetInt(const DEVMODEW*, DWORD, WORD id, LONG* value) override {
    *value = tag_ * 1000 + id;
    return S_OK;
  }
  HRESULT SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) override {
    lastDevmode = devmode;
    lastSize = size;
    lastValue = value;
    // The tag serves as the result code, so a test can see that the adapter's own code comes back
    // unchanged.
    return HRESULT(tag_);
  }
  HRESULT SetFontW(WORD, const LOGFONTW* font) override {
    // Copies the font, since the pointer is good only during the call.
    font_ = *font;
    return S_OK;
  }
  bool GetValueList(WORD, std::vector<LONG>& values) override {
    // Appends without clearing, so old values would show if the dispatcher had not emptied the
    // list.
    values.push_back(tag_);
    return true;
  }
  DEVMODEW* lastDevmode = nullptr;
  DWORD lastSize = 0;
  LONG lastValue = 0;
  LOGFONTW font_{};

 private:
  std::vector<WORD> ids_;
  LONG tag_;
  int* destroyed_;
};

class DeviceModelMgrDdmTest : public Stand::MachineTest {
 protected:
  TestManager manager;
};

TEST_F(DeviceModelMgrDdmTest, FirstRegisteredServesAnIdAndEveryListIsAppended) {
  auto first = std::make_unique<TaggedAdapter>(manager, std::vector<WORD>{5, 0, 6}, 1);
  // Id 6 already belongs to the first adapter, so this one gains only 7.
  auto second = std::make_unique<TaggedAdapter>(manager, std::vector<WORD>{6, 7}, 2);
  // Out of order and repeated: the ids new to it are its own.
  auto third = std::make_unique<TaggedAdapter>(manager, std::vector<WORD>{9, 3, 7, 3, 5}, 3);
  // The manager takes ownership below; this pointer stays good because the manager keeps its
  // adapters until it is destroyed.
  TaggedAdapter* one = first.get();
  manager.AddAdapter(std::move(first));
  manager.AddAdapter(std::move(second));
  manager.AddAdapter(std::move(third));

  LONG value = 0;
  // Of the third adapter's ids only 3 and 9 are new; 5 stays with the first and 7 with the second.
  for (const auto& [id, served] : {std::pair<WORD, LONG>{5, 1005}, {6, 1006}, {7, 2007}, {3, 3003}, {9, 3009}}) {
    ASSERT_EQ(manager.GetItemInteger(nullptr, 0, id, &value), S_OK) << id;
    EXPECT_EQ(value, served) << id;
  }
  // Covers both ends and the gaps of the table. Id 0 was listed by the first adapter but is never
  // mapped.
  for (WORD absent : {0, 1, 4, 8, 10, 0xFFFF}) EXPECT_EQ(manager.FindAdapter(absent), nullptr) << absent;

  std::vector<WORD> ids = {1, 2};
  manager.EnumItemNumbers(ids);
  // The 1 and 2 already in the list stay in front, followed by the three lists exactly as the
  // adapters gave them.
  EXPECT_EQ(ids, (std::vector<WORD>{1, 2, 5, 0, 6, 6, 7, 9, 3, 7, 3, 5}));

  DEVMODEW devmode{};
  EXPECT_EQ(manager.SetItemInteger(&devmode, 300, 5, -9), HRESULT(1));
  EXPECT_EQ(one->lastDevmode, &devmode);
  EXPECT_EQ(one->lastSize, 300u);
  EXPECT_EQ(one->lastValue, -9);

  LOGFONTW font{};
  font.lfWeight = 400;
  EXPECT_EQ(manager.SetItemFontW(5, font), S_OK);
  EXPECT_EQ(one->font_.lfWeight, 400);
}

TEST_F(DeviceModelMgrDdmTest, UnknownIdsChangeNothing) {
  manager.AddAdapter(std::make_unique<TaggedAdapter>(manager, std::vector<WORD>{5}, 1));
  const WORD unknown = 9;
  std::vector<LONG> values = {3, 4};
  EXPECT_FALSE(manager.GetItemValueList(unknown, values));
  EXPECT_TRUE(values.empty());
  values = {3};
  EXPECT_TRUE(manager.GetItemValueList(5, values));
  EXPECT_EQ(values, std::vector<LONG>{1});  // emptied before the adapter appends

  DWORD kind = 77;
  EXPECT_EQ(manager.GetItemKind(unknown, &kind), 0u);
  EXPECT_EQ(kind, 77u);
  // A null output is acceptable here because an unknown id returns before anything could be
  // written to it.
  EXPECT_EQ(manager.GetItemKind(unknown, nullptr), 0u);

  // Each output starts with a recognisable value, so a write by a failing call would show.
  LONG value = 11;
  char text[40] = "kept";
  DWORD length = sizeof(text);
  PCWSTR pointer = u"kept";
  LOGFONTW w{};
  LOGFONTA a{};
  EXPECT_EQ(manager.SetItemInteger(nullptr, 0, unknown, 1), E_FAIL);
  EXPECT_EQ(manager.GetItemInteger(nullptr, 0, unknown, &value), E_FAIL);
  EXPECT_EQ(manager.SetItemText(nullptr, 0, unknown, "a", 1), E_FAIL);
  EXPECT_EQ(manager.GetItemTextPointer(nullptr, 0, unknown, &pointer), E_FAIL);
  EXPECT_EQ(manager.GetItemText(nullptr, 0, unknown, text, &length), E_FAIL);
  EXPECT_EQ(manager.SetItemFontW(unknown, w), E_FAIL);
  EXPECT_EQ(manager.SetItemFontA(unknown, a), E_FAIL);
  EXPECT_EQ(manager.GetItemFontW(unknown, &w), E_FAIL);
  EXPECT_EQ(manager.GetItemFontA(unknown, &a), E_FAIL);
  EXPECT_EQ(value, 11);
  EXPECT_STREQ(text, "kept");
  EXPECT_EQ(length, sizeof(text));
  EXPECT_EQ(std::u16string(pointer), u"kept");
}

TEST_F(DeviceModelMgrDdmTest, AdaptersAreMadeOnceAtTheFirstLoad) {
  manager.Describe(Feature("PDLKind", "*DefaultOption: PCL\n*Option: PCL\n") + Feature("Own", "*DdmMap: 900\n"));
  HANDLE printer = reinterpret_cast<HANDLE>(0x1234);
  // The manager's override calls the mock's LoadSettings first, so these counts prove that each
  // load still reaches the base class after the adapters exist.
  EXPECT_CALL(manager, LoadSettings(printer, 2, true)).Times(2);
  EXPECT_CALL(manager, LoadSettings(printer, 6, false)).Times(1);

  LONG value = 0;
  EXPECT_EQ(manager.GetItemInteger(nullptr, 0, 331, &value), E_FAIL);  // nothing before the first load
  EXPECT_EQ(manager.GetItemDispatcher().GetDeclaredItems(), nullptr);

  manager.LoadSettings(printer, 2, true);
  const size_t count = manager.GetItemDispatcher().GetAdapterCount();
  // Kept to compare addresses after the later loads: the same pointer means the declared items
  // were not built again.
  CDdmFeature* declared = manager.GetItemDispatcher().GetDeclaredItems();
  ASSERT_NE(declared, nullptr);
  ASSERT_GT(count, 0u);
  std::vector<WORD> ids;
  manager.EnumItemNumbers(ids);

  manager.LoadSettings(printer, 2, true);
  manager.LoadSettings(printer, 6, false);
  EXPECT_EQ(manager.GetItemDispatcher().GetAdapterCount(), count);
  EXPECT_EQ(manager.GetItemDispatcher().GetDeclaredItems(), declared);
  std::vector<WORD> again;
  manager.EnumItemNumbers(again);
  EXPECT_EQ(again, ids);
  EXPECT_EQ(ids.front(), 900);  // the description's own items first
}

TEST_F(DeviceModelMgrDdmTest, RegistrationFollowsThePageDescriptionLanguage) {
  // The cases cover the combinations that occur: both groups of ids, separators alone and profile
  // alone. A description without "PDLKind" is expected to behave like KTW.
  struct Case {
    const char* pdl;  // null: no "PDLKind" at all
    bool separators;  // 1313, 441, 1291, 1292
    bool profile;     // 1304, 1305
  } cases[] = {
      {"PCL", true, true}, {"TZGL", true, true}, {"PS", true, false}, {"KTW", false, true}, {nullptr, false, true}};
  for (const Case& c : cases) {
    // Each case needs its own manager, because a reused one would keep the adapters made for the
    // first language.
    TestManager m;
    m.Describe(c.pdl ? Feature("PDLKind", std::string("*DefaultOption: ") + c.pdl + "\n")
                     : Feature("Other", "*Option: A\n"));
    m.LoadSettings(nullptr, 1, false);
    const std::string name = c.pdl ? c.pdl : "none";
    for (WORD id : {1313, 441, 1291, 1292}) EXPECT_EQ(m.FindAdapter(id) != nullptr, c.separators) << name << id;
    for (WORD id : {1304, 1305}) EXPECT_EQ(m.FindAdapter(id) != nullptr, c.profile) << name << id;
    // These ids must be served whatever the language, even with none named.
    for (WORD id : {331, 474, 1287, 1338, 5203, 5186, 448, 450}) EXPECT_NE(m.FindAdapter(id), nullptr) << name << id;
  }
}

TEST_F(DeviceModelMgrDdmTest, DeclaredIdsWinOverBuiltInAdapters) {
  manager.Describe(Feature("MyStacking",
                           "*DdmMap: 331\n*DefaultOption: B\n*Option: A\n{\n*DdmMap: 5\n}\n"
                           "*Option: B\n{\n*DdmMap: 6\n}\n") +
                   Feature("OffsetStacking", "*DefaultOption: OffsetPerPage\n*Option: None\n*Option: OffsetPerPage\n"));
  manager.LoadSettings(nullptr, 2, false);
  // The class of the adapter tells who won: the declared item takes 331 from the built-in adapter,
  // while 474, which the description does not declare, stays with its own.
  EXPECT_NE(dynamic_cast<CDdmAdapter_SimpleMap*>(manager.FindAdapter(331)), nullptr);
  EXPECT_NE(dynamic_cast<CDdmAdpt_OffsetCatch*>(manager.FindAdapter(474)), nullptr);
  LONG value = 0;
  ASSERT_EQ(manager.GetItemInteger(nullptr, 0, 331, &value), S_OK);
  EXPECT_EQ(value, 6);
  // Item 474 asks the manager for 331, which the description now serves.
  EXPECT_EQ(manager.SetItemInteger(nullptr, 0, 474, 0), S_OK);
  // The write of 0 succeeds, yet the feature keeps its default option.
  EXPECT_EQ(manager.settings["OffsetStacking"], "OffsetPerPage");

  std::vector<WORD> ids;
  manager.EnumItemNumbers(ids);
  // The enumeration shows 331 twice, once for the declared item and once for the built-in adapter
  // that lost it.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), WORD(331)), 2);
}

TEST(DeviceModelMgrDdmLifeTest, DestructionFreesEveryAdapter) {
  // Declared outside the block so that it is still there when the manager destroys its adapters.
  int destroyed = 0;
  {
    TestManager manager;
    manager.AddAdapter(std::make_unique<TaggedAdapter>(manager, std::vector<WORD>{5}, 1, &destroyed));
    // This adapter serves no id, since 5 is taken, but the manager owns it all the same and must
    // free it.
    manager.AddAdapter(std::make_unique<TaggedAdapter>(manager, std::vector<WORD>{5}, 2, &destroyed));
    manager.AddAdapter(nullptr);
  }
  EXPECT_EQ(destroyed, 2);
}

}  // namespace
}  // namespace Qvpf::DdmTest
