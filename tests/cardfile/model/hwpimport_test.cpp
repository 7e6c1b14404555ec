// HWP documents and plain files into records: the title of a document, the
// converter run (its wait, its result, its work files), and the batch
// imports through the session.

#include "cardfile/model/cardfile.h"
#include "cardfile/model/descriptor.h"
#include "cardfile/model/hwpimport.h"
#include "engine/table.h"
#include "platform/codec.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cerrno>

#include "../../hwp_writer.h"
#include "model_fixture.h"

using namespace cardfile;
using namespace modeltest;

namespace {

// QCoreApplication keeps referring to argc and argv, so they are globals that live as long as it
// does. Globals of one source file are initialized in order of definition, so g_app has to stay
// last. The name is a writable array because argv takes char pointers.
int g_argc = 1;
char g_name[] = "hwpimport_test";
char *g_argv[] = {g_name, nullptr};
QCoreApplication g_app(g_argc, g_argv);

// Copies by size, not up to the first NUL, because the document images are full of zero bytes.
QByteArray bytes(const std::string &s) { return QByteArray(s.data(), qsizetype(s.size())); }

// The real converter from the build tree, which the Convert fixture sets before each of its tests;
// tests of misbehaviour then put a script in its place.
const QString kHwp2txt = QStringLiteral(ORDALIN_BINARY_DIR "/app/hwp2txt");

// A converter of our own making: a shell script.
QString fakeConverter(const QTemporaryDir &dir, const QByteArray &body)
{
    // The name is fixed, so a second call in the same folder replaces the first script. The
    // execute permission is needed to start it, and the script is gone once the folder is.
    const QString path = dir.filePath("fake-hwp2txt");
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// ---- Titles -----------------------------------------------------------------

std::string hwp3Header(const std::string &titleArea, const std::string &comment, size_t size)
{
    hwpw::Hwp3 d;
    d.titleArea = titleArea;
    d.comment = comment;
    std::string s = hwpw::hwp3(d);
    // Brings the document to an exact length, padding with zero bytes or cutting the end off, so
    // that the limit on the file size can be tested to the byte.
    s.resize(size, '\0');
    return s;
}

// The file is a std::string because its content holds NULs, which a C string would cut short. An
// empty expected title means that none could be read.
struct TitleCase {
    const char *name;
    std::string file;
    const char *expected; // UTF-8
};

class Title : public ::testing::TestWithParam<TitleCase> {};

// The title comes back as CP949 whatever the document stores, so the expected UTF-8 goes through
// cp() first.
TEST_P(Title, IsReadFromTheHeader)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("doc.hwp");
    writeFile(path, bytes(GetParam().file));
    EXPECT_EQ(ReadHwpTitle(path), cp(GetParam().expected));
}

// The title is set apart from the text "x", so a reader that took the first paragraph for the
// title would be noticed.
std::string hwp5WithTitle(const char *utf8)
{
    hwpw::Hwp5 d;
    d.sections = {hwpw::paragraph(u"x")};
    d.title = hwpw::utf16(utf8);
    return hwpw::hwp5(d);
}

// 382 bytes is the shortest file here that gives a title; one byte less gives none. Titles are
// read as 16-bit codes, low byte first: "A\0B\0" is 0x0041 and 0x0042, hence "AB", while
// "\x00\x84" is 0x8400, which is no character. A zero first code marks the area as empty even when
// text follows, and the comment is taken instead. The lambda turns the names into test names, so
// they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Hwp, Title, ::testing::Values(
    TitleCase{"area", hwp3Header(hwpw::titleArea3("회의록 A1"), "", 2000), "회의록 A1"},
    TitleCase{"fileOf382Bytes", hwp3Header(hwpw::titleArea3("제목"), "", 382), "제목"},
    TitleCase{"fileOf381Bytes", hwp3Header(hwpw::titleArea3("제목"), "", 381), ""},
    TitleCase{"zeroFirstCodeFallsBackToTheComment",
              hwp3Header(std::string(4, '\0') + hwpw::titleArea3("무시"), "note", 2000),
              "note"},
    TitleCase{"lowByteAlone", hwp3Header(std::string("A\0B\0", 4), "", 2000), "AB"},
    TitleCase{"notJohab", hwp3Header(std::string("\x00\x84", 2), "", 2000), ""},
    TitleCase{"notHwp", std::string(2000, 'x'), ""},
    TitleCase{"version5Summary", hwp5WithTitle("분기 보고서"), "분기 보고서"}),
    [](const auto &info) { return std::string(info.param.name); });

