// Encryption of records and memo blobs: keys, verifier, sealing and opening.
#include "engine/crypto.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace engine::crypto;

namespace {

// Each call draws a new salt, so two calls give different keys for the same password. A test that
// needs the same key twice has to keep one result and pass it on. The minimum limits keep each
// derivation cheap, as a single test may run several.
KdfParams fastParams() { return newKdfParams(minOpsLimit(), minMemLimit()); }

// EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and so cannot stand in
// a function that returns one. If derivation fails, the test is marked failed but still goes on
// with the key as deriveKey left it.
Key keyFor(std::string_view password, const KdfParams &params)
{
    Key key;
    EXPECT_TRUE(deriveKey(password, params, key));
    return key;
}

std::vector<uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// "홍길동 서울시 강남구" in CP949 followed by Latin text.
const std::string kRecordText = "\xC8\xAB\xB1\xE6\xB5\xBF \xBC\xAD\xBF\xEF\xBD\xC3 \xB0\xAD\xB3\xB2\xB1\xB8 Seoul 02-555-1234    ";

}  // namespace

TEST(Crypto, PasswordIsCheckedThroughStoredKeyInfo)
{
    const KdfParams params = fastParams();
    const Key key = keyFor("비밀번호1", params);
    uint8_t info[kKeyInfoBytes];
    writeKeyInfo(params, makeVerifier(key), info);

    // What the table reads back from its header before any record.
    KdfParams stored;
    // Both are filled from the info bytes alone; the loop below derives with these stored
    // parameters and not with the ones made above.
    Verifier verifier;
    ASSERT_TRUE(readKeyInfo(info, sizeof info, stored, verifier));
    EXPECT_EQ(stored.salt, params.salt);
    EXPECT_EQ(stored.opslimit, params.opslimit);
    EXPECT_EQ(stored.memlimit, params.memlimit);

    struct Case { const char *password; bool accepted; };
    // The near misses differ from the right password by a last digit, a trailing space or a
    // missing last character, so trimming or comparing only a prefix would show up here.
    for (const Case &c : {Case{"비밀번호1", true}, Case{"비밀번호2", false}, Case{"", false},
                          Case{"비밀번호1 ", false}, Case{"비밀번호", false}}) {
        Key k;
        // Derivation has to succeed for a wrong password too, even the empty one. Only verify
        // tells right from wrong.
        ASSERT_TRUE(deriveKey(c.password, stored, k)) << c.password;
        EXPECT_EQ(verify(k, verifier), c.accepted) << c.password;
    }
}

TEST(Crypto, SameParamsGiveSameKeyAndFreshSaltsDiffer)
{
    const KdfParams a = fastParams();
    const KdfParams b = fastParams();
    EXPECT_NE(a.salt, b.salt);
    EXPECT_EQ(keyFor("pw", a).bytes, keyFor("pw", a).bytes);
    EXPECT_NE(keyFor("pw", a).bytes, keyFor("pw", b).bytes);
}

TEST(Crypto, DamagedKeyInfoIsRefused)
{
    const KdfParams params = fastParams();
    uint8_t info[kKeyInfoBytes];
    writeKeyInfo(params, makeVerifier(keyFor("x", params)), info);
    KdfParams p;
    Verifier v;
    EXPECT_FALSE(readKeyInfo(info, kKeyInfoBytes - 1, p, v));
    uint8_t bad[kKeyInfoBytes];
    std::copy(info, info + kKeyInfoBytes, bad);
    // The salt is followed by the 8 bytes of opslimit and then the 8 of memlimit, low byte first.
    // Offset 8 + 7 past the salt is therefore the top byte of memlimit, and 0xFF there means at
    // least 255 * 2^56 bytes.
    bad[kSaltBytes + 8 + 7] = 0xFF;  // memlimit in the exabytes
    EXPECT_FALSE(readKeyInfo(bad, sizeof bad, p, v));
    // Start again from the intact bytes, so that the zero opslimit is the only reason left for a
    // refusal.
    std::copy(info, info + kKeyInfoBytes, bad);
    for (int i = 0; i < 8; ++i)
        bad[kSaltBytes + i] = 0;  // opslimit 0
    EXPECT_FALSE(readKeyInfo(bad, sizeof bad, p, v));
    // Limits given directly are checked as well.
    KdfParams absurd = params;
    absurd.memlimit = uint64_t(1) << 50;
    Key k;
    EXPECT_FALSE(deriveKey("x", absurd, k));
}

