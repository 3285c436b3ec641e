#include "rescomp.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "stand/modules.h"

namespace Rescomp {
namespace {

struct Failure {
  int line;
  std::string message;
};

struct Token {
  std::string text;
  bool quoted = false;
  int line = 0;
};

// An id or a name, as a resource type or resource name.
struct Key {
  bool isName = false;
  uint32_t id = 0;
  std::u16string name;
};

bool operator<(const Key& a, const Key& b) {
  if (a.isName != b.isName) return !a.isName;
  return a.isName ? a.name < b.name : a.id < b.id;
}
bool operator==(const Key& a, const Key& b) { return !(a < b) && !(b < a); }

struct Item {
  Key type;
  Key name;
  uint16_t lang = 0;
  std::string data;
  int line = 0;
};

void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void Set16(std::string& out, size_t at, uint32_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Set32(std::string& out, size_t at, uint32_t v) {
  Set16(out, at, v & 0xFFFF);
  Set16(out, at + 2, v >> 16);
}
void PutChars(std::string& out, std::u16string_view s) {
  for (char16_t c : s) Put16(out, c);
}
void Align(std::string& out, size_t n) {
  while (out.size() % n) out += '\0';
}
uint16_t Get16(std::string_view s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8));
}
uint32_t Get32(std::string_view s, size_t at) { return Get16(s, at) | (static_cast<uint32_t>(Get16(s, at + 2)) << 16); }

// The tool links nothing of the platform, so it converts UTF-8 itself.
// Malformed input is an error rather than U+FFFD: the source is ours.
std::u16string ToUtf16(std::string_view s, int line) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<uint8_t>(s[i]);
    int n = b < 0x80 ? 0 : b >= 0xC2 && b < 0xE0 ? 1 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : -1;
    if (n < 0 || s.size() - i < static_cast<size_t>(n) + 1) throw Failure{line, "malformed UTF-8"};
    uint32_t c = n == 0 ? b : b & (0x3F >> n);
    for (int k = 1; k <= n; ++k) {
      auto t = static_cast<uint8_t>(s[i + k]);
      if ((t & 0xC0) != 0x80) throw Failure{line, "malformed UTF-8"};
      c = (c << 6) | (t & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) throw Failure{line, "malformed UTF-8"};
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += n + 1;
  }
  return out;
}

std::vector<Token> Lex(std::string_view src) {
  std::vector<Token> out;
  int line = 1;
  size_t i = 0;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  while (i < src.size()) {
    char c = src[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#' || (c == '/' && i + 1 < src.size() && src[i + 1] == '/')) {
      while (i < src.size() && src[i] != '\n') ++i;
    } else if (c == '{' || c == '}') {
      out.push_back({std::string(1, c), false, line});
      ++i;
    } else if (c == '"') {
      Token t{"", true, line};
      ++i;
      for (;;) {
        if (i >= src.size() || src[i] == '\n') throw Failure{t.line, "unterminated text"};
        char d = src[i++];
        if (d == '"') break;
        if (d != '\\') {
          t.text += d;
          continue;
        }
        if (i >= src.size()) throw Failure{line, "unterminated text"};
        char e = src[i++];
        switch (e) {
          case 'n': t.text += '\n'; break;
          case 't': t.text += '\t'; break;
          case 'r': t.text += '\r'; break;
          case '0': t.text += '\0'; break;
          case '"': t.text += '"'; break;
          case '\\': t.text += '\\'; break;
          case 'x': {
            int h1 = i < src.size() ? hex(src[i]) : -1;
            int h2 = i + 1 < src.size() ? hex(src[i + 1]) : -1;
            if (h1 < 0 || h2 < 0) throw Failure{line, "\\x needs two hex digits"};
            i += 2;
            // U+00NN, kept as UTF-8 so the whole text converts in one go.
            unsigned v = static_cast<unsigned>(h1 * 16 + h2);
            if (v < 0x80) {
              t.text += static_cast<char>(v);
            } else {
              t.text += static_cast<char>(0xC0 | (v >> 6));
              t.text += static_cast<char>(0x80 | (v & 0x3F));
            }
            break;
          }
          default: throw Failure{line, std::string("unknown escape \\") + e};
        }
      }
      out.push_back(std::move(t));
    } else {
      Token t{"", false, line};
      while (i < src.size() && !std::strchr(" \t\r\n{}\"", src[i])) t.text += src[i++];
      out.push_back(std::move(t));
    }
  }
  return out;
}

