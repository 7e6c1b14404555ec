// The new-file wizard: samples, the kind cycle, the checks, creating the card
// file (table, descriptor, pointer file) and the main window's command.

#include "folder_fixture.h"
#include "modal.h"
#include "restr_fixture.h"

#include "cardfile/model/samples.h"
#include "cardfile/structure/Ucreate.h"
#include "cardfile/structure/fieldgrid.h"
#include "cardfile/structure/structurecommands.h"
#include "components/grid/moxgrid.h"
#include "platform/ini.h"

#include "ui_Tfmfcreate.h"

#include <QClipboard>
#include <QMenu>
#include <QDir>
#include <QInputMethodEvent>
#include <QTemporaryDir>
#include <QtTest>

using namespace cardfile;
using namespace cardfile::structure;

namespace {

// ORDALIN_SOURCE_DIR has to expand to a string literal at build time, because the two literals are
// joined by the compiler and not at run time.
const char *kSamples = ORDALIN_SOURCE_DIR "/resources/shipped/basicfrm.sys";

// Fills the grid with rows of "kind|korname|name|length".
void fillGrid(FieldGrid *g, const QStringList &rows)
{
    // One row more than the list is asked for because the fields start at row 1. With three
    // entries the grid afterwards reports three data rows.
    g->grid()->ClearRows(1, 0, int(rows.size()) + 1);
    int r = 1;
    for (const QString &row : rows) {
        const QStringList p = row.split(QLatin1Char('|'));
        // Each entry needs its three bars even when it is blank: "|||" splits into four empty
        // parts, while a shorter string would make at(3) go out of range. The length goes in as 0
        // here and is set separately below.
        g->setRow(r, p.at(0), p.at(1), p.at(2), 0);
        if (!p.at(3).isEmpty())
            g->grid()->setCellFloat(g->lenCol(), r, p.at(3).toDouble());
        ++r;
    }
}

// Sends Enter through KeyPress with the current cell in the kind column. KeyPress takes the key by
// reference and empties it when it has used it, which is what the last check looks at. A failed
// QVERIFY leaves just this helper, so the calling test runs on and is still marked as failed.
void pressEnterInKind(FieldGrid *g, int row)
{
    g->grid()->setRow(row);
    g->grid()->setCol(g->kindCol());
    QString key = QStringLiteral("\r");
    g->KeyPress(key);
    QVERIFY(key.isEmpty());
}

// Creates a table directly with the engine, without the wizard. Tests that need a descriptor or a
// pointer file beside it write those themselves.
void makeTable(const QString &dbf, const std::vector<engine::FieldDef> &fields)
{
    engine::Table::Create(enc(dbf), fields);
}

} // namespace

// QtTest runs the private slots in the order of their declaration on one object. The wizard's
// click handlers are mostly called directly, and a MessageScript in scope supplies the answers to
// message boxes and records their texts. Tests about focus or keys show the form and send real
// events instead.
class CreateTest : public QObject
{
    Q_OBJECT
    QTemporaryDir home;
    // The folder where the card files of the current test are made. It is set again by init,
    // whereas home lasts as long as the test object.
    QString work;

private slots:
    // Runs before each test and also before each data row of checks, so no case depends on the
    // files another one left.
    void init()
    {
        work = freshWorkFolder(home);
        QVERIFY(!work.isEmpty());
        // QFile::copy does not overwrite, so an earlier copy has to go first. Copying anew also
        // brings the samples back after missingSamples has deleted them.
        QFile::remove(home.filePath("basicfrm.sys"));
        QVERIFY(QFile::copy(QString::fromUtf8(kSamples), home.filePath("basicfrm.sys")));
    }

    // The shipped samples are all usable structures as they stand.
    void everyShippedSampleIsAValidStructure()
    {
        // A second reading of the same samples file, independent of the form, gives the expected
        // names and field counts.
        const SampleStructures samples(home.filePath("basicfrm.sys"));
        QVERIFY(samples.names().size() >= 8);
        Tfmfcreate fm(nullptr);
        QCOMPARE(fm.ui->typeCombo->count(), int(samples.names().size()));
        for (int i = 0; i < fm.ui->typeCombo->count(); ++i) {
            fm.ui->typeCombo->setCurrentIndex(i);
            MessageScript answers; // "예" to replacing the grid
            // The handler is called directly after the index is set, so the grid is known to hold
            // sample i when it is compared.
            fm.typeComboChange();
            const SampleLoad load = samples.fields(samples.names().at(i));
            QVERIFY(load.ok);
            // The row count is compared before checkRows, because that call removes empty rows and
            // could hide a difference.
            QCOMPARE(fm.fieldGrid()->dataRows(), int(load.fields.size()));
            int row = -1, col = -1;
            QCOMPARE(fm.fieldGrid()->checkRows(&row, &col), QString());
        }
    }

