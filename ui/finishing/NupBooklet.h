// The preview picture of the page layout: the current N-up, booklet or
// poster settings become a short letter code whose picture number comes
// from two tables the control fills when it is made; the booklet with pages
// per side and the fold pictures are chosen directly.
#pragma once

#include <array>
#include <map>
#include <string>

#include "BitmapCtrl.h"
#include "CtrCreator.h"

namespace Qvpf {

class CBitmapCtrl_NupBooklet : public CBitmapCtrl {
 public:
  CBitmapCtrl_NupBooklet(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name);
  ~CBitmapCtrl_NupBooklet() override = default;

  // The picture depends on many settings besides the bound one.
  bool HasChanged(bool, bool) override { return true; }
  LONG GetBitmapId() override;

  // The codes of each family in their table order, with their numbers.
  const std::map<std::string, DWORD>& GetLayoutTable() const { return layout_; }
  const std::map<std::string, DWORD>& GetPosterTable() const { return poster_; }
  // 0 for a code the table lacks; the table never grows.
  DWORD LookUpLayout(const std::string& code) const;
  DWORD LookUpPoster(const std::string& code) const;

  // The codes the current settings give.
  std::string MakeNupCode();
  std::string MakeBookletCode();
  std::string MakePosterCode();
  DWORD GetPagesPerSideId();

  // The booklet with pages per side: 48 per count, 12 per order, 6 per
  // orientation, 2 per finishing, 1 for outlines.
  static const std::array<DWORD, 192>& PagesPerSideTable();

  static constexpr DWORD kFoldPicture = 40284;
  static constexpr DWORD kFoldAndStaplePicture = 40285;

 private:
  bool Is(const char* feature, const char* value);
  std::string Value(const char* feature);
  char ColourLetter() { return Is("OutputColor", "Auto") ? 'C' : 'M'; }
  char OrientationLetter() { return Is("Orientation", "Portrait") ? 'P' : 'L'; }
  char RotationLetter();

  std::map<std::string, DWORD> layout_;
  std::map<std::string, DWORD> poster_;
};

// The catalogue row of the layout preview pictures.
CCtrlBase* CreateLayoutPreviewPicture(CCtrCreator& creator, const std::string& name, HWND dialog,
                                      const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
