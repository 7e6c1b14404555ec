// Encryption of tables and memos with libsodium: Argon2id keys, a verifier,
// XChaCha20-Poly1305 for records and memo blobs.
#include "engine/crypto.h"

#include <sodium.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace engine::crypto {

namespace {

// Constant hashed under the key to make the verifier.
constexpr char kVerifierText[] = "ordalin table key verifier v1";

// Domain bytes keep a sealed record from opening as a blob and the reverse.
constexpr uint8_t kRecordDomain = 'R';
constexpr uint8_t kBlobDomain = 'B';
constexpr uint8_t kMemoDomain = 'M';

// Read only when new parameters are made; deriveKey takes its limits from the KdfParams it is
// given, so a change here leaves existing keys derivable.
std::atomic<uint64_t> g_opslimit{kDefaultOpsLimit};
std::atomic<uint64_t> g_memlimit{kDefaultMemLimit};

void ensureInit()
{
    // A function-local static is initialised once, even with several threads; a failed result is
    // kept, so each later call throws as well.
    static const int rc = sodium_init();
    if (rc < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

// Writes the number lowest byte first whatever the machine's byte order: 0x01020304 becomes 04 03
// 02 01. Sealing and opening must build identical bytes, or the tag will not match.
void additionalData(uint8_t domain, uint32_t number, uint8_t out[5])
{
    out[0] = domain;
    out[1] = uint8_t(number);
    out[2] = uint8_t(number >> 8);
    out[3] = uint8_t(number >> 16);
    out[4] = uint8_t(number >> 24);
}

void putLE64(uint8_t *p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint64_t getLE64(const uint8_t *p)
{
    uint64_t v = 0;
    // Starts at the highest byte, so each shift makes room for the next lower one; the bytes 02 01
    // followed by zeros give 258.
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

bool limitsInRange(uint64_t ops, uint64_t mem)
{
    return ops >= crypto_pwhash_OPSLIMIT_MIN && ops <= crypto_pwhash_OPSLIMIT_MAX
        && mem >= crypto_pwhash_MEMLIMIT_MIN && mem <= crypto_pwhash_MEMLIMIT_MAX;
}

}  // namespace

uint64_t minOpsLimit() { return crypto_pwhash_OPSLIMIT_MIN; }
uint64_t minMemLimit() { return crypto_pwhash_MEMLIMIT_MIN; }

void setDefaultLimits(uint64_t opslimit, uint64_t memlimit)
{
    g_opslimit = opslimit;
    g_memlimit = memlimit;
}

// sodium_memzero is used because a plain memset on memory about to be released may be optimised
// away.
Key::~Key() { sodium_memzero(bytes.data(), bytes.size()); }

KdfParams newKdfParams() { return newKdfParams(g_opslimit, g_memlimit); }

// The limits are taken unchecked; deriveKey is where values out of range are refused.
KdfParams newKdfParams(uint64_t opslimit, uint64_t memlimit)
{
    ensureInit();
    KdfParams p;
    randombytes_buf(p.salt.data(), p.salt.size());
    p.opslimit = opslimit;
    p.memlimit = memlimit;
    return p;
}

bool deriveKey(std::string_view password, const KdfParams &params, Key &key)
{
    ensureInit();
    // Stored limits come from a file: refuse absurd ones rather than let a
    // damaged header ask for terabytes of memory.
    if (!limitsInRange(params.opslimit, params.memlimit) || params.memlimit > (uint64_t(1) << 32))
        return false;
    // The same password, salt and limits give the same key again, which is why the parameters must
    // be stored. The algorithm is named explicitly, since another one would derive a different key
    // from the same input.
    return crypto_pwhash(key.bytes.data(), key.bytes.size(), password.data(), password.size(),
                         params.salt.data(), params.opslimit, size_t(params.memlimit),
                         crypto_pwhash_ALG_ARGON2ID13) == 0;
}

Verifier makeVerifier(const Key &key) { return makeVerifier(key, {}); }

Verifier makeVerifier(const Key &key, std::string_view context)
{
    ensureInit();
    Verifier v{};
    crypto_generichash_state st;
    crypto_generichash_init(&st, key.bytes.data(), key.bytes.size(), v.size());
    // The size less one leaves out the terminating zero of the text.
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char *>(kVerifierText), sizeof kVerifierText - 1);
    // An empty context adds nothing, not even the separator, so the overloads with and without
    // context agree on it. Changing what is hashed here would make stored verifiers refuse the
    // right password.
    if (!context.empty()) {
        const unsigned char sep = 0;
        crypto_generichash_update(&st, &sep, 1);
        crypto_generichash_update(&st, reinterpret_cast<const unsigned char *>(context.data()), context.size());
    }
    crypto_generichash_final(&st, v.data(), v.size());
    return v;
}

bool verify(const Key &key, const Verifier &stored) { return verify(key, stored, {}); }

bool verify(const Key &key, const Verifier &stored, std::string_view context)
{
    const Verifier v = makeVerifier(key, context);
    return sodium_memcmp(v.data(), stored.data(), v.size()) == 0;
}

// Offsets are salt 0, opslimit 16, memlimit 24 and verifier 32, so out must have room for 64
// bytes. readKeyInfo uses the same offsets.
void writeKeyInfo(const KdfParams &params, const Verifier &verifier, uint8_t *out)
{
    std::memcpy(out, params.salt.data(), kSaltBytes);
    putLE64(out + kSaltBytes, params.opslimit);
    putLE64(out + kSaltBytes + 8, params.memlimit);
    std::memcpy(out + kSaltBytes + 16, verifier.data(), kVerifierBytes);
}

bool readKeyInfo(const uint8_t *in, size_t length, KdfParams &params, Verifier &verifier)
{
    if (!in || length < kKeyInfoBytes)
        return false;
    // Read into a local first, so that params and verifier keep their old values when the limits
    // are refused.
    KdfParams p;
    std::memcpy(p.salt.data(), in, kSaltBytes);
    p.opslimit = getLE64(in + kSaltBytes);
    p.memlimit = getLE64(in + kSaltBytes + 8);
    // The same bound as in deriveKey: a memlimit of exactly 4 GiB passes, one byte more does not.
    if (!limitsInRange(p.opslimit, p.memlimit) || p.memlimit > (uint64_t(1) << 32))
        return false;
    params = p;
    std::memcpy(verifier.data(), in + kSaltBytes + 16, kVerifierBytes);
    return true;
}

// Encrypts over the plaintext; the ciphertext has the same length, so nonce and tag need their own
// 24 and 16 bytes. Both must be kept with the ciphertext, as openWith needs them.
void sealWith(const Key &key, std::string_view ad, uint8_t *bytes, size_t length, uint8_t *nonce, uint8_t *tag)
{
    ensureInit();
    randombytes_buf(nonce, kNonceBytes);
    unsigned long long taglen = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt_detached(bytes, tag, &taglen, bytes, length,
                                                        reinterpret_cast<const uint8_t *>(ad.data()), ad.size(),
                                                        nullptr, nonce, key.bytes.data());
}

bool openWith(const Key &key, std::string_view ad, uint8_t *bytes, size_t length, const uint8_t *nonce,
              const uint8_t *tag)
{
    ensureInit();
    // Decrypt aside: libsodium clears its output when the tag does not
    // match, and refused bytes must stay as they were on disk.
    std::vector<uint8_t> plain(length);
    if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(plain.data(), nullptr, bytes, length, tag,
                                                            reinterpret_cast<const uint8_t *>(ad.data()), ad.size(),
                                                            nonce, key.bytes.data()) != 0)
        return false;
    // An empty input still has its tag checked above; only the copy is skipped, as the pointers
    // may then be null.
    if (length)
        std::memcpy(bytes, plain.data(), length);
    // The temporary copy holds decrypted data, so it is wiped before the vector frees it.
    sodium_memzero(plain.data(), plain.size());
    return true;
}

void sealRecord(const Key &key, uint32_t recno, uint8_t flag, uint8_t *bytes, size_t length, uint8_t *nonce,
                uint8_t *tag)
{
    uint8_t ad[6];
    additionalData(kRecordDomain, recno, ad);
    // With the flag as sixth byte, record 5 binds 'R' 5 0 0 0 flag. Changing a record's flag or
    // number therefore means sealing it again.
    ad[5] = flag;
    sealWith(key, std::string_view(reinterpret_cast<const char *>(ad), sizeof ad), bytes, length, nonce, tag);
}

bool openRecord(const Key &key, uint32_t recno, uint8_t flag, uint8_t *bytes, size_t length, const uint8_t *nonce,
                const uint8_t *tag)
{
    uint8_t ad[6];
    // Rebuilt from the caller's values rather than read from the record, so a wrong number or flag
    // shows up as a failed tag.
    additionalData(kRecordDomain, recno, ad);
    ad[5] = flag;
    return openWith(key, std::string_view(reinterpret_cast<const char *>(ad), sizeof ad), bytes, length, nonce, tag);
}

void randomBytes(uint8_t *out, size_t length)
{
    ensureInit();
    randombytes_buf(out, length);
}

namespace {

std::string sealPlain(const Key &key, const uint8_t *ad, size_t adLength, std::string_view plain)
{
    ensureInit();
    // One buffer holds nonce at 0, tag at 24 and ciphertext at 40; a plaintext of 10 bytes gives
    // 50.
    std::string out(kSealOverhead + plain.size(), '\0');
    auto *p = reinterpret_cast<uint8_t *>(out.data());
    randombytes_buf(p, kNonceBytes);
    unsigned long long taglen = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt_detached(p + kSealOverhead, p + kNonceBytes, &taglen,
                                                        reinterpret_cast<const uint8_t *>(plain.data()),
                                                        plain.size(), ad, adLength, nullptr, p, key.bytes.data());
    return out;
}

bool openSealed(const Key &key, const uint8_t *ad, size_t adLength, std::string_view sealed, std::string &plain)
{
    ensureInit();
    // Must come before the subtraction below, which would wrap round for a shorter input. Exactly
    // 40 bytes is valid and opens to an empty text.
    if (sealed.size() < kSealOverhead)
        return false;
    const auto *p = reinterpret_cast<const uint8_t *>(sealed.data());
    std::string out(sealed.size() - kSealOverhead, '\0');
    if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(reinterpret_cast<uint8_t *>(out.data()), nullptr,
                                                            p + kSealOverhead, out.size(), p + kNonceBytes, ad,
                                                            adLength, p, key.bytes.data()) != 0)
        return false;
    // Assigned only once the tag has matched; on failure plain keeps its value, which openMemo
    // relies on for its second attempt.
    plain = std::move(out);
    return true;
}

// 'M', the block, the record (little-endian, 4 bytes each), the field (2).
void memoData(uint32_t block, uint32_t recno, uint32_t field, uint8_t out[11])
{
    // Block 1, record 2, field 3 give 'M' 1 0 0 0, then 2 0 0 0, then 3 0.
    additionalData(kMemoDomain, block, out);
    for (int i = 0; i < 4; ++i)
        out[5 + i] = uint8_t(recno >> (8 * i));
    out[9] = uint8_t(field);
    out[10] = uint8_t(field >> 8);
}

}  // namespace

// Binds the block number alone; this is the form openMemo falls back to.
std::string sealBlob(const Key &key, uint32_t blockno, std::string_view plain)
{
    uint8_t ad[5];
    additionalData(kBlobDomain, blockno, ad);
    return sealPlain(key, ad, sizeof ad, plain);
}

bool openBlob(const Key &key, uint32_t blockno, std::string_view sealed, std::string &plain)
{
    uint8_t ad[5];
    additionalData(kBlobDomain, blockno, ad);
    return openSealed(key, ad, sizeof ad, sealed, plain);
}

// The same block, record and field must be given to openMemo, so a memo that moves to another
// block has to be sealed again.
std::string sealMemo(const Key &key, uint32_t block, uint32_t recno, uint32_t field, std::string_view plain)
{
    uint8_t ad[11];
    memoData(block, recno, field, ad);
    return sealPlain(key, ad, sizeof ad, plain);
}

bool openMemo(const Key &key, uint32_t block, uint32_t recno, uint32_t field, std::string_view sealed,
              std::string &plain)
{
    uint8_t ad[11];
    memoData(block, recno, field, ad);
    // The second attempt runs only when the first fails, so a wrong key or damaged memo is tried
    // twice before false is returned. The two forms differ in first byte and length, so neither
    // opens as the other.
    return openSealed(key, ad, sizeof ad, sealed, plain) || openBlob(key, block, sealed, plain);
}

}  // namespace engine::crypto
