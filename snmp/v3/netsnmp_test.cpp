// Net-SNMP as compiled in: its user-security entry points reach the
// CryptoAPI back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stand/crypt.h"
#include "stand/testing.h"

extern "C" {
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/keytools.h>
#include <net-snmp/library/lcd_time.h>
#include <net-snmp/library/scapi.h>
#include <net-snmp/library/transform_oids.h>
}

namespace {

// Each byte gives two lowercase digits, high half first, so 0x9f becomes "9f" and the result
// compares directly with the literals below.
std::string ToHex(const unsigned char* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

using NetSnmpCryptoTest = Stand::MachineTest;

// Runs the two derivation steps in order: the pass phrase becomes Ku, then Ku and the engine
// identifier become Kul. The second step takes the Ku just computed, not a literal, so a wrong Ku
// fails both comparisons.
TEST_F(NetSnmpCryptoTest, KeyDerivationAndLocalisationGoThroughTheBackEnd) {
  const oid md5[] = {1, 3, 6, 1, 6, 3, 10, 1, 1, 2};
  const oid sha[] = {1, 3, 6, 1, 6, 3, 10, 1, 1, 3};
  const unsigned char engine[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  struct Case {
    const oid* proto;
    const char* ku;
    const char* kul;
  } cases[] = {
      {md5, "9faf3283884e92834ebc9847d8edd963", "526f5eed9fcce26f8964c2930787d82b"},
      {sha, "9fb5cc0381497b3793528939ff788d5d79145211", "6695febc9288e36282235fc7151f128497b38f3f"},
  };
  for (const Case& c : cases) {
    unsigned char ku[64], kul[64];
    // The lengths go in as buffer capacity and come back as bytes written (16 for MD5, 20 for
    // SHA), so they must be set afresh for every case.
    size_t ku_len = sizeof ku, kul_len = sizeof kul;
    ASSERT_EQ(generate_Ku(c.proto, 10, reinterpret_cast<const u_char*>("maplesyrup"), 10, ku, &ku_len), SNMPERR_SUCCESS);
    EXPECT_EQ(ToHex(ku, ku_len), c.ku);
    ASSERT_EQ(generate_kul(c.proto, 10, engine, sizeof engine, ku, ku_len, kul, &kul_len), SNMPERR_SUCCESS);
    EXPECT_EQ(ToHex(kul, kul_len), c.kul);
  }
  // Right digests alone would not show who computed them; a recorded acquisition shows that the
  // CryptoAPI back end was reached.
  EXPECT_FALSE(Stand::GetCryptAcquisitions().empty());
  // Below the minimum length of a pass phrase: refused.
  unsigned char ku[64];
  size_t ku_len = sizeof ku;
  EXPECT_NE(generate_Ku(md5, 10, reinterpret_cast<const u_char*>("short"), 5, ku, &ku_len), SNMPERR_SUCCESS);
}

TEST_F(NetSnmpCryptoTest, KeyedHashCheckAndCiphers) {
  const oid md5[] = {1, 3, 6, 1, 6, 3, 10, 1, 1, 2};
  const oid des[] = {1, 3, 6, 1, 6, 3, 10, 1, 2, 2};
  const oid aes[] = {1, 3, 6, 1, 6, 3, 10, 1, 2, 4};
  unsigned char key[16];
  for (int i = 0; i < 16; ++i) key[i] = 0x0b;
  const u_char* msg = reinterpret_cast<const u_char*>("Hi There");
  unsigned char mac[12];
  size_t mac_len = sizeof mac;
  // HMAC-MD5 yields 16 bytes, but the message carries only the first 12, hence the 12-byte buffer
  // and 24 hex digits.
  ASSERT_EQ(sc_generate_keyed_hash(md5, 10, key, 16, msg, 8, mac, &mac_len), SNMPERR_SUCCESS);
  EXPECT_EQ(ToHex(mac, mac_len), "9294727a3638bb1c13f48ef8");
  EXPECT_EQ(sc_check_keyed_hash(md5, 10, key, 16, msg, 8, mac, 12), SNMPERR_SUCCESS);
  // Flips one bit of the last byte (0xf8 becomes 0xf9), so a check that stopped short of the full
  // 12 bytes would be noticed.
  mac[11] ^= 1;
  EXPECT_EQ(sc_check_keyed_hash(md5, 10, key, 16, msg, 8, mac, 12), SNMPERR_SC_GENERAL_FAILURE);

  for (const oid* proto : {des, aes}) {
    unsigned char iv[16] = {1, 2, 3}, text[13] = {'T', 'h', 'i', 'r', 't', 'e', 'e', 'n', ' ', 'b', 'y', 't', 'e'};
    unsigned char ct[32], pt[32];
    size_t ct_len = sizeof ct, pt_len = sizeof pt;
    ASSERT_EQ(sc_encrypt(proto, 10, key, 16, iv, proto == des ? 8 : 16, text, 13, ct, &ct_len), SNMPERR_SUCCESS);
    // DES works in 8-byte blocks, so 13 bytes are padded to 16; AES runs here as a stream and
    // keeps the length.
    EXPECT_EQ(ct_len, proto == des ? 16u : 13u);
    // Decryption gets the same iv array, so encryption must have left it unchanged for the text to
    // come back.
    ASSERT_EQ(sc_decrypt(proto, 10, key, 16, iv, proto == des ? 8 : 16, ct, static_cast<u_int>(ct_len), pt, &pt_len),
              SNMPERR_SUCCESS);
    // Only the text's own 13 bytes are compared, since padding may come back with them.
    EXPECT_EQ(std::string(pt, pt + 13), "Thirteen byte");
  }
}

// The engine-time list keeps every engine's boots and time apart, engines
// whose identifiers fall on the same index of the list included (forty
// engines on its 23 places).
TEST_F(NetSnmpCryptoTest, EngineTimesStayApartPerEngine) {
  EXPECT_EQ(hash_engineID(nullptr, 0), SNMPERR_GENERR);
  const u_char one = 1;
  EXPECT_EQ(hash_engineID(&one, 0), SNMPERR_GENERR);
  std::vector<std::vector<u_char>> engines;
  std::vector<int> used(ETIMELIST_SIZE);
  for (u_char i = 0; i < 40; ++i) {
    // A common five-byte prefix and then one to eight bytes of its own: i = 9 appends 63 and 64.
    // From i = 37 the cast wraps (259 becomes 3), but the first appended byte still differs for
    // all forty, so no identifier occurs twice.
    std::vector<u_char> id = {0x80, 0x00, 0x1f, 0x88, 0x80};
    for (u_char k = 0; k <= i % 8; ++k) id.push_back(static_cast<u_char>(i * 7 + k));
    const int index = hash_engineID(id.data(), static_cast<u_int>(id.size()));
    // Both bounds must hold before the index is used on the counters below.
    ASSERT_GE(index, 0);
    ASSERT_LT(index, ETIMELIST_SIZE);
    ++used[index];
    engines.push_back(id);
  }
  EXPECT_GT(*std::max_element(used.begin(), used.end()), 1);  // some share a place
  // All engines are set before any is read, so one that overwrote another in the same place shows
  // up in the next loop. Boots start at 1 because 0 is what an unlisted engine reads as.
  for (size_t i = 0; i < engines.size(); ++i)
    ASSERT_EQ(set_enginetime(engines[i].data(), static_cast<u_int>(engines[i].size()), static_cast<u_int>(i + 1),
                             static_cast<u_int>(1000 + i), TRUE),
              SNMPERR_SUCCESS);
  for (size_t i = 0; i < engines.size(); ++i) {
    u_int boots = 0, time = 0;
    ASSERT_EQ(get_enginetime(engines[i].data(), static_cast<u_int>(engines[i].size()), &boots, &time, TRUE),
              SNMPERR_SUCCESS);
    EXPECT_EQ(boots, i + 1) << i;
    EXPECT_GE(time, 1000 + i) << i;
    EXPECT_LE(time, 1000 + i + 5) << i;  // the seconds since it was set
  }
  free_etimelist();
  // Starting from 7 proves that the failing call itself writes the zero.
  u_int boots = 7, time = 7;
  EXPECT_EQ(get_enginetime(engines[0].data(), static_cast<u_int>(engines[0].size()), &boots, &time, TRUE),
            SNMPERR_GENERR);
  EXPECT_EQ(boots, 0u);  // an engine no longer listed reads as none
}

}  // namespace
