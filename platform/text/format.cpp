// The formatting engine: one core over the character type, fed by either a
// va_list or an argument vector (FormatSafe*), behind the narrow and UTF-16
// entry points of the CRT, user32 and strsafe.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "stand/machine.h"
#include "text_internal.h"
#include "win/text.h"

namespace {

// Crt takes '*' widths and precisions and floating conversions; Wsprintf leaves both as plain text
// and uses no argument for them.
enum class Mode { Crt, Wsprintf };

// As a length it stands for text ending in a NUL that still has to be scanned; String() also uses
// it as the limit when no precision is given.
constexpr size_t kUnknownLen = SIZE_MAX;
constexpr size_t kMaxCount = SIZE_MAX / 4;   // the count saturates here
constexpr size_t kMaxStringOut = 1u << 22;   // FormatSafe* results are cut here
constexpr int kMaxFloatPrecision = 512;      // beyond this digits are noise
constexpr int kPtrBits = sizeof(void*) * 8;

// At most one pointer is set, and Engine::String goes by that rather than by the width it asked
// for. Both null means a null string argument.
struct StrArg {
  const char* n = nullptr;
  const char16_t* w = nullptr;
  size_t len = kUnknownLen;
};

// Hands out arguments strictly in order, one per call, so the engine has to ask in the order the
// format names them: width, precision, then value.
class ArgSource {
 public:
  virtual ~ArgSource() = default;
  // An integer (or pointer) of 32 or 64 bits; false when there is none.
  virtual bool Int(bool bits64, uint64_t& v) = 0;
  virtual bool Double(double& v) = 0;
  virtual bool String(bool wide, StrArg& s) = 0;
};

class VaSource : public ArgSource {
 public:
  // Works on its own copy, ended in the destructor, so the caller's list is not advanced by the
  // formatting.
  explicit VaSource(va_list ap) { va_copy(ap_, ap); }
  ~VaSource() override { va_end(ap_); }
  bool Int(bool bits64, uint64_t& v) override {
    // 32-bit values arrive zero-extended; FormatInt works out the sign from the conversion's own
    // bit count. Reading the wrong size here would put later arguments out of step.
    v = bits64 ? va_arg(ap_, unsigned long long) : va_arg(ap_, unsigned int);
    return true;
  }
  bool Double(double& v) override {
    v = va_arg(ap_, double);
    return true;
  }
  bool String(bool wide, StrArg& s) override {
    // A single pointer is taken whichever width is asked for; the length stays kUnknownLen, so
    // String() scans for the end.
    const void* p = va_arg(ap_, const void*);
    if (wide)
      s.w = static_cast<const char16_t*>(p);
    else
      s.n = static_cast<const char*>(p);
    return true;
  }

 private:
  va_list ap_;
};

// Checks the kind of each argument before use. Running out returns false without moving on, while
// a wrong kind returns false and moves past it.
class VectorSource : public ArgSource {
 public:
  // Holds a reference, so the vector must outlive this object; Safe() keeps both within one call.
  explicit VectorSource(const std::vector<Stand::FormatArg>& args) : args_(args) {}
  // The requested size is ignored: the full 64 bits are returned and FormatInt cuts them, so -1
  // under %lu still prints 4294967295.
  bool Int(bool, uint64_t& v) override {
    const Stand::FormatArg* a = Peek();
    if (!a) return false;
    using K = Stand::FormatArg::Kind;
    if (a->kind == K::Int || a->kind == K::Pointer) {
      v = static_cast<uint64_t>(a->i);
    } else if (a->kind == K::Double) {
      double d = a->d;
      // Casting a NaN or an out-of-range double to an integer is undefined, so NaN gives 0 and
      // large values are clamped. The 9.2e18 bound lies a little inside 2^63 (about 9.223e18).
      v = !(d == d) ? 0 : d >= 9.2e18 ? INT64_MAX : d <= -9.2e18 ? static_cast<uint64_t>(INT64_MIN)
                                                                 : static_cast<uint64_t>(static_cast<int64_t>(d));
    } else {
      return Mismatch();
    }
    ++next_;
    return true;
  }
  bool Double(double& v) override {
    const Stand::FormatArg* a = Peek();
    using K = Stand::FormatArg::Kind;
    if (!a) return false;
    if (a->kind != K::Double && a->kind != K::Int) return Mismatch();
    v = a->kind == K::Double ? a->d : static_cast<double>(a->i);
    ++next_;
    return true;
  }
  // The requested width is ignored: the kind of the stored text decides which pointer is set, and
  // the engine converts if needed. With the length known, embedded NULs are kept.
  bool String(bool, StrArg& s) override {
    const Stand::FormatArg* a = Peek();
    using K = Stand::FormatArg::Kind;
    if (!a) return false;
    if (a->kind != K::Str && a->kind != K::WStr) return Mismatch();
    // A null argument leaves both pointers unset but still counts as found, so it prints as
    // "(null)" and not as a missing argument.
    if (!a->null) {
      if (a->kind == K::Str) {
        s.n = a->s.data();
        s.len = a->s.size();
      } else {
        s.w = a->w.data();
        s.len = a->w.size();
      }
    }
    ++next_;
    return true;
  }

