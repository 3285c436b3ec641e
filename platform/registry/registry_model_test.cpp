// Long runs of calls checked against a plain model of what the registry
// holds: names spelt in every case, keys deleted and made again in another
// spelling, values overwritten in another spelling, scopes rolled back,
// committed and never committed, nested, values written and deleted while
// their key is being enumerated. Every answer (found or not, the
// disposition, subkeys and their order, values and their order) must be the
// model's, however the store keeps what it has read before.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stand/machine.h"
#include "stand/testing.h"
#include "win/registry.h"

namespace {

using Stand::MachineTest;

// Names that differ only in case, as the registry folds them, and their
// upper-cased forms (the enumeration's order), ASCII and beyond.
struct Name {
  std::u16string lower, upper;
};
const Name kNames[] = {
    {u"alpha", u"ALPHA"},        {u"alphab", u"ALPHAB"},         {u"beta", u"BETA"},
    {u"gamma\u00e4", u"GAMMA\u00c4"}, {u"\u00ff", u"\u0178"},   {u"zeta1", u"ZETA1"},
    {u"\u0439\u0451", u"\u0419\u0401"},
};
constexpr int kNameCount = sizeof kNames / sizeof kNames[0];
const Name kValueNames[] = {{u"value", u"VALUE"}, {u"other", u"OTHER"}, {u"\u00e9t\u00e9", u"\u00c9T\u00c9"}};
constexpr int kValueNameCount = sizeof kValueNames / sizeof kValueNames[0];

struct Value {
  int name;                // into kValueNames
  std::u16string spelt;    // as last set
  DWORD data;
};

struct Key {
  std::u16string name;  // as first made
  std::map<int, Key> kids;
  // In the enumeration's order: an overwritten value keeps its place, a new
  // one goes last.
  std::vector<Value> values;
  Value* Find(int name) {
    for (Value& v : values)
      if (v.name == name) return &v;
    return nullptr;
  }
};

class Rng {
 public:
  explicit Rng(uint32_t seed) : s_(seed) {}
  uint32_t Next(uint32_t n) {
    s_ = s_ * 1664525u + 1013904223u;
    return (s_ >> 8) % n;
  }

 private:
  uint32_t s_;
};

class RegistryModelTest : public MachineTest {
 protected:
  static constexpr const char16_t* kBase = u"Software\\QvModel";

