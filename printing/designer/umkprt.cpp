// The designer's window: its five pages, the paper and page geometry, the
// miniature page, saving and the preview. The elements on the two design
// panels are handled in umkprt_elements.cpp.

#include "printing/designer/umkprt.h"

#include "printing/designer/colorbox.h"
#include "printing/designer/pagegeometry.h"

#include "cardfile/model/cardfile.h"
#include "platform/codec.h"
#include "platform/help.h"
#include "platform/inputmode.h"
#include "platform/paths.h"
#include "platform/ui.h"
#include "printing/items/Hshape.h"
#include "printing/items/Strlabel.h"
#include "printing/items/himage.h"
#include "printing/layout/layoutstore.h"
#include "printing/report/bandreport.h"
#include "printing/report/records.h"

#include "ui_Tfmmkprt.h"

#include <QColorDialog>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFontComboBox>
#include <QFontDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>

namespace {

const QString kGulimChe = QStringLiteral("굴림체");

} // namespace

// Builds all five pages before pageChanged() is connected, so that handler never runs on panels
// that are not set up yet. The window still holds no layout afterwards: start() has to fill it
// before it is shown.
Tfmmkprt::Tfmmkprt(cardfile::CardFile &session, layout::LayoutStore &store, QWidget *parent)
    : QDialog(parent), ui(new Ui::Tfmmkprt), m_session(session), m_store(store)
{
    ui->setupUi(this);
    setProperty("HelpContext", 6700);
    setUpPage1();
    setUpPage2();
    setUpPage3();
    setUpPage4();
    setUpPage5();
    connectEditors();

    connect(ui->HelpButton, &QPushButton::clicked, this, [] { showHelp(6700); });
    installHelpKey(this);
    connect(ui->PageControl1, &QTabWidget::currentChanged, this, &Tfmmkprt::pageChanged);
}

Tfmmkprt::~Tfmmkprt()
{
    // This frees only the form's structure of pointers; the widgets themselves are children of the
    // dialog.
    delete ui;
}

void Tfmmkprt::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    // The button is placed by hand with its centre 64 pixels from the right edge, so its width
    // must be settled first: a button 40 wide starts at width() - 84. Raising it keeps it above
    // widgets that share the corner.
    ui->HelpButton->adjustSize();
    ui->HelpButton->move(width() - 64 - ui->HelpButton->width() / 2, 4);
    ui->HelpButton->raise();
}

// ---- Page 1: the name ---------------------------------------------------------

void Tfmmkprt::setUpPage1()
{
    // textEdited reports only the user's edits, so the setText() in limitName() does not call
    // limitName() again.
    connect(ui->epname, &QLineEdit::textEdited, this, &Tfmmkprt::limitName);
    // The name and the title are Korean text; the value boxes take numbers.
    ui::setKoreanInputMode(ui->epname);
    ui::setKoreanInputMode(ui->Etitle);
    // This reaches the spin boxes of every page, since setupUi() has already created them all.
    for (QAbstractSpinBox *b : findChildren<QAbstractSpinBox *>())
        ui::setLatinInputMode(b);
}

void Tfmmkprt::limitName()
{
    // The name field of the layout table holds 40 bytes: the box keeps what
    // fits, never half a character, and nothing CP949 cannot store.
    const QString typed = ui->epname->text();
    QString kept;
    for (const QChar c : typed)
        if (codec::canEncode(c))
            kept += c;
    kept = codec::truncateText(kept, layout::kTitleWidth);
    if (kept != typed) {
        // setText() moves the cursor to the end, so its place is noted first and cut to the new
        // length. Text that needs no change is not written back at all.
        const int pos = std::min<int>(ui->epname->cursorPosition(), int(kept.size()));
        ui->epname->setText(kept);
        ui->epname->setCursorPosition(pos);
    }
}

// ---- Page 2: title and options ------------------------------------------------

