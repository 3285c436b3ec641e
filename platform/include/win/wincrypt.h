// CryptoAPI of the stand-in (advapi32): providers, hashes, session keys and
// random bytes and data protection over OpenSSL's libcrypto. Windows names, values and layouts.
#pragma once

#include "win/types.h"

// Lets callers acquire a provider handle, create hashes and keys from it, feed data through them
// and read results back, while a separate pair of calls protects whole blobs without a provider.
// The three handle types are the same pointer-sized integer, so the compiler will not object when
// a hash is passed where a key belongs. Each kind has its own release call, and key blobs cross
// the interface as raw bytes behind a fixed header.
typedef ULONG_PTR HCRYPTPROV;
typedef ULONG_PTR HCRYPTKEY;
typedef ULONG_PTR HCRYPTHASH;
typedef unsigned int ALG_ID;

// Provider types.
#define PROV_RSA_FULL 1
#define PROV_RSA_SCHANNEL 12
#define PROV_DH_SCHANNEL 18
#define PROV_RSA_AES 24

#define MS_DEF_PROV_A "Microsoft Base Cryptographic Provider v1.0"
#define MS_ENHANCED_PROV_A "Microsoft Enhanced Cryptographic Provider v1.0"
#define MS_DEF_RSA_SCHANNEL_PROV_A "Microsoft RSA SChannel Cryptographic Provider"
#define MS_DEF_DH_SCHANNEL_PROV_A "Microsoft DH SChannel Cryptographic Provider"
#define MS_ENH_RSA_AES_PROV_A "Microsoft Enhanced RSA and AES Cryptographic Provider"

// CryptAcquireContext flags.
#define CRYPT_VERIFYCONTEXT 0xF0000000u
#define CRYPT_NEWKEYSET 0x00000008u
#define CRYPT_DELETEKEYSET 0x00000010u
#define CRYPT_MACHINE_KEYSET 0x00000020u
#define CRYPT_SILENT 0x00000040u

// Algorithm identifiers.
#define CALG_MD5 0x00008003u
#define CALG_SHA1 0x00008004u
// The same value as CALG_SHA1, so a switch cannot have a case for both names.
#define CALG_SHA 0x00008004u
// An identifier packs a class in bits 13-15, a type in bits 9-12 and a number below them: 0x6601
// is class 3, type 3, number 1, and AES-128 differs from it only in the number, 14.
#define CALG_DES 0x00006601u
#define CALG_AES_128 0x0000660Eu
#define CALG_RSA_KEYX 0x0000A400u

// Key specs and key flags.
#define AT_KEYEXCHANGE 1
#define AT_SIGNATURE 2
#define CRYPT_EXPORTABLE 0x00000001u

// Key parameters and cipher modes.
#define KP_IV 1
#define KP_MODE 4
#define KP_ALGID 7
#define KP_BLOCKLEN 8
#define KP_KEYLEN 9
#define CRYPT_MODE_CBC 1
#define CRYPT_MODE_ECB 2

// Hash parameters.
#define HP_ALGID 0x0001
#define HP_HASHVAL 0x0002
#define HP_HASHSIZE 0x0004

// Key blobs.
#define SIMPLEBLOB 0x1
// Holds the key bytes unencrypted, whereas a SIMPLEBLOB holds a session key encrypted under
// another key.
#define PLAINTEXTKEYBLOB 0x8
#define CUR_BLOB_VERSION 2

// Errors (HRESULTs, reported through GetLastError).
#define NTE_BAD_DATA ((DWORD)0x80090005L)
#define NTE_BAD_HASH ((DWORD)0x80090002L)
#define NTE_BAD_KEY ((DWORD)0x80090003L)
#define NTE_BAD_LEN ((DWORD)0x80090004L)
#define NTE_BAD_ALGID ((DWORD)0x80090008L)
#define NTE_BAD_FLAGS ((DWORD)0x80090009L)
#define NTE_BAD_TYPE ((DWORD)0x8009000AL)
#define NTE_BAD_KEY_STATE ((DWORD)0x8009000BL)
#define NTE_NO_KEY ((DWORD)0x8009000DL)
#define NTE_EXISTS ((DWORD)0x8009000FL)
#define NTE_BAD_KEYSET ((DWORD)0x80090016L)
#define NTE_PROV_TYPE_NOT_DEF ((DWORD)0x80090017L)
#define NTE_PROV_TYPE_NO_MATCH ((DWORD)0x8009001BL)
#define NTE_KEYSET_NOT_DEF ((DWORD)0x80090019L)
#define NTE_BAD_UID ((DWORD)0x80090001L)
#define NTE_BAD_VER ((DWORD)0x80090007L)
#define NTE_BAD_HASH_STATE ((DWORD)0x8009000CL)
#define NTE_BAD_PUBLIC_KEY ((DWORD)0x80090015L)
#define NTE_FAIL ((DWORD)0x80090020L)

