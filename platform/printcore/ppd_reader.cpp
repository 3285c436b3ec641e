// Reader of the PostScript core's descriptions: a small PPD-style format of
// our own, one statement a line.
//
//   *% a comment
//   *LanguageLevel: "3"                    a global attribute (*Keyword: value)
//   *TTFontSub: "Arial" "Helvetica"        a font substitution entry
//   *OpenGroup: InstallableOptions/Installed Options
//   *OpenUI *Duplex/Two-Sided: PickOne     a feature with its display name
//   *OrderDependency: 50 AnySetup *Duplex  (feature attribute "OrderDependency")
//   *DefaultDuplex: None                   its default option (else the first)
//   *Duplex None/Off: "<</Duplex false>>setpagedevice"
//   *Duplex DuplexTumble/Short Edge: "..." an option: name/display: invocation
//   *CloseUI: *Duplex
//   *CloseGroup: InstallableOptions
//   *PaperDimension A4/A4: "595 842"       PageSize option size, in points
//   *ImageableArea A4/A4: "18 18 577 824"  PageSize option printable area
//   *UIConstraints: *Duplex DuplexTumble *PageSize Env10
//
// Feature attributes: "DisplayName", "DefaultOption", "OpenUIType",
// "OrderDependency" and "OpenGroupType" (the group the feature was opened in).
// Option attributes: "DisplayName", "Invocation" (kADT_BINARY) and, for
// PageSize, "PaperDimension" (kADT_SIZE) and "ImageableArea" (kADT_RECT,
// bottom-up: llx, ury, urx, lly) in thousandths of a millimetre; standard page sizes (Letter, A4, ...) are the
// public field dmPaperSize with their paper codes, the resolutions ("600dpi")
// dmPrintQuality, the colour models dmColor (Gray monochrome), the duplex
// options dmDuplex. Global values: a quoted text kADT_ASCII, True/False kADT_BOOL, a bare number kADT_DWORD, any other word kADT_ASCII.
// A quoted value may run over several lines. A constraint forbids the two
// options together, whichever is chosen first. Other keyed statements
// (*Font Courier: ...) name the printer's device fonts; their values are ignored.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>

#include "description.h"
#include "value.h"

namespace Stand::printcore {
namespace {

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// The public paper code of a standard page size name, 0 for others.
LONG PaperCode(const std::string& name) {
  static const struct {
    const char* name;
    LONG code;
  } kCodes[] = {{"Letter", 1},     {"LetterSmall", 2}, {"Tabloid", 3}, {"Ledger", 4}, {"Legal", 5},
                {"Statement", 6},  {"Executive", 7},   {"A3", 8},      {"A4", 9},     {"A4Small", 10},
                {"A5", 11},        {"B4", 12},         {"B5", 13},     {"Env10", 20}, {"EnvDL", 27}};
  for (const auto& c : kCodes)
    if (name == c.name) return c.code;
  return 0;
}

Attr LongAttr(LONG v) {
  Attr a;
  a.type = kADT_LONG;
  a.data.resize(4);
  std::memcpy(a.data.data(), &v, 4);
  return a;
}

// "600dpi" or "600x1200dpi": the horizontal and vertical resolution, each
// within the public fields' range.
bool ParseDpi(const std::string& name, LONG* x, LONG* y) {
  if (name.size() < 4 || name.compare(name.size() - 3, 3, "dpi") != 0) return false;
  const std::string numbers = name.substr(0, name.size() - 3);
  const size_t by = numbers.find('x');
  if (!ParseLong(numbers.substr(0, by), x)) return false;
  if (by == std::string::npos)
    *y = *x;
  else if (!ParseLong(numbers.substr(by + 1), y))
    return false;
  return *x > 0 && *x <= 32767 && *y > 0 && *y <= 32767 && std::isdigit(static_cast<unsigned char>(numbers[0]));
}

struct Statement {
  int line;
  std::string keyword, option, translation;
  std::string value;  // without the quotes when quoted
  bool quoted = false;
  bool twoStrings = false;
  std::string second;  // the second quoted text of a *TTFontSub:
};

// Converts PostScript points to thousandths of a millimetre.
LONG PointsToMicrons(double pt) { return static_cast<LONG>(pt * 25400.0 / 72.0 + (pt < 0 ? -0.5 : 0.5)); }

class PpdReader {
 public:
  PpdReader(std::string_view text, Description* d, std::string* error) : text_(text), d_(d), error_(error) {}