 private:
  // An argument of the wrong kind is used up, so that the later ones stay
  // with their conversions.
  bool Mismatch() {
    ++next_;
    return false;
  }
  const Stand::FormatArg* Peek() const { return next_ < args_.size() ? &args_[next_] : nullptr; }
  const std::vector<Stand::FormatArg>& args_;
  size_t next_ = 0;
};

// Output into a caller buffer (stores at most `cap` units) or a string; it
// always counts the full length.
template <class Ch>
class Out {
 public:
  // A null buffer gets a capacity of 0, which turns the whole run into a pure length count.
  Out(Ch* buf, size_t cap) : buf_(buf), cap_(buf ? cap : 0) {}
  explicit Out(std::basic_string<Ch>* str) : str_(str) {}
  size_t len() const { return len_; }

  // Stores only what fits but advances by the full n. With cap 3 and length 2, filling 5 units
  // stores one and moves the length to 7.
  void Fill(Ch c, size_t n) {
    size_t room = Room();
    size_t k = n < room ? n : room;
    if (str_)
      str_->append(k, c);
    else
      for (size_t i = 0; i < k; ++i) buf_[len_ + i] = c;
    Advance(n);
  }
  void Append(const Ch* s, size_t n) {
    size_t room = Room();
    size_t k = n < room ? n : room;
    if (str_)
      str_->append(s, k);
    else if (k)
      std::memcpy(buf_ + len_, s, k * sizeof(Ch));
    Advance(n);
  }
  void Put(Ch c) { Fill(c, 1); }

 private:
  // Once the length has passed the limit this stays 0, so a short piece after a cut one is not
  // stored behind a gap.
  size_t Room() const {
    if (str_) return len_ < kMaxStringOut ? kMaxStringOut - len_ : 0;
    return len_ < cap_ ? cap_ - len_ : 0;
  }
  // The test subtracts instead of adding so that it cannot wrap; this relies on len_ never
  // exceeding kMaxCount, which the saturation itself ensures.
  void Advance(size_t n) { len_ = n > kMaxCount - len_ ? kMaxCount : len_ + n; }

  Ch* buf_ = nullptr;
  size_t cap_ = 0;
  std::basic_string<Ch>* str_ = nullptr;
  size_t len_ = 0;
};

enum class Size { None, HH, H, L, LL, I32, I64, IPtr, BigL, W };

// A prec of -1 means none was given, which differs from 0: the value 0 prints as "0" without a
// precision and as nothing under "%.0d".
struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  size_t width = 0;
  int prec = -1;
  Size size = Size::None;
};

// Copies each char to one unit without any code page, so it suits ASCII text only.
template <class Ch>
std::basic_string<Ch> FromAscii(std::string_view s) {
  return std::basic_string<Ch>(s.begin(), s.end());
}

