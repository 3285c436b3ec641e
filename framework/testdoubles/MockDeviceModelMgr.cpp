// The constructors and destructors of a gmock double. Keeping them here
// makes this the one object that emits the double's vtable and mocked
// methods; the tests that include the header compile only what they call.
#include "model/MockDeviceModelMgr.h"

namespace Qvpf {

MockDeviceModelMgr::MockDeviceModelMgr() = default;
MockDeviceModelMgr::~MockDeviceModelMgr() = default;

}  // namespace Qvpf

template class ::testing::NiceMock<Qvpf::MockDeviceModelMgr>;
template class ::testing::StrictMock<Qvpf::MockDeviceModelMgr>;

#define QV_MOCKED_SIGNATURE(...) template class ::testing::internal::FunctionMocker<__VA_ARGS__>;
#include "model/MockDeviceModelMgr.inc"
#undef QV_MOCKED_SIGNATURE
