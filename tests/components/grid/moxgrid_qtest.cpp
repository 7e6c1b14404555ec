// The grid engine as a dialog uses it: counts and their errors, the
// keyboard and mouse with the events they raise, scrolling, and what the
// grid paints.

#include "gridtesthelpers.h"

#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>

// Drives a TMoxGrid through its setters and through synthetic keys and mouse events, then checks
// state, raised events and painted pixels. Qt Test runs each private slot as a test, and a slot
// whose name ends in _data fills the table of rows that its namesake fetches. Tests of counts and
// stored texts use a bare grid; those that need focus, geometry or painting build a GridDialog,
// show it and work on its grid beside a second widget that can hold the focus. Each test makes its
// own grid, so they share no state and can run in any order. Within a test the steps build on each
// other, and the expected cells follow from the position the previous step left.
class MoxGridTest : public QObject {
    Q_OBJECT

private slots:
    void countsAdjustFixedCounts();
    void countErrorsLeaveGridUnchanged();
    void clampedSetters();
    void lowerRowCountKeepsTextsUntilClearRows();
    void keyboardNavigationRaisesClick();
    void keyboardNavigation_data();
    void keyboardNavigation();
    void tabWrapsAndSkipsColumnsWithoutTabStop();
    void shiftArrowsExtendSelection();
    void rowSelectKeepsColumnAtFixedCols();
    void mouseClickMovesCurrentCell();
    void scrollRangeAndKeyboardScrolling();
    void scrollingMovesPaintedContents_data();
    void scrollingMovesPaintedContents();
    void onePixelColumnScrollsByPixels();
    void focusFrameAndCurrentCellColours();
    void currentCellColoursWithoutFocus();
    void dottedFocusFrame();
    void fixedRowsZeroClearsTitles();
    void columnMovedByMouseCarriesItsSettings();
    void columnSizedByMouse();
    void sizingLineAtClientEdge_data();
    void sizingLineAtClientEdge();
    void dragSelectsAndTimerScrolls();
    void pressOnGridThatCannotBecomeActive();
    void selectCellCanRefuse();
    void rowMovedByMouse();
    void enterAndEscBelongToTheDialog();
    void rowAndColumnViews();
    void columnColoursAndDesignCell();
};

// Shrinking a count has to keep at least one scrolling row or column and pull the current cell
// back inside, so each step lowers a count below something that depended on it. The column objects
// are checked along with the count because both must change together.
void MoxGridTest::countsAdjustFixedCounts()
{
    TMoxGrid g;
    QCOMPARE(g.ColCount(), 5);
    QCOMPARE(g.Columns().Count(), 5);
    // A count of 0 is raised to 1, and the single column left cannot be fixed, so FixedCols falls
    // from 1 to 0.
    g.setColCount(0);
    QCOMPARE(g.ColCount(), 1);
    QCOMPARE(g.FixedCols(), 0);
    QCOMPARE(g.Columns().Count(), 1);

    g.setRowCount(10);
    g.setFixedRows(3);
    g.setRowCount(3); // not above FixedRows: FixedRows drops to 2 first
    QCOMPARE(g.RowCount(), 3);
    QCOMPARE(g.FixedRows(), 2);
    // With 3 rows of which 2 are fixed, row 2 is the only scrolling row, so the current cell has
    // to be there.
    QCOMPARE(g.Row(), 2);

    g.setColCount(8);
    QCOMPARE(g.Columns().Count(), 8);
    // Column 7 is the last of 8. Cutting to 4 columns would leave the current cell outside the
    // grid, so it is expected at 3.
    g.setCol(7);
    g.setColCount(4); // the current cell follows the last column
    QCOMPARE(g.Col(), 3);
    QCOMPARE(g.Columns().Count(), 4);
}

// Each refused setter must throw before it changes anything. The calls run one after the other on
// the same grid and the state is compared only at the end, so a partial change by one of them
// shows up there.
void MoxGridTest::countErrorsLeaveGridUnchanged()
{
    TMoxGrid g;
    // Runs the call and returns the text of the exception. A call that throws nothing gives an
    // empty string, which matches none of the expected texts, and an exception of another type
    // leaves the lambda and fails the test.
    auto message = [](auto f) {
        try {
            f();
        } catch (const EInvalidGridOperation &e) {
            return QString::fromLatin1(e.what());
        }
        return QString();
    };
    QCOMPARE(message([&] { g.setFixedCols(-1); }), QString("Grid index out of range"));
    // The limit is strict: with 5 columns at most 4 can be fixed, as one must remain to scroll.
    QCOMPARE(message([&] { g.setFixedCols(5); }), QString("Fixed column count must be less than column count"));
    QCOMPARE(message([&] { g.setFixedRows(5); }), QString("Fixed row count must be less than row count"));
    QCOMPARE(message([&] { g.setCol(5); }), QString("Grid index out of range"));
    QCOMPARE(message([&] { g.setRow(-1); }), QString("Grid index out of range"));
    QCOMPARE(message([&] { g.setColWidths(5, 10); }), QString("Grid index out of range"));
    QCOMPARE(message([&] { g.setRowHeights(7, 10); }), QString("Grid index out of range"));
    QCOMPARE(message([&] { g.setTabStops(5, false); }), QString("Grid index out of range"));
    QCOMPARE(message([&] { g.setColCount(0x7FFFFFE); }), QString("Grid too large for operation"));
    QCOMPARE(g.ColCount(), 5);
    QCOMPARE(g.Columns().Count(), 5);
    QCOMPARE(g.FixedCols(), 1);
    QCOMPARE(g.Col(), 1);
    QCOMPARE(g.Row(), 1);
    // The column list reports a bad index with the standard exception, not with
    // EInvalidGridOperation, so this check cannot go through the lambda.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, g.Columns(5));
}

// Out-of-range values are corrected here without an exception, but not all in the same way, so
// each setter has its own expected result.
void MoxGridTest::clampedSetters()
{
    TMoxGrid g;
    QCOMPARE(g.FocusShape(), 2);
    // An unknown shape falls back to 0 and not to the nearest valid value, unlike FixedUp below,
    // where 0 becomes 1 and 7 becomes 2.
    g.setFocusShape(5);
    QCOMPARE(g.FocusShape(), 0);
    g.setFixedUp(0);
    QCOMPARE(g.FixedUp(), 1);
    g.setFixedUp(7);
    QCOMPARE(g.FixedUp(), 2);
    QCOMPARE(g.DefaultRowHeight(), 20);
    // Row selection and a permanently shown editor exclude each other: when both are asked for,
    // the editor option is dropped. The selection widens to the last column at once, without a
    // move of the current cell.
    g.setOptions(g.Options() | goRowSelect | goAlwaysShowEditor);
    QVERIFY(!(g.Options() & goAlwaysShowEditor));
    QCOMPARE(g.Selection().Right, g.ColCount() - 1);
}

