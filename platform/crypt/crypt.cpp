// CryptoAPI of the stand-in: the providers the driver asks for by type and
// name, in-process key containers (nothing persists), MD5/SHA-1 hashes, DES
// and AES-128 session keys in CBC or ECB mode, and random bytes. The block
// ciphers and digests come from libcrypto; chaining and padding are done here
// so that the CryptEncrypt/CryptDecrypt rules (chaining kept across calls,
// padding only on the final call) are exactly Windows'.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/aes.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "libcrypto.h"
#include "stand/crypt.h"
#include "stand/machine.h"
#include "win/wincrypt.h"

namespace Stand {
namespace {

// One row of the provider list. Acquire picks the first row whose type fits, and whose name fits
// if one was given; des and aes decide which session keys Supports lets through.
struct ProviderInfo {
  DWORD type;
  const char* name;
  bool des;
  bool aes;
};

// The first provider of each type is its default.
const ProviderInfo kProviders[] = {
    {PROV_RSA_FULL, MS_DEF_PROV_A, true, false},
    {PROV_RSA_FULL, MS_ENHANCED_PROV_A, true, false},
    {PROV_RSA_SCHANNEL, MS_DEF_RSA_SCHANNEL_PROV_A, true, true},
    {PROV_DH_SCHANNEL, MS_DEF_DH_SCHANNEL_PROV_A, true, false},
    {PROV_RSA_AES, MS_ENH_RSA_AES_PROV_A, true, true},
};

// Held by shared pointer, so a provider opened earlier keeps its container after
// CRYPT_DELETEKEYSET takes the name out of State. Several providers may share one, so the secret
// is read and written under State's lock.
struct Container {
  std::vector<BYTE> exchangeSecret;  // empty: no key-exchange key yet
};

// What a handle names, so a lookup checks the kind without a dynamic cast.
enum class Kind { kProvider, kHash, kKey };

// The kind is fixed at construction and must match the derived type's kKind, because Lookup relies
// on it for a static cast. A new handle type needs its own Kind value.
struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  const Kind kind;
};

struct Provider : Object {
  static constexpr Kind kKind = Kind::kProvider;
  Provider() : Object(kKind) {}
  const ProviderInfo* info = nullptr;
  std::shared_ptr<Container> container;  // null for CRYPT_VERIFYCONTEXT
};

// A running digest that moves one way: data is added until the value is first read, then finished
// stays set and value serves later reads. The destructor files ctx in the pool under alg, so alg
// has to be set whenever ctx is.
struct Hash : Object {
  static constexpr Kind kKind = Kind::kHash;
  Hash() : Object(kKind) {}
  ALG_ID alg = 0;
  EVP_MD_CTX* ctx = nullptr;
  BYTE value[EVP_MAX_MD_SIZE] = {};  // set once the value was read; the hash is then closed
  bool finished = false;
  ~Hash() override;
};

// A session key or a key-exchange key. iv is what the caller set, reg is where the chain stands:
// reg moves with each CBC block and goes back to iv on a final call. A new key starts in CBC mode
// with both zero.
struct Key : Object {
  static constexpr Kind kKind = Kind::kKey;
  Key() : Object(kKind) {}
  ALG_ID alg = 0;
  std::vector<BYTE> bytes;  // session key, or the secret of a key-exchange key
  DWORD mode = CRYPT_MODE_CBC;
  BYTE iv[16] = {};
  BYTE reg[16] = {};  // chaining register, carried from call to call
  // The block cipher set up once with the key (a schedule per block cost
  // more than the block): DES's schedule; AES through libcrypto's cipher
  // contexts, which use the processor's AES instructions where the
  // low-level AES calls do not (null: the low-level calls serve).
  DES_key_schedule des{};
  EVP_CIPHER_CTX* encrypt = nullptr;
  EVP_CIPHER_CTX* decrypt = nullptr;
  size_t BlockSize() const { return alg == CALG_AES_128 ? 16 : alg == CALG_DES ? 8 : 0; }
  ~Key() override;
};

// DES and exchange keys have no contexts; EVP_CIPHER_CTX_free accepts null.
Key::~Key() {
  EVP_CIPHER_CTX_free(encrypt);
  EVP_CIPHER_CTX_free(decrypt);
  OPENSSL_cleanse(&des, sizeof des);
}

// The lock guards every member here and the secrets inside the containers. next only grows, even
// across a reset, so a handle kept from before a reset finds nothing instead of a newer object.
struct State {
  std::mutex lock;
  ULONG_PTR next = 0x10;
  std::unordered_map<ULONG_PTR, std::shared_ptr<Object>> handles;
  std::map<std::string, std::shared_ptr<Container>> containers;
  std::set<std::pair<DWORD, std::string>> faults;  // name "\x01" = default provider
  std::vector<CryptAcquisition> acquisitions;
};

State& S() {
  static State* s = new State;
  return *s;
}

// Digest contexts are kept for the next hash of the same algorithm: set-up
// and release of a context cost more than hashing a short message.
struct ContextPool {
  std::mutex lock;
  std::vector<std::pair<ALG_ID, EVP_MD_CTX*>> idle;
};

ContextPool& Pool() {
  static ContextPool* p = new ContextPool;
  return *p;
}

// The context leaves the pool before it is handed out, so two live hashes never share one. It may
// still carry the state of an earlier message, which is why CryptCreateHash initialises it again.
// Null when a new one cannot be allocated.
EVP_MD_CTX* TakeContext(ALG_ID alg) {
  ContextPool& p = Pool();
  std::lock_guard<std::mutex> g(p.lock);
  for (auto it = p.idle.begin(); it != p.idle.end(); ++it)
    if (it->first == alg) {
      EVP_MD_CTX* ctx = it->second;
      p.idle.erase(it);
      return ctx;
    }
  return EVP_MD_CTX_new();
}

Hash::~Hash() {
  if (!ctx) return;
  ContextPool& p = Pool();
  std::lock_guard<std::mutex> g(p.lock);
  // At most eight idle contexts are kept, both algorithms together, which also bounds the scan in
  // TakeContext.
  if (p.idle.size() < 8)
    p.idle.emplace_back(alg, ctx);
  else
    EVP_MD_CTX_free(ctx);
}

// Stands for a null provider name in the fault set, so a fault on the default is kept apart from
// one on the same provider asked for by name.
const std::string kDefaultKey = "\x01";
// What Windows reports when a provider's library cannot be loaded.
constexpr DWORD kProviderLibraryFailed = 0x8009001Du;

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// Takes State's lock, which is not recursive, so a caller must have released it first. Values run
// 0x10, 0x14, 0x18 and so on.
ULONG_PTR Insert(std::shared_ptr<Object> o) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  ULONG_PTR h = s.next;
  s.next += 4;
  s.handles[h] = std::move(o);
  return h;
}

