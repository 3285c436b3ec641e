// Test support for the job header: a device-model manager double answering
// from tables, a job-information block filled by field, and a line checker
// that knows nothing of the builder, run over every header a test builds.
#pragma once

#include <gmock/gmock.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "jobinfo/JobInfo.h"
#include "model/MockDeviceModelMgr.h"
#include "pjl/PjlJobHeader.h"
#include "stand/clock.h"
#include "stand/spooler.h"
#include "stand/testing.h"

namespace Qvpf::PjlTest {

// Settings, description keywords ("*Name:") and attributes by name; anything
// not in a table fails to read.
class FakeModel {
 public:
  FakeModel() {
    using ::testing::_;
    using ::testing::An;
    using ::testing::Invoke;
    using ::testing::Return;
    ON_CALL(mock, GetValue(An<const std::string&>(), An<std::string&>()))
        .WillByDefault(Invoke([this](const std::string& name, std::string& value) {
          auto it = settings.find(name);
          value = it == settings.end() ? "" : it->second;
          return it == settings.end() ? E_FAIL : S_OK;
        }));
    ON_CALL(mock, GetValue(An<const std::string&>(), An<void*>(), An<DWORD*>()))
        .WillByDefault(Invoke([this](const std::string& name, void* buffer, DWORD* size) -> HRESULT {
          auto it = data.find(name);
          if (it == data.end() || !size) return E_FAIL;
          const DWORD need = DWORD(it->second.size());
          if (!buffer || *size < need) {
            *size = need;
            return E_OUTOFMEMORY;
          }
          std::copy(it->second.begin(), it->second.end(), static_cast<char*>(buffer));
          *size = need;
          return S_OK;
        }));
    ON_CALL(mock, GetValue(An<const std::string&>(), An<LONG&>()))
        .WillByDefault(Invoke([this](const std::string& name, LONG& value) {
          auto it = integers.find(name);
          value = it == integers.end() ? 0 : it->second;
          return it == integers.end() ? E_FAIL : S_OK;
        }));
    ON_CALL(mock, GetValue(An<const std::string&>(), An<std::u16string&>()))
        .WillByDefault(Invoke([this](const std::string& name, std::u16string& value) {
          auto it = texts.find(name);
          value = it == texts.end() ? u"" : it->second;
          return it == texts.end() ? E_FAIL : S_OK;
        }));
    ON_CALL(mock, GetGlobalAttribute(An<const std::string&>(), An<std::string&>()))
        .WillByDefault(Invoke([this](const std::string& keyword, std::string& value) {
          auto it = keywords.find(keyword);
          if (it == keywords.end()) return E_FAIL;
          value = it->second;
          return S_OK;
        }));
    ON_CALL(mock, GetOptionAttribute(An<const std::string&>(), An<const std::string&>(), An<const std::string&>(),
                                     An<std::vector<std::string>&>()))
        .WillByDefault(Invoke([this](const std::string& feature, const std::string& option,
                                     const std::string& keyword, std::vector<std::string>& values) {
          if (auto list = optionAttributeLists.find({feature, option, keyword}); list != optionAttributeLists.end()) {
            values.insert(values.end(), list->second.begin(), list->second.end());
            return S_OK;
          }
          auto it = optionAttributes.find({feature, option, keyword});
          if (it == optionAttributes.end()) return E_FAIL;
          values.push_back(it->second);
          return S_OK;
        }));
    ON_CALL(mock, GetFeatureAttribute(An<const std::string&>(), An<const std::string&>(),
                                      An<std::vector<std::string>&>()))
        .WillByDefault(Invoke([this](const std::string& feature, const std::string& keyword,
                                     std::vector<std::string>& values) {
          auto it = featureAttributes.find({feature, keyword});
          if (it == featureAttributes.end()) return E_FAIL;
          values.push_back(it->second);
          return S_OK;
        }));
    ON_CALL(mock, RefreshConstraints()).WillByDefault(Return(true));
    ON_CALL(mock, IsFeatureEnabled(_)).WillByDefault(Invoke([this](PCSTR feature) {
      return feature && disabled.count(feature) == 0;
    }));
  }

  IDeviceModelMgr* get() { return &mock; }

