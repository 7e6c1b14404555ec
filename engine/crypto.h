// Encryption of tables and memos (libsodium).
//
// A table's key is derived from the password with Argon2id and a random salt;
// salt and limits are kept in the table header together with a verifier (a
// keyed hash of a constant under the key), so a wrong password is refused
// before any record is read. The password itself is never stored.
//
// Records and memo blobs are sealed with XChaCha20-Poly1305. Every seal draws
// a fresh random 24-byte nonce, so rewriting a record never reuses one. The
// record number (or a memo's place) is bound in as additional data: a
// sealed record copied to another slot no longer opens. A record binds its
// deletion flag too (6 bytes: 'R', the number, the flag); a memo its block,
// its record and its field (11 bytes: 'M', block, record, field), or in
// files written before, its block alone (5 bytes: 'B', block).
//
// Layout helpers for the table header:
//   key info  = salt (16) | opslimit (8, LE) | memlimit (8, LE) | verifier (32)   = kKeyInfoBytes
//   record    = ciphertext (same length as the field bytes) | nonce (24) | tag (16)
//   blob      = nonce (24) | tag (16) | ciphertext                               = plain + kSealOverhead
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine::crypto {

constexpr size_t kSaltBytes = 16;
constexpr size_t kKeyBytes = 32;
constexpr size_t kVerifierBytes = 32;
constexpr size_t kNonceBytes = 24;
constexpr size_t kTagBytes = 16;
constexpr size_t kSealOverhead = kNonceBytes + kTagBytes;  // per record and per blob
constexpr size_t kKeyInfoBytes = kSaltBytes + 8 + 8 + kVerifierBytes;

// Limits used by the program; tests pass the minimum (minOpsLimit/minMemLimit).
constexpr uint64_t kDefaultOpsLimit = 3;
constexpr uint64_t kDefaultMemLimit = 64ull * 1024 * 1024;
uint64_t minOpsLimit();
uint64_t minMemLimit();

// Limits used by newKdfParams() when none are given. Tests lower them to the
// minimum so that they stay fast; the program never changes them.
void setDefaultLimits(uint64_t opslimit, uint64_t memlimit);

struct KdfParams {
    std::array<uint8_t, kSaltBytes> salt{};
    uint64_t opslimit = kDefaultOpsLimit;
    uint64_t memlimit = kDefaultMemLimit;
};

// Wiped when destroyed.
struct Key {
    std::array<uint8_t, kKeyBytes> bytes{};
    Key() = default;
    Key(const Key &) = default;
    Key &operator=(const Key &) = default;
    ~Key();
};

using Verifier = std::array<uint8_t, kVerifierBytes>;

// Fresh random salt with the current default limits.
KdfParams newKdfParams();
KdfParams newKdfParams(uint64_t opslimit, uint64_t memlimit);

// False when the limits are out of libsodium's range or memory runs out.
bool deriveKey(std::string_view password, const KdfParams &params, Key &key);
Verifier makeVerifier(const Key &key);
bool verify(const Key &key, const Verifier &stored);  // constant-time comparison
// The same with context bound in: the verifier holds only for these bytes
// (a table binds its encryption flag and key-derivation parameters, so that
// a header changed in either refuses the password).
Verifier makeVerifier(const Key &key, std::string_view context);
bool verify(const Key &key, const Verifier &stored, std::string_view context);

// Key info in the table header (kKeyInfoBytes). readKeyInfo is false when the
// limits stored there are not ones we would ever use (damaged header).
void writeKeyInfo(const KdfParams &params, const Verifier &verifier, uint8_t *out);
bool readKeyInfo(const uint8_t *in, size_t length, KdfParams &params, Verifier &verifier);

// Seals length bytes in place; writes a fresh nonce and the tag. The
// record's deletion flag (kept in plain text) is bound in as well.
void sealRecord(const Key &key, uint32_t recno, uint8_t flag, uint8_t *bytes, size_t length,
                uint8_t *nonce /*kNonceBytes*/, uint8_t *tag /*kTagBytes*/);
// Opens in place; false (bytes unchanged) when the record or its flag was
// altered, the record moved or the key is wrong.
bool openRecord(const Key &key, uint32_t recno, uint8_t flag, uint8_t *bytes, size_t length,
                const uint8_t *nonce, const uint8_t *tag);

// Sealing with additional data chosen by the caller (index pages). The caller
// makes it distinct from the record and blob forms ('R' or 'B' first).
// openWith leaves bytes unchanged on failure.
void sealWith(const Key &key, std::string_view ad, uint8_t *bytes, size_t length, uint8_t *nonce, uint8_t *tag);
bool openWith(const Key &key, std::string_view ad, uint8_t *bytes, size_t length, const uint8_t *nonce,
              const uint8_t *tag);

void randomBytes(uint8_t *out, size_t length);

// Blobs carry nonce and tag at their front.
std::string sealBlob(const Key &key, uint32_t blockno, std::string_view plain);
bool openBlob(const Key &key, uint32_t blockno, std::string_view sealed, std::string &plain);

// A memo's seal binds its place: its block, the record that points at it
// and the memo field (1-based), so that a memo read through any other
// record, field or block fails, rather than show another record's memo.
// Memos sealed before (sealBlob: the block alone) still open through
// openMemo, which tries the full binding first; one sealed with the full
// binding never opens in the older form (other additional data).
std::string sealMemo(const Key &key, uint32_t block, uint32_t recno, uint32_t field, std::string_view plain);
bool openMemo(const Key &key, uint32_t block, uint32_t recno, uint32_t field, std::string_view sealed,
              std::string &plain);

}  // namespace engine::crypto
