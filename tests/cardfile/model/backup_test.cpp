// Backup archives of card files and restoring them: members and numbering,
// names on both sides of the archive, hostile entries, and a restore that
// changes nothing unless every file came out whole.

#include "cardfile/model/backup.h"
#include "cardfile/model/cardfile.h"
#include "cardfile/model/cardfileset.h"
#include "cardfile/model/descriptor.h"
#include "engine/table.h"
#include "platform/codec.h"
#include "platform/paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

#include <gtest/gtest.h>
#include <zip.h>

#include "../../full_disk.h"
#include "model_fixture.h"

using namespace cardfile;
using namespace modeltest;

namespace {

QString u(const char *utf8) { return QString::fromUtf8(utf8); }

// Every file of a folder (hidden ones too) with its bytes.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> m;
    for (const QFileInfo &fi : QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        m[fi.fileName()] = fi.isDir() ? QByteArray("<dir>") : readAll(fi.filePath());
    return m;
}

// An archive written by another tool: names given as raw bytes, with or
// without the UTF-8 flag, optionally a link entry.
struct RawEntry {
    QByteArray name;
    QByteArray data;
    bool utf8Flag = false;
    bool link = false;
};

void writeForeignArchive(const QString &path, const QList<RawEntry> &entries)
{
    int err = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (const RawEntry &e : entries) {
        zip_source_t *src = zip_source_buffer(za, e.data.constData(), zip_uint64_t(e.data.size()), 0);
        const zip_int64_t i = zip_file_add(za, e.name.constData(), src, e.utf8Flag ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_RAW);
        ASSERT_GE(i, 0) << zip_strerror(za);
        if (e.link)
            zip_file_set_external_attributes(za, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, (0120777u) << 16);
    }
    ASSERT_EQ(zip_close(za), 0);
}

// An archive of one member whose zip64 sizes claim size bytes while its
// data is a few bytes: what a large member looks like to the listing.
QByteArray zip64Claiming(const QByteArray &name, qint64 size)
{
    QByteArray z;
    const auto le = [](QByteArray &out, quint64 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.append(char((v >> (8 * i)) & 0xFF));
    };
    const QByteArray data("\x03\x00", 2); // an empty deflate stream
    QByteArray extra;
    le(extra, 0x0001, 2);
    le(extra, 16, 2);
    le(extra, quint64(size), 8);
    le(extra, quint64(data.size()), 8);
    const auto header = [&](QByteArray &out, bool central) {
        le(out, central ? 0x02014b50 : 0x04034b50, 4);
        if (central)
            le(out, 45, 2); // made by
        le(out, 45, 2);     // needed
        le(out, 0, 2);      // flags
        le(out, 8, 2);      // deflate
        le(out, 0, 4);      // time, date
        le(out, 0, 4);      // crc
        le(out, 0xFFFFFFFF, 4);
        le(out, 0xFFFFFFFF, 4);
        le(out, quint64(name.size()), 2);
        le(out, quint64(extra.size()), 2);
        if (central) {
            le(out, 0, 2); // comment
            le(out, 0, 2); // disk
            le(out, 0, 2); // internal attributes
            le(out, 0, 4); // external attributes
            le(out, 0, 4); // local header at 0
        }
        out += name + extra;
    };
    header(z, false);
    z += data;
    const qsizetype directory = z.size();
    header(z, true);
    le(z, 0x06054b50, 4);
    le(z, 0, 4);
    le(z, 1, 2);
    le(z, 1, 2);
    le(z, quint64(z.size() - directory - 12), 4);
    le(z, quint64(directory), 4);
    le(z, 0, 2);
    return z;
}

// A table with a memo field and its memo file as the engine writes them.
std::pair<QByteArray, QByteArray> tableAndMemoBytes()
{
    QTemporaryDir d;
    const QString dbf = d.filePath("T.DBF");
    engine::Table::Create(QFile::encodeName(dbf).toStdString(), {{"NAME", 'C', 20, 0}, {"MEMO", 'M', 10, 0}});
    engine::Table t;
    t.Open(QFile::encodeName(dbf).toStdString());
    t.Append();
    t.SetString("NAME", "one");
    t.SetBlob("MEMO", "the memo of one");
    t.Post();
    t.Close();
    return {readAll(dbf), readAll(d.filePath("T.SMT"))};
}

// The general-purpose flags of every local header, in order.
QList<quint16> localHeaderFlags(const QString &archive)
{
    const QByteArray z = readAll(archive);
    QList<quint16> flags;
    qsizetype pos = 0;
    while (pos + 30 <= z.size() && z.mid(pos, 4) == QByteArray("PK\x03\x04", 4)) {
        auto le16 = [&](qsizetype at) { return quint16(quint8(z[at]) | quint8(z[at + 1]) << 8); };
        auto le32 = [&](qsizetype at) { return quint32(le16(at)) | quint32(le16(at + 2)) << 16; };
        flags << le16(pos + 6);
        pos += 30 + le16(pos + 26) + le16(pos + 28) + le32(pos + 18);
    }
    return flags;
}

class Backup : public CardFileFolder
{
protected:
    QTemporaryDir out;
    QString smt;

    void SetUp() override
    {
        CardFileFolder::SetUp();
        engine::Table t;
        t.Open(createTable({{"NAME", 'C', 20, 0}, {"MEMO", 'M', 10, 0}}));
        for (int i = 0; i < 200; ++i) {
            t.Append();
            t.SetString("NAME", cp("홍길동").toStdString() + std::to_string(i));
            t.SetBlob("MEMO", std::string(300, char('a' + i % 26)) + std::string("\0\x01", 2));
            t.Post();
        }
        t.Close();
        ASSERT_TRUE(descriptor().save());
        ASSERT_TRUE(writePointerFile(dir.path(), cp("주소록"), "ADDR.SMT"));
        writeFile(dir.filePath("ADDR.POP"), cp("[NAME]\r\n0=1\r\n1=홍길동\r\n"));
        smt = smtPath();
    }