void Tfmmkprt::setUpPage2()
{
    // The date box follows the title box. Code that sets both must set cbtitle first, as
    // startNew() and loadLayout() do, or the date choice would be overwritten.
    connect(ui->cbtitle, &QCheckBox::toggled, ui->CBdate, &QCheckBox::setChecked);
    connect(ui->CBhead, &QCheckBox::toggled, this, [this](bool on) { ui->PageControl1->setTabVisible(3, on); });
    connect(ui->titleFontButton, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, m_titleFont, this, QStringLiteral("글꼴"));
        if (ok)
            m_titleFont = f;
    });
    connect(ui->partButton, &QPushButton::clicked, this, [this] {
        ui::information(this, QStringLiteral("[용지/여백]란에서 용지를지정한 후\r[개별 인쇄모양]란에서 작성하십시오."));
    });
}

// ---- Page 3: paper and margins ------------------------------------------------

void Tfmmkprt::setUpPage3()
{
    // The entries are added in the order of the paper table, so the box's index is itself the
    // paper number that currentLayout() stores.
    for (int i = 0; i < layout::kPaperCount; ++i)
        ui->ComboBox1->addItem(QString::fromUtf8(layout::paperKind(i).label));
    ui->Shprt->setBrush(QColor(0, 0, 255));

    connect(ui->backButton3, &QPushButton::clicked, this, [this] { ui->PageControl1->setCurrentIndex(1); });
    // Goes straight to the record area at index 4, past the heading strip at index 3, which is
    // hidden while headings are off.
    connect(ui->nextButton3, &QPushButton::clicked, this, [this] { ui->PageControl1->setCurrentIndex(4); });
    connect(ui->ComboBox1, &QComboBox::currentIndexChanged, this, &Tfmmkprt::choosePaper);
    // While startNew() or loadLayout() fills the window, m_applying holds this back; both call
    // applyOrientation() themselves once all values are in place.
    connect(ui->landscape, &QRadioButton::toggled, this, [this] {
        if (!m_applying)
            applyOrientation();
    });
    connect(ui->RxDD, &QSpinBox::valueChanged, this, &Tfmmkprt::drawDividers);
    // RxSD and RxSD2 show the same number. Signals of RxSD2 are blocked here, because its own
    // handler would set RxSD again and resize the record area in the middle of this change.
    connect(ui->RxSD, &QSpinBox::valueChanged, this, [this](int v) {
        drawDividers();
        const QSignalBlocker block(ui->RxSD2);
        ui->RxSD2->setValue(v);
    });
}

void Tfmmkprt::choosePaper(int index)
{
    const bool user = index == layout::kUserPaper;
    for (QWidget *w : std::initializer_list<QWidget *>{ui->garoLabel, ui->seroLabel, ui->rxgaro, ui->Rxsero})
        w->setVisible(user);
}

void Tfmmkprt::applyOrientation()
{
    // The miniature: the paper and, in blue, its printable area.
    const bool land = ui->landscape->isChecked();
    // Moves the paper and its printable area up together: the upright paper's top is 140 - 100 =
    // 40.
    const int dy = -100;
    if (land) {
        ui->Shape1->setGeometry(96, 160 + dy, 145, 105);
        ui->Shprt->setGeometry(106, 168 + dy, 125, 89);
    } else {
        ui->Shape1->setGeometry(116, 140 + dy, 105, 145);
        ui->Shprt->setGeometry(124, 152 + dy, 89, 121);
    }
    drawDividers();
}

void Tfmmkprt::drawDividers()
{
    // A deleted widget takes itself out of its parent, so only the list is left to clear. The
    // dividers are rebuilt from nothing on each call.
    qDeleteAll(dividers);
    dividers.clear();
    for (const QLine &l : designer::miniatureDividers(ui->Shprt->geometry(), ui->RxDD->value(), ui->RxSD->value())) {
        auto *d = new ThShape(ui->Shprt->parentWidget());
        d->setPen(QPen(Qt::white, 1));
        // Equal x values at both ends mean a vertical line; the shape is then one pixel wide and
        // as long as the line.
        if (l.x1() == l.x2()) {
            d->setShape(ThShapeType::stVLine);
            d->setGeometry(l.x1(), l.y1(), 1, l.y2() - l.y1());
        } else {
            d->setShape(ThShapeType::stHLine);
            d->setGeometry(l.x1(), l.y1(), l.x2() - l.x1(), 1);
        }
        // A child added to a parent that is already visible stays hidden until it is shown.
        d->show();
        dividers.append(d);
    }
}

