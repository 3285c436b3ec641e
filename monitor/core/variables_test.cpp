// The status-variable table of a new port, the model-mask rule and storing.
#include <cstring>

#include "test_support.h"

namespace StatmonTest {
namespace {

using VariablesTest = MonitorTest;

// Lays out one 12-byte record: the three words at offsets 0, 2 and 4, `c` at offset 6, and zeros
// in bytes 7 to 11. The records follow a DWORD count, so a value of n records is 4 + 12 * n bytes
// long.
std::string BinRecord(WORD tray, WORD a, WORD b, BYTE c) {
  std::string r(12, '\0');
  memcpy(r.data(), &tray, 2);
  memcpy(r.data() + 2, &a, 2);
  memcpy(r.data() + 4, &b, 2);
  r[6] = static_cast<char>(c);
  return r;
}

// Both cases share every start value except the extended status and the middle word of
// "PrinterStatus", which differ between the USB and the LPT port.
TEST_F(VariablesTest, NewPortStartValues) {
  struct Case {
    const char16_t* port;
    DWORD ext;
    DWORD condition;
  } cases[] = {{u"USB001", 7, 2048}, {u"LPT1:", 1, 1024}};
  for (const Case& c : cases) {
    Statmon::PortRecord* p = Open(c.port);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Words(p, "PrinterExtStatus"), std::vector<DWORD>{c.ext});
    EXPECT_EQ(Words(p, "PrinterStatus"), (std::vector<DWORD>{0, c.condition, 0}));
    for (const char* name : {"TonerRemain", "DrumRemain", "CRURemain", "IconState"})
      EXPECT_EQ(Words(p, name), std::vector<DWORD>{0xFFFFFFFF}) << name;
    // This one holds two DWORDs, so both must start as 0xFFFFFFFF; the comparison also fails if
    // the stored length differs.
    EXPECT_EQ(Words(p, "ErrNoPaper2"), (std::vector<DWORD>{0xFFFFFFFF, 0xFFFFFFFF}));
    EXPECT_EQ(Words(p, "JobStatus"), std::vector<DWORD>{0});
    EXPECT_EQ(ValueOf(p, "PrinterDisplay"), std::string(132, '\0'));
    EXPECT_EQ(ValueOf(p, "PrinterDisplay2"), std::string(260, '\0'));
    // A count of 3 and three records, 40 bytes in all. The tray count below is 2, because the
    // record that starts with 2001 is not counted.
    std::string bins = Bytes({3}) + BinRecord(2001, 2001, 0xFFFF, 0xFF) + BinRecord(1, 3, 9, 0xF9) +
                       BinRecord(2, 3, 9, 0xF9);
    EXPECT_EQ(ValueOf(p, "PrinterBinConfig"), bins);
    EXPECT_EQ(Statmon::CountInputTrays(p, nullptr), 2u);
  }
}

TEST_F(VariablesTest, OnlyTableNamesAreFound) {
  Statmon::PortRecord* p = Open(u"USB001");
  EXPECT_EQ(Statmon::FindStatusVariable("OppCopies", p->variables, p, TRUE), nullptr);
  // The lookup is case-sensitive: "TonerRemain" is in the table, its lower-case spelling is not.
  EXPECT_EQ(Statmon::FindStatusVariable("toneremain", p->variables, p, FALSE), nullptr);
  EXPECT_EQ(Statmon::FindStatusVariable(nullptr, p->variables, p, FALSE), nullptr);
  // Names without a value get none allocated.
  EXPECT_EQ(Statmon::FindStatusVariable("Port", p->variables, p, TRUE), nullptr);
  // "Port" is in the table but has no value. With FALSE as the last argument its entry is still
  // returned; with TRUE, above, the same name gives null.
  ASSERT_NE(Statmon::FindStatusVariable("Port", p->variables, p, FALSE), nullptr);
  size_t n = 0;
  // The table ends at an entry whose name is null, and kVariableCount leaves that end entry out.
  for (const Statmon::StatusVariable* v = Statmon::VariableTemplate(); v->name; ++v) ++n;
  EXPECT_EQ(n, Statmon::kVariableCount);
}

TEST_F(VariablesTest, EveryNameFindsItsFirstEntryAndNoNearMiss) {
  Statmon::PortRecord* p = Open(u"USB001");
  // A plain scan to compare the lookup with. Should a name stand in the table twice, the earlier
  // entry is the one expected.
  auto first = [&](const std::string& name) -> Statmon::StatusVariable* {
    for (Statmon::StatusVariable* v = p->variables; v->name; ++v)
      if (name == v->name) return v;
    return nullptr;
  };
  size_t found = 0;
  for (const Statmon::StatusVariable* t = Statmon::VariableTemplate(); t->name; ++t) {
    const std::string name = t->name;
    Statmon::StatusVariable* v = Statmon::FindStatusVariable(name.c_str(), p->variables, p, FALSE);
    // Null is accepted here because a model-masked entry can be hidden from this port. The check
    // of `found` after the loop keeps the test from passing when the lookup finds nothing at all.
    EXPECT_TRUE(v == nullptr || v == first(name)) << name;
    found += v != nullptr;
    // The same name with its first or its last letter changed, cut short or longer.
    std::string firstChanged = name, lastChanged = name;
    // Flipping bit 0x20 changes the case of a letter, so 'T' (0x54) becomes 't' (0x74); the first
    // and last characters are thus tested for case as well.
    firstChanged[0] = char(firstChanged[0] ^ 0x20);
    lastChanged.back() = char(lastChanged.back() ^ 0x20);
    // A changed name can itself be a table name and is then skipped: "PrinterDisplay2" without its
    // last character is "PrinterDisplay".
    for (const std::string& near : {firstChanged, lastChanged, name.substr(0, name.size() - 1), name + "x"})
      if (!first(near))
        EXPECT_EQ(Statmon::FindStatusVariable(near.c_str(), p->variables, p, FALSE), nullptr) << near;
  }
  EXPECT_GT(found, 0u);
}

// For the two masked names, bits 32 to 35 do not count as a match, alone or together, while bit 0,
// 36 or 42 does. The last case has bits 32 and 36: one shared bit is enough, and the extra one
// does no harm.
TEST_F(VariablesTest, ModelMaskedVariablesNeedASharedBit) {
  Statmon::PortRecord* p = Open(u"USB001");
  struct Case {
    uint64_t portMask;
    bool found;
  } cases[] = {{0, false}, {1ull << 32, false}, {1ull << 35, false}, {0xFull << 32, false},
               {1ull << 42, true}, {1, true}, {(1ull << 32) | (1ull << 36), true}};
  for (const Case& c : cases) {
    // The mask is read at lookup time, so one open port serves all the cases.
    p->modelMask = c.portMask;
    for (const char* name : {"OppPowerSaveTime2", "OppPaperType5"})
      EXPECT_EQ(Statmon::FindStatusVariable(name, p->variables, p, FALSE) != nullptr, c.found)
          << name << " mask " << std::hex << c.portMask;
    // An entry without this restriction is found under every mask in the list, 0 included.
    EXPECT_NE(Statmon::FindStatusVariable("OppPaperType4", p->variables, p, FALSE), nullptr);
  }
}

TEST_F(VariablesTest, StoringDetectsChangesAndCountedLengths) {
  Statmon::PortRecord* p = Open(u"USB001");
  Statmon::StatusVariable* toner = Statmon::FindStatusVariable("TonerRemain", p->variables, p, FALSE);
  // Equal to the start value, so a plain store reports 0 for no change. With TRUE as the last
  // argument the same bytes count as a change and the result is 1.
  DWORD value = 0xFFFFFFFF;
  EXPECT_EQ(Statmon::SetStatusValue(toner, &value, FALSE), 0);
  EXPECT_EQ(Statmon::SetStatusValue(toner, &value, TRUE), 1);
  value = 40;
  EXPECT_EQ(Statmon::SetStatusValue(toner, &value, FALSE), 1);
  EXPECT_EQ(Words(p, "TonerRemain"), std::vector<DWORD>{40});

  // A counted value takes its length from the count it holds.
  Statmon::StatusVariable* opt = Statmon::FindStatusVariable("PrinterOptConfig", p->variables, p, FALSE);
  ASSERT_EQ(opt->value, nullptr);
  std::string two = Bytes({2, 1, 1, 5, 0});
  // The entry has no value yet, and storing does not create one: the result is 0 even with TRUE,
  // and the pointer stays null.
  EXPECT_EQ(Statmon::SetStatusValue(opt, two.data(), TRUE), 0);
  EXPECT_EQ(opt->value, nullptr);

  std::string five = Bytes({5});
  for (int i = 0; i < 5; ++i) five += BinRecord(static_cast<WORD>(i + 1), 3, 9, 0xF9);
  Put(p, "PrinterBinConfig", five);
  Statmon::StatusVariable* bins = Statmon::FindStatusVariable("PrinterBinConfig", p->variables, p, FALSE);
  // 4 bytes of count and 5 records of 12 bytes make 64. Storing the same 64 bytes again then
  // reports no change.
  EXPECT_EQ(Statmon::ValueLength(bins), 64u);
  EXPECT_EQ(Statmon::SetStatusValue(bins, five.data(), FALSE), 0);
  EXPECT_EQ(Statmon::CountInputTrays(p, nullptr), 5u);
}

TEST_F(VariablesTest, CountBeyondTheValueIsNotFollowed) {
  Statmon::PortRecord* p = Open(u"USB001");
  // A count of 1000 records over a value of two.
  Put(p, "PrinterBinConfig", Bytes({1000}) + BinRecord(1, 3, 9, 0xF9) + BinRecord(1200, 3, 9, 0xF9));
  Statmon::StatusVariable* bins = Statmon::FindStatusVariable("PrinterBinConfig", p->variables, p, FALSE);
  EXPECT_EQ(Statmon::ValueLength(bins), 0u);
  EXPECT_EQ(Statmon::CountInputTrays(p, nullptr), 0u);
  EXPECT_EQ(Statmon::DispatchChanges(p) >= 0, true);
  EXPECT_EQ(bins->changed, 1);  // never published with a length it does not have
}

TEST_F(VariablesTest, CountInputTraysReadsTheManagerWhenThePortHasNoValue) {
  InstallPrinter(u"P1", u"USB001");
  Statmon::PortRecord* p = Open(u"USB001", u"P1");
  Statmon::PrinterLink* link = Link(p, u"P1");
  Statmon::StatusVariable* bins = Statmon::FindStatusVariable("PrinterBinConfig", p->variables, p, FALSE);
  // The value is released with the monitor's own Free and the pointer cleared, so the port has
  // nothing to count and the tray count must come from the manager.
  Statmon::Free(bins->value);
  bins->value = nullptr;
  // The 2001 record is last here, while the start value has it first; it is left out of the count
  // in both places.
  Stand::StatusMgr::SetItem(u"P1", "PrinterBinConfig",
                            Bytes({3}) + BinRecord(1, 3, 9, 0xF9) + BinRecord(2, 3, 9, 0xF9) +
                                BinRecord(2001, 2001, 0xFFFF, 0xFF));
  // The count goes on to read the item after any of these three answers to the size query. Another
  // error, -5 below, ends it with 0 trays.
  for (LONG answer : {0, -33, -36}) {
    Stand::StatusMgr::SetSizeQueryAnswer(answer);
    EXPECT_EQ(Statmon::CountInputTrays(p, link), 2u) << answer;
  }
  Stand::StatusMgr::SetSizeQueryAnswer(-5);
  EXPECT_EQ(Statmon::CountInputTrays(p, link), 0u);
  // The manager's value serves the count alone and is not kept in the port's entry.
  EXPECT_EQ(bins->value, nullptr);
}

}  // namespace
}  // namespace StatmonTest

