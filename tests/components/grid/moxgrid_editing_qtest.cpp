// In-place editing as the dialogs use it: typing Hangul and numbers into
// limited cells, the display and edit forms of typed cells, and the enter,
// exit and change events of the editing life cycle.

#include "gridtesthelpers.h"

#include "platform/codec.h"

#include <QClipboard>

namespace {

struct Events {
    QStringList log;
    void attach(TMoxGrid *g)
    {
        g->OnEditEnterCell = [this](int c, int r, QString &v) { log << QString("enter %1,%2 %3").arg(c).arg(r).arg(v); };
        g->OnEditExitCell = [this](char key, int &c, int &r) {
            log << QString("exit %1,%2 %3").arg(c).arg(r).arg(key == '\r' ? "CR" : "0");
        };
        g->OnCellChanged = [this](int c, int r) { log << QString("changed %1,%2").arg(c).arg(r); };
    }
};

// A field-list grid: name (text, 10 bytes), length (number, 3), memo.
struct FieldGrid : GridDialog {
    FieldGrid()
    {
        grid->setColCount(4);
        grid->setRowCount(6);
        grid->setOptions(grid->Options() | goEditing);
        grid->Columns(1).setTitleCaption("필드이름");
        grid->Columns(1).setCellEditLimit(10);
        grid->Columns(2).setTitleCaption("길이");
        grid->Columns(2).setCellEditType(TEditType::etExtended);
        grid->Columns(2).setCellEditLimit(3);
    }
    TMoxStringEdit *editor() const { return grid->InplaceEditor(); }
    bool editing() const { return editor() && editor()->isVisible(); }
};

} // namespace

class MoxGridEditingTest : public QObject {
    Q_OBJECT

private slots:
    void typingHangulIntoLimitedCell_data();
    void typingHangulIntoLimitedCell();
    void pastedTextKeepsToLimit();
    void typingNumberFormatsOnEnter();
    void numberKeyFilter();
    void leavingByArrowRaisesExitWithoutKey();
    void closingWithoutTypingDoesNotChangeText();
    void numberCellChangesOnCloseWithoutTyping();
    void enterHandlerChangingValueMakesChange();
    void exitHandlerMovesCurrentCell();
    void exitHandlerMovingOutsideFails();
    void closingConvertsByEditedCellsColumn();
    void dateAndBoolCells();
    void readOnlyColumnsAndAllowEvent();
    void pictureColumnTyping();
    void enterTogglesSelectionWithAlwaysShowEditor();
    void focusLeavingFormClosesEditor();
    void accessorsByColumnType();
    void cellsIntoDataRowIsIgnored();
    void unencodableCharacterRefused();
    void storeChangeRefillsEditor();
    void inputMethodHangul();
    void compositionStartedOnClosedCell_data();
    void compositionStartedOnClosedCell();
    void oneKeyOneEvent_data();
    void oneKeyOneEvent();
    void escapeClosesEditorThenDialog();
    void tabFromEditorLeavesGrid();
};

void MoxGridEditingTest::typingHangulIntoLimitedCell_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("fits") << QString("가나다라마") << QString("가나다라마");
    QTest::newRow("sixth character refused") << QString("가나다라마바") << QString("가나다라마");
    QTest::newRow("no half character at the limit") << QString("a가나다라마") << QString("a가나다라");
    QTest::newRow("single bytes fill it up") << QString("a가나다라b") << QString("a가나다라b");
}

void MoxGridEditingTest::typingHangulIntoLimitedCell()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    FieldGrid f;
    QVERIFY(f.show());
    TMoxGrid *g = f.grid;
    typeText(g, typed); // the first character opens the editor
    QVERIFY(f.editing());
    // The store follows the editor while the user types.
    QCOMPARE(g->Cells(1, 1), stored);
    QVERIFY(codec::byteLength(g->Cells(1, 1)) <= 10);
    press(g, Qt::Key_Return, "\r");
    QVERIFY(!f.editing());
    QCOMPARE(g->CellStr(1, 1), stored);
}

