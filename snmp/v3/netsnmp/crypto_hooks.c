/* Net-SNMP's user-security cryptography over netprobe's CryptoAPI back end.
 * Each entry point holds the back end's one lock for its whole run. */
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/keytools.h>
#include <net-snmp/library/scapi.h>
#include <net-snmp/library/transform_oids.h>

#include <string.h>

#include "netprobe_crypto_hooks.h"
#include "v3/crypto.h"

/* Same values as CALG_MD5 and CALG_SHA1, written out because this file does not include the
   CryptoAPI header. */
#define NP_CALG_MD5 0x8003u
#define NP_CALG_SHA1 0x8004u

/* All four identifiers have ten parts and differ only in the last two. same_oid() relies on that
   length, so a protocol with a longer or shorter identifier needs a change there as well. */
static const oid k_auth_md5[] = {1, 3, 6, 1, 6, 3, 10, 1, 1, 2};
static const oid k_auth_sha1[] = {1, 3, 6, 1, 6, 3, 10, 1, 1, 3};
static const oid k_priv_des[] = {1, 3, 6, 1, 6, 3, 10, 1, 2, 2};
static const oid k_priv_aes[] = {1, 3, 6, 1, 6, 3, 10, 1, 2, 4};

/* `b` must have ten parts. The length is tested before memcmp, so a shorter `a` is never read past
   its end, and a null `a` matches nothing. */
static int same_oid(const oid* a, size_t alen, const oid* b) {
  return a && alen == 10 && memcmp(a, b, 10 * sizeof(oid)) == 0;
}

/* 0 for anything but the two protocols carried. */
static unsigned int hash_alg(const oid* type, size_t len) {
  if (same_oid(type, len, k_auth_md5)) return NP_CALG_MD5;
  if (same_oid(type, len, k_auth_sha1)) return NP_CALG_SHA1;
  return 0;
}

/* Must agree with the back end's own digest sizes, since the checks of the caller's room rest on
   it. The callers reject algorithm 0 first, as a size of 0 would let any room pass. */
static size_t digest_length(unsigned int alg) { return alg == NP_CALG_MD5 ? 16 : alg == NP_CALG_SHA1 ? 20 : 0; }

int netprobe_sc_random(u_char* buf, size_t* buflen) {
  int ok;
  if (!buf || !buflen) return SNMPERR_GENERR;
  /* Arguments are checked before the lock is taken, and there is no return between lock and
     unlock, so no path leaves it held. The other entry points follow the same order. */
  crypto_lock();
  ok = crypto_random(buf, *buflen);
  crypto_unlock();
  return ok ? SNMPERR_SUCCESS : SNMPERR_SC_GENERAL_FAILURE;
}

int netprobe_sc_hash_type(int auth_type, const u_char* buf, size_t buf_len, u_char* MAC, size_t* MAC_len) {
  unsigned int alg = auth_type == NETSNMP_USMAUTH_HMACMD5 ? NP_CALG_MD5
                     : auth_type == NETSNMP_USMAUTH_HMACSHA1 ? NP_CALG_SHA1
                                                             : 0;
  int ok;
  if (!alg) return SNMPERR_SC_NOT_CONFIGURED;
  /* *MAC_len is the room on entry and the digest size on success. A null `buf` is refused even
     with length 0, which the back end itself would accept. */
  if (!buf || !MAC || !MAC_len || *MAC_len < digest_length(alg)) return SNMPERR_GENERR;
  crypto_lock();
  ok = crypto_hash(alg, buf, buf_len, MAC, MAC_len);
  crypto_unlock();
  return ok ? SNMPERR_SUCCESS : SNMPERR_SC_GENERAL_FAILURE;
}

/* The MAC into room for 512 bytes; the caller gets its first *maclen bytes
 * (at most the digest). */
static int keyed_hash(unsigned int alg, const u_char* key, u_int keylen, const u_char* message, u_int msglen,
                      u_char* full, size_t* full_len) {
  int ok;
  *full_len = 512;
  crypto_lock();
  ok = crypto_hmac(alg, key, keylen, message, msglen, full, full_len);
  crypto_unlock();
  return ok;
}

int netprobe_sc_generate_keyed_hash(const oid* authtypeOID, size_t authtypeOIDlen, const u_char* key, u_int keylen,
                                    const u_char* message, u_int msglen, u_char* MAC, size_t* maclen) {
  unsigned int alg = hash_alg(authtypeOID, authtypeOIDlen);
  u_char full[512];
  size_t full_len, n;
  if (!alg || !key || !message || !MAC || !maclen || *maclen == 0) return SNMPERR_GENERR;
  if (!keyed_hash(alg, key, keylen, message, msglen, full, &full_len)) return SNMPERR_GENERR;
  /* A caller asking for 12 bytes gets the first 12 of the MAC; one offering 32 for MD5 gets 16,
     and *maclen tells it so. */
  n = *maclen < full_len ? *maclen : full_len;
  memcpy(MAC, full, n);
  *maclen = n;
  return SNMPERR_SUCCESS;
}