namespace StatmonTest {
namespace {

TEST_F(VariablesTest, ResetsKeepWhatAKnownDeviceReportsAndClearTheRestWhenItFallsSilent) {
  Statmon::PortRecord* p = Open(u"USB001");
  // The port needs a known model here, since the first half expects reported values to survive
  // both resets.
  p->modelMask = kModelMask;
  Put(p, "TonerRemain", Bytes({40}));
  Put(p, "PrinterBinConfig", Bytes({1}) + BinRecord(1, 3, 9, 0xF9));
  Put(p, "ErrSupplies", Bytes({3}));
  Put(p, "ErrPaperJam", Bytes({2}));
  Put(p, "PrinterStatus", Bytes({0, 0, 0}));
  Statmon::ResetErrorVariables(p, FALSE);
  Statmon::ResetSupplyVariables(p, FALSE);
  EXPECT_EQ(Words(p, "TonerRemain"), std::vector<DWORD>{40});
  EXPECT_EQ(Words(p, "ErrSupplies"), std::vector<DWORD>{3});         // the device reports it
  EXPECT_EQ(Words(p, "ErrPaperJam"), std::vector<DWORD>{0xFFFFFFFF});  // no jam bit in the status
  // Set again because the reset above has cleared it.
  Put(p, "ErrPaperJam", Bytes({2}));
  // Bit 0x8 in the middle word is what keeps "ErrPaperJam" through the reset; with that word 0 the
  // variable went back to 0xFFFFFFFF.
  Put(p, "PrinterStatus", Bytes({0, 0x8, 0}));
  Statmon::ResetErrorVariables(p, FALSE);
  EXPECT_EQ(Words(p, "ErrPaperJam"), std::vector<DWORD>{2});  // the jam is still on

  // With this state bit set the same resets drop the values kept above, although the model mask
  // has not changed.
  p->state |= Statmon::kDeviceSilent;
  Statmon::ResetErrorVariables(p, TRUE);
  Statmon::ResetSupplyVariables(p, FALSE);
  EXPECT_EQ(Words(p, "TonerRemain"), std::vector<DWORD>{0xFFFFFFFF});
  EXPECT_EQ(Words(p, "ErrSupplies"), std::vector<DWORD>{0xFFFFFFFF});
  // Two trays instead of the one put in above show that the start value is back.
  EXPECT_EQ(Statmon::CountInputTrays(p, nullptr), 2u);  // the three start records again
}

TEST_F(VariablesTest, LinkLookupUsesTheLinksModel) {
  InstallPrinter(u"P1", u"USB001");
  Statmon::PortRecord* p = Open(u"USB001", u"P1");
  Statmon::PrinterLink* link = Link(p, u"P1");
  // Bit 33 alone does not match "OppPaperType5", so the lookup without a link gives null. With the
  // link the name is found under the same port mask.
  p->modelMask = 1ull << 33;
  EXPECT_EQ(Statmon::FindVariableForLink("OppPaperType5", p->variables, nullptr, p), nullptr);
  EXPECT_NE(Statmon::FindVariableForLink("OppPaperType5", p->variables, link, p), nullptr);
  // A link does not widen the table: a name that is not in it stays unknown.
  EXPECT_EQ(Statmon::FindVariableForLink("OppCopies", p->variables, link, p), nullptr);
}

}  // namespace
}  // namespace StatmonTest