void MoxGridEditingTest::pastedTextKeepsToLimit()
{
    FieldGrid f;
    QVERIFY(f.show());
    TMoxGrid *g = f.grid;
    press(g, Qt::Key_F2);
    QVERIFY(f.editing());
    QApplication::clipboard()->setText("가나다라마바사");
    press(g, Qt::Key_V, QString(QChar(0x16)), Qt::ControlModifier);
    QCOMPARE(f.editor()->text(), QString("가나다라마"));
    QCOMPARE(g->Cells(1, 1), QString("가나다라마"));
}

void MoxGridEditingTest::typingNumberFormatsOnEnter()
{
    FieldGrid f;
    QVERIFY(f.show());
    TMoxGrid *g = f.grid;
    g->Columns(2).setCellEditLimit(0);
    g->Columns(2).setCellEditDecimal(2);
    Events ev;
    ev.attach(g);
    g->setCol(2);
    typeText(g, "1234.5");
    QCOMPARE(g->Cells(2, 1), QString("1234.5")); // raw while typing
    press(g, Qt::Key_Return, "\r");
    QCOMPARE(g->Cells(2, 1), QString("1,234.50"));
    QCOMPARE(g->CellFloat(2, 1), 1234.5);
    QCOMPARE(ev.log, (QStringList{"enter 2,1 ", "exit 2,1 CR", "changed 2,1"}));

    // Reopening shows the edit form without commas.
    press(g, Qt::Key_F2);
    QCOMPARE(f.editor()->text(), QString("1234.50"));
}

void MoxGridEditingTest::numberKeyFilter()
{
    FieldGrid f;
    QVERIFY(f.show());
    TMoxGrid *g = f.grid;
    g->Columns(2).setCellEditLimit(6);
    g->setCol(2);
    typeText(g, "1-2.3가a4");
    QCOMPARE(f.editor()->text(), QString("1234")); // "-" not first, "." without decimals
    f.editor()->setCursorPosition(0);
    typeText(g, "-");
    QCOMPARE(f.editor()->text(), QString("-1234"));
    f.editor()->setCursorPosition(0);
    typeText(g, "-");
    QCOMPARE(f.editor()->text(), QString("-1234"));
    typeText(g, "99"); // "-991234" would pass the six-byte limit
    QCOMPARE(f.editor()->text(), QString("9-1234"));
}

void MoxGridEditingTest::leavingByArrowRaisesExitWithoutKey()
{
    FieldGrid f;
    QVERIFY(f.show());
    TMoxGrid *g = f.grid;
    Events ev;
    ev.attach(g);
    QList<QPoint> clicks;
    g->OnClick = [&] { clicks << QPoint(g->Col(), g->Row()); };
    typeText(g, "이름");
    press(g, Qt::Key_Down); // leaves the cell; editing stops
    QCOMPARE(QPoint(g->Col(), g->Row()), QPoint(1, 2));
    QCOMPARE(clicks, (QList<QPoint>{{1, 2}}));
    QCOMPARE(ev.log, (QStringList{"enter 1,1 ", "exit 1,1 0", "changed 1,1"}));
    QVERIFY(!f.editing());
    QVERIFY(!g->EditorMode());
    QCOMPARE(g->Cells(1, 1), QString("이름"));

    // With the editor open, a click elsewhere closes it the same way.
    ev.log.clear();
    press(g, Qt::Key_F2);
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->CellRect(2, 3).center());
    QCOMPARE(ev.log, (QStringList{"enter 1,2 ", "exit 1,2 0"}));
    QCOMPARE(QPoint(g->Col(), g->Row()), QPoint(2, 3));

    // A press on the current cell opens the editor.
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->CellRect(2, 3).center());
    QVERIFY(f.editing());
}

void MoxGridEditingTest::closingWithoutTypingDoesNotChangeText()
{
    FieldGrid f;
    QVERIFY(f.show());
    TMoxGrid *g = f.grid;
    g->setCellStr(1, 1, "이름");
    Events ev;
    ev.attach(g);
    press(g, Qt::Key_Return, "\r"); // opens
    QVERIFY(f.editing());
    QCOMPARE(f.editor()->selectedText(), QString("이름"));
    press(g, Qt::Key_Return, "\r"); // closes
    QCOMPARE(ev.log, (QStringList{"enter 1,1 이름", "exit 1,1 CR"}));
}

