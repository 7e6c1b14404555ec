#pragma once
// TMemoEditor: the memo editor under the main window's input screen.
//
// Its own form holds the notebook of two pages: the rich-text page (the
// memo tool bar with storage switch, file, clipboard, font and paragraph
// commands and the colour menu; the ruler with its three indent markers;
// RichEdit1) and the read-only viewer page PlusMemo1. It follows RichEdit1's
// caret, loads files into the memo and saves the memo as TXT or RTF files.
// It reads the session's edit mode and asks for an edit (editRequested)
// when the memo is changed while browsing; it never writes the card file.
//
// Storage: MemoIsRtf says how the memo will be stored (1 RTF, 0 plain text);
// the switch rtfbtn always shows it (image 14 RTF, 15 TXT).
// Every formatting command switches to RTF storage, since formatting is kept
// only there.
//
// The tool bar keeps every command reachable at any width: the controls that
// do not fit are hidden from the right and offered by the ">>" button at its
// end (ToolBarMore). Ctrl+B, Ctrl+I and Ctrl+U in the memo act as the style
// buttons do.
//
// Indents are handled in points as the ruler shows them: the first-line
// indent FI counts from the left edge, the left indent LI (of the other
// lines) counts from FI, the right indent RI from the right edge.

#include "cardfile/memo/memoselection.h"
#include "platform/rtf/rtf.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QWidget>
#include <QPixmap>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QActionGroup;
class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QMenu;
class QSpinBox;
class QStackedWidget;
class QTimer;
class QPlainTextEdit;
class QTextBlock;
class QTextCursor;
class QTextEdit;
class QToolButton;
class QImage;
class TLineDraw;
namespace cardfile { class CardFile; }
namespace Ui { class TMemoEditor; }
class TPopupMenus97;
class SoundPlayer;

class TMemoEditor : public QWidget, public MemoSelection
{
    Q_OBJECT
public:
    TMemoEditor(cardfile::CardFile &session, QWidget *parent = nullptr);
    ~TMemoEditor() override;

    // ---- The form's controls ----------------------------------------------
    QStackedWidget *Notebook1 = nullptr; // page 0 "rtf", page 1 "memo" (viewer)
    QFrame *ToolBar = nullptr;
    QLabel *Ruler = nullptr;
    QToolButton *rulerbtn = nullptr;     // the ruler's switch; its command is the main window's
    QToolButton *ToolBarMore = nullptr;  // ">>": the commands the bar has no room for
    QMenu *ToolBarMoreMenu = nullptr;
    QTextEdit *RichEdit1 = nullptr;
    TLineDraw *LineDraw1 = nullptr;     // box drawing in RichEdit1
    QPlainTextEdit *PlusMemo1 = nullptr;

    // ---- State --------------------------------------------------------------
    int MemoIsRtf = 0;                   // how the memo shown will be stored: 1 RTF, 0 plain
    bool UpdatingToolbar = false;
    int RulerDragOffset = 0;
    bool RulerDragging = false;
    int ToolbarTextColor = -1;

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
    // The memo print items of richMpop; the main window runs them once it
    // has the print commands.
    QAction *richPrint = nullptr;
    QAction *richPrintSetup = nullptr;

    // The image rtfbtn shows: 14 (RTF) or 15 (TXT), always following MemoIsRtf.
    int rtfbtnImage() const;
    // Sets MemoIsRtf and the switch together.
    void setStorage(bool rtf);

    void selectSearchedText(int memoIndex, qint64 from, qint64 to) override;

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
    void N53Click(); // 글머리 단추: bullets on or off for the selected paragraphs
    void LeftbtnClick(QToolButton *button);
    void ColorMenuPopup();
    void WhiteMIClick(QAction *item);
    void OtherMIClick();
    void rtfbtnClick();
    void RichEdit1Change();
    void N42Click(); // 모두 선택: selects the whole viewer text
    void N43Click(); // 복사: copies the viewer's selection
    void N45Click(); // 워드패드로 전환: back to the rich-text page
    // Tool bar follows the caret.
    void SelectionChange();
    // Shows a stored memo (RTF or plain CP949 text) in RichEdit1 and sets
    // MemoIsRtf from it; plain and empty memos are typed in the memo font
    // with a left indent of trunc(font size x defLeft x 0.52) points. The
    // text without a colour of its own is shown in colour, which is never
    // stored.
    void showMemo(const QByteArray &memo, const QFont &font, const QColor &colour, int defLeft);
    // A memo longer than LoadInPartsBytes goes into the editor a part at a
    // time: showMemo() shows its first screen and returns, the rest follows
    // from the event loop in parts of about PartMs each. Meanwhile the
    // editor is read-only and its tool bar off, and what the parts put in
    // does not count as a change; whatever needs the whole memo (storedMemo,
    // saveFile, a search's selection, printing) first puts the rest in at
    // once.
    static constexpr qsizetype LoadInPartsBytes = 256 * 1024;
    static constexpr int PartMs = 15;
    bool memoLoading() const;
    void finishLoading();
    // Shows a stored memo as plain text in the viewer page (MemoIsRtf stays).
    void showInViewer(const QByteArray &memo);
    // Empties the memo for a new record, stored as RTF when rtf.
    void clearForNew(bool rtf, const QFont &font, const QColor &colour);
    // What the record display does after it loaded a record's memo: the
    // tool bar follows the caret, the editor is unmodified, undo is empty
    // and its button and items are disabled.
    void memoShown();
    void RulerResize();
    // Fills fontname with the installed font families, sorted.
    void FillFontList();