    QStringList entryNames(const QString &archive)
    {
        const ArchiveListing l = listArchive(archive);
        EXPECT_TRUE(l.ok) << l.error.toStdString();
        QStringList names;
        for (const ArchiveEntry &e : l.entries)
            names << e.storedName;
        return names;
    }
};

TEST_F(Backup, TwoBackupsOfOneDayAreNumberedAndHoldTheCardFileByFileName)
{
    const QString base = defaultBackupBaseName(u("주소록"), smt, QDate(2026, 12, 17));
    EXPECT_EQ(base, u("주소록-2026-12-17"));
    EXPECT_EQ(defaultBackupBaseName(QString(), smt, QDate(2026, 1, 2)), u("ADDR-2026-01-02"));
    EXPECT_EQ(defaultBackupBaseName(u("주소록 v1.2"), smt, QDate(2026, 1, 2)), u("주소록 v12-2026-01-02"));
    EXPECT_EQ(defaultBackupBaseName(u("a\x01" "b\x1b" "c주소\x7f"), smt, QDate(2026, 1, 2)), u("abc주소-2026-01-02"));
    EXPECT_TRUE(isValidBackupBaseName(u("주소록 v12-2026-01-02")));
    EXPECT_FALSE(isValidBackupBaseName(u("a.b")));

    const QStringList members = backupMembers(CardFileSet(smt), cp("주소록"));
    for (const QString &m : members) {
        QFile f(m);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 6)), QFileDevice::FileModificationTime);
    }
    QStringList paths;
    for (int n = 1; n <= 2; ++n) {
        const QString archive = nextArchivePath(out.path(), base);
        EXPECT_EQ(QFileInfo(archive).fileName(), base + QStringLiteral("-0%1.ZIP").arg(n));
        const BackupResult r = writeBackup(archive, members);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        paths << archive;
    }
    EXPECT_EQ(entryNames(paths[1]), (QStringList{"ADDR.DBF", "ADDR.SMT", "ADDR.ODL", "ADDR.POP", u("주소록.QLV")}));
    // Names are UTF-8 with the flag (bit 11) set; every entry is deflated.
    const QList<quint16> flags = localHeaderFlags(paths[1]);
    ASSERT_EQ(flags.size(), 5);
    EXPECT_TRUE(flags[4] & 0x0800);

    // Restored into an empty folder, every file comes back byte for byte.
    QTemporaryDir empty;
    const RestorePlan plan = planRestore(listArchive(paths[1]), empty.path(), QString());
    EXPECT_FALSE(plan.anyExists);
    const RestoreResult r = restoreArchive(paths[1], plan, true);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    for (const QString &m : members) {
        const QString back = QDir(empty.path()).filePath(QFileInfo(m).fileName());
        EXPECT_EQ(readAll(back), readAll(m)) << m.toStdString();
        // zip keeps times in two-second steps
        EXPECT_LE(qAbs(QFileInfo(back).lastModified().secsTo(QFileInfo(m).lastModified())), 2);
    }
    EXPECT_EQ(snapshot(empty.path()).size(), 5); // no work folder left

    // Other tools read the archive.
    const QString unzip = QStandardPaths::findExecutable("unzip");
    if (unzip.isEmpty())
        std::printf("unzip is not installed: the archive is not tested by another tool\n");
    else {
        QProcess p;
        p.start(unzip, {"-tq", paths[0]});
        ASSERT_TRUE(p.waitForFinished());
        EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    }
}

TEST_F(Backup, OptionalMembersAreLeftOutWhenTheCardFileHasNone)
{
    QFile::remove(dir.filePath("ADDR.ODL"));
    QFile::remove(dir.filePath("ADDR.POP"));
    const QString archive = out.filePath("x-01.ZIP");
    ASSERT_TRUE(writeBackup(archive, backupMembers(CardFileSet(smt), QByteArray())).ok);
    EXPECT_EQ(entryNames(archive), (QStringList{"ADDR.DBF", "ADDR.SMT"}));

    // A card file without memo fields has its table alone.
    engine::Table::Create(QFile::encodeName(dir.filePath("PLAIN.DBF")).toStdString(), {{"NAME", 'C', 20, 0}});
    const QString plain = out.filePath("p-01.ZIP");
    ASSERT_TRUE(writeBackup(plain, backupMembers(CardFileSet(dir.filePath("PLAIN.SMT")), QByteArray())).ok);
    EXPECT_EQ(entryNames(plain), QStringList{"PLAIN.DBF"});
}

TEST_F(Backup, TheHundredthBackupReplacesNumberNinetyNine)
{
    for (int n = 1; n <= 99; ++n)
        writeFile(out.filePath(QStringLiteral("b-%1.ZIP").arg(n, 2, 10, QLatin1Char('0'))), "old");
    const QString archive = nextArchivePath(out.path(), "b");
    EXPECT_EQ(QFileInfo(archive).fileName(), QStringLiteral("b-99.ZIP"));
    ASSERT_TRUE(writeBackup(archive, backupMembers(CardFileSet(smt), QByteArray())).ok);
    EXPECT_EQ(entryNames(archive).size(), 4);
}

