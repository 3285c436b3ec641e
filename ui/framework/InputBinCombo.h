// The paper-source combo box: the "InputBin" trays in the device's tray
// order, each row showing beside the tray the paper the device reports as
// loaded there (size with feed direction, type, colour) in aligned
// columns. The tray text functions are shared with the input-bin menu.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ComboBoxes.h"
#include "ToolTip.h"

namespace Qvpf {

// UI strings of the tray texts: the two feed-direction names, and the
// delimiters of the part of a paper-size (35091) or paper-type (35092)
// display name that the tray texts drop.
constexpr UINT kStringFeedDirection1 = 35089;
constexpr UINT kStringFeedDirection2 = 35090;
constexpr UINT kStringSizeDelimiters = 35091;
constexpr UINT kStringTypeDelimiters = 35092;
// The feed-direction pictures (group icons of the "Layout" libraries).
constexpr WORD kIconFeedDirection1 = 22720;
constexpr WORD kIconFeedDirection2 = 22721;

class CTrayInfo {
 public:
  virtual ~CTrayInfo() = default;
  std::u16string type;
  std::u16string size;
  std::u16string colour;
};

// Each reads the interface variable `variable` and answers a text, or false
// and no text.
bool GetTrayPaperSizeText(const std::string& variable, IDataMgr* data, std::u16string& text);
bool GetTrayPaperDirectionText(const std::string& variable, IDataMgr* data, std::u16string& text);
bool GetTrayPaperTypeText(const std::string& variable, IDataMgr* data, std::u16string& text);
bool GetTrayPaperColorText(const std::string& variable, IDataMgr* data, std::u16string& text);

class CComboBox_InputBinAndPaperInfo : public CComboBox {
 public:
  CComboBox_InputBinAndPaperInfo(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                                 bool autoRow);
  ~CComboBox_InputBinAndPaperInfo() override;

  bool Init(CToolTip* toolTip) override;
  void SetToolTip(CToolTip* toolTip) override;
  int Update(CMsgInfo& message) override;
  void Redraw(int flags, bool valueChanged) override;
  void DrawItemIcons(DRAWITEMSTRUCT& item) override;
  void DrawItemText(DRAWITEMSTRUCT& item) override;
  void GetCurrentOptionText(std::u16string& text) override;

  // Writes "ValidTray": the device's tray order less the hidden trays,
  // each followed by "#".
  virtual void BuildValidTrays();
  virtual void ReadValidTrays();
  // The tray number of a visible row before the device's mapping; -1 when
  // the row's tray is not a valid tray.
  virtual int GetTrayNumber(unsigned row);
  // The device tray number N of the row's variable names; -1 as above.
  virtual int GetDeviceTrayNumber(unsigned row);
  virtual void BuildTrayInfo();
  virtual bool GetTraySizeText(int tray, std::u16string& text);
  virtual bool GetTrayTypeText(int tray, std::u16string& text);
  virtual bool HasTrayColor(int tray, std::u16string& text);
  virtual bool GetAutoPaperTypeText(std::u16string& text);
  virtual bool GetAutoPaperColorText(std::u16string& text);
  virtual bool GetBypassPaperTypeText(std::u16string& text);
  virtual HICON LoadDirectionIcon(const std::string& direction);

  const std::vector<std::string>& GetValidTrays() const { return validTrays_; }
  const CTrayInfo* GetTrayInfo(const std::string& keyword) const;
  int GetNameColumn() const { return nameColumn_; }
  int GetTypeColumn() const { return typeColumn_; }
  int GetSizeColumn() const { return sizeColumn_; }
  int GetColorColumn() const { return colorColumn_; }
  int GetTotalWidth() const { return totalWidth_; }
  bool HasAutoRow() const { return autoRow_; }

 protected:
  // Appends `text` and the spaces that fill it to `column` pixels.
  void AppendPadded(std::u16string& out, const std::u16string& text, int column);
  int DialogUnitsX(int units) const;
  // The option index of a visible row.
  unsigned OptionOfRow(unsigned row) const;
  bool UsesExtension() const { return IsVariableOn("pfsst_UseComboBoxExtension"); }
  // Where a row's picture and texts go: `icon` the direction picture's x,
  // the size from x0 to x1, the type to x2, the colour to x3.
  struct RowColumns {
    int icon = 0, x0 = 0, x1 = 0, x2 = 0, x3 = 0;
    bool measured = false;  // the measured columns of the extension
  };
  RowColumns ColumnsOf(const DRAWITEMSTRUCT& item);

  std::vector<std::string> validTrays_;
  bool autoRow_;
  std::map<std::string, std::unique_ptr<CTrayInfo>> trays_;
  int nameColumn_ = 0;
  int typeColumn_ = 0;
  int sizeColumn_ = 0;
  int colorColumn_ = 0;
  int totalWidth_ = 0;
  std::unique_ptr<CToolTip> ownToolTip_;
};

}  // namespace Qvpf
