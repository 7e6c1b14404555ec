#include "cardfile/memo/Umemo.h"

#include "cardfile/model/cardfile.h"
#include "cardfile/model/memosearch.h"
#include "cardfile/memo/Uole.h"
#include "cardfile/memo/toolbarimages.h"
#include "components/menus/menus97.h"
#include "components/linedraw/linedraw.h"
#include "platform/codec.h"
#include "platform/inputmode.h"
#include "platform/pages.h"
#include "platform/paths.h"
#include "platform/rtf/rtf.h"
#include "platform/ui.h"

#include "ui_TMemoEditor.h"

#include <QActionGroup>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QCompleter>
#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QImage>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QScopedValueRollback>
#include <QScreen>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTabBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextList>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include <malloc.h>

namespace {

const char *const TagProperty = "Tag";
constexpr int ColorImage = 18;

// The storage switch: shows image 14 or 15 as the memo's storage says, so
// that the switch and the storage never disagree.
class StorageButton : public QToolButton
{
public:
    using QToolButton::QToolButton;
    std::function<QPixmap()> image;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter p(this);
        QStyleOptionToolButton opt;
        initStyleOption(&opt);
        if (image)
            opt.icon = QIcon(image());
        p.drawComplexControl(QStyle::CC_ToolButton, opt);
    }
};

// A tool button that drops a menu down when pressed, with the menu arrow.
class DropButton : public QToolButton
{
public:
    using QToolButton::QToolButton;
    std::function<void()> onDrop;

protected:
    void initStyleOption(QStyleOptionToolButton *opt) const override
    {
        QToolButton::initStyleOption(opt);
        opt->features |= QStyleOptionToolButton::HasMenu;
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && onDrop) {
            setDown(true);
            onDrop();
            return;
        }
        QToolButton::mousePressEvent(e);
    }
};

QWidget *separator(QWidget *parent, bool line)
{
    if (!line) {
        auto *w = new QWidget(parent);
        w->setFixedWidth(6);
        return w;
    }
    auto *f = new QFrame(parent);
    f->setFrameShape(QFrame::VLine);
    f->setFrameShadow(QFrame::Sunken);
    f->setFixedWidth(8);
    return f;
}

int truncInt(double v)
{
    return int(std::trunc(v));
}

qint64 colourValue(const QColor &c)
{
    return qint64(c.red()) | (qint64(c.green()) << 8) | (qint64(c.blue()) << 16);
}

// Dialogs of the memo keep the size their contents ask for (within the
// screen): a window that can be resized gets the window manager's resize
// strip along its bottom edge, which looks like a clipped control.

} // namespace

TMemoEditor::TMemoEditor(cardfile::CardFile &session, QWidget *parent)
    : QWidget(parent), ui(new Ui::TMemoEditor), m_session(session)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("MemoEditor"));
    Notebook1 = ui->Notebook1;
    ToolBar = ui->ToolBar;
    Ruler = ui->Ruler;
    rulerbtn = ui->rulerbtn;
    RichEdit1 = ui->RichEdit1;
    PlusMemo1 = ui->PlusMemo1;
    UpdatingToolbar = false;
    RulerDragOffset = 0;
    RulerDragging = false;
    ToolbarTextColor = -1;

    buildImages();
    buildToolBar();
    buildRuler();
    buildColorMenu();
    buildPopupMenus();

    // The file dialogs (Qt's own, so that they speak Korean everywhere).
    m_txtFilter = QStringLiteral("단순 문자파일 (*.TXT *.txt)");
    m_rtfFilter = QStringLiteral("서식있는 파일 (*.RTF *.rtf)");
    OpenDialog = new QFileDialog(this);
    OpenDialog->setObjectName(QStringLiteral("OpenDialog"));
    OpenDialog->setOption(QFileDialog::DontUseNativeDialog);
    OpenDialog->setFileMode(QFileDialog::ExistingFile);
    OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog->setDirectory(paths::programDir());
    SaveDialog = new QFileDialog(this, QStringLiteral("메모 내용을 파일로 저장"));
    SaveDialog->setObjectName(QStringLiteral("SaveDialog"));
    SaveDialog->setOption(QFileDialog::DontUseNativeDialog);
    SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog->setFileMode(QFileDialog::AnyFile);
    SaveDialog->setNameFilters({m_txtFilter, m_rtfFilter});
    SaveDialog->setDefaultSuffix(QStringLiteral("txt"));
    connect(SaveDialog, &QFileDialog::filterSelected, this, [this](const QString &f) {
        SaveDialog->setDefaultSuffix(f == m_rtfFilter ? QStringLiteral("rtf") : QStringLiteral("txt"));
    });
    // The dialogs live on between uses: a completion list of the file name
    // still open when one closes would stay on screen and take the next key.
    for (QFileDialog *dialog : {OpenDialog, SaveDialog})
        connect(dialog, &QDialog::finished, dialog, [dialog] {
            for (QCompleter *c : dialog->findChildren<QCompleter *>())
                if (c->popup())
                    c->popup()->hide();
        });

    // The editor.
    {
        QPalette p = RichEdit1->palette();
        // The selection stays visible while the editor is not focused.
        p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
        p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
        RichEdit1->setPalette(p);
    }
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A memo and a font's name are Korean text.
    ui::setKoreanInputMode(RichEdit1);
    ui::setKoreanInputMode(fontname);
    // Pictures are sized from their formats and decoded away from the
    // event loop: a large one never holds the window up.
    rtf::registerPictureHandler(RichEdit1->document());
    ui->PlusMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ui->PlusMemo1->setReadOnly(true);
    ui::keepReadOnly(ui->PlusMemo1);
    connect(RichEdit1, &QTextEdit::textChanged, this, &TMemoEditor::RichEdit1Change);
    connect(RichEdit1, &QTextEdit::undoAvailable, this, [this] {
        if (m_session.mode() != cardfile::EditMode::Moving)
            updateUndo();
    });
    connect(RichEdit1, &QTextEdit::cursorPositionChanged, this, &TMemoEditor::SelectionChange);
    connect(RichEdit1, &QTextEdit::selectionChanged, this, &TMemoEditor::SelectionChange);
    connect(RichEdit1, &QTextEdit::currentCharFormatChanged, this, &TMemoEditor::SelectionChange);

    m_loadTimer = new QTimer(this);
    m_loadTimer->setSingleShot(true);
    m_loadTimer->setInterval(0);
    connect(m_loadTimer, &QTimer::timeout, this, &TMemoEditor::loadNextPart);

    // Boxes and tables drawn with Alt and the arrow keys.
    LineDraw1 = new TLineDraw(this);
    LineDraw1->setMemo(RichEdit1);

    FillFontList();
    RulerResize();
}

TMemoEditor::~TMemoEditor()
{
    m_load.reset();
    delete ui;
}

// ---- Building -----------------------------------------------------------------

void TMemoEditor::buildImages()
{
    ToolbarImages = memoToolbarImages();
    m_colorImage = ToolbarImages[ColorImage];
}

QToolButton *TMemoEditor::toolButton(const char *name, int image, const QString &hint, bool checkable)
{
    auto *b = new QToolButton(ui->ToolBar);
    b->setObjectName(QLatin1String(name));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIconSize(QSize(16, 16));
    if (image >= 0)
        b->setIcon(QIcon(ToolbarImages[image]));
    b->setToolTip(hint);
    b->setCheckable(checkable);
    return b;
}

