/*
 * Builds PrintCore objects from GPD and PPD descriptions and checks what they report through the
 * helper interfaces. The small functions at the top wrap the COM-style calls into strings and
 * vectors, so that a test can compare whole answers at once. One group of tests reads the two
 * sample files, another feeds short inline texts to the parser and compares the exact error. The
 * rest covers device fonts, the size limit, free layout and files that change between two reads.
 * Files a test writes go under Machine(), which comes from the fixture.
 */
#include <cstring>

#include "stand/printcore.h"
#include "stand/testing.h"

namespace {

using Stand::CoreKind;
using Stand::PrintCore;

// A failed load is reported here with the reader's own message, but the function still returns the
// null core. EXPECT does not stop a test, so a caller that goes on to use the core should ASSERT
// on it first.
std::unique_ptr<PrintCore> Sample(CoreKind kind) {
  std::string error;
  auto core = PrintCore::FromFile(
      kind, std::string(QV_PRINTCORE_TESTDATA) + (kind == CoreKind::HostBased ? "/sample.gpd" : "/sample.ppd"), &error);
  EXPECT_TRUE(core) << error;
  return core;
}

// Copies the names into strings, so the result does not depend on how long the core keeps its
// list. If the call fails and leaves both variables alone, the range is empty and the vector too.
std::vector<std::string> Features(PrintCore& core) {
  PCSTR* list = nullptr;
  DWORD n = 0;
  EXPECT_EQ(core.Helper()->EnumFeatures(&list, &n), S_OK);
  return std::vector<std::string>(list, list + n);
}

std::vector<std::string> Options(PrintCore& core, const char* feature) {
  PCSTR* list = nullptr;
  DWORD n = 0;
  EXPECT_EQ(core.Helper()->EnumOptions(feature, &list, &n), S_OK);
  // With a count of zero the list pointer is not used at all.
  return n ? std::vector<std::string>(list, list + n) : std::vector<std::string>();
}

std::string Option(PrintCore& core, const char* feature) {
  PCSTR o = nullptr;
  EXPECT_EQ(core.Helper()->GetOption(nullptr, 0, feature, &o), S_OK);
  // A std::string built from a null pointer is undefined behaviour, so a missing answer becomes an
  // empty string, which then fails the caller's comparison.
  return o ? o : "";
}

// The UI helper's answer for an attribute, by two-call sizing.
std::vector<BYTE> UiAttr(PrintCore& core, const char* feature, const char* option, const char* name, DWORD* type) {
  // The arguments choose the call: with an option it asks for an option attribute, with only a
  // feature for a feature attribute, and with neither for a global one. The first round passes no
  // buffer and a size of 0, just to learn the size.
  DWORD needed = 0;
  IPrintCoreUI2* ui = core.CoreUI();
  HRESULT hr = option    ? ui->GetOptionAttribute(core.UiObject(), 0, feature, option, name, type, nullptr, 0, &needed)
               : feature ? ui->GetFeatureAttribute(core.UiObject(), 0, feature, name, type, nullptr, 0, &needed)
                         : ui->GetGlobalAttribute(core.UiObject(), 0, name, type, nullptr, 0, &needed);
  // The sizing call has to answer E_OUTOFMEMORY and still fill in the size. If needed stayed 0,
  // the second round would run with an empty buffer.
  EXPECT_EQ(hr, E_OUTOFMEMORY) << name;
  std::vector<BYTE> buf(needed);
  hr = option    ? ui->GetOptionAttribute(core.UiObject(), 0, feature, option, name, type, buf.data(), needed, &needed)
       : feature ? ui->GetFeatureAttribute(core.UiObject(), 0, feature, name, type, buf.data(), needed, &needed)
                 : ui->GetGlobalAttribute(core.UiObject(), 0, name, type, buf.data(), needed, &needed);
  EXPECT_EQ(hr, S_OK) << name;
  return buf;
}

// Reads the bytes as LONGs of 4 bytes each, so 8 bytes give 2 values. Copying avoids any demand on
// the buffer's alignment; up to 3 bytes left over at the end are dropped.
std::vector<LONG> Longs(const std::vector<BYTE>& b) {
  std::vector<LONG> v(b.size() / 4);
  std::memcpy(v.data(), b.data(), v.size() * 4);
  return v;
}

class ReadersTest : public Stand::MachineTest {};

TEST_F(ReadersTest, GpdSampleFeaturesOptionsAndAttributes) {
  auto core = Sample(CoreKind::HostBased);
  ASSERT_TRUE(core);
  EXPECT_EQ(Features(*core),
            (std::vector<std::string>{"Orientation", "PaperSize", "Duplex", "Resolution", "MediaType"}));
  EXPECT_EQ(Options(*core, "PaperSize"), (std::vector<std::string>{"LETTER", "A4", "ENV_10", "CUSTOMSIZE"}));
  // Nothing has been selected on this core yet, so these are the options it starts with.
  EXPECT_EQ(Option(*core, "PaperSize"), "LETTER");
  EXPECT_EQ(Option(*core, "Resolution"), "dpi600");

  DWORD type = 0;
  // Sizes are in thousandths of a millimetre: 210000 by 297000 is 210 mm by 297 mm.
  EXPECT_EQ(Longs(UiAttr(*core, "PaperSize", "A4", "PageDimensions", &type)), (std::vector<LONG>{210000, 297000}));
  EXPECT_EQ(type, DWORD(kADT_SIZE));
  auto custom = Longs(UiAttr(*core, "PaperSize", "CUSTOMSIZE", "CustomSizeParams", &type));
  EXPECT_EQ(type, DWORD(kADT_CUSTOMSIZEPARAMS));
  // The attribute is an array of CUSTOMPARAM_MAX records of three LONGs, 5 * 3 = 15 values. This
  // must stop the test on failure, because the lines below index into the array.
  ASSERT_EQ(custom.size(), 3u * CUSTOMPARAM_MAX);
  // The index is record * 3 + field, where field 1 is the lower limit and field 2 the upper. At
  // 25400 units to the inch, 76200 is a width of at least 3 inches and 355600 a height of at most
  // 14.
  EXPECT_EQ(custom[CUSTOMPARAM_WIDTH * 3 + 1], 76200);
  EXPECT_EQ(custom[CUSTOMPARAM_HEIGHT * 3 + 2], 355600);
  auto name = UiAttr(*core, "PaperSize", "ENV_10", "DisplayName", &type);
  EXPECT_EQ(type, DWORD(kADT_UNICODE));
  // The string is built up to its terminator, so the attribute has to include the closing zero
  // character.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name.data())), u"Envelope #10");
  auto def = UiAttr(*core, "Duplex", nullptr, "DefaultOption", &type);
  EXPECT_EQ(type, DWORD(kADT_ASCII));
  EXPECT_STREQ(reinterpret_cast<const char*>(def.data()), "NONE");

  // The bytes are compared whole, so length and terminator count too. The ASCII value ends in a
  // zero byte while the binary one has none. The two sizes are little-endian: B0 04 00 00 is
  // 0x04B0, or 1200.
  struct {
    const char* name;
    DWORD type;
    std::vector<BYTE> bytes;
  } globals[] = {
      {"ModelName", kADT_ASCII, {'Q', 'V', ' ', 'L', 'a', 's', 'e', 'r', ' ', '1', '0', '0', 0}},
      {"ColorDevice", kADT_BOOL, {0, 0, 0, 0}},
      {"MasterUnits", kADT_SIZE, {0xB0, 4, 0, 0, 0xB0, 4, 0, 0}},
      {"ResourceDLL", kADT_BINARY, {'Q', 'V', 'R', 'E', 'S'}},
  };
  for (auto& g : globals) {
    EXPECT_EQ(UiAttr(*core, nullptr, nullptr, g.name, &type), g.bytes) << g.name;
    EXPECT_EQ(type, g.type) << g.name;
  }
}

TEST_F(ReadersTest, PpdSampleWithTheCoresOwnFeatures) {
  auto core = Sample(CoreKind::PostScript);
  ASSERT_TRUE(core);
  // The comparison is ordered: the names with a leading % must come after the others.
  EXPECT_EQ(Features(*core), (std::vector<std::string>{"PageSize", "Duplex", "Option1", "%MetafileSpooling",
                                                       "%PagePerSheet", "%PSMemory"}));
  EXPECT_EQ(Option(*core, "PageSize"), "Letter");
  EXPECT_EQ(Option(*core, "%PSMemory"), "8192");  // *FreeVM in KB
  // The downcast is valid only because this core was made with CoreKind::PostScript.
  auto* ps = static_cast<IPrintCoreHelperPS*>(core->Helper());
  DWORD type = 0, size = 0;
  PBYTE data = nullptr;
  // Unlike the UI helper, this interface hands back a pointer and a size instead of filling a
  // caller's buffer. 215900 by 279400 is 8.5 by 11 inches at 25400 units to the inch.
  ASSERT_EQ(ps->GetOptionAttribute("PageSize", "Letter", "PaperDimension", &type, &data, &size), S_OK);
  EXPECT_EQ(type, DWORD(kADT_SIZE));
  ASSERT_EQ(size, 8u);
  EXPECT_EQ(Longs(std::vector<BYTE>(data, data + size)), (std::vector<LONG>{215900, 279400}));
  ASSERT_EQ(ps->GetOptionAttribute("PageSize", "Letter", "ImageableArea", &type, &data, &size), S_OK);
  // The order is left, top, right, bottom, measured from the lower left corner, so top is larger
  // than bottom. A margin of 6350, a quarter inch, gives 215900 - 6350 = 209550 for right and
  // 279400 - 6350 = 273050 for top.
  EXPECT_EQ(Longs(std::vector<BYTE>(data, data + size)), (std::vector<LONG>{6350, 273050, 209550, 6350}));
  ASSERT_EQ(ps->GetOptionAttribute("PageSize", "Env10", "Invocation", &type, &data, &size), S_OK);
  EXPECT_EQ(type, DWORD(kADT_BINARY));
  // The string is made from pointer and size, since binary data need not end in a zero. The line
  // break inside the invocation must survive.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "<</PageSize [297 684]>>\nsetpagedevice");
  ASSERT_EQ(ps->GetFeatureAttribute("Option1", "OpenGroupType", &type, &data, &size), S_OK);
  EXPECT_STREQ(reinterpret_cast<char*>(data), "InstallableOptions");
  // A feature outside any group has no such attribute, and asking for it is an error rather than
  // an empty answer.
  EXPECT_EQ(ps->GetFeatureAttribute("Duplex", "OpenGroupType", &type, &data, &size), E_INVALIDARG);
  ASSERT_EQ(ps->GetGlobalAttribute("LanguageLevel", &type, &data, &size), S_OK);
  EXPECT_EQ(type, DWORD(kADT_ASCII));
  EXPECT_EQ(size, 2u);
  ASSERT_EQ(ps->GetGlobalAttribute("ColorDevice", &type, &data, &size), S_OK);
  EXPECT_EQ(type, DWORD(kADT_BOOL));
  EXPECT_EQ(ps->GetGlobalAttribute("NoSuchKeyword", &type, &data, &size), E_INVALIDARG);

  // A constraint declared in both directions is one reason.
  PRINT_FEATURE_OPTION env{"PageSize", "Env10"};
  // Env10 has to be selected first: the reason asked for below is the current PageSize choice that
  // rules out DuplexTumble.
  ASSERT_EQ(core->Helper()->SetOptions(nullptr, 0, FALSE, &env, 1, nullptr, nullptr), S_OK);
  const PRINT_FEATURE_OPTION* why = nullptr;
  DWORD n = 0;
  ASSERT_EQ(core->Helper()->WhyConstrained(nullptr, 0, "Duplex", "DuplexTumble", &why, &n), S_OK);
  ASSERT_EQ(n, 1u);
  EXPECT_STREQ(why[0].pszFeature, "PageSize");
  EXPECT_STREQ(why[0].pszOption, "Env10");
}

// One text that must be refused, with the complete message expected for it.
struct BadCase {
  CoreKind kind;
  const char* text;
  const char* error;
};

TEST_F(ReadersTest, MalformedDescriptionsGiveALineNumberedError) {
  const BadCase cases[] = {
      {CoreKind::HostBased, "", "line 1: the description declares no feature"},
      {CoreKind::HostBased, "*Feature: A\n{\n *Option: X { *Name: \"x }\n}", "line 3: unterminated quoted text"},
      {CoreKind::HostBased, "*Feature: A\n{\n *Option: X { }\n", "line 2: { without a matching }"},
      {CoreKind::HostBased, "*Feature: A\n{\n *Option: X { *B: 1 }\n}\n}\n*C: 2\n", "line 5: } without a matching {"},
      {CoreKind::HostBased, "*Feature: A { *Option: X { *B: <41\n42\n4> } }", "line 3: odd number of digits in <hex>"},
      {CoreKind::HostBased, "*Feature: A { *DefaultOption: Y\n *Option: X { } }",
       "line 1: default option Y is not an option of A"},
      {CoreKind::HostBased, "*Feature: A { *Option: X { *Constraints: B.Y } }",
       "line 1: constraint names unknown option B.Y"},
      {CoreKind::HostBased, "*Feature: A { *Option: X { } }\n*Feature: A { *Option: X { } }",
       "line 2: feature A declared twice"},
      {CoreKind::HostBased, "*Feature: A { }", "line 1: feature A has no options"},
      {CoreKind::HostBased, "*Feature: A { *Option: X { *Size: PAIR(1) } }", "line 1: PAIR takes two numbers"},
      {CoreKind::HostBased, "*Feature: A { *Option: X { *Size: PAIR(1, b) } }",
       "line 1: PAIR(...) takes numbers, got \"b\""},
      {CoreKind::HostBased, "*Feature: A { *PublicField: dmNothing *Option: X { } }",
       "line 1: *PublicField: names no known DEVMODEW field"},
      {CoreKind::HostBased, "Feature: A", "line 1: expected *Keyword:"},
      {CoreKind::HostBased, "*Feature: A { *Option: X { *B: <4> } }", "line 1: odd number of digits in <hex>"},
      {CoreKind::HostBased, "*DeviceFont: Courier\n*Feature: A { *Option: X { } }", "line 1: *DeviceFont: needs one quoted name"},
      {CoreKind::HostBased, "*DeviceFont: \"\"\n*Feature: A { *Option: X { } }", "line 1: *DeviceFont: needs one quoted name"},
      {CoreKind::PostScript, "*OpenUI *A: PickOne\n*A X: \"\"\n", "line 1: *OpenUI *A is never closed"},
      {CoreKind::PostScript, "*OpenUI *A: PickOne\n*A X: \"unterminated\n", "line 2: unterminated quoted value"},
      {CoreKind::PostScript, "*OpenUI *A: Choose\n", "line 1: *OpenUI type must be PickOne, PickMany or Boolean"},
      {CoreKind::PostScript, "*OpenUI *A: PickOne\n*DefaultA: Y\n*A X: \"\"\n*CloseUI: *A\n",
       "line 2: default option Y is not an option of A"},
      {CoreKind::PostScript, "*OpenUI *A: PickOne\n*A X: \"\"\n*CloseUI: *A\n*UIConstraints: *A X *B\n",
       "line 4: *UIConstraints: takes *Feature1 Option1 *Feature2 Option2"},
      {CoreKind::PostScript, "*OpenUI *A: PickOne\n*A X: \"\"\n*CloseUI: *B\n",
       "line 3: *CloseUI: *B closes no open feature"},
      {CoreKind::PostScript, "A: 1\n", "line 1: expected *Keyword"},
      {CoreKind::PostScript, "*OpenUI *A: PickOne\n*CloseUI: *A\n", "line 1: feature A has no options"},
  };
  for (const BadCase& c : cases) {
    // A new string for each case, so that no case can pass on the message of the one before.
    std::string error;
    EXPECT_EQ(PrintCore::FromText(c.kind, c.text, &error), nullptr) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  std::string error;
  EXPECT_EQ(PrintCore::FromFile(CoreKind::HostBased, Machine() + "/missing.gpd", &error), nullptr);
  // A file that cannot be read has no line to name, so the message carries the path instead.
  EXPECT_EQ(error, "cannot read " + Machine() + "/missing.gpd");
}

// The fonts a printer holds: "*DeviceFont:" of the host-based description,
// the "*Font" statements of the PostScript one, in their order.
TEST_F(ReadersTest, DeviceFontsOfBothKinds) {
  std::string error;
  auto gpd = PrintCore::FromText(CoreKind::HostBased,
                                 "*DeviceFont: \"Courier\"\n*Feature: A { *Option: X { } }\n*DeviceFont: \"Letter Gothic\"\n",
                                 &error);
  ASSERT_TRUE(gpd) << error;
  // The feature between the two statements must not break the list or its order, and the names
  // come out as UTF-16.
  EXPECT_EQ(gpd->DeviceFonts(), (std::vector<std::u16string>{u"Courier", u"Letter Gothic"}));
  auto ppd = PrintCore::FromText(CoreKind::PostScript,
                                 "*OpenUI *A: PickOne\n*A X: \"\"\n*CloseUI: *A\n"
                                 "*Font Times-Roman: Standard \"(001.007S)\" Standard ROM\n*Font Symbol: Special \"(001.007S)\" Special ROM\n",
                                 &error);
  ASSERT_TRUE(ppd) << error;
  EXPECT_EQ(ppd->DeviceFonts(), (std::vector<std::u16string>{u"Times-Roman", u"Symbol"}));
  // The temporary core lives until the end of this statement, long enough for its list to be
  // checked.
  EXPECT_TRUE(Sample(CoreKind::HostBased)->DeviceFonts().empty());
}

TEST_F(ReadersTest, SizeAndNestingAreBounded) {
  std::string error;
  EXPECT_EQ(PrintCore::FromText(CoreKind::HostBased, "*A: 1\n" + std::string(5000000, '{'), &error), nullptr);
  EXPECT_EQ(error, "line 2: expected *Keyword:");
  EXPECT_EQ(PrintCore::FromText(CoreKind::HostBased, "*A: 1\n\n" + std::string(5000000, '}'), &error), nullptr);
  EXPECT_EQ(error, "line 3: } without a matching {");

  // Up to 16 MiB is read; one byte more is refused before reading.
  const std::string feature = "*Feature: A { *Option: X { } }\n*% ";
  // The filler belongs to a *% comment, so it adds length but no syntax. The 34 bytes of the
  // prefix and 16777182 of filler make exactly 16777216, the largest size accepted.
  std::string text = feature + std::string(Stand::kMaxDescriptionBytes - feature.size(), 'c');
  Stand::WriteFile(Machine() + "/full.gpd", text);
  EXPECT_NE(PrintCore::FromFile(CoreKind::HostBased, Machine() + "/full.gpd", &error), nullptr) << error;
  text += 'c';
  EXPECT_EQ(PrintCore::FromText(CoreKind::HostBased, text, &error), nullptr);
  EXPECT_EQ(error, "the description is larger than 16 MiB (16777217 bytes)");
  Stand::WriteFile(Machine() + "/big.ppd", text);
  // This is GPD text read as PostScript, yet the error is about its size, so the size is checked
  // before the syntax. Read from a file, the message gains the path in front.
  EXPECT_EQ(PrintCore::FromFile(CoreKind::PostScript, Machine() + "/big.ppd", &error), nullptr);
  EXPECT_EQ(error, Machine() + "/big.ppd: the description is larger than 16 MiB (16777217 bytes)");
}

TEST_F(ReadersTest, OneLineGpdAndFreeFormLayout) {
  std::string error;
  auto core = PrintCore::FromText(
      CoreKind::HostBased,
      "*Feature: PaperSize { *DefaultOption: LETTER *Option: A4 { *Name: \"A4\" *PageSize: PAIR(210000, 297000) } "
      "*Option: LETTER { } }",
      &error);
  ASSERT_TRUE(core) << error;
  // LETTER is named as the default before it is declared, and it is not the first option, so the
  // default must be resolved only once the whole feature is read.
  EXPECT_EQ(Option(*core, "PaperSize"), "LETTER");
  DWORD type;
  // LETTER has no *Name, so its display name falls back to the option's own keyword.
  auto name = UiAttr(*core, "PaperSize", "LETTER", "DisplayName", &type);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name.data())), u"LETTER");
}

}  // namespace

