// TMoxGrid: the cell store, column settings, typed cells and their drawing.

#include "components/grid/moxgrid.h"

#include "platform/codec.h"

#include <QPainter>

#include <stdexcept>

namespace {

// The store and the celltext rules work on CP949 bytes while Qt works on QString; these two carry
// a text across.
std::string bytesOf(const QString &s) { return codec::toCp949(s).toStdString(); }
QString textOf(const std::string &b) { return codec::fromCp949(b.data(), static_cast<qsizetype>(b.size())); }

// Character position of text to a byte offset of its CP949 form, and back.
int toBytePos(const QString &text, int pos) { return static_cast<int>(codec::byteOffsetOf(text, pos)); }
// Decodes the bytes before the caret and counts the resulting QString units. For the bytes 41 B0
// A1, byte position 3 is character position 2. Positions outside the text are clamped to its ends.
int toCharPos(const std::string &bytes, int bytePos)
{
    const std::string head = bytes.substr(0, static_cast<size_t>(std::clamp<int>(bytePos, 0, static_cast<int>(bytes.size()))));
    return static_cast<int>(textOf(head).size());
}

} // namespace

// ---------------------------------------------------------------------------
// TMoxColumnItem

TMoxColumnItem::TMoxColumnItem(TMoxColumns *collection) : collection_(collection)
{
    // The defaults are copied from the grid at this moment, so Grid() must already return a grid
    // whose base part is built.
    TMoxGrid *g = collection_->Grid();
    titleColor_ = g->FixedColor();
    titleFont_ = g->font();
    titleFontColor_ = g->palette().color(QPalette::Text);
    cellColor_ = g->Color();
    cellFont_ = g->font();
    cellFontColor_ = titleFontColor_;
}

// Looked up on each call and not stored, so it stays right after a move or a delete. It is -1 for
// an item that is not in the collection.
int TMoxColumnItem::Index() const { return collection_->IndexOf(this); }

// The title setters do nothing while the grid has no fixed row, so titles have to be set after
// FixedRows.
bool TMoxColumnItem::titlesActive() const { return collection_->Grid()->FixedRows() > 0; }

void TMoxColumnItem::repaint() const { collection_->Grid()->InvalidateGrid(); }

// The caption is kept twice, in the item and as the text of row 0. DrawCell paints the cell text,
// so changing titleCaption_ alone would not show.
void TMoxColumnItem::setTitleCaption(const QString &value)
{
    if (!titlesActive())
        return;
    titleCaption_ = value;
    collection_->Grid()->setCellBytes(Index(), 0, bytesOf(value));
    repaint();
}

void TMoxColumnItem::setTitleAlignment(TAlignment value)
{
    if (!titlesActive())
        return;
    titleAlignment_ = value;
    repaint();
}

void TMoxColumnItem::setTitleColor(const QColor &value)
{
    if (!titlesActive())
        return;
    titleColor_ = value;
    repaint();
}

void TMoxColumnItem::setTitleFont(const QFont &value)
{
    if (!titlesActive())
        return;
    titleFont_ = value;
    repaint();
}

void TMoxColumnItem::setTitleFontColor(const QColor &value)
{
    if (!titlesActive())
        return;
    titleFontColor_ = value;
    repaint();
}

void TMoxColumnItem::setCellAlignment(TAlignment value)
{
    cellAlignment_ = value;
    repaint();
}

void TMoxColumnItem::setCellColor(const QColor &value)
{
    if (value == cellColor_)
        return;
    cellColor_ = value;
    // Clearing the flag makes the colour last; while it is set, DrawCell replaces the cell colour
    // with the grid's own. A value equal to the current colour returns earlier and leaves the flag
    // alone.
    fixedCellColorIs_ = false;
    repaint();
}

// Unlike setCellColor this keeps fixedCellColorIs_, so the next DrawCell overrides the colour
// again if the flag is set.
void TMoxColumnItem::setCellColorChange(const QColor &value)
{
    if (value == cellColor_)
        return;
    cellColor_ = value;
    repaint();
}

void TMoxColumnItem::setCellFont(const QFont &value)
{
    cellFont_ = value;
    repaint();
}

void TMoxColumnItem::setCellFontColor(const QColor &value)
{
    cellFontColor_ = value;
    repaint();
}

int TMoxColumnItem::ColumnWidth() const { return collection_->Grid()->ColWidths(Index()); }

void TMoxColumnItem::setColumnWidth(int value) { collection_->Grid()->setColWidths(Index(), value); }

// Trimmed so that a picture of nothing but blanks is empty and counts as no picture in HasPicture.
// Texts already stored are not reformatted.
void TMoxColumnItem::setCellFormatPic(const QString &value) { cellFormatPic_ = value.trimmed(); }

