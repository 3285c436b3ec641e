// Reader of the host-based core's descriptions: a small GPD-style format of
// our own.
//
//   *% a comment, to the end of the line
//   *ModelName: "QV Laser 1"              a global attribute (any keyword at the top)
//   *TTFontSub: "Arial" "Helvetica"       a font substitution entry
//   *DeviceFont: "Courier"                a font the printer holds
//   *Feature: PaperSize
//   {
//       *Name: "Paper Size"               display name (attribute "DisplayName")
//       *DefaultOption: LETTER            else the first option
//       *PublicField: dmPaperSize         the DEVMODEW field the feature follows
//       *Option: LETTER
//       {
//           *Name: "Letter"
//           *PublicValue: 1               that field's value for this option
//           *PageDimensions: PAIR(215900, 279400)
//           *Constraints: LIST(Duplex.VERTICAL, Duplex.HORIZONTAL)
//       }
//   }
//   *InvalidCombination: LIST(PaperSize.ENV10, Duplex.VERTICAL)
//
// Any other keyword inside a feature or an option is an attribute of it,
// named by the keyword without "*" and ":". Values and their attribute types:
// "text" kADT_ASCII, a bare word kADT_ASCII, a decimal integer kADT_INT,
// TRUE/FALSE kADT_BOOL, DWORD(n) kADT_DWORD, PAIR(x, y) kADT_SIZE,
// RECT(l, t, r, b) kADT_RECT, <hex bytes> kADT_BINARY and
// CUSTOMSIZE(order, min, max, ...) kADT_CUSTOMSIZEPARAMS (up to five triples,
// width first). A constraint forbids two options together, whichever is
// chosen first. Options are named by plain words; quoted texts may hold
// anything but a quote and stay on one line.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "description.h"
#include "value.h"

namespace Stand::printcore {
namespace {

enum class Tok { Key, LBrace, RBrace, String, Word, LParen, RParen, Comma, Hex, End };

struct Token {
  Tok kind;
  std::string text;
  int line;
};

bool IsWordChar(char c) {
  return !std::isspace(static_cast<unsigned char>(c)) && c != '{' && c != '}' && c != '(' && c != ')' && c != ',' &&
         c != '"' && c != '<' && c != '*';
}

// Tokens one at a time, so memory stays that of one token whatever the file
// holds (the reader stops at the first brace the grammar does not allow).
// Unbalanced braces are reported at the line of the brace itself.

class Lexer {
 public:
  Lexer(std::string_view s, std::string* error) : s_(s), error_(error) { Advance(); }
  const Token& Peek() const { return cur_; }
  Token Next() {
    Token t = cur_;
    if (t.kind != Tok::End) Advance();
    return t;
  }
  bool failed() const { return failed_; }

 private:
  void Advance() {
    std::string_view s = s_;
    size_t& i = i_;
    int& line = line_;
    auto fail = [&](const std::string& m) {
      *error_ = "line " + std::to_string(line) + ": " + m;
      failed_ = true;
      cur_ = {Tok::End, "", line};
    };
    while (i < s.size()) {
    char c = s[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '*' && i + 1 < s.size() && s[i + 1] == '%') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '*') {
      size_t j = i + 1;
      while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' || s[j] == '?' ||
                              s[j] == '-' || s[j] == '%'))
        ++j;
      if (j == i + 1 || j >= s.size() || s[j] != ':') return fail("expected *Keyword:");
      cur_ = {Tok::Key, std::string(s.substr(i + 1, j - i - 1)), line};
      i = j + 1;
      return;
    } else if (c == '{' || c == '}' || c == '(' || c == ')' || c == ',') {
      if (c == '{') open_.push_back(line);
      if (c == '}') {
        if (open_.empty()) return fail("} without a matching {");
        open_.pop_back();
      }
      Tok k = c == '{'   ? Tok::LBrace
              : c == '}' ? Tok::RBrace
              : c == '(' ? Tok::LParen
              : c == ')' ? Tok::RParen
                         : Tok::Comma;
      cur_ = {k, std::string(1, c), line};
      ++i;
      return;
    } else if (c == '"') {
      size_t j = s.find_first_of("\"\n", i + 1);
      if (j == std::string_view::npos || s[j] != '"') return fail("unterminated quoted text");
      cur_ = {Tok::String, std::string(s.substr(i + 1, j - i - 1)), line};
      i = j + 1;
      return;
    } else if (c == '<') {
      size_t j = s.find('>', i + 1);
      if (j == std::string_view::npos) return fail("unterminated <hex>");
      std::string hex;
      int start = line;
      for (size_t k = i + 1; k < j; ++k) {
        if (s[k] == '\n') ++line;
        if (std::isxdigit(static_cast<unsigned char>(s[k])))
          hex += s[k];
        else if (!std::isspace(static_cast<unsigned char>(s[k])))
          return fail("bad character in <hex>");
      }
      if (hex.size() % 2) return fail("odd number of digits in <hex>");
      cur_ = {Tok::Hex, hex, start};
      i = j + 1;
      return;
    } else {
      size_t j = i;
      while (j < s.size() && IsWordChar(s[j])) ++j;
      cur_ = {Tok::Word, std::string(s.substr(i, j - i)), line};
      i = j;
      return;
    }
  }
    if (!open_.empty()) return fail_at(open_.back(), "{ without a matching }");
    cur_ = {Tok::End, "", line};
  }

  void fail_at(int line, const std::string& m) {
    *error_ = "line " + std::to_string(line) + ": " + m;
    failed_ = true;
    cur_ = {Tok::End, "", line};
  }

  std::string_view s_;
  std::string* error_;
  size_t i_ = 0;
  int line_ = 1;
  Token cur_;
  bool failed_ = false;
  std::vector<int> open_;  // lines of the open braces
};

