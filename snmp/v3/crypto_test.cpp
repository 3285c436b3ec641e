/*
 * Exercises the cryptography entry points through their C interface and compares the results, as
 * hex text, with fixed vectors or with a second way of computing the same bytes. Small helpers
 * turn hex and text into byte vectors and back. The fallback test makes chosen providers fail and
 * reads the log of acquisitions to see which one served. The back end keeps its contexts between
 * calls, so that test also depends on when they are dropped. None of the tests takes
 * crypto_lock().
 */
#include "v3/crypto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stand/crypt.h"
#include "stand/testing.h"
#include "win/wincrypt.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Takes the digits in pairs, so "0123" gives the bytes 0x01 and 0x23; a last digit without a
// partner is dropped.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// High half first and always two digits, so 0x0b becomes "0b". The digits are lower case, so
// expected strings must be too.
std::string ToHex(const unsigned char* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

// The bytes carry no terminating null, so size() is the message length.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

using SnmpCryptoTest = Stand::MachineTest;

TEST_F(SnmpCryptoTest, PassPhraseToKeyGivesTheUserSecurityVectors) {
  // "maplesyrup" over 1 MiB, as user keys are derived.
  struct Case {
    unsigned alg;
    const char* key;
  } cases[] = {{CALG_MD5, "9faf3283884e92834ebc9847d8edd963"},
               {CALG_SHA1, "9fb5cc0381497b3793528939ff788d5d79145211"}};
  for (const Case& c : cases) {
    unsigned char key[32] = {};
    // Goes in as the room in `key` and comes back as the digest size, so comparing ToHex(key, len)
    // checks the length along with the bytes.
    size_t len = sizeof key;
    // Ten bytes of phrase give a working block of 16384 / 10 * 10 = 16380 bytes. The total of
    // 1048576 then takes 64 whole blocks and a last piece of 256.
    ASSERT_EQ(crypto_password_to_key(c.alg, 0x100000, reinterpret_cast<const unsigned char*>("maplesyrup"), 10, key, &len), 1);
    EXPECT_EQ(ToHex(key, len), c.key);
  }
  unsigned char key[32];
  size_t len = sizeof key;
  // An empty phrase must be refused up front, because the block size is found by dividing by the
  // phrase length.
  EXPECT_EQ(crypto_password_to_key(CALG_MD5, 0x100000, reinterpret_cast<const unsigned char*>(""), 0, key, &len), 0);
  // An unknown algorithm has digest size 0, so the check of the room lets it through and
  // hash_pieces() is what turns it down.
  EXPECT_EQ(crypto_password_to_key(0x6601, 0x100000, reinterpret_cast<const unsigned char*>("x"), 1, key, &len), 0);
  // A phrase longer than the total is cut at the total.
  Bytes long_phrase(40, 'a');
  size_t a_len = sizeof key;
  // The block of 16360 bytes is cut to the total of 32, and only that much of the phrase is
  // copied, so the key equals a plain hash of 32 bytes.
  ASSERT_EQ(crypto_password_to_key(CALG_MD5, 32, long_phrase.data(), 40, key, &a_len), 1);
  unsigned char ref[16];
  size_t ref_len = sizeof ref;
  ASSERT_EQ(crypto_hash(CALG_MD5, long_phrase.data(), 32, ref, &ref_len), 1);
  EXPECT_EQ(ToHex(key, a_len), ToHex(ref, ref_len));
}

TEST_F(SnmpCryptoTest, PassPhraseToKeyHashesThePhraseRepeatedOverTheWholeTotal) {
  // Phrases that divide the working block, that do not, and that are longer
  // than it; totals that end inside a repeat.
  struct Case {
    // 16385 is the first length that needs the heap block. 20000 over 100001 ends one byte into
    // the sixth repeat. 50000 over 40000 cuts the phrase and still needs the heap. 3 over 5 copies
    // the phrase once and tops up two bytes.
    size_t phrase;
    size_t total;
  } cases[] = {{1, 0x100000},     {7, 0x100000},     {10, 0x100000}, {17, 0x100000},  {4096, 0x100000},
               {16384, 0x100000}, {16385, 0x100000}, {20000, 100001}, {50000, 40000}, {33, 16383},
               {3, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.phrase) + " over " + std::to_string(c.total));
    Bytes phrase(c.phrase);
    // The i / 91 term shifts the pattern as it goes, so a long phrase does not simply repeat every
    // 90 bytes and a block joined at the wrong place changes the digest.
    for (size_t i = 0; i < c.phrase; ++i) phrase[i] = static_cast<unsigned char>('!' + (i * 7 + i / 91) % 90);
    Bytes whole(c.total);
    // The reference is laid out byte by byte over the whole total, so it shares none of the block
    // building it checks.
    for (size_t i = 0; i < c.total; ++i) whole[i] = phrase[i % c.phrase];
    for (unsigned alg : {unsigned(CALG_MD5), unsigned(CALG_SHA1)}) {
      unsigned char key[32], ref[32];
      size_t len = sizeof key, ref_len = sizeof ref;
      ASSERT_EQ(crypto_password_to_key(alg, c.total, phrase.data(), phrase.size(), key, &len), 1);
      ASSERT_EQ(crypto_hash(alg, whole.data(), whole.size(), ref, &ref_len), 1);
      EXPECT_EQ(ToHex(key, len), ToHex(ref, ref_len));
    }
  }
}

