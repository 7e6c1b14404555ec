// The grid engine: layout, painting, current cell and selection, keyboard,
// mouse, scrolling and the in-place editing life cycle.

#include "components/grid/moxgrid.h"

#include <QApplication>
#include <QFocusEvent>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QDialog>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Lays out rows and columns from their sizes, paints them, and turns keys, mouse and scroll bars
// into moves of the current cell, the selection and the view. horzAxis and vertAxis compute a
// snapshot from topLeft_, the sizes and the viewport; hit testing, cell rectangles, scrolling and
// painting read it, so it is stale once one of those changes. MoveCurrent sets current_ and
// anchor_, MoveTopLeft moves the view, and UpdateEdit and HideEdit open and close the editor
// around them. The editor's text belongs to editorCell_, which may differ from current_ during a
// move.
constexpr int MaxExtentCount = 0x7FFFFFE;

// Existing entries keep their values, new ones get the default, and a smaller count drops the
// tail. Both checks come before the resize, so a refused count leaves the vector as it was.
void resizeExtents(std::vector<int> &extents, int newCount, int defaultValue)
{
    if (newCount < 0)
        throw EInvalidGridOperation("Too many rows or columns deleted");
    if (newCount >= MaxExtentCount)
        throw EInvalidGridOperation("Grid too large for operation");
    extents.resize(static_cast<size_t>(newCount), defaultValue);
}

// Marked as not returning, so that callers can use it as a guard and go on below with a valid
// index.
[[noreturn]] void indexError() { throw EInvalidGridOperation("Grid index out of range"); }

// Calls restore when it goes out of scope, also on a failure.
template <typename F> struct Finally {
    // The call is made from a destructor, which does not let exceptions out: one that escaped f
    // would end the program.
    F f;
    ~Finally() { f(); }
};
// Lets a guard be written as Finally name{lambda}, without spelling out the closure's type.
template <typename F> Finally(F) -> Finally<F>;

} // namespace

TMoxCustomGrid::TMoxCustomGrid(QWidget *parent) : QAbstractScrollArea(parent)
{
    color_ = palette().color(QPalette::Base);
    fixedColor_ = palette().color(QPalette::Button);
    setFocusPolicy(Qt::StrongFocus);
    // The grid takes input-method text (inputMethodQuery answers ImEnabled)
    // but does not carry the attribute: moving the focus away from a widget
    // that carries it makes Qt commit the composition.
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    // Qt does not clear the viewport before painting, so paintEvent has to fill the whole of it,
    // including the space beyond the last row and column.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves are needed without a pressed button too: mouseMoveEvent changes the cursor over a line
    // that can be dragged and calls the move handlers.
    viewport()->setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    for (QScrollBar *sb : {horizontalScrollBar(), verticalScrollBar()}) {
        sb->setRange(0, 0);
        sb->setSingleStep(1);
        sb->setPageStep(16);
        const Qt::Orientation o = sb->orientation();
        // The bar reports the action before it takes its new value, which lets scrollAction decide
        // where the slider ends up. An error from a handler must not pass through Qt's signal
        // code, hence runEvent.
        connect(sb, &QAbstractSlider::actionTriggered, this, [this, o](int action) {
            runEvent([&] { scrollAction(o, action); return true; });
        });
        connect(sb, &QAbstractSlider::sliderReleased, this, [this, o, sb] {
            runEvent([&] { scrollThumb(o, sb->sliderPosition()); return true; });
        });
    }
    // The timer runs only while the mouse selects cells or drags a row or column; each tick moves
    // on by at most one cell per direction.
    scrollTimer_.setInterval(60);
    connect(&scrollTimer_, &QTimer::timeout, this, [this] { runEvent([this] { timerTick(); return true; }); });
    lastPress_.invalidate();
    const int fw = 2 * frameWidth();
    // The first size holds the cells at their default sizes plus the frame on both sides; grid
    // lines are not counted in.
    resize(colCount_ * defaultColWidth_ + fw, rowCount_ * defaultRowHeight_ + fw);
    hasTabStops_ = true;
    // A nonzero entry makes the column a stop for Tab, so at first each column is one.
    tabStops_.assign(static_cast<size_t>(colCount_), 1);
}

TMoxCustomGrid::~TMoxCustomGrid() { destroyEditor(); }

void TMoxCustomGrid::destroyEditor()
{
    // Set before the editor is deleted, because its end moves the focus and the focus handlers
    // return at once when they see the flag. editor_ is cleared before the delete, so code running
    // in between finds no editor instead of a dying one.
    destroying_ = true;
    scrollTimer_.stop();
    TMoxStringEdit *e = editor_;
    editor_ = nullptr;
    delete e;
}

// ---------------------------------------------------------------------------
// Axis layout

TMoxCustomGrid::Axis TMoxCustomGrid::horzAxis() const
{
    Axis a;
    a.lineWidth = (options_ & (goFixedVertLine | goVertLine)) ? gridLineWidth_ : 0;
    a.fixedCellCount = fixedCols_;
    a.firstGridCell = topLeft_.X;
    a.gridCellCount = colCount_;
    a.extent = [this](int i) { return ColWidths(i); };
    // Positions on the axis count from the left of the contents, not of the viewport. With a pixel
    // offset they are larger than viewport positions by that offset, so callers add it to mouse
    // positions and subtract it when painting.
    a.offset = onePixelColumn() ? colOffset_ : 0;
    a.gridExtent = viewport()->width() + a.offset;
    int b = 0;
    for (int i = 0; i < fixedCols_; ++i)
        b += a.extent(i) + a.lineWidth;
    a.fixedBoundary = b;
    a.gridBoundary = b;
    a.fullVisBoundary = b;
    // Starts at the first scrolling cell, so the value stays usable when even that cell is wider
    // than the view.
    a.lastFullVisibleCell = a.firstGridCell;
    for (int i = a.firstGridCell; i < a.gridCellCount; ++i) {
        a.gridBoundary += a.extent(i) + a.lineWidth;
        // A cell counts as fully visible when it fits without the grid line after it, so the limit
        // is one line width past the edge. With an extent of 130 and a line of 1, a boundary of
        // 131 still passes.
        if (a.gridBoundary > a.gridExtent + a.lineWidth) {
            a.gridBoundary = a.gridExtent;
            break;
        }
        a.lastFullVisibleCell = i;
        a.fullVisBoundary = a.gridBoundary;
    }
    return a;
}

TMoxCustomGrid::Axis TMoxCustomGrid::vertAxis() const
{
    // Built in the same way as the horizontal axis, except that rows scroll by whole cells and no
    // offset is set. Changes to the rule for visible cells have to be made in both.
    Axis a;
    a.lineWidth = (options_ & (goFixedHorzLine | goHorzLine)) ? gridLineWidth_ : 0;
    a.fixedCellCount = fixedRows_;
    a.firstGridCell = topLeft_.Y;
    a.gridCellCount = rowCount_;
    a.extent = [this](int i) { return RowHeights(i); };
    a.gridExtent = viewport()->height();
    int b = 0;
    for (int i = 0; i < fixedRows_; ++i)
        b += a.extent(i) + a.lineWidth;
    a.fixedBoundary = b;
    a.gridBoundary = b;
    a.fullVisBoundary = b;
    a.lastFullVisibleCell = a.firstGridCell;
    for (int i = a.firstGridCell; i < a.gridCellCount; ++i) {
        a.gridBoundary += a.extent(i) + a.lineWidth;
        if (a.gridBoundary > a.gridExtent + a.lineWidth) {
            a.gridBoundary = a.gridExtent;
            break;
        }
        a.lastFullVisibleCell = i;
        a.fullVisBoundary = a.gridBoundary;
    }
    return a;
}

int TMoxCustomGrid::calcMaxCell(const Axis &a, int start)
{
    int result = start;
    int line = a.gridExtent - a.offset + a.lineWidth;
    for (int i = start; i >= a.fixedCellCount; --i) {
        line -= a.extent(i) + a.lineWidth;
        if (line < a.fixedBoundary)
            break;
        result = i;
    }
    return result;
}

int TMoxCustomGrid::coordFromPoint(const Axis &a, int pos)
{
    // The position is in axis coordinates, with the offset already added. Positions before the
    // start or behind the last cell give -1.
    if (pos < 0)
        return -1;
    int line, start, end;
    if (pos < a.fixedBoundary) {
        line = 0;
        start = 0;
        end = a.fixedCellCount;
    } else {
        // The search goes on at the first scrolling cell, because the cells between the fixed part
        // and that one are out of view and take no room.
        line = a.fixedBoundary;
        start = a.firstGridCell;
        end = a.gridCellCount;
    }
    for (int i = start; i < end; ++i) {
        // The line after a cell counts as part of it, so a click on a grid line hits the cell
        // before the line.
        line += a.extent(i) + a.lineWidth;
        if (pos < line)
            return i;
        if (line > a.gridExtent + 4096)
            break; // far past the client edge: nothing more can be hit
    }
    return -1;
}

// Position of a shown cell's left (top) edge, or -1 when it is not shown.
int TMoxCustomGrid::cellStart(const Axis &a, int index)
{
    if (index < 0 || index >= a.gridCellCount)
        return -1;
    if (index < a.fixedCellCount) {
        // Fixed cells are laid out from 0, whatever the scrolling position is.
        int p = 0;
        for (int i = 0; i < index; ++i)
            p += a.extent(i) + a.lineWidth;
        return p;
    }
    if (index < a.firstGridCell)
        return -1;
    int p = a.fixedBoundary;
    for (int i = a.firstGridCell; i < index; ++i) {
        p += a.extent(i) + a.lineWidth;
        // Leaves as soon as the edge is passed, so asking for a cell far below the view does not
        // add up each size on the way.
        if (p >= a.gridExtent)
            return -1;
    }
    return p < a.gridExtent ? p : -1;
}

TGridCoord TMoxCustomGrid::calcMaxTopLeft(const TGridCoord &cell) const
{
    // Callers mostly pass the last column and row; the result is then the farthest top-left cell
    // the view should reach, with the end of the grid just in sight.
    return {calcMaxCell(horzAxis(), cell.X), calcMaxCell(vertAxis(), cell.Y)};
}

QRect TMoxCustomGrid::CellRect(int col, int row) const
{
    // Gives the visible part of a cell in viewport coordinates, without its grid line, and an
    // empty rectangle when none of it is shown. Callers use the empty result to hide the editor or
    // skip painting.
    const Axis h = horzAxis(), v = vertAxis();
    const int x = cellStart(h, col), y = cellStart(v, row);
    if (x < 0 || y < 0)
        return QRect();
    int right = x + h.extent(col), bottom = y + v.extent(row);
    // Only scrolling cells are cut at the edge of the view; a fixed cell keeps its full size.
    if (col >= fixedCols_)
        right = std::min(right, h.gridBoundary);
    if (row >= fixedRows_)
        bottom = std::min(bottom, v.gridBoundary);
    if (right <= x || bottom <= y)
        return QRect();
    // A QRect made from two points includes both, hence the - 1. A cell at 21 with width 50 covers
    // 21 to 70, and its line lies at 71.
    return QRect(QPoint(x - h.offset, y), QPoint(right - h.offset - 1, bottom - 1));
}

TGridCoord TMoxCustomGrid::MouseCoord(int x, int y) const
{
    const Axis h = horzAxis(), v = vertAxis();
    TGridCoord c{coordFromPoint(h, x + h.offset), coordFromPoint(v, y)};
    // A miss on one axis makes both parts -1, so a caller never gets half a cell.
    if (c.X < 0 || c.Y < 0)
        return {-1, -1};
    return c;
}

int TMoxCustomGrid::VisibleColCount() const
{
    // Counts scrolling columns only, without the fixed ones: first column 1 and last fully visible
    // column 3 give 3.
    return std::max(0, lastFullVisibleCol() - topLeft_.X + 1);
}

int TMoxCustomGrid::VisibleRowCount() const
{
    return std::max(0, lastFullVisibleRow() - topLeft_.Y + 1);
}

