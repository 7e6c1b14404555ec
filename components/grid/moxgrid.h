#pragma once
// TMoxGrid: the string grid of the dialogs.
//
// TMoxCustomGrid is the engine: a scroll area that lays out rows and columns
// with fixed (non-scrolling) rows at the top and fixed columns at the left,
// draws grid lines, cells and the focus frame itself, keeps a current cell
// and a rectangular selection, moves with the keyboard, sizes and moves rows
// and columns with the mouse, and edits the current cell in place with
// TMoxStringEdit. It knows nothing of cell contents: drawing a cell and the
// per-column editing rules are virtual operations that TMoxGrid supplies.
//
// TMoxGrid adds the sparse cell store, per-column settings (Columns) with
// typed cells (text, number, date, yes/no) and the typed accessors Cells,
// CellStr and CellFloat. Cell texts are kept as CP949 bytes; lengths and
// limits count those bytes.

#include "components/grid/cellstore.h"
#include "components/grid/celltext.h"
#include "platform/inputmode.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QLineEdit>
#include <QTimer>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Index and size errors of the grid.
class EInvalidGridOperation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum TGridOption : unsigned {
    goFixedVertLine = 1u << 0,
    goFixedHorzLine = 1u << 1,
    goVertLine = 1u << 2,
    goHorzLine = 1u << 3,
    goRangeSelect = 1u << 4,
    goDrawFocusSelected = 1u << 5,
    goRowSizing = 1u << 6,
    goColSizing = 1u << 7,
    goRowMoving = 1u << 8,
    goColMoving = 1u << 9,
    goEditing = 1u << 10,
    goTabs = 1u << 11,
    goRowSelect = 1u << 12,
    goAlwaysShowEditor = 1u << 13,
    goThumbTracking = 1u << 14,
};
Q_DECLARE_FLAGS(TGridOptions, TGridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridOptions)

enum TGridDrawStateFlag : unsigned { gdSelected = 1, gdFocused = 2, gdFixed = 4 };
Q_DECLARE_FLAGS(TGridDrawState, TGridDrawStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridDrawState)

enum TGridScrollDirection : unsigned { sdLeft = 1, sdRight = 2, sdUp = 4, sdDown = 8 };

enum class TGridState { gsNormal, gsSelecting, gsRowSizing, gsColSizing, gsRowMoving, gsColMoving };
enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum class TBorderStyle { bsNone, bsSingle };
enum class TEditType { etString, etExtended, etDateTime, etBoolean };
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
enum class TCellButtonType { cbNone = 0, cbRaised = 1, cbSunken = 2 };
enum class TFocusBackColor {
    fbBlack, fbMaroon, fbGreen, fbOlive, fbNavy, fbPurple, fbTeal, fbGray,
    fbSilver, fbRed, fbLime, fbYellow, fbBlue, fbFuchsia, fbAqua, fbWhite
};
using celltext::TFormatOrdType;

struct TGridCoord {
    int X = 0;
    int Y = 0;
    bool operator==(const TGridCoord &) const = default;
};

struct TGridRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const TGridRect &) const = default;
    bool contains(int c, int r) const { return c >= Left && c <= Right && r >= Top && r <= Bottom; }
};

class TMoxCustomGrid;

// The in-place editor: one line edit laid over the current cell.
class TMoxStringEdit : public QLineEdit {
    Q_OBJECT
    friend class TMoxCustomGrid;

public:
    explicit TMoxStringEdit(TMoxCustomGrid *grid);

    // Shows the editor at r and redraws it; an empty rectangle hides it.
    void Move(const QRect &r);
    // Shows the editor at r, redrawing only when it was hidden.
    void UpdateLoc(const QRect &r);
    void Hide();
    // Caret to the end, nothing selected.
    void Deselect();
    void SelectAll();
    void Invalidate();
    // Fills the editor from the grid's current cell.
    virtual void UpdateContents();

    // Length limit in CP949 bytes: 0 none, -1 read only.
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int limit);
    // Caret position in CP949 bytes.
    int SelStart() const;
    void SetSelStart(int bytePos);
    // Sets the text without reporting it as a change by the user.
    void SetEditText(const QString &text);

