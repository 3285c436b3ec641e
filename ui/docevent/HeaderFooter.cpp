/*
 * Collects the texts of a print job's header and footer into a record and draws them on a page.
 * The record is filled either from the current settings and login or, when the shared record in
 * the context is not enabled, from the spooler's job information. Drawing first asks for a record
 * through an escape and falls back to building one from the job. The record is then composed into
 * one text per page position, and each is drawn as an overlay in the configured font and colour. A
 * position of -1 marks an item that is not printed.
 */
#include "HeaderFooter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "DocEvent.h"
#include "OverlayGdi.h"
#include "model/IDeviceModelMgr.h"
#include "util/HostInfo.h"
#include "util/ResourceHandler.h"

namespace Qvpf {

namespace {

// Codes for DocEventEscape. kEscBracket goes out with 1 before the drawing and with 0 on each way
// out of DrawHeaderFooter.
constexpr int kEscOverlayPage = 0x5001, kEscReadRecord = 0x5006, kEscBracket = 0x5008;
constexpr int kEscPageNumber = 0x500D, kEscJobId = 0x5043;
constexpr UINT kStringCharset = 21090, kStringPageFormat = 26101;

// Without a manager the text is empty, so a switch compared with "On" counts as off.
std::string Text(IDeviceModelMgr* m, const char* setting) {
  std::string v;
  if (m) m->GetValue(std::string(setting), v);
  return v;
}
std::u16string WideText(IDeviceModelMgr* m, const char* setting) {
  std::u16string v;
  if (m) m->GetValue(std::string(setting), v);
  return v;
}
// A failed read equals the empty text.
bool Is(const HeaderFooterContext& c, const char* setting, const char* keyword) {
  // The match is exact, including case.
  return Text(c.manager, setting) == keyword;
}

// `units` is the whole field with its terminator and must be at least 1, or `units - 1` would
// wrap. Longer text is cut, so a field of 6 holds five characters.
void Put(WCHAR* field, size_t units, std::u16string_view text) {
  const size_t n = std::min(text.size(), units - 1);
  std::memcpy(field, text.data(), n * sizeof(WCHAR));
  field[n] = 0;
}
// Stops at the end of the field even when no terminator is found there.
std::u16string Get(const WCHAR* field, size_t units) {
  size_t n = 0;
  while (n < units && field[n]) ++n;
  return std::u16string(field, n);
}

// Widens byte by byte; the cast to unsigned keeps bytes above 0x7F from being sign-extended.
// Callers here pass only digits and ASCII separators.
std::u16string Wide(const char* s) {
  std::u16string out;
  while (*s) out += char16_t(static_cast<unsigned char>(*s++));
  return out;
}

// A string that loads but is empty counts as missing, so callers take their fallback for both.
bool LoadDriverString(const HeaderFooterContext& c, UINT number, std::u16string& out) {
  out.clear();
  return c.resources && !c.stringLibraries.empty() && c.resources->LoadStringFromDlls(c.stringLibraries, number, out) &&
         !out.empty();
}

// The owner name the account settings give (with the account-based owner
// name), or none: `applies` false.
std::u16string AccountOwnerName(const HeaderFooterContext& c, bool* applies) {
  // Any mode other than "Administrator" reads the user's settings. The popup name takes precedence
  // over the entered one, and either may be empty with `applies` true, which the two callers treat
  // differently.
  const bool admin = Is(c, "AccountMode", "Administrator");
  *applies = true;
  if (Is(c, admin ? "AccountPopup_Admin" : "AccountPopup_User", "On")) return WideText(c.manager, "JobOwnerName_Popup");
  if (Is(c, admin ? "SpecifyJobOwnerName_Admin" : "SpecifyJobOwnerName_User", "EnterName"))
    return WideText(c.manager, admin ? "JobOwnerName_Admin" : "JobOwnerName_User");
  *applies = false;
  return {};
}

// Codes below 0x0101 belong to the other keywords of the same table, so they give -1: "RightTop"
// gives 0x0301, but "User", with code 1, is no position.
void PositionOf(const HeaderFooterContext& c, const char* setting, int16_t* position) {
  int code = 0;
  *position = GetSettingCode(c, setting, &code) && code >= 0x0101 ? int16_t(code) : int16_t(-1);
}

// Takes an optional minus sign and decimal digits, nothing else. On failure *value is left alone,
// so the caller's preset stays in force.
bool ParseNumber(const std::u16string& s, LONG* value) {
  if (s.empty()) return false;
  LONG v = 0;
  size_t i = 0;
  const bool negative = s[0] == u'-';
  if (negative) ++i;
  if (i >= s.size()) return false;
  for (; i < s.size(); ++i) {
    // Tested before the multiplication: the largest v let through is 100000000, which gives at
    // most 1000000009 and so fits a LONG.
    if (s[i] < u'0' || s[i] > u'9' || v > 100000000) return false;
    v = v * 10 + (s[i] - u'0');
  }
  *value = negative ? -v : v;
  return true;
}

}  // namespace

// One table serves several settings, so a code means something only together with the setting
// asked for: 0 is both "UseLoginName" and "Administrator". An unknown keyword gives false and
// leaves *code unchanged.
bool GetSettingCode(const HeaderFooterContext& c, const char* setting, int* code) {
  // In the position codes the high byte is the column, 1 left, 2 centre, 3 right, and the low byte
  // the row, 1 top and 3 bottom.
  static const struct {
    const char* name;
    int code;
  } kCodes[] = {{"LeftTop", 0x0101},
                {"Top", 0x0201},
                {"RightTop", 0x0301},
                {"LeftBottom", 0x0103},
                {"Bottom", 0x0203},
                {"RightBottom", 0x0303},
                {"UseLoginName", 0},
                {"EnterOwnerName", 1},
                {"NotUse", 2},
                {"UseLoginNameANDIPAddress", 3},
                {"OwnerNameANDIPAddressForAdministrator", 4},
                {"OwnerNameForUser", 5},
                {"OwnerNameAndIPAddressForUser", 6},
                {"OwnerNameForAllUser", 7},
                {"Administrator", 0},
                {"User", 1}};
  std::string value;
  if (!c.manager || c.manager->GetValue(std::string(setting), value) != S_OK) return false;
  for (const auto& k : kCodes)
    if (value == k.name) {
      *code = k.code;
      return true;
    }
  return false;
}

// The result tells whether a source could be read, not whether the name is a real one: a blank
// name that was read comes back as "UnknownUser" with true. `name` itself is never left empty.
bool GetLoginUserName(std::u16string& name) {
  bool found = GetCurrentUserName(name);
  // Code running under the system account would report that account, so the logon default name is
  // asked for instead.
  if (!found || name == u"SYSTEM") {
    name.clear();
    found = GetWinlogonDefaultUserName(name);
  }
  // The ideographic space counts as blank too, and an empty name also ends up here.
  if (name.find_first_not_of(u" \u3000") == std::u16string::npos) name = u"UnknownUser";
  return found;
}

// The round trip replaces characters the ANSI code page lacks. `n` limits the ANSI bytes, not the
// characters, and `field` must hold n + 1 units, as in the calls with 63 and 32.
void CopyThroughAnsiCodePage(std::u16string_view text, WCHAR* field, size_t n) {
  field[0] = 0;
  if (text.empty()) return;
  std::vector<char> bytes(n + 1, 0);
  const int got = WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), bytes.data(), int(n), nullptr, nullptr);
  // The conversion returns 0 when the text needs more than `n` bytes. The field then stays empty
  // rather than cut: 40 Latin letters into a limit of 32 give nothing.
  if (got <= 0) return;
  bytes[size_t(got)] = 0;
  const int back = MultiByteToWideChar(CP_ACP, 0, bytes.data(), got, field, int(n));
  field[back > 0 ? size_t(back) : 0] = 0;
}

