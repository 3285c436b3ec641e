/*
 * Runs the ICC profile check against real and hand-made files that are addressed by Windows paths
 * but stored under host paths. Each case puts a file in place, and Check then builds a new checker
 * on the fake model and returns its status. The length limit comes from the model's "*MaxLength:"
 * attribute, so a test sets it before calling Check. The crafted heads share one file name, so
 * each call to Craft replaces the file of the call before.
 */
#include "checks/IccProfileCheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "pjl/PjlTestSupport.h"
#include "stand/paths.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

using PjlTest::FakeModel;

class IccProfileCheckTest : public Stand::MachineTest {
 protected:
  std::string Host(const std::u16string& path) {
    std::string host;
    DWORD error = 0;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value; the test goes on with whatever is in the string.
    EXPECT_TRUE(Stand::ToHostPath(path, &host, &error)) << error;
    return host;
  }
  // Copies a real profile into the machine folder; its Windows path.
  std::u16string CopyReal(const char* name) {
    // Widens the name char by char, which is right for ASCII names only.
    const std::u16string path = u"C:\\Profiles\\" + std::u16string(name, name + std::strlen(name));
    const std::string host = Host(path);
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    std::filesystem::copy_file(std::string("/usr/share/color/icc/") + name, host,
                               std::filesystem::copy_options::overwrite_existing);
    return path;
  }
  // A crafted head: class, colour space, connection space and signature.
  std::u16string Craft(const char* cls, const char* space, const char* pcs, const char* signature,
                       size_t size = 132) {
    // All four tags end by byte 40, so the 100-byte case still carries a valid head and differs
    // from the accepted one in its size alone.
    std::string bytes(size, '\0');
    auto put = [&](size_t at, const char* four) {
      // Exactly four chars are taken, so "RGB" brings its terminating NUL as the fourth byte. The
      // bound keeps replace() from throwing or growing a very short file.
      if (at + 4 <= bytes.size()) bytes.replace(at, 4, four, 4);
    };
    put(12, cls);
    put(16, space);
    put(20, pcs);
    put(36, signature);
    const std::u16string path = u"C:\\Profiles\\crafted.icm";
    Stand::WriteFile(Host(path), bytes);
    return path;
  }
  LONG Check(const std::u16string& path, bool* accepted = nullptr) {
    CCommCheckICCProFile check("MonitorICCSetting", path.c_str(), model.get());
    const bool ok = check.CheckInputFile();
    if (accepted) *accepted = ok;
    // Ties the two answers together: accepted codes are positive, refusals are zero or negative.
    EXPECT_EQ(ok, check.Status() > 0);
    return check.Status();
  }
  FakeModel model;
};

TEST_F(IccProfileCheckTest, RealProfiles) {
  model.featureAttributes[{"MonitorICCSetting", "*MaxLength:"}] = "260";
  bool accepted = false;
  EXPECT_EQ(Check(CopyReal("sRGB.icc"), &accepted), kIccAccepted);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(Check(CopyReal("Gray.icc")), kIccBadClassOrSpace);
  EXPECT_EQ(Check(CopyReal("ITULab.icc")), kIccBadClassOrSpace);
}

TEST_F(IccProfileCheckTest, CraftedHeads) {
  model.featureAttributes[{"MonitorICCSetting", "*MaxLength:"}] = "260";
  struct Case {
    const char *cls, *space, *pcs, *signature;
    size_t size;
    LONG status;
  };
  const Case cases[] = {
      {"mntr", "RGB ", "XYZ ", "acsp", 132, kIccAccepted},
      {"scnr", "RGB ", "Lab ", "nicc", 132, kIccAcceptedNicc},
      {"mntr", "RGB ", "XYZ ", "acsp", 100, kIccTooShort},
      {"mntr", "RGB ", "XYZ ", "ACSP", 132, kIccBadSignature},
      {"mntr", "RGB ", "Luv ", "acsp", 132, kIccBadConnection},
      {"prtr", "RGB ", "XYZ ", "acsp", 132, kIccBadClassOrSpace},
      {"mntr", "CMYK", "XYZ ", "acsp", 132, kIccBadClassOrSpace},
      {"prtr", "RGB ", "Luv ", "acsp", 132, kIccBadConnection},  // the space test comes first
      {"mntr", "RGB", "XYZ ", "acsp", 132, kIccBadClassOrSpace},    // "RGB" and a NUL
  };
  for (const Case& c : cases)
    EXPECT_EQ(Check(Craft(c.cls, c.space, c.pcs, c.signature, c.size)), c.status) << c.cls << c.space << c.size;

  EXPECT_EQ(Check(u"C:\\Profiles\\missing.icc"), kIccCannotOpen);
  EXPECT_EQ(Check(u""), kIccBadPath);
  model.featureAttributes[{"MonitorICCSetting", "*MaxLength:"}] = "20";
  EXPECT_EQ(Check(u"C:\\Profiles\\crafted.icm"), kIccBadPath);  // 23 bytes
  model.featureAttributes[{"MonitorICCSetting", "*MaxLength:"}] = "23";
  // The limit is inclusive and does not count a NUL: 23 passes for a 23-byte path. The file still
  // holds the last case of the table, "RGB" with a NUL, hence the refusal for its colour space.
  EXPECT_EQ(Check(u"C:\\Profiles\\crafted.icm"), kIccBadClassOrSpace);
}

// The file is closed after a refusal; a path over the limit is refused
// before any file is opened.
TEST_F(IccProfileCheckTest, ClosesTheFile) {
  const std::u16string path = Craft("prtr", "RGB ", "XYZ ", "acsp");
  EXPECT_EQ(Check(path), kIccBadClassOrSpace);  // no "*MaxLength:": the path limit
  // Share mode 0 fails while another handle to the file is open, so success shows that the refused
  // check has closed its own.
  HANDLE exclusive = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  CloseHandle(exclusive);
  // The "C:\" prefix puts the path three characters over the limit.
  std::u16string longPath = u"C:\\" + std::u16string(kIccDefaultMaxPath, u'a');
  EXPECT_EQ(Check(longPath), kIccBadPath);
}

}  // namespace
}  // namespace Qvpf