void Tfmmkprt::applyPageSettings()
{
    designer::PageSettings s;
    const int paper = ui->ComboBox1->currentIndex();
    const bool land = ui->landscape->isChecked();
    // With no paper selected the index is -1, and the measures in the two size boxes are used as
    // for the user's own paper.
    if (paper == layout::kUserPaper || paper < 0)
        s.page = designer::pagePixels(ui->rxgaro->value(), ui->Rxsero->value(), land);
    else
        s.page = designer::pagePixels(layout::paperKind(paper).width, layout::paperKind(paper).height, land);
    s.leftMm = ui->RxLM->value();
    s.rightMm = ui->RxRM->value();
    s.topMm = ui->RxTM->value();
    s.bottomMm = ui->RxBM->value();
    s.across = ui->RxDD->value();
    s.down = ui->RxSD->value();
    s.gapMm = ui->RxDS->value();
    s.pageNumbers = ui->cbPage->isChecked();
    s.headings = ui->CBhead->isChecked();
    // The strip's height is read from the panel in pixels, not from the millimetre box. Panel5
    // must therefore have its new height before this method is called.
    s.headHeight = ui->Panel5->height();
    const QSize area = designer::recordArea(s);
    // Wide margins or many records can bring the area to zero or below; the panel keeps at least
    // one pixel each way.
    ui->Panel1->resize(std::max(1, area.width()), std::max(1, area.height()));
}

// The steps build on one another: the strip gets its height, applyPageSettings() subtracts it and
// sizes Panel1, Panel6 copies that size below the strip, and the parent grows to hold both. For 10
// mm the strip is 37 pixels high and Panel6 starts at 39.
void Tfmmkprt::setHeadHeightMm(double mm)
{
    ui->ScrollBox1->verticalScrollBar()->setValue(0);
    ui->Panel5->move(0, 0);
    ui->Panel5->resize(ui->Panel5->width(), std::max(1, designer::headPixels(mm)));
    applyPageSettings();
    ui->Panel6->setGeometry(0, ui->Panel5->height() + 2, ui->Panel1->width(), ui->Panel1->height());
    // bottom() of a QRect is the last row inside it, so the height needed is one more.
    ui->Panel5->parentWidget()->resize(std::max(ui->Panel5->width(), ui->Panel6->width()), ui->Panel6->geometry().bottom() + 1);
}

// ---- Page 4: the heading strip ------------------------------------------------

void Tfmmkprt::setUpPage4()
{
    // The strip and, below it, the copy of the record area in teal.
    ui->ScrollBox2->setBackgroundRole(QPalette::Mid);
    // These are starting sizes; pageChanged() fits the strip and the copy to the page settings
    // when the tab is opened.
    ui->Panel5->setGeometry(0, 0, 643, designer::headPixels(10));
    ui->Panel6->setGeometry(0, ui->Panel5->height() + 2, 643, 125);
    QPalette teal = ui->Panel6->palette();
    teal.setColor(QPalette::Window, QColor(0, 128, 128));
    ui->Panel6->setPalette(teal);
    ui->holder->resize(643, ui->Panel6->geometry().bottom() + 1);

    connect(ui->headAddText, &QPushButton::clicked, this, &Tfmmkprt::addHeadText);
    connect(ui->headHLine, &QPushButton::clicked, this, [this] { addHeadLine(false); });
    connect(ui->headVLine, &QPushButton::clicked, this, [this] { addHeadLine(true); });
    connect(ui->headDelete, &QPushButton::clicked, this, &Tfmmkprt::deleteHeadSelected);
    connect(ui->headDeleteAll, &QPushButton::clicked, this, &Tfmmkprt::deleteHeadAll);
    connect(ui->headColour, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(layout::toQColor(m_stripColour), this, QStringLiteral("바탕색"));
        if (c.isValid())
            setStripColour(c);
    });
    connect(ui->rxLength2, &QDoubleSpinBox::valueChanged, this, [this](double mm) {
        if (!m_applying)
            setHeadHeightMm(mm);
    });
    // Switching one frame button on switches the other off, yet both may be off. That gives the
    // three states currentLayout() stores: Box, TopBottom and None.
    connect(ui->Fupdown, &QPushButton::toggled, this, [this](bool on) {
        if (on)
            ui->Fuplr->setChecked(false);
    });
    connect(ui->Fuplr, &QPushButton::toggled, this, [this](bool on) {
        if (on)
            ui->Fupdown->setChecked(false);
    });
    connect(ui->preview4, &QPushButton::clicked, this, &Tfmmkprt::previewClick);
    connect(ui->save4, &QPushButton::clicked, this, &Tfmmkprt::saveClick);
}