// The upper bound of a step belongs to it: 100000 still gives 4000, and one byte more gives 5000.
// Sizes just past a bound are listed because an off-by-one there would cut a conversion short.
TEST(Hwp, WaitGrowsWithTheSize)
{
    const std::pair<qint64, int> cases[] = {{1, 4000},         {100000, 4000},    {100001, 5000},
                                            {400000, 7000},    {500001, 12000},   {800001, 24000},
                                            {1000000, 24000},  {1000001, 33000}};
    for (const auto &[size, wait] : cases)
        EXPECT_EQ(hwpWait(size), wait) << size;
}

// ---- Converting one document ----------------------------------------------------

class Convert : public CardFileFolder
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, since the tests put their documents in its folder.
        CardFileFolder::SetUp();
        setConverterPath(kHwp2txt);
    }
    // The converter path outlasts a test, so it is cleared here; otherwise it could still point to
    // a script in a folder that has been deleted.
    void TearDown() override { setConverterPath(QString()); }

    // Writes a document into the fixture's folder and returns its full path, which ConvertHwpFile
    // takes; the batch imports are given the folder and bare names instead.
    QString document(const char *name, const std::string &content)
    {
        const QString path = dir.filePath(QString::fromUtf8(name));
        writeFile(path, bytes(content));
        return path;
    }
};

TEST_F(Convert, WritesTheTextInThePrivateFolderAndLeavesTheCurrentFolder)
{
    hwpw::Hwp5 d;
    d.sections = {hwpw::paragraph(hwpw::utf16("본문 첫 줄")) + hwpw::paragraph(u"end")};
    const QString path = document("문서.hwp", hwpw::hwp5(d));
    const QString cwd = QDir::currentPath();
    QString reason;
    // 1 stands for success. Both work files then stay in place, so the caller has to read the
    // output before calling removeHwpWorkFiles.
    ASSERT_EQ(ConvertHwpFile(path, &reason), 1) << reason.toStdString();
    // The current folder belongs to the whole process, so a conversion that changed it would break
    // relative paths elsewhere.
    EXPECT_EQ(QDir::currentPath(), cwd);
    EXPECT_TRUE(hwpWorkOutput().startsWith(paths::tempDir() + "/"));
    EXPECT_EQ(readAll(hwpWorkOutput()), cp("본문 첫 줄\r\nend\r\n"));
    EXPECT_TRUE(QFile::exists(hwpWorkCopy()));
    removeHwpWorkFiles();
    EXPECT_FALSE(QFile::exists(hwpWorkCopy()));
    EXPECT_FALSE(QFile::exists(hwpWorkOutput()));
}

TEST_F(Convert, FailuresGiveTheirResultAndReason)
{
    hwpw::Hwp5 locked;
    locked.sections = {hwpw::paragraph(u"secret")};
    locked.flags |= hwpw::kPassword;
    hwpw::Hwp5 empty;
    empty.sections = {hwpw::paragraph(u"")};
    // A sound document whose only paragraph is empty. It serves the last check, where the failure
    // has to come from the missing program and not from the file.
    const std::string emptyText = hwpw::hwp5(empty);

    QString reason;
    // The results tell where the conversion stopped: -4 when the converter failed or gave no text,
    // -3 when the source is missing or has no bytes, -1 when the source is the work copy itself,
    // and 0 when the program could not be started.
    EXPECT_EQ(ConvertHwpFile(document("locked.hwp", hwpw::hwp5(locked)), &reason), -4);
    EXPECT_EQ(reason, QString::fromUtf8("암호가 걸린 문서입니다."));
    EXPECT_FALSE(QFile::exists(hwpWorkOutput()));
    EXPECT_EQ(ConvertHwpFile(document("junk.hwp", "not a document"), &reason), -4);
    EXPECT_EQ(reason, QString::fromUtf8("아래아 한글 문서가 아닙니다."));
    // A document without any text: the converter succeeds, but an empty
    // output is no record.
    hwpw::Hwp5 blank;
    blank.sections = {std::string()};
    EXPECT_EQ(ConvertHwpFile(document("blank.hwp", hwpw::hwp5(blank)), &reason), -4);
    EXPECT_EQ(ConvertHwpFile(document("zero.hwp", ""), &reason), -3);
    EXPECT_EQ(ConvertHwpFile(dir.filePath("missing.hwp"), &reason), -3);
    // The work copy is given content first, so that -1 cannot be confused with the -3 of a missing
    // or empty source. Converting it would mean copying a file onto itself.
    writeFile(hwpWorkCopy(), "x");
    EXPECT_EQ(ConvertHwpFile(hwpWorkCopy(), &reason), -1);
    setConverterPath(dir.filePath("no-such-program"));
    EXPECT_EQ(ConvertHwpFile(document("a.hwp", emptyText), &reason), 0);
}

