/*
 * Maps print quality settings to header attributes and SET lines. A Generate method tests whether
 * the job qualifies, reads its setting and translates the value through OnOff, a comparison or a
 * small table. Three items also ask the device model manager whether the feature is enabled, and a
 * few let other settings override or suppress the value. An unlisted value mostly writes nothing,
 * though bitmap smoothing and blank page skipping send OFF for it.
 */
#include "pjl/PjlAttr_Quality.h"

#include "model/IDeviceModelMgr.h"

namespace Qvpf {

namespace {

// "On" and "Off" to "ON" and "OFF"; null for anything else.
const char* OnOff(const std::string& value) {
  if (value == "On") return "ON";
  if (value == "Off") return "OFF";
  return nullptr;
}

}  // namespace

// ---- smoothing, enhancement, trapping, gray, peeling, MTF ----

void CPjlAttr_TextSmoothing::Generate(std::string& out) {
  std::string value;
  if (!IsPrintPath() || !ReadSetting("TextSmoothing", value)) return;
  // OnOff returns null for an unlisted value, and the attribute is then left out.
  if (const char* v = OnOff(value)) WriteKjclAttr(out, "TGRT", v);
}

void CPjlAttr_LineSmoothing::Generate(std::string& out) {
  std::string value;
  if (!IsPrintPath() || !ReadSetting("LineSmoothing", value)) return;
  if (const char* v = OnOff(value)) WriteKjclAttr(out, "GGRT", v);
}

void CPjlAttr_PeelingPrevention::Generate(std::string& out) {
  std::string value;
  if (!IsPrintPath() || !ReadSetting("PrintingPeelingPreventionMode", value)) return;
  if (const char* v = OnOff(value)) WriteKjclAttr(out, "UNPP", v);
}

void CPjlAttr_MtfCorrection::Generate(std::string& out) {
  std::string value;
  if (!IsPrintPath() || !ReadSetting("MTFCorrection", value)) return;
  if (const char* v = OnOff(value)) WriteKjclAttr(out, "DSHP", v);
}

// A choice a constraint has disabled goes out as off.
void CPjlAttr_BitmapSmoothing::Generate(std::string& out) {
  std::string value;
  if (!IsPrintPath() || !ReadSetting("BitmapSmoothing", value)) return;
  // Any value except "On" ends as OFF here, because OnOff is not consulted first.
  const bool on = value == "On" && manager_->IsFeatureEnabled("BitmapSmoothing");
  WriteKjclAttr(out, "IREC", on ? "ON" : "OFF");
}

void CPjlAttr_ImageEnhancement::Generate(std::string& out) {
  std::string value;
  // Unlike bitmap smoothing, a value that is neither "On" nor "Off" is dropped. A disabled "On"
  // still goes out as OFF.
  if (!IsPrintPath() || !ReadSetting("ImageEnhancement", value) || !OnOff(value)) return;
  const bool on = value == "On" && manager_->IsFeatureEnabled("ImageEnhancement");
  WritePjlSet(out, "RET", on ? "ON" : "OFF", false);
}

void CPjlAttr_PrintAsGray::Generate(std::string& out) {
  std::string value;
  // Limited to kPdlKtw; other page languages get no PBLK line.
  if (pdlKind_ != kPdlKtw || IsFaxOrForm() || !ReadSetting("PrintAsGray", value) || !OnOff(value)) return;
  const bool on = value == "On" && manager_->IsFeatureEnabled("PrintAsGray");
  WriteKjclAttr(out, "PBLK", on ? "ON" : "OFF");
}

void CPjlAttr_Trapping::Generate(std::string& out) {
  std::string value;
  if (!IsPrintPath() || !ReadSetting("Trapping", value)) return;
  if (value == "Off") {
    WriteKjclAttr(out, "TRAP", "OFF");
    return;
  }
  if (value != "On") return;
  std::string platform, colour, quality, smoothing;
  // The platform rule can hold back "On" but not "Off", which has already been written. Without a
  // readable platform, TRAP=ON goes out.
  if (ReadSetting("pfsst_DevicePF", platform)) {
    ReadSetting("OutputColor", colour);
    ReadSetting("ImageQuality", quality);
    ReadSetting("BitmapTextSmoothing", smoothing);
    // Leaves the attribute out altogether instead of sending OFF.
    if (platform == "Pelquin" && (colour == "Gray" || quality == "HighResolution" || smoothing == "On")) return;
  }
  WriteKjclAttr(out, "TRAP", "ON");
}

void CPjlAttr_GrayGuarantee::Generate(std::string& out) {
  std::string g, imager, value;
  if (!IsPrintPath() || !ReadSetting("GrayGuaranteed", g)) return;
  if (!ReadSetting("pfsst_ImagerType", imager)) return;
  // Other imager types get no GRGU line, whatever the setting says.
  if (imager != "Tevra" && imager != "TevraV2" && imager != "Ombil" && imager != "PRZLED") return;
  // Overrides g before the table lookup. On PRZLED, "TextOnly" with ImageQuality "HighQuality" is
  // sent as GRGU=OFF; "Standard" does so only when GuaranteePrint is also "Off".
  if (imager == "PRZLED" && ReadSetting("ImageQuality", value)) {
    if (value == "Standard" && SettingIs("GuaranteePrint", "Off")) g = "Off";
    if (value == "HighQuality") g = "Off";
  }
  // Applies to all four accepted imagers, after the PRZLED rule, and can only turn the value off.
  if (SettingIs("OutputColor", "Gray")) g = "Off";
  static const char* const kValues[][2] = {
      {"Off", "OFF"}, {"TextOnly", "TEXT"}, {"GraphicOnly", "GRAPHICS"}, {"TextGraphic", "TEXTGRAPHICS"}};
  for (const auto& v : kValues)
    if (g == v[0]) WriteKjclAttr(out, "GRGU", v[1]);
}

// ---- RENDERMODE, ECONOMODE ----

void CPjlAttr_RenderMode::Generate(std::string& out) {
  if (!IsPrintPath()) return;
  std::string colour;
  const char* value = "GRAYSCALE";
  // An unreadable colour setting keeps GRAYSCALE, while a readable but unlisted one gives null and
  // no line.
  if (ReadSetting("OutputColor", colour)) value = colour == "Auto" ? "COLOR" : colour == "Gray" ? "GRAYSCALE" : nullptr;
  if (value) WritePjlSet(out, "RENDERMODE", value, false);
}

void CPjlAttr_EconoMode::Generate(std::string& out) {
  static const char* const kModes[][2] = {
      {"On", "ON"}, {"Off", "OFF"}, {"Light", "MODE1"}, {"Lighter", "MODE2"}, {"Lightest", "MODE3"}};
  std::string value;
  if (!IsPrintPath() || !ReadSetting("TonerSave", value)) return;
  // The loop needs no break: the names are distinct, so at most one line is written.
  for (const auto& m : kModes)
    if (value == m[0]) WritePjlSet(out, "ECONOMODE", m[1], false);
}

// ---- AJCH .. AJKL ----

void CPjlAttr_ColourBalance::Generate(std::string& out) {
  // The black rows must stay last, from index 9, since both the mono start and the fax test below
  // rely on that position.
  static const char* const kRows[12][2] = {
      {"AJCH", "HighDensity_Cyan"},    {"AJCM", "MiddleDensity_Cyan"},    {"AJCL", "LowDensity_Cyan"},
      {"AJMH", "HighDensity_Magenta"}, {"AJMM", "MiddleDensity_Magenta"}, {"AJML", "LowDensity_Magenta"},
      {"AJYH", "HighDensity_Yellow"},  {"AJYM", "MiddleDensity_Yellow"},  {"AJYL", "LowDensity_Yellow"},
      {"AJKH", "HighDensity_Black"},   {"AJKM", "MiddleDensity_Black"},   {"AJKL", "LowDensity_Black"},
  };
  if (pdlKind_ == kPdlPostScript || GetJobType() == kJobForm) return;
  const size_t start = SettingIs("ColorSwitch", "Mono") ? 9 : 0;
  if (!SettingIs("AdjustColorBalance", "On")) return;
  const bool fax = GetJobType() == kJobFax;
  for (size_t row = start; row < 12; ++row) {
    LONG level = 0;
    // A fax skips the read for the nine colour rows, so they keep level 0 and go out as "3".
    if (!(fax && row < 9)) ReadInteger(kRows[row][1], level);
    // An out-of-range level ends the item here; rows already written stay in the output.
    if (level < -3 || level > 3) return;
    // Shifts -3..3 to one digit, 0..6: -3 becomes "0", 0 becomes "3" and 3 becomes "6". The range
    // test above keeps it to a single character.
    const char text[2] = {char('0' + level + 3), '\0'};
    WriteKjclAttr(out, kRows[row][0], text);
  }
}

// ---- FSCM, AOTB, SBKP ----

void CPjlAttr_TransparentProcessing::Generate(std::string& out) {
  static const char* const kValues[][2] = {{"Standard", "NORMAL"}, {"ROP", "ROP"}, {"Automatic", "BOTH"}};
  std::string value;
  // Fax jobs are not excluded, in contrast to forms and PostScript.
  if (pdlKind_ == kPdlPostScript || GetJobType() == kJobForm || !ReadSetting("TransparentProcessing", value)) return;
  for (const auto& v : kValues)
    if (value == v[0]) WriteKjclAttr(out, "FSCM", v[1]);
}

void CPjlAttr_Barcode::Generate(std::string& out) {
  std::string value;
  if (!IsPrintPath() || !ReadSetting("BarcodeMode", value)) return;
  if (const char* v = OnOff(value)) WriteKjclAttr(out, "AOTB", v);
}

void CPjlAttr_SkipBlankPages::Generate(std::string& out) {
  // On the Pelquin platform the attribute is left out, not sent as OFF.
  if (pdlKind_ == kPdlPostScript || GetJobType() == kJobForm || SettingIs("pfsst_DevicePF", "Pelquin")) return;
  std::string value;
  // Any readable value other than "On" is sent as OFF.
  if (ReadSetting("SkipBlankPages", value)) WriteKjclAttr(out, "SBKP", value == "On" ? "ON" : "OFF");
}

}  // namespace Qvpf
