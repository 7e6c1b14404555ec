// Encrypted tables through the public header: passwords, no plain text on disk.
#include "engine/crypto.h"
#include "engine/dbfformat.h"
#include "engine/table.h"
#include "engine_test_util.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <functional>
#include <vector>

using namespace engine;
using namespace enginetest;

namespace {

// Builds a 20-record table with recognisable plain text, encrypts it through the public calls, and
// then checks both what the API returns and what the raw bytes on disk show. A password has to be
// set before a table can be encrypted, decrypted or have its values read, so most tests encrypt in
// an inner block, let that handle close, and start again with a fresh one. Several tests change
// the files between the two handles to prove that damaged, moved or relabelled data is refused.
// Record 5 is deleted before encryption, which gives the pack and deletion flag checks something
// to follow.
class SecureTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The setting is global, not part of a table, and has to be on here: with deleted records
        // hidden, Go(5) in the tests could not reach record 5.
        SetShowDeleted(true);
        // libsodium's lowest cost limits keep key derivation quick, since every SetPassword on an
        // encrypted table may have to derive a key.
        SetKdfLimits(crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN);
        createCardTable(dir / "S.DBF");
        Table t;
        t.Open(dir / "S.DBF");
        for (int i = 1; i <= 20; ++i)
            appendCard(t, i, "SECRETNAME" + std::to_string(i), kHangul, "SECRETMEMO" + std::to_string(i) + kGanada);
        t.Go(5);
        t.Delete();
        t.Commit();
    }
    TempDir dir;
};

TEST_F(SecureTableTest, EncryptRightAndWrongPassword)
{
    {
        Table t;
        t.Open(dir / "S.DBF");
        EXPECT_FALSE(t.IsEncrypted());
        // Refusal is a false result, not an exception, and leaves the table plain, so the same
        // handle can go on to set a password and encrypt.
        EXPECT_FALSE(t.DbfEncrypt());  // no password yet
        ASSERT_TRUE(t.SetPassword("pass word"));
        ASSERT_TRUE(t.DbfEncrypt()) << t.LastError();
        EXPECT_TRUE(t.IsEncrypted());
        EXPECT_FALSE(t.DbfEncrypt());
        // Still usable after encrypting.
        t.Go(3);
        EXPECT_EQ(t.GetTrimString("NAME"), "SECRETNAME3");
        // A rewritten record and memo here, and an appended record below, check that writes made
        // after the encryption are sealed too, not just the data converted by it.
        t.Edit();
        t.SetString("CITY", "SECRETCITY");
        t.SetBlob("MEMO", "SECRETREWRITE");
        t.Commit();
        appendCard(t, 21, "SECRETNEW", "", "SECRETNEWMEMO");
        t.Commit();
    }
    // The block above has closed the table. Both files are searched because the fields lie in one
    // and the memos in the other.
    for (const char *f : {"S.DBF", "S.SMT"}) {
        std::string raw = readFile(dir / f);
        EXPECT_FALSE(contains(raw, "SECRET")) << f;
        EXPECT_FALSE(contains(raw, kHangul)) << f;
        EXPECT_FALSE(contains(raw, kGanada)) << f;
    }
    Table t;
    t.Open(dir / "S.DBF");
    // Opening needs no password: the field list and the record count can be read while the table
    // is locked, and only record contents raise the Password error.
    EXPECT_TRUE(t.IsEncrypted());
    EXPECT_EQ(t.FieldCount(), 4);
    EXPECT_EQ(t.RecCount(), 21u);
    try {
        t.GetString("NAME");
        FAIL();
    } catch (const Error &e) {
        EXPECT_EQ(e.code(), ErrorCode::Password);
    }
    EXPECT_FALSE(t.SetPassword("wrong"));
    // The trailing blank counts: a password is not trimmed before it is compared.
    EXPECT_FALSE(t.SetPassword("pass word "));
    EXPECT_THROW(t.GetString("NAME"), Error);
    EXPECT_THROW(t.Edit(), Error);
    ASSERT_TRUE(t.SetPassword("pass word"));
    t.First();
    EXPECT_EQ(t.GetTrimString("NAME"), "SECRETNAME1");
    EXPECT_EQ(t.GetBlob("MEMO"), "SECRETMEMO1" + kGanada);
    t.Go(3);
    EXPECT_EQ(t.GetTrimString("CITY"), "SECRETCITY");
    EXPECT_EQ(t.GetBlob("MEMO"), "SECRETREWRITE");
    t.Go(5);
    EXPECT_TRUE(t.Deleted());
    t.Go(21);
    EXPECT_EQ(t.GetBlob("MEMO"), "SECRETNEWMEMO");
    // Indexes and seeks work on encrypted tables.
    t.SetOrder(t.IndexTag("", "name", "NAME"));
    // SECRETNAME20 starts with the same text, but in the padded key a blank sorts before '0', so
    // the seek lands on record 2.
    EXPECT_TRUE(t.Seek("SECRETNAME2"));
    EXPECT_EQ(t.RecNo(), 2u);
}