TEST_F(Backup, AFailedBackupLeavesNoArchiveAndKeepsAnOlderOne)
{
    const QString archive = out.filePath("b-99.ZIP");
    writeFile(archive, "older");
    const BackupResult missing = writeBackup(archive, {dir.filePath("ADDR.DBF"), dir.filePath("NONE.SMT")});
    EXPECT_FALSE(missing.ok);
    {
        FileSizeLimit full(300); // the archive does not fit
        const BackupResult r = writeBackup(archive, backupMembers(CardFileSet(smt), QByteArray()));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.contains(QStringLiteral("디스크에 남은 공간이 없어"))) << r.error.toStdString();
    }
    EXPECT_EQ(readAll(archive), QByteArray("older"));
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(Backup, TheOpenCardFileIsBackedUpOnlyWithoutAPendingEdit)
{
    CardFile session;
    ASSERT_EQ(session.open(smt), CardFile::OpenResult::Opened);
    session.first();
    session.beginEdit();
    const BackupResult refused = backupCardFile(session, out.filePath("a-01.ZIP"));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, u("데이타 수정/추가 중입니다."));
    EXPECT_FALSE(QFile::exists(out.filePath("a-01.ZIP")));

    QStringList texts = session.texts();
    texts[0] = u("저장된 이름");
    ASSERT_TRUE(session.save(texts, std::nullopt, 0));
    session.beginAdd();
    ASSERT_TRUE(session.save({u("새 카드")}, std::nullopt, 0));
    const BackupResult r = backupCardFile(session, out.filePath("a-01.ZIP"));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(entryNames(r.archive).size(), 5);

    // The archive holds the saved record.
    QTemporaryDir back;
    ASSERT_TRUE(restoreArchive(r.archive, planRestore(listArchive(r.archive), back.path(), QString()), true).ok);
    engine::Table t;
    t.Open(QFile::encodeName(back.filePath("ADDR.DBF")).toStdString(), engine::DriverNsx, false, true);
    t.First();
    EXPECT_EQ(codec::fromCp949(QByteArray::fromStdString(t.GetTrimString("NAME"))), u("저장된 이름"));
    EXPECT_EQ(t.Count(), 201u);
    // The descriptor in the archive counts the records the archive holds.
    EXPECT_EQ(Descriptor(back.filePath("ADDR.ODL")).dataEA(), 201);
}

TEST(EntryNames, AreReducedToBareFileNames)
{
    const std::pair<const char *, const char *> cases[] = {
        {"ADDR.DBF", "ADDR.DBF"},          {"../../evil.DBF", "evil.DBF"}, {"/etc/passwd", "passwd"},
        {"a\\b\\..\\ADDR.SMT", "ADDR.SMT"}, {"C:ADDR.ODL", "ADDR.ODL"},     {"folder/", ""},
        {"..", ""},                        {"a/..", ""},                   {"x/.", ""},
        {"bad\x01name", ""},
    };
    for (const auto &[stored, expected] : cases)
        EXPECT_EQ(entryFileName(QString::fromUtf8(stored)), QString::fromUtf8(expected)) << stored;
}

TEST(EntryNames, FlaggedAreUtf8AndTheOthersCp949)
{
    QTemporaryDir d;
    const QString archive = d.filePath("k.zip");
    const auto [table, memo] = tableAndMemoBytes();
    writeForeignArchive(archive, {{cp("백업 메모.DBF"), table},
                                  {cp("백업 메모.ODL"), "b"},
                                  {QString(u("백업 메모.SMT")).toUtf8(), memo, true},
                                  {QString(u("설명.QLV")).toUtf8(), "d", false},
                                  // These UTF-8 bytes are also valid CP949 (other characters).
                                  {QString(u("백업 메모.POP")).toUtf8(), "e", false}});
    const ArchiveListing l = listArchive(archive);
    ASSERT_TRUE(l.ok);
    QStringList names;
    for (const ArchiveEntry &e : l.entries)
        names << e.fileName;
    EXPECT_EQ(names, (QStringList{u("백업 메모.DBF"), u("백업 메모.ODL"), u("백업 메모.SMT"), u("설명.QLV"), u("백업 메모.POP")}));
}

TEST(Restore, HostileEntriesStayInsideTheTargetFolder)
{
    QTemporaryDir d;
    const auto [table, memo] = tableAndMemoBytes();
    const QString archive = d.filePath("evil.zip");
    writeForeignArchive(archive, {{"x/ADDR.DBF", table},
                                  {"../ADDR.SMT", memo},
                                  {"/tmp/ADDR.ODL", "2"},
                                  {"deep/er/ADDR.POP", "3"},
                                  {"ADDR.QLV", "/etc/passwd", false, true},
                                  {"dir/", ""},
                                  {"up.txt", "not of the card file"}});
    QDir(d.path()).mkdir("target");
    const QString target = d.filePath("target");
    const ArchiveListing l = listArchive(archive);
    ASSERT_TRUE(l.ok) << l.error.toStdString();
    QStringList refused = l.refused;
    refused.sort();
    EXPECT_EQ(refused, (QStringList{"ADDR.QLV", "up.txt"}));
    const RestoreResult r = restoreArchive(archive, planRestore(l, target, QString()), true);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const auto files = snapshot(target);
    EXPECT_EQ(files.keys(), (QStringList{"ADDR.DBF", "ADDR.ODL", "ADDR.POP", "ADDR.SMT"}));
    EXPECT_EQ(files["ADDR.SMT"], memo);
    EXPECT_FALSE(QFile::exists(d.filePath("ADDR.SMT")));
    EXPECT_EQ(snapshot(d.path()).size(), 2); // evil.zip and target only
}