// Leads every key blob. With no padding, a plaintext DES header is the little-endian bytes 08 02
// 00 00 01 66 00 00.
typedef struct _PUBLICKEYSTRUC {
  BYTE bType;
  BYTE bVersion;
  WORD reserved;
  ALG_ID aiKeyAlg;
} BLOBHEADER, PUBLICKEYSTRUC;
static_assert(sizeof(BLOBHEADER) == 8, "BLOBHEADER layout");

// Data protection (crypt32).
typedef struct _CRYPTOAPI_BLOB {
  DWORD cbData;
  BYTE* pbData;
} DATA_BLOB, *PDATA_BLOB, CRYPT_INTEGER_BLOB, CRYPT_DATA_BLOB;
// A 64-bit build pads four bytes after cbData to align the pointer: 4 + 4 + 8 = 16.
static_assert(sizeof(DATA_BLOB) == (sizeof(void*) == 8 ? 16 : 8), "DATA_BLOB layout");

typedef struct _CRYPTPROTECT_PROMPTSTRUCT {
  DWORD cbSize;
  DWORD dwPromptFlags;
  HWND hwndApp;
  LPCWSTR szPrompt;
} CRYPTPROTECT_PROMPTSTRUCT, *PCRYPTPROTECT_PROMPTSTRUCT;
static_assert(sizeof(CRYPTPROTECT_PROMPTSTRUCT) == (sizeof(void*) == 8 ? 24 : 16), "PROMPTSTRUCT layout");

#define CRYPTPROTECT_UI_FORBIDDEN 0x1
#define CRYPTPROTECT_LOCAL_MACHINE 0x4
#define CRYPTPROTECT_CRED_SYNC 0x8
#define CRYPTPROTECT_AUDIT 0x10
#define CRYPTPROTECT_NO_RECOVERY 0x20
#define CRYPTPROTECT_VERIFY_PROTECTION 0x40

extern "C" {
// Entropy given here must be given again to CryptUnprotectData, or the data cannot be recovered.
BOOL CryptProtectData(DATA_BLOB* pDataIn, LPCWSTR szDataDescr, DATA_BLOB* pOptionalEntropy, PVOID pvReserved,
                      CRYPTPROTECT_PROMPTSTRUCT* pPromptStruct, DWORD dwFlags, DATA_BLOB* pDataOut);
// The output (and the description, when asked) is freed with LocalFree.
BOOL CryptUnprotectData(DATA_BLOB* pDataIn, LPWSTR* ppszDataDescr, DATA_BLOB* pOptionalEntropy, PVOID pvReserved,
                        CRYPTPROTECT_PROMPTSTRUCT* pPromptStruct, DWORD dwFlags, DATA_BLOB* pDataOut);

BOOL CryptAcquireContextA(HCRYPTPROV* phProv, LPCSTR szContainer, LPCSTR szProvider, DWORD dwProvType,
                          DWORD dwFlags);
BOOL CryptAcquireContextW(HCRYPTPROV* phProv, LPCWSTR szContainer, LPCWSTR szProvider, DWORD dwProvType,
                          DWORD dwFlags);
BOOL CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags);
BOOL CryptGenRandom(HCRYPTPROV hProv, DWORD dwLen, BYTE* pbBuffer);

BOOL CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags, HCRYPTHASH* phHash);
BOOL CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen, DWORD dwFlags);
// *pdwDataLen is the buffer's capacity on entry and the byte count on return: 16 for an MD5 value,
// 20 for SHA-1. Reading HP_HASHVAL finishes the hash, so no more data can be added afterwards.
BOOL CryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen, DWORD dwFlags);
BOOL CryptSetHashParam(HCRYPTHASH hHash, DWORD dwParam, const BYTE* pbData, DWORD dwFlags);
BOOL CryptDestroyHash(HCRYPTHASH hHash);

BOOL CryptGenKey(HCRYPTPROV hProv, ALG_ID Algid, DWORD dwFlags, HCRYPTKEY* phKey);
BOOL CryptGetUserKey(HCRYPTPROV hProv, DWORD dwKeySpec, HCRYPTKEY* phUserKey);
BOOL CryptImportKey(HCRYPTPROV hProv, const BYTE* pbData, DWORD dwDataLen, HCRYPTKEY hPubKey, DWORD dwFlags,
                    HCRYPTKEY* phKey);
// No length is passed, so dwParam alone implies how much is read from pbData: a DWORD for KP_MODE,
// one cipher block for KP_IV (8 bytes for DES, 16 for AES).
BOOL CryptSetKeyParam(HCRYPTKEY hKey, DWORD dwParam, const BYTE* pbData, DWORD dwFlags);
BOOL CryptGetKeyParam(HCRYPTKEY hKey, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen, DWORD dwFlags);
// Works in place: *pdwDataLen goes in as the plaintext length and comes back as the ciphertext
// length, while dwBufLen is the room available. The final block is padded, so 16 bytes under DES
// in CBC mode need a 24-byte buffer.
BOOL CryptEncrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData, DWORD* pdwDataLen,
                  DWORD dwBufLen);
// Needs no buffer size because the plaintext is never longer than the ciphertext it replaces.
BOOL CryptDecrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData, DWORD* pdwDataLen);
BOOL CryptDestroyKey(HCRYPTKEY hKey);
}