// Texts live independently of the row count: lowering it hides rows, and raising it again brings
// their texts back. Only ClearRows really empties them, and then only those inside the count at
// the time of the call.
void MoxGridTest::lowerRowCountKeepsTextsUntilClearRows()
{
    TMoxGrid g;
    g.setRowCount(10);
    for (int r = 1; r < 10; ++r)
        g.setCellStr(1, r, QString("행%1").arg(r));
    g.setRowCount(3);
    g.setRowCount(10);
    QCOMPARE(g.CellStr(1, 9), QString("행9"));

    // ClearRows empties the rows up to RowCount: rows before the new count
    // from FromCol on, the others whole; rows past RowCount stay stored.
    g.setColCount(4);
    // Every cell gets its own coordinates as text, so a leftover or misplaced text tells which
    // cell it came from.
    for (int r = 1; r < 10; ++r)
        for (int c = 0; c < 4; ++c)
            g.setCellStr(c, r, QString("%1,%2").arg(c).arg(r));
    // The count of 6 sets the reach of the next call: rows 4 and 5 lie between the new count 4 and
    // 6 and are emptied whole, while rows 6 to 9 are already out of range and keep their texts.
    g.setRowCount(6);
    g.ClearRows(2, 2, 4);
    QCOMPARE(g.RowCount(), 4);
    // The rows have to be back inside the count before their contents can be compared.
    g.setRowCount(10);
    const QStringList row1 = {"0,1", "1,1", "2,1", "3,1"};
    const QStringList row3 = {"0,3", "1,3", "", ""};
    const QStringList empty = {"", "", "", ""};
    const QStringList row8 = {"0,8", "1,8", "2,8", "3,8"};
    // One sample for each case: row 1 lies above the cleared part, row 3 loses columns 2 and 3,
    // rows 4 and 5 lose everything, and row 8 was past the count and is untouched.
    for (const auto &[r, want] : {std::pair{1, row1}, {3, row3}, {4, empty}, {5, empty}, {8, row8}}) {
        QStringList got;
        for (int c = 0; c < 4; ++c)
            got << g.Cells(c, r);
        QCOMPARE(got, want);
    }
}

// A move by keyboard raises OnClick just as a mouse click does, but only if the current cell
// really changes. OnKeyDown comes for every key, moved or not.
void MoxGridTest::keyboardNavigationRaisesClick()
{
    GridDialog d;
    QVERIFY(d.show());
    TMoxGrid *g = d.grid;
    g->setRowCount(8);
    QList<QPoint> clicks;
    // Records the cell at the time of the event, which proves that the current cell has already
    // moved when OnClick is raised.
    g->OnClick = [&] { clicks << QPoint(g->Col(), g->Row()); };
    int downKeys = 0;
    g->OnKeyDown = [&](int &, Qt::KeyboardModifiers) { ++downKeys; };
    press(g, Qt::Key_Down);
    press(g, Qt::Key_Right);
    press(g, Qt::Key_Up);
    press(g, Qt::Key_Up); // already on the first data row: no move, no click
    // From the start at column 1, row 1 the four keys give three moves; the last Up meets the
    // fixed row and adds no entry, though it still counts as a key.
    QCOMPARE(clicks, (QList<QPoint>{{1, 2}, {2, 2}, {2, 1}}));
    QCOMPARE(downKeys, 4);

    // A handler that swallows the key stops the move.
    g->OnKeyDown = [](int &key, Qt::KeyboardModifiers) { key = 0; };
    press(g, Qt::Key_Down);
    QCOMPARE(g->Row(), 1);
}

// Points are column, row. The test uses 6 columns and 40 rows with one fixed of each, so the
// scrolling cells run from 1,1 to 5,39 and keys at a border have to stay where they are.
void MoxGridTest::keyboardNavigation_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<QPoint>("end");
    QTest::newRow("End") << int(Qt::Key_End) << 0 << QPoint(2, 3) << QPoint(5, 3);
    QTest::newRow("Home") << int(Qt::Key_Home) << 0 << QPoint(4, 3) << QPoint(1, 3);
    QTest::newRow("Ctrl+End") << int(Qt::Key_End) << int(Qt::ControlModifier) << QPoint(2, 3) << QPoint(5, 39);
    QTest::newRow("Ctrl+Home") << int(Qt::Key_Home) << int(Qt::ControlModifier) << QPoint(4, 30) << QPoint(1, 1);
    QTest::newRow("Left at first scrolling column") << int(Qt::Key_Left) << 0 << QPoint(1, 3) << QPoint(1, 3);
    QTest::newRow("Right at last column") << int(Qt::Key_Right) << 0 << QPoint(5, 3) << QPoint(5, 3);
    QTest::newRow("Down at last row") << int(Qt::Key_Down) << 0 << QPoint(2, 39) << QPoint(2, 39);
}

// The counts are set before the start cell because a column or row outside the current count
// throws, and the default grid has no row 39.
void MoxGridTest::keyboardNavigation()
{
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(QPoint, start);
    QFETCH(QPoint, end);
    GridDialog d;
    QVERIFY(d.show());
    TMoxGrid *g = d.grid;
    g->setColCount(6);
    g->setRowCount(40);
    g->setCol(start.x());
    g->setRow(start.y());
    // The table holds the modifiers as int, so they are turned back into Qt's flag type here.
    press(g, key, QString(), Qt::KeyboardModifiers(mods));
    QCOMPARE(QPoint(g->Col(), g->Row()), end);
    // The current cell is always in view.
    QVERIFY(g->Row() >= g->TopRow() && g->Row() < g->TopRow() + g->VisibleRowCount());
}