// Null for an unknown handle and for one of another kind, so a hash handle passed as a key is
// refused. The shared pointer keeps the object alive if another thread destroys the handle
// meanwhile; the lock covers the table, not the object's own fields.
template <class T>
std::shared_ptr<T> Lookup(ULONG_PTR h) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.handles.find(h);
  if (it == s.handles.end() || it->second->kind != T::kKind) return nullptr;
  return std::static_pointer_cast<T>(it->second);
}

bool Erase(ULONG_PTR h) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  return s.handles.erase(h) != 0;
}

// Erases a handle of kind T in one look-up; false when there is none. The
// object dies after the lock is let go (a hash's context goes back to the
// pool under the pool's own lock).
template <class T>
bool EraseOf(ULONG_PTR h) {
  State& s = S();
  // Must stay declared before the guard: locals die in reverse order, which is what puts the
  // destructor after the unlock.
  std::shared_ptr<Object> gone;
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.handles.find(h);
  if (it == s.handles.end() || it->second->kind != T::kKind) return false;
  gone = std::move(it->second);
  s.handles.erase(it);
  return true;
}

// Fetched once: an implicit fetch at every digest set-up costs more than
// hashing a short message (SNMPv3 hashes the engine ID per message).
const EVP_MD* Digest(ALG_ID alg) {
  static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  // Null also comes back when the fetch itself failed; CryptCreateHash reports both cases as
  // NTE_BAD_ALGID.
  return alg == CALG_MD5 ? md5 : alg == CALG_SHA1 ? sha1 : nullptr;
}

// In bytes. 0 marks an algorithm that is no session key, and CryptImportKey refuses it on that.
size_t KeyLength(ALG_ID alg) { return alg == CALG_DES ? 8 : alg == CALG_AES_128 ? 16 : 0; }

bool Supports(const ProviderInfo& p, ALG_ID alg) {
  return (alg == CALG_DES && p.des) || (alg == CALG_AES_128 && p.aes);
}

