// BSTR and VARIANT.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "win/com.h"

namespace {

// A BSTR points just past a 32-bit byte length and is followed by a
// two-byte NUL: [len][bytes...][0 0].
BSTR AllocBytes(const void* data, UINT bytes) {
  // The margin of 16 keeps the size below from wrapping where size_t is 32 bits wide: 4 + 2 + 1
  // extra bytes are added.
  if (bytes > std::numeric_limits<UINT>::max() - 16) return nullptr;
  // The last extra byte serves odd lengths. With 3 data bytes, bytes 3 to 5 are zeroed, so the
  // WCHAR at bytes 4 and 5 is a full terminator.
  auto* block = static_cast<uint8_t*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(WCHAR) + 1));
  if (!block) return nullptr;
  uint32_t len = bytes;
  std::memcpy(block, &len, sizeof len);
  uint8_t* text = block + sizeof(uint32_t);
  if (data)
    std::memcpy(text, data, bytes);
  else
    std::memset(text, 0, bytes);
  // Odd byte lengths still end in a whole WCHAR NUL.
  std::memset(text + bytes, 0, sizeof(WCHAR) + 1);
  return reinterpret_cast<BSTR>(text);
}

uint8_t* BlockOf(BSTR b) { return reinterpret_cast<uint8_t*>(b) - sizeof(uint32_t); }

bool Known(VARTYPE vt) {
  // The mask drops the flag bits, so a by-reference VT_I4 is judged as VT_I4; VT_ARRAY is then
  // refused separately.
  switch (vt & VT_TYPEMASK) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN: case VT_DECIMAL: case VT_I1:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
      return !(vt & VT_ARRAY);  // no SAFEARRAYs in this platform
    // A VARIANT can hold another one only by reference.
    case VT_VARIANT:
      return (vt & VT_BYREF) && !(vt & VT_ARRAY);
    default:
      return false;
  }
}

}  // namespace

extern "C" BSTR SysAllocStringLen(const OLECHAR* text, UINT chars) {
  // Checked before multiplying, because the byte count could wrap to a small size: 0x80000001
  // characters would become 2 bytes.
  if (chars > (std::numeric_limits<UINT>::max() - 16) / sizeof(WCHAR)) return nullptr;
  return AllocBytes(text, chars * sizeof(WCHAR));
}

extern "C" BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  size_t n = 0;
  while (text[n]) ++n;
  if (n > std::numeric_limits<UINT>::max() / sizeof(WCHAR)) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(n));
}

extern "C" BSTR SysAllocStringByteLen(LPCSTR data, UINT bytes) { return AllocBytes(data, bytes); }

extern "C" void SysFreeString(BSTR b) {
  if (b) std::free(BlockOf(b));
}

extern "C" UINT SysStringByteLen(BSTR b) {
  if (!b) return 0;
  uint32_t len;
  // The length is read from the prefix, so inner NULs do not matter. b must come from one of the
  // allocators above.
  std::memcpy(&len, BlockOf(b), sizeof len);
  return len;
}

extern "C" UINT SysStringLen(BSTR b) { return SysStringByteLen(b) / sizeof(WCHAR); }

extern "C" INT SysReAllocStringLen(BSTR* b, const OLECHAR* text, UINT chars) {
  if (!b) return FALSE;
  // The new text may lie inside the old string: copy before freeing.
  BSTR fresh = SysAllocStringLen(text, chars);
  // On failure *b still holds the old string.
  if (!fresh) return FALSE;
  SysFreeString(*b);
  *b = fresh;
  return TRUE;
}

extern "C" INT SysReAllocString(BSTR* b, const OLECHAR* text) {
  if (!b) return FALSE;
  // Null text is a valid request to drop the string, and counts as success.
  if (!text) {
    SysFreeString(*b);
    *b = nullptr;
    return TRUE;
  }
  size_t n = 0;
  while (text[n]) ++n;
  if (n > std::numeric_limits<UINT>::max() / sizeof(WCHAR)) return FALSE;
  return SysReAllocStringLen(b, text, static_cast<UINT>(n));
}

extern "C" void VariantInit(VARIANTARG* v) {
  if (!v) return;
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
}

extern "C" HRESULT VariantClear(VARIANTARG* v) {
  if (!v) return E_INVALIDARG;
  // An unknown type is left untouched, since there is no telling what it owns.
  if (!Known(v->vt)) return DISP_E_BADVARTYPE;
  // By-reference values belong to someone else, so just the tag is reset.
  if (!(v->vt & VT_BYREF)) {
    switch (v->vt) {
      case VT_BSTR:
        SysFreeString(v->bstrVal);
        break;
      case VT_UNKNOWN:
      case VT_DISPATCH:
        if (v->punkVal) v->punkVal->Release();
        break;
      default:
        break;
    }
  }
  v->vt = VT_EMPTY;
  return S_OK;
}

extern "C" HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  // Tested before dest is cleared, so an unusable source costs dest nothing.
  if (!Known(src->vt)) return DISP_E_BADVARTYPE;
  // dest must already be a valid variant, since what it holds is released according to its tag.
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) return hr;
  VARIANT copy;
  // Built aside: if the string copy fails, dest is left VT_EMPTY rather than sharing src's BSTR.
  std::memcpy(&copy, src, sizeof copy);
  if (!(src->vt & VT_BYREF)) {
    if (src->vt == VT_BSTR && src->bstrVal) {
      // Byte-exact: keeps embedded NULs and odd lengths.
      copy.bstrVal =
          SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src->bstrVal), SysStringByteLen(src->bstrVal));
      if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal) {
      src->punkVal->AddRef();
    }
  }
  std::memcpy(dest, &copy, sizeof copy);
  return S_OK;
}