// Narrow text cut to at most `max` bytes without splitting a DBCS pair.
void CutNarrow(std::string& s, size_t max) {
  if (s.size() <= max) return;
  size_t i = 0;
  while (i < max) {
    // A lead byte counts as two only if a byte follows it. With max 3 and two double-byte
    // characters, i reaches 2, the next step would reach 4, and the text is cut to 2 bytes.
    size_t step = qvtext::IsAcpLeadByte(static_cast<BYTE>(s[i])) && i + 1 < s.size() ? 2 : 1;
    if (i + step > max) break;
    i += step;
  }
  s.resize(i);
}

// Run() splits the format into literal text and conversions; Conversion() parses one and passes it
// to a formatter, which pulls its value from args_ and writes to out_. A conversion that fails
// before writing anything returns false and is copied as text. complete_ drops to false as soon as
// an argument is missing or of the wrong kind, and stays so.
template <class Ch>
class Engine {
 public:
  Engine(Out<Ch>& out, ArgSource& args, Mode mode) : out_(out), args_(args), mode_(mode) {}
  bool complete() const { return complete_; }

  void Run(const Ch* f, size_t n) {
    size_t i = 0;
    while (i < n) {
      if (f[i] != '%') {
        size_t j = i;
        while (j < n && f[j] != '%') ++j;
        out_.Append(f + i, j - i);
        i = j;
        continue;
      }
      // Remembers where the '%' stood, so that a rejected conversion can be copied from there up
      // to wherever parsing stopped.
      size_t start = i++;
      if (i < n && f[i] == '%') {
        out_.Put('%');
        ++i;
        continue;
      }
      if (!Conversion(f, n, i)) {
        out_.Append(f + start, i - start);  // copied as written
      }
    }
  }

 private:
  // Parses and formats one conversion from f[i] (after the '%'); advances i.
  // False when it is to be copied as text.
  bool Conversion(const Ch* f, size_t n, size_t& i) {
    Spec sp;
    // A failed '*' does not stop the parse: the rest is still read, so that the whole conversion,
    // type letter included, is copied as text.
    bool ok = true;
    for (; i < n; ++i) {
      Ch c = f[i];
      if (c == '-') sp.left = true;
      else if (c == '+') sp.plus = true;
      else if (c == ' ') sp.space = true;
      else if (c == '#') sp.alt = true;
      else if (c == '0') sp.zero = true;
      else break;
    }
    // Under Wsprintf a '*' falls through to Number(), which reads nothing, and is then taken as an
    // unknown type. "%*d" thus copies "%*", and the "d" follows as literal text.
    if (i < n && f[i] == '*' && mode_ == Mode::Crt) {
      ++i;
      uint64_t v = 0;
      if (args_.Int(false, v)) {
        int w = static_cast<int>(static_cast<uint32_t>(v));
        if (w < 0) {
          sp.left = true;
          // A negative width means left alignment with its magnitude: -4 with the value 7 gives
          // "7" and three spaces. INT_MIN is handled apart because negating it overflows an int.
          sp.width = w == INT_MIN ? static_cast<size_t>(INT_MAX) : static_cast<size_t>(-w);
        } else {
          sp.width = static_cast<size_t>(w);
        }
      } else {
        ok = false;
      }
    } else {
      sp.width = Number(f, n, i);
    }
    if (i < n && f[i] == '.') {
      ++i;
      if (i < n && f[i] == '*' && mode_ == Mode::Crt) {
        ++i;
        uint64_t v = 0;
        if (args_.Int(false, v)) {
          int p = static_cast<int>(static_cast<uint32_t>(v));
          // A negative precision from an argument counts as none at all, not as 0.
          sp.prec = p < 0 ? -1 : p;
        } else {
          ok = false;
        }
      } else {
        // A '.' without digits gives precision 0. The cast fits because Number() stops at INT_MAX.
        sp.prec = static_cast<int>(Number(f, n, i));
      }
    }
    ParseSize(f, n, i, sp);
    if (i >= n) return false;
    Ch type = f[i++];
    if (!ok) {
      complete_ = false;
      return false;
    }
    switch (type) {
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        return Integer(sp, static_cast<char>(type));
      case 'p': {
        uint64_t v;
        if (!args_.Int(kPtrBits == 64, v)) return Missing();
        // Only '-' and the width survive from the written spec. The precision forces every digit
        // of a pointer, so 0x1234 prints as 0000000000001234 in a 64-bit build and 00001234 in a
        // 32-bit one.
        Spec ps;
        ps.left = sp.left;
        ps.width = sp.width;
        ps.prec = kPtrBits / 4;
        FormatInt(v, kPtrBits, 'X', ps);
        return true;
      }
      case 'c':
      case 'C':
        return Char(sp, IsWide(type, sp));
      case 's':
      case 'S':
        return String(sp, IsWide(type, sp));
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        // Returns before any argument is taken, so the next conversion gets the one that would
        // have been used here.
        if (mode_ == Mode::Wsprintf) return false;
        return Float(sp, static_cast<char>(type));
      case 'n': {
        // Never written to (as the CRT with %n disabled); the pointer is
        // consumed so that later arguments stay in place.
        uint64_t v;
        if (!args_.Int(kPtrBits == 64, v)) return Missing();
        return true;
      }
      default:
        return false;
    }
  }

