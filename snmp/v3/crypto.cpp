// SNMPv3 user-security cryptography through the CryptoAPI: three shared
// contexts (hashing, DES, AES), each acquired on first use and again after a
// failure; the ciphers walk a table of providers until one can do the job.
#include "v3/crypto.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "win/wincrypt.h"

namespace Qvpf {
namespace {

struct HashContext {
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  bool acquired = false;
};

struct CipherContext {
  HCRYPTPROV provider = 0;
  HCRYPTKEY exchange = 0;
  HCRYPTKEY session = 0;
  bool acquired = false;
  // The raw key `session` holds (length 0: none): a user's messages all
  // use one key, so it is imported once, not once a message.
  unsigned char key[16] = {};
  size_t key_length = 0;
};

struct ProviderRow {
  bool des;
  DWORD type;
  const char* name;  // null: the default provider of the type
};

const ProviderRow kRows[] = {
    {true, PROV_RSA_FULL, MS_ENHANCED_PROV_A},
    {true, PROV_RSA_FULL, MS_DEF_PROV_A},
    {true, PROV_RSA_FULL, nullptr},
    {true, PROV_RSA_SCHANNEL, MS_DEF_RSA_SCHANNEL_PROV_A},
    {true, PROV_RSA_SCHANNEL, nullptr},
    {true, PROV_DH_SCHANNEL, nullptr},
    {false, PROV_RSA_AES, nullptr},
    {false, PROV_RSA_AES, MS_ENH_RSA_AES_PROV_A},
};

HashContext g_hash;
CipherContext g_des;
CipherContext g_aes;
std::mutex g_lock;

bool acquire(HCRYPTPROV* provider, const char* name, DWORD type) {
  if (CryptAcquireContextA(provider, nullptr, name, type, 0)) return true;
  return CryptAcquireContextA(provider, nullptr, name, type, CRYPT_NEWKEYSET) != 0;
}

bool acquire_hash_context() {
  if (!g_hash.acquired) {
    g_hash.hash = 0;
    g_hash.acquired = acquire(&g_hash.provider, nullptr, PROV_RSA_FULL);
  }
  return g_hash.acquired;
}

size_t digest_size(unsigned int alg) { return alg == CALG_MD5 ? 16 : alg == CALG_SHA1 ? 20 : 0; }

// The open hash's digest into `digest`.
bool finish_hash(unsigned char* digest, size_t* digest_length) {
  if (!digest_length) return false;
  DWORD size = *digest_length > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(*digest_length);
  if (!CryptGetHashParam(g_hash.hash, HP_HASHVAL, digest, &size, 0)) return false;
  *digest_length = size;
  return true;
}

// One hash over a list of pieces; the digest is written when `digest` is given.
bool hash_pieces(unsigned int alg, std::initializer_list<std::pair<const unsigned char*, size_t>> pieces,
                 unsigned char* digest, size_t* digest_length) {
  if (!digest_size(alg) || !acquire_hash_context()) return false;
  if (g_hash.hash) CryptDestroyHash(g_hash.hash);
  g_hash.hash = 0;
  if (!CryptCreateHash(g_hash.provider, alg, 0, 0, &g_hash.hash)) {
    g_hash.acquired = false;
    return false;
  }
  for (const auto& [data, length] : pieces)
    if (length && !CryptHashData(g_hash.hash, data, static_cast<DWORD>(length), 0)) return false;
  return !digest || finish_hash(digest, digest_length);
}

// One hash over `block` repeated until `total` bytes went in (the last
// repeat cut short).
bool hash_repeated(unsigned int alg, const unsigned char* block, size_t block_length, size_t total,
                   unsigned char* digest, size_t* digest_length) {
  if (!block_length || !hash_pieces(alg, {}, nullptr, nullptr)) return false;
  for (size_t done = 0; done < total; done += block_length) {
    const size_t n = total - done < block_length ? total - done : block_length;
    if (!CryptHashData(g_hash.hash, block, static_cast<DWORD>(n), 0)) return false;
  }
  return finish_hash(digest, digest_length);
}

void forget_key(CipherContext& c) {
  std::memset(c.key, 0, sizeof c.key);
  c.key_length = 0;
}

bool acquire_cipher(CipherContext& c, const ProviderRow& row) {
  if (c.acquired) return true;
  c.exchange = 0;
  c.session = 0;
  forget_key(c);
  c.acquired = acquire(&c.provider, row.name, row.type);
  return c.acquired;
}

}  // namespace

// The raw key enters the provider wrapped in a SIMPLEBLOB under the
// container's key-exchange key.
// The container's exchange key is fetched once and kept with the context;
// the session key is imported again only for a different raw key.
bool crypto_import_key(CipherContext& c, ALG_ID alg, const unsigned char* key, size_t length) {
  if (c.session && c.key_length == length && std::memcmp(c.key, key, length) == 0) return true;
  forget_key(c);
  if (!c.exchange && !CryptGetUserKey(c.provider, AT_KEYEXCHANGE, &c.exchange) &&
      !CryptGenKey(c.provider, AT_KEYEXCHANGE, CRYPT_EXPORTABLE, &c.exchange)) {
    c.exchange = 0;
    return false;
  }
  DWORD size = static_cast<DWORD>(length);
  if (!CryptEncrypt(c.exchange, 0, TRUE, 0, nullptr, &size, 0)) return false;
  std::vector<BYTE> wrapped(size > length ? size : length);
  std::memcpy(wrapped.data(), key, length);
  DWORD used = static_cast<DWORD>(length);
  if (!CryptEncrypt(c.exchange, 0, TRUE, 0, wrapped.data(), &used, static_cast<DWORD>(wrapped.size())))
    return false;
  std::vector<BYTE> blob(12 + used);
  blob[0] = SIMPLEBLOB;
  blob[1] = CUR_BLOB_VERSION;
  ALG_ID keyx = CALG_RSA_KEYX;
  std::memcpy(&blob[4], &alg, 4);
  std::memcpy(&blob[8], &keyx, 4);
  std::memcpy(&blob[12], wrapped.data(), used);
  if (c.session) CryptDestroyKey(c.session);
  c.session = 0;
  if (!CryptImportKey(c.provider, blob.data(), static_cast<DWORD>(blob.size()), c.exchange, CRYPT_EXPORTABLE,
                      &c.session)) {
    c.session = 0;
    return false;
  }
  if (length <= sizeof c.key) {
    std::memcpy(c.key, key, length);
    c.key_length = length;
  }
  return true;
}

void crypto_forget_contexts() {
  g_hash = HashContext{};
  g_des = CipherContext{};
  g_aes = CipherContext{};
}

}  // namespace Qvpf

