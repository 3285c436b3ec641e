// The print-ticket provider as the print-ticket service drives it: the
// module loaded from the sample printer's driver folder, documents parsed
// from the fixtures, every document that comes back checked by xmllint and
// compared in canonical form.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "stand/printcore_plugin.h"
#include "stand/printcore_ticket.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "windows.h"


namespace {

// The URI is spelled out again instead of shared with the provider, so changing it there fails
// these tests.
const char16_t* const kPrivate = u"http://schemas.qvpf.example/printing/2026/qvsample/keywords";
// A minimal description for the PostScript core, with a single feature and a single option.
const char* const kPpd =
    "*PPD-Adobe: \"4.3\"\n"
    "*OpenUI *PageSize/Page Size: PickOne\n*DefaultPageSize: A4\n"
    "*PageSize A4/A4: \"\"\n*CloseUI: *PageSize\n";

std::string Fixture(const std::string& name) { return Stand::ReadFile(std::string(QV_TICKET_TESTDATA "/") + name); }

// Both cores are built for each test, and Load picks the one the provider is attached to. Tests
// then go through the service wrapper, or call Provider() directly to pass arguments such as
// nulls.
class TicketProviderTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Stand::PrinterInstall p;
    p.name = u"QV Sample";
    p.driverFolder = QV_SAMPLE_PRINTER_DIR;
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    // OpenPrinterW takes a pointer to non-const characters, hence the copy.
    std::u16string n = p.name;
    ASSERT_TRUE(OpenPrinterW(n.data(), &printer_, &d));
    std::string error;
    uni_ = Stand::PrintCore::FromFile(Stand::CoreKind::HostBased, QV_SAMPLE_PRINTER_DIR "/qvsample.gpd", &error);
    ps_ = Stand::PrintCore::FromText(Stand::CoreKind::PostScript, kPpd, &error);
    ASSERT_TRUE(uni_ && ps_) << error;
    uni_->SetPrinter(printer_, nullptr, u"QV Sample");
    ps_->SetPrinter(printer_, nullptr, u"QV Sample");
  }
  void TearDown() override {
    // The service and the plug-in were loaded against a core and the printer handle, so they go
    // first, then the cores, and the handle is closed after them.
    service_.reset();
    plugin_.reset();
    uni_.reset();
    ps_.reset();
    if (printer_) ClosePrinter(printer_);
    MachineTest::TearDown();
  }
  void Load(Stand::PrintCore& core) {
    HRESULT hr = E_FAIL;
    DWORD error = 0;
    service_ = Stand::TicketService::Load(core, printer_, &hr, &error);
    ASSERT_TRUE(service_) << std::hex << hr << " " << std::dec << error;
  }
  // xmllint's verdict on a document, and its canonical form.
  std::string Canonical(const std::string& xml) {
    // The counter gives each document its own file, so two calls inside one comparison do not
    // overwrite each other.
    const std::string path = Machine() + "/doc" + std::to_string(files_++) + ".xml";
    Stand::WriteFile(path, xml);
    // With --noout the tool prints no document, and an exit status of 0 means that it parsed.
    EXPECT_EQ(std::system((std::string(QV_XMLLINT) + " --noout " + path).c_str()), 0) << xml;
    const std::string out = path + ".c14n";
    // Canonical form evens out attribute order, quoting and empty-element style, so documents
    // compare by content. White space between elements is kept and still counts.
    EXPECT_EQ(std::system((std::string(QV_XMLLINT) + " --c14n " + path + " > " + out).c_str()), 0);
    return Stand::ReadFile(out);
  }

  HANDLE printer_ = nullptr;
  std::unique_ptr<Stand::PrintCore> uni_, ps_;
  std::unique_ptr<Stand::CorePlugin> plugin_;
  std::unique_ptr<Stand::TicketService> service_;
  int files_ = 0;
};

