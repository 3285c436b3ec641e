// dddc -o <out.ddd> source
// Compiles a text source into a pair of device-data files: <out.ddd> and
// the companion beside it with the extension ".cdd". One statement a line,
// '#' starts a comment; fields are key=value:
//
//   header  name="..." version="QVS:1.0.0" format=0x400 model="QV Sample Driver"
//   section <id> u8|u16|u32 <number>      section <id> text "..."
//   setting kind=3|4 id=N name=S type=N default=N members=N,N command=N [name2=S]
//   member  kind=13|14 id=N name=S refkind=N ref=N value=T [command=N]
//   paper   id=N name=S a=N b=N c=N [d=N] [attr=N] [attr2=N] [n1=N] [n2=N]
//   source  id=N name=S attr=N pairs=N [number=N]
//   pairs   id=N first=W,H second=W,H
//   font    id=N name=S family=S faces=S,S [list2=S,...] [number=N]
//   command id=N bytes=HEX
//
// S is "text" or @selector:id (a string of a section-35 module); T is a
// typed value u8:N, u16:N, i16:N, u32:N, i32:N, bool:N, f32:X or text:S.
// Any statement may end with "in=cdd" to place its record in the companion.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DddWriter.h"

namespace {

using Fields = std::map<std::string, std::string>;

// Carries a message for the user from any depth of the parsing up to main, which puts the source
// path in front and returns 1.
struct Error {
  std::string text;
};

// Being noreturn, it can end a function that has to return a value, as in Body and TypedValue.
[[noreturn]] void Fail(int line, const std::string& what) {
  throw Error{"line " + std::to_string(line) + ": " + what};
}

// Cuts a line at blanks and at a comment. Inside quotes blanks and '#' are plain characters, so
// name="A #1" is one token. There is no escape for a quote, and an unclosed one runs to the end of
// the line.
std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      // The quotes stay in the token, because Body tells a text from a reference by them and List
      // needs them to protect commas.
      cur += c;
      any = true;
    } else if (!quoted && c == '#') {
      break;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
      // A run of blanks adds nothing, so no token is empty.
      if (any) out.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (any) out.push_back(cur);
  return out;
}

// Splits at commas outside quotes.
std::vector<std::string> List(const std::string& v) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (char c : v) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // An empty string gives no items, but a trailing comma gives an empty last one: "1," yields "1"
  // and "", and Number then rejects the second.
  if (!v.empty()) out.push_back(cur);
  return out;
}

long Number(int line, const std::string& v) {
  char* end = nullptr;
  // Base 0 accepts decimal, 0x and leading-zero octal: 0x400 is 1024 and 010 is 8. Characters left
  // over after the number are an error.
  long n = std::strtol(v.c_str(), &end, 0);
  if (v.empty() || *end) Fail(line, "not a number: " + v);
  return n;
}

std::string Body(int line, const std::string& v) {
  // The size check keeps a lone quote from serving as both ends. The text "" is still encoded, as
  // the single byte 0xFF, and so differs from an absent string, whose body is empty.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return DddWrite::Text(v.substr(1, v.size() - 2));
  if (!v.empty() && v[0] == '@') {
    size_t colon = v.find(':');
    if (colon == std::string::npos) Fail(line, "reference needs selector:id");
    // "@3:12" becomes selector 3 and id 12.
    return DddWrite::Reference(static_cast<uint16_t>(Number(line, v.substr(1, colon - 1))),
                               static_cast<uint16_t>(Number(line, v.substr(colon + 1))));
  }
  Fail(line, "not a string: " + v);
}

DddWrite::Value TypedValue(int line, const std::string& v) {
  size_t colon = v.find(':');
  if (colon == std::string::npos) Fail(line, "typed value needs type:value");
  // Only the first colon separates, so text:@1:5 passes "@1:5" on to Body whole.
  std::string type = v.substr(0, colon), rest = v.substr(colon + 1);
  if (type == "text") return DddWrite::TextValue(Body(line, rest));
  // Handled before Number, which would refuse a fraction such as 1.5.
  if (type == "f32") return DddWrite::F32(std::strtof(rest.c_str(), nullptr));
  long n = Number(line, rest);
  if (type == "u8") return DddWrite::U8v(static_cast<uint8_t>(n));
  if (type == "u16") return DddWrite::U16v(static_cast<uint16_t>(n));
  if (type == "i16") return DddWrite::I16(static_cast<int16_t>(n));
  if (type == "u32") return DddWrite::U32v(static_cast<uint32_t>(n));
  if (type == "i32") return DddWrite::I32(static_cast<int32_t>(n));
  if (type == "bool") return DddWrite::Bool(n != 0);
  Fail(line, "unknown value type " + type);
}