  ::testing::NiceMock<MockDeviceModelMgr> mock;
  std::map<std::string, std::string> settings;
  std::map<std::string, std::string> keywords;  // "*CapSupport_UTF8:" -> "True"
  std::map<std::tuple<std::string, std::string, std::string>, std::string> optionAttributes;
  // Answers of several values, such as the two numbers of "PaperDimension".
  std::map<std::tuple<std::string, std::string, std::string>, std::vector<std::string>> optionAttributeLists;
  std::map<std::pair<std::string, std::string>, std::string> featureAttributes;
  std::set<std::string> disabled;  // features a constraint has disabled
  std::map<std::string, std::string> data;  // raw settings of the buffer form
  std::map<std::string, LONG> integers;     // settings of the integer form
  std::map<std::string, std::u16string> texts;  // settings of the wide-text form
};

// Stops the clock at this UTC time (local time follows the machine's zone).
inline bool StopClockAt(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
  Stand::SetClockMode(Stand::ClockMode::Manual);
  SYSTEMTIME t = {};
  t.wYear = year;
  t.wMonth = month;
  t.wDay = day;
  t.wHour = hour;
  t.wMinute = minute;
  t.wSecond = second;
  FILETIME ft = {};
  if (!SystemTimeToFileTime(&t, &ft)) return false;
  Stand::SetWallTime(uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime);
  return true;
}

// Installs a printer of a minimal driver in the machine folder `machine`,
// with the dependent file "qvtest.cfg" holding `cfg` when it is not empty,
// and opens it; null when that fails.
inline HANDLE InstallTestPrinter(const std::string& machine, const std::u16string& name, const std::string& cfg = "") {
  const std::string driver = machine + "/driver";
  Stand::WriteFile(driver + "/driver.ini", "[Driver]\nName=QV Test Driver\nDriver=qvgr.dll\nConfigFile=qvui.dll\n" +
                                               std::string(cfg.empty() ? "" : "DependentFiles=qvtest.cfg\n"));
  Stand::WriteFile(driver + "/qvgr.dll", "x");
  Stand::WriteFile(driver + "/qvui.dll", "x");
  if (!cfg.empty()) Stand::WriteFile(driver + "/qvtest.cfg", cfg);
  if (Stand::InstallPrinter({name, u"LPT1:", driver}) != 0) return nullptr;
  HANDLE printer = nullptr;
  return OpenPrinterW(const_cast<WCHAR*>(name.c_str()), &printer, nullptr) ? printer : nullptr;
}

// One QJCL attribute and one PJL SET line as mode 3 writes them, ended for
// `kind` ("\r\n" for PostScript, "\n" for the others).
inline std::string QjclLine(const std::string& code, const std::string& value, int kind = kPdlPcl) {
  return "@PJL SET JOBATTR=\"@" + code + "=" + value + "\"" + (kind == kPdlPostScript ? "\r\n" : "\n");
}
inline std::string SetLine(const std::string& name, const std::string& value, int kind = kPdlPcl) {
  return "@PJL SET " + name + "=" + value + (kind == kPdlPostScript ? "\r\n" : "\n");
}

// Runs one item as the builder does and answers its text.
template <class Item>
std::string RunItem(FakeModel& model, JobInfoBlock* jobInfo, int mode, int pdlKind) {
  Item item(model.get(), jobInfo);
  return item.Run(mode, pdlKind);
}

// "" when the header passes; else what is wrong. After the universal exit
// every line begins with "@", holds 0 or 2 double quotes and no byte below
// 0x20 but its terminator, and ENTER LANGUAGE comes last and only there.
inline std::string CheckHeaderLines(const std::string& header, const std::string& terminator) {
  static const std::string kUel = "\x1B%-12345X";
  if (header.compare(0, kUel.size(), kUel) != 0) return "does not begin with the universal exit";
  std::string rest = header.substr(kUel.size());
  if (rest.size() < terminator.size() || rest.compare(rest.size() - terminator.size(), terminator.size(), terminator))
    return "does not end with the terminator";
  std::vector<std::string> lines;
  for (size_t at = 0; at < rest.size();) {
    const size_t end = rest.find(terminator, at);
    lines.push_back(rest.substr(at, end - at));
    at = end + terminator.size();
  }
  auto isLanguage = [](const std::string& line) {
    return line.rfind("@PJL ENTER LANGUAGE=", 0) == 0 || line.rfind("@PL>", 0) == 0;
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string where = "line " + std::to_string(i + 1) + " \"" + line + "\": ";
    if (line.empty() || line[0] != '@') return where + "does not begin with @";
    const auto quotes = std::count(line.begin(), line.end(), '"');
    if (quotes != 0 && quotes != 2) return where + "holds " + std::to_string(quotes) + " double quotes";
    for (unsigned char c : line)
      if (c < 0x20) return where + "holds byte " + std::to_string(c);
    if (isLanguage(line) != (i + 1 == lines.size())) return where + "ENTER LANGUAGE is not the last line";
  }
  return "";
}

}  // namespace Qvpf::PjlTest