TEST(Crypto, RecordRoundTripHidesTextAndNeverReusesNonces)
{
    const KdfParams params = fastParams();
    const Key key = keyFor("pw", params);
    // Sets drop duplicates: if any of the 50 writes repeated a nonce or a ciphertext, the size at
    // the end would be below 50.
    std::set<std::vector<uint8_t>> nonces;
    std::set<std::vector<uint8_t>> ciphertexts;
    for (int write = 0; write < 50; ++write) {
        // The same record rewritten in the same slot.
        std::vector<uint8_t> rec = bytesOf(kRecordText);
        uint8_t nonce[kNonceBytes], tag[kTagBytes];
        // Sealing overwrites rec in place and hands back nonce and tag separately. Opening needs
        // all three, plus the same record number and flag.
        sealRecord(key, 7, ' ', rec.data(), rec.size(), nonce, tag);
        const std::string raw(rec.begin(), rec.end());
        EXPECT_FALSE(contains(raw, "Seoul"));
        EXPECT_FALSE(contains(raw, "\xC8\xAB\xB1\xE6\xB5\xBF"));
        EXPECT_FALSE(contains(raw, "555"));
        nonces.insert(std::vector<uint8_t>(nonce, nonce + kNonceBytes));
        ciphertexts.insert(rec);
        ASSERT_TRUE(openRecord(key, 7, ' ', rec.data(), rec.size(), nonce, tag));
        EXPECT_EQ(std::string(rec.begin(), rec.end()), kRecordText);
    }
    EXPECT_EQ(nonces.size(), 50u);
    EXPECT_EQ(ciphertexts.size(), 50u);
}

TEST(Crypto, AlteredMovedOrForeignRecordsDoNotOpen)
{
    const KdfParams params = fastParams();
    const Key key = keyFor("pw", params);
    const Key other = keyFor("pw2", params);
    std::vector<uint8_t> sealed = bytesOf(kRecordText);
    uint8_t nonce[kNonceBytes], tag[kTagBytes];
    sealRecord(key, 3, ' ', sealed.data(), sealed.size(), nonce, tag);

    enum What { Intact, FlipCipher, FlipNonce, FlipTag, OtherSlot, OtherFlag, OtherKey, AsBlob };
    for (What what : {Intact, FlipCipher, FlipNonce, FlipTag, OtherSlot, OtherFlag, OtherKey, AsBlob}) {
        // Every case starts from a fresh copy of the sealed record, nonce and tag and changes one
        // thing, so a refusal can be put down to that change.
        std::vector<uint8_t> rec = sealed;
        uint8_t n[kNonceBytes], t[kTagBytes];
        std::copy(nonce, nonce + kNonceBytes, n);
        std::copy(tag, tag + kTagBytes, t);
        uint32_t recno = 3;
        uint8_t flag = ' ';
        const Key *k = &key;
        switch (what) {
        case Intact: break;
        case FlipCipher: rec[5] ^= 0x01; break;
        case FlipNonce: n[0] ^= 0x80; break;
        case FlipTag: t[15] ^= 0x01; break;
        // Record number and flag are not part of the sealed bytes, but the seal covers them: a
        // record copied to slot 4, or one whose flag byte was switched to '*', must fail.
        case OtherSlot: recno = 4; break;
        case OtherFlag: flag = '*'; break;
        case OtherKey: k = &other; break;
        // Block 3 equals the record number 3 used for sealing, so the number cannot be what causes
        // the refusal; records and blobs have to be kept apart by the seal itself.
        case AsBlob: {
            // The same bytes laid out as a blob at block 3 must not open either.
            std::string blob(reinterpret_cast<const char *>(n), kNonceBytes);
            blob.append(reinterpret_cast<const char *>(t), kTagBytes);
            blob.append(rec.begin(), rec.end());
            std::string plain;
            EXPECT_FALSE(openBlob(key, 3, blob, plain));
            continue;
        }
        }
        // Taken after the alteration, since a refused record must keep the altered bytes it came
        // with, not the original sealed ones.
        const std::vector<uint8_t> before = rec;
        const bool ok = openRecord(*k, recno, flag, rec.data(), rec.size(), n, t);
        // A failure prints the enum as a number, counted from Intact = 0; 4, for example, is
        // OtherSlot.
        EXPECT_EQ(ok, what == Intact) << what;
        if (ok)
            EXPECT_EQ(std::string(rec.begin(), rec.end()), kRecordText);
        else
            EXPECT_EQ(rec, before) << "a refused record must stay as it was, case " << what;
    }
}