class Compiler {
 public:
  Compiler(std::string_view src, std::string baseDir, std::vector<std::string>* inputs)
      : toks_(Lex(src)), baseDir_(std::move(baseDir)), inputs_(inputs) {}

  std::string Run() {
    while (pos_ < toks_.size()) Statement();
    FlushStrings();
    return Link();
  }

 private:
  std::vector<Token> toks_;
  size_t pos_ = 0;
  std::string baseDir_;
  std::vector<std::string>* inputs_;
  uint16_t lang_ = 0x0409;
  uint32_t nextIcon_ = 1;
  std::vector<Item> items_;
  std::map<std::pair<uint16_t, uint16_t>, std::array<std::optional<std::u16string>, 16>> strings_;
  std::map<std::pair<uint16_t, uint16_t>, int> stringLines_;

  int Line() const { return pos_ < toks_.size() ? toks_[pos_].line : (toks_.empty() ? 1 : toks_.back().line); }

  const Token& Next(const char* what) {
    if (pos_ >= toks_.size()) throw Failure{Line(), std::string("missing ") + what};
    return toks_[pos_++];
  }
  std::string Word(const char* what) {
    const Token& t = Next(what);
    if (t.quoted || t.text == "{" || t.text == "}") throw Failure{t.line, std::string("expected ") + what};
    return t.text;
  }
  std::string Text(const char* what) {
    const Token& t = Next(what);
    if (!t.quoted) throw Failure{t.line, std::string("expected quoted ") + what};
    return t.text;
  }
  void Expect(const char* s) {
    const Token& t = Next(s);
    if (t.quoted || t.text != s) throw Failure{t.line, std::string("expected ") + s};
  }
  bool PeekClose() const { return pos_ < toks_.size() && !toks_[pos_].quoted && toks_[pos_].text == "}"; }