protected:
    virtual void BoundsChanged();
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    void moveTo(const QRect &r, bool redraw);
    bool editorEvent(QEvent *e);
    // The key-down stage; true when the key was consumed.
    bool keyDownStage(QKeyEvent *e);
    // The key-press stage for one typed character; true when consumed.
    bool keyPressStage(QKeyEvent *e);
    // The character that opened the editor: the grid has run the key-down
    // stage for it already, so only the key-press stage and the typing run.
    void typeOpeningKey(QKeyEvent *e);
    // Types one character through the column's filters and the byte limit.
    void typeCharacter(const QString &ch);
    bool fitsLimit(const QString &ch) const;
    void userChanged();

    TMoxCustomGrid *grid_;
    int maxLength_ = 0;
    bool settingText_ = false;
};

class TMoxCustomGrid : public QAbstractScrollArea {
    Q_OBJECT
    friend class TMoxStringEdit;

public:
    explicit TMoxCustomGrid(QWidget *parent = nullptr);
    ~TMoxCustomGrid() override;

    // --- sizes and counts -------------------------------------------------
    int ColCount() const { return colCount_; }
    void setColCount(int value);
    int RowCount() const { return rowCount_; }
    void setRowCount(int value);
    int FixedCols() const { return fixedCols_; }
    void setFixedCols(int value);
    int FixedRows() const { return fixedRows_; }
    void setFixedRows(int value);
    int DefaultColWidth() const { return defaultColWidth_; }
    void setDefaultColWidth(int value);
    int DefaultRowHeight() const { return defaultRowHeight_; }
    void setDefaultRowHeight(int value);
    int ColWidths(int index) const;
    void setColWidths(int index, int value);
    int RowHeights(int index) const;
    void setRowHeights(int index, int value);
    bool TabStops(int index) const;
    void setTabStops(int index, bool value);

    // --- look -------------------------------------------------------------
    QColor Color() const { return color_; }
    void setColor(const QColor &c);
    QColor FixedColor() const { return fixedColor_; }
    void setFixedColor(const QColor &c);
    int FixedUp() const { return fixedUp_; }
    void setFixedUp(int value);
    QColor BoundaryColor() const { return boundaryColor_; }
    void setBoundaryColor(const QColor &c);
    int GridLineWidth() const { return gridLineWidth_; }
    void setGridLineWidth(int value);
    QColor FocusColor() const { return focusColor_; }
    void setFocusColor(const QColor &c);
    int FocusShape() const { return focusShape_; }
    void setFocusShape(int value);
    bool DefaultDrawing() const { return defaultDrawing_; }
    void setDefaultDrawing(bool value);
    TGridOptions Options() const { return options_; }
    void setOptions(TGridOptions value);
    TScrollStyle ScrollBars() const { return scrollBars_; }
    void setScrollBars(TScrollStyle value);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void setBorderStyle(TBorderStyle value);

    // --- current cell, selection and view --------------------------------
    int Col() const { return current_.X; }
    void setCol(int value);
    int Row() const { return current_.Y; }
    void setRow(int value);
    int LeftCol() const { return topLeft_.X; }
    int TopRow() const { return topLeft_.Y; }
    int VisibleColCount() const;
    int VisibleRowCount() const;
    TGridRect Selection() const;
    bool EditorMode() const { return editorMode_; }
    void setEditorMode(bool value);
    TGridState GridState() const { return gridState_; }
    TMoxStringEdit *InplaceEditor() const { return editor_; }

    // The rectangle of a cell in viewport coordinates (empty when it is not
    // shown), and the cell under a viewport point (-1 for none).
    QRect CellRect(int col, int row) const;
    TGridCoord MouseCoord(int x, int y) const;