  // Records the gap for complete(); the false result makes Run() copy the conversion as written.
  bool Missing() {
    complete_ = false;
    return false;
  }

  static size_t Number(const Ch* f, size_t n, size_t& i) {
    size_t v = 0;
    // Digits past the limit are still consumed but the value sticks at INT_MAX. The last
    // multiplication can give at most 2147483649, which fits in 32 unsigned bits and is cut by the
    // return.
    for (; i < n && f[i] >= '0' && f[i] <= '9'; ++i) v = v > INT_MAX / 10 ? INT_MAX : v * 10 + (f[i] - '0');
    return v > INT_MAX ? INT_MAX : v;
  }

  // Steps i over a size prefix if there is one; otherwise i stays on the type letter and the size
  // stays None.
  static void ParseSize(const Ch* f, size_t n, size_t& i, Spec& sp) {
    if (i >= n) return;
    auto at = [&](size_t k, char c) { return i + k < n && f[i + k] == c; };
    switch (f[i]) {
      case 'h':
        sp.size = at(1, 'h') ? Size::HH : Size::H;
        i += sp.size == Size::HH ? 2 : 1;
        break;
      case 'l':
        sp.size = at(1, 'l') ? Size::LL : Size::L;
        i += sp.size == Size::LL ? 2 : 1;
        break;
      case 'L':
        sp.size = Size::BigL;
        ++i;
        break;
      case 'w':
        sp.size = Size::W;
        ++i;
        break;
      case 'z':
      case 't':
        sp.size = Size::IPtr;
        ++i;
        break;
      case 'j':
        sp.size = Size::I64;
        ++i;
        break;
      case 'I':
        if (at(1, '6') && at(2, '4')) {
          sp.size = Size::I64;
          i += 3;
        } else if (at(1, '3') && at(2, '2')) {
          sp.size = Size::I32;
          i += 3;
        } else {
          sp.size = Size::IPtr;
          ++i;
        }
        break;
      default:
        break;
    }
  }

  // %s/%c take the format's own width, %S/%C the other; h and l/w override.
  static bool IsWide(Ch type, const Spec& sp) {
    if (sp.size == Size::H) return false;
    if (sp.size == Size::L || sp.size == Size::W) return true;
    // In a narrow format 's' is own and Ch is not char16_t, so the result is narrow; 'S' makes
    // both sides false, hence equal, hence wide.
    bool own = type == 's' || type == 'c';
    return own == std::is_same_v<Ch, char16_t>;
  }

  // A single l falls to the default of 32 bits, since long is 32 bits on Windows whatever the
  // host's own long is.
  static int Bits(Size s) {
    switch (s) {
      case Size::HH: return 8;
      case Size::H: return 16;
      case Size::LL:
      case Size::I64:
      case Size::BigL: return 64;
      case Size::IPtr: return kPtrBits;
      default: return 32;
    }
  }

  bool Integer(const Spec& sp, char type) {
    int bits = Bits(sp.size);
    uint64_t v;
    // Sizes below 32 bits are read as 32, because C promotes char and short to int in a variable
    // argument list.
    if (!args_.Int(bits == 64, v)) return Missing();
    FormatInt(v, bits, type, sp);
    return true;
  }

