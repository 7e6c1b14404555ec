/*
 * Checks how the card file model words its failures, turns a description into a file name, finds
 * the files that belong together, and reads and writes descriptors. Expected text is written as
 * readable literals, and cp() turns it into the CP949 bytes that descriptions, labels and
 * descriptor files hold. A description with separators or stray bytes has to go through
 * cleanDescription before it can name a pointer file, whose line then leads back to the memo file.
 * Tests that touch the disk work in a temporary folder of their own, so they leave nothing for
 * each other.
 */
#include "cardfile/model/cardfileset.h"
#include "cardfile/model/create.h"
#include "cardfile/model/descriptor.h"
#include "cardfile/model/engineerror.h"
#include "engine/errors.h"
#include "platform/codec.h"
#include "model_fixture.h"
#include "../../full_disk.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <new>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

using namespace cardfile;
using namespace modeltest;

namespace {

// A library's failure reads as what happened, in Korean, with the library's
// words only in brackets; a full disk is told as one, whoever reported it.
TEST(CardFileModel, FailuresAreToldInKoreanWithTheLibrarysWordsInBrackets)
{
    // The first four errors share the code Io, so the code alone cannot settle the kind: with
    // ENOSPC or EFBIG it is DiskFull, with EACCES Denied, with EIO ReadWrite. The last two are
    // given no errno, and there the code decides.
    struct Case {
        engine::Error error;
        Failure kind;
    } cases[] = {
        {engine::Error(engine::ErrorCode::Io, "write 'A.SMT': No space left on device", ENOSPC), Failure::DiskFull},
        {engine::Error(engine::ErrorCode::Io, "write 'A.SMT': File too large", EFBIG), Failure::DiskFull},
        {engine::Error(engine::ErrorCode::Io, "open 'A.DBF': Permission denied", EACCES), Failure::Denied},
        {engine::Error(engine::ErrorCode::Io, "read 'A.DBF': Input/output error", EIO), Failure::ReadWrite},
        {engine::Error(engine::ErrorCode::Locked, "'A.DBF' is open elsewhere"), Failure::InUse},
        {engine::Error(engine::ErrorCode::BadFormat, "bad header"), Failure::BadFormat},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(failureOf(c.error), c.kind) << c.error.what();
        // Sentence and quoted words are joined by a bare carriage return, not a line feed, so code
        // that shows or splits this text has to look for \r. The last row gives the BadFormat
        // sentence, \r and then "(bad header)".
        EXPECT_EQ(engineErrorText(c.error),
                  failureSentence(c.kind) + QStringLiteral("\r(") + QString::fromUtf8(c.error.what()) + QLatin1Char(')'));
    }
    EXPECT_EQ(failureSentence(Failure::DiskFull), QStringLiteral("디스크에 남은 공간이 없어 파일에 쓸 수 없습니다."));
    // With no words to quote, the brackets are left out too and the sentence stands alone.
    EXPECT_EQ(failureText(Failure::DamagedArchive, QString()), QStringLiteral("백업 파일이 손상되어 내용을 읽을 수 없습니다."));
}

// Whatever a window catches reads the same way: the engine's and the
// system's failures by their kind, anything else as the program's own fault.
TEST(CardFileModel, CaughtExceptionsAreToldInKorean)
{
    const engine::Error full(engine::ErrorCode::Io, "write 'A.DBF': No space left on device", ENOSPC);
    // what() of a system_error also carries the system's message for the code, so the expected
    // text is built from what() and not from this literal.
    const std::system_error denied(EACCES, std::generic_category(), "open 'LAYOUT.DBF'");
    const std::runtime_error odd("unexpected state");
    const std::bad_alloc noMemory;
    struct Case {
        // A reference keeps the dynamic type; held by value, the exceptions would be sliced to
        // std::exception and could not be told apart. The four objects above therefore have to
        // outlive the table.
        const std::exception &caught;
        Failure kind;
    } cases[] = {
        {full, Failure::DiskFull},
        {denied, Failure::Denied},
        {odd, Failure::Internal},
        {noMemory, Failure::TooLarge},
    };
    for (const Case &c : cases)
        EXPECT_EQ(exceptionText(c.caught), failureText(c.kind, QString::fromLocal8Bit(c.caught.what()))) << c.caught.what();
}

// A new card file stopped by a full disk says so, the engine's words in brackets.
TEST(CardFileModel, CreatingOnAFullDiskSaysTheDiskIsFull)
{
    QTemporaryDir dir;
    const QList<NewField> fields{{"NAME", cp("이름"), 'C', 200, false}, {"MEMO", cp("메모"), 'M', 10, false}};
    // Declared outside the block so that the result outlives the limit, which is gone before the
    // checks and the folder's clean-up run.
    CreateResult made;
    {
        FileSizeLimit full(100);
        made = createCardFile(dir.path(), QStringLiteral("ADDR"), fields, cp("주소록"));
    }
    // The error tells which step stopped, the detail tells why. Only the start and the end of the
    // detail are compared, because the engine's words between the brackets are not fixed here.
    EXPECT_EQ(made.error, CreateError::Table);
    EXPECT_TRUE(made.detail.startsWith(failureSentence(Failure::DiskFull) + QStringLiteral("\r("))) << made.detail.toStdString();
    EXPECT_TRUE(made.detail.endsWith(QLatin1Char(')')));
}

// Forbidden characters are dropped, not replaced by a space, so "서울/부산" closes up to "서울부산"; a
// description made only of them ends up empty. The length limit counts CP949 bytes: "A" and 20
// characters of 2 bytes make 41, a cut at 40 would halve the last character, so 39 bytes stay.
TEST(CardFileModel, DescriptionsAreCleaned)
{
    struct Case { const char *typed; const char *stored; } cases[] = {
        {"주소록: 서울/부산", "주소록 서울부산"},
        {"  \"*/:;<>?\\|  ", ""},
        {" 고객 명단 ", "고객 명단"},
        // 41 bytes typed: cut at 40 without splitting the last character.
        {"A가나다라마바사아자차카타파하거너더러머버", "A가나다라마바사아자차카타파하거너더러머"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cleanDescription(cp(c.typed)), cp(c.stored)) << c.typed;
}

// Only whole CP949 characters stay: a stray high byte goes alone, and the
// byte after it is judged by itself, so no separator reaches a file name.
TEST(CardFileModel, DescriptionsKeepOnlyWholeCharacters)
{
    // In "ab\x81/evil" the slash cannot complete a character begun by 0x81, so 0x81 goes first and
    // the slash is then dropped as a separator. The literal with 0x80 and 0xFF is written in
    // pieces because b and c are hex digits and would otherwise be read into the escape before
    // them.
    struct Case { QByteArray stored; QByteArray cleaned; } cases[] = {
        {QByteArray("ab\x81/evil"), "abevil"},
        {QByteArray("ab\xFE\\evil"), "abevil"},
        {QByteArray("\x81\x41\xB0\xA1"), QByteArray("\x81\x41\xB0\xA1")}, // 갂가: both whole
        {QByteArray("a\x80" "b\xFF" "c"), "abc"},
        {QByteArray("end\xB0"), "end"},
        {QByteArray("\xC9\x41x"), "Ax"}, // no character: the lead byte goes, "A" stays
    };
    for (const auto &c : cases)
        EXPECT_EQ(cleanDescription(c.stored), c.cleaned) << c.stored.toHex().toStdString();
}

// A pointer file lies in its card file's folder, whatever a description holds.
TEST(CardFileModel, PointerFileNeverLeavesItsFolder)
{
    QTemporaryDir dir;
    // A decoder that puts U+FFFD in place of the bad byte would turn "ab\x81/evil" into a path
    // inside this folder. The folder and evil.QLV really exist, so such a path would find a file
    // to read, overwrite or delete.
    const QString sub = dir.filePath(QString::fromUtf8("ab\xEF\xBF\xBD")); // "ab" U+FFFD
    ASSERT_TRUE(QDir().mkdir(sub));
    writeFile(QDir(sub).filePath("evil.QLV"), "ADDR.SMT\r\n");
    // These descriptions are handed over uncleaned, to show that each function refuses them by
    // itself. The last one needs its explicit length, since it begins with a NUL.
    for (const QByteArray &d : {QByteArray("ab\x81/evil"), QByteArray("."), QByteArray(".."), QByteArray(),
                                QByteArray("a/b"), QByteArray("a\\b"), QByteArray("\0\x01", 2)}) {
        EXPECT_FALSE(isPointerFileName(d)) << d.toHex().toStdString();
        EXPECT_TRUE(pointerFilePath(dir.path(), d).isEmpty());
        EXPECT_TRUE(findPointerFile(dir.path(), d).isEmpty());
        EXPECT_FALSE(writePointerFile(dir.path(), d, QStringLiteral("ADDR.SMT")));
        // There is no result to check here, so the effect is read from evil.QLV after the loop.
        // That file names the same ADDR.SMT, so its content would not mark it as another card
        // file's.
        removeOwnOldPointerFile(dir.path(), d, cp("새이름"), QStringLiteral("ADDR.SMT"));
    }
    EXPECT_TRUE(QFile::exists(QDir(sub).filePath("evil.QLV")));
    EXPECT_EQ(QDir(sub).entryList(QDir::Files), QStringList{"evil.QLV"});
}

// Letters, digits, space, hyphen, underscore and dot pass in this example; Korean letters, a slash
// and the empty name do not. The rule is narrower than the one for descriptions, which may be
// Korean.
TEST(CardFileModel, BaseNameRule)
{
    EXPECT_TRUE(isValidBaseName(QStringLiteral("My addr-2024_v1.0")));
    EXPECT_FALSE(isValidBaseName(QStringLiteral("주소")));
    EXPECT_FALSE(isValidBaseName(QStringLiteral("a/b")));
    EXPECT_FALSE(isValidBaseName(QString()));
}

TEST(CardFileModel, FileSetFromMemoPathFindsSiblingsIgnoringCase)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("addr.smt"), "");
    writeFile(dir.filePath("addr.dbf"), "");
    CardFileSet set(dir.filePath("addr.smt"));
    EXPECT_EQ(set.baseName(), QStringLiteral("addr"));
    // An existing sibling is returned with the case it has on disk; one that does not exist yet
    // gets an upper-case extension, as the next two paths show.
    EXPECT_EQ(set.tablePath(), dir.filePath("addr.dbf"));
    EXPECT_EQ(set.descriptorPath(), dir.filePath("addr.ODL"));
    EXPECT_EQ(set.backupTablePath(), dir.filePath("addr.BBF"));
    EXPECT_EQ(set.memoFileName(), QStringLiteral("addr.smt"));
}