// What cannot be a card file's backup is refused before anything is written.
TEST(Restore, RefusesWhatCannotBeACardFilesBackup)
{
    QTemporaryDir d;
    struct Case {
        const char *what;
        QList<RawEntry> entries;
        const char *reason;
    };
    QList<RawEntry> many;
    for (int i = 0; i < 65536; ++i)
        many << RawEntry{QByteArray("f") + QByteArray::number(i), "x"};
    const QList<Case> cases{
        {"65,536 one-byte entries", many, "65536"},
        {"no table", {{"ADDR.SMT", "m"}, {"ADDR.ODL", "o"}}, ".DBF"},
        {"two tables", {{"A.DBF", "a"}, {"B.DBF", "b"}}, ".DBF"},
    };
    for (const Case &c : cases) {
        const QString archive = d.filePath("c.zip");
        writeForeignArchive(archive, c.entries);
        const ArchiveListing l = listArchive(archive);
        EXPECT_FALSE(l.ok) << c.what;
        EXPECT_TRUE(l.error.contains(QLatin1String(c.reason))) << c.what << " " << l.error.toStdString();
    }

    // A member that says it is 4 GB (zip64 sizes in the directory), one byte
    // past what a card file's file can hold: the two sizes read apart.
    {
        QTemporaryDir own;
        const QString big = own.filePath("big.zip");
        writeFile(big, zip64Claiming("ADDR.SMT", qint64(1) << 32));
        const ArchiveListing l = listArchive(big);
        EXPECT_FALSE(l.ok);
        EXPECT_TRUE(l.error.contains(QStringLiteral("크기가 4,294,967,296 바이트입니다")) &&
                    l.error.contains(QStringLiteral("4,294,967,295 바이트를 넘을 수 없습니다")))
            << l.error.toStdString();
    }

    // A bomb: 256 MiB of one byte that deflates to a quarter of a megabyte.
    const QString bomb = d.filePath("bomb.zip");
    {
        int err = 0;
        zip_t *za = zip_open(QFile::encodeName(bomb).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_NE(za, nullptr);
        const QByteArray zeros(256 << 20, '\0');
        zip_file_add(za, "ADDR.DBF", zip_source_buffer(za, "t", 1, 0), 0);
        const zip_int64_t i = zip_file_add(za, "ADDR.SMT", zip_source_buffer(za, zeros.constData(), zeros.size(), 0), 0);
        zip_set_file_compression(za, zip_uint64_t(i), ZIP_CM_DEFLATE, 9);
        ASSERT_EQ(zip_close(za), 0);
    }
    const ArchiveListing l = listArchive(bomb);
    EXPECT_FALSE(l.ok);
    EXPECT_TRUE(l.error.contains(QStringLiteral("256.0 MB"))) << l.error.toStdString();
    EXPECT_EQ(snapshot(d.path()).size(), 2); // the archives only, no work folder
}

class RestoreOver : public Backup
{
protected:
    QString archive;
    void SetUp() override
    {
        Backup::SetUp();
        archive = out.filePath("a-01.ZIP");
        ASSERT_TRUE(writeBackup(archive, backupMembers(CardFileSet(smt), cp("주소록"))).ok);
    }
};

TEST_F(RestoreOver, ADamagedArchiveOrAFullDiskChangesNothing)
{
    writeFile(dir.filePath("ADDR.DBF"), "changed since the backup");
    const auto before = snapshot(dir.path());
    const ArchiveListing l = listArchive(archive);
    ASSERT_TRUE(l.ok);
    const RestorePlan plan = planRestore(l, dir.path(), smt);
    EXPECT_TRUE(plan.anyExists);
    EXPECT_TRUE(plan.touchesOpenCardFile);

    {
        FileSizeLimit full(10000);
        bool closed = false;
        const RestoreResult r = restoreArchive(archive, plan, true, {}, [&] { closed = true; });
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.contains(QStringLiteral("디스크에 남은 공간이 없어"))) << r.error.toStdString();
        EXPECT_FALSE(closed); // the open card file is never closed for nothing
    }
    EXPECT_EQ(snapshot(dir.path()), before);

    // One flipped byte of compressed data: the checksum or the inflate fails.
    QByteArray z = readAll(archive);
    z[z.indexOf("ADDR.SMT") + 8 + 100] = char(z[z.indexOf("ADDR.SMT") + 8 + 100] ^ 0x55);
    writeFile(archive, z);
    const RestoreResult bad = restoreArchive(archive, planRestore(listArchive(archive), dir.path(), smt), true);
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(bad.error.contains(QStringLiteral("백업 파일이 손상되어 내용을 읽을 수 없습니다.\r("))) << bad.error.toStdString();
    EXPECT_EQ(snapshot(dir.path()), before);

    writeFile(archive, "not a zip archive");
    const ArchiveListing notZip = listArchive(archive);
    EXPECT_FALSE(notZip.ok);
    EXPECT_TRUE(notZip.error.contains(QStringLiteral("백업(zip) 파일이 아닙니다.\r("))) << notZip.error.toStdString();
}

TEST_F(RestoreOver, ReplacesFilesOfAnyCaseAndDropsTheOldIndexAndJournal)
{
    const QByteArray table = readAll(dir.filePath("ADDR.DBF"));
    QFile::rename(dir.filePath("ADDR.DBF"), dir.filePath("addr.dbf"));
    writeFile(dir.filePath("addr.dbf"), "newer table");
    writeFile(dir.filePath("ADDR.NSX"), "index of the newer table");
    writeFile(dir.filePath("addr.dbf.~jnl"), "journal of the newer table");
    writeFile(dir.filePath("ADDR.ODL"), "newer descriptor");

    // Overwrite off: only what is missing is restored.
    QFile::remove(dir.filePath("ADDR.POP"));
    const RestoreResult keep = restoreArchive(archive, planRestore(listArchive(archive), dir.path(), QString()), false);
    ASSERT_TRUE(keep.ok);
    EXPECT_EQ(keep.written, QStringList{dir.filePath("ADDR.POP")});
    EXPECT_EQ(readAll(dir.filePath("addr.dbf")), "newer table");

    bool closed = false;
    const RestoreResult r =
        restoreArchive(archive, planRestore(listArchive(archive), dir.path(), smt), true, {}, [&] { closed = true; });
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(r.replacedOpen);
    EXPECT_EQ(readAll(dir.filePath("addr.dbf")), table);
    EXPECT_FALSE(QFile::exists(dir.filePath("ADDR.DBF")));
    EXPECT_FALSE(QFile::exists(dir.filePath("ADDR.NSX")));
    EXPECT_FALSE(QFile::exists(dir.filePath("addr.dbf.~jnl")));
    EXPECT_NE(readAll(dir.filePath("ADDR.ODL")), "newer descriptor");

    // The restored card file opens with every record.
    CardFile session;
    ASSERT_EQ(session.open(smt), CardFile::OpenResult::Opened);
    EXPECT_EQ(session.recordCount(), 200);
}

