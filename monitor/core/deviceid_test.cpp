// The device ID parsers.
#include <cstring>
#include <string>

#include "statusblock.h"
#include "test_support.h"

namespace StatmonTest {
namespace deviceid_test {
namespace {
#include "fixtures/status_blocks.inc"

using DeviceIdTest = MonitorTest;

// The value comes with all its published bytes, so it is cut at the first NUL before it is
// compared as text.
std::string Text(Statmon::PortRecord* p, const char* name) {
  std::string v = ValueOf(p, name);
  return v.substr(0, strnlen(v.data(), v.size()));
}

// Gives -1 for a variable that is not found, which differs from both a set and a cleared mark.
int Changed(Statmon::PortRecord* p, const char* name) {
  Statmon::StatusVariable* v = Statmon::FindStatusVariable(name, p->variables, p, FALSE);
  return v ? v->changed : -1;
}

// Clears the marks by hand, without publishing, so that marks seen afterwards come from the next
// parse alone.
void Unmark(Statmon::PortRecord* p) {
  for (Statmon::StatusVariable* v = p->variables; v->name; ++v) v->changed = 0;
}

TEST_F(DeviceIdTest, ManufacturerModelAndCommandSets) {
  Statmon::PortRecord* p = Open(u"USB001");
  ASSERT_NE(p, nullptr);
  std::string id = "MFG:Acme;MDL:X1;CMD:PCL,FPDL,FMPS-C;";
  // An arbitrary start value: an ID without a status field must leave it as it was.
  LONG invalid = 7;
  Statmon::ParseDeviceId(id.data(), p, &invalid);
  EXPECT_EQ(id, "MFG:Acme;MDL:X1;CMD:PCL,FPDL,FMPS-C;");  // every ";" restored
  EXPECT_EQ(invalid, 7);
  EXPECT_EQ(Text(p, "PrinterManufacturer"), "Acme");
  EXPECT_EQ(Text(p, "PrinterModel"), "X1");
  // The count comes first, then the codes; "PCL" is not a known command set and adds nothing.
  EXPECT_EQ(Words(p, "EmulationInfo"), (std::vector<DWORD>{2, 0, 5}));
  auto* lm = Statmon::LmBlockOf(p);
  ASSERT_NE(lm, nullptr);
  // All 64 bytes are compared, so leftovers behind the short name would be noticed.
  EXPECT_EQ(std::string(lm->model, 64), "X1" + std::string(62, '\0'));
  // The marks are still set because this ID has no status block, and so the parser did not
  // dispatch.
  for (const char* name : {"PrinterManufacturer", "PrinterModel", "EmulationInfo"}) EXPECT_EQ(Changed(p, name), 1);
  Unmark(p);
  // The same ID again finds equal values and must set no mark.
  Statmon::ParseDeviceId(id.data(), p, &invalid);
  for (const char* name : {"PrinterManufacturer", "PrinterModel", "EmulationInfo"}) EXPECT_EQ(Changed(p, name), 0);
}

// The cases cover a name inside a longer word, an unknown name, sorting with repeats, keys in the
// wrong case, cutting to the published size and a last field without ";".
TEST_F(DeviceIdTest, FieldRules) {
  struct Case {
    std::string id;
    const char* name;
    std::vector<DWORD> words;  // for "EmulationInfo"
    std::string text;          // for the text variables
  } cases[] = {
      {"CMD:XFPDL;", "EmulationInfo", {1, 0}, ""},
      {"CMD:PCL;", "EmulationInfo", {0}, ""},
      {"CMD:FMPS-C,FPDL,FPDL", "EmulationInfo", {3, 0, 0, 5}, ""},
      {"mfg:Low;MANUFACTURER:Full;", "PrinterManufacturer", {}, "Full"},
      {"MDL:" + std::string(70, 'M'), "PrinterModel", {}, std::string(63, 'M')},
      // Published in 32 bytes: the name is cut to leave its NUL inside them.
      {"MFG:" + std::string(70, 'A'), "PrinterManufacturer", {}, std::string(31, 'A')},
      {"MFG:" + std::string(31, 'B'), "PrinterManufacturer", {}, std::string(31, 'B')},
      {"X:1;MDL:Tail", "PrinterModel", {}, "Tail"},
      {"MODEL:R900n;", "PrinterModel", {}, ""},  // only the foreign parser takes MODEL:
  };
  for (Case& c : cases) {
    Statmon::PortRecord* p = Open(u"USB001");
    ASSERT_NE(p, nullptr);
    // The null pointer also shows that a caller need not ask for the invalid status.
    Statmon::ParseDeviceId(c.id.data(), p, nullptr);
    if (!strcmp(c.name, "EmulationInfo"))
      EXPECT_EQ(Words(p, c.name), c.words) << c.id;
    else
      EXPECT_EQ(Text(p, c.name), c.text) << c.id;
    host_.ClosePort(p);
    open_.clear();
  }
}

// What a reader of the variable gets is a terminated text within the bytes
// the variable publishes, from either parser.
TEST_F(DeviceIdTest, ALongManufacturerIsPublishedTerminated) {
  // Longer than the variable can publish: 31 of the 40 letters and a NUL fill its 32 bytes.
  const std::string name(40, 'Z');
  for (int foreign : {0, 1}) {
    Statmon::PortRecord* p = Open(u"USB001");
    ASSERT_NE(p, nullptr);
    std::string id = "MFG:" + name + ";MDL:X1;";
    if (foreign)
      Statmon::ParseForeignDeviceId(id.data(), p);
    else
      Statmon::ParseDeviceId(id.data(), p, nullptr);
    EXPECT_EQ(ValueOf(p, "PrinterManufacturer"), std::string(31, 'Z') + '\0') << foreign;
    // The stored name is already the cut one, and the new name is cut before the comparison, so
    // the setter reports 0.
    EXPECT_EQ(Statmon::SetManufacturer(name.c_str(), p), 0) << "the same name cut the same way is no change";
    host_.ClosePort(p);
    open_.clear();
  }
}

TEST_F(DeviceIdTest, StatusField) {
  Statmon::PortRecord* p = Open(u"USB001");
  ASSERT_NE(p, nullptr);
  std::string before = ValueOf(p, "FWStatus") + ValueOf(p, "ErrCoverOpen") + ValueOf(p, "PrinterStatus");
  // The "!" makes the block undecodable. The parser must then leave the three variables below and
  // the invalid marker untouched.
  std::string bad = "STS:AA!A;";
  LONG invalid = 0;
  Statmon::ParseDeviceId(bad.data(), p, &invalid);
  EXPECT_EQ(ValueOf(p, "FWStatus") + ValueOf(p, "ErrCoverOpen") + ValueOf(p, "PrinterStatus"), before);
  EXPECT_EQ(invalid, 0);

  std::string good = std::string("MFG:Acme;STS:") + kCover1 + ";";
  Statmon::ParseDeviceId(good.data(), p, &invalid);
  EXPECT_EQ(invalid, 0);
  EXPECT_EQ(Words(p, "ErrCoverOpen"), std::vector<DWORD>{2});
  EXPECT_EQ(Words(p, "FWStatus"), std::vector<DWORD>{325});
  // The status block changed values, so the parser dispatched at once and the mark is gone, unlike
  // in an ID without a status field.
  EXPECT_EQ(Changed(p, "FWStatus"), 0);  // published

  // Ends without ";", so this also runs a status field that is closed only by the end of the text.
  std::string invalidSet = std::string("STS:") + kCodeSet4;
  Statmon::ParseDeviceId(invalidSet.data(), p, &invalid);
  EXPECT_EQ(invalid, 0xFFFF);
}

// Parts of the built-in name, whichever key they come under, turn into the full name; other, empty
// and blank models are stored as reported.
TEST_F(DeviceIdTest, ForeignModel) {
  struct Case {
    std::string id;
    std::string model;
  } cases[] = {
      {"MODEL:R900n;", "R900n for Pellaro T740/748 d"},
      {"MDL:Pellaro;", "R900n for Pellaro T740/748 d"},
      {"MODEL:R900x;", "R900x"},
      {"MODEL:;", ""},
      {"MDL:  ;", "  "},
  };
  for (Case& c : cases) {
    Statmon::PortRecord* p = Open(u"USB001");
    ASSERT_NE(p, nullptr);
    // An earlier name is put in first, so the empty model has something to replace and cannot pass
    // merely because the variable was empty.
    Put(p, "PrinterModel", std::string("old") + std::string(61, '\0'));
    Statmon::ParseForeignDeviceId(c.id.data(), p);
    EXPECT_EQ(Text(p, "PrinterModel"), c.model) << c.id;
    host_.ClosePort(p);
    open_.clear();
  }
  Statmon::PortRecord* p = Open(u"USB001");
  // The command set here is one the other parser would store; the list must stay empty because the
  // foreign parser ignores that field.
  std::string id = "MANUFACTURER:Acme;CMD:FPDL;";
  Statmon::ParseForeignDeviceId(id.data(), p);
  EXPECT_EQ(Text(p, "PrinterManufacturer"), "Acme");
  EXPECT_EQ(Words(p, "EmulationInfo"), std::vector<DWORD>{});
}

}  // namespace

}  // namespace deviceid_test
}  // namespace StatmonTest
