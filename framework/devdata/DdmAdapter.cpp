/*
 * Supplies the shared half of an item adapter: fixed answers about kind and size, the ANSI and
 * pooled text calls, and the font structure conversions. The text calls first ask the virtual
 * GetItemInfo whether the item is text and how large it is, then go through the virtual GetWString
 * or SetWString, so a derived class that overrides those gets the checks and the code page
 * conversion with them. Integer, font and wide text access fail here until overridden.
 */
#include "devdata/DdmAdapter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "model/IDeviceModelMgr.h"
#include "util/StringUtil.h"

namespace Qvpf {

CDdmAdapter::CDdmAdapter(IDeviceModelMgr& manager, LONG kind, DWORD textBytes) : manager_(&manager), kind_(kind) {
  switch (kind) {
    case kMappedInteger:
    case kDecimalInteger:
      size_ = 4;
      type_ = kTypeInteger;
      break;
    case kText:
      // Counted in UTF-16 units, not bytes: 64 bytes give a capacity of 32.
      size_ = textBytes / 2;
      type_ = kTypeText;
      break;
    case kFont:
      size_ = sizeof(LOGFONTA);
      type_ = kTypeFont;
      break;
    // kPerItem lands here and leaves size_ and type_ at 0, so such an adapter has to override
    // GetItemInfo and GetDataType.
    default:
      break;
  }
}

CDdmAdapter::~CDdmAdapter() = default;

// Builds the id list anew on each call, so GetIDs alone decides what counts as served.
bool CDdmAdapter::IsSupported(WORD id) {
  std::vector<WORD> ids;
  GetIDs(ids);
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

HRESULT CDdmAdapter::SetInt(DEVMODEW*, DWORD, WORD, LONG) { return E_FAIL; }
HRESULT CDdmAdapter::GetInt(const DEVMODEW*, DWORD, WORD, LONG*) { return E_FAIL; }

HRESULT CDdmAdapter::SetStringA(DEVMODEW* devmode, DWORD size, WORD id, PCSTR text, DWORD length) {
  std::string feature;
  LONG kind = 0;
  DWORD bytes = 0;
  if (!GetItemInfo(id, feature, kind, bytes)) return E_FAIL;
  // A length equal to the capacity passes: an item of 64 bytes takes 32 characters, and 33 are
  // refused before anything is written.
  if (kind != kText || bytes / 2 < length || !text) return E_FAIL;
  // The text may sit in a caller's fixed-size field without a terminator.
  return SetWString(devmode, size, id, AnsiToWide(std::string_view(text, strnlen(text, length))));
}

HRESULT CDdmAdapter::GetPooledString(const DEVMODEW* devmode, DWORD size, WORD id, PCWSTR* text) {
  std::string feature;
  LONG kind = 0;
  DWORD bytes = 0;
  if (!GetItemInfo(id, feature, kind, bytes) || kind != kText || !text) return E_FAIL;
  std::u16string value;
  HRESULT hr = GetWString(devmode, size, id, value);
  if (FAILED(hr)) return hr;
  // A set node does not move on later inserts, so pointers handed out earlier stay good, and an
  // equal text yields the same pointer again.
  try {
    *text = pool_.insert(std::move(value)).first->c_str();
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CDdmAdapter::GetStringA(const DEVMODEW* devmode, DWORD size, WORD id, char* buffer, DWORD* length) {
  std::string feature;
  LONG kind = 0;
  DWORD bytes = 0;
  if (!GetItemInfo(id, feature, kind, bytes) || kind != kText || !length) return E_FAIL;
  const DWORD capacity = bytes / 2;
  // Comes before the buffer check, so a caller may pass length 0 and a null buffer to learn the
  // capacity.
  if (*length < capacity) {
    *length = capacity;
    return E_FAIL;
  }
  // A zero length gets this far only when the capacity is 0 too; the subtraction below would then
  // wrap around.
  if (!buffer || *length == 0) return E_FAIL;
  std::u16string value;
  HRESULT hr = GetWString(devmode, size, id, value);
  if (FAILED(hr)) return hr;
  const std::string ansi = WideToAnsi(value);
  // One byte is held back for the terminator: length 32 copies at most 31 bytes.
  const size_t n = std::min<size_t>(ansi.size(), *length - 1);
  std::memcpy(buffer, ansi.data(), n);
  buffer[n] = '\0';
  return S_OK;
}

HRESULT CDdmAdapter::SetFontW(WORD, const LOGFONTW*) { return E_FAIL; }
HRESULT CDdmAdapter::SetFontA(WORD, const LOGFONTA*) { return E_FAIL; }
HRESULT CDdmAdapter::GetFontW(WORD, LOGFONTW*) { return E_FAIL; }
HRESULT CDdmAdapter::GetFontA(WORD, LOGFONTA*) { return E_FAIL; }

DWORD CDdmAdapter::GetDataType(WORD, DWORD* type) {
  if (type) *type = type_;
  return size_;
}

bool CDdmAdapter::GetValueList(WORD, std::vector<LONG>&) { return false; }

HRESULT CDdmAdapter::GetWString(const DEVMODEW*, DWORD, WORD, std::u16string&) { return E_FAIL; }
HRESULT CDdmAdapter::SetWString(DEVMODEW*, DWORD, WORD, const std::u16string&) { return E_FAIL; }

bool CDdmAdapter::GetItemInfo(WORD, std::string& feature, LONG& kind, DWORD& bytes) {
  feature.clear();
  kind = kind_;
  // Undoes the halving in the constructor: 10 text bytes give size_ 5 and 10 again here.
  bytes = kind_ == kText ? 2 * size_ : size_;
  return true;
}

bool CDdmAdapter::HasOption(const std::string& feature, const std::string& option) {
  std::vector<std::string> options;
  if (FAILED(manager_->GetOptionList(feature, options, 0))) return false;
  return std::find(options.begin(), options.end(), option) != options.end();
}

DEVMODEW* CDdmAdapter::DevmodeOrPublic(DEVMODEW* devmode) const {
  return devmode ? devmode : manager_->GetPublicDevmode();
}

const DEVMODEW* CDdmAdapter::DevmodeOrPublic(const DEVMODEW* devmode) const {
  return devmode ? devmode : manager_->GetPublicDevmode();
}

namespace {

// Leaves out lfFaceName, whose element type differs between the two structures and which needs
// converting.
template <class From, class To>
void CopyFontFields(const From& from, To& to) {
  to.lfHeight = from.lfHeight;
  to.lfWidth = from.lfWidth;
  to.lfEscapement = from.lfEscapement;
  to.lfOrientation = from.lfOrientation;
  to.lfWeight = from.lfWeight;
  to.lfItalic = from.lfItalic;
  to.lfUnderline = from.lfUnderline;
  to.lfStrikeOut = from.lfStrikeOut;
  to.lfCharSet = from.lfCharSet;
  to.lfOutPrecision = from.lfOutPrecision;
  to.lfClipPrecision = from.lfClipPrecision;
  to.lfQuality = from.lfQuality;
  to.lfPitchAndFamily = from.lfPitchAndFamily;
}

}  // namespace

LOGFONTW ToLogFontW(const LOGFONTA& font) {
  LOGFONTW out{};
  CopyFontFields(font, out);
  // A face name filling all 32 bytes has no terminator.
  std::u16string face = AnsiToWide(std::string_view(font.lfFaceName, strnlen(font.lfFaceName, LF_FACESIZE)));
  // The last unit stays free for the terminator, already there because out was zeroed.
  face.resize(std::min<size_t>(face.size(), LF_FACESIZE - 1));
  std::copy(face.begin(), face.end(), out.lfFaceName);
  return out;
}

LOGFONTA ToLogFontA(const LOGFONTW& font) {
  LOGFONTA out{};
  CopyFontFields(font, out);
  // Counted with a bound, since this name too may fill the array without a terminator.
  size_t n = 0;
  while (n < LF_FACESIZE && font.lfFaceName[n]) ++n;
  std::u16string face(font.lfFaceName, n);
  // The limit is 31 bytes in the ANSI code page, where a character may take more than one, so the
  // wide name is shortened before it is converted.
  TruncateToByteLength(face, GetACP(), LF_FACESIZE - 1);
  const std::string ansi = WideToAnsi(face);
  std::memcpy(out.lfFaceName, ansi.data(), std::min<size_t>(ansi.size(), LF_FACESIZE - 1));
  return out;
}

}  // namespace Qvpf