TEST_F(Convert, TheConverterResultIsChecked)
{
    // The content does not matter, as neither script below reads the document.
    const QString doc = document("a.hwp", "anything");
    QString reason;
    // Output written, then a failure: the output does not count.
    setConverterPath(fakeConverter(dir, "echo text > \"$2\"; exit 4"));
    EXPECT_EQ(ConvertHwpFile(doc, &reason), -4);
    EXPECT_EQ(reason, QString::fromUtf8("손상된 문서입니다."));
    EXPECT_FALSE(QFile::exists(hwpWorkOutput()));
    // It ran in the private folder with the work files' names.
    setConverterPath(fakeConverter(dir, "[ \"$1\" = convhwp.hwp ] && [ \"$3\" = /ks ] && pwd > \"$2\""));
    ASSERT_EQ(ConvertHwpFile(doc, &reason), 1) << reason.toStdString();
    EXPECT_EQ(readAll(hwpWorkOutput()).trimmed(), QFile::encodeName(QDir(paths::tempDir()).canonicalPath()));
}

TEST_F(Convert, AConverterPastItsWaitIsKilledBeforeReturning)
{
    const QString pidFile = dir.filePath("pid");
    const QString late = dir.filePath("late");
    // $$ is the shell's own process id, written before the sleep so that the test can look for the
    // process afterwards.
    const QString script = fakeConverter(dir, "echo $$ > '" + QFile::encodeName(pidFile) + "'; sleep 20; echo x > '"
                                                  + QFile::encodeName(late) + "'");
    QElapsedTimer t;
    t.start();
    RunOutcome o;
    // The wait is 300 ms against a sleep of 20 seconds. The result is 1 even so, because the
    // program did start; that it was stopped is told only by timedOut.
    EXPECT_EQ(RunAndWait(script, {}, 300, dir.path(), &o), 1);
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_TRUE(o.timedOut);
    const pid_t pid = pid_t(readAll(pidFile).trimmed().toInt());
    // An unreadable pid would become 0, and kill(0, 0) asks about the test's own process group
    // instead of the script.
    ASSERT_GT(pid, 0);
    errno = 0;
    // Signal 0 sends nothing and only asks whether the process exists. ESRCH also means that it
    // was waited for, since a killed child that nobody has collected would still be found.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// ---- Batch imports -----------------------------------------------------------------

class Import : public Convert
{
protected:
    // The card file has a folder of its own, apart from the documents. cf is declared after it and
    // so destroyed before it, which closes the card file while its folder still exists.
    QTemporaryDir cards;
    CardFile cf;

    void SetUp() override
    {
        Convert::SetUp();
        const QString dbf = cards.filePath("DOCS.DBF");
        // The field order matters to the tests: index 0 is the title, 1 the file name, and BODY is
        // the memo. TITLE has only 10 bytes so that a long title has to be cut.
        engine::Table::Create(QFile::encodeName(dbf).toStdString(),
                              {{"TITLE", 'C', 10, 0}, {"FNAME", 'C', 60, 0}, {"NUM", 'N', 5, 0}, {"BODY", 'M', 10, 0}});
        Descriptor d(cards.filePath("DOCS.ODL"));
        d.setComment(cp("문서"));
        ASSERT_TRUE(d.save());
        ASSERT_EQ(cf.open(cards.filePath("DOCS.SMT")), CardFile::OpenResult::Opened) << cf.lastError().toStdString();
        cf.setMode(EditMode::Browsing);
    }

    // One record as bytes: the first two text fields turned back into CP949, and the first memo as
    // it is stored.
    struct Row {
        QByteArray title, name, memo;
    };

    // The files an import left out, in order, each with its reason (none
    // given: any reason).
    static void expectLeftOut(const ImportResult &r, const QList<std::pair<QString, const char *>> &expected)
    {
        // Guards the indexing below. A failed ASSERT leaves only this helper, and the calling test
        // goes on.
        ASSERT_EQ(r.failed.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(r.failed[i].name, expected[i].first);
            if (expected[i].second) {
                EXPECT_EQ(r.failed[i].reason, QString::fromUtf8(expected[i].second)) << i;
            }
        }
    }
    // Reads all records in order and leaves the session on the last one, so it is called after the
    // import is finished.
    QList<Row> rows()
    {
        QList<Row> out;
        for (bool ok = cf.first(); ok && cf.hasRecord(); ok = cf.next()) {
            const QStringList t = cf.texts();
            out.append({codec::toCp949(t.value(0)), codec::toCp949(t.value(1)), cf.memo(0)});
            // Stops at the last record by its number, without asking next() to go past it.
            if (cf.recNo() >= quint32(cf.recordCount()))
                break;
        }
        return out;
    }
};

TEST_F(Import, HwpDocumentsBecomeRecordsAndFailuresStayListed)
{
    hwpw::Hwp5 v5;
    v5.sections = {hwpw::paragraph(hwpw::utf16("다섯째 판 본문"))};
    v5.title = hwpw::utf16("아주 긴 제목입니다"); // longer than the 10-byte field
    hwpw::Hwp3 v3;
    v3.paragraphs = {hwpw::paragraph3(hwpw::hchars("셋째 판"))};
    v3.titleArea = hwpw::titleArea3("옛 제목");
    // Copied from v5 so that the password flag is the only difference between the two.
    hwpw::Hwp5 locked = v5;
    locked.flags |= hwpw::kPassword;
    document("new.hwp", hwpw::hwp5(v5));
    document("old.hwp", hwpw::hwp3(v3));
    document("locked.hwp", hwpw::hwp5(locked));

    QList<int> seen;
    // The options are the title's field, the name's field and whether the name is stored with its
    // folder; -1, as in later tests, means no field. The document that fails is placed in the
    // middle to show that the batch goes on after it.
    const ImportResult r = importHwpFiles(cf, dir.path(), {"new.hwp", "locked.hwp", "old.hwp"},
                                          {0, 1, true}, [&](int done) { seen.append(done); return true; });
    EXPECT_TRUE(r.error.isEmpty());
    EXPECT_EQ(r.count, 2);
    ASSERT_EQ(r.failed.size(), 1);
    EXPECT_EQ(r.failed[0].name, "locked.hwp");
    EXPECT_EQ(r.failed[0].reason, QString::fromUtf8("암호가 걸린 문서입니다."));
    // Progress counts files dealt with, not records made, so the locked document has its number
    // too.
    EXPECT_EQ(seen, QList<int>({1, 2, 3}));
    EXPECT_EQ(cf.recordCount(), 2);
    EXPECT_FALSE(QFile::exists(hwpWorkCopy()));
    EXPECT_FALSE(QFile::exists(hwpWorkOutput()));

    const QList<Row> got = rows();
    ASSERT_EQ(got.size(), 2);
    // The field takes 10 bytes: 4 for "아주", 1 for a space, 2 for "긴", 1 for a space and 2 for "제",
    // so the rest of the title is cut.
    EXPECT_EQ(got[0].title, cp("아주 긴 제"));
    EXPECT_EQ(got[0].name, QFile::encodeName(dir.filePath("new.hwp")));
    EXPECT_EQ(got[0].memo, cp("다섯째 판 본문\r\n"));
    EXPECT_EQ(got[1].title, cp("옛 제목"));
    EXPECT_EQ(got[1].memo, cp("셋째 판\r\n"));
}

TEST_F(Import, OneConverterServesTheBatchAndANewOneFollowsOneThatDiedOrHung)
{
    // Answers each "INPUT<TAB>OUTPUT" line; a document saying "die" kills
    // it, one saying "hang" never answers. Each start is counted.
    const QString starts = dir.filePath("starts");
    // The output is written before the 0 is printed, because that answer tells the import that the
    // text is ready. "exec" puts sleep in the shell's own process, so stopping the converter
    // leaves no sleep behind.
    setConverterPath(fakeConverter(dir, "echo start >> '" + QFile::encodeName(starts) + "'\n"
                                        "[ \"$1\" = --batch ] || exit 1\n"
                                        "while IFS='\t' read -r in out; do\n"
                                        "  case \"$(cat \"$in\")\" in die) kill -9 $$ ;; hang) exec sleep 30 ;; esac\n"
                                        "  printf 'text of %s' \"$(cat \"$in\")\" > \"$out\"; echo 0\n"
                                        "done"));
    // Each document contains its own name, which is how the script knows what to do with it.
    for (const char *name : {"a", "b", "die", "c", "hang", "d"})
        document((std::string(name) + ".hwp").c_str(), name);

    const ImportResult r = importHwpFiles(cf, dir.path(), {"a.hwp", "b.hwp", "die.hwp", "c.hwp", "hang.hwp", "d.hwp"},
                                          {-1, 1, false});
    EXPECT_TRUE(r.error.isEmpty());
    EXPECT_EQ(r.count, 4);
    expectLeftOut(r, {{"die.hwp", "변환 프로그램이 비정상적으로 끝났습니다."},
                      {"hang.hwp", "변환이 제한 시간 안에 끝나지 않았습니다."}});
    // Three starts for six documents: the first handles a, b and die, the second c and hang, the
    // third d.
    EXPECT_EQ(readAll(starts), "start\nstart\nstart\n");

    const QList<Row> got = rows();
    ASSERT_EQ(got.size(), 4);
    const char *names[] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].memo, QByteArray("text of ") + names[i]);
        EXPECT_EQ(got[i].name, QByteArray(names[i]) + ".hwp");
    }
    EXPECT_FALSE(QFile::exists(hwpWorkCopy()));
    EXPECT_FALSE(QFile::exists(hwpWorkOutput()));
}

