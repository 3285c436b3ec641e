/*
 * Parses small description texts with CDxdTree and compares the result, flattened into one line of
 * text, with the expected string. Put writes a text to the test machine's drive and gives back its
 * Windows path, Parsed and DumpTree turn a tree into a string, and ErrorOf turns a thrown
 * std::invalid_argument into its message. A table covers the lexical and merge rules one by one.
 * The later tests cover errors, includes, defines, texts longer than one read block, the tree's
 * cursor and its small helpers. Two large generated texts are compiled to an image whose size and
 * SHA-256 are pinned.
 */
#include "description/DxdTree.h"

#include "description/DxdImage.h"
#include "description/Sha256.h"

#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "stand/files.h"
#include "stand/machine.h"
#include "stand/testing.h"

namespace {

using Qvpf::CDxdTree;
using Qvpf::CParseNode;

// Writes under C:\drv\ and returns the Windows path.
std::u16string Put(const std::string& name, const std::string& text) {
  // The name uses forward slashes for the machine path and is turned into backslashes for the
  // returned one: "sub/part.dxd" gives C:\drv\sub\part.dxd. Each byte is widened on its own, so
  // names have to stay ASCII. A second call with the same name writes to the same file.
  Stand::WriteFile(Stand::MachinePath("drive_c/drv/" + name), text);
  std::u16string path = u"C:\\drv\\";
  for (char c : name) path += c == '/' ? u'\\' : static_cast<char16_t>(c);
  return path;
}

// The entries of a chain (placeholders skipped), one "keyword=value" per
// entry, blocks in braces.
std::string Dump(const CParseNode* first) {
  std::string out;
  // The walk starts at the node after the one passed in, because a chain opens with a placeholder.
  // A block attached to the placeholder itself is therefore not printed, which is why the row
  // "block before any entry is under the root" expects only *C:=d.
  for (const CParseNode* n = first ? first->GetNext() : nullptr; n; n = n->GetNext()) {
    if (!out.empty()) out += ' ';
    // The keyword keeps its own colon, so an entry "*A: x" shows as *A:=x.
    out.append(n->GetKeyword()).append("=").append(n->GetValue());
    // A block without entries still has a child chain, made of its placeholder alone, and prints
    // as {}. That keeps "F followed by an empty block" distinct from "F without a block".
    if (n->GetChild()) out += "{" + Dump(n->GetChild()) + "}";
  }
  return out;
}

std::string DumpTree(const CDxdTree& tree) {
  CParseNode* root = nullptr;
  tree.GetRoot(root);
  return Dump(root);
}

// Repeated calls can share a.dxd, since the tree is built from the file before the next call
// writes it again.
std::string Parsed(const std::string& text) {
  CDxdTree tree(Put("a.dxd", text));
  return DumpTree(tree);
}

std::string ErrorOf(const std::u16string& path) {
  // Only std::invalid_argument becomes text. Any other exception leaves the function and fails the
  // calling test, so a wrong exception type cannot pass as a message.
  try {
    CDxdTree tree(path);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "(no error)";
}

class DxdTreeTest : public Stand::MachineTest {};

// Texts here are C strings and end at the first NUL, so a row with NUL bytes cannot go into this
// table; TextHandedInParsesAsTheSameFile has a std::string version of the struct for that.
struct Case {
  const char* name;
  const char* text;
  // Expected output of Dump, so spacing and order count; empty when no entry is left.
  const char* tree;
};

// One row per lexical or merge rule.
const Case kCases[] = {
    {"plain value takes the first word", "*Name: two words\r\n", "*Name:=two"},
    {"quoted value keeps blanks", "*Name: \"two words\"\r\n", "*Name:=two words"},
    {"escapes in quotes", "*Name: \"50%% %\"x%\" %a\"\r\n", "*Name:=50% \"x\" a"},
    {"quote glued to keyword starts a token", "*Name:\"a b\"\r\n", "*Name:=a b"},
    {"quoted text spans lines and keeps markers", "*Name: \"a\r\n// {b}\"\r\n*X: y\r\n", "*Name:=a\r\n// {b} *X:=y"},
    {"percent outside quotes is ordinary", "*Name: 50%\r\n", "*Name:=50%"},
    {"blanks dropped in parentheses", "*Constraint: LIST( A , B.C ,  (D E) )\r\n", "*Constraint:=LIST(A,B.C,(DE))"},
    {"line break ends parentheses", "*Constraint: LIST( A ,\r\nB)\r\n*X: y\r\n", "*Constraint:=LIST(A, *X:=y"},
    {"comment after value ends the line", "*A: x// c\r\n*B: y\r\n", "*A:=x *B:=y"},
    {"comment after blank", "*A: x // c\r\n*B: y\r\n", "*A:=x *B:=y"},
    {"star-percent comment", "*A: x *% c\r\n*B: y\r\n", "*A:=x *B:=y"},
    {"marker before CR ends the line", "*A: x //\r\n*B: y\r\n", "*A:=x *B:=y"},
    {"marker before CR leaves the value empty", "*A: //\r\nv\r\n", "*A:="},
    {"marker before LF ends the line", "*A: x //\n*B: y\n", "*A:=x *B:=y"},
    {"empty comment line swallows nothing", "//\n*A: x\n", "*A:=x"},
    {"comment inside parentheses ends the statement", "*C: LIST(A, // B\n*D: e\n", "*C:=LIST(A, *D:=e"},
    {"comment inside quotes is text", "*A: \"x // y\"\r\n", "*A:=x // y"},
    {"lone slash is ordinary", "*A: a/b\r\n", "*A:=a/b"},
    {"file ends inside a comment", "*A: x //", "*A:=x"},
    {"glued keyword is ignored", "*A:x\r\n*B: y\r\n", "*B:=y"},
    {"non-keyword is ignored", "Name x\r\n", ""},
    {"brace on the entry line opens a block", "*Feature: F {\r\n*Option: A\r\n}\r\n", "*Feature:=F{*Option:=A}"},
    {"brace glued to the value", "*Feature: F{\r\n*Option: A}\r\n", "*Feature:=F{*Option:=A}"},
    {"brace after the third token is ignored", "*Feature: F G H {\r\n*Option: A\r\n", "*Feature:=F *Option:=A"},
    {"quote after the third token is inert", "*A: b c d\"\r\n*B: e\r\n", "*A:=b *B:=e"},
    {"quote right after the third token is inert", "*A: b c\"\r\n*B: e\r\n", "*A:=b *B:=e"},
    {"brace at the very end is dropped", "*A: b}", "*A:=b"},
    {"empty block", "*Feature: F\r\n{\r\n}\r\n", "*Feature:=F{}"},
    {"block before any entry is under the root", "{\r\n*A: b\r\n}\r\n*C: d\r\n", "*C:=d"},
    {"empty file", "", ""},
    {"high bytes are ordinary", "*A: \xE3\x81\x82\r\n", "*A:=\xE3\x81\x82"},
    // merge rules
    {"same-valued features merge", "*Feature: F\r\n{\r\n*Option: A\r\n}\r\n*Feature: F\r\n{\r\n*Option: B\r\n}\r\n",
     "*Feature:=F{*Option:=A *Option:=B}"},
    {"different options stay apart", "*Feature: F\r\n{\r\n*Option: A\r\n*Option: B\r\n}\r\n",
     "*Feature:=F{*Option:=A *Option:=B}"},
    {"last default option wins", "*Feature: F\r\n{\r\n*DefaultOption: A\r\n*DefaultOption: B\r\n}\r\n",
     "*Feature:=F{*DefaultOption:=B}"},
    {"same-valued tab is redefined", "*Tab: T\r\n{\r\n*A: 1\r\n}\r\n*Tab: T\r\n{\r\n*B: 2\r\n}\r\n", "*Tab:=T{*B:=2}"},
    {"different tabs stay apart", "*Tab: T\r\n{\r\n*A: 1\r\n}\r\n*Tab: U\r\n{\r\n*B: 2\r\n}\r\n",
     "*Tab:=T{*A:=1} *Tab:=U{*B:=2}"},
    {"entry with a block is not overwritten", "*X: a\r\n{\r\n*A: 1\r\n}\r\n*X: b\r\n", "*X:=a{*A:=1} *X:=b"},
    {"first define wins", "#DEFINE N one\r\n#DEFINE N two\r\n*A: N\r\n", "*A:=one"},
    {"defines expand by dot piece", "#DEFINE N T\r\n*A: N.x.N.NN\r\n", "*A:=T.x.T.NN"},
    {"defines leave keywords alone", "#DEFINE *A: Z\r\n*A: v\r\n", "*A:=v"},
    {"defines with quoted text", "#DEFINE N \"a b\"\r\n*A: N\r\n", "*A:=a b"},
    {"LF text ends lines too", "*A: b\n*C: d\n", "*A:=b *C:=d"},
    {"LF comment ends its line", "*A: x // c\n*B: y\n*C: z\n", "*A:=x *B:=y *C:=z"},
    {"CR comment ends its line", "*A: x // c\r*B: y\r", "*A:=x *B:=y"},
    {"a bare entry after a block one takes the nearest", "*X: a\r\n{\r\n*A: 1\r\n}\r\n*X: b\r\n*X: c\r\n*X: a\r\n*Y: y\r\n*X: d\r\n",
     "*X:=a{*A:=1} *X:=d *Y:=y"},
    {"a found entry moves the cursor back", "*A: 1\r\n*B: 2\r\n*C: 3\r\n*A: 1\r\n*D: 4\r\n*B: 5\r\n*E: 6\r\n",
     "*A:=1 *B:=5 *C:=3 *D:=4 *E:=6"},
    {"blocks refound in the middle", "*Tab: T\r\n{\r\n*A: 1\r\n}\r\n*Tab: U\r\n{\r\n*B: 2\r\n}\r\n*Tab: T\r\n{\r\n*C: 3\r\n}\r\n*D: 4\r\n*Tab: U\r\n{\r\n*E: 5\r\n}\r\n*F: 6\r\n",
     "*Tab:=T{*C:=3} *Tab:=U{*E:=5} *D:=4 *F:=6"},
    {"merged options refound across blocks", "*Feature: F\r\n{\r\n*Option: A\r\n{\r\n*P: 1\r\n}\r\n*Option: B\r\n}\r\n*Feature: G\r\n{\r\n*Option: A\r\n}\r\n*Feature: F\r\n{\r\n*Option: A\r\n{\r\n*Q: 2\r\n}\r\n*Option: C\r\n}\r\n",
     "*Feature:=F{*Option:=A{*P:=1 *Q:=2} *Option:=B *Option:=C} *Feature:=G{*Option:=A}"},
};

TEST_F(DxdTreeTest, RuleTable) {
  // EXPECT lets the remaining rows run after a failure, and the row's name identifies it. A row
  // worth tracing is "a found entry moves the cursor back": the second *A: 1 is found again, *D: 4
  // still goes to the end after *C:, *B: 5 overwrites the earlier 2 in its old place, and *E: 6 is
  // appended, giving A, B, C, D, E.
  for (const Case& c : kCases) EXPECT_EQ(Parsed(c.text), c.tree) << c.name;
}

// A large description whose entries meet earlier ones in every way the
// rules know (merged, redefined, overwritten, refound behind the cursor)
// compiles to the image the sibling walk made, byte for byte.
TEST_F(DxdTreeTest, LargeDescriptionCompilesToTheSameImage) {
  std::string text;
  // 1500 rounds over 400 feature names open F0 to F299 four times and F300 to F399 three times, so
  // the later rounds merge into features made long before.
  for (int i = 0; i < 1500; ++i) {
    const std::string n = std::to_string(i), f = std::to_string(i % 400);
    // The default changes at each reopening, because 400 leaves 1 when divided by 3: F0 gets O0,
    // O1, O2 and O0 in rounds 0, 400, 800 and 1200, and the last one has to win.
    text += "*Feature: F" + f + "\r\n{\r\n*Name: \"Feature " + n + "\"\r\n*DefaultOption: O" + std::to_string(i % 3) +
            "\r\n";
    for (int j = 0; j < 3; ++j) {
      // A reopened feature meets the same options, since 400 is a multiple of 5: rounds 4 and 404
      // both write O4, O0, O1. Their blocks are merged rather than extended with new options.
      text += "*Option: O" + std::to_string((i + j) % 5) + "\r\n{\r\n*Name: \"" + std::to_string(j) + "\"\r\n";
      if (i % 4 == 0) text += "*Extra: " + n + "\r\n";
      text += "}\r\n";
    }
    text += "}\r\n";
    // 300 tab blocks share seven names, so nearly all of them redefine an earlier tab, unlike the
    // features, which merge.
    if (i % 5 == 0) text += "*Tab: T" + std::to_string(i % 7) + "\r\n{\r\n*Item: " + n + "\r\n}\r\n";
    if (i % 3 == 0) text += "*K" + std::to_string(i % 13) + ": v" + n + "\r\n";
    // Entries with a block and bare entries share the keyword *X:, as a bare one must not
    // overwrite one that has a block. Round 77 writes both: x1 with a block, then x2 without.
    if (i % 11 == 0) text += "*X: x" + std::to_string(i % 4) + "\r\n{\r\n*Y: " + n + "\r\n}\r\n";
    if (i % 7 == 0) text += "*X: x" + std::to_string(i % 3) + "\r\n";
  }
  CDxdTree tree(Put("big.dxd", text));
  const Qvpf::CDxdImage image(tree);
  const std::string bytes = image.Bytes();
  Qvpf::CSha256 digest;
  digest.Update(bytes.data(), bytes.size());
  // The size is compared beside the digest because it gives a readable hint when the image
  // changes; the digest also notices a change that keeps the length.
  EXPECT_EQ(bytes.size(), 78775u);
  EXPECT_EQ(digest.FinalHex(), "6c5139e0e7e49796b29beb1fa02986add4c3a94a45c503040d1b9ffd9040343f");
}

// A generated printer description of the size the large-description
// benchmark parses (1,000 features of 20 options, a constraint pair on every
// two), with every seventh feature opened again: its default redefined, its
// options merged and extended past 40, so that chains grow long while
// entries are refound behind the cursor. Compiles to the image the
// description compiler has always made, byte for byte.
TEST_F(DxdTreeTest, GeneratedPrinterDescriptionCompilesToTheSameImage) {
  // NAME is replaced as a dot piece, so NAME.1000 becomes QVS_STR.1000 while the keyword *Name:
  // stays as it is. These two lines end in CR LF and the rest of the text in LF, so one text mixes
  // both endings.
  std::string text = "*% generated\r\n#DEFINE NAME QVS_STR\r\n";
  for (int f = 0; f < 1000; ++f) {
    text += "*Feature: GF" + std::to_string(f) + "\n{\n    *Name: NAME.1000\n    *OEMDataType: TEMPORARY\n" +
            "    *InputType: PickOne\n    *DefaultOption: O0\n";
    for (int o = 0; o < 20; ++o) text += "    *Option: O" + std::to_string(o) + "\n    {\n        *Name: NAME.1100\n    }\n";
    text += "}\n";
  }
  // Takes the features in pairs, (0, 1) up to (998, 999), which makes 500 constraint arrays. The
  // blanks after the commas inside LIST( ) are dropped by the parser.
  for (int f = 0; f + 1 < 1000; f += 2)
    text += "*ConstraintsArray: GC" + std::to_string(f) + "\n{\n    *Constraint: LIST(GF" + std::to_string(f) +
            ".O1, CHANGE, GF" + std::to_string(f + 1) + ".O0)\n    *Constraint: LIST(GF" + std::to_string(f + 1) +
            ".!O0, NOTALLOW, NONE)\n}\n";
  // Reopens 143 features, 0 to 994. Feature 21, for example, has its default changed from O0 to
  // O1.
  for (int f = 0; f < 1000; f += 7) {
    text += "*Feature: GF" + std::to_string(f) + "\n{\n    *DefaultOption: O" + std::to_string(f % 20) + "\n";
    // O15 to O19 exist already and get a new *Name:, while O20 to O44 are appended, so the chain
    // grows from 20 to 45 options.
    for (int o = 15; o < 45; ++o)
      text += "    *Option: O" + std::to_string(o) + "\n    {\n        *Name: NAME." + std::to_string(o) + "\n    }\n";
    // This *InputType: was written before the options, so the search has to go back past all 45 of
    // them to overwrite PickOne.
    text += "    *InputType: PickMany\n}\n";
  }
  CDxdTree tree(Put("generated.dxd", text));
  const Qvpf::CDxdImage image(tree);
  const std::string bytes = image.Bytes();
  Qvpf::CSha256 digest;
  digest.Update(bytes.data(), bytes.size());
  EXPECT_EQ(bytes.size(), 994947u);
  EXPECT_EQ(digest.FinalHex(), "33ec23d5cfef0f3e14fb3f6e7537f71bef306f5c6517e8cb3961a296cb542ab7");
}

// Comments in every place a writer puts them change nothing, whatever the
// line ending.
TEST_F(DxdTreeTest, CommentsLeaveTheSameTreeInEveryLineEnding) {
  const char* const plain[] = {"*Feature: F", "{", "*Option: X", "*Option: Y", "}", "*Feature: G", "{",
                               "*DefaultOption: \"a b\"", "*Constraint: LIST(A, B)", "}", "*Last: z"};
  // The same entries as above, with markers after a value, glued to a value or brace, alone on a
  // line, and followed by quotes, a brace or a parenthesis that must not count. The last line lets
  // a file end inside a comment.
  const char* const commented[] = {"// heading",
                                   "*Feature: F // note",
                                   "{ *% note",
                                   "*Option: X // note",
                                   "//",
                                   "*Option: Y//",
                                   "}//",
                                   "*%",
                                   "*Feature: G",
                                   "// ",
                                   "{",
                                   "*DefaultOption: \"a b\" // \"quoted\" {",
                                   "*Constraint: LIST(A, B) // )",
                                   "}",
                                   "*Last: z // no line break after this"};
  // The arrays come in by reference so that std::size still sees their length. With lastEol false,
  // only the last line goes without its break.
  auto join = [](const auto& lines, const char* eol, bool lastEol) {
    std::string text;
    for (size_t i = 0; i < std::size(lines); ++i) text += std::string(lines[i]) + (i + 1 < std::size(lines) || lastEol ? eol : "");
    return text;
  };
  const std::string want = Parsed(join(plain, "\r\n", true));
  // Everything below is compared with this string, so the test stops here if the reference itself
  // is wrong.
  ASSERT_EQ(want, "*Feature:=F{*Option:=X *Option:=Y} *Feature:=G{*DefaultOption:=a b *Constraint:=LIST(A,B)} *Last:=z");
  for (const char* eol : {"\r\n", "\n", "\r"}) {
    for (bool lastEol : {true, false}) {
      // The second character tells the endings apart: in "\r" it is the closing NUL, in "\r\n" it
      // is the line feed.
      SCOPED_TRACE(testing::Message() << (eol[0] == '\n' ? "LF" : eol[1] ? "CR LF" : "CR") << " " << lastEol);
      EXPECT_EQ(Parsed(join(plain, eol, lastEol)), want);
      EXPECT_EQ(Parsed(join(commented, eol, lastEol)), want);
    }
  }
}

TEST_F(DxdTreeTest, ErrorTexts) {
  // The braces are equal in number here, but the closing one comes first, with no block open.
  EXPECT_EQ(ErrorOf(Put("a.dxd", "*A: b\r\n}\r\n{\r\n")), "too many close braces");
  EXPECT_EQ(ErrorOf(Put("b.dxd", "*A: b\r\n{\r\n*C: d\r\n")), "lack of close brace");
  EXPECT_EQ(ErrorOf(u"C:\\drv\\missing.dxd"), "C:\\drv\\missing.dxd is not found");
  // An included file must close its blocks itself.
  Put("inc.dxd", "*C: d\r\n");
  // Neither file has an unmatched brace of its own: inc.dxd has none and c.dxd closes what it
  // opens. The block is still open when the included text ends, and that is enough for the error.
  EXPECT_EQ(ErrorOf(Put("c.dxd", "*A: b\r\n{\r\n*INCLUDE: inc.dxd\r\n}\r\n")), "lack of close brace");
  // The message carries the full path, which shows that the bare name was completed with the
  // including file's folder.
  EXPECT_EQ(ErrorOf(Put("d.dxd", "#INCLUDE gone.dxd\r\n")), "C:\\drv\\gone.dxd is not found");
}

TEST_F(DxdTreeTest, ReadErrorIsAnErrorNotAShortFile) {
  const std::u16string path = Put("a.dxd", "*A: 1\r\n*B: 2\r\n");
  Stand::FileFault fault;
  // The file exists and only reading it fails. Taken for an end of file, that would give a tree
  // with entries missing, so it has its own message, distinct from "is not found".
  fault.onRead = true;
  ASSERT_TRUE(Stand::InjectFileFault(path, fault));
  EXPECT_EQ(ErrorOf(path), "C:\\drv\\a.dxd cannot be read");
}

// The text is read in large blocks: a description of several blocks, with
// comments of every length so that tokens, line breaks and comments fall
// across the blocks' edges, parses entry for entry.
TEST_F(DxdTreeTest, ALongDescriptionParsesWholeAcrossItsReadBlocks) {
  std::string text, expected;
  for (int i = 0; i < 3000; ++i) {
    // Comment lengths run from 0 to 250 and start over, which shifts the entries against the block
    // edges. Every third round ends its entry with LF alone, the others with CR LF.
    text += "*% " + std::string(size_t(i % 251), 'c') + "\r\n*K" + std::to_string(i) + ": v" + std::to_string(i) +
            (i % 3 ? "\r\n" : "\n");
    if (!expected.empty()) expected += ' ';
    // Each keyword is used once, so no entry overwrites another and the expected string is simply
    // the input order.
    expected += "*K" + std::to_string(i) + ":=v" + std::to_string(i);
  }
  // Guards the test's own premise: a shorter text could pass without crossing several blocks.
  ASSERT_GT(text.size(), 4u * 64 * 1024);
  EXPECT_EQ(Parsed(text), expected);
}

TEST_F(DxdTreeTest, IncludeReadsFromTheIncludingFolderAtThisPoint) {
  // The define in the included file comes after main.dxd's own N, and *C: still reads "first". The
  // position of *B: between *A: and *C: shows that the include is read where it stands.
  Put("sub/part.dxd", "*B: 2\r\n#DEFINE N late\r\n");
  CDxdTree tree(Put("sub/main.dxd", "#DEFINE N first\r\n*A: 1\r\n*INCLUDE: part.dxd\r\n*C: N\r\n"));
  EXPECT_EQ(DumpTree(tree), "*A:=1 *B:=2 *C:=first");
}

TEST_F(DxdTreeTest, IncludeCycleIsAnErrorNotARecursion) {
  Put("loop.dxd", "*A: 1\r\n#INCLUDE loop.dxd\r\n");
  // The path comes back under the same name, so the cycle is noticed at once.
  EXPECT_EQ(ErrorOf(u"C:\\drv\\loop.dxd"), "C:\\drv\\loop.dxd includes itself");
  // The same file under ever longer names.
  Put("dots.dxd", "#INCLUDE .\\dots.dxd\r\n");
  // Here each round adds another ".\" to the path, so no two names are equal and a limit on the
  // include depth has to end it. The path in the message grows with the depth, so only its tail is
  // compared.
  const std::string error = ErrorOf(u"C:\\drv\\dots.dxd");
  EXPECT_NE(error.find(" is included too deeply"), std::string::npos) << error;
}

TEST_F(DxdTreeTest, DeepNestingIsRefused) {
  std::string text;
  // Opens kMaxDepth + 1 blocks and closes none; the nesting error has to come before the one for
  // the missing close braces.
  for (int i = 0; i <= CDxdTree::kMaxDepth; ++i) text += "*A: x\r\n{\r\n";
  EXPECT_EQ(ErrorOf(Put("deep.dxd", text)), "too many nested blocks");
}

TEST_F(DxdTreeTest, LoadAddsFilesToOneTreeWithFreshDefines) {
  CDxdTree tree(Put("a.dxd", "#DEFINE N one\r\n*Feature: F\r\n{\r\n*Option: A\r\n}\r\n*B: N\r\n"));
  // Feature F merges across the two files, but N is not defined in the second one, so *B: is
  // overwritten with the literal N. Defines carried over from a.dxd would have left "one".
  tree.Load(Put("b.dxdt", "*Feature: F\r\n{\r\n*Option: B\r\n}\r\n*B: N\r\n"));
  EXPECT_EQ(DumpTree(tree), "*Feature:=F{*Option:=A *Option:=B} *B:=N");
}

// Text handed in (the pre-configuration's) parses as the same text read
// from a file: entries, blocks, defines, errors named after the name given,
// an include looked for in the name's folder; added to a tree, its defines
// start afresh.
TEST_F(DxdTreeTest, TextHandedInParsesAsTheSameFile) {
  Put("sub/part.dxd", "*B: 2\r\n");
  // Holds the text as std::string because the last row consists of 51 NUL bytes. As a file that
  // would count as a compiled image, but as handed-in text it gives an empty tree.
  struct Case {
    std::string text;
    const char* want;
  } cases[] = {
      {"", ""},
      {"*Feature: F\n{\n*DefaultOption: X\n}\n", "*Feature:=F{*DefaultOption:=X}"},
      {"#DEFINE N one\n*A: N\n*INCLUDE: part.dxd\n*C: 3", "*A:=one *B:=2 *C:=3"},
      {"*A: b\n{\n", "lack of close brace"},
      {"*A: b\n}\n", "too many close braces"},
      {"#INCLUDE gone.dxd\n", "C:\\drv\\sub\\gone.dxd is not found"},
      {"#INCLUDE text.dxd\n", "C:\\drv\\sub\\text.dxd includes itself"},
      {std::string(1, '\0') + std::string(50, '\0'), ""},
  };
  // Puts a dump and an error message into the same kind of result, so one comparison covers both.
  // The message is wrapped in std::string because both returns of the lambda must have the same
  // type.
  auto outcome = [](auto parse) {
    try {
      CDxdTree tree;
      parse(tree);
      return DumpTree(tree);
    } catch (const std::invalid_argument& e) {
      return std::string(e.what());
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The path serves as a name: it gives the folder for includes, appears in errors, and makes
    // "#INCLUDE text.dxd" count as including itself.
    const std::string handed = outcome([&](CDxdTree& t) { t.LoadText(c.text, u"C:\\drv\\sub\\text.dxd"); });
    EXPECT_EQ(handed, c.want);
    // An image-looking file is read as an image; text handed in is text.
    if (c.text.empty() || c.text[0]) {
      // Writes the same text to a file of that very name, so includes and messages have to agree
      // with the handed-in run word for word.
      EXPECT_EQ(outcome([&](CDxdTree& t) { t.Load(Put("sub/text.dxd", c.text)); }), handed);
    }
  }
  CDxdTree tree(Put("a.dxd", "#DEFINE N one\r\n*Feature: F\r\n{\r\n*Option: A\r\n}\r\n"));
  tree.LoadText("*Feature: F\n{\n*Option: B\n}\n*B: N\n", u"C:\\drv\\b.dxd");
  EXPECT_EQ(DumpTree(tree), "*Feature:=F{*Option:=A *Option:=B} *B:=N");
}

TEST_F(DxdTreeTest, CompiledFileRecognition) {
  CDxdTree tree(Put("a.dxd", ""));
  EXPECT_FALSE(tree.IsCompiledFile(u"C:\\drv\\none.dxdb"));
  // 44 bytes are one too few and 45 are enough, which pins the smallest accepted length.
  EXPECT_FALSE(tree.IsCompiledFile(Put("short.dxdb", std::string(44, '\0'))));
  EXPECT_TRUE(tree.IsCompiledFile(Put("zero.dxdb", std::string(45, '\0'))));
  // Long enough and starting with a NUL, yet refused, so the first byte alone does not decide.
  EXPECT_FALSE(tree.IsCompiledFile(Put("text.dxd", std::string(1, '\0') + std::string(44, 'x'))));
  // Such a file that is no valid image adds nothing.
  tree.Load(u"C:\\drv\\zero.dxdb");
  EXPECT_EQ(DumpTree(tree), "");
}

TEST_F(DxdTreeTest, CursorOperations) {
  CDxdTree tree(Put("a.dxd", "*A: 1\r\n*B: 2\r\n*C: 3\r\n"));
  EXPECT_TRUE(tree.FindSibling("*A:", "1"));
  EXPECT_FALSE(tree.FindSibling("*A:", "2"));
  EXPECT_TRUE(tree.FindSiblingByKeyword("*C:"));
  // Acts on the entry the last successful search stopped at, here *C:, whose 3 becomes 9.
  tree.SetValue("9");
  tree.AppendSibling();
  tree.SetKeywordValue("*D:", "4");
  // At the top level there is no block to leave. The refused call leaves the cursor on *D:, as the
  // next steps put *E: into that entry's block.
  EXPECT_FALSE(tree.LeaveBlock());
  tree.EnterBlock();
  EXPECT_EQ(tree.GetDepth(), 1);
  tree.AddEntry("*E:", "5");
  EXPECT_TRUE(tree.LeaveBlock());
  EXPECT_EQ(DumpTree(tree), "*A:=1 *B:=2 *C:=9 *D:=4{*E:=5}");
  CParseNode* root = nullptr;
  tree.GetRoot(root);
  EXPECT_TRUE(tree.Walk(root, 0));
}

TEST_F(DxdTreeTest, HelperRules) {
  CDxdTree tree(Put("a.dxd", ""));
  std::vector<std::string> pieces;
  tree.SplitAtDots("a..b.", pieces);
  // Empty pieces are kept, so three dots give four pieces, including the one after the last dot.
  EXPECT_EQ(pieces, (std::vector<std::string>{"a", "", "b", ""}));
  // The numbers are offset and length: "bc" at offset 2 is a piece between two dots, whereas in
  // "a.bcd" the same two characters are only the start of one.
  EXPECT_TRUE(tree.IsWholeComponent("a.bc.d", 2, 2));
  EXPECT_FALSE(tree.IsWholeComponent("a.bcd", 2, 2));
  std::u16string folder;
  tree.GetFolder(folder, u"C:\\x\\y.dxd");
  // The folder keeps its closing backslash, so a file name can be appended directly. A bare name
  // empties the string, even though it still held the previous result.
  EXPECT_EQ(folder, u"C:\\x\\");
  tree.GetFolder(folder, u"y.dxd");
  EXPECT_EQ(folder, u"");
  EXPECT_TRUE(tree.IsKeyword("*A:"));
  EXPECT_FALSE(tree.IsKeyword(""));
  EXPECT_TRUE(tree.IsInclude("*INCLUDE:"));
  // The include keyword is matched with its case.
  EXPECT_FALSE(tree.IsInclude("*Include:"));
}

}  // namespace
