// A driver's customisation file (".cfg"), which sites edit: read by each of
// its readers as they read it. The pre-configuration section turned into
// description text (parsed as the description loader does), the render
// side's model overlay (defaults, enforced values, display flags, switches),
// and the device-mode emulation section (field maps, merges, bin mappings)
// applied to a device mode.
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "Customization.h"
#include "description/DxdImage.h"
#include "description/DxdTree.h"
#include "description/PreConfig.h"
#include "devmode/DmEmulation.h"
#include "fuzz_support.h"

using namespace Qvpf;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QvFuzz::UseMachineFolder(/*inMemory=*/true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The profile reader and the overlay keep what they parsed of a file by
  // its path: forgotten when the input ends.
  QvFuzz::ForgetMemos forget("files.profiles", "rendkit customisation overlays");
  QvFuzz::Digest digest;
  const std::u16string path = QvFuzz::PutFile("drive_c/driver/qvsample.cfg", data, size);

  // As the description loader parses it: from memory, after the files.
  CPreConfigInfo preConfig(nullptr, path.c_str());
  const std::string generated = preConfig.BuildDxdText();
  if (!generated.empty()) {
    try {
      CDxdTree tree;
      tree.LoadText(generated, CPreConfigInfo::GeneratedDxdName());
      while (tree.LeaveBlock()) {
      }
      CDxdImage image(tree);
      digest.AddValue(image.GetEntryCount());
    } catch (const std::invalid_argument&) {
      digest.AddValue(-1);
    }
  }

  for (const char16_t* model : {u"QV Sample Driver", u"DEFAULT"}) {
    Rk::CustomizationOverlay* overlay = Rk::LoadCustomizationOverlay(model, path.c_str());
    if (overlay) {
      for (WORD i = 0; i < overlay->entryCount; ++i) {
        digest.AddValue(overlay->entries[i].id);
        digest.AddValue(overlay->entries[i].value);
        digest.AddValue(overlay->entries[i].flags);
      }
      for (WORD i = 0; i < overlay->switchCount; ++i) {
        digest.AddValue(overlay->switches[i].id);
        digest.AddValue(overlay->switches[i].value);
      }
    }
    digest.AddValue(overlay != nullptr);
    Rk::FreeCustomizationOverlay(overlay);
  }

  DmeHandle* emulation = DmeOpen(path.c_str());
  if (emulation) {
    DEVMODEW devmode;
    std::memset(&devmode, 0, sizeof devmode);
    devmode.dmSize = sizeof devmode;
    devmode.dmFields = DM_COLLATE | DM_DEFAULTSOURCE | DM_MEDIATYPE | DM_PRINTQUALITY;
    devmode.dmCollate = 1;
    devmode.dmDefaultSource = 7;
    devmode.dmMediaType = 1;
    digest.AddValue(DmeMapDevmode(&emulation, &devmode));
    digest.AddValue(devmode.dmFields);
    digest.AddValue(devmode.dmCollate);
    digest.AddValue(devmode.dmDefaultSource);
    digest.AddValue(devmode.dmMediaType);
    digest.AddValue(devmode.dmPrintQuality);
    DWORD fields = 0;
    digest.AddValue(DmeAdjustFields(&emulation, devmode.dmFields, devmode.dmCollate, &fields));
    digest.AddValue(fields);
    for (int record = 1; record <= 4; ++record) {
      SHORT merge = 0;
      digest.AddValue(DmeGetMerge(emulation, record, &merge));
      digest.AddValue(merge);
    }
    DWORD count = 0;
    DmeBinPair* pairs = nullptr;
    digest.AddValue(DmeGetBinMappings(&emulation, 3, &count, &pairs));
    for (DWORD i = 0; pairs && i < count; ++i) {
      digest.AddValue(pairs[i].driverValue);
      digest.AddValue(pairs[i].windowsValue);
    }
    delete[] pairs;
    DmeClose(&emulation);
  }
  return 0;
}
