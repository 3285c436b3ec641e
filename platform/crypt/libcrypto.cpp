// libcrypto is mapped on the first call that needs it, not with this area:
// it is by far the costliest library to map and relocate, and most processes
// that link the area (every one that links the socket or module areas) never
// make a key, a hash or protected data. The entry points below stand for
// libcrypto's own within this library only (hidden) and forward to it.
#include "libcrypto.h"

#include <dlfcn.h>
#include <inttypes.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>

#pragma GCC visibility push(hidden)
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/aes.h>
#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace Stand {

namespace {

void* Library() {
  // Never closed: keys and contexts made from it live as long as their
  // handles, and the area itself stays loaded.
  static void* const library = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
  return library;
}

template <class F>
F* Entry(const char* name) {
  void* library = Library();
  return library ? reinterpret_cast<F*>(dlsym(library, name)) : nullptr;
}

}  // namespace

bool LibcryptoAvailable() {
  // Every entry a provider's keys and hashes reach, so that one acquired
  // never meets a missing one.
  static const bool available = Library() && dlsym(Library(), "AES_encrypt") && dlsym(Library(), "DES_ecb_encrypt") &&
                                dlsym(Library(), "EVP_DigestFinal_ex") && dlsym(Library(), "RAND_bytes");
  return available;
}

}  // namespace Stand

// `failed` is what the call returns when libcrypto or the entry is missing:
// the failure each caller already handles.
#define QV_FORWARD(ret, name, params, args, failed)                              \
  extern "C" ret name params {                                                 \
    static auto* const entry = Stand::Entry<decltype(name)>(#name);           \
    if (!entry) return failed;                                                 \
    return entry args;                                                         \
  }

QV_FORWARD(int, RAND_bytes, (unsigned char* buf, int num), (buf, num), 0)
QV_FORWARD(EVP_MD*, EVP_MD_fetch, (OSSL_LIB_CTX* ctx, const char* algorithm, const char* properties),
           (ctx, algorithm, properties), nullptr)
QV_FORWARD(int, EVP_MD_get_size, (const EVP_MD* md), (md), -1)
QV_FORWARD(EVP_MD_CTX*, EVP_MD_CTX_new, (void), (), nullptr)
QV_FORWARD(void, EVP_MD_CTX_free, (EVP_MD_CTX* ctx), (ctx), void())
QV_FORWARD(int, EVP_DigestInit_ex, (EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl), (ctx, type, impl), 0)
QV_FORWARD(int, EVP_DigestUpdate, (EVP_MD_CTX* ctx, const void* d, size_t cnt), (ctx, d, cnt), 0)
QV_FORWARD(int, EVP_DigestFinal_ex, (EVP_MD_CTX* ctx, unsigned char* md, unsigned int* s), (ctx, md, s), 0)
QV_FORWARD(const EVP_CIPHER*, EVP_aes_256_gcm, (void), (), nullptr)
QV_FORWARD(EVP_CIPHER_CTX*, EVP_CIPHER_CTX_new, (void), (), nullptr)
QV_FORWARD(void, EVP_CIPHER_CTX_free, (EVP_CIPHER_CTX* c), (c), void())
QV_FORWARD(int, EVP_CIPHER_CTX_ctrl, (EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr), (ctx, type, arg, ptr), 0)
QV_FORWARD(int, EVP_CipherInit_ex,
           (EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key,
            const unsigned char* iv, int enc),
           (ctx, cipher, impl, key, iv, enc), 0)
QV_FORWARD(int, EVP_CipherUpdate, (EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl),
           (ctx, out, outl, in, inl), 0)
QV_FORWARD(int, EVP_CipherFinal_ex, (EVP_CIPHER_CTX* ctx, unsigned char* outm, int* outl), (ctx, outm, outl), 0)
QV_FORWARD(const EVP_CIPHER*, EVP_aes_128_ecb, (void), (), nullptr)
QV_FORWARD(int, EVP_CIPHER_CTX_set_padding, (EVP_CIPHER_CTX* c, int pad), (c, pad), 0)
// Reached only through keys of an acquired provider, which requires
// LibcryptoAvailable().
QV_FORWARD(int, AES_set_encrypt_key, (const unsigned char* userKey, const int bits, AES_KEY* key), (userKey, bits, key), -1)
QV_FORWARD(int, AES_set_decrypt_key, (const unsigned char* userKey, const int bits, AES_KEY* key), (userKey, bits, key), -1)
QV_FORWARD(void, AES_encrypt, (const unsigned char* in, unsigned char* out, const AES_KEY* key), (in, out, key), void())
QV_FORWARD(void, AES_decrypt, (const unsigned char* in, unsigned char* out, const AES_KEY* key), (in, out, key), void())
QV_FORWARD(void, DES_set_key_unchecked, (const_DES_cblock* key, DES_key_schedule* schedule), (key, schedule), void())
QV_FORWARD(void, DES_ecb_encrypt, (const_DES_cblock* input, DES_cblock* output, DES_key_schedule* ks, int enc),
           (input, output, ks, enc), void())

// Wiping needs no library.
extern "C" void OPENSSL_cleanse(void* ptr, size_t len) { explicit_bzero(ptr, len); }

#pragma GCC visibility pop