void TMoxColumnItem::Assign(const TMoxColumnItem &o)
{
    // Fields are copied directly and not through the setters: the title settings arrive even
    // without a fixed row, and one repaint at the end covers them all. The column width belongs to
    // the grid and is not copied.
    titleCaption_ = o.titleCaption_;
    titleAlignment_ = o.titleAlignment_;
    titleColor_ = o.titleColor_;
    titleFont_ = o.titleFont_;
    titleFontColor_ = o.titleFontColor_;
    cellAlignment_ = o.cellAlignment_;
    cellColor_ = o.cellColor_;
    cellFont_ = o.cellFont_;
    cellFontColor_ = o.cellFontColor_;
    cellEditType_ = o.cellEditType_;
    cellEditLimit_ = o.cellEditLimit_;
    cellEditDecimal_ = o.cellEditDecimal_;
    fixedCellColorIs_ = o.fixedCellColorIs_;
    cellZeroShow_ = o.cellZeroShow_;
    cellTrueText_ = o.cellTrueText_;
    cellFalseText_ = o.cellFalseText_;
    cellCentury_ = o.cellCentury_;
    cellAllow_ = o.cellAllow_;
    cellFormatOrd_ = o.cellFormatOrd_;
    cellFormatPic_ = o.cellFormatPic_;
    cellFormatStr_ = o.cellFormatStr_;
    cellInputMode_ = o.cellInputMode_;
    // Row 0 has to follow the new caption, since that cell is what gets painted.
    if (titlesActive())
        collection_->Grid()->setCellBytes(Index(), 0, bytesOf(titleCaption_));
    repaint();
}

// ---------------------------------------------------------------------------
// TMoxColumns

TMoxColumnItem &TMoxColumns::Items(int index)
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return *items_[static_cast<size_t>(index)];
}

const TMoxColumnItem &TMoxColumns::Items(int index) const
{
    // Shares the bounds check of the other overload, which changes nothing itself, so casting
    // const away does no harm.
    return const_cast<TMoxColumns *>(this)->Items(index);
}

TMoxColumnItem *TMoxColumns::Add()
{
    // The collection owns the item. Items are held by pointer, so the address returned stays valid
    // when the vector grows, until the item is deleted.
    items_.push_back(std::make_unique<TMoxColumnItem>(this));
    return items_.back().get();
}

void TMoxColumns::Delete(int index)
{
    // Called only for its bounds check, which throws before erase could be given a bad position.
    Items(index);
    items_.erase(items_.begin() + index);
}

void TMoxColumns::Clear() { items_.clear(); }

void TMoxColumns::Move(int fromIndex, int toIndex)
{
    if (fromIndex == toIndex || fromIndex < 0 || toIndex < 0 || fromIndex >= Count() || toIndex >= Count())
        return;
    auto item = std::move(items_[static_cast<size_t>(fromIndex)]);
    // After the erase, toIndex is the final position in either direction. Moving 0 to 2 in A B C D
    // leaves B C D, and inserting at 2 gives B C A D.
    items_.erase(items_.begin() + fromIndex);
    items_.insert(items_.begin() + toIndex, std::move(item));
}

int TMoxColumns::IndexOf(const TMoxColumnItem *item) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item)
            return static_cast<int>(i);
    return -1;
}

void TMoxColumns::Assign(const TMoxColumns &other)
{
    if (&other == this)
        return;
    // Copies settings for the columns both sides have and adds or removes none, because the number
    // of items has to match the grid's ColCount.
    const int n = std::min(Count(), other.Count());
    for (int i = 0; i < n; ++i)
        items_[static_cast<size_t>(i)]->Assign(other.Items(i));
}

// ---------------------------------------------------------------------------
// TMoxGridStrings

std::string TMoxGridStrings::Get(int index) const
{
    // An index_ of 0 ties the view to no line. Such a view reads as empty and ignores writes.
    if (index_ == 0)
        return std::string();
    return grid_->CellBytes(colOf(index), rowOf(index));
}

void TMoxGridStrings::Put(int index, const std::string &s)
{
    if (index_ == 0)
        return;
    // Goes through setCellBytes, so the cell is repainted but OnCellChanged is not raised.
    grid_->setCellBytes(colOf(index), rowOf(index), s);
}

void *TMoxGridStrings::GetObject(int index) const
{
    if (index_ == 0)
        return nullptr;
    return grid_->CellObject(colOf(index), rowOf(index));
}

void TMoxGridStrings::PutObject(int index, void *object)
{
    if (index_ == 0)
        return;
    grid_->setCellObject(colOf(index), rowOf(index), object);
}

int TMoxGridStrings::GetCount() const
{
    // A row view has one entry for each column and a column view one for each row, whether or not
    // the cells hold text.
    if (isRow())
        return grid_->ColCount();
    if (isCol())
        return grid_->RowCount();
    return 0;
}

int TMoxGridStrings::Add(const std::string &s)
{
    // Fills the first empty cell of the line and does not lengthen it, so the result can lie
    // between filled cells and is -1 when the line is full. Fixed cells are searched too.
    const int n = GetCount();
    for (int i = 0; i < n; ++i)
        if (Get(i).empty()) {
            Put(i, s);
            return i;
        }
    return -1;
}