TEST(CardFileModel, PointerFileNamedAfterDescriptionHoldsMemoNameAndCrLf)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("ADDR.SMT"), "");
    // The description is cleaned first because the raw one holds a slash, which writePointerFile
    // refuses.
    const QByteArray desc = cleanDescription(cp("주소록: 서울/부산"));
    ASSERT_TRUE(writePointerFile(dir.path(), desc, QStringLiteral("ADDR.SMT")));
    const QString expected = dir.filePath(QStringLiteral("주소록 서울부산.QLV"));
    EXPECT_EQ(readAll(expected), QByteArray("ADDR.SMT\r\n"));
    const PointerTarget t = readPointerFile(expected);
    EXPECT_TRUE(t.ok);
    // The line holds a bare file name, and the reader joins it to the pointer file's own folder,
    // so a card folder can be moved as a whole.
    EXPECT_EQ(t.memoPath, dir.filePath("ADDR.SMT"));
    EXPECT_FALSE(writePointerFile(dir.path(), QByteArray(), QStringLiteral("ADDR.SMT")));
}

TEST(CardFileModel, BadPointerFilesAreRefused)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("sub.SMT");
    writeFile(dir.filePath("ok.SMT"), "");
    struct Case { const char *line; } cases[] = {
        {".."},           // names a folder (passes the character rule)
        {"."},
        {"sub.SMT"},      // a folder
        {"missing.SMT"},  // no such file
        {"../ok.SMT"},    // "/" is not a name character
        {""},
    };
    // The same p.QLV is rewritten for each case, so a result depends on the current line alone.
    for (const auto &c : cases) {
        writeFile(dir.filePath("p.QLV"), QByteArray(c.line) + "\r\n");
        EXPECT_FALSE(readPointerFile(dir.filePath("p.QLV")).ok) << c.line;
    }
    // A sound line naming a missing file is told apart from a bad line.
    writeFile(dir.filePath("p.QLV"), "missing.SMT\r\n");
    // lineValid judges only the form of the line, while ok also needs the file to exist;
    // "missing.SMT" is therefore valid but not ok.
    EXPECT_TRUE(readPointerFile(dir.filePath("p.QLV")).lineValid);
    writeFile(dir.filePath("p.QLV"), "..\r\n");
    EXPECT_FALSE(readPointerFile(dir.filePath("p.QLV")).lineValid);
    writeFile(dir.filePath("p.QLV"), cp("주소.SMT") + "\r\n");
    EXPECT_FALSE(readPointerFile(dir.filePath("p.QLV")).ok);
    writeFile(dir.filePath("p.QLV"), "ok.smt\r\n"); // case of the name does not matter
    EXPECT_TRUE(readPointerFile(dir.filePath("p.QLV")).ok);
}