// The 4 by 3 grid is small enough that wrapping and skipping follow each other: Tab from 3,2 goes
// to 1,1, the next Tab passes over column 2 to 3,1, and Shift+Tab takes the same way back.
void MoxGridTest::tabWrapsAndSkipsColumnsWithoutTabStop()
{
    GridDialog d;
    QVERIFY(d.show());
    TMoxGrid *g = d.grid;
    g->setOptions(g->Options() | goTabs);
    g->setColCount(4);
    g->setRowCount(3);
    g->setTabStops(2, false);
    g->setCol(3);
    g->setRow(2);
    press(g, Qt::Key_Tab); // last cell: wraps to the first scrolling cell
    QCOMPARE(QPoint(g->Col(), g->Row()), QPoint(1, 1));
    press(g, Qt::Key_Tab); // column 2 is no tab stop
    QCOMPARE(QPoint(g->Col(), g->Row()), QPoint(3, 1));
    press(g, Qt::Key_Backtab, QString(), Qt::ShiftModifier);
    QCOMPARE(QPoint(g->Col(), g->Row()), QPoint(1, 1));
    // Shift+Tab moves; it does not extend the selection.
    QCOMPARE(g->Selection(), (TGridRect{1, 1, 1, 1}));
    QVERIFY(g->hasFocus());

    // Without goTabs, Tab leaves the grid.
    g->setOptions(g->Options() & ~TGridOptions(goTabs));
    // With the option gone the key is ordinary focus navigation, so it moves the focus to the
    // other widget in the dialog.
    QTest::keyClick(g, Qt::Key_Tab);
    QVERIFY(d.other->hasFocus());
}

// A shifted arrow moves the current cell while the anchor stays, and the selection is the
// rectangle between them. A plain arrow brings both together again.
void MoxGridTest::shiftArrowsExtendSelection()
{
    GridDialog d;
    QVERIFY(d.show());
    TMoxGrid *g = d.grid;
    press(g, Qt::Key_Right, QString(), Qt::ShiftModifier);
    press(g, Qt::Key_Down, QString(), Qt::ShiftModifier);
    QCOMPARE(g->Selection(), (TGridRect{1, 1, 2, 2}));
    press(g, Qt::Key_Down);
    // The current cell had reached 2,2, so a plain Down leads to 2,3 and the selection shrinks to
    // that one cell. A TGridRect lists left, top, right, bottom.
    QCOMPARE(g->Selection(), (TGridRect{2, 3, 2, 3}));
    // Without goRangeSelect the anchor follows the current cell.
    g->setOptions(g->Options() & ~TGridOptions(goRangeSelect));
    press(g, Qt::Key_Up, QString(), Qt::ShiftModifier);
    QCOMPARE(g->Selection(), (TGridRect{2, 2, 2, 2}));
}

// When whole rows are selected the current column has no meaning of its own and stays at the first
// scrolling column, so a sideways key has to act on the row.
void MoxGridTest::rowSelectKeepsColumnAtFixedCols()
{
    GridDialog d;
    QVERIFY(d.show());
    TMoxGrid *g = d.grid;
    g->setColCount(4);
    g->setOptions(g->Options() | goRowSelect);
    press(g, Qt::Key_Right); // moves a row down in row selection
    QCOMPARE(g->Col(), 1);
    QCOMPARE(g->Row(), 2);
    QCOMPARE(g->Selection(), (TGridRect{1, 2, 3, 2}));
    // Typing never opens an editor in row selection.
    g->setOptions(g->Options() | goEditing);
    typeText(g, "x");
    // An editor may never have been created, or may exist hidden; both count as not editing.
    QVERIFY(!g->InplaceEditor() || !g->InplaceEditor()->isVisible());
}

// Follows one grid through a series of clicks, each building on the cell the last one left. The
// order matters: the column count is cut last because the earlier clicks need columns up to 4.
void MoxGridTest::mouseClickMovesCurrentCell()
{
    GridDialog d;
    QVERIFY(d.show());
    TMoxGrid *g = d.grid;
    int clicks = 0;
    // The start value is no cell and also differs from -1,-1, which the grid reports for a click
    // outside the cells, so an event that never came cannot pass for one.
    QPoint down(-9, -9);
    g->OnClick = [&] { ++clicks; };
    g->OnCellMDown = [&](Qt::KeyboardModifiers, int, int, int c, int r) { down = QPoint(c, r); };
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->CellRect(3, 2).center());
    QCOMPARE(QPoint(g->Col(), g->Row()), QPoint(3, 2));
    QCOMPARE(down, QPoint(3, 2));
    QCOMPARE(clicks, 1); // on release after selecting

    // Shift+click extends the selection.
    QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::ShiftModifier, g->CellRect(4, 4).center());
    // The range runs from the cell of the plain click, 3,2, to the one clicked with Shift, 4,4.
    QCOMPARE(g->Selection(), (TGridRect{3, 2, 4, 4}));

    // A click on a fixed cell moves nothing.
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->CellRect(0, 0).center());
    QCOMPARE(QPoint(g->Col(), g->Row()), QPoint(3, 2));
    // The press is still reported with its cell, although it selects nothing.
    QCOMPARE(down, QPoint(0, 0));

    // A double click: the second press raises the double-click event and
    // then OnMouseDown like the first.
    QStringList log;
    g->OnDblClick = [&] { log << "double"; };
    g->OnMouseDown = [&](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
        log << QString("down %1 %2,%3").arg(int(b)).arg(x).arg(y);
    };
    const QPoint at = g->CellRect(2, 2).center();
    const QString pressed = QString("down 1 %1,%2").arg(at.x()).arg(at.y());
    // (the window system delivers the first click and then the double click)
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(log, (QStringList{pressed, "double", pressed}));
    // In an open editor, too.
    log.clear();
    g->setOptions(g->Options() | goEditing);
    g->setEditorMode(true);
    QVERIFY(g->InplaceEditor()->isVisible());
    // The position is translated so that the editor is hit at the same spot of the viewport. The
    // expected text keeps the viewport coordinates, which means the grid must report presses in
    // the editor in its own coordinates.
    const QPoint inEditor = g->InplaceEditor()->mapFrom(g->viewport(), at);
    QTest::mouseDClick(g->InplaceEditor(), Qt::LeftButton, {}, inEditor);
    // Only the number of double-click events and the presence of the press are checked here, not
    // the full sequence.
    QCOMPARE(log.filter("double").size(), 1);
    QVERIFY(log.contains(pressed));
    g->OnDblClick = nullptr;
    g->OnMouseDown = nullptr;
    g->setEditorMode(false);
    g->setOptions(g->Options() & ~TGridOptions(goEditing));

    // Past the last column: no cell.
    g->setColCount(2);
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, QPoint(g->viewport()->width() - 3, 5));
    QCOMPARE(down, QPoint(-1, -1));
}

namespace {
// Collects what a widget paints.
struct PaintLog : QObject {
    QRegion painted;
    // Adds up the regions of all paint events and returns false, so that the widget still receives
    // them and paints as usual.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(e)->region();
        return false;
    }
};
} // namespace

