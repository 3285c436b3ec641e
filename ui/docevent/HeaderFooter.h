// Headers and footers of the host-based core: the record of the six items
// (user name, user identifier, document name, page number, date, time),
// filled at the start of the job or from the spool job, and their drawing
// at the end of a page through the overlay text drawer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "windows.h"

namespace Qvpf {

class IDeviceModelMgr;
class IResourceHandler;

// Crosses to the render side (block 0x2004, escape 0x5007) and back (0x5006).
#pragma pack(push, 2)
struct HeaderFooterRecord {
  int32_t enabled;
  int16_t positions[6];  // user name, user id, document, page, date, time; -1 not printed
  WCHAR userName[64];
  WCHAR userId[33];
  WCHAR documentName[261];
  int16_t pageNumber;
  WCHAR date[11];
  WCHAR time[6];
};
#pragma pack(pop)
static_assert(sizeof(HeaderFooterRecord) == 768);
static_assert(offsetof(HeaderFooterRecord, userName) == 16);
static_assert(offsetof(HeaderFooterRecord, userId) == 144);
static_assert(offsetof(HeaderFooterRecord, documentName) == 210);
static_assert(offsetof(HeaderFooterRecord, pageNumber) == 732);
static_assert(offsetof(HeaderFooterRecord, date) == 734);
static_assert(offsetof(HeaderFooterRecord, time) == 756);

struct HeaderFooterContext {
  IDeviceModelMgr* manager = nullptr;
  // The driver's resource libraries (strings 21090 and 26101).
  IResourceHandler* resources = nullptr;
  std::u16string stringLibraries;
  const DEVMODEW* devmode = nullptr;
  HeaderFooterRecord* record = nullptr;
  HANDLE printer = nullptr;
  std::u16string documentName;
};

// Position names, owner-name modes and account modes.
bool GetSettingCode(const HeaderFooterContext& c, const char* setting, int* code);
bool GetLoginUserName(std::u16string& name);
// Through the system's ANSI code page into a field of n characters and the
// terminator; a text that needs more than n + 1 bytes arrives empty.
void CopyThroughAnsiCodePage(std::u16string_view text, WCHAR* field, size_t n);

int BuildHeaderFooterForJob(HeaderFooterContext& c);
int BuildHeaderFooterFromJob(HeaderFooterContext& c, HDC dc, HeaderFooterRecord* out);

// One argument of FormatPositionalW: a text or an integer, by its number.
struct PositionalArg {
  bool isText = false;
  int number = 0;
  std::u16string text;
};
size_t FormatPositionalW(WCHAR* buffer, size_t size, std::u16string_view format,
                         const std::vector<PositionalArg>& args);
// The date of the locale's order: month/day/year, day/month/year or year/month/day.
void FormatHeaderFooterDate(const SYSTEMTIME& t, WCHAR* field, size_t size);

// "Page %d" or the driver's string 26101 when it holds one integer
// placeholder and nothing else of its kind.
std::u16string PageNumberText(const HeaderFooterContext& c, int page);
std::u16string FillPageNumber(std::u16string_view driverFormat, int page);
// The texts of the page by position, in item order: items sharing a
// position join the first one's text with " : ".
std::vector<std::pair<int16_t, std::u16string>> ComposeHeaderFooter(const HeaderFooterContext& c,
                                                                     const HeaderFooterRecord& r);

bool GetHeaderFooterFont(const HeaderFooterContext& c, LOGFONTW* font);
bool GetHeaderFooterColour(const HeaderFooterContext& c, const char* setting, COLORREF* colour);
// 1 drawn or nothing to draw, 0 a drawing failed, -1 no record or no bracket.
int DrawHeaderFooter(HeaderFooterContext& c, HDC dc, BYTE* pageRecord, LONG pageArgument);

}  // namespace Qvpf
