// The printers of a port, the links brought up to date with them, and the
// models the status manager serves.
#include <algorithm>
#include <cstring>

#include "test_support.h"
#include "win/registry.h"

namespace StatmonTest {
namespace {

using Stand::StatusMgr::TakeUpdates;

// Installs, changes and deletes printers, then checks the ordered names of a port's candidates and
// links and the models read from the registry. Names and LinkNames copy strings out, so results
// can be compared after the candidate list is freed or the port unlocked. Most cases follow one
// path: InstallPrinter, Open a port, UpdatePrinterLinks, compare. Where status updates matter,
// TakeUpdates is drained first so that only later ones are seen.
std::vector<std::u16string> Names(Statmon::PrinterCandidate* list) {
  std::vector<std::u16string> out;
  for (; list; list = list->next) out.push_back(reinterpret_cast<PRINTER_INFO_2W*>(list->info)->pPrinterName);
  return out;
}

class PrintersTest : public MonitorTest {
 protected:
  // The links are walked under the port's lock, and the names are copied because a link may go
  // once the lock is released.
  std::vector<std::u16string> LinkNames(Statmon::PortRecord* port) {
    std::vector<std::u16string> out;
    Statmon::LockPort(port);
    for (Statmon::PrinterLink* l = port->links; l; l = l->next) out.push_back(l->printerName);
    Statmon::UnlockPort(port);
    return out;
  }
  // The names point into the candidates' blocks, so they are copied before FreePortPrinters.
  std::vector<std::u16string> Candidates(Statmon::PortRecord* port) {
    Statmon::PrinterCandidate* list = nullptr;
    EXPECT_TRUE(Statmon::CollectPortPrinters(port, &list));
    auto names = Names(list);
    Statmon::FreePortPrinters(list);
    return names;
  }
  // Removes the key with everything under it, so models registered by an earlier case cannot
  // influence the next.
  static void DropProductKey() {
    Stand::RegistrySystemScope system;
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrova\\Tervaline-AP\\Printers");
  }
  static void DeletePrinterNamed(const char16_t* name) {
    // DeletePrinter needs a handle opened with administrative access; default access is not
    // enough.
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name), &h, &all));
    EXPECT_TRUE(DeletePrinter(h));
    ClosePrinter(h);
  }
};

TEST_F(PrintersTest, PrintersOfAPortShareItsNameAndTheLanguageMonitorOfItsPrinter) {
  InstallPrinter(u"P1", u"USB001");
  InstallPrinter(u"P2", u"USB001");
  InstallPrinter(u"P3", u"USB001", false);  // another language monitor
  InstallPrinter(u"P4", u"USB002");
  InstallPrinter(u"P5", u"usb001");  // the port name is compared exactly
  Statmon::PortRecord* p = Open(u"USB001", u"P2");
  // The port's own printer comes first.
  EXPECT_EQ(Candidates(p), (std::vector<std::u16string>{u"P2", u"P1"}));
  // P2 was installed after P1 but leads here too, since links are added in candidate order.
  Statmon::UpdatePrinterLinks(p);
  EXPECT_EQ(LinkNames(p), (std::vector<std::u16string>{u"P2", u"P1"}));

  // A printer of another language monitor as the port's printer makes that
  // monitor the reference.
  InstallPrinter(u"P9", u"USB009", false);
  // P8 shares the port name with P9 but not its language monitor, so with P9 as the reference it
  // drops out.
  InstallPrinter(u"P8", u"USB009");
  Statmon::PortRecord* q = Open(u"USB009", u"P9");
  EXPECT_EQ(Candidates(q), std::vector<std::u16string>{u"P9"});
  Statmon::UpdatePrinterLinks(q);
  EXPECT_TRUE(LinkNames(q).empty());  // P9's driver is not this driver
}