std::vector<uint16_t> Numbers(int line, const std::string& v) {
  std::vector<uint16_t> out;
  // An empty value, as in "members=", yields an empty list and no error.
  for (const auto& s : List(v)) out.push_back(static_cast<uint16_t>(Number(line, s)));
  return out;
}

// The fields of one line, with lookups that differ in how they treat a missing key: Need fails,
// Get falls back, N does either, and S yields an empty body.
struct Statement {
  int line;
  Fields f;
  std::string Need(const std::string& key) const {
    auto it = f.find(key);
    if (it == f.end()) Fail(line, "missing " + key + "=");
    return it->second;
  }
  std::string Get(const std::string& key, const std::string& fallback = "") const {
    auto it = f.find(key);
    return it == f.end() ? fallback : it->second;
  }
  uint16_t N(const std::string& key, long fallback = -1) const {
    auto it = f.find(key);
    if (it == f.end()) {
      // A negative fallback, the default, marks the key as required; callers pass 0 for optional
      // numbers.
      if (fallback < 0) Fail(line, "missing " + key + "=");
      return static_cast<uint16_t>(fallback);
    }
    return static_cast<uint16_t>(Number(line, it->second));
  }
  std::string S(const std::string& key) const {
    auto it = f.find(key);
    // A missing key becomes an empty body, which StringField writes as a zero length, so a string
    // left out is not reported.
    return it == f.end() ? std::string() : Body(line, it->second);
  }
};

std::string Hex(int line, const std::string& v) {
  std::string out;
  // Each byte takes two digits: "1B45" gives the bytes 1B 45.
  if (v.size() % 2) Fail(line, "odd hex length");
  for (size_t i = 0; i < v.size(); i += 2) out.push_back(static_cast<char>(std::stoi(v.substr(i, 2), nullptr, 16)));
  return out;
}

