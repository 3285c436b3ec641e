#pragma once
// The handler's short-lived view of its printer's description and settings,
// shared by the files that implement CDocEvent.

#include <memory>

#include "DataMgr.h"
#include "DocEvent.h"
#include "layout/LayoutHandler.h"
#include "util/ResourceHandler.h"

namespace Qvpf {

struct CDocEvent::Facade {
  CLayoutHandler layout;
  std::unique_ptr<CResourceHandler> resources;
  CDataMgr data;
};

}  // namespace Qvpf
