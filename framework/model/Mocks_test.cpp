// The test doubles implement every operation of their interfaces, and the
// overloads of the manager resolve as callers expect from plain literals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "model/MockDataMgr.h"
#include "constraints/MockCstHandler.h"
#include "model/MockDeviceModelMgr.h"

namespace Qvpf {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Matcher;
using ::testing::NiceMock;
using ::testing::Ref;
using ::testing::Return;
using ::testing::SetArgPointee;
using ::testing::SetArgReferee;
using ::testing::StrictMock;

// Each double is owned and destroyed through a pointer to its interface, which needs a virtual
// destructor there. NiceMock lets the unprogrammed getters be called quietly, and gMock's built-in
// default for a pointer result is null.
TEST(MocksTest, DeleteThroughTheirInterfaces) {
  std::unique_ptr<IDeviceModelMgr> manager = std::make_unique<NiceMock<MockDeviceModelMgr>>();
  std::unique_ptr<ICstHandler> handler = std::make_unique<NiceMock<MockCstHandler>>();
  std::unique_ptr<IDataMgr> data = std::make_unique<NiceMock<MockDataMgr>>();
  EXPECT_EQ(manager->GetPrinter(), nullptr);
  EXPECT_EQ(handler->GetCstDMM(), nullptr);
  EXPECT_EQ(data->GetDeviceModelMgr(), nullptr);
}

// Calls go through the interface reference, so overload resolution sees the interface's own set.
// The typed matchers tie each expectation to one overload, and StrictMock fails the test if a
// literal lands on another.
TEST(MocksTest, ManagerGetOverloadsFromLiterals) {
  StrictMock<MockDeviceModelMgr> mock;
  IDeviceModelMgr& manager = mock;
  EXPECT_CALL(mock, GetValue(Matcher<const std::string&>("PaperSize"), Matcher<std::string&>(_)))
      .WillOnce(DoAll(SetArgReferee<1>("A4"), Return(S_OK)));
  EXPECT_CALL(mock, GetValue(Matcher<const std::string&>("Copies"), Matcher<LONG&>(_)))
      .WillOnce(DoAll(SetArgReferee<1>(3), Return(S_OK)));
  // StrEq compares the text, where a bare PCSTR matcher would compare addresses. The option comes
  // back through a pointer, hence SetArgPointee instead of SetArgReferee.
  EXPECT_CALL(mock, GetValue(Matcher<PCSTR>(::testing::StrEq("Duplex")), Matcher<PCSTR*>(_)))
      .WillOnce(DoAll(SetArgPointee<1>("On"), Return(S_OK)));

  std::string text;
  LONG number = 0;
  PCSTR option = nullptr;
  EXPECT_EQ(manager.GetValue("PaperSize", text), S_OK);
  EXPECT_EQ(manager.GetValue("Copies", number), S_OK);
  EXPECT_EQ(manager.GetValue("Duplex", &option), S_OK);
  EXPECT_EQ(text, "A4");
  EXPECT_EQ(number, 3);
  EXPECT_STREQ(option, "On");
}

TEST(MocksTest, ManagerSetOverloadsFromLiterals) {
  StrictMock<MockDeviceModelMgr> mock;
  IDeviceModelMgr& manager = mock;
  EXPECT_CALL(mock, SetValue(Matcher<const std::string&>("PaperSize"), Matcher<const std::string&>("A4")))
      .WillOnce(Return(S_OK));
  // A literal 0 is also a null pointer constant, so it must prefer LONG over a string built from a
  // null pointer. S_FALSE shows that the result is passed on unchanged.
  EXPECT_CALL(mock, SetValue(Matcher<const std::string&>("Copies"), Matcher<LONG>(0))).WillOnce(Return(S_FALSE));
  EXPECT_CALL(mock, SetValue(Matcher<const std::string&>("Owner"), Matcher<const std::u16string&>(u"Ann")))
      .WillOnce(Return(S_OK));

  EXPECT_EQ(manager.SetValue("PaperSize", "A4"), S_OK);
  EXPECT_EQ(manager.SetValue("Copies", 0), S_FALSE);
  EXPECT_EQ(manager.SetValue("Owner", u"Ann"), S_OK);
}

// The expectation on EvaluateDefault names no action, so the mock's default runs. It has to call
// Evaluate with the same arguments plus true and return its answer, as gMock's own default for
// bool is false. Ref checks that the caller's object itself is passed on.
TEST(MocksTest, HandlerEvaluateDefaultIsEvaluateWithClear) {
  StrictMock<MockCstHandler> mock;
  ICstHandler& handler = mock;
  CWhyCstInfo why;
  EXPECT_CALL(mock, EvaluateDefault(nullptr, 0u, "PaperSize", "A4", Ref(why)));
  EXPECT_CALL(mock, Evaluate(nullptr, 0u, "PaperSize", "A4", Ref(why), true)).WillOnce(Return(true));
  EXPECT_TRUE(handler.EvaluateDefault(nullptr, 0, "PaperSize", "A4", why));
}

// The caller gives the feature alone; the expectation shows that a null context of size 0 is
// filled in for the rest.
TEST(MocksTest, DataMgrFeatureActionPassesEmptyContext) {
  StrictMock<MockDataMgr> mock;
  IDataMgr& data = mock;
  EXPECT_CALL(mock, GetFeatureAction("Staple", nullptr, 0u)).WillOnce(Return(8));
  EXPECT_EQ(data.GetFeatureAction("Staple"), 8);
}

}  // namespace
}  // namespace Qvpf