void TMoxGridStrings::Clear()
{
    if (isRow()) {
        auto *list = static_cast<TStringSparseList *>(grid_->data_.Get(line()));
        if (!list)
            return;
        // The indexes are collected first because Put with an empty text removes entries from the
        // very list that ForAll is walking.
        std::vector<int32_t> stored;
        list->ForAll([&](int32_t i, const std::string &) {
            stored.push_back(i);
            return 0;
        });
        for (int32_t i : stored)
            Put(i, std::string());
    } else if (isCol()) {
        // A column has no list of its own, so every row is visited, including rows that hold
        // nothing in this column.
        for (int r = GetCount() - 1; r >= 0; --r)
            Put(r, std::string());
    }
}

void TMoxGridStrings::Assign(const TMoxGridStrings &source)
{
    BeginUpdate();
    // Closes the update when the scope ends, also if a Put throws; otherwise the grid would stay
    // in its batch and stop repainting cells.
    struct End {
        TMoxGridStrings *s;
        ~End() { s->EndUpdate(); }
    } end{this};
    const int n = std::min(source.GetCount(), GetCount());
    for (int i = 0; i < n; ++i) {
        // Text and object are both read before the Put, since source and target can share a cell,
        // as a row view and a column view do where they cross.
        const std::string text = source.Get(i);
        void *object = source.GetObject(i);
        Put(i, text);
        // An object can only be put on an entry that has text, so for an empty text it is left
        // out.
        if (!text.empty())
            PutObject(i, object);
    }
}

void TMoxGridStrings::BeginUpdate()
{
    // Calls nest within a view, and only the outermost one opens a batch. The grid counts batches
    // itself, so several views can be updating at once.
    if (updateCount_++ == 0)
        grid_->beginBatch();
}

void TMoxGridStrings::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored, so it cannot close a batch opened by
    // another view.
    if (updateCount_ > 0 && --updateCount_ == 0)
        grid_->endBatch();
}

// ---------------------------------------------------------------------------
// TMoxGrid

TMoxGrid::TMoxGrid(QWidget *parent)
    : TMoxCustomGrid(parent),
      data_(RowCount() > 256 ? TSPAQuantum::SPALarge : TSPAQuantum::SPASmall),
      rowViews_(RowCount() > 256 ? TSPAQuantum::SPALarge : TSPAQuantum::SPASmall),
      colViews_(ColCount() > 512 ? TSPAQuantum::SPALarge : TSPAQuantum::SPASmall),
      columns_(std::make_unique<TMoxColumns>(this))
{
    // DrawCell and the typed accessors expect one item per column. They are created here for the
    // starting count, and SizeChanged keeps the two numbers equal from then on.
    for (int i = 0; i < ColCount(); ++i)
        columns_->Add();
    setDefaultRowHeight(20);
    scratchFont_ = font();
}

TMoxGrid::~TMoxGrid()
{
    // The editor is taken down before the cell lists are deleted, while cells and columns still
    // exist.
    destroyEditor();
    // The sparse lists hold untyped pointers, so these casts must name the same types that
    // ensureDataRow and ensureView put in.
    data_.ForAll([](int32_t, void *p) {
        delete static_cast<TStringSparseList *>(p);
        return 0;
    });
    rowViews_.ForAll([](int32_t, void *p) {
        delete static_cast<TMoxGridStrings *>(p);
        return 0;
    });
    colViews_.ForAll([](int32_t, void *p) {
        delete static_cast<TMoxGridStrings *>(p);
        return 0;
    });
}

// --- cell store -------------------------------------------------------------

TStringSparseList *TMoxGrid::ensureDataRow(int row)
{
    // A row gets its list on the first write and keeps it, even when all its texts are cleared,
    // until the grid is destroyed.
    auto *list = static_cast<TStringSparseList *>(data_.Get(row));
    if (!list) {
        list = new TStringSparseList(ColCount() > 512 ? TSPAQuantum::SPALarge : TSPAQuantum::SPASmall);
        data_.Put(row, list);
    }
    return list;
}

TMoxGridStrings *TMoxGrid::ensureView(int index, bool row)
{
    TSparseList &views = row ? rowViews_ : colViews_;
    auto *view = static_cast<TMoxGridStrings *>(views.Get(index));
    if (!view) {
        // The sign tells the direction and the offset of one keeps 0 free for a view without a
        // line: row 0 is 1 and row 4 is 5, column 0 is -1 and column 4 is -5.
        view = new TMoxGridStrings(this, row ? index + 1 : -index - 1);
        views.Put(index, view);
    }
    return view;
}

// The grid owns the view and returns the same pointer on each call. A view stands for a line
// number and not for its content, so after a row or column is moved it shows whatever is there
// now.
TMoxGridStrings *TMoxGrid::Rows(int row) { return ensureView(row, true); }
TMoxGridStrings *TMoxGrid::Cols(int col) { return ensureView(col, false); }

