// The restructure dialog on an open card file of a thousand records with
// memos: the structure it shows, a full restructure (add, widen, narrow,
// remove, reorder), the description-only change, failures that leave the
// old card file open, and a restructure killed half way.

#include "folder_fixture.h"
#include "restr_fixture.h"

#include "cardfile/structure/Urestr.h"
#include "cardfile/structure/fieldgrid.h"
#include "cardfile/structure/structurecommands.h"
#include "components/grid/moxgrid.h"
#include "platform/ini.h"

#include "ui_Tfmrestr.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

using namespace cardfile;
using namespace cardfile::structure;

namespace {

constexpr int kRecords = 1000;

std::string memoOf(int i)
{
    std::string m = cp("메모 ").toStdString() + std::to_string(i) + std::string(i % 5, 'x');
    if (i % 7 == 0)
        m += std::string("\0\x01\x02", 3); // any bytes, zeros included
    if (i % 13 == 0)
        m += '\0'; // already ends with the terminator
    if (i % 11 == 0)
        m.clear();
    return m;
}

std::string cityOf(int i)
{
    return cp("서울특별시 종로구 세종대로 ").toStdString() + std::to_string(i);
}

// ADDR: NAME C20, CITY C40 (multi-line), OLDF C5, MEMO M; a descriptor with
// a layout; the pointer file 옛 주소록.QLV.
void makeCardFile(const QString &folder, int records = kRecords,
                  std::vector<engine::FieldDef> extra = {})
{
    std::vector<engine::FieldDef> defs = {{"NAME", 'C', 20, 0}, {"CITY", 'C', 40, 0}, {"OLDF", 'C', 5, 0}, {"MEMO", 'M', 10, 0}};
    defs.insert(defs.end(), extra.begin(), extra.end());
    engine::Table::Create(enc(QDir(folder).filePath("ADDR.DBF")), defs);
    engine::Table t;
    t.Open(enc(QDir(folder).filePath("ADDR.DBF")));
    for (int i = 1; i <= records; ++i) {
        t.Append();
        t.SetString("NAME", cp("홍길동").toStdString() + std::to_string(i));
        t.SetString("CITY", cityOf(i));
        t.SetString("OLDF", "x" + std::to_string(i % 10));
        t.SetBlob("MEMO", memoOf(i));
        t.Post();
    }
    t.Commit();
    t.Close();
    QList<StructureField> f = {{"NAME", cp("이름"), false}, {"CITY", cp("주소"), true},
                               {"OLDF", cp("옛칸"), false}, {"MEMO", cp("메모"), false}};
    QVERIFY(Descriptor::writeNew(QDir(folder).filePath("ADDR.ODL"), cp("옛 주소록"), f));
    Descriptor d(QDir(folder).filePath("ADDR.ODL"));
    d.setEditGeometry("NAME", 70, 4, 100, 20);
    d.setMheight(300);
    QVERIFY(d.save());
    QVERIFY(writePointerFile(folder, cp("옛 주소록"), QStringLiteral("ADDR.SMT")));
}

// The grid edits of the full restructure: CITY narrowed to 10 and moved
// first, NAME widened to 30 and renamed in Korean, OLDF removed, TEL added.
void editStructure(Tfmrestr &fm)
{
    FieldGrid *g = fm.fieldGrid();
    TMoxGrid *grid = fm.ui->Grid1;
    // Rows: NAME, CITY, OLDF, MEMO.
    grid->setRow(3);
    {
        MessageScript yes;
        g->Delete();
    }
    grid->setRow(2);
    g->Up();
    grid->setCellFloat(5, 1, 10);
    grid->setCellFloat(5, 2, 30);
    grid->setCellStr(3, 2, QStringLiteral("성명"));
    grid->setRow(3); // MEMO, the last row
    g->Add();
    grid->setCol(2);
    QString key = QStringLiteral("\r");
    g->KeyPress(key); // 일반형, 40, c4
    grid->setCellStr(3, 4, QStringLiteral("전화"));
    grid->setCellStr(4, 4, QStringLiteral("TEL"));
    grid->setCellFloat(5, 4, 15);
}

} // namespace

class RestrTest : public QObject
{
    Q_OBJECT
    QTemporaryDir home;
    QString work;
    QString smt;

private slots:
    void init()
    {
        work = freshWorkFolder(home);
        QVERIFY(!work.isEmpty());
        smt = QDir(work).filePath("ADDR.SMT");
    }

