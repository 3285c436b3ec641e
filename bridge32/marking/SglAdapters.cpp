/*
 * Answers two integer items for the document-marking product: the paper size and the output paper
 * size. Each GetInt reads named options through ReadOption, from the device mode it is given or
 * else from the manager's current settings, and turns the option into a number. The result is
 * stored only together with S_OK, so on failure the caller's variable keeps its value. GetIDs adds
 * the item number the adapter answers for.
 */
#include "marking/SglAdapters.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "devdata/DdmAdpt_Support.h"
#include "devdata/DdmPaperSupport.h"
#include "model/IDeviceModelMgr.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

constexpr WORD kPaperSizeItem = 8;
constexpr WORD kOutputPaperItem = 0x0106;
constexpr LONG kCustomSize = 256;
constexpr LONG kSameAsPaper = 267;
constexpr LONG kRegisteredForm = 262;
constexpr LONG kFirstFormNumber = 10000;

// Without a device mode the manager's current settings answer.
HRESULT ReadOption(IDeviceModelMgr& manager, const DEVMODEW* devmode, DWORD size, const char* feature,
                   std::string& option) {
  if (!devmode) return manager.GetValue(std::string(feature), option);
  return ReadDevmodeOption(manager, devmode, size, feature, option);
}

}  // namespace

bool ParseDdmMapNumber(const std::string& text, LONG* value) {
  // "0x1F" gives 1 × 16 + 15 = 31. Eight digits fill all 32 bits, so "0xFFFFFFFF" becomes -1. A
  // bare "0x" goes on to the decimal part and fails at the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    const std::string digits = text.substr(2);
    if (digits.size() > 8) return false;
    uint32_t n = 0;
    for (char c : digits) {
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      n = n << 4 | uint32_t(d);
    }
    *value = static_cast<LONG>(n);
    return true;
  }
  if (text.empty()) return false;
  size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  if (i == text.size()) return false;
  long long n = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    n = n * 10 + (text[i] - '0');
    // Checked after each digit, so long texts cannot overflow n. 2147483648 is let through here
    // for the sake of "-2147483648"; without the minus sign the range test below refuses it.
    if (n > 2147483648LL) return false;
  }
  if (text[0] == '-') n = -n;
  if (n > INT_MAX || n < INT_MIN) return false;
  *value = static_cast<LONG>(n);
  return true;
}

HRESULT CDdmAdpt_PaperSizeForSGL::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  if (!value) return E_FAIL;
  // Kept when a read fails, for "SpecifySize" and when the option has no map entry. Parsing is the
  // last condition below, so only a map text that is no number gives E_FAIL.
  LONG number = kCustomSize;
  std::string paper;
  std::vector<std::string> map;
  // A read that succeeds without a value keeps the custom size too.
  if (SUCCEEDED(ReadOption(Manager(), devmode, size, "PaperSize", paper)) && paper != "SpecifySize" &&
      SUCCEEDED(Manager().GetOptionAttribute("PaperSize", paper, "*DdmMap:", map)) && !map.empty() &&
      !ParseDdmMapNumber(map.front(), &number))
    return E_FAIL;  // nothing stored
  *value = number;
  return S_OK;
}

void CDdmAdpt_PaperSizeForSGL::GetIDs(std::vector<WORD>& ids) { ids.push_back(kPaperSizeItem); }

HRESULT CDdmAdpt_OutputPaperSizeForSGL::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  if (!value) return E_FAIL;
  // The first two options are tried before the output size; if either cannot be read, the output
  // size decides.
  std::string pdl, fit, output;
  if (SUCCEEDED(ReadOption(Manager(), devmode, size, "PDLKind", pdl)) && pdl == "KTW" &&
      SUCCEEDED(ReadOption(Manager(), devmode, size, "FitToNewPage", fit)) && fit == "Off") {
    *value = kSameAsPaper;
    return S_OK;
  }
  if (FAILED(ReadOption(Manager(), devmode, size, "OutputPaperSize", output))) return E_FAIL;
  if (output == "SameAsPaperSize") {
    *value = kSameAsPaper;
    return S_OK;
  }
  // A number of 10000 or more is a registered form: 10003 is reported as 262, while 9 stays 9.
  const LONG number = DdmPaper::PaperNumber(Manager(), output);
  *value = number >= kFirstFormNumber ? kRegisteredForm : number;
  return S_OK;
}

void CDdmAdpt_OutputPaperSizeForSGL::GetIDs(std::vector<WORD>& ids) { ids.push_back(kOutputPaperItem); }

}  // namespace Qvpf