void Tfmmkprt::setStripColour(const QColor &c)
{
    // Red goes into the low byte and blue into the third: red 255, green 128, blue 0 becomes
    // 0x0080FF.
    m_stripColour = layout::ColorValue(c.red() | (c.green() << 8) | (c.blue() << 16));
    QPalette pal = ui->Panel5->palette();
    pal.setColor(QPalette::Window, c);
    ui->Panel5->setPalette(pal);
    ShowHeadSelection();
}

// ---- Page 5: the record area --------------------------------------------------

void Tfmmkprt::setUpPage5()
{
    ui->ScrollBox1->setBackgroundRole(QPalette::Mid);
    QPalette white = ui->Panel1->palette();
    white.setColor(QPalette::Window, Qt::white);
    ui->Panel1->setPalette(white);
    ui->Panel5->setPalette(white);
    ui->Panel1->resize(643, 125);
    for (QWidget *w : {ui->Panel1, ui->Panel5, ui->Panel6})
        w->setBackgroundRole(QPalette::Window);

    connect(ui->addField, &QPushButton::clicked, this, &Tfmmkprt::addField);
    connect(ui->addText, &QPushButton::clicked, this, &Tfmmkprt::addText);
    connect(ui->addHLine, &QPushButton::clicked, this, [this] { addLine(false); });
    connect(ui->addVLine, &QPushButton::clicked, this, [this] { addLine(true); });
    connect(ui->addPicture, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("그림"), QString(),
                                                          QStringLiteral("BitMap (*.bmp *.BMP)"));
        if (!file.isEmpty())
            addPicture(file);
    });
    connect(ui->deleteButton, &QPushButton::clicked, this, &Tfmmkprt::deleteSelected);
    connect(ui->deleteAllButton, &QPushButton::clicked, this, &Tfmmkprt::deleteAll);
    connect(ui->frontButton, &QPushButton::clicked, this, &Tfmmkprt::bringToFront);
    connect(ui->backButton, &QPushButton::clicked, this, &Tfmmkprt::sendToBack);
    connect(ui->RxSD2, &QSpinBox::valueChanged, this, [this](int value) {
        // RxSD is set first because applyPageSettings() reads the number of records from it, not
        // from RxSD2. When the number changes, the handler of RxSD redraws the dividers as well.
        ui->RxSD->setValue(value);
        ui->ScrollBox1->verticalScrollBar()->setValue(0);
        applyPageSettings();
    });
    connect(ui->preview5, &QPushButton::clicked, this, &Tfmmkprt::previewClick);
    connect(ui->save5, &QPushButton::clicked, this, &Tfmmkprt::saveClick);
}

void Tfmmkprt::pageChanged(int index)
{
    ui->ScrollBox1->horizontalScrollBar()->setValue(0);
    ui->ScrollBox1->verticalScrollBar()->setValue(0);
    ui->ScrollBox2->horizontalScrollBar()->setValue(0);
    ui->ScrollBox2->verticalScrollBar()->setValue(0);
    if (index == 4) {
        applyPageSettings();
    } else if (index == 3) {
        // The first call sizes Panel1, whose width the strip then takes. setHeadHeightMm() goes
        // through the page settings again, since the strip's height changes the room left for
        // records, and the copy is rebuilt only when Panel6 has its final place.
        applyPageSettings();
        ui->Panel5->resize(ui->Panel1->width(), ui->Panel5->height());
        setHeadHeightMm(ui->rxLength2->value());
        rebuildCopy();
    }
}

// ---- Opening ----------------------------------------------------------------

