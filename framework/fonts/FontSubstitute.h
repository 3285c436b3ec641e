// Which device font prints in place of a TrueType font. With the host-based
// core the table is the plug-in's: the printer-data value "FontSubTable"
// (REG_BINARY: per entry, in ascending order of TrueType name, the TrueType
// name and the device font's "*XFMName:", UTF-16LE, each ending in a NUL;
// then one more NUL) and "FontSubTableSize" (REG_DWORD, its byte length),
// which the render plug-in reads while printing. With the PostScript core the
// table is the core's, and every change goes to the core.
//
// Device fonts are shown and edited by their "DisplayName"; the display name
// of the feature "DontSubstiture" stands for no substitution. Results: S_OK,
// E_FAIL, and S_FALSE from the host-based GetSubstitution when the font has
// no substitute.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "windows.h"

namespace Qvpf {

class IDataMgr;

class CFontSubstitute {
 public:
  // TrueType name -> display name of the device font that replaces it.
  using Table = std::map<std::u16string, std::u16string>;

  // "PluginType" "PScript" gives the PostScript variant, anything else the
  // host-based one; initialised. The caller deletes it.
  static CFontSubstitute* Create(IDataMgr* data, HANDLE printer);

  CFontSubstitute(const CFontSubstitute&) = delete;
  CFontSubstitute& operator=(const CFontSubstitute&) = delete;
  virtual ~CFontSubstitute();

  // The no-substitution text first, then the device fonts.
  virtual HRESULT GetDeviceFonts(std::vector<std::u16string>& out);
  // The installed TrueType fonts, sorted, inserted ahead of what `out` holds.
  virtual HRESULT GetTrueTypeFonts(std::vector<std::u16string>& out);
  virtual HRESULT GetSubstitution(const std::u16string& trueTypeFont, std::u16string& deviceFont);
  virtual HRESULT SetSubstitution(const std::u16string& trueTypeFont, const std::u16string& deviceFont);
  virtual void Save() {}
  virtual void Load() {}
  // The description's defaults; `saveNow` writes them at once when any applies.
  virtual void SetDefaults(bool saveNow = true) {}
  virtual void GetTable(Table& out) {}
  // Takes the entries; `in` is left empty.
  virtual void SetTable(Table& in) { in.clear(); }
  virtual void AddTrueTypeFont(const std::u16string& name) { trueTypeFonts_.push_back(name); }
  virtual void Init();

 protected:
  CFontSubstitute(IDataMgr* data, HANDLE printer);
  // The display name of "DontSubstiture"; empty without one.
  std::u16string NoSubstitutionText();
  static void SortUnique(std::vector<std::u16string>& names);

  IDataMgr* data_;
  HANDLE printer_;
  HDC screen_;
  std::vector<std::u16string> trueTypeFonts_;
};

class CFontSubstituteUni : public CFontSubstitute {
 public:
  CFontSubstituteUni(IDataMgr* data, HANDLE printer) : CFontSubstitute(data, printer) {}

  HRESULT GetDeviceFonts(std::vector<std::u16string>& out) override;
  HRESULT GetSubstitution(const std::u16string& trueTypeFont, std::u16string& deviceFont) override;
  HRESULT SetSubstitution(const std::u16string& trueTypeFont, const std::u16string& deviceFont) override;
  void Save() override;
  // Entries already in the table keep their value.
  void Load() override;
  // The description's "*SubstFont:" defaults for the installed TrueType
  // fonts; with `saveNow` saved when any applies.
  void SetDefaults(bool saveNow = true) override;
  void GetTable(Table& out) override;
  void SetTable(Table& in) override;
  void Init() override;

  // The printer-data bytes of a table whose device fonts are given by their
  // "*XFMName:".
  static std::vector<BYTE> Serialize(const Table& xfmTable);

 private:
  // Display name -> "*XFMName:" (byXfm false) or the reverse; E_FAIL when the
  // device fonts or a display name cannot be read (the map holds the fonts
  // read before).
  HRESULT BuildNameMap(Table& map, bool byXfm);

  Table table_;
};

class CFontSubstitutePS : public CFontSubstitute {
 public:
  CFontSubstitutePS(IDataMgr* data, HANDLE printer);
  ~CFontSubstitutePS() override;

  HRESULT GetDeviceFonts(std::vector<std::u16string>& out) override;
  HRESULT GetSubstitution(const std::u16string& trueTypeFont, std::u16string& deviceFont) override;
  HRESULT SetSubstitution(const std::u16string& trueTypeFont, const std::u16string& deviceFont) override;
  // Sets the first printer-property feature with a core mapping to its
  // current option again, so that the core stores its table.
  void Save() override;
  void Init() override;
  virtual void AddDeviceFont(const std::u16string& name) { deviceFonts_.push_back(name); }

 private:
  HDC printerContext_ = nullptr;
  std::vector<std::u16string> deviceFonts_;
};

}  // namespace Qvpf