TEST_F(Import, EachDocumentConvertsWhileTheOneBeforeIsStoredAndStoppingLeavesNothing)
{
    // Logs each document as it starts and ends converting, and its pid.
    const QString log = dir.filePath("log");
    const QString pidFile = dir.filePath("pid");
    // The half-second sleep holds slow in the converter while the batch is being stopped. Start
    // and end are logged separately, so the log shows whether a document was finished or broken
    // off.
    setConverterPath(fakeConverter(dir, "echo $$ > '" + QFile::encodeName(pidFile) + "'\n"
                                        "while IFS='\t' read -r in out; do\n"
                                        "  t=\"$(cat \"$in\")\"; echo \"start $t\" >> '" + QFile::encodeName(log) + "'\n"
                                        "  [ \"$t\" = slow ] && sleep 0.5\n"
                                        "  printf 'text of %s' \"$t\" > \"$out\"; echo \"end $t\" >> '"
                                        + QFile::encodeName(log) + "'; echo 0\n"
                                        "done"));
    for (const char *name : {"a", "b", "slow", "d"})
        document((std::string(name) + ".hwp").c_str(), name);

    // Once b is stored, slow is in the converter before the import asks
    // for it: the log shows it while the progress is still being told.
    bool slowAhead = false;
    const ImportResult r = importHwpFiles(cf, dir.path(), {"a.hwp", "missing.hwp", "b.hwp", "slow.hwp", "d.hwp"},
                                          {-1, 1, false}, [&](int done) {
        // missing.hwp is counted as well, so 3 is the moment after b.
        if (done == 3) {
            QDeadlineTimer wait(5000);
            // The result is assigned before the deadline is looked at, so slowAhead holds the last
            // answer even when the 5 seconds run out.
            while (!(slowAhead = readAll(log).contains("start slow")) && !wait.hasExpired())
                QThread::msleep(10);
        }
        // Returning false stops the batch: slow and d become no records but are still listed as
        // left out.
        return done < 3;
    });
    EXPECT_TRUE(r.error.isEmpty());
    EXPECT_EQ(r.count, 2);
    expectLeftOut(r, {{"missing.hwp", "파일을 읽을 수 없거나 빈 파일입니다."},
                      {"slow.hwp", "불러 넣지 않았습니다."},
                      {"d.hwp", nullptr}});
    EXPECT_TRUE(slowAhead);

    // The document in the converter when the batch stopped ended with it,
    // and took no record and left no work file.
    EXPECT_EQ(readAll(log), "start a\nend a\nstart b\nend b\nstart slow\nend slow\n");
    const pid_t pid = pid_t(readAll(pidFile).trimmed().toInt());
    ASSERT_GT(pid, 0);
    // The batch converter must not outlive the import that started it, even when the import is
    // stopped early.
    EXPECT_EQ(::kill(pid, 0), -1);
    const QList<Row> got = rows();
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].memo, "text of a");
    EXPECT_EQ(got[1].memo, "text of b");
    EXPECT_FALSE(QFile::exists(hwpWorkCopy()));
    EXPECT_FALSE(QFile::exists(hwpWorkOutput()));
}