bool Tfmmkprt::start(int mode, quint32 recNo, QString *error)
{
    LayoutMode = mode;
    // Only mode 2 works on an existing record; in other modes the number is 0 until a save has
    // added one.
    m_recNo = mode == 2 ? recNo : 0;
    m_sel = m_headSel = nullptr;
    ui->ListBox1->clear();
    // The rows follow the order of the session's text fields.
    for (const cardfile::TextField &f : m_session.textFields())
        ui->ListBox1->addItem(codec::fromCp949(f.label));
    if (ui->ListBox1->count() > 0)
        ui->ListBox1->setCurrentRow(0);
    deleteAll();
    deleteHeadAll();
    ui->fontOrLine->setCurrentIndex(0);
    ui->CBhead->setChecked(false);
    // Unchecking CBhead emits nothing if it was already unchecked, so the tab is hidden here
    // directly.
    ui->PageControl1->setTabVisible(3, false);
    ui->PageControl1->setCurrentIndex(0);
    // The defaults are set in every mode. For a stored layout they are the ground that
    // loadLayout() writes over.
    startNew();
    if (mode == 2) {
        layout::StoredLayout stored;
        if (!m_store.read(recNo, &stored)) {
            if (error)
                *error = m_store.lastError();
            return false;
        }
        layout::Layout l;
        QString readError;
        // The text is read into a local layout first, so one that cannot be read leaves the window
        // with its defaults and not half filled. The caller must not open the window after false.
        if (!layout::readLayout(stored.text, &l, &readError)) {
            if (error)
                *error = readError;
            return false;
        }
        ui->epname->setText(codec::fromCp949(stored.title.trimmed()));
        loadLayout(l);
    }
    return true;
}

void Tfmmkprt::startNew()
{
    // Until this is cleared, the handlers that test m_applying do nothing; the panels are then
    // fitted once, at the end, from a complete set of values.
    m_applying = true;
    ui->epname->clear();
    ui->Etitle->clear();
    ui->Edit2->clear();
    ui->rxlinecolor->setColour(0x00FF0000);
    m_titleFont = QFont(kGulimChe);
    m_titleFont.setPointSize(16);
    ui->rxtitlecolor->setColour(0);
    ui->ComboBox1->setCurrentIndex(0);
    // Called directly, because the box reports no change when its index was already 0, and the
    // size boxes would keep their earlier visibility.
    choosePaper(0);
    ui->sheets->setChecked(true);
    ui->cbtitle->setChecked(true);
    ui->CBdate->setChecked(true);
    ui->CBLine->setChecked(true);
    ui->cbmuch->setChecked(true);
    ui->cbPage->setChecked(true);
    ui->portrait->setChecked(true);
    ui->rxgaro->setValue(210);
    ui->Rxsero->setValue(297);
    for (QDoubleSpinBox *b : {ui->RxTM, ui->RxLM, ui->RxRM, ui->RxBM})
        b->setValue(20);
    ui->RxDD->setValue(1);
    ui->RxSD->setValue(10);
    ui->RxDS->setValue(0);
    ui->rxLength2->setValue(10);
    ui->ColorComboBox3->setColour(0x00FFFFFF);
    ui->Fupdown->setChecked(false);
    ui->Fuplr->setChecked(false);
    m_stripColour = 0x00FFFFFF;
    ui->FontComboBox1->setCurrentFont(QFont(kGulimChe));
    ui->FontComboBox1->setEditText(kGulimChe);
    ui->rxfontsize->setValue(10);
    ui->rxfontcolor->setColour(0);
    ui->bleft->setChecked(true);
    m_applying = false;
    setStripColour(Qt::white);
    // The strip needs its height before applyPageSettings(), which reads it from the panel when
    // headings print.
    ui->Panel5->resize(ui->Panel5->width(), designer::headPixels(ui->rxLength2->value()));
    applyOrientation();
    applyPageSettings();
}