void MoxGridEditingTest::numberCellChangesOnCloseWithoutTyping()
{
    FieldGrid f;
    QVERIFY(f.show());
    TMoxGrid *g = f.grid;
    g->Columns(2).setCellEditLimit(0);
    g->setCellFloat(2, 1, 1234);
    QCOMPARE(g->Cells(2, 1), QString("1,234"));
    Events ev;
    ev.attach(g);
    g->setCol(2);
    press(g, Qt::Key_F2);
    QCOMPARE(f.editor()->text(), QString("1234"));
    press(g, Qt::Key_Return, "\r");
    QCOMPARE(ev.log, (QStringList{"enter 2,1 1234", "exit 2,1 CR", "changed 2,1"}));
    QCOMPARE(g->Cells(2, 1), QString("1,234"));
}

void MoxGridEditingTest::enterHandlerChangingValueMakesChange()
{
    FieldGrid f;
    QVERIFY(f.show());
    TMoxGrid *g = f.grid;
    Events ev;
    ev.attach(g);
    g->OnEditEnterCell = [&](int, int, QString &v) { v = "기본값"; };
    press(g, Qt::Key_F2);
    QCOMPARE(f.editor()->text(), QString("기본값"));
    press(g, Qt::Key_Return, "\r");
    QCOMPARE(g->Cells(1, 1), QString("기본값"));
    QVERIFY(ev.log.contains("changed 1,1"));
}

void MoxGridEditingTest::exitHandlerMovesCurrentCell()
{
    FieldGrid f;
    QVERIFY(f.show());
    TMoxGrid *g = f.grid;
    QList<QPoint> changed;
    g->OnEditExitCell = [](char key, int &c, int &) {
        if (key == '\r')
            c = 3;
    };
    g->OnCellChanged = [&](int c, int r) { changed << QPoint(c, r); };
    typeText(g, "abc");
    press(g, Qt::Key_Return, "\r");
    QCOMPARE(QPoint(g->Col(), g->Row()), QPoint(3, 1));
    // The change is reported for the cell that was edited.
    QCOMPARE(changed, (QList<QPoint>{{1, 1}}));
    QCOMPARE(g->Cells(1, 1), QString("abc"));
}

// A handler that sends the current cell outside the grid gets the grid's
// index error: a caller that closed the editor receives it, a key of the
// window system ends with it in the log. Either way the editor is closed
// and the events of the edit have run.
void MoxGridEditingTest::exitHandlerMovingOutsideFails()
{
    FieldGrid f;
    QVERIFY(f.show());
    TMoxGrid *g = f.grid;
    Events ev;
    ev.attach(g);
    g->OnEditExitCell = [&](char, int &c, int &) {
        ev.log << "exit";
        c = g->ColCount();
    };
    typeText(g, "abc");
    QString message;
    try {
        g->setEditorMode(false);
    } catch (const EInvalidGridOperation &e) {
        message = e.what();
    }
    QCOMPARE(message, QString("Grid index out of range"));
    QVERIFY(!f.editing());
    QCOMPARE(QPoint(g->Col(), g->Row()), QPoint(1, 1));
    QCOMPARE(ev.log, (QStringList{"enter 1,1 ", "exit", "changed 1,1"}));

    ev.log.clear();
    typeText(g, "de");
    QTest::ignoreMessage(QtWarningMsg, "TMoxGrid: Grid index out of range");
    press(g, Qt::Key_Return, "\r");
    QVERIFY(!f.editing());
    QCOMPARE(g->Cells(1, 1), QString("de"));
    QCOMPARE(ev.log, (QStringList{"enter 1,1 abc", "exit", "changed 1,1"}));
    // The grid goes on working.
    press(g, Qt::Key_Right);
    QCOMPARE(g->Col(), 2);
}