TGridRect TMoxCustomGrid::Selection() const
{
    // The anchor may lie on either side of the current cell, so the corners are sorted. Current
    // cell (4, 2) and anchor (1, 5) give left 1, top 2, right 4, bottom 5.
    return {std::min(current_.X, anchor_.X), std::min(current_.Y, anchor_.Y), std::max(current_.X, anchor_.X),
            std::max(current_.Y, anchor_.Y)};
}

// ---------------------------------------------------------------------------
// Sizes and counts

int TMoxCustomGrid::ColWidths(int index) const
{
    // The array exists only once a column has had a width of its own. Reading outside it gives the
    // default width, while the setter treats such an index as an error.
    if (!hasColWidths_ || index < 0 || index >= static_cast<int>(colWidths_.size()))
        return defaultColWidth_;
    return colWidths_[static_cast<size_t>(index)];
}

void TMoxCustomGrid::setColWidths(int index, int value)
{
    if (!hasColWidths_) {
        // Filled in a local vector and then moved, so that a count that is refused leaves neither
        // a half-made array nor the flag behind.
        std::vector<int> w;
        resizeExtents(w, colCount_, defaultColWidth_);
        colWidths_ = std::move(w);
        hasColWidths_ = true;
    }
    if (index < 0 || index >= static_cast<int>(colWidths_.size()))
        indexError();
    // An unchanged width returns before ColWidthsChanged, which would recompute the scroll range
    // and repaint.
    if (colWidths_[static_cast<size_t>(index)] == value)
        return;
    colWidths_[static_cast<size_t>(index)] = value;
    ColWidthsChanged();
}

int TMoxCustomGrid::RowHeights(int index) const
{
    if (!hasRowHeights_ || index < 0 || index >= static_cast<int>(rowHeights_.size()))
        return defaultRowHeight_;
    return rowHeights_[static_cast<size_t>(index)];
}

void TMoxCustomGrid::setRowHeights(int index, int value)
{
    // Row heights are kept like column widths: no array until one row differs, then an entry for
    // each row.
    if (!hasRowHeights_) {
        std::vector<int> h;
        resizeExtents(h, rowCount_, defaultRowHeight_);
        rowHeights_ = std::move(h);
        hasRowHeights_ = true;
    }
    if (index < 0 || index >= static_cast<int>(rowHeights_.size()))
        indexError();
    if (rowHeights_[static_cast<size_t>(index)] == value)
        return;
    rowHeights_[static_cast<size_t>(index)] = value;
    RowHeightsChanged();
}

bool TMoxCustomGrid::TabStops(int index) const
{
    // A column without an entry counts as a stop, so Tab does not skip it.
    if (!hasTabStops_ || index < 0 || index >= static_cast<int>(tabStops_.size()))
        return true;
    return tabStops_[static_cast<size_t>(index)] != 0;
}

void TMoxCustomGrid::setTabStops(int index, bool value)
{
    if (!hasTabStops_) {
        std::vector<int> t;
        resizeExtents(t, colCount_, 1);
        tabStops_ = std::move(t);
        hasTabStops_ = true;
    }
    if (index < 0 || index >= static_cast<int>(tabStops_.size()))
        indexError();
    tabStops_[static_cast<size_t>(index)] = value ? 1 : 0;
}

void TMoxCustomGrid::setColCount(int value)
{
    if (value < 1)
        value = 1;
    if (value == colCount_)
        return;
    // At least one scrolling column must remain, so the fixed part shrinks first. With 2 fixed
    // columns, a new count of 2 leaves 1 fixed; setFixedCols also sends the current cell back to
    // the first scrolling one.
    if (value <= fixedCols_)
        setFixedCols(value - 1);
    changeSize(value, rowCount_);
    if (options_ & goRowSelect) {
        // A selected row reaches to the last column, so the anchor has to follow the new count.
        anchor_.X = colCount_ - 1;
        InvalidateGrid();
    }
}

void TMoxCustomGrid::setRowCount(int value)
{
    if (value < 1)
        value = 1;
    if (value == rowCount_)
        return;
    // The fixed rows give way as the fixed columns do. Going down to one row with one fixed row
    // calls setFixedRows(0), which also clears the fixed cells and resets the column titles.
    if (value <= fixedRows_)
        setFixedRows(value - 1);
    changeSize(colCount_, value);
}

void TMoxCustomGrid::changeSize(int newColCount, int newRowCount)
{
    const int oldCols = colCount_, oldRows = rowCount_;
    // Brings the arrays, fixed counts, cells and view in line with the counts now in the members.
    // It serves both the new counts and the way back after a failure, so it reads the counts from
    // the members and not from the arguments.
    auto adjust = [this]() {
        if (hasColWidths_)
            resizeExtents(colWidths_, colCount_, defaultColWidth_);
        if (hasRowHeights_)
            resizeExtents(rowHeights_, rowCount_, defaultRowHeight_);
        // Columns that are added become stops for Tab.
        resizeExtents(tabStops_, colCount_, 1);
        hasTabStops_ = true;
        if (fixedCols_ > colCount_ - 1)
            fixedCols_ = colCount_ - 1;
        if (fixedRows_ > rowCount_ - 1)
            fixedRows_ = rowCount_ - 1;
        const TGridCoord oldCurrent = current_;
        if (current_.X >= colCount_)
            current_.X = colCount_ - 1;
        if (current_.Y >= rowCount_)
            current_.Y = rowCount_ - 1;
        if (!(current_ == oldCurrent) || anchor_.X >= colCount_ || anchor_.Y >= rowCount_) {
            anchor_.X = std::min(anchor_.X, colCount_ - 1);
            anchor_.Y = std::min(anchor_.Y, rowCount_ - 1);
            // When the current cell had to move, the anchor joins it, since a range would
            // otherwise appear that nobody selected. In row selection the anchor keeps its column,
            // which marks the end of the row.
            if (!(current_ == oldCurrent) && !(options_ & goRowSelect))
                anchor_ = current_;
        }
        // The fixed counts were brought below the totals above; without that, the lower bound of
        // clamp could lie over the upper one, which std::clamp does not allow.
        topLeft_.X = std::clamp(topLeft_.X, fixedCols_, colCount_ - 1);
        topLeft_.Y = std::clamp(topLeft_.Y, fixedRows_, rowCount_ - 1);
    };
    // Refuse a count the extents arrays cannot hold before anything changes.
    if (newColCount >= MaxExtentCount || (hasRowHeights_ && newRowCount >= MaxExtentCount))
        throw EInvalidGridOperation("Grid too large for operation");
    try {
        colCount_ = newColCount;
        rowCount_ = newRowCount;
        adjust();
        InvalidateGrid();
        updateScrollRange();
        // Runs with the counts, arrays and cells already adjusted. An exception from an override
        // is what the catch block below takes back.
        SizeChanged(oldCols, oldRows);
        InvalidateGrid();
    } catch (...) {
        // The counts go back and adjust runs again for them. Sizes dropped by a smaller count
        // return as the default sizes.
        colCount_ = oldCols;
        rowCount_ = oldRows;
        adjust();
        updateScrollRange();
        throw;
    }
}

void TMoxCustomGrid::resetToFirstCell()
{
    // The first cell that scrolls becomes both the top-left and the current cell, and in row
    // selection the anchor spans the row from there.
    topLeft_ = {fixedCols_, fixedRows_};
    current_ = topLeft_;
    anchor_ = current_;
    if (options_ & goRowSelect)
        anchor_.X = colCount_ - 1;
    colOffset_ = 0;
}

void TMoxCustomGrid::setFixedCols(int value)
{
    if (value == fixedCols_)
        return;
    // Both checks come before any change, so a refused value leaves the grid as it was. The count
    // must stay below the column count, because topLeft_ and current_ need a scrolling column to
    // stand on.
    if (value < 0)
        indexError();
    if (value >= colCount_)
        throw EInvalidGridOperation("Fixed column count must be less than column count");
    fixedCols_ = value;
    resetToFirstCell();
    updateScrollRange();
    InvalidateGrid();
}

void TMoxCustomGrid::setFixedRows(int value)
{
    if (value == fixedRows_)
        return;
    if (value < 0)
        indexError();
    if (value >= rowCount_)
        throw EInvalidGridOperation("Fixed row count must be less than row count");
    // ClearFixedCells runs while fixedRows_ still holds the old count; ResetColumnTitles, further
    // down, runs when it is already 0.
    if (value == 0)
        ClearFixedCells();
    fixedRows_ = value;
    resetToFirstCell();
    if (value == 0)
        ResetColumnTitles();
    updateScrollRange();
    InvalidateGrid();
}

void TMoxCustomGrid::setDefaultColWidth(int value)
{
    // Setting the same default again returns here and keeps the widths given to single columns; a
    // new default drops them all.
    if (value == defaultColWidth_)
        return;
    colWidths_.clear();
    hasColWidths_ = false;
    defaultColWidth_ = value;
    ColWidthsChanged();
    InvalidateGrid();
}

void TMoxCustomGrid::setDefaultRowHeight(int value)
{
    if (value == defaultRowHeight_)
        return;
    // The heights of single rows are dropped together with the flag, so that RowHeights falls back
    // to the new default for each row.
    rowHeights_.clear();
    hasRowHeights_ = false;
    defaultRowHeight_ = value;
    RowHeightsChanged();
    InvalidateGrid();
}

// ---------------------------------------------------------------------------
// Look

void TMoxCustomGrid::setColor(const QColor &c)
{
    if (c == color_)
        return;
    color_ = c;
    InvalidateGrid();
}

void TMoxCustomGrid::setFixedColor(const QColor &c)
{
    if (c == fixedColor_)
        return;
    fixedColor_ = c;
    InvalidateGrid();
}

void TMoxCustomGrid::setFixedUp(int value)
{
    // Limited to 1 or 2; paintArea adds the dark lower and right edges of fixed cells only for 2.
    value = std::clamp(value, 1, 2);
    if (value == fixedUp_)
        return;
    fixedUp_ = value;
    InvalidateGrid();
}

void TMoxCustomGrid::setBoundaryColor(const QColor &c)
{
    if (c == boundaryColor_)
        return;
    boundaryColor_ = c;
    InvalidateGrid();
}

void TMoxCustomGrid::setGridLineWidth(int value)
{
    if (value == gridLineWidth_)
        return;
    gridLineWidth_ = value;
    // Line widths are part of the layout, so how many cells fit, and with it the scroll range,
    // changes too.
    updateScrollRange();
    InvalidateGrid();
}

void TMoxCustomGrid::setFocusColor(const QColor &c)
{
    if (c == focusColor_)
        return;
    focusColor_ = c;
    InvalidateGrid();
}

void TMoxCustomGrid::setFocusShape(int value)
{
    // 0 is the dotted frame, and 1 and 2 are solid frames of that many pixels. Other values fall
    // back to the dotted one.
    if (value < 0 || value > 2)
        value = 0;
    if (value == focusShape_)
        return;
    focusShape_ = value;
    InvalidateGrid();
}

void TMoxCustomGrid::setDefaultDrawing(bool value)
{
    if (value == defaultDrawing_)
        return;
    defaultDrawing_ = value;
    InvalidateGrid();
}

void TMoxCustomGrid::setOptions(TGridOptions value)
{
    // Row selection wins over an editor that is always shown, because CanEditShow refuses to edit
    // in that mode anyway.
    if (value & goRowSelect)
        value &= ~TGridOptions(goAlwaysShowEditor);
    if (value == options_)
        return;
    options_ = value;
    // Only a grid without open editing mode reacts here; an editing mode already on is left as it
    // is.
    if (!editorMode_) {
        if (options_ & goAlwaysShowEditor)
            ShowEditor();
        else
            HideEditor();
    }
    // Moves to the cell already current, so that current_ and anchor_ are stretched over the whole
    // row. The view does not scroll for it.
    if (options_ & goRowSelect)
        MoveCurrent(current_.X, current_.Y, true, false);
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImEnabled); // it follows goEditing
    // The line options decide whether an axis has lines at all, which changes how many cells fit.
    updateScrollRange();
    InvalidateGrid();
}

