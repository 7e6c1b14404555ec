// The input-screen layout and the Korean field names in the descriptor:
// one save each, checked names, and a failed save that changes nothing.

#include "cardfile/model/cardfile.h"
#include "cardfile/model/descriptor.h"
#include "cardfile/model/screenlayout.h"
#include "engine/table.h"
#include "platform/codec.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "../../full_disk.h"
#include "model_fixture.h"

using namespace cardfile;
using namespace modeltest;

namespace {

// Opens a session on a table with two text fields and one memo field. The descriptor is saved
// before the session opens, so the session starts with these names. NOTE is multi-line and has no
// Korean name of its own, and the memo's name is there for the duplicate check.
class ScreenLayoutTest : public CardFileFolder
{
protected:
    CardFile session;
    QString odl;

    void SetUp() override
    {
        CardFileFolder::SetUp();
        createTable({{"NAME", 'C', 20, 0}, {"NOTE", 'C', 40, 0}, {"MEMO", 'M', 10, 0}});
        odl = odlPath();
        Descriptor d = descriptor();
        d.setKorname("NAME", cp("이름"));
        d.setKorname("MEMO", cp("내용"));
        d.setMultiLine("NOTE", true);
        ASSERT_TRUE(d.save());
        ASSERT_EQ(session.open(smtPath()), CardFile::OpenResult::Opened);
    }
};

TEST_F(ScreenLayoutTest, LayoutIsWrittenAndReadBack)
{
    ScreenLayout layout{120, 300, {{"NAME", false, QRect(60, 8, 100, 21), QPoint(8, 12)},
                                   {"NOTE", true, QRect(64, 36, 180, 60), QPoint(4, 40)}}};
    QString error;
    ASSERT_TRUE(saveScreenLayout(session, layout, &error)) << error.toStdString();
    // Read afresh from the disk, so these values show what was saved and not what the session
    // holds.
    Descriptor d(odl);
    EXPECT_EQ(d.mheight(0), 120);
    EXPECT_EQ(d.mwidth(0), 300);
    EXPECT_EQ(d.eLeft("NAME"), 60);
    EXPECT_EQ(d.eTop("NAME", 1), 8);
    EXPECT_EQ(d.eWidth("NAME", 0), 100);
    EXPECT_FALSE(d.ini().valueExists("EHeight", "NAME")); // a one-line box keeps no height
    EXPECT_EQ(d.eHeight("NOTE", 0), 60);
    EXPECT_EQ(d.lLeft("NOTE"), 4);
    EXPECT_EQ(d.lTop("NOTE", 2), 40);
    EXPECT_EQ(d.comment(), cp("주소록")); // the rest of the file stays
    EXPECT_EQ(session.descriptor().eTop("NOTE", 2), 36); // the session's copy follows
}

TEST_F(ScreenLayoutTest, FailedSavesLeaveFileAndSessionAsTheyWere)
{
    const QByteArray before = readAll(odl);
    const qsizetype filesBefore = QDir(dir.path()).entryList(QDir::Files).size();
    QString error;
    {
        // The block ends the size limit before the files are read back. Both saves share one error
        // string, so the check after the block sees the message of the second.
        const FileSizeLimit full(1);
        EXPECT_FALSE(saveScreenLayout(session, {100, 200, {{"NAME", false, QRect(4, 4, 80, 20), QPoint(0, 0)}}}, &error));
        EXPECT_FALSE(saveKornames(session, {QStringLiteral("성명"), QStringLiteral("비고")}, &error));
    }
    EXPECT_TRUE(error.startsWith(QStringLiteral("입출력 오류")));
    EXPECT_EQ(readAll(odl), before);
    // SetUp stores no position for NAME, so a value here could only come from the failed layout.
    EXPECT_FALSE(session.descriptor().ini().valueExists("ETop", "NAME"));
    EXPECT_EQ(session.textFields()[0].label, cp("이름"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), filesBefore); // no stray temporary file
}

TEST_F(ScreenLayoutTest, KoreanNamesAreCheckedAsAtCreation)
{
    // The names stand in the order of the text fields, NAME then NOTE. The row is the index of the
    // name at fault, or -1 when both pass; of two equal names the second is reported, and Latin
    // case does not tell them apart. The limit counts CP949 bytes: twelve syllables make 24 and
    // are refused, ten make 20 and pass.
    struct Case {
        const char *first, *second;
        int row;
        const char *message;
    } cases[] = {
        {"성명", "", 1, "필드이름을 입력하지 않은 필드가 있습니다."},
        {"성명", "성명", 1, "필드명이 중복되었습니다."},
        {"Name", "NAME", 1, "필드명이 중복되었습니다."},
        {"내용", "비고", 0, "필드명이 중복되었습니다."}, // a memo field's name
        {"가나다라마바사아자차카", "비고", 0, "필드이름은 20 바이트(한글 10자)까지 입력할 수 있습니다."},
        {"가나다라마바사아자차", "비고", -1, ""}, // exactly 20 bytes
    };
    for (const Case &c : cases) {
        const KornameCheck k = checkKornames(session, {QString::fromUtf8(c.first), QString::fromUtf8(c.second)});
        EXPECT_EQ(k.row, c.row) << c.first << " / " << c.second;
        EXPECT_EQ(k.message, QString::fromUtf8(c.message)) << c.first << " / " << c.second;
    }
    const QByteArray before = readAll(odl);
    QString error;
    KornameCheck check;
    // The save runs the same check itself: one empty name refuses both, so the valid first name is
    // not written either.
    EXPECT_FALSE(saveKornames(session, {QStringLiteral("성명"), QString()}, &error, &check));
    EXPECT_EQ(check.row, 1);
    EXPECT_EQ(readAll(odl), before);

    // Blanks around a name are dropped before it is stored. After the save the file, the session's
    // field list and the table's display label must all carry the new names.
    ASSERT_TRUE(saveKornames(session, {QStringLiteral(" 성명 "), QStringLiteral("비고")}, &error));
    EXPECT_EQ(Descriptor(odl).korname("NAME"), cp("성명"));
    EXPECT_EQ(Descriptor(odl).korname("NOTE"), cp("비고"));
    EXPECT_EQ(session.textFields()[1].label, cp("비고"));
    EXPECT_EQ(session.table().DisplayLabel("NAME"), cp("성명").toStdString());
}

} // namespace
