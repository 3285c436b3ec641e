// The constructors and destructors of a gmock double. Keeping them here
// makes this the one object that emits the double's vtable and mocked
// methods; the tests that include the header compile only what they call.
#include "constraints/MockCstHandler.h"

namespace Qvpf {

// EvaluateDefault keeps the interface's own behaviour unless a test says otherwise.
MockCstHandler::MockCstHandler() {
  ON_CALL(*this, EvaluateDefault)
      .WillByDefault([this](const void* context, DWORD contextSize, const std::string& feature,
                            const std::string& option, CWhyCstInfo& why) {
        return ICstHandler::EvaluateDefault(context, contextSize, feature, option, why);
      });
}
MockCstHandler::~MockCstHandler() = default;

}  // namespace Qvpf

template class ::testing::NiceMock<Qvpf::MockCstHandler>;
template class ::testing::StrictMock<Qvpf::MockCstHandler>;