// Splits the format into literals and placeholders first, then expands them, because the number of
// placeholders decides which indexes are valid. Whether an argument prints as text or number
// follows its own isText, not the letter in the format. The result is the length without the
// terminator.
size_t FormatPositionalW(WCHAR* buffer, size_t size, std::u16string_view format,
                         const std::vector<PositionalArg>& args) {
  if (!buffer || size == 0) return 0;
  // For a placeholder, `literal` keeps its spelling, which is printed back when no argument fits
  // it.
  struct Piece {
    std::u16string literal;
    int index = -1;  // argument, -1 literal
    bool print = true;
  };
  std::vector<Piece> pieces;
  auto literal = [&](std::u16string_view s) {
    // Neighbouring literals are joined, so a run of plain characters uses up one piece of the
    // limit below and not one per character.
    if (pieces.empty() || pieces.back().index != -1) pieces.push_back({});
    pieces.back().literal += s;
  };
  int next = 0;
  for (size_t i = 0; i < format.size();) {
    const char16_t ch = format[i];
    // Once 19 pieces exist, a percent sign is no longer interpreted and the rest of the format is
    // copied as it stands.
    if (ch == u'%' && pieces.size() < 19 && i + 1 < format.size()) {
      const char16_t a = format[i + 1];
      if (a == u'%') {
        literal(u"%");
        i += 2;
        continue;
      }
      auto isType = [](char16_t t) { return t == u's' || t == u'd' || t == u'S' || t == u'D'; };
      // Numbered form: "%2s" takes the second argument and does not move the counter of the plain
      // form.
      if (a >= u'1' && a <= u'9' && i + 2 < format.size() && isType(format[i + 2])) {
        Piece p;
        p.index = a - u'1';
        // The upper-case letters count as placeholders but print nothing.
        p.print = format[i + 2] == u's' || format[i + 2] == u'd';
        p.literal = std::u16string(format.substr(i, 3));
        pieces.push_back(p);
        i += 3;
        continue;
      }
      if (isType(a)) {
        Piece p;
        p.index = next++;
        p.print = a == u's' || a == u'd';
        p.literal = std::u16string(format.substr(i, 2));
        pieces.push_back(p);
        i += 2;
        continue;
      }
    }
    literal(format.substr(i, 1));
    ++i;
  }
  // An index is valid only below the number of placeholders: a lone "%3s" has index 2 against a
  // count of 1 and is printed as written, even with three arguments.
  int count = 0;
  for (const Piece& p : pieces)
    if (p.index >= 0) ++count;
  std::u16string out;
  for (const Piece& p : pieces) {
    std::u16string piece;
    if (p.index < 0 || p.index >= count || size_t(p.index) >= args.size()) {
      piece = p.literal;
    } else if (!p.print) {
      continue;
    } else if (args[size_t(p.index)].isText) {
      piece = args[size_t(p.index)].text;
    } else {
      char b[16];
      std::snprintf(b, sizeof b, "%d", args[size_t(p.index)].number);
      piece = Wide(b);
    }
    // A piece that does not fit together with the terminator is dropped whole, and a shorter one
    // after it may still be added. A date of ten characters exactly fills a field of 11.
    if (out.size() + piece.size() + 1 > size) continue;
    out += piece;
  }
  std::memcpy(buffer, out.data(), out.size() * sizeof(WCHAR));
  buffer[out.size()] = 0;
  return out.size();
}