    // --- events -----------------------------------------------------------
    std::function<void()> OnClick;
    std::function<void()> OnDblClick;
    std::function<void(int &key, Qt::KeyboardModifiers shift)> OnKeyDown;
    std::function<void(int &key, Qt::KeyboardModifiers shift)> OnKeyUp;
    // Focus entering the grid from another control, and leaving it for one.
    std::function<void()> OnEnter;
    std::function<void()> OnExit;
    std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)> OnMouseDown;
    std::function<void(Qt::KeyboardModifiers shift, int x, int y)> OnMouseMove;
    std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)> OnMouseUp;
    // The typed character; set it empty to drop it.
    std::function<void(QString &key)> OnKeyPress;
    std::function<void(int col, int row, QString &value)> OnEditEnterCell;
    // key is '\r' when Enter closed the editor, else '\0'.
    std::function<void(char key, int &col, int &row)> OnEditExitCell;
    std::function<void(int col, int row)> OnCellChanged;
    std::function<void(Qt::KeyboardModifiers shift, int x, int y, int col, int row)> OnCellMDown;
    std::function<void(Qt::KeyboardModifiers shift, int x, int y, int col, int row)> OnCellMMove;
    std::function<void(Qt::KeyboardModifiers shift, int x, int y, int col, int row)> OnCellMUp;

    // --- engine operations (also used by the editor) ----------------------
    void InvalidateGrid();
    void InvalidateCell(int col, int row);
    void ShowEditor();
    void HideEditor();
    void UpdateEdit();
    void HideEdit();
    void UpdateText();
    void InvalidateEditor();