int netprobe_sc_check_keyed_hash(const oid* authtypeOID, size_t authtypeOIDlen, const u_char* key, u_int keylen,
                                 const u_char* message, u_int msglen, const u_char* MAC, u_int maclen) {
  unsigned int alg = hash_alg(authtypeOID, authtypeOIDlen);
  u_char full[512];
  size_t full_len;
  /* A length of 0 would compare nothing and accept any message, and one above the digest size
     would compare bytes of `full` that the MAC never filled. */
  if (!alg || !key || !message || !MAC || maclen == 0 || maclen > digest_length(alg)) return SNMPERR_GENERR;
  if (!keyed_hash(alg, key, keylen, message, msglen, full, &full_len)) return SNMPERR_GENERR;
  return memcmp(full, MAC, maclen) == 0 ? SNMPERR_SUCCESS : SNMPERR_SC_GENERAL_FAILURE;
}

int netprobe_sc_encrypt(const oid* privtype, size_t privtypelen, u_char* key, u_int keylen, u_char* iv, u_int ivlen,
                        const u_char* plaintext, u_int ptlen, u_char* ciphertext, size_t* ctlen) {
  int des = same_oid(privtype, privtypelen, k_priv_des), aes = same_oid(privtype, privtypelen, k_priv_aes);
  /* DES output is rounded up to whole blocks, so 13 bytes need room for 16 and 16 need just 16.
     AES output is as long as its input. */
  size_t need = des ? (ptlen + 7u) / 8u * 8u : ptlen;
  int n;
  if (!des && !aes) return SNMPERR_GENERR;
  /* A longer key or vector is accepted, but the back end uses only the first 8 bytes for DES and
     the first 16 for AES. */
  if (!key || !iv || !plaintext || !ciphertext || !ctlen || keylen < (des ? 8u : 16u) || ivlen < (des ? 8u : 16u) ||
      *ctlen < need)
    return SNMPERR_GENERR;
  crypto_lock();
  n = des ? crypto_des_encrypt(plaintext, ciphertext, ptlen, key, iv)
          : crypto_aes_encrypt(plaintext, ciphertext, ptlen, key, iv);
  crypto_unlock();
  /* The back end reports failure as -1, so the sign is tested before the count becomes a size_t.
     On failure *ctlen keeps the caller's value. */
  if (n < 0) return SNMPERR_SC_GENERAL_FAILURE;
  *ctlen = (size_t)n;
  return SNMPERR_SUCCESS;
}

int netprobe_sc_decrypt(const oid* privtype, size_t privtypelen, u_char* key, u_int keylen, u_char* iv, u_int ivlen,
                        u_char* ciphertext, u_int ctlen, u_char* plaintext, size_t* ptlen) {
  int des = same_oid(privtype, privtypelen, k_priv_des), aes = same_oid(privtype, privtypelen, k_priv_aes);
  int n;
  if (!des && !aes) return SNMPERR_GENERR;
  /* Room for `ctlen` bytes is enough for both ciphers: AES writes exactly that many, and DES drops
     a ragged tail, so 13 bytes in give 8 out. */
  if (!key || !iv || !ciphertext || !plaintext || !ptlen || keylen < (des ? 8u : 16u) || ivlen < (des ? 8u : 16u) ||
      *ptlen < ctlen)
    return SNMPERR_GENERR;
  crypto_lock();
  n = des ? crypto_des_decrypt(ciphertext, plaintext, ctlen, key, iv)
          : crypto_aes_decrypt(ciphertext, plaintext, ctlen, key, iv);
  crypto_unlock();
  /* For DES the count that follows includes the padding, which is not removed: a text of 13 bytes
     comes back as 16. */
  if (n < 0) return SNMPERR_SC_GENERAL_FAILURE;
  *ptlen = (size_t)n;
  return SNMPERR_SUCCESS;
}

int netprobe_generate_Ku(const oid* hashtype, u_int hashtype_len, const u_char* P, size_t pplen, u_char* Ku,
                         size_t* kulen) {
  unsigned int alg = hash_alg(hashtype, hashtype_len);
  int ok;
  if (!alg || !P || !Ku || !kulen || *kulen < digest_length(alg)) return SNMPERR_GENERR;
  /* Tested after the pointers and the room, so only a call that is otherwise valid sets the detail
     message. It also keeps a short phrase from reaching the back end. */
  if (pplen < USM_LENGTH_P_MIN) {
    snmp_set_detail("The supplied password length is too short.");
    return SNMPERR_GENERR;
  }
  crypto_lock();
  /* The phrase is repeated until USM_LENGTH_EXPANDED_PASSPHRASE bytes are hashed. *kulen goes in
     as the room and comes back as 16 for MD5 or 20 for SHA-1. */
  ok = crypto_password_to_key(alg, USM_LENGTH_EXPANDED_PASSPHRASE, P, pplen, Ku, kulen);
  crypto_unlock();
  return ok ? SNMPERR_SUCCESS : SNMPERR_GENERR;
}