void MoxGridEditingTest::closingConvertsByEditedCellsColumn()
{
    // With the editor always shown the current cell moves before the
    // editor closes; the text keeps the rules of the cell it was typed in.
    FieldGrid f;
    QVERIFY(f.show());
    TMoxGrid *g = f.grid;
    g->Columns(2).setCellEditLimit(0);
    g->setOptions(g->Options() | goAlwaysShowEditor);
    QVERIFY(f.editing());
    typeText(g, "1234");
    press(g, Qt::Key_Right); // the caret is at the end: on to the next cell
    QCOMPARE(g->Col(), 2);
    QCOMPARE(g->Cells(1, 1), QString("1234"));
    typeText(g, "5678");
    press(g, Qt::Key_Left, QString(), Qt::ControlModifier); // Ctrl leaves from anywhere
    QCOMPARE(g->Col(), 1);
    QCOMPARE(g->Cells(2, 1), QString("5,678"));
    QCOMPARE(f.editor()->text(), QString("1234"));
}

void MoxGridEditingTest::dateAndBoolCells()
{
    FieldGrid f;
    QVERIFY(f.show());
    TMoxGrid *g = f.grid;
    g->Columns(1).setCellEditLimit(0);
    g->Columns(1).setCellEditType(TEditType::etDateTime);
    g->Columns(3).setCellEditType(TEditType::etBoolean);
    g->Columns(3).setCellTrueText("예");
    g->Columns(3).setCellFalseText("아니오");

    struct Case {
        QString typed, stored;
    } dates[] = {{"991231", "99-12-31"}, {"1231", ""}, {"991331", ""}, {"99a12-31", "99-12-31"}};
    for (const Case &c : dates) {
        typeText(g, c.typed);
        press(g, Qt::Key_Return, "\r");
        QCOMPARE(g->Cells(1, 1), c.stored);
    }
    g->Columns(1).setCellCentury(true);
    typeText(g, "20240229");
    press(g, Qt::Key_Return, "\r");
    QCOMPARE(g->Cells(1, 1), QString("2024-02-29"));
    press(g, Qt::Key_F2);
    QCOMPARE(f.editor()->text(), QString("20240229"));
    press(g, Qt::Key_Return, "\r");

    g->setCol(3);
    typeText(g, "xy"); // only F N T Y f n t y
    QCOMPARE(f.editor()->text(), QString("y"));
    press(g, Qt::Key_Return, "\r");
    QCOMPARE(g->Cells(3, 1), QString("예"));
    press(g, Qt::Key_F2);
    QCOMPARE(f.editor()->text(), QString("T"));
    press(g, Qt::Key_Down);
    press(g, Qt::Key_F2); // an empty yes/no cell closes as no
    press(g, Qt::Key_Return, "\r");
    QCOMPARE(g->Cells(3, 2), QString("아니오"));
}

void MoxGridEditingTest::readOnlyColumnsAndAllowEvent()
{
    FieldGrid f;
    QVERIFY(f.show());
    TMoxGrid *g = f.grid;
    g->Columns(2).setCellAllow(false);
    g->setFocusBackColor(TFocusBackColor::fbNavy);
    g->setCol(2);
    g->setCellFloat(2, 1, 5);
    typeText(g, "7");
    QVERIFY(!f.editing());
    QVERIFY(g->EditorMode());
    QCOMPARE(g->Cells(2, 1), QString("5"));
    // The cell is still painted: no editor covers it.
    const QImage img = g->viewport()->grab().toImage();
    QCOMPARE(img.pixelColor(g->CellRect(2, 1).adjusted(3, 3, -3, -3).topLeft()), QColor(0, 0, 128));

    g->OnEditAllowCell = [](int, int row, bool &allow) { allow = row != 2; };
    g->setCol(1);
    g->setRow(2);
    typeText(g, "x");
    QVERIFY(!f.editing());
    g->setRow(3);
    typeText(g, "x");
    QVERIFY(f.editing());

    // A limit of -1 opens the editor read only.
    press(g, Qt::Key_Return, "\r");
    g->Columns(1).setCellEditLimit(-1);
    press(g, Qt::Key_F2);
    QVERIFY(f.editing());
    typeText(g, "yz");
    press(g, Qt::Key_Backspace, "\b");
    QCOMPARE(g->Cells(1, 3), QString("x"));
}