  // Builds the parts in output order: left padding, sign or prefix, zeros, digits, right padding.
  // raw may carry bits above the size, which are masked off first.
  void FormatInt(uint64_t raw, int bits, char type, const Spec& sp) {
    bool isSigned = type == 'd' || type == 'i';
    if (bits < 64) raw &= (uint64_t{1} << bits) - 1;
    bool neg = false;
    uint64_t mag = raw;
    // %hd with 65535 keeps 16 bits, finds the top one set and takes 65536 - 65535 = 1, giving
    // "-1". At 64 bits the unsigned subtraction also handles INT64_MIN, whose magnitude has no
    // signed form.
    if (isSigned && (raw >> (bits - 1)) & 1) {
      neg = true;
      mag = bits < 64 ? ((uint64_t{1} << bits) - raw) : (0 - raw);
    }
    unsigned base = type == 'o' ? 8 : (type == 'x' || type == 'X') ? 16 : 10;
    const char* digitSet = type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    // Filled from the lowest digit up and printed backwards. The longest case, 64 bits in octal,
    // needs 22.
    char digits[64];
    size_t nd = 0;
    for (uint64_t m = mag; m; m /= base) digits[nd++] = digitSet[m % base];
    if (nd == 0 && sp.prec != 0) digits[nd++] = '0';
    size_t zeros = sp.prec > 0 && static_cast<size_t>(sp.prec) > nd ? sp.prec - nd : 0;
    // Octal '#' only guarantees a leading 0: 8 becomes "010", while a plain 0 gets no second one.
    // With "%#.0o" the value 0 has no digits, so this supplies the single "0".
    if (type == 'o' && sp.alt && zeros == 0 && (nd == 0 || digits[nd - 1] != '0')) zeros = 1;
    char prefix[3] = {};
    size_t np = 0;
    if (isSigned) {
      if (neg) prefix[np++] = '-';
      else if (sp.plus) prefix[np++] = '+';
      else if (sp.space) prefix[np++] = ' ';
    }
    // The value 0 gets no 0x, and the x follows the case of the conversion letter.
    if (base == 16 && sp.alt && mag) {
      prefix[np++] = '0';
      prefix[np++] = type;
    }
    size_t body = np + zeros + nd;
    // These zeros go between the sign and the digits: "%05d" of -42 has a body of 3, gains 2 zeros
    // and gives "-0042". A '-' flag or any precision turns this off.
    if (sp.zero && !sp.left && sp.prec < 0 && sp.width > body) {
      zeros += sp.width - body;
      body = sp.width;
    }
    size_t pad = sp.width > body ? sp.width - body : 0;
    if (!sp.left) out_.Fill(' ', pad);
    for (size_t k = 0; k < np; ++k) out_.Put(static_cast<Ch>(prefix[k]));
    out_.Fill('0', zeros);
    for (size_t k = nd; k > 0; --k) out_.Put(static_cast<Ch>(digits[k - 1]));
    if (sp.left) out_.Fill(' ', pad);
  }

  // Strings and characters are padded with zeros under '0', as the MSVC CRT
  // does.
  void Padded(const std::basic_string<Ch>& text, const Spec& sp) {
    // The width counts output units, so in narrow output a double-byte character takes up two of
    // them.
    size_t pad = sp.width > text.size() ? sp.width - text.size() : 0;
    if (!sp.left) out_.Fill(sp.zero ? '0' : ' ', pad);
    out_.Append(text.data(), text.size());
    if (sp.left) out_.Fill(' ', pad);
  }

  // The character arrives promoted to an int. One of the other width goes through the ANSI code
  // page and may become more than one byte in narrow output.
  bool Char(const Spec& sp, bool wide) {
    uint64_t v;
    if (!args_.Int(false, v)) return Missing();
    std::basic_string<Ch> text;
    if (wide) {
      char16_t c = static_cast<char16_t>(v);
      if constexpr (std::is_same_v<Ch, char16_t>)
        text.assign(1, c);
      else
        text = qvtext::WideToAcp(std::u16string_view(&c, 1));
    } else {
      char c = static_cast<char>(v);
      if constexpr (std::is_same_v<Ch, char>)
        text.assign(1, c);
      else
        text = qvtext::AcpToWide(std::string_view(&c, 1));
    }
    Padded(text, sp);
    return true;
  }