// A table with memo fields is restored with its memo file or not at all:
// a memo file that is missing, a link or named with a control character
// refuses the whole archive before anything is written, and says why.
TEST_F(RestoreOver, ATableIsNeverRestoredWithoutItsMemoFile)
{
    const QByteArray table = readAll(dir.filePath("ADDR.DBF")), memo = readAll(dir.filePath("ADDR.SMT"));
    const QByteArray desc = readAll(dir.filePath("ADDR.ODL"));
    // The folder holds a newer card file that the refused restores must leave alone.
    writeFile(dir.filePath("ADDR.DBF"), "newer table");
    writeFile(dir.filePath("ADDR.SMT"), "newer memo file");
    const auto before = snapshot(dir.path());
    struct Case {
        const char *what;
        QList<RawEntry> memoEntries;
        const char *shown; // how the refused entry is named, empty: none refused
    };
    const QList<Case> cases{
        {"no memo file", {}, ""},
        {"the memo file as a link", {{"ADDR.SMT", "/etc/passwd", false, true}}, "ADDR.SMT"},
        {"a line feed in its name", {{"AD\nDR.SMT", memo}}, "AD\\nDR.SMT"},
        {"only a memo file of another name", {{"OTHER.SMT", memo}}, "OTHER.SMT"},
        {"only a memo file of another kind", {{"ADDR.FPT", memo}}, ""},
    };
    for (const Case &c : cases) {
        const QString bad = out.filePath("bad.zip");
        writeForeignArchive(bad, QList<RawEntry>{{"ADDR.DBF", table}, {"ADDR.ODL", desc}} + c.memoEntries);
        const ArchiveListing l = listArchive(bad);
        EXPECT_FALSE(l.ok) << c.what;
        EXPECT_TRUE(l.entries.isEmpty()) << c.what;
        EXPECT_TRUE(l.error.contains(u("메모 파일 ADDR.SMT"))) << c.what << ": " << l.error.toStdString();
        EXPECT_TRUE(l.error.contains(u("파일은 하나도 바뀌지 않았습니다"))) << c.what;
        if (*c.shown) {
            EXPECT_TRUE(l.error.contains(u(c.shown))) << c.what << ": " << l.error.toStdString();
        }
        EXPECT_FALSE(l.error.contains(QLatin1Char('\n'))) << c.what;
        // Even a plan made of what the listing left is restored whole or not at all.
        const RestoreResult r = restoreArchive(bad, planRestore(l, dir.path(), QString()), true);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(snapshot(dir.path()), before) << c.what;
    }

    // A table without memo fields needs none.
    QTemporaryDir plain;
    {
        engine::Table::Create(QFile::encodeName(plain.filePath("P.DBF")).toStdString(), {{"NAME", 'C', 20, 0}});
    }
    writeForeignArchive(out.filePath("plain.zip"), {{"P.DBF", readAll(plain.filePath("P.DBF"))}});
    const ArchiveListing ok = listArchive(out.filePath("plain.zip"));
    EXPECT_TRUE(ok.ok) << ok.error.toStdString();
}

// With overwrite off, a table and its memo file are kept together: the one
// that is there keeps the other one of the archive out.
TEST_F(RestoreOver, OverwriteOffNeverPairsANewTableWithAnOldMemoFile)
{
    QFile::remove(dir.filePath("ADDR.DBF"));
    QFile::remove(dir.filePath("ADDR.NSX"));
    writeFile(dir.filePath("ADDR.SMT"), "memo file of another state");
    QFile::remove(dir.filePath("ADDR.POP"));
    const RestoreResult r = restoreArchive(archive, planRestore(listArchive(archive), dir.path(), QString()), false);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("ADDR.DBF")));
    EXPECT_EQ(readAll(dir.filePath("ADDR.SMT")), "memo file of another state");
    EXPECT_TRUE(r.kept.contains(dir.filePath("ADDR.DBF")));
    EXPECT_EQ(r.written, QStringList{dir.filePath("ADDR.POP")});
}