TEST_F(TicketProviderTest, VersionsAndBinding) {
  Load(*uni_);
  std::vector<INT> versions;
  EXPECT_EQ(service_->SupportedVersions(&versions), S_OK);
  EXPECT_EQ(versions, std::vector<INT>{1});
  INT* array = nullptr;
  INT count = 0;
  IPrintOemPrintTicketProvider* p = service_->Provider();
  // Each output pointer is refused on its own when null, before anything is allocated.
  EXPECT_EQ(p->GetSupportedVersions(printer_, nullptr, &count), E_INVALIDARG);
  EXPECT_EQ(p->GetSupportedVersions(printer_, &array, nullptr), E_INVALIDARG);

  // The stale entry makes the emptiness check below meaningful, since a call that left the list
  // alone would fail it.
  std::vector<std::u16string> namespaces{u"stale"};
  EXPECT_EQ(service_->Bind(2, &namespaces, &count), static_cast<HRESULT>(0x80040001));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(namespaces.empty());  // the array came back null
  DWORD flags = 0;
  // Binding again with version 1 succeeds after the refusal, so a rejected version leaves nothing
  // behind that blocks a retry.
  EXPECT_EQ(service_->Bind(1, &namespaces, &count, &flags), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(namespaces, std::vector<std::u16string>{kPrivate});

  OEMPTOPTS options{sizeof options, 0};
  BSTR* names = nullptr;
  // All the other arguments are valid, so the null printer handle alone causes the refusal.
  EXPECT_EQ(p->BindPrinter(nullptr, 1, &options, &count, &names), E_INVALIDARG);
  BSTR uri = nullptr;
  ASSERT_EQ(p->QueryDeviceDefaultNamespace(&uri), S_OK);
  EXPECT_EQ(std::u16string(uri), kPrivate);
  // The string comes from the task allocator, so SysFreeString would be the wrong call here.
  CoTaskMemFree(uri);
  EXPECT_EQ(p->QueryDeviceDefaultNamespace(nullptr), E_INVALIDARG);
  EXPECT_EQ(p->PublishPrintTicketHelperInterface(nullptr), E_INVALIDARG);
}

TEST_F(TicketProviderTest, TheMarkOfATicketsDeviceModeGoesThroughTheHelper) {
  Load(*uni_);
  std::vector<BYTE> devmode;
  ASSERT_EQ(uni_->DefaultDevmode(&devmode), S_OK);
  const std::vector<BYTE> before = devmode;
  // Discards the calls recorded so far, so that the checks below see only those made by the
  // conversions.
  Stand::TakeSetOptionsCalls();
  // Without a helper nothing is touched.
  EXPECT_EQ(service_->TicketToDevMode(Fixture("ticket_full.xml"), devmode), S_OK);
  EXPECT_EQ(devmode, before);
  EXPECT_TRUE(Stand::TakeSetOptionsCalls().empty());

  // From here on the provider holds a helper, and the same conversion now reaches the core.
  ASSERT_EQ(service_->PublishHelper(), S_OK);
  EXPECT_EQ(service_->TicketToDevMode(Fixture("ticket_full.xml"), devmode), S_OK);
  const auto calls = Stand::TakeSetOptionsCalls();
  // One conversion makes exactly one SetOptions call carrying a single pair, so no other option is
  // set from the ticket.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].withDevmode);
  EXPECT_EQ(calls[0].resolveConflicts, TRUE);
  EXPECT_EQ(calls[0].pairs, (std::vector<std::pair<std::string, std::string>>{{"IsSetByPrintTicket", "True"}}));

  IXMLDOMDocument2* doc = Stand::ParseXmlDocument(Fixture("ticket_full.xml"));
  ASSERT_NE(doc, nullptr);
  IPrintOemPrintTicketProvider* p = service_->Provider();
  // Apart from the zero device-mode size these arguments are valid. The next call does the same
  // with a null private part.
  EXPECT_EQ(p->ConvertPrintTicketToDevMode(doc, 0, reinterpret_cast<DEVMODEW*>(devmode.data()), 4, devmode.data()),
            E_INVALIDARG);
  EXPECT_EQ(p->ConvertDevModeToPrintTicket(static_cast<ULONG>(devmode.size()),
                                           reinterpret_cast<DEVMODEW*>(devmode.data()), 4, nullptr, doc),
            E_INVALIDARG);
  // The answer is a success code other than S_OK, so it is compared exactly.
  EXPECT_EQ(p->ValidatePrintTicket(doc), static_cast<HRESULT>(0x00040001));
  EXPECT_EQ(p->ValidatePrintTicket(nullptr), E_INVALIDARG);
  EXPECT_EQ(p->ExpandIntentOptions(doc), S_OK);
  EXPECT_EQ(p->CompletePrintCapabilities(doc, nullptr), E_INVALIDARG);
  doc->Release();
}

TEST_F(TicketProviderTest, TicketsLoseTheTwoFeaturesAndNothingElse) {
  Load(*uni_);
  ASSERT_EQ(service_->PublishHelper(), S_OK);
  // A second helper does not replace the first: the PostScript one would
  // leave the tickets alone.
  EXPECT_EQ(service_->Provider()->PublishPrintTicketHelperInterface(ps_->Helper()), S_OK);
  std::vector<BYTE> devmode;
  ASSERT_EQ(uni_->DefaultDevmode(&devmode), S_OK);

  std::string ticket = Fixture("ticket_full.xml");
  // The ticket string is both input and output: it comes back holding the converted document.
  EXPECT_EQ(service_->DevModeToTicket(devmode, ticket), S_OK);
  EXPECT_EQ(Canonical(ticket), Canonical(Fixture("ticket_cleaned.xml")));

  // Names in other namespaces, or only alike, stay.
  std::string neither = Fixture("ticket_neither.xml");
  EXPECT_EQ(service_->DevModeToTicket(devmode, neither), S_OK);
  EXPECT_EQ(Canonical(neither), Canonical(Fixture("ticket_neither.xml")));

  std::string capabilities = Fixture("capabilities_full.xml");
  // Capabilities go through the same cleaning as tickets. The ticket passed beside them is only
  // input.
  EXPECT_EQ(service_->CompleteCapabilities(Fixture("ticket_full.xml"), capabilities), S_OK);
  EXPECT_EQ(Canonical(capabilities), Canonical(Fixture("capabilities_cleaned.xml")));
  EXPECT_EQ(service_->Validate(ticket), static_cast<HRESULT>(0x00040001));
}

TEST_F(TicketProviderTest, OnThePostScriptCoreTicketsStayAsTheyAre) {
  Load(*ps_);
  // Publishing this helper sets the provider's PostScript flag, so both conversions return before
  // cleaning. The full fixtures must come back unchanged, including the two features removed on
  // the other core.
  ASSERT_EQ(service_->PublishHelper(), S_OK);
  std::vector<BYTE> devmode;
  ASSERT_EQ(ps_->DefaultDevmode(&devmode), S_OK);
  std::string ticket = Fixture("ticket_full.xml");
  EXPECT_EQ(service_->DevModeToTicket(devmode, ticket), S_OK);
  EXPECT_EQ(Canonical(ticket), Canonical(Fixture("ticket_full.xml")));
  std::string capabilities = Fixture("capabilities_full.xml");
  EXPECT_EQ(service_->CompleteCapabilities(ticket, capabilities), S_OK);
  EXPECT_EQ(Canonical(capabilities), Canonical(Fixture("capabilities_full.xml")));
}

TEST_F(TicketProviderTest, OnceThePostScriptCoreIsKnownTheFactoryMakesNoProvider) {
  HRESULT hr = E_FAIL;
  DWORD error = 0;
  // The order matters: the user-interface plug-in is loaded first, and only then is a provider
  // asked for. Without that first step, as in the test above, the same core does get a provider.
  plugin_ = Stand::CorePlugin::LoadUserInterface(*ps_, printer_, &hr, &error);
  ASSERT_TRUE(plugin_) << std::hex << hr;
  EXPECT_EQ(Stand::TicketService::Load(*ps_, printer_, &hr, &error), nullptr);
  // The refusal is reported as an unsupported interface, not as a general failure.
  EXPECT_EQ(hr, E_NOINTERFACE);
}

}  // namespace