TEST_F(SecureTableTest, PackAndDecrypt)
{
    Table t;
    t.Open(dir / "S.DBF");
    t.SetPassword("k");
    ASSERT_TRUE(t.DbfEncrypt());
    // Only record 5 is deleted, so 20 records become 19 and each later one moves down by one: old
    // record 6 is now 5, and old record 20 is now 19.
    t.Pack();
    EXPECT_EQ(t.RecCount(), 19u);
    EXPECT_TRUE(t.IsEncrypted());
    t.Go(5);
    EXPECT_EQ(t.GetTrimString("NAME"), "SECRETNAME6");
    EXPECT_EQ(t.GetBlob("MEMO"), "SECRETMEMO6" + kGanada);
    EXPECT_FALSE(contains(readFile(dir / "S.SMT"), "SECRET"));
    t.Close();

    Table u;
    u.Open(dir / "S.DBF");
    // Decryption is refused both without a password and after a wrong one, and neither attempt
    // spoils the later one with the right password.
    EXPECT_FALSE(u.DbfDecrypt());  // no password
    u.SetPassword("bad");
    EXPECT_FALSE(u.DbfDecrypt());
    ASSERT_TRUE(u.SetPassword("k"));
    ASSERT_TRUE(u.DbfDecrypt()) << u.LastError();
    EXPECT_FALSE(u.IsEncrypted());
    u.Close();
    EXPECT_TRUE(contains(readFile(dir / "S.DBF"), "SECRETNAME6"));
    Table v;
    v.Open(dir / "S.DBF");
    v.Go(19);
    EXPECT_EQ(v.GetTrimString("NAME"), "SECRETNAME20");
    EXPECT_EQ(v.GetBlob("MEMO"), "SECRETMEMO20" + kGanada);
}

TEST_F(SecureTableTest, TamperedRecordIsDetected)
{
    {
        Table t;
        t.Open(dir / "S.DBF");
        t.SetPassword("k");
        ASSERT_TRUE(t.DbfEncrypt());
    }
    std::string raw = readFile(dir / "S.DBF");
    // The header length is a little-endian 16-bit number at bytes 8 and 9, and record 1 starts at
    // that offset with its deletion flag.
    int hl = uint8_t(raw[8]) | uint8_t(raw[9]) << 8;
    raw[size_t(hl + 3)] ^= 1;  // first record, field bytes
    writeFile(dir / "S.DBF", raw);
    Table t;
    t.Open(dir / "S.DBF");
    // The header is untouched, so the password is still accepted; the damage shows only when
    // record 1 is read. Record 2 below still reads, as each record is sealed by itself.
    ASSERT_TRUE(t.SetPassword("k"));
    try {
        t.GetString("NAME");
        FAIL();
    } catch (const Error &e) {
        EXPECT_EQ(e.code(), ErrorCode::Crypto);
    }
    t.Go(2);
    EXPECT_EQ(t.GetTrimString("NAME"), "SECRETNAME2");
}