// Two entries that would be restored under one name leave it open which is
// the card file's: the archive is refused before anything is written, and
// both are named, whether they differ by folder, by case, or not at all
// (which libzip's consistency check reports in English words of its own).
TEST_F(RestoreOver, EntriesLandingOnOneNameRefuseTheArchive)
{
    const QByteArray table = readAll(dir.filePath("ADDR.DBF")), memo = readAll(dir.filePath("ADDR.SMT"));
    const auto before = snapshot(dir.path());
    struct Case {
        const char *what;
        QList<RawEntry> entries;
        QByteArray rename;   // stored name written over the second one's in the archive bytes
        QStringList named;   // the stored names the refusal shows
    };
    const QList<Case> cases{
        {"the junk in a folder first", {{"ADDR.DBF", table}, {"sub/ADDR.SMT", "junk"}, {"ADDR.SMT", memo}}, {},
         {"sub/ADDR.SMT", "ADDR.SMT"}},
        {"the real one first", {{"ADDR.DBF", table}, {"ADDR.SMT", memo}, {"x\\ADDR.SMT", "junk"}}, {},
         {"ADDR.SMT", "x\\ADDR.SMT"}},
        {"names that differ in case", {{"ADDR.DBF", table}, {"addr.smt", "junk"}, {"ADDR.SMT", memo}}, {},
         {"addr.smt", "ADDR.SMT"}},
        {"two tables of one name", {{"a/ADDR.DBF", "junk"}, {"ADDR.DBF", table}, {"ADDR.SMT", memo}}, {},
         {"a/ADDR.DBF", "ADDR.DBF"}},
        {"exactly the same name", {{"ADDR.DBF", table}, {"ADDR.SMT", "junk"}, {"ADDR.SMX", memo}}, "ADDR.SMT",
         {"ADDR.SMT"}},
    };
    for (const Case &c : cases) {
        const QString bad = out.filePath("dup.zip");
        writeForeignArchive(bad, c.entries);
        if (!c.rename.isEmpty()) {
            QByteArray z = readAll(bad);
            z.replace("ADDR.SMX", c.rename);
            writeFile(bad, z);
        }
        const ArchiveListing l = listArchive(bad);
        EXPECT_FALSE(l.ok) << c.what;
        EXPECT_TRUE(l.entries.isEmpty()) << c.what;
        for (const QString &name : c.named)
            EXPECT_TRUE(l.error.contains(QStringLiteral("\r") + name)) << c.what << ": " << l.error.toStdString();
        EXPECT_TRUE(l.error.contains(u("어느 것이 카드 파일의 것인지 알 수 없습니다"))) << c.what << ": " << l.error.toStdString();
        EXPECT_FALSE(l.error.contains(QLatin1String("already exists"))) << c.what;
        EXPECT_EQ(snapshot(dir.path()), before) << c.what;
    }
}

// A table or memo file that the engine would refuse to open is never put
// in place of the card file: its header is read from the archive first.
TEST_F(RestoreOver, ATableOrMemoFileTheEngineWouldRefuseIsNotRestored)
{
    const QByteArray table = readAll(dir.filePath("ADDR.DBF")), memo = readAll(dir.filePath("ADDR.SMT"));
    const QByteArray desc = readAll(dir.filePath("ADDR.ODL"));
    QByteArray blockSizeZero = memo;
    blockSizeZero[6] = 0;
    blockSizeZero[7] = 0;
    QByteArray moreRecords = table; // the count says 1,000 more records than the file holds
    const quint32 count = quint8(table[4]) | quint8(table[5]) << 8;
    moreRecords[4] = char((count + 1000) & 0xFF);
    moreRecords[5] = char((count + 1000) >> 8);
    QByteArray unknownVersion = table;
    unknownVersion[0] = char(0x77);
    const auto before = snapshot(dir.path());
    struct Case {
        const char *what;
        QByteArray table, memo;
        const char *file, *words;
    };
    const QList<Case> cases{
        {"block size 0", table, blockSizeZero, "메모 파일 ADDR.SMT", "block size 0"},
        {"a memo file cut in its header", table, memo.left(100), "메모 파일 ADDR.SMT", "truncated header"},
        {"an empty memo file", table, QByteArray(), "메모 파일 ADDR.SMT", "truncated header"},
        {"records the table does not hold", moreRecords, memo, "데이타 파일 ADDR.DBF", "records declared"},
        {"not a table", unknownVersion, memo, "데이타 파일 ADDR.DBF", "unknown version"},
        {"a table cut in its header", table.left(20), memo, "데이타 파일 ADDR.DBF", "truncated header"},
    };
    for (const Case &c : cases) {
        const QString bad = out.filePath("bad.zip");
        writeForeignArchive(bad, {{"ADDR.DBF", c.table}, {"ADDR.SMT", c.memo}, {"ADDR.ODL", desc}});
        const ArchiveListing l = listArchive(bad);
        EXPECT_FALSE(l.ok) << c.what;
        EXPECT_TRUE(l.entries.isEmpty()) << c.what;
        EXPECT_TRUE(l.error.contains(u(c.file)) && l.error.contains(QLatin1String(c.words)) &&
                    l.error.contains(u("파일은 하나도 바뀌지 않았습니다")))
            << c.what << ": " << l.error.toStdString();
        EXPECT_FALSE(restoreArchive(bad, planRestore(l, dir.path(), smt), true).ok) << c.what;
        EXPECT_EQ(snapshot(dir.path()), before) << c.what;
    }
    // The sound archive still restores, and the card file opens.
    const ArchiveListing l = listArchive(archive);
    ASSERT_TRUE(l.ok) << l.error.toStdString();
    ASSERT_TRUE(restoreArchive(archive, planRestore(l, dir.path(), smt), true).ok);
    CardFile session;
    ASSERT_EQ(session.open(smt), CardFile::OpenResult::Opened);
    EXPECT_EQ(session.recordCount(), 200);
}

