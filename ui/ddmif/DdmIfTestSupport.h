// The device-data interface's tests: an installed printer with a device mode
// of either core, a manager double backed by plain tables, fakes of the font
// table object and the watermark stores, and a client that sends requests.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "DdmIf.h"
#include "DdmIfServices.h"
#include "devmode/PrivateDevmode.h"
#include "fonts/FontSubstitute.h"
#include "model/MockDeviceModelMgr.h"
#include "stand/printcore.h"
#include "stand/testing.h"

namespace Qvpf::DdmIfTest {

struct Item {
  DWORD kind = 0;  // 0 integer, 1 text, 2 font
  DWORD size = 4;
  LONG value = 0;
  std::string text;
  LOGFONTA font{};
};

// What the manager double answers and what it was asked.
struct ModelState {
  std::map<std::string, std::string> settings;  // GetValue/SetValue as text; "<fail>" fails
  std::map<std::string, LONG> ints;              // GetValue/SetValue as integer
  std::map<std::string, std::string> devmode;    // values inside the device mode
  std::map<std::string, std::vector<std::string>> options;
  std::map<std::string, std::string> ddmMap;     // paper -> "*DdmMap:"
  std::vector<WORD> itemOrder;
  std::map<WORD, Item> items;
  HRESULT init = S_OK;
  std::vector<std::string> log;
  bool failSave = false;
  HANDLE lastSaveHandle = nullptr;
};

class FakeFontTable : public CFontSubstitute {
 public:
  FakeFontTable(CFontSubstitute::Table* stored, bool keepsTable)
      : CFontSubstitute(nullptr, nullptr), stored_(stored), keeps_(keepsTable) {}
  void Load() override {
    if (keeps_) table_ = *stored_;
  }
  void GetTable(Table& out) override {
    if (keeps_) out = table_;
  }
  void SetTable(Table& in) override {
    if (keeps_) table_ = in;
    in.clear();
  }
  void Save() override {
    if (keeps_) *stored_ = table_;
  }

 private:
  Table* stored_;
  bool keeps_;
  Table table_;
};

// Watermark stores over maps of 784-byte records: one current record, the
// predefined list and the user's store.
struct WatermarkState {
  WatermarkRecord current{};
  std::map<std::u16string, WatermarkRecord> predefined;
  std::map<std::u16string, WatermarkRecord> user;
  std::vector<std::string> log;
};

class FakeWatermarkStores : public IDdmWatermarkStores {
 public:
  explicit FakeWatermarkStores(WatermarkState& s) : s_(s) {}
  bool GetCurrent(WatermarkRecord& record) override {
    record = s_.current;
    return true;
  }
  bool SetCurrent(const WatermarkRecord& record) override {
    s_.current = record;
    return true;
  }
  void GetPredefinedNames(std::vector<std::u16string>& names) override {
    for (const auto& [n, r] : s_.predefined) names.push_back(n);
  }
  bool SelectPredefined(const std::u16string& name) override { return Select(s_.predefined, name); }
  void GetUserNames(std::vector<std::u16string>& names) override {
    for (const auto& [n, r] : s_.user) names.push_back(n);
  }
  bool SelectUser(const std::u16string& name) override { return Select(s_.user, name); }
  bool StoreCurrentAsUser(const std::u16string& name) override {
    s_.user[name] = s_.current;
    s_.log.push_back("store");
    return true;
  }
  bool DeleteUser(const std::u16string& name) override {
    s_.log.push_back("delete");
    return s_.user.erase(name) == 1;
  }

 private:
  bool Select(const std::map<std::u16string, WatermarkRecord>& m, const std::u16string& name) {
    auto it = m.find(name);
    if (it == m.end()) return false;
    s_.current = it->second;
    return true;
  }
  WatermarkState& s_;
};

inline WatermarkRecord Record(BYTE fill) {
  WatermarkRecord r;
  r.fill(fill);
  return r;
}

// A request block with room for `room` payload bytes (`size` when 0).
inline constexpr DWORD kHostDevmodeSize = sizeof(DEVMODEW) + 16 + 40;
inline constexpr DWORD kPsDevmodeSize = sizeof(DEVMODEW) + 120 + 40;
struct Block {
  std::vector<BYTE> bytes;
  Block(WORD requestClass, WORD code, DWORD param = 0, DWORD size = 0, size_t room = 0) {
    bytes.assign(16 + (room ? room : size), 0);
    const LONG untouched = 0x7777;
    std::memcpy(bytes.data(), &untouched, 4);
    std::memcpy(bytes.data() + 4, &requestClass, 2);
    std::memcpy(bytes.data() + 6, &code, 2);
    std::memcpy(bytes.data() + 8, &param, 4);
    std::memcpy(bytes.data() + 12, &size, 4);
  }
  LONG Result() const {
    LONG r;
    std::memcpy(&r, bytes.data(), 4);
    return r;
  }
  DWORD Size() const {
    DWORD s;
    std::memcpy(&s, bytes.data() + 12, 4);
    return s;
  }
  BYTE* Payload() { return bytes.data() + 16; }
  std::string PayloadText(size_t n) const { return std::string(reinterpret_cast<const char*>(bytes.data() + 16), n); }
  DOCEVENT_ESCAPE Escape(int escape = kDdmIfEscape) {
    return DOCEVENT_ESCAPE{escape, static_cast<int>(bytes.size()), bytes.data()};
  }
};

class DdmIfFixture : public Stand::MachineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  static std::unique_ptr<Stand::PrintCore> MakeCore(bool postScript);
  // A device mode of the core with a valid private part of 40 bytes; `mark`
  // is written into the public part's dmDeviceName.
  static std::vector<BYTE> MakeDevmode(bool postScript, char16_t mark);
  void SetPrinterDevmode(const std::vector<BYTE>& devmode);

  // Opens (mode bit in `param`) and begins a session.
  LONG Open(DWORD param = 0);
  LONG Begin();
  // Sends one request; the block's result afterwards.
  bool Send(Block& block, IPrintCoreHelper* helper = nullptr);
  LONG Request(WORD requestClass, WORD code, DWORD param = 0, DWORD size = 0, size_t room = 0);
  std::vector<BYTE> PerUserDevmode();
  std::vector<BYTE> GlobalDevmode();

  MockDeviceModelMgr* manager_ = nullptr;  // owned by the session
  ModelState model_;
  WatermarkState watermarks_;
  CFontSubstitute::Table storedFonts_;
  bool fontTableKept_ = true;
  LONG queryAnswer_ = 0;
  std::vector<std::string> queries_;
  int updates_ = 0;
  bool postScript_ = false;
  HANDLE printer_ = nullptr;
  HANDLE admin_ = nullptr;
  CDdmIfSession* session_ = nullptr;
  std::unique_ptr<Stand::PrintCore> uni_, ps_;
  IPrintCoreHelper* helper_ = nullptr;  // the core of postScript_ when null
  IPrintCoreHelper* Helper() const { return helper_ ? helper_ : postScript_ ? ps_->Helper() : uni_->Helper(); }
};

}  // namespace Qvpf::DdmIfTest