// Opens a provider and records each attempt with its outcome for GetCryptAcquisitions. The checks
// run in a fixed order, and the first to fail sets the error: output pointer, flags, type and
// name, injected fault, libcrypto, container.
BOOL Acquire(HCRYPTPROV* out, const char* container, const char* name, DWORD type, DWORD flags) {
  State& s = S();
  std::string faultName = name ? std::string(name) : kDefaultKey;
  bool faulted;
  {
    std::lock_guard<std::mutex> g(s.lock);
    faulted = s.faults.count({type, faultName}) != 0;
  }
  // Takes the lock itself, so the container branch below, which already holds it, adds its records
  // directly; calling this there would deadlock.
  auto record = [&](bool ok) {
    std::lock_guard<std::mutex> g(s.lock);
    s.acquisitions.push_back({type, name ? name : "", flags, ok});
  };
  if (!out) {
    record(false);
    return Fail(ERROR_INVALID_PARAMETER);
  }
  *out = 0;
  const DWORD known = CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET | CRYPT_MACHINE_KEYSET |
                      CRYPT_SILENT;
  if (flags & ~known) {
    record(false);
    return Fail(NTE_BAD_FLAGS);
  }
  const ProviderInfo* info = nullptr;
  bool typeKnown = false;
  for (const ProviderInfo& p : kProviders) {
    if (p.type == type) typeKnown = true;
    // Without a name the first row of the type wins, so PROV_RSA_FULL gives MS_DEF_PROV_A.
    // typeKnown stays set when the type fits but the name does not, which picks the error code
    // below.
    if (p.type == type && (!name ? true : std::strcmp(p.name, name) == 0)) {
      info = &p;
      break;
    }
  }
  // Catches a name that exists under another type, such as MS_ENH_RSA_AES_PROV_A asked for with
  // PROV_RSA_FULL.
  if (!info && name) {
    for (const ProviderInfo& p : kProviders)
      if (std::strcmp(p.name, name) == 0) {
        record(false);
        return Fail(NTE_PROV_TYPE_NO_MATCH);
      }
  }
  if (!info || faulted) {
    record(false);
    // A known type with an unknown name gives NTE_KEYSET_NOT_DEF; an unknown type or an injected
    // fault gives NTE_PROV_TYPE_NOT_DEF.
    return Fail(typeKnown && !faulted ? NTE_KEYSET_NOT_DEF : NTE_PROV_TYPE_NOT_DEF);
  }
  if (!Stand::LibcryptoAvailable()) {
    record(false);
    return Fail(kProviderLibraryFailed);
  }
  auto prov = std::make_shared<Provider>();
  prov->info = info;
  // CRYPT_VERIFYCONTEXT skips all container work: the container name and the new and delete flags
  // then have no effect.
  if (!(flags & CRYPT_VERIFYCONTEXT)) {
    // The key uses the name of the provider found, not the one asked for, so opening the default
    // and opening it by name reach the same container. Machine and user containers of one name
    // stay apart.
    std::string key = std::string(info->name) + '\n' + (container ? container : "") +
                      ((flags & CRYPT_MACHINE_KEYSET) ? "\nmachine" : "");
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.containers.find(key);
    if (flags & CRYPT_DELETEKEYSET) {
      // Deleting opens nothing: success returns TRUE with the output handle still 0, so there is
      // nothing to release.
      bool had = it != s.containers.end();
      if (had) s.containers.erase(it);
      s.acquisitions.push_back({type, name ? name : "", flags, had});
      if (!had) return Fail(NTE_BAD_KEYSET);
      return TRUE;
    }
    if (flags & CRYPT_NEWKEYSET) {
      if (it != s.containers.end()) {
        s.acquisitions.push_back({type, name ? name : "", flags, false});
        return Fail(NTE_EXISTS);
      }
      it = s.containers.emplace(key, std::make_shared<Container>()).first;
    } else if (it == s.containers.end()) {
      s.acquisitions.push_back({type, name ? name : "", flags, false});
      return Fail(NTE_BAD_KEYSET);
    }
    prov->container = it->second;
    s.acquisitions.push_back({type, name ? name : "", flags, true});
  } else {
    record(true);
  }
  *out = Insert(prov);
  return TRUE;
}

// Each unit from 0x80 up becomes one '?', so a surrogate pair gives two. Null gives an empty
// string; callers that must tell the two apart test the pointer themselves.
std::string Narrow(LPCWSTR w) {
  std::string out;
  for (; w && *w; ++w) out += *w < 0x80 ? char(*w) : '?';
  return out;
}

// One block through an AES context set up for the key; false when there is
// none or it fails.
bool CipherBlock(EVP_CIPHER_CTX* ctx, const BYTE* in, BYTE* out) {
  // An unpadded ECB context returns one whole block for each 16 bytes. Any other count is taken as
  // failure and sends the caller to the low-level AES calls.
  int n = 0;
  return ctx && EVP_CipherUpdate(ctx, out, &n, in, 16) == 1 && n == 16;
}

void EncryptBlock(Key& k, const BYTE* in, BYTE* out) {
  if (k.alg == CALG_DES) {
    DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(const_cast<BYTE*>(in)), reinterpret_cast<DES_cblock*>(out),
                    &k.des, DES_ENCRYPT);
  } else if (!CipherBlock(k.encrypt, in, out)) {
    AES_KEY ks;
    AES_set_encrypt_key(k.bytes.data(), 128, &ks);
    AES_encrypt(in, out, &ks);
    OPENSSL_cleanse(&ks, sizeof ks);
  }
}