// Before a restored table replaces the card file's, the set is opened in
// the work folder as the card file's open will open it and read whole:
// every record and every memo a record points at. A set whose memos cannot
// be read (a memo file of another block size, cut to its header, a dBASE
// table that takes a junk .DBT before its good .SMT, a memo pointer that
// leads nowhere) is refused naming the record and the memo file, and every
// file of the folder stays as it was.
TEST_F(RestoreOver, ASetThatCannotBeReadWholeIsRefusedWithEveryFileAsItWas)
{
    const QByteArray table = readAll(dir.filePath("ADDR.DBF")), memo = readAll(dir.filePath("ADDR.SMT"));
    const QByteArray desc = readAll(dir.filePath("ADDR.ODL"));
    const auto withBlockSize = [&](int size) {
        QByteArray m = memo;
        m[6] = char(size >> 8);
        m[7] = char(size & 0xFF);
        return m;
    };
    // A dBASE IV table takes a .DBT before the .SMT: a junk one with a
    // header that passes for one.
    QByteArray dbase = table;
    dbase[0] = char(0x8B);
    QByteArray junkDbt(4096, 'j');
    junkDbt.replace(0, 24, QByteArray("\x08\0\0\0", 4) + QByteArray(16, '\0') + QByteArray("\0\x02\0\0", 4));
    // Record 7's memo block no longer starts a memo.
    QByteArray pointerToNothing = memo;
    const qsizetype seventh = 512 + 6 * 5 * 64;
    ASSERT_EQ(pointerToNothing.mid(seventh, 8), QByteArray("\0\0\0\x01\0\0\x01\x2e", 8));
    pointerToNothing[seventh + 3] = char(0x7F);
    struct Case {
        const char *what;
        QList<RawEntry> entries;
        QStringList words; // what the refusal names
    };
    const QList<Case> cases{
        {"a memo file that is only its header", {{"ADDR.DBF", table}, {"ADDR.SMT", memo.left(512)}},
         {u("1번 레코드의 메모(MEMO 필드)를 메모 파일 ADDR.SMT에서 읽을 수 없습니다")}},
        {"block size 0xFFFF", {{"ADDR.DBF", table}, {"ADDR.SMT", withBlockSize(0xFFFF)}}, {u("1번 레코드의 메모")}},
        {"block size 1", {{"ADDR.DBF", table}, {"ADDR.SMT", withBlockSize(1)}}, {u("1번 레코드의 메모")}},
        {"block size 32 for blocks of 64", {{"ADDR.DBF", table}, {"ADDR.SMT", withBlockSize(32)}}, {u("1번 레코드의 메모")}},
        {"block size 512 for blocks of 64", {{"ADDR.DBF", table}, {"ADDR.SMT", withBlockSize(512)}}, {u("1번 레코드의 메모")}},
        {"a dBASE table with a junk .DBT beside its .SMT",
         {{"ADDR.DBF", dbase}, {"ADDR.SMT", memo}, {"ADDR.DBT", junkDbt}}, {u("메모 파일 ADDR.DBT"), u("1번 레코드")}},
        {"a memo pointer that leads to no memo", {{"ADDR.DBF", table}, {"ADDR.SMT", pointerToNothing}},
         {u("7번 레코드의 메모"), QStringLiteral("bad memo pointer 38")}},
    };
    writeFile(dir.filePath("ADDR.DBF"), "newer table"); // the card file the refusals keep
    const auto before = snapshot(dir.path());
    for (const Case &c : cases) {
        const QString bad = out.filePath("bad.zip");
        writeForeignArchive(bad, c.entries + QList<RawEntry>{{"ADDR.ODL", desc}});
        const ArchiveListing l = listArchive(bad);
        ASSERT_TRUE(l.ok) << c.what << ": " << l.error.toStdString();
        bool closed = false;
        const RestoreResult r = restoreArchive(bad, planRestore(l, dir.path(), smt), true, {}, [&] { closed = true; });
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_FALSE(closed) << c.what;
        for (const QString &w : c.words)
            EXPECT_TRUE(r.error.contains(w)) << c.what << ": " << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(u("파일은 하나도 바뀌지 않았습니다"))) << c.what;
        EXPECT_EQ(snapshot(dir.path()), before) << c.what;
    }

    // A table of another kind whose folder holds a memo file the archive
    // does not bring, which opening would take: refused naming it.
    writeFile(dir.filePath("ADDR.DBT"), junkDbt);
    const auto withDbt = snapshot(dir.path());
    writeForeignArchive(out.filePath("dbase.zip"), {{"ADDR.DBF", dbase}, {"ADDR.SMT", memo}});
    const RestoreResult stray = restoreArchive(out.filePath("dbase.zip"),
                                               planRestore(listArchive(out.filePath("dbase.zip")), dir.path(), smt), true);
    EXPECT_FALSE(stray.ok);
    EXPECT_TRUE(stray.error.contains(u("백업 파일에 없는 메모 파일"))) << stray.error.toStdString();
    EXPECT_EQ(snapshot(dir.path()), withDbt);
    QFile::remove(dir.filePath("ADDR.DBT"));

    // The card file's own backup reads whole and is restored, with the
    // reading counted in its progress.
    QList<QPair<qint64, qint64>> steps;
    const RestoreResult good = restoreArchive(archive, planRestore(listArchive(archive), dir.path(), smt), true,
                                              [&](qint64 done, qint64 total) { steps.append({done, total}); });
    ASSERT_TRUE(good.ok) << good.error.toStdString();
    ASSERT_FALSE(steps.isEmpty());
    EXPECT_EQ(steps.last().first, steps.last().second);
    EXPECT_GT(steps.last().second, qint64(table.size() + memo.size()));
    for (qsizetype i = 1; i < steps.size(); ++i)
        EXPECT_LE(steps[i - 1].first, steps[i].first);
    EXPECT_EQ(readAll(dir.filePath("ADDR.DBF")), table);
}