void TMoxCustomGrid::setScrollBars(TScrollStyle value)
{
    if (value == scrollBars_)
        return;
    scrollBars_ = value;
    const bool h = value == TScrollStyle::ssHorizontal || value == TScrollStyle::ssBoth;
    const bool v = value == TScrollStyle::ssVertical || value == TScrollStyle::ssBoth;
    // A bar that is switched off also gets an empty range from updateScrollRange, so the wheel
    // does not scroll a grid without a vertical bar.
    setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(v ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    updateScrollRange();
}

void TMoxCustomGrid::setBorderStyle(TBorderStyle value)
{
    if (value == borderStyle_)
        return;
    borderStyle_ = value;
    setFrameShape(value == TBorderStyle::bsSingle ? QFrame::Box : QFrame::NoFrame);
    // The frame takes room from the viewport, so the range is worked out again.
    updateScrollRange();
}

// ---------------------------------------------------------------------------
// Current cell, selection and view

void TMoxCustomGrid::setCol(int value)
{
    // A move by the program takes the same way as a key: the editor follows and OnClick fires.
    if (value != current_.X)
        FocusCell(value, current_.Y, true);
}

void TMoxCustomGrid::setRow(int value)
{
    if (value != current_.Y)
        FocusCell(current_.X, value, true);
}

void TMoxCustomGrid::FocusCell(int col, int row, bool moveAnchor)
{
    // The order matters: the current cell changes first, then UpdateEdit stores the old cell and
    // opens the new one, and OnClick comes last and sees the finished state. OnClick fires even
    // when SelectCell refused the move.
    MoveCurrent(col, row, moveAnchor, true);
    UpdateEdit();
    if (OnClick)
        OnClick();
}

void TMoxCustomGrid::MoveCurrent(int col, int row, bool moveAnchor, bool show)
{
    // An index outside the grid throws here, before SelectCell is asked; keys and mouse stay
    // inside by their own checks, while a cell named by a handler may not.
    if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_)
        indexError();
    if (!SelectCell(col, row))
        return;
    if (!(options_ & goAlwaysShowEditor))
        HideEditor(); // the old cell is converted by its own column's rules
    current_ = {col, row};
    // Handlers run by the first call may have opened the editor again; this closes it, so that it
    // does not stay on a cell that is no longer current. An editor that is always shown is moved
    // later by UpdateEdit.
    if (!(options_ & goAlwaysShowEditor))
        HideEditor();
    // Without goRangeSelect the anchor follows the current cell, so the selection stays a single
    // cell or, with goRowSelect, a single row.
    if (moveAnchor || !(options_ & goRangeSelect)) {
        anchor_ = current_;
        if (options_ & goRowSelect)
            anchor_.X = colCount_ - 1;
    }
    // The current cell sits in the first scrolling column and the anchor in the last one, so that
    // Selection covers the whole row.
    if (options_ & goRowSelect)
        current_.X = fixedCols_;
    if (show)
        ClampInView(current_);
    InvalidateGrid();
    askInputMode();
}

void TMoxCustomGrid::askInputMode()
{
    // Asked as the focus enters the grid and as it moves to another column:
    // a switch the user makes holds within the column.
    if (destroying_ || current_.X == modeCol_ || !IsActiveControl() || !window()->isActiveWindow())
        return;
    // Remembered before the request, so that further moves within the column do not ask again.
    // focusLeaving sets it back to -1, except for pop-ups.
    modeCol_ = current_.X;
    ui::requestInputMode(CellInputMode(modeCol_), this);
}

void TMoxCustomGrid::MoveAnchor(const TGridCoord &cell)
{
    // A range can grow only while the grid does not edit; with goEditing the same gesture moves
    // the current cell instead.
    if ((options_ & goRangeSelect) && !(options_ & goEditing)) {
        anchor_ = cell;
        if (options_ & goRowSelect)
            anchor_.X = colCount_ - 1;
        // The view follows the anchor here, since that is the corner being dragged.
        ClampInView(cell);
        InvalidateGrid();
    } else {
        MoveCurrent(cell.X, cell.Y, true, true);
    }
}

void TMoxCustomGrid::ClampInView(const TGridCoord &cell)
{
    const Axis h = horzAxis(), v = vertAxis();
    TGridCoord tl = topLeft_;
    if (cell.X >= fixedCols_) {
        // A cell before the view becomes the first one. A cell behind it moves the view just far
        // enough: with equal columns, 3 first and 6 last fully visible, going to 7 makes 4 the
        // first. Fixed cells do not scroll and change nothing.
        if (cell.X < topLeft_.X)
            tl.X = cell.X;
        else if (cell.X > h.lastFullVisibleCell)
            tl.X = calcMaxCell(h, cell.X);
    }
    if (cell.Y >= fixedRows_) {
        if (cell.Y < topLeft_.Y)
            tl.Y = cell.Y;
        else if (cell.Y > v.lastFullVisibleCell)
            tl.Y = calcMaxCell(v, cell.Y);
    }
    MoveTopLeft(tl.X, tl.Y);
}

void TMoxCustomGrid::MoveTopLeft(int left, int top)
{
    // The arguments are not limited here; callers have to pass a cell between the fixed part and
    // the farthest top-left cell.
    if (left == topLeft_.X && top == topLeft_.Y)
        return;
    const TGridCoord old = topLeft_;
    // Taken before topLeft_ changes, because the axes are computed from it. The old boundary is
    // needed below to find the cell that was cut at the edge.
    const Axis oldH = horzAxis(), oldV = vertAxis();
    topLeft_ = {left, top};
    updateScrollPos();
    // The painted scrolling part moves by the pixels between the old and
    // the new first cell of each axis (the fixed rows scroll along sideways,
    // the fixed columns up and down); only what comes into view is painted.
    // A move farther than the scrolling part repaints the whole grid.
    auto distance = [](const Axis &a, int from, int to) {
        // Positive when the view moves forward: from column 3 to 5 with widths of 50 and lines of
        // 1 this is 102, and the picture shifts left by 102.
        int d = 0;
        for (int i = std::min(from, to); i < std::max(from, to); ++i)
            d += a.extent(i) + a.lineWidth;
        return to > from ? d : -d;
    };
    const Axis h = horzAxis(), v = vertAxis();
    const int dx = distance(h, old.X, left), dy = distance(v, old.Y, top);
    const QRect horzPart(h.fixedBoundary, 0, h.gridExtent - h.offset - h.fixedBoundary, viewport()->height());
    const QRect vertPart(0, v.fixedBoundary, viewport()->width(), v.gridExtent - v.fixedBoundary);
    if (std::abs(dx) >= horzPart.width() || std::abs(dy) >= vertPart.height()) {
        InvalidateGrid();
    } else {
        // A cell cut by the client edge is painted within its visible part,
        // so the cells cut at the edge before and after the move are
        // painted afresh with what comes into view.
        if (dx != 0) {
            viewport()->scroll(-dx, 0, horzPart);
            // Repainting starts at the earlier of two places: where the old fully visible part
            // ends after the shift, and where the new one ends. With an old boundary of 123 and a
            // shift of 51 it starts at 72, where the column cut before the move now begins.
            const int x = std::min(oldH.fullVisBoundary - dx, h.fullVisBoundary);
            viewport()->update(QRect(x, 0, viewport()->width() - x, viewport()->height()));
        }
        if (dy != 0) {
            viewport()->scroll(0, -dy, vertPart);
            const int y = std::min(oldV.fullVisBoundary - dy, v.fullVisBoundary);
            viewport()->update(QRect(0, y, viewport()->width(), viewport()->height() - y));
        }
    }
    // Scrolling a rectangle of a widget does not move its children, so the editor is placed again
    // from TopLeftChanged.
    TopLeftChanged();
}

bool TMoxCustomGrid::IsActiveControl() const
{
    // The window's focus widget is asked and not the application's, so the answer stays true while
    // another window is active. The editor counts as part of the grid.
    const QWidget *fw = window()->focusWidget();
    return fw && (fw == this || fw == viewport() || (editor_ && fw == editor_));
}

void TMoxCustomGrid::InvalidateGrid() { viewport()->update(); }

void TMoxCustomGrid::InvalidateCell(int col, int row)
{
    const QRect r = CellRect(col, row);
    // The lines right of and below the cell are repainted with it, because CellRect leaves them
    // out.
    if (!r.isEmpty())
        viewport()->update(r.adjusted(0, 0, gridLineWidth_, gridLineWidth_));
}

// ---------------------------------------------------------------------------
// Scrolling

void TMoxCustomGrid::updateScrollRange()
{
    // Keep the view inside the grid.
    const TGridCoord maxTL = calcMaxTopLeft({colCount_ - 1, rowCount_ - 1});
    // A larger view or fewer cells can leave the first cell farther on than needed; it is pulled
    // back so that the space behind the last cell is used. The inner max keeps the bounds of clamp
    // in order.
    TGridCoord tl = topLeft_;
    tl.X = std::clamp(tl.X, fixedCols_, std::max(fixedCols_, maxTL.X));
    tl.Y = std::clamp(tl.Y, fixedRows_, std::max(fixedRows_, maxTL.Y));
    QScrollBar *hs = horizontalScrollBar(), *vs = verticalScrollBar();
    const bool showH = scrollBars_ == TScrollStyle::ssHorizontal || scrollBars_ == TScrollStyle::ssBoth;
    const bool showV = scrollBars_ == TScrollStyle::ssVertical || scrollBars_ == TScrollStyle::ssBoth;
    if (onePixelColumn()) {
        // In this mode the bar counts pixels: a column of 500 in a viewport of 300 gives a range
        // of 200.
        const int range = std::max(0, ColWidths(0) - viewport()->width());
        colOffset_ = std::clamp(colOffset_, 0, range);
        hs->setRange(0, showH ? range : 0);
        hs->setPageStep(std::max(1, viewport()->width()));
    } else {
        colOffset_ = 0;
        // The bar runs from 0 to 127 whatever the number of cells, so its value is a share of the
        // way and not a cell index. A range of 0 makes a bar shown as needed disappear.
        hs->setRange(0, showH && maxTL.X > fixedCols_ ? 127 : 0);
        hs->setPageStep(16);
    }
    vs->setRange(0, showV && maxTL.Y > fixedRows_ ? 127 : 0);
    if (!(tl == topLeft_)) {
        // Set directly and not through MoveTopLeft, which would call updateScrollPos in the middle
        // of this; the grid is repainted as a whole instead.
        topLeft_ = tl;
        InvalidateGrid();
        TopLeftChanged();
    }
    updateScrollPos();
}

void TMoxCustomGrid::updateScrollPos()
{
    const TGridCoord maxTL = calcMaxTopLeft({colCount_ - 1, rowCount_ - 1});
    QScrollBar *hs = horizontalScrollBar(), *vs = verticalScrollBar();
    // The bars are only told where the view stands; with signals blocked, setting their values
    // does not run the connected slots.
    const QSignalBlocker bh(hs), bv(vs);
    if (onePixelColumn())
        hs->setValue(colOffset_);
    else if (maxTL.X > fixedCols_)
        hs->setValue(static_cast<int>(static_cast<qint64>(topLeft_.X - fixedCols_) * 127 / (maxTL.X - fixedCols_)));
    else
        hs->setValue(0);
    if (maxTL.Y > fixedRows_)
        vs->setValue(static_cast<int>(static_cast<qint64>(topLeft_.Y - fixedRows_) * 127 / (maxTL.Y - fixedRows_)));
    else
        vs->setValue(0);
}

void TMoxCustomGrid::scrollContentsBy(int, int)
{
    // The view is moved by scrollAction; the bars only report actions.
}