    void loadsTheOpenStructure()
    {
        makeCardFile(work, 3, {{"AMOUNT", 'N', 8, 0}});
        CardWindow w;
        QVERIFY(w.OpenCardFile(smt));
        Tfmrestr fm(w.session(), &w);
        QCOMPARE(fm.ui->Edit4->text(), QStringLiteral("옛 주소록"));
        QCOMPARE(fm.ui->Notebook1->currentIndex(), 0);
        TMoxGrid *g = fm.ui->Grid1;
        QCOMPARE(fm.fieldGrid()->dataRows(), 4);
        const QStringList kinds = {"일반형", "일반형M", "일반형", "메모형"};
        const QStringList names = {"NAME", "CITY", "OLDF", "MEMO"};
        const QList<int> widths = {20, 40, 5, 10};
        for (int r = 1; r <= 4; ++r) {
            QCOMPARE(g->CellStr(1, r), names[r - 1]);
            QCOMPARE(g->CellStr(4, r), names[r - 1]);
            QCOMPARE(g->CellStr(2, r), kinds[r - 1]);
            QCOMPARE(g->CellFloat(5, r), double(widths[r - 1]));
        }
        QCOMPARE(g->CellStr(0, 2), QStringLiteral("주소"));
        QCOMPARE(g->CellStr(3, 2), QStringLiteral("주소"));
        // The number field cannot be shown: it is named before anything starts.
        QCOMPARE(fm.DroppedFields, QStringList{QStringLiteral("AMOUNT (N)")});

        // The kind of an existing field stays; an added row cycles.
        g->setRow(1);
        g->setCol(2);
        QString key = QStringLiteral("\r");
        fm.fieldGrid()->KeyPress(key);
        QCOMPARE(g->CellStr(2, 1), QStringLiteral("일반형"));
        g->setRow(4);
        fm.fieldGrid()->Add();
        for (const char *want : {"일반형", "일반형M", "메모형"}) {
            g->setRow(5);
            g->setCol(2);
            key = QStringLiteral("\r");
            fm.fieldGrid()->KeyPress(key);
            QCOMPARE(g->CellStr(2, 5), QString::fromUtf8(want));
        }
        QCOMPARE(g->CellStr(4, 5), QStringLiteral("m5"));
    }