void MoxGridEditingTest::pictureColumnTyping()
{
    FieldGrid f;
    QVERIFY(f.show());
    TMoxGrid *g = f.grid;
    g->Columns(1).setCellEditLimit(0);
    g->Columns(1).setCellFormatPic(" ###-#### ");
    QCOMPARE(g->Columns(1).CellFormatPic(), QString("###-####"));
    g->Columns(1).setCellFormatOrd(TFormatOrdType::foNumeric);
    typeText(g, "12a34");
    QCOMPARE(f.editor()->text(), QString("123-4   "));
    QCOMPARE(g->Cells(1, 1), QString("123-4   "));
    press(g, Qt::Key_Return, "\r");
    QCOMPARE(g->CellStr(1, 1), QString("1234   "));

    g->setCellStr(1, 2, "1234567");
    QCOMPARE(g->Cells(1, 2), QString("123-4567"));
    g->setRow(2);
    press(g, Qt::Key_F2);
    f.editor()->setCursorPosition(0);
    press(g, Qt::Key_Delete);
    QCOMPARE(f.editor()->text(), QString("234-567 "));
    f.editor()->setCursorPosition(4);
    press(g, Qt::Key_Backspace, "\b");
    QCOMPARE(f.editor()->text(), QString("23 -567 "));
    press(g, Qt::Key_Return, "\r");

    // A picture holding only its literals closes as an empty cell.
    g->setRow(3);
    press(g, Qt::Key_F2);
    QCOMPARE(f.editor()->text(), QString("   -    "));
    press(g, Qt::Key_Return, "\r");
    QCOMPARE(g->Cells(1, 3), QString());
}

void MoxGridEditingTest::enterTogglesSelectionWithAlwaysShowEditor()
{
    FieldGrid f;
    QVERIFY(f.show());
    TMoxGrid *g = f.grid;
    g->setCellStr(1, 1, "abc");
    g->setOptions(g->Options() | goAlwaysShowEditor);
    QVERIFY(f.editing());
    QCOMPARE(f.editor()->selectedText(), QString("abc"));
    press(g, Qt::Key_Return, "\r");
    QVERIFY(f.editing());
    QVERIFY(!f.editor()->hasSelectedText());
    QCOMPARE(f.editor()->cursorPosition(), 3);
    press(g, Qt::Key_Return, "\r");
    QCOMPARE(f.editor()->selectedText(), QString("abc"));

    // With the whole text selected, Right leaves for the next cell.
    press(g, Qt::Key_Right);
    QCOMPARE(g->Col(), 2);
}

void MoxGridEditingTest::focusLeavingFormClosesEditor()
{
    FieldGrid f;
    QVERIFY(f.show());
    TMoxGrid *g = f.grid;
    Events ev;
    ev.attach(g);
    typeText(g, "가");
    QVERIFY(f.editing());
    f.other->setFocus();
    QCoreApplication::processEvents();
    QVERIFY(!f.editing());
    QVERIFY(!g->EditorMode());
    QCOMPARE(ev.log, (QStringList{"enter 1,1 ", "exit 1,1 0", "changed 1,1"}));
    QCOMPARE(g->Cells(1, 1), QString("가"));
    int enters = 0, exits = 0;
    g->OnEnter = [&] { ++enters; };
    g->OnExit = [&] { ++exits; };

    // Another window taking the focus stores the text but keeps editing on.
    g->setFocus();
    typeText(g, "나");
    QVERIFY(f.editing());
    QDialog elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
    QVERIFY(!f.editing());
    QVERIFY(g->EditorMode());
    QCOMPARE(g->Cells(1, 1), QString("나"));
    elsewhere.hide();
    f.dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.dialog));
    QTRY_VERIFY(f.editing());
    QCOMPARE(f.editor()->text(), QString("나"));
    // Focus moving between the grid and its editor, or to another window
    // and back, neither enters nor leaves the grid.
    QCOMPARE(enters, 1);
    QCOMPARE(exits, 0);
    g->OnEnter = nullptr;
    g->OnExit = nullptr;
}