class GpdReader {
 public:
  GpdReader(std::string_view text, Description* d, std::string* error) : lex_(text, error), d_(d), error_(error) {}

  bool Run() {
    while (Peek().kind != Tok::End) {
      if (Peek().kind != Tok::Key) return Fail("expected *Keyword:");
      Token key = Next();
      if (key.text == "Feature") {
        if (!ReadFeature(key)) return false;
      } else {
        Value v;
        if (!ReadValue(key, &v)) return false;
        if (key.text == "TTFontSub") {
          if (v.kind != Value::Strings || v.args.size() != 2)
            return FailAt(key.line, "*TTFontSub: needs two quoted names");
          d_->fontSubstitutions.emplace_back(ToUtf16(v.args[0]), ToUtf16(v.args[1]));
        } else if (key.text == "DeviceFont") {
          if (v.kind != Value::Strings || v.args.size() != 1 || v.args[0].empty())
            return FailAt(key.line, "*DeviceFont: needs one quoted name");
          d_->deviceFonts.push_back(ToUtf16(v.args[0]));
        } else if (key.text == "InvalidCombination") {
          if (!AddConstraints(v, key.line, nullptr)) return false;
        } else {
          Attr a;
          if (!ToAttr(v, &a, error_)) return false;
          d_->globals[key.text] = std::move(a);
        }
      }
    }
    if (lex_.failed()) return false;
    return FinishDescription(d_, pending_, error_);
  }

 private:
  const Token& Peek() const { return lex_.Peek(); }
  Token Next() { return lex_.Next(); }
  bool FailAt(int line, const std::string& m) {
    if (lex_.failed()) return false;  // the lexer's error names the place
    *error_ = "line " + std::to_string(line) + ": " + m;
    return false;
  }
  bool Fail(const std::string& m) { return FailAt(Peek().line, m); }

  bool ReadName(const Token& key, std::string* name) {
    if (Peek().kind != Tok::Word) return FailAt(key.line, "*" + key.text + ": needs a name");
    *name = Next().text;
    if (Peek().kind != Tok::LBrace) return Fail("expected { after *" + key.text + ": " + *name);
    Next();
    return true;
  }

  bool ReadValue(const Token& key, Value* v) {
    v->line = key.line;
    const Token& first = Peek();
    if (first.kind == Tok::String) {
      v->kind = Value::Strings;
      while (Peek().kind == Tok::String) v->args.push_back(Next().text);
      return true;
    }
    if (first.kind == Tok::Hex) {
      v->kind = Value::Hex;
      v->text = Next().text;
      return true;
    }
    if (first.kind != Tok::Word) return FailAt(key.line, "*" + key.text + ": has no value");
    v->text = Next().text;
    if (Peek().kind != Tok::LParen) {
      v->kind = Value::Word;
      return true;
    }
    Next();
    v->kind = Value::Call;
    while (true) {
      const Token& a = Peek();
      if (a.kind != Tok::Word && a.kind != Tok::String) return FailAt(a.line, "bad argument in " + v->text + "(...)");
      v->args.push_back(Next().text);
      if (Peek().kind == Tok::Comma) {
        Next();
        continue;
      }
      if (Peek().kind == Tok::RParen) {
        Next();
        return true;
      }
      return Fail("expected , or ) in " + v->text + "(...)");
    }
  }