using namespace Qvpf;

extern "C" void crypto_lock(void) { g_lock.lock(); }
extern "C" void crypto_unlock(void) { g_lock.unlock(); }

extern "C" int crypto_random(unsigned char* buffer, size_t length) {
  if (!buffer || length > 0xFFFFFFFFu || !acquire_hash_context()) return 0;
  return CryptGenRandom(g_hash.provider, static_cast<DWORD>(length), buffer) ? 1 : 0;
}

extern "C" int crypto_hash(unsigned int alg, const unsigned char* data, size_t length, unsigned char* digest,
                           size_t* digest_length) {
  if ((!data && length) || length > 0xFFFFFFFFu) return 0;
  return hash_pieces(alg, {{data, length}}, digest, digest_length) ? 1 : 0;
}

extern "C" int crypto_hmac(unsigned int alg, const unsigned char* key, size_t key_length,
                           const unsigned char* message, size_t message_length, unsigned char* mac,
                           size_t* mac_length) {
  size_t dsize = digest_size(alg);
  if (!dsize || !mac || !mac_length || *mac_length < dsize || (!key && key_length) ||
      (!message && message_length) || message_length > 0xFFFFFFFFu)
    return 0;
  unsigned char block[64] = {};
  if (key_length > 64) {
    size_t n = dsize;
    if (!hash_pieces(alg, {{key, key_length}}, block, &n)) return 0;
  } else if (key_length) {
    std::memcpy(block, key, key_length);
  }
  unsigned char ipad[64], opad[64];
  for (int i = 0; i < 64; ++i) {
    ipad[i] = block[i] ^ 0x36;
    opad[i] = block[i] ^ 0x5C;
  }
  unsigned char inner[20];
  size_t n = dsize;
  if (!hash_pieces(alg, {{ipad, 64}, {message, message_length}}, inner, &n)) return 0;
  if (!hash_pieces(alg, {{opad, 64}, {inner, dsize}}, mac, mac_length)) return 0;
  return 1;
}

extern "C" int crypto_password_to_key(unsigned int alg, size_t total_length, const unsigned char* phrase,
                                      size_t phrase_length, unsigned char* key, size_t* key_length) {
  if (!phrase || !phrase_length || !key || !key_length || !total_length || total_length > 0xFFFFFFFFu ||
      *key_length < digest_size(alg))
    return 0;
  // The phrase repeated end to end is periodic: a block holding whole
  // repeats, hashed again and again, gives the same bytes as the whole
  // megabyte. A megabyte buffer costs a page fault for every 4 KB touched,
  // several times the hashing itself in a short-lived process.
  constexpr size_t kBlock = 16384;
  unsigned char local[kBlock];
  std::vector<unsigned char> wide;
  unsigned char* block = local;
  size_t block_length = phrase_length <= kBlock ? kBlock / phrase_length * phrase_length : phrase_length;
  if (block_length > total_length) block_length = total_length;
  if (block_length > kBlock) {
    try {
      wide.resize(block_length);
    } catch (...) {
      return 0;
    }
    block = wide.data();
  }
  // Copy the phrase once, then double the filled part, then top up the rest
  // from the start.
  size_t filled = phrase_length < block_length ? phrase_length : block_length;
  std::memcpy(block, phrase, filled);
  while (filled * 2 <= block_length) {
    std::memcpy(block + filled, block, filled);
    filled *= 2;
  }
  std::memcpy(block + filled, block, block_length - filled);
  return hash_repeated(alg, block, block_length, total_length, key, key_length) ? 1 : 0;
}