void TMemoEditor::buildToolBar()
{
    QWidget *bar = ui->ToolBar;
    QHBoxLayout *layout = ui->toolBarLayout;
    bar->setMinimumHeight(28);
    layout->setContentsMargins(3, 1, 2, 1);
    // The tool bar never makes the window wider: in a narrow window the
    // controls that do not fit move into the ">>" menu at its end.
    bar->setSizePolicy(QSizePolicy::Ignored, bar->sizePolicy().verticalPolicy());

    auto *storage = new StorageButton(bar);
    storage->setObjectName(QStringLiteral("rtfbtn"));
    storage->setAutoRaise(true);
    storage->setFocusPolicy(Qt::NoFocus);
    storage->setIconSize(QSize(16, 16));
    storage->setToolTip(QStringLiteral("메모 저장 방식 (RTF / TXT)"));
    storage->setIcon(QIcon(ToolbarImages[15])); // for its size; painting follows the storage
    storage->image = [this] { return ToolbarImages[rtfbtnImage()]; };
    rtfbtn = storage;
    connect(rtfbtn, &QToolButton::clicked, this, &TMemoEditor::rtfbtnClick);

    OpenButton = toolButton("OpenButton", 0, QStringLiteral("파일을 불러서 메모에 넣기"));
    SaveButton = toolButton("SaveButton", 1, QStringLiteral("메모 내용을 파일로 저장 (Txt, Rtf)"));
    PrintButton = toolButton("PrintButton", 2, QStringLiteral("메모내용을 인쇄 (메모만)"));
    PrintButton->setEnabled(false); // memo printing comes with the print commands
    UndoButton = toolButton("UndoButton", 4, QStringLiteral("실행취소"));
    UndoButton->setEnabled(false);
    CutButton = toolButton("CutButton", 5, QStringLiteral("자르기"));
    CopyButton = toolButton("CopyButton", 6, QStringLiteral("클립보드로 복사"));
    PasteButton = toolButton("PasteButton", 7, QStringLiteral("클립보드에서부터 붙이기"));
    bmpbtn = toolButton("bmpbtn", 8, QStringLiteral("메모에 그림 삽입"));
    wavbtn = toolButton("wavbtn", 9, QStringLiteral("메모에 소리 삽입"));
    bmpbtn->setProperty(TagProperty, 1);
    wavbtn->setProperty(TagProperty, 2);
    connect(bmpbtn, &QToolButton::clicked, this, [this] { bmpbtnClick(1); });
    connect(wavbtn, &QToolButton::clicked, this, [this] { bmpbtnClick(2); });

    fontname = new QComboBox(bar);
    fontname->setObjectName(QStringLiteral("fontname"));
    fontname->setEditable(true);
    fontname->setInsertPolicy(QComboBox::NoInsert);
    fontname->setMaxVisibleItems(16);
    fontname->setFocusPolicy(Qt::ClickFocus);
    fontname->setToolTip(QStringLiteral("글꼴 지정"));
    fontname->setMinimumContentsLength(12);
    fontname->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    fontname->setEditText(QStringLiteral("글꼴"));

    fontsize = new QSpinBox(bar);
    fontsize->setObjectName(QStringLiteral("fontsize"));
    // Sizes from 1 point: 0 is no size, and a cleared box is no error.
    fontsize->setRange(1, 1638);
    fontsize->setValue(9);
    fontsize->setKeyboardTracking(false);
    fontsize->setFocusPolicy(Qt::ClickFocus);
    fontsize->setToolTip(QStringLiteral("글자 크기"));
    fontsize->setFixedWidth(32 + 18);

    BoldButton = toolButton("BoldButton", 10, QStringLiteral("굵게"), true);
    ItalicButton = toolButton("ItalicButton", 11, QStringLiteral("기울임"), true);
    UnderlineButton = toolButton("UnderlineButton", 12, QStringLiteral("밑줄"), true);

    auto *drop = new DropButton(bar);
    drop->setObjectName(QStringLiteral("TextColorBtn"));
    drop->setAutoRaise(true);
    drop->setFocusPolicy(Qt::NoFocus);
    drop->setIconSize(QSize(16, 16));
    drop->setIcon(QIcon(ToolbarImages[ColorImage]));
    drop->setToolTip(QStringLiteral("글자색"));
    drop->setProperty("ImageIndex", ColorImage);
    drop->setMinimumWidth(30);
    drop->onDrop = [this] { ColorMenu97->popup(TextColorBtn->mapToGlobal(QPoint(0, TextColorBtn->height()))); };
    TextColorBtn = drop;

    Leftalign = toolButton("Leftalign", 16, QStringLiteral("왼쪽 정렬"), true);
    CenterAlign = toolButton("CenterAlign", 17, QStringLiteral("가운데 정렬"), true);
    RightAlign = toolButton("RightAlign", 19, QStringLiteral("우측 정렬"), true);
    Leftalign->setProperty(TagProperty, 0);
    RightAlign->setProperty(TagProperty, 1);
    CenterAlign->setProperty(TagProperty, 2);
    BulletsButton = toolButton("BulletsButton", 13, QStringLiteral("글머리 단추"), true);

    // Left to right, around the ruler button of the main window.
    QToolButton *ruler = ui->rulerbtn;
    ruler->setIcon(QIcon(ToolbarImages[3]));
    ruler->setIconSize(QSize(16, 16));
    ruler->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ruler->setFocusPolicy(Qt::NoFocus);
    int at = layout->indexOf(ruler);
    for (QWidget *w : {static_cast<QWidget *>(rtfbtn), separator(bar, false), static_cast<QWidget *>(OpenButton),
                       static_cast<QWidget *>(SaveButton), static_cast<QWidget *>(PrintButton), separator(bar, true)})
        layout->insertWidget(at++, w);
    ++at; // the ruler button
    const QList<QWidget *> after{UndoButton, CutButton, CopyButton, PasteButton, bmpbtn, wavbtn,
                                 separator(bar, false), fontname, fontsize, separator(bar, false),
                                 BoldButton, ItalicButton, UnderlineButton, TextColorBtn, separator(bar, true),
                                 Leftalign, CenterAlign, RightAlign, separator(bar, true), BulletsButton};
    for (QWidget *w : after)
        layout->insertWidget(at++, w);

    connect(OpenButton, &QToolButton::clicked, this, &TMemoEditor::OpenButtonClick);
    connect(SaveButton, &QToolButton::clicked, this, &TMemoEditor::SaveButtonClick);
    connect(UndoButton, &QToolButton::clicked, this, &TMemoEditor::mnRedoClick);
    connect(CutButton, &QToolButton::clicked, this, &TMemoEditor::mnCutClick);
    connect(CopyButton, &QToolButton::clicked, this, &TMemoEditor::mnCopyClick);
    connect(PasteButton, &QToolButton::clicked, this, &TMemoEditor::mnPasteClick);
    connect(fontname, &QComboBox::activated, this, &TMemoEditor::FontNameChange);
    connect(fontsize, &QSpinBox::valueChanged, this, &TMemoEditor::FontSizeChange);
    // A chosen face or a size confirmed with Enter sends the typing back to the memo.
    connect(fontname, &QComboBox::activated, RichEdit1, [this] { RichEdit1->setFocus(); });
    connect(fontsize->findChild<QLineEdit *>(), &QLineEdit::returnPressed, RichEdit1, [this] { RichEdit1->setFocus(); });
    connect(BoldButton, &QToolButton::clicked, this, &TMemoEditor::BoldButtonClick);
    connect(ItalicButton, &QToolButton::clicked, this, &TMemoEditor::ItalicButtonClick);
    connect(UnderlineButton, &QToolButton::clicked, this, &TMemoEditor::UnderlineButtonClick);
    connect(BulletsButton, &QToolButton::clicked, this, &TMemoEditor::N53Click);
    for (QToolButton *b : {Leftalign, CenterAlign, RightAlign})
        connect(b, &QToolButton::clicked, this, [this, b] { LeftbtnClick(b); });

    // Ctrl+B, Ctrl+I and Ctrl+U in the memo press the style buttons (see
    // eventFilter); a double click on an object opens it.
    RichEdit1->installEventFilter(this);
    RichEdit1->viewport()->installEventFilter(this);

    ToolBarMore = ui->ToolBarMore;
    ToolBarMore->setIconSize(QSize(16, 16));
    ToolBarMoreMenu = new QMenu(ToolBarMore);
    ToolBarMoreMenu->setObjectName(QStringLiteral("ToolBarMoreMenu"));
    ToolBarMore->setMenu(ToolBarMoreMenu);
    connect(ToolBarMoreMenu, &QMenu::aboutToShow, this, &TMemoEditor::fillToolBarMoreMenu);

    bar->setMinimumHeight(qMax(28, layout->sizeHint().height() + 2 * static_cast<QFrame *>(bar)->frameWidth()));
    bar->installEventFilter(this);
    fitToolBar();
}

namespace {

// The width a control takes in the tool bar when it is shown.
int naturalWidth(const QWidget *w)
{
    QSize s = w->sizeHint().expandedTo(w->minimumSizeHint());
    s = s.expandedTo(w->minimumSize()).boundedTo(w->maximumSize());
    return s.width();
}

bool isSeparator(const QWidget *w)
{
    return w->objectName().isEmpty();
}

} // namespace

QList<QWidget *> TMemoEditor::toolBarItems() const
{
    QList<QWidget *> items;
    QHBoxLayout *layout = ui->toolBarLayout;
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget *w = layout->itemAt(i)->widget(); w && w != ToolBarMore)
            items << w;
    return items;
}

void TMemoEditor::fitToolBar()
{
    if (m_fitting)
        return;
    m_fitting = true;
    const auto done = qScopeGuard([this] { m_fitting = false; });
    QHBoxLayout *layout = ui->toolBarLayout;
    const QMargins m = layout->contentsMargins();
    const int spacing = qMax(0, layout->spacing());
    const int room = ui->ToolBar->contentsRect().width() - m.left() - m.right();
    const QList<QWidget *> items = toolBarItems();
    QList<int> right; // right edges of the controls when all are shown
    int x = 0;
    for (QWidget *w : items) {
        right << x + naturalWidth(w);
        x = right.last() + spacing;
    }
    const bool all = right.isEmpty() || right.last() <= room;
    const int limit = all ? room : room - naturalWidth(ToolBarMore) - spacing;
    int lastShown = -1;
    for (int i = 0; i < items.size(); ++i) {
        const bool shown = all || (lastShown == i - 1 && right[i] <= limit);
        if (shown)
            lastShown = i;
        items[i]->setHidden(!shown);
    }
    // A divider does not end the shown part.
    while (lastShown >= 0 && !all && isSeparator(items[lastShown]))
        items[lastShown--]->setHidden(true);
    ToolBarMore->setHidden(all);
}

void TMemoEditor::fillToolBarMoreMenu()
{
    QMenu *menu = ToolBarMoreMenu;
    menu->clear();
    bool fontAdded = false;
    for (QWidget *w : toolBarItems()) {
        if (!w->isHidden())
            continue;
        if (isSeparator(w)) {
            if (!menu->actions().isEmpty() && !menu->actions().constLast()->isSeparator())
                menu->addSeparator();
            continue;
        }
        if (w == fontname || w == fontsize) {
            // The face and size boxes: the font dialog sets both.
            if (!fontAdded)
                menu->addAction(QStringLiteral("글꼴 지정"), this, &TMemoEditor::mnFontClick)->setEnabled(fontname->isEnabled());
            fontAdded = true;
            continue;
        }
        auto *b = qobject_cast<QToolButton *>(w);
        if (!b)
            continue;
        const QIcon icon = b == rtfbtn ? QIcon(ToolbarImages[rtfbtnImage()]) : b->icon();
        QAction *a = menu->addAction(icon, b->toolTip().simplified());
        a->setObjectName(b->objectName());
        a->setEnabled(b->isEnabled());
        a->setCheckable(b->isCheckable());
        a->setChecked(b->isChecked());
        if (b == TextColorBtn)
            connect(a, &QAction::triggered, this, [this] {
                ColorMenu97->popup(ToolBarMore->mapToGlobal(QPoint(0, ToolBarMore->height())));
            });
        else
            connect(a, &QAction::triggered, b, [b] { b->click(); });
    }
}