// A memo is sealed for its place (block, record, field): one sealed for
// another record at the very block a record points at fails authentication
// instead of showing that record's memo, while a memo sealed as earlier
// versions sealed them (the block alone) still reads.
TEST_F(SecureTableTest, AMemoReadsOnlyAtItsOwnPlace)
{
    {
        Table t;
        t.Open(dir / "S.DBF");
        t.SetPassword("k");
        ASSERT_TRUE(t.DbfEncrypt());
    }
    // The table's key, from its header and the password.
    const std::string table = readFile(dir / "S.DBF");
    const dbf::Header h = dbf::parse(table, table.size(), "S.DBF");
    crypto::KdfParams params;
    crypto::Verifier verifier;
    ASSERT_TRUE(crypto::readKeyInfo(reinterpret_cast<const uint8_t *>(h.keyInfo.data()), h.keyInfo.size(), params, verifier));
    crypto::Key key;
    // This has to give the same key the table derives for "k", or the memos sealed below would
    // fail for the wrong reason.
    ASSERT_TRUE(crypto::deriveKey("k", params, key));
    // The encryption wrote the memos in record order, one after the other.
    std::string memo = readFile(dir / "S.SMT");
    const auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(memo[at])) << 24 | uint32_t(uint8_t(memo[at + 1])) << 16 |
               uint32_t(uint8_t(memo[at + 2])) << 8 | uint32_t(uint8_t(memo[at + 3]));
    };
    // Block numbers count 64-byte units from the start of the file, so the 512-byte file header
    // takes blocks 0 to 7 and the first memo starts at block 8.
    uint32_t block = 512 / 64;
    for (int record = 1; record < 3; ++record)
        block += (8 + be32(size_t(block) * 64 + 4) + 63) / 64;
    const auto put = [&](const std::string &sealed) {
        // The new memo must not be longer than the old one, or it could run into record 4's memo.
        // A failed assertion leaves only this lambda, not the test.
        ASSERT_LE(sealed.size(), be32(size_t(block) * 64 + 4));
        // Each call patches a fresh copy, so the second replacement starts from the file as
        // encrypted and not from the first replacement.
        std::string m = memo;
        const uint32_t n = uint32_t(sealed.size());
        const char length[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        m.replace(size_t(block) * 64 + 4, 4, length, 4);
        m.replace(size_t(block) * 64 + 8, sealed.size(), sealed);
        writeFile(dir / "S.SMT", m);
    };
    // Field numbers start at 1. The number is part of the seal and is also what ReadAll reports.
    const int memoField = 4;
    {
        put(crypto::sealBlob(key, block, "older memo"));
        Table t;
        t.Open(dir / "S.DBF");
        ASSERT_TRUE(t.SetPassword("k"));
        t.Go(3);
        EXPECT_EQ(t.GetBlob("MEMO"), "older memo");
        t.Go(4);
        EXPECT_EQ(t.GetBlob("MEMO"), "SECRETMEMO4" + kGanada);
    }
    // Key, block and field are right and only the record number is wrong, so a failure can come
    // from nothing but the record's part in the seal.
    put(crypto::sealMemo(key, block, 4, memoField, "record 4's"));
    Table t;
    t.Open(dir / "S.DBF");
    ASSERT_TRUE(t.SetPassword("k"));
    t.Go(3);
    try {
        const std::string shown = t.GetBlob("MEMO");
        // A non-fatal failure, so the ReadAll checks below still run.
        ADD_FAILURE() << "another record's memo was shown: " << shown;
    } catch (const Error &e) {
        EXPECT_EQ(e.code(), ErrorCode::Crypto) << e.what();
    }
    const std::optional<Unreadable> bad = t.ReadAll();
    ASSERT_TRUE(bad.has_value());
    EXPECT_EQ(bad->recno, 3u);
    EXPECT_EQ(bad->field, memoField);
    EXPECT_EQ(bad->code, ErrorCode::Crypto);
}

TEST_F(SecureTableTest, IndexesOfEncryptedTablesHoldNoPlainKeys)
{
    {
        Table t;
        t.Open(dir / "S.DBF");
        ASSERT_GT(t.IndexTag("", "name", "NAME"), 0);  // plain index first
        // Proves that the search text does occur in a plain index; without this, not finding it
        // after encryption would mean little.
        EXPECT_TRUE(contains(readFile(dir / "S.NSX"), "SECRETNAME1"));
        t.SetPassword("idx");
        ASSERT_TRUE(t.DbfEncrypt()) << t.LastError();
        EXPECT_FALSE(contains(readFile(dir / "S.NSX"), "SECRETNAME"));
        // This index is created on a table already encrypted, while the tag above was converted;
        // both ways must leave no plain keys.
        ASSERT_GT(t.Index(dir / "__ndx.ntx", "CITY+NAME"), 0) << t.LastError();
        t.SetOrder(t.TagArea("name"));
        EXPECT_TRUE(t.Seek("SECRETNAME7"));
        EXPECT_EQ(t.RecNo(), 7u);
        // The value 30 goes into the first field, but the record number is 21, which is what RecNo
        // gives later.
        appendCard(t, 30, "SECRETNAME0", "", "");
        t.Commit();
    }
    for (const char *f : {"S.NSX", "__ndx.ntx"})
        EXPECT_FALSE(contains(readFile(dir / f), "SECRETNAME")) << f;
    Table t;
    t.Open(dir / "S.DBF");
    EXPECT_EQ(t.TagArea("name"), 0);  // the index waits for the key
    EXPECT_FALSE(t.SetPassword("nope"));
    EXPECT_EQ(t.TagArea("name"), 0);
    ASSERT_TRUE(t.SetPassword("idx"));
    // The right password alone brings the tag back; nothing here opens the index file by hand.
    ASSERT_GT(t.TagArea("name"), 0);
    t.SetOrder(t.TagArea("name"));
    t.First();
    EXPECT_EQ(t.RecNo(), 21u);  // SECRETNAME0 sorts first
    EXPECT_TRUE(t.Seek("SECRETNAME12"));
    EXPECT_EQ(t.RecNo(), 12u);
    ASSERT_TRUE(t.DbfDecrypt());
    EXPECT_TRUE(contains(readFile(dir / "S.NSX"), "SECRETNAME12"));
    EXPECT_TRUE(t.Seek("SECRETNAME13"));
    EXPECT_EQ(t.RecNo(), 13u);
    t.Close();
    t.Open(dir / "S.DBF");
    EXPECT_GT(t.TagArea("name"), 0);
}

