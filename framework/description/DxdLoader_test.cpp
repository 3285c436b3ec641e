#include "description/DxdLoader.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "description/DxdImage.h"
#include "description/DxdTree.h"
#include "description/Sha256.h"
#include "util/PrinterUtil.h"
#include "stand/machine.h"
#include "stand/spooler.h"
#include "stand/sysinfo.h"
#include "stand/testing.h"
#include "windows.h"

namespace {

using namespace Qvpf;

struct File {
  std::string name;
  std::string text;
};

class DxdLoaderTest : public Stand::MachineTest {
 protected:
  void TearDown() override {
    for (HANDLE h : printers_) ClosePrinter(h);
    Stand::MachineTest::TearDown();
  }

  // Installs a printer of driver `driver` whose dependent files are `files`
  // in this order (plus `extra` names that are only listed).
  HANDLE Install(const std::string& printer, const std::string& driver, const std::vector<File>& files) {
    const std::string folder = Machine() + "/src-" + driver;
    std::string list;
    for (const File& f : files) {
      Stand::WriteFile(folder + "/" + f.name, f.text);
      list += (list.empty() ? "" : ", ") + f.name;
    }
    Stand::WriteFile(folder + "/core.dll", "x");
    Stand::WriteFile(folder + "/ui.dll", "x");
    Stand::WriteFile(folder + "/driver.ini", "[Driver]\nName=" + driver +
                                                 "\nDriver=core.dll\nConfigFile=ui.dll\nDependentFiles=" + list + "\n");
    Stand::PrinterInstall p;
    p.name = Stand::ToUtf16(printer);
    p.driverFolder = folder;
    EXPECT_EQ(Stand::InstallPrinter(p), 0u);
    HANDLE h = nullptr;
    std::u16string name = p.name;
    EXPECT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
    printers_.push_back(h);
    return h;
  }

  HANDLE Sample() {
    return Install("P1", "QV Test Driver",
                   {{"main.dxd", "*RegSubKey: \"QVPF\\Test\"\n*Feature: Duplex\n{\n  *Option: None\n}\n"},
                    {"main.cfg", "[Log]\nLog=0\n"}});
  }

  static std::vector<std::string> Features(CDeviceDescription_PlugIn_bin* d) {
    std::vector<std::string> v;
    CDXDAccess(d).GetValues(nullptr, "*Feature:", v);
    return v;
  }

  // A valid cache for the printer's current file set whose content says
  // "*Feature: FromCache".
  static void PlantCache(HANDLE printer, DWORD candidate) {
    CDxdFileInfo files(printer);
    const std::u16string cfg = GetDependentFileByExtension(printer, u".cfg");
    Stand::WriteFile(Stand::MachinePath("drive_c/planted.dxd"), "*Feature: FromCache\n");
    CDxdTree tree(u"C:\\planted.dxd");
    tree.AddEntry(CDXDSingleton::kDigestKeyword, CDXDSingleton::ComputeDigest(files, cfg));
    CDxdImage image(tree);
    ASSERT_TRUE(WriteImageFile(image, files.GetCacheFilePath(candidate),
                               CDXDSingleton::GetInstance()->ComputeHash(files, cfg)));
  }

  static void Touch(const std::u16string& path, DWORD low) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    FILETIME t{low, 0x01DA0000u};
    EXPECT_TRUE(SetFileTime(f, nullptr, nullptr, &t));
    CloseHandle(f);
  }

  std::vector<HANDLE> printers_;
};

TEST_F(DxdLoaderTest, HashArithmetic) {
  CMyHash h;
  h.AddByte(1);
  h.AddByte(0xFF);
  EXPECT_EQ(h.GetValue(), 137u + 255u);
  CMyHash w;
  w.AddWord(0x0201);
  CMyHash b;
  b.AddByte(1);
  b.AddByte(2);
  EXPECT_EQ(w.GetValue(), b.GetValue());
  CMyHash s, d;
  s.AddString(u"\u0102");
  d.AddDword(0x0102);  // the same two bytes, then two zero bytes
  CMyHash s2;
  s2.AddWord(0x0102);
  EXPECT_EQ(s.GetValue(), s2.GetValue());
  EXPECT_EQ(d.GetValue(), s2.GetValue() * 137u * 137u);
  // Wraps modulo 2^32.
  CMyHash m;
  for (int i = 0; i < 10; ++i) m.AddByte(0xFF);
  uint32_t expected = 0;
  for (int i = 0; i < 10; ++i) expected = expected * 137u + 0xFFu;
  EXPECT_EQ(m.GetValue(), expected);
}