  std::u16string Spell(const std::u16string& lower, const std::u16string& upper) {
    std::u16string out;
    for (size_t i = 0; i < lower.size(); ++i) out += rng_.Next(2) ? upper[i] : lower[i];
    return out;
  }
  std::vector<int> RandomPath() {
    std::vector<int> path(1 + rng_.Next(3));
    for (int& p : path) p = static_cast<int>(rng_.Next(kNameCount));
    return path;
  }
  // The path's text below the base key in a random spelling.
  std::u16string Text(const std::vector<int>& path, std::vector<std::u16string>* spelt = nullptr) {
    std::u16string out = kBase;
    for (int p : path) {
      std::u16string part = Spell(kNames[p].lower, kNames[p].upper);
      if (spelt) spelt->push_back(part);
      out += u"\\" + part;
    }
    return out;
  }
  Key* Find(const std::vector<int>& path) {
    Key* k = &root_;
    for (int p : path) {
      auto it = k->kids.find(p);
      if (it == k->kids.end()) return nullptr;
      k = &it->second;
    }
    return k;
  }
  void ExpectSubkeys(HKEY h, const Key& k, const std::string& where) {
    std::vector<std::u16string> got;
    for (DWORD i = 0;; ++i) {
      char16_t name[256];
      DWORD cch = 256;
      LONG e = RegEnumKeyExW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
      if (e == ERROR_NO_MORE_ITEMS) break;
      ASSERT_EQ(e, ERROR_SUCCESS) << where;
      got.emplace_back(name, cch);
    }
    // Sorted by upper-cased name.
    std::map<std::u16string, std::u16string> order;
    for (auto& [i, kid] : k.kids) order.emplace(kNames[i].upper, kid.name);
    std::vector<std::u16string> want;
    for (auto& [upper, name] : order) want.push_back(name);
    EXPECT_EQ(got, want) << where;
  }
  // The value at an index of the enumeration, as the model has it.
  void ExpectValueAt(HKEY h, const Key& k, DWORD index, const std::string& where) {
    char16_t name[64];
    DWORD cch = 64, data = 0, size = sizeof data;
    LONG e = RegEnumValueW(h, index, name, &cch, nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size);
    if (index >= k.values.size()) {
      EXPECT_EQ(e, ERROR_NO_MORE_ITEMS) << where << " index " << index;
      return;
    }
    ASSERT_EQ(e, ERROR_SUCCESS) << where << " index " << index;
    EXPECT_EQ(std::u16string(name, cch), k.values[index].spelt) << where << " index " << index;
    EXPECT_EQ(data, k.values[index].data) << where << " index " << index;
  }
  void ExpectValue(HKEY h, Key& k, const std::string& where) {
    DWORD data = 0, size = sizeof data, type = 0;
    const int n = static_cast<int>(rng_.Next(kValueNameCount));
    const std::u16string asked = Spell(kValueNames[n].lower, kValueNames[n].upper);
    LONG e = RegQueryValueExW(h, asked.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    const Value* v = k.Find(n);
    if (!v) {
      EXPECT_EQ(e, ERROR_FILE_NOT_FOUND) << where;
    } else {
      EXPECT_EQ(e, ERROR_SUCCESS) << where;
      EXPECT_EQ(data, v->data) << where;
    }
    for (DWORD i = 0; i <= k.values.size(); ++i) ExpectValueAt(h, k, i, where);
  }
  // Writes one value of the key as the model does: in a random spelling,
  // keeping its place when it is there.
  void SetValue(HKEY h, Key& k, DWORD data, const std::string& where) {
    const int n = static_cast<int>(rng_.Next(kValueNameCount));
    const std::u16string name = Spell(kValueNames[n].lower, kValueNames[n].upper);
    ASSERT_EQ(RegSetValueExW(h, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4), ERROR_SUCCESS)
        << where;
    if (Value* v = k.Find(n))
      *v = Value{n, name, data};
    else
      k.values.push_back(Value{n, name, data});
  }
  void DeleteValue(HKEY h, Key& k, const std::string& where) {
    const int n = static_cast<int>(rng_.Next(kValueNameCount));
    const std::u16string name = Spell(kValueNames[n].lower, kValueNames[n].upper);
    const LONG e = RegDeleteValueW(h, name.c_str());
    const Value* v = k.Find(n);
    ASSERT_EQ(e, v ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND) << where;
    if (v) k.values.erase(k.values.begin() + (v - k.values.data()));
  }
  // Every key of the model opened in a random spelling, its subkeys and
  // value compared.
  void ExpectAll(Key& k, std::vector<int>& path, const std::string& where) {
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, Text(path).c_str(), 0, KEY_READ, &h), ERROR_SUCCESS) << where;
    ExpectSubkeys(h, k, where);
    if (!path.empty()) ExpectValue(h, k, where);
    RegCloseKey(h);
    for (auto& [i, kid] : k.kids) {
      path.push_back(i);
      ExpectAll(kid, path, where);
      path.pop_back();
    }
  }

