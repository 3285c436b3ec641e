// Test fixture of the store tests: one installed printer, opened with full
// access, and a description compiled from text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "description/DxdAccess.h"
#include "description/DxdImage.h"
#include "description/DxdTree.h"
#include "stand/machine.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "storage/CurrentUserRegAccess.h"
#include "util/PrinterUtil.h"
#include "util/StringUtil.h"

namespace QvStoreTest {

class StoreTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    const std::string src = Machine() + "/driver-source";
    Stand::WriteFile(src + "/driver.ini", "[Driver]\nName=QV Store Driver\nDriver=qvgr.dll\nConfigFile=qvui.dll\n");
    for (const char* f : {"qvgr.dll", "qvui.dll"}) Stand::WriteFile(src + "/" + f, f);
    Stand::PrinterInstall p;
    p.name = u"QV Store";
    p.driverFolder = src;
    ASSERT_EQ(Stand::InstallPrinter(p), static_cast<DWORD>(ERROR_SUCCESS));
    printer_ = Open();
    ASSERT_NE(printer_, nullptr);
  }
  void TearDown() override {
    Stand::SetPrinterDataReadOnly(false);
    for (HANDLE h : extra_) ClosePrinter(h);
    if (printer_) ClosePrinter(printer_);
    MachineTest::TearDown();
  }
  // Installs the printer again with a .cfg among its files that sets the
  // scrambler key (8 hex digits); its data stays.
  void UseScrambleKey(const std::string& hexKey) {
    const std::string src = Machine() + "/driver-source";
    Stand::WriteFile(src + "/driver.ini",
                     "[Driver]\nName=QV Store Driver\nDriver=qvgr.dll\nConfigFile=qvui.dll\nDependentFiles=qvstore.cfg\n");
    Stand::WriteFile(src + "/qvstore.cfg", "[Scramble]\r\nKey=" + hexKey + "\r\n");
    Stand::PrinterInstall p;
    p.name = u"QV Store";
    p.driverFolder = src;
    ASSERT_EQ(Stand::InstallPrinter(p), static_cast<DWORD>(ERROR_SUCCESS));
  }
  HANDLE Open() {
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::u16string name = u"QV Store";
    HANDLE h = nullptr;
    if (!OpenPrinterW(name.data(), &h, &d)) return nullptr;
    if (printer_) extra_.push_back(h);
    return h;
  }
  // Each description gets its own hash unless one is given: the layouts the
  // stores keep in printer data are taken for any description of that hash.
  void Describe(const char* text, DWORD hash = 0) {
    static DWORD next = 0x10000000;
    if (hash == 0) hash = ++next;
    Stand::WriteFile(Stand::MachinePath("drive_c/drv/a.dxd"), text);
    Qvpf::CDxdTree tree(u"C:\\drv\\a.dxd");
    description_ = std::make_unique<Qvpf::CDeviceDescription_PlugIn_bin>(std::make_unique<Qvpf::CDxdImage>(tree));
    description_->SetHash(hash);
  }
  std::u16string PrinterString(const std::u16string& subkey, const std::u16string& name) {
    std::u16string v;
    return Qvpf::GetPrinterDataString(printer_, subkey, name, v) ? v : u"-";
  }
  std::u16string UserString(const std::u16string& subkey, const std::u16string& name) {
    std::u16string v;
    return Qvpf::GetPrinterUserString(printer_, subkey, name, v) ? v : u"-";
  }
  std::vector<BYTE> PrinterBinary(const std::u16string& name) {
    std::vector<BYTE> b;
    Qvpf::GetPrinterDataBinary(printer_, u"", name, b);
    return b;
  }

  HANDLE printer_ = nullptr;
  std::vector<HANDLE> extra_;
  std::unique_ptr<Qvpf::CDeviceDescription_PlugIn_bin> description_;
};

}  // namespace QvStoreTest
