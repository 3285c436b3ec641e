/*
 * Runs CryptProtectData and CryptUnprotectData end to end against a key file in a test machine
 * folder. The fixture turns byte vectors into DATA_BLOBs, copies each result out and frees what
 * the calls allocated, so the tests compare plain vectors and error codes. The tests cover round
 * trips, the tie between a blob and its folder's key, tampered or cut blobs, and bad arguments or
 * a damaged key file. Switching folders goes through QV_MACHINE followed by a reset.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "stand/crypt.h"
#include "stand/machine.h"
#include "stand/testing.h"
#include "win/kernel.h"
#include "win/wincrypt.h"

namespace {

using Bytes = std::vector<BYTE>;

class ProtectTest : public Stand::MachineTest {
 protected:
  // The result points into `b`, so the vector must outlive it and keep its size. An empty vector
  // gives length 0 with a null pointer, which both calls accept as valid.
  static DATA_BLOB Blob(Bytes& b) { return DATA_BLOB{DWORD(b.size()), b.empty() ? nullptr : b.data()}; }

  // Protects and hands back a copy of the blob (the output is freed here).
  static Bytes Protect(Bytes data, const char16_t* description = nullptr, Bytes* entropy = nullptr) {
    DATA_BLOB in = Blob(data), out{}, ent{};
    if (entropy) ent = Blob(*entropy);
    // An empty result can stand for refusal because a real blob has at least 16 + 12 + 16 = 44
    // bytes, even for empty data.
    if (!CryptProtectData(&in, description, entropy ? &ent : nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out))
      return {};
    Bytes blob(out.pbData, out.pbData + out.cbData);
    EXPECT_EQ(LocalFree(out.pbData), nullptr);
    return blob;
  }

  // The unprotected bytes, or the error code of a refusal in `error`.
  static bool Unprotect(Bytes blob, Bytes& data, DWORD& error, std::u16string* description = nullptr,
                        Bytes* entropy = nullptr) {
    DATA_BLOB in = Blob(blob), out{}, ent{};
    if (entropy) ent = Blob(*entropy);
    LPWSTR d = nullptr;
    // Cleared first so that an error left by an earlier call cannot pass for this one's.
    SetLastError(0);
    if (!CryptUnprotectData(&in, description ? &d : nullptr, entropy ? &ent : nullptr, nullptr, nullptr, 0, &out)) {
      error = GetLastError();
      // Both outputs are nulled before the blob is parsed, so a refusal must leave nothing to
      // free.
      EXPECT_EQ(out.pbData, nullptr);
      EXPECT_EQ(d, nullptr);
      return false;
    }
    data.assign(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    if (description) {
      *description = d;
      // The description is an allocation of its own, apart from the data.
      LocalFree(d);
    }
    return true;
  }

  // Points the stand-in at another machine folder until Return().
  void Move(const std::string& folder) {
    std::filesystem::create_directories(folder);
    setenv("QV_MACHINE", folder.c_str(), 1);
    Stand::ResetAll();
  }
  void Return() { Move(Machine()); }
};

TEST_F(ProtectTest, RoundTripsDataDescriptionAndEntropy) {
  struct Case {
    Bytes data;
    const char16_t* description;
    Bytes entropy;
  };
  Bytes large(5000);
  for (size_t i = 0; i < large.size(); ++i) large[i] = BYTE(i * 7);
  const Case cases[] = {
      {{}, nullptr, {}},
      {{'x'}, u"", {}},
      {{'s', 'e', 'c', 'r', 'e', 't', 0, 'z'}, u"Kennwort \u00e4", {1, 2, 3}},
      {large, u"big", Bytes(40, 9)},
  };
  for (const Case& c : cases) {
    Bytes entropy = c.entropy;
    const Bytes blob = Protect(c.data, c.description, c.entropy.empty() ? nullptr : &entropy);
    ASSERT_FALSE(blob.empty());
    // The plain text appears nowhere in the blob, and a second blob differs.
    if (c.data.size() >= 4) {
      // Shorter data is skipped because it can turn up by chance: the blob for 'x' has 29
      // random-looking bytes (nonce 12, cipher text 1, tag 16), so about one run in nine would
      // hit.
      EXPECT_EQ(std::search(blob.begin(), blob.end(), c.data.begin(), c.data.end()), blob.end());
    }
    // Equal input still gives another blob because each call draws a new nonce.
    EXPECT_NE(Protect(c.data, c.description, c.entropy.empty() ? nullptr : &entropy), blob);
    Bytes back;
    DWORD error = 0;
    std::u16string description;
    ASSERT_TRUE(Unprotect(blob, back, error, &description, c.entropy.empty() ? nullptr : &entropy)) << error;
    EXPECT_EQ(back, c.data);
    // A null description is stored as length 0 and comes back as an empty string, not as null.
    EXPECT_EQ(description, c.description ? c.description : u"");
  }
}

TEST_F(ProtectTest, KeyBelongsToTheMachineFolder) {
  const Bytes secret = {'p', 'i', 'n', '1', '2', '3', '4'};
  const Bytes blob = Protect(secret);
  ASSERT_FALSE(blob.empty());
  EXPECT_EQ(std::filesystem::file_size(Stand::ProtectKeyPath()), 32u);

  Move(Machine() + "/elsewhere");
  Bytes back;
  DWORD error = 0;
  // The new folder has no key yet, so this call makes one there. The refusal is therefore a failed
  // tag check, not NTE_BAD_KEY_STATE.
  EXPECT_FALSE(Unprotect(blob, back, error));
  EXPECT_EQ(error, NTE_BAD_DATA);
  const Bytes there = Protect(secret);
  Return();

  ASSERT_TRUE(Unprotect(blob, back, error));
  EXPECT_EQ(back, secret);
  EXPECT_FALSE(Unprotect(there, back, error));
  EXPECT_EQ(error, NTE_BAD_DATA);
}

TEST_F(ProtectTest, RefusesAnyChangedByteShortBlobAndOtherEntropy) {
  const Bytes secret = {'c', 'h', 'a', 'r', 'g', 'e'};
  Bytes entropy = {5, 6, 7};
  const Bytes blob = Protect(secret, u"job account", &entropy);
  ASSERT_FALSE(blob.empty());
  Bytes back;
  DWORD error = 0;
  // The blob has 16 + 22 + 12 + 6 + 16 = 72 bytes. Changes to magic, version or description length
  // fail the parsing: length 22 becomes 23, which is odd, or at least 278, more than the 28
  // allowed. Changes elsewhere fail the tag check.
  for (size_t i = 0; i < blob.size(); ++i) {
    Bytes changed = blob;
    changed[i] ^= 0x01;
    EXPECT_FALSE(Unprotect(changed, back, error, nullptr, &entropy)) << "byte " << i;
    EXPECT_TRUE(error == NTE_BAD_DATA || error == ERROR_INVALID_DATA) << "byte " << i << " error " << error;
  }
  // Lengths 0, 3 and 30 are below the 44-byte minimum. With 71 bytes the layout still parses, but
  // the tag is taken one byte too early and does not match.
  for (size_t n : {size_t(0), size_t(3), size_t(30), blob.size() - 1}) {
    EXPECT_FALSE(Unprotect(Bytes(blob.begin(), blob.begin() + long(n)), back, error, nullptr, &entropy)) << n;
    EXPECT_TRUE(error == NTE_BAD_DATA || error == ERROR_INVALID_DATA) << n;
  }
  Bytes other = {5, 6, 8};
  EXPECT_FALSE(Unprotect(blob, back, error, nullptr, &other));
  EXPECT_EQ(error, NTE_BAD_DATA);
  EXPECT_FALSE(Unprotect(blob, back, error));
  EXPECT_EQ(error, NTE_BAD_DATA);
  // Shows that the untouched blob does open, so the refusals above came from the changes.
  ASSERT_TRUE(Unprotect(blob, back, error, nullptr, &entropy));
  EXPECT_EQ(back, secret);
}

TEST_F(ProtectTest, BadArgumentsAndDamagedKeyAnswerWindowsErrors) {
  Bytes data = {1, 2, 3};
  DATA_BLOB in{DWORD(data.size()), data.data()}, out{}, dangling{4, nullptr};
  SetLastError(0);
  EXPECT_FALSE(CryptProtectData(nullptr, nullptr, nullptr, nullptr, nullptr, 0, &out));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(CryptProtectData(&dangling, nullptr, nullptr, nullptr, nullptr, 0, &out));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(CryptUnprotectData(&dangling, nullptr, nullptr, nullptr, nullptr, 0, &out));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

  // A key file that is not a key is kept (it may be repaired) and refused.
  const Bytes blob = Protect(data);
  ASSERT_FALSE(blob.empty());
  // Takes effect without a reset, since the key is read from its file on each call. Five bytes are
  // not the 32 of a key.
  Stand::WriteFile(Stand::ProtectKeyPath(), "short");
  Bytes back;
  DWORD error = 0;
  EXPECT_FALSE(Unprotect(blob, back, error));
  EXPECT_EQ(error, NTE_BAD_KEY_STATE);
  EXPECT_TRUE(Protect(data).empty());
  EXPECT_EQ(GetLastError(), NTE_BAD_KEY_STATE);
  EXPECT_EQ(Stand::ReadFile(Stand::ProtectKeyPath()), "short");
}

}  // namespace
