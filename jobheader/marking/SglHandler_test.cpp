/*
 * Pins down the inert marking handler: whatever the settings say, it reports marking as disabled
 * and gives each operation's "nothing done" answer. A fake model supplies the settings and records
 * the calls, and an installed test printer supplies the name. The second test also fixes the order
 * in which Prepare reads its inputs and where it stops early.
 */
#include "marking/SglHandler.h"

#include <gtest/gtest.h>

#include "pjl/PjlTestSupport.h"
#include "stand/spooler.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

using PjlTest::FakeModel;
using ::testing::_;
using ::testing::AtLeast;

class SglHandlerTest : public Stand::MachineTest {
 protected:
  HANDLE InstallPrinter(const std::u16string& name) {
    HANDLE printer = PjlTest::InstallTestPrinter(Machine(), name);
    EXPECT_NE(printer, nullptr);
    // The caller closes the handle with ClosePrinter.
    return printer;
  }
  FakeModel model;
};

TEST_F(SglHandlerTest, NeverEnabledAndNothingToDo) {
  HANDLE printer = InstallPrinter(u"B\u00FCro Drucker");
  // Even a capability set to "True" must not enable the handler.
  model.keywords["*CapSupport_ENABLE_SGL_INTERACTION:"] = "True";
  // The first three kinds have a marking language; the other two make Prepare stop at the language
  // check.
  for (const char* kind : {"PCL", "KTW", "TZGL", "PS", "Other"}) {
    model.settings["PDLKind"] = kind;
    for (HANDLE h : {printer, static_cast<HANDLE>(nullptr)}) {
      CSglHandler handler(h, model.get());
      EXPECT_FALSE(handler.IsEnabled()) << kind;
      EXPECT_EQ(handler.EditSettings(nullptr), 2) << kind;
      EXPECT_EQ(handler.Query(nullptr), -1) << kind;
      // A value the call must leave alone when it answers false.
      int count = 7;
      EXPECT_FALSE(handler.GetOutputCount({1, 2, 3}, {}, count)) << kind;
      EXPECT_EQ(count, 7);
      EXPECT_EQ(handler.Prepare(), 0);
    }
  }
  ClosePrinter(printer);
}

// Preparation gathers its inputs, the printer's name and then the product's
// string from the default string library, and still yields no data.
TEST_F(SglHandlerTest, PrepareReadsItsInputsAndYieldsNothing) {
  HANDLE printer = InstallPrinter(u"B\u00FCro Drucker");
  model.keywords["*DefaultStringDLL:"] = "Strings";
  // The string library is found in two steps: the default keyword names the option "Strings",
  // whose name attribute gives the file.
  model.optionAttributes[{"RESDLL", "Strings", "*Name:"}] = "qvres.dll";
  model.settings["PDLKind"] = "PCL";
  {
    ::testing::InSequence order;
    EXPECT_CALL(model.mock, GetValue(std::string("PDLKind"), ::testing::An<std::string&>()));
    EXPECT_CALL(model.mock, GetGlobalAttribute(std::string("*DefaultStringDLL:"), _));
  }
  CSglHandler handler(printer, model.get());
  EXPECT_EQ(handler.Prepare(), 0);
  EXPECT_EQ(handler.PrinterNameUtf8(), "B\xC3\xBCro Drucker");
  ::testing::Mock::VerifyAndClearExpectations(&model.mock);

  // No printer information, or a language the product does not mark: the
  // string library is not asked.
  EXPECT_CALL(model.mock, GetGlobalAttribute(std::string("*DefaultStringDLL:"), _)).Times(0);
  CSglHandler none(nullptr, model.get());
  EXPECT_EQ(none.Prepare(), 0);
  // Without printer information Prepare returns before it stores a name.
  EXPECT_EQ(none.PrinterNameUtf8(), "");
  model.settings["PDLKind"] = "PS";
  CSglHandler postscript(printer, model.get());
  EXPECT_EQ(postscript.Prepare(), 0);
  // The name is stored before the language is checked, so it is there even for a refused kind.
  EXPECT_EQ(postscript.PrinterNameUtf8(), "B\xC3\xBCro Drucker");
  ClosePrinter(printer);
}

}  // namespace
}  // namespace Qvpf