// Reads one statement a line and adds it to the pair, with record bodies laid out at once. The
// first error ends the compilation through Fail, so a pair is returned only for a source read to
// its end without one.
DddWrite::Pair Compile(std::istream& in) {
  DddWrite::Pair pair;
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    std::vector<std::string> t = Tokens(text);
    if (t.empty()) continue;
    const std::string& verb = t[0];
    if (verb == "section") {
      // A section line is positional, without key=value, and so is handled before the fields are
      // split.
      if (t.size() != 4) Fail(line, "section <id> <type> <value>");
      int id = static_cast<int>(Number(line, t[1]));
      if (id < 1 || id > 41) Fail(line, "section id 1 to 41");
      std::string item;
      if (t[2] == "text") item = Body(line, t[3]);
      else if (t[2] == "u8") DddWrite::U8(item, static_cast<uint32_t>(Number(line, t[3])));
      else if (t[2] == "u16") DddWrite::U16(item, static_cast<uint32_t>(Number(line, t[3])));
      else if (t[2] == "u32") DddWrite::U32(item, static_cast<uint32_t>(Number(line, t[3])));
      else Fail(line, "section type u8, u16, u32 or text");
      // Lines with the same id add up in source order. For a section with a fixed count, Build
      // later drops the surplus items or fills up with empty ones.
      pair.sections[id].push_back(item);
      continue;
    }
    Statement s{line, {}};
    for (size_t i = 1; i < t.size(); ++i) {
      // The first '=' separates, so a value may contain further ones.
      size_t eq = t[i].find('=');
      if (eq == std::string::npos) Fail(line, "expected key=value: " + t[i]);
      // A key given twice on a line keeps its last value.
      s.f[t[i].substr(0, eq)] = t[i].substr(eq + 1);
    }
    bool companion = s.Get("in") == "cdd";
    // Taken anew for every line, and bodies are laid out immediately, so the header has to precede
    // the records. With a header of 0x500 after a paper, that paper would keep the 0x400 layout,
    // without number3, in a file marked 0x500.
    const uint32_t format = pair.formatVersion;
    if (verb == "header") {
      // Header texts stay plain, without the complement that Body applies; Build pads them to
      // fixed widths.
      auto unquote = [&](const std::string& v) {
        if (v.size() < 2 || v.front() != '"' || v.back() != '"') Fail(line, "quoted text expected");
        return v.substr(1, v.size() - 2);
      };
      pair.firstName = unquote(s.Need("name"));
      pair.versionText = unquote(s.Need("version"));
      pair.formatVersion = static_cast<uint32_t>(Number(line, s.Need("format")));
      pair.modelSection = unquote(s.Need("model"));
    } else if (verb == "setting") {
      DddWrite::Setting r;
      r.name = s.S("name");
      r.valueType = static_cast<uint8_t>(s.N("type"));
      r.defaultPosition = s.N("default");
      r.number = s.N("number", 0);
      r.members = Numbers(line, s.Need("members"));
      r.command = s.N("command", 0);
      r.name2 = s.S("name2");
      uint16_t kind = s.N("kind");
      if (kind != 3 && kind != 4) Fail(line, "setting kind 3 or 4");
      pair.Add(kind, s.N("id"), DddWrite::Body(r, format), companion);
    } else if (verb == "member") {
      DddWrite::Member r;
      r.name = s.S("name");
      r.refKind = s.N("refkind", 0);
      r.refId = s.N("ref", 0);
      r.value = TypedValue(line, s.Need("value"));
      r.command = s.N("command", 0);
      uint16_t kind = s.N("kind");
      if (kind != 13 && kind != 14) Fail(line, "member kind 13 or 14");
      pair.Add(kind, s.N("id"), DddWrite::Body(r), companion);
    } else if (verb == "paper") {
      DddWrite::Paper r;
      r.name = s.S("name");
      r.attribute = static_cast<uint8_t>(s.N("attr", 0));
      r.attribute2 = static_cast<uint8_t>(s.N("attr2", 0));
      r.idA = s.N("a");
      r.idB = s.N("b");
      r.idC = s.N("c");
      r.idD = s.N("d", 0);
      r.number1 = s.N("n1", 0);
      r.number2 = s.N("n2", 0);
      // number3 has no key here, so it is written as 0 from format 0x500 on.
      pair.Add(10, s.N("id"), DddWrite::Body(r, format), companion);
    } else if (verb == "source") {
      // A source is written as a Dimension of kind 5; both lists and name2 have no keys and stay
      // empty. Its pairs key carries an id, and the pairs statement below writes the records of
      // kind 17.
      DddWrite::Dimension r;
      r.name = s.S("name");
      r.attribute = static_cast<uint8_t>(s.N("attr"));
      r.pairsId = s.N("pairs");
      r.number = s.N("number", 0);
      pair.Add(5, s.N("id"), DddWrite::Body(r, format), companion);
    } else if (verb == "pairs") {
      std::vector<uint16_t> a = Numbers(line, s.Need("first")), b = Numbers(line, s.Need("second"));
      // Checked before the elements are used, since a list may have any length.
      if (a.size() != 2 || b.size() != 2) Fail(line, "pairs first=W,H second=W,H");
      pair.Add(17, s.N("id"), DddWrite::PairsBody(a[0], a[1], b[0], b[1]), companion);
    } else if (verb == "font") {
      DddWrite::Font r;
      r.fontName = s.S("name");
      r.familyName = s.S("family");
      // Without the key, Get returns an empty string and List no items, so the font has an empty
      // list.
      for (const auto& face : List(s.Get("faces"))) r.list1.push_back(Body(line, face));
      for (const auto& face : List(s.Get("list2"))) r.list2.push_back(Body(line, face));
      r.number = s.N("number", 0);
      pair.Add(11, s.N("id"), DddWrite::Body(r, format), companion);
    } else if (verb == "command") {
      pair.Add(18, s.N("id"), DddWrite::CommandBody(Hex(line, s.Need("bytes"))), companion);
    } else {
      Fail(line, "unknown statement " + verb);
    }
  }
  return pair;
}

bool WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open or write leaves the stream in a failed state, so this one test after the flush
  // covers all three steps.
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, source;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) out = argv[++i];
    else source = a;
  }
  // The companion's name is the output name with its last extension replaced, sample.ddd giving
  // sample.cdd; hence a name without a dot is refused with the usage text.
  size_t dot = out.rfind('.');
  if (out.empty() || source.empty() || dot == std::string::npos) {
    std::fprintf(stderr, "usage: dddc -o <out.ddd> source\n");
    return 2;
  }
  std::ifstream in(source);
  if (!in) {
    std::fprintf(stderr, "dddc: cannot read %s\n", source.c_str());
    return 1;
  }
  try {
    // Compiling and building finish in memory before an output is opened, so an error in the
    // source leaves existing files as they were.
    DddWrite::Pair pair = Compile(in);
    std::string main, companion;
    pair.Build(main, companion);
    // The main file goes first; if it cannot be written, the companion is not attempted.
    if (!WriteAll(out, main) || !WriteAll(out.substr(0, dot) + ".cdd", companion)) {
      std::fprintf(stderr, "dddc: cannot write %s\n", out.c_str());
      return 1;
    }
  } catch (const Error& e) {
    std::fprintf(stderr, "%s: %s\n", source.c_str(), e.text.c_str());
    return 1;
  }
  return 0;
}