  // "Feature.Option" items of a LIST (or one bare item); with an owner, each
  // item is constrained against the owner option, else the two items of the
  // list against each other.
  bool AddConstraints(const Value& v, int line, const std::pair<std::string, std::string>* owner) {
    std::vector<std::pair<std::string, std::string>> items;
    std::vector<std::string> words;
    if (v.kind == Value::Word)
      words.push_back(v.text);
    else if (v.kind == Value::Call && v.text == "LIST")
      words = v.args;
    else
      return FailAt(line, "constraints take Feature.Option or LIST(...)");
    for (const std::string& w : words) {
      size_t dot = w.find('.');
      if (dot == std::string::npos || dot == 0 || dot + 1 == w.size())
        return FailAt(line, "expected Feature.Option, got \"" + w + "\"");
      items.emplace_back(w.substr(0, dot), w.substr(dot + 1));
    }
    if (owner) {
      for (auto& it : items) pending_.push_back({line, owner->first, owner->second, it.first, it.second});
    } else {
      if (items.size() != 2) return FailAt(line, "*InvalidCombination: needs exactly two options");
      pending_.push_back({line, items[0].first, items[0].second, items[1].first, items[1].second});
    }
    return true;
  }

  bool ReadFeature(const Token& key) {
    Feature f;
    if (!ReadName(key, &f.name)) return false;
    if (d_->FindFeature(f.name) >= 0) return FailAt(key.line, "feature " + f.name + " declared twice");
    std::string defaultName;
    int defaultLine = key.line;
    while (Peek().kind != Tok::RBrace) {
      if (Peek().kind != Tok::Key) return Fail("expected *Keyword: or } in feature " + f.name);
      Token k = Next();
      if (k.text == "Option") {
        if (!ReadOption(k, &f)) return false;
        continue;
      }
      Value v;
      if (!ReadValue(k, &v)) return false;
      if (k.text == "Name") {
        if (v.kind != Value::Strings || v.args.size() != 1) return FailAt(k.line, "*Name: needs a quoted text");
        f.display = ToUtf16(v.args[0]);
      } else if (k.text == "DefaultOption") {
        if (v.kind != Value::Word) return FailAt(k.line, "*DefaultOption: needs an option name");
        defaultName = v.text;
        defaultLine = k.line;
      } else if (k.text == "PublicField") {
        if (v.kind != Value::Word || !IsPublicField(v.text))
          return FailAt(k.line, "*PublicField: names no known DEVMODEW field");
        f.publicField = v.text;
      } else {
        Attr a;
        if (!ToAttr(v, &a, error_)) return false;
        f.attrs[k.text] = std::move(a);
      }
    }
    Next();
    if (f.options.empty()) return FailAt(key.line, "feature " + f.name + " has no options");
    if (!defaultName.empty()) {
      bool found = false;
      for (size_t i = 0; i < f.options.size(); ++i)
        if (f.options[i].name == defaultName) {
          f.defaultOption = i;
          found = true;
        }
      if (!found) return FailAt(defaultLine, "default option " + defaultName + " is not an option of " + f.name);
    }
    d_->features.push_back(std::move(f));
    return true;
  }

  bool ReadOption(const Token& key, Feature* f) {
    Option o;
    if (!ReadName(key, &o.name)) return false;
    for (const Option& other : f->options)
      if (other.name == o.name) return FailAt(key.line, "option " + o.name + " declared twice in " + f->name);
    std::pair<std::string, std::string> self(f->name, o.name);
    while (Peek().kind != Tok::RBrace) {
      if (Peek().kind != Tok::Key) return Fail("expected *Keyword: or } in option " + o.name);
      Token k = Next();
      Value v;
      if (!ReadValue(k, &v)) return false;
      if (k.text == "Name") {
        if (v.kind != Value::Strings || v.args.size() != 1) return FailAt(k.line, "*Name: needs a quoted text");
        o.display = ToUtf16(v.args[0]);
      } else if (k.text == "Constraints") {
        if (!AddConstraints(v, k.line, &self)) return false;
      } else {
        Attr a;
        if (!ToAttr(v, &a, error_)) return false;
        o.attrs[k.text] = std::move(a);
      }
    }
    Next();
    if (o.display.empty()) o.display = ToUtf16(o.name);
    f->options.push_back(std::move(o));
    return true;
  }

  Lexer lex_;
  Description* d_;
  std::string* error_;
  std::vector<PendingConstraint> pending_;
};

}  // namespace

bool ReadGpd(std::string_view text, Description* out, std::string* error) {
  *out = Description();
  GpdReader r(text, out, error);
  if (r.Run()) return true;
  *out = Description();
  return false;
}

}  // namespace Stand::printcore