void FormatHeaderFooterDate(const SYSTEMTIME& t, WCHAR* field, size_t size) {
  // One digit and its terminator. Year first is kept when the locale cannot be read.
  WCHAR order[2] = {};
  int n = 2;
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDATE, order, 2) > 0 && order[0] >= u'0' && order[0] <= u'9')
    n = std::min(order[0] - u'0', 2);
  // Indexed by the locale's order digit. The arguments stay year, month, day, and only the format
  // reorders them: 5 March 2024 with digit 1 gives "05/03/2024".
  static const char16_t* const kFormats[] = {u"%2s/%3s/%1d", u"%3s/%2s/%1d", u"%1d/%2s/%3s"};
  char m[8], d[8];
  // Month and day go in as text because a number argument is printed without a leading zero.
  std::snprintf(m, sizeof m, "%02d", int(t.wMonth));
  std::snprintf(d, sizeof d, "%02d", int(t.wDay));
  std::vector<PositionalArg> args(3);
  args[0].number = t.wYear;
  args[1].isText = true, args[1].text = Wide(m);
  args[2].isText = true, args[2].text = Wide(d);
  FormatPositionalW(field, size, kFormats[n], args);
}

namespace {
void FormatTime(const SYSTEMTIME& t, WCHAR* field) {
  char b[16];
  // The remainders hold both parts to two digits, so the text is five characters and fits the
  // field of six.
  std::snprintf(b, sizeof b, "%02d:%02d", int(t.wHour) % 100, int(t.wMinute) % 100);
  Put(field, 6, Wide(b));
}
}  // namespace