// The standard vectors, fed whole and in uneven pieces (a piece that
// crosses a block edge, whole blocks straight from the caller), through the
// processor's instructions and through the portable rounds.
TEST_F(DxdLoaderTest, Sha256KnownAnswers) {
  const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const std::string four = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnop"
                           "qrsmnopqrstnopqrstu";
  const struct Row {
    std::string text;
    const char* digest;
  } rows[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {two, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {four, "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const bool processor : {true, false}) {
    CSha256::UseProcessorInstructions(processor);
    for (const Row& row : rows) {
      SCOPED_TRACE(std::to_string(row.text.size()) + (processor ? " bytes, processor" : " bytes, portable"));
      CSha256 whole;
      whole.Update(row.text.data(), row.text.size());
      EXPECT_EQ(whole.FinalHex(), row.digest);
      for (const size_t piece : {size_t(1), size_t(20), size_t(63), size_t(64), size_t(65), size_t(16384 + 7)}) {
        CSha256 pieces;
        for (size_t at = 0; at < row.text.size(); at += piece)
          pieces.Update(row.text.data() + at, std::min(piece, row.text.size() - at));
        EXPECT_EQ(pieces.FinalHex(), row.digest) << piece;
      }
    }
  }
  CSha256::UseProcessorInstructions(true);
}

// The cache's two-lane digest against this model of it (python3, hashlib):
//   def two_lane(m):
//       a = b''.join(m[i:i + 64] for i in range(0, len(m), 128))
//       b = b''.join(m[i + 64:i + 128] for i in range(0, len(m), 128))
//       return sha256(sha256(a).digest() + sha256(b).digest() + len(m).to_bytes(8, 'big')).hexdigest()
//   pattern(n) = bytes((i * 131 + i // 256) & 0xFF for i in range(n))
// Lengths where either lane's last block takes one padding block or two,
// where lane B is empty or gets the tail, fed whole and in uneven pieces
// through both kinds of rounds.
TEST_F(DxdLoaderTest, TwoLaneDigestKnownAnswers) {
  const auto pattern = [](size_t n) {
    std::string m(n, '\0');
    for (size_t i = 0; i < n; ++i) m[i] = char((i * 131 + i / 256) & 0xFF);
    return m;
  };
  const struct Row {
    std::string text;
    const char* digest;
  } rows[] = {
      {pattern(0), "ceb60d43940757fc003d9a1ee45c48411a2b815ba6a6ce12ceda895c6a1d03d7"},
      {pattern(3), "f7d9b8505d7a4eb834a12f7cfebeb6720d7f559667834a79d52b4c4b372bcbfb"},
      {pattern(55), "c759067f620bd7d127bb77e09df307ba1afba5f796b6c236e4713458c8834cd5"},
      {pattern(56), "901b3cb613b4e0c291e3d1450e31485dfa0fc12f6857e9e55cb23e70f5fb4218"},
      {pattern(64), "8a06dc3e542cbfa6cfff6292081b366c9ba75dba1f3f6b7f21af678f0f8fa7a1"},
      {pattern(119), "ce28e17643ac6e1e2019d2f39892c2480ef0532b8c4a6184863fdded5f510651"},
      {pattern(120), "c08b053b75f5f393e67373355fd04f95d10405bada30c75f892496d74a2399eb"},
      {pattern(127), "87246eeb15237c4725a1dc7759e2bc072056437f077150b0222fe3bb010364f6"},
      {pattern(128), "d5aab0518150c63ca0359180195bb93cb735bb8cb3573bdc03743e44f53eb99d"},
      {pattern(129), "0f0b41c956fa4d5d4c6bf5c52c31c1702b4101e37c06dc48102f27fdfeba334a"},
      {pattern(183), "f0b1d8c11b0e1cb12e4bab23cb62a202d36348952983d8dd77348376be221be1"},
      {pattern(184), "27b5c32b19bdebc87cd69667ead80e181d636422a698d34e5070088c9056f083"},
      {pattern(192), "6897ba5022688328027e119f248134184299e6a95fce0c02ade4788c61c355dc"},
      {pattern(1000), "012f6eff79a2a13293d88dc475ebf5011cde397d33098677f81b38d06a7091a3"},
      {pattern(100003), "9c1420cd0ed600b6777addb190fa28c689404f679d1be4527fb1fe24c77a9194"},
      {std::string(1000000, 'a'), "b4dba7571babe622dc607add78bc7caa76f4c689f2315d678d2ef299b211db23"},
  };
  for (const bool processor : {true, false}) {
    CSha256::UseProcessorInstructions(processor);
    for (const Row& row : rows) {
      SCOPED_TRACE(std::to_string(row.text.size()) + (processor ? " bytes, processor" : " bytes, portable"));
      CTwoLaneSha256 whole;
      whole.Update(row.text.data(), row.text.size());
      EXPECT_EQ(whole.FinalHex(), row.digest);
      for (const size_t piece : {size_t(1), size_t(37), size_t(64), size_t(100), size_t(128), size_t(129),
                                 size_t(16384 + 7)}) {
        CTwoLaneSha256 pieces;
        for (size_t at = 0; at < row.text.size(); at += piece)
          pieces.Update(row.text.data() + at, std::min(piece, row.text.size() - at));
        EXPECT_EQ(pieces.FinalHex(), row.digest) << piece;
      }
    }
  }
  CSha256::UseProcessorInstructions(true);
}

TEST_F(DxdLoaderTest, FileSetOrderAndCacheName) {
  HANDLE p = Install("P1", "QV Order Driver",
                     {{"s.dxds", "*Feature: S\n"},
                      {"m.dxd", "*Feature: M\n"},
                      {"t.dxdt", "*Feature: T\n"},
                      {"other.txt", ""},
                      {"keep.DXDC", ""}});
  CDxdFileInfo files(p);
  ASSERT_EQ(files.GetCount(), 3u);
  EXPECT_TRUE(HasExtension(files.GetFile(0), u".dxd"));
  EXPECT_TRUE(HasExtension(files.GetFile(1), u".dxdt"));
  EXPECT_TRUE(HasExtension(files.GetFile(2), u".dxds"));
  EXPECT_EQ(files.GetFile(3), u"");
  EXPECT_EQ(files.GetCacheCandidateCount(), 2u);
  EXPECT_EQ(files.GetCacheFilePath(0), files.GetFolder() + u"keep.DXDC");
  EXPECT_EQ(files.GetFolder() + u"m.dxd", files.GetFile(0));

  CDeviceDescription_PlugIn_bin* d = CDXDSingleton::GetInstance()->GetDescription(p);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Features(d), (std::vector<std::string>{"M", "T", "S"}));
  EXPECT_EQ(d->GetFolder(), files.GetFolder());
}

TEST_F(DxdLoaderTest, CacheNameFromDriverName) {
  HANDLE p = Sample();
  CDxdFileInfo files(p);
  EXPECT_EQ(files.GetCacheFilePath(0), files.GetFolder() + u"QV Test Driver.dxdc");
  std::u16string temp(MAX_PATH, u'\0');
  temp.resize(GetTempPathW(MAX_PATH, temp.data()));
  EXPECT_EQ(files.GetCacheFilePath(1), temp + u"QV Test Driver.dxdc");
  EXPECT_EQ(files.GetCacheFilePath(5), u"C:\\temp\\QV Test Driver.dxdc");
}

TEST_F(DxdLoaderTest, FirstLoadWritesAValidCache) {
  HANDLE p = Sample();
  CDXDSingleton* s = CDXDSingleton::GetInstance();
  CDeviceDescription_PlugIn_bin* d = s->GetDescription(p);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Features(d), std::vector<std::string>{"Duplex"});
  EXPECT_EQ(s->GetDescription(p), d);

  CDxdFileInfo files(p);
  const std::u16string cfg = GetDependentFileByExtension(p, u".cfg");
  EXPECT_EQ(d->GetHash(), s->ComputeHash(files, cfg));
  CDxdImage cache(files.GetCacheFilePath(0));
  ASSERT_FALSE(cache.IsEmpty());
  EXPECT_EQ(cache.GetHash(), d->GetHash());
  EXPECT_EQ(std::string(cache.Header().kind, 4), "CDXD");
  std::string digest;
  ASSERT_TRUE(CDXDAccess(d).GetNthValue(nullptr, CDXDSingleton::kDigestKeyword, 0, digest));
  EXPECT_EQ(digest, CDXDSingleton::ComputeDigest(files, cfg));
}

