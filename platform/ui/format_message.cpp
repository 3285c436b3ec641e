// FormatMessageW/A: inserts %1..%99 with printf-style !spec!, the escapes
// %0 %n %r %t %%, line width control, the system message table, and
// LocalAlloc'ed results.
//
// Arguments are read only as far as the message needs them: %k reads slot k
// (and, from a va_list, the slots before it). Each slot is pointer-sized as on
// Windows; the supported conversions (s S c C d i u x X o with h/l/w/I/I32)
// all take one slot. Not supported, failing with ERROR_INVALID_PARAMETER:
// '*' widths, I64/ll and floating point. Widths and precisions above 4096 are
// refused rather than padded.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "stand/script.h"
#include "win/codepage.h"
#include "win/kernel.h"
#include "win/ui.h"

namespace {

constexpr DWORD kSourceFlags = FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM;
// Limits width and precision alike; Render also sizes its number buffer from it.
constexpr unsigned kMaxPad = 4096;
constexpr DWORD kResourceTypeNotFound = 1813;  // ERROR_RESOURCE_TYPE_NOT_FOUND

// Where the inserts come from.
class Inserts {
 public:
  Inserts(const DWORD_PTR* array, size_t count) : array_(array), count_(count) {}
  explicit Inserts(va_list* va) : va_(va) {}
  // A copy would share the opened va_list and end it twice.
  Inserts(const Inserts&) = delete;
  ~Inserts() {
    if (vaOpen_) va_end(copy_);
  }

  // Slot `index` (1-based); false if there is no such argument to read.
  bool Get(unsigned index, uintptr_t* value) {
    if (array_) {
      // Indexes start at 1, so index == count_ is still valid. Expand does not pass 0, since the
      // first digit after % must be 1 to 9, and the index - 1 below relies on that.
      if (index > count_) return false;
      *value = array_[index - 1];
      return true;
    }
    // With neither an array nor a va_list there is nothing to read. A message without inserts
    // still succeeds, because Get is then not called.
    if (!va_) return false;
    if (!vaOpen_) {
      // Works on a copy, so the caller's list is not advanced, and opens it only when the first
      // insert is wanted.
      va_copy(copy_, *va_);
      vaOpen_ = true;
    }
    while (loaded_.size() < index) loaded_.push_back(va_arg(copy_, uintptr_t));
    *value = loaded_[index - 1];
    return true;
  }

 private:
  const DWORD_PTR* array_ = nullptr;
  // Number of readable slots in array_. FormatMessageW and FormatMessageA cannot know it and pass
  // SIZE_MAX; FormatMessageSafeW passes the real count.
  size_t count_ = 0;
  va_list* va_ = nullptr;
  va_list copy_;
  bool vaOpen_ = false;
  // Slots already taken from copy_. A va_list only moves forward, so %2 followed by %1 is answered
  // from here.
  std::vector<uintptr_t> loaded_;
};

// Converts in two calls, the first to learn the length. The byte count is explicit, so no
// terminating null gets into the result. Empty input and a failed conversion both give an empty
// string.
std::u16string FromAcp(const char* text, size_t bytes) {
  if (!bytes) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(bytes), nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(bytes), out.data(), n);
  return out;
}