  bool String(const Spec& sp, bool wide) {
    StrArg a;
    if (!args_.String(wide, a)) return Missing();
    size_t max = sp.prec < 0 ? kUnknownLen : static_cast<size_t>(sp.prec);
    std::basic_string<Ch> text;
    if (!a.n && !a.w) {
      text = FromAscii<Ch>("(null)");
      // The precision applies to the placeholder too: "%.3s" of a null pointer gives "(nu".
      if (text.size() > max) text.resize(max);
    } else if (a.n) {
      // Reads no further than the precision: the text need not end in a NUL.
      size_t len = a.len;
      if (len == kUnknownLen)
        for (len = 0; len < max && a.n[len]; ++len) {
        }
      if (len > max) len = max;
      if constexpr (std::is_same_v<Ch, char>) {
        text.assign(a.n, len);
      } else {
        // The precision is applied twice: first to the bytes read, then to the converted units.
        text = qvtext::AcpToWide(std::string_view(a.n, len));
        if (text.size() > max) text.resize(max);
      }
    } else {
      size_t len = a.len;
      if (len == kUnknownLen)
        for (len = 0; len < max && a.w[len]; ++len) {
        }
      if (len > max) len = max;
      if constexpr (std::is_same_v<Ch, char16_t>) {
        text.assign(a.w, len);
      } else {
        text = qvtext::WideToAcp(std::u16string_view(a.w, len));
        // The limit on units read does not bound the narrowed bytes, as one unit may become two;
        // hence the second cut, on a character boundary.
        CutNarrow(text, max);
      }
    }
    Padded(text, sp);
    return true;
  }

  // Leaves the digits to the host's snprintf but does the width and zero padding here. The rebuilt
  // format takes at most 8 of the 16 bytes, NUL included.
  bool Float(const Spec& sp, char type) {
    double v;
    if (!args_.Double(v)) return Missing();
    char f[16];
    size_t k = 0;
    f[k++] = '%';
    if (sp.plus) f[k++] = '+';
    if (sp.space) f[k++] = ' ';
    if (sp.alt) f[k++] = '#';
    f[k++] = '.';
    f[k++] = '*';
    f[k++] = type;
    f[k] = 0;
    int prec = sp.prec < 0 ? ((type == 'a' || type == 'A') ? 13 : 6) : sp.prec;
    if (prec > kMaxFloatPrecision) prec = kMaxFloatPrecision;
    // The first call only measures and the second fills; its size of s.size() + 1 covers the NUL,
    // which lands on the string's own terminator.
    int len = std::snprintf(nullptr, 0, f, prec, v);
    std::string s(len > 0 ? static_cast<size_t>(len) : 0, '\0');
    if (len > 0) std::snprintf(s.data(), s.size() + 1, f, prec, v);
    // Infinity minus itself and NaN minus itself are both NaN, so the test fails for them and they
    // are padded with spaces even under '0'.
    bool finite = v - v == 0;
    if (sp.zero && !sp.left && finite && sp.width > s.size()) {
      // Zeros go behind a sign: "%08.3f" of -3.5 starts as "-3.500", gets 2 zeros at position 1
      // and becomes "-003.500". For %a the 0x is stepped over as well.
      size_t at = (!s.empty() && (s[0] == '-' || s[0] == '+' || s[0] == ' ')) ? 1 : 0;
      if ((type == 'a' || type == 'A') && s.size() > at + 1 && s[at] == '0') at += 2;
      s.insert(at, sp.width - s.size(), '0');
    }
    Spec ps = sp;
    // Zeros are already in place by now, so whatever padding is left must be spaces.
    ps.zero = false;
    Padded(FromAscii<Ch>(s), ps);
    return true;
  }

  Out<Ch>& out_;
  ArgSource& args_;
  Mode mode_;
  bool complete_ = true;
};