TEST_F(PrintersTest, WithoutItsOwnPrinterThePortTakesTheDefaultLanguageMonitor) {
  InstallPrinter(u"P1", u"USB001");
  InstallPrinter(u"P3", u"USB001", false);
  // "Gone" is not among the installed printers, so the built-in monitor name is the reference: P1
  // carries it, P3 does not.
  Statmon::PortRecord* p = Open(u"USB001", u"Gone");
  EXPECT_EQ(Candidates(p), std::vector<std::u16string>{u"P1"});
  Statmon::UpdatePrinterLinks(p);
  EXPECT_EQ(LinkNames(p), std::vector<std::u16string>{u"P1"});
  EXPECT_EQ(std::u16string(p->printerName), u"P1");  // the first link's printer
}

// Both printers name the port exactly, so it is the share check and not a differing port name that
// keeps them out.
TEST_F(PrintersTest, PrintersOnASharePortAreNeverCandidates) {
  InstallPrinter(u"P1", u"\\\\srv\\q");
  InstallPrinter(u"P2", u"\\\\srv\\q");
  Statmon::PortRecord* p = Open(u"\\\\srv\\q");
  EXPECT_TRUE(Candidates(p).empty());
  Statmon::UpdatePrinterLinks(p);
  EXPECT_EQ(p->links, nullptr);
}

TEST_F(PrintersTest, RegisteredModelsAreThoseWithStatusVariables) {
  InstallPrinter(u"P1", u"USB001");
  // Drops the three characters "QV ", giving the second form under which a model may be
  // registered.
  const std::u16string bare = std::u16string(kDriver).substr(3);
  struct Case {
    std::vector<std::pair<std::u16string, bool>> models;  // name, with "Status Variables"
    bool eligible;
  } cases[] = {
      {{}, false},  // no product key
      {{{kDriver, true}}, true},
      {{{bare, true}}, true},  // registered without "QV "
      {{{kDriver, false}}, false},
      {{{u"R900x", true}, {kDriver, false}}, false},
      {{{u"R900x", true}, {bare, true}}, true},
  };
  for (const Case& c : cases) {
    // Each case starts from no key at all; the first registers nothing and so also covers the
    // failed open.
    DropProductKey();
    for (auto& [name, variables] : c.models) RegisterModel(name, variables);
    EXPECT_EQ(Statmon::IsStatusManagerPrinter(u"P1"), c.eligible ? TRUE : FALSE) << c.models.size();
  }
  // The registry still holds the last case, so exactly its two models are expected.
  Statmon::ModelName* list = nullptr;
  EXPECT_TRUE(Statmon::ReadRegisteredModels(&list));
  std::vector<std::u16string> names;
  for (Statmon::ModelName* m = list; m; m = m->next) names.push_back(m->name);
  Statmon::FreeModelNames(list);
  // Sorted so that the check does not depend on the order in which the registry enumerates keys.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{bare, u"R900x"}));

  DropProductKey();
  // list still holds the address of the freed list here; the null check after the call shows that
  // it is reset even when the key is missing.
  EXPECT_FALSE(Statmon::ReadRegisteredModels(&list));
  EXPECT_EQ(list, nullptr);
  // With no models the answer is FALSE before any printer is opened, so the unknown name plays no
  // part.
  EXPECT_FALSE(Statmon::IsStatusManagerPrinter(u"Nobody"));
}

// A model key without "Status Variables" does not count as registered. The printer still gets a
// link with an open printer handle, but no status manager library is loaded and none is opened.
TEST_F(PrintersTest, PrinterOfAnUnregisteredModelGetsAnUnboundLink) {
  InstallPrinter(u"P1", u"USB001");
  DropProductKey();
  RegisterModel(kDriver, false);
  Statmon::PortRecord* p = Open(u"USB001", u"P1");
  Statmon::UpdatePrinterLinks(p);
  Statmon::LockPort(p);
  Statmon::PrinterLink* link = Statmon::FindLink(u"P1", p);
  ASSERT_NE(link, nullptr);
  EXPECT_FALSE(Statmon::LinkBound(link));
  EXPECT_EQ(link->library, nullptr);
  EXPECT_NE(link->printerHandle, nullptr);
  Statmon::UnlockPort(p);
  EXPECT_TRUE(Stand::StatusMgr::TakeOpens().empty());
}