    // From the first sample to the files: table fields, descriptor and pointer file.
    void createFromSample()
    {
        // The constructor alone loads the first sample: the combo shows its name and the grid has
        // its eight fields, the last one a memo.
        Tfmfcreate fm(nullptr);
        QCOMPARE(fm.ui->typeCombo->currentText(), QStringLiteral("주소록"));
        QCOMPARE(fm.ui->Grid1->CellStr(0, 8), QStringLiteral("메모형"));
        // Checks the field list and, when it passes, turns from the field page (index 0) to the
        // page for the file name and description (index 1).
        QVERIFY(fm.SpeedButton7Click());
        QCOMPARE(fm.ui->Notebook1->currentIndex(), 1);

        QVERIFY(fm.FileNameChosen(QDir(work).filePath("my list.smt")));
        QCOMPARE(fm.ui->edit1->text(), QDir(work).filePath("my list.smt"));
        // The colon and the slash are there to be dropped. "주소록: 서울/부산" has to come out as "주소록
        // 서울부산", both as the descriptor's comment and as the name of the pointer file.
        fm.ui->Edit2->setText(QStringLiteral("주소록: 서울/부산"));
        MessageScript answers;
        QVERIFY(fm.SpeedButton10Click());
        QVERIFY(answers.saw(QStringLiteral("새파일을 성공적으로 만들었습니다.")));
        // CreatedFileName is filled because the script's default answer agrees to opening the new
        // file. The typed ".smt" comes back as ".SMT", while the base name keeps its case and its
        // space.
        QCOMPARE(fm.CreatedFileName, QDir(work).filePath("my list.SMT"));
        QCOMPARE(fm.result(), int(QDialog::Accepted));

        // Created under the chosen name with upper-case extensions.
        QVERIFY(QFileInfo::exists(QDir(work).filePath("my list.DBF")));
        QVERIFY(QFileInfo::exists(QDir(work).filePath("my list.SMT")));
        engine::Table t;
        t.Open(enc(QDir(work).filePath("my list.DBF")));
        // Name, type and width of each field, in the order of the sample's rows. The order
        // matters, since the loop compares by position.
        const std::vector<std::tuple<std::string, char, int>> want = {
            {"NAME", 'C', 20}, {"TEL", 'C', 20}, {"HP", 'C', 20}, {"ZIP", 'C', 7},
            {"ADDR", 'C', 80}, {"EMAIL", 'C', 40}, {"BIRTH", 'C', 10}, {"MEMO", 'M', 10}};
        QCOMPARE(t.FieldCount(), int(want.size()));
        for (int i = 0; i < int(want.size()); ++i) {
            QCOMPARE(t.Fields()[i].name, std::get<0>(want[i]));
            QCOMPARE(t.Fields()[i].type, std::get<1>(want[i]));
            QCOMPARE(t.Fields()[i].width, std::get<2>(want[i]));
        }
        QCOMPARE(t.RecCount(), 0u);
        t.Close();
        // The raw header: memo flag, and the first field descriptor.
        const QByteArray dbf = fileBytes(QDir(work).filePath("my list.DBF"));
        // The first byte of a DBF file tells its kind. The field descriptors follow a 32-byte
        // header, and within a descriptor the type is at offset 11 and the width at 16, so NAME
        // has its 'C' at byte 43 and its 20 at byte 48.
        QCOMPARE(quint8(dbf.at(0)), quint8(0xF5));
        QCOMPARE(dbf.mid(32, 4), QByteArray("NAME"));
        QCOMPARE(dbf.at(32 + 11), 'C');
        QCOMPARE(quint8(dbf.at(32 + 16)), quint8(20));

        const Descriptor d(QDir(work).filePath("my list.ODL"));
        QCOMPARE(d.comment(), cp("주소록 서울부산"));
        QCOMPARE(d.korname("NAME"), cp("이름"));
        QCOMPARE(d.korname("MEMO"), cp("메모"));
        QVERIFY(!d.isMultiLine("NAME"));
        // Read from the ini itself, because isMultiLine alone would not show that an "N" is
        // written out for a field without the mark.
        QCOMPARE(d.ini().readString("MultiLn", "MEMO"), QByteArray("N"));
        const QString qlv = QDir(work).filePath(QStringLiteral("주소록 서울부산.QLV"));
        // The pointer file holds a bare file name and a line end, no folder. readPointerFile gives
        // the full path by placing that name in the pointer file's own folder.
        QCOMPARE(fileBytes(qlv), QByteArray("my list.SMT\r\n"));
        QCOMPARE(readPointerFile(qlv).memoPath, QDir(work).filePath("my list.SMT"));
    }

    // A field list typed by the user: kinds by Enter, names generated,
    // multi-line marks in the descriptor.
    void createFromTypedFields()
    {
        Tfmfcreate fm(nullptr);
        FieldGrid *g = fm.fieldGrid();
        {
            // The script lives just long enough to answer the question of ClearAll. After
            // clearing, one blank row remains to type in.
            MessageScript answers;
            g->ClearAll();
        }
        QCOMPARE(g->dataRows(), 1);
        pressEnterInKind(g, 1); // 일반형, 40, c1
        fm.ui->Grid1->setCellStr(1, 1, QStringLiteral("제목"));
        // Add puts a blank row at the end, and the next Enter works on it by its number. Cells are
        // addressed as column, row: 0 is the kind, 1 the Korean name, 2 the engine name and 3 the
        // length.
        g->Add();
        QCOMPARE(g->dataRows(), 2);
        pressEnterInKind(g, 2);
        // The second Enter takes the row from 일반형 to 일반형M. The generated name and length are then
        // overwritten, so the table must show BODY and 200 and not c2 and 40.
        pressEnterInKind(g, 2); // 일반형M
        fm.ui->Grid1->setCellStr(1, 2, QStringLiteral("내용"));
        fm.ui->Grid1->setCellStr(2, 2, QStringLiteral("BODY"));
        fm.ui->Grid1->setCellFloat(3, 2, 200);
        g->Add();
        for (int i = 0; i < 3; ++i)
            pressEnterInKind(g, 3); // 메모형 m3
        fm.ui->Grid1->setCellStr(1, 3, QStringLiteral("메모"));
        QVERIFY(fm.SpeedButton7Click());
        QVERIFY(fm.FileNameChosen(QDir(work).filePath("NOTES.smt")));
        fm.ui->Edit2->setText(QStringLiteral("메모장"));
        MessageScript answers;
        answers.answers << QStringLiteral("아니오"); // do not open it
        QVERIFY(fm.SpeedButton10Click());
        // Creating succeeds although the answer was no. The empty name tells the caller that there
        // is nothing to open, while the files are on disk all the same.
        QVERIFY(fm.CreatedFileName.isEmpty());

        engine::Table t;
        t.Open(enc(QDir(work).filePath("NOTES.DBF")));
        QCOMPARE(t.FieldCount(), 3);
        // FieldName counts from 1, unlike the vector that Fields returns. This field kept the name
        // and the length that Enter gave it.
        QCOMPARE(t.FieldName(1), std::string("c1"));
        QCOMPARE(t.FieldWidth("c1"), 40);
        QCOMPARE(t.FieldWidth("BODY"), 200);
        QCOMPARE(t.FieldType("m3"), std::string("M"));
        const Descriptor d(QDir(work).filePath("NOTES.ODL"));
        QVERIFY(d.isMultiLine("BODY"));
        QVERIFY(!d.isMultiLine("c1"));
        QCOMPARE(d.korname("BODY"), cp("내용"));
        QCOMPARE(fileBytes(QDir(work).filePath(QStringLiteral("메모장.QLV"))), QByteArray("NOTES.SMT\r\n"));
    }