void TMemoEditor::buildRuler()
{
    QLabel *ruler = ui->Ruler;
    RulerLine = new QFrame(ruler);
    RulerLine->setObjectName(QStringLiteral("RulerLine"));
    RulerLine->setFrameShape(QFrame::HLine);
    RulerLine->setFrameShadow(QFrame::Sunken);
    RulerLine->setGeometry(2, 9, qMax(0, ruler->width() - 4), 2);
    auto marker = [&](const char *name, int top, int h, bool down, const QColor &c, const QString &hint) {
        auto *l = new QLabel(ruler);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(0, top, 10, h);
        l->setPixmap(rulerMarker(down, 10, h, c));
        l->setToolTip(hint);
        l->setCursor(Qt::SizeHorCursor);
        l->installEventFilter(this);
        l->raise();
        return l;
    };
    FirstInd = marker("FirstInd", 2, 9, true, Qt::black, QStringLiteral("문장 첫머리 마진"));
    LeftInd = marker("LeftInd", 9, 11, false, Qt::black, QStringLiteral("왼쪽 마진"));
    RightInd = marker("RightInd", 9, 11, false, Qt::blue, QStringLiteral("오른쪽 마진"));
    ruler->installEventFilter(this);
}

void TMemoEditor::buildColorMenu()
{
    ColorMenu = new QMenu(this);
    ColorMenu->setObjectName(QStringLiteral("ColorMenu"));
    m_colorGroup = new QActionGroup(ColorMenu);
    m_colorGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    struct Entry {
        const char *name;
        const char16_t *caption;
        const char *hint;
        qint64 colour;
        TMenuBreak br;
    };
    const Entry entries[] = {
        {"AutoMI", u"AUTO", "", clWindowText, TMenuBreak::None},
        {"BlackMI", u"검정색", "Black", 0x000000, TMenuBreak::Bar},
        {"MaroonMI", u"자주색", "Maroon", 0x000080, TMenuBreak::None},
        {"GreenMI", u"녹색", "Green", 0x008000, TMenuBreak::None},
        {"OliveMI", u"황회색", "Olive", 0x008080, TMenuBreak::None},
        {"NavyMI", u"군청색", "Navy", 0x800000, TMenuBreak::Column},
        {"PurpleMI", u"보라색", "Purple", 0x800080, TMenuBreak::None},
        {"TealMI", u"청회색", "Teal", 0x808000, TMenuBreak::None},
        {"GrayMI", u"회색", "Gray", 0x808080, TMenuBreak::None},
        {"SilverMI", u"은색", "Silver", 0xC0C0C0, TMenuBreak::Column},
        {"RedMI", u"빨강색", "Red", 0x0000FF, TMenuBreak::None},
        {"LimeMI", u"연두색", "Lime", 0x00FF00, TMenuBreak::None},
        {"YellowMI", u"노랑색", "Yellow", 0x00FFFF, TMenuBreak::None},
        {"BlueMI", u"파랑색", "Blue", 0xFF0000, TMenuBreak::Column},
        {"FuchsiaMI", u"분홍색", "Fuchsia", 0xFF00FF, TMenuBreak::None},
        {"AquaMI", u"하늘색", "Aqua", 0xFFFF00, TMenuBreak::None},
        {"WhiteMI", u"흰색", "White", 0xFFFFFF, TMenuBreak::None},
    };
    for (const Entry &e : entries) {
        QAction *a = ColorMenu->addAction(QString::fromUtf16(e.caption));
        a->setObjectName(QLatin1String(e.name));
        a->setStatusTip(QLatin1String(e.hint));
        a->setCheckable(true);
        menus97::setTag(a, e.colour);
        menus97::setBreak(a, e.br);
        m_colorGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { WhiteMIClick(a); });
        if (e.colour == clWindowText)
            AutoMI = a;
    }
    OtherMI = ColorMenu->addAction(QStringLiteral("MORE"));
    OtherMI->setObjectName(QStringLiteral("OtherMI"));
    OtherMI->setCheckable(true);
    menus97::setTag(OtherMI, 0);
    menus97::setBreak(OtherMI, TMenuBreak::Bar);
    connect(OtherMI, &QAction::triggered, this, &TMemoEditor::OtherMIClick);
    connect(ColorMenu, &QMenu::aboutToShow, this, &TMemoEditor::ColorMenuPopup);

    ColorMenu97 = new TPopupMenus97(this);
    ColorMenu97->setObjectName(QStringLiteral("ColorMenu97"));
    ColorMenu97->setPopupMenu(ColorMenu);
    ColorMenu97->ItemHeight = 20;
    ColorMenu97->ItemWidth = 6;
    ColorMenu97->Banner = false;
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(13);
    ColorMenu97->setFont(f);
    ColorMenu97->setHiliteFont(f);
    ColorMenu97->OnDrawItem = [this](QMenu *m, QAction *a, const QRect &r, TOwnerDrawState s) {
        return ColorMenu97DrawItem(m, a, r, s);
    };
    ColorMenu97->OnMeasureItem = [this](QMenu *m, QAction *a, int &h, int &w) { ColorMenu97MeasureItem(m, a, h, w); };
    connect(ColorMenu97, &TPopupMenus97::aboutToHide, this, [this] { TextColorBtn->setDown(false); });
}

void TMemoEditor::buildPopupMenus()
{
    richMpop = new QMenu(this);
    richMpop->setObjectName(QStringLiteral("richMpop"));
    richMpop->addAction(QStringLiteral("내용을 파일로 저장"), this, &TMemoEditor::SaveButtonClick);
    m_changingItems << richMpop->addAction(QStringLiteral("메모에 파일 불러 넣기"), this, &TMemoEditor::OpenButtonClick);
    richMpop->addSeparator();
    // Memo printing comes with the print commands.
    richPrint = richMpop->addAction(QStringLiteral("메모 내용 인쇄(미리보기)"));
    richPrint->setObjectName(QStringLiteral("richPrint"));
    richPrint->setEnabled(false);
    richPrintSetup = richMpop->addAction(QStringLiteral("메모 내용 인쇄 설정"));
    richPrintSetup->setObjectName(QStringLiteral("richPrintSetup"));
    richPrintSetup->setEnabled(false);
    richMpop->addSeparator();
    richMpop->addAction(QStringLiteral("전체선택"), this, &TMemoEditor::mnSelectAllClick);
    richMpop->addAction(QStringLiteral("복사하기"), this, &TMemoEditor::mnCopyClick);
    m_changingItems << richMpop->addAction(QStringLiteral("자르기"), this, &TMemoEditor::mnCutClick);
    m_changingItems << richMpop->addAction(QStringLiteral("붙이기"), this, &TMemoEditor::mnPasteClick);
    richUndo = richMpop->addAction(QStringLiteral("실행취소"), this, &TMemoEditor::mnRedoClick);
    richUndo->setEnabled(false);
    richMpop->addSeparator();
    m_changingItems << richMpop->addAction(QStringLiteral("그림 삽입"), this, [this] { bmpbtnClick(1); });
    m_changingItems << richMpop->addAction(QStringLiteral("소리 삽입"), this, [this] { bmpbtnClick(2); });
    m_changingItems << richMpop->addAction(QStringLiteral("개체 삽입"), this, &TMemoEditor::mnObjectClick);
    richMpop->addSeparator();
    m_changingItems << richMpop->addAction(QStringLiteral("글꼴"), this, &TMemoEditor::mnFontClick);
    RichEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(RichEdit1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { richMpop->popup(RichEdit1->viewport()->mapToGlobal(p)); });

    plusMpop = new QMenu(this);
    plusMpop->setObjectName(QStringLiteral("plusMpop"));
    plusMpop->addAction(QStringLiteral("모두 선택"), this, &TMemoEditor::N42Click);
    plusMpop->addAction(QStringLiteral("복사"), this, &TMemoEditor::N43Click);
    plusMpop->addSeparator();
    plusMpop->addAction(QStringLiteral("워드패드로 전환"), this, &TMemoEditor::N45Click);
    QPlainTextEdit *viewer = ui->PlusMemo1;
    viewer->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(viewer, &QWidget::customContextMenuRequested, this,
            [this, viewer](const QPoint &p) { plusMpop->popup(viewer->viewport()->mapToGlobal(p)); });
}

void TMemoEditor::FillFontList()
{
    QStringList names = QFontDatabase::families();
    // The Korean faces that stored memos name (굴림, 바탕, ...) are drawn
    // through substitutes; they are offered under their own names too.
    for (const QString &name : QFont::substitutions())
        if (!names.contains(name, Qt::CaseInsensitive))
            names << name;
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    const QString text = fontname->currentText();
    fontname->clear();
    fontname->addItems(names);
    fontname->setCurrentIndex(-1);
    fontname->setEditText(text);
}

// ---- Storage switch -------------------------------------------------------------

void TMemoEditor::beginEditing()
{
    if (!m_session.editPending())
        emit editRequested();
}