extern "C" int crypto_des_encrypt(const unsigned char* input, unsigned char* output, size_t length,
                                  const unsigned char* key, const unsigned char* iv) {
  if (!input || !output || !key || !iv || length > 0x7FFFFFF0u) return -1;
  for (const ProviderRow& row : kRows) {
    if (!row.des || !acquire_cipher(g_des, row)) continue;
    bool ok = crypto_import_key(g_des, CALG_DES, key, 8);
    unsigned char reg[8];
    std::memcpy(reg, iv, 8);
    size_t out = 0;
    const DWORD cbc = CRYPT_MODE_CBC;
    for (size_t off = 0; ok && off < length; off += 8) {
      unsigned char block[8];
      size_t n = length - off < 8 ? length - off : 8;
      std::memcpy(block, input + off, n);
      std::memset(block + n, static_cast<int>(8 - n), 8 - n);
      DWORD size = 8;
      ok = CryptSetKeyParam(g_des.session, KP_MODE, reinterpret_cast<const BYTE*>(&cbc), 0) &&
           CryptSetKeyParam(g_des.session, KP_IV, reg, 0) &&
           CryptEncrypt(g_des.session, 0, FALSE, 0, block, &size, 8) && size == 8;
      if (ok) {
        std::memcpy(output + out, block, 8);
        std::memcpy(reg, block, 8);
        out += 8;
      }
    }
    if (ok) return static_cast<int>(out);
    g_des.acquired = false;
    forget_key(g_des);
  }
  return -1;
}

extern "C" int crypto_des_decrypt(const unsigned char* input, unsigned char* output, size_t length,
                                  const unsigned char* key, const unsigned char* iv) {
  if (!input || !output || !key || !iv || length > 0x7FFFFFF0u) return -1;
  size_t whole = length / 8 * 8;
  for (const ProviderRow& row : kRows) {
    if (!row.des || !acquire_cipher(g_des, row)) continue;
    bool ok = crypto_import_key(g_des, CALG_DES, key, 8);
    const unsigned char* vector = iv;
    const DWORD cbc = CRYPT_MODE_CBC;
    for (size_t off = 0; ok && off < whole; off += 8) {
      unsigned char block[8];
      std::memcpy(block, input + off, 8);
      DWORD size = 8;
      ok = CryptSetKeyParam(g_des.session, KP_MODE, reinterpret_cast<const BYTE*>(&cbc), 0) &&
           CryptSetKeyParam(g_des.session, KP_IV, vector, 0) &&
           CryptDecrypt(g_des.session, 0, FALSE, 0, block, &size) && size == 8;
      if (ok) {
        std::memcpy(output + off, block, 8);
        vector = input + off;
      }
    }
    if (ok) return static_cast<int>(whole);
    g_des.acquired = false;
    forget_key(g_des);
  }
  return -1;
}

namespace {

// CFB-128: keystream = E(feedback), feedback = the cipher text. The key is in
// ECB mode, so each block is one single-block encryption without chaining.
int aes_cfb(const unsigned char* input, unsigned char* output, size_t length, const unsigned char* key,
            const unsigned char* iv, bool encrypt) {
  if (!input || !output || !key || !iv || length > 0x7FFFFFF0u) return -1;
  const DWORD ecb = CRYPT_MODE_ECB;
  for (const ProviderRow& row : kRows) {
    if (row.des) continue;
    unsigned char feedback[16];
    std::memcpy(feedback, iv, 16);
    bool ok = length == 0 || (acquire_cipher(g_aes, row) && crypto_import_key(g_aes, CALG_AES_128, key, 16) &&
                              CryptSetKeyParam(g_aes.session, KP_MODE, reinterpret_cast<const BYTE*>(&ecb), 0));
    for (size_t off = 0; ok && off < length; off += 16) {
      unsigned char stream[16];
      std::memcpy(stream, feedback, 16);
      DWORD size = 16;
      ok = ok && CryptEncrypt(g_aes.session, 0, FALSE, 0, stream, &size, 16) && size == 16;
      if (!ok) break;
      size_t n = length - off < 16 ? length - off : 16;
      for (size_t i = 0; i < n; ++i) {
        unsigned char in = input[off + i];
        output[off + i] = in ^ stream[i];
        feedback[i] = encrypt ? output[off + i] : in;
      }
    }
    if (ok) return static_cast<int>(length);
    g_aes.acquired = false;
    forget_key(g_aes);
  }
  return -1;
}

}  // namespace

extern "C" int crypto_aes_encrypt(const unsigned char* input, unsigned char* output, size_t length,
                                  const unsigned char* key, const unsigned char* iv) {
  return aes_cfb(input, output, length, key, iv, true);
}

extern "C" int crypto_aes_decrypt(const unsigned char* input, unsigned char* output, size_t length,
                                  const unsigned char* key, const unsigned char* iv) {
  // The count of bytes written: exactly the input's (no rounding up, which
  // would have the caller read past what was decrypted).
  return aes_cfb(input, output, length, key, iv, false);
}