void MoxGridEditingTest::accessorsByColumnType()
{
    TMoxGrid g;
    g.Columns(1).setCellEditLimit(3);
    g.Columns(2).setCellEditType(TEditType::etExtended);
    g.Columns(2).setCellEditDecimal(2);
    g.Columns(3).setCellEditType(TEditType::etExtended);
    g.Columns(3).setCellEditLimit(3);
    QList<QPoint> changed;
    g.OnCellChanged = [&](int c, int r) { changed << QPoint(c, r); };

    g.setCellStr(1, 1, "  abcdef  ");
    QCOMPARE(g.Cells(1, 1), QString("abc"));
    // A cut in the middle of a Korean character drops the whole character.
    g.setCellStr(1, 2, "ab가");
    QCOMPARE(g.Cells(1, 2), QString("ab"));
    g.setCellStr(1, 2, "ab");
    QCOMPARE(changed, (QList<QPoint>{{1, 1}, {1, 2}})); // the same text again: no event

    g.setCellFloat(2, 1, 1234.5);
    QCOMPARE(g.Cells(2, 1), QString("1,234.50"));
    QCOMPARE(g.CellFloat(2, 1), 1234.5);
    g.setCellFloat(2, 2, 0);
    QCOMPARE(g.Cells(2, 2), QString());
    g.Columns(2).setCellZeroShow(true);
    g.setCellFloat(2, 2, 0);
    QCOMPARE(g.Cells(2, 2), QString("0.00"));
    g.Columns(2).setCellEditDecimal(1);
    g.setCellFloat(2, 3, -0.5);
    QCOMPARE(g.Cells(2, 3), QString("-.5"));
    QCOMPARE(g.CellFloat(2, 3), -0.5);
    g.setCellFloat(3, 1, 12345);
    QCOMPARE(g.Cells(3, 1), QString("345"));

    // Accessors of another type, and writes into the title row, do nothing.
    QCOMPARE(g.CellStr(2, 1), QString());
    QCOMPARE(g.CellFloat(1, 1), 0.0);
    g.setCellStr(2, 1, "x");
    g.setCellFloat(1, 1, 5);
    g.setCellStr(1, 0, "x");
    QCOMPARE(g.Cells(2, 1), QString("1,234.50"));
    QCOMPARE(g.Cells(1, 1), QString("abc"));
    QCOMPARE(g.Cells(1, 0), QString());
}

void MoxGridEditingTest::cellsIntoDataRowIsIgnored()
{
    TMoxGrid g;
    g.setCellStr(1, 3, "값");
    QList<QPoint> changed;
    g.OnCellChanged = [&](int c, int r) { changed << QPoint(c, r); };
    g.setCells(1, 0, "제목");
    QCOMPARE(g.Cells(1, 0), QString("제목"));
    g.setCells(1, 3, QString());
    QCOMPARE(g.Cells(1, 3), QString());
    QCOMPARE(changed, (QList<QPoint>{{1, 0}, {1, 3}}));
    // A text into a data row is ignored without a word, in every build.
    g.setCells(2, 3, "abc");
    QCOMPARE(g.Cells(2, 3), QString());
    QCOMPARE(changed.size(), 2);
}

void MoxGridEditingTest::unencodableCharacterRefused()
{
    FieldGrid f;
    QVERIFY(f.show());
    TMoxGrid *g = f.grid;
    typeText(g, QString::fromUtf8("a\u0E01b")); // Thai: not in CP949
    QCOMPARE(g->Cells(1, 1), QString("ab"));
}

void MoxGridEditingTest::storeChangeRefillsEditor()
{
    FieldGrid f;
    QVERIFY(f.show());
    TMoxGrid *g = f.grid;
    QStringList setTexts;
    g->OnSetEditText = [&](int, int, const QString &v) { setTexts << v; };
    typeText(g, "ab");
    QCOMPARE(setTexts, (QStringList{"a", "ab"}));
    // A dialog writing the current cell refreshes the open editor.
    g->setCellStr(1, 1, "새 값");
    QCOMPARE(f.editor()->text(), QString("새 값"));
    // Other cells leave it alone.
    g->setCellStr(1, 2, "딴 값");
    QCOMPARE(f.editor()->text(), QString("새 값"));
}