void Tfmmkprt::loadLayout(const layout::Layout &l)
{
    m_applying = true;
    ui->cbtitle->setChecked(l.title);
    m_titleFont = QFont(codec::fromCp949(l.titleFont.name));
    // A point size must be above zero; without one in the layout the font keeps its default size.
    if (l.titleFont.size > 0)
        m_titleFont.setPointSize(l.titleFont.size);
    m_titleFont.setBold(l.titleFont.bold);
    m_titleFont.setItalic(l.titleFont.italic);
    m_titleFont.setUnderline(l.titleFont.underline);
    m_titleFont.setStrikeOut(l.titleFont.strikeOut);
    ui->rxtitlecolor->setColour(l.titleFont.colour);
    ui->CBdate->setChecked(l.date);
    ui->Etitle->setText(codec::fromCp949(l.titleText));
    ui->CBhead->setChecked(l.headings);
    ui->cbmuch->setChecked(l.count);
    ui->cbPage->setChecked(l.pageNumbers);
    ui->CBLine->setChecked(l.separator);
    ui->rxlinecolor->setColour(l.separatorColour);
    // A paper number outside the table goes to the nearest end: -1 becomes 0.
    ui->ComboBox1->setCurrentIndex(std::clamp(l.paper, 0, layout::kPaperCount - 1));
    choosePaper(ui->ComboBox1->currentIndex());
    (l.feed == 1 ? ui->tractor : ui->sheets)->setChecked(true);
    ui->rxgaro->setValue(l.paperWidth);
    ui->Rxsero->setValue(l.paperHeight);
    ui->RxLM->setValue(l.leftMargin);
    ui->RxRM->setValue(l.rightMargin);
    ui->RxTM->setValue(l.topMargin);
    ui->RxBM->setValue(l.bottomMargin);
    ui->RxDD->setValue(l.across);
    // The handler of RxSD carries a changed value over to RxSD2, so that box is not set here.
    ui->RxSD->setValue(l.down);
    ui->RxDS->setValue(l.columnGap);
    (l.landscape ? ui->landscape : ui->portrait)->setChecked(true);
    ui->rxLength2->setValue(l.headHeightMm);
    ui->ColorComboBox3->setColour(l.headFrameColour);
    ui->Fupdown->setChecked(l.headFrame == layout::HeadFrame::TopBottom);
    ui->Fuplr->setChecked(l.headFrame == layout::HeadFrame::Box);
    m_applying = false;
    setStripColour(layout::toQColor(l.headColour));
    // setStripColour() has just rebuilt the value from red, green and blue alone. The stored
    // number is put back so that saving writes it unchanged even if it held more than those three
    // bytes.
    m_stripColour = l.headColour;
    ui->Panel5->resize(ui->Panel5->width(), designer::headPixels(l.headHeightMm));
    applyOrientation();
    applyPageSettings();
    // The elements are made only now, when the strip and the record area have the sizes of this
    // layout.
    for (const layout::Element &e : l.elements)
        makeElement(e);
    // The first field label, as if it had been clicked.
    for (QWidget *w : elements())
        if (auto *lab = qobject_cast<TStrlabel *>(w); lab && lab->Tag == 1) {
            select(lab);
            break;
        }
    ShowSelection();
    ShowHeadSelection();
}

// Gathers the layout from the widgets as they stand and changes nothing. saveClick() and
// previewClick() both use it, so the preview and the saved text come from the same values.
layout::Layout Tfmmkprt::currentLayout() const
{
    layout::Layout l;
    l.title = ui->cbtitle->isChecked();
    l.titleFont.name = codec::toCp949(m_titleFont.family());
    // pointSize() is -1 for a font set in pixels; 12 is stored then.
    l.titleFont.size = m_titleFont.pointSize() > 0 ? m_titleFont.pointSize() : 12;
    l.titleFont.colour = ui->rxtitlecolor->colour();
    l.titleFont.bold = m_titleFont.bold();
    l.titleFont.italic = m_titleFont.italic();
    l.titleFont.underline = m_titleFont.underline();
    l.titleFont.strikeOut = m_titleFont.strikeOut();
    l.date = ui->CBdate->isChecked();
    l.titleText = codec::toCp949(ui->Etitle->text());
    l.headings = ui->CBhead->isChecked();
    l.count = ui->cbmuch->isChecked();
    l.pageNumbers = ui->cbPage->isChecked();
    l.separator = ui->CBLine->isChecked();
    l.separatorColour = ui->rxlinecolor->colour();
    l.paper = std::max(0, ui->ComboBox1->currentIndex());
    l.feed = ui->tractor->isChecked() ? 1 : 0;
    l.paperWidth = ui->rxgaro->value();
    l.paperHeight = ui->Rxsero->value();
    l.leftMargin = ui->RxLM->value();
    l.rightMargin = ui->RxRM->value();
    l.bottomMargin = ui->RxBM->value();
    l.topMargin = ui->RxTM->value();
    l.across = ui->RxDD->value();
    l.down = ui->RxSD->value();
    l.columnGap = ui->RxDS->value();
    l.landscape = ui->landscape->isChecked();
    // Both heights are the panels' present pixels, as the page settings last left them; the
    // strip's height in millimetres is stored beside them as the user entered it.
    l.recordHeight = ui->Panel1->height();
    l.headHeight = ui->Panel5->height();
    l.headHeightMm = ui->rxLength2->value();
    l.headColour = m_stripColour;
    l.headFrameColour = ui->ColorComboBox3->colour();
    l.headFrame = ui->Fuplr->isChecked()     ? layout::HeadFrame::Box
                  : ui->Fupdown->isChecked() ? layout::HeadFrame::TopBottom
                                         : layout::HeadFrame::None;
    // Elements of the record area come first in the list, followed by those of the heading strip.
    for (QWidget *w : elements())
        l.elements.append(elementOf(w));
    for (QWidget *w : headElements())
        l.elements.append(elementOf(w));
    return l;
}