protected:
    // --- virtual operations -------------------------------------------------
    virtual TMoxStringEdit *CreateEditor();
    virtual bool CanEditShow();
    virtual void DrawCell(QPainter &p, int col, int row, const QRect &rect, TGridDrawState state) = 0;
    virtual bool SelectCell(int col, int row);
    virtual void ResetColumnTitles() = 0;
    virtual void ClearFixedCells() = 0;
    virtual bool HasPicture(int col) const = 0;
    virtual QString ApplyPicture(int col, const QString &s) const = 0;
    virtual QString StripPicture(int col, const QString &s) const = 0;
    virtual QString ReapplyPicture(const QString &s, int col) const = 0;
    virtual QString EmptyIfOnlyPicture(const QString &s, int col) const = 0;
    virtual int FirstPictureSlot(int col) const = 0;
    // selPos is a character position of text.
    virtual QString PictureDelete(const QString &s, int &key, int selPos) = 0;
    virtual QString PictureBackspace(const QString &key, int &selPos, QString &text) = 0;
    virtual QString ConvertCellText(const QString &s, int col, bool toEditForm) const = 0;
    virtual QString AcceptKey(const QString &key, int &selPos, QString &text) = 0;
    virtual TEditType GetEditType(int col) const = 0;
    // The input-method mode the column's cells ask for as the grid enters
    // them (None: the mode stays as it is).
    virtual ui::InputMode CellInputMode(int col) const;

    virtual QString GetEditText(int col, int row);
    virtual QString GetEditMask(int col, int row);
    virtual void SetEditText(int col, int row, const QString &value);
    virtual int GetEditLimit();
    virtual bool CanEditAcceptKey(const QString &key);
    virtual bool CanGridAcceptKey(int key, Qt::KeyboardModifiers shift);
    virtual bool CanEditModify();
    virtual void ColumnMoved(int fromIndex, int toIndex);
    virtual void RowMoved(int fromIndex, int toIndex);
    virtual void SizeChanged(int oldColCount, int oldRowCount);
    virtual void TopLeftChanged();
    virtual void TimedScroll(unsigned direction);
    virtual void ColWidthsChanged();
    virtual void RowHeightsChanged();

    // --- engine helpers -----------------------------------------------------
    void FocusCell(int col, int row, bool moveAnchor);
    void MoveCurrent(int col, int row, bool moveAnchor, bool show);
    void MoveAnchor(const TGridCoord &cell);
    void ClampInView(const TGridCoord &cell);
    void MoveTopLeft(int left, int top);
    void MoveColumn(int fromIndex, int toIndex);
    void MoveRow(int fromIndex, int toIndex);
    // The grid is its window's focused control (directly or through its editor).
    bool IsActiveControl() const;
    // Keyboard handlers, also reached from the editor.
    void GridKeyDown(int &key, Qt::KeyboardModifiers shift);
    void GridKeyPress(QString &key);
    void DblClick();
    // A double click in the editor, passed on to the grid.
    void editorDoubleClick(QMouseEvent *e);
    // Frees the editor before the grid's own parts go (destructors).
    void destroyEditor();

    // --- Qt ------------------------------------------------------------------
    bool event(QEvent *e) override;
    bool viewportEvent(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void changeEvent(QEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Axis {
        int lineWidth = 0;
        int fixedBoundary = 0;
        int gridBoundary = 0;
        int gridExtent = 0;
        int lastFullVisibleCell = 0;
        int fullVisBoundary = 0;
        int fixedCellCount = 0;
        int firstGridCell = 0;
        int gridCellCount = 0;
        int offset = 0; // pixel scroll of a one-column grid
        std::function<int(int)> extent;
    };
    Axis horzAxis() const;
    Axis vertAxis() const;
    static int calcMaxCell(const Axis &a, int start);
    static int coordFromPoint(const Axis &a, int pos);
    static int cellStart(const Axis &a, int index);
    TGridCoord calcMaxTopLeft(const TGridCoord &cell) const;
    int lastFullVisibleCol() const { return horzAxis().lastFullVisibleCell; }
    int lastFullVisibleRow() const { return vertAxis().lastFullVisibleCell; }

    void changeSize(int newColCount, int newRowCount);
    void updateScrollRange();
    void updateScrollPos();
    void scrollAction(Qt::Orientation orientation, int action);
    void scrollThumb(Qt::Orientation orientation, int position);
    bool onePixelColumn() const { return colCount_ == 1; }
    void focusLeaving(Qt::FocusReason reason);
    bool gridEvent(QEvent *e);
    // Runs the handling of an event of the window system; the grid's own
    // errors end there instead of crossing the event loop.
    bool runEvent(const std::function<bool()> &handle);
    bool dialogTakesKey(int key) const;
    void calcSizingState(int x, int y, TGridState &state, int &index, int &sizingPos, int &sizingOfs) const;
    void moveAndScroll(int mouse, int cellHit, bool columns);
    void timerTick();
    bool isFixedCell(int col, int row) const { return col < fixedCols_ || row < fixedRows_; }
    void paintArea(QPainter &p, const Axis &h, const Axis &v, bool fixedCols, bool fixedRows);
    void drawFocusFrame(QPainter &p, const QRect &r);
    void resetToFirstCell();

    int colCount_ = 5;
    int rowCount_ = 5;
    int fixedCols_ = 1;
    int fixedRows_ = 1;
    int defaultColWidth_ = 64;
    int defaultRowHeight_ = 24;
    std::vector<int> colWidths_;
    bool hasColWidths_ = false;
    std::vector<int> rowHeights_;
    bool hasRowHeights_ = false;
    std::vector<int> tabStops_;
    bool hasTabStops_ = false;
    QColor color_;
    QColor fixedColor_;
    int fixedUp_ = 1;
    QColor boundaryColor_ = Qt::black;
    int gridLineWidth_ = 1;
    TGridOptions options_ = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;
    TScrollStyle scrollBars_ = TScrollStyle::ssBoth;
    TBorderStyle borderStyle_ = TBorderStyle::bsSingle;
    bool defaultDrawing_ = true;
    QColor focusColor_ = QColor(0x80, 0x80, 0x80);
    int focusShape_ = 2;

    TGridCoord current_{1, 1};
    TGridCoord anchor_{1, 1};
    TGridCoord topLeft_{1, 1};
    int colOffset_ = 0;

    TGridState gridState_ = TGridState::gsNormal;
    int sizingIndex_ = 0;
    int sizingPos_ = 0;
    int sizingOfs_ = 0;
    int moveIndex_ = 0;
    int movePos_ = 0;
    bool showSizingLine_ = false;
    bool showMoveLine_ = false;
    QTimer scrollTimer_;

    TMoxStringEdit *editor_ = nullptr;
    TGridCoord editorCell_{-1, -1};
    bool editorMode_ = false;
    bool canEditModify_ = true;
    int editRow_ = -1;
    int editCol_ = -1;
    char exitKey_ = '\0';
    QString entryText_;
    bool focusFromEditor_ = false;
    bool destroying_ = false;
    // The column whose input mode was asked for since the grid took the focus.
    int modeCol_ = -1;
    void askInputMode();
    // A composition that began on a closed cell runs with the focus left on
    // the grid, which hands its input-method events, its keys and its
    // input-method queries to the editor (see inputMethodEvent).
    bool composingOnGrid_ = false;
    bool openingForComposition_ = false;
    bool forwardingToEditor_ = false;
    // Ends composingOnGrid_: the editor takes the focus.
    void endCompositionOnGrid();
    // With goTabs, Tab moves between cells; Ctrl+Tab (Ctrl+Shift+Tab)
    // leaves the grid for the control after (before) it.
    bool tabLeavesGrid(int key, Qt::KeyboardModifiers mods) const;
    void leaveByTab(int key, Qt::KeyboardModifiers mods);
    QElapsedTimer lastPress_;
};

class TMoxGrid;
class TMoxColumns;

// The settings of one grid column: title look, cell look and editing rules.
class TMoxColumnItem {
public:
    explicit TMoxColumnItem(TMoxColumns *collection);

    int Index() const;

    QString TitleCaption() const { return titleCaption_; }
    void setTitleCaption(const QString &value);
    TAlignment TitleAlignment() const { return titleAlignment_; }
    void setTitleAlignment(TAlignment value);
    QColor TitleColor() const { return titleColor_; }
    void setTitleColor(const QColor &value);
    QFont TitleFont() const { return titleFont_; }
    void setTitleFont(const QFont &value);
    // The colour of the title font (a QFont carries none): the title text.
    QColor TitleFontColor() const { return titleFontColor_; }
    void setTitleFontColor(const QColor &value);
    TAlignment CellAlignment() const { return cellAlignment_; }
    void setCellAlignment(TAlignment value);
    // Two names of one colour: CellColor set by code clears FixedCellColorIs,
    // CellColorChange does not.
    QColor CellColor() const { return cellColor_; }
    void setCellColor(const QColor &value);
    QColor CellColorChange() const { return cellColor_; }
    void setCellColorChange(const QColor &value);
    QFont CellFont() const { return cellFont_; }
    void setCellFont(const QFont &value);
    // The colour of the cell font: the text of the column's cells other
    // than the current one, and of the editor.
    QColor CellFontColor() const { return cellFontColor_; }
    void setCellFontColor(const QColor &value);
    TEditType CellEditType() const { return cellEditType_; }
    void setCellEditType(TEditType value) { cellEditType_ = value; }
    int CellEditLimit() const { return cellEditLimit_; }
    void setCellEditLimit(int value) { cellEditLimit_ = value; }
    int CellEditDecimal() const { return cellEditDecimal_; }
    void setCellEditDecimal(int value) { cellEditDecimal_ = value; }
    int ColumnWidth() const;
    void setColumnWidth(int value);
    bool FixedCellColorIs() const { return fixedCellColorIs_; }
    void setFixedCellColorIs(bool value) { fixedCellColorIs_ = value; }
    bool CellZeroShow() const { return cellZeroShow_; }
    void setCellZeroShow(bool value) { cellZeroShow_ = value; }
    QString CellTrueText() const { return cellTrueText_; }
    void setCellTrueText(const QString &value) { cellTrueText_ = value; }
    QString CellFalseText() const { return cellFalseText_; }
    void setCellFalseText(const QString &value) { cellFalseText_ = value; }
    bool CellCentury() const { return cellCentury_; }
    void setCellCentury(bool value) { cellCentury_ = value; }
    bool CellAllow() const { return cellAllow_; }
    void setCellAllow(bool value) { cellAllow_ = value; }
    TFormatOrdType CellFormatOrd() const { return cellFormatOrd_; }
    void setCellFormatOrd(TFormatOrdType value) { cellFormatOrd_ = value; }
    QString CellFormatPic() const { return cellFormatPic_; }
    void setCellFormatPic(const QString &value);
    QString CellFormatStr() const { return cellFormatStr_; }
    void setCellFormatStr(const QString &value) { cellFormatStr_ = value; }
    // The input-method mode of the column's cells (Korean names, engine names).
    ui::InputMode CellInputMode() const { return cellInputMode_; }
    void setCellInputMode(ui::InputMode value) { cellInputMode_ = value; }

    // Copies every setting of another item.
    void Assign(const TMoxColumnItem &other);

private:
    friend class TMoxGrid;
    bool titlesActive() const;
    void repaint() const;

    TMoxColumns *collection_;
    QString titleCaption_;
    TAlignment titleAlignment_ = TAlignment::taLeftJustify;
    QColor titleColor_;
    QFont titleFont_;
    QColor titleFontColor_;
    TAlignment cellAlignment_ = TAlignment::taLeftJustify;
    QColor cellColor_;
    QFont cellFont_;
    QColor cellFontColor_;
    TEditType cellEditType_ = TEditType::etString;
    int cellEditLimit_ = 0;
    int cellEditDecimal_ = 0;
    bool fixedCellColorIs_ = true;
    bool cellZeroShow_ = false;
    QString cellTrueText_ = QStringLiteral("True");
    QString cellFalseText_ = QStringLiteral("False");
    bool cellCentury_ = false;
    bool cellAllow_ = true;
    TFormatOrdType cellFormatOrd_ = TFormatOrdType::foAll;
    QString cellFormatPic_;
    QString cellFormatStr_;
    ui::InputMode cellInputMode_ = ui::InputMode::None;
};

// The column settings of a grid, one item per grid column.
class TMoxColumns {
public:
    explicit TMoxColumns(TMoxGrid *grid) : grid_(grid) {}
    TMoxColumns(const TMoxColumns &) = delete;
    TMoxColumns &operator=(const TMoxColumns &) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    // Fails with std::out_of_range for an index outside the collection.
    TMoxColumnItem &Items(int index);
    const TMoxColumnItem &Items(int index) const;
    TMoxColumnItem &operator[](int index) { return Items(index); }
    TMoxColumnItem *Add();
    void Delete(int index);
    void Clear();
    // The item at fromIndex takes index toIndex.
    void Move(int fromIndex, int toIndex);
    int IndexOf(const TMoxColumnItem *item) const;
    // Copies the items of another collection (as many as it has).
    void Assign(const TMoxColumns &other);
    TMoxGrid *Grid() const { return grid_; }

private:
    TMoxGrid *grid_;
    std::vector<std::unique_ptr<TMoxColumnItem>> items_;
};

// A string-list view of one grid row (index > 0: row index - 1) or column
// (index < 0: column -index - 1); 0 is the empty view. Texts are CP949 bytes.
class TMoxGridStrings {
public:
    TMoxGridStrings(TMoxGrid *grid, int index) : grid_(grid), index_(index) {}

    std::string Get(int index) const;
    void Put(int index, const std::string &s);
    void *GetObject(int index) const;
    void PutObject(int index, void *object);
    int GetCount() const;
    // Writes s into the first empty entry; its index, or -1 when none is empty.
    int Add(const std::string &s);
    void Clear();
    // Copies texts and objects of the entries both views have.
    void Assign(const TMoxGridStrings &source);
    void BeginUpdate();
    void EndUpdate();

private:
    bool isRow() const { return index_ > 0; }
    bool isCol() const { return index_ < 0; }
    int line() const { return index_ > 0 ? index_ - 1 : -index_ - 1; }
    int colOf(int i) const { return isRow() ? i : line(); }
    int rowOf(int i) const { return isRow() ? line() : i; }

    TMoxGrid *grid_;
    int index_;
    int updateCount_ = 0;
};

class TMoxGrid : public TMoxCustomGrid {
    Q_OBJECT
    friend class TMoxColumnItem;
    friend class TMoxGridStrings;

public:
    explicit TMoxGrid(QWidget *parent = nullptr);
    ~TMoxGrid() override;

    // --- typed accessors ------------------------------------------------------
    QString Cells(int col, int row) const;
    // In a fixed row any text is stored; in a data row only '' (clearing
    // the cell) is taken.
    void setCells(int col, int row, const QString &value);
    QString CellStr(int col, int row) const;
    void setCellStr(int col, int row, const QString &value);
    double CellFloat(int col, int row) const;
    void setCellFloat(int col, int row, double value);
    // Empties rows from fromRow on (a row before newRowCount only from
    // column fromCol on), then sets RowCount to newRowCount.
    void ClearRows(int fromRow, int fromCol, int newRowCount);

    TMoxColumns &Columns() { return *columns_; }
    TMoxColumnItem &Columns(int index) { return columns_->Items(index); }
    void setColumns(const TMoxColumns &columns);

    TFocusBackColor FocusBackColor() const { return focusBackColor_; }
    void setFocusBackColor(TFocusBackColor value);
    // Background and text colours of the current cell for a value.
    static QColor focusBackground(TFocusBackColor value);
    static QColor focusText(TFocusBackColor value);

    // Row and column views of the cell store (created on first use).
    TMoxGridStrings *Rows(int row);
    TMoxGridStrings *Cols(int col);

    // --- the cell store -------------------------------------------------------
    // Stored CP949 bytes of a cell ('' when its row holds nothing).
    std::string CellBytes(int col, int row) const;
    void *CellObject(int col, int row) const;
    void setCellObject(int col, int row, void *object);
    // Unchecked write of a cell's bytes (fixed and data rows alike).
    void setCellBytes(int col, int row, const std::string &bytes);

    // --- events ---------------------------------------------------------------
    std::function<void(bool eFocus, int col, int row, QFont &cFont, QColor &cColor,
                       TCellButtonType &buttonType)>
        OnDesignCell;
    std::function<void(int col, int row, bool &lEditIs)> OnEditAllowCell;
    std::function<void(int col, int row, const QRect &rect, TGridDrawState state)> OnDrawCell;
    std::function<void(int col, int row, bool &canSelect)> OnSelectCell;
    std::function<void(int col, int row, const QString &value)> OnSetEditText;
    std::function<void(int fromIndex, int toIndex)> OnColumnMoved;
    std::function<void(int fromIndex, int toIndex)> OnRowMoved;
    std::function<void()> OnTopLeftChanged;

protected:
    bool CanEditShow() override;
    void DrawCell(QPainter &p, int col, int row, const QRect &rect, TGridDrawState state) override;
    bool SelectCell(int col, int row) override;
    void ResetColumnTitles() override;
    void ClearFixedCells() override;
    bool HasPicture(int col) const override;
    QString ApplyPicture(int col, const QString &s) const override;
    QString StripPicture(int col, const QString &s) const override;
    QString ReapplyPicture(const QString &s, int col) const override;
    QString EmptyIfOnlyPicture(const QString &s, int col) const override;
    int FirstPictureSlot(int col) const override;
    QString PictureDelete(const QString &s, int &key, int selPos) override;
    QString PictureBackspace(const QString &key, int &selPos, QString &text) override;
    QString ConvertCellText(const QString &s, int col, bool toEditForm) const override;
    QString AcceptKey(const QString &key, int &selPos, QString &text) override;
    TEditType GetEditType(int col) const override;
    ui::InputMode CellInputMode(int col) const override;

    QString GetEditText(int col, int row) override;
    void SetEditText(int col, int row, const QString &value) override;
    int GetEditLimit() override;
    void ColumnMoved(int fromIndex, int toIndex) override;
    void RowMoved(int fromIndex, int toIndex) override;
    void SizeChanged(int oldColCount, int oldRowCount) override;
    void TopLeftChanged() override;

private:
    TStringSparseList *ensureDataRow(int row);
    TMoxGridStrings *ensureView(int index, bool row);
    void cellChanged(int col, int row);
    void beginBatch();
    void endBatch();
    const TMoxColumnItem *column(int col) const;
    std::string pictureBytes(int col) const;

    TFocusBackColor focusBackColor_ = TFocusBackColor::fbWhite;
    TSparseList data_;
    TSparseList rowViews_;
    TSparseList colViews_;
    int batchCount_ = 0;
    bool needsRepaint_ = false;
    int editUpdate_ = 0;
    std::unique_ptr<TMoxColumns> columns_;
    QFont scratchFont_;
};