void DecryptBlock(Key& k, const BYTE* in, BYTE* out) {
  if (k.alg == CALG_DES) {
    DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(const_cast<BYTE*>(in)), reinterpret_cast<DES_cblock*>(out),
                    &k.des, DES_DECRYPT);
  } else if (!CipherBlock(k.decrypt, in, out)) {
    AES_KEY ks;
    // AES decryption needs a schedule of its own; the one made for encryption does not work with
    // AES_decrypt.
    AES_set_decrypt_key(k.bytes.data(), 128, &ks);
    AES_decrypt(in, out, &ks);
    OPENSSL_cleanse(&ks, sizeof ks);
  }
}

// An ECB context without padding for one direction, or null.
EVP_CIPHER_CTX* AesContext(const std::vector<BYTE>& key, int encrypt) {
  const EVP_CIPHER* cipher = EVP_aes_128_ecb();
  EVP_CIPHER_CTX* ctx = cipher ? EVP_CIPHER_CTX_new() : nullptr;
  // Padding has to be off: a decrypting context would otherwise hold back the block, and
  // CipherBlock would see 0 bytes.
  if (ctx && EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), nullptr, encrypt) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx, 0) == 1)
    return ctx;
  EVP_CIPHER_CTX_free(ctx);
  return nullptr;
}

// Every key object is made here, whether generated, imported or taken from a container. An
// exchange secret fits neither branch and carries only its bytes. A failed AES context is no
// error: it stays null and the block functions fall back.
std::shared_ptr<Key> NewKey(ALG_ID alg, std::vector<BYTE> bytes) {
  auto k = std::make_shared<Key>();
  k->alg = alg;
  k->bytes = std::move(bytes);
  if (alg == CALG_DES && k->bytes.size() == 8) {
    // Takes any 8 bytes without testing DES parity, which the random bytes from CryptGenKey would
    // pass only by chance.
    DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(k->bytes.data()), &k->des);
  } else if (alg == CALG_AES_128 && k->bytes.size() == 16) {
    k->encrypt = AesContext(k->bytes, 1);
    k->decrypt = AesContext(k->bytes, 0);
  }
  return k;
}

// Adds data to a hash for CryptEncrypt and CryptDecrypt. A bad handle, a finished hash and a
// digest error all give false, which both report as NTE_BAD_HASH.
bool HashBytes(ULONG_PTR hHash, const BYTE* data, DWORD len) {
  auto h = Lookup<Hash>(hHash);
  if (!h || h->finished) return false;
  return EVP_DigestUpdate(h->ctx, data, len) == 1;
}

}  // namespace

// A fault matches the request as written, type plus name, so one set with a null name hits only
// requests without a name. It lasts until it is cleared or the "crypt" reset runs.
void SetCryptProviderFault(DWORD type, const char* name, bool fail) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  std::pair<DWORD, std::string> key{type, name ? std::string(name) : kDefaultKey};
  if (fail)
    s.faults.insert(key);
  else
    s.faults.erase(key);
}

std::vector<CryptAcquisition> GetCryptAcquisitions() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  return s.acquisitions;
}

namespace {
const bool kRegistered = [] {
  RegisterReset("crypt", [] {
    State& s = S();
    // Outlives the guard, so the objects are destroyed with State's lock released; a Hash takes
    // the pool's lock in its destructor.
    std::unordered_map<ULONG_PTR, std::shared_ptr<Object>> old;
    std::lock_guard<std::mutex> g(s.lock);
    old.swap(s.handles);
    s.containers.clear();
    s.faults.clear();
    s.acquisitions.clear();
  });
  return true;
}();
}  // namespace

}  // namespace Stand

using namespace Stand;

extern "C" BOOL CryptAcquireContextA(HCRYPTPROV* phProv, LPCSTR szContainer, LPCSTR szProvider, DWORD dwProvType,
                                     DWORD dwFlags) {
  return Acquire(phProv, szContainer, szProvider, dwProvType, dwFlags);
}

extern "C" BOOL CryptAcquireContextW(HCRYPTPROV* phProv, LPCWSTR szContainer, LPCWSTR szProvider,
                                     DWORD dwProvType, DWORD dwFlags) {
  std::string c = Narrow(szContainer), p = Narrow(szProvider);
  // A null provider name must reach Acquire as null, since that is what asks for the type's
  // default.
  return Acquire(phProv, szContainer ? c.c_str() : nullptr, szProvider ? p.c_str() : nullptr, dwProvType,
                 dwFlags);
}

extern "C" BOOL CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags) {
  if (dwFlags) return Fail(NTE_BAD_FLAGS);
  // Erase removes an object of any kind, so the Lookup is what stops a key or hash handle from
  // being released here. Keys and hashes hold no link to their provider and go on working
  // afterwards.
  if (!Lookup<Provider>(hProv) || !Erase(hProv)) return Fail(NTE_BAD_UID);
  return TRUE;
}

