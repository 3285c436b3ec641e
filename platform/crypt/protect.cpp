// CryptProtectData/CryptUnprotectData of the stand-in: AES-256-GCM under one
// key per machine folder. The blob is ours alone (nothing outside this
// platform reads it):
//   "QvDP" | version DWORD 1 | flags DWORD | description bytes DWORD |
//   description (UTF-16LE, no NUL) | nonce (12) | cipher text | tag (16)
// Everything before the cipher text, and the caller's entropy, is
// authenticated with the data, so no part of a blob can be changed unseen.
#include <fcntl.h>
#include <sys/stat.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "stand/crypt.h"
#include "stand/machine.h"
#include "win/kernel.h"
#include "win/wincrypt.h"

namespace Stand {
namespace {

constexpr BYTE kMagic[4] = {'Q', 'v', 'D', 'P'};
constexpr DWORD kVersion = 1;
constexpr size_t kKeyBytes = 32, kNonceBytes = 12, kTagBytes = 16;
constexpr size_t kFixedHeader = 16;  // magic, version, flags, description length
constexpr DWORD kMaxDescriptionBytes = 0x10000;

using Bytes = std::vector<BYTE>;

std::mutex& KeyLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

bool ReadKey(const std::string& path, Bytes& key) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  BYTE buf[kKeyBytes + 1];
  size_t got = 0;
  ssize_t n;
  while (got < sizeof buf && (n = read(fd, buf + got, sizeof buf - got)) > 0) got += size_t(n);
  close(fd);
  if (got != kKeyBytes) return false;
  key.assign(buf, buf + kKeyBytes);
  OPENSSL_cleanse(buf, sizeof buf);
  return true;
}

// Made whole under a private name and linked into place, so that another
// process never reads half a key and two first users agree on one key.
bool MakeKey(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  fchmod(fd, 0600);
  BYTE key[kKeyBytes];
  bool ok = RAND_bytes(key, sizeof key) == 1 && write(fd, key, sizeof key) == ssize_t(sizeof key) && fsync(fd) == 0;
  OPENSSL_cleanse(key, sizeof key);
  close(fd);
  if (ok && link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
  unlink(temp.c_str());
  return ok;
}

// The machine's key; made on first use. A key file of the wrong size is not
// replaced: that would silently lose every secret it protects.
bool MachineKey(Bytes& key) {
  std::lock_guard<std::mutex> g(KeyLock());
  const std::string path = ProtectKeyPath();
  if (ReadKey(path, key)) return true;
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return false;
  return MakeKey(path) && ReadKey(path, key);
}

void PutDword(Bytes& out, DWORD v) {
  for (int i = 0; i < 4; ++i) out.push_back(BYTE(v >> (8 * i)));
}

DWORD GetDword(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

BOOL ProtectFail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

bool ValidBlob(const DATA_BLOB* b) { return b && (b->cbData == 0 || b->pbData); }

// AES-256-GCM over `in`; `aad` and the entropy are authenticated only.
bool Gcm(bool encrypt, const Bytes& key, const BYTE* nonce, const BYTE* aad, size_t aadLength,
         const DATA_BLOB* entropy, const BYTE* in, size_t length, BYTE* out, BYTE* tag) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return false;
  int n = 0;
  bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, int(kNonceBytes), nullptr) == 1 &&
            EVP_CipherInit_ex(ctx, nullptr, nullptr, key.data(), nonce, -1) == 1 &&
            EVP_CipherUpdate(ctx, nullptr, &n, aad, int(aadLength)) == 1;
  if (ok && entropy && entropy->cbData) ok = EVP_CipherUpdate(ctx, nullptr, &n, entropy->pbData, int(entropy->cbData)) == 1;
  // libcrypto takes int lengths; feed large inputs in pieces.
  for (size_t at = 0; ok && at < length;) {
    const int piece = int(std::min<size_t>(length - at, 1u << 30));
    ok = EVP_CipherUpdate(ctx, out + at, &n, in + at, piece) == 1;
    at += size_t(piece);
  }
  if (ok && !encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, int(kTagBytes), tag) == 1;
  if (ok) ok = EVP_CipherFinal_ex(ctx, out + length, &n) == 1;
  if (ok && encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, int(kTagBytes), tag) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

}  // namespace

std::string ProtectKeyPath() { return MachinePath("crypt/protect.key"); }

}  // namespace Stand

using namespace Stand;