// The bytes the content digest covers for a set without includes: the
// length-counted UTF-16 driver name, the file count, then each file (the
// last one the .cfg) as its length-counted UTF-16 path, "F", its bytes and
// its 64-bit size.
std::string DigestStream(const std::string& driver, const std::vector<std::pair<std::u16string, std::string>>& files) {
  std::string out;
  const auto dword = [&](DWORD v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  const auto text16 = [&](const std::u16string& t) {
    dword(DWORD(t.size()));
    for (char16_t c : t) {
      out += char(c & 0xFF);
      out += char(c >> 8);
    }
  };
  text16(Stand::ToUtf16(driver));
  dword(DWORD(files.size() - 1));
  for (const auto& [path, bytes] : files) {
    text16(path);
    out += 'F';
    out += bytes;
    const uint64_t total = bytes.size();
    out.append(reinterpret_cast<const char*>(&total), 8);
  }
  return out;
}

// A cache written before keeps its digest: the bytes digested do not depend
// on how the files are read. Texts shorter than a read, of exactly one and
// across several, the two-lane digest of the stream DigestStream makes.
TEST_F(DxdLoaderTest, TheDigestIsOfTheFilesBytesWhateverTheirSize) {
  const auto padded = [](size_t size) {
    std::string text = "*Feature: Duplex\n{\n  *Option: None\n}\n";
    while (text.size() < size) text += "*% " + std::string(std::min<size_t>(60, size - text.size()), 'x') + "\n";
    text.resize(size, '\n');
    return text;
  };
  int n = 0;
  for (const size_t size : {size_t(100), size_t(65536), size_t(200001)}) {
    SCOPED_TRACE(size);
    const std::string main = padded(size), extra = padded(size / 3 + 70000);
    const std::string cfg = "[Log]\nLog=0\n";
    const std::string driver = "QV Digest Driver " + std::to_string(n);
    HANDLE p = Install("D" + std::to_string(n++), driver,
                       {{"main.dxd", main}, {"more.dxdt", extra}, {"main.cfg", cfg}});
    CDxdFileInfo files(p);
    const std::u16string cfgPath = GetDependentFileByExtension(p, u".cfg");
    ASSERT_EQ(files.GetCount(), 2u);
    const std::string stream = DigestStream(driver, {{files.GetFile(0), main}, {files.GetFile(1), extra}, {cfgPath, cfg}});
    CTwoLaneSha256 sha;
    sha.Update(stream.data(), stream.size());
    EXPECT_EQ(CDXDSingleton::ComputeDigest(files, cfgPath), sha.FinalHex());
  }
}

TEST_F(DxdLoaderTest, ResetSingletonLoadsFromCacheWithoutParsing) {
  HANDLE p = Sample();
  CDXDSingleton* s = CDXDSingleton::GetInstance();
  s->GetDescription(p);
  // A valid cache with other content: only a load from the cache gives it.
  PlantCache(p, 0);
  s->Reset();
  EXPECT_EQ(Features(s->GetDescription(p)), std::vector<std::string>{"FromCache"});

  // A touched .cfg: parsed again, and the cache rewritten.
  Touch(GetDependentFileByExtension(p, u".cfg"), 0x1234);
  s->Reset();
  EXPECT_EQ(Features(s->GetDescription(p)), std::vector<std::string>{"Duplex"});
  s->Reset();
  EXPECT_EQ(Features(s->GetDescription(p)), std::vector<std::string>{"Duplex"});
}

TEST_F(DxdLoaderTest, CacheNeedsTheContentDigest) {
  HANDLE p = Sample();
  CDXDSingleton* s = CDXDSingleton::GetInstance();
  s->GetDescription(p);
  CDxdFileInfo files(p);
  const std::u16string main = files.GetFile(0);
  WIN32_FILE_ATTRIBUTE_DATA before{};
  ASSERT_TRUE(GetFileAttributesExW(main.c_str(), GetFileExInfoStandard, &before));

  // Same name, size, attributes and time, other content: the identity hash
  // holds, the digest does not.
  PlantCache(p, 0);
  std::string text = "*RegSubKey: \"QVPF\\Test\"\n*Feature: Simplx\n{\n  *Option: None\n}\n";
  ASSERT_EQ(text.size(), before.nFileSizeLow);
  HANDLE f = CreateFileW(main.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  WriteFile(f, text.data(), DWORD(text.size()), &done, nullptr);
  SetFileTime(f, nullptr, nullptr, &before.ftLastWriteTime);
  CloseHandle(f);
  const std::u16string cfg = GetDependentFileByExtension(p, u".cfg");
  EXPECT_EQ(s->ComputeHash(files, cfg), s->GetDescription(p)->GetHash());

  s->Reset();
  EXPECT_EQ(Features(s->GetDescription(p)), std::vector<std::string>{"Simplx"});
}

// Rewrites `path` with `text`, keeping its size and last-write time.
void RewriteInPlace(const std::u16string& path, const std::string& text) {
  WIN32_FILE_ATTRIBUTE_DATA before{};
  ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &before));
  ASSERT_EQ(text.size(), before.nFileSizeLow);
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  WriteFile(f, text.data(), DWORD(text.size()), &done, nullptr);
  SetFileTime(f, nullptr, nullptr, &before.ftLastWriteTime);
  CloseHandle(f);
}

// A cache planted for the printer's current file set whose content says
// "*Feature: FromCache", with the given digest, includes and (when not
// empty) stamp entries.
void PlantCacheWith(HANDLE printer, const std::string& digest, const std::string& stamp,
                    const std::string& includes = "") {
  CDxdFileInfo files(printer);
  const std::u16string cfg = GetDependentFileByExtension(printer, u".cfg");
  Stand::WriteFile(Stand::MachinePath("drive_c/planted.dxd"), "*Feature: FromCache\n");
  CDxdTree tree(u"C:\\planted.dxd");
  if (!includes.empty()) tree.AddEntry(CDXDSingleton::kIncludesKeyword, includes);
  tree.AddEntry(CDXDSingleton::kDigestKeyword, digest);
  if (!stamp.empty()) tree.AddEntry(CDXDSingleton::kStampKeyword, stamp);
  CDxdImage image(tree);
  ASSERT_TRUE(WriteImageFile(image, files.GetCacheFilePath(0), CDXDSingleton::GetInstance()->ComputeHash(files, cfg)));
}