QString TMemoEditor::readOnlyText() const
{
    QString text = QStringLiteral("읽기 전용으로 연 카드화일이라 메모를 고칠 수 없습니다.");
    if (!m_session.readOnlyNotice().isEmpty())
        text += QLatin1Char('\r') + m_session.readOnlyNotice();
    return text;
}

bool TMemoEditor::mayChange(bool tell)
{
    if (!memoReadOnly())
        return true;
    if (tell)
        ui::information(window(), readOnlyText());
    return false;
}

bool TMemoEditor::memoReadOnly() const
{
    return m_session.isOpen() && m_session.isReadOnly();
}

void TMemoEditor::showReadOnly()
{
    const bool readOnly = memoReadOnly();
    // Reading, copying, saving as a file and printing stay; whatever would
    // change the memo is off.
    for (QWidget *w : std::initializer_list<QWidget *>{
             rtfbtn, OpenButton, CutButton, PasteButton, bmpbtn, wavbtn, fontname, fontsize, BoldButton, ItalicButton,
             UnderlineButton, TextColorBtn, Leftalign, CenterAlign, RightAlign, BulletsButton, FirstInd, LeftInd,
             RightInd})
        w->setEnabled(!readOnly);
    for (QAction *a : std::as_const(m_changingItems))
        a->setEnabled(!readOnly);
    RulerDragging = false;
    updateUndo();
}

int TMemoEditor::rtfbtnImage() const
{
    return MemoIsRtf == 1 ? 14 : 15;
}

void TMemoEditor::setStorage(bool rtf)
{
    MemoIsRtf = rtf ? 1 : 0;
    rtfbtn->update();
}

void TMemoEditor::switchToRtf()
{
    setStorage(true);
}

void TMemoEditor::rtfbtnClick()
{
    if (!mayChange())
        return;
    if (!m_session.editPending())
        emit editRequested();
    setStorage(rtfbtnImage() != 14);
}

QByteArray TMemoEditor::storedMemo()
{
    finishLoading();
    QTextDocument *doc = RichEdit1->document();
    m_written.clear();
    if (MemoIsRtf == 1)
        return rtf::writeRtf(doc, &m_written);
    bool ok = true;
    QString t = doc->toPlainText();
    t.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    t.replace(QChar::LineSeparator, QLatin1Char('\n'));
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const QByteArray bytes = codec::toCp949(t, &ok);
    if (ok)
        return bytes;
    // A character plain CP949 text cannot hold is kept by storing the memo as RTF.
    setStorage(true);
    return rtf::writeRtf(doc, &m_written);
}

std::function<QByteArray()> TMemoEditor::storedMemoMaker(qsizetype *size)
{
    finishLoading();
    if (MemoIsRtf != 1) {
        const QByteArray bytes = storedMemo();
        if (MemoIsRtf != 1) {
            *size = bytes.size();
            return [bytes] { return bytes; };
        }
        // Switched to RTF storage: made again below in parts.
    }
    m_written.clear();
    auto parts = std::make_shared<const rtf::StreamParts>(rtf::writeRtfParts(RichEdit1->document(), &m_written));
    *size = parts->size();
    return [parts] { return parts->join(); };
}

void TMemoEditor::memoStored(const QByteArray &bytes)
{
    for (rtf::WrittenPicture &p : m_written)
        p.stream = bytes;
}

bool TMemoEditor::memoChanged() const
{
    // The loader's parts mark the document modified; nothing else can
    // change it meanwhile.
    if (m_load)
        return m_touched || MemoIsRtf != m_shownStorage;
    return m_touched || RichEdit1->document()->isModified() || MemoIsRtf != m_shownStorage;
}

bool TMemoEditor::userChanged() const
{
    const QTextDocument *d = RichEdit1->document();
    return d->isModified() && (d->isUndoAvailable() || d->isRedoAvailable());
}

// ---- Edit state -------------------------------------------------------------------

void TMemoEditor::RichEdit1Change()
{
    if (m_inLoadPart || m_session.mode() == cardfile::EditMode::Moving)
        return;
    const bool browsing = m_session.mode() == cardfile::EditMode::Browsing;
    // An input method says "changed" for its composing text and for empty
    // events (a switch of the input mode); only what enters the document's
    // undo history starts an edit of the record shown.
    if (browsing && !userChanged())
        return;
    m_touched = true;
    if (browsing)
        emit editRequested();
    updateUndo();
}

void TMemoEditor::updateUndo()
{
    const bool can = !memoReadOnly() && RichEdit1->document()->isUndoAvailable();
    UndoButton->setEnabled(can);
    emit undoAvailable(can);
    richUndo->setEnabled(can);
}

void TMemoEditor::memoShown()
{
    RichEdit1->document()->clearUndoRedoStacks();
    UndoButton->setEnabled(false);
    emit undoAvailable(false);
    richUndo->setEnabled(false);
    SelectionChange();
    RichEdit1->document()->setModified(false);
    UpdatingToolbar = false;
    m_shownStorage = MemoIsRtf;
    m_touched = false;
    rtfbtn->update();
}

// ---- Clipboard and undo -----------------------------------------------------------

void TMemoEditor::mnRedoClick()
{
    if (!mayChange())
        return;
    RichEdit1->undo();
    updateUndo();
}

void TMemoEditor::mnCopyClick()
{
    RichEdit1->copy();
}

void TMemoEditor::mnCutClick()
{
    if (!mayChange())
        return;
    RichEdit1->cut();
}

void TMemoEditor::mnPasteClick()
{
    if (!mayChange())
        return;
    RichEdit1->paste();
}

void TMemoEditor::mnSelectAllClick()
{
    RichEdit1->setFocus();
    RichEdit1->selectAll();
}

void TMemoEditor::N42Click()
{
    ui->PlusMemo1->selectAll();
}

void TMemoEditor::N43Click()
{
    if (ui->PlusMemo1->textCursor().hasSelection())
        ui->PlusMemo1->copy();
}

void TMemoEditor::N45Click()
{
    Notebook1->setCurrentIndex(0);
}

// ---- Files --------------------------------------------------------------------------

void TMemoEditor::OpenButtonClick()
{
    if (!mayChange(true))
        return;
    // The label names exactly the kinds the patterns list (CAP: captured
    // text, read as RTF when it is RTF, else as text); HWP files are
    // offered when there is a converter for them.
    QStringList kinds{QStringLiteral("RTF"), QStringLiteral("TXT"), QStringLiteral("CAP")};
    if (ConvertHwpFile)
        kinds << QStringLiteral("HWP");
    QStringList patterns;
    for (const QString &k : kinds)
        patterns << QStringLiteral("*.") + k << QStringLiteral("*.") + k.toLower();
    OpenDialog->setNameFilter(
        QStringLiteral("문서(%1) (%2)").arg(kinds.join(QLatin1Char(',')), patterns.join(QLatin1Char(' '))));
    if (OpenDialog->exec() != QDialog::Accepted || OpenDialog->selectedFiles().isEmpty())
        return;
    const QString path = OpenDialog->selectedFiles().constFirst();
    if (RichEdit1->document()->isModified()
        && !ui::question(this, QStringLiteral("입력되었지만 저장되지 않은\r메모내용을 포기하시겠습니까?")))
        return;
    QCoreApplication::processEvents();
    loadFile(path);
}

bool TMemoEditor::loadFile(const QString &path)
{
    if (!mayChange(true))
        return false;
    const QString up = path.toUpper();
    bool rich = true; // the editor reads rich text unless a TXT file says otherwise
    int storage = MemoIsRtf;
    QByteArray bytes;
    bool converted = false;
    if (up.contains(QLatin1String(".RTF"))) {
        storage = 1;
    } else if (up.contains(QLatin1String(".TXT"))) {
        rich = false;
        storage = 0;
    } else if (up.contains(QLatin1String(".HWP"))) {
        // A document that cannot be converted leaves everything; the user
        // learns why (a protected or damaged document).
        QString reason;
        if (!ConvertHwpFile || ConvertHwpFile(path, &bytes, &reason) != 1) {
            if (!reason.isEmpty())
                ui::warning(this, reason);
            return false;
        }
        converted = true;
        rich = false;
        storage = 0;
    }

    // The file is read first: a file that cannot be read changes nothing.
    QFile f(path);
    if (!converted && !f.open(QIODevice::ReadOnly)) {
        ui::warning(this, QStringLiteral("파일을 읽을 수 없습니다.\r") + QDir::toNativeSeparators(path));
        return false;
    }
    if (!converted)
        bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        ui::warning(this, QStringLiteral("파일을 읽을 수 없습니다.\r") + QDir::toNativeSeparators(path));
        return false;
    }

    // The record goes into editing first: when the memo was shown in the
    // viewer, starting the edit puts the stored memo into the editor, which
    // must not happen over what is loaded.
    beginEditing();
    endLoading();
    QTextDocument *doc = RichEdit1->document();
    doc->setUndoRedoEnabled(false);
    if (rich && rtf::isRtf(bytes)) {
        rtf::readRtf(bytes, doc);
    } else {
        QString text = codec::decodeTextFile(bytes);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        RichEdit1->setPlainText(text);
    }
    doc->setUndoRedoEnabled(true);
    doc->setModified(true);
    setStorage(storage == 1);
    RichEdit1->setFocus();
    updateUndo();
    SelectionChange();
    return true;
}