// The flag says whether the whole viewport has to be repainted. A step of one row or column leaves
// most of the picture usable, while a jump to the end of 60 rows leaves nothing to reuse.
void MoxGridTest::scrollingMovesPaintedContents_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("whole");
    QTest::newRow("one row down") << int(Qt::Vertical) << int(QAbstractSlider::SliderSingleStepAdd) << false;
    QTest::newRow("one column right") << int(Qt::Horizontal) << int(QAbstractSlider::SliderSingleStepAdd) << false;
    QTest::newRow("to the end") << int(Qt::Vertical) << int(QAbstractSlider::SliderToMaximum) << true;
}

// Moving the view scrolls what is painted and paints only what comes into
// view; a move past the whole scrolling part repaints it. Either way the
// window shows what a full repaint would.
void MoxGridTest::scrollingMovesPaintedContents()
{
    QFETCH(int, orientation);
    QFETCH(int, action);
    QFETCH(bool, whole);
    GridDialog d;
    TMoxGrid *g = d.grid;
    g->setColCount(12);
    g->setRowCount(60);
    g->setFixedCols(1);
    // A different text in each cell makes every row and column look different, so a strip shifted
    // by the wrong amount cannot match the full repaint.
    for (int r = 0; r < 60; ++r)
        for (int c = 0; c < 12; ++c)
            g->setCellBytes(c, r, QString("%1:%2").arg(c).arg(r).toStdString());
    QVERIFY(d.show());
    // Lets the first paints after showing finish. The filter goes in afterwards, since those
    // paints cover the whole viewport and would spoil the measurement.
    QTest::qWait(50);
    PaintLog log;
    g->viewport()->installEventFilter(&log);
    const TGridCoord tl{g->LeftCol(), g->TopRow()};
    QScrollBar *bar = orientation == Qt::Vertical ? g->verticalScrollBar() : g->horizontalScrollBar();
    bar->triggerAction(QAbstractSlider::SliderAction(action));
    // Without a real move the paint checks below would prove nothing.
    QVERIFY(!(TGridCoord{g->LeftCol(), g->TopRow()} == tl));
    QTRY_VERIFY(!log.painted.isEmpty());
    // Painting may come in several events, so a little more time is given after the first one
    // before the region is read.
    QTest::qWait(20);
    const QRect vp = g->viewport()->rect();
    const QRect b = log.painted.boundingRect();
    if (whole) {
        QCOMPARE(b, vp);
    } else {
        // The bounding rectangle is a strict measure: two small strips far apart would give a
        // large one. A third of the viewport leaves room for the new row or column and for cells
        // at the edge.
        QVERIFY2(b.width() * b.height() < vp.width() * vp.height() / 3,
                 qPrintable(QString("painted %1x%2").arg(b.width()).arg(b.height())));
    }
    // Taken from the screen, so it holds the scrolled pixels together with the newly painted
    // strip. The copy cuts the viewport's part out of the picture of the dialog.
    const QImage onScreen =
        d.dialog.screen()->grabWindow(d.dialog.winId()).toImage().copy(QRect(g->viewport()->mapTo(&d.dialog, QPoint()), vp.size()));
    // Renders the viewport afresh into a pixmap, which gives the reference without relying on what
    // was scrolled.
    QImage full = g->viewport()->grab().toImage();
    // Images of different formats do not compare equal, so both are brought to the same one first.
    QCOMPARE(onScreen.convertToFormat(QImage::Format_RGB32), full.convertToFormat(QImage::Format_RGB32));
    g->viewport()->removeEventFilter(&log);
}

// Moves a 200-row grid by keys and by the scroll bar. Three things are kept apart: the current
// row, the first visible row and the bar's value, which is not a row number.
void MoxGridTest::scrollRangeAndKeyboardScrolling()
{
    GridDialog d;
    QVERIFY(d.show());
    TMoxGrid *g = d.grid;
    QCOMPARE(g->verticalScrollBar()->maximum(), 0);
    g->setRowCount(200);
    // The bar does not count rows: 200 of them give a range up to 127, and 127 is also its value
    // once the last row is in view.
    QCOMPARE(g->verticalScrollBar()->maximum(), 127);
    QCOMPARE(g->horizontalScrollBar()->maximum(), 0);
    int topLeftChanges = 0;
    g->OnTopLeftChanged = [&] { ++topLeftChanges; };
    press(g, Qt::Key_End, QString(), Qt::ControlModifier);
    QCOMPARE(g->Row(), 199);
    QCOMPARE(g->verticalScrollBar()->value(), 127);
    QCOMPARE(g->TopRow() + g->VisibleRowCount() - 1, 199);
    // The jump over many rows is reported as a single change of the view.
    QCOMPARE(topLeftChanges, 1);
    // Ctrl+Up scrolls without moving the current cell.
    const int top = g->TopRow();
    press(g, Qt::Key_Up, QString(), Qt::ControlModifier);
    QCOMPARE(g->TopRow(), top - 1);
    QCOMPARE(g->Row(), 199);
    // PgDn moves the current cell and the view by a page.
    press(g, Qt::Key_Home, QString(), Qt::ControlModifier);
    QCOMPARE(g->TopRow(), 1);
    // A page is one row less than fits, so the last row of the old page is the first of the new
    // one. With 8 visible rows, 1 to 8, PgDn goes to row 8 and makes it the top row.
    const int page = g->VisibleRowCount() - 1;
    // With a page of 0 the key would move nothing and the checks that follow would hold by
    // accident.
    QVERIFY(page >= 1);
    press(g, Qt::Key_PageDown);
    QCOMPARE(g->Row(), 1 + page);
    QCOMPARE(g->TopRow(), 1 + page);
    press(g, Qt::Key_PageUp);
    QCOMPARE(g->Row(), 1);
    QCOMPARE(g->TopRow(), 1);
    // Ctrl+PgDn goes to the last fully visible row without scrolling.
    press(g, Qt::Key_PageDown, QString(), Qt::ControlModifier);
    // With 8 visible rows from row 1 on, page is 7 and the last fully visible row is 8, which is
    // page + 1.
    QCOMPARE(g->Row(), page + 1);
    QCOMPARE(g->TopRow(), 1);
    // A line step of the bar moves the view one row.
    g->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    QCOMPARE(g->TopRow(), 1);
    QCOMPARE(g->verticalScrollBar()->value(), 0);
    g->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // One step of the bar is one row of the view, however the bar's own value is scaled.
    QCOMPARE(g->TopRow(), 2);
    g->setScrollBars(TScrollStyle::ssNone);
    // Without scroll bars there is no range either, although the 200 rows still do not fit.
    QCOMPARE(g->verticalScrollBar()->maximum(), 0);
}