// Replaces `path` by a copy of itself: the same bytes, attributes and
// last-write time, another file.
void ReplaceByCopy(const std::u16string& path) {
  const std::u16string copy = path + u".copy";
  ASSERT_TRUE(CopyFileW(path.c_str(), copy.c_str(), FALSE));
  ASSERT_TRUE(MoveFileExW(copy.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
}

// The stamps a cache records let a load skip the digest while every file
// looks as it did; any other look of a file (written in place with its size
// and time put back, replaced by a copy) or a cache without stamps, or with
// damaged ones, goes by the digest as before.
TEST_F(DxdLoaderTest, StampsSpareTheDigestOnlyWhileTheFilesAreUntouched) {
  const std::string wrong(64, '0');
  const std::string simplex = "*RegSubKey: \"QVPF\\Test\"\n*Feature: Simplx\n{\n  *Option: None\n}\n";
  const std::string otherCfg = "[Log]\nLog=1\n";
  enum class Stamp { kCurrent, kNone, kDamaged };
  struct Case {
    const char* what;
    Stamp stamp;
    bool currentDigest;
    int change;  // 0 none, 1 the description rewritten in place, 2 the .cfg so, 3 every file copied
    std::vector<std::string> features;
  } cases[] = {
      {"current stamps: the digest is not read", Stamp::kCurrent, false, 0, {"FromCache"}},
      {"a cache from before the stamps", Stamp::kNone, true, 0, {"FromCache"}},
      {"a damaged stamp, the digest holds", Stamp::kDamaged, true, 0, {"FromCache"}},
      {"a damaged stamp, the digest fails", Stamp::kDamaged, false, 0, {"Duplex"}},
      {"description rewritten, same size and time", Stamp::kCurrent, true, 1, {"Simplx"}},
      {".cfg rewritten, same size and time", Stamp::kCurrent, true, 2, {"Duplex"}},
      {"files replaced by copies: the digest holds", Stamp::kCurrent, true, 3, {"FromCache"}},
      {"files replaced by copies: the digest fails", Stamp::kCurrent, false, 3, {"Duplex"}},
  };
  int printer = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CDXDSingleton* s = CDXDSingleton::GetInstance();
    s->Reset();
    const std::string name = "P" + std::to_string(++printer);
    HANDLE p = Install(name, "QV Stamp Driver " + name,
                       {{"main.dxd", "*RegSubKey: \"QVPF\\Test\"\n*Feature: Duplex\n{\n  *Option: None\n}\n"},
                        {"main.cfg", "[Log]\nLog=0\n"}});
    CDxdFileInfo files(p);
    const std::u16string cfg = GetDependentFileByExtension(p, u".cfg");
    bool known = false;
    const std::string stamp = CDXDSingleton::ComputeStamp(files, cfg, {}, &known);
    ASSERT_TRUE(known);
    const std::string recorded = c.stamp == Stamp::kCurrent ? stamp
                                 : c.stamp == Stamp::kDamaged ? "1 " + stamp.substr(2, stamp.size() / 2)
                                                              : "";
    PlantCacheWith(p, c.currentDigest ? CDXDSingleton::ComputeDigest(files, cfg) : wrong, recorded);
    const DWORD hash = s->ComputeHash(files, cfg);
    if (c.change == 1) RewriteInPlace(files.GetFile(0), simplex);
    if (c.change == 2) RewriteInPlace(cfg, otherCfg);
    if (c.change == 3) {
      ReplaceByCopy(files.GetFile(0));
      ReplaceByCopy(cfg);
      EXPECT_NE(CDXDSingleton::ComputeStamp(files, cfg), stamp);
    }
    // The identity hash cannot tell any of them apart.
    ASSERT_EQ(s->ComputeHash(files, cfg), hash);
    EXPECT_EQ(Features(s->GetDescription(p)), c.features);
  }
}

// An entry of the cache file at `path` ("" when it has none).
std::string CacheEntry(const std::u16string& path, const char* keyword) {
  CDeviceDescription_PlugIn_bin cache(std::make_unique<CDxdImage>(path));
  std::string value;
  CDXDAccess(&cache).GetNthValue(nullptr, keyword, 0, value);
  return value;
}

// Caches written before the digest had two lanes hold one SHA-256 of the
// same bytes. Met in a copied folder (every file a copy: the stamps no
// longer hold), such a cache is not trusted: the description is parsed
// again and the cache rewritten, and a load in the next copy trusts that
// one on its digest, leaving it as it is. A copy with one byte changed,
// its size kept, is refused again.
TEST_F(DxdLoaderTest, ACacheOfTheFormerDigestIsReplacedInACopiedFolder) {
  const std::string main = "*RegSubKey: \"QVPF\\Test\"\n*Feature: Duplex\n{\n  *Option: None\n}\n";
  const std::string cfgText = "[Log]\nLog=0\n";
  HANDLE p = Install("P1", "QV Former Digest Driver", {{"main.dxd", main}, {"main.cfg", cfgText}});
  CDXDSingleton* s = CDXDSingleton::GetInstance();
  CDxdFileInfo files(p);
  const std::u16string cfg = GetDependentFileByExtension(p, u".cfg");
  const std::u16string cachePath = files.GetCacheFilePath(0);
  const std::string stream = DigestStream("QV Former Digest Driver", {{files.GetFile(0), main}, {cfg, cfgText}});
  CSha256 former;
  former.Update(stream.data(), stream.size());
  const std::string formerDigest = former.FinalHex();
  CTwoLaneSha256 twoLane;
  twoLane.Update(stream.data(), stream.size());
  ASSERT_EQ(CDXDSingleton::ComputeDigest(files, cfg), twoLane.FinalHex());
  ASSERT_NE(formerDigest, twoLane.FinalHex());

  const std::string formerStamp = CDXDSingleton::ComputeStamp(files, cfg);
  PlantCacheWith(p, formerDigest, formerStamp);
  const auto copyFolder = [&] {
    ReplaceByCopy(files.GetFile(0));
    ReplaceByCopy(cfg);
  };
  copyFolder();
  ASSERT_NE(CDXDSingleton::ComputeStamp(files, cfg), formerStamp);
  s->Reset();
  EXPECT_EQ(Features(s->GetDescription(p)), std::vector<std::string>{"Duplex"});
  // Rewritten with the current digest and the copies' stamps.
  EXPECT_EQ(CacheEntry(cachePath, CDXDSingleton::kDigestKeyword), CDXDSingleton::ComputeDigest(files, cfg));
  const std::string written = CacheEntry(cachePath, CDXDSingleton::kStampKeyword);
  EXPECT_EQ(written, CDXDSingleton::ComputeStamp(files, cfg));

  // The next copy: trusted on the digest, so not parsed and not rewritten.
  copyFolder();
  ASSERT_NE(CDXDSingleton::ComputeStamp(files, cfg), written);
  s->Reset();
  EXPECT_EQ(Features(s->GetDescription(p)), std::vector<std::string>{"Duplex"});
  EXPECT_EQ(CacheEntry(cachePath, CDXDSingleton::kStampKeyword), written);

  // One byte changed, the size and time kept, in a further copy.
  RewriteInPlace(files.GetFile(0), "*RegSubKey: \"QVPF\\Test\"\n*Feature: Duplex\n{\n  *Option: Nore\n}\n");
  copyFolder();
  s->Reset();
  CDeviceDescription_PlugIn_bin* changed = s->GetDescription(p);
  std::vector<std::string> options;
  DxdNode duplex;
  ASSERT_EQ(changed->FindChildByValue(nullptr, &duplex, "*Feature:", "Duplex"), S_OK);
  CDXDAccess(changed).GetValues(&duplex, "*Option:", options);
  EXPECT_EQ(options, std::vector<std::string>{"Nore"});
  EXPECT_NE(CacheEntry(cachePath, CDXDSingleton::kStampKeyword), written);
}

// The loader's own cache: stamped when written, trusted on the stamps, and
// parsed again when a file of the set or an include is rewritten in place
// with its size and last-write time kept.
TEST_F(DxdLoaderTest, TheWrittenCacheIsStampedAndAnInPlaceRewriteIsSeen) {
  HANDLE p = Install("P1", "QV Stamp Include Driver",
                     {{"main.dxd", "*INCLUDE: inc.dxi\n*Feature: Main\n"}, {"inc.dxi", "*Feature: Incl\n"}});
  CDXDSingleton* s = CDXDSingleton::GetInstance();
  CDxdFileInfo files(p);
  const std::u16string cfg = GetDependentFileByExtension(p, u".cfg");
  const std::u16string inc = files.GetFolder() + u"inc.dxi";
  CDeviceDescription_PlugIn_bin* parsed = s->GetDescription(p);
  std::string stamp, digest;
  ASSERT_TRUE(CDXDAccess(parsed).GetNthValue(nullptr, CDXDSingleton::kStampKeyword, 0, stamp));
  EXPECT_EQ(stamp, CDXDSingleton::ComputeStamp(files, cfg, {inc}));
  ASSERT_TRUE(CDXDAccess(parsed).GetNthValue(nullptr, CDXDSingleton::kDigestKeyword, 0, digest));

  // Trusted on the stamps: a cache with the written stamps but a wrong
  // digest is taken.
  PlantCacheWith(p, std::string(64, '0'), stamp, "inc.dxi");
  s->Reset();
  EXPECT_EQ(Features(s->GetDescription(p)), std::vector<std::string>{"FromCache"});

  struct Rewrite {
    const char* what;
    std::u16string path;
    std::string text;
    std::vector<std::string> features;
  } rewrites[] = {
      {"the description", files.GetFile(0), "*INCLUDE: inc.dxi\n*Feature: Mayn\n", {"Incl", "Mayn"}},
      {"the include", inc, "*Feature: Incx\n", {"Incx", "Mayn"}},
  };
  for (const Rewrite& r : rewrites) {
    SCOPED_TRACE(r.what);
    // The loader's own stamped cache of the files as they are.
    ASSERT_TRUE(DeleteFileW(files.GetCacheFilePath(0).c_str()));
    s->Reset();
    s->GetDescription(p);
    ASSERT_FALSE(CDxdImage(files.GetCacheFilePath(0)).IsEmpty());
    RewriteInPlace(r.path, r.text);
    s->Reset();
    EXPECT_EQ(Features(s->GetDescription(p)), r.features);
    // Parsed once: the cache written then is current again.
    s->Reset();
    EXPECT_EQ(Features(s->GetDescription(p)), r.features);
  }
}

TEST_F(DxdLoaderTest, IncludedFilesAreCoveredByTheCache) {
  HANDLE p = Install("P1", "QV Include Driver",
                     {{"main.dxd", "*INCLUDE: inc.dxi\n*Feature: Main\n"},
                      {"more.dxdt", "#INCLUDE inc.dxi\n"},
                      {"inc.dxi", "*Feature: Incl\n"}});
  CDXDSingleton* s = CDXDSingleton::GetInstance();
  CDeviceDescription_PlugIn_bin* parsed = s->GetDescription(p);
  EXPECT_EQ(Features(parsed), (std::vector<std::string>{"Incl", "Main"}));
  CDxdFileInfo files(p);
  const std::u16string inc = files.GetFolder() + u"inc.dxi";
  const std::u16string cfg = GetDependentFileByExtension(p, u".cfg");
  std::string list, digest;
  ASSERT_TRUE(CDXDAccess(parsed).GetNthValue(nullptr, CDXDSingleton::kIncludesKeyword, 0, list));
  EXPECT_EQ(list, "inc.dxi");  // once, relative to the driver folder
  ASSERT_TRUE(CDXDAccess(parsed).GetNthValue(nullptr, CDXDSingleton::kDigestKeyword, 0, digest));
  EXPECT_EQ(digest, CDXDSingleton::ComputeDigest(files, cfg, {inc}));
  EXPECT_NE(digest, CDXDSingleton::ComputeDigest(files, cfg));
  EXPECT_EQ(CDXDSingleton::SplitIncludes(files.GetFolder(), "inc.dxi|C:\\x\\y.dxi"),
            (std::vector<std::u16string>{inc, u"C:\\x\\y.dxi"}));

  // The cache as written is accepted and gives the parsed image.
  const std::string bytes = parsed->Image().Bytes();
  s->Reset();
  EXPECT_EQ(s->GetDescription(p)->Image().Bytes().substr(12), bytes.substr(12));

  // A planted cache with the current include digest: taken while the
  // include is unchanged.
  Stand::WriteFile(Stand::MachinePath("drive_c/planted.dxd"), "*Feature: FromCache\n");
  CDxdTree tree(u"C:\\planted.dxd");
  tree.AddEntry(CDXDSingleton::kIncludesKeyword, "inc.dxi");
  tree.AddEntry(CDXDSingleton::kDigestKeyword, CDXDSingleton::ComputeDigest(files, cfg, {inc}));
  CDxdImage image(tree);
  ASSERT_TRUE(WriteImageFile(image, files.GetCacheFilePath(0), s->ComputeHash(files, cfg)));
  s->Reset();
  EXPECT_EQ(Features(s->GetDescription(p)), std::vector<std::string>{"FromCache"});

  // Same size and time, other bytes: parsed again.
  RewriteInPlace(inc, "*Feature: Incx\n");
  s->Reset();
  EXPECT_EQ(Features(s->GetDescription(p)), (std::vector<std::string>{"Incx", "Main"}));
  s->Reset();
  EXPECT_EQ(Features(s->GetDescription(p)), (std::vector<std::string>{"Incx", "Main"}));

  // A missing include invalidates the cache and the parse reports it.
  ASSERT_TRUE(DeleteFileW(inc.c_str()));
  s->Reset();
  try {
    s->GetDescription(p);
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("inc.dxi is not found"), std::string::npos) << e.what();
  }
}