void TMoxCustomGrid::scrollAction(Qt::Orientation orientation, int action)
{
    if (action == QAbstractSlider::SliderNoAction)
        return;
    // Using a scroll bar brings the focus to the grid, as a click into it does, unless the grid or
    // its editor already has it.
    if (isVisible() && (focusPolicy() & Qt::TabFocus) && !IsActiveControl())
        setFocus(Qt::OtherFocusReason);
    const bool horz = orientation == Qt::Horizontal;
    QScrollBar *sb = horz ? horizontalScrollBar() : verticalScrollBar();
    if (horz && onePixelColumn()) {
        const int range = std::max(0, ColWidths(0) - viewport()->width());
        // One step is the width of a digit in the grid's font, and at least a pixel.
        const int line = std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('0')));
        int off = colOffset_;
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: off += line; break;
        case QAbstractSlider::SliderSingleStepSub: off -= line; break;
        case QAbstractSlider::SliderPageStepAdd: off += viewport()->width(); break;
        case QAbstractSlider::SliderPageStepSub: off -= viewport()->width(); break;
        case QAbstractSlider::SliderToMinimum: off = 0; break;
        case QAbstractSlider::SliderToMaximum: off = range; break;
        case QAbstractSlider::SliderMove:
            // Without goThumbTracking the view stays still during the drag and scrollThumb moves
            // it on release.
            if (!(options_ & goThumbTracking))
                return;
            off = sb->sliderPosition();
            break;
        default: return;
        }
        off = std::clamp(off, 0, range);
        if (off != colOffset_) {
            colOffset_ = off;
            InvalidateGrid();
            if (editorMode_ && editor_)
                editor_->UpdateLoc(CellRect(current_.X, current_.Y));
        }
        // The bar takes over the slider position once this handler returns. Setting it here
        // replaces the bar's own step with the position the view really has.
        sb->setSliderPosition(colOffset_);
        return;
    }
    const TGridCoord maxTL = calcMaxTopLeft({colCount_ - 1, rowCount_ - 1});
    const int fixed = horz ? fixedCols_ : fixedRows_;
    const int maxCell = horz ? maxTL.X : maxTL.Y;
    const int first = horz ? topLeft_.X : topLeft_.Y;
    // One cell less than a full view, so a page keeps one cell in sight: with 3 first and 8 last
    // fully visible the page is 5, and cell 8 becomes the first.
    const int page = std::max(1, horz ? lastFullVisibleCol() - topLeft_.X : lastFullVisibleRow() - topLeft_.Y);
    int cell = first;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: cell = first + 1; break;
    case QAbstractSlider::SliderSingleStepSub: cell = first - 1; break;
    case QAbstractSlider::SliderPageStepAdd: cell = first + page; break;
    case QAbstractSlider::SliderPageStepSub: cell = first - page; break;
    case QAbstractSlider::SliderToMinimum: cell = fixed; break;
    case QAbstractSlider::SliderToMaximum: cell = maxCell; break;
    case QAbstractSlider::SliderMove:
        if (!(options_ & goThumbTracking))
            return;
        // The reverse of the mapping in updateScrollPos: 0 leads to the first scrolling cell and
        // 127 exactly to the farthest one.
        cell = fixed + static_cast<int>(static_cast<qint64>(sb->sliderPosition()) * (maxCell - fixed) / 127);
        break;
    default: return;
    }
    // Steps and pages may run past either end; this is what keeps the arguments of MoveTopLeft in
    // range.
    cell = std::clamp(cell, fixed, std::max(fixed, maxCell));
    if (horz)
        MoveTopLeft(cell, topLeft_.Y);
    else
        MoveTopLeft(topLeft_.X, cell);
    updateScrollPos();
    sb->setSliderPosition(sb->value());
}

void TMoxCustomGrid::scrollThumb(Qt::Orientation orientation, int position)
{
    if (options_ & goThumbTracking)
        return; // already followed while dragging
    const bool horz = orientation == Qt::Horizontal;
    if (horz && onePixelColumn()) {
        const int range = std::max(0, ColWidths(0) - viewport()->width());
        colOffset_ = std::clamp(position, 0, range);
        InvalidateGrid();
        updateScrollPos();
        return;
    }
    const TGridCoord maxTL = calcMaxTopLeft({colCount_ - 1, rowCount_ - 1});
    const int fixed = horz ? fixedCols_ : fixedRows_;
    const int maxCell = horz ? maxTL.X : maxTL.Y;
    // The division rounds down. With 1 fixed and 11 as the farthest cell, position 63 gives 1 +
    // 630 / 127 = 5.
    int cell = fixed + static_cast<int>(static_cast<qint64>(position) * (maxCell - fixed) / 127);
    cell = std::clamp(cell, fixed, std::max(fixed, maxCell));
    if (horz)
        MoveTopLeft(cell, topLeft_.Y);
    else
        MoveTopLeft(topLeft_.X, cell);
    // The released thumb jumps to the exact place of the cell chosen: for cell 5 of the example
    // above that is 4 * 127 / 10 = 50 and not 63.
    updateScrollPos();
}

void TMoxCustomGrid::wheelEvent(QWheelEvent *e)
{
    const int dy = e->angleDelta().y();
    // Left unaccepted when there is nothing to scroll, so that a surrounding scroll area can use
    // the wheel.
    if (dy == 0 || verticalScrollBar()->maximum() == 0) {
        e->ignore();
        return;
    }
    // A notch of a usual wheel reports 120. A delta of 240 makes two steps, and smaller ones from
    // fine wheels still make one.
    const int steps = std::max(1, std::abs(dy) / 120);
    for (int i = 0; i < steps; ++i)
        scrollAction(Qt::Vertical, dy > 0 ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd);
    e->accept();
}

void TMoxCustomGrid::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    updateScrollRange();
    // The editor follows the cell, which may have been cut, uncovered or pushed out of view by the
    // new size.
    if (editorMode_ && editor_ && editorCell_.X != -1)
        editor_->UpdateLoc(CellRect(current_.X, current_.Y));
}

// ---------------------------------------------------------------------------
// Default virtual operations

TMoxStringEdit *TMoxCustomGrid::CreateEditor() { return new TMoxStringEdit(this); }

// Editing mode may be on while this is false, for instance when another control has the focus. An
// editor that is always shown needs no focus.
bool TMoxCustomGrid::CanEditShow()
{
    return !destroying_ && (options_ & goEditing) && !(options_ & goRowSelect) && editorMode_ &&
           ((options_ & goAlwaysShowEditor) || IsActiveControl());
}

// The defaults below let a grid work without overrides. Returning false from SelectCell keeps the
// current cell where it is.
bool TMoxCustomGrid::SelectCell(int, int) { return true; }
ui::InputMode TMoxCustomGrid::CellInputMode(int) const { return ui::InputMode::None; }
QString TMoxCustomGrid::GetEditText(int, int) { return QString(); }
QString TMoxCustomGrid::GetEditMask(int, int) { return QString(); }
void TMoxCustomGrid::SetEditText(int, int, const QString &) {}
// 0 sets no limit; -1 makes UpdateEdit turn the editor read-only.
int TMoxCustomGrid::GetEditLimit() { return 0; }
bool TMoxCustomGrid::CanEditAcceptKey(const QString &) { return true; }
bool TMoxCustomGrid::CanGridAcceptKey(int, Qt::KeyboardModifiers) { return true; }
bool TMoxCustomGrid::CanEditModify() { return canEditModify_; }
void TMoxCustomGrid::ColumnMoved(int, int) {}
void TMoxCustomGrid::RowMoved(int, int) {}
void TMoxCustomGrid::SizeChanged(int, int) {}

void TMoxCustomGrid::TopLeftChanged()
{
    // UpdateLoc hides the editor when its cell has left the view and shows it again when the cell
    // returns.
    if (editorMode_ && editor_)
        editor_->UpdateLoc(CellRect(current_.X, current_.Y));
}

void TMoxCustomGrid::TimedScroll(unsigned direction)
{
    // The anchor moves by one cell for each direction set, so two bits move it diagonally.
    // MoveAnchor brings the cell into view, and that is what scrolls the grid while the mouse is
    // held outside.
    TGridCoord a = anchor_;
    if ((direction & sdLeft) && a.X > fixedCols_)
        --a.X;
    if ((direction & sdRight) && a.X < colCount_ - 1)
        ++a.X;
    if ((direction & sdUp) && a.Y > fixedRows_)
        --a.Y;
    if ((direction & sdDown) && a.Y < rowCount_ - 1)
        ++a.Y;
    if (!(a == anchor_))
        MoveAnchor(a);
}

void TMoxCustomGrid::ColWidthsChanged()
{
    // Comes before the editor is placed, because new widths may also move the first visible
    // column.
    updateScrollRange();
    InvalidateGrid();
    if (editorMode_ && editor_ && editorCell_.X != -1)
        editor_->UpdateLoc(CellRect(current_.X, current_.Y));
}

void TMoxCustomGrid::RowHeightsChanged()
{
    updateScrollRange();
    InvalidateGrid();
    if (editorMode_ && editor_ && editorCell_.X != -1)
        editor_->UpdateLoc(CellRect(current_.X, current_.Y));
}

// ---------------------------------------------------------------------------
// Editing life cycle

void TMoxCustomGrid::setEditorMode(bool value)
{
    if (value) {
        ShowEditor();
        // Opening selects the whole text; this puts the caret at the end, so that typing adds to
        // the text instead of replacing it.
        if (editor_ && editorCell_.X != -1)
            editor_->Deselect();
    } else {
        HideEditor();
    }
}

void TMoxCustomGrid::ShowEditor()
{
    // Set before UpdateEdit, which does nothing without it. It stays set when the editor cannot be
    // shown yet, so that the editor opens once the grid gets the focus.
    editorMode_ = true;
    UpdateEdit();
}

void TMoxCustomGrid::HideEditor()
{
    // Cleared first, so that an UpdateEdit called by a handler during HideEdit does not open the
    // editor again. HideEdit alone keeps the mode, and the next UpdateEdit reopens the editor.
    editorMode_ = false;
    HideEdit();
}

void TMoxCustomGrid::InvalidateEditor()
{
    // Forgetting the cell first makes UpdateEdit load it anew. HideEdit then finds no edited cell,
    // so the editor's text is not written back and no exit handler runs.
    editorCell_ = {-1, -1};
    UpdateEdit();
}

void TMoxCustomGrid::UpdateEdit()
{
    if (!CanEditShow())
        return;
    auto fill = [this]() {
        // Ties the editor to the current cell; from here on UpdateText writes to this cell, even
        // if current_ moves on.
        editorCell_ = current_;
        editor_->UpdateContents();
        // Taken before OnEditEnterCell, so a text supplied by that handler counts as a change when
        // HideEdit compares.
        entryText_ = editor_->text();
        const int col = current_.X;
        const bool picture = HasPicture(col);
        if (OnEditEnterCell) {
            // The handler sees the value without the picture's fixed characters and may change it;
            // the picture is put on again afterwards.
            QString value = editor_->text();
            if (picture && !value.isEmpty())
                value = StripPicture(col, value);
            OnEditEnterCell(current_.X, current_.Y, value);
            if (picture)
                value = ApplyPicture(col, value);
            editor_->SetEditText(value);
        }
        // Asked after the handler, so that a limit the handler set is respected. -1 stands for a
        // cell that must not be changed.
        canEditModify_ = editor_->MaxLength() != -1;
        editor_->setReadOnly(!canEditModify_);
        editRow_ = current_.Y;
        editCol_ = current_.X;
        if (picture) {
            editor_->SetEditText(ReapplyPicture(editor_->text(), col));
            // With a picture the caret goes to the first place to fill in; selecting everything
            // would make the first key replace the picture as well.
            editor_->SetSelStart(FirstPictureSlot(col));
        } else {
            editor_->SelectAll();
        }
    };
    if (!editor_) {
        // Made on first use and kept for later cells. As a child of the viewport it can use the
        // rectangles of CellRect without conversion.
        editor_ = CreateEditor();
        editor_->setParent(viewport());
        editor_->setFont(font());
        fill();
    } else if (!(current_ == editorCell_)) {
        // The old cell has to be stored before the editor is filled again. Its exit handlers may
        // move the current cell, and fill reads current_ only after that.
        HideEdit();
        fill();
    }
    // Asked a second time, because the handlers called above may have ended the editing mode or
    // taken the focus away.
    if (CanEditShow())
        editor_->Move(CellRect(current_.X, current_.Y));
}

void TMoxCustomGrid::UpdateText()
{
    // Writes to the cell being edited, not to the current one. With no such cell the text goes
    // nowhere.
    if (editor_ && editorCell_.X != -1)
        SetEditText(editorCell_.X, editorCell_.Y, editor_->text());
}

