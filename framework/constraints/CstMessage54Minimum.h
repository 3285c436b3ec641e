// The invalid-text message of a passcode whose device asks for more
// characters than the setting's own minimum.
#pragma once

#include "constraints/CstMessages.h"

namespace Qvpf {

// As CCstMessage_54, naming the larger of `minimum` and the setting's own
// minimum as the shortest length.
class CCstMessage_54Minimum : public CCstMessage {
 public:
  CCstMessage_54Minimum(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner, const char* feature,
                        LONG minimum)
      : CCstMessage(dataMgr, libraries, owner), feature_(feature), minimum_(minimum) {}
  int Show() override;

 private:
  const char* feature_;
  LONG minimum_;
};

}  // namespace Qvpf