TEST(CardFileModel, OldPointerFileRemovedOnlyWhenItDiffers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writePointerFile(dir.path(), cp("옛이름"), "A.SMT"));
    ASSERT_TRUE(writePointerFile(dir.path(), cp("새이름"), "A.SMT"));
    removeOldPointerFile(dir.path(), cp("옛이름"), cp("새이름"));
    EXPECT_TRUE(findPointerFile(dir.path(), cp("옛이름")).isEmpty());
    EXPECT_FALSE(findPointerFile(dir.path(), cp("새이름")).isEmpty());
    // With old and new description equal, both name the one current pointer file, and removing the
    // "old" one would delete it.
    removeOldPointerFile(dir.path(), cp("새이름"), cp("새이름"));
    EXPECT_FALSE(findPointerFile(dir.path(), cp("새이름")).isEmpty());
}

TEST(CardFileModel, DescriptorDefaults)
{
    Descriptor d; // no file: every key absent
    EXPECT_EQ(d.comment(), QByteArray());
    EXPECT_EQ(d.defLeft(), 0);
    EXPECT_EQ(d.dataEA(), -1);
    // Keys with a caller-supplied default hand that value back when absent; others have a fixed
    // one, such as -1 for dataEA and 60 for eLeft.
    EXPECT_EQ(d.mheight(123), 123);
    EXPECT_EQ(d.korname("NAME"), QByteArray("NAME"));
    EXPECT_EQ(d.korname("MEMO1", 2), cp("메모2"));
    EXPECT_FALSE(d.isMultiLine("NAME"));
    EXPECT_EQ(d.eLeft("NAME"), 60);
    EXPECT_EQ(d.eTop("NAME", 3), 44);
    EXPECT_EQ(d.lTop("NAME", 3), 46);
    EXPECT_EQ(d.lLeft("NAME"), 8);
    // 517 div 8 is 64, and 64 * 8 - 63 is 449: the width is first rounded down to a multiple of 8.
    EXPECT_EQ(d.eWidth("NAME", 517), 449); // (517 div 8) * 8 - 63
    EXPECT_EQ(d.eHeight("NAME", 21), 21);
}