void MoxGridEditingTest::inputMethodHangul()
{
    FieldGrid f;
    QVERIFY(f.show());
    TMoxGrid *g = f.grid;
    g->Columns(1).setCellEditLimit(4);
    // The composition starts on the grid and opens the editor.
    QInputMethodEvent compose("ㅎ", {});
    QApplication::sendEvent(g, &compose);
    QVERIFY(f.editing());
    QInputMethodEvent commit;
    commit.setCommitString("한");
    QApplication::sendEvent(focused(g), &commit);
    QCOMPARE(f.editor()->text(), QString("한"));
    // Committed text passes the byte limit like typed text.
    QInputMethodEvent more;
    more.setCommitString("글자");
    QApplication::sendEvent(focused(g), &more);
    QCOMPARE(f.editor()->text(), QString("한글"));
    QCOMPARE(g->Cells(1, 1), QString("한글"));

    // A number column takes no Hangul from the input method either.
    press(g, Qt::Key_Return, "\r");
    g->setCol(2);
    QInputMethodEvent digits;
    digits.setCommitString("1가2");
    QApplication::sendEvent(g, &digits);
    QCOMPARE(f.editor()->text(), QString("12"));
}

void MoxGridEditingTest::compositionStartedOnClosedCell_data()
{
    // What a 2-set input method sends for 성명 (tjdaud), as (commit,
    // preedit) pairs. ibus hands over a finished syllable and the start of
    // the next in one event; fcitx5 sends the commit and the new preedit as
    // two. "shift" is a Shift key the input method lets through mid-word.
    using Steps = QList<std::pair<QString, QString>>;
    QTest::addColumn<Steps>("steps");
    QTest::newRow("ibus") << Steps{{"", "ㅅ"}, {"", "서"}, {"", "성"}, {"성", "ㅁ"}, {"", "며"}, {"", "명"}, {"명", ""}};
    QTest::newRow("fcitx5") << Steps{{"", "ㅅ"}, {"", "서"}, {"", "성"}, {"성", ""}, {"", "ㅁ"},
                                     {"shift", ""}, {"", "며"}, {"", "명"}, {"명", ""}};
}

void MoxGridEditingTest::compositionStartedOnClosedCell()
{
    using Steps = QList<std::pair<QString, QString>>;
    QFETCH(Steps, steps);
    FieldGrid f;
    QVERIFY(f.show());
    TMoxGrid *g = f.grid;
    g->setCells(1, 0, "필드이름");
    // The grid takes input-method text but carries no input-method
    // attribute: Qt commits a running composition when the focus leaves a
    // widget that carries it.
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QApplication::sendEvent(g, &query);
    QVERIFY(query.value(Qt::ImEnabled).toBool());
    QVERIFY(!g->testAttribute(Qt::WA_InputMethodEnabled));

    // Input methods keep a composition with the focused object; fcitx5
    // commits it and starts afresh whenever that object changes, which
    // broke the first syllable into ㅅㅓㅇ. The focus stays put until the
    // word is done, while the editor shows it.
    QSignalSpy focusMoves(qApp, &QGuiApplication::focusObjectChanged);
    for (const auto &[commit, preedit] : steps) {
        if (commit == "shift") {
            press(g, Qt::Key_Shift);
            continue;
        }
        QInputMethodEvent e(preedit, {});
        e.setCommitString(commit);
        QApplication::sendEvent(QGuiApplication::focusObject(), &e);
        QVERIFY(f.editing());
    }
    QCOMPARE(focusMoves.count(), 0);
    QCOMPARE(g->Cells(1, 1), QString("성명"));
    // Meanwhile the input method places its window at the editor's caret.
    QInputMethodEvent more("ㄱ", {});
    QApplication::sendEvent(g, &more);
    QInputMethodQueryEvent caret(Qt::ImCursorRectangle);
    QApplication::sendEvent(g, &caret);
    const QRect editorArea(f.editor()->mapTo(g, QPoint(0, 0)), f.editor()->size());
    QVERIFY(editorArea.contains(caret.value(Qt::ImCursorRectangle).toRect().center()));
    QInputMethodEvent done;
    done.setCommitString("");
    QApplication::sendEvent(g, &done);

    // A key the input method lets through ends the word: the editor takes
    // the focus and the key.
    press(g, Qt::Key_Return, "\r");
    QVERIFY(!f.editing());
    QCOMPARE(g->CellStr(1, 1), QString("성명"));
    QVERIFY(g->hasFocus());
    typeText(g, "x");
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f.editor()));
    QCOMPARE(f.editor()->text(), QString("x"));
}

