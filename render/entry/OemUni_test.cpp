#include "OemUni.h"

#include <gtest/gtest.h>

#include "model/CoreKind.h"
#include "stand/printcore.h"
#include "stand/testing.h"

namespace Rk {
namespace {

class OemUniTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    std::string error;
    core_ = Stand::PrintCore::FromFile(Stand::CoreKind::HostBased, QV_SAMPLE_PRINTER_DIR "/qvsample.gpd", &error);
    ASSERT_TRUE(core_) << error;
    void* p = nullptr;
    // The reference made here belongs to the fixture and is dropped in TearDown.
    ASSERT_EQ(CreateRenderInstance(IID_IPrintOemUni3, &p), S_OK);
    render_ = static_cast<IPrintOemUni3*>(p);
  }
  void TearDown() override {
    // Released before the core goes, because the object may still hold helper interfaces that
    // belong to it.
    if (render_) render_->Release();
    core_.reset();
    Stand::MachineTest::TearDown();
  }
  std::unique_ptr<Stand::PrintCore> core_;
  IPrintOemUni3* render_ = nullptr;
};

TEST_F(OemUniTest, GetInfoAnswers) {
  DWORD value = 0, needed = 99;
  ASSERT_EQ(render_->GetInfo(OEMGI_GETSIGNATURE, &value, 4, &needed), S_OK);
  EXPECT_EQ(value, 0x51565046u);  // "QVPF"
  EXPECT_EQ(needed, 4u);
  ASSERT_EQ(render_->GetInfo(OEMGI_GETREQUESTEDHELPERINTERFACES, &value, 4, &needed), S_OK);
  EXPECT_EQ(value, 1u);
  needed = 99;
  SetLastError(0);
  EXPECT_EQ(render_->GetInfo(OEMGI_GETPUBLISHERINFO, &value, 4, &needed), E_FAIL);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(needed, 0u);
  // Three bytes cannot hold the DWORD, so the call fails and needed reports the 4 it takes.
  EXPECT_EQ(render_->GetInfo(OEMGI_GETSIGNATURE, &value, 3, &needed), E_FAIL);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed, 4u);
  EXPECT_EQ(render_->GetInfo(OEMGI_GETSIGNATURE, &value, 4, nullptr), E_FAIL);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(OemUniTest, InterfacesAndTheRestOfTheMethods) {
  // A non-null start value proves that a refused query clears the pointer.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(render_->QueryInterface(IID_IPrintOemUI2, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(render_->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
  ASSERT_EQ(render_->QueryInterface(IID_IPrintOemUni3, &p), S_OK);
  // The query raised the count from 1 to 2; giving that reference back leaves the fixture's own.
  EXPECT_EQ(render_->Release(), 1u);
  EXPECT_EQ(render_->GetImplementedMethod(nullptr), S_FALSE);
  INT result = 5;
  EXPECT_EQ(render_->CommandCallback(nullptr, 1, 0, nullptr, &result), S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(render_->WritePrinter(nullptr, nullptr, 0, nullptr), E_NOTIMPL);
  EXPECT_EQ(render_->MemoryUsage(nullptr, nullptr), E_NOTIMPL);
}

TEST_F(OemUniTest, PublishingTheHelpersMakesTheCoreHostBased) {
  EXPECT_EQ(Qvpf::GetCoreKind(), Qvpf::kCoreKindUnknown);
  EXPECT_EQ(render_->PublishDriverInterface(core_->Helper()), E_NOINTERFACE);  // no driver helper in it
  EXPECT_EQ(Qvpf::GetCoreKind(), Qvpf::kCoreKindHostBased);
  // The second object supplies the missing driver helper; publishing it once more changes nothing
  // and still succeeds.
  EXPECT_EQ(render_->PublishDriverInterface(core_->DriverUni()), S_OK);
  EXPECT_EQ(render_->PublishDriverInterface(core_->DriverUni()), S_OK);
  EXPECT_EQ(static_cast<COemUni3*>(render_)->DriverHelper(), core_->DriverUni());
}

TEST_F(OemUniTest, FilterGraphicsHandsTheBytesToTheCore) {
  BYTE bytes[] = {1, 2, 3, 0, 5};
  EXPECT_EQ(render_->FilterGraphics(nullptr, bytes, sizeof bytes), S_FALSE);  // no driver helper yet
  ASSERT_EQ(render_->PublishDriverInterface(core_->DriverUni()), S_OK);
  DEVOBJ devobj{};
  EXPECT_EQ(render_->FilterGraphics(&devobj, bytes, sizeof bytes), S_OK);
  // The explicit length matters: the data holds a zero byte, which would otherwise end the string
  // early.
  EXPECT_EQ(core_->SpoolData(), std::string("\1\2\3\0\5", 5));
}

// Against the plain 0x24EB, Type1 adds 0x10000, Type3 adds 0x8000 and Type2 adds both. The match
// is case-sensitive, so "type2" counts as no method, and a listed host ignores the method.
TEST(HookFlagsTest, TransparentProcessMethods) {
  const struct {
    bool listed;
    const char* method;
    DWORD flags;
  } cases[] = {{true, "Type2", 0x3A5EF}, {true, "", 0x3A5EF},        {false, "", 0x24EB},
               {false, "Type1", 0x124EB}, {false, "Type2", 0x1A4EB},  {false, "Type3", 0xA4EB},
               {false, "type2", 0x24EB}, {false, nullptr, 0x24EB}};
  for (const auto& c : cases)
    EXPECT_EQ(GetHookFlags(c.listed, c.method), c.flags) << c.listed << " " << (c.method ? c.method : "null");
}

// Without a device-mode handler nothing is sized or filled: the core is
// told so, and a later call with a handler answers again.
TEST_F(OemUniTest, DevModeFailsWithoutItsHandler) {
  OEMDMPARAM param{};
  param.cbSize = sizeof param;
  // An arbitrary mark: it must survive the failing call and be replaced by the successful one.
  param.cbBufSize = 12345;
  SetDevmodeHandlerFailsForTesting(true);
  EXPECT_EQ(render_->DevMode(OEMDM_SIZE, &param), E_FAIL);
  EXPECT_EQ(param.cbBufSize, 12345u);
  SetDevmodeHandlerFailsForTesting(false);
  EXPECT_EQ(render_->DevMode(OEMDM_SIZE, &param), S_OK);
  EXPECT_NE(param.cbBufSize, 12345u);
}

}  // namespace
}  // namespace Rk