void TMemoEditor::SaveButtonClick()
{
    SaveDialog->selectNameFilter(MemoIsRtf == 1 ? m_rtfFilter : m_txtFilter);
    SaveDialog->setDefaultSuffix(MemoIsRtf == 1 ? QStringLiteral("rtf") : QStringLiteral("txt"));
    if (SaveDialog->exec() != QDialog::Accepted || SaveDialog->selectedFiles().isEmpty())
        return;
    QCoreApplication::processEvents();
    const QString path = SaveDialog->selectedFiles().constFirst();
    // The RTF filter writes RTF whatever the name; otherwise the name decides.
    const bool asRtf = SaveDialog->selectedNameFilter() == m_rtfFilter || path.toUpper().contains(QLatin1String(".RTF"));
    saveFile(path, asRtf);
}

bool TMemoEditor::saveFile(const QString &path, bool asRtf)
{
    finishLoading();
    QByteArray bytes;
    if (asRtf) {
        bytes = rtf::writeRtf(RichEdit1->document());
    } else {
        QString text = RichEdit1->toPlainText();
        text.remove(QChar(0xFFFC));
        text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        bool ok = true;
        bytes = codec::toCp949(text, &ok);
        if (!ok) {
            ui::warning(this, QStringLiteral("메모에 단순 문자파일(TXT)로 저장할 수 없는 글자가 있습니다.\r"
                                           "서식있는 파일(RTF)로 저장하십시오."));
            return false;
        }
    }
    if (!paths::writeFileAtomic(path, bytes)) {
        ui::warning(this, QStringLiteral("파일을 저장할 수 없습니다.\r") + QDir::toNativeSeparators(path));
        return false;
    }
    return true;
}

// ---- Following the caret ------------------------------------------------------------

TMemoEditor::Indents TMemoEditor::paragraphIndents() const
{
    const QTextBlock block = RichEdit1->textCursor().block();
    const QTextBlockFormat bf = block.blockFormat();
    const qreal iw = RichEdit1->document()->indentWidth();
    qreal liPx = bf.leftMargin() + bf.indent() * iw;
    qreal fiPx = bf.textIndent();
    if (QTextList *list = block.textList()) {
        liPx += list->format().indent() * iw;
        fiPx = bf.hasProperty(rtf::BulletIndentProperty) ? bf.intProperty(rtf::BulletIndentProperty) / 15.0
                                                         : -std::min<qreal>(24.0, liPx);
    }
    // In twips, as the stored RTF has them; points are twips / 20.
    const long long li = std::llround(liPx * 15.0);
    const long long fi = std::llround(fiPx * 15.0);
    const long long ri = std::llround(bf.rightMargin() * 15.0);
    Indents ind;
    ind.first = int((li + fi) / 20);
    ind.left = int(-fi / 20);
    ind.right = int(ri / 20);
    return ind;
}

QList<QTextBlock> TMemoEditor::selectedBlocks() const
{
    const QTextCursor c = RichEdit1->textCursor();
    QTextDocument *doc = RichEdit1->document();
    QList<QTextBlock> blocks;
    const QTextBlock last = doc->findBlock(c.selectionEnd());
    for (QTextBlock b = doc->findBlock(c.selectionStart()); b.isValid(); b = b.next()) {
        blocks << b;
        if (b == last)
            break;
    }
    return blocks;
}

void TMemoEditor::setParagraphIndents(const Indents &ind)
{
    const long long li = (long long)(ind.first + ind.left) * 20;
    const long long fi = -(long long)ind.left * 20;
    const long long ri = (long long)ind.right * 20;
    const qreal iw = RichEdit1->document()->indentWidth();
    QTextCursor c = RichEdit1->textCursor();
    c.beginEditBlock();
    for (const QTextBlock &block : selectedBlocks()) {
        QTextBlockFormat bf = block.blockFormat();
        bf.setIndent(0);
        if (QTextList *list = block.textList()) {
            bf.setLeftMargin(std::max<qreal>(0, li / 15.0 - list->format().indent() * iw));
            bf.setProperty(rtf::BulletIndentProperty, int(fi));
            bf.setTextIndent(fi > 0 ? fi / 15.0 : 0);
        } else {
            bf.setLeftMargin(li / 15.0);
            bf.setTextIndent(fi / 15.0);
        }
        bf.setRightMargin(ri / 15.0);
        c.setPosition(block.position());
        c.setBlockFormat(bf);
    }
    c.endEditBlock();
}

qint64 TMemoEditor::selectionColor() const
{
    const QTextCharFormat f = RichEdit1->currentCharFormat();
    if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
        return colourValue(f.foreground().color());
    return clWindowText;
}

QColor TMemoEditor::menuColor(qint64 value)
{
    if (value == clWindowText)
        return QApplication::palette().color(QPalette::Text);
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

void TMemoEditor::SelectionChange()
{
    UpdatingToolbar = true;
    const auto done = qScopeGuard([this] { UpdatingToolbar = false; });

    const Indents ind = paragraphIndents();
    FirstInd->move(truncInt(ind.first * 4.0 / 3.0) - 4 + 6, FirstInd->y());
    LeftInd->move(truncInt((ind.left + ind.first) * 4.0 / 3.0) - 4 + 6, LeftInd->y());
    RightInd->move(ui->Ruler->width() - 6 - truncInt((ind.right + 6) * 4.0 / 3.0), RightInd->y());

    const QTextCharFormat f = RichEdit1->currentCharFormat();
    const QFont font = f.font().resolve(RichEdit1->document()->defaultFont());
    BoldButton->setChecked(font.weight() >= QFont::DemiBold);
    ItalicButton->setChecked(font.italic());
    UnderlineButton->setChecked(font.underline());
    BulletsButton->setChecked(RichEdit1->textCursor().currentList() != nullptr);

    int size = 0;
    if (f.fontPointSize() > 0)
        size = qRound(f.fontPointSize());
    else if (font.pointSizeF() > 0)
        size = qRound(font.pointSizeF());
    else if (font.pixelSize() > 0)
        size = truncInt(font.pixelSize() * 0.75);
    if (size > 0)
        fontsize->setValue(size);
    QString face = f.fontFamilies().toStringList().value(0);
    if (face.isEmpty())
        face = font.family();
    const int idx = fontname->findText(face, Qt::MatchFixedString);
    fontname->setCurrentIndex(idx);
    fontname->setEditText(face);

    const Qt::Alignment a = RichEdit1->textCursor().blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    Leftalign->setChecked(!(a & (Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify)));
    RightAlign->setChecked(bool(a & Qt::AlignRight));
    CenterAlign->setChecked(bool(a & Qt::AlignHCenter));

    const qint64 colour = selectionColor();
    if (int(colour) != ToolbarTextColor) {
        SetColorButton(TextColorBtn, colour);
        ToolbarTextColor = int(colour);
    }
    rtfbtn->update();
}

void TMemoEditor::SetColorButton(QToolButton *button, qint64 colour)
{
    QPixmap pm = m_colorImage;
    {
        QPainter p(&pm);
        // AUTO: the colour the memo's text without a colour is shown in.
        p.fillRect(QRect(0, 12, 16, 4),
                   colour == clWindowText ? RichEdit1->palette().color(QPalette::Text) : menuColor(colour));
    }
    ToolbarImages[button->property("ImageIndex").toInt()] = pm;
    button->setIcon(QIcon(pm));
}

// ---- Formatting -----------------------------------------------------------------------

void TMemoEditor::FontNameChange()
{
    if (UpdatingToolbar || !mayChange())
        return;
    const int idx = fontname->currentIndex();
    if (idx >= 0) {
        QTextCharFormat f;
        f.setFontFamilies(QStringList{fontname->itemText(idx)});
        RichEdit1->mergeCurrentCharFormat(f);
    }
    switchToRtf();
}

void TMemoEditor::FontSizeChange()
{
    if (UpdatingToolbar || !mayChange())
        return;
    const int size = fontsize->value();
    if (size <= 0)
        return;
    QTextCharFormat f;
    f.setFontPointSize(size);
    RichEdit1->mergeCurrentCharFormat(f);
    switchToRtf();
}

void TMemoEditor::BoldButtonClick()
{
    if (UpdatingToolbar || !mayChange())
        return;
    QTextCharFormat f;
    f.setFontWeight(BoldButton->isChecked() ? QFont::Bold : QFont::Normal);
    RichEdit1->mergeCurrentCharFormat(f);
    switchToRtf();
}

void TMemoEditor::ItalicButtonClick()
{
    if (UpdatingToolbar || !mayChange())
        return;
    QTextCharFormat f;
    f.setFontItalic(ItalicButton->isChecked());
    RichEdit1->mergeCurrentCharFormat(f);
    switchToRtf();
}

void TMemoEditor::UnderlineButtonClick()
{
    if (UpdatingToolbar || !mayChange())
        return;
    QTextCharFormat f;
    f.setFontUnderline(UnderlineButton->isChecked());
    RichEdit1->mergeCurrentCharFormat(f);
    switchToRtf();
}

void TMemoEditor::N53Click()
{
    if (UpdatingToolbar || !mayChange())
        return;
    QTextCursor c = RichEdit1->textCursor();
    c.beginEditBlock();
    if (BulletsButton->isChecked()) {
        if (!c.currentList()) {
            QTextListFormat lf;
            lf.setStyle(QTextListFormat::ListDisc);
            lf.setIndent(c.blockFormat().leftMargin() > 0 ? 0 : 1);
            c.createList(lf);
        }
    } else {
        for (const QTextBlock &block : selectedBlocks()) {
            if (QTextList *list = block.textList()) {
                list->remove(block);
                QTextBlockFormat bf = block.blockFormat();
                bf.clearProperty(rtf::BulletIndentProperty);
                QTextCursor bc(block);
                bc.setBlockFormat(bf);
            }
        }
    }
    c.endEditBlock();
    switchToRtf();
}

void TMemoEditor::LeftbtnClick(QToolButton *button)
{
    if (UpdatingToolbar || !mayChange())
        return;
    Qt::Alignment a = Qt::AlignLeft;
    switch (button->property(TagProperty).toInt()) {
    case 1: a = Qt::AlignRight; break;
    case 2: a = Qt::AlignHCenter; break;
    default: break;
    }
    QTextBlockFormat bf;
    bf.setAlignment(a);
    RichEdit1->textCursor().mergeBlockFormat(bf);
    for (QToolButton *b : {Leftalign, CenterAlign, RightAlign})
        b->setChecked(b == button);
    switchToRtf();
}

void TMemoEditor::mnFontClick()
{
    if (!mayChange(true))
        return;
    const QFont current = RichEdit1->currentCharFormat().font().resolve(RichEdit1->document()->defaultFont());
    // A Korean face name of a stored memo (굴림체, 바탕, ...) is drawn by its
    // substitute; the dialog shows that face, and a face left as it was
    // keeps its own name in the memo.
    const QString face = current.family();
    const QFont shown = ui::drawnFont(current);
    QFontDialog FontDialog1(shown, this);
    FontDialog1.setObjectName(QStringLiteral("FontDialog1"));
    FontDialog1.setOption(QFontDialog::DontUseNativeDialog);
    ui::fixSize(&FontDialog1);
    if (FontDialog1.exec() == QDialog::Accepted) {
        const QFont font = FontDialog1.selectedFont();
        QTextCharFormat f;
        f.setFontFamilies(QStringList{font.family() == shown.family() ? face : font.family()});
        if (font.pointSizeF() > 0)
            f.setFontPointSize(font.pointSizeF());
        f.setFontWeight(font.weight());
        f.setFontItalic(font.italic());
        f.setFontUnderline(font.underline());
        f.setFontStrikeOut(font.strikeOut());
        RichEdit1->mergeCurrentCharFormat(f);
    }
    RichEdit1->setFocus();
    switchToRtf();
}

// ---- Colour menu -------------------------------------------------------------------------

void TMemoEditor::ColorMenuPopup()
{
    const qint64 colour = selectionColor();
    for (QAction *a : ColorMenu->actions())
        a->setChecked(menus97::tag(a) == colour);
}

void TMemoEditor::clearForeground()
{
    QTextCursor c = RichEdit1->textCursor();
    if (!c.hasSelection()) {
        QTextCharFormat f = RichEdit1->currentCharFormat();
        f.clearForeground();
        RichEdit1->setCurrentCharFormat(f);
        return;
    }
    const int start = c.selectionStart(), end = c.selectionEnd();
    QTextCursor w(RichEdit1->document());
    w.beginEditBlock();
    for (const QTextBlock &block : selectedBlocks()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const int a = std::max(start, frag.position());
            const int b = std::min(end, frag.position() + frag.length());
            if (a >= b)
                continue;
            QTextCharFormat f = frag.charFormat();
            if (!f.hasProperty(QTextFormat::ForegroundBrush))
                continue;
            f.clearForeground();
            w.setPosition(a);
            w.setPosition(b, QTextCursor::KeepAnchor);
            w.setCharFormat(f);
        }
    }
    w.endEditBlock();
}