    void fullRestructure()
    {
        makeCardFile(work);
        const QByteArray oldDbf = hashOf(QDir(work).filePath("ADDR.DBF"));
        const QByteArray oldSmt = hashOf(smt);
        CardWindow w;
        QVERIFY(w.OpenCardFile(smt));
        {
            Tfmrestr fm(w.session(), &w);
            fm.ui->Edit4->setText(QStringLiteral("새 주소록"));
            QVERIFY(fm.SpeedButton1Click());
            editStructure(fm);
            QVERIFY(fm.SpeedButton7Click());
            QCOMPARE(fm.ui->Notebook1->currentIndex(), 2);
            MessageScript answers;
            QVERIFY(fm.SpeedButton10Click());
            // Narrowing CITY cuts every value: said before it starts.
            QCOMPARE(answers.texts.size(), 1);
            QVERIFY(answers.texts[0].contains(QStringLiteral("주소 (CITY): 길이 40 → 10, 1,000개 자료")));
            QVERIFY(fm.ui->Image3->isVisibleTo(&fm));
            QCOMPARE(fm.ui->Gauge1->value(), fm.ui->Gauge1->maximum());
            QCOMPARE(fm.result(), int(QDialog::Accepted));
        }
        // Closed without the closing questions, then opened again.
        QCOMPARE(w.beforeCloseCalls, 0);
        QCOMPARE(w.opened, (QStringList{smt, smt}));
        QVERIFY(w.tableOpen());
        QCOMPARE(w.windowTitle(), QStringLiteral("오르달리 - 새 주소록"));

        // The backups are the old files, byte for byte.
        QCOMPARE(hashOf(QDir(work).filePath("ADDR.BBF")), oldDbf);
        QCOMPARE(hashOf(QDir(work).filePath("ADDR.BMT")), oldSmt);

        engine::Table &t = w.session().table();
        QCOMPARE(t.FieldCount(), 4);
        QCOMPARE(t.FieldName(1), std::string("CITY"));
        QCOMPARE(t.FieldWidth("CITY"), 10);
        QCOMPARE(t.FieldWidth("NAME"), 30);
        QCOMPARE(t.FieldName(3), std::string("MEMO"));
        QCOMPARE(t.FieldName(4), std::string("TEL"));
        QCOMPARE(t.FieldIndex("OLDF"), 0);
        QCOMPARE(t.RecCount(), uint32_t(kRecords));
        t.First();
        for (int i = 1; i <= kRecords; ++i, t.Next()) {
            const std::string name = cp("홍길동").toStdString() + std::to_string(i);
            QCOMPARE(t.GetTrimString("NAME"), name);
            const QByteArray city = codec::truncateBytes(QByteArray::fromStdString(cityOf(i)), 10);
            QCOMPARE(QByteArray::fromStdString(t.GetTrimString("CITY")), city.trimmed());
            QCOMPARE(t.GetTrimString("TEL"), std::string());
            QCOMPARE(t.GetBlob("MEMO"), terminatedMemo(memoOf(i)));
        }

        const Descriptor d(QDir(work).filePath("ADDR.ODL"));
        QCOMPARE(d.ini().readSections(), (QList<QByteArray>{"File", "Korname", "MultiLn"}));
        QCOMPARE(d.comment(), cp("새 주소록"));
        QCOMPARE(d.korname("NAME"), cp("성명"));
        QCOMPARE(d.korname("TEL"), cp("전화"));
        QVERIFY(d.isMultiLine("CITY"));
        QVERIFY(!d.ini().valueExists("Korname", "OLDF"));
        QCOMPARE(fileBytes(QDir(work).filePath(QStringLiteral("새 주소록.QLV"))), QByteArray("ADDR.SMT\r\n"));
        QVERIFY(!QFileInfo::exists(QDir(work).filePath(QStringLiteral("옛 주소록.QLV"))));
        QVERIFY(!QFileInfo::exists(QDir(work).filePath("__rtemp.DBF")));

        // A second restructure keeps the memos as they are and replaces the backups.
        const QByteArray firstDbf = hashOf(QDir(work).filePath("ADDR.DBF"));
        const QByteArray firstSmt = hashOf(smt);
        {
            Tfmrestr fm(w.session(), &w);
            QCOMPARE(fm.ui->Edit4->text(), QStringLiteral("새 주소록"));
            QVERIFY(fm.SpeedButton1Click());
            QVERIFY(fm.SpeedButton7Click());
            MessageScript answers; // 예: the first backup pair is replaced
            QVERIFY(fm.SpeedButton10Click());
            QCOMPARE(answers.texts.size(), 1);
            QVERIFY(answers.texts[0].contains(QStringLiteral("ADDR.BBF, ADDR.BMT (")));
        }
        QCOMPARE(hashOf(QDir(work).filePath("ADDR.BBF")), firstDbf);
        QCOMPARE(hashOf(QDir(work).filePath("ADDR.BMT")), firstSmt);
        engine::Table &reopened = w.session().table(); // each open has a table of its own
        reopened.First();
        for (int i = 1; i <= kRecords; ++i, reopened.Next())
            QCOMPARE(reopened.GetBlob("MEMO"), terminatedMemo(memoOf(i)));
        QStringList qlv = QDir(work).entryList({"*.QLV"});
        QCOMPARE(qlv, QStringList{QStringLiteral("새 주소록.QLV")});
    }

