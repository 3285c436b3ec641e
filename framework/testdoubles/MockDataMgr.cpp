// The constructors and destructors of a gmock double. Keeping them here
// makes this the one object that emits the double's vtable and mocked
// methods; the tests that include the header compile only what they call.
#include "model/MockDataMgr.h"

namespace Qvpf {

MockDataMgr::MockDataMgr() = default;
MockDataMgr::~MockDataMgr() = default;

}  // namespace Qvpf

template class ::testing::NiceMock<Qvpf::MockDataMgr>;
template class ::testing::StrictMock<Qvpf::MockDataMgr>;

#define QV_MOCKED_SIGNATURE(...) template class ::testing::internal::FunctionMocker<__VA_ARGS__>;
#include "model/MockDataMgr.inc"
#undef QV_MOCKED_SIGNATURE