void TMemoEditor::WhiteMIClick(QAction *item)
{
    if (!mayChange())
        return;
    const qint64 colour = menus97::tag(item);
    if (colour == clWindowText) {
        clearForeground();
    } else {
        QTextCharFormat f;
        f.setForeground(menuColor(colour));
        RichEdit1->mergeCurrentCharFormat(f);
    }
    switchToRtf();
    SelectionChange();
}

void TMemoEditor::OtherMIClick()
{
    if (!mayChange(true))
        return;
    QColorDialog ColorDialog(menuColor(selectionColor()), this);
    ColorDialog.setObjectName(QStringLiteral("ColorDialog"));
    ColorDialog.setOption(QColorDialog::DontUseNativeDialog);
    ui::fixSize(&ColorDialog);
    if (ColorDialog.exec() != QDialog::Accepted)
        return;
    auto *item = new QAction(this);
    item->setCheckable(true);
    menus97::setTag(item, colourValue(ColorDialog.currentColor()));
    menus97::setBreak(item, TMenuBreak::Column);
    connect(item, &QAction::triggered, this, [this, item] { WhiteMIClick(item); });
    // The newest custom colour stands on top of the custom column; four are kept.
    QList<QAction *> items = ColorMenu->actions();
    if (items.size() > 18) {
        menus97::setBreak(items[18], TMenuBreak::None);
        ColorMenu->insertAction(items[18], item);
    } else {
        ColorMenu->addAction(item);
    }
    items = ColorMenu->actions();
    if (items.size() == 23)
        delete items[22];
    WhiteMIClick(item);
}

void TMemoEditor::ColorMenu97MeasureItem(QMenu *, QAction *item, int &height, int &)
{
    if (item == AutoMI || item == OtherMI)
        height = 80;
}

bool TMemoEditor::ColorMenu97DrawItem(QMenu *, QAction *item, const QRect &rect, int state)
{
    QPainter &c = *ColorMenu97->Canvas();
    const QPalette pal = QApplication::palette();
    const QColor menu = pal.color(QPalette::Window);
    const bool highlighted = state & odSelected;
    const bool checked = item->isChecked();
    auto frame = [&](const QRect &r, bool sunken) {
        c.setPen(pal.color(sunken ? QPalette::Dark : QPalette::Light));
        c.drawLine(r.topLeft(), r.topRight());
        c.drawLine(r.topLeft(), r.bottomLeft());
        c.setPen(pal.color(sunken ? QPalette::Light : QPalette::Dark));
        c.drawLine(r.bottomLeft(), r.bottomRight());
        c.drawLine(r.topRight(), r.bottomRight());
    };
    QRect R = rect;
    if (highlighted) {
        c.fillRect(R, menu);
        frame(R, checked);
    } else if (checked) {
        c.fillRect(R, QColor(0xE0, 0xE0, 0xE0));
        frame(R, true);
    } else {
        c.fillRect(R, menu);
    }

    R.adjust(3, 3, -3, -3);
    c.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    if (item == OtherMI)
        c.setBrush(checked && !highlighted ? QColor(0xE0, 0xE0, 0xE0) : menu);
    else
        c.setBrush(menuColor(menus97::tag(item)));
    c.drawRect(R.adjusted(0, 0, -1, -1));

    if (item == AutoMI || item == OtherMI) {
        const QString caption = item->text();
        c.setPen(item == AutoMI ? Qt::white : Qt::black);
        const QFontMetrics fmx(c.font());
        const int H = fmx.height() * 4 / 5;
        int Y = int((caption.size() - 3) * H) / 2 + 40;
        for (int i = 4; i >= 1 && i <= caption.size(); --i) {
            const QString letter = caption.mid(i - 1, 1);
            const int tw = fmx.horizontalAdvance(letter);
            const int x = (20 - tw) / 2 + R.left() - 2;
            const int y = R.top() - 2 + Y;
            c.drawText(QRect(x, y, tw + 1, fmx.height()), Qt::AlignLeft | Qt::AlignTop, letter);
            Y -= H;
        }
    }
    return true;
}

// ---- Ruler --------------------------------------------------------------------------------

void TMemoEditor::RulerResize()
{
    RulerLine->setGeometry(RulerLine->x(), RulerLine->y(), qMax(0, ui->Ruler->width() - 2 * RulerLine->x()),
                           RulerLine->height());
}

void TMemoEditor::RulerItemMouseDown(QLabel *marker, int X)
{
    RulerDragOffset = marker->width() / 2;
    marker->move(marker->x() + X - RulerDragOffset, marker->y());
    RulerDragging = true;
}

void TMemoEditor::RulerItemMouseMove(QLabel *marker, int X)
{
    if (!RulerDragging)
        return;
    const int left = qBound(0, marker->x() + X - RulerDragOffset, ui->Ruler->width() - marker->width());
    marker->move(left, marker->y());
}

void TMemoEditor::FirstIndMouseUp()
{
    RulerDragging = false;
    Indents ind = paragraphIndents();
    ind.first = truncInt((FirstInd->x() + RulerDragOffset - 6) * 0.75);
    ind.left = truncInt((LeftInd->x() + RulerDragOffset - 6) * 0.75) - ind.first;
    setParagraphIndents(ind);
    switchToRtf();
    SelectionChange();
}

void TMemoEditor::LeftIndMouseUp()
{
    RulerDragging = false;
    Indents ind = paragraphIndents();
    ind.left = truncInt((LeftInd->x() + RulerDragOffset - 6) * 0.75) - ind.first;
    setParagraphIndents(ind);
    switchToRtf();
    SelectionChange();
}

void TMemoEditor::RightIndMouseUp()
{
    RulerDragging = false;
    Indents ind = paragraphIndents();
    // A right indent left of the page edge would cut text off.
    ind.right = std::max(0, truncInt((ui->Ruler->width() - RightInd->x() + RulerDragOffset - 2) * 0.75) - 12);
    setParagraphIndents(ind);
    switchToRtf();
    SelectionChange();
}