    // Before anything is written: narrowing a field asks (default 아니오,
    // back to its length), and an earlier backup pair is kept under a
    // numbered name unless the user lets it be replaced.
    void cutsAndEarlierBackupsAreAskedFirst()
    {
        makeCardFile(work, 30);
        const QByteArray original = hashOf(QDir(work).filePath("ADDR.DBF"));
        CardWindow w;
        QVERIFY(w.OpenCardFile(smt));
        {
            Tfmrestr fm(w.session(), &w);
            QVERIFY(fm.SpeedButton1Click());
            fm.ui->Grid1->setCellFloat(5, 2, 10);
            QVERIFY(fm.SpeedButton7Click());
            MessageScript answers;
            answers.defaultAnswer = QString(); // the default button
            QVERIFY(!fm.SpeedButton10Click());
            QVERIFY(answers.saw(QStringLiteral("주소 (CITY): 길이 40 → 10, 30개 자료")));
            QCOMPARE(fm.ui->Notebook1->currentIndex(), 1);
            QCOMPARE(fm.ui->Grid1->Row(), 2);
            QCOMPARE(fm.ui->Grid1->Col(), 5);
            QCOMPARE(w.opened.size(), 1);
            QCOMPARE(hashOf(QDir(work).filePath("ADDR.DBF")), original);
            QVERIFY(!QFileInfo::exists(QDir(work).filePath("__RTEMP.DBF")));
            // Widening again: no question, and no earlier backup to ask about.
            fm.ui->Grid1->setCellFloat(5, 2, 60);
            QVERIFY(fm.SpeedButton7Click());
            answers.texts.clear();
            QVERIFY(fm.SpeedButton10Click());
            QCOMPARE(answers.texts, QStringList());
        }
        const QByteArray first = hashOf(QDir(work).filePath("ADDR.DBF"));
        {
            Tfmrestr fm(w.session(), &w);
            QVERIFY(fm.SpeedButton1Click());
            QVERIFY(fm.SpeedButton7Click());
            MessageScript answers;
            answers.defaultAnswer = QString();
            QVERIFY(fm.SpeedButton10Click());
            QVERIFY(answers.saw(QStringLiteral("ADDR~1.BBF, ADDR~1.BMT")));
        }
        QCOMPARE(hashOf(QDir(work).filePath("ADDR~1.BBF")), original);
        QCOMPARE(hashOf(QDir(work).filePath("ADDR.BBF")), first);
        QCOMPARE(w.session().table().FieldWidth("CITY"), 60);
    }