    void kindCycleAndNames()
    {
        Tfmfcreate fm(nullptr);
        FieldGrid *g = fm.fieldGrid();
        TMoxGrid *grid = fm.ui->Grid1;
        // Row 2 already holds m3, the name that row 3 would get as a memo, and row 4 holds C4,
        // which has the form of a generated name but in upper case.
        fillGrid(g, {"일반형|이름|NAME|20", "메모형|메모|m3|10", "||| ", "일반형|전화|C4|20"});
        // An empty row 3: 일반형, 40, c3; then 일반형M; then 메모형, 10, m3 taken -> m3r2.
        pressEnterInKind(g, 3);
        QCOMPARE(grid->CellStr(0, 3), QStringLiteral("일반형"));
        QCOMPARE(grid->CellFloat(3, 3), 40.0);
        QCOMPARE(grid->CellStr(2, 3), QStringLiteral("c3"));
        pressEnterInKind(g, 3);
        QCOMPARE(grid->CellStr(0, 3), QStringLiteral("일반형M"));
        QCOMPARE(grid->CellStr(2, 3), QStringLiteral("c3"));
        pressEnterInKind(g, 3);
        QCOMPARE(grid->CellStr(0, 3), QStringLiteral("메모형"));
        QCOMPARE(grid->CellFloat(3, 3), 10.0);
        // The generated name is made from the letter of the kind and the row number. As m3 belongs
        // to row 2, row 3 gets the suffix "r2" to stay unique.
        QCOMPARE(grid->CellStr(2, 3), QStringLiteral("m3r2"));
        // A typed name survives every change; C3 gives way to a memo name.
        for (int i = 0; i < 3; ++i)
            pressEnterInKind(g, 1);
        QCOMPARE(grid->CellStr(2, 1), QStringLiteral("NAME"));
        // Two presses lead from 일반형 over 일반형M to 메모형. C4 counts as generated in spite of its
        // capital, so it is replaced by m4, and the length of 20 becomes 10.
        pressEnterInKind(g, 4);
        pressEnterInKind(g, 4);
        QCOMPARE(grid->CellStr(0, 4), QStringLiteral("메모형"));
        QCOMPARE(grid->CellStr(2, 4), QStringLiteral("m4"));
        QCOMPARE(grid->CellFloat(3, 4), 10.0);
        // Enter in another column changes nothing.
        grid->setCol(1);
        QString key = QStringLiteral("\r");
        g->KeyPress(key);
        // The key is handed back untouched, in contrast to the kind column, where it is emptied. A
        // caller can tell from this whether Enter has been used.
        QCOMPARE(key, QStringLiteral("\r"));
    }