// Fills the texts and the enabled flag from the settings as they are now; positions and page
// number are not touched here. A result of -1 means the user ID needed the login name and it could
// not be read, though the other items are still filled.
int BuildHeaderFooterForJob(HeaderFooterContext& c) {
  if (!c.record) return 1;
  HeaderFooterRecord& r = *c.record;
  int result = 1;
  std::u16string login;
  const bool loginRead = GetLoginUserName(login);
  if (Is(c, "HFUserNameToPrint", "On"))
    CopyThroughAnsiCodePage(loginRead ? login : std::u16string(), r.userName, 63);
  else
    r.userName[0] = 0;

  // With CapSupport_JBA the account's owner name comes first and the login name replaces an empty
  // one. Without it the ID is login and computer name joined by a backslash.
  if (Is(c, "HFUserIDToPrint", "On")) {
    std::u16string id;
    bool choose = true;
    if (IsModelFlagTrue(c.manager, "CapSupport_JBA")) {
      bool applies = false;
      id = AccountOwnerName(c, &applies);
      if (applies) {
        if (id.empty() && loginRead) id = login;
      } else if (loginRead) {
        id = login;
      } else {
        // The record's earlier user ID is kept in this case.
        choose = false;
        result = -1;
      }
    } else {
      WCHAR computer[MAX_COMPUTERNAME_LENGTH + 2] = {};
      // The call takes the capacity with the terminator and returns the length without it, which
      // then bounds Get.
      DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
      const std::u16string host = GetComputerNameW(computer, &size) ? Get(computer, size) : u"UnkownHost";
      id = login + u"\\" + host;
    }
    if (choose) CopyThroughAnsiCodePage(id, r.userId, 32);
  } else {
    r.userId[0] = 0;
  }

  // With the switch on but no document name in the context, the name already in the record stays,
  // but it does not enable the record.
  const bool docOn = Is(c, "HFDocNameToPrint", "On");
  if (docOn && !c.documentName.empty())
    Put(r.documentName, 261, c.documentName);
  else if (!docOn)
    r.documentName[0] = 0;

  const bool dateOn = Is(c, "HFDateToPrint", "On"), timeOn = Is(c, "HFTimeToPrint", "On");
  if (dateOn || timeOn) {
    // One clock reading serves both items, so date and time cannot come from either side of
    // midnight.
    SYSTEMTIME now{};
    GetLocalTime(&now);
    if (dateOn) FormatHeaderFooterDate(now, r.date, 11);
    if (timeOn) FormatTime(now, r.time);
  }
  if (!dateOn) r.date[0] = 0;
  if (!timeOn) r.time[0] = 0;

  // The page number counts here by its switch alone, since its value is only known once a page is
  // drawn.
  r.enabled = dateOn || timeOn || Is(c, "HFPageNumberToPrint", "On") || Is(c, "HFUserNameToPrint", "On") ||
                      Is(c, "HFUserIDToPrint", "On") || (docOn && !c.documentName.empty())
                  ? 1
                  : 0;
  return result;
}