void TMoxCustomGrid::HideEdit()
{
    if (!editor_)
        return;
    composingOnGrid_ = false;
    // Kept in a local, because the cell is cleared before the handlers run. A call without an
    // edited cell only hides the editor and reports nothing.
    const bool withResult = editorCell_.X != -1;
    if (withResult) {
        // Whatever happens, the editor is hidden and holds no cell afterwards.
        Finally cleanup{[this] {
            // Runs at the end of this block, also when a conversion or SetEditText throws, so that
            // a failed write does not leave the editor tied to the cell.
            editorCell_ = {-1, -1};
            editor_->Hide();
        }};
        // The text is converted by the rules of the cell being edited, which
        // is not the current cell when the current cell moved first.
        const int col = editorCell_.X;
        QString text = ConvertCellText(editor_->text(), col, false);
        // A text made only of the picture's fixed characters is stored as empty, as the user has
        // entered nothing.
        if (HasPicture(col))
            text = EmptyIfOnlyPicture(text, col);
        editor_->SetEditText(text);
        // Needs editorCell_ still set, so it has to come before the cell is cleared.
        UpdateText();
    }
    editorCell_ = {-1, -1};
    editor_->Hide();
    if (withResult) {
        // Copied before the handlers run, because they may open another cell and overwrite both
        // members.
        const int editedCol = editCol_, editedRow = editRow_;
        int aCol = editedCol, aRow = editedRow;
        // Holds '\r' when Enter closed the editor, otherwise '\0'. It is cleared before the
        // handler, so that a nested HideEdit does not report the same key again.
        const char key = exitKey_;
        exitKey_ = '\0';
        if (OnEditExitCell)
            OnEditExitCell(key, aCol, aRow);
        // Compares the converted text with the one at entry, so closing without a change stays
        // silent. The cell passed on is the edited one, whatever the exit handler asked for.
        if (editor_->text() != entryText_ && OnCellChanged)
            OnCellChanged(editedCol, editedRow);
        // A handler may send the current cell elsewhere; a cell outside the
        // grid fails with the grid's index error, which reaches the caller
        // (or, from an event of the window system, runEvent below).
        if (aCol != editedCol)
            setCol(aCol);
        // Column and row are separate moves, so a handler that changes both passes through the
        // cell in the new column and the old row.
        if (aRow != editedRow)
            setRow(aRow);
    }
    exitKey_ = '\0';
}

// ---------------------------------------------------------------------------
// Keyboard

bool TMoxCustomGrid::runEvent(const std::function<bool()> &handle)
{
    // The grid's own errors (a handler moving the current cell outside the
    // grid) must not cross the event loop: the event ends there and the
    // message goes to the log.
    try {
        return handle();
    } catch (const EInvalidGridOperation &err) {
        qWarning("TMoxGrid: %s", err.what());
        return true;
    }
}

bool TMoxCustomGrid::viewportEvent(QEvent *e)
{
    // Mouse and paint events of a scroll area arrive here and not in event(), so they need the
    // same guard.
    return runEvent([&] { return QAbstractScrollArea::viewportEvent(e); });
}

bool TMoxCustomGrid::event(QEvent *e)
{
    return runEvent([&] { return gridEvent(e); });
}

bool TMoxCustomGrid::gridEvent(QEvent *e)
{
    // An event the editor ignores travels up to its parents and arrives here again.
    // forwardingToEditor_ keeps it from being sent to the editor a second time.
    if (composingOnGrid_ && !forwardingToEditor_ &&
        (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride)) {
        // A key that reaches the grid during a composition on it is one the
        // input method let through: the composition is over, the editor
        // takes the focus and the key. Modifier keys pass through input
        // methods in the middle of a syllable (Shift for the doubled
        // consonants) and change nothing here.
        const int key = static_cast<QKeyEvent *>(e)->key();
        const bool modifier = key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
                              key == Qt::Key_Meta || key == Qt::Key_AltGr || key == Qt::Key_CapsLock ||
                              key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_Hyper_L ||
                              key == Qt::Key_Hyper_R || key == Qt::Key_Mode_switch;
        if (editor_ && editor_->isVisible() && !modifier) {
            // The ShortcutOverride that precedes a key press leaves the composition state alone;
            // only the press itself moves the focus.
            if (e->type() == QEvent::KeyPress)
                endCompositionOnGrid();
            forwardingToEditor_ = true;
            Finally done{[this] { forwardingToEditor_ = false; }};
            return QCoreApplication::sendEvent(editor_, e);
        }
        // Without a visible editor there is nothing to forward to, so the state is dropped and the
        // key is handled as usual below.
        if (!editor_ || !editor_->isVisible())
            composingOnGrid_ = false;
    }
    if (e->type() == QEvent::InputMethodQuery) {
        // Answered here: QWidget answers only for widgets that carry the
        // input-method attribute, which the grid leaves off (constructor).
        auto *q = static_cast<QInputMethodQueryEvent *>(e);
        // One event can ask several questions at once, a bit for each; every bit set gets its own
        // answer.
        for (unsigned bit = 0; bit < 32; ++bit) {
            const auto query = static_cast<Qt::InputMethodQuery>(q->queries().toInt() & (1u << bit));
            if (query)
                q->setValue(query, inputMethodQuery(query));
        }
        q->accept();
        return true;
    }
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
        auto *k = static_cast<QKeyEvent *>(e);
        // Taken before the base class, which would use Tab to move the focus. In row selection Tab
        // is left to the base class and so leaves the grid.
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && (options_ & goTabs) &&
            !(options_ & goRowSelect) && !(k->modifiers() & Qt::AltModifier)) {
            if (e->type() == QEvent::ShortcutOverride) {
                e->accept();
                return true;
            }
            if (tabLeavesGrid(k->key(), k->modifiers()))
                leaveByTab(k->key(), k->modifiers());
            else
                keyPressEvent(k);
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

bool TMoxCustomGrid::dialogTakesKey(int key) const
{
    // Enter belongs to the grid only while it edits in place; Esc never.
    // A key the grid does not claim goes to its dialog's buttons when the
    // dialog has any to take it.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (options_ & goEditing)
            return false;
        const auto buttons = window()->findChildren<QPushButton *>();
        // Enter is given up only when some default button can be pressed at the moment; otherwise
        // the grid uses the key itself.
        return std::any_of(buttons.begin(), buttons.end(), [](const QPushButton *b) {
            return b->isDefault() && b->isVisible() && b->isEnabled();
        });
    }
    if (key == Qt::Key_Escape)
        return qobject_cast<const QDialog *>(window()) != nullptr;
    return false;
}

void TMoxCustomGrid::keyPressEvent(QKeyEvent *e)
{
    // Comes before GridKeyDown, so OnKeyDown does not see a key meant for the dialog. Ignoring the
    // event lets it travel up to the window.
    if (dialogTakesKey(e->key())) {
        e->ignore();
        return;
    }
    int key = e->key();
    Qt::KeyboardModifiers shift = e->modifiers();
    if (key == Qt::Key_Backtab) {
        key = Qt::Key_Tab;
        shift |= Qt::ShiftModifier;
    }
    GridKeyDown(key, shift);
    // A key of 0 means that a handler or the grid has spent it; other keys go on as characters.
    if (key == 0) {
        e->accept();
        return;
    }
    QString text = e->text();
    // Tab, Esc and Delete carry a text in Qt as well, and without this test Delete would open the
    // editor as a typed character.
    if (text.isEmpty() || key == Qt::Key_Tab || key == Qt::Key_Escape || key == Qt::Key_Delete) {
        e->accept();
        return;
    }
    const QChar c = text.at(0);
    const bool typed = c == QLatin1Char('\b') || c.unicode() >= 32;
    // Backspace opens the editor like a printable character. Ctrl and Alt combinations do not,
    // since their text is not meant as input.
    if ((options_ & goEditing) && typed && !(shift & (Qt::ControlModifier | Qt::AltModifier))) {
        ShowEditor();
        // OnKeyDown has seen this key above: the editor only types it.
        if (editor_ && editor_->isVisible())
            editor_->typeOpeningKey(e);
        e->accept();
        return;
    }
    // Return and the keypad's Enter are made one, because GridKeyPress looks for "\r" alone.
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        text = QStringLiteral("\r");
    GridKeyPress(text);
    e->accept();
}

void TMoxCustomGrid::keyReleaseEvent(QKeyEvent *e)
{
    int key = e->key();
    if (OnKeyUp)
        OnKeyUp(key, e->modifiers());
    e->accept();
}

void TMoxCustomGrid::GridKeyPress(QString &key)
{
    if (OnKeyPress)
        OnKeyPress(key);
    // Enter switches between editing and moving about. With goAlwaysShowEditor it stays in the
    // key, and the editor's keyPressStage deals with it.
    if (!(options_ & goAlwaysShowEditor) && key == QLatin1String("\r")) {
        if (editorMode_) {
            // Set before HideEditor, because HideEdit passes it to OnEditExitCell and then clears
            // it.
            exitKey_ = '\r';
            HideEditor();
        } else {
            ShowEditor();
        }
        // Cleared so that the caller does not process the Enter any further.
        key.clear();
    }
}

// Works out a new view and a new current cell, limits both, and only then moves. It sets key to 0
// when the key was used; an unknown key keeps its value, and the caller goes on with it.
void TMoxCustomGrid::GridKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    if (OnKeyDown)
        OnKeyDown(key, shift);
    if (key == 0)
        return;
    // A key refused here is spent without effect, so it does not reach the character stage.
    if (!CanGridAcceptKey(key, shift)) {
        key = 0;
        return;
    }
    const bool rowSelect = options_ & goRowSelect;
    const Axis h = horzAxis(), v = vertAxis();
    // A page keeps one cell in sight and is at least 1, so that paging still moves when a single
    // cell fills the view.
    const int pageWidth = std::max(1, h.lastFullVisibleCell - topLeft_.X);
    const int pageHeight = std::max(1, v.lastFullVisibleCell - topLeft_.Y);
    TGridCoord newTL = topLeft_, newCur = current_;
    bool needsInvalidating = false;
    bool handled = true;
    if (shift & Qt::ControlModifier) {
        switch (key) {
        // Ctrl with Up or Down scrolls the view by one row and leaves the current cell where it
        // is, even out of sight.
        case Qt::Key_Up: --newTL.Y; break;
        case Qt::Key_Down: ++newTL.Y; break;
        case Qt::Key_Left:
            if (!rowSelect) {
                // View and current cell move by the same amount, so the cell keeps its place on
                // the screen until an edge limits one of them.
                newCur.X -= pageWidth;
                newTL.X -= pageWidth;
            }
            break;
        case Qt::Key_Right:
            if (!rowSelect) {
                newCur.X += pageWidth;
                newTL.X += pageWidth;
            }
            break;
        // With Ctrl the page keys go to the first or last fully visible row without scrolling.
        case Qt::Key_PageUp: newCur.Y = topLeft_.Y; break;
        case Qt::Key_PageDown: newCur.Y = v.lastFullVisibleCell; break;
        case Qt::Key_Home:
            newCur = {fixedCols_, fixedRows_};
            needsInvalidating = rowSelect;
            break;
        case Qt::Key_End:
            newCur = {colCount_ - 1, rowCount_ - 1};
            needsInvalidating = rowSelect;
            break;
        default: handled = false; break;
        }
    } else {
        switch (key) {
        case Qt::Key_Up: --newCur.Y; break;
        case Qt::Key_Down: ++newCur.Y; break;
        case Qt::Key_Left:
            // A selected row has no current column to move, so Left and Right act as Up and Down.
            if (rowSelect)
                --newCur.Y;
            else
                --newCur.X;
            break;
        case Qt::Key_Right:
            if (rowSelect)
                ++newCur.Y;
            else
                ++newCur.X;
            break;
        case Qt::Key_PageDown:
            newCur.Y += pageHeight;
            newTL.Y += pageHeight;
            break;
        case Qt::Key_PageUp:
            newCur.Y -= pageHeight;
            newTL.Y -= pageHeight;
            break;
        case Qt::Key_Home:
            if (rowSelect)
                newCur.Y = fixedRows_;
            else
                newCur.X = fixedCols_;
            break;
        case Qt::Key_End:
            if (rowSelect)
                newCur.Y = rowCount_ - 1;
            else
                newCur.X = colCount_ - 1;
            break;
        case Qt::Key_Tab:
            if (!(shift & Qt::AltModifier)) {
                const bool back = shift & Qt::ShiftModifier;
                // Shift only gives the direction here. Left in place, it would make the call to
                // FocusCell below keep the anchor and stretch the selection.
                shift &= ~Qt::ShiftModifier;
                do {
                    if (back) {
                        --newCur.X;
                        if (newCur.X < fixedCols_) {
                            newCur.X = colCount_ - 1;
                            --newCur.Y;
                            if (newCur.Y < fixedRows_)
                                newCur.Y = rowCount_ - 1;
                        }
                    } else {
                        ++newCur.X;
                        if (newCur.X >= colCount_) {
                            // Behind the last column the search goes on in the next row: in a grid
                            // of 5 columns with 1 fixed, Tab on (4, 2) leads to (1, 3). From the
                            // last row it returns to the first scrolling one.
                            newCur.X = fixedCols_;
                            ++newCur.Y;
                            if (newCur.Y >= rowCount_)
                                newCur.Y = fixedRows_;
                        }
                    }
                } while (!TabStops(newCur.X) && newCur.X != current_.X);
            }
            break;
        case Qt::Key_F2: setEditorMode(true); break;
        default: handled = false; break;
        }
    }
    if (!handled)
        return;
    const TGridCoord maxTL = calcMaxTopLeft({colCount_ - 1, rowCount_ - 1});
    newTL.X = std::clamp(newTL.X, fixedCols_, std::max(fixedCols_, maxTL.X));
    newTL.Y = std::clamp(newTL.Y, fixedRows_, std::max(fixedRows_, maxTL.Y));
    // The view moves first, because newTL was worked out from the old view; FocusCell then scrolls
    // only if the new cell is still not in sight.
    if (!(newTL == topLeft_))
        MoveTopLeft(newTL.X, newTL.Y);
    // At an edge the limit brings the cell back to the current one. Then nothing moves and OnClick
    // stays silent, but the key still counts as used.
    newCur.X = std::clamp(newCur.X, fixedCols_, colCount_ - 1);
    newCur.Y = std::clamp(newCur.Y, fixedRows_, rowCount_ - 1);
    // With Shift the anchor stays, which extends the selection if goRangeSelect is set.
    if (!(newCur == current_))
        FocusCell(newCur.X, newCur.Y, !(shift & Qt::ShiftModifier));
    if (needsInvalidating)
        InvalidateGrid();
    key = 0;
}