std::string TMoxGrid::CellBytes(int col, int row) const
{
    // Reading creates nothing; a row that was never written has no list and reads as empty text.
    auto *list = static_cast<TStringSparseList *>(data_.Get(row));
    return list ? list->Get(col) : std::string();
}

void *TMoxGrid::CellObject(int col, int row) const
{
    auto *list = static_cast<TStringSparseList *>(data_.Get(row));
    return list ? list->GetObject(col) : nullptr;
}

// The common path for cell texts. It checks neither the fixed rows nor the column type and raises
// no event; callers such as setCells and setCellStr do that around it.
void TMoxGrid::setCellBytes(int col, int row, const std::string &bytes)
{
    ensureDataRow(row)->Put(col, bytes);
    ensureView(col, false);
    ensureView(row, true);
    cellChanged(col, row);
}

void TMoxGrid::setCellObject(int col, int row, void *object)
{
    ensureDataRow(row)->PutObject(col, object);
    ensureView(col, false);
    ensureView(row, true);
    cellChanged(col, row);
}

void TMoxGrid::cellChanged(int col, int row)
{
    // During a batch only the need to repaint is noted, and endBatch then redraws the grid once.
    if (batchCount_ > 0)
        needsRepaint_ = true;
    else
        InvalidateCell(col, row);
    // editUpdate_ is above zero while SetEditText stores what the editor itself supplied.
    // Invalidating the editor then would interfere with the edit in progress.
    if (col == Col() && row == Row() && editUpdate_ == 0)
        InvalidateEditor();
}

void TMoxGrid::beginBatch() { ++batchCount_; }

void TMoxGrid::endBatch()
{
    // Only the call that closes the last open batch repaints, and only if a cell changed
    // meanwhile. A surplus call has no effect.
    if (batchCount_ > 0 && --batchCount_ == 0 && needsRepaint_) {
        needsRepaint_ = false;
        InvalidateGrid();
    }
}

// --- typed accessors --------------------------------------------------------

const TMoxColumnItem *TMoxGrid::column(int col) const
{
    // Null stands for a column without settings, and callers answer it with a neutral result
    // instead of throwing.
    if (col < 0 || col >= columns_->Count())
        return nullptr;
    return &columns_->Items(col);
}

QString TMoxGrid::Cells(int col, int row) const { return textOf(CellBytes(col, row)); }

void TMoxGrid::setCells(int col, int row, const QString &value)
{
    const std::string bytes = bytesOf(value);
    const std::string before = CellBytes(col, row);
    // Data rows are filled through CellStr and CellFloat (or the editor);
    // here they only take '' to clear a cell, and any other text is ignored.
    if (row >= FixedRows() && !bytes.empty())
        return;
    setCellBytes(col, row, bytes);
    // Reads the cell back for the comparison, so writing the text it already holds raises no
    // event.
    if (CellBytes(col, row) != before && OnCellChanged)
        OnCellChanged(col, row);
}

QString TMoxGrid::CellStr(int col, int row) const
{
    const TMoxColumnItem *c = column(col);
    if (!c || c->CellEditType() != TEditType::etString)
        return QString();
    // The cell stores the text with its literals: "123-4567" under "###-####" is returned as
    // "1234567". Slots left blank come back as spaces.
    std::string s = CellBytes(col, row);
    if (HasPicture(col) && !s.empty())
        s = celltext::stripPicture(pictureBytes(col), s);
    return textOf(s);
}

void TMoxGrid::setCellStr(int col, int row, const QString &value)
{
    const TMoxColumnItem *c = column(col);
    if (!c || c->CellEditType() != TEditType::etString || row < FixedRows())
        return;
    // The order matters: trimming and the limit apply to the bare value and the picture comes
    // last, so literals do not use up the limit. Limit 7 with "###-####" turns "12345678" into
    // "1234567" and then "123-4567".
    std::string s = celltext::trimBlanks(bytesOf(value));
    if (c->CellEditLimit() > 0 && static_cast<int>(s.size()) > c->CellEditLimit())
        s = codec::truncateBytes(QByteArray::fromStdString(s), c->CellEditLimit()).toStdString();
    if (HasPicture(col))
        s = celltext::applyPicture(pictureBytes(col), s);
    const std::string before = CellBytes(col, row);
    setCellBytes(col, row, s);
    if (s != before && OnCellChanged)
        OnCellChanged(col, row);
}

double TMoxGrid::CellFloat(int col, int row) const
{
    const TMoxColumnItem *c = column(col);
    if (!c || c->CellEditType() != TEditType::etExtended)
        return 0;
    // The value is parsed from the displayed text, so it has no more decimals than the cell shows:
    // 2.345 stored with 2 decimals reads back as 2.34.
    return celltext::valueOfText(CellBytes(col, row));
}