extern "C" BOOL CryptGenRandom(HCRYPTPROV hProv, DWORD dwLen, BYTE* pbBuffer) {
  if (!Lookup<Provider>(hProv)) return Fail(NTE_BAD_UID);
  if (!pbBuffer && dwLen) return Fail(ERROR_INVALID_PARAMETER);
  if (dwLen && RAND_bytes(pbBuffer, static_cast<int>(dwLen)) != 1) return Fail(NTE_BAD_DATA);
  return TRUE;
}

extern "C" BOOL CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags, HCRYPTHASH* phHash) {
  if (!phHash) return Fail(ERROR_INVALID_PARAMETER);
  *phHash = 0;
  if (!Lookup<Provider>(hProv)) return Fail(NTE_BAD_UID);
  if (dwFlags) return Fail(NTE_BAD_FLAGS);
  if (hKey) return Fail(NTE_BAD_KEY);  // keyed hashes are not offered
  const EVP_MD* md = Digest(Algid);
  if (!md) return Fail(NTE_BAD_ALGID);
  auto h = std::make_shared<Hash>();
  h->alg = Algid;
  h->ctx = TakeContext(Algid);
  if (!h->ctx || EVP_DigestInit_ex(h->ctx, md, nullptr) != 1) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  *phHash = Insert(h);
  return TRUE;
}

extern "C" BOOL CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen, DWORD dwFlags) {
  auto h = Lookup<Hash>(hHash);
  if (!h) return Fail(NTE_BAD_HASH);
  if (dwFlags) return Fail(NTE_BAD_FLAGS);
  if (h->finished) return Fail(NTE_BAD_HASH_STATE);
  if (!pbData && dwDataLen) return Fail(ERROR_INVALID_PARAMETER);
  if (dwDataLen && EVP_DigestUpdate(h->ctx, pbData, dwDataLen) != 1) return Fail(NTE_BAD_HASH);
  return TRUE;
}

// Follows the Windows two-call pattern: a null pbData asks for the size, and a short buffer gives
// ERROR_MORE_DATA with the size needed. For HP_HASHVAL both cases return before the digest is
// finalised, so the hash stays open for more data.
extern "C" BOOL CryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen, DWORD dwFlags) {
  auto h = Lookup<Hash>(hHash);
  if (!h) return Fail(NTE_BAD_HASH);
  if (dwFlags) return Fail(NTE_BAD_FLAGS);
  if (!pdwDataLen) return Fail(ERROR_INVALID_PARAMETER);
  DWORD size = static_cast<DWORD>(EVP_MD_get_size(Digest(h->alg)));
  // A negative size turns into a huge DWORD in the cast, so this one test covers a failed size
  // query as well as a digest too long for value.
  if (size > sizeof h->value) return Fail(NTE_BAD_HASH);
  DWORD word = 0;
  const BYTE* answer = reinterpret_cast<const BYTE*>(&word);
  DWORD need = 4;
  switch (dwParam) {
    case HP_ALGID: word = h->alg; break;
    case HP_HASHSIZE: word = size; break;
    case HP_HASHVAL:
      if (!pbData) {
        *pdwDataLen = size;
        return TRUE;
      }
      if (*pdwDataLen < size) {
        *pdwDataLen = size;
        return Fail(ERROR_MORE_DATA);
      }
      if (!h->finished) {
        // Reading the value closes the hash: no more data may follow.
        unsigned int n = 0;
        // The result is kept in value because a context can be finalised only once per
        // initialisation; later reads copy the same bytes.
        if (EVP_DigestFinal_ex(h->ctx, h->value, &n) != 1) return Fail(NTE_BAD_HASH);
        h->finished = true;
      }
      answer = h->value;
      need = size;
      break;
    default: return Fail(NTE_BAD_TYPE);
  }
  if (!pbData) {
    *pdwDataLen = need;
    return TRUE;
  }
  if (*pdwDataLen < need) {
    *pdwDataLen = need;
    return Fail(ERROR_MORE_DATA);
  }
  std::memcpy(pbData, answer, need);
  *pdwDataLen = need;
  return TRUE;
}

extern "C" BOOL CryptSetHashParam(HCRYPTHASH hHash, DWORD, const BYTE*, DWORD) {
  if (!Lookup<Hash>(hHash)) return Fail(NTE_BAD_HASH);
  return Fail(NTE_BAD_TYPE);
}

extern "C" BOOL CryptDestroyHash(HCRYPTHASH hHash) {
  if (!EraseOf<Hash>(hHash)) return Fail(NTE_BAD_HASH);
  return TRUE;
}

