/*
 * Holds the steps that follow once a description's text has been split into values: turning a
 * Value into typed attribute bytes, finding features, options and public fields by name, and
 * closing a finished description. A reader passes values through ToAttr as it goes and collects
 * constraints by name, because a constraint may name a feature that comes later in the text.
 * FinishDescription runs last: it applies the size bounds, fills in missing display names and
 * turns the collected names into indices. Those indices hold only as long as features and options
 * keep their positions.
 */
#include "description.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "value.h"

namespace Stand::printcore {

namespace {

// Bounds that keep the core's private part inside a 16-bit dmDriverExtra.
constexpr size_t kMaxFeatures = 1024;
constexpr size_t kMaxOptions = 4096;

// A row gives a field's offset, its width in bytes and the dmFields bit that marks it as set. The
// width must match the member: dmMediaType is a DWORD, hence 4, while the others are 16-bit.
const PublicField kPublicFields[] = {
    {"dmOrientation", offsetof(DEVMODEW, dmOrientation), 2, DM_ORIENTATION},
    {"dmPaperSize", offsetof(DEVMODEW, dmPaperSize), 2, DM_PAPERSIZE},
    {"dmDefaultSource", offsetof(DEVMODEW, dmDefaultSource), 2, DM_DEFAULTSOURCE},
    {"dmPrintQuality", offsetof(DEVMODEW, dmPrintQuality), 2, DM_PRINTQUALITY},
    {"dmColor", offsetof(DEVMODEW, dmColor), 2, DM_COLOR},
    {"dmDuplex", offsetof(DEVMODEW, dmDuplex), 2, DM_DUPLEX},
    {"dmYResolution", offsetof(DEVMODEW, dmYResolution), 2, DM_YRESOLUTION},
    {"dmTTOption", offsetof(DEVMODEW, dmTTOption), 2, DM_TTOPTION},
    {"dmCollate", offsetof(DEVMODEW, dmCollate), 2, DM_COLLATE},
    {"dmMediaType", offsetof(DEVMODEW, dmMediaType), 4, DM_MEDIATYPE},
};

// Packs the numbers back to back in native byte order, so a PAIR fills 8 bytes and a RECT 16.
void PutLongs(Attr* a, DWORD type, const std::vector<LONG>& values) {
  a->type = type;
  a->data.resize(values.size() * 4);
  for (size_t i = 0; i < values.size(); ++i) std::memcpy(a->data.data() + 4 * i, &values[i], 4);
}

}  // namespace

Attr AsciiAttr(std::string_view text) {
  Attr a;
  a.type = kADT_ASCII;
  a.data.assign(text.begin(), text.end());
  a.data.push_back(0);
  return a;
}

Attr UnicodeAttr(std::u16string_view text) {
  Attr a;
  a.type = kADT_UNICODE;
  // resize fills with zeros, so the two bytes after the text are already its terminator: "Ab"
  // takes 6 bytes.
  a.data.resize((text.size() + 1) * 2);
  std::memcpy(a.data.data(), text.data(), text.size() * 2);
  return a;
}

bool ParseLong(const std::string& s, LONG* out) {
  // Twelve characters at most keep v far from overflowing a long long, yet leave room for
  // "-2147483648" with its 11. On failure *out stays as it was.
  if (s.empty() || s.size() > 12) return false;
  size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (i == s.size()) return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  if (s[0] == '-') v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<LONG>(v);
  return true;
}

const PublicField* FindPublicField(const std::string& name) {
  for (const PublicField& f : kPublicFields)
    if (name == f.name) return &f;
  return nullptr;
}

bool ToAttr(const Value& v, Attr* out, std::string* error) {
  auto fail = [&](const std::string& m) {
    *error = "line " + std::to_string(v.line) + ": " + m;
    return false;
  };
  *out = Attr();
  switch (v.kind) {
    case Value::Strings:
      if (v.args.size() != 1) return fail("one quoted text expected");
      *out = AsciiAttr(v.args[0]);
      return true;
    case Value::Hex:
      out->type = kADT_BINARY;
      // Two digits make one byte: "1BFF" gives 0x1B, 0xFF.
      for (size_t i = 0; i + 1 < v.text.size(); i += 2)
        out->data.push_back(static_cast<BYTE>(std::strtoul(v.text.substr(i, 2).c_str(), nullptr, 16)));
      return true;
    case Value::Word: {
      LONG n;
      // The truth words are tested first, then numbers. What ParseLong refuses, such as
      // 3000000000, stays a text.
      if (v.text == "TRUE" || v.text == "FALSE") {
        PutLongs(out, kADT_BOOL, {v.text == "TRUE" ? 1 : 0});
      } else if (ParseLong(v.text, &n)) {
        PutLongs(out, kADT_INT, {n});
      } else {
        *out = AsciiAttr(v.text);
      }
      return true;
    }
    case Value::Call: {
      std::vector<LONG> nums;
      for (const std::string& a : v.args) {
        LONG n;
        if (!ParseLong(a, &n)) return fail(v.text + "(...) takes numbers, got \"" + a + "\"");
        nums.push_back(n);
      }
      if (v.text == "PAIR") {
        if (nums.size() != 2) return fail("PAIR takes two numbers");
        PutLongs(out, kADT_SIZE, nums);
      } else if (v.text == "RECT") {
        if (nums.size() != 4) return fail("RECT takes four numbers");
        PutLongs(out, kADT_RECT, nums);
      } else if (v.text == "DWORD") {
        if (nums.size() != 1) return fail("DWORD takes one number");
        PutLongs(out, kADT_DWORD, nums);
      } else if (v.text == "CUSTOMSIZE") {
        if (nums.empty() || nums.size() % 3 || nums.size() > 3 * CUSTOMPARAM_MAX)
          return fail("CUSTOMSIZE takes one to five order, min, max triples");
        // The array goes out at full length whatever the count given; the triples left out become
        // zeros.
        nums.resize(3 * CUSTOMPARAM_MAX, 0);
        PutLongs(out, kADT_CUSTOMSIZEPARAMS, nums);
      } else {
        return fail("unknown value form " + v.text + "(...)");
      }
      return true;
    }
  }
  return fail("bad value");
}

int Description::FindFeature(std::string_view name) const {
  for (size_t i = 0; i < features.size(); ++i)
    if (features[i].name == name) return static_cast<int>(i);
  return -1;
}

int Description::FindOption(size_t feature, std::string_view name) const {
  // An index of -1 passed on from FindFeature turns into a huge size_t here, so it ends as -1 too.
  if (feature >= features.size()) return -1;
  const auto& opts = features[feature].options;
  for (size_t i = 0; i < opts.size(); ++i)
    if (opts[i].name == name) return static_cast<int>(i);
  return -1;
}

bool FinishDescription(Description* d, const std::vector<PendingConstraint>& pending, std::string* error) {
  if (d->features.empty()) {
    *error = "line 1: the description declares no feature";
    return false;
  }
  if (d->features.size() > kMaxFeatures) {
    *error = "line 1: more than " + std::to_string(kMaxFeatures) + " features";
    return false;
  }
  for (Feature& f : d->features) {
    if (f.options.size() > kMaxOptions) {
      *error = "line 1: feature " + f.name + " has more than " + std::to_string(kMaxOptions) + " options";
      return false;
    }
    if (f.display.empty()) f.display = ToUtf16(f.name);
  }
  for (const PendingConstraint& p : pending) {
    int f1 = d->FindFeature(p.feature1), f2 = d->FindFeature(p.feature2);
    // An unknown feature counts as an unknown option, so one test covers both. When both sides are
    // bad, the first is named.
    int o1 = f1 < 0 ? -1 : d->FindOption(f1, p.option1);
    int o2 = f2 < 0 ? -1 : d->FindOption(f2, p.option2);
    if (o1 < 0 || o2 < 0) {
      const std::string& bad = o1 < 0 ? p.feature1 + "." + p.option1 : p.feature2 + "." + p.option2;
      *error = "line " + std::to_string(p.line) + ": constraint names unknown option " + bad;
      return false;
    }
    // A feature has one selected option at a time, so two of its own options could not be chosen
    // together anyway.
    if (f1 == f2) {
      *error = "line " + std::to_string(p.line) + ": a constraint needs two different features";
      return false;
    }
    d->constraints.push_back({size_t(f1), size_t(o1), size_t(f2), size_t(o2)});
  }
  return true;
}

}  // namespace Stand::printcore