void TMoxGrid::setCellFloat(int col, int row, double value)
{
    const TMoxColumnItem *c = column(col);
    if (!c || c->CellEditType() != TEditType::etExtended || row < FixedRows())
        return;
    // The formatted text is all that is stored. A zero in a column without CellZeroShow leaves the
    // cell empty, and CellFloat reads that as 0 again.
    const std::string s =
        celltext::numberTextFromValue(value, c->CellEditLimit(), c->CellEditDecimal(), c->CellZeroShow());
    const std::string before = CellBytes(col, row);
    setCellBytes(col, row, s);
    if (s != before && OnCellChanged)
        OnCellChanged(col, row);
}

void TMoxGrid::ClearRows(int fromRow, int fromCol, int newRowCount)
{
    // Only rows up to RowCount are emptied: rows that an earlier lower
    // RowCount left in the store keep their texts, as they do whenever the
    // count drops and grows again.
    for (int r = std::max(fromRow, 0); r < RowCount(); ++r) {
        // Rows that will be cut off are emptied whole, the others only from fromCol on. With 10
        // rows, ClearRows(1, 2, 5) clears columns 2 and up in rows 1 to 4 and every column in rows
        // 5 to 9.
        const int from = r >= newRowCount ? 0 : std::max(fromCol, 0);
        for (int c = from; c < ColCount(); ++c)
            if (!CellBytes(c, r).empty())
                setCells(c, r, QString());
    }
    // The count changes last because the loop runs over the old RowCount. Lowering it first would
    // leave texts in the dropped rows, and they would reappear when the grid grows.
    setRowCount(newRowCount);
}

void TMoxGrid::setColumns(const TMoxColumns &columns) { columns_->Assign(columns); }

// --- focus colours ----------------------------------------------------------

QColor TMoxGrid::focusBackground(TFocusBackColor v)
{
    switch (v) {
    case TFocusBackColor::fbBlack: return QColor(0, 0, 0);
    case TFocusBackColor::fbMaroon: return QColor(128, 0, 0);
    case TFocusBackColor::fbGreen: return QColor(0, 128, 0);
    case TFocusBackColor::fbOlive: return QColor(128, 128, 0);
    case TFocusBackColor::fbNavy: return QColor(0, 0, 128);
    case TFocusBackColor::fbPurple: return QColor(128, 0, 128);
    case TFocusBackColor::fbTeal: return QColor(0, 128, 128);
    case TFocusBackColor::fbGray: return QColor(128, 128, 128);
    case TFocusBackColor::fbSilver: return QColor(192, 192, 192);
    case TFocusBackColor::fbRed: return QColor(255, 0, 0);
    case TFocusBackColor::fbLime: return QColor(0, 255, 0);
    case TFocusBackColor::fbYellow: return QColor(255, 255, 0);
    case TFocusBackColor::fbBlue: return QColor(0, 0, 255);
    case TFocusBackColor::fbFuchsia: return QColor(255, 0, 255);
    case TFocusBackColor::fbAqua: return QColor(0, 255, 255);
    case TFocusBackColor::fbWhite: return QColor(255, 255, 255);
    }
    // Reached only by a value that no case names; with the black that focusText returns for it,
    // the text stays readable.
    return QColor(255, 255, 255);
}

QColor TMoxGrid::focusText(TFocusBackColor v)
{
    // Each text colour is picked to stand out from the background focusBackground gives for the
    // same value, so the two tables have to be changed together.
    const QColor white(255, 255, 255), yellow(255, 255, 0), aqua(0, 255, 255), blue(0, 0, 255);
    switch (v) {
    case TFocusBackColor::fbBlack: return white;
    case TFocusBackColor::fbMaroon: return yellow;
    case TFocusBackColor::fbGreen: return yellow;
    case TFocusBackColor::fbOlive: return aqua;
    case TFocusBackColor::fbNavy: return white;
    case TFocusBackColor::fbPurple: return white;
    case TFocusBackColor::fbTeal: return yellow;
    case TFocusBackColor::fbGray: return white;
    case TFocusBackColor::fbSilver: return blue;
    case TFocusBackColor::fbRed: return white;
    case TFocusBackColor::fbLime: return white;
    case TFocusBackColor::fbYellow: return blue;
    case TFocusBackColor::fbBlue: return yellow;
    case TFocusBackColor::fbFuchsia: return white;
    case TFocusBackColor::fbAqua: return white;
    case TFocusBackColor::fbWhite: return QColor(0, 0, 0);
    }
    return QColor(0, 0, 0);
}

void TMoxGrid::setFocusBackColor(TFocusBackColor value)
{
    if (value == focusBackColor_)
        return;
    focusBackColor_ = value;
    InvalidateGrid();
}

// --- drawing ----------------------------------------------------------------

