/*
 * Tests how a print core's helper objects answer interface queries, set and read options, settle
 * conflicts, explain constraints, map fonts and fault on demand. The tests build cores from the
 * sample descriptions through Sample, or from inline text, and reach them through Helper(), which
 * takes a device mode with its byte count, or through CoreUI(), which takes UiObject() and
 * multi-strings. A null device mode with size 0 means the core's own settings, the ones
 * CurrentDevmode() shows. Settings persist in a core, so later steps of a test build on what its
 * earlier calls left there.
 */
#include <cstring>

#include "stand/machine.h"
#include "stand/printcore.h"
#include "stand/testing.h"

namespace helper_test {
namespace {

using Stand::CoreKind;
using Stand::PrintCore;

// A function that returns a value cannot use a fatal gtest assertion, so a failed load is recorded
// with the loader's text and the null pointer still goes back to the caller.
std::unique_ptr<PrintCore> Sample(CoreKind kind) {
  std::string error;
  auto core = PrintCore::FromFile(
      kind, std::string(QV_PRINTCORE_TESTDATA) + (kind == CoreKind::HostBased ? "/sample.gpd" : "/sample.ppd"), &error);
  EXPECT_TRUE(core) << error;
  return core;
}

// Copies the answer into a std::string so that callers compare by content. A null answer becomes
// "", because building a std::string from a null pointer is undefined.
std::string Get(IPrintCoreHelper* h, DEVMODEW* dm, DWORD cb, const char* feature) {
  PCSTR o = nullptr;
  EXPECT_EQ(h->GetOption(dm, cb, feature, &o), S_OK) << feature;
  return o ? o : "";
}

class HelperTest : public Stand::MachineTest {};

TEST_F(HelperTest, EachHelperAnswersItsCoresInterfaces) {
  struct Row {
    CoreKind kind;
    IID iid;
    bool answered;
  } rows[] = {
      {CoreKind::HostBased, IID_IUnknown, true},
      {CoreKind::HostBased, IID_IPrintCoreHelper, true},
      {CoreKind::HostBased, IID_IPrintCoreHelperUni, true},
      {CoreKind::HostBased, IID_IPrintCoreHelperPS, false},
      {CoreKind::HostBased, IID_IPrintCoreUI2, false},
      {CoreKind::PostScript, IID_IPrintCoreHelper, true},
      {CoreKind::PostScript, IID_IPrintCoreHelperPS, true},
      {CoreKind::PostScript, IID_IPrintCoreHelperUni, false},
  };
  for (const Row& r : rows) {
    auto core = Sample(r.kind);
    // Starts non-null so that the null check after a refused query proves that QueryInterface
    // cleared the output itself.
    void* p = reinterpret_cast<void*>(1);
    HRESULT hr = core->Helper()->QueryInterface(r.iid, &p);
    EXPECT_EQ(hr, r.answered ? S_OK : E_NOINTERFACE);
    if (r.answered) {
      // Every answered interface, IUnknown included, must come back at the same address as
      // Helper().
      EXPECT_EQ(p, static_cast<void*>(core->Helper()));
      // A successful QueryInterface adds a reference, which is given back here so the core's own
      // count stays balanced.
      static_cast<IUnknown*>(p)->Release();
    } else {
      EXPECT_EQ(p, nullptr);
    }
  }
  // The UI helper and the driver object are separate from the core helper: IPrintCoreUI2 was
  // refused above and is answered here, while the UI helper refuses the core helper's interface.
  auto core = Sample(CoreKind::HostBased);
  void* p = nullptr;
  EXPECT_EQ(core->CoreUI()->QueryInterface(IID_IPrintCoreUI2, &p), S_OK);
  static_cast<IUnknown*>(p)->Release();
  EXPECT_EQ(core->CoreUI()->QueryInterface(IID_IPrintCoreHelperUni, &p), E_NOINTERFACE);
  EXPECT_EQ(core->DriverUni()->QueryInterface(IID_IPrintOemDriverUni, &p), S_OK);
  static_cast<IUnknown*>(p)->Release();
}

TEST_F(HelperTest, SetOptionsResolvesOrKeepsConflicts) {
  // ENV_10 is constrained against both duplex options.
  struct Case {
    const char* name;
    // The pairs in first prepare the core with conflicts kept, so that only the call with pairs is
    // judged for its result.
    std::vector<PRINT_FEATURE_OPTION> first, pairs;
    BOOL resolve;
    DWORD result;
    const char* paper;
    const char* duplex;
  } cases[] = {
      {"no conflict", {}, {{"Duplex", "VERTICAL"}}, TRUE, SETOPTIONS_RESULT_NO_CONFLICT, "LETTER", "VERTICAL"},
      {"new duplex wins",
       {{"PaperSize", "ENV_10"}},
       {{"Duplex", "VERTICAL"}},
       TRUE,
       SETOPTIONS_RESULT_CONFLICT_RESOLVED,
       "LETTER",
       "VERTICAL"},
      {"new paper wins",
       {{"Duplex", "HORIZONTAL"}},
       {{"PaperSize", "ENV_10"}},
       TRUE,
       SETOPTIONS_RESULT_CONFLICT_RESOLVED,
       "ENV_10",
       "NONE"},
      {"later pair wins",
       {},
       {{"Duplex", "VERTICAL"}, {"PaperSize", "ENV_10"}},
       TRUE,
       SETOPTIONS_RESULT_CONFLICT_RESOLVED,
       "ENV_10",
       "NONE"},
      {"kept",
       {{"PaperSize", "ENV_10"}},
       {{"Duplex", "VERTICAL"}},
       FALSE,
       SETOPTIONS_RESULT_CONFLICT_REMAINED,
       "ENV_10",
       "VERTICAL"},
  };
  // Each row gets a new core, because options set by one row would otherwise be the starting point
  // of the next.
  for (const Case& c : cases) {
    auto core = Sample(CoreKind::HostBased);
    IPrintCoreHelper* h = core->Helper();
    if (!c.first.empty()) {
      ASSERT_EQ(h->SetOptions(nullptr, 0, FALSE, c.first.data(), DWORD(c.first.size()), nullptr, nullptr), S_OK);
    }
    DWORD written = 99, result = 99;
    ASSERT_EQ(h->SetOptions(nullptr, 0, c.resolve, c.pairs.data(), DWORD(c.pairs.size()), &written, &result), S_OK)
        << c.name;
    // The count covers every pair accepted, even one that loses the conflict. In "later pair wins"
    // it is 2, although VERTICAL is then undone by ENV_10 and Duplex reads NONE, the value it has
    // in an untouched core.
    EXPECT_EQ(written, c.pairs.size()) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(Get(h, nullptr, 0, "PaperSize"), c.paper) << c.name;
    EXPECT_EQ(Get(h, nullptr, 0, "Duplex"), c.duplex) << c.name;
  }
}

TEST_F(HelperTest, SetOptionsRefusesUnknownNamesAndForeignDevmodes) {
  auto core = Sample(CoreKind::HostBased);
  IPrintCoreHelper* h = core->Helper();
  // The first pair is valid and the second names an option the sample lacks, so a core that
  // applied pairs one by one before checking them all would leave Duplex at VERTICAL.
  PRINT_FEATURE_OPTION pairs[] = {{"Duplex", "VERTICAL"}, {"PaperSize", "A5"}};
  DWORD written = 99;
  EXPECT_EQ(h->SetOptions(nullptr, 0, TRUE, pairs, 2, &written, nullptr), E_INVALIDARG);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(Get(h, nullptr, 0, "Duplex"), "NONE");  // nothing of a refused call is applied
  PRINT_FEATURE_OPTION nullName{nullptr, "X"};
  EXPECT_EQ(h->SetOptions(nullptr, 0, TRUE, &nullName, 1, nullptr, nullptr), E_INVALIDARG);
  PCSTR o;
  EXPECT_EQ(h->GetOption(nullptr, 0, "NoFeature", &o), E_INVALIDARG);

  // A device mode without this core's part, and one shorter than it says.
  std::vector<BYTE> dm = core->CurrentDevmode();
  auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
  EXPECT_EQ(h->GetOption(d, DWORD(dm.size() - 1), "Duplex", &o), E_INVALIDARG);
  // Flips the first byte after the public part, where the core's private part begins, so the core
  // no longer recognises the device mode as its own although its size is right.
  dm[sizeof(DEVMODEW)] ^= 0xFF;
  EXPECT_EQ(h->GetOption(d, DWORD(dm.size()), "Duplex", &o), E_INVALIDARG);
  // Passes only the valid first pair, so the refusal can come only from the damaged device mode.
  EXPECT_EQ(h->SetOptions(d, DWORD(dm.size()), TRUE, pairs, 1, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(HelperTest, SetOptionsOnADevmodeUpdatesItsPublicFields) {
  auto core = Sample(CoreKind::HostBased);
  // A separate buffer, so that changes made through d cannot reach the core's own settings; the
  // last check of this test relies on that.
  std::vector<BYTE> dm = core->CurrentDevmode();
  auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
  PRINT_FEATURE_OPTION pairs[] = {{"PaperSize", "A4"}, {"Orientation", "LANDSCAPE_CC90"}};
  ASSERT_EQ(core->Helper()->SetOptions(d, DWORD(dm.size()), TRUE, pairs, 2, nullptr, nullptr), S_OK);
  EXPECT_EQ(d->dmPaperSize, DMPAPER_A4);
  EXPECT_EQ(d->dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_TRUE(d->dmFields & DM_PAPERSIZE);
  EXPECT_EQ(Get(core->Helper(), d, DWORD(dm.size()), "PaperSize"), "A4");
  EXPECT_EQ(Get(core->Helper(), nullptr, 0, "PaperSize"), "LETTER");  // the core's own settings stay
}

// As a Windows core keeps it, the public part names the chosen paper whole
// and gives the vertical resolution with the print quality.
TEST_F(HelperTest, ThePublicPartDescribesThePaperAndResolutionWhole) {
  auto core = Sample(CoreKind::HostBased);
  // Points into the core's own buffer rather than a copy, which is why the SetOptions calls below
  // with a null device mode show up through d.
  auto* d = reinterpret_cast<DEVMODEW*>(core->CurrentDevmode().data());
  EXPECT_EQ(std::u16string(d->dmFormName), u"Letter");
  // Paper sizes are in tenths of a millimetre: 2159 is 215.9 mm, or 8.5 inches, and 2794 is 11
  // inches.
  EXPECT_EQ(d->dmPaperWidth, 2159);
  EXPECT_EQ(d->dmPaperLength, 2794);
  EXPECT_TRUE(d->dmFields & DM_FORMNAME);
  // The size bits would ask for a paper by its size.
  EXPECT_FALSE(d->dmFields & (DM_PAPERWIDTH | DM_PAPERLENGTH));

  PRINT_FEATURE_OPTION a4{"PaperSize", "A4"};
  ASSERT_EQ(core->Helper()->SetOptions(nullptr, 0, TRUE, &a4, 1, nullptr, nullptr), S_OK);
  d = reinterpret_cast<DEVMODEW*>(core->CurrentDevmode().data());
  EXPECT_EQ(std::u16string(d->dmFormName), u"A4");
  EXPECT_EQ(d->dmPaperWidth, 2100);
  EXPECT_EQ(d->dmPaperLength, 2970);
  // A paper without dimensions (the custom size) leaves the size and name.
  PRINT_FEATURE_OPTION custom{"PaperSize", "CUSTOMSIZE"};
  ASSERT_EQ(core->Helper()->SetOptions(nullptr, 0, TRUE, &custom, 1, nullptr, nullptr), S_OK);
  EXPECT_EQ(d->dmPaperSize, DMPAPER_USER);
  EXPECT_EQ(d->dmPaperWidth, 2100);
  EXPECT_EQ(std::u16string(d->dmFormName), u"A4");

  std::string error;
  // The description ties only dmPrintQuality to the option, so the 1200 expected in dmYResolution
  // has to come from the second number of the DPI pair.
  auto resolution = PrintCore::FromText(CoreKind::HostBased,
                                        "*Feature: Resolution\n{\n*DefaultOption: fine\n*PublicField: dmPrintQuality\n"
                                        "*Option: fine { *PublicValue: 600 *DPI: PAIR(600, 1200) }\n}\n",
                                        &error);
  ASSERT_TRUE(resolution) << error;
  d = reinterpret_cast<DEVMODEW*>(resolution->CurrentDevmode().data());
  EXPECT_EQ(d->dmPrintQuality, 600);
  EXPECT_EQ(d->dmYResolution, 1200);
  EXPECT_TRUE(d->dmFields & DM_YRESOLUTION);
}

TEST_F(HelperTest, WhyConstrainedAndConstrainedOptions) {
  auto core = Sample(CoreKind::HostBased);
  IPrintCoreHelper* h = core->Helper();
  PRINT_FEATURE_OPTION env[] = {{"PaperSize", "ENV_10"}, {"MediaType", "TRANSPARENCY"}};
  // Both settings rule out duplex printing, so the query below must report two reasons and not
  // stop at the first.
  ASSERT_EQ(h->SetOptions(nullptr, 0, FALSE, env, 2, nullptr, nullptr), S_OK);
  const PRINT_FEATURE_OPTION* why = nullptr;
  DWORD n = 0;
  ASSERT_EQ(h->WhyConstrained(nullptr, 0, "Duplex", "VERTICAL", &why, &n), S_OK);
  ASSERT_EQ(n, 2u);
  EXPECT_STREQ(why[0].pszFeature, "PaperSize");
  EXPECT_STREQ(why[0].pszOption, "ENV_10");
  EXPECT_STREQ(why[1].pszFeature, "MediaType");
  EXPECT_STREQ(why[1].pszOption, "TRANSPARENCY");
  // An option that nothing rules out is a success with a zero count and a null list, unlike an
  // unknown option name, which is an error.
  ASSERT_EQ(h->WhyConstrained(nullptr, 0, "Duplex", "NONE", &why, &n), S_OK);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(why, nullptr);
  EXPECT_EQ(h->WhyConstrained(nullptr, 0, "Duplex", "SIDEWAYS", &why, &n), E_INVALIDARG);
  PCSTR* list = nullptr;
  ASSERT_EQ(h->EnumConstrainedOptions(nullptr, 0, "Duplex", &list, &n), S_OK);
  ASSERT_EQ(n, 2u);
  EXPECT_STREQ(list[0], "VERTICAL");
  EXPECT_STREQ(list[1], "HORIZONTAL");

  // The UI helper gives the same as multi-strings, sized in two calls.
  DWORD needed = 0;
  EXPECT_EQ(core->CoreUI()->WhyConstrained(core->UiObject(), 0, "Duplex", "VERTICAL", nullptr, 0, &needed),
            E_OUTOFMEMORY);
  const char expect[] = "PaperSize\0ENV_10\0MediaType\0TRANSPARENCY\0";
  // The literal's implicit terminator serves as the extra NUL that ends a multi-string, so sizeof
  // gives the full size: 10 + 7 + 10 + 13 + 1 = 41 bytes.
  ASSERT_EQ(needed, sizeof(expect));
  std::vector<char> buf(needed);
  // One byte too few is refused like no buffer at all, and needed must still hold the full size
  // afterwards, since the next call passes it.
  EXPECT_EQ(core->CoreUI()->WhyConstrained(core->UiObject(), 0, "Duplex", "VERTICAL", buf.data(), needed - 1, &needed),
            E_OUTOFMEMORY);
  ASSERT_EQ(core->CoreUI()->WhyConstrained(core->UiObject(), 0, "Duplex", "VERTICAL", buf.data(), needed, &needed),
            S_OK);
  EXPECT_EQ(std::memcmp(buf.data(), expect, sizeof(expect)), 0);
}

TEST_F(HelperTest, CoreUiOptionsAsMultiStrings) {
  auto core = Sample(CoreKind::PostScript);
  IPrintCoreUI2* ui = core->CoreUI();
  DWORD result = 99;
  // The literal is split before 2048 because "\02048" would be read as the octal escape \020
  // followed by "48".
  const char set[] =
      "PageSize\0A4\0%PSMemory\0"
      "2048\0";
  ASSERT_EQ(ui->SetOptions(core->UiObject(), SETOPTIONS_FLAG_KEEP_CONFLICT, set, sizeof(set), &result), S_OK);
  EXPECT_EQ(result, DWORD(SETOPTIONS_RESULT_NO_CONFLICT));
  // Asks in the opposite order to the one used for setting, which shows that the answer follows
  // the request's order, each name followed by its value.
  const char want[] = "%PSMemory\0PageSize\0";
  char buf[64];
  DWORD needed = 0;
  ASSERT_EQ(ui->GetOptions(core->UiObject(), 0, want, sizeof(want), buf, sizeof(buf), &needed), S_OK);
  const char expect[] =
      "%PSMemory\0"
      "2048\0PageSize\0A4\0";
  ASSERT_EQ(needed, sizeof(expect));
  EXPECT_EQ(std::memcmp(buf, expect, needed), 0);

  // Bad calls: another object, flags, an unterminated list, a lone name.
  OEMUIOBJ other{sizeof(OEMUIOBJ), nullptr};
  EXPECT_EQ(ui->SetOptions(&other, SETOPTIONS_FLAG_KEEP_CONFLICT, set, sizeof(set), &result), E_INVALIDARG);
  EXPECT_EQ(ui->SetOptions(core->UiObject(), 0, set, sizeof(set), &result), E_INVALIDARG);
  // Ten bytes end just after the "A" of "A4", so neither that string nor the list is terminated.
  EXPECT_EQ(ui->SetOptions(core->UiObject(), SETOPTIONS_FLAG_KEEP_CONFLICT, set, 10, &result), E_INVALIDARG);
  // Here the ten bytes are a properly ended list, but it holds a name with no value to go with it.
  EXPECT_EQ(ui->SetOptions(core->UiObject(), SETOPTIONS_FLAG_KEEP_CONFLICT, "PageSize\0", 10, &result), E_INVALIDARG);
  EXPECT_EQ(ui->GetOptions(core->UiObject(), 0, want, 5, buf, sizeof(buf), &needed), E_INVALIDARG);
  EXPECT_EQ(ui->EnumOptions(core->UiObject(), 0, "PageSize", buf, sizeof(buf), nullptr), E_INVALIDARG);
}

TEST_F(HelperTest, FontSubstitutionTable) {
  auto core = Sample(CoreKind::PostScript);
  IPrintCoreHelper* h = core->Helper();
  PCWSTR dev = nullptr;
  // The lookup ignores case: the lower-case name finds the entry that is later replaced as
  // "Arial".
  ASSERT_EQ(h->GetFontSubstitution(u"arial", &dev), S_OK);
  EXPECT_EQ(std::u16string(dev), u"Helvetica");
  PCWSTR kept = dev;
  ASSERT_EQ(h->SetFontSubstitution(u"Arial", u"Univers"), S_OK);
  ASSERT_EQ(h->GetFontSubstitution(u"Arial", &dev), S_OK);
  EXPECT_EQ(std::u16string(dev), u"Univers");
  EXPECT_EQ(std::u16string(kept), u"Helvetica");  // earlier answers stay valid
  // A null device font leaves an entry that reads as an empty string, so the lookup still
  // succeeds.
  ASSERT_EQ(h->SetFontSubstitution(u"Arial", nullptr), S_OK);
  ASSERT_EQ(h->GetFontSubstitution(u"Arial", &dev), S_OK);
  EXPECT_EQ(std::u16string(dev), u"");
  EXPECT_EQ(h->GetFontSubstitution(nullptr, &dev), E_INVALIDARG);
  EXPECT_EQ(h->SetFontSubstitution(u"", u"X"), E_INVALIDARG);
}

TEST_F(HelperTest, InjectedFaultIsCaughtByTheGuard) {
  auto core = Sample(CoreKind::HostBased);
  IPrintCoreHelper* h = core->Helper();
  // Makes GetOption fault until the reset below; the guard must turn that into E_FAIL instead of
  // letting it end the test.
  Stand::SetHelperFault(Stand::HelperCall::GetOption, true);
  auto guarded = [&] {
    HRESULT hr;
    QV_TRY {
      PCSTR o;
      hr = h->GetOption(nullptr, 0, "Duplex", &o);
    }
    QV_EXCEPT { hr = E_FAIL; }
    return hr;
  };
  EXPECT_EQ(guarded(), E_FAIL);
  // Without the guard the same fault arrives as a C++ exception carrying the Windows access
  // violation code. Reaching ADD_FAILURE means the call returned normally.
  try {
    PCSTR o;
    h->GetOption(nullptr, 0, "Duplex", &o);
    ADD_FAILURE() << "no fault";
  } catch (const Stand::AccessViolation& e) {
    EXPECT_EQ(e.code(), 0xC0000005u);
  }
  char buf[8];
  DWORD needed;
  // The fault set for GetOption also covers the UI helper's GetOptions.
  EXPECT_THROW(core->CoreUI()->GetOptions(core->UiObject(), 0, nullptr, 0, buf, 8, &needed), Stand::AccessViolation);
  PCSTR* list;
  DWORD n;
  EXPECT_EQ(h->EnumFeatures(&list, &n), S_OK);  // other calls are unaffected
  // The reset clears the fault but leaves this core usable, so the same guarded call now succeeds.
  Stand::ResetAll();
  EXPECT_EQ(guarded(), S_OK);
}

TEST_F(HelperTest, MsxmlObjectsAreNotAvailableYet) {
  auto core = Sample(CoreKind::HostBased);
  void* p = reinterpret_cast<void*>(1);
  // Even an unimplemented call must null its output, so a caller that ignores the result is not
  // left holding a stale pointer.
  EXPECT_EQ(core->Helper()->CreateInstanceOfMSXMLObject(IID_IUnknown, nullptr, 1, IID_IUnknown, &p), E_NOTIMPL);
  EXPECT_EQ(p, nullptr);
}

}  // namespace

}  // namespace helper_test