// The way back for the narrow API, with the same two calls; characters outside the code page get
// its default replacement.
std::string ToAcp(const std::u16string& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Returns a literal that nobody frees, or null for an id not in the table. The texts end in CR LF,
// which Expand turns into one blank when a width is set.
const char16_t* SystemText(DWORD id) {
  // Reduces such a value to its Win32 code: 0x80070005 becomes 5. The HRESULTs listed at the end
  // of the table have other upper halves and pass unchanged.
  if ((id & 0xFFFF0000u) == 0x80070000u) id &= 0xFFFF;  // HRESULT_FROM_WIN32
  switch (id) {
    case 0: return u"The operation completed successfully.\r\n";
    case 1: return u"Incorrect function.\r\n";
    case 2: return u"The system cannot find the file specified.\r\n";
    case 3: return u"The system cannot find the path specified.\r\n";
    case 4: return u"The system cannot open the file.\r\n";
    case 5: return u"Access is denied.\r\n";
    case 6: return u"The handle is invalid.\r\n";
    case 8: return u"Not enough memory resources are available to process this command.\r\n";
    case 13: return u"The data is invalid.\r\n";
    case 14: return u"Not enough memory resources are available to complete this operation.\r\n";
    case 18: return u"There are no more files.\r\n";
    case 31: return u"A device attached to the system is not functioning.\r\n";
    case 32: return u"The process cannot access the file because it is being used by another process.\r\n";
    case 50: return u"The request is not supported.\r\n";
    case 53: return u"The network path was not found.\r\n";
    case 63: return u"Your file waiting to be printed was deleted.\r\n";
    case 80: return u"The file exists.\r\n";
    case 86: return u"The specified network password is not correct.\r\n";
    case 87: return u"The parameter is incorrect.\r\n";
    case 111: return u"The file name is too long.\r\n";
    case 112: return u"There is not enough space on the disk.\r\n";
    case 120: return u"This function is not supported on this system.\r\n";
    case 122: return u"The data area passed to a system call is too small.\r\n";
    case 123: return u"The filename, directory name, or volume label syntax is incorrect.\r\n";
    case 126: return u"The specified module could not be found.\r\n";
    case 127: return u"The specified procedure could not be found.\r\n";
    case 170: return u"The requested resource is in use.\r\n";
    case 183: return u"Cannot create a file when that file already exists.\r\n";
    case 232: return u"The pipe is being closed.\r\n";
    case 234: return u"More data is available.\r\n";
    case 258: return u"The wait operation timed out.\r\n";
    case 259: return u"No more data is available.\r\n";
    case 998: return u"Invalid access to memory location.\r\n";
    case 1009: return u"The configuration registry database is corrupt.\r\n";
    case 1016:
      return u"An I/O operation initiated by the registry failed unrecoverably. The registry could not read in,"
             u" or write out, or flush, one of the files that contain the system's image of the registry.\r\n";
    case 1150: return u"The specified program requires a newer version of Windows.\r\n";
    case 1167: return u"The device is not connected.\r\n";
    case 1168: return u"Element not found.\r\n";
    case 1223: return u"The operation was canceled by the user.\r\n";
    case 1460: return u"This operation returned because the timeout period expired.\r\n";
    case 1797: return u"The printer driver is unknown.\r\n";
    case 1801: return u"The printer name is invalid.\r\n";
    case 1805: return u"The environment specified is invalid.\r\n";
    case 3001: return u"The specified printer driver is currently in use.\r\n";
    case 3012: return u"No printers were found.\r\n";
    case 0x80004001u: return u"Not implemented\r\n";
    case 0x80004002u: return u"No such interface supported\r\n";
    case 0x80004003u: return u"Invalid pointer\r\n";
    case 0x80004004u: return u"Operation aborted\r\n";
    case 0x80004005u: return u"Unspecified error\r\n";
    case 0x8000FFFFu: return u"Catastrophic failure\r\n";
    case 0x80040154u: return u"Class not registered\r\n";
    default: return nullptr;
  }
}

bool KnownLanguage(DWORD lang) {
  // The low ten bits hold the primary language, so any English sublanguage passes: 0x0409 gives
  // 0x09, while 0x0411 gives 0x11 and is refused.
  DWORD primary = lang & 0x3FF;
  return primary == 0x00 || primary == 0x09;  // neutral or English
}

// The message definition text, or false with *error.
bool MessageText(DWORD flags, LPCVOID source, DWORD id, DWORD lang, bool narrow, std::u16string* text, DWORD* error) {
  DWORD from = flags & kSourceFlags;
  if (from & FORMAT_MESSAGE_FROM_STRING) {
    // A string source must stand alone; combining it with the module or system flag is refused.
    if (from != FORMAT_MESSAGE_FROM_STRING || !source) {
      *error = ERROR_INVALID_PARAMETER;
      return false;
    }
    // The definition has the character width of the API that was called, and is turned into UTF-16
    // here so that Expand handles one form only.
    if (narrow) {
      const char* s = static_cast<const char*>(source);
      *text = FromAcp(s, std::strlen(s));
    } else {
      const char16_t* s = static_cast<const char16_t*>(source);
      size_t n = 0;
      while (s[n]) ++n;
      text->assign(s, n);
    }
    return true;
  }
  if (!from) {
    *error = ERROR_INVALID_PARAMETER;
    return false;
  }
  // Message tables of modules are not built yet: a module has none.
  if (!(from & FORMAT_MESSAGE_FROM_SYSTEM)) {
    *error = kResourceTypeNotFound;
    return false;
  }
  // Module and system flags together also get here and are answered from the system table alone.
  // The language is tested before the id, so a wrong language is reported even for an unknown id.
  if (!KnownLanguage(lang)) {
    *error = ERROR_RESOURCE_LANG_NOT_FOUND;
    return false;
  }
  const char16_t* t = SystemText(id);
  if (!t) {
    *error = ERROR_MR_MID_NOT_FOUND;
    return false;
  }
  *text = t;
  return true;
}

// Reads digits from *i and leaves *i on the first character that is not one. No digits is valid
// and gives 0. The limit is tested after each digit, so the value cannot overflow however many
// follow.
bool ReadNumber(std::u16string_view spec, size_t* i, unsigned* value) {
  *value = 0;
  while (*i < spec.size() && spec[*i] >= u'0' && spec[*i] <= u'9') {
    *value = *value * 10 + (spec[*i] - u'0');
    if (*value > kMaxPad) return false;
    ++*i;
  }
  return true;
}

// Fills with blanks up to width and does not shorten longer text. "first" with width 8 gets three
// blanks, on the right if left is set.
void Pad(std::u16string* out, const std::u16string& text, unsigned width, bool left) {
  size_t fill = width > text.size() ? width - text.size() : 0;
  if (!left) out->append(fill, u' ');
  *out += text;
  if (left) out->append(fill, u' ');
}

// Renders insert `index` with a printf-style spec ("s", "-8d", "ls", ...).
bool Render(unsigned index, std::u16string_view spec, bool narrowApi, Inserts& inserts, std::u16string* out) {
  size_t i = 0;
  std::string flags;
  // A leading 0 is taken here as a flag, so "08X" becomes flag 0, width 8 and conversion X.
  while (i < spec.size() && std::u16string_view(u"-+ #0").find(spec[i]) != std::u16string_view::npos)
    flags += static_cast<char>(spec[i++]);
  unsigned width = 0, precision = 0;
  bool hasPrecision = false;
  if (!ReadNumber(spec, &i, &width)) return false;
  if (i < spec.size() && spec[i] == u'.') {
    ++i;
    hasPrecision = true;
    if (!ReadNumber(spec, &i, &precision)) return false;
  }
  char size = 0;  // 'h' narrow/short, 'l' wide/long, 'I' pointer-sized
  std::u16string_view rest = spec.substr(i);
  // Must be tested before the single letter I, or "I32d" would leave "32d" and be refused below.
  if (rest.substr(0, 3) == u"I32") {
    size = 'l';
    rest.remove_prefix(3);
  } else if (!rest.empty() && (rest[0] == u'h' || rest[0] == u'l' || rest[0] == u'w' || rest[0] == u'I')) {
    size = rest[0] == u'w' ? 'l' : static_cast<char>(rest[0]);
    rest.remove_prefix(1);
  }
  // Exactly one character, the conversion, may remain. This is where "*s", "I64d", "lld" and an
  // empty spec fail.
  if (rest.size() != 1) return false;
  char16_t conv = rest[0];
  uintptr_t slot;
  if (!inserts.Get(index, &slot)) return false;
  bool left = flags.find('-') != std::string::npos;

  switch (conv) {
    case u'd':
    case u'i':
    case u'u':
    case u'x':
    case u'X':
    case u'o': {
      bool isSigned = conv == u'd' || conv == u'i';
      // The slot is cut to the requested size before it is widened, so unused upper bits do not
      // show. A slot holding -42 prints as -42 with d and as 4294967254 with u.
      long long sv = size == 'I' ? static_cast<long long>(static_cast<intptr_t>(slot))
                     : size == 'h' ? static_cast<int16_t>(slot)
                                   : static_cast<int32_t>(slot);
      unsigned long long uv = size == 'I' ? static_cast<unsigned long long>(slot)
                              : size == 'h' ? static_cast<uint16_t>(slot)
                                            : static_cast<uint32_t>(slot);
      // Flags and digits are checked above, so this format is ours.
      std::string f = "%" + flags + (width ? std::to_string(width) : "") +
                      (hasPrecision ? "." + std::to_string(precision) : "") + "ll" + static_cast<char>(conv);
      // Width and precision are at most kMaxPad each, which leaves ample room for sign, prefix and
      // terminator.
      std::vector<char> buf(2 * kMaxPad + 64);
      int n = isSigned ? std::snprintf(buf.data(), buf.size(), f.c_str(), sv)
                       : std::snprintf(buf.data(), buf.size(), f.c_str(), uv);
      if (n < 0) return false;
      for (int k = 0; k < n && k < static_cast<int>(buf.size()) - 1; ++k) *out += static_cast<char16_t>(buf[k]);
      return true;
    }
    case u'c':
    case u'C': {
      // Without a size letter, c has the width of the API and C the opposite one: for
      // FormatMessageW c is wide and C narrow, for FormatMessageA the reverse. The letters h, l
      // and w override this.
      bool wide = size == 'l' || (size != 'h' && ((conv == u'c') != narrowApi));
      std::u16string ch;
      if (wide) {
        ch = static_cast<char16_t>(slot);
      } else {
        char b = static_cast<char>(slot);
        ch = FromAcp(&b, 1);
      }
      Pad(out, ch, width, left);
      return true;
    }
    case u's':
    case u'S': {
      // The same rule as for c and C. A wrong choice here would read the caller's string with the
      // wrong character size.
      bool wide = size == 'l' || (size != 'h' && ((conv == u's') != narrowApi));
      const void* p = reinterpret_cast<const void*>(slot);
      std::u16string text;
      // The precision limits the characters taken from the string; without one there is no limit.
      size_t limit = hasPrecision ? precision : SIZE_MAX;
      // A null pointer prints as text, and precision and width still apply to it.
      if (!p) {
        text = u"(null)";
      } else if (wide) {
        const char16_t* s = static_cast<const char16_t*>(p);
        // The limit is tested before the character is read, so a wide string with a precision need
        // not be terminated within that length.
        size_t n = 0;
        while (n < limit && s[n]) ++n;
        text.assign(s, n);
      } else {
        const char* s = static_cast<const char*>(p);
        // Precision counts characters, but a double-byte code page may need two bytes for one. A
        // precision of 3 therefore looks at up to 6 bytes, and the converted text is cut back to 3
        // below.
        size_t n = hasPrecision ? strnlen(s, 2 * static_cast<size_t>(precision)) : std::strlen(s);
        text = FromAcp(s, n);
      }
      if (text.size() > limit) text.resize(limit);
      Pad(out, text, width, left);
      return true;
    }
    default:
      return false;
  }
}

// Breaks lines longer than `width` at their last blank, or hard at `width`.
std::u16string Wrap(const std::u16string& text, size_t width) {
  std::u16string out;
  size_t start = 0;
  // The <= lets text that ends in CR LF run once more with an empty last line, which ends the
  // loop.
  while (start <= text.size()) {
    size_t end = text.find(u"\r\n", start);
    std::u16string line = text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    // Needs a width above 0; with 0 nothing would be removed and the loop would not end. Expand
    // calls Wrap only with a nonzero width.
    while (line.size() > width) {
      // The search starts at index width, so a blank right after a line of full length counts. At
      // width 20, "one two three four five six" breaks at the blank at index 18.
      size_t cut = line.rfind(u' ', width);
      // A blank at index 0 would give an empty line, so the text is cut hard in that case too.
      if (cut == std::u16string::npos || cut == 0) {
        out += line.substr(0, width);
        line.erase(0, width);
      } else {
        out += line.substr(0, cut);
        // The blank at the break is dropped, not carried to the next line.
        line.erase(0, cut + 1);
      }
      out += u"\r\n";
    }
    out += line;
    if (end == std::u16string::npos) break;
    out += u"\r\n";
    start = end + 2;
  }
  return out;
}

// Walks the definition once and appends to *out. Inserted text is not scanned again, so a % inside
// an argument stays as it is. On false *out may hold part of the text, which Format discards.
bool Expand(std::u16string_view msg, DWORD flags, bool narrowApi, Inserts& inserts, std::u16string* out) {
  // 0 keeps the definition's line breaks. The full mask turns them into blanks without wrapping,
  // and any value between does the same and then wraps at that many characters.
  const DWORD width = flags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
  const bool ignoreInserts = flags & FORMAT_MESSAGE_IGNORE_INSERTS;
  for (size_t i = 0; i < msg.size(); ++i) {
    char16_t c = msg[i];
    if (c != u'%') {
      if (width && (c == u'\r' || c == u'\n')) {
        // With a width, the definition's own line breaks become blanks.
        if (c == u'\r' && i + 1 < msg.size() && msg[i + 1] == u'\n') ++i;
        *out += u' ';
      } else {
        *out += c;
      }
      continue;
    }
    // A lone % at the very end is dropped.
    if (++i == msg.size()) break;
    char16_t d = msg[i];
    if (d >= u'1' && d <= u'9') {
      unsigned index = d - u'0';
      size_t j = i + 1;
      // At most two digits belong to the index: "%123" is insert 12 followed by the character 3.
      if (j < msg.size() && msg[j] >= u'0' && msg[j] <= u'9') index = index * 10 + (msg[j++] - u'0');
      // Copies only the % and the digits. A following !spec! then goes through the loop as
      // ordinary text, so "%1!d!" comes out unchanged.
      if (ignoreInserts) {
        *out += u'%';
        *out += msg.substr(i, j - i);
        i = j - 1;
        continue;
      }
      std::u16string_view spec = u"s";
      if (j < msg.size() && msg[j] == u'!') {
        size_t close = msg.find(u'!', j + 1);
        // A spec without its closing ! fails the whole call.
        if (close == std::u16string_view::npos) return false;
        spec = msg.substr(j + 1, close - j - 1);
        j = close + 1;
      }
      if (!Render(index, spec, narrowApi, inserts, out)) return false;
      // Points at the last character used, since the loop adds one.
      i = j - 1;
      continue;
    }
    switch (d) {
      case u'0':
        // Ends the message at once, so a faulty insert after it does not fail the call.
        return true;
      // Added even when a width is set; Wrap treats it as a line end and starts counting anew.
      case u'n':
        *out += u"\r\n";
        break;
      case u'r':
        *out += u'\r';
        break;
      case u't':
        *out += u'\t';
        break;
      // Other characters stand for themselves, so "%." gives "." and "%%" gives "%". When inserts
      // are ignored the % is kept as well, so "%%" stays "%%".
      default:
        if (ignoreInserts) *out += u'%';
        *out += d;
        break;
    }
  }
  if (width && width != FORMAT_MESSAGE_MAX_WIDTH_MASK) *out = Wrap(*out, width);
  return true;
}

// Hands over the finished text and returns its length without the terminating null, or 0 with the
// last error set. A buffer that is too small is left unwritten.
template <class Char>
DWORD Deliver(DWORD flags, const std::basic_string<Char>& text, Char* buffer, DWORD size) {
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // With this flag the caller passes the address of a pointer, cast to the buffer type.
    Char** target = reinterpret_cast<Char**>(buffer);
    if (!target) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    *target = nullptr;
    // Windows caps message buffers at 64 KB.
    if (size > 0x10000 / sizeof(Char) || text.size() >= 0x10000 / sizeof(Char)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // Here size is a minimum for the allocation, not a limit. The caller owns the block and
    // releases it with LocalFree.
    size_t chars = std::max<size_t>(size, text.size() + 1);
    auto* p = static_cast<Char*>(LocalAlloc(LMEM_FIXED, chars * sizeof(Char)));
    if (!p) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(Char));
    *target = p;
    return static_cast<DWORD>(text.size());
  }
  if (!buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The terminating null needs room too: "abc" fits a buffer of 4, "abcd" does not.
  if (text.size() + 1 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(Char));
  return static_cast<DWORD>(text.size());
}

template <class Char>
DWORD Format(DWORD flags, LPCVOID source, DWORD id, DWORD lang, Char* buffer, DWORD size, Inserts& inserts) {
  constexpr bool narrow = sizeof(Char) == 1;
  // Cleared before anything can fail, so the caller finds null rather than an old pointer after an
  // error.
  if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) && buffer) *reinterpret_cast<Char**>(buffer) = nullptr;
  std::u16string msg, out;
  DWORD error = 0;
  if (!MessageText(flags, source, id, lang, narrow, &msg, &error)) {
    SetLastError(error);
    return 0;
  }
  if (!Expand(msg, flags, narrow, inserts, &out)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // All work up to here is in UTF-16. The narrow form converts first, so that Deliver measures the
  // text in bytes.
  if constexpr (narrow)
    return Deliver<char>(flags, ToAcp(out), buffer, size);
  else
    return Deliver<char16_t>(flags, out, buffer, size);
}