bool TMemoEditor::eventFilter(QObject *o, QEvent *e)
{
    if (o == ui->ToolBar) {
        if (e->type() == QEvent::Resize || e->type() == QEvent::LayoutRequest || e->type() == QEvent::FontChange
            || e->type() == QEvent::StyleChange)
            fitToolBar();
        return false;
    }
    if (o == RichEdit1 && (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress)) {
        // Ctrl+B, Ctrl+I and Ctrl+U press the style buttons (nothing while
        // the bar is disabled). The editor claims them before any shortcut
        // can, since a desktop's key scheme may give them another meaning
        // there (Ctrl+U deleting the line).
        auto *k = static_cast<QKeyEvent *>(e);
        // Alt with a letter that no menu took types nothing, as in the fields
        // (box drawing takes Alt only with the arrow keys, which type nothing).
        if (e->type() == QEvent::KeyPress && (k->modifiers() & (Qt::AltModifier | Qt::MetaModifier))
            && !k->text().isEmpty() && k->text().at(0).isPrint())
            return true;
        QToolButton *button = nullptr;
        if (k->modifiers() == Qt::ControlModifier) {
            switch (k->key()) {
            case Qt::Key_B: button = BoldButton; break;
            case Qt::Key_I: button = ItalicButton; break;
            case Qt::Key_U: button = UnderlineButton; break;
            default: break;
            }
        }
        if (!button)
            return false;
        e->accept();
        if (e->type() == QEvent::KeyPress)
            button->click();
        return true;
    }
    if (o == RichEdit1->viewport() && e->type() == QEvent::MouseButtonDblClick) {
        const int at = objectAt(static_cast<QMouseEvent *>(e)->position().toPoint());
        if (at < 0)
            return false;
        // Opened once the double click is over (it may ask and show dialogs).
        QTimer::singleShot(0, this, [this, at] { openObjectAt(at); });
        return true;
    }
    if (o == ui->Ruler) {
        if (e->type() == QEvent::Resize) {
            RulerResize();
            SelectionChange();
        }
        return false;
    }
    auto *marker = qobject_cast<QLabel *>(o);
    if (marker && (marker == FirstInd || marker == LeftInd || marker == RightInd)) {
        // The indents of a memo that cannot change stay where they are.
        if (memoReadOnly() && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseMove
                               || e->type() == QEvent::MouseButtonRelease)) {
            RulerDragging = false;
            return true;
        }
        auto *me = static_cast<QMouseEvent *>(e);
        switch (e->type()) {
        case QEvent::MouseButtonPress:
            if (me->button() == Qt::LeftButton)
                RulerItemMouseDown(marker, int(me->position().x()));
            return true;
        case QEvent::MouseMove:
            RulerItemMouseMove(marker, int(me->position().x()));
            return true;
        case QEvent::MouseButtonRelease:
            if (me->button() != Qt::LeftButton || !RulerDragging)
                return true;
            if (marker == FirstInd)
                FirstIndMouseUp();
            else if (marker == LeftInd)
                LeftIndMouseUp();
            else
                RightIndMouseUp();
            return true;
        default:
            break;
        }
    }
    return QObject::eventFilter(o, e);
}

// ---- Showing a record's memo --------------------------------------------------------