void TMoxGrid::DrawCell(QPainter &p, int col, int row, const QRect &rect, TGridDrawState state)
{
    // A column without settings is not drawn at all, and OnDrawCell is not called for it either.
    if (col < 0 || col >= columns_->Count())
        return;
    TMoxColumnItem &item = columns_->Items(col);
    QColor brush;
    QColor textColor;
    TAlignment alignment;
    TCellButtonType button = TCellButtonType::cbNone;
    // Only fixed rows use the title settings. A fixed column below them is drawn as an ordinary
    // cell and differs just by the colour chosen in the next branch.
    if (row < FixedRows()) {
        brush = item.TitleColor();
        p.setFont(item.TitleFont());
        textColor = item.TitleFontColor();
        alignment = item.TitleAlignment();
    } else {
        // The field is set directly because setCellColor would clear the flag and request another
        // repaint. Choosing again on each draw lets the colour follow FixedCols and the grid
        // colours.
        if (item.FixedCellColorIs())
            item.cellColor_ = col < FixedCols() ? FixedColor() : Color(); // no repaint from within painting
        QColor colour = item.CellColor();
        // Works on copies, so OnDesignCell can alter font and colour for this one cell without
        // changing the column.
        scratchFont_ = item.CellFont();
        if (OnDesignCell)
            OnDesignCell(false, col, row, scratchFont_, colour, button);
        p.setFont(scratchFont_);
        // The focus colours win over any colour the handler set, while its font and button style
        // still apply.
        if (col == Col() && row == Row()) {
            brush = focusBackground(focusBackColor_);
            textColor = focusText(focusBackColor_);
        } else {
            brush = colour;
            textColor = item.CellFontColor();
        }
        alignment = item.CellAlignment();
    }
    p.fillRect(rect, brush);
    const QFontMetrics fm(p.font());
    const int h = fm.height();
    // Centres the line of text. QRect::bottom() is the last row inside, hence the + 1: for top 0,
    // bottom 19 and a text height of 14 this gives 3.
    const int top = (rect.top() + rect.bottom() + 1 - h) / 2;
    const QRect textRect(rect.left() + 2, top, rect.width() - 4, h);
    Qt::Alignment flags = Qt::AlignTop;
    switch (alignment) {
    case TAlignment::taLeftJustify: flags |= Qt::AlignLeft; break;
    case TAlignment::taRightJustify: flags |= Qt::AlignRight; break;
    case TAlignment::taCenter: flags |= Qt::AlignHCenter; break;
    }
    p.setPen(textColor);
    p.drawText(textRect, static_cast<int>(flags) | Qt::TextSingleLine | Qt::TextExpandTabs, Cells(col, row));

    if (button == TCellButtonType::cbRaised || button == TCellButtonType::cbSunken) {
        const QColor white(255, 255, 255), grey(128, 128, 128);
        // A raised button is light at the left and top and dark at the right and bottom; a sunken
        // one is the reverse.
        const QColor first = button == TCellButtonType::cbRaised ? white : grey;
        const QColor second = button == TCellButtonType::cbRaised ? grey : white;
        // r and b lie one past the last pixel, so r - l and b - t are the full width and height.
        const int l = rect.left(), t = rect.top(), r = rect.right() + 1, b = rect.bottom() + 1;
        p.fillRect(QRect(l, t, 1, b - t), first);
        p.fillRect(QRect(l, t, r - l, 1), first);
        if (FixedUp() == 2) {
            // Drawn after the first pair, so the corner pixels that both pairs share take the
            // second colour.
            p.fillRect(QRect(l, b - 1, r - l, 1), second);
            p.fillRect(QRect(r - 1, t, 1, b - t), second);
        }
    }
    // Called last, so that a handler paints over the finished cell.
    if (OnDrawCell)
        OnDrawCell(col, row, rect, state);
}

// --- engine hooks -----------------------------------------------------------

bool TMoxGrid::CanEditShow()
{
    // The checks run from the base class to the column and then to the handler. Each is asked only
    // while the answer is still yes, so OnEditAllowCell can refuse an edit but cannot permit one
    // already refused.
    bool result = TMoxCustomGrid::CanEditShow();
    const TMoxColumnItem *c = column(Col());
    if (result)
        result = c && c->CellAllow();
    if (result && OnEditAllowCell)
        OnEditAllowCell(Col(), Row(), result);
    // c cannot be null here, since result is true only when the column exists. The first argument
    // of OnDesignCell is true for the editor and false when drawing.
    if (result && InplaceEditor()) {
        QColor colour = c->CellColor();
        QFont f = c->CellFont();
        TCellButtonType button = TCellButtonType::cbNone;
        if (OnDesignCell)
            OnDesignCell(true, Col(), Row(), f, colour, button);
        QPalette pal = InplaceEditor()->palette();
        pal.setColor(QPalette::Base, colour);
        // The text colour comes from the column, as the handler has no argument for it, and the
        // button style it may set is not used for the editor.
        pal.setColor(QPalette::Text, c->CellFontColor());
        InplaceEditor()->setPalette(pal);
        InplaceEditor()->setFont(f);
    }
    return result;
}

bool TMoxGrid::SelectCell(int col, int row)
{
    // Every cell can be selected unless the handler clears the flag.
    bool can = true;
    if (OnSelectCell)
        OnSelectCell(col, row, can);
    return can;
}