extern "C" BOOL CryptGenKey(HCRYPTPROV hProv, ALG_ID Algid, DWORD dwFlags, HCRYPTKEY* phKey) {
  if (!phKey) return Fail(ERROR_INVALID_PARAMETER);
  *phKey = 0;
  auto prov = Lookup<Provider>(hProv);
  if (!prov) return Fail(NTE_BAD_UID);
  // The upper 16 bits carry a key length in bits; only the default is made.
  if ((dwFlags & 0xFFFFu) & ~CRYPT_EXPORTABLE) return Fail(NTE_BAD_FLAGS);
  if (Algid == AT_KEYEXCHANGE || Algid == CALG_RSA_KEYX) {
    // Both ends of a key exchange are ours, so the exchange key is a secret
    // that wraps by XOR; what matters is that only this key unwraps it.
    std::vector<BYTE> secret(32);
    if (RAND_bytes(secret.data(), 32) != 1) return Fail(NTE_BAD_DATA);
    // A provider opened with CRYPT_VERIFYCONTEXT has no container, so its exchange key lives only
    // behind the returned handle. Otherwise the new secret replaces the container's old one, while
    // key objects made earlier keep their own copy.
    if (prov->container) {
      // The guard has to end with this block, because Insert below takes the same lock.
      std::lock_guard<std::mutex> g(S().lock);
      prov->container->exchangeSecret = secret;
    }
    *phKey = Insert(NewKey(CALG_RSA_KEYX, secret));
    return TRUE;
  }
  if (Algid == AT_SIGNATURE) return Fail(NTE_BAD_ALGID);
  if (!Supports(*prov->info, Algid)) return Fail(NTE_BAD_ALGID);
  std::vector<BYTE> bytes(KeyLength(Algid));
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return Fail(NTE_BAD_DATA);
  *phKey = Insert(NewKey(Algid, bytes));
  return TRUE;
}

extern "C" BOOL CryptGetUserKey(HCRYPTPROV hProv, DWORD dwKeySpec, HCRYPTKEY* phUserKey) {
  if (!phUserKey) return Fail(ERROR_INVALID_PARAMETER);
  *phUserKey = 0;
  auto prov = Lookup<Provider>(hProv);
  if (!prov) return Fail(NTE_BAD_UID);
  if (dwKeySpec != AT_KEYEXCHANGE) return Fail(NTE_NO_KEY);
  // Copied under the lock and wrapped in a new key object on each call, so every returned handle
  // is destroyed on its own and a later CryptGenKey does not change it.
  std::vector<BYTE> secret;
  if (prov->container) {
    std::lock_guard<std::mutex> g(S().lock);
    secret = prov->container->exchangeSecret;
  }
  if (secret.empty()) return Fail(NTE_NO_KEY);
  *phUserKey = Insert(NewKey(CALG_RSA_KEYX, secret));
  return TRUE;
}

// Reads a header, a 4-byte field and the key bytes. In a SIMPLEBLOB the field is the wrapping
// algorithm and the key is wrapped with the exchange key in hPubKey; in a PLAINTEXTKEYBLOB it is
// the key length and hPubKey is not used. With the 8-byte header, a DES blob is 20 bytes and an
// AES-128 blob 28.
extern "C" BOOL CryptImportKey(HCRYPTPROV hProv, const BYTE* pbData, DWORD dwDataLen, HCRYPTKEY hPubKey,
                               DWORD dwFlags, HCRYPTKEY* phKey) {
  if (!phKey || (!pbData && dwDataLen)) return Fail(ERROR_INVALID_PARAMETER);
  *phKey = 0;
  auto prov = Lookup<Provider>(hProv);
  if (!prov) return Fail(NTE_BAD_UID);
  if (dwFlags & ~CRYPT_EXPORTABLE) return Fail(NTE_BAD_FLAGS);
  if (dwDataLen < sizeof(BLOBHEADER)) return Fail(NTE_BAD_DATA);
  BLOBHEADER hdr;
  std::memcpy(&hdr, pbData, sizeof hdr);
  if (hdr.bVersion != CUR_BLOB_VERSION) return Fail(NTE_BAD_VER);
  size_t keyLen = KeyLength(hdr.aiKeyAlg);
  if (!keyLen || !Supports(*prov->info, hdr.aiKeyAlg)) return Fail(NTE_BAD_ALGID);
  const BYTE* rest = pbData + sizeof hdr;
  size_t restLen = dwDataLen - sizeof hdr;
  std::vector<BYTE> key;
  if (hdr.bType == SIMPLEBLOB) {
    auto wrap = Lookup<Key>(hPubKey);
    if (!wrap || wrap->alg != CALG_RSA_KEYX) return Fail(NTE_BAD_PUBLIC_KEY);
    if (restLen < 4) return Fail(NTE_BAD_DATA);
    ALG_ID wrapAlg;
    std::memcpy(&wrapAlg, rest, 4);
    if (wrapAlg != CALG_RSA_KEYX) return Fail(NTE_BAD_ALGID);
    // The earlier test for 4 bytes keeps this subtraction from wrapping. The lengths must be
    // equal, so trailing bytes are refused too.
    if (restLen - 4 != keyLen) return Fail(NTE_BAD_DATA);
    key.assign(rest + 4, rest + 4 + keyLen);
    // The same XOR CryptEncrypt applies with an exchange key, so it undoes itself: 0x5A under 0x0F
    // is stored as 0x55, and 0x55 ^ 0x0F is 0x5A again.
    for (size_t i = 0; i < keyLen; ++i) key[i] ^= wrap->bytes[i % wrap->bytes.size()];
  } else if (hdr.bType == PLAINTEXTKEYBLOB) {
    if (restLen < 4) return Fail(NTE_BAD_DATA);
    DWORD n;
    std::memcpy(&n, rest, 4);
    if (n != keyLen || restLen - 4 != keyLen) return Fail(NTE_BAD_DATA);
    key.assign(rest + 4, rest + 4 + keyLen);
  } else {
    return Fail(NTE_BAD_TYPE);
  }
  *phKey = Insert(NewKey(hdr.aiKeyAlg, key));
  return TRUE;
}