TEST_F(Import, PlainFilesKeepCp949AndTakeUtf8AsCp949)
{
    // The NUL and the 0x1A in the text must not end the memo early. The literal needs its length
    // of 6 for the same reason: NUL, "tail" and 0x1A.
    const QByteArray text = cp("첫 줄\r\n둘째 줄") + QByteArray("\0tail\x1a", 6);
    writeFile(dir.filePath("a.txt"), text);
    writeFile(dir.filePath("b.rtf"), "{\\rtf1 b}");
    // UTF-8 with a byte-order mark; the emoji has no CP949 form.
    writeFile(dir.filePath("c.txt"), QByteArray("\xEF\xBB\xBF") + QStringLiteral("김철수 메모 😀").toUtf8());
    // Title field and full path are asked for on purpose, to show that plain files ignore both.
    const ImportResult r = importPlainFiles(cf, dir.path(), {"a.txt", "gone.cap", "b.rtf", "c.txt"}, {0, 1, true});
    EXPECT_EQ(r.count, 3);
    ASSERT_EQ(r.failed.size(), 1);
    EXPECT_EQ(r.failed[0].name, "gone.cap");
    const QList<Row> got = rows();
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0].memo, text) << "CP949 is stored byte for byte";
    EXPECT_EQ(got[0].name, "a.txt");      // always the bare name
    EXPECT_EQ(got[0].title, QByteArray()); // no title for plain files
    EXPECT_EQ(got[1].memo, "{\\rtf1 b}");
    // The byte-order mark is gone, and the emoji, two UTF-16 units long, becomes a single 〓.
    EXPECT_EQ(got[2].memo, cp("김철수 메모 〓"));
}

TEST_F(Import, WithoutChosenFieldsOnlyTheMemoIsFilledAndStoppingKeepsTheRest)
{
    writeFile(dir.filePath("a.txt"), "A");
    writeFile(dir.filePath("b.txt"), "B");
    writeFile(dir.filePath("c.txt"), "C");
    // Default options choose no field for title or name. Stopping at 2 keeps the records already
    // made and lists c.txt, which was not reached, as left out.
    const ImportResult r = importPlainFiles(cf, dir.path(), {"a.txt", "b.txt", "c.txt"}, {},
                                            [](int done) { return done < 2; });
    EXPECT_EQ(r.count, 2);
    ASSERT_EQ(r.failed.size(), 1);
    EXPECT_EQ(r.failed[0].name, "c.txt");
    const QList<Row> got = rows();
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].name, QByteArray());
    EXPECT_EQ(got[1].memo, "B");
}

// Of the four fields, NUM is numeric and BODY is a memo, which leaves TITLE and FNAME. The numbers
// are positions in the table and can be used as the field choices of an import.
TEST_F(Import, OnlyCharacterFieldsCanTakeNames)
{
    EXPECT_EQ(characterFieldIndexes(cf), QList<int>({0, 1}));
}

} // namespace