TEST(Crypto, BlobsRoundTripWithZerosAndEmpty)
{
    const KdfParams params = fastParams();
    const Key key = keyFor("pw", params);
    std::string memo = "{\\rtf1\\ansi \\'c8\\'ab memo text}";
    memo.push_back('\0');
    memo.append(std::string(100000, 'A'));
    // The explicit length of 8 (three control bytes and " tail") is needed: without it append
    // would stop at the leading zero byte and add nothing.
    memo.append("\x00\x01\x02 tail", 8);
    for (const std::string &plain : {std::string(), memo}) {
        const std::string sealed = sealBlob(key, 12, plain);
        // An empty memo still seals to kSealOverhead bytes, so it too is authenticated.
        EXPECT_EQ(sealed.size(), plain.size() + kSealOverhead);
        if (!plain.empty()) {
            EXPECT_FALSE(contains(sealed, "memo text"));
            EXPECT_FALSE(contains(sealed, std::string(64, 'A')));
        }
        std::string back;
        ASSERT_TRUE(openBlob(key, 12, sealed, back));
        EXPECT_EQ(back, plain);
        EXPECT_FALSE(openBlob(key, 13, sealed, back)) << "a blob moved to another block must not open";
        std::string tampered = sealed;
        // For the empty memo there is no ciphertext, so this flips a bit in the overhead itself;
        // for the long one it hits the last ciphertext byte.
        tampered[tampered.size() - 1] ^= 0x20;
        EXPECT_FALSE(openBlob(key, 12, tampered, back));
        // One byte too short to hold even the overhead, which must give a plain refusal.
        EXPECT_FALSE(openBlob(key, 12, sealed.substr(0, kSealOverhead - 1), back));
    }
    // Rewriting the same memo gives a different nonce and ciphertext each time.
    EXPECT_NE(sealBlob(key, 12, memo).substr(0, kNonceBytes), sealBlob(key, 12, memo).substr(0, kNonceBytes));
}

namespace {

// A memo opens only at the place it was sealed for: its block, its record
// and its field; a memo sealed by earlier versions (the block alone) still
// opens there, and a memo sealed for its place never opens in that older form.
TEST(Crypto, MemosOpenOnlyAtTheirPlace)
{
    const KdfParams params = fastParams();
    const Key key = keyFor("pw", params);
    const std::string memo = "{\\rtf1 \\'c8\\'ab memo of record 7}";
    const std::string sealed = sealMemo(key, 12, 7, 2, memo);
    // The size grows by no more than for a plain blob: the place is not stored in the sealed
    // bytes, so the caller has to supply block, record and field again to open it.
    EXPECT_EQ(sealed.size(), memo.size() + kSealOverhead);
    std::string back;
    ASSERT_TRUE(openMemo(key, 12, 7, 2, sealed, back));
    EXPECT_EQ(back, memo);
    // Each row changes one value of (12, 7, 2). The last two catch truncation: 7 + 65536 still has
    // 7 in its low 16 bits, and 2 + 256 still has 2 in its low byte, so a seal covering only those
    // bits would wrongly open.
    const struct { uint32_t block, recno, field; const char *what; } elsewhere[] = {
        {13, 7, 2, "another block"}, {12, 8, 2, "another record"}, {12, 7, 1, "another field"},
        {12, 7 + (1u << 16), 2, "a record differing above 16 bits"}, {12, 7, 2 + (1u << 8), "a field differing in its high byte"},
    };
    for (const auto &e : elsewhere)
        EXPECT_FALSE(openMemo(key, e.block, e.recno, e.field, sealed, back)) << e.what;
    EXPECT_FALSE(openBlob(key, 12, sealed, back)) << "sealed for its place, read as an older memo";

    // Sealed with the block alone, so openMemo has to accept it although it is also given a record
    // and a field.
    const std::string older = sealBlob(key, 12, memo);
    ASSERT_TRUE(openMemo(key, 12, 7, 2, older, back));
    EXPECT_EQ(back, memo);
    EXPECT_FALSE(openMemo(key, 13, 7, 2, older, back)) << "an older memo still binds its block";
}

}  // namespace