// A context makes its cores from the description file again and again: a
// file edited between two of them gives the second its new features, and
// the text read first, read again, its first model, whatever came between.
TEST_F(ReadersTest, ACoreOfAnEditedFileReadsTheFileAsItIsNow) {
  const std::string path = Machine() + "/edited.gpd";
  // Both texts declare feature A but with other options and another default, so a model kept from
  // the wrong text shows up in each of the three checks.
  const std::string first = "*Feature: A { *DefaultOption: Y *Option: X { } *Option: Y { } }\n";
  const std::string second = "*Feature: A { *DefaultOption: X *Option: X { } }\n*Feature: B { *Option: Z { } }\n";
  struct Step {
    const std::string* text;
    std::vector<std::string> features;
    std::vector<std::string> options;
    std::string option;
  };
  const Step steps[] = {{&first, {"A"}, {"X", "Y"}, "Y"},
                        {&first, {"A"}, {"X", "Y"}, "Y"},
                        {&second, {"A", "B"}, {"X"}, "X"},
                        {&first, {"A"}, {"X", "Y"}, "Y"}};
  for (const Step& step : steps) {
    // The same path is overwritten in every step, even where the text is unchanged, so the path
    // alone cannot tell the core which model is right.
    Stand::WriteFile(path, *step.text);
    std::string error;
    auto core = PrintCore::FromFile(CoreKind::HostBased, path, &error);
    ASSERT_TRUE(core) << error;
    EXPECT_EQ(Features(*core), step.features);
    EXPECT_EQ(Options(*core, "A"), step.options);
    EXPECT_EQ(Option(*core, "A"), step.option);
  }
  // A malformed text tells its error each time it is read.
  for (int round = 0; round < 2; ++round) {
    // Declared inside the loop, so the second round cannot pass on the first round's message.
    std::string error;
    EXPECT_EQ(PrintCore::FromText(CoreKind::HostBased, "*Feature: A { *DefaultOption: Y\n *Option: X { } }", &error),
              nullptr);
    EXPECT_EQ(error, "line 1: default option Y is not an option of A") << round;
  }
}
