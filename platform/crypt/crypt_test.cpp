/*
 * Checks a CryptoAPI implementation through its public calls: acquiring providers, hashing,
 * encrypting, importing keys and drawing random bytes. Results are compared as hex with fixed
 * digests and ciphertexts, so FromHex and ToHex sit on either side of the binary calls. Tests get
 * a provider handle first and derive hash or key handles from it; ImportSimple turns raw key bytes
 * into a usable key handle. Failure paths are checked by reading GetLastError straight after the
 * failing call, before another call can replace the value. Handles carry state, such as a finished
 * hash or a cipher's chaining block, so the order of calls within a test matters.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stand/crypt.h"
#include "stand/testing.h"
#include "win/wincrypt.h"

namespace {

using Bytes = std::vector<BYTE>;

// Takes two digits per byte, so "0e66" gives 0x0e, 0x66. A trailing odd digit is dropped, and
// std::stoi throws if a pair does not start with a hex digit.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Writes the high nibble first, in lower case: 0xa9 becomes "a9". Expected strings must be lower
// case too, since they are compared as text.
std::string ToHex(const BYTE* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

bool LibcryptoMapped() {
  // RTLD_NOLOAD yields a handle only if the library is already resident, so asking does not load
  // it. A successful call still takes a reference, which the dlclose gives back.
  void* library = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
  if (library) dlclose(library);
  return library != nullptr;
}
// Taken before any test runs, after the libraries' own initialisers.
const bool kLibcryptoMappedAtStart = LibcryptoMapped();

// The terminating NUL is left out, so the size is the text length alone.
Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

class CryptTest : public Stand::MachineTest {
 protected:
  // A null name selects the default provider of the type. CRYPT_VERIFYCONTEXT asks for a context
  // without a stored key container, so no container has to be created beforehand. Failure comes
  // back as 0, which callers compare against.
  HCRYPTPROV Acquire(DWORD type, const char* name) {
    HCRYPTPROV p = 0;
    if (!CryptAcquireContextA(&p, nullptr, name, type, CRYPT_VERIFYCONTEXT)) return 0;
    return p;
  }
  // A session key entered as the driver enters it: wrapped in a SIMPLEBLOB
  // under the container's key-exchange key.
  HCRYPTKEY ImportSimple(HCRYPTPROV prov, ALG_ID alg, const Bytes& raw) {
    // EXPECT is used throughout because gtest's fatal ASSERT macros need a function returning
    // void. If a step fails, the run goes on and callers detect a failed import by a key of 0.
    HCRYPTKEY xchg = 0;
    EXPECT_TRUE(CryptGenKey(prov, AT_KEYEXCHANGE, CRYPT_EXPORTABLE, &xchg));
    Bytes wrapped = raw;
    DWORD len = static_cast<DWORD>(wrapped.size());
    // Sizing call: with a null buffer, len goes in as the plaintext length and comes out as the
    // ciphertext length.
    EXPECT_TRUE(CryptEncrypt(xchg, 0, TRUE, 0, nullptr, &len, 0));
    wrapped.resize(len);
    // The sizing call overwrote len, so it is set back to the plaintext length. Encryption works
    // in place, which is why the buffer was grown first and its full capacity is passed as the
    // last argument.
    len = static_cast<DWORD>(raw.size());
    EXPECT_TRUE(CryptEncrypt(xchg, 0, TRUE, 0, wrapped.data(), &len, static_cast<DWORD>(wrapped.size())));
    // Blob layout: type, version, two reserved bytes, the 4-byte id of the session key's
    // algorithm, the 4-byte id of the wrapping algorithm, then the wrapped key from offset 12. The
    // ids are copied in host byte order, which matches the format on a little-endian machine.
    Bytes blob = {SIMPLEBLOB, CUR_BLOB_VERSION, 0, 0};
    blob.insert(blob.end(), reinterpret_cast<BYTE*>(&alg), reinterpret_cast<BYTE*>(&alg) + 4);
    ALG_ID keyx = CALG_RSA_KEYX;
    blob.insert(blob.end(), reinterpret_cast<BYTE*>(&keyx), reinterpret_cast<BYTE*>(&keyx) + 4);
    blob.insert(blob.end(), wrapped.begin(), wrapped.begin() + len);
    HCRYPTKEY key = 0;
    EXPECT_TRUE(CryptImportKey(prov, blob.data(), static_cast<DWORD>(blob.size()), xchg, CRYPT_EXPORTABLE, &key));
    // The session key is already unwrapped at this point, so it must stay usable after the
    // exchange key's handle is gone.
    CryptDestroyKey(xchg);
    return key;
  }
};

// Linking the area costs a process nothing of libcrypto until a provider is
// acquired.
TEST_F(CryptTest, LibcryptoIsMappedOnFirstUse) {
  // Uses the value captured at start-up, because a test that ran earlier in the same process may
  // have mapped the library by now.
  EXPECT_FALSE(kLibcryptoMappedAtStart);
  HCRYPTPROV p = Acquire(PROV_RSA_AES, nullptr);
  ASSERT_NE(p, 0u);
  EXPECT_TRUE(LibcryptoMapped());
  HCRYPTHASH h = 0;
  ASSERT_TRUE(CryptCreateHash(p, CALG_SHA1, 0, 0, &h));
  const Bytes abc = {'a', 'b', 'c'};
  ASSERT_TRUE(CryptHashData(h, abc.data(), DWORD(abc.size()), 0));
  BYTE digest[20];
  DWORD size = sizeof digest;
  ASSERT_TRUE(CryptGetHashParam(h, HP_HASHVAL, digest, &size, 0));
  EXPECT_EQ(ToHex(digest, size), "a9993e364706816aba3e25717850c26c9cd0d89d");
  CryptDestroyHash(h);
  CryptReleaseContext(p, 0);
}

// For each message the digest is sized, requested with too small a buffer, read, and then the hash
// is shown to be closed.
TEST_F(CryptTest, HashesGiveThePublishedDigests) {
  struct Case {
    ALG_ID alg;
    const char* message;
    const char* digest;
  } cases[] = {
      {CALG_MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {CALG_MD5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {CALG_MD5, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {CALG_SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {CALG_SHA1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
  };
  HCRYPTPROV prov = Acquire(PROV_RSA_FULL, nullptr);
  ASSERT_NE(prov, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    HCRYPTHASH h = 0;
    ASSERT_TRUE(CryptCreateHash(prov, c.alg, 0, 0, &h));
    // Two pieces hash as one.
    size_t n = std::strlen(c.message), half = n / 2;
    // "abc" splits into 1 and 2 bytes. The empty message gives two zero-length pieces, which must
    // be accepted and leave the digest unchanged.
    ASSERT_TRUE(CryptHashData(h, reinterpret_cast<const BYTE*>(c.message), static_cast<DWORD>(half), 0));
    ASSERT_TRUE(CryptHashData(h, reinterpret_cast<const BYTE*>(c.message) + half, static_cast<DWORD>(n - half), 0));
    DWORD size = 0;
    ASSERT_TRUE(CryptGetHashParam(h, HP_HASHVAL, nullptr, &size, 0));
    BYTE out[20] = {};
    // One byte short: 15 for MD5, 19 for SHA-1. The call must fail, write the needed size back,
    // and leave the hash intact so that the full read below still gives the right digest.
    DWORD small = size - 1;
    EXPECT_FALSE(CryptGetHashParam(h, HP_HASHVAL, out, &small, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(small, size);
    ASSERT_TRUE(CryptGetHashParam(h, HP_HASHVAL, out, &size, 0));
    EXPECT_EQ(ToHex(out, size), c.digest);
    // Once read, the hash takes no more data.
    EXPECT_FALSE(CryptHashData(h, out, 1, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_HASH_STATE);
    EXPECT_TRUE(CryptDestroyHash(h));
  }
  HCRYPTHASH h = 0;
  // A cipher id is refused where a hash algorithm is expected.
  EXPECT_FALSE(CryptCreateHash(prov, CALG_DES, 0, 0, &h));
  EXPECT_EQ(GetLastError(), NTE_BAD_ALGID);
  EXPECT_TRUE(CryptReleaseContext(prov, 0));
  // The first release ended the handle, so a second one must fail.
  EXPECT_FALSE(CryptReleaseContext(prov, 0));
}

// Hashes left unfinished, of either algorithm, leave nothing behind for the
// next hash; a handle of one kind is no handle of another.
TEST_F(CryptTest, AHashStartsCleanWhateverTheHashesBeforeItLeft) {
  HCRYPTPROV prov = Acquire(PROV_RSA_FULL, nullptr);
  ASSERT_NE(prov, 0u);
  const Bytes junk = Text("left half done");
  // Both algorithms are abandoned and then both are computed, so leftovers are tested within one
  // algorithm and across the two.
  for (ALG_ID left : {CALG_MD5, CALG_SHA1}) {
    for (int i = 0; i < 12; ++i) {
      HCRYPTHASH h = 0;
      ASSERT_TRUE(CryptCreateHash(prov, left, 0, 0, &h));
      // These 14 bytes are less than the 64-byte block of MD5 and SHA-1, so the hash is dropped
      // with a partly filled block.
      ASSERT_TRUE(CryptHashData(h, junk.data(), DWORD(junk.size()), 0));
      ASSERT_TRUE(CryptDestroyHash(h));
    }
    for (ALG_ID alg : {CALG_SHA1, CALG_MD5}) {
      HCRYPTHASH h = 0;
      ASSERT_TRUE(CryptCreateHash(prov, alg, 0, 0, &h));
      const Bytes abc = Text("abc");
      ASSERT_TRUE(CryptHashData(h, abc.data(), DWORD(abc.size()), 0));
      BYTE out[20] = {};
      DWORD size = sizeof out;
      ASSERT_TRUE(CryptGetHashParam(h, HP_HASHVAL, out, &size, 0));
      // Uses the size the call reported, so a wrong digest length fails the comparison as well as
      // wrong bytes.
      EXPECT_EQ(ToHex(out, size), alg == CALG_SHA1 ? "a9993e364706816aba3e25717850c26c9cd0d89d"
                                                    : "900150983cd24fb0d6963f7d28e17f72");
      // Passing the hash to the key and provider calls must fail without harming it:
      // CryptDestroyHash still succeeds afterwards.
      EXPECT_FALSE(CryptDestroyKey(h));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_KEY));
      EXPECT_FALSE(CryptReleaseContext(h, 0));
      EXPECT_TRUE(CryptDestroyHash(h));
    }
  }
  HCRYPTKEY key = 0;
  ASSERT_TRUE(CryptGenKey(prov, CALG_DES, 0, &key));
  // The same check the other way round: a key handle is refused by the hash calls and can still be
  // destroyed as a key.
  EXPECT_FALSE(CryptHashData(key, junk.data(), 1, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_HASH));
  EXPECT_FALSE(CryptDestroyHash(key));
  EXPECT_TRUE(CryptDestroyKey(key));
  EXPECT_TRUE(CryptReleaseContext(prov, 0));
}

TEST_F(CryptTest, BlockCiphersMatchTheStandardVectors) {
  // DES in CBC mode (the classic "Now is the time for all " example) and
  // AES-128 in ECB mode; the DES final call adds a block of padding 8.
  HCRYPTPROV prov = Acquire(PROV_RSA_AES, nullptr);
  ASSERT_NE(prov, 0u);
  HCRYPTKEY des = ImportSimple(prov, CALG_DES, FromHex("0123456789abcdef"));
  ASSERT_NE(des, 0u);
  Bytes iv = FromHex("1234567890abcdef");
  ASSERT_TRUE(CryptSetKeyParam(des, KP_IV, iv.data(), 0));
  Bytes data = Text("Now is the time for all ");
  // Encryption is in place, so the 24 bytes of text need room for the extra 8-byte padding block.
  data.resize(32);
  DWORD len = 24;
  ASSERT_TRUE(CryptEncrypt(des, 0, TRUE, 0, data.data(), &len, 32));
  EXPECT_EQ(len, 32u);
  EXPECT_EQ(ToHex(data.data(), len), "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f662c16a27e4fcf277");
  // The final encrypt call ended the message and put chaining back to the IV, so the same key
  // handle can decrypt from the first block. len goes from 32 back to 24 as the padding is
  // removed.
  ASSERT_TRUE(CryptDecrypt(des, 0, TRUE, 0, data.data(), &len));
  EXPECT_EQ(std::string(data.begin(), data.begin() + len), "Now is the time for all ");

  HCRYPTKEY aes = ImportSimple(prov, CALG_AES_128, FromHex("000102030405060708090a0b0c0d0e0f"));
  ASSERT_NE(aes, 0u);
  DWORD ecb = CRYPT_MODE_ECB;
  ASSERT_TRUE(CryptSetKeyParam(aes, KP_MODE, reinterpret_cast<BYTE*>(&ecb), 0));
  Bytes block = FromHex("00112233445566778899aabbccddeeff");
  len = 16;
  // Final is FALSE, so no padding is added and 16 bytes in give 16 bytes out.
  ASSERT_TRUE(CryptEncrypt(aes, 0, FALSE, 0, block.data(), &len, 16));
  EXPECT_EQ(ToHex(block.data(), 16), "69c4e0d86a7b0430d8cdb78070b4c55a");
}

TEST_F(CryptTest, ChainingCarriesAcrossNonFinalCalls) {
  HCRYPTPROV prov = Acquire(PROV_RSA_FULL, MS_ENHANCED_PROV_A);
  ASSERT_NE(prov, 0u);
  Bytes raw = FromHex("0123456789abcdef"), iv = FromHex("1234567890abcdef");
  // Two handles with the same key bytes, because each keeps its own chaining state.
  HCRYPTKEY once = ImportSimple(prov, CALG_DES, raw), twice = ImportSimple(prov, CALG_DES, raw);
  ASSERT_TRUE(CryptSetKeyParam(once, KP_IV, iv.data(), 0));
  ASSERT_TRUE(CryptSetKeyParam(twice, KP_IV, iv.data(), 0));
  Bytes a = Text("Now is the time for all "), b = a;
  DWORD len = 24;
  ASSERT_TRUE(CryptEncrypt(once, 0, FALSE, 0, a.data(), &len, 24));
  // Encrypts offsets 0, 8 and 16 in separate calls. Each must continue from the previous
  // ciphertext block; restarting from the IV would make the second block differ from the single
  // 24-byte call.
  for (int i = 0; i < 3; ++i) {
    len = 8;
    ASSERT_TRUE(CryptEncrypt(twice, 0, FALSE, 0, b.data() + 8 * i, &len, 8));
  }
  EXPECT_EQ(a, b);
  EXPECT_EQ(ToHex(a.data(), 24), "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6");
  // A non-final call takes whole blocks only; the sizing call reports the
  // padded length of a final call.
  len = 5;
  EXPECT_FALSE(CryptEncrypt(once, 0, FALSE, 0, a.data(), &len, 24));
  EXPECT_EQ(GetLastError(), NTE_BAD_DATA);
  len = 16;
  // 16 is already a multiple of the 8-byte block, so padding adds a whole block and the answer is
  // 24.
  EXPECT_TRUE(CryptEncrypt(once, 0, TRUE, 0, nullptr, &len, 0));
  EXPECT_EQ(len, 24u);
  len = 16;
  // The capacity of 16 is below the 24 needed, so the call fails and reports the required length
  // in len.
  EXPECT_FALSE(CryptEncrypt(once, 0, TRUE, 0, a.data(), &len, 16));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(len, 24u);
}

TEST_F(CryptTest, ProvidersAndContainers) {
  struct Case {
    DWORD type;
    const char* name;
    DWORD error;  // 0: acquired
  } cases[] = {
      {PROV_RSA_FULL, MS_ENHANCED_PROV_A, 0},
      {PROV_RSA_FULL, MS_DEF_PROV_A, 0},
      {PROV_RSA_SCHANNEL, nullptr, 0},
      {PROV_DH_SCHANNEL, nullptr, 0},
      {PROV_RSA_AES, MS_ENH_RSA_AES_PROV_A, 0},
      {PROV_RSA_FULL, MS_ENH_RSA_AES_PROV_A, NTE_PROV_TYPE_NO_MATCH},
      {PROV_RSA_FULL, "No Such Provider", NTE_KEYSET_NOT_DEF},
      {77, nullptr, NTE_PROV_TYPE_NOT_DEF},
  };
  // The first two rows share a type but not a provider name, and the second still expects no
  // container after the first has made one: containers are kept per provider. The loop relies on
  // starting with none of them present.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "default");
    // The default container does not exist until made with CRYPT_NEWKEYSET.
    HCRYPTPROV p = 0;
    EXPECT_FALSE(CryptAcquireContextA(&p, nullptr, c.name, c.type, 0));
    // A row with an unknown or mismatched provider reports that error under either flag; only a
    // valid provider gets as far as the missing container.
    EXPECT_EQ(GetLastError(), c.error ? c.error : NTE_BAD_KEYSET);
    BOOL ok = CryptAcquireContextA(&p, nullptr, c.name, c.type, CRYPT_NEWKEYSET);
    EXPECT_EQ(ok, c.error ? FALSE : TRUE);
    if (!ok) {
      EXPECT_EQ(GetLastError(), c.error);
      continue;
    }
    HCRYPTKEY k = 0;
    EXPECT_FALSE(CryptGetUserKey(p, AT_KEYEXCHANGE, &k));
    EXPECT_EQ(GetLastError(), NTE_NO_KEY);
    ASSERT_TRUE(CryptGenKey(p, AT_KEYEXCHANGE, CRYPT_EXPORTABLE, &k));
    // Frees the handle only. The key pair stays in the container, as the CryptGetUserKey after
    // reacquiring shows.
    CryptDestroyKey(k);
    EXPECT_TRUE(CryptReleaseContext(p, 0));
    // The container now holds its key-exchange key.
    ASSERT_TRUE(CryptAcquireContextA(&p, nullptr, c.name, c.type, 0));
    EXPECT_TRUE(CryptGetUserKey(p, AT_KEYEXCHANGE, &k));
    EXPECT_FALSE(CryptAcquireContextA(&p, nullptr, c.name, c.type, CRYPT_NEWKEYSET));
    EXPECT_EQ(GetLastError(), NTE_EXISTS);
  }
  // Only AES-capable providers take an AES key.
  HCRYPTPROV full = Acquire(PROV_RSA_FULL, nullptr);
  HCRYPTKEY k = 0;
  EXPECT_FALSE(CryptGenKey(full, CALG_AES_128, 0, &k));
  EXPECT_EQ(GetLastError(), NTE_BAD_ALGID);
}

TEST_F(CryptTest, ProviderFaultHitsOnlyThatRow) {
  Stand::SetCryptProviderFault(PROV_RSA_FULL, MS_ENHANCED_PROV_A, true);
  HCRYPTPROV p = 0;
  EXPECT_FALSE(CryptAcquireContextA(&p, nullptr, MS_ENHANCED_PROV_A, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  EXPECT_TRUE(CryptAcquireContextA(&p, nullptr, MS_DEF_PROV_A, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  Stand::SetCryptProviderFault(PROV_RSA_AES, nullptr, true);
  // The fault was set for the null name, so asking for the default fails while the same type
  // requested by explicit name succeeds.
  EXPECT_FALSE(CryptAcquireContextA(&p, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT));
  EXPECT_TRUE(CryptAcquireContextA(&p, nullptr, MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES, CRYPT_VERIFYCONTEXT));
  auto log = Stand::GetCryptAcquisitions();
  // Failed attempts are logged along with successful ones, in call order. The assertion is fatal
  // because the lines below index into the log.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_FALSE(log[0].ok);
  EXPECT_TRUE(log[1].ok);
  EXPECT_EQ(log[2].name, "");
  EXPECT_FALSE(log[2].ok);
}

TEST_F(CryptTest, BadKeyBlobsAreRefused) {
  HCRYPTPROV prov = Acquire(PROV_RSA_AES, nullptr);
  HCRYPTKEY xchg = 0, key = 0;
  // A valid exchange key, so that the refusals below come from the blobs and not from the
  // unwrapping key.
  ASSERT_TRUE(CryptGenKey(prov, AT_KEYEXCHANGE, 0, &xchg));
  struct Case {
    Bytes blob;
    DWORD error;
  } cases[] = {
      {{SIMPLEBLOB, 2, 0}, NTE_BAD_DATA},                                            // short header
      {{SIMPLEBLOB, 3, 0, 0, 0x01, 0x66, 0, 0, 0, 0xA4, 0, 0}, NTE_BAD_VER},          // version
      {{SIMPLEBLOB, 2, 0, 0, 0x03, 0x80, 0, 0, 0, 0xA4, 0, 0}, NTE_BAD_ALGID},        // MD5 is no key
      {{SIMPLEBLOB, 2, 0, 0, 0x01, 0x66, 0, 0, 0, 0xA4, 0, 0, 1, 2, 3}, NTE_BAD_DATA},  // 3 of 8 key bytes
      {{SIMPLEBLOB, 2, 0, 0, 0x01, 0x66, 0, 0}, NTE_BAD_DATA},                       // no wrap algorithm
      {{PLAINTEXTKEYBLOB, 2, 0, 0, 0x0E, 0x66, 0, 0, 8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, NTE_BAD_DATA},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(CryptImportKey(prov, c.blob.data(), static_cast<DWORD>(c.blob.size()), xchg, 0, &key));
    EXPECT_EQ(GetLastError(), c.error);
    // key is set to 0 once, before the loop, so this also shows that no refused import wrote a
    // handle.
    EXPECT_EQ(key, 0u);
  }
  // A plain-text blob of the right length imports and decrypts what a
  // wrapped import of the same bytes encrypted.
  Bytes raw = FromHex("000102030405060708090a0b0c0d0e0f");
  // After the 8-byte header comes a 4-byte little-endian key length, 16, then the key itself. The
  // last refused blob has the same header but a length of 8.
  Bytes plain = {PLAINTEXTKEYBLOB, 2, 0, 0, 0x0E, 0x66, 0, 0, 16, 0, 0, 0};
  plain.insert(plain.end(), raw.begin(), raw.end());
  ASSERT_TRUE(CryptImportKey(prov, plain.data(), static_cast<DWORD>(plain.size()), 0, 0, &key));
  HCRYPTKEY wrapped = ImportSimple(prov, CALG_AES_128, raw);
  Bytes data(32, 0x5A);
  // 20 bytes pad to 32, which fills the buffer exactly, and decryption brings len back to 20.
  // Neither key has an IV set, so both handles start from the same default.
  DWORD len = 20;
  ASSERT_TRUE(CryptEncrypt(wrapped, 0, TRUE, 0, data.data(), &len, 32));
  ASSERT_TRUE(CryptDecrypt(key, 0, TRUE, 0, data.data(), &len));
  EXPECT_EQ(len, 20u);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 20), Bytes(20, 0x5A));
  // Corrupted padding is an error, not a short answer.
  len = 16;
  // Key and input are both fixed, so the outcome does not vary between runs.
  Bytes junk(16, 0);
  EXPECT_FALSE(CryptDecrypt(key, 0, TRUE, 0, junk.data(), &len));
}

TEST_F(CryptTest, RandomBytes) {
  HCRYPTPROV prov = Acquire(PROV_RSA_FULL, nullptr);
  BYTE a[32] = {}, b[32] = {};
  ASSERT_TRUE(CryptGenRandom(prov, 32, a));
  ASSERT_TRUE(CryptGenRandom(prov, 32, b));
  // Both buffers start as zeros, so a call that reported success without writing would leave them
  // equal and fail here. Two real 32-byte draws matching by chance is negligible.
  EXPECT_NE(std::memcmp(a, b, 32), 0);
  // A provider handle of 0 is refused.
  EXPECT_FALSE(CryptGenRandom(0, 32, a));
}

}  // namespace