TEST_F(SnmpCryptoTest, HmacGivesThePublishedMacs) {
  struct Case {
    Bytes key;
    std::string message;
    // A null digest means the row has no expected value for that algorithm, and the loop below
    // skips it.
    const char* md5;
    const char* sha1;
  } cases[] = {
      {Bytes(16, 0x0b), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d", nullptr},
      {Bytes(20, 0x0b), "Hi There", nullptr, "b617318655057264e28bc0b6fb378c8ef146be00"},
      {Text("Jefe"), "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738",
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {Bytes(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First", "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {Bytes(80, 0xaa), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "6f630fad67cda0ee1fb1f562db3aa53e", "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
      // Exactly one block of key: used as it is, not hashed.
      {[] { Bytes b; for (int i = 0; i < 64; ++i) b.push_back(static_cast<unsigned char>(i)); return b; }(),
       "sixty-four", "92fa904e38227abcca972af14dafacba", "a11d62e4c87acb532f60e6b51b2a10804731a991"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    for (auto [alg, want] : {std::pair<unsigned, const char*>{CALG_MD5, c.md5}, {CALG_SHA1, c.sha1}}) {
      if (!want) continue;
      unsigned char mac[512];
      size_t len = sizeof mac;
      ASSERT_EQ(crypto_hmac(alg, c.key.data(), c.key.size(), reinterpret_cast<const unsigned char*>(c.message.data()),
                            c.message.size(), mac, &len),
                1);
      EXPECT_EQ(ToHex(mac, len), want);
    }
  }
  // Eight bytes are fewer than the 16 of an MD5 digest, so the call is refused before anything is
  // hashed.
  unsigned char mac[8];
  size_t small = sizeof mac;
  EXPECT_EQ(crypto_hmac(CALG_MD5, Bytes(4).data(), 4, Bytes(4).data(), 4, mac, &small), 0);
}

TEST_F(SnmpCryptoTest, DesPadsTheLastBlockWithItsPadCount) {
  Bytes key = FromHex("0123456789abcdef"), iv = FromHex("fedcba9876543210");
  // Thirteen bytes leave five in the second block, which is filled with three bytes of value 3,
  // making 16 bytes of output.
  Bytes in = Text("Thirteen byte"), out(16, 0xEE);
  ASSERT_EQ(crypto_des_encrypt(in.data(), out.data(), in.size(), key.data(), iv.data()), 16);
  // Same bytes as a standard DES-CBC with block padding.
  EXPECT_EQ(ToHex(out.data(), 16), "18150ebb9d7338b95f44445eab9256b1");
  Bytes back(16);
  // Decryption leaves the padding in place: all 16 bytes come back, and the caller has to know
  // that 13 of them are text.
  ASSERT_EQ(crypto_des_decrypt(out.data(), back.data(), 16, key.data(), iv.data()), 16);
  EXPECT_EQ(std::string(back.begin(), back.begin() + 13), "Thirteen byte");
  EXPECT_EQ(ToHex(back.data() + 13, 3), "030303");
  // A ragged tail is not decrypted.
  EXPECT_EQ(crypto_des_decrypt(out.data(), back.data(), 13, key.data(), iv.data()), 8);
}

TEST_F(SnmpCryptoTest, AesCfbRoundTripsAndMatchesTheStandardMode) {
  Bytes key = FromHex("2b7e151628aed2a6abf7158809cf4f3c"), iv = FromHex("000102030405060708090a0b0c0d0e0f");
  // Twenty bytes are one full block and four more, so the tail uses only the first four bytes of
  // the second keystream block and the output is not rounded up.
  Bytes in = Text("twenty bytes of text"), out(20), back(20);
  ASSERT_EQ(crypto_aes_encrypt(in.data(), out.data(), 20, key.data(), iv.data()), 20);
  EXPECT_EQ(ToHex(out.data(), 20), "248902a2ed1412d4a37d529abbc08a40097097c8");
  ASSERT_EQ(crypto_aes_decrypt(out.data(), back.data(), 20, key.data(), iv.data()), 20);
  EXPECT_EQ(back, in);
  // In place works too.
  ASSERT_EQ(crypto_aes_decrypt(out.data(), out.data(), 20, key.data(), iv.data()), 20);
  // This holds because aes_cfb() saves each input byte before writing the output and takes the
  // decryption feedback from that saved byte.
  EXPECT_EQ(out, in);
}

// Messages of several users in turn: each takes its own key, whatever the
// previous message used (the standard's CFB-128 vectors and two of openssl's,
// one with a ragged last block).
TEST_F(SnmpCryptoTest, AesCfbTakesEachMessagesOwnKey) {
  struct Case {
    const char *key, *iv, *plain, *cipher;
  };
  const Case kCases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
       "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
       "f69f2445df4f9b17ad2b417be66c3710",
       "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b26751f67a3cbb140b1808cf187a4f4df"
       "c04b05357c5d1c0eeac4c66f9ff7f2e6"},
      {"000102030405060708090a0b0c0d0e0f", "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
       "7477656e7479206279746573206f662074657874", "12d0a286402b112aee25bb741379cb8da5d641be"},
      {"2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
       "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
       "f69f2445df4f9b17ad2b417be66c37",
       "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b26751f67a3cbb140b1808cf187a4f4df"
       "c04b05357c5d1c0eeac4c66f9ff7f2"},
  };
  // The first and third rows share a key. Within a round the key changes from row to row and must
  // be imported again, while the step from the third row to the next round's first, like each
  // decryption after its encryption, finds the key already held.
  for (int round = 0; round < 2; ++round)
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.key) + " " + std::to_string(round));
      Bytes key = FromHex(c.key), iv = FromHex(c.iv), plain = FromHex(c.plain), out(plain.size()), back(plain.size());
      ASSERT_EQ(crypto_aes_encrypt(plain.data(), out.data(), plain.size(), key.data(), iv.data()), int(plain.size()));
      EXPECT_EQ(ToHex(out.data(), out.size()), c.cipher);
      ASSERT_EQ(crypto_aes_decrypt(out.data(), back.data(), out.size(), key.data(), iv.data()), int(out.size()));
      EXPECT_EQ(back, plain);
    }
}

TEST_F(SnmpCryptoTest, CiphersFallBackToTheNextProviderRow) {
  Bytes key = FromHex("0123456789abcdef"), iv(8, 0), in = Text("12345678"), out(8);
  Stand::SetCryptProviderFault(PROV_RSA_FULL, MS_ENHANCED_PROV_A, true);
  // Eight bytes fill the block exactly, and no extra padding block is added, so the result is 8.
  ASSERT_EQ(crypto_des_encrypt(in.data(), out.data(), 8, key.data(), iv.data()), 8);
  auto log = Stand::GetCryptAcquisitions();
  ASSERT_FALSE(log.empty());
  // A failing row is asked for twice, the second time with CRYPT_NEWKEYSET, so the two ends of the
  // log are compared and not its length.
  EXPECT_EQ(log.front().name, MS_ENHANCED_PROV_A);
  EXPECT_FALSE(log.front().ok);
  EXPECT_EQ(log.back().name, MS_DEF_PROV_A);
  EXPECT_TRUE(log.back().ok);

  // AES: the default provider of its type fails, the named one serves.
  Bytes akey(16, 1), aiv(16, 2), ain(5, 3), aout(5);
  Stand::SetCryptProviderFault(PROV_RSA_AES, nullptr, true);
  ASSERT_EQ(crypto_aes_encrypt(ain.data(), aout.data(), 5, akey.data(), aiv.data()), 5);
  EXPECT_EQ(Stand::GetCryptAcquisitions().back().name, MS_ENH_RSA_AES_PROV_A);

  // No row left: -1.
  Qvpf::crypto_forget_contexts();
  // An acquired context keeps serving without another look at the table, so this fault is only met
  // because the contexts were dropped just before. The DES check below relies on the same drop.
  Stand::SetCryptProviderFault(PROV_RSA_AES, MS_ENH_RSA_AES_PROV_A, true);
  EXPECT_EQ(crypto_aes_encrypt(ain.data(), aout.data(), 5, akey.data(), aiv.data()), -1);
  // With MS_ENHANCED_PROV_A still failing from the start of the test, these five complete the six
  // DES rows of the table.
  for (auto [type, name] : {std::pair<DWORD, const char*>{PROV_RSA_FULL, MS_DEF_PROV_A}, {PROV_RSA_FULL, nullptr},
                            {PROV_RSA_SCHANNEL, MS_DEF_RSA_SCHANNEL_PROV_A}, {PROV_RSA_SCHANNEL, nullptr},
                            {PROV_DH_SCHANNEL, nullptr}})
    Stand::SetCryptProviderFault(type, name, true);
  EXPECT_EQ(crypto_des_encrypt(in.data(), out.data(), 8, key.data(), iv.data()), -1);
  // The last row comes back: served again.
  Stand::SetCryptProviderFault(PROV_DH_SCHANNEL, nullptr, false);
  // No drop is needed here: a failed acquisition leaves the context unacquired, so the next call
  // walks the table from the top.
  EXPECT_EQ(crypto_des_encrypt(in.data(), out.data(), 8, key.data(), iv.data()), 8);
}

TEST_F(SnmpCryptoTest, HashAndRandom) {
  unsigned char d[20];
  size_t len = sizeof d;
  ASSERT_EQ(crypto_hash(CALG_SHA1, reinterpret_cast<const unsigned char*>("abc"), 3, d, &len), 1);
  EXPECT_EQ(ToHex(d, len), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // crypto_hash() does not compare the room with the digest size itself; the refusal comes from
  // CryptGetHashParam when 10 bytes cannot take the 20 of SHA-1.
  len = 10;
  EXPECT_EQ(crypto_hash(CALG_SHA1, reinterpret_cast<const unsigned char*>("abc"), 3, d, &len), 0);
  unsigned char a[16] = {}, b[16] = {};
  ASSERT_EQ(crypto_random(a, 16), 1);
  ASSERT_EQ(crypto_random(b, 16), 1);
  EXPECT_NE(std::memcmp(a, b, 16), 0);
}

}  // namespace