namespace {
// The job's level 1 information, or an empty block on any failure. The strings its structure
// points to lie inside the block, so the block must outlive their use.
std::vector<BYTE> GetSpoolJobInfo(const HeaderFooterContext& c, HDC dc) {
  DWORD id = 0;
  if (DocEventEscape(dc, kEscJobId, 0, nullptr, sizeof id, &id) <= 0 || id == 0) return {};
  DWORD needed = 0;
  // The first call has no buffer and is expected to fail, giving the size needed; a success or
  // another error ends the lookup.
  if (GetJobW(c.printer, id, 1, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
    return {};
  std::vector<BYTE> block(needed, 0);
  if (!GetJobW(c.printer, id, 1, block.data(), needed, &needed)) return {};
  return block;
}

// Changes the record only when the switch is on and the escape delivers a number.
bool RefreshPageNumber(const HeaderFooterContext& c, HDC dc, HeaderFooterRecord& r) {
  if (!Is(c, "HFPageNumberToPrint", "On")) return false;
  DWORD page = 0;
  if (DocEventEscape(dc, kEscPageNumber, 0, nullptr, sizeof page, &page) <= 0) return false;
  r.pageNumber = int16_t(page & 0xFFFF);
  PositionOf(c, "HFPageNumberPosition", &r.positions[3]);
  return true;
}
}  // namespace

// An enabled shared record is reused with just its page number refreshed. Otherwise the record is
// built from the spooled job and shared, so later pages skip the spooler if any item was enabled.
// Returns 0 when there is no output record or no job information.
int BuildHeaderFooterFromJob(HeaderFooterContext& c, HDC dc, HeaderFooterRecord* out) {
  if (!out) return 0;
  if (c.record && c.record->enabled) {
    RefreshPageNumber(c, dc, *c.record);
    *out = *c.record;
    return 1;
  }
  const std::vector<BYTE> block = GetSpoolJobInfo(c, dc);
  // Also catches the empty block of a failed lookup.
  if (block.size() < sizeof(JOB_INFO_1W)) return 0;
  JOB_INFO_1W job;
  std::memcpy(&job, block.data(), sizeof job);
  auto text = [](LPWSTR s) { return s ? std::u16string(reinterpret_cast<const char16_t*>(s)) : std::u16string(); };
  HeaderFooterRecord r{};
  // Zero would not read as "not printed", so each position starts at -1 and is set only for an
  // item that is switched on.
  for (int16_t& p : r.positions) p = -1;
  if (Is(c, "HFUserNameToPrint", "On")) {
    CopyThroughAnsiCodePage(text(job.pUserName), r.userName, 63);
    PositionOf(c, "HFUserNamePosition", &r.positions[0]);
    r.enabled = 1;
  }
  if (Is(c, "HFUserIDToPrint", "On")) {
    std::u16string id;
    if (IsModelFlagTrue(c.manager, "CapSupport_JBA")) {
      bool applies = false;
      id = AccountOwnerName(c, &applies);
      // An owner name that applies but is empty stays empty here; the job's user is taken only
      // when none applies.
      if (!applies) id = text(job.pUserName);
    } else {
      // Codes from GetSettingCode: account 0 is "Administrator", and mode 7,
      // "OwnerNameForAllUser", is the one that takes the entered name. An unread mode stays -1 and
      // so gives user and machine.
      int account = -1, mode = -1;
      const bool known = GetSettingCode(c, "AccountMode", &account);
      if (known)
        GetSettingCode(c, account == 0 ? "SpecifyJobOwnerName_Admin" : "SpecifyJobOwnerName_User", &mode);
      // An account mode of neither kind takes the job's user and machine.
      if (known && mode == 7)
        id = WideText(c.manager, account == 0 ? "JobOwnerName_Admin" : "JobOwnerName_User");
      else
        id = text(job.pUserName) + u"\\" + text(job.pMachineName);
    }
    CopyThroughAnsiCodePage(id, r.userId, 32);
    PositionOf(c, "HFUserIDPosition", &r.positions[1]);
    r.enabled = 1;
  }
  if (Is(c, "HFDocNameToPrint", "On")) {
    Put(r.documentName, 261, text(job.pDocument));
    PositionOf(c, "HFDocNamePosition", &r.positions[2]);
    r.enabled = 1;
  }
  if (RefreshPageNumber(c, dc, r)) r.enabled = 1;
  const bool dateOn = Is(c, "HFDateToPrint", "On"), timeOn = Is(c, "HFTimeToPrint", "On");
  if (dateOn || timeOn) {
    // The spooler gives the submission time in UTC, and the conversion to local time goes through
    // FILETIME. If a step fails, date and time are both left out.
    FILETIME utc{}, local{};
    SYSTEMTIME t{};
    if (SystemTimeToFileTime(&job.Submitted, &utc) && FileTimeToLocalFileTime(&utc, &local) &&
        FileTimeToSystemTime(&local, &t)) {
      if (dateOn) {
        FormatHeaderFooterDate(t, r.date, 11);
        PositionOf(c, "HFDatePosition", &r.positions[4]);
      }
      if (timeOn) {
        FormatTime(t, r.time);
        PositionOf(c, "HFTimePosition", &r.positions[5]);
      }
      r.enabled = 1;
    }
  }
  *out = r;
  if (c.record) *c.record = r;
  return 1;
}

// Puts the page number into the driver's format without handing that text to a printf function.
std::u16string FillPageNumber(std::u16string_view driverFormat, int page) {
  // At most nine characters of the driver's text, and only as a format of
  // one integer: anything else would read arguments that are not there.
  std::u16string format(driverFormat.substr(0, 9));
  int integers = 0;
  bool other = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != u'%') continue;
    if (i + 1 < format.size() && format[i + 1] == u'%') {
      ++i;
    } else if (i + 1 < format.size() && format[i + 1] == u'd') {
      ++integers;
      ++i;
    } else {
      other = true;
    }
  }
  // The cut can remove the placeholder: "Seite Nr %d" loses it after nine characters and prints as
  // "Page 3" for page 3. A width such as "%02d" falls back the same way.
  if (integers != 1 || other) format = u"Page %d";
  std::u16string out;
  char b[16];
  std::snprintf(b, sizeof b, "%d", page);
  for (size_t i = 0; i < format.size(); ++i) {
    // After the check above, a percent sign here is followed by either d or another percent sign.
    if (format[i] == u'%' && i + 1 < format.size()) {
      out += format[i + 1] == u'd' ? Wide(b) : u"%";
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

std::u16string PageNumberText(const HeaderFooterContext& c, int page) {
  std::u16string format;
  // The empty format makes FillPageNumber use its default.
  if (!LoadDriverString(c, kStringPageFormat, format)) format.clear();
  return FillPageNumber(format, page);
}

// Items that share a position become one text, joined by " : " in the order of itemText: a user
// name and a page number both at 0x0203 give "Ann : Page 3". The pairs come in the order of each
// position's first item.
std::vector<std::pair<int16_t, std::u16string>> ComposeHeaderFooter(const HeaderFooterContext& c,
                                                                     const HeaderFooterRecord& r) {
  std::vector<std::pair<int16_t, std::u16string>> out;
  int16_t positions[6];
  // Merged items are marked -1 in this copy, so the record keeps its positions for the next page.
  std::memcpy(positions, r.positions, sizeof positions);
  auto itemText = [&](int i) -> std::u16string {
    switch (i) {
      case 0: return Get(r.userName, 64);
      case 1: return Get(r.userId, 33);
      case 2: return Get(r.documentName, 261);
      case 3: return PageNumberText(c, r.pageNumber);
      case 4: return Get(r.date, 11);
      default: return Get(r.time, 6);
    }
  };
  for (int i = 0; i < 6; ++i) {
    if (positions[i] == -1) continue;
    std::u16string text = itemText(i);
    for (int j = i + 1; j < 6 && i < 5; ++j) {
      if (positions[j] != positions[i]) continue;
      positions[j] = -1;
      const std::u16string more = itemText(j);
      // An empty user ID adds no separator, so "Ann" does not become "Ann : ". Other empty items
      // are still joined.
      if (j == 1 && more.empty()) continue;
      text += u" : " + more;
    }
    out.emplace_back(positions[i], text);
  }
  return out;
}

// Takes the installed font of the configured face as a base, or builds a description from the
// name, and then applies size, weight and slant to either. The result is true in both cases.
bool GetHeaderFooterFont(const HeaderFooterContext& c, LOGFONTW* font) {
  *font = LOGFONTW{};
  const std::u16string face = WideText(c.manager, "HFFont");
  struct Found {
    std::vector<LOGFONTW> fonts;
  } found;
  HWND desktop = GetDesktopWindow();
  HDC screen = GetDC(desktop);
  if (screen && !face.empty()) {
    // The callback captures nothing, as a plain function pointer is needed, and gets the list
    // through the LPARAM. Returning 1 keeps the enumeration going.
    EnumFontFamiliesW(
        screen, reinterpret_cast<LPCWSTR>(face.c_str()),
        [](const LOGFONTW* lf, const TEXTMETRICW*, DWORD, LPARAM p) -> int {
          reinterpret_cast<Found*>(p)->fonts.push_back(*lf);
          return 1;
        },
        LPARAM(&found));
  }
  if (screen) ReleaseDC(desktop, screen);
  bool matched = false;
  for (const LOGFONTW& lf : found.fonts)
    if (Get(lf.lfFaceName, LF_FACESIZE) == face) {
      *font = lf;
      matched = true;
      break;
    }
  if (!matched) {
    // The name is kept although no such font was found, leaving the choice of a substitute to GDI.
    Put(font->lfFaceName, LF_FACESIZE, face);
    std::u16string charset;
    LONG set = 0;
    if (LoadDriverString(c, kStringCharset, charset) && ParseNumber(charset, &set)) font->lfCharSet = BYTE(set);
    font->lfOutPrecision = 0;
    font->lfClipPrecision = 0;
    font->lfQuality = 2;  // proof quality
    font->lfPitchAndFamily = 0;
  }
  LONG points = 0;
  ParseNumber(WideText(c.manager, "HFFontSize"), &points);
  // A negative height asks for the character height without internal leading: 10 points at 600 dpi
  // give -83. Without a device mode, or with an unreadable size, it is 0, GDI's default height.
  font->lfHeight = -MulDiv(points, c.devmode ? c.devmode->dmPrintQuality : 0, 72);
  // Clears the enumerated font's width, so that GDI derives the width from the new height.
  font->lfWidth = 0;
  // With the switch off, the weight of the enumerated font remains.
  if (Is(c, "HFFontBold", "On")) font->lfWeight = 700;
  if (Is(c, "HFFontItalic", "On")) font->lfItalic = 1;
  return true;
}

// *colour is written only on a match, so the caller's preset survives an unknown name.
bool GetHeaderFooterColour(const HeaderFooterContext& c, const char* setting, COLORREF* colour) {
  static const struct {
    const char* name;
    COLORREF rgb;
  } kColours[] = {{"Black", RGB(0, 0, 0)},      {"Red", RGB(255, 51, 0)},     {"Orange", RGB(255, 153, 51)},
                  {"Yellow", RGB(255, 204, 0)}, {"Green", RGB(99, 137, 101)}, {"Blue", RGB(51, 102, 204)},
                  {"Purple", RGB(141, 81, 147)}};
  const std::string value = Text(c.manager, setting);
  for (const auto& k : kColours)
    if (value == k.name) {
      *colour = k.rgb;
      return true;
    }
  return false;
}

// Returns 1 when all texts were drawn or nothing is enabled, -1 when no record could be had or the
// opening escape failed, and 0 when a text failed. Texts drawn before a failure stay on the page.
int DrawHeaderFooter(HeaderFooterContext& c, HDC dc, BYTE* pageRecord, LONG pageArgument) {
  auto close = [&](int result) {
    DWORD v = 0, out = 0;
    DocEventEscape(dc, kEscBracket, sizeof v, &v, sizeof out, &out);
    return result;
  };
  HeaderFooterRecord r{};
  if (DocEventEscape(dc, kEscReadRecord, 0, nullptr, sizeof r, &r) <= 0) {
    // The failed read may have filled part of the record, so it is cleared first. Without a shared
    // record the spooler is not asked at all.
    r = HeaderFooterRecord{};
    if (!c.record || BuildHeaderFooterFromJob(c, dc, &r) != 1) return close(-1);
  }
  if (r.enabled == 0) return close(1);
  {
    DWORD v = 1, out = 0;
    if (DocEventEscape(dc, kEscBracket, sizeof v, &v, sizeof out, &out) <= 0) return close(-1);
  }
  // A colour the table does not know prints black.
  COLORREF colour = RGB(0, 0, 0);
  GetHeaderFooterColour(c, "HFFontColor", &colour);
  LOGFONTW font;
  GetHeaderFooterFont(c, &font);
  const bool bookletLayout = Is(c, "PageLayout", "Booklet");
  // The overlay's booklet flag is set only for a booklet without several pages per sheet; the
  // combination of both takes the escape in the loop instead.
  const bool booklet = bookletLayout && Is(c, "MultipleUp", "None");
  const GdiOverlayContext overlay{c.manager, c.devmode, 1};
  for (const auto& [position, text] : ComposeHeaderFooter(c, r)) {
    if (bookletLayout && !Is(c, "MultipleUp", "None")) {
      // The page record is fetched anew before each text, so every DrawOverlayText call starts
      // from a fresh one.
      DWORD arg = DWORD(pageArgument);
      if (DocEventEscape(dc, kEscOverlayPage, sizeof arg, &arg, int(kOverlayRecordSize), pageRecord) <= 0)
        return close(0);
    }
    if (!DrawOverlayText(overlay, dc, pageRecord, OverlayAnchor(position), font, text, colour, 0, booklet))
      return close(0);
  }
  return close(1);
}

}  // namespace Qvpf
