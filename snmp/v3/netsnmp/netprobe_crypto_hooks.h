/* The user-security cryptography entry points of the compiled-in Net-SNMP,
 * as netprobe provides them (over the CryptoAPI back end). Included by the
 * patched scapi.c and keytools.c after Net-SNMP's own headers. */
#ifndef NETPROBE_CRYPTO_HOOKS_H
#define NETPROBE_CRYPTO_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

int netprobe_sc_random(u_char* buf, size_t* buflen);
int netprobe_sc_generate_keyed_hash(const oid* authtypeOID, size_t authtypeOIDlen, const u_char* key, u_int keylen,
                                    const u_char* message, u_int msglen, u_char* MAC, size_t* maclen);
int netprobe_sc_hash_type(int auth_type, const u_char* buf, size_t buf_len, u_char* MAC, size_t* MAC_len);
int netprobe_sc_check_keyed_hash(const oid* authtypeOID, size_t authtypeOIDlen, const u_char* key, u_int keylen,
                                 const u_char* message, u_int msglen, const u_char* MAC, u_int maclen);
int netprobe_sc_encrypt(const oid* privtype, size_t privtypelen, u_char* key, u_int keylen, u_char* iv, u_int ivlen,
                        const u_char* plaintext, u_int ptlen, u_char* ciphertext, size_t* ctlen);
int netprobe_sc_decrypt(const oid* privtype, size_t privtypelen, u_char* key, u_int keylen, u_char* iv, u_int ivlen,
                        u_char* ciphertext, u_int ctlen, u_char* plaintext, size_t* ptlen);
int netprobe_generate_Ku(const oid* hashtype, u_int hashtype_len, const u_char* P, size_t pplen, u_char* Ku,
                         size_t* kulen);

#ifdef __cplusplus
}
#endif

#endif