  void Run(uint32_t seed, int steps) {
    rng_ = Rng(seed);
    root_ = Key{};
    HKEY base = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kBase, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &base, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(base);
    struct Open {
      std::unique_ptr<Stand::RegistryTransaction> txn;
      bool neverCommitted;
      Key before;
    };
    std::vector<Open> scopes;
    for (int step = 0; step < steps; ++step) {
      const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      const std::vector<int> path = RandomPath();
      Key* k = Find(path);
      HKEY h = nullptr;
      switch (rng_.Next(10)) {
        case 0:
        case 1: {  // made, with its parents as needed
          std::vector<std::u16string> spelt;
          const std::u16string text = Text(path, &spelt);
          DWORD disposition = 0;
          ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, text.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                                    &disposition),
                    ERROR_SUCCESS)
              << where;
          EXPECT_EQ(disposition, k ? DWORD(REG_OPENED_EXISTING_KEY) : DWORD(REG_CREATED_NEW_KEY)) << where;
          Key* m = &root_;
          for (size_t i = 0; i < path.size(); ++i) {
            auto [it, added] = m->kids.try_emplace(path[i]);
            if (added) it->second.name = spelt[i];
            m = &it->second;
          }
          if (rng_.Next(2)) SetValue(h, *m, DWORD(step), where);
          if (rng_.Next(3) == 0) {
            // Enumerated part of the way, written or deleted, enumerated on:
            // each index answers from the values as they are at that call.
            const DWORD upTo = rng_.Next(DWORD(m->values.size()) + 1);
            for (DWORD i = 0; i < upTo; ++i) ExpectValueAt(h, *m, i, where);
            if (rng_.Next(2))
              SetValue(h, *m, DWORD(step) + 100000, where);
            else
              DeleteValue(h, *m, where);
            for (DWORD i = upTo; i <= m->values.size(); ++i) ExpectValueAt(h, *m, i, where);
          }
          RegCloseKey(h);
          break;
        }
        case 2:
        case 3:
        case 4: {  // opened, read
          LONG e = RegOpenKeyExW(HKEY_CURRENT_USER, Text(path).c_str(), 0, KEY_READ, &h);
          ASSERT_EQ(e, k ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND) << where;
          if (k) {
            ExpectValue(h, *k, where);
            if (rng_.Next(2)) ExpectSubkeys(h, *k, where);
            RegCloseKey(h);
          }
          break;
        }
        case 5: {  // a leaf deleted, or refused with subkeys
          LONG e = RegDeleteKeyW(HKEY_CURRENT_USER, Text(path).c_str());
          ASSERT_EQ(e, !k ? ERROR_FILE_NOT_FOUND : k->kids.empty() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED) << where;
          if (e == ERROR_SUCCESS) {
            std::vector<int> parent(path.begin(), path.end() - 1);
            Find(parent)->kids.erase(path.back());
          }
          break;
        }
        case 6: {  // a tree deleted
          LONG e = SHDeleteKeyW(HKEY_CURRENT_USER, Text(path).c_str());
          ASSERT_EQ(e, k ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND) << where;
          if (k) {
            std::vector<int> parent(path.begin(), path.end() - 1);
            Find(parent)->kids.erase(path.back());
          }
          break;
        }
        case 7: {  // the base's or a parent's subkeys
          std::vector<int> parent(path.begin(), path.end() - 1);
          Key* p = Find(parent);
          LONG e = RegOpenKeyExW(HKEY_CURRENT_USER, Text(parent).c_str(), 0, KEY_READ, &h);
          ASSERT_EQ(e, p ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND) << where;
          if (p) {
            ExpectSubkeys(h, *p, where);
            RegCloseKey(h);
          }
          break;
        }
        case 8: {  // a scope begins
          if (scopes.size() >= 3) break;
          const bool never = rng_.Next(2);
          Open scope{never ? std::make_unique<Stand::RegistryTransaction>(Stand::RegistryTransaction::NeverCommitted{})
                           : std::make_unique<Stand::RegistryTransaction>(),
                     never, root_};
          ASSERT_EQ(scope.txn->Error(), ERROR_SUCCESS) << where;
          scopes.push_back(std::move(scope));
          break;
        }
        case 9: {  // the innermost scope ends: committed or rolled back
          if (scopes.empty()) break;
          Open& scope = scopes.back();
          if (!scope.neverCommitted && rng_.Next(2)) {
            ASSERT_EQ(scope.txn->Commit(), ERROR_SUCCESS) << where;
          } else {
            root_ = scope.before;
          }
          scopes.pop_back();
          break;
        }
      }
      if (step % 97 == 0) {
        std::vector<int> none;
        ExpectAll(root_, none, where);
      }
    }
    while (!scopes.empty()) {
      root_ = scopes.back().before;
      scopes.pop_back();
    }
    std::vector<int> none;
    ExpectAll(root_, none, "seed " + std::to_string(seed) + " at the end");
    // As the file holds it, read afresh.
    Stand::ResetAll();
    ExpectAll(root_, none, "seed " + std::to_string(seed) + " read afresh");
  }

  Rng rng_{1};
  Key root_;
};

TEST_F(RegistryModelTest, CallsInAndOutOfScopesAnswerAsTheModel) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    Run(seed, 1500);
    if (HasFatalFailure()) return;
    ASSERT_EQ(SHDeleteKeyW(HKEY_CURRENT_USER, kBase), ERROR_SUCCESS);
  }
}

}  // namespace
