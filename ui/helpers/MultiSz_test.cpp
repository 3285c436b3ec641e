/*
 * Checks the string list and its pair form by their visible results. Sizes are chosen right at the
 * buffer's 3072 bytes to fix where a text is still taken and where it is refused. The pair tests
 * run the same lookups over both layouts, one string per pair and alternating strings.
 */
#include "MultiSz.h"

#include <gtest/gtest.h>

#include <string>

namespace Qvps {
namespace {

// A multi-string from its strings (the final empty string added).
std::string Multi(std::initializer_list<std::string> strings) {
  std::string out;
  // The NUL is added as a character, so it becomes part of the std::string and counts in its size.
  for (const auto& s : strings) out += s + '\0';
  return out + '\0';
}

// A null result becomes readable text, so a wrong null fails the comparison instead of building a
// string from a null pointer.
std::string Str(const char* s) { return s ? s : "(null)"; }

TEST(MultiSz, AssignTakesUpTo3071BytesBeforeTheFinalNul) {
  for (size_t bytes : {3071u, 3072u}) {
    // Strings of 99 characters + NUL, the last one made up to the total.
    std::string text;
    while (text.size() + 100 < bytes) text += std::string(99, 'x') + '\0';
    // Thirty strings fill 3000 bytes; the last has 70 characters for a total of 3071 and 71 for
    // 3072, plus its NUL.
    text += std::string(bytes - text.size() - 1, 'y') + '\0';
    ASSERT_EQ(text.size(), bytes);
    text += '\0';
    CMultiSzA list;
    list.Assign(text.c_str());
    if (bytes == 3071) {
      EXPECT_EQ(list.Count(), 31);
      EXPECT_EQ(Str(list.GetAt(30)), std::string(bytes - 3000 - 1, 'y'));
    } else {
      // One byte too many empties the list; nothing is cut to fit.
      EXPECT_EQ(list.Count(), 0);
      EXPECT_EQ(list.GetAt(0), nullptr);
      EXPECT_EQ(list.Buffer()[0], 0);
    }
  }
}

TEST(MultiSz, NextGetAtAndContainsWalkTheStrings) {
  CMultiSzA list;
  std::string text = Multi({"one", "two", "three"});
  list.Assign(text.c_str());
  EXPECT_EQ(list.Count(), 3);
  // The cursor starts on the first string, so Next gives the second.
  EXPECT_EQ(Str(list.Next()), "two");
  EXPECT_EQ(Str(list.Next()), "three");
  EXPECT_EQ(list.Next(), nullptr);
  EXPECT_EQ(Str(list.GetAt(0)), "one");
  EXPECT_EQ(Str(list.GetAt(2)), "three");
  EXPECT_EQ(list.GetAt(3), nullptr);
  EXPECT_EQ(list.GetAt(-1), nullptr);
  EXPECT_TRUE(list.Contains("two"));
  EXPECT_FALSE(list.Contains("tw"));
  EXPECT_FALSE(list.Contains(nullptr));

  CMultiSzA empty;
  EXPECT_EQ(empty.Next(), nullptr);
  empty.Assign(nullptr);
  EXPECT_EQ(empty.Count(), 0);
}

TEST(MultiSz, AddAndAppendRefuseWhatDoesNotFit) {
  CMultiSzA list;
  EXPECT_FALSE(list.Add(nullptr));
  EXPECT_FALSE(list.Add(""));
  EXPECT_TRUE(list.Add("a"));
  // Used 2 bytes; a string of n characters needs n + 2 more.
  std::string big(3072 - 2 - 2, 'b');
  // Used space is now 2 + 3069 = 3071 bytes, and the closing NUL takes the last one. Even "c"
  // would need two more.
  EXPECT_TRUE(list.Add(big.c_str()));
  EXPECT_FALSE(list.Add("c"));
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(Str(list.GetAt(1)), big);

  CMultiSzA other;
  std::string two = Multi({"x", "yz"});
  EXPECT_TRUE(other.Add("w"));
  EXPECT_TRUE(other.Append(two.c_str()));
  EXPECT_EQ(other.Count(), 3);
  EXPECT_EQ(Str(other.GetAt(2)), "yz");
  // Adding after an append shows that the end was moved past both appended strings.
  EXPECT_TRUE(other.Add("after"));
  EXPECT_EQ(Str(other.GetAt(3)), "after");
  EXPECT_FALSE(other.Append(nullptr));
  std::string huge = Multi({std::string(3072 - 7 - 1, 'h')});
  // The list uses 13 bytes by now, which leaves 3059; the text needs 3066 with its closing NUL.
  EXPECT_FALSE(other.Append(huge.c_str()));
  EXPECT_EQ(other.Count(), 4);
}

TEST(MultiSz, PairsWithASeparator) {
  CMultiSzPairA pairs('=');
  std::string text = Multi({"UserID=abc", "AccountID=12"});
  pairs.Assign(text.c_str());
  // Two strings, each counted as a key and a value.
  EXPECT_EQ(pairs.Count(), 4);
  EXPECT_EQ(Str(pairs.GetValue("UserID")), "abc");
  EXPECT_EQ(Str(pairs.GetValue("AccountID")), "12");
  // Only the start of a stored key.
  EXPECT_EQ(pairs.GetValue("User"), nullptr);
  EXPECT_EQ(pairs.GetValue("Password"), nullptr);
  EXPECT_TRUE(pairs.Contains("AccountID"));
  EXPECT_FALSE(pairs.Contains("Account"));
  // The pointer is to the start of the stored string, so the value is read along with the key.
  EXPECT_EQ(Str(pairs.GetAt(0)), "UserID=abc");
  EXPECT_EQ(Str(pairs.GetAt(1)), "AccountID=12");
  EXPECT_EQ(pairs.GetAt(2), nullptr);
  EXPECT_FALSE(pairs.Add("Password=x"));
  EXPECT_FALSE(pairs.Append(text.c_str()));
  EXPECT_EQ(pairs.Count(), 4);
}

TEST(MultiSz, PairsAsAlternatingStrings) {
  CMultiSzPairA pairs(0);
  std::string text = Multi({"A", "1", "B", "2"});
  pairs.Assign(text.c_str());
  // Asking for the later key first shows that lookups don't depend on the cursor.
  EXPECT_EQ(Str(pairs.GetValue("B")), "2");
  EXPECT_EQ(Str(pairs.GetValue("A")), "1");
  // "1" is a value: what follows it is a key.
  EXPECT_EQ(pairs.GetValue("1"), nullptr);
  // "2" is the last string, so nothing follows it.
  EXPECT_EQ(pairs.GetValue("2"), nullptr);
  // GetAt and Next step over the values.
  EXPECT_EQ(Str(pairs.GetAt(0)), "A");
  EXPECT_EQ(Str(pairs.GetAt(-3)), "A");
  EXPECT_EQ(Str(pairs.GetAt(1)), "B");
  EXPECT_EQ(pairs.GetAt(2), nullptr);
  // The cursor starts on "A" and passes over "1".
  EXPECT_EQ(Str(pairs.Next()), "B");
  EXPECT_EQ(pairs.Next(), nullptr);
  EXPECT_FALSE(pairs.Add("C"));
}

}  // namespace
}  // namespace Qvps
