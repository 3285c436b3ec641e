// The output bin follows from the finishing the user chose, by fixed rules
// rather than constraint arrays. Built over the engine's handler for one
// settlement before printing; every operation but ChangeSetting forwards.
#pragma once

#include <string>

#include "constraints/CstHandler.h"
#include "windows.h"

namespace Qvpf {

class IDeviceModelMgr;

struct FinishingInputs {
  BYTE finisherKind = 15;
  bool stackerPresent = false;
  BYTE outputMethod = 0;
  BOOL offsetCatchTray = FALSE;
  bool offsetStacking = false;
  BYTE staplePosition = 0;
  BYTE pageLayout = 0;
  BOOL foldAndStapleBooklet = FALSE;
  BYTE punchPosition = 0;
  BYTE foldType = 0;
  BOOL innerOutputTray = FALSE;
  BOOL interposerInUse = FALSE;
};

// The finisher kinds and output methods the option names code to.
BYTE FinisherKindOf(const std::string& option);
BYTE OutputMethodOf(const std::string& option);

class CCstHandler_OutputBin : public CCstHandler_Override {
 public:
  CCstHandler_OutputBin(ICstHandler* inner, IDeviceModelMgr* manager)
      : CCstHandler_Override(inner), manager_(manager) {}

  // Ignores the change asked: adds ("OutputBin", bin) when the rules select
  // another bin than the current one. Always true.
  bool ChangeSetting(const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
                     CFinalSolutionsInfo& solutions) override;

  virtual FinishingInputs ReadFinishingInputs();
  virtual std::string SelectOutputBin(const FinishingInputs& inputs);

 private:
  // The option, or "" when the setting cannot be read.
  std::string Read(const char* feature);
  bool TryRead(const char* feature, std::string& option);
  std::string SideTrayRule();

  IDeviceModelMgr* manager_;
};

}  // namespace Qvpf