template <class Ch>
size_t FormatLen(const Ch* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Returns the full length even when fewer units were stored, and writes no NUL: each caller ends
// the text by the rules of its own family.
template <class Ch>
size_t Format(Ch* buf, size_t cap, const Ch* fmt, va_list ap, Mode mode) {
  Out<Ch> out(buf, cap);
  VaSource src(ap);
  Engine<Ch> e(out, src, mode);
  e.Run(fmt, FormatLen(fmt));
  return out.len();
}

// _snprintf rules.
template <class Ch>
int LegacySn(Ch* buf, size_t count, const Ch* fmt, va_list ap) {
  // A null buffer is accepted only with count 0, which asks for the length alone.
  if (!fmt || (!buf && count)) {
    errno = EINVAL;
    return -1;
  }
  size_t n = Format(buf, count, fmt, ap, Mode::Crt);
  if (n > INT_MAX) return -1;
  if (!buf) return static_cast<int>(n);
  // With count 3, "ab" is terminated and gives 2, "abc" fills the buffer without a NUL and gives
  // 3, and anything longer leaves its first 3 units and gives -1.
  if (n < count) {
    buf[n] = 0;
    return static_cast<int>(n);
  }
  return n == count ? static_cast<int>(n) : -1;
}

// *_s rules.
template <class Ch>
int Secure(Ch* buf, size_t size, const Ch* fmt, va_list ap) {
  if (!buf || size == 0) {
    errno = EINVAL;
    return -1;
  }
  // The buffer was checked first, so it can be emptied here before the failure is reported.
  if (!fmt) {
    buf[0] = 0;
    errno = EINVAL;
    return -1;
  }
  size_t n = Format(buf, size - 1, fmt, ap, Mode::Crt);
  // All or nothing: a result that does not fit with its NUL leaves an empty string, not a cut one.
  if (n >= size || n > INT_MAX) {
    buf[0] = 0;
    errno = ERANGE;
    return -1;
  }
  buf[n] = 0;
  return static_cast<int>(n);
}

// No size is passed in, so the buffer must have room for the longest result, 1023 units and a NUL.
// Longer text is cut there and still reported as a success.
template <class Ch>
int WsPrintf(Ch* buf, const Ch* fmt, va_list ap) {
  constexpr size_t kMax = 1024;
  if (!buf || !fmt) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  size_t n = Format(buf, kMax - 1, fmt, ap, Mode::Wsprintf);
  if (n > kMax - 1) n = kMax - 1;
  buf[n] = 0;
  return static_cast<int>(n);
}

template <class Ch>
HRESULT CchPrintf(Ch* dst, size_t cch, const Ch* fmt, va_list ap) {
  if (!dst || cch == 0 || cch > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  if (!fmt) {
    dst[0] = 0;
    return STRSAFE_E_INVALID_PARAMETER;
  }
  size_t n = Format(dst, cch - 1, fmt, ap, Mode::Crt);
  // Terminated whether or not the text fits: with cch 4, "abcdef" has n = 6, so the NUL goes to
  // index 3 and "abc" remains beside the error code.
  dst[n < cch - 1 ? n : cch - 1] = 0;
  return n > cch - 1 ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}

// The format comes with its length and needs no NUL. complete may be null when the caller does not
// care whether arguments were missing.
template <class Ch>
std::basic_string<Ch> Safe(std::basic_string_view<Ch> fmt, const std::vector<Stand::FormatArg>& args,
                           bool* complete) {
  std::basic_string<Ch> s;
  Out<Ch> out(&s);
  VectorSource src(args);
  Engine<Ch> e(out, src, Mode::Crt);
  e.Run(fmt.data(), fmt.size());
  if (complete) *complete = e.complete();
  return s;
}

}  // namespace

// Needs the last named parameter to be called format, and the call to use the list ap. The result
// is held in a variable so that va_end runs before the return.
#define QV_VA(call)          \
  va_list ap;                \
  va_start(ap, format);      \
  auto result = call;        \
  va_end(ap);                \
  return result

extern "C" {

int _snprintf(char* buffer, size_t count, const char* format, ...) { QV_VA(LegacySn(buffer, count, format, ap)); }
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args) {
  return LegacySn(buffer, count, format, args);
}
int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
  QV_VA(LegacySn(buffer, count, format, ap));
}
int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
  return LegacySn(buffer, count, format, args);
}
int sprintf_s(char* buffer, size_t sizeOfBuffer, const char* format, ...) {
  QV_VA(Secure(buffer, sizeOfBuffer, format, ap));
}
int vsprintf_s(char* buffer, size_t sizeOfBuffer, const char* format, va_list args) {
  return Secure(buffer, sizeOfBuffer, format, args);
}
int swprintf_s(WCHAR* buffer, size_t sizeOfBuffer, const WCHAR* format, ...) {
  QV_VA(Secure(buffer, sizeOfBuffer, format, ap));
}
int vswprintf_s(WCHAR* buffer, size_t sizeOfBuffer, const WCHAR* format, va_list args) {
  return Secure(buffer, sizeOfBuffer, format, args);
}
int wsprintfA(LPSTR buffer, LPCSTR format, ...) { QV_VA(WsPrintf(buffer, format, ap)); }
int wvsprintfA(LPSTR buffer, LPCSTR format, va_list args) { return WsPrintf(buffer, format, args); }
int wsprintfW(LPWSTR buffer, LPCWSTR format, ...) { QV_VA(WsPrintf(buffer, format, ap)); }
int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args) { return WsPrintf(buffer, format, args); }