    // While the open card file is read-only every control that would change
    // the memo (storage switch, loading a file, cut, paste, undo, pictures,
    // sounds, objects, font and colour, styles, alignment, bullets, the
    // ruler's markers) is off, and those commands refuse. showReadOnly()
    // sets the controls after the card file's state changed.
    void showReadOnly();
    bool memoReadOnly() const;
    // Why the memo cannot change, for a message.
    QString readOnlyText() const;

    // Asks the window to start editing the record unless it is edited
    // already; done before anything new goes into the editor.
    void beginEditing();
    // 그림 삽입 (tag 1) and 소리 삽입 (tag 2): the picture and sound dialog.
    void bmpbtnClick(int tag);
    // 개체 삽입: a chosen file embedded as an object.
    void mnObjectClick();
    // A double click on an object of the memo (document position
    // position): a WAV sound plays; another file is offered to be saved or
    // opened with the desktop's program (a program never). What came of it:
    enum class ObjectOutcome { None, Played, Saved, Opened, Cancelled, Refused };
    ObjectOutcome openObjectAt(int position);
    // The document position of the object under a point of the editor's
    // viewport, -1 when there is none.
    int objectAt(const QPoint &point) const;
    // Embeds the file at the caret as an object shown by icon over its name
    // and switches the memo to RTF. False (*error set) when it cannot be read.
    bool embedFile(const QString &path, const QImage &icon, QString *error);

    // Loads a file into the memo as the open command does after its
    // dialog (and question). False when the file could not be read; then
    // the memo and the storage switch are as they were. A text file that
    // is valid UTF-8 (with or without a byte-order mark) is read as UTF-8,
    // any other as CP949.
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
    // The same as the work that puts it together (on any thread: it needs
    // nothing of the editor) and the length it will have. memoStored() is
    // then told the bytes made, as a save that stored them does.
    std::function<QByteArray()> storedMemoMaker(qsizetype *size);
    void memoStored(const QByteArray &bytes);
    // The memo was typed in, loaded from a file or switched to the other
    // storage since it was shown: only then does a save write it.
    bool memoChanged() const;
    // The user changed the document: a change entered its history. An input
    // method's events can leave the document marked modified with nothing
    // in it changed (the 한/영 switch), so that mark alone does not tell.
    bool userChanged() const;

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

    // The HWP converter, when there is one: gives the document's text
    // (CP949) and returns 1, or returns another value with the reason in
    // Korean. Without it HWP files are not offered.
    std::function<int(const QString &hwpFile, QByteArray *text, QString *reason)> ConvertHwpFile;

signals:
    // The memo was changed while browsing (or its storage switched): the
    // window starts editing the record.
    void editRequested();
    // Whether the memo's undo is available (the window's undo menu item).
    void undoAvailable(bool available);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    // Shows the memo's text without a colour of its own in colour.
    void showTextIn(const QColor &colour);
    // Whether the memo may change now; when not and tell, the user is told why.
    bool mayChange(bool tell = false);

    void buildToolBar();
    // Shows the tool bar's controls from the left as far as they fit and
    // the ">>" button when some do not.
    void fitToolBar();
    // Fills the ">>" menu with the commands of the hidden controls.
    void fillToolBarMoreMenu();
    QList<QWidget *> toolBarItems() const;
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

    struct MemoLoad;
    // Puts about `bytes` more bytes of the memo being loaded into the
    // editor; true once all of it is in.
    bool loadPart(qsizetype bytes);
    void loadNextPart();
    // False once the document was emptied behind the loader's back.
    bool loadingMemoKept() const;
    // Stops loading (the rest is not put in when it was not finished) and
    // gives the editor back its read-only state and tool bar.
    void endLoading();

    Ui::TMemoEditor *ui;
    cardfile::CardFile &m_session;
    int m_shownStorage = 0; // MemoIsRtf when the memo was shown
    bool m_touched = false; // the memo's text changed since it was shown
    QActionGroup *m_colorGroup = nullptr;
    QPixmap m_colorImage; // image 18 without its colour strip
    QString m_txtFilter, m_rtfFilter;
    bool m_fitting = false;
    QList<QAction *> m_changingItems; // items of richMpop that change the memo
    SoundPlayer *m_objectSound = nullptr; // plays the memo's sound objects
    std::unique_ptr<MemoLoad> m_load;
    QTimer *m_loadTimer = nullptr;
    bool m_inLoadPart = false; // the document changes by the loader's hand
    // The memo last shown, kept while it is small: a save shows its record
    // again, and the same bytes still unchanged in the editor are not read anew.
    struct Shown {
        QByteArray bytes;
        quint32 record = 0;
        QFont font;
        QColor colour;
        int defLeft = 0;
        QString text; // the document's text once shown
        bool kept = false;
    } m_shown;
    // The pictures of the memo as storedMemo() last wrote it, until the
    // next memo is shown.
    std::vector<rtf::WrittenPicture> m_written;
};