  static bool ParseNumber(const std::string& s, int64_t* out) {
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && s[i] == '-') {
      neg = true;
      ++i;
    }
    int base = 10;
    if (s.size() > i + 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
      base = 16;
      i += 2;
    }
    if (i >= s.size()) return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
      char c = s[i];
      int d = c >= '0' && c <= '9' ? c - '0'
              : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
              : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                    : -1;
      if (d < 0) return false;
      v = v * base + d;
      if (v > 0xFFFFFFFFLL) return false;
    }
    *out = neg ? -v : v;
    return true;
  }
  int64_t Number(const char* what, int64_t lo, int64_t hi) {
    int line = Line();
    std::string w = Word(what);
    int64_t v;
    if (!ParseNumber(w, &v) || v < lo || v > hi) throw Failure{line, std::string("bad ") + what + " \"" + w + "\""};
    return v;
  }
  uint32_t Dword(const char* what) {
    int64_t v = Number(what, -0x80000000LL, 0xFFFFFFFFLL);
    return static_cast<uint32_t>(v);
  }
  int16_t Short(const char* what) { return static_cast<int16_t>(Number(what, -32768, 32767)); }

  Key ParseKey(const char* what) {
    const Token& t = Next(what);
    if (t.text.empty() || (!t.quoted && (t.text == "{" || t.text == "}")))
      throw Failure{t.line, std::string("expected ") + what};
    Key k;
    int64_t v;
    if (!t.quoted && ParseNumber(t.text, &v)) {
      if (v < 0 || v > 0xFFFF) throw Failure{t.line, std::string(what) + " out of range (0..65535)"};
      k.id = static_cast<uint32_t>(v);
      return k;
    }
    k.isName = true;
    for (char16_t c : ToUtf16(t.text, t.line)) k.name += Stand::ResourceNameUpper(c);
    if (k.name.size() > 0xFFFF) throw Failure{t.line, "name too long"};
    return k;
  }
  static Key IdKey(uint32_t id) {
    Key k;
    k.id = id;
    return k;
  }

  std::string ReadInput(const std::string& name, int line) {
    std::string path = !name.empty() && name[0] == '/' ? name : baseDir_ + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure{line, "cannot read \"" + path + "\""};
    std::ostringstream ss;
    ss << in.rdbuf();
    if (inputs_) inputs_->push_back(path);
    return ss.str();
  }

  void Add(Key type, Key name, std::string data, int line) {
    if (data.size() > 0x7FFFFFFF) throw Failure{line, "resource too large"};
    items_.push_back({std::move(type), std::move(name), lang_, std::move(data), line});
  }

  void Statement() {
    int line = Line();
    std::string kw = Word("statement");
    if (kw == "language") {
      lang_ = static_cast<uint16_t>(Number("language", 0, 0xFFFF));
    } else if (kw == "string") {
      int64_t id = Number("string id", 0, 0xFFFF);
      std::u16string text = ToUtf16(Text("string text"), Line());
      if (text.size() > 0xFFFF) throw Failure{line, "string too long"};
      auto block = std::make_pair(lang_, static_cast<uint16_t>((id >> 4) + 1));
      auto& slot = strings_[block][id & 15];
      if (slot) throw Failure{line, "duplicate string " + std::to_string(id)};
      slot = std::move(text);
      stringLines_.emplace(block, line);
    } else if (kw == "bitmap") {
      Key name = ParseKey("bitmap id");
      std::string file = ReadInput(Text("bitmap file"), line);
      if (file.size() < 14 || file[0] != 'B' || file[1] != 'M') throw Failure{line, "not a .bmp file"};
      Add(IdKey(2), std::move(name), file.substr(14), line);
    } else if (kw == "icon") {
      Key name = ParseKey("icon id");
      Icon(std::move(name), ReadInput(Text("icon file"), line), line);
    } else if (kw == "manifest") {
      Key name = ParseKey("manifest id");
      Add(IdKey(24), std::move(name), ReadInput(Text("manifest file"), line), line);
    } else if (kw == "raw") {
      Key type = ParseKey("resource type");
      Key name = ParseKey("resource id");
      Add(std::move(type), std::move(name), ReadInput(Text("file"), line), line);
    } else if (kw == "dialog") {
      Key name = ParseKey("dialog id");
      Add(IdKey(5), std::move(name), Dialog(), line);
    } else if (kw == "version") {
      Add(IdKey(16), IdKey(1), Version(), line);
    } else {
      throw Failure{line, "unknown statement \"" + kw + "\""};
    }
  }

  void Icon(Key group, const std::string& file, int line) {
    if (file.size() < 6 || Get16(file, 0) != 0 || Get16(file, 2) != 1) throw Failure{line, "not an .ico file"};
    uint32_t count = Get16(file, 4);
    if (count == 0 || file.size() < 6 + 16ull * count) throw Failure{line, "truncated .ico file"};
    std::string dir;
    Put16(dir, 0);
    Put16(dir, 1);
    Put16(dir, count);
    for (uint32_t i = 0; i < count; ++i) {
      size_t e = 6 + 16 * i;
      uint32_t size = Get32(file, e + 8), offset = Get32(file, e + 12);
      if (offset > file.size() || size > file.size() - offset) throw Failure{line, "truncated .ico image"};
      if (nextIcon_ > 0xFFFF) throw Failure{line, "too many icon images"};
      uint32_t id = nextIcon_++;
      dir.append(file, e, 8);  // width, height, colours, reserved, planes, bit count
      Put32(dir, size);
      Put16(dir, id);
      Add(IdKey(3), IdKey(id), file.substr(offset, size), line);
    }
    Add(IdKey(14), std::move(group), std::move(dir), line);
  }

  static void PutString(std::string& out, std::u16string_view s, int line) {
    if (s.size() > 0xFFFF) throw Failure{line, "text too long"};
    Put16(out, static_cast<uint32_t>(s.size()));
    PutChars(out, s);
  }

  std::string Dialog() {
    uint32_t style = 0, exStyle = 0;
    int16_t rect[4] = {0, 0, 0, 0};
    uint16_t points = 0;
    std::u16string caption, face;
    std::string items;
    uint32_t count = 0;
    Expect("{");
    while (!PeekClose()) {
      int line = Line();
      std::string kw = Word("dialog statement");
      if (kw == "style") {
        style = Dword("style");
      } else if (kw == "exstyle") {
        exStyle = Dword("exstyle");
      } else if (kw == "rect") {
        for (auto& r : rect) r = Short("coordinate");
      } else if (kw == "caption") {
        caption = ToUtf16(Text("caption"), Line());
      } else if (kw == "font") {
        points = static_cast<uint16_t>(Number("point size", 0, 0xFFFF));
        face = ToUtf16(Text("font face"), Line());
      } else if (kw == "control") {
        std::u16string cls = ToUtf16(Text("control class"), Line());
        uint32_t id = Dword("control id");
        std::u16string text = ToUtf16(Text("control text"), Line());
        uint32_t cstyle = Dword("control style");
        int16_t r[4];
        for (auto& v : r) v = Short("coordinate");
        Align(items, 4);
        Put32(items, cstyle);
        for (int16_t v : r) Put16(items, static_cast<uint16_t>(v));
        Put32(items, id);
        PutString(items, cls, line);
        PutString(items, text, line);
        if (++count > 0xFFFF) throw Failure{line, "too many controls"};
      } else {
        throw Failure{line, "unknown dialog statement \"" + kw + "\""};
      }
    }
    Expect("}");
    std::string out;
    Put32(out, QV_DIALOG_SIGNATURE);
    Put32(out, style);
    Put32(out, exStyle);
    for (int16_t v : rect) Put16(out, static_cast<uint16_t>(v));
    Put16(out, points);
    Put16(out, count);
    PutString(out, caption, Line());
    PutString(out, face, Line());
    // Items are aligned from the template start; out is 4-aligned here.
    Align(out, 4);
    out += items;
    return out;
  }

  // One VS_VERSIONINFO node: wLength, wValueLength, wType, key, value, children.
  static std::string Node(std::u16string_view key, const std::string& value, uint32_t valueLength, uint16_t type,
                          const std::vector<std::string>& children) {
    std::string out(6, '\0');
    PutChars(out, key);
    Put16(out, 0);
    Align(out, 4);
    out += value;
    for (const auto& c : children) {
      Align(out, 4);
      out += c;
    }
    if (out.size() > 0xFFFF) throw Failure{0, "version information too large"};
    Set16(out, 0, static_cast<uint32_t>(out.size()));
    Set16(out, 2, valueLength);
    Set16(out, 4, type);
    return out;
  }

  uint64_t Quad(const char* what) {
    int line = Line();
    std::string w = Word(what);
    uint64_t parts[4] = {0, 0, 0, 0};
    int n = 0;
    size_t start = 0;
    for (;;) {
      size_t dot = w.find('.', start);
      std::string p = w.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      int64_t v;
      if (n == 4 || !ParseNumber(p, &v) || v < 0 || v > 0xFFFF) throw Failure{line, std::string("bad ") + what};
      parts[n++] = static_cast<uint64_t>(v);
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    return (parts[0] << 48) | (parts[1] << 32) | (parts[2] << 16) | parts[3];
  }

  std::string Version() {
    uint64_t fileVersion = 0, productVersion = 0;
    uint32_t flagsMask = VS_FFI_FILEFLAGSMASK, flags = 0, os = VOS_NT_WINDOWS32, type = VFT_DLL, subtype = 0;
    std::vector<std::string> tables;
    std::string translations;
    Expect("{");
    while (!PeekClose()) {
      int line = Line();
      std::string kw = Word("version statement");
      if (kw == "fileversion") {
        fileVersion = Quad("file version");
      } else if (kw == "productversion") {
        productVersion = Quad("product version");
      } else if (kw == "fileflagsmask") {
        flagsMask = Dword("mask");
      } else if (kw == "fileflags") {
        flags = Dword("flags");
      } else if (kw == "fileos") {
        os = Dword("os");
      } else if (kw == "filetype") {
        type = Dword("type");
      } else if (kw == "filesubtype") {
        subtype = Dword("subtype");
      } else if (kw == "translation") {
        Put16(translations, static_cast<uint32_t>(Number("language", 0, 0xFFFF)));
        Put16(translations, static_cast<uint32_t>(Number("code page", 0, 0xFFFF)));
      } else if (kw == "strings") {
        std::string block = Word("language and code page");
        int64_t dummy;
        if (block.size() != 8 || !ParseNumber("0x" + block, &dummy)) throw Failure{line, "expected llllcccc in hex"};
        Expect("{");
        std::vector<std::string> strings;
        while (!PeekClose()) {
          std::u16string key = ToUtf16(Text("key"), Line());
          std::u16string value = ToUtf16(Text("value"), Line());
          std::string bytes;
          PutChars(bytes, value);
          Put16(bytes, 0);
          strings.push_back(Node(key, bytes, static_cast<uint32_t>(value.size() + 1), 1, {}));
        }
        Expect("}");
        tables.push_back(Node(ToUtf16(block, line), "", 0, 1, strings));
      } else {
        throw Failure{line, "unknown version statement \"" + kw + "\""};
      }
    }
    Expect("}");
    std::string fixed;
    Put32(fixed, VS_FFI_SIGNATURE);
    Put32(fixed, VS_FFI_STRUCVERSION);
    Put32(fixed, static_cast<uint32_t>(fileVersion >> 32));
    Put32(fixed, static_cast<uint32_t>(fileVersion));
    Put32(fixed, static_cast<uint32_t>(productVersion >> 32));
    Put32(fixed, static_cast<uint32_t>(productVersion));
    Put32(fixed, flagsMask);
    Put32(fixed, flags);
    Put32(fixed, os);
    Put32(fixed, type);
    Put32(fixed, subtype);
    Put32(fixed, 0);
    Put32(fixed, 0);
    std::vector<std::string> children;
    if (!tables.empty()) children.push_back(Node(u"StringFileInfo", "", 0, 1, tables));
    if (!translations.empty()) {
      std::string var = Node(u"Translation", translations, static_cast<uint32_t>(translations.size()), 0, {});
      children.push_back(Node(u"VarFileInfo", "", 0, 1, {var}));
    }
    return Node(u"VS_VERSION_INFO", fixed, static_cast<uint32_t>(fixed.size()), 0, children);
  }

  void FlushStrings() {
    for (auto& [key, slots] : strings_) {
      std::string data;
      for (auto& s : slots) {
        Put16(data, s ? static_cast<uint32_t>(s->size()) : 0);
        if (s) PutChars(data, *s);
      }
      uint16_t saved = lang_;
      lang_ = key.first;
      Add(IdKey(6), IdKey(key.second), std::move(data), stringLines_[key]);
      lang_ = saved;
    }
  }

  std::string Link() {
    std::stable_sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
      if (!(a.type == b.type)) return a.type < b.type;
      if (!(a.name == b.name)) return a.name < b.name;
      return a.lang < b.lang;
    });
    for (size_t i = 1; i < items_.size(); ++i) {
      const Item& a = items_[i - 1];
      const Item& b = items_[i];
      if (a.type == b.type && a.name == b.name && a.lang == b.lang) throw Failure{b.line, "duplicate resource"};
    }
    std::string out;
    Put32(out, QVRS_MAGIC);
    Put32(out, QVRS_VERSION);
    Put32(out, static_cast<uint32_t>(items_.size()));
    Put32(out, 0);
    size_t dir = out.size();
    out.resize(dir + sizeof(Stand::QVRS_ENTRY) * items_.size());
    std::map<std::u16string, uint32_t> names;
    auto field = [&](const Key& k) -> uint32_t {
      if (!k.isName) return k.id;
      auto it = names.find(k.name);
      if (it != names.end()) return it->second;
      uint32_t at = QVRS_NAME_FLAG | static_cast<uint32_t>(out.size());
      Put16(out, static_cast<uint32_t>(k.name.size()));
      PutChars(out, k.name);
      names.emplace(k.name, at);
      return at;
    };
    std::vector<std::pair<uint32_t, uint32_t>> typeName(items_.size());
    for (size_t i = 0; i < items_.size(); ++i) typeName[i] = {field(items_[i].type), field(items_[i].name)};
    for (size_t i = 0; i < items_.size(); ++i) {
      Align(out, 8);
      size_t e = dir + i * sizeof(Stand::QVRS_ENTRY);
      Set32(out, e, typeName[i].first);
      Set32(out, e + 4, typeName[i].second);
      Set32(out, e + 8, items_[i].lang);
      Set32(out, e + 12, static_cast<uint32_t>(out.size()));
      Set32(out, e + 16, static_cast<uint32_t>(items_[i].data.size()));
      out += items_[i].data;
      if (out.size() > 0x7FFFFFFF) throw Failure{items_[i].line, "resources too large"};
    }
    Align(out, 8);
    Set32(out, 12, static_cast<uint32_t>(out.size()));
    return out;
  }
};

}  // namespace

bool Compile(std::string_view source, const std::string& baseDir, std::string* blob, std::vector<std::string>* inputs,
             std::string* error) {
  try {
    Compiler c(source, baseDir, inputs);
    *blob = c.Run();
    return true;
  } catch (const Failure& f) {
    if (error) *error = "line " + std::to_string(f.line) + ": " + f.message;
    return false;
  }
}

std::string EmbedAsCpp(std::string_view blob) {
  std::string out =
      "// Generated by rescomp; do not edit.\n"
      "extern \"C\" __attribute__((section(\".qvrsrc\"), used, aligned(8), visibility(\"default\")))\n"
      "const unsigned char qv_resources[" +
      std::to_string(blob.size()) + "] = {";
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < blob.size(); ++i) {
    if (i % 16 == 0) out += "\n ";
    auto b = static_cast<uint8_t>(blob[i]);
    out += " 0x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
    out += ',';
  }
  out += "\n};\n";
  return out;
}

}  // namespace Rescomp