// A single column wider than the window cannot be scrolled column by column, so the view shifts
// inside it. The bar then counts pixels, and its range is the part of the 2000 that does not fit.
void MoxGridTest::onePixelColumnScrollsByPixels()
{
    GridDialog d;
    QVERIFY(d.show());
    TMoxGrid *g = d.grid;
    // The drop to one column also takes FixedCols to 0, which makes column 0 the one that scrolls.
    g->setColCount(1);
    g->setColWidths(0, 2000);
    QScrollBar *h = g->horizontalScrollBar();
    QCOMPARE(h->maximum(), 2000 - g->viewport()->width());
    const int x0 = g->CellRect(0, 1).left();
    h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // A line step is the width of a 0 in the grid's font. If that is 7 pixels, the column's left
    // edge moves 7 to the left and the bar stands at 7.
    const int step = g->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    QCOMPARE(g->CellRect(0, 1).left(), x0 - step);
    QCOMPARE(h->value(), step);
}

// Reads single pixels of the painted current cell from the outside in: frame, background, then the
// grid line next to it. CellRect leaves out the grid line, and since right() and bottom() are the
// last pixels inside, the line is at right() + 1.
void MoxGridTest::focusFrameAndCurrentCellColours()
{
    GridDialog d;
    QVERIFY(d.show());
    TMoxGrid *g = d.grid;
    g->setFocusColor(QColor(255, 0, 0));
    g->setBoundaryColor(QColor(0, 128, 128));
    g->setFocusBackColor(TFocusBackColor::fbNavy);
    g->setCol(2);
    g->setRow(2);
    QCoreApplication::processEvents();
    const QRect r = g->CellRect(2, 2);
    const QImage img = g->viewport()->grab().toImage();
    // A solid frame two pixels wide in the focus colour.
    QCOMPARE(img.pixelColor(r.left(), r.center().y()), QColor(255, 0, 0));
    QCOMPARE(img.pixelColor(r.left() + 1, r.center().y()), QColor(255, 0, 0));
    // The inner of the two frame lines at the bottom, which shows that the frame is two pixels
    // thick there as well.
    QCOMPARE(img.pixelColor(r.center().x(), r.bottom() - 1), QColor(255, 0, 0));
    QCOMPARE(img.pixelColor(r.right(), r.center().y()), QColor(255, 0, 0));
    // Inside, the navy background of the current cell.
    QCOMPARE(img.pixelColor(r.left() + 2, r.top() + 2), QColor(0, 0, 128));
    // The grid line right of the cell in the boundary colour.
    QCOMPARE(img.pixelColor(r.right() + 1, r.center().y()), QColor(0, 128, 128));
    // Another data cell in the column's colour (the grid's Color).
    const QRect o = g->CellRect(3, 3);
    QCOMPARE(img.pixelColor(o.center()), g->Color());

    // The current cell's text in the table's text colour.
    g->setCellStr(2, 2, QStringLiteral("MMMMMMMM"));
    const QImage withText = g->viewport()->grab().toImage();
    bool white = false;
    for (int y = r.top() + 2; y < r.bottom() - 2 && !white; ++y)
        for (int x = r.left() + 2; x < r.right() - 2 && !white; ++x) {
            const QColor c = withText.pixelColor(x, y);
            // A threshold is used because smoothed glyph edges mix with the navy background. One
            // nearly white pixel is enough, since neither the red frame nor the background comes
            // close to it.
            white = c.red() > 200 && c.green() > 200 && c.blue() > 200;
        }
    QVERIFY(white);

    // A one-pixel frame.
    g->setFocusShape(1);
    const QImage thin = g->viewport()->grab().toImage();
    QCOMPARE(thin.pixelColor(r.left(), r.center().y()), QColor(255, 0, 0));
    // The second pixel from the left, red with the thicker frame, now shows the background.
    QCOMPARE(thin.pixelColor(r.left() + 1, r.top() + 3), QColor(0, 0, 128));
}

// The frame marks the focus, the background marks the current cell. Only the first may disappear
// when another widget takes the focus.
void MoxGridTest::currentCellColoursWithoutFocus()
{
    GridDialog d;
    QVERIFY(d.show());
    TMoxGrid *g = d.grid;
    g->setFocusColor(QColor(255, 0, 0));
    g->setFocusBackColor(TFocusBackColor::fbTeal);
    d.other->setFocus();
    QCoreApplication::processEvents();
    // If the focus had stayed in the grid, the pixel at the edge would be red for a reason other
    // than the one tested.
    QVERIFY(!g->hasFocus());
    const QRect r = g->CellRect(g->Col(), g->Row());
    const QImage img = g->viewport()->grab().toImage();
    // No focus frame, but the current cell keeps its colours.
    QCOMPARE(img.pixelColor(r.left(), r.center().y()), QColor(0, 128, 128));
    QCOMPARE(img.pixelColor(r.center()), QColor(0, 128, 128));
}

// Shape 0 draws the frame as dots. A black background makes the gaps exact black, so that dots and
// gaps can both be counted by comparing colours.
void MoxGridTest::dottedFocusFrame()
{
    GridDialog d;
    QVERIFY(d.show());
    TMoxGrid *g = d.grid;
    g->setFocusColor(QColor(255, 0, 0));
    g->setFocusBackColor(TFocusBackColor::fbBlack);
    g->setFocusShape(0);
    const QRect r = g->CellRect(g->Col(), g->Row());
    const QImage img = g->viewport()->grab().toImage();
    int red = 0, black = 0;
    for (int x = r.left(); x <= r.right(); ++x) {
        const QColor c = img.pixelColor(x, r.top());
        // Each comparison adds 0 or 1. A solid line would leave black near 0 and a missing frame
        // would leave red at 0.
        red += c == QColor(255, 0, 0);
        black += c == QColor(0, 0, 0);
    }
    QVERIFY(red > 5);
    QVERIFY(black > 5); // dotted: gaps show the background
}

