#pragma once
// TMemoEditor: the memo editor of the main window.
//
// It fills the main window's memo tool bar (storage switch, file, clipboard,
// font and paragraph commands, the colour menu) and the ruler's three indent
// markers, follows RichEdit1's caret, loads files into the memo and saves the
// memo as TXT or RTF files, and serves the read-only viewer page.
//
// Storage: fmordalin->MemoIsRtf says how the memo will be stored (1 RTF,
// 0 plain text); the switch rtfbtn always shows it (image 14 RTF, 15 TXT).
// Every formatting command switches to RTF storage, since formatting is kept
// only there.
//
// Indents are handled in points as the ruler shows them: the first-line
// indent FI counts from the left edge, the left indent LI (of the other
// lines) counts from FI, the right indent RI from the right edge.

#include <QColor>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>

#include <functional>

class QAction;
class QActionGroup;
class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QMenu;
class QSpinBox;
class QTextBlock;
class QTextCursor;
class QTextEdit;
class QToolButton;
class Tfmordalin;
class TPopupMenus97;

class TMemoEditor : public QObject
{
    Q_OBJECT
public:
    explicit TMemoEditor(Tfmordalin *owner);
    ~TMemoEditor() override;

    // Colour values of the colour menu: 0x00BBGGRR, and the window-text
    // colour of "AUTO".
    static constexpr qint64 clWindowText = 0x80000008;

    // ---- Controls (children of the main window) -------------------------
    QToolButton *rtfbtn = nullptr;
    QToolButton *OpenButton = nullptr;
    QToolButton *SaveButton = nullptr;
    QToolButton *PrintButton = nullptr;
    QToolButton *UndoButton = nullptr;
    QToolButton *CutButton = nullptr;
    QToolButton *CopyButton = nullptr;
    QToolButton *PasteButton = nullptr;
    QToolButton *bmpbtn = nullptr;
    QToolButton *wavbtn = nullptr;
    QComboBox *fontname = nullptr;
    QSpinBox *fontsize = nullptr; // the size box with its up-down arrows (UpDown1)
    QToolButton *BoldButton = nullptr;
    QToolButton *ItalicButton = nullptr;
    QToolButton *UnderlineButton = nullptr;
    QToolButton *TextColorBtn = nullptr;
    QToolButton *Leftalign = nullptr;
    QToolButton *CenterAlign = nullptr;
    QToolButton *RightAlign = nullptr;
    QToolButton *BulletsButton = nullptr;
    QFrame *RulerLine = nullptr;
    QLabel *FirstInd = nullptr;
    QLabel *LeftInd = nullptr;
    QLabel *RightInd = nullptr;
    QMenu *ColorMenu = nullptr;
    TPopupMenus97 *ColorMenu97 = nullptr;
    QMenu *richMpop = nullptr;
    QMenu *plusMpop = nullptr;
    QFileDialog *OpenDialog = nullptr;
    QFileDialog *SaveDialog = nullptr;
    QList<QPixmap> ToolbarImages;

    // Items of the colour menu and the undo item of richMpop.
    QAction *AutoMI = nullptr;
    QAction *OtherMI = nullptr;
    QAction *richUndo = nullptr;

    // The image rtfbtn shows: 14 (RTF) or 15 (TXT), always following MemoIsRtf.
    int rtfbtnImage() const;
    // Sets MemoIsRtf and the switch together.
    void setStorage(bool rtf);

    // ---- Commands -------------------------------------------------------
    void OpenButtonClick();
    void SaveButtonClick();
    void mnRedoClick(); // undo
    void mnCopyClick();
    void mnCutClick();
    void mnPasteClick();
    void mnSelectAllClick();
    void mnFontClick();
    void FontNameChange();
    void FontSizeChange();
    void BoldButtonClick();
    void ItalicButtonClick();
    void UnderlineButtonClick();
    void N53Click(); // bullets
    void LeftbtnClick(QToolButton *button);
    void ColorMenuPopup();
    void WhiteMIClick(QAction *item);
    void OtherMIClick();
    void rtfbtnClick();
    void RichEdit1Change();
    void N42Click(); // viewer: select all
    void N43Click(); // viewer: copy
    void N45Click(); // viewer: back to the rich-text page
    // Tool bar follows the caret.
    void SelectionChange();
    // What the record display does after it loaded a record's memo: the
    // tool bar follows the caret, the editor is unmodified, undo is empty
    // and its button and items are disabled.
    void memoShown();
    void RulerResize();
    // Fills fontname with the installed font families, sorted.
    void FillFontList();

    // Loads a file into the memo as the open command does after its
    // dialog (and question). False when the file could not be read; then
    // the memo and the storage switch are as they were.
    bool loadFile(const QString &path);
    // Writes the memo to a file as the save command does after its dialog:
    // RTF when asRtf, else plain CP949 text. False (after a message) when
    // it could not be written.
    bool saveFile(const QString &path, bool asRtf);

    // What the record save stores for the memo: the RTF stream when
    // MemoIsRtf is 1, else the plain text in CP949 with CR LF between
    // lines. A memo whose text CP949 cannot hold is switched to RTF
    // storage (and stored as RTF) so that nothing is lost.
    QByteArray storedMemo();

    // Paragraph indents of the current paragraph in points (see above).
    struct Indents {
        int first = 0;
        int left = 0;
        int right = 0;
    };
    Indents paragraphIndents() const;
    // Sets them on every paragraph of the selection.
    void setParagraphIndents(const Indents &ind);

    // The colour of the selection as a colour-menu value.
    qint64 selectionColor() const;
    static QColor menuColor(qint64 value);

    // Ruler handlers (X is the mouse position on the marker).
    void RulerItemMouseDown(QLabel *marker, int X);
    void RulerItemMouseMove(QLabel *marker, int X);
    void FirstIndMouseUp();
    void LeftIndMouseUp();
    void RightIndMouseUp();

    // The HWP converter, when there is one: converts the file into the
    // text file given and returns 1 on success. Without it HWP files are
    // not offered.
    std::function<int(const QString &hwpFile, const QString &textFile)> ConvertHwpFile;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void buildToolBar();
    void placeToolStrip();
    void buildRuler();
    void buildColorMenu();
    void buildPopupMenus();
    void buildImages();
    void SetColorButton(QToolButton *button, qint64 colour);
    bool ColorMenu97DrawItem(QMenu *control, QAction *item, const QRect &rect, int state);
    void ColorMenu97MeasureItem(QMenu *control, QAction *item, int &height, int &width);
    void switchToRtf();
    void clearForeground();
    void updateUndo();
    QList<QTextBlock> selectedBlocks() const;
    QToolButton *toolButton(const char *name, int image, const QString &hint, bool checkable = false);

    Tfmordalin *fm;
    QTextEdit *RichEdit1;
    QActionGroup *m_colorGroup = nullptr;
    QPixmap m_colorImage; // image 18 without its colour strip
    QString m_txtFilter, m_rtfFilter;
    QWidget *m_toolStrip = nullptr; // the tool bar's controls, at their natural width
};