extern "C" BOOL CryptSetKeyParam(HCRYPTKEY hKey, DWORD dwParam, const BYTE* pbData, DWORD dwFlags) {
  auto k = Lookup<Key>(hKey);
  if (!k) return Fail(NTE_BAD_KEY);
  if (dwFlags) return Fail(NTE_BAD_FLAGS);
  if (!pbData) return Fail(ERROR_INVALID_PARAMETER);
  size_t bs = k->BlockSize();
  if (!bs) return Fail(NTE_BAD_TYPE);
  switch (dwParam) {
    case KP_IV:
      // Setting the IV also restarts the chain, even in the middle of a message. The call carries
      // no length, so pbData must hold a whole block: 8 bytes for DES, 16 for AES.
      std::memcpy(k->iv, pbData, bs);
      std::memcpy(k->reg, pbData, bs);
      return TRUE;
    case KP_MODE: {
      DWORD mode;
      std::memcpy(&mode, pbData, 4);
      if (mode != CRYPT_MODE_CBC && mode != CRYPT_MODE_ECB) return Fail(NTE_BAD_DATA);
      // The chaining register is left alone, so a switch to ECB and back goes on with the old
      // chain unless a final call came between.
      k->mode = mode;
      return TRUE;
    }
    default: return Fail(NTE_BAD_TYPE);
  }
}

extern "C" BOOL CryptGetKeyParam(HCRYPTKEY hKey, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen, DWORD dwFlags) {
  auto k = Lookup<Key>(hKey);
  if (!k) return Fail(NTE_BAD_KEY);
  if (dwFlags) return Fail(NTE_BAD_FLAGS);
  if (!pdwDataLen) return Fail(ERROR_INVALID_PARAMETER);
  std::vector<BYTE> answer;
  auto put32 = [&](DWORD v) { answer.assign(reinterpret_cast<BYTE*>(&v), reinterpret_cast<BYTE*>(&v) + 4); };
  size_t bs = k->BlockSize();
  switch (dwParam) {
    case KP_ALGID: put32(k->alg); break;
    case KP_BLOCKLEN: put32(static_cast<DWORD>(bs * 8)); break;
    // In bits, as is the block length above: DES gives 64, parity bits included, AES-128 gives 128
    // and an exchange key 256.
    case KP_KEYLEN: put32(static_cast<DWORD>(k->bytes.size() * 8)); break;
    case KP_MODE:
      if (!bs) return Fail(NTE_BAD_TYPE);
      put32(k->mode);
      break;
    case KP_IV:
      if (!bs) return Fail(NTE_BAD_TYPE);
      // The IV as it was set, not the chaining register, so a read in the middle of a message does
      // not show where the chain stands.
      answer.assign(k->iv, k->iv + bs);
      break;
    default: return Fail(NTE_BAD_TYPE);
  }
  DWORD need = static_cast<DWORD>(answer.size());
  if (pbData && *pdwDataLen < need) {
    *pdwDataLen = need;
    return Fail(ERROR_MORE_DATA);
  }
  if (pbData) std::memcpy(pbData, answer.data(), need);
  *pdwDataLen = need;
  return TRUE;
}