// Titles are the texts of the first fixed row and can be set through the column or through the
// cell. Removing the fixed rows has to take texts, alignment and colour with it, or the old titles
// would turn up as data in row 0.
void MoxGridTest::fixedRowsZeroClearsTitles()
{
    TMoxGrid g;
    g.Columns(1).setTitleCaption("이름");
    g.Columns(1).setTitleAlignment(TAlignment::taCenter);
    g.Columns(1).setTitleColor(Qt::red);
    QCOMPARE(g.Cells(1, 0), QString("이름"));
    g.setCells(2, 0, "길이");
    QCOMPARE(g.Cells(2, 0), QString("길이"));
    g.setFixedRows(0);
    QCOMPARE(g.Cells(1, 0), QString());
    QCOMPARE(g.Cells(2, 0), QString());
    QCOMPARE(g.Columns(1).TitleCaption(), QString());
    QCOMPARE(g.Columns(1).TitleAlignment(), TAlignment::taLeftJustify);
    // With its own colour gone, the column answers with the grid's colour for fixed cells.
    QCOMPARE(g.Columns(1).TitleColor(), g.FixedColor());
    // Without fixed rows the title setters do nothing.
    g.Columns(1).setTitleCaption("x");
    QCOMPARE(g.Cells(1, 0), QString());
    // Row 0 is now the first scrolling row and takes the current cell.
    QCOMPARE(g.Row(), 0);
}