  bool Run() {
    Statement st;
    bool more;
    while (true) {
      if (!NextStatement(&st, &more)) return false;
      if (!more) break;
      if (!Apply(st)) return false;
    }
    if (open_ >= 0) return FailAt(openLine_, "*OpenUI *" + d_->features[open_].name + " is never closed");
    for (auto& [name, def] : defaults_) {
      int f = d_->FindFeature(name);
      if (f < 0) {
        // A printer of one resolution names it without a feature; the core's
        // device mode reports it as the print quality.
        if (name == "Resolution") {
          LONG dpi = std::strtol(def.second.c_str(), nullptr, 10);
          if (dpi > 0 && dpi <= 32767) {
            Attr a;
            a.type = kADT_DWORD;
            a.data.resize(4);
            std::memcpy(a.data.data(), &dpi, 4);
            d_->globals["DefaultResolution"] = std::move(a);
          }
        }
        continue;  // *DefaultResolution and the like without a feature
      }
      int o = d_->FindOption(f, def.second);
      if (o < 0) return FailAt(def.first, "default option " + def.second + " is not an option of " + name);
      d_->features[f].defaultOption = o;
    }
    for (size_t i = 0; i < d_->features.size(); ++i) {
      Feature& f = d_->features[i];
      if (f.options.empty()) return FailAt(1, "feature " + f.name + " has no options");
      f.attrs["DefaultOption"] = AsciiAttr(f.options[f.defaultOption].name);
    }
    return FinishDescription(d_, pending_, error_);
  }

 private:
  bool FailAt(int line, const std::string& m) {
    *error_ = "line " + std::to_string(line) + ": " + m;
    return false;
  }

  bool ReadLine(std::string_view* line) {
    if (pos_ >= text_.size()) return false;
    size_t e = text_.find('\n', pos_);
    if (e == std::string_view::npos) e = text_.size();
    *line = text_.substr(pos_, e - pos_);
    if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
    pos_ = e + 1;
    ++line_;
    return true;
  }

  bool NextStatement(Statement* st, bool* more) {
    std::string_view raw;
    while (true) {
      if (!ReadLine(&raw)) {
        *more = false;
        return true;
      }
      std::string t = Trim(raw);
      if (t.empty() || t.rfind("*%", 0) == 0 || t == "*End") continue;
      break;
    }
    *more = true;
    *st = Statement();
    st->line = line_;
    if (raw.empty() || raw[0] != '*') return FailAt(line_, "expected *Keyword");
    size_t colon = raw.find(':');
    if (colon == std::string_view::npos) return FailAt(line_, "expected : after the keyword");
    std::string head(raw.substr(1, colon - 1));
    size_t sp = head.find_first_of(" \t");
    st->keyword = Trim(head.substr(0, sp));
    if (st->keyword.empty()) return FailAt(line_, "empty keyword");
    if (sp != std::string::npos) {
      std::string rest = Trim(head.substr(sp));
      size_t slash = rest.find('/');
      st->option = Trim(rest.substr(0, slash));
      if (slash != std::string::npos) st->translation = Trim(rest.substr(slash + 1));
    }
    std::string value = Trim(raw.substr(colon + 1));
    if (!value.empty() && value[0] == '"') {
      st->quoted = true;
      std::string body = value.substr(1);
      size_t q;
      while ((q = body.find('"')) == std::string::npos) {
        std::string_view next;
        if (!ReadLine(&next)) return FailAt(st->line, "unterminated quoted value");
        body += '\n';
        body += next;
      }
      st->value = body.substr(0, q);
      std::string after = Trim(body.substr(q + 1));
      if (!after.empty()) {
        // *TTFontSub: "TrueType name" "device name"
        if (after.size() < 2 || after[0] != '"' || after.back() != '"' || after.find('"', 1) != after.size() - 1)
          return FailAt(st->line, "unexpected text after the quoted value");
        st->twoStrings = true;
        st->second = after.substr(1, after.size() - 2);
      }
    } else {
      st->value = value;
    }
    return true;
  }