// Keys are found whatever their case, but the value must be exactly one capital M; "m" and "MM"
// count as single-line.
TEST(CardFileModel, MultiLineOnlyForM)
{
    Descriptor d;
    d.ini().parse("[MultiLn]\nA=M\nB=N\nC=m\nD=MM\n");
    EXPECT_TRUE(d.isMultiLine("a"));
    EXPECT_FALSE(d.isMultiLine("B"));
    EXPECT_FALSE(d.isMultiLine("C"));
    EXPECT_FALSE(d.isMultiLine("D"));
}

TEST(CardFileModel, NewDescriptorIsByteExactCp949AndReadableByIconv)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ADDR.ODL");
    // An old descriptor with layout sections: writing a new one drops them.
    writeFile(path, "[ELeft]\r\nNAME=100\r\n[Screen]\r\nmheight=300\r\n");
    QList<StructureField> fields = {
        {"NAME", cp("이름"), false},
        {"ADDR", cp("주소"), true},
        {"MEMO", cp("메모"), false},
    };
    ASSERT_TRUE(Descriptor::writeNew(path, cp("주소록: 서울/부산"), fields));
    const QByteArray expected = cp("[File]\r\nComment=주소록 서울부산\r\n"
                                   "[Korname]\r\nNAME=이름\r\nADDR=주소\r\nMEMO=메모\r\n"
                                   "[MultiLn]\r\nNAME=N\r\nADDR=M\r\nMEMO=N\r\n");
    EXPECT_EQ(readAll(path), expected);

    QProcess iconv;
    // iconv serves as a second, independent reader: it exits with an error on bytes that are not
    // valid CP949. The program has to be installed, or waitForFinished fails the test.
    iconv.start("iconv", {"-f", "cp949", "-t", "utf-8", path});
    ASSERT_TRUE(iconv.waitForFinished());
    EXPECT_EQ(iconv.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(iconv.readAllStandardOutput()).contains(QStringLiteral("Comment=주소록 서울부산")));

    Descriptor d(path);
    EXPECT_EQ(d.korname("addr"), cp("주소"));
    EXPECT_TRUE(d.isMultiLine("ADDR"));
    // The default 60 comes back instead of the old file's 100, which shows that the layout was
    // dropped and not merged.
    EXPECT_EQ(d.eLeft("NAME"), 60);
    EXPECT_FALSE(d.hasScreenHeight());
}

TEST(CardFileModel, LegacyLayoutIsRecognised)
{
    QStringList names = {"MMM", "KNO", "CHK", "LOCK", "X1", "X2", "TIT1", "TIT2", "TIT3", "TIT4"};
    EXPECT_TRUE(isLegacyLayout(names));
    // One missing name, here TIT4, is enough for the layout to count as an ordinary one.
    names.removeLast();
    EXPECT_FALSE(isLegacyLayout(names));
    EXPECT_EQ(legacyTextFields().size(), 4);
    EXPECT_EQ(legacyDefaultLabels().at(3), QStringLiteral("검 색 어"));
}

} // namespace