    // A click on an old name (a grey cell) selects its row, and the delete
    // question names the field it removes.
    void clickOnAnOldNameSelectsItsRow()
    {
        makeCardFile(work, 3);
        CardWindow w;
        QVERIFY(w.OpenCardFile(smt));
        Tfmrestr fm(w.session(), &w);
        fm.show();
        QApplication::setActiveWindow(&fm);
        QVERIFY(QTest::qWaitForWindowActive(&fm));
        QVERIFY(fm.SpeedButton1Click());
        TMoxGrid *g = fm.ui->Grid1;
        QCOMPARE(g->Row(), 1);
        QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, g->CellRect(0, 3).center());
        QCOMPARE(g->Row(), 3);
        MessageScript answers;
        QTest::mouseClick(fm.ui->SpeedButton14, Qt::LeftButton);
        QCOMPARE(answers.texts.size(), 1);
        QVERIFY(answers.texts[0].contains(QStringLiteral("옛칸 (OLDF)")));
        QCOMPARE(fm.fieldGrid()->dataRows(), 3);
        QCOMPARE(g->CellStr(4, 1), QStringLiteral("NAME"));
        QCOMPARE(g->CellStr(4, 2), QStringLiteral("CITY"));
        QCOMPARE(g->CellStr(4, 3), QStringLiteral("MEMO"));
    }

    // Tab keeps moving among the cells of the field grid; Ctrl+Tab leaves
    // it, from a closed cell or from the editor, for the buttons, which
    // Return presses.
    void keyboardLeavesTheFieldGrid()
    {
        makeCardFile(work, 3);
        CardWindow w;
        QVERIFY(w.OpenCardFile(smt));
        Tfmrestr fm(w.session(), &w);
        fm.show();
        QApplication::setActiveWindow(&fm);
        QVERIFY(QTest::qWaitForWindowActive(&fm));
        QVERIFY(fm.SpeedButton1Click());
        TMoxGrid *g = fm.ui->Grid1;
        g->setFocus();
        QTRY_VERIFY(g->hasFocus());
        auto inGrid = [g] {
            QWidget *f = QApplication::focusWidget();
            return f && (f == g || g->isAncestorOf(f));
        };
        const int rows = fm.fieldGrid()->dataRows();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(inGrid());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(fm.ui->SpeedButton12));
        QTest::keyClick(fm.ui->SpeedButton12, Qt::Key_Return); // 추가
        QCOMPARE(fm.fieldGrid()->dataRows(), rows + 1);

        g->setFocus();
        g->setRow(1);
        g->setCol(3);
        const QString name = g->CellStr(3, 1);
        QTest::keyClick(g, Qt::Key_F2);
        QVERIFY(g->EditorMode());
        QVERIFY(inGrid());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!inGrid());
        QVERIFY(!g->EditorMode());
        QCOMPARE(g->CellStr(3, 1), name);
        fm.ui->SpeedButton6->setFocus();
        QTest::keyClick(fm.ui->SpeedButton6, Qt::Key_Return); // 이전단계로
        QCOMPARE(fm.ui->Notebook1->currentIndex(), 0);
    }

    // Esc (or the close box) throws the changes of the description or of
    // the grid away only when the user says so; with nothing changed it
    // closes at once, and 취소 closes without a question.
    void escapeAsksBeforeDroppingChanges()
    {
        makeCardFile(work, 3);
        CardWindow w;
        QVERIFY(w.OpenCardFile(smt));
        auto shown = [&w](Tfmrestr &fm) {
            fm.show();
            QApplication::setActiveWindow(&fm);
            QVERIFY(QTest::qWaitForWindowActive(&fm));
            QVERIFY(fm.SpeedButton1Click());
            fm.ui->Grid1->setFocus();
            QTRY_VERIFY(fm.ui->Grid1->hasFocus());
        };
        {
            Tfmrestr fm(w.session(), &w);
            shown(fm);
            MessageScript answers;
            QTest::keyClick(fm.ui->Grid1, Qt::Key_Escape);
            QVERIFY(answers.texts.isEmpty());
            QVERIFY(!fm.isVisible());
        }
        {
            Tfmrestr fm(w.session(), &w);
            shown(fm);
            fm.ui->Grid1->setCellStr(3, 1, QStringLiteral("성명"));
            {
                MessageScript answers;
                answers.answers << QStringLiteral("아니오");
                QTest::keyClick(fm.ui->Grid1, Qt::Key_Escape);
                QVERIFY(answers.saw(QStringLiteral("포기하고")));
            }
            QVERIFY(fm.isVisible());
            QCOMPARE(fm.ui->Grid1->CellStr(3, 1), QStringLiteral("성명"));
            {
                MessageScript answers;
                answers.answers << QStringLiteral("아니오");
                fm.close(); // the window's close box
                QVERIFY(answers.saw(QStringLiteral("포기하고")));
            }
            QVERIFY(fm.isVisible());
            MessageScript answers;
            QTest::keyClick(fm.ui->Grid1, Qt::Key_Escape);
            QVERIFY(answers.saw(QStringLiteral("포기하고")));
            QVERIFY(!fm.isVisible());
            QCOMPARE(fm.result(), int(QDialog::Rejected));
        }
        {
            Tfmrestr fm(w.session(), &w);
            shown(fm);
            fm.ui->Edit4->setText(QStringLiteral("다른 설명"));
            MessageScript answers;
            fm.ui->SpeedButton8->click(); // 취소
            QVERIFY(answers.texts.isEmpty());
            QVERIFY(!fm.isVisible());
        }
        QCOMPARE(Descriptor(QDir(work).filePath("ADDR.ODL")).comment(), cp("옛 주소록"));
    }

    void descriptionOnly()
    {
        makeCardFile(work, 2);
        CardWindow w;
        QVERIFY(w.OpenCardFile(smt));
        const QByteArray table = hashOf(QDir(work).filePath("ADDR.DBF"));
        {
            // The same text again: one pointer file of that name.
            Tfmrestr fm(w.session(), &w);
            QVERIFY(fm.SpeedButton19Click());
            QCOMPARE(QDir(work).entryList({"*.QLV"}), QStringList{QStringLiteral("옛 주소록.QLV")});
        }
        {
            Tfmrestr fm(w.session(), &w);
            fm.ui->Edit4->setText(QStringLiteral("주소록: 서울/부산"));
            QVERIFY(fm.SpeedButton19Click());
            QCOMPARE(fm.ui->Edit4->text(), QStringLiteral("주소록 서울부산"));
        }
        QCOMPARE(QDir(work).entryList({"*.QLV"}), QStringList{QStringLiteral("주소록 서울부산.QLV")});
        QCOMPARE(w.windowTitle(), QStringLiteral("오르달리 - 주소록 서울부산"));
        const Descriptor d(QDir(work).filePath("ADDR.ODL"));
        QCOMPARE(d.comment(), cp("주소록 서울부산"));
        QCOMPARE(d.eLeft("NAME"), 70); // the layout stays
        QCOMPARE(hashOf(QDir(work).filePath("ADDR.DBF")), table);

        // The old description's pointer file of another card file stays, and
        // one of the new description is taken over only after a question.
        engine::Table::Create(enc(QDir(work).filePath("OTHER.DBF")), {{"X", 'C', 5, 0}, {"M", 'M', 10, 0}});
        QVERIFY(writePointerFile(work, cp("남의 것"), QStringLiteral("OTHER.SMT")));
        QFile::remove(QDir(work).filePath(QStringLiteral("주소록 서울부산.QLV")));
        QVERIFY(writePointerFile(work, cp("주소록 서울부산"), QStringLiteral("OTHER.SMT")));
        {
            Tfmrestr fm(w.session(), &w);
            fm.ui->Edit4->setText(QStringLiteral("남의 것"));
            MessageScript answers;
            answers.answers << QStringLiteral("아니오");
            QVERIFY(!fm.SpeedButton19Click());
            QCOMPARE(fileBytes(QDir(work).filePath(QStringLiteral("남의 것.QLV"))), QByteArray("OTHER.SMT\r\n"));
        }
        {
            Tfmrestr fm(w.session(), &w);
            fm.ui->Edit4->setText(QStringLiteral("새 이름"));
            QVERIFY(fm.SpeedButton19Click());
        }
        QCOMPARE(fileBytes(QDir(work).filePath(QStringLiteral("주소록 서울부산.QLV"))), QByteArray("OTHER.SMT\r\n"));
        QCOMPARE(fileBytes(QDir(work).filePath(QStringLiteral("새 이름.QLV"))), QByteArray("ADDR.SMT\r\n"));
    }

    // The new table cannot be made: nothing changes and the card file stays open.
    void buildFailureLeavesTheCardFileOpen()
    {
        makeCardFile(work, 20);
        QVERIFY(QDir().mkpath(QDir(work).filePath("__RTEMP.DBF/x")));
        const QByteArray oldDbf = hashOf(QDir(work).filePath("ADDR.DBF"));
        CardWindow w;
        QVERIFY(w.OpenCardFile(smt));
        Tfmrestr fm(w.session(), &w);
        QVERIFY(fm.SpeedButton1Click());
        QVERIFY(fm.SpeedButton7Click());
        MessageScript answers;
        QVERIFY(!fm.SpeedButton10Click());
        QVERIFY(answers.saw(QStringLiteral("새로운 파일 생성")));
        QVERIFY(w.tableOpen());
        QCOMPARE(w.opened.size(), 1);
        QVERIFY(w.session().table().AfterScroll); // the record display follows the table again
        QCOMPARE(hashOf(QDir(work).filePath("ADDR.DBF")), oldDbf);
        QVERIFY(!fm.running());
        QVERIFY(fm.ui->SpeedButton10->isEnabled());
    }

    // The new files cannot be put in place: the old pair is opened again.
    void swapFailureReopensTheOldCardFile()
    {
        makeCardFile(work, 50);
        QVERIFY(QDir().mkpath(QDir(work).filePath("ADDR.BBF/keep")));
        const QByteArray oldDbf = hashOf(QDir(work).filePath("ADDR.DBF"));
        const QByteArray oldSmt = hashOf(smt);
        CardWindow w;
        QVERIFY(w.OpenCardFile(smt));
        int scrolls = 0;
        QObject::connect(&w.session(), &cardfile::CardFile::moved, [&] { ++scrolls; });
        Tfmrestr fm(w.session(), &w);
        fm.show();
        QVERIFY(fm.SpeedButton1Click());
        fm.ui->Grid1->setCellFloat(5, 1, 30);
        QVERIFY(fm.SpeedButton7Click());
        MessageScript answers;
        QVERIFY(!fm.SpeedButton10Click());
        QVERIFY(answers.saw(QStringLiteral("기존 파일을 그대로 다시 열었습니다.")));
        QVERIFY(!fm.isVisible()); // closed, with no question on the grid it was given
        QVERIFY(scrolls <= 1); // only the reopening moves the record display, not the copy
        QCOMPARE(w.opened, (QStringList{smt, smt}));
        QVERIFY(w.tableOpen());
        QCOMPARE(w.session().table().FieldWidth("NAME"), 20);
        QCOMPARE(hashOf(QDir(work).filePath("ADDR.DBF")), oldDbf);
        QCOMPARE(hashOf(smt), oldSmt);
        QVERIFY(QFileInfo::exists(QDir(work).filePath(QStringLiteral("옛 주소록.QLV"))));
    }

    // Another card file of the folder whose restructure was interrupted half
    // way through the renames is finished before the shared work files are
    // used again.
    void anotherInterruptedRestructureIsFinishedFirst()
    {
        makeCardFile(work, 10);
        engine::Table::Create(enc(QDir(work).filePath("OTHER.DBF")), {{"X", 'C', 5, 0}, {"M", 'M', 10, 0}});
        auto write = [this](const char *name, const QByteArray &bytes) {
            QFile f(QDir(work).filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        };
        const QByteArray newMemo = fileBytes(QDir(work).filePath("OTHER.SMT")) + QByteArray(64, 'n');
        write("__rtemp.SMT", newMemo); // its new memo file, not yet in place
        write("OTHER.RSW", "swap\r\n");
        CardWindow w;
        QVERIFY(w.OpenCardFile(smt));
        Tfmrestr fm(w.session(), &w);
        QVERIFY(fm.SpeedButton1Click());
        QVERIFY(fm.SpeedButton7Click());
        MessageScript answers;
        QVERIFY(fm.SpeedButton10Click());
        QCOMPARE(fileBytes(QDir(work).filePath("OTHER.SMT")), newMemo);
        QVERIFY(!QFileInfo::exists(QDir(work).filePath("OTHER.RSW")));
        QCOMPARE(w.session().table().RecCount(), 10u);
    }

    void command()
    {
        makeCardFile(work, 2, {{"AMOUNT", 'N', 8, 0}});
        CardWindow w;
        QVERIFY(w.OpenCardFile(smt));
        {
            MessageScript answers;
            w.session().setMode(cardfile::EditMode::Editing);
            restructureCommand(w.session(), &w);
            w.session().setMode(cardfile::EditMode::Browsing);
            // The field the grid cannot show is named; No stops before the dialog.
            answers.answers << QStringLiteral("아니오");
            restructureCommand(w.session(), &w);
            QCOMPARE(answers.texts.size(), 2);
            QCOMPARE(answers.texts[0], QStringLiteral("데이타 수정/추가 중입니다."));
            QVERIFY(answers.texts[1].contains(QStringLiteral("AMOUNT (N)")));
        }
        QVERIFY(w.tableOpen());
    }

    // A restructure killed while it copies the records leaves the card file
    // whole: it opens with its old structure and every record.
    void killedInTheMiddle()
    {
        makeCardFile(work, 20000);
        const QByteArray oldDbf = hashOf(QDir(work).filePath("ADDR.DBF"));
        const QByteArray oldSmt = hashOf(smt);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RESTR_CHILD"), smt);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QByteArray out;
        QTRY_VERIFY2_WITH_TIMEOUT((out += child.readAllStandardOutput()).contains("copying"),
                                  (out + child.readAllStandardError()).constData(), 20000);
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY(QFileInfo::exists(QDir(work).filePath("__RTEMP.DBF"))); // it died half way

        CardWindow w;
        QVERIFY(w.OpenCardFile(smt));
        QCOMPARE(w.session().table().RecCount(), 20000u);
        QCOMPARE(w.session().table().FieldWidth("NAME"), 20);
        w.session().table().Close();
        QCOMPARE(hashOf(QDir(work).filePath("ADDR.DBF")), oldDbf);
        QCOMPARE(hashOf(smt), oldSmt);
    }
};

// Run by killedInTheMiddle in a child process: restructures the card file
// and says when the copy is under way, then dawdles to be killed.
int childRestructure(const QString &path)
{
    CardWindow w;
    if (!w.OpenCardFile(path))
        return 2;
    Tfmrestr fm(w.session(), &w);
    fm.ui->Grid1->setCellFloat(5, 1, 30);
    if (!fm.SpeedButton7Click())
        return 3;
    bool told = false;
    QObject::connect(fm.ui->Gauge1, &QProgressBar::valueChanged, [&](int v) {
        if (v > 0 && !told) {
            told = true;
            fputs("copying\n", stdout);
            fflush(stdout);
            ::usleep(2000000);
        }
    });
    MessageScript answers;
    return fm.SpeedButton10Click() ? 0 : 1;
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString child = qEnvironmentVariable("RESTR_CHILD");
    if (!child.isEmpty())
        return childRestructure(child);
    RestrTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "restr_qtest.moc"