TEST_F(DxdLoaderTest, DamagedCacheIsReplaced) {
  HANDLE p = Sample();
  CDxdFileInfo files(p);
  Stand::WriteFile(Stand::MachinePath("drive_c/x"), "");
  // Garbage where the cache goes.
  HANDLE f = CreateFileW(files.GetCacheFilePath(0).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  WriteFile(f, "CDXD garbage garbage garbage garbage garbage garbage", 52, &done, nullptr);
  CloseHandle(f);
  CDXDSingleton* s = CDXDSingleton::GetInstance();
  EXPECT_EQ(Features(s->GetDescription(p)), std::vector<std::string>{"Duplex"});
  EXPECT_FALSE(CDxdImage(files.GetCacheFilePath(0)).IsEmpty());
}

TEST_F(DxdLoaderTest, UnwritableDriverFolderCacheGoesToTemp) {
  HANDLE p = Sample();
  CDxdFileInfo files(p);
  // The stand-in has no folder permissions: a read-only stale file in the
  // cache's place makes the driver folder unwritable for it.
  HANDLE f = CreateFileW(files.GetCacheFilePath(0).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  ASSERT_TRUE(SetFileAttributesW(files.GetCacheFilePath(0).c_str(), FILE_ATTRIBUTE_READONLY));

  CDXDSingleton* s = CDXDSingleton::GetInstance();
  EXPECT_EQ(Features(s->GetDescription(p)), std::vector<std::string>{"Duplex"});
  EXPECT_TRUE(CDxdImage(files.GetCacheFilePath(0)).IsEmpty());
  ASSERT_FALSE(CDxdImage(files.GetCacheFilePath(1)).IsEmpty());

  // The next load misses the driver folder and finds the temp cache.
  PlantCache(p, 1);
  s->Reset();
  EXPECT_EQ(Features(s->GetDescription(p)), std::vector<std::string>{"FromCache"});
}

TEST_F(DxdLoaderTest, NoWritableCacheFolderStillLoads) {
  HANDLE p = Sample();
  CDxdFileInfo files(p);
  for (DWORD c = 0; c < 2; ++c) {
    HANDLE f = CreateFileW(files.GetCacheFilePath(c).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
    ASSERT_TRUE(SetFileAttributesW(files.GetCacheFilePath(c).c_str(), FILE_ATTRIBUTE_READONLY));
  }
  CDXDSingleton* s = CDXDSingleton::GetInstance();
  EXPECT_EQ(Features(s->GetDescription(p)), std::vector<std::string>{"Duplex"});
  EXPECT_TRUE(CDxdImage(files.GetCacheFilePath(1)).IsEmpty());
}

TEST_F(DxdLoaderTest, CompiledMainDescription) {
  Stand::WriteFile(Stand::MachinePath("drive_c/src.dxd"), "*Feature: Compiled\n");
  CDxdTree tree(u"C:\\src.dxd");
  CDxdImage image(tree);
  ASSERT_TRUE(WriteImageFile(image, u"C:\\main.dxdb", 0));
  HANDLE p = Install("P1", "QV Compiled Driver",
                     {{"main.dxdb", Stand::ReadFile(Stand::MachinePath("drive_c/main.dxdb"))},
                      {"extra.dxdt", "*Feature: Text\n"}});
  EXPECT_EQ(Features(CDXDSingleton::GetInstance()->GetDescription(p)), (std::vector<std::string>{"Compiled", "Text"}));
}

TEST_F(DxdLoaderTest, OneDescriptionPerDriverFileSet) {
  HANDLE a = Sample();
  HANDLE a2 = nullptr;
  std::u16string name = u"P1";
  ASSERT_TRUE(OpenPrinterW(name.data(), &a2, nullptr));
  printers_.push_back(a2);
  HANDLE b = Install("P2", "QV Other Driver", {{"other.dxd", "*Feature: Other\n"}});
  CDXDSingleton* s = CDXDSingleton::GetInstance();
  CDeviceDescription_PlugIn_bin* da = s->GetDescription(a);
  CDeviceDescription_PlugIn_bin* db = s->GetDescription(b);
  EXPECT_NE(da, db);
  EXPECT_EQ(Features(db), std::vector<std::string>{"Other"});
  EXPECT_EQ(s->GetDescription(a2), da);
  EXPECT_EQ(s->GetDescription(a), da);
  EXPECT_EQ(Features(da), std::vector<std::string>{"Duplex"});
}

// Asked again through the same handle, the loaded description answers
// without the driver information being read again; each change to a file of
// the set (its size, time or attributes) is still noticed on the next call.
TEST_F(DxdLoaderTest, ALoadedDescriptionNoticesEachChangedFile) {
  HANDLE p = Sample();
  CDXDSingleton* s = CDXDSingleton::GetInstance();
  CDxdFileInfo files(p);
  const std::u16string dxd = files.GetFile(0);
  const std::u16string cfg = files.GetDependentFile(u".cfg");
  ASSERT_FALSE(cfg.empty());
  auto rewrite = [](const std::u16string& path, const std::string& text) {
    std::string host;
    DWORD error = 0;
    ASSERT_TRUE(Stand::ToHostPath(path, &host, &error));
    Stand::WriteFile(host, text);
  };
  struct Change {
    const char* what;
    std::function<void()> make;
    std::vector<std::string> features;
  } changes[] = {
      {"description, longer",
       [&] { rewrite(dxd, "*RegSubKey: \"QVPF\\Test\"\n*Feature: Duplex\n{\n  *Option: None\n}\n*Feature: Staple\n"); },
       {"Duplex", "Staple"}},
      {"description, same size, new time",
       [&] {
         rewrite(dxd, "*RegSubKey: \"QVPF\\Test\"\n*Feature: Duplex\n{\n  *Option: None\n}\n*Feature: Punchs\n");
         Touch(dxd, 0x1111);
       },
       {"Duplex", "Punchs"}},
      {"description, read-only", [&] { EXPECT_TRUE(SetFileAttributesW(dxd.c_str(), FILE_ATTRIBUTE_READONLY)); },
       {"Duplex", "Punchs"}},
      {"configuration, new time", [&] { Touch(cfg, 0x2222); }, {"Duplex", "Punchs"}},
  };
  CDeviceDescription_PlugIn_bin* before = s->GetDescription(p);
  EXPECT_EQ(Features(before), std::vector<std::string>{"Duplex"});
  for (const Change& c : changes) {
    EXPECT_EQ(s->GetDescription(p), before) << c.what;
    c.make();
    CDeviceDescription_PlugIn_bin* after = s->GetDescription(p);
    EXPECT_NE(after, before) << c.what;
    EXPECT_EQ(Features(after), c.features) << c.what;
    before = after;
  }
  EXPECT_EQ(GetUserRegistryRoot(p), u"Software\\QVPF\\Test");
}

// Inside one driver call the files are looked at once per printer; a change
// on disk is noticed by the first look after the outermost call ends (and by
// another thread at once), never missed.
TEST_F(DxdLoaderTest, ADriverCallChecksTheFilesOnceAndTheNextCallNoticesAChange) {
  HANDLE p = Sample();
  CDXDSingleton* s = CDXDSingleton::GetInstance();
  const std::u16string dxd = CDxdFileInfo(p).GetFile(0);
  int edits = 0;
  auto edit = [&] {
    std::string host;
    DWORD error = 0;
    ASSERT_TRUE(Stand::ToHostPath(dxd, &host, &error));
    Stand::WriteFile(host, "*RegSubKey: \"QVPF\\Test\"\n*Feature: Edit" + std::to_string(++edits) + "\n");
    Touch(dxd, 0x3000 + edits);
  };
  auto feature = [&] { return Features(s->GetDescription(p)); };
  auto elsewhere = [&] {
    std::vector<std::string> got;
    std::thread([&] { got = feature(); }).join();
    return got;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(feature(), Names{"Duplex"});
  {
    CDescriptionCheckScope call;
    edit();  // before the call's first look: seen by it
    EXPECT_EQ(feature(), Names{"Edit1"});
    edit();
    {
      CDescriptionCheckScope nested;
      EXPECT_EQ(feature(), Names{"Edit1"});
    }
    EXPECT_EQ(feature(), Names{"Edit1"});
    EXPECT_EQ(elsewhere(), Names{"Edit2"});
    EXPECT_EQ(GetUserRegistryRoot(p), u"Software\\QVPF\\Test");
  }
  EXPECT_EQ(feature(), Names{"Edit2"});
  edit();
  EXPECT_EQ(feature(), Names{"Edit3"});
  {
    CDescriptionCheckScope call;
    EXPECT_EQ(feature(), Names{"Edit3"});
    edit();
  }
  EXPECT_EQ(feature(), Names{"Edit4"});
}

// A process keeps its descriptions: an included file edited in place is
// noticed too, though the file-set hash does not cover it.
TEST_F(DxdLoaderTest, ALoadedDescriptionNoticesAnEditedInclude) {
  HANDLE p = Install("P1", "QV Include Driver",
                     {{"main.dxd", "*INCLUDE: inc.dxi\n*Feature: Main\n"}, {"inc.dxi", "*Feature: Incl\n"}});
  CDXDSingleton* s = CDXDSingleton::GetInstance();
  CDeviceDescription_PlugIn_bin* before = s->GetDescription(p);
  EXPECT_EQ(Features(before), (std::vector<std::string>{"Incl", "Main"}));
  EXPECT_EQ(s->GetDescription(p), before);
  CDxdFileInfo files(p);
  std::string host;
  DWORD error = 0;
  ASSERT_TRUE(Stand::ToHostPath(files.GetFolder() + u"inc.dxi", &host, &error));
  Stand::WriteFile(host, "*Feature: Incl\n*Feature: More\n");
  CDeviceDescription_PlugIn_bin* after = s->GetDescription(p);
  EXPECT_NE(after, before);
  EXPECT_EQ(Features(after), (std::vector<std::string>{"Incl", "More", "Main"}));
  EXPECT_EQ(s->GetDescription(p), after);
  // The first description stays usable for whoever still holds it.
  EXPECT_EQ(Features(before), (std::vector<std::string>{"Incl", "Main"}));
}

TEST_F(DxdLoaderTest, ConcurrentFirstRequestsShareOneDescription) {
  HANDLE p = Sample();
  CDeviceDescription_PlugIn_bin* got[4] = {};
  std::vector<std::thread> threads;
  for (auto& g : got) threads.emplace_back([&g, p] { g = CDXDSingleton::GetInstance()->GetDescription(p); });
  for (auto& t : threads) t.join();
  ASSERT_NE(got[0], nullptr);
  for (auto* g : got) EXPECT_EQ(g, got[0]);
}

TEST_F(DxdLoaderTest, ErrorsPropagateAndLeaveNothing) {
  HANDLE p = Install("P1", "QV Broken Driver", {{"bad.dxd", "*Feature: A\n{\n"}});
  CDXDSingleton* s = CDXDSingleton::GetInstance();
  CDxdFileInfo files(p);
  EXPECT_THROW(s->GetDescription(p), std::invalid_argument);
  EXPECT_TRUE(CDxdImage(files.GetCacheFilePath(0)).IsEmpty());
  EXPECT_THROW(s->GetDescription(p), std::invalid_argument);

  HANDLE none = Install("P2", "QV Empty Driver", {{"readme.txt", ""}});
  try {
    s->GetDescription(none);
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), " is not found");
  }
  EXPECT_THROW(CDxdFileInfo(reinterpret_cast<HANDLE>(0x5151)), std::runtime_error);
}

TEST_F(DxdLoaderTest, UserRegistryRoot) {
  HANDLE p = Sample();
  EXPECT_EQ(GetUserRegistryRoot(p), u"Software\\QVPF\\Test");
  HANDLE q = Install("P2", "QV Plain Driver", {{"plain.dxd", "*Feature: A\n"}});
  EXPECT_EQ(GetUserRegistryRoot(q), u"Software\\Undefined\\Print Driver Data");
  EXPECT_EQ(GetUserRegistryRoot(reinterpret_cast<HANDLE>(0x5151)), u"Software\\Undefined\\Print Driver Data");
}

TEST_F(DxdLoaderTest, FeatureDataCacheCurrent) {
  Sample();
  HANDLE p = nullptr;
  std::u16string name = u"P1";
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(name.data(), &p, &admin));
  printers_.push_back(p);
  DWORD size = 0;
  EXPECT_EQ(IsFeatureDataCacheCurrent(p, u"FeatureDataCache_X", &size, 0x42), nullptr);
  ASSERT_TRUE(SetPrinterDataBinary(p, u"", u"FeatureDataCache_X", {1, 2, 3}));
  ASSERT_TRUE(SetPrinterDataDword(p, u"", u"FeatureDataCache_ID", 0x41));
  EXPECT_EQ(IsFeatureDataCacheCurrent(p, u"FeatureDataCache_X", &size, 0x42), nullptr);
  ASSERT_TRUE(SetPrinterDataDword(p, u"", u"FeatureDataCache_ID", 0x42));
  EXPECT_EQ(IsFeatureDataCacheCurrent(p, nullptr, &size, 0x42), nullptr);
  BYTE* block = IsFeatureDataCacheCurrent(p, u"FeatureDataCache_X", &size, 0x42);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(block[2], 3);
  HeapFree(GetProcessHeap(), 0, block);
}

TEST_F(DxdLoaderTest, ResourceTextsAndFormLabels) {
  HANDLE p = Install("P1", "QV Label Driver",
                     {{"lbl.dxd",
                       "*DefaultStringDLL: StringRes\n"
                       "*Feature: RESDLL\n{\n  *Option: StringRes\n  {\n    *Name: \"LBL.DLL\"\n  }\n}\n"
                       "*Feature: PaperSize\n{\n  *Name: \"RESDLL.StringRes.1001\"\n"
                       "}\n*Feature: A\n{\n  *Name: \"RESDLL.StringRes.9\"\n}\n"
                       "*Feature: B\n{\n  *Name: \"RESDLL.Nothing.1001\"\n}\n"
                       "*Feature: C\n{\n  *Name: \"RESDLL.StringRes.1x\"\n}\n"},
                      {"LBL.DLL", Stand::ReadFile(QVFW_ACCESS_LABELS)}});
  CDeviceDescription_PlugIn_bin* d = CDXDSingleton::GetInstance()->GetDescription(p);
  DxdNode paper;
  ASSERT_EQ(d->FindChildByValue(nullptr, &paper, "*Feature:", "PaperSize"), S_OK);
  CDDAttribute attribute;
  attribute.Attach(d, paper);
  std::vector<std::u16string> texts;
  ASSERT_EQ(attribute.GetTextList("*Name:", texts), S_OK);
  EXPECT_EQ(texts, std::vector<std::u16string>{u"Paper Size"});
  std::vector<std::string> narrow;
  ASSERT_EQ(attribute.GetValueList("*Name:", narrow), S_OK);
  EXPECT_EQ(narrow, std::vector<std::string>{"Paper Size"});
  for (const char* unresolved : {"A", "B", "C"}) {
    DxdNode f;
    ASSERT_EQ(d->FindChildByValue(nullptr, &f, "*Feature:", unresolved), S_OK);
    CDDAttribute other;
    other.Attach(d, f);
    texts.clear();
    EXPECT_EQ(other.GetTextList("*Name:", texts), S_OK);
    EXPECT_TRUE(texts.empty()) << unresolved;
  }

  Stand::SetLocaleValue(LOCALE_IMEASURE, u"0");
  EXPECT_EQ(LoadMessageText(p, u"A4", u",", 210000, 297000), u"A4 (210 x 297 mm)");
  Stand::SetLocaleValue(LOCALE_IMEASURE, u"1");
  EXPECT_EQ(LoadMessageText(p, u"Letter", u",", 215900, 279400), u"Letter (8,5 x 11 in)");
  EXPECT_EQ(LoadMessageText(reinterpret_cast<HANDLE>(0x5151), u"A4", u".", 210000, 297000), u"");
}

#ifdef QV_SAMPLE_PRINTER_DIR
TEST_F(DxdLoaderTest, SamplePrinterEndToEnd) {
  Stand::PrinterInstall install;
  install.name = u"QV Sample";
  install.driverFolder = QV_SAMPLE_PRINTER_DIR;
  ASSERT_EQ(Stand::InstallPrinter(install), 0u);
  HANDLE p = nullptr;
  std::u16string name = install.name;
  ASSERT_TRUE(OpenPrinterW(name.data(), &p, nullptr));
  printers_.push_back(p);
  CDXDSingleton* s = CDXDSingleton::GetInstance();
  CDeviceDescription_PlugIn_bin* parsed = s->GetDescription(p);
  EXPECT_EQ(GetUserRegistryRoot(p), u"Software\\QVPF\\QV Sample");
  const std::vector<std::string> features = Features(parsed);
  ASSERT_FALSE(features.empty());
  EXPECT_EQ(features[0], "RESDLL");
  DxdNode paper;
  ASSERT_EQ(parsed->FindChildByValue(nullptr, &paper, "*Feature:", "PaperSize"), S_OK);
  CDDAttribute attribute;
  attribute.Attach(parsed, paper);
  std::vector<std::u16string> texts;
  ASSERT_EQ(attribute.GetTextList("*Name:", texts), S_OK);
  EXPECT_EQ(texts, std::vector<std::u16string>{u"Paper Size"});

  // The digest the cache keeps is the same whichever rounds compute it.
  CDxdFileInfo files(p);
  const std::u16string cfg = GetDependentFileByExtension(p, u".cfg");
  CSha256::UseProcessorInstructions(false);
  const std::string portable = CDXDSingleton::ComputeDigest(files, cfg);
  CSha256::UseProcessorInstructions(true);
  EXPECT_EQ(CDXDSingleton::ComputeDigest(files, cfg), portable);
  EXPECT_EQ(portable.size(), 64u);

  // From the cache, the same image byte for byte.
  const std::string bytes = parsed->Image().Bytes();
  s->Reset();
  CDeviceDescription_PlugIn_bin* cached = s->GetDescription(p);
  EXPECT_EQ(cached->Image().Bytes().substr(12), bytes.substr(12));
  EXPECT_EQ(Features(cached), features);
}
#endif

}  // namespace
