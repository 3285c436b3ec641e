/*
 * Answers small questions about the current settings for other parts of the interface. The
 * functions keep no state: they read what they need through the data manager, and a null manager
 * or a failed read comes back as false or 0, never as an error code. The text functions change
 * their output argument on success alone, so a caller can go on with the old text.
 */
#include "SettingChecks.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "model/SettingTests.h"
#include "paper/PaperInfo.h"
#include "util/StringUtil.h"

namespace Qvpf {

bool IsSettingEqual(IDataMgr* data, const std::string& setting, const std::string& text) {
  std::string value;
  if (!data || FAILED(data->GetValue(setting, value))) return false;
  return value == text;
}

bool IsTrayInfoEnabled(IDataMgr* data) {
  std::string feature;
  if (!data || FAILED(GetBidiFeatureName(data, feature)) || feature.empty()) return false;
  return IsSettingEqual(data, feature, "On");
}

bool StripDelimitedPart(IDataMgr* data, std::u16string& text, UINT stringId) {
  std::u16string delimiters;
  if (!data || !data->LoadString(stringId, delimiters) || delimiters.size() < 2) return false;
  // Both searches start from the end, so "(a) (b" stays whole: its last opening delimiter stands
  // after its last closing one.
  const size_t open = text.rfind(delimiters[0]), close = text.rfind(delimiters[1]);
  if (open == std::u16string::npos || close == std::u16string::npos || open >= close) return false;
  std::u16string before = text.substr(0, open);
  if (!before.empty() && before.back() == u' ') before.pop_back();
  text = before + text.substr(close + 1);
  return true;
}

int CalcTrimWidthLimit(int amount, IDataMgr* data) {
  std::string trim;
  if (!data || FAILED(data->GetValue("BookletTrim", trim))) return 0;
  if (trim == "Off") {
    LONG edge = 0;
    if (FAILED(data->GetSettingInt("TrimWidthLongEdgeSize", edge))) return 0;
    return static_cast<int>(edge / 2) - amount;
  }
  std::string setting, paper;
  if (FAILED(data->GetValue("StandardPaperSize", setting)) || setting.empty() ||
      FAILED(data->GetValue(setting, paper)) || paper.empty())
    return 0;
  std::unique_ptr<CPaperInfo> info(CPaperInfo::Create(data->GetDeviceModelMgr(), paper));
  if (!info || !info->HasDimension()) return 0;
  // Rounds micrometres to tenths of a millimetre: a long edge of 297000 gives 2970, half is 1485,
  // and an amount of 100 leaves 1385. A larger amount than the half gives a negative result.
  const LONG edge = (std::max(info->GetWidth(), info->GetHeight()) + 50) / 100;
  return static_cast<int>(edge / 2) - amount;
}

bool GetPairedPaperSize(const std::string& size, std::string& paired) {
  static constexpr std::pair<const char*, const char*> kPairs[] = {
      {"A3", "A4"}, {"B4", "B5"}, {"Tabloid", "Letter"}, {"8KAI", "16KAI"}, {"8KAI_GCO", "16KAI_GCO"}};
  // The table is searched in both directions, so a pair is entered once.
  for (const auto& [large, small] : kPairs) {
    if (size == large) {
      paired = small;
      return true;
    }
    if (size == small) {
      paired = large;
      return true;
    }
  }
  paired.clear();
  return false;
}

bool FormatCustomSizeText(IDataMgr* data, int64_t widthUm, int64_t lengthUm, std::u16string& text) {
  std::vector<std::string> unit;
  if (!data || FAILED(data->GetFeatureAttributeList("Units", "DefaultOption", unit)) || unit.empty()) return false;
  auto number = [](int64_t v) { return Utf8ToWide(std::to_string(v)); };
  if (unit[0] == "Inches") {
    // One inch is 25400 micrometres, so this gives thousandths of an inch: 297000 becomes 11692,
    // and the lines below cut it to 11.6.
    const int64_t w = widthUm * 10 / 254, l = lengthUm * 10 / 254;
    text = number(w / 1000) + u"." + number((w % 1000) / 100) + u"x" + number(l / 1000) + u"." +
           number((l % 1000) / 100) + u"\"";
  } else {
    text = number(widthUm / 1000) + u"x" + number(lengthUm / 1000) + u"mm";
  }
  return true;
}

}  // namespace Qvpf