namespace {

// Plain memo text ends at its first zero byte (copies end with one).
QByteArray untilZero(const QByteArray &bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

QString storedToShown(QString t)
{
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

} // namespace

// A memo being put into the editor a part at a time.
struct TMemoEditor::MemoLoad {
    std::unique_ptr<rtf::Reader> reader; // an RTF memo
    QByteArray plain;                    // a plain memo (CP949) ...
    qsizetype next = 0;                  // ... and its first byte not yet shown
    QTextCharFormat typing;
    bool undo = true;
    bool readOnly = false;
    bool toolBar = true;
    qsizetype part = 0; // bytes of the next part
    int linesInParagraph = 0;
};

namespace {

constexpr qsizetype FirstPartBytes = 128 * 1024;
constexpr qsizetype MinPartBytes = 16 * 1024;
constexpr qsizetype MaxPartBytes = 8 * 1024 * 1024;
// A long plain memo goes in as paragraphs of this many lines held apart by
// line breaks: the editor keeps a layout of about half a kilobyte for each
// paragraph, several times the text of a line, and a paragraph per line
// would take a memo of short lines to many times its size in memory. The
// stored text is the same, since a line break is stored as a line end.
constexpr int LinesPerParagraph = 64;

// The document carries this resource while a memo goes into it; emptying
// the document (as the window does when a card file closes) drops it, and
// the rest of the memo is then no longer wanted.
constexpr int LoadingMark = QTextDocument::UserResource + 0x4C44;
QUrl loadingMarkUrl()
{
    return QUrl(QStringLiteral("ordalin-memo-loading:"));
}

// The memory a long memo's bytes and the editor's passing copies took
// stays with the process once freed, as gaps among what is still used;
// it is handed back to the system so that a memo shown does not keep
// several times its size resident.
void giveBackFreedMemory()
{
    malloc_trim(0);
}

// Where a part of a plain CP949 memo that starts at `from` should end
// to hold about `want` bytes: never inside a two-byte character or a
// CR LF, and after a line end when one is near, so that a line is laid
// out once rather than again with each part.
qsizetype plainPartEnd(const QByteArray &bytes, qsizetype from, qsizetype want)
{
    const qsizetype size = bytes.size();
    if (size - from <= want)
        return size;
    const char *s = bytes.constData();
    qsizetype i = from;
    while (i < from + want)
        i += (uchar(s[i]) >= 0x81 && i + 1 < size) ? 2 : 1; // lead bytes are 0x81..0xFE
    if (i >= size)
        return size;
    // A line feed is never the second byte of a character.
    constexpr qsizetype Reach = 64 * 1024;
    if (const void *lf = std::memchr(s + i, '\n', size_t(std::min(size - i, Reach))))
        return static_cast<const char *>(lf) - s + 1;
    return (s[i] == '\n' && s[i - 1] == '\r') ? i + 1 : i;
}

} // namespace

void TMemoEditor::showMemo(const QByteArray &memo, const QFont &font, const QColor &colour, int defLeft)
{
    QTextDocument *doc = RichEdit1->document();
    showTextIn(colour);
    QTextCharFormat typing;
    typing.setFont(font);
    const bool isRtf = rtf::isRtf(memo);
    auto caretToStart = [&] {
        RichEdit1->moveCursor(QTextCursor::Start);
        // A formatted memo keeps the format of its first character at the caret;
        // the settings' memo font is for plain and empty memos.
        if (!isRtf || doc->isEmpty())
            RichEdit1->setCurrentCharFormat(typing);
    };

    // The pictures of the memo last written, for the reader below: a save
    // shows the memo it wrote as stored, and its pictures need not be
    // decoded again for that.
    std::vector<rtf::WrittenPicture> written = std::move(m_written);
    m_written.clear();

    // A save shows its record again: the memo it did not write is still in
    // the editor as it was read, and reading it again would only cost time.
    const quint32 record = m_session.recNo();
    // The text is compared as well: the window empties or refills the
    // editor on its own when a card file is closed.
    if (!m_load && m_shown.kept && m_shown.record == record && m_shown.defLeft == defLeft && m_shown.font == font
        && m_shown.colour == colour && m_shown.bytes == memo && !memoChanged() && !doc->isUndoAvailable()
        && !doc->isRedoAvailable() && doc->toPlainText() == m_shown.text) {
        caretToStart();
        MemoIsRtf = isRtf ? 1 : 0;
        memoShown();
        return;
    }

    endLoading();
    m_shown = Shown();
    RichEdit1->clear();
    const int indent = int(font.pointSizeF() * defLeft * 0.52);
    QTextBlockFormat block;
    block.setAlignment(Qt::AlignLeft);
    block.setLeftMargin(indent * RichEdit1->logicalDpiX() / 72.0);

    const bool inParts = memo.size() > LoadInPartsBytes;
    if (inParts) {
        m_load = std::make_unique<MemoLoad>();
        m_load->typing = typing;
        m_load->undo = doc->isUndoRedoEnabled();
        m_load->readOnly = RichEdit1->isReadOnly();
        m_load->toolBar = ui->ToolBar->isEnabled();
        m_load->part = FirstPartBytes;
        RichEdit1->setReadOnly(true);
        ui->ToolBar->setEnabled(false);
        if (isRtf) {
            m_load->reader = std::make_unique<rtf::Reader>(memo, doc, std::move(written));
        } else {
            doc->setUndoRedoEnabled(false);
            m_load->plain = untilZero(memo);
            QTextCursor c(doc);
            c.setBlockFormat(block);
            c.setBlockCharFormat(typing);
        }
        doc->addResource(LoadingMark, loadingMarkUrl(), true);
        // The first screen now, the rest from the event loop.
        if (loadPart(FirstPartBytes))
            endLoading();
        else
            m_loadTimer->start();
    } else if (isRtf) {
        QString error;
        rtf::readRtf(memo, doc, &error);
    } else {
        QTextCursor c(doc);
        c.setBlockFormat(block);
        c.setBlockCharFormat(typing);
        c.insertText(storedToShown(codec::fromCp949(untilZero(memo))), typing);
    }
    caretToStart();
    doc->setModified(false);
    doc->clearUndoRedoStacks();
    MemoIsRtf = isRtf ? 1 : 0;
    memoShown();
    if (!inParts)
        m_shown = {memo, record, font, colour, defLeft, doc->toPlainText(), true};
}

bool TMemoEditor::memoLoading() const
{
    return bool(m_load);
}

bool TMemoEditor::loadPart(qsizetype bytes)
{
    QTextDocument *doc = RichEdit1->document();
    const QScopedValueRollback inPart(m_inLoadPart, true);
    bool done = false;
    if (m_load->reader) {
        done = m_load->reader->readSome(bytes);
    } else {
        const QByteArray &plain = m_load->plain;
        const qsizetype end = plainPartEnd(plain, m_load->next, bytes);
        QTextCursor c(doc);
        c.movePosition(QTextCursor::End);
        c.beginEditBlock();
        QString text = storedToShown(codec::fromCp949(plain.constData() + m_load->next, end - m_load->next));
        for (QChar &ch : text) {
            if (ch != QLatin1Char('\n'))
                continue;
            if (++m_load->linesInParagraph < LinesPerParagraph)
                ch = QChar::LineSeparator;
            else
                m_load->linesInParagraph = 0;
        }
        c.insertText(text, m_load->typing);
        c.endEditBlock();
        m_load->next = end;
        done = end >= plain.size();
        // The bytes shown are let go a megabyte at a time, so that the memo
        // is not held twice, as bytes and as text, at the end. Nothing is
        // copied for it: a copy of the rest of a 50 MB memo held the window
        // up for a good part of a hundred milliseconds.
        if (!done && end > 1024 * 1024 && pages::dropFront(m_load->plain, end))
            m_load->next = 0;
    }
    return done;
}

bool TMemoEditor::loadingMemoKept() const
{
    return RichEdit1->document()->resource(LoadingMark, loadingMarkUrl()).isValid();
}

void TMemoEditor::loadNextPart()
{
    if (!m_load)
        return;
    if (!loadingMemoKept()) {
        endLoading();
        return;
    }
    QElapsedTimer t;
    t.start();
    const bool done = loadPart(m_load->part);
    // The next part takes about PartMs: larger while parts are quick (at
    // most half as large again as the last), smaller when one took longer.
    const double ms = std::max<double>(0.5, t.nsecsElapsed() / 1e6);
    m_load->part = std::clamp(qsizetype(m_load->part * std::min(1.5, PartMs / ms)), MinPartBytes, MaxPartBytes);
    if (done) {
        endLoading();
        RichEdit1->document()->setModified(false);
    } else {
        m_loadTimer->start();
    }
}

void TMemoEditor::finishLoading()
{
    if (!m_load)
        return;
    if (loadingMemoKept()) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        loadPart(std::numeric_limits<qsizetype>::max() / 2);
        QGuiApplication::restoreOverrideCursor();
        endLoading();
        RichEdit1->document()->setModified(false);
        return;
    }
    endLoading();
}

void TMemoEditor::endLoading()
{
    if (!m_load)
        return;
    m_loadTimer->stop();
    std::unique_ptr<MemoLoad> load = std::move(m_load);
    load->reader.reset(); // gives the document its undo setting back
    RichEdit1->document()->setUndoRedoEnabled(load->undo);
    RichEdit1->setReadOnly(load->readOnly);
    ui->ToolBar->setEnabled(load->toolBar);
    load.reset();
    giveBackFreedMemory();
}

void TMemoEditor::showInViewer(const QByteArray &memo)
{
    m_written.clear();
    endLoading();
    m_shown = Shown();
    RichEdit1->clear();
    PlusMemo1->setPlainText(
        storedToShown(codec::fromCp949(untilZero(rtf::isRtf(memo) ? rtf::plainText(memo) : memo))));
}

void TMemoEditor::showTextIn(const QColor &colour)
{
    // The memo font's colour is how memos are shown, not part of them: the
    // text that has no colour of its own is drawn in it and stored without
    // one, so that a memo stored as RTF takes no colour the user never gave.
    QPalette p = RichEdit1->palette();
    if (p.color(QPalette::Active, QPalette::Text) == colour)
        return;
    for (auto g : {QPalette::Active, QPalette::Inactive})
        p.setColor(g, QPalette::Text, colour);
    RichEdit1->setPalette(p);
    ToolbarTextColor = -1; // the colour button shows the new colour
}

void TMemoEditor::clearForNew(bool rtfStorage, const QFont &font, const QColor &colour)
{
    m_written.clear();
    endLoading();
    m_shown = Shown();
    {
        const QSignalBlocker blockDoc(RichEdit1->document());
        RichEdit1->clear();
        RichEdit1->document()->setModified(false);
    }
    MemoIsRtf = rtfStorage ? 1 : 0;
    showTextIn(colour);
    QTextCharFormat typing;
    typing.setFont(font);
    RichEdit1->setCurrentCharFormat(typing);
    memoShown();
}

// ---- Pictures, sounds and objects ----------------------------------------------

void TMemoEditor::bmpbtnClick(int tag)
{
    if (!mayChange(true))
        return;
    Tfmole dialog(*this, window());
    dialog.showPage(tag == 2 ? Tfmole::SoundPage : Tfmole::PicturePage);
    dialog.exec();
}

bool TMemoEditor::embedFile(const QString &path, const QImage &icon, QString *error)
{
    if (!mayChange()) {
        *error = readOnlyText();
        return false;
    }
    // Larger files would make the memo too large to store and to show.
    constexpr qint64 MaxObjectBytes = 32 * 1024 * 1024;
    QFile file(path);
    if (QFileInfo(path).size() > MaxObjectBytes) {
        *error = QStringLiteral("파일이 너무 커서 메모에 넣을 수 없습니다 (32MB 까지): %1").arg(path);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("파일을 열 수 없습니다: %1").arg(path);
        return false;
    }
    const QByteArray data = file.readAll();
    // The object shows as the icon over the file's name.
    const QString name = QFileInfo(path).fileName();
    const QFont font = RichEdit1->font();
    const QFontMetrics fm(font);
    const QSize iconSize = icon.isNull() ? QSize(0, 0) : icon.size().scaled(32, 32, Qt::KeepAspectRatio);
    const int width = qMax(iconSize.width() + 8, qMin(fm.horizontalAdvance(name) + 8, 240));
    QImage picture(width, iconSize.height() + fm.height() + 6, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    {
        QPainter p(&picture);
        if (!icon.isNull())
            p.drawImage(QRect(QPoint((width - iconSize.width()) / 2, 2), iconSize),
                        icon.scaled(iconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QRect(0, iconSize.height() + 4, width, fm.height()), Qt::AlignHCenter,
                   fm.elidedText(name, Qt::ElideMiddle, width - 4));
    }
    beginEditing();
    QTextCursor cursor = RichEdit1->textCursor();
    if (!rtf::insertObject(cursor, rtf::packageObject(path, data, picture))) {
        *error = QStringLiteral("개체를 메모에 넣을 수 없습니다: %1").arg(path);
        return false;
    }
    RichEdit1->setTextCursor(cursor);
    switchToRtf();
    return true;
}

int TMemoEditor::objectAt(const QPoint &point) const
{
    const QTextCursor near = RichEdit1->cursorForPosition(point);
    for (const int at : {near.position(), near.position() - 1}) {
        if (at < 0)
            continue;
        QTextCursor c(RichEdit1->document());
        c.setPosition(at);
        if (!c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor)
            || c.charFormat().objectType() != rtf::ObjectTextFormat)
            continue;
        // The object's own box: from its left edge to the next character's, on its line.
        QTextCursor left(RichEdit1->document());
        left.setPosition(at);
        const QRect from = RichEdit1->cursorRect(left);
        const QRect to = RichEdit1->cursorRect(c);
        const QRect box(QPoint(from.left(), qMin(from.top(), to.top())), QPoint(to.left(), qMax(from.bottom(), to.bottom())));
        if (box.contains(point))
            return at;
    }
    return -1;
}

void TMemoEditor::mnObjectClick()
{
    if (!mayChange(true))
        return;
    // Any file, packed with its name as an object of the memo.
    const bool wasModified = RichEdit1->document()->isModified();
    RichEdit1->document()->setModified(false);
    const QString path = QFileDialog::getOpenFileName(window(), QStringLiteral("개체 삽입"), QString(),
                                                      QStringLiteral("모든 파일 (*)"), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    if (!path.isEmpty()) {
        QString error;
        if (!embedFile(path, QImage(QStringLiteral(":/icons/main-new.png")), &error))
            QMessageBox::warning(window(), QStringLiteral("개체 삽입"), error);
    }
    if (RichEdit1->document()->isModified())
        switchToRtf();
    RichEdit1->document()->setModified(wasModified);
}

void TMemoEditor::selectSearchedText(int memoIndex, qint64 from, qint64 to)
{
    if (Notebook1->currentIndex() == 0) {
        // The editor: document positions through the RTF layer's map of
        // the same text the search read.
        finishLoading();
        QTextEdit *edit = RichEdit1;
        const rtf::TextMap map(edit->document());
        QTextCursor c(edit->document());
        c.setPosition(map.position(from));
        c.setPosition(map.position(to), QTextCursor::KeepAnchor);
        edit->setTextCursor(c);
        edit->ensureCursorVisible();
    } else {
        // The viewer shows the same text with LF for CR LF.
        const QByteArray text = cardfile::memoSearchText(m_session.memo(memoIndex));
        auto shown = [&](qint64 off) {
            return int(codec::fromCp949(text.left(off)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).size());
        };
        QPlainTextEdit *view = PlusMemo1;
        QTextCursor c(view->document());
        c.setPosition(qMin(shown(from), view->document()->characterCount() - 1));
        c.setPosition(qMin(shown(to), view->document()->characterCount() - 1), QTextCursor::KeepAnchor);
        view->setTextCursor(c);
        view->ensureCursorVisible();
    }
}