  bool Apply(const Statement& st) {
    const std::string& k = st.keyword;
    if (k == "OpenUI" || k == "JCLOpenUI") return OpenUI(st);
    if (k == "CloseUI" || k == "JCLCloseUI") {
      std::string name = st.value.size() > 1 && st.value[0] == '*' ? st.value.substr(1) : st.value;
      if (open_ < 0 || d_->features[open_].name != name)
        return FailAt(st.line, "*CloseUI: *" + name + " closes no open feature");
      open_ = -1;
      return true;
    }
    if (k == "OpenGroup") {
      group_ = Trim(st.value.substr(0, st.value.find('/')));
      return true;
    }
    if (k == "CloseGroup") {
      group_.clear();
      return true;
    }
    if (k == "UIConstraints" || k == "NonUIConstraints") return AddConstraint(st);
    if (k == "TTFontSub") {
      if (!st.twoStrings) return FailAt(st.line, "*TTFontSub: needs two quoted names");
      d_->fontSubstitutions.emplace_back(ToUtf16(st.value), ToUtf16(st.second));
      return true;
    }
    if (k == "OrderDependency" && open_ >= 0) {
      d_->features[open_].attrs["OrderDependency"] = AsciiAttr(st.value);
      return true;
    }
    if (st.option.empty() && k.rfind("Default", 0) == 0 && k.size() > 7) {
      defaults_[k.substr(7)] = {st.line, st.value};
      return true;
    }
    if (!st.option.empty()) return KeyedStatement(st);
    if (st.twoStrings) return FailAt(st.line, "unexpected text after the quoted value");
    Attr a;
    LONG n;
    if (st.quoted)
      a = AsciiAttr(st.value);
    else if (st.value == "True" || st.value == "False") {
      a.type = kADT_BOOL;
      a.data = {BYTE(st.value == "True"), 0, 0, 0};
    } else if (ParseLong(st.value, &n) && n >= 0) {
      a.type = kADT_DWORD;
      a.data.resize(4);
      for (int i = 0; i < 4; ++i) a.data[i] = BYTE(DWORD(n) >> (8 * i));
    } else
      a = AsciiAttr(st.value);
    d_->globals[k] = std::move(a);
    return true;
  }

  bool OpenUI(const Statement& st) {
    if (open_ >= 0) return FailAt(st.line, "*OpenUI inside the open feature " + d_->features[open_].name);
    if (st.option.size() < 2 || st.option[0] != '*') return FailAt(st.line, "*OpenUI needs *Feature");
    static const char* kTypes[] = {"PickOne", "PickMany", "Boolean"};
    bool typeOk = false;
    for (const char* t : kTypes) typeOk |= st.value == t;
    if (!typeOk) return FailAt(st.line, "*OpenUI type must be PickOne, PickMany or Boolean");
    Feature f;
    f.name = st.option.substr(1);
    if (d_->FindFeature(f.name) >= 0) return FailAt(st.line, "feature " + f.name + " declared twice");
    f.display = ToUtf16(st.translation.empty() ? f.name : st.translation);
    f.attrs["OpenUIType"] = AsciiAttr(st.value);
    if (!group_.empty()) f.attrs["OpenGroupType"] = AsciiAttr(group_);
    d_->features.push_back(std::move(f));
    open_ = static_cast<int>(d_->features.size() - 1);
    openLine_ = st.line;
    return true;
  }