// ---------------------------------------------------------------------------
// Focus

void TMoxCustomGrid::focusInEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusInEvent(e);
    InvalidateGrid();
    // The focus coming back from the grid's own editor is not an entry into the grid.
    if (focusFromEditor_ || destroying_)
        return;
    // Coming back from another window or a pop-up is not reported as entering, to match
    // focusLeaving, which does not report OnExit for those.
    if (e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason && OnEnter)
        OnEnter();
    // Reopens the editor when editing mode was still on, for instance after a switch to another
    // window.
    UpdateEdit();
    askInputMode();
}

void TMoxCustomGrid::focusOutEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusOutEvent(e);
    if (destroying_)
        return;
    // The focus has only gone to the grid's own editor, so the edit goes on.
    if (editor_ && QApplication::focusWidget() == editor_)
        return;
    focusLeaving(e->reason());
}

void TMoxCustomGrid::focusLeaving(Qt::FocusReason reason)
{
    // Back from a pop-up, the user's own switch stays.
    if (reason != Qt::PopupFocusReason)
        modeCol_ = -1;
    InvalidateGrid();
    // Stores the edited text in each case, also when only the window changes, and before OnExit,
    // so that its handler finds the finished cell.
    HideEdit();
    const QWidget *fw = QApplication::focusWidget();
    // A switch to another window or a pop-up keeps editing mode, so the editor returns with the
    // focus. Moving to another control of the same window ends the mode and fires OnExit.
    const bool leftForm = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
                          (fw && fw->window() != window());
    if (!leftForm && !(options_ & goAlwaysShowEditor))
        HideEditor();
    if (!leftForm && OnExit)
        OnExit();
}

// Hangul typed through an input method on the grid opens the editor, like a
// typed character, and the composition continues in the editor while the
// focus stays on the grid. Input methods keep their composition with the
// object that has the focus: fcitx5 commits it and starts afresh whenever
// that object changes, so moving the focus to the editor after the first
// letter of a syllable would break the syllable into loose letters. The
// grid hands the editor what the input method sends until a key that the
// input method lets through ends the composition (gridEvent).
void TMoxCustomGrid::inputMethodEvent(QInputMethodEvent *e)
{
    if (composingOnGrid_ && editor_ && editor_->isVisible()) {
        QCoreApplication::sendEvent(editor_, e);
        return;
    }
    composingOnGrid_ = false;
    if ((options_ & goEditing) && !(options_ & goRowSelect) &&
        (!e->commitString().isEmpty() || !e->preeditString().isEmpty())) {
        // While this is set, moveTo does not give the focus to the editor being opened, which
        // would break the composition off.
        openingForComposition_ = true;
        Finally opened{[this] { openingForComposition_ = false; }};
        ShowEditor();
        if (editor_ && editor_->isVisible()) {
            // Set after ShowEditor, because HideEdit, which may run inside it, clears the flag.
            // When the editor already has the focus, its own events are enough and nothing has to
            // be forwarded.
            composingOnGrid_ = QApplication::focusWidget() != editor_;
            QCoreApplication::sendEvent(editor_, e);
            return;
        }
    }
    e->ignore();
}

bool TMoxCustomGrid::tabLeavesGrid(int key, Qt::KeyboardModifiers mods) const
{
    // A grid that keeps Tab for its cells would hold the keyboard for good:
    // Ctrl+Tab leaves it, as in dialogs whose controls keep Tab to
    // themselves. Tab alone still wraps around the cells.
    return (key == Qt::Key_Tab || key == Qt::Key_Backtab) && (options_ & goTabs) &&
           (mods & Qt::ControlModifier) && !(mods & Qt::AltModifier);
}

void TMoxCustomGrid::leaveByTab(int key, Qt::KeyboardModifiers mods)
{
    const bool next = key == Qt::Key_Tab && !(mods & Qt::ShiftModifier);
    // The focus first returns to the grid, so that the next control is counted from the grid. The
    // flag keeps this step from firing OnExit and OnEnter.
    if (editor_ && QApplication::focusWidget() == editor_) {
        focusFromEditor_ = true;
        setFocus(Qt::TabFocusReason);
        focusFromEditor_ = false;
    }
    focusNextPrevChild(next);
}

void TMoxCustomGrid::endCompositionOnGrid()
{
    // Cleared before the focus moves, so that the events this causes are treated as ordinary ones.
    composingOnGrid_ = false;
    if (editor_ && editor_->isVisible() && hasFocus())
        editor_->setFocus(Qt::OtherFocusReason);
}

QVariant TMoxCustomGrid::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Input methods are offered only where typed text could open the editor.
    if (query == Qt::ImEnabled)
        return bool(options_ & goEditing) && !(options_ & goRowSelect);
    if (composingOnGrid_ && editor_ && editor_->isVisible()) {
        // The editor shows the composition: the input method places its
        // window by the editor's caret and reads the editor's text.
        QVariant v = editor_->inputMethodQuery(query);
        // The editor answers in its own coordinates, while the input method takes the grid's
        // answer to be in the grid's, so rectangles are shifted.
        if (v.typeId() == QMetaType::QRectF || v.typeId() == QMetaType::QRect)
            v = v.toRectF().translated(editor_->mapTo(this, QPoint(0, 0)));
        return v;
    }
    if (query == Qt::ImCursorRectangle)
        return QRectF(CellRect(current_.X, current_.Y).translated(viewport()->pos()));
    return QAbstractScrollArea::inputMethodQuery(query);
}

void TMoxCustomGrid::changeEvent(QEvent *e)
{
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange && editor_)
        editor_->setFont(font());
}

// ---------------------------------------------------------------------------
// Mouse

void TMoxCustomGrid::calcSizingState(int x, int y, TGridState &state, int &index, int &sizingPos,
                                     int &sizingOfs) const
{
    state = TGridState::gsNormal;
    index = -1;
    if (!(options_ & (goRowSizing | goColSizing)))
        return;
    const Axis h = horzAxis(), v = vertAxis();
    auto test = [&](const Axis &a, int pos, TGridState sizingState) {
        const int l = a.lineWidth;
        // The zone to grab a line is at least 7 wide, centred on the line as well as whole pixels
        // allow. For a line of 1 at position 100, back is 3 and positions 97 to 104 hit.
        int range = l, back = 0;
        if (range < 7) {
            range = 7;
            back = (7 - l) / 2;
        }
        int line = a.fixedBoundary;
        int i = a.firstGridCell;
        bool cut = false;
        for (; i < a.gridCellCount; ++i) {
            // The line is tested at the far edge of the cell, so the index found is that of the
            // cell before it, the one whose size will change.
            line += a.extent(i);
            if (line > a.gridExtent) {
                cut = true;
                break;
            }
            if (pos >= line - back && pos <= line - back + range) {
                state = sizingState;
                index = i;
                sizingPos = line;
                // The distance between pointer and line is kept, so that the line does not jump to
                // the pointer when the drag begins.
                sizingOfs = line - pos;
                return;
            }
            line += l;
        }
        // The line of a cell cut by the edge is out of view; the last pixels of the view stand in
        // for it, so that the cell can still be made smaller.
        if (cut && pos >= a.gridExtent - back && pos <= a.gridExtent) {
            state = sizingState;
            index = i;
            sizingPos = a.gridExtent;
            sizingOfs = a.gridExtent - pos;
        }
    };
    // Columns are sized only from the fixed rows and rows only from the fixed columns, so a press
    // among the scrolling cells selects.
    if ((options_ & goColSizing) && x >= h.fixedBoundary - h.offset) {
        if (y < v.fixedBoundary)
            test(h, x + h.offset, TGridState::gsColSizing);
    } else if ((options_ & goRowSizing) && y >= v.fixedBoundary) {
        if (x < h.fixedBoundary - h.offset)
            test(v, y, TGridState::gsRowSizing);
    }
}

void TMoxCustomGrid::mousePressEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    // Stores the edited cell before the press moves the focus or the current cell.
    HideEdit();
    if ((focusPolicy() & Qt::ClickFocus) && !hasFocus())
        setFocus(Qt::MouseFocusReason);
    // The focus may not have come here, for instance when a handler of the control just left kept
    // it; the press then does nothing.
    if (!IsActiveControl())
        return;
    // The editor opened by this press may receive the second press of a double click; it
    // recognises that press by this time.
    lastPress_.start();
    if (e->button() == Qt::LeftButton) {
        TGridState state;
        int index, sPos = 0, sOfs = 0;
        calcSizingState(pos.x(), pos.y(), state, index, sPos, sOfs);
        // A hit on a sizing line comes before cells and moving. It returns early, so OnCellMDown
        // and OnMouseDown do not fire for it.
        if (state != TGridState::gsNormal) {
            gridState_ = state;
            sizingIndex_ = index;
            sizingPos_ = sPos;
            sizingOfs_ = sOfs;
            showSizingLine_ = true;
            InvalidateGrid();
            return;
        }
        const TGridCoord cell = MouseCoord(pos.x(), pos.y());
        // A miss gives -1 for both parts. The tests against the fixed counts therefore also drop
        // clicks beyond the last cell.
        if (cell.X >= fixedCols_ && cell.Y >= fixedRows_) {
            if (options_ & goEditing) {
                // A press on the cell that is already current opens the editor. Elsewhere it only
                // moves, and UpdateEdit shows an editor if the mode is still on.
                if (cell == current_) {
                    ShowEditor();
                } else {
                    MoveCurrent(cell.X, cell.Y, true, true);
                    UpdateEdit();
                }
                if (OnClick)
                    OnClick();
            } else {
                gridState_ = TGridState::gsSelecting;
                // Mouse events stop while the pointer rests outside the grid, so the timer keeps
                // the selection growing.
                scrollTimer_.start();
                if (e->modifiers() & Qt::ShiftModifier)
                    MoveAnchor(cell);
                else
                    MoveCurrent(cell.X, cell.Y, true, true);
            }
        } else if ((options_ & goRowMoving) && cell.X >= 0 && cell.X < fixedCols_ && cell.Y >= fixedRows_) {
            gridState_ = TGridState::gsRowMoving;
            // moveIndex_ is where the row came from, movePos_ where it would go now; both being
            // equal at release means no move.
            moveIndex_ = movePos_ = cell.Y;
            showMoveLine_ = true;
            InvalidateGrid();
            scrollTimer_.start();
        } else if ((options_ & goColMoving) && cell.Y >= 0 && cell.Y < fixedRows_ && cell.X >= fixedCols_) {
            gridState_ = TGridState::gsColMoving;
            moveIndex_ = movePos_ = cell.X;
            showMoveLine_ = true;
            InvalidateGrid();
            scrollTimer_.start();
        }
        if (OnCellMDown)
            OnCellMDown(e->modifiers(), pos.x(), pos.y(), cell.X, cell.Y);
    }
    if (OnMouseDown)
        OnMouseDown(e->button(), e->modifiers(), pos.x(), pos.y());
    e->accept();
}