// Chooses how args is read: with the array flag it is really a pointer to an array of slots,
// otherwise a va_list. Null is accepted either way and fails only when an insert is needed.
template <class Char>
DWORD FormatApi(DWORD flags, LPCVOID source, DWORD id, DWORD lang, Char* buffer, DWORD size, va_list* args) {
  if (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) {
    // The array's length is the caller's promise, as on Windows.
    Inserts inserts(reinterpret_cast<const DWORD_PTR*>(args), args ? SIZE_MAX : 0);
    return Format(flags, source, id, lang, buffer, size, inserts);
  }
  Inserts inserts(args);
  return Format(flags, source, id, lang, buffer, size, inserts);
}

}  // namespace

extern "C" DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD id, DWORD lang, LPWSTR buffer, DWORD size,
                                va_list* args) {
  return FormatApi<char16_t>(flags, source, id, lang, buffer, size, args);
}

extern "C" DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD id, DWORD lang, LPSTR buffer, DWORD size,
                                va_list* args) {
  return FormatApi<char>(flags, source, id, lang, buffer, size, args);
}

namespace Stand {

// Takes the array with its length, so an insert beyond count fails with ERROR_INVALID_PARAMETER
// instead of reading past the end. Null args count as no slots.
DWORD FormatMessageSafeW(DWORD flags, LPCVOID source, DWORD id, DWORD lang, LPWSTR buffer, DWORD size,
                         const DWORD_PTR* args, size_t count) {
  Inserts inserts(args, args ? count : 0);
  return Format<char16_t>(flags | FORMAT_MESSAGE_ARGUMENT_ARRAY, source, id, lang, buffer, size, inserts);
}

}  // namespace Stand