void TMoxGrid::ResetColumnTitles()
{
    // A default QFont is the application's font, whereas ClearFixedCells falls back to the grid's
    // own. The setters used here do nothing without a fixed row.
    QFont defaultFont;
    for (int i = 0; i < columns_->Count(); ++i) {
        TMoxColumnItem &c = columns_->Items(i);
        c.setTitleCaption(QString());
        c.setTitleAlignment(TAlignment::taLeftJustify);
        c.setTitleColor(palette().color(QPalette::Button));
        c.setTitleFont(defaultFont);
        c.setTitleFontColor(palette().color(QPalette::Text));
    }
}

void TMoxGrid::ClearFixedCells()
{
    // Clears every fixed row, not just row 0 where the captions are, and raises OnCellChanged for
    // each cell that held text.
    for (int r = 0; r < FixedRows(); ++r)
        for (int c = 0; c < ColCount(); ++c)
            setCells(c, r, QString());
    for (int i = 0; i < columns_->Count(); ++i) {
        TMoxColumnItem &c = columns_->Items(i);
        // Written straight to the fields, so the title settings are reset even when the grid has
        // no fixed row and the setters would ignore the call.
        c.titleCaption_.clear();
        c.titleAlignment_ = TAlignment::taLeftJustify;
        c.titleColor_ = FixedColor();
        c.titleFont_ = font();
        c.titleFontColor_ = palette().color(QPalette::Text);
    }
}

// The picture is turned into bytes as well, because the celltext functions match it with the cell
// text byte by byte.
std::string TMoxGrid::pictureBytes(int col) const
{
    const TMoxColumnItem *c = column(col);
    return c ? bytesOf(c->CellFormatPic()) : std::string();
}

bool TMoxGrid::HasPicture(int col) const
{
    const TMoxColumnItem *c = column(col);
    // A picture on a number, date or yes/no column is ignored.
    return c && c->CellEditType() == TEditType::etString && !c->CellFormatPic().isEmpty();
}

QString TMoxGrid::ApplyPicture(int col, const QString &s) const
{
    return textOf(celltext::applyPicture(pictureBytes(col), bytesOf(s)));
}

QString TMoxGrid::StripPicture(int col, const QString &s) const
{
    return textOf(celltext::stripPicture(pictureBytes(col), bytesOf(s)));
}

QString TMoxGrid::ReapplyPicture(const QString &s, int col) const
{
    return textOf(celltext::reapplyPicture(pictureBytes(col), bytesOf(s)));
}

QString TMoxGrid::EmptyIfOnlyPicture(const QString &s, int col) const
{
    return textOf(celltext::emptyIfOnlyPicture(pictureBytes(col), bytesOf(s)));
}

int TMoxGrid::FirstPictureSlot(int col) const { return celltext::firstPictureSlot(pictureBytes(col)); }

QString TMoxGrid::PictureDelete(const QString &s, int &key, int selPos)
{
    if (!HasPicture(Col()))
        return s;
    // Zeroing the key marks it as handled. Without a picture, key and text are left as they are
    // for the caller to process.
    key = 0;
    return textOf(celltext::pictureDelete(pictureBytes(Col()), bytesOf(s), toBytePos(s, selPos)));
}

// Returns the key when it still has to be processed, and an empty string when the change has
// already been made in text and selPos.
QString TMoxGrid::PictureBackspace(const QString &key, int &selPos, QString &text)
{
    if (!HasPicture(Col()))
        return key;
    std::string bytes = bytesOf(text);
    int pos = toBytePos(text, selPos);
    celltext::pictureBackspace(pictureBytes(Col()), pos, bytes);
    text = textOf(bytes);
    // Converted against the changed bytes, because blanking a two-byte character leaves two spaces
    // and so alters the number of characters before the caret.
    selPos = toCharPos(bytes, pos);
    return QString();
}

QString TMoxGrid::ConvertCellText(const QString &s, int col, bool toEditForm) const
{
    const TMoxColumnItem *c = column(col);
    if (!c)
        return s;
    const std::string b = bytesOf(s);
    // With 2 decimals, "1,234.50" becomes "1234.50" for editing and goes back to "1,234.50". A
    // date goes from "2024-01-15" to "20240115" and back when the column has CellCentury. String
    // columns pass through, pictures included.
    switch (c->CellEditType()) {
    case TEditType::etString:
        return s;
    case TEditType::etExtended:
        return textOf(toEditForm ? celltext::numberToEditForm(b)
                                 : celltext::formatNumberText(b, c->CellEditLimit(), c->CellEditDecimal(),
                                                              c->CellZeroShow()));
    case TEditType::etDateTime:
        return textOf(toEditForm ? celltext::dateToEditForm(b) : celltext::dateToDisplayForm(b, c->CellCentury()));
    case TEditType::etBoolean:
        // In edit form a yes/no cell is just "T" or "F", whatever texts the column displays.
        if (toEditForm)
            return textOf(celltext::boolToEditForm(b, bytesOf(c->CellTrueText())));
        return textOf(celltext::boolToDisplayForm(b, bytesOf(c->CellTrueText()), bytesOf(c->CellFalseText())));
    }
    return s;
}