void TMoxCustomGrid::mouseDoubleClickEvent(QMouseEvent *e)
{
    HideEdit();
    if ((focusPolicy() & Qt::ClickFocus) && !hasFocus())
        setFocus(Qt::MouseFocusReason);
    if (!IsActiveControl())
        return;
    // The second press of a double click is a press like any other for
    // OnMouseDown, after the double-click event.
    if (e->button() == Qt::LeftButton)
        DblClick();
    const QPoint pos = e->position().toPoint();
    if (OnMouseDown)
        OnMouseDown(e->button(), e->modifiers(), pos.x(), pos.y());
    e->accept();
}

void TMoxCustomGrid::DblClick()
{
    if (OnDblClick)
        OnDblClick();
}

void TMoxCustomGrid::editorDoubleClick(QMouseEvent *e)
{
    DblClick();
    // Handlers expect positions in the grid's viewport, while the event counts from the editor's
    // corner.
    const QPoint pos = editor_->mapTo(viewport(), e->position().toPoint());
    if (OnMouseDown)
        OnMouseDown(e->button(), e->modifiers(), pos.x(), pos.y());
}

// Works out where the dragged row or column would land. It is called for mouse moves and timer
// ticks, and each call scrolls by one cell at most, so the scrolling keeps the timer's pace.
void TMoxCustomGrid::moveAndScroll(int mouse, int cellHit, bool columns)
{
    if (cellHit == movePos_)
        return;
    const Axis a = columns ? horzAxis() : vertAxis();
    const int fixed = columns ? fixedCols_ : fixedRows_;
    const int count = columns ? colCount_ : rowCount_;
    // The drop place is already the first or last one and the pointer is beyond it, so there is
    // nothing to scroll or repaint.
    if ((movePos_ == a.firstGridCell && mouse < a.fixedBoundary) ||
        (movePos_ == count - 1 && mouse > a.gridBoundary))
        return;
    int target = movePos_;
    if (mouse < a.fixedBoundary) {
        if (movePos_ > fixed && a.firstGridCell > fixed) {
            if (columns)
                MoveTopLeft(topLeft_.X - 1, topLeft_.Y);
            else
                MoveTopLeft(topLeft_.X, topLeft_.Y - 1);
        }
        // Read after the scrolling, so that the drop place is the cell that has just come into
        // view.
        target = columns ? topLeft_.X : topLeft_.Y;
    } else if (mouse >= a.fullVisBoundary) {
        // Scrolls on only when the drop place has already reached the last fully visible cell; the
        // first call merely moves the mark there.
        if (movePos_ == a.lastFullVisibleCell && movePos_ < count - 1) {
            const TGridCoord maxTL = calcMaxTopLeft({colCount_ - 1, rowCount_ - 1});
            if (columns && topLeft_.X < maxTL.X)
                MoveTopLeft(topLeft_.X + 1, topLeft_.Y);
            else if (!columns && topLeft_.Y < maxTL.Y)
                MoveTopLeft(topLeft_.X, topLeft_.Y + 1);
        }
        target = columns ? lastFullVisibleCol() : lastFullVisibleRow();
    } else if (cellHit >= 0) {
        target = cellHit;
    }
    if (target < fixed)
        target = fixed;
    movePos_ = target;
    InvalidateGrid();
}

void TMoxCustomGrid::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    const TGridCoord cell = MouseCoord(pos.x(), pos.y());
    switch (gridState_) {
    case TGridState::gsSelecting:
        // One cell past the last fully visible one is allowed, since it may be partly in sight.
        // The test against the anchor avoids repainting while the pointer stays in the same cell.
        if (cell.X >= fixedCols_ && cell.Y >= fixedRows_ && cell.X <= lastFullVisibleCol() + 1 &&
            cell.Y <= lastFullVisibleRow() + 1 && !(cell == anchor_))
            MoveAnchor(cell);
        break;
    case TGridState::gsColMoving: moveAndScroll(pos.x() + horzAxis().offset, cell.X, true); break;
    case TGridState::gsRowMoving: moveAndScroll(pos.y(), cell.Y, false); break;
    case TGridState::gsColSizing:
        // Stored in axis coordinates, with the offset added, so that the release can subtract the
        // start of the cell from it directly.
        sizingPos_ = pos.x() + horzAxis().offset + sizingOfs_;
        InvalidateGrid();
        break;
    case TGridState::gsRowSizing:
        sizingPos_ = pos.y() + sizingOfs_;
        InvalidateGrid();
        break;
    case TGridState::gsNormal: {
        TGridState s;
        int i, p = 0, o = 0;
        calcSizingState(pos.x(), pos.y(), s, i, p, o);
        if (s == TGridState::gsColSizing)
            viewport()->setCursor(Qt::SplitHCursor);
        else if (s == TGridState::gsRowSizing)
            viewport()->setCursor(Qt::SplitVCursor);
        else
            viewport()->unsetCursor();
        break;
    }
    }
    if (OnCellMMove)
        OnCellMMove(e->modifiers(), pos.x(), pos.y(), cell.X, cell.Y);
    if (OnMouseMove)
        OnMouseMove(e->modifiers(), pos.x(), pos.y());
    e->accept();
}

void TMoxCustomGrid::mouseReleaseEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    // The state is copied, since the handlers below run while gridState_ still holds the drag. The
    // guard returns it to normal on every way out, also when one of them throws.
    const TGridState state = gridState_;
    Finally toNormal{[this] {
        gridState_ = TGridState::gsNormal;
        scrollTimer_.stop();
        showSizingLine_ = false;
        showMoveLine_ = false;
    }};
    switch (state) {
    case TGridState::gsSelecting: {
        QMouseEvent move(QEvent::MouseMove, e->position(), e->scenePosition(), e->globalPosition(), Qt::NoButton,
                         e->buttons(), e->modifiers());
        // A last move at the place of release takes in a cell the pointer reached after the last
        // move event. It works because gridState_ is still gsSelecting.
        mouseMoveEvent(&move);
        scrollTimer_.stop();
        UpdateEdit();
        if (OnClick)
            OnClick();
        break;
    }
    case TGridState::gsColSizing:
    case TGridState::gsRowSizing: {
        showSizingLine_ = false;
        InvalidateGrid();
        const bool cols = state == TGridState::gsColSizing;
        const Axis a = cols ? horzAxis() : vertAxis();
        const int start = cellStart(a, sizingIndex_);
        const int size = sizingPos_ - start;
        // A drag to or before the start of the cell leaves the size unchanged. With a start of 72
        // and the line at 110 the new size is 38; a start of -1 means the cell is no longer shown.
        if (start >= 0 && size > 1) {
            if (cols)
                setColWidths(sizingIndex_, size);
            else
                setRowHeights(sizingIndex_, size);
        }
        break;
    }
    case TGridState::gsColMoving:
    case TGridState::gsRowMoving:
        showMoveLine_ = false;
        InvalidateGrid();
        // Stopped before the move, so that no tick works with indexes that are changing.
        scrollTimer_.stop();
        if (movePos_ != moveIndex_) {
            if (state == TGridState::gsColMoving)
                MoveColumn(moveIndex_, movePos_);
            else
                MoveRow(moveIndex_, movePos_);
        }
        UpdateEdit();
        break;
    // A press closed the editor; this brings it back for the current cell if editing mode is on.
    case TGridState::gsNormal: UpdateEdit(); break;
    }
    if (e->button() == Qt::LeftButton && OnCellMUp) {
        const TGridCoord cell = MouseCoord(pos.x(), pos.y());
        OnCellMUp(e->modifiers(), pos.x(), pos.y(), cell.X, cell.Y);
    }
    if (OnMouseUp)
        OnMouseUp(e->button(), e->modifiers(), pos.x(), pos.y());
    e->accept();
}

void TMoxCustomGrid::timerTick()
{
    // The pointer's position is asked for directly, because a tick carries no mouse event.
    const QPoint p = viewport()->mapFromGlobal(QCursor::pos());
    if (gridState_ == TGridState::gsSelecting) {
        const Axis h = horzAxis(), v = vertAxis();
        unsigned dir = 0;
        if (p.x() < h.fixedBoundary)
            dir |= sdLeft;
        else if (p.x() > h.fullVisBoundary)
            dir |= sdRight;
        // Both axes are tested on their own, so a pointer beyond a corner scrolls diagonally.
        if (p.y() < v.fixedBoundary)
            dir |= sdUp;
        else if (p.y() > v.fullVisBoundary)
            dir |= sdDown;
        if (dir)
            TimedScroll(dir);
    } else if (gridState_ == TGridState::gsColMoving || gridState_ == TGridState::gsRowMoving) {
        const TGridCoord cell = MouseCoord(p.x(), p.y());
        if (gridState_ == TGridState::gsColMoving)
            moveAndScroll(p.x() + horzAxis().offset, cell.X, true);
        else
            moveAndScroll(p.y(), cell.Y, false);
    } else {
        // No drag is going on any more, so the timer ends by itself.
        scrollTimer_.stop();
    }
}

// ---------------------------------------------------------------------------
// Moving rows and columns

namespace {

// Gives the new index of an item after another one has moved. Moving 1 to 3 turns 1 into 3, 2 into
// 1 and 3 into 2; moving 3 to 1 turns 3 into 1, 1 into 2 and 2 into 3. Indexes outside that span
// stay.
int reindex(int value, int from, int to)
{
    if (value == from)
        return to;
    if (from < to && value > from && value <= to)
        return value - 1;
    if (from > to && value >= to && value < from)
        return value + 1;
    return value;
}

void moveEntry(std::vector<int> &v, int from, int to)
{
    if (from < 0 || to < 0 || from >= static_cast<int>(v.size()) || to >= static_cast<int>(v.size()))
        return;
    const int item = v[static_cast<size_t>(from)];
    v.erase(v.begin() + from);
    // The entry is already gone when it is inserted, so "to" is its final index, in line with
    // reindex: a, b, c, d with 1 to 3 becomes a, c, d, b.
    v.insert(v.begin() + to, item);
}

} // namespace

void TMoxCustomGrid::MoveColumn(int fromIndex, int toIndex)
{
    if (fromIndex == toIndex)
        return;
    if (fromIndex < 0 || toIndex < 0 || fromIndex >= colCount_ || toIndex >= colCount_)
        indexError();
    if (hasColWidths_)
        moveEntry(colWidths_, fromIndex, toIndex);
    if (hasTabStops_)
        moveEntry(tabStops_, fromIndex, toIndex);
    // The current cell and the anchor stay on their contents and not on their place on the screen.
    current_.X = reindex(current_.X, fromIndex, toIndex);
    anchor_.X = reindex(anchor_.X, fromIndex, toIndex);
    // An open edit goes along with its column, so that its text is later written to the column it
    // came from; -1 means no edit and must stay as it is.
    if (editorCell_.X != -1)
        editorCell_.X = reindex(editorCell_.X, fromIndex, toIndex);
    if (editCol_ >= 0)
        editCol_ = reindex(editCol_, fromIndex, toIndex);
    InvalidateGrid();
    // Called when widths, stops and indexes already show the new order, so an override finds them
    // consistent with the move.
    ColumnMoved(fromIndex, toIndex);
    if (hasColWidths_)
        ColWidthsChanged();
    UpdateEdit();
}