extern "C" BOOL CryptProtectData(DATA_BLOB* pDataIn, LPCWSTR szDataDescr, DATA_BLOB* pOptionalEntropy, PVOID,
                                 CRYPTPROTECT_PROMPTSTRUCT*, DWORD dwFlags, DATA_BLOB* pDataOut) {
  if (!ValidBlob(pDataIn) || !pDataOut || (pOptionalEntropy && !ValidBlob(pOptionalEntropy)))
    return ProtectFail(ERROR_INVALID_PARAMETER);
  pDataOut->cbData = 0;
  pDataOut->pbData = nullptr;
  const size_t descriptionBytes = WLen(szDataDescr) * 2;
  if (descriptionBytes > kMaxDescriptionBytes) return ProtectFail(ERROR_INVALID_PARAMETER);
  const size_t overhead = kFixedHeader + descriptionBytes + kNonceBytes + kTagBytes;
  if (pDataIn->cbData > DWORD(0xFFFFFFFFu) - overhead) return ProtectFail(ERROR_INVALID_PARAMETER);
  Bytes key;
  if (!MachineKey(key)) return ProtectFail(NTE_BAD_KEY_STATE);

  Bytes header(kMagic, kMagic + 4);
  PutDword(header, kVersion);
  PutDword(header, dwFlags);
  PutDword(header, DWORD(descriptionBytes));
  for (size_t i = 0; i < descriptionBytes / 2; ++i) {
    header.push_back(BYTE(szDataDescr[i]));
    header.push_back(BYTE(szDataDescr[i] >> 8));
  }
  BYTE nonce[kNonceBytes];
  if (RAND_bytes(nonce, sizeof nonce) != 1) return ProtectFail(NTE_FAIL);
  header.insert(header.end(), nonce, nonce + sizeof nonce);

  const size_t total = header.size() + pDataIn->cbData + kTagBytes;
  BYTE* out = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, total));
  if (!out) return ProtectFail(ERROR_NOT_ENOUGH_MEMORY);
  std::memcpy(out, header.data(), header.size());
  BYTE* cipher = out + header.size();
  const bool ok = Gcm(true, key, nonce, header.data(), header.size() - kNonceBytes, pOptionalEntropy,
                      pDataIn->pbData, pDataIn->cbData, cipher, cipher + pDataIn->cbData);
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok) {
    LocalFree(out);
    return ProtectFail(NTE_FAIL);
  }
  pDataOut->cbData = DWORD(total);
  pDataOut->pbData = out;
  return TRUE;
}

extern "C" BOOL CryptUnprotectData(DATA_BLOB* pDataIn, LPWSTR* ppszDataDescr, DATA_BLOB* pOptionalEntropy, PVOID,
                                   CRYPTPROTECT_PROMPTSTRUCT*, DWORD dwFlags, DATA_BLOB* pDataOut) {
  if (!ValidBlob(pDataIn) || !pDataOut || (pOptionalEntropy && !ValidBlob(pOptionalEntropy)))
    return ProtectFail(ERROR_INVALID_PARAMETER);
  pDataOut->cbData = 0;
  pDataOut->pbData = nullptr;
  if (ppszDataDescr) *ppszDataDescr = nullptr;
  const BYTE* in = pDataIn->pbData;
  const size_t size = pDataIn->cbData;
  if (size < kFixedHeader + kNonceBytes + kTagBytes || std::memcmp(in, kMagic, 4) != 0 ||
      GetDword(in + 4) != kVersion)
    return ProtectFail(ERROR_INVALID_DATA);
  const DWORD descriptionBytes = GetDword(in + 12);
  if (descriptionBytes % 2 != 0 || descriptionBytes > size - (kFixedHeader + kNonceBytes + kTagBytes))
    return ProtectFail(ERROR_INVALID_DATA);
  const size_t headerBytes = kFixedHeader + descriptionBytes;
  const BYTE* nonce = in + headerBytes;
  const BYTE* cipher = nonce + kNonceBytes;
  const size_t length = size - headerBytes - kNonceBytes - kTagBytes;
  BYTE tag[kTagBytes];
  std::memcpy(tag, cipher + length, kTagBytes);

  Bytes key;
  if (!MachineKey(key)) return ProtectFail(NTE_BAD_KEY_STATE);
  BYTE* out = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, length ? length : 1));
  if (!out) return ProtectFail(ERROR_NOT_ENOUGH_MEMORY);
  const bool ok = Gcm(false, key, nonce, in, headerBytes, pOptionalEntropy, cipher, length, out, tag);
  OPENSSL_cleanse(key.data(), key.size());
  // Another machine's key, other entropy and a changed blob all end here;
  // nothing of the unchecked plain text leaves.
  if (!ok) {
    OPENSSL_cleanse(out, length);
    LocalFree(out);
    return ProtectFail(NTE_BAD_DATA);
  }
  if (ppszDataDescr) {
    LPWSTR d = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, descriptionBytes + 2));
    if (!d) {
      OPENSSL_cleanse(out, length);
      LocalFree(out);
      return ProtectFail(ERROR_NOT_ENOUGH_MEMORY);
    }
    for (DWORD i = 0; i < descriptionBytes / 2; ++i)
      d[i] = char16_t(in[kFixedHeader + 2 * i] | in[kFixedHeader + 2 * i + 1] << 8);
    d[descriptionBytes / 2] = 0;
    *ppszDataDescr = d;
  }
  (void)dwFlags;  // CRYPTPROTECT_VERIFY_PROTECTION and the UI flags change nothing here
  pDataOut->cbData = DWORD(length);
  pDataOut->pbData = out;
  return TRUE;
}