// The header of an encrypted table cannot be edited into something that
// opens without the password or with weaker key derivation, and a record's
// deletion flag is covered by its seal.
TEST_F(SecureTableTest, EncryptionMarkAndDeletionFlagAreProtected)
{
    {
        Table t;
        t.Open(dir / "S.DBF");
        t.SetPassword("k");
        ASSERT_TRUE(t.DbfEncrypt());
    }
    const std::string enc = readFile(dir / "S.DBF");
    const int hl = uint8_t(enc[8]) | uint8_t(enc[9]) << 8;
    const int rl = uint8_t(enc[10]) | uint8_t(enc[11]) << 8;
    // 32 + 128 + 1 + 4 = 165: the header proper, four field descriptors of 32 bytes, the end byte
    // and the four-letter mark.
    const size_t keyInfo = 32 + 4 * 32 + 1 + 4;  // after the descriptors, 0x0D and "ORDK"
    ASSERT_EQ(enc.substr(keyInfo - 4, 4), "ORDK");
    struct Tamper {
        const char *what;
        std::function<void(std::string &)> change;
        bool openFails;  // else the password is refused
    };
    const std::vector<Tamper> cases = {
        {"flag cleared", [](std::string &b) { b[15] = 0; }, true},
        {"flag cleared, record length fitted to the fields",
         [&](std::string &b) {
             b[15] = 0;
             // An encrypted record is 40 bytes longer than its fields and flag. Taking them off
             // makes the header agree with a plain table, and the open must still fail.
             b[10] = char((rl - 40) & 0xFF);
             b[11] = char((rl - 40) >> 8);
         },
         true},
        {"opslimit changed", [&](std::string &b) { b[keyInfo + 16] = char(b[keyInfo + 16] + 1); }, false},
        {"memlimit changed", [&](std::string &b) { b[keyInfo + 24 + 1] = char(b[keyInfo + 24 + 1] ^ 4); }, false},
    };
    for (const Tamper &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the intact file, so changes do not add up.
        std::string b = enc;
        c.change(b);
        writeFile(dir / "S.DBF", b);
        Table t;
        if (c.openFails) {
            try {
                t.Open(dir / "S.DBF");
                ADD_FAILURE() << "opened; NAME reads '" << t.GetTrimString("NAME") << "'";
            } catch (const Error &e) {
                EXPECT_EQ(e.code(), ErrorCode::BadFormat) << e.what();
            }
        } else {
            t.Open(dir / "S.DBF");
            EXPECT_FALSE(t.SetPassword("k"));
            EXPECT_THROW(t.GetString("NAME"), Error);
        }
    }
    writeFile(dir / "S.DBF", enc);

    // Delete and Recall reseal the record; a flipped flag byte is caught.
    {
        Table t;
        t.Open(dir / "S.DBF");
        ASSERT_TRUE(t.SetPassword("k"));
        t.Go(3);
        t.Delete();
        t.Go(5);  // deleted before encryption
        t.Recall();
        t.Commit();
    }
    std::string raw = readFile(dir / "S.DBF");
    // The flag byte itself stays readable on disk. Record n starts at hl + (n - 1) * rl, so this
    // is record 3 and the next line record 5.
    EXPECT_EQ(raw[size_t(hl + 2 * rl)], '*');
    EXPECT_EQ(raw[size_t(hl + 4 * rl)], ' ');
    {
        Table t;
        t.Open(dir / "S.DBF");
        ASSERT_TRUE(t.SetPassword("k"));
        t.Go(3);
        EXPECT_TRUE(t.Deleted());
        EXPECT_EQ(t.GetTrimString("NAME"), "SECRETNAME3");
        t.Go(5);
        EXPECT_FALSE(t.Deleted());
        EXPECT_EQ(t.GetTrimString("NAME"), "SECRETNAME5");
    }
    raw[size_t(hl + 2 * rl)] = ' ';  // record 3 undeleted behind the seal's back
    raw[size_t(hl + 6 * rl)] = '*';  // record 7 deleted the same way
    writeFile(dir / "S.DBF", raw);
    Table t;
    t.Open(dir / "S.DBF");
    ASSERT_TRUE(t.SetPassword("k"));
    // The changed flags are tried in both directions; in each the record's contents are refused,
    // while record 4 still reads.
    for (uint32_t r : {3u, 7u}) {
        t.Go(r);
        try {
            t.GetString("NAME");
            ADD_FAILURE() << "record " << r << " read";
        } catch (const Error &e) {
            EXPECT_EQ(e.code(), ErrorCode::Crypto);
        }
    }
    t.Go(4);
    EXPECT_EQ(t.GetTrimString("NAME"), "SECRETNAME4");
}

}  // namespace