// Returns the key when the editor should insert it itself. An empty result means that the key was
// refused, or that a picture column has already put it into text and moved selPos.
QString TMoxGrid::AcceptKey(const QString &key, int &selPos, QString &text)
{
    const TMoxColumnItem *c = column(Col());
    if (!c || key.isEmpty())
        return QString();
    bool ok = true;
    const std::string bytes = codec::toCp949(key, &ok).toStdString();
    if (!ok || bytes.empty())
        return QString(); // CP949 cannot hold it
    const std::string textBytes = bytesOf(text);
    const int bytePos = toBytePos(text, selPos);
    switch (c->CellEditType()) {
    case TEditType::etString: {
        // The filter comes before the picture, so a refused character does not even move the
        // caret.
        if (!celltext::acceptsOrd(c->CellFormatOrd(), bytesOf(c->CellFormatStr()), bytes))
            return QString();
        if (!HasPicture(Col()))
            return key;
        std::string t = textBytes;
        int pos = bytePos;
        // The result is not needed: a character that does not fit can still move the caret over
        // literals, so text and caret are copied back either way.
        celltext::pictureType(pictureBytes(Col()), bytes, pos, t);
        text = textOf(t);
        selPos = toCharPos(t, pos);
        return QString();
    }
    case TEditType::etExtended:
        // The number, date and yes/no filters look at a single byte, so a two-byte character is
        // turned away by its length before its first half could be judged alone.
        if (bytes.size() == 1 && celltext::acceptsNumberKey(bytes[0], textBytes, bytePos, c->CellEditDecimal()))
            return key;
        return QString();
    case TEditType::etDateTime:
        return bytes.size() == 1 && celltext::acceptsDateKey(bytes[0]) ? key : QString();
    case TEditType::etBoolean:
        return bytes.size() == 1 && celltext::acceptsBoolKey(bytes[0]) ? key : QString();
    }
    return QString();
}

TEditType TMoxGrid::GetEditType(int col) const
{
    const TMoxColumnItem *c = column(col);
    return c ? c->CellEditType() : TEditType::etString;
}

ui::InputMode TMoxGrid::CellInputMode(int col) const
{
    const TMoxColumnItem *c = column(col);
    return c ? c->CellInputMode() : ui::InputMode::None;
}

// Hands out the stored display text unchanged; ConvertCellText is what turns it into the edit
// form.
QString TMoxGrid::GetEditText(int col, int row) { return Cells(col, row); }

void TMoxGrid::SetEditText(int col, int row, const QString &value)
{
    {
        // Tells cellChanged that the new text comes from the editor. Down lowers the counter even
        // if storing throws, as it would otherwise keep the editor from being invalidated for
        // good.
        ++editUpdate_;
        struct Down {
            int &n;
            ~Down() { --n; }
        } down{editUpdate_};
        const std::string bytes = bytesOf(value);
        // Unlike setCells this writes to data rows too. An unchanged text is not stored again, but
        // OnSetEditText below is raised in either case.
        if (bytes != CellBytes(col, row))
            setCellBytes(col, row, bytes);
    }
    // Runs after the counter is back down, so a handler that changes the focused cell does
    // invalidate the editor.
    if (OnSetEditText)
        OnSetEditText(col, row, value);
}

int TMoxGrid::GetEditLimit()
{
    const TMoxColumnItem *c = column(Col());
    // 0 stands for no limit, the same meaning it has in setCellStr.
    return c ? c->CellEditLimit() : 0;
}

void TMoxGrid::ColumnMoved(int fromIndex, int toIndex)
{
    // Settings and texts must move together. Each stored row keeps its texts by column number, so
    // the same move is repeated in every row list, or the texts would end up under another
    // column's rules.
    columns_->Move(fromIndex, toIndex);
    data_.ForAll([&](int32_t, void *p) {
        static_cast<TStringSparseList *>(p)->Move(fromIndex, toIndex);
        return 0;
    });
    InvalidateGrid();
    if (OnColumnMoved)
        OnColumnMoved(fromIndex, toIndex);
}

void TMoxGrid::RowMoved(int fromIndex, int toIndex)
{
    // Rows are stored as whole lists, so moving the list takes all texts and objects of the row
    // along. The row views stay at their numbers.
    data_.Move(fromIndex, toIndex);
    InvalidateGrid();
    if (OnRowMoved)
        OnRowMoved(fromIndex, toIndex);
}

void TMoxGrid::SizeChanged(int, int)
{
    // Compares with the current ColCount and not with the old sizes. Surplus items go from the end
    // with their settings, so a column that comes back later starts with defaults.
    while (columns_->Count() < ColCount())
        columns_->Add();
    while (columns_->Count() > ColCount())
        columns_->Delete(columns_->Count() - 1);
}

void TMoxGrid::TopLeftChanged()
{
    // The base class handles the scroll first, so a handler already finds the grid in its new
    // position.
    TMoxCustomGrid::TopLeftChanged();
    if (OnTopLeftChanged)
        OnTopLeftChanged();
}
