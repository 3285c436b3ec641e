// Pairs made by the writer and opened by the reader, for the tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Customization.h"
#include "DddRecords.h"
#include "DddWriter.h"
#include "stand/machine.h"
#include "stand/modules.h"
#include "stand/testing.h"
#include "util/DescriptionQuery.h"

namespace Rk::Test {

namespace W = DddWrite;

// The folder tests put the pair and the plug-in module in.
inline constexpr const char16_t* kFolder = u"C:\\drv\\";
inline constexpr const char* kHostFolder = "drive_c/drv/";

struct OpenedPair {
  DddFile main{};
  DddFile companion{};
  std::string mainBytes, companionBytes;
  int rc = -1;

  OpenedPair() = default;
  explicit OpenedPair(const W::Pair& pair) { Open(pair); }
  OpenedPair(const OpenedPair&) = delete;
  OpenedPair& operator=(const OpenedPair&) = delete;
  ~OpenedPair() { Close(); }

  int Open(const W::Pair& pair) {
    pair.Build(mainBytes, companionBytes);
    return OpenBytes();
  }
  int OpenBytes() {
    rc = OpenDddPairFromBytes(reinterpret_cast<const BYTE*>(mainBytes.data()), static_cast<DWORD>(mainBytes.size()),
                              reinterpret_cast<const BYTE*>(companionBytes.data()),
                              static_cast<DWORD>(companionBytes.size()), u"C:\\drv\\test.cdd", &main, &companion);
    return rc;
  }
  void Close() {
    if (companion.open) CloseDddFile(&companion);
    if (main.open) CloseDddFile(&main);
  }
};

// Writes the pair as "<name>.ddd"/".cdd" into the test folder.
inline void WritePair(const W::Pair& pair, const std::string& name) {
  std::string m, c;
  pair.Build(m, c);
  Stand::WriteFile(Stand::MachinePath(std::string(kHostFolder) + name + ".ddd"), m);
  Stand::WriteFile(Stand::MachinePath(std::string(kHostFolder) + name + ".cdd"), c);
}

// Paper records 262 (Letter) and 263 (A4) with their pair sets 1 and 2.
inline void AddLetterAndA4(W::Pair& p) {
  p.Add(17, 1, W::PairsBody(2159, 2794, 1, 2));
  p.Add(17, 2, W::PairsBody(2100, 2970, 3, 4));
  W::Paper paper;
  paper.name = W::Text("Letter");
  paper.idA = paper.idB = paper.idC = 1;
  p.Add(10, 262, W::Body(paper, p.formatVersion));
  paper.name = W::Text("A4");
  paper.idA = paper.idB = paper.idC = 2;
  p.Add(10, 263, W::Body(paper, p.formatVersion));
}

// Plain values point into the file content, unaligned.
template <class T>
T Get(const void* p) {
  T v{};
  std::memcpy(&v, p, sizeof(T));
  return v;
}

inline std::u16string Wide(const WCHAR* text) { return text ? std::u16string(text) : std::u16string(u"(null)"); }

// The plug-in module lives in the test folder.
// The description's string library: "QVRES.DLL" beside the plug-in.
struct StringLibrary : Qvpf::IDescriptionQuery {
  bool GetTopLevelValue(const std::string& keyword, std::string& value) const override {
    if (keyword != "*DefaultStringDLL:") return false;
    value = "Strings";
    return true;
  }
  bool GetOptionAttribute(const std::string& feature, const std::string& option, const std::string& keyword,
                          std::string& value) const override {
    if (feature != "RESDLL" || option != "Strings" || keyword != "*Name:") return false;
    value = "QVRES.DLL";
    return true;
  }
};

inline void PlacePlugIn() { Stand::SetModuleFileName(nullptr, u"C:\\drv\\rendkit.dll"); }

// The plug-in module in the printer's driver folder; answers the folder.
inline std::u16string PlacePlugInInDriverFolder(HANDLE printer) {
  BYTE* info = GetPrinterDriverInfo(printer, 2);
  if (!info) return {};
  std::u16string path = reinterpret_cast<DRIVER_INFO_2W*>(info)->pDriverPath;
  GlobalFree(info);
  std::u16string folder = path.substr(0, path.rfind(u'\\') + 1);
  Stand::SetModuleFileName(nullptr, folder + u"rendkit.dll");
  return folder;
}

}  // namespace Rk::Test
