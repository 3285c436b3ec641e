/*
 * Exercises the private device-mode record and the handler that sizes, defaults, converts and
 * merges it, against a simulated printer whose locale, printer data and driver files the tests set
 * up. Records are built as raw byte vectors, because the expectations concern exact offsets: a
 * 28-byte header, then the values. The fixture installs a small description that makes a 44-byte
 * record. Tests put bytes into printer data or the ".dxdm" file, run a handler over an OEMDMPARAM,
 * then compare the output buffer and the stores. The handler keeps a cached default, so tests that
 * change a store mostly construct a new handler afterwards.
 */
#include "devmode/DevmodeHandler.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "devmode/DMLiteAccess.h"
#include "devmode/DevmodeTestSupport.h"
#include "model/CoreKind.h"
#include "model/MockDeviceModelMgr.h"
#include "stand/sysinfo.h"
#include "util/PrinterUtil.h"

namespace DevmodeHandler_test {
namespace {

using namespace Qvpf;
using QvpfTest::Feature;
using ::testing::_;
using ::testing::DoAll;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgPointee;

// 4 + 8 + 1 = 13 bytes of values.
const std::string kDescription =
    Feature("Level", "*OEMDataType: OEMDM_MUST\n*DefaultOption: A\n*Option: A\n{\n*Value: 0\n}\n") +
    Feature("Blob", "*OEMDataType: OEMDM_MUST\n*DataType: BYTE(8)\n*DMOrder: 1\n*Option: X\n") +
    Feature("Flag", "*OEMDataType: OEMDM_MUST\n*DataType: BYTE\n*DMOrder: 2\n*Option: Off\n") +
    Feature("ChangePaperInfoHandling", "*OEMDataType: PRINTERDATA\n*DefaultOption: Off\n*Option: Off\n*Option: On\n");

// Must equal what GetDriverVersionWord returns, which VersionWord checks. Records made with this
// word count as the driver's own, so a change of driver version means changing it here, along with
// the neighbouring words in the cases, such as 0x6403FFFF for the same release.
constexpr DWORD kVersion = 0x64030001;

// Makes a zeroed record with a valid header whose copies agree with the originals, marked as first
// use and not as Letter locale. The size must be at least 28, since the header is written in full.
// A foreign version or signature goes into both places, so a case differs in that one respect
// only.
std::vector<BYTE> Record(DWORD size, DWORD version = kVersion, DWORD signature = kQvpfSignature) {
  std::vector<BYTE> r(size, 0);
  WriteFreshHeader(r.data(), size, false);
  auto* h = reinterpret_cast<QvpfDevmodeHeader*>(r.data());
  h->dwVersion = h->dwVersionCopy = version;
  h->dwSignature = h->dwSignatureCopy = signature;
  return r;
}

// Puts the value together byte by byte, so the result depends neither on the alignment of the
// pointer nor on the byte order of the host.
DWORD Le32(const BYTE* p) { return DWORD{p[0]} | DWORD{p[1]} << 8 | DWORD{p[2]} << 16 | DWORD{p[3]} << 24; }

class HandlerTest : public QvpfTest::DevmodeTest {
 protected:
  // The base set-up runs first, then the core kind is put back to host-based before each test,
  // because one merge test switches it to PostScript.
  void SetUp() override {
    DevmodeTest::SetUp();
    SetCoreKind(kCoreKindHostBased);
  }
  // The value is spelled "Devmode" here but "DevMode" where tests delete it or read it back; the
  // tests rely on value names being compared without regard to case. A failed ASSERT_TRUE leaves
  // only this helper, not the calling test.
  void StorePrinterDefault(const std::vector<BYTE>& bytes) {
    ASSERT_TRUE(SetPrinterDataBinary(printer_, u"", u"Default OEM Devmode", bytes));
  }
  // Turns the Windows path of the driver's ".dxdm" file into the path of the real file behind the
  // simulated C: drive, so tests can read and write its bytes without going through the handler.
  std::string DxdmHostPath() { return Stand::MachinePath(Stand::ToUtf8(u"drive_c/" + DxdmRelative())); }
  // Needs a printer whose driver lists a ".dxdm" file with a full path on a drive; the tests that
  // use it install with true as the third argument. For example "C:\a\b.dxdm" becomes "a/b.dxdm".
  std::u16string DxdmRelative() {
    std::u16string path = GetDependentFileByExtension(printer_, u".dxdm");
    std::u16string rel = path.substr(3);  // after "C:\"
    for (char16_t& c : rel)
      if (c == u'\\') c = u'/';
    return rel;
  }
  // Replaces the whole content. An empty vector leaves an empty file, which the handler treats as
  // holding no default, so a case can wipe what the case before it wrote.
  void WriteDxdm(const std::vector<BYTE>& bytes) {
    Stand::WriteFile(DxdmHostPath(), std::string(bytes.begin(), bytes.end()));
  }
  // A public device mode with no field bits set and no driver extra. It is static so that the
  // member initialisers of MergeTest's Run can call it without a fixture object.
  static DEVMODEW Public() {
    DEVMODEW dm;
    std::memset(&dm, 0, sizeof dm);
    dm.dmSize = sizeof dm;
    return dm;
  }
};

// The four parts take 4, 4, 8 and 16 bits, and each is cut to its width. For "17.300.70000.65537"
// that gives 17 & 15 = 1, 300 & 15 = 12, 70000 & 255 = 0x70 and 65537 & 65535 = 1, hence
// 0x1C700001. Missing parts count as 0 and a fifth is ignored.
TEST(PrivateRecordTest, VersionWord) {
  const struct {
    const char* text;
    DWORD word;
  } cases[] = {{"6.4.3.1", 0x64030001},
               {"6.4", 0x64000000},
               {"", 0},
               {"17.300.70000.65537", 0x1C700001},
               {"1.2.3.4.5", 0x12030004}};
  for (const auto& c : cases) EXPECT_EQ(ParseVersionWord(c.text), c.word) << c.text;
  EXPECT_EQ(GetDriverVersionWord(), kVersion);
  // Only the upper 16 bits decide the release, so the last part of a version may differ freely.
  EXPECT_TRUE(IsSameRelease(0x64030001, 0x6403FFFF));
  EXPECT_FALSE(IsSameRelease(0x64030001, 0x64040001));
}

TEST(PrivateRecordTest, LocateNeverReadsBeyondTheExtra) {
  // A public part, a host-based core part of 12 bytes, then our record.
  std::vector<BYTE> full(sizeof(DEVMODEW) + 12 + 32, 0);
  auto* dm = reinterpret_cast<DEVMODEW*>(full.data());
  dm->dmSize = sizeof(DEVMODEW);
  dm->dmDriverExtra = 12 + 32;
  // The host-based core part carries its own size at its offset 8, and that size tells where the
  // private record starts. Without it the record could not be found.
  full[sizeof(DEVMODEW) + 8] = 12;
  WriteFreshHeader(full.data() + sizeof(DEVMODEW) + 12, 32, false);
  EXPECT_EQ(LocatePrivateDevmode(dm, 0), full.data() + sizeof(DEVMODEW) + 12);
  EXPECT_EQ(LocatePrivateDevmode(dm, 2), nullptr);
  EXPECT_EQ(LocatePrivateDevmode(static_cast<DEVMODEW*>(nullptr), 0), nullptr);
  // The record claims more than the extra holds, or the extra ends inside it.
  for (WORD extra : {WORD(12 + 31), WORD(12 + 27), WORD(12 + 7), WORD(11), WORD(0)}) {
    dm->dmDriverExtra = extra;
    EXPECT_EQ(LocatePrivateDevmode(dm, 0), nullptr) << extra;
  }
  // A core part whose size points past the extra.
  dm->dmDriverExtra = 12 + 32;
  // A claimed core size of 255 against an extra of 44 bytes would put the record outside the
  // buffer.
  full[sizeof(DEVMODEW) + 8] = 0xFF;
  EXPECT_EQ(LocatePrivateDevmode(dm, 0), nullptr);
}

// With no input record, Convert writes a fresh header and nothing else. The output is filled with
// 0xCC beforehand so that every byte left alone can be recognised.
TEST_F(HandlerTest, FreshDefaultHeaderBytes) {
  Install(kDescription);
  Stand::SetLocaleValue(LOCALE_IPAPERSIZE, u"1");
  CDevmodeHandler handler(printer_, kModuleUserInterface);
  EXPECT_EQ(handler.GetSize(), 44u);  // 28 + 13 raised to 16

  std::vector<BYTE> out(44, 0xCC);
  OEMDMPARAM p{};
  p.cbSize = sizeof p;
  p.hPrinter = printer_;
  p.pOEMDMOut = out.data();
  p.cbBufSize = 44;
  EXPECT_EQ(handler.Convert(&p), S_OK);  // no input: a fresh header
  // The header holds size, signature and version at offsets 0, 4 and 8 and their copies at 12, 16
  // and 20. Offset 24 is the first-use flag and 25 the Letter flag, set here because the locale's
  // paper is 1. Bytes 26 and 27 are padding and keep their 0xCC.
  const BYTE want[28] = {44, 0, 0,   0,   'F', 'P', 'V',  'Q',  0x01, 0x00, 0x03, 0x64, 44,   0,
                         0,  0, 'F', 'P', 'V', 'Q', 0x01, 0x00, 0x03, 0x64, 1,    1,    0xCC, 0xCC};
  EXPECT_EQ(std::memcmp(out.data(), want, 28), 0);
  EXPECT_EQ(out[28], 0xCC);  // the value area is left alone

  // One byte less than the header needs, so not even a fresh header fits.
  p.cbBufSize = 27;
  EXPECT_EQ(handler.Convert(&p), E_FAIL);
  EXPECT_EQ(handler.CopyStoredDefault(&p, true), E_FAIL);  // nothing stored yet
}

// Shows which part of an incoming record is carried over for each header form. What is copied
// lands from offset 24 of the output, behind the output's own size, signature, version and their
// copies, which stay as they were.
TEST_F(HandlerTest, ConvertCases) {
  Install(kDescription);
  CDevmodeHandler handler(printer_, kModuleUserInterface);
  auto filled = [](std::vector<BYTE> r, size_t from, BYTE v) {
    for (size_t i = from; i < r.size(); ++i) r[i] = v;
    return r;
  };
  // The values are 0x11 and both flags 0, so each copied byte shows up against the fill of its
  // case.
  std::vector<BYTE> base = filled(Record(44), 28, 0x11);
  base[24] = 0;
  // Although this record has the header copies, its content is taken from offset 12, so the copies
  // travel as content too: 32 - 12 = 20 bytes, which fill the output from 24 to 43.
  std::vector<BYTE> release5 = filled(Record(32, 0x50010000), 24, 0x33);  // with copies
  // Filling from offset 12 overwrites the signature copy, and its absence is what marks the oldest
  // header form.
  std::vector<BYTE> oldest = filled(Record(32, 0x52000000), 12, 0x66);    // no signature copy
  struct Case {
    const char* name;
    std::vector<BYTE> in;
    DWORD from, length;  // what lands at out's offset 24; length 0: nothing
  };
  // The length copied is the incoming size less the start offset. The 36-byte record brings 36 -
  // 24 = 12 bytes, so output bytes 36 to 43 keep 0x11. The 48-byte record of another version would
  // not fit into 44, so nothing is copied, yet the result is still S_OK.
  const Case cases[] = {
      {"same version", filled(Record(44), 24, 0x22), 24, 20},
      {"release 5", release5, 12, 20},
      {"other version", filled(Record(36, 0x64020000), 24, 0x44), 24, 12},
      {"longer than out", filled(Record(48, 0x64020000), 24, 0x55), 0, 0},
      {"oldest header", oldest, 12, 20},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> out = base;
    std::vector<BYTE> in = c.in;
    OEMDMPARAM p{};
    p.pOEMDMIn = in.data();
    p.pOEMDMOut = out.data();
    p.cbBufSize = static_cast<DWORD>(out.size());
    EXPECT_EQ(handler.Convert(&p), S_OK) << c.name;
    std::vector<BYTE> want = base;
    if (c.length) std::memcpy(want.data() + 24, c.in.data() + c.from, c.length);
    EXPECT_EQ(out, want) << c.name;
  }
  // A version word below 0x10000000 brings only the two flags.
  std::vector<BYTE> out = base;
  // Everything from offset 24 on is 1, so a copy reaching past the two flags would show in the
  // padding and the values.
  std::vector<BYTE> in = filled(Record(44, 0x01000000), 24, 0x01);
  OEMDMPARAM p{};
  p.pOEMDMIn = in.data();
  p.pOEMDMOut = out.data();
  p.cbBufSize = 44;
  EXPECT_EQ(handler.Convert(&p), S_OK);
  std::vector<BYTE> want = base;
  want[24] = want[25] = 1;
  EXPECT_EQ(out, want);
}

// Here the version matches but the signature copy is missing, so the amount to copy comes from the
// output buffer instead of the incoming size.
TEST_F(HandlerTest, ConvertOfTheOlderFormWithEqualVersion) {
  Install(kDescription);
  CDevmodeHandler handler(printer_, kModuleUserInterface);
  // No signature copy: the length ends at out's last 0xA5.
  std::vector<BYTE> in = Record(44);
  for (size_t i = 12; i < 44; ++i) in[i] = static_cast<BYTE>(i);
  std::vector<BYTE> out = Record(44);
  // The last 0xA5 is at offset 40, so 40 - 24 = 16 bytes are copied, taken from input offset 12 to
  // 27. The 0xA5 itself and what follows it stay.
  out[40] = 0xA5;
  std::vector<BYTE> want = out;
  std::memcpy(want.data() + 24, in.data() + 12, 16);
  OEMDMPARAM p{};
  p.pOEMDMIn = in.data();
  p.pOEMDMOut = out.data();
  p.cbBufSize = 44;
  EXPECT_EQ(handler.Convert(&p), S_OK);
  EXPECT_EQ(out, want);
  // An 0xA5 inside the header copies nothing.
  out = Record(44);
  // The assignment above may have given the vector another buffer, so the pointer has to be taken
  // again.
  p.pOEMDMOut = out.data();
  std::memset(out.data() + 24, 0, 20);
  want = out;
  out[20] = want[20] = 0xA5;  // dwVersionCopy's byte
  EXPECT_EQ(handler.Convert(&p), S_OK);
  EXPECT_EQ(out, want);
}

// A record with a foreign signature contributes nothing. The output gets a fresh header with first
// use set and the Letter flag cleared for locale paper 9, while its values stay as they were.
TEST_F(HandlerTest, ConvertOfAnotherDriverAndThePrintQuality) {
  Install(kDescription);
  Stand::SetLocaleValue(LOCALE_IPAPERSIZE, u"9");
  CDevmodeHandler handler(printer_, kModuleUserInterface);
  std::vector<BYTE> in = Record(44, kVersion, 0x12345678);
  std::vector<BYTE> out = Record(44);
  out[24] = 0;
  out[25] = 1;
  for (size_t i = 28; i < 44; ++i) out[i] = 0x77;
  DEVMODEW pub = Public();
  // A negative quality is a symbolic grade rather than a resolution in dots per inch; Convert
  // replaces it with the vertical resolution, here 600.
  pub.dmPrintQuality = -4;
  pub.dmYResolution = 600;
  OEMDMPARAM p{};
  p.pOEMDMIn = in.data();
  p.pOEMDMOut = out.data();
  p.pPublicDMOut = &pub;
  p.cbBufSize = 44;
  EXPECT_EQ(handler.Convert(&p), S_OK);
  EXPECT_EQ(out[24], 1);
  EXPECT_EQ(out[25], 0);
  EXPECT_EQ(Le32(out.data()), 44u);
  for (size_t i = 28; i < 44; ++i) EXPECT_EQ(out[i], 0x77);
  EXPECT_EQ(pub.dmPrintQuality, 600);
  EXPECT_EQ(pub.dmYResolution, 600);
}

// Printer data is looked at before the file, and a record that is refused there lets the file have
// its turn. The marker byte at offset 30, inside the values, tells which store the result came
// from.
TEST_F(HandlerTest, StoredDefaultChoice) {
  Install(kDescription, "", true);
  struct Case {
    const char* name;
    std::vector<BYTE> printerData;  // empty: none
    std::vector<BYTE> file;
    DWORD size;  // 0: none taken
    BYTE marker;
  };
  auto marked = [](std::vector<BYTE> r, BYTE m) {
    // The header-only record of 28 bytes has no offset 30, so it stays unmarked.
    if (r.size() > 30) r[30] = m;
    return r;
  };
  // Changes only the leading size, so the claim no longer agrees with the number of bytes stored.
  // The 48-byte record then claims 44, the layout's own size, and is refused all the same.
  auto resized = [](std::vector<BYTE> r, DWORD claimed) {
    reinterpret_cast<QvpfDevmodeHeader*>(r.data())->dwSize = claimed;
    return r;
  };
  const Case cases[] = {
      {"revision differs", marked(Record(44, 0x6403FFFF), 1), marked(Record(44), 2), 44, 1},
      {"build differs", marked(Record(44, 0x64040001), 1), marked(Record(44), 2), 44, 2},
      {"header only", marked(Record(28), 1), {}, 0, 0},
      {"other signature", marked(Record(44, kVersion, 0x41414141), 1), marked(Record(44), 2), 44, 2},
      {"size not what was read", resized(marked(Record(48), 1), 44), resized(marked(Record(44), 2), 48), 0, 0},
      // Made for another layout (an older description): the layout's size wins.
      {"longer than the layout", marked(Record(48), 1), marked(Record(44), 2), 44, 2},
      {"shorter than the layout", marked(Record(40), 1), marked(Record(32), 2), 0, 0},
      {"file only", {}, marked(Record(44), 3), 44, 3},
  };
  for (const Case& c : cases) {
    // Removes what the previous case stored; otherwise "file only" would still find a record in
    // printer data.
    DeletePrinterDataExW(printer_, u"PrinterDriverData", u"Default OEM DevMode");
    if (!c.printerData.empty()) StorePrinterDefault(c.printerData);
    WriteDxdm(c.file);
    // Made anew for each case, after both stores are set, so that no default cached in an earlier
    // case can answer.
    CDevmodeHandler handler(printer_, kModuleRender);
    std::vector<BYTE> out(64, 0);
    OEMDMPARAM p{};
    p.pOEMDMOut = out.data();
    p.cbBufSize = 64;
    const HRESULT hr = handler.CopyStoredDefault(&p, false);
    if (c.size == 0) {
      EXPECT_EQ(hr, E_FAIL) << c.name;
      EXPECT_EQ(handler.GetSize(), 44u) << c.name;  // from the description
      continue;
    }
    EXPECT_EQ(hr, S_OK) << c.name;
    EXPECT_EQ(Le32(out.data()), c.size) << c.name;
    EXPECT_EQ(out[30], c.marker) << c.name;
    EXPECT_EQ(handler.GetSize(), c.size) << c.name;
    // A default that exists but does not fit gives E_OUTOFMEMORY, whereas E_FAIL means that no
    // usable default was found.
    p.cbBufSize = c.size - 1;
    EXPECT_EQ(handler.CopyStoredDefault(&p, false), E_OUTOFMEMORY) << c.name;
  }
}

// A stored default is turned down for its locale only when four things meet: the caller asks for
// the check, the Letter flag disagrees with the current locale, the record is still marked as
// first use, and the printer can be opened with full access. Each later step takes away one of
// them and gets S_OK.
TEST_F(HandlerTest, LocaleChangeRebuildsOnlyWithFullAccess) {
  Install(kDescription);
  std::vector<BYTE> stored = Record(44);  // written in an A4 locale, first use
  StorePrinterDefault(stored);
  Stand::SetLocaleValue(LOCALE_IPAPERSIZE, u"1");
  std::vector<BYTE> out(44, 0);
  OEMDMPARAM p{};
  p.pOEMDMOut = out.data();
  p.cbBufSize = 44;
  {
    CDevmodeHandler handler(printer_, kModuleUserInterface);
    EXPECT_EQ(handler.CopyStoredDefault(&p, true), E_FAIL);  // the owner makes a new one
    EXPECT_EQ(handler.CopyStoredDefault(&p, false), S_OK);   // the render plug-in keeps it
  }
  Stand::SetPrinterAdminDenied(true);
  {
    CDevmodeHandler handler(printer_, kModuleUserInterface);
    EXPECT_EQ(handler.CopyStoredDefault(&p, true), S_OK);
  }
  // Not first use any more: the stored one stands.
  Stand::SetPrinterAdminDenied(false);
  // Clears the first-use flag. The Letter flag still disagrees with the locale, but that no longer
  // counts.
  stored[24] = 0;
  StorePrinterDefault(stored);
  CDevmodeHandler handler(printer_, kModuleUserInterface);
  EXPECT_EQ(handler.CopyStoredDefault(&p, true), S_OK);
}

TEST_F(HandlerTest, DefaultAppliesDescriptionDefaultsAndStoresTheRecord) {
  Install(kDescription, "", true);
  WriteDxdm(std::vector<BYTE>(20, 0x20));  // not a usable record
  const std::u16string dxdm = GetDependentFileByExtension(printer_, u".dxdm");
  // An old last-write time that the rewrite must keep.
  FILETIME old{0x12345678, 0x01D00000};
  {
    // Opened without sharing, so it must be closed again before the handler has to open the file.
    HANDLE f = CreateFileW(dxdm.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileTime(f, nullptr, nullptr, &old));
    CloseHandle(f);
  }
  CDevmodeHandler handler(printer_, kModuleUserInterface);
  // The public part and a 12-byte host-based core part.
  std::vector<BYTE> publicIn(sizeof(DEVMODEW) + 12, 0);
  // Default must join this public part, the core part and the new record into one device mode for
  // the manager, because the manager works on a whole device mode and not on a bare record.
  auto* pub = reinterpret_cast<DEVMODEW*>(publicIn.data());
  pub->dmSize = sizeof(DEVMODEW);
  pub->dmDriverExtra = 12;
  publicIn[sizeof(DEVMODEW) + 8] = 12;

  NiceMock<MockDeviceModelMgr> manager;
  static PCSTR names[] = {"Level", "Blob", "NoDefault"};
  static char byteType[] = "BYTE(8)";
  static char level[] = "A";
  EXPECT_CALL(manager, GetFeatureList(::testing::An<PCSTR**>(), _))
      .WillOnce(DoAll(SetArgPointee<0>(names), SetArgPointee<1>(3), Return(S_OK)));
  // gMock tries the newest matching expectation first, so this catch-all has to come before the
  // specific ones. It also makes "NoDefault" a feature without a default option, which is then
  // left out of the pairs.
  EXPECT_CALL(manager, GetFeatureAttribute(::testing::An<PCSTR>(), _, _, _, _)).WillRepeatedly(Return(E_FAIL));
  // The byte count passed back includes the closing null: 8 for "BYTE(8)" and, further down, 2 for
  // "A".
  EXPECT_CALL(manager, GetFeatureAttribute(::testing::StrEq("Blob"), ::testing::StrEq("*DataType:"), _, _, _))
      .WillOnce(DoAll(SetArgPointee<2>(5), SetArgPointee<3>(reinterpret_cast<PBYTE>(byteType)), SetArgPointee<4>(8),
                      Return(S_OK)));
  // A byte array keeps what the record holds: its default is not even asked.
  EXPECT_CALL(manager, GetFeatureAttribute(::testing::StrEq("Blob"), ::testing::StrEq("DefaultOption"), _, _, _))
      .Times(0);
  EXPECT_CALL(manager, GetFeatureAttribute(::testing::StrEq("Level"), ::testing::StrEq("DefaultOption"), _, _, _))
      .WillOnce(DoAll(SetArgPointee<2>(5), SetArgPointee<3>(reinterpret_cast<PBYTE>(level)), SetArgPointee<4>(2),
                      Return(S_OK)));
  // The manager finds the record behind the core part and sets the value.
  EXPECT_CALL(manager, SetOptionsInDevmode(_, _, FALSE, _, 1, _, _))
      .WillOnce([](DEVMODEW* dm, DWORD size, BOOL, const PRINT_FEATURE_OPTION* pairs, DWORD, DWORD*, DWORD*) {
        EXPECT_STREQ(pairs[0].pszFeature, "Level");
        EXPECT_STREQ(pairs[0].pszOption, "A");
        EXPECT_EQ(size, sizeof(DEVMODEW) + 12 + 44);
        auto* record = static_cast<BYTE*>(LocatePrivateDevmode(dm, 0));
        EXPECT_NE(record, nullptr);
        // EXPECT_NE does not stop the lambda, so the write needs its own check. Offset 28 is the
        // first value byte, and finding 0x5A there in the output later proves that the record was
        // copied back out of the joined device mode.
        if (record) record[28] = 0x5A;
        return S_OK;
      });

  std::vector<BYTE> out(44, 0);
  OEMDMPARAM p{};
  p.hPrinter = printer_;
  p.pPublicDMIn = pub;
  p.pOEMDMOut = out.data();
  // One byte too few must be refused before the manager is asked. Several expectations above allow
  // a single call, so a first attempt that reached the manager would use them up and make the
  // second one fail.
  p.cbBufSize = 43;
  EXPECT_EQ(handler.Default(&p, &manager), E_OUTOFMEMORY);
  p.cbBufSize = 44;
  ASSERT_EQ(handler.Default(&p, &manager), S_OK);
  EXPECT_EQ(out[28], 0x5A);
  EXPECT_EQ(out[24], 1);
  ASSERT_TRUE(handler.HasCachedDefault());

  // Both stores hold the record, byte for byte; the file keeps its time.
  std::vector<BYTE> stored;
  ASSERT_TRUE(GetPrinterDataBinary(printer_, u"", u"Default OEM DevMode", stored));
  EXPECT_EQ(stored, out);
  const std::string file = Stand::ReadFile(DxdmHostPath());
  EXPECT_EQ(std::vector<BYTE>(file.begin(), file.end()), out);
  WIN32_FIND_DATAW found{};
  ASSERT_TRUE(FileExists(dxdm.c_str(), &found));
  EXPECT_EQ(found.ftLastWriteTime.dwLowDateTime, old.dwLowDateTime);
  EXPECT_EQ(found.ftLastWriteTime.dwHighDateTime, old.dwHighDateTime);

  // A new handler takes the stored one.
  CDevmodeHandler next(printer_, kModuleUserInterface);
  std::vector<BYTE> copy(44, 0);
  // A buffer of its own, so that the comparison with the first output means something. The locale
  // has not changed in between, so the check asked for here passes.
  p.pOEMDMOut = copy.data();
  EXPECT_EQ(next.CopyStoredDefault(&p, true), S_OK);
  EXPECT_EQ(copy, out);
  EXPECT_TRUE(next.IsValidForDriver(copy.data()));
}

// The refresh takes the file's record and writes it to printer data. It fails without a usable
// file and can be repeated with the same result.
TEST_F(HandlerTest, RefreshCopiesTheFileIntoPrinterData) {
  Install(kDescription, "", true);
  {
    CDevmodeHandler handler(printer_, kModuleUserInterface);
    EXPECT_FALSE(handler.RefreshStoredDefault());  // an empty file
  }
  std::vector<BYTE> record = Record(44);
  record[29] = 0x42;
  WriteDxdm(record);
  CDevmodeHandler handler(printer_, kModuleUserInterface);
  EXPECT_TRUE(handler.RefreshStoredDefault());
  std::vector<BYTE> stored;
  ASSERT_TRUE(GetPrinterDataBinary(printer_, u"", u"Default OEM DevMode", stored));
  EXPECT_EQ(stored, record);
  EXPECT_TRUE(handler.RefreshStoredDefault());
}

// One handler reads its stores again on each look: a record put in the
// file or in printer data after it found none is what it finds next, and a
// record printer data holds in another form or size is still refused.
TEST_F(HandlerTest, StoresWrittenAfterAMissAreSeenByTheSameHandler) {
  Install(kDescription, "", true);
  CDevmodeHandler handler(printer_, kModuleUserInterface);
  EXPECT_FALSE(handler.ReadPrinterDataDefault());
  EXPECT_FALSE(handler.ReadDefaultFile());  // an empty file
  std::vector<BYTE> fromFile = Record(44);
  fromFile[29] = 0x42;
  WriteDxdm(fromFile);
  ASSERT_TRUE(handler.ReadDefaultFile());
  EXPECT_EQ(std::vector<BYTE>(reinterpret_cast<const BYTE*>(handler.GetCachedDefault()),
                              reinterpret_cast<const BYTE*>(handler.GetCachedDefault()) + 44),
            fromFile);

  std::vector<BYTE> fromData = Record(44);
  fromData[29] = 0x43;
  ASSERT_TRUE(SetPrinterDataString(printer_, u"", u"Default OEM Devmode", u"not a record"));
  // Three refusals follow from three causes: a value that is a string and not binary, a 28-byte
  // piece of a record that claims 44, and a value one byte over the upper bound although it begins
  // with a good record.
  EXPECT_FALSE(handler.ReadPrinterDataDefault());
  StorePrinterDefault(std::vector<BYTE>(fromData.begin(), fromData.begin() + 28));
  EXPECT_FALSE(handler.ReadPrinterDataDefault());
  std::vector<BYTE> tooLong(kMaxPrivateDevmodeSize + 1, 0);
  std::copy(fromData.begin(), fromData.end(), tooLong.begin());
  StorePrinterDefault(tooLong);
  EXPECT_FALSE(handler.ReadPrinterDataDefault());
  StorePrinterDefault(fromData);
  ASSERT_TRUE(handler.ReadPrinterDataDefault());
  EXPECT_EQ(std::vector<BYTE>(reinterpret_cast<const BYTE*>(handler.GetCachedDefault()),
                              reinterpret_cast<const BYTE*>(handler.GetCachedDefault()) + 44),
            fromData);
}

class MergeTest : public HandlerTest {
 protected:
  // Both records start out valid and of the driver's version, and both public parts have no fields
  // set, so a test states only what it changes. The records must stay 44 bytes long, because Merge
  // passes that size on.
  struct Run {
    DEVMODEW in = Public();
    DEVMODEW out = Public();
    std::vector<BYTE> inRecord = Record(44);
    std::vector<BYTE> outRecord = Record(44);
  };
  HRESULT Merge(CDevmodeHandler& handler, Run& r) {
    OEMDMPARAM p{};
    p.hPrinter = printer_;
    p.pPublicDMIn = &r.in;
    p.pPublicDMOut = &r.out;
    p.pOEMDMIn = r.inRecord.data();
    p.pOEMDMOut = r.outRecord.data();
    p.cbBufSize = 44;
    return handler.Merge(&p);
  }
};

TEST_F(MergeTest, NupIsClearedOnTheHostBasedCoreOnly) {
  Install(kDescription);
  CDevmodeHandler handler(printer_, kModuleUserInterface);
  Run r;
  r.out.dmFields = DM_NUP | DM_COPIES;
  EXPECT_EQ(Merge(handler, r), S_OK);
  EXPECT_EQ(r.out.dmFields, static_cast<DWORD>(DM_COPIES));
  // The same handler now answers differently, so the core kind is looked up during the merge and
  // not fixed at construction.
  SetCoreKind(kCoreKindPostScript);
  r.out.dmFields = DM_NUP;
  EXPECT_EQ(Merge(handler, r), S_OK);
  EXPECT_EQ(r.out.dmFields, static_cast<DWORD>(DM_NUP));
}

TEST_F(MergeTest, ChangePaperInfoCopiesTheApplicationPaper) {
  Install(kDescription);
  // The description's default for this setting is Off, so the printer's own value has to switch
  // the copying on.
  ASSERT_TRUE(SetPrinterDataString(printer_, u"DriverSettings", u"ChangePaperInfoHandling", u"On"));
  CDevmodeHandler handler(printer_, kModuleUserInterface);
  Run r;
  r.in.dmFields = DM_PAPERSIZE;
  r.in.dmPaperSize = 9;
  r.out.dmPaperSize = 1;
  EXPECT_EQ(Merge(handler, r), S_OK);
  EXPECT_EQ(r.out.dmPaperSize, 9);
  // The application gave only the form number 9. Its sides, 210 by 297 mm, are filled in as tenths
  // of a millimetre and their field bits are set as well.
  EXPECT_EQ(r.out.dmPaperWidth, 2100);
  EXPECT_EQ(r.out.dmPaperLength, 2970);
  EXPECT_EQ(r.out.dmFields, static_cast<DWORD>(DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH));
  // A user size travels as it is.
  Run u;
  // Only the paper-size bit is set, yet the width and length travel too, since a user size means
  // nothing without them.
  u.in.dmFields = DM_PAPERSIZE;
  u.in.dmPaperSize = DMPAPER_USER;
  u.in.dmPaperWidth = 1000;
  u.in.dmPaperLength = 1500;
  EXPECT_EQ(Merge(handler, u), S_OK);
  EXPECT_EQ(u.out.dmPaperSize, DMPAPER_USER);
  EXPECT_EQ(u.out.dmPaperWidth, 1000);
  EXPECT_EQ(u.out.dmPaperLength, 1500);
}

// The sides are compared as smaller and larger, with a tolerance of 10 tenths of a millimetre. For
// 2961 by 2110 against A4 the differences are 2110 - 2100 = 10 and 2970 - 2961 = 9, so it matches
// and gets the form's upright sides. A length of 2981 is 11 off and becomes a user size. The last
// case is nearly A4 but the incoming form is Letter, and only that form is tried.
TEST_F(MergeTest, OutgoingSizeIsMatchedToTheIncomingForm) {
  Install(kDescription);
  CDevmodeHandler handler(printer_, kModuleUserInterface);
  const struct {
    SHORT inPaper, width, length;
    SHORT paper, wantWidth, wantLength;
    DWORD fields;
  } cases[] = {
      {9, 2100, 2971, 9, 2100, 2970, DM_PAPERSIZE},  // A4 within 1 mm
      {9, 2961, 2110, 9, 2100, 2970, DM_PAPERSIZE},  // turned
      {9, 2100, 2981, 256, 2100, 2981, DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH},
      {1, 2100, 2971, 256, 2100, 2971, DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH},
  };
  for (const auto& c : cases) {
    Run r;
    r.in.dmFields = DM_PAPERSIZE;
    r.in.dmPaperSize = c.inPaper;
    r.out.dmFields = DM_PAPERWIDTH | DM_PAPERLENGTH;
    r.out.dmPaperWidth = c.width;
    r.out.dmPaperLength = c.length;
    EXPECT_EQ(Merge(handler, r), S_OK);
    EXPECT_EQ(r.out.dmPaperSize, c.paper) << c.width << "x" << c.length;
    EXPECT_EQ(r.out.dmPaperWidth, c.wantWidth);
    EXPECT_EQ(r.out.dmPaperLength, c.wantLength);
    EXPECT_EQ(r.out.dmFields, c.fields);
  }
}

// A user paper wider than long, 2970 by 2100, has its sides swapped for the render module, and the
// orientation is flipped with them so that the page still lies the same way. The user-interface
// module leaves all three values alone.
TEST_F(MergeTest, RenderPlugInStandsAUserPaperUpright) {
  Install(kDescription);
  const struct {
    DWORD module;
    SHORT orientation;
    SHORT width, length, wantOrientation;
  } cases[] = {
      {kModuleRender, DMORIENT_PORTRAIT, 2100, 2970, DMORIENT_LANDSCAPE},
      {kModuleRender, DMORIENT_LANDSCAPE, 2100, 2970, DMORIENT_PORTRAIT},
      {kModuleUserInterface, DMORIENT_PORTRAIT, 2970, 2100, DMORIENT_PORTRAIT},
  };
  for (const auto& c : cases) {
    CDevmodeHandler handler(printer_, c.module);
    Run r;
    r.out.dmFields = DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
    r.out.dmPaperSize = DMPAPER_USER;
    r.out.dmPaperWidth = 2970;
    r.out.dmPaperLength = 2100;
    r.out.dmOrientation = c.orientation;
    EXPECT_EQ(Merge(handler, r), S_OK);
    EXPECT_EQ(r.out.dmPaperWidth, c.width);
    EXPECT_EQ(r.out.dmPaperLength, c.length);
    EXPECT_EQ(r.out.dmOrientation, c.wantOrientation);
  }
}

TEST_F(MergeTest, HeaderIsRewrittenAndFlagsKept) {
  Install(kDescription);
  CDevmodeHandler handler(printer_, kModuleUserInterface);
  Run r;
  // Same release but another last part, so the record is accepted, and the rewritten version word
  // can be told from the incoming one.
  r.inRecord = Record(44, 0x64030007);
  // The output record starts with these flags the other way round, 1 and 0, so the result shows
  // that they come from the input.
  r.inRecord[24] = 0;
  r.inRecord[25] = 1;
  for (size_t i = 28; i < 44; ++i) r.inRecord[i] = 0x31;
  EXPECT_EQ(Merge(handler, r), S_OK);
  const auto* h = reinterpret_cast<const QvpfDevmodeHeader*>(r.outRecord.data());
  EXPECT_EQ(h->dwVersion, kVersion);
  EXPECT_EQ(h->dwVersionCopy, kVersion);
  EXPECT_EQ(h->dwSize, 44u);
  EXPECT_EQ(h->bFirstUse, 0);
  EXPECT_EQ(h->bLetterLocale, 1);
  EXPECT_EQ(r.outRecord[43], 0x31);
  // Neither missing parameters nor parameters without records can be merged; both fail instead of
  // being read.
  OEMDMPARAM none{};
  EXPECT_EQ(handler.Merge(nullptr), E_FAIL);
  EXPECT_EQ(handler.Merge(&none), E_FAIL);
}

#ifdef QV_SAMPLE_PRINTER_DIR
TEST_F(HandlerTest, SamplePrinterSizeAgreesWithTheLayout) {
  Stand::PrinterInstall install;
  install.name = u"QV Sample";
  install.driverFolder = QV_SAMPLE_PRINTER_DIR;
  ASSERT_EQ(Stand::InstallPrinter(install), 0u);
  PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
  // OpenPrinterW takes a pointer to writable characters, so the name needs a string of its own
  // instead of a literal.
  std::u16string name = u"QV Sample";
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, &d));
  {
    // The inner block ends the handler and the accessor, which were both given the printer handle,
    // before that handle is closed.
    CDevmodeHandler handler(printer, kModuleUserInterface);
    ASSERT_NE(handler.GetDescription(), nullptr);
    // Built without any device mode, since only the layout derived from the description is needed
    // here.
    CDMLiteAccess lite(printer, handler.GetDescription(), nullptr, nullptr, nullptr);
    ASSERT_TRUE(lite.Init());
    // Nine settings (pages per sheet, their order, the page layout, the marking and the job's origin among
    // them), fifteen page-output switches, the special-pages record and the six booklet, poster, outline and
    // paper-colour settings, the stamp size and the output method; the application zoom and its percentage;
    // the delayed-print time; the offset stacking and its page count; the mark of the user's own preferences;
    // the document-property file an application's device mode names.
    EXPECT_EQ(lite.GetDevmodeLayout().size(), 40u);
    // Compares two routes to one number: the handler's own answer, and the header plus the value
    // area as the accessor lays it out, rounded up to 4.
    EXPECT_EQ(handler.GetSize(), PrivateDevmodeSize(lite.GetValueAreaSize()));
    EXPECT_EQ(handler.GetSize() % 4, 0u);
    EXPECT_NE(handler.GetEmulation(), nullptr);  // the sample's .cfg
  }
  ClosePrinter(printer);
}
#endif

}  // namespace

}  // namespace DevmodeHandler_test