// ---- Saving and the preview -----------------------------------------------------

bool Tfmmkprt::saveClick()
{
    // Only the record area counts: a layout with elements on the heading strip alone is refused.
    if (elements().isEmpty()) {
        ui::information(this, QStringLiteral("인쇄할 항목이나 글자가 없습니다."));
        return false;
    }
    // Cut again here in bytes, after encoding, because limitName() runs only when the user edits
    // the box and not when start() fills it.
    const QByteArray title = codec::truncateBytes(codec::toCp949(ui->epname->text()), layout::kTitleWidth);
    if (title.trimmed().isEmpty()) {
        ui::information(this, QStringLiteral("양식명을 지정해주십시오."));
        return false;
    }
    // A name is one layout's only: another record with it refuses the save.
    // The record being changed is the one the designer was opened on, so a
    // refusal can never leave the save aimed at that other record.
    for (quint32 rec : m_store.all()) {
        layout::StoredLayout other;
        // A record that cannot be read has no name to compare, so it does not stop the save.
        if (!m_store.read(rec, &other))
            continue;
        // Blanks around the names do not count. When record 7 is being changed, its own name
        // passes, while the name of record 9 is refused; a new layout is held against every
        // record.
        if (other.title.trimmed() == title.trimmed() && (LayoutMode != 2 || rec != m_recNo)) {
            ui::information(this, QStringLiteral("이미 등록된 양식명입니다.\r다른 양식명을 지정해주십시오."));
            return false;
        }
    }
    const layout::Owner owner = layout::ownerOf(m_session.files().tablePath(), paths::programDir());
    const layout::StoredLayout stored{title, owner.key, owner.folder, layout::writeLayout(currentLayout())};
    bool ok;
    if (LayoutMode == 2) {
        ok = m_store.update(m_recNo, stored);
    } else {
        const quint32 rec = m_store.add(stored);
        // add() reports failure as record number 0.
        ok = rec != 0;
        if (ok) {
            // A second save of the same window changes what the first made.
            m_recNo = rec;
            LayoutMode = 2;
        }
    }
    if (!ok) {
        // The window stays open after a failed save, with everything the user entered, because
        // accept() is not reached.
        ui::warning(this, m_store.lastError());
        return false;
    }
    accept();
    return true;
}

void Tfmmkprt::previewClick()
{
    if (elements().isEmpty()) {
        ui::information(this, QStringLiteral("인쇄할 항목이나 글자가 없습니다."));
        return;
    }
    // The text this layout would be saved as, set up exactly as printing
    // sets up a stored layout: the preview shows the pages printing prints.
    report::ReportSetup setup;
    QString error;
    if (!report::setupReport(layout::writeLayout(currentLayout()), paths::programDir(), &setup, &error)) {
        ui::warning(this, error);
        return;
    }
    // Declared before the report built on it, so the records outlive the report.
    const report::CardFileRecords records(m_session);
    const report::BandReport rep(setup, records);
    // A report without pages is told in a message, not shown as an empty preview.
    if (rep.pageCount() == 0) {
        ui::information(this, QStringLiteral("인쇄할 자료가 없습니다."));
        return;
    }
    // attachDesigner() sets this callback; while it is unset, the checks above still run but no
    // report appears.
    if (showReport)
        showReport(rep, this);
}