// No size is known, so the capacity is set to the counter's ceiling and nothing is cut in
// practice: the caller must provide room for the whole result and its NUL.
int Qv_vsprintf(char* buffer, const char* format, va_list args) {
  if (!buffer || !format) {
    errno = EINVAL;
    return -1;
  }
  size_t n = Format(buffer, kMaxCount, format, args, Mode::Crt);
  buffer[n] = 0;
  return n > INT_MAX ? -1 : static_cast<int>(n);
}
int Qv_sprintf(char* buffer, const char* format, ...) { QV_VA(Qv_vsprintf(buffer, format, ap)); }

HRESULT StringCchVPrintfW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszFormat, va_list argList) {
  return CchPrintf(pszDest, cchDest, pszFormat, argList);
}
HRESULT StringCchPrintfW(LPWSTR pszDest, size_t cchDest, LPCWSTR format, ...) {
  QV_VA(CchPrintf(pszDest, cchDest, format, ap));
}
HRESULT StringCchVPrintfA(LPSTR pszDest, size_t cchDest, LPCSTR pszFormat, va_list argList) {
  return CchPrintf(pszDest, cchDest, pszFormat, argList);
}
HRESULT StringCchPrintfA(LPSTR pszDest, size_t cchDest, LPCSTR format, ...) {
  QV_VA(CchPrintf(pszDest, cchDest, format, ap));
}
HRESULT StringCbPrintfW(LPWSTR pszDest, size_t cbDest, LPCWSTR format, ...) {
  // Bytes become units by rounding down: 8 give 4, while 0 or 1 give 0, which CchPrintf rejects.
  QV_VA(CchPrintf(pszDest, cbDest / sizeof(WCHAR), format, ap));
}

}  // extern "C"

// Stands outside the extern "C" block because, with C++ linkage, it can overload the C library's
// wchar_t function of the same name. Unlike _vsnwprintf, it terminates cut text and returns -1
// even when only the NUL does not fit.
int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
  if (!format || (!buffer && count)) {
    errno = EINVAL;
    return -1;
  }
  // One unit is kept back for the NUL; the test on count keeps 0 from wrapping round to a huge
  // capacity.
  size_t n = Format(buffer, count ? count - 1 : 0, format, args, Mode::Crt);
  if (!buffer) return n > INT_MAX ? -1 : static_cast<int>(n);
  if (n < count && n <= INT_MAX) {
    buffer[n] = 0;
    return static_cast<int>(n);
  }
  if (count) buffer[count - 1] = 0;
  return -1;
}
int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) { QV_VA(vswprintf(buffer, count, format, ap)); }

namespace Stand {

std::u16string FormatSafeW(std::u16string_view format, const std::vector<FormatArg>& args, bool* complete) {
  return Safe<char16_t>(format, args, complete);
}

std::string FormatSafeA(std::string_view format, const std::vector<FormatArg>& args, bool* complete) {
  return Safe<char>(format, args, complete);
}

}  // namespace Stand