    // Real key presses reach the kind cycle and the row commands.
    void keysInTheGrid()
    {
        Tfmfcreate fm(nullptr);
        // The form has to be on screen before keys are sent to the grid and focus is given to it.
        fm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fm));
        TMoxGrid *grid = fm.ui->Grid1;
        grid->setFocus();
        // Row 8 is the last one of the first sample, its MEMO field, so Down has no row to go to.
        grid->setRow(8);
        grid->setCol(0);
        QTest::keyClick(grid, Qt::Key_Down); // past the last row: a new row
        QCOMPARE(fm.fieldGrid()->dataRows(), 9);
        QCOMPARE(grid->Row(), 9);
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(grid->CellStr(0, 9), QStringLiteral("일반형"));
        QCOMPARE(grid->CellStr(2, 9), QStringLiteral("c9"));
        // Ctrl+Up exchanges the new row with the one above and the cursor goes along: c9 moves to
        // row 8, MEMO drops to row 9 and row 8 stays current.
        QTest::keyClick(grid, Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(grid->Row(), 8);
        QCOMPARE(grid->CellStr(2, 8), QStringLiteral("c9"));
        QCOMPARE(grid->CellStr(2, 9), QStringLiteral("MEMO"));
        // The blank row takes the place of the current one and pushes c9 and MEMO down, which
        // makes ten rows.
        QTest::keyClick(grid, Qt::Key_Insert);
        QCOMPARE(fm.fieldGrid()->dataRows(), 10);
        QVERIFY(grid->CellStr(2, 8).isEmpty());
    }

    // A field list typed from the keyboard: Enter goes on to the next cell
    // (from the length to the next row), Tab moves between cells without
    // leaving the grid, Hangul committed by the input method lands in the
    // cell, and the engine-name column refuses what it cannot hold.
    void typingAField()
    {
        Tfmfcreate fm(nullptr);
        FieldGrid *g = fm.fieldGrid();
        TMoxGrid *grid = fm.ui->Grid1;
        fillGrid(g, {"일반형|이름|NAME|20", "|||"});
        fm.show();
        // focusWidget gives a widget only while the form is the active window, and the keys below
        // are sent to whatever has the focus.
        QApplication::setActiveWindow(&fm);
        QVERIFY(QTest::qWaitForWindowActive(&fm));
        grid->setFocus();
        grid->setRow(2);
        grid->setCol(0);
        // Delivers finished text as an input method does. The receiver is looked up at each call,
        // since the focus may lie on the grid or on an editor inside it.
        auto commit = [](const QString &text) {
            QInputMethodEvent e;
            e.setCommitString(text);
            QCoreApplication::sendEvent(QApplication::focusWidget(), &e);
        };
        // Counts a child of the grid as inside too, because the focus may be on a cell editor and
        // not on the grid itself.
        auto inGrid = [grid] {
            QWidget *f = QApplication::focusWidget();
            return f && (f == grid || grid->isAncestorOf(f));
        };
        // In the kind column Enter changes the kind and stays where it is, so Tab is needed to go
        // on to the Korean name.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // kind: 일반형
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(grid->Col(), 1);
        QVERIFY(inGrid());
        commit(QStringLiteral("전화"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(grid->CellStr(1, 2), QStringLiteral("전화"));
        QCOMPARE(grid->Col(), 2);
        // Typing replaces the name that the kind had generated. Of "T-E_L" the letters stay, 번호 is
        // refused as a whole and "2" is added, which gives TEL2.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("T-E_L"));
        commit(QStringLiteral("번호"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(grid->CellStr(2, 2), QStringLiteral("TEL2"));
        QCOMPARE(grid->Col(), 3);
        // The 15 replaces the 40 that came with the kind; it is not added to its digits.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("15"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(grid->CellFloat(3, 2), 15.0);
        // From the length of the last named row: a new row, at its kind.
        QCOMPARE(g->dataRows(), 3);
        QCOMPARE(grid->Row(), 3);
        QCOMPARE(grid->Col(), 0);
        // Tab wraps from the last column to the next row and stays inside.
        grid->setRow(1);
        grid->setCol(3);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(grid->Row(), 2);
        QCOMPARE(grid->Col(), 0);
        QVERIFY(inGrid());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(grid->Row(), 1);
        QCOMPARE(grid->Col(), 3);
        QVERIFY(inGrid());
    }

    // Esc on the field page, with the grid focused and no cell open, asks
    // the question of 취소 before the field list is thrown away.
    void escapeAsksFirst()
    {
        Tfmfcreate fm(nullptr);
        fm.show();
        QApplication::setActiveWindow(&fm);
        QVERIFY(QTest::qWaitForWindowActive(&fm));
        fm.ui->Grid1->setFocus();
        {
            MessageScript answers;
            // The first Esc is answered with no: the form must stay open with its eight fields.
            // The second one, further down, meets the agreeing default and closes the form as
            // rejected.
            answers.answers << QStringLiteral("아니오");
            QTest::keyClick(fm.ui->Grid1, Qt::Key_Escape);
            QVERIFY(answers.saw(QStringLiteral("현재 입력된 필드 정보들을 포기하고")));
        }
        QVERIFY(fm.isVisible());
        QCOMPARE(fm.fieldGrid()->dataRows(), 8);
        MessageScript answers;
        QTest::keyClick(fm.ui->Grid1, Qt::Key_Escape);
        QVERIFY(!fm.isVisible());
        QCOMPARE(fm.result(), int(QDialog::Rejected));
    }

    // The description refuses every character that may not stand in it,
    // "/" as well, typed or pasted.
    void descriptionRefusesForbiddenCharacters()
    {
        Tfmfcreate fm(nullptr);
        // The description field is on the second page, so the field list has to pass first. The
        // sample loaded at the start does.
        QVERIFY(fm.SpeedButton7Click());
        fm.show();
        QApplication::setActiveWindow(&fm);
        QVERIFY(QTest::qWaitForWindowActive(&fm));
        fm.ui->Edit2->setFocus();
        // Ten forbidden characters stand between the eleven letters a to k, so each of them is
        // tried once.
        QTest::keyClicks(fm.ui->Edit2, QStringLiteral("a/b\\c:d;e*f?g<h>i|j\"k"));
        QCOMPARE(fm.ui->Edit2->text(), QStringLiteral("abcdefghijk"));
        // A paste is filtered and not refused as a whole: of "/x/" the x arrives behind the text
        // already there.
        QApplication::clipboard()->setText(QStringLiteral("/x/"));
        QTest::keyClick(fm.ui->Edit2, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(fm.ui->Edit2->text(), QStringLiteral("abcdefghijkx"));
    }

    // A name of an existing card file, typed without its extension, is
    // taken only after a question that names it; 아니오 (the default)
    // writes nothing. 예 replaces it, and the old pointer file goes too.
    void replacingAnExistingCardFile()
    {
        makeTable(QDir(work).filePath("ADDR.DBF"), {{"X", 'C', 5, 0}, {"M", 'M', 10, 0}});
        QVERIFY(Descriptor::writeNew(QDir(work).filePath("ADDR.ODL"), cp("옛 주소록"),
                                     {{"X", cp("엑스"), false}, {"M", cp("메모"), false}}));
        QVERIFY(writePointerFile(work, cp("옛 주소록"), QStringLiteral("ADDR.SMT")));
        // The hash of the old table shows after the refusal that not a byte of it has changed.
        const QByteArray before = hashOf(QDir(work).filePath("ADDR.DBF"));
        Tfmfcreate fm(nullptr);
        QVERIFY(fm.SpeedButton7Click());
        {
            MessageScript answers;
            answers.defaultAnswer = QString(); // Esc or Enter: the default button
            // The lower-case name must find ADDR all the same. The question shows the file name
            // together with the description 옛 주소록, so the user can see which card file is meant.
            QVERIFY(!fm.FileNameChosen(QDir(work).filePath("addr")));
            QCOMPARE(answers.texts.size(), 1);
            QVERIFY(answers.texts.first().contains(QStringLiteral("ADDR.SMT - 옛 주소록")));
        }
        // After the refusal the field still shows its prompt, not the refused name.
        QVERIFY(fm.ui->edit1->text().startsWith(QStringLiteral("파일명(영문)")));
        QCOMPARE(hashOf(QDir(work).filePath("ADDR.DBF")), before);
        {
            MessageScript answers;
            QVERIFY(fm.FileNameChosen(QDir(work).filePath("ADDR")));
            fm.ui->Edit2->setText(QStringLiteral("새 주소록"));
            QVERIFY(fm.SpeedButton10Click());
            QCOMPARE(answers.texts.size(), 2); // replace, then open the new file
        }
        engine::Table t;
        t.Open(enc(QDir(work).filePath("ADDR.DBF")));
        // The first field was X in the old table. NAME comes from the sample, so the table was
        // really made anew.
        QCOMPARE(t.FieldName(1), std::string("NAME"));
        // The new description gives the pointer file a new name. The old one would still lead to
        // ADDR.SMT under 옛 주소록, hence exactly one may be left.
        QCOMPARE(QDir(work).entryList({"*.QLV"}), QStringList{QStringLiteral("새 주소록.QLV")});
    }

    void rowCommands()
    {
        Tfmfcreate fm(nullptr);
        FieldGrid *g = fm.fieldGrid();
        TMoxGrid *grid = fm.ui->Grid1;
        fillGrid(g, {"일반형|이름|NAME|20", "일반형|전화|TEL|15", "메모형|메모|MEMO|10"});
        grid->setRow(2);
        // The whole row moves, its length included, and the cursor follows it to row 1. Down then
        // acts on that same row and restores the order.
        g->Up();
        QCOMPARE(grid->Row(), 1);
        QCOMPARE(grid->CellStr(2, 1), QStringLiteral("TEL"));
        QCOMPARE(grid->CellFloat(3, 1), 15.0);
        QCOMPARE(grid->CellStr(2, 2), QStringLiteral("NAME"));
        g->Down();
        QCOMPARE(grid->CellStr(2, 2), QStringLiteral("TEL"));
        grid->setRow(2);
        // The new row goes in at the cursor: row 2 is blank, TEL moves to row 3, and the cursor
        // stays on the blank row for the two calls that follow.
        g->Insert();
        QCOMPARE(g->dataRows(), 4);
        QVERIFY(grid->CellStr(2, 2).isEmpty());
        QCOMPARE(grid->CellStr(2, 3), QStringLiteral("TEL"));
        g->Insert(); // not on an unnamed row
        QCOMPARE(g->dataRows(), 4);
        g->Delete(); // an empty row goes without a question
        QCOMPARE(g->dataRows(), 3);
        {
            MessageScript answers;
            answers.answers << QStringLiteral("아니오");
            grid->setRow(1);
            g->Delete();
            QCOMPARE(g->dataRows(), 3);
            QVERIFY(answers.saw(QStringLiteral("현재 필드를 삭제하시겠습니까?")));
        }
        // Down on the last row adds a row; Ctrl+Delete deletes.
        grid->setRow(3);
        // KeyDown takes the key by reference, so it needs a variable, and this is set again before
        // the second call.
        int key = Qt::Key_Down;
        g->KeyDown(key, Qt::NoModifier);
        QCOMPARE(g->dataRows(), 4);
        // The row added by Down is still blank, so Ctrl+Delete removes it without a question to
        // answer.
        grid->setRow(4);
        key = Qt::Key_Delete;
        g->KeyDown(key, Qt::ControlModifier);
        QCOMPARE(g->dataRows(), 3);

        // After a row button the typing goes back to the grid: Enter then
        // sets the kind of the added row instead of pressing the button again.
        fm.show();
        QApplication::setActiveWindow(&fm);
        QVERIFY(QTest::qWaitForWindowActive(&fm));
        // The click adds row 4 and makes it current. Had the button kept the focus, Enter could
        // not have reached the kind cell checked below.
        QTest::mouseClick(fm.ui->SpeedButton12, Qt::LeftButton);
        QCOMPARE(g->dataRows(), 4);
        QVERIFY(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(g->dataRows(), 4);
        QCOMPARE(grid->CellStr(0, 4), QStringLiteral("일반형"));
    }

    // Each case has the rows for fillGrid, the expected message and the cell it points to. An
    // empty message means that the list passes, and -1 for row and column means that the complaint
    // concerns the list as a whole.
    void checks_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("col");
        const QString ok;
        // A single row gets its own message, before the missing memo field is mentioned.
        QTest::newRow("one row") << QStringList{"일반형|이름|NAME|20"} << "필드 형식을 입력하십시오." << -1 << -1;
        QTest::newRow("no memo") << QStringList{"일반형|이름|NAME|20", "일반형|전화|TEL|20"}
                                 << "메모형 필드가 1개이상 있어야 합니다." << -1 << -1;
        // 일반형M does not count as 일반형 here, so a list with just a multi-line field and a memo is
        // refused.
        QTest::newRow("multi-line only") << QStringList{"일반형M|이름|NAME|20", "메모형|메모|MEMO|10"}
                                         << "일반형 필드가 1개이상 있어야 합니다." << -1 << -1;
        QTest::newRow("empty korean") << QStringList{"일반형|이름|NAME|20", "일반형||TEL|20", "메모형|메모|MEMO|10"}
                                      << "빈칸이 있습니다. 알맞은 한글필드명을 입력하십시오." << 2 << 1;
        QTest::newRow("empty kind") << QStringList{"일반형|이름|NAME|20", "|전화|TEL|20", "메모형|메모|MEMO|10"}
                                    << "빈칸이 있습니다. 알맞은 필드형을 지정하십시오." << 2 << 0;
        QTest::newRow("length 0") << QStringList{"일반형|이름|NAME|0", "메모형|메모|MEMO|10"}
                                  << "빈칸이 있습니다. 알맞은 길이를 입력하십시오." << 1 << 3;
        // Anything from 0 up to but not including 1 is treated as blank. A negative length is
        // reported as out of range instead, as the next case shows.
        QTest::newRow("length below 1") << QStringList{"일반형|이름|NAME|0.5", "메모형|메모|MEMO|10"}
                                        << "빈칸이 있습니다. 알맞은 길이를 입력하십시오." << 1 << 3;
        QTest::newRow("negative length") << QStringList{"일반형|이름|NAME|-5", "메모형|메모|MEMO|10"}
                                         << "길이는 1부터 254까지의 수로 입력하십시오." << 1 << 3;
        QTest::newRow("length 300") << QStringList{"일반형|이름|NAME|20", "일반형|주소|ADDR|300", "메모형|메모|MEMO|10"}
                                    << "길이는 1부터 254까지의 수로 입력하십시오." << 2 << 3;
        QTest::newRow("empty length") << QStringList{"일반형|이름|NAME|", "메모형|메모|MEMO|10"}
                                      << "빈칸이 있습니다. 알맞은 길이를 입력하십시오." << 1 << 3;
        QTest::newRow("digit first") << QStringList{"일반형|이름|1NAME|20", "메모형|메모|MEMO|10"}
                                     << "영문필드명의 첫글자는 반드시 영문자이어야 합니다." << 1 << 2;
        // Engine names are compared without regard to case, and the later of the two rows is the
        // one reported.
        QTest::newRow("same names") << QStringList{"일반형|전화|Tel|20", "일반형|전화2|TEL|20", "메모형|메모|MEMO|10"}
                                    << "필드명이 중복되었습니다." << 2 << 2;
        // Names are compared after the characters an engine name cannot hold are dropped: TEL-1
        // becomes TEL1 and so collides with row 1.
        QTest::newRow("same after cleaning") << QStringList{"일반형|전화|TEL1|20", "일반형|전화2|TEL-1|20", "메모형|메모|MEMO|10"}
                                             << "필드명이 중복되었습니다." << 2 << 2;
        // The Korean names have to differ too, again regardless of case. The engine names A and B
        // are distinct, so the cell reported is in column 1.
        QTest::newRow("same korean") << QStringList{"일반형|Tel|A|20", "일반형|TEL|B|20", "메모형|메모|MEMO|10"}
                                     << "필드명이 중복되었습니다." << 2 << 1;
        QTest::newRow("empty rows dropped") << QStringList{"일반형|이름|NAME|20", "|||", "메모형|메모|MEMO|10", "|||"}
                                            << ok << -1 << -1;
        QTest::newRow("254 is the widest") << QStringList{"일반형|이름|NAME|254", "메모형|메모|MEMO|10"} << ok << -1 << -1;
        QTest::newRow("hangul engine name") << QStringList{"일반형|이름|NAME|20", "일반형|주소|주소|40", "메모형|메모|MEMO|10"}
                                            << "영문필드명에는 영문자와 숫자만 쓸 수 있습니다." << 2 << 2;
    }

    void checks()
    {
        QFETCH(QStringList, rows);
        QFETCH(QString, message);
        QFETCH(int, row);
        QFETCH(int, col);
        Tfmfcreate fm(nullptr);
        fillGrid(fm.fieldGrid(), rows);
        // Starting from -2 shows that checkRows writes both values itself, even when it has no
        // cell to name and sets -1.
        int r = -2, c = -2;
        QCOMPARE(fm.fieldGrid()->checkRows(&r, &c), message);
        if (!message.isEmpty()) {
            QCOMPARE(r, row);
            QCOMPARE(c, col);
            // Only a blank is reported at an empty cell: what the user typed
            // stays to be mended.
            if (row >= 1 && !message.startsWith(QStringLiteral("빈칸")))
                QVERIFY(!fm.ui->Grid1->Cells(col, row).trimmed().isEmpty());
            return;
        }
        for (const GridField &f : fm.fieldGrid()->fields()) {
            QVERIFY(!f.name.isEmpty());
            QVERIFY(f.engineWidth() >= 1 && f.engineWidth() <= 254);
        }
        // Both passing cases come down to two fields, one of them from four rows by dropping the
        // blank ones. A new passing case with another number of fields needs this line changed.
        QCOMPARE(fm.fieldGrid()->dataRows(), 2);
    }

    // A record longer than the table format allows is refused at the check,
    // before anything is written.
    void recordLimit()
    {
        Tfmfcreate fm(nullptr);
        QStringList rows;
        for (int i = 1; i <= 257; ++i)
            rows << QStringLiteral("일반형|필드%1|F%1|254").arg(i);
        rows << QStringLiteral("메모형|메모|MEMO|10");
        fillGrid(fm.fieldGrid(), rows);
        int r, c;
        // That is 65278 + 11 = 65289 bytes, the 1 being the deletion mark of a record. One more
        // field of 254 makes 65543, past the 65535 that the 16-bit record length of a DBF header
        // can hold.
        QCOMPARE(fm.fieldGrid()->checkRows(&r, &c), QString()); // 257 * 254 + 10 + 1 fits
        // The stream operator appends to rows itself and the longer list is then filled in. F999
        // is unused so far, so the refusal cannot come from a duplicate name.
        fillGrid(fm.fieldGrid(), rows << QStringLiteral("일반형|하나더|F999|254"));
        QVERIFY(fm.fieldGrid()->checkRows(&r, &c).contains(QStringLiteral("너무 깁니다")));
        MessageScript answers;
        // The button runs the same check, shows the message and stays on the field page.
        QVERIFY(!fm.SpeedButton7Click());
        QCOMPARE(fm.ui->Notebook1->currentIndex(), 0);
    }

    void fileNames()
    {
        Tfmfcreate fm(nullptr);
        MessageScript answers;
        QVERIFY(!fm.FileNameChosen(QDir(work).filePath(QStringLiteral("주소.smt"))));
        QVERIFY(answers.saw(QStringLiteral("파일명은 영문과 공란")));
        QVERIFY(fm.ui->edit1->text().startsWith(QStringLiteral("파일명(영문)")));
        // The program's own work files and layout table are not card files.
        QVERIFY(!fm.FileNameChosen(QDir(work).filePath("__RTEMP.smt")));
        QVERIFY(!fm.FileNameChosen(home.filePath("prtformo.smt")));
        QVERIFY(answers.saw(QStringLiteral("프로그램이 쓰는 파일명입니다.")));
        // Creating without a chosen name, or without a description.
        fm.ui->Edit2->setText(QStringLiteral("설명"));
        QVERIFY(!fm.SpeedButton10Click());
        QVERIFY(fm.FileNameChosen(QDir(work).filePath("A.smt")));
        // Nothing but blanks is left once the forbidden characters are gone, so this counts as no
        // description although the field is not empty.
        fm.ui->Edit2->setText(QStringLiteral(" :/?* "));
        QVERIFY(!fm.SpeedButton10Click());
        QVERIFY(answers.saw(QStringLiteral("파일의 설명을 입력해주십시오.")));
        QVERIFY(!QFileInfo::exists(QDir(work).filePath("A.DBF")));
    }

    // Creating over the card file that is open is refused; files of an
    // earlier card file of the same name do not survive into the new one.
    void existingFiles()
    {
        CardWindow w;
        makeTable(QDir(work).filePath("ADDR.DBF"), {{"X", 'C', 5, 0}, {"M", 'M', 10, 0}});
        // The memo path stands for the card file as a whole: opening ADDR.SMT opens the table
        // ADDR.DBF.
        QVERIFY(w.OpenCardFile(QDir(work).filePath("ADDR.SMT")));
        const QByteArray before = hashOf(QDir(work).filePath("ADDR.DBF"));
        {
            // The dialog learns from the session which card file is open. Tests that pass nullptr
            // have no open file to protect.
            Tfmfcreate fm(&w.session());
            MessageScript answers;
            QVERIFY(!fm.FileNameChosen(QDir(work).filePath("addr.smt")));
            QVERIFY(answers.saw(QStringLiteral("지금 열려 있는 파일")));
        }
        QCOMPARE(hashOf(QDir(work).filePath("ADDR.DBF")), before);
        // With the table closed ADDR is no longer in use, and the same session now lets it be
        // replaced.
        w.session().table().Close();

        // Leftovers of the earlier card file.
        for (const char *name : {"ADDR.NSX", "addr.pop", "ADDR.RSW", "addr.odl"}) {
            // The file is closed when f goes out of scope at the end of each pass, so the text is
            // on disk before the wizard runs.
            QFile f(QDir(work).filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        // The old table gets a lower-case name as well. Where the file system tells case apart,
        // the replacement must still find it, or addr.dbf would stay beside the new ADDR.DBF.
        QVERIFY(QFile::rename(QDir(work).filePath("ADDR.DBF"), QDir(work).filePath("addr.dbf")));
        Tfmfcreate fm(&w.session());
        QVERIFY(fm.SpeedButton7Click());
        MessageScript answers; // 예 to replacing the card file ADDR
        QVERIFY(fm.FileNameChosen(QDir(work).filePath("ADDR.smt")));
        fm.ui->Edit2->setText(QStringLiteral("새 주소록"));
        QVERIFY(fm.SpeedButton10Click());
        QStringList left = QDir(work).entryList(QDir::Files);
        left.sort();
        // The whole folder is compared, so any leftover fails the test. Sorting puts the Latin
        // names before the Hangul one.
        QCOMPARE(left, (QStringList{"ADDR.DBF", "ADDR.ODL", "ADDR.SMT", QStringLiteral("새 주소록.QLV")}));
        engine::Table t;
        t.Open(enc(QDir(work).filePath("ADDR.DBF")));
        QCOMPARE(t.FieldName(1), std::string("NAME"));
    }

    // A pointer file of the same description for another card file is not
    // taken over without asking.
    void pointerFileOfAnotherCardFile()
    {
        makeTable(QDir(work).filePath("OTHER.DBF"), {{"X", 'C', 5, 0}, {"M", 'M', 10, 0}});
        QVERIFY(writePointerFile(work, cp("주소록"), QStringLiteral("OTHER.SMT")));
        const QString qlv = QDir(work).filePath(QStringLiteral("주소록.QLV"));
        Tfmfcreate fm(nullptr);
        QVERIFY(fm.SpeedButton7Click());
        // No question comes up here, as NEW itself is free. The clash is in the description, which
        // gives the pointer file its name.
        QVERIFY(fm.FileNameChosen(QDir(work).filePath("NEW.smt")));
        fm.ui->Edit2->setText(QStringLiteral("주소록"));
        {
            MessageScript answers;
            answers.answers << QStringLiteral("아니오");
            QVERIFY(!fm.SpeedButton10Click());
            QVERIFY(answers.saw(QStringLiteral("OTHER.SMT")));
        }
        // The question comes before the table is made, so a no leaves neither a new table nor a
        // changed pointer file.
        QVERIFY(!QFileInfo::exists(QDir(work).filePath("NEW.DBF")));
        QCOMPARE(fileBytes(qlv), QByteArray("OTHER.SMT\r\n"));
        MessageScript answers; // yes to both questions
        QVERIFY(fm.SpeedButton10Click());
        QCOMPARE(fileBytes(qlv), QByteArray("NEW.SMT\r\n"));
    }

    void copyStructure()
    {
        makeTable(QDir(work).filePath("SRC.DBF"),
                  {{"NAME", 'C', 30, 0}, {"AMOUNT", 'N', 8, 0}, {"NOTE", 'M', 10, 0}});
        QVERIFY(writePointerFile(work, cp("원본"), QStringLiteral("SRC.SMT")));
        // The source may be given by its memo file, here in lower case, or by its pointer file.
        // Both ways must fill the grid alike.
        for (const QString &chosen : {QDir(work).filePath("src.smt"), QDir(work).filePath(QStringLiteral("원본.QLV"))}) {
            Tfmfcreate fm(nullptr);
            MessageScript answers;
            QVERIFY(fm.CopyStructureFrom(chosen));
            TMoxGrid *g = fm.ui->Grid1;
            QCOMPARE(fm.fieldGrid()->dataRows(), 3);
            QCOMPARE(g->CellStr(0, 1), QStringLiteral("일반형"));
            // No descriptor was written for SRC, so the engine name also serves as the Korean
            // name.
            QCOMPARE(g->CellStr(1, 1), QStringLiteral("NAME"));
            QCOMPARE(g->CellStr(2, 1), QStringLiteral("NAME"));
            QCOMPARE(g->CellFloat(3, 1), 30.0);
            QCOMPARE(g->CellStr(0, 2), QStringLiteral("일반형"));
            // The numeric field AMOUNT has no kind of its own in the grid: it becomes 일반형 and
            // keeps its width of 8.
            QCOMPARE(g->CellFloat(3, 2), 8.0);
            QCOMPARE(g->CellStr(0, 3), QStringLiteral("메모형"));
        }
        // A file that cannot be opened leaves the grid as it was.
        Tfmfcreate fm(nullptr);
        MessageScript answers;
        QVERIFY(!fm.CopyStructureFrom(QDir(work).filePath("NONE.smt")));
        QVERIFY(answers.saw(QStringLiteral("파일을 열수 없습니다.")));
        // The grid still holds the first sample, which the constructor had loaded: NAME in row 1
        // and eight rows in all.
        QCOMPARE(fm.ui->Grid1->CellStr(2, 1), QStringLiteral("NAME"));
        QCOMPARE(fm.fieldGrid()->dataRows(), 8);
    }

    void missingSamples()
    {
        // This must come before the form is made, since the constructor reads the samples.
        QFile::remove(home.filePath("basicfrm.sys"));
        Tfmfcreate fm(nullptr);
        QCOMPARE(fm.ui->typeCombo->count(), 0);
        // Without samples the user gets blank rows to type in. Being many, they get past the
        // refusal of a single row, so the message is about the missing memo field, and the same
        // check drops the blank rows down to one.
        QCOMPARE(fm.fieldGrid()->dataRows(), 249);
        MessageScript answers;
        QVERIFY(!fm.SpeedButton7Click());
        QVERIFY(answers.saw(QStringLiteral("메모형 필드가 1개이상 있어야 합니다.")));
        QCOMPARE(fm.fieldGrid()->dataRows(), 1);
    }

    // The command: refusals, and the hint only when the new file opened.
    void command()
    {
        CardWindow w;
        w.session().setMode(cardfile::EditMode::Adding);
        {
            MessageScript answers;
            newFileCommand(w.session(), &w, [&w](const QString &path) { return w.OpenCardFile(path); });
            // The exact list shows that the refusal is the one message and that no other question
            // follows it.
            QCOMPARE(answers.texts, QStringList{QStringLiteral("데이타 수정/추가 중입니다.")});
        }
        w.session().setMode(cardfile::EditMode::Browsing);
        for (bool opens : {false, true}) {
            // The first pass has the window refuse the new file and the second lets it open. The
            // files are created in both.
            w.refuseOpen = !opens;
            const QString name = opens ? QStringLiteral("B.smt") : QStringLiteral("A.smt");
            MessageScript answers;
            // The handler has to be in place before the command starts, because the command does
            // not return while its dialog is open. SpeedButton10Click ends the dialog once the
            // file is made.
            onNextModal([&](QWidget *m) {
                auto *fm = qobject_cast<Tfmfcreate *>(m);
                QVERIFY(fm);
                QVERIFY(fm->SpeedButton7Click());
                QVERIFY(fm->FileNameChosen(QDir(work).filePath(name)));
                fm->ui->Edit2->setText(name);
                fm->SpeedButton10Click();
            });
            newFileCommand(w.session(), &w, [&w](const QString &path) { return w.OpenCardFile(path); }, true);
            // The attempt is recorded in opened even when the window refuses, so both passes can
            // check the path that was handed over.
            QCOMPARE(w.opened.last(), QDir(work).filePath(QFileInfo(name).completeBaseName() + ".SMT"));
            QCOMPARE(answers.saw(QStringLiteral("입력화면은 기본모양입니다.")), opens);
            // The hint names the designer command in the menu's own words.
            const QString item = QStringLiteral("메뉴[") + w.findChild<QMenu *>("mnConfig")->title().trimmed() + "]-["
                                 + w.findChild<QAction *>("N13")->text() + ']';
            QCOMPARE(answers.saw(item), opens);
        }
        QVERIFY(w.tableOpen());
        QCOMPARE(w.session().path(), QDir(work).filePath("B.SMT"));
        // Without the designer the hint would send the user to a disabled command.
        MessageScript answers;
        onNextModal([&](QWidget *m) {
            auto *fm = qobject_cast<Tfmfcreate *>(m);
            QVERIFY(fm);
            QVERIFY(fm->SpeedButton7Click());
            QVERIFY(fm->FileNameChosen(QDir(work).filePath("C.smt")));
            fm->ui->Edit2->setText(QStringLiteral("C"));
            fm->SpeedButton10Click();
        });
        // Leaving out the last argument stands for a missing designer. The new file is opened just
        // the same, and the hint alone is left out.
        newFileCommand(w.session(), &w, [&w](const QString &path) { return w.OpenCardFile(path); });
        QCOMPARE(w.session().path(), QDir(work).filePath("C.SMT"));
        QVERIFY(!answers.saw(QStringLiteral("입력화면은 기본모양입니다.")));
    }
};

// The moc output is included below the class because Q_OBJECT is used in a .cpp file, and the
// generated code needs the full class definition before it.
QTEST_MAIN(CreateTest)
#include "create_qtest.moc"