// Everything that belongs to a column has to travel together: title, edit limit, width and cell
// texts. One of each is set on column 3 before it is dragged onto column 1.
void MoxGridTest::columnMovedByMouseCarriesItsSettings()
{
    GridDialog d;
    QVERIFY(d.show());
    TMoxGrid *g = d.grid;
    g->setOptions(g->Options() | goColMoving);
    g->Columns(3).setTitleCaption("셋");
    g->Columns(3).setCellEditLimit(7);
    g->setColWidths(3, 50);
    g->setCellStr(3, 2, "값");
    g->setCellStr(1, 2, "하나");
    QPair<int, int> moved(-1, -1);
    g->OnColumnMoved = [&](int from, int to) { moved = {from, to}; };
    const QPoint from = g->CellRect(3, 0).center();
    const QPoint to = g->CellRect(1, 0).center();
    QTest::mousePress(g->viewport(), Qt::LeftButton, {}, from);
    // The event is built by hand to state that the left button is held. In a Qt move event the
    // changed button is none, and the held ones are in the argument after it.
    QMouseEvent move(QEvent::MouseMove, to, g->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(g->viewport(), &move);
    QTest::mouseRelease(g->viewport(), Qt::LeftButton, {}, to);
    QCOMPARE(moved, qMakePair(3, 1));
    QCOMPARE(g->Cells(1, 0), QString("셋"));
    QCOMPARE(g->Columns(1).CellEditLimit(), 7);
    QCOMPARE(g->ColWidths(1), 50);
    QCOMPARE(g->Cells(1, 2), QString("값"));
    // The former column 1 gives way and becomes column 2, so the move shifts the columns between
    // and does not swap the two.
    QCOMPARE(g->Cells(2, 2), QString("하나"));
}

// Drags the grid line to the right of a title. The press has to fall on the line itself, one pixel
// past the cell rectangle, and the state must return to normal on release.
void MoxGridTest::columnSizedByMouse()
{
    GridDialog d;
    QVERIFY(d.show());
    TMoxGrid *g = d.grid;
    g->setOptions(g->Options() | goColSizing);
    const QRect title = g->CellRect(1, 0);
    const QPoint edge(title.right() + 1, title.center().y());
    QTest::mousePress(g->viewport(), Qt::LeftButton, {}, edge);
    QCOMPARE(g->GridState(), TGridState::gsColSizing);
    const QPoint wider = edge + QPoint(30, 0);
    QMouseEvent move(QEvent::MouseMove, wider, g->viewport()->mapToGlobal(wider), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(g->viewport(), &move);
    QTest::mouseRelease(g->viewport(), Qt::LeftButton, {}, wider);
    // The width starts at 64 and grows by the 30 pixels of the drag.
    QCOMPARE(g->ColWidths(1), 94);
    QCOMPARE(g->GridState(), TGridState::gsNormal);

    // A drag that ends at 1 px or less keeps the width.
    const QRect t2 = g->CellRect(2, 0);
    const QPoint e2(t2.right() + 1, t2.center().y());
    QTest::mousePress(g->viewport(), Qt::LeftButton, {}, e2);
    // Dragging the line back to the column's own left edge would leave it no width. The rectangle
    // was read after the first drag because that moved column 2 by 30 pixels.
    const QPoint narrow(t2.left(), e2.y());
    QMouseEvent move2(QEvent::MouseMove, narrow, g->viewport()->mapToGlobal(narrow), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(g->viewport(), &move2);
    QTest::mouseRelease(g->viewport(), Qt::LeftButton, {}, narrow);
    QCOMPARE(g->ColWidths(2), 64);
}

// The number of columns decides what lies under the last pixel of the viewport: empty space with
// 3, the inside of a column with 10.
void MoxGridTest::sizingLineAtClientEdge_data()
{
    QTest::addColumn<int>("cols");
    QTest::addColumn<bool>("offered");
    // 3 columns end well before the client edge; 10 run past it.
    QTest::newRow("last column ends before the edge") << 3 << false;
    QTest::newRow("a column cut by the edge") << 10 << true;
}

// A press on the client edge sizes the column that the edge cuts, and
// nothing when the columns end before it.
void MoxGridTest::sizingLineAtClientEdge()
{
    QFETCH(int, cols);
    QFETCH(bool, offered);
    GridDialog d;
    QVERIFY(d.show());
    TMoxGrid *g = d.grid;
    g->setColCount(cols);
    g->setOptions(g->Options() | goColSizing);
    // The last pixel column of the viewport, at the height of the title row. Any scrolling column
    // gives the right height.
    const QPoint edge(g->viewport()->width() - 1, g->CellRect(1, 0).center().y());
    // No button is held, so this is plain hovering: the cursor has to announce the same thing that
    // the press below then does.
    QMouseEvent move(QEvent::MouseMove, edge, g->viewport()->mapToGlobal(edge), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(g->viewport(), &move);
    QCOMPARE(g->viewport()->cursor().shape() == Qt::SplitHCursor, offered);
    QTest::mousePress(g->viewport(), Qt::LeftButton, {}, edge);
    QCOMPARE(g->GridState(), offered ? TGridState::gsColSizing : TGridState::gsNormal);
    QTest::mouseRelease(g->viewport(), Qt::LeftButton, {}, edge);
    QCOMPARE(g->GridState(), TGridState::gsNormal);
}

// A drag from cell to cell selects the range; held past the bottom edge
// the 60 ms timer moves the anchor on and scrolls it into view, until the
// button is released.
void MoxGridTest::dragSelectsAndTimerScrolls()
{
    GridDialog d;
    TMoxGrid *g = d.grid;
    g->setRowCount(100);
    QVERIFY(d.show());
    QWidget *vp = g->viewport();
    // Moves the real pointer as well as sending the event. A timer tick brings no mouse position
    // with it, so a position asked for at that moment must agree with the last event.
    auto moveTo = [&](const QPoint &p) {
        QCursor::setPos(vp->mapToGlobal(p));
        QMouseEvent move(QEvent::MouseMove, p, vp->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
    };
    const QPoint start = g->CellRect(1, 1).center();
    QCursor::setPos(vp->mapToGlobal(start));
    QTest::mousePress(vp, Qt::LeftButton, {}, start);
    QCOMPARE(g->GridState(), TGridState::gsSelecting);
    moveTo(g->CellRect(3, 4).center());
    QCOMPARE(g->Selection(), (TGridRect{1, 1, 3, 4}));
    // Dragging moves the far end of the selection and leaves the current cell where the press was.
    // Shifted arrows do it the other way round.
    QCOMPARE(QPoint(g->Col(), g->Row()), QPoint(1, 1));

    // Held below the grid, the selection grows a row a tick and the view follows.
    const int lastShown = g->TopRow() + g->VisibleRowCount() - 1;
    moveTo(QPoint(g->CellRect(3, 4).center().x(), vp->height() + 20));
    // Three rows past the last one shown can only be reached by scrolling. At 60 ms a tick the two
    // seconds have room for about 33 rows.
    QTRY_VERIFY_WITH_TIMEOUT(g->Selection().Bottom >= lastShown + 3, 2000);
    QVERIFY(g->TopRow() > 1);
    // The row reached last is also the last visible one, so the view moves no further than it
    // must.
    QCOMPARE(g->TopRow() + g->VisibleRowCount() - 1, g->Selection().Bottom);
    QCOMPARE(g->Selection().Top, 1);

    // Released, the timer stops.
    const QPoint end(g->CellRect(3, 4).center().x(), vp->height() + 20);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, end);
    QCOMPARE(g->GridState(), TGridState::gsNormal);
    const TGridRect selected = g->Selection();
    // Time for three ticks, which would lengthen the selection if the timer were still running.
    QTest::qWait(200);
    QCOMPARE(g->Selection(), selected);
}

// While the focus cannot come to the grid, a press changes nothing and
// raises nothing.
void MoxGridTest::pressOnGridThatCannotBecomeActive()
{
    GridDialog d;
    QVERIFY(d.show());
    TMoxGrid *g = d.grid;
    // The focus goes elsewhere first, so that the grid would have to gain it through the press.
    d.other->setFocus();
    g->setFocusPolicy(Qt::NoFocus);
    QStringList log;
    g->OnMouseDown = [&](Qt::MouseButton, Qt::KeyboardModifiers, int, int) { log << "down"; };
    g->OnCellMDown = [&](Qt::KeyboardModifiers, int, int, int, int) { log << "cell down"; };
    g->OnClick = [&] { log << "click"; };
    g->OnDblClick = [&] { log << "double"; };
    const QPoint at = g->CellRect(3, 3).center();
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(QPoint(g->Col(), g->Row()), QPoint(1, 1));
    QCOMPARE(g->GridState(), TGridState::gsNormal);
    QVERIFY(d.other->hasFocus());
    // An empty log covers all four handlers at once, and by their words it would show which of
    // them was called.
    QCOMPARE(log, QStringList());
    g->OnMouseDown = nullptr;
    g->OnDblClick = nullptr;
}

void MoxGridTest::selectCellCanRefuse()
{
    GridDialog d;
    QVERIFY(d.show());
    TMoxGrid *g = d.grid;
    // The handler answers through the reference. It turns down column 2 whatever the row, so Right
    // is refused while Down, which stays in column 1, goes through.
    g->OnSelectCell = [](int col, int, bool &can) { can = col != 2; };
    press(g, Qt::Key_Right);
    QCOMPARE(g->Col(), 1);
    press(g, Qt::Key_Down);
    QCOMPARE(g->Row(), 2);
}

// The drag runs in the fixed column, from row 3 up to row 1. The texts 1, 2, 3, 4 become 3, 1, 2,
// 4: the row is taken out and put in, and the rows between move down by one.
void MoxGridTest::rowMovedByMouse()
{
    GridDialog d;
    QVERIFY(d.show());
    TMoxGrid *g = d.grid;
    g->setOptions(g->Options() | goRowMoving);
    for (int r = 1; r < 5; ++r)
        g->setCellStr(1, r, QString::number(r));
    g->setRow(3);
    QPair<int, int> moved(-1, -1);
    g->OnRowMoved = [&](int from, int to) { moved = {from, to}; };
    const QPoint from = g->CellRect(0, 3).center();
    const QPoint to = g->CellRect(0, 1).center();
    QTest::mousePress(g->viewport(), Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, g->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(g->viewport(), &move);
    QTest::mouseRelease(g->viewport(), Qt::LeftButton, {}, to);
    g->OnRowMoved = nullptr;
    QCOMPARE(moved, qMakePair(3, 1));
    QStringList texts;
    for (int r = 1; r < 5; ++r)
        texts << g->Cells(1, r);
    QCOMPARE(texts, (QStringList{"3", "1", "2", "4"}));
    QCOMPARE(g->Row(), 1); // the current cell travelled with its row
}

// A key the grid does not need has to reach the dialog, where Enter presses the default button and
// Esc rejects. Which of the two gets Enter depends on whether the grid can edit.
void MoxGridTest::enterAndEscBelongToTheDialog()
{
    GridDialog d;
    auto *ok = new QPushButton("확인", &d.dialog);
    ok->setDefault(true);
    d.dialog.layout()->addWidget(ok);
    QObject::connect(ok, &QPushButton::clicked, &d.dialog, &QDialog::accept);
    QVERIFY(d.show());
    TMoxGrid *g = d.grid;
    g->setOptions(g->Options() | goRowSelect);
    press(g, Qt::Key_Down);
    // Row selection has no editor to open, so Enter goes on to the default button and closes the
    // dialog.
    press(g, Qt::Key_Return, "\r");
    QCOMPARE(d.dialog.result(), int(QDialog::Accepted));
    QCOMPARE(g->Row(), 2);

    // While it edits in place, the grid keeps Enter.
    GridDialog e;
    auto *ok2 = new QPushButton("확인", &e.dialog);
    ok2->setDefault(true);
    e.dialog.layout()->addWidget(ok2);
    QObject::connect(ok2, &QPushButton::clicked, &e.dialog, &QDialog::accept);
    QVERIFY(e.show());
    e.grid->setOptions(e.grid->Options() | goEditing);
    // The first Enter opens the editor and the second closes it, both without touching the default
    // button, so the dialog is still open afterwards.
    press(e.grid, Qt::Key_Return, "\r");
    QVERIFY(e.grid->InplaceEditor() && e.grid->InplaceEditor()->isVisible());
    press(e.grid, Qt::Key_Return, "\r");
    QVERIFY(!e.grid->InplaceEditor()->isVisible());
    QVERIFY(e.dialog.isVisible());
    // The editor is already closed here, so Esc has nothing to cancel in the grid and rejects the
    // dialog.
    press(e.grid, Qt::Key_Escape, "\x1b");
    QCOMPARE(e.dialog.result(), int(QDialog::Rejected));
    QVERIFY(!e.dialog.isVisible());
}

// A row or column view holds no texts of its own but reads and writes the grid's cells. Changes
// made through the grid, a row view or a column view are therefore visible in the others at once.
void MoxGridTest::rowAndColumnViews()
{
    TMoxGrid g;
    TMoxGridStrings *row2 = g.Rows(2);
    QCOMPARE(row2->GetCount(), 5);
    QCOMPARE(row2->Add("a"), 0);
    QCOMPARE(row2->Add("b"), 1);
    g.setCellStr(3, 2, "c");
    // Add fills the first entry without text and returns its index. Column 3 was filled directly
    // in the grid, so d goes to 2 and e passes over 3 to 4.
    QCOMPARE(row2->Add("d"), 2);
    QCOMPARE(row2->Add("e"), 4);
    QCOMPARE(row2->Add("f"), -1); // every entry holds text
    QCOMPARE(g.Cells(4, 2), QString("e"));

    TMoxGridStrings *col1 = g.Cols(1);
    QCOMPARE(col1->GetCount(), 5);
    // Entry 2 of column 1 is the same cell as entry 1 of row 2, where b was added.
    QCOMPARE(col1->Get(2), std::string("b"));
    int object = 0;
    col1->PutObject(2, &object);
    QCOMPARE(g.CellObject(1, 2), static_cast<void *>(&object));
    // An object can only be attached to an entry that has a text; cell 1,3 is still empty.
    QVERIFY_THROWS_EXCEPTION(EStringSparseListError, col1->PutObject(3, &object)); // no text there

    // Assign copies texts and objects of the entries both views have.
    g.Rows(4)->Assign(*row2);
    QCOMPARE(g.Cells(3, 4), QString("c"));
    QCOMPARE(g.CellObject(1, 4), static_cast<void *>(&object));

    row2->Clear();
    for (int c = 0; c < 5; ++c)
        QCOMPARE(g.Cells(c, 2), QString());
    // The copy in row 4 is independent of row 2, which is already empty. Clearing column 1 removes
    // only its own cell of that copy.
    col1->Clear();
    QCOMPARE(g.Cells(1, 4), QString());
    QCOMPARE(g.Cells(3, 4), QString("c"));
}

// Colours come from several levels: the grid, the column, the handler for a single cell, and the
// focus pair of the current cell. Each check picks a cell where one level should win over the one
// below.
void MoxGridTest::columnColoursAndDesignCell()
{
    GridDialog d;
    QVERIFY(d.show());
    TMoxGrid *g = d.grid;
    g->Columns(2).setTitleColor(QColor(255, 255, 0));
    g->Columns(3).setCellColor(QColor(0, 255, 0));
    QVERIFY(!g->Columns(3).FixedCellColorIs());
    // Called while cells are painted; colour and button style are returned through the references.
    // Only the cell in column 1, row 3 is changed.
    g->OnDesignCell = [](bool, int col, int row, QFont &, QColor &colour, TCellButtonType &button) {
        if (col == 1 && row == 3) {
            colour = QColor(255, 0, 255);
            button = TCellButtonType::cbSunken;
        }
    };
    const QImage img = g->viewport()->grab().toImage();
    // Taken out again so that the second picture shows only the column settings.
    g->OnDesignCell = nullptr;
    QCOMPARE(img.pixelColor(g->CellRect(2, 0).center()), QColor(255, 255, 0));
    QCOMPARE(img.pixelColor(g->CellRect(3, 2).center()), QColor(0, 255, 0));
    QCOMPARE(img.pixelColor(g->CellRect(2, 2).center()), g->Color());
    const QRect designed = g->CellRect(1, 3);
    QCOMPARE(img.pixelColor(designed.center()), QColor(255, 0, 255));
    QCOMPARE(img.pixelColor(designed.left(), designed.center().y()), QColor(128, 128, 128)); // sunken bevel

    // Title and cell texts take the colours of their fonts; the current
    // cell keeps the text colour of its focus colour pair.
    QFont bold = g->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    const QColor red(255, 0, 0), blue(0, 0, 255);
    g->Columns(2).setTitleFont(bold);
    g->Columns(2).setTitleFontColor(red);
    g->Columns(1).setCellFont(bold);
    g->Columns(1).setCellFontColor(blue);
    // Writes the title of column 2 for row 0 and the cells of column 1 for rows 1 and 2. Row 1 is
    // the current cell and row 2 an ordinary one, so the two can be compared.
    for (int r = 0; r < 3; ++r)
        g->setCellBytes(r == 0 ? 2 : 1, r, "WWW");
    const QImage text = g->viewport()->grab().toImage();
    auto pixelsOf = [&](int col, int row, const QColor &c) {
        int n = 0;
        const QRect r = g->CellRect(col, row);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += text.pixelColor(x, y) == c;
        return n;
    };
    QVERIFY(pixelsOf(2, 0, red) > 10);
    QVERIFY(pixelsOf(1, 2, blue) > 10);
    QCOMPARE(QPoint(g->Col(), g->Row()), QPoint(1, 1));
    // The same font colour that shows in row 2 must not appear at all in the current cell.
    QCOMPARE(pixelsOf(1, 1, blue), 0);
    // The editor shows the cell font's colour too.
    g->setOptions(g->Options() | goEditing);
    // Moves to a cell of the column with the blue font before the editor opens.
    g->setRow(2);
    g->setEditorMode(true);
    QCOMPARE(g->InplaceEditor()->palette().color(QPalette::Text), blue);
    g->setEditorMode(false);
}

// Supplies main with an application object and runs the slots. The moc output is included below
// because the Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(MoxGridTest)
#include "moxgrid_qtest.moc"
