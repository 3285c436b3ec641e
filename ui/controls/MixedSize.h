// Mixed paper sizes: the dialog, its partner and info texts, the paired-size
// lookup, and the dialog's three previews (a picture chosen by a state code,
// the second layout's picture table, and the picture composed in layers for
// the "KTW" language).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "BitmapCtrl.h"
#include "CtrCreator.h"
#include "FinishingPreview.h"
#include "SettingChecks.h"
#include "SimpleControls.h"

namespace Qvpf {

// The current "PaperSize" is among the options the macro yields for it.
bool IsPaperSizeInMacroList(IDataMgr* data, const std::string& macro);

// The partner size of the current paper, beside its own label.
class CStaticText_MixPageSize : public CStaticText {
 public:
  CStaticText_MixPageSize(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                          const std::string& dialogName)
      : CStaticText(owner, data, dialog, name, dialogName, kSuffixLabel) {}
  int Update(CMsgInfo& message) override;
  int GetLabelItemId() const override { return labelItemId_; }
  void SetLabelBold() override { CCtrlBase::SetLabelBold(); }
  HWND GetTextWindow() const override { return labelWindow_; }
};

// Which of the two info texts the settings call for.
class CStaticText_MixPageInfo : public CStaticText {
 public:
  CStaticText_MixPageInfo(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                          const std::string& dialogName)
      : CStaticText(owner, data, dialog, name, dialogName, 0) {}
  int Update(CMsgInfo& message) override;
  virtual bool IsSmallPaperSize(const std::string& paper);
  virtual bool IsBigPaperSize(const std::string& paper);
  virtual bool IsFixedRotation(const std::string& rotation);
  virtual bool SetText(const std::u16string& text);
  // True: text B.
  virtual bool ChooseTextForSmall(const std::string& rotation);
  virtual bool ChooseTextForBig(const std::string& rotation);

 private:
  std::string Value(const char* feature);
  bool ChooseText(const std::string& rotation, const char* orientation, const char* partner);
  bool InMacro(const char* macro, const std::string& paper);
};

// The picture of the current combination of sizes, orientations, rotation,
// fold, staple and punch, one finished picture per state code.
class CBitmapCtrl_MixBitmap : public CBitmapCtrl {
 public:
  static constexpr LONG kPlainPortrait = 56568;
  static constexpr LONG kPlainLandscape = 56569;
  static constexpr size_t kCodeCount = 770;
  // (code, picture) in the table's order.
  static const std::array<std::pair<DWORD, DWORD>, kCodeCount>& CodeTable();

  CBitmapCtrl_MixBitmap(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name);
  ~CBitmapCtrl_MixBitmap() override;

  int Update(CMsgInfo& message) override;
  void MoveTo(const RECT&) override {}
  LONG GetBitmapId() override;
  bool CopyBackground(HDC memory, int width, int height) override;
  bool IsImageMixed() override { return false; }
  virtual LONG ChooseMixedPicture();
  virtual void BuildBitmapIdMap();
  LONG GetPlainPictureId();

  const std::map<DWORD, DWORD>& GetCodeMap() const { return codes_; }
  // The values read last, starting from the table's first values; kept by
  // each control, so another printer's dialog never lends its values.
  const std::array<std::string, 8>& GetValueCache() const { return cache_; }
  DWORD GetLastCode() const { return lastCode_; }

 private:
  std::map<DWORD, DWORD> codes_;
  std::array<std::string, 8> cache_;
  DWORD lastCode_ = 0;
  HDC snapshotDc_ = nullptr;
  HBITMAP snapshot_ = nullptr;
  HGDIOBJ snapshotOld_ = nullptr;
  int snapshotWidth_ = 0, snapshotHeight_ = 0;
};

// The second layout's picture: a code of size class, orientations,
// rotation and fitting looked up in a table of 96 pictures.
class CBitmapCtrl_MixBitmap_Second : public CBitmapCtrl {
 public:
  static constexpr size_t kCodeCount = 96;
  static const std::array<std::pair<DWORD, DWORD>, kCodeCount>& CodeTable();

  using CBitmapCtrl::CBitmapCtrl;
  int Update(CMsgInfo& message) override;
  LONG GetBitmapId() override;
  bool IsImageMixed() override { return false; }
  DWORD ComputePictureCode();
  LONG GetPlainPictureId();
};

// The picture composed of up to eight parts over the finishing preview's
// background, for the "KTW" language.
class CBitmapCtrl_MixBitmap_KTW : public CFinishingBitmap {
 public:
  struct State {
    uint16_t indexA = 0;
    uint16_t indexB = 0;
    uint16_t indexC = 0;
    uint16_t staple = 0;
    uint16_t punch = 0;
    uint8_t mixed = 0;
    uint16_t binding = 0;
    bool operator==(const State&) const = default;
  };
  struct Inputs {
    int zFold = 0;
    int sizeClass = 0;  // -1: the size has none
    int big = 0;
    int document = 0;
    int partner = 0;
    int rotation = 0;
    int staple = 0;
    int punch = 0;
    int p = 0, q = 0, r = 0;
  };
  static constexpr uint16_t kNoRow = 0x7FFF;
  using Row = FinishingPartEntry;
  static const std::array<Row, 256>& Layer1();
  static const std::array<Row, 256>& Layer3();
  static const std::array<Row, 256>& Layer4();

  CBitmapCtrl_MixBitmap_KTW(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name);
  ~CBitmapCtrl_MixBitmap_KTW() override;

  int Update(CMsgInfo& message) override;
  bool BuildLayers() override;
  bool ComputePreviewState(State& state);
  void ReadPreviewInputs(Inputs& inputs);
  void ClassifyPreviewInputs(Inputs& inputs);
  void PackPreviewState(const Inputs& inputs, State& state);
  bool FindKeyedPart(const std::string& key, Row& part) const;
  void AddPart(const Row& part);
  // False when the index lies outside the table.
  template <size_t N>
  bool AddTablePart(uint16_t index, const std::array<Row, N>& table) {
    if (index >= N) return false;
    AddPart(table[index]);
    return true;
  }

  const State* GetPreviewRecord() const { return kept_.get(); }
  // The key each layer tried last ("" when none).
  const std::array<std::string, 8>& GetKeys() const { return keys_; }

 private:
  std::string Value(const char* feature);
  bool IsBig();
  bool IsSmall();
  std::string SizeCode(const std::string& paper);
  bool AddKeyed(int layer, const std::string& key);

  std::unique_ptr<State> kept_;
  std::map<std::string, Row> keyed_;
  std::array<std::string, 8> keys_;
};

// The catalogue row of the mixed-size dialog's controls.
CCtrlBase* CreateMixedSizeControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                  const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