TEST_F(PrintersTest, BidirectionalCommunicationDecidesTheValuesAndTheWrites) {
  InstallPrinter(u"P1", u"USB001");
  // The explicit attributes leave out the bidirectional bit, so P2's link is marked kLinkNoWrites.
  InstallPrinter(u"P2", u"USB001", true, PRINTER_ATTRIBUTE_LOCAL);
  Statmon::PortRecord* p = Open(u"USB001", u"P1");
  // Discards whatever opening the port produced, so that the loop below sees only updates caused
  // by the new links.
  TakeUpdates();
  Statmon::UpdatePrinterLinks(p);
  // A new link of a bidirectional printer receives the port's values.
  std::vector<std::string> toP1, toP2;
  for (auto& u : TakeUpdates()) {
    if (u.printer == u"P1" && (u.item == "PrinterExtStatus" || u.item == "PrinterStatus")) toP1.push_back(u.bytes);
    if (u.printer == u"P2") toP2.push_back(u.item);
  }
  // The order counts: the three-word value has to arrive before the single-word one.
  EXPECT_EQ(toP1, (std::vector<std::string>{Bytes({0, 2048, 0}), Bytes({7})}));
  EXPECT_TRUE(toP2.empty());

  Statmon::LockPort(p);
  Statmon::PrinterLink* link = Statmon::FindLink(u"P1", p);
  Statmon::UnlockPort(p);
  ASSERT_NE(link, nullptr);
  // Zero also shows that the sweep took kLinkSeen off again.
  EXPECT_EQ(link->linkFlags, 0u);
  InstallPrinter(u"P1", u"USB001", true, PRINTER_ATTRIBUTE_LOCAL);  // switched off
  Statmon::UpdatePrinterLinks(p);
  Statmon::LockPort(p);
  // An attribute change must alter the existing link, not replace it, or anything kept in the link
  // would be lost.
  EXPECT_EQ(Statmon::FindLink(u"P1", p), link);  // the same link
  EXPECT_EQ(link->linkFlags, static_cast<DWORD>(Statmon::kLinkNoWrites));
  Statmon::UnlockPort(p);
  Put(p, "TonerRemain", Bytes({40}));
  Statmon::DispatchChanges(p);
  // At this point neither P1 nor P2 accepts writes, so the changed value goes nowhere.
  EXPECT_TRUE(TakeUpdates().empty());

  InstallPrinter(u"P1", u"USB001");  // switched on again
  Statmon::UpdatePrinterLinks(p);
  EXPECT_EQ(link->linkFlags, 0u);
  Put(p, "TonerRemain", Bytes({39}));
  Statmon::DispatchChanges(p);
  auto updates = TakeUpdates();
  // Exactly one update, because P2 still has no bidirectional support.
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].printer, u"P1");
}

TEST_F(PrintersTest, DeletedPortPrinterHandsThePortToTheFirstRemainingLink) {
  InstallPrinter(u"P1", u"USB001");
  InstallPrinter(u"P2", u"USB001");
  InstallPrinter(u"P3", u"USB001");
  Statmon::PortRecord* p = Open(u"USB001", u"P2");
  Statmon::UpdatePrinterLinks(p);
  EXPECT_EQ(LinkNames(p), (std::vector<std::u16string>{u"P2", u"P1", u"P3"}));
  DeletePrinterNamed(u"P2");
  // P2 is no longer enumerated, so the default monitor becomes the reference. P1 and P3 still fit,
  // P2's link stays unmarked and is removed, and the port takes P1's name.
  Statmon::UpdatePrinterLinks(p);
  EXPECT_EQ(LinkNames(p), (std::vector<std::u16string>{u"P1", u"P3"}));
  EXPECT_EQ(std::u16string(p->printerName), u"P1");

  DeletePrinterNamed(u"P1");
  DeletePrinterNamed(u"P3");
  Statmon::UpdatePrinterLinks(p);  // no candidates: no links
  EXPECT_EQ(p->links, nullptr);
}

}  // namespace
}  // namespace StatmonTest