  bool KeyedStatement(const Statement& st) {
    int f = d_->FindFeature(st.keyword);
    if (f >= 0) {
      Feature& feat = d_->features[f];
      if (d_->FindOption(f, st.option) >= 0)
        return FailAt(st.line, "option " + st.option + " declared twice in " + feat.name);
      Option o;
      o.name = st.option;
      o.display = ToUtf16(st.translation.empty() ? st.option : st.translation);
      Attr inv;
      inv.type = kADT_BINARY;
      inv.data.assign(st.value.begin(), st.value.end());
      o.attrs["Invocation"] = std::move(inv);
      // The page sizes with a public paper code carry it in dmPaperSize, so
      // a default device mode names the description's default page.
      if (feat.name == "PageSize") {
        if (const LONG code = PaperCode(o.name)) {
          feat.publicField = "dmPaperSize";
          Attr value;
          value.type = kADT_LONG;
          value.data.resize(4);
          std::memcpy(value.data.data(), &code, 4);
          o.attrs["PublicValue"] = std::move(value);
        }
      }
      // A resolution ("600dpi", "600x1200dpi") is the public print quality
      // with its vertical resolution; a colour model the public colour:
      // grey prints monochrome, every other model in colour.
      LONG x = 0, y = 0;
      if (feat.name == "Resolution" && ParseDpi(o.name, &x, &y)) {
        feat.publicField = "dmPrintQuality";
        o.attrs["PublicValue"] = LongAttr(x);
        Attr dpi;
        dpi.type = kADT_SIZE;
        dpi.data.resize(8);
        std::memcpy(dpi.data.data(), &x, 4);
        std::memcpy(dpi.data.data() + 4, &y, 4);
        o.attrs["DPI"] = std::move(dpi);
      } else if (feat.name == "Duplex") {
        // The sides are the public duplex mode: long edge turns about the
        // vertical axis, short edge about the horizontal one.
        const LONG mode = o.name == "DuplexNoTumble" ? DMDUP_VERTICAL
                          : o.name == "DuplexTumble" ? DMDUP_HORIZONTAL
                                                     : DMDUP_SIMPLEX;
        feat.publicField = "dmDuplex";
        o.attrs["PublicValue"] = LongAttr(mode);
      } else if (feat.name == "ColorModel") {
        feat.publicField = "dmColor";
        o.attrs["PublicValue"] = LongAttr(o.name == "Gray" ? DMCOLOR_MONOCHROME : DMCOLOR_COLOR);
      }
      feat.options.push_back(std::move(o));
      return true;
    }
    if (st.keyword == "PaperDimension" || st.keyword == "ImageableArea") {
      bool rect = st.keyword == "ImageableArea";
      std::vector<double> nums;
      const char* p = st.value.c_str();
      char* end;
      while (true) {
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (!*p) break;
        double v = std::strtod(p, &end);
        if (end == p) return FailAt(st.line, "*" + st.keyword + " takes numbers");
        nums.push_back(v);
        p = end;
      }
      if (nums.size() != (rect ? 4u : 2u))
        return FailAt(st.line, "*" + st.keyword + " takes " + (rect ? "four" : "two") + " numbers");
      int ps = d_->FindFeature("PageSize");
      int o = ps < 0 ? -1 : d_->FindOption(ps, st.option);
      if (o < 0) return FailAt(st.line, "*" + st.keyword + " for unknown page size " + st.option);
      Attr a;
      a.type = rect ? kADT_RECT : kADT_SIZE;
      // PostScript's area runs bottom-up, and so does the RECT: left, top,
      // right, bottom are the description's llx, ury, urx, lly, measured
      // from the paper's lower left corner (top above bottom), as the
      // plug-in reads a PostScript core's area.
      std::vector<LONG> v;
      if (rect) {
        v = {PointsToMicrons(nums[0]), PointsToMicrons(nums[3]), PointsToMicrons(nums[2]), PointsToMicrons(nums[1])};
      } else {
        v = {PointsToMicrons(nums[0]), PointsToMicrons(nums[1])};
      }
      a.data.resize(v.size() * 4);
      std::memcpy(a.data.data(), v.data(), a.data.size());
      d_->features[ps].options[o].attrs[st.keyword] = std::move(a);
      return true;
    }
    if (st.keyword == "Font" && !st.option.empty()) d_->deviceFonts.push_back(ToUtf16(st.option));
    return true;  // other keyed statements
  }

  bool AddConstraint(const Statement& st) {
    std::vector<std::string> words;
    std::string cur;
    for (char c : st.value) {
      if (std::isspace(static_cast<unsigned char>(c))) {
        if (!cur.empty()) words.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    if (!cur.empty()) words.push_back(cur);
    if (words.size() != 4 || words[0][0] != '*' || words[2][0] != '*' || words[1][0] == '*' || words[3][0] == '*')
      return FailAt(st.line, "*UIConstraints: takes *Feature1 Option1 *Feature2 Option2");
    pending_.push_back({st.line, words[0].substr(1), words[1], words[2].substr(1), words[3]});
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 0;
  Description* d_;
  std::string* error_;
  int open_ = -1;
  int openLine_ = 0;
  std::string group_;
  std::map<std::string, std::pair<int, std::string>> defaults_;
  std::vector<PendingConstraint> pending_;
};

}  // namespace

bool ReadPpd(std::string_view text, Description* out, std::string* error) {
  *out = Description();
  PpdReader r(text, out, error);
  if (r.Run()) return true;
  *out = Description();
  return false;
}

}  // namespace Stand::printcore
