// The cryptography of SNMPv3 user security, over the operating system's
// CryptoAPI. C linkage: the patched Net-SNMP calls these. Hash algorithms
// are CryptoAPI identifiers (CALG_MD5 0x8003, CALG_SHA1 0x8004). The back end
// does not lock: its callers (Net-SNMP's crypto entry points) hold
// crypto_lock() for their whole run.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// 1 on success, 0 on failure.
int crypto_random(unsigned char* buffer, size_t length);
int crypto_hash(unsigned int alg, const unsigned char* data, size_t length, unsigned char* digest,
                size_t* digest_length);
int crypto_hmac(unsigned int alg, const unsigned char* key, size_t key_length, const unsigned char* message,
                size_t message_length, unsigned char* mac, size_t* mac_length);
int crypto_password_to_key(unsigned int alg, size_t total_length, const unsigned char* phrase,
                           size_t phrase_length, unsigned char* key, size_t* key_length);

// Output length, or -1. Key and vector are 8 bytes for DES, 16 for AES.
int crypto_des_encrypt(const unsigned char* input, unsigned char* output, size_t length, const unsigned char* key,
                       const unsigned char* iv);
int crypto_des_decrypt(const unsigned char* input, unsigned char* output, size_t length, const unsigned char* key,
                       const unsigned char* iv);
int crypto_aes_encrypt(const unsigned char* input, unsigned char* output, size_t length, const unsigned char* key,
                       const unsigned char* iv);
int crypto_aes_decrypt(const unsigned char* input, unsigned char* output, size_t length, const unsigned char* key,
                       const unsigned char* iv);

// The one process-wide lock of the crypto entry points.
void crypto_lock(void);
void crypto_unlock(void);

#ifdef __cplusplus
}

namespace Qvpf {
// Drops the shared contexts (their handles die with a reset of the stand-in).
void crypto_forget_contexts();
}  // namespace Qvpf
#endif