// A memo file whose header names a next free block far past its end reads
// whole and is restored; the card file then writes new memos where the
// file ends, not hundreds of gigabytes on.
TEST_F(RestoreOver, AMemoFileWhoseNextFreeBlockLiesPastItsEndIsRestoredAndWrittenAtItsEnd)
{
    QByteArray memo = readAll(dir.filePath("ADDR.SMT"));
    memo.replace(0, 4, QByteArray("\xFF\xFF\xFF\xF0", 4));
    const QString far = out.filePath("far.zip");
    writeForeignArchive(far, {{"ADDR.DBF", readAll(dir.filePath("ADDR.DBF"))}, {"ADDR.SMT", memo},
                              {"ADDR.ODL", readAll(dir.filePath("ADDR.ODL"))}});
    const RestoreResult r = restoreArchive(far, planRestore(listArchive(far), dir.path(), smt), true);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(readAll(dir.filePath("ADDR.SMT")), memo);
    CardFile session;
    ASSERT_EQ(session.open(smt), CardFile::OpenResult::Opened);
    session.beginAdd();
    ASSERT_TRUE(session.save({QStringLiteral("새 사람")}, QByteArray("새 메모"), 0)) << session.lastError().toStdString();
    session.close();
    EXPECT_LT(QFileInfo(dir.filePath("ADDR.SMT")).size(), memo.size() + 4096);
}

// An encrypted card file is read with the open card file's password, or
// with the one the user gives for the backup; without it nothing is
// replaced. A memo of the encrypted set that fails its seal is named.
TEST_F(RestoreOver, AnEncryptedSetIsReadWithItsPasswordBeforeItReplacesAnything)
{
    engine::SetKdfLimits(1, 8192);
    {
        engine::Table t;
        t.Open(enc(dir.filePath("ADDR.DBF")));
        ASSERT_TRUE(t.SetPassword("pw"));
        ASSERT_TRUE(t.DbfEncrypt()) << t.LastError();
    }
    const QString sealed = out.filePath("sealed-01.ZIP");
    ASSERT_TRUE(writeBackup(sealed, backupMembers(CardFileSet(smt), cp("주소록"))).ok);
    const QByteArray table = readAll(dir.filePath("ADDR.DBF")), memo = readAll(dir.filePath("ADDR.SMT"));
    writeFile(dir.filePath("ADDR.DBF"), "newer table");
    const auto before = snapshot(dir.path());
    const RestorePlan plan = planRestore(listArchive(sealed), dir.path(), smt);

    // No password known, none given: refused.
    int asked = 0;
    RestorePasswords giveUp;
    giveUp.prompt = [&](const std::function<bool(const QByteArray &)> &) { ++asked; return false; };
    for (const RestorePasswords &none : {RestorePasswords{}, giveUp}) {
        const RestoreResult r = restoreArchive(sealed, plan, true, {}, {}, none);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.contains(u("암호화되어 있습니다"))) << r.error.toStdString();
        EXPECT_EQ(snapshot(dir.path()), before);
    }
    EXPECT_EQ(asked, 1);

    // A wrong known password, then the user's: a wrong one, the right one.
    RestorePasswords typed;
    typed.known = "other";
    QList<bool> tried;
    typed.prompt = [&](const std::function<bool(const QByteArray &)> &tryPassword) {
        tried << tryPassword("wrong") << tryPassword("pw");
        return tried.last();
    };
    ASSERT_TRUE(restoreArchive(sealed, plan, true, {}, {}, typed).ok);
    EXPECT_EQ(tried, (QList<bool>{false, true}));
    EXPECT_EQ(readAll(dir.filePath("ADDR.DBF")), table);

    // A memo whose sealed bytes were changed fails its seal: named.
    QByteArray damaged = memo;
    damaged[512 + 3 * 64 + 30] = char(damaged[512 + 3 * 64 + 30] ^ 0x01);
    const QString bad = out.filePath("bad.zip");
    writeForeignArchive(bad, {{"ADDR.DBF", table}, {"ADDR.SMT", damaged}});
    writeFile(dir.filePath("ADDR.DBF"), "newer table");
    const auto kept = snapshot(dir.path());
    RestorePasswords known;
    known.known = "pw";
    const RestoreResult r = restoreArchive(bad, planRestore(listArchive(bad), dir.path(), smt), true, {}, {}, known);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(u("1번 레코드의 메모(MEMO 필드)가 암호 확인을 통과하지 못합니다"))) << r.error.toStdString();
    EXPECT_EQ(snapshot(dir.path()), kept);
}

// A description with control characters names its pointer file without
// them, so that the card file's own backup brings the pointer file back.
TEST_F(Backup, APointerFileNamedWithoutControlCharactersComesBackFromTheBackup)
{
    const QByteArray description = QByteArray("a\x01" "b\x1b" "c") + cp("주소");
    ASSERT_TRUE(writePointerFile(dir.path(), description, "ADDR.SMT"));
    const QString pointer = dir.filePath(u("abc주소.QLV"));
    EXPECT_TRUE(QFileInfo(pointer).isFile());
    EXPECT_EQ(findPointerFile(dir.path(), description), pointer);
    EXPECT_EQ(pointerFilePath(dir.path(), QByteArray("a\0b", 3)), dir.filePath("ab.QLV"));
    EXPECT_TRUE(pointerFilePath(dir.path(), QByteArray("\x01\x02")).isEmpty());

    const QString archive = out.filePath("c-01.ZIP");
    const QStringList members = backupMembers(CardFileSet(smt), description);
    EXPECT_TRUE(members.contains(pointer));
    ASSERT_TRUE(writeBackup(archive, members).ok);
    const ArchiveListing l = listArchive(archive);
    ASSERT_TRUE(l.ok) << l.error.toStdString();
    EXPECT_TRUE(l.refused.isEmpty()) << printableEntryNames(l.refused).toStdString();
    QTemporaryDir target;
    ASSERT_TRUE(restoreArchive(archive, planRestore(l, target.path(), QString()), true).ok);
    EXPECT_EQ(readPointerFile(QDir(target.path()).filePath(u("abc주소.QLV"))).memoPath,
              QDir(target.path()).filePath("ADDR.SMT"));
}

} // namespace