// Encrypts in place, so on a final call the buffer needs room for the padding. The buffer and the
// chain are left unchanged until the length checks and the hash have passed.
extern "C" BOOL CryptEncrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData,
                             DWORD* pdwDataLen, DWORD dwBufLen) {
  auto k = Lookup<Key>(hKey);
  if (!k) return Fail(NTE_BAD_KEY);
  if (dwFlags) return Fail(NTE_BAD_FLAGS);
  if (!pdwDataLen) return Fail(ERROR_INVALID_PARAMETER);
  DWORD len = *pdwDataLen;
  if (k->alg == CALG_RSA_KEYX) {
    if (!Final) return Fail(NTE_BAD_DATA);
    if (!pbData) return TRUE;  // the wrapped form is as long as the data
    if (dwBufLen < len) return Fail(ERROR_MORE_DATA);
    for (DWORD i = 0; i < len; ++i) pbData[i] ^= k->bytes[i % k->bytes.size()];
    return TRUE;
  }
  size_t bs = k->BlockSize();
  // The block size is never 0 here: keys are made only as DES, AES-128 or exchange keys, and the
  // last have returned above. Without Final nothing is padded, so only whole blocks can pass.
  if (!Final && len % bs) return Fail(NTE_BAD_DATA);
  // A final call always adds 1 to bs bytes, so that decryption can tell padding from data: under
  // DES, 5 bytes become 8, and 8 become 16.
  DWORD need = Final ? static_cast<DWORD>((len / bs + 1) * bs) : len;
  if (!pbData) {
    *pdwDataLen = need;
    return TRUE;
  }
  if (need > dwBufLen) {
    *pdwDataLen = need;
    return Fail(ERROR_MORE_DATA);
  }
  // Hashes the plaintext before it is padded; CryptDecrypt hashes after taking the padding off, so
  // both sides reach the same digest.
  if (hHash && !HashBytes(hHash, pbData, len)) return Fail(NTE_BAD_HASH);
  // Each padding byte holds the padding length: 5 bytes under DES get three bytes of value 3.
  if (Final) std::memset(pbData + len, static_cast<int>(need - len), need - len);
  BYTE block[16];
  for (DWORD off = 0; off < need; off += static_cast<DWORD>(bs)) {
    BYTE* p = pbData + off;
    if (k->mode == CRYPT_MODE_CBC)
      for (size_t i = 0; i < bs; ++i) p[i] ^= k->reg[i];
    EncryptBlock(*k, p, block);
    std::memcpy(p, block, bs);
    if (k->mode == CRYPT_MODE_CBC) std::memcpy(k->reg, block, bs);
  }
  // Back to the IV, so the next message starts a new chain. Without Final the next call goes on
  // from the last ciphertext block, and a message may be split at any block boundary.
  if (Final) std::memcpy(k->reg, k->iv, bs);
  *pdwDataLen = need;
  return TRUE;
}

extern "C" BOOL CryptDecrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData,
                             DWORD* pdwDataLen) {
  auto k = Lookup<Key>(hKey);
  if (!k) return Fail(NTE_BAD_KEY);
  if (dwFlags) return Fail(NTE_BAD_FLAGS);
  if (!pdwDataLen || (!pbData && *pdwDataLen)) return Fail(ERROR_INVALID_PARAMETER);
  DWORD len = *pdwDataLen;
  if (k->alg == CALG_RSA_KEYX) {
    for (DWORD i = 0; i < len; ++i) pbData[i] ^= k->bytes[i % k->bytes.size()];
    return TRUE;
  }
  size_t bs = k->BlockSize();
  // An empty final call is refused because it has no padding byte to read at len - 1.
  if (len % bs || (Final && len == 0)) return Fail(NTE_BAD_DATA);
  BYTE plain[16];
  for (DWORD off = 0; off < len; off += static_cast<DWORD>(bs)) {
    BYTE* p = pbData + off;
    DecryptBlock(*k, p, plain);
    if (k->mode == CRYPT_MODE_CBC) {
      for (size_t i = 0; i < bs; ++i) plain[i] ^= k->reg[i];
      // p still holds the ciphertext here. It has to reach the register before the plaintext
      // overwrites it below.
      std::memcpy(k->reg, p, bs);
    }
    std::memcpy(p, plain, bs);
  }
  DWORD out = len;
  if (Final) {
    // Done before the padding is judged, so the key is ready for a new message even when this call
    // fails.
    std::memcpy(k->reg, k->iv, bs);
    BYTE pad = pbData[len - 1];
    // A pad of 1 to bs keeps len - pad from going below zero, as len is at least one block. For
    // example, 16 DES bytes ending in three bytes of value 3 leave 13. On failure the buffer
    // already holds the decrypted bytes, while the caller's length is unchanged.
    if (pad == 0 || pad > bs) return Fail(NTE_BAD_DATA);
    for (DWORD i = len - pad; i < len; ++i)
      if (pbData[i] != pad) return Fail(NTE_BAD_DATA);
    out = len - pad;
  }
  if (hHash && !HashBytes(hHash, pbData, out)) return Fail(NTE_BAD_HASH);
  *pdwDataLen = out;
  return TRUE;
}

extern "C" BOOL CryptDestroyKey(HCRYPTKEY hKey) {
  // A call still using the key holds its own shared pointer, so the schedule and contexts are
  // freed only when that call ends.
  if (!EraseOf<Key>(hKey)) return Fail(NTE_BAD_KEY);
  return TRUE;
}