void MoxGridEditingTest::oneKeyOneEvent_data()
{
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("letter") << 1 << int(Qt::Key_A) << QString("a");
    QTest::newRow("hangul") << 1 << int(Qt::Key_unknown) << QString("가");
    QTest::newRow("backspace") << 1 << int(Qt::Key_Backspace) << QString("\b");
    QTest::newRow("digit in a number column") << 2 << int(Qt::Key_7) << QString("7");
}

// The key that opens the editor on a closed cell raises each key event
// once, like every key typed after it.
void MoxGridEditingTest::oneKeyOneEvent()
{
    QFETCH(int, col);
    QFETCH(int, key);
    QFETCH(QString, text);
    FieldGrid f;
    QVERIFY(f.show());
    TMoxGrid *g = f.grid;
    g->setCol(col);
    QStringList log;
    g->OnKeyDown = [&](int &k, Qt::KeyboardModifiers) { log << QString("down %1").arg(k, 0, 16); };
    g->OnKeyPress = [&](QString &k) { log << "press " + k; };
    g->OnKeyUp = [&](int &k, Qt::KeyboardModifiers) { log << QString("up %1").arg(k, 0, 16); };
    for (int i = 0; i < 2; ++i)
        press(g, key, text); // the first opens the editor, the second is typed into it
    QVERIFY(f.editing());
    const QStringList one = {QString("down %1").arg(key, 0, 16), "press " + text, QString("up %1").arg(key, 0, 16)};
    QCOMPARE(log, one + one);
    g->OnKeyUp = nullptr;
}

void MoxGridEditingTest::escapeClosesEditorThenDialog()
{
    FieldGrid f;
    QVERIFY(f.show());
    TMoxGrid *g = f.grid;
    Events ev;
    ev.attach(g);
    int downs = 0;
    g->OnKeyDown = [&](int &k, Qt::KeyboardModifiers) { downs += k == Qt::Key_Escape; };
    typeText(g, "가");
    QVERIFY(f.editing());
    // The first Esc closes the editor and keeps the text.
    QTest::keyClick(focused(g), Qt::Key_Escape);
    QVERIFY(!f.editing());
    QVERIFY(!g->EditorMode());
    QVERIFY(f.dialog.isVisible());
    QVERIFY(g->hasFocus());
    QCOMPARE(downs, 1);
    QCOMPARE(g->Cells(1, 1), QString("가"));
    QCOMPARE(ev.log, (QStringList{"enter 1,1 ", "exit 1,1 0", "changed 1,1"}));
    // The next one is the dialog's, as on a grid that never edited.
    QTest::keyClick(focused(g), Qt::Key_Escape);
    QVERIFY(!f.dialog.isVisible());
    QCOMPARE(f.dialog.result(), int(QDialog::Rejected));

    // An editor that is always shown lets the first Esc through.
    FieldGrid always;
    always.grid->setOptions(always.grid->Options() | goAlwaysShowEditor);
    always.show(); // the focus goes on to the editor
    QTRY_VERIFY(always.editing());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(always.editor()));
    QTest::keyClick(focused(always.grid), Qt::Key_Escape);
    QVERIFY(!always.dialog.isVisible());
}

void MoxGridEditingTest::tabFromEditorLeavesGrid()
{
    for (int key : {int(Qt::Key_Tab), int(Qt::Key_Backtab)}) {
        FieldGrid f;
        QVERIFY(f.show());
        TMoxGrid *g = f.grid;
        Events ev;
        ev.attach(g);
        typeText(g, "가");
        QVERIFY(f.editing());
        QTest::keyClick(f.editor(), Qt::Key(key), key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QVERIFY(f.other->hasFocus());
        QVERIFY(!f.editing());
        QVERIFY(!g->EditorMode());
        QCOMPARE(ev.log, (QStringList{"enter 1,1 ", "exit 1,1 0", "changed 1,1"}));
    }
}

QTEST_MAIN(MoxGridEditingTest)
#include "moxgrid_editing_qtest.moc"