void TMoxCustomGrid::MoveRow(int fromIndex, int toIndex)
{
    if (fromIndex == toIndex)
        return;
    if (fromIndex < 0 || toIndex < 0 || fromIndex >= rowCount_ || toIndex >= rowCount_)
        indexError();
    if (hasRowHeights_)
        moveEntry(rowHeights_, fromIndex, toIndex);
    current_.Y = reindex(current_.Y, fromIndex, toIndex);
    anchor_.Y = reindex(anchor_.Y, fromIndex, toIndex);
    // Treated like the column in MoveColumn: the edited cell keeps its row even when that row has
    // a new index.
    if (editorCell_.Y != -1)
        editorCell_.Y = reindex(editorCell_.Y, fromIndex, toIndex);
    if (editRow_ >= 0)
        editRow_ = reindex(editRow_, fromIndex, toIndex);
    InvalidateGrid();
    RowMoved(fromIndex, toIndex);
    if (hasRowHeights_)
        RowHeightsChanged();
    UpdateEdit();
}

// ---------------------------------------------------------------------------
// Painting

void TMoxCustomGrid::drawFocusFrame(QPainter &p, const QRect &r)
{
    const int w = (focusShape_ == 1 || focusShape_ == 2) ? focusShape_ : 1;
    if (focusShape_ == 0) {
        QPen pen(focusColor_, 1, Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // drawRect with a pen of 1 paints one pixel past the rectangle's right and bottom edges,
        // so it is made smaller by one to stay inside the cell.
        p.drawRect(r.adjusted(0, 0, -1, -1));
        return;
    }
    // A solid frame w pixels wide inside the cell rectangle.
    p.fillRect(QRect(r.left(), r.top(), r.width(), w), focusColor_);
    // bottom() is the last row inside the rectangle: for rows 0 to 19 and w 2 the strip starts at
    // 18 and covers 18 and 19.
    p.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), focusColor_);
    p.fillRect(QRect(r.left(), r.top(), w, r.height()), focusColor_);
    p.fillRect(QRect(r.right() - w + 1, r.top(), w, r.height()), focusColor_);
}

// Paints one of the four parts of the grid. The two flags choose for each axis between the fixed
// cells, laid out from 0, and the scrolling cells, laid out from the fixed boundary.
void TMoxCustomGrid::paintArea(QPainter &p, const Axis &h, const Axis &v, bool fixedColsArea, bool fixedRowsArea)
{
    const int c0 = fixedColsArea ? 0 : h.firstGridCell;
    const int c1 = fixedColsArea ? fixedCols_ : colCount_;
    const int r0 = fixedRowsArea ? 0 : v.firstGridCell;
    const int r1 = fixedRowsArea ? fixedRows_ : rowCount_;
    const bool scrollingArea = !fixedColsArea && !fixedRowsArea;
    const int areaLeft = fixedColsArea ? 0 : h.fixedBoundary;
    const int areaRight = fixedColsArea ? h.fixedBoundary : h.gridBoundary;
    const int areaTop = fixedRowsArea ? 0 : v.fixedBoundary;
    const int areaBottom = fixedRowsArea ? v.fixedBoundary : v.gridBoundary;
    // Without fixed rows or columns their parts are empty.
    if (areaRight <= areaLeft || areaBottom <= areaTop)
        return;
    const QColor background = scrollingArea ? color_ : fixedColor_;

    // Grid lines: one strip after each cell.
    QColor horzLine, vertLine;
    if (scrollingArea) {
        const QColor boundary = color_ == QColor(0xC0, 0xC0, 0xC0) ? QColor(0x80, 0x80, 0x80) : boundaryColor_;
        horzLine = (options_ & goHorzLine) ? boundary : color_;
        vertLine = (options_ & goVertLine) ? boundary : color_;
    } else {
        // One line width serves the fixed and the scrolling part of an axis. A part whose own line
        // option is off paints the strip in its background, so that no unpainted gap remains.
        horzLine = (options_ & goFixedHorzLine) ? QColor(Qt::black) : fixedColor_;
        vertLine = (options_ & goFixedVertLine) ? QColor(Qt::black) : fixedColor_;
    }
    const int ox = h.offset;
    if (h.lineWidth > 0) {
        int x = areaLeft;
        for (int c = c0; c < c1 && x < areaRight; ++c) {
            x += h.extent(c);
            p.fillRect(QRect(x - ox, areaTop, h.lineWidth, areaBottom - areaTop), vertLine);
            x += h.lineWidth;
        }
    }
    if (v.lineWidth > 0) {
        int y = areaTop;
        for (int r = r0; r < r1 && y < areaBottom; ++r) {
            y += v.extent(r);
            p.fillRect(QRect(areaLeft - ox, y, areaRight - areaLeft, v.lineWidth), horzLine);
            y += v.lineWidth;
        }
    }

    // Cells.
    const TGridRect sel = Selection();
    const bool active = IsActiveControl();
    const QRect clip = p.clipBoundingRect().toAlignedRect();
    int y = areaTop;
    for (int r = r0; r < r1 && y < areaBottom; ++r) {
        const int rh = v.extent(r);
        int x = areaLeft;
        for (int c = c0; c < c1 && x < areaRight; ++c) {
            const int cw = h.extent(c);
            // The cell is cut at the edge of its part. DrawCell gets the cut rectangle, while x
            // goes on by the full width.
            QRect cell(QPoint(x - ox, y), QPoint(std::min(x + cw, areaRight) - ox - 1, std::min(y + rh, areaBottom) - 1));
            x += cw + h.lineWidth;
            // Cells outside the region to be painted are skipped; x has already moved on, so the
            // cells after them keep their places.
            if (cell.isEmpty() || (!clip.isEmpty() && !clip.intersects(cell)))
                continue;
            TGridDrawState state;
            if (!scrollingArea)
                state |= gdFixed;
            const bool isCurrent = c == current_.X && r == current_.Y;
            if (active && isCurrent)
                state |= gdFocused;
            if (sel.contains(c, r))
                state |= gdSelected;
            // The open editor covers the current cell.
            if ((state & gdFocused) && (options_ & goEditing) && editorMode_ && editor_ && editor_->isVisible() &&
                editorCell_ == current_)
                continue;
            p.save();
            // Replaces the clip for this cell, so that DrawCell cannot paint over its neighbours;
            // restore brings the former clip back.
            p.setClipRect(cell);
            if (defaultDrawing_) {
                p.setFont(font());
                // The focused cell is not highlighted although it belongs to the selection, unless
                // goDrawFocusSelected or goRowSelect asks for it.
                if ((state & gdSelected) &&
                    (!(state & gdFocused) || (options_ & (goDrawFocusSelected | goRowSelect)))) {
                    p.fillRect(cell, palette().color(QPalette::Highlight));
                    p.setPen(palette().color(QPalette::HighlightedText));
                } else {
                    p.fillRect(cell, background);
                    p.setPen(palette().color(QPalette::Text));
                }
            }
            // Called with default drawing off too; DrawCell then has to fill the background and
            // choose font and pen itself.
            DrawCell(p, c, r, cell, state);
            if (defaultDrawing_ && (state & gdFixed)) {
                const QColor light = palette().color(QPalette::Light);
                const QColor dark = palette().color(QPalette::Dark);
                if (fixedUp_ > 1) {
                    p.fillRect(QRect(cell.left(), cell.bottom(), cell.width(), 1), dark);
                    p.fillRect(QRect(cell.right(), cell.top(), 1, cell.height()), dark);
                }
                // The edges come after DrawCell, so that its contents do not cover them.
                p.fillRect(QRect(cell.left(), cell.top(), cell.width(), 1), light);
                p.fillRect(QRect(cell.left(), cell.top(), 1, cell.height()), light);
            }
            if (defaultDrawing_ && (state & gdFocused) &&
                !((options_ & goEditing) && (options_ & goAlwaysShowEditor)) && !(options_ & goRowSelect))
                drawFocusFrame(p, cell);
            p.restore();
        }
        y += rh + v.lineWidth;
    }
}

void TMoxCustomGrid::paintEvent(QPaintEvent *e)
{
    QPainter p(viewport());
    p.setClipRegion(e->region());
    const Axis h = horzAxis(), v = vertAxis();
    // Fixed by fixed, scrolling columns in fixed rows, fixed columns in
    // scrolling rows, then the scrolling area.
    paintArea(p, h, v, true, true);
    // The parts do not overlap, because the fixed boundary ends one and starts the other.
    paintArea(p, h, v, false, true);
    paintArea(p, h, v, true, false);
    paintArea(p, h, v, false, false);
    p.setClipRegion(e->region());

    if ((options_ & goRowSelect) && defaultDrawing_ && IsActiveControl()) {
        // Only the shown part of the selection: its corner cells within the view.
        const TGridRect sel = Selection();
        // The selection can reach far beyond the view, where CellRect is empty. Limiting its
        // corners to the shown cells, with one more for a cell that is partly visible, lets the
        // frame span what is in sight.
        const int c0 = std::max(sel.Left, topLeft_.X), c1 = std::min(sel.Right, h.lastFullVisibleCell + 1);
        const int r0 = std::max(sel.Top, topLeft_.Y), r1 = std::min(sel.Bottom, v.lastFullVisibleCell + 1);
        QRect r;
        // The corner cells are enough, since uniting their rectangles covers the cells between
        // them.
        for (int c : {c0, c1})
            for (int row : {r0, r1}) {
                const QRect cr = CellRect(c, row);
                if (!cr.isEmpty())
                    r = r.united(cr);
            }
        if (!r.isEmpty()) {
            QPen pen(palette().color(QPalette::Text), 1, Qt::DotLine);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
    }

    // The area right of and below the grid.
    const int w = viewport()->width(), ht = viewport()->height();
    // gridBoundary is in axis coordinates; without the offset subtracted, the fill would start too
    // far right in a column scrolled by pixels.
    const int right = h.gridBoundary - h.offset;
    if (right < w)
        p.fillRect(QRect(right, 0, w - right, ht), color_);
    // Ends at the right edge of the cells, because the strip beyond them has been filled over the
    // whole height.
    if (v.gridBoundary < ht)
        p.fillRect(QRect(0, v.gridBoundary, std::min(right, w), ht - v.gridBoundary), color_);

    // Sizing and move lines.
    if (showSizingLine_) {
        QPen pen(Qt::black, 1, Qt::DotLine);
        p.setPen(pen);
        if (gridState_ == TGridState::gsColSizing)
            p.drawLine(sizingPos_ - h.offset, 0, sizingPos_ - h.offset, ht);
        else if (gridState_ == TGridState::gsRowSizing)
            p.drawLine(0, sizingPos_, w, sizingPos_);
    }
    if (showMoveLine_) {
        QPen pen(Qt::black, 5, Qt::DotLine, Qt::FlatCap);
        p.setPen(pen);
        if (gridState_ == TGridState::gsColMoving) {
            const QRect r = CellRect(movePos_, 0);
            // The mark lies where the column will land: moving forward it ends up behind the
            // column at movePos_, moving backward in front of it.
            const int x = movePos_ > moveIndex_ ? r.right() + 1 : r.left();
            if (!r.isEmpty())
                p.drawLine(x, 0, x, ht);
        } else if (gridState_ == TGridState::gsRowMoving) {
            const QRect r = CellRect(0, movePos_);
            // Rows are marked in the same way, below the target when moving down and above it when
            // moving up.
            const int y = movePos_ > moveIndex_ ? r.bottom() + 1 : r.top();
            if (!r.isEmpty())
                p.drawLine(0, y, w, y);
        }
    }
}
