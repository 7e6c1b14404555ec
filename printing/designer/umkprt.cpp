// The designer's window: its five pages, the paper and page geometry, the
// miniature page, saving and the preview. The elements on the two design
// panels are handled in umkprt_elements.cpp.

#include "printing/designer/umkprt.h"

#include "printing/designer/colorbox.h"
#include "printing/designer/pagegeometry.h"

#include "cardfile/model/cardfile.h"
#include "platform/codec.h"
#include "platform/help.h"
#include "platform/paths.h"
#include "platform/ui.h"
#include "printing/items/Hshape.h"
#include "printing/items/Strlabel.h"
#include "printing/items/himage.h"
#include "printing/layout/layoutstore.h"
#include "printing/report/bandreport.h"
#include "printing/report/records.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFontComboBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

const QString kGulimChe = QStringLiteral("굴림체");

QDoubleSpinBox *mmBox(double min, double max, QWidget *parent)
{
    auto *b = new QDoubleSpinBox(parent);
    b->setRange(min, max);
    b->setDecimals(2);
    b->setSuffix(QStringLiteral(" mm"));
    b->setKeyboardTracking(false);
    b->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    return b;
}

QSpinBox *countBox(int min, int max, QWidget *parent)
{
    auto *b = new QSpinBox(parent);
    b->setRange(min, max);
    b->setKeyboardTracking(false);
    b->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    return b;
}

QPushButton *button(const QString &caption, QWidget *parent, const QString &hint = QString())
{
    auto *b = new QPushButton(caption, parent);
    b->setAutoDefault(false);
    if (!hint.isEmpty())
        b->setToolTip(hint);
    return b;
}

} // namespace

Tfmmkprt::Tfmmkprt(cardfile::CardFile &session, layout::LayoutStore &store, QWidget *parent)
    : QDialog(parent), m_session(session), m_store(store)
{
    setWindowTitle(QStringLiteral("인쇄 양식 만들기 / 수정"));
    setObjectName(QStringLiteral("fmmkprt"));
    setProperty("HelpContext", 6700);

    auto *top = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    top->addWidget(PageControl1);
    buildPage1();
    buildPage2();
    buildPage3();
    buildPage4();
    buildPage5();
    connectEditors();

    HelpButton = button(QStringLiteral("도움말"), this);
    HelpButton->setObjectName(QStringLiteral("HelpButton"));
    connect(HelpButton, &QPushButton::clicked, this, [] { showHelp(6700); });
    installHelpKey(this);
    connect(PageControl1, &QTabWidget::currentChanged, this, &Tfmmkprt::pageChanged);
    resize(800, 640);
}

Tfmmkprt::~Tfmmkprt() = default;

void Tfmmkprt::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    HelpButton->adjustSize();
    HelpButton->move(width() - 64 - HelpButton->width() / 2, 4);
    HelpButton->raise();
}

// ---- Page 1: the name ---------------------------------------------------------

void Tfmmkprt::buildPage1()
{
    TabSheet1 = new QWidget;
    auto *form = new QVBoxLayout(TabSheet1);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("인쇄양식명"), TabSheet1));
    epname = new QLineEdit(TabSheet1);
    epname->setObjectName(QStringLiteral("epname"));
    row->addWidget(epname, 1);
    row->addWidget(new QLabel(QStringLiteral("*필수입력"), TabSheet1));
    form->addLayout(row);
    auto *steps = new QLabel(QStringLiteral("인쇄양식만들기는 아래순서로 작성하십시오.\n\n"
                                            "1. 양식명 지정\n2. 타이틀과 인쇄 요소 선택\n3. 용지와 여백 지정\n"
                                            "4. 개별 인쇄모양 만들기\n5. 항목명 인쇄모양 만들기"),
                             TabSheet1);
    form->addWidget(steps);
    form->addStretch();
    connect(epname, &QLineEdit::textEdited, this, &Tfmmkprt::limitName);
    PageControl1->addTab(TabSheet1, QStringLiteral("인쇄양식"));
}

void Tfmmkprt::limitName()
{
    // The name field of the layout table holds 40 bytes: the box keeps what
    // fits, never half a character, and nothing CP949 cannot store.
    const QString typed = epname->text();
    QString kept;
    for (const QChar c : typed)
        if (codec::canEncode(c))
            kept += c;
    kept = codec::truncateText(kept, layout::kTitleWidth);
    if (kept != typed) {
        const int pos = std::min<int>(epname->cursorPosition(), int(kept.size()));
        epname->setText(kept);
        epname->setCursorPosition(pos);
    }
}

// ---- Page 2: title and options ------------------------------------------------

void Tfmmkprt::buildPage2()
{
    TabSheet2 = new QWidget;
    auto *v = new QVBoxLayout(TabSheet2);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("제목:"), TabSheet2));
    Etitle = new QLineEdit(TabSheet2);
    Etitle->setObjectName(QStringLiteral("Etitle"));
    row->addWidget(Etitle, 1);
    titleFontButton = button(QStringLiteral("글꼴"), TabSheet2);
    row->addWidget(titleFontButton);
    // The title's colour, kept with its font.
    rxtitlecolor = new TColorBox(TabSheet2);
    rxtitlecolor->setObjectName(QStringLiteral("rxtitlecolor"));
    rxtitlecolor->setToolTip(QStringLiteral("제목 글자 색"));
    row->addWidget(rxtitlecolor);
    v->addLayout(row);
    cbtitle = new QCheckBox(QStringLiteral("제목줄 인쇄 여부"), TabSheet2);
    CBdate = new QCheckBox(QStringLiteral("날짜 인쇄 여부"), TabSheet2);
    CBdate->setToolTip(QStringLiteral("제목줄이 인쇄되지 않으면\n날짜도 인쇄되지 않는다."));
    CBhead = new QCheckBox(QStringLiteral("항목명 인쇄 여부"), TabSheet2);
    CBLine = new QCheckBox(QStringLiteral("자료간의 사잇줄 인쇄 여부"), TabSheet2);
    cbmuch = new QCheckBox(QStringLiteral("인쇄자료수 인쇄 여부"), TabSheet2);
    cbPage = new QCheckBox(QStringLiteral("페이지 번호 인쇄 여부"), TabSheet2);
    cbtitle->setObjectName(QStringLiteral("cbtitle"));
    CBdate->setObjectName(QStringLiteral("CBdate"));
    CBhead->setObjectName(QStringLiteral("CBhead"));
    CBLine->setObjectName(QStringLiteral("CBLine"));
    cbmuch->setObjectName(QStringLiteral("cbmuch"));
    cbPage->setObjectName(QStringLiteral("cbPage"));
    rxlinecolor = new TColorBox(TabSheet2);
    for (QCheckBox *b : {cbtitle, CBdate, CBhead})
        v->addWidget(b);
    auto *lineRow = new QHBoxLayout;
    lineRow->addWidget(CBLine);
    lineRow->addWidget(new QLabel(QStringLiteral("사잇줄 색"), TabSheet2));
    lineRow->addWidget(rxlinecolor);
    lineRow->addStretch();
    v->addLayout(lineRow);
    v->addWidget(cbmuch);
    v->addWidget(cbPage);
    partButton = button(QStringLiteral("개별 인쇄모양"), TabSheet2);
    v->addWidget(partButton, 0, Qt::AlignLeft);
    v->addWidget(new QLabel(QStringLiteral("인쇄 요소들의 인쇄여부를 먼저 선택하십시오.\n만일 제목줄을 인쇄한다면 위에 "
                                           "제목:란에 제목을 입력하시고,글꼴도 지정해주십시오."),
                            TabSheet2));
    v->addStretch();

    connect(cbtitle, &QCheckBox::toggled, CBdate, &QCheckBox::setChecked);
    connect(CBhead, &QCheckBox::toggled, this, [this](bool on) { PageControl1->setTabVisible(3, on); });
    connect(titleFontButton, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, m_titleFont, this, QStringLiteral("글꼴"));
        if (ok)
            m_titleFont = f;
    });
    connect(partButton, &QPushButton::clicked, this, [this] {
        ui::information(this, QStringLiteral("[용지/여백]란에서 용지를지정한 후\r[개별 인쇄모양]란에서 작성하십시오."));
    });
    PageControl1->addTab(TabSheet2, QStringLiteral(" 타이틀/선택 "));
}

// ---- Page 3: paper and margins ------------------------------------------------

void Tfmmkprt::buildPage3()
{
    TabSheet3 = new QWidget;
    auto *grid = new QGridLayout(TabSheet3);
    auto *boxes = new QFormLayout;
    ComboBox1 = new QComboBox(TabSheet3);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    for (int i = 0; i < layout::kPaperCount; ++i)
        ComboBox1->addItem(QString::fromUtf8(layout::paperKind(i).label));
    boxes->addRow(QStringLiteral("용지:"), ComboBox1);
    rxgaro = mmBox(1, 600, TabSheet3);
    Rxsero = mmBox(1, 600, TabSheet3);
    garoLabel = new QLabel(QStringLiteral("가로:"), TabSheet3);
    seroLabel = new QLabel(QStringLiteral("세로:"), TabSheet3);
    boxes->addRow(garoLabel, rxgaro);
    boxes->addRow(seroLabel, Rxsero);
    RxTM = mmBox(1, 600, TabSheet3);
    RxLM = mmBox(1, 600, TabSheet3);
    RxRM = mmBox(1, 600, TabSheet3);
    RxBM = mmBox(1, 600, TabSheet3);
    boxes->addRow(QStringLiteral("상단"), RxTM);
    boxes->addRow(QStringLiteral("좌단"), RxLM);
    boxes->addRow(QStringLiteral("우단"), RxRM);
    boxes->addRow(QStringLiteral("하단"), RxBM);
    RxDD = countBox(1, 4, TabSheet3);
    RxSD = countBox(1, 500, TabSheet3);
    auto *perPage = new QHBoxLayout;
    perPage->addWidget(RxDD);
    perPage->addWidget(RxSD);
    boxes->addRow(QStringLiteral(" 1쪽당 가로,세로 "), perPage);
    RxDS = mmBox(0, 80, TabSheet3);
    boxes->addRow(QStringLiteral("가로단간격"), RxDS);
    grid->addLayout(boxes, 0, 0);

    auto *orient = new QGroupBox(QStringLiteral(" 인쇄 방향 "), TabSheet3);
    auto *ov = new QHBoxLayout(orient);
    portrait = new QRadioButton(QStringLiteral("세로"), orient);
    landscape = new QRadioButton(QStringLiteral("가로"), orient);
    ov->addWidget(portrait);
    ov->addWidget(landscape);
    auto *feed = new QGroupBox(QStringLiteral(" 급지 방법 "), TabSheet3);
    auto *fv = new QHBoxLayout(feed);
    sheets = new QRadioButton(QStringLiteral("일반용지"), feed);
    tractor = new QRadioButton(QStringLiteral("연속용지"), feed);
    fv->addWidget(sheets);
    fv->addWidget(tractor);
    auto *right = new QVBoxLayout;
    right->addWidget(orient);
    right->addWidget(feed);
    auto *mini = new QWidget(TabSheet3);
    mini->setFixedSize(260, 330);
    Shape1 = new ThShape(mini);
    Shprt = new ThShape(mini);
    Shprt->setBrush(QColor(0, 0, 255));
    right->addWidget(mini);
    right->addWidget(new QLabel(QStringLiteral("왼쪽의 파란색 사각형\n1개가 1개당 인쇄면적\n나타냄."), TabSheet3));
    grid->addLayout(right, 0, 1);
    auto *nav = new QHBoxLayout;
    auto *back = button(QStringLiteral("앞으로"), TabSheet3);
    auto *next = button(QStringLiteral("다음으로"), TabSheet3);
    nav->addStretch();
    nav->addWidget(back);
    nav->addWidget(next);
    grid->addLayout(nav, 2, 0, 1, 2);
    grid->setRowStretch(1, 1);

    connect(back, &QPushButton::clicked, this, [this] { PageControl1->setCurrentIndex(1); });
    connect(next, &QPushButton::clicked, this, [this] { PageControl1->setCurrentIndex(4); });
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &Tfmmkprt::choosePaper);
    connect(landscape, &QRadioButton::toggled, this, [this] {
        if (!m_applying)
            applyOrientation();
    });
    connect(RxDD, &QSpinBox::valueChanged, this, &Tfmmkprt::drawDividers);
    connect(RxSD, &QSpinBox::valueChanged, this, [this](int v) {
        drawDividers();
        const QSignalBlocker block(RxSD2);
        RxSD2->setValue(v);
    });
    PageControl1->addTab(TabSheet3, QStringLiteral(" 용지/여백 "));
}

void Tfmmkprt::choosePaper(int index)
{
    const bool user = index == layout::kUserPaper;
    for (QWidget *w : std::initializer_list<QWidget *>{garoLabel, seroLabel, rxgaro, Rxsero})
        w->setVisible(user);
}

void Tfmmkprt::applyOrientation()
{
    // The miniature: the paper and, in blue, its printable area.
    const bool land = landscape->isChecked();
    const int dy = -100;
    if (land) {
        Shape1->setGeometry(96, 160 + dy, 145, 105);
        Shprt->setGeometry(106, 168 + dy, 125, 89);
    } else {
        Shape1->setGeometry(116, 140 + dy, 105, 145);
        Shprt->setGeometry(124, 152 + dy, 89, 121);
    }
    drawDividers();
}

void Tfmmkprt::drawDividers()
{
    qDeleteAll(dividers);
    dividers.clear();
    for (const QLine &l : designer::miniatureDividers(Shprt->geometry(), RxDD->value(), RxSD->value())) {
        auto *d = new ThShape(Shprt->parentWidget());
        d->setPen(QPen(Qt::white, 1));
        if (l.x1() == l.x2()) {
            d->setShape(ThShapeType::stVLine);
            d->setGeometry(l.x1(), l.y1(), 1, l.y2() - l.y1());
        } else {
            d->setShape(ThShapeType::stHLine);
            d->setGeometry(l.x1(), l.y1(), l.x2() - l.x1(), 1);
        }
        d->show();
        dividers.append(d);
    }
}

void Tfmmkprt::applyPageSettings()
{
    designer::PageSettings s;
    const int paper = ComboBox1->currentIndex();
    const bool land = landscape->isChecked();
    if (paper == layout::kUserPaper || paper < 0)
        s.page = designer::pagePixels(rxgaro->value(), Rxsero->value(), land);
    else
        s.page = designer::pagePixels(layout::paperKind(paper).width, layout::paperKind(paper).height, land);
    s.leftMm = RxLM->value();
    s.rightMm = RxRM->value();
    s.topMm = RxTM->value();
    s.bottomMm = RxBM->value();
    s.across = RxDD->value();
    s.down = RxSD->value();
    s.gapMm = RxDS->value();
    s.pageNumbers = cbPage->isChecked();
    s.headings = CBhead->isChecked();
    s.headHeight = Panel5->height();
    const QSize area = designer::recordArea(s);
    Panel1->resize(std::max(1, area.width()), std::max(1, area.height()));
}

void Tfmmkprt::setHeadHeightMm(double mm)
{
    ScrollBox1->verticalScrollBar()->setValue(0);
    Panel5->move(0, 0);
    Panel5->resize(Panel5->width(), std::max(1, designer::headPixels(mm)));
    applyPageSettings();
    Panel6->setGeometry(0, Panel5->height() + 2, Panel1->width(), Panel1->height());
    Panel5->parentWidget()->resize(std::max(Panel5->width(), Panel6->width()), Panel6->geometry().bottom() + 1);
}

// ---- Page 4: the heading strip ------------------------------------------------

void Tfmmkprt::buildPage4()
{
    TabSheet4 = new QWidget;
    auto *v = new QVBoxLayout(TabSheet4);
    auto *tools = new QHBoxLayout;
    auto *addText = button(QStringLiteral("글자추가"), TabSheet4);
    auto *hline = button(QStringLiteral("━줄"), TabSheet4, QStringLiteral("가로줄"));
    auto *vline = button(QStringLiteral("┃줄"), TabSheet4, QStringLiteral("세로줄"));
    auto *del = button(QStringLiteral("삭제"), TabSheet4,
                       QStringLiteral("아래 인쇄 면적에서\n항목이나 글자 선택후\n이 단추 클릭=삭제"));
    auto *delAll = button(QStringLiteral("모두삭제"), TabSheet4, QStringLiteral("아래 인쇄 면적을\n청소"));
    auto *colour = button(QStringLiteral("바탕색"), TabSheet4);
    addText->setObjectName(QStringLiteral("headAddText"));
    hline->setObjectName(QStringLiteral("headHLine"));
    vline->setObjectName(QStringLiteral("headVLine"));
    for (QPushButton *b : {addText, hline, vline, del, delAll, colour})
        tools->addWidget(b);
    tools->addWidget(new QLabel(QStringLiteral("세로 폭"), TabSheet4));
    rxLength2 = mmBox(0, 50000, TabSheet4);
    rxLength2->setObjectName(QStringLiteral("rxLength2"));
    tools->addWidget(rxLength2);
    ColorComboBox3 = new TColorBox(TabSheet4);
    tools->addWidget(ColorComboBox3);
    Fupdown = button(QStringLiteral("위아래"), TabSheet4, QStringLiteral("위아래 줄"));
    Fuplr = button(QStringLiteral("상자"), TabSheet4, QStringLiteral("네 둘레 상자"));
    Fupdown->setCheckable(true);
    Fuplr->setCheckable(true);
    tools->addWidget(Fupdown);
    tools->addWidget(Fuplr);
    tools->addStretch();
    v->addLayout(tools);

    auto *props = new QHBoxLayout;
    Edit1 = new QLineEdit(TabSheet4);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    props->addWidget(Edit1, 2);
    fontOrLine2 = new QStackedWidget(TabSheet4);
    FontComboBox2 = new QFontComboBox(fontOrLine2);
    lineComboBox2 = new QComboBox(fontOrLine2);
    lineComboBox2->addItems({QStringLiteral("실선"), QStringLiteral("점선")});
    fontOrLine2->addWidget(FontComboBox2);
    fontOrLine2->addWidget(lineComboBox2);
    fontOrLine2->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    props->addWidget(fontOrLine2, 2);
    rxfontsize2 = countBox(1, 127, TabSheet4);
    props->addWidget(rxfontsize2);
    rxfontcolor2 = new TColorBox(TabSheet4);
    props->addWidget(rxfontcolor2);
    props->addWidget(new QLabel(QStringLiteral("상단"), TabSheet4));
    rxtop2 = mmBox(0, 50000, TabSheet4);
    props->addWidget(rxtop2);
    props->addWidget(new QLabel(QStringLiteral("좌단"), TabSheet4));
    rxleft2 = mmBox(0, 10000, TabSheet4);
    props->addWidget(rxleft2);
    v->addLayout(props);

    ScrollBox2 = new QScrollArea(TabSheet4);
    ScrollBox2->setBackgroundRole(QPalette::Mid);
    auto *holder = new QWidget;
    holder->setAutoFillBackground(false);
    Panel5 = new QWidget(holder);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    Panel5->setAutoFillBackground(true);
    Panel5->setGeometry(0, 0, 643, designer::headPixels(10));
    Panel6 = new QWidget(holder);
    Panel6->setAutoFillBackground(true);
    Panel6->setGeometry(0, Panel5->height() + 2, 643, 125);
    QPalette teal = Panel6->palette();
    teal.setColor(QPalette::Window, QColor(0, 128, 128));
    Panel6->setPalette(teal);
    holder->resize(643, Panel6->geometry().bottom() + 1);
    ScrollBox2->setWidget(holder);
    v->addWidget(ScrollBox2, 1);

    auto *nav = new QHBoxLayout;
    auto *preview = button(QStringLiteral("미리보기"), TabSheet4);
    auto *save = button(QStringLiteral("저장"), TabSheet4);
    auto *cancel = button(QStringLiteral("취소"), TabSheet4);
    preview->setObjectName(QStringLiteral("preview4"));
    save->setObjectName(QStringLiteral("save4"));
    nav->addStretch();
    nav->addWidget(preview);
    nav->addWidget(save);
    nav->addWidget(cancel);
    v->addLayout(nav);

    connect(addText, &QPushButton::clicked, this, &Tfmmkprt::addHeadText);
    connect(hline, &QPushButton::clicked, this, [this] { addHeadLine(false); });
    connect(vline, &QPushButton::clicked, this, [this] { addHeadLine(true); });
    connect(del, &QPushButton::clicked, this, &Tfmmkprt::deleteHeadSelected);
    connect(delAll, &QPushButton::clicked, this, &Tfmmkprt::deleteHeadAll);
    connect(colour, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(layout::toQColor(m_stripColour), this, QStringLiteral("바탕색"));
        if (c.isValid())
            setStripColour(c);
    });
    connect(rxLength2, &QDoubleSpinBox::valueChanged, this, [this](double mm) {
        if (!m_applying)
            setHeadHeightMm(mm);
    });
    connect(Fupdown, &QPushButton::toggled, this, [this](bool on) {
        if (on)
            Fuplr->setChecked(false);
    });
    connect(Fuplr, &QPushButton::toggled, this, [this](bool on) {
        if (on)
            Fupdown->setChecked(false);
    });
    connect(preview, &QPushButton::clicked, this, &Tfmmkprt::previewClick);
    connect(save, &QPushButton::clicked, this, &Tfmmkprt::saveClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    PageControl1->addTab(TabSheet4, QStringLiteral("항목명"));
}

void Tfmmkprt::setStripColour(const QColor &c)
{
    m_stripColour = layout::ColorValue(c.red() | (c.green() << 8) | (c.blue() << 16));
    QPalette pal = Panel5->palette();
    pal.setColor(QPalette::Window, c);
    Panel5->setPalette(pal);
    ShowHeadSelection();
}

// ---- Page 5: the record area --------------------------------------------------

void Tfmmkprt::buildPage5()
{
    TabSheet5 = new QWidget;
    auto *v = new QVBoxLayout(TabSheet5);
    auto *tools = new QHBoxLayout;
    ListBox1 = new QListWidget(TabSheet5);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setToolTip(QStringLiteral("마우스로 선택후\n[항목추가]단추 클릭.."));
    ListBox1->setMaximumHeight(110);
    ListBox1->setMaximumWidth(160);
    tools->addWidget(ListBox1);
    auto *buttons = new QGridLayout;
    auto *addField = button(QStringLiteral("항목추가"), TabSheet5);
    auto *addText = button(QStringLiteral("글자추가"), TabSheet5);
    auto *hline = button(QStringLiteral("━줄"), TabSheet5, QStringLiteral("가로줄"));
    auto *vline = button(QStringLiteral("┃줄"), TabSheet5, QStringLiteral("세로줄"));
    auto *picture = button(QStringLiteral("그림"), TabSheet5);
    auto *del = button(QStringLiteral("삭제"), TabSheet5,
                       QStringLiteral("아래 인쇄 면적에서\n항목이나 글자 선택후\n이 단추 클릭=삭제"));
    auto *delAll = button(QStringLiteral("모두삭제"), TabSheet5, QStringLiteral("아래 인쇄 면적을\n청소"));
    auto *front = button(QStringLiteral("앞으로"), TabSheet5, QStringLiteral("선택된 글,선,그림을\n제일 앞으로 올리기"));
    auto *backb = button(QStringLiteral("뒤로"), TabSheet5, QStringLiteral("선택된 글,선,그림을\n제일 뒤로 보내기"));
    addField->setObjectName(QStringLiteral("addField"));
    addText->setObjectName(QStringLiteral("addText"));
    hline->setObjectName(QStringLiteral("addHLine"));
    vline->setObjectName(QStringLiteral("addVLine"));
    picture->setObjectName(QStringLiteral("addPicture"));
    const QList<QPushButton *> all = {addField, addText, hline, vline, picture, del, delAll, front, backb};
    for (int i = 0; i < all.size(); ++i)
        buttons->addWidget(all[i], i / 5, i % 5);
    tools->addLayout(buttons);
    auto *sdRow = new QVBoxLayout;
    sdRow->addWidget(new QLabel(QStringLiteral(" 1쪽당 세로 자료수"), TabSheet5));
    RxSD2 = countBox(1, 500, TabSheet5);
    RxSD2->setObjectName(QStringLiteral("RxSD2"));
    sdRow->addWidget(RxSD2);
    tools->addLayout(sdRow);
    tools->addStretch();
    v->addLayout(tools);

    auto *props = new QHBoxLayout;
    labelOrPicture = new QStackedWidget(TabSheet5);
    auto *labelPage = new QWidget;
    auto *lp = new QHBoxLayout(labelPage);
    lp->setContentsMargins(0, 0, 0, 0);
    Edit2 = new QLineEdit(labelPage);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    lp->addWidget(Edit2, 2);
    fontOrLine = new QStackedWidget(labelPage);
    FontComboBox1 = new QFontComboBox(fontOrLine);
    lineComboBox = new QComboBox(fontOrLine);
    lineComboBox->addItems({QStringLiteral("실선"), QStringLiteral("점선")});
    fontOrLine->addWidget(FontComboBox1);
    fontOrLine->addWidget(lineComboBox);
    fontOrLine->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    lp->addWidget(fontOrLine, 2);
    rxfontsize = countBox(1, 127, labelPage);
    rxfontsize->setObjectName(QStringLiteral("rxfontsize"));
    lp->addWidget(rxfontsize);
    rxfontcolor = new TColorBox(labelPage);
    lp->addWidget(rxfontcolor);
    bleft = button(QStringLiteral("좌"), labelPage);
    bcenter = button(QStringLiteral("중"), labelPage);
    bright = button(QStringLiteral("우"), labelPage);
    auto *alignGroup = new QButtonGroup(this);
    for (QPushButton *b : {bleft, bcenter, bright}) {
        b->setCheckable(true);
        b->setMaximumWidth(32);
        alignGroup->addButton(b);
        lp->addWidget(b);
    }
    CBtoo = new QCheckBox(QStringLiteral("투명"), labelPage);
    lp->addWidget(CBtoo);
    labelOrPicture->addWidget(labelPage);
    auto *picPage = new QGroupBox(QStringLiteral("넓이 조절"));
    auto *pp = new QHBoxLayout(picPage);
    stretchOn = new QRadioButton(QStringLiteral("자동수축확대"), picPage);
    stretchOff = new QRadioButton(QStringLiteral("본래넓이대로"), picPage);
    pp->addWidget(stretchOn);
    pp->addWidget(stretchOff);
    pp->addStretch();
    labelOrPicture->addWidget(picPage);
    props->addWidget(labelOrPicture, 1);
    props->addWidget(new QLabel(QStringLiteral("상단"), TabSheet5));
    rxtop = mmBox(0, 50000, TabSheet5);
    rxtop->setObjectName(QStringLiteral("rxtop"));
    props->addWidget(rxtop);
    props->addWidget(new QLabel(QStringLiteral("좌단"), TabSheet5));
    Rxleft = mmBox(0, 10000, TabSheet5);
    Rxleft->setObjectName(QStringLiteral("Rxleft"));
    props->addWidget(Rxleft);
    v->addLayout(props);

    ScrollBox1 = new QScrollArea(TabSheet5);
    ScrollBox1->setBackgroundRole(QPalette::Mid);
    Panel1 = new QWidget;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAutoFillBackground(true);
    QPalette white = Panel1->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(white);
    Panel5->setPalette(white);
    Panel1->resize(643, 125);
    for (QWidget *w : {Panel1, Panel5, Panel6})
        w->setBackgroundRole(QPalette::Window);
    ScrollBox1->setWidget(Panel1);
    v->addWidget(ScrollBox1, 1);

    auto *nav = new QHBoxLayout;
    auto *preview = button(QStringLiteral("미리보기"), TabSheet5);
    auto *save = button(QStringLiteral("저장"), TabSheet5);
    auto *cancel = button(QStringLiteral("취소"), TabSheet5);
    preview->setObjectName(QStringLiteral("preview5"));
    save->setObjectName(QStringLiteral("save5"));
    nav->addStretch();
    nav->addWidget(preview);
    nav->addWidget(save);
    nav->addWidget(cancel);
    v->addLayout(nav);

    connect(addField, &QPushButton::clicked, this, &Tfmmkprt::addField);
    connect(addText, &QPushButton::clicked, this, &Tfmmkprt::addText);
    connect(hline, &QPushButton::clicked, this, [this] { addLine(false); });
    connect(vline, &QPushButton::clicked, this, [this] { addLine(true); });
    connect(picture, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("그림"), QString(),
                                                          QStringLiteral("BitMap (*.bmp *.BMP)"));
        if (!file.isEmpty())
            addPicture(file);
    });
    connect(del, &QPushButton::clicked, this, &Tfmmkprt::deleteSelected);
    connect(delAll, &QPushButton::clicked, this, &Tfmmkprt::deleteAll);
    connect(front, &QPushButton::clicked, this, &Tfmmkprt::bringToFront);
    connect(backb, &QPushButton::clicked, this, &Tfmmkprt::sendToBack);
    connect(RxSD2, &QSpinBox::valueChanged, this, [this](int value) {
        RxSD->setValue(value);
        ScrollBox1->verticalScrollBar()->setValue(0);
        applyPageSettings();
    });
    connect(preview, &QPushButton::clicked, this, &Tfmmkprt::previewClick);
    connect(save, &QPushButton::clicked, this, &Tfmmkprt::saveClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    PageControl1->addTab(TabSheet5, QStringLiteral("개별 인쇄모양 "));
}

void Tfmmkprt::pageChanged(int index)
{
    ScrollBox1->horizontalScrollBar()->setValue(0);
    ScrollBox1->verticalScrollBar()->setValue(0);
    ScrollBox2->horizontalScrollBar()->setValue(0);
    ScrollBox2->verticalScrollBar()->setValue(0);
    if (index == 4) {
        applyPageSettings();
    } else if (index == 3) {
        applyPageSettings();
        Panel5->resize(Panel1->width(), Panel5->height());
        setHeadHeightMm(rxLength2->value());
        rebuildCopy();
    }
}

// ---- Opening ----------------------------------------------------------------

bool Tfmmkprt::start(int mode, quint32 recNo, QString *error)
{
    LayoutMode = mode;
    m_recNo = mode == 2 ? recNo : 0;
    m_sel = m_headSel = nullptr;
    ListBox1->clear();
    for (const cardfile::TextField &f : m_session.textFields())
        ListBox1->addItem(codec::fromCp949(f.label));
    if (ListBox1->count() > 0)
        ListBox1->setCurrentRow(0);
    deleteAll();
    deleteHeadAll();
    fontOrLine->setCurrentIndex(0);
    CBhead->setChecked(false);
    PageControl1->setTabVisible(3, false);
    PageControl1->setCurrentIndex(0);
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
        if (!layout::readLayout(stored.text, &l, &readError)) {
            if (error)
                *error = readError;
            return false;
        }
        epname->setText(codec::fromCp949(stored.title.trimmed()));
        loadLayout(l);
    }
    return true;
}

void Tfmmkprt::startNew()
{
    m_applying = true;
    epname->clear();
    Etitle->clear();
    Edit2->clear();
    rxlinecolor->setColour(0x00FF0000);
    m_titleFont = QFont(kGulimChe);
    m_titleFont.setPointSize(16);
    rxtitlecolor->setColour(0);
    ComboBox1->setCurrentIndex(0);
    choosePaper(0);
    sheets->setChecked(true);
    cbtitle->setChecked(true);
    CBdate->setChecked(true);
    CBLine->setChecked(true);
    cbmuch->setChecked(true);
    cbPage->setChecked(true);
    portrait->setChecked(true);
    rxgaro->setValue(210);
    Rxsero->setValue(297);
    for (QDoubleSpinBox *b : {RxTM, RxLM, RxRM, RxBM})
        b->setValue(20);
    RxDD->setValue(1);
    RxSD->setValue(10);
    RxDS->setValue(0);
    rxLength2->setValue(10);
    ColorComboBox3->setColour(0x00FFFFFF);
    Fupdown->setChecked(false);
    Fuplr->setChecked(false);
    m_stripColour = 0x00FFFFFF;
    FontComboBox1->setCurrentFont(QFont(kGulimChe));
    rxfontsize->setValue(10);
    rxfontcolor->setColour(0);
    bleft->setChecked(true);
    m_applying = false;
    setStripColour(Qt::white);
    Panel5->resize(Panel5->width(), designer::headPixels(rxLength2->value()));
    applyOrientation();
    applyPageSettings();
}

void Tfmmkprt::loadLayout(const layout::Layout &l)
{
    m_applying = true;
    cbtitle->setChecked(l.title);
    m_titleFont = QFont(codec::fromCp949(l.titleFont.name));
    if (l.titleFont.size > 0)
        m_titleFont.setPointSize(l.titleFont.size);
    m_titleFont.setBold(l.titleFont.bold);
    m_titleFont.setItalic(l.titleFont.italic);
    m_titleFont.setUnderline(l.titleFont.underline);
    m_titleFont.setStrikeOut(l.titleFont.strikeOut);
    rxtitlecolor->setColour(l.titleFont.colour);
    CBdate->setChecked(l.date);
    Etitle->setText(codec::fromCp949(l.titleText));
    CBhead->setChecked(l.headings);
    cbmuch->setChecked(l.count);
    cbPage->setChecked(l.pageNumbers);
    CBLine->setChecked(l.separator);
    rxlinecolor->setColour(l.separatorColour);
    ComboBox1->setCurrentIndex(std::clamp(l.paper, 0, layout::kPaperCount - 1));
    choosePaper(ComboBox1->currentIndex());
    (l.feed == 1 ? tractor : sheets)->setChecked(true);
    rxgaro->setValue(l.paperWidth);
    Rxsero->setValue(l.paperHeight);
    RxLM->setValue(l.leftMargin);
    RxRM->setValue(l.rightMargin);
    RxTM->setValue(l.topMargin);
    RxBM->setValue(l.bottomMargin);
    RxDD->setValue(l.across);
    RxSD->setValue(l.down);
    RxDS->setValue(l.columnGap);
    (l.landscape ? landscape : portrait)->setChecked(true);
    rxLength2->setValue(l.headHeightMm);
    ColorComboBox3->setColour(l.headFrameColour);
    Fupdown->setChecked(l.headFrame == layout::HeadFrame::TopBottom);
    Fuplr->setChecked(l.headFrame == layout::HeadFrame::Box);
    m_applying = false;
    setStripColour(layout::toQColor(l.headColour));
    m_stripColour = l.headColour;
    Panel5->resize(Panel5->width(), designer::headPixels(l.headHeightMm));
    applyOrientation();
    applyPageSettings();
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

layout::Layout Tfmmkprt::currentLayout() const
{
    layout::Layout l;
    l.title = cbtitle->isChecked();
    l.titleFont.name = codec::toCp949(m_titleFont.family());
    l.titleFont.size = m_titleFont.pointSize() > 0 ? m_titleFont.pointSize() : 12;
    l.titleFont.colour = rxtitlecolor->colour();
    l.titleFont.bold = m_titleFont.bold();
    l.titleFont.italic = m_titleFont.italic();
    l.titleFont.underline = m_titleFont.underline();
    l.titleFont.strikeOut = m_titleFont.strikeOut();
    l.date = CBdate->isChecked();
    l.titleText = codec::toCp949(Etitle->text());
    l.headings = CBhead->isChecked();
    l.count = cbmuch->isChecked();
    l.pageNumbers = cbPage->isChecked();
    l.separator = CBLine->isChecked();
    l.separatorColour = rxlinecolor->colour();
    l.paper = std::max(0, ComboBox1->currentIndex());
    l.feed = tractor->isChecked() ? 1 : 0;
    l.paperWidth = rxgaro->value();
    l.paperHeight = Rxsero->value();
    l.leftMargin = RxLM->value();
    l.rightMargin = RxRM->value();
    l.bottomMargin = RxBM->value();
    l.topMargin = RxTM->value();
    l.across = RxDD->value();
    l.down = RxSD->value();
    l.columnGap = RxDS->value();
    l.landscape = landscape->isChecked();
    l.recordHeight = Panel1->height();
    l.headHeight = Panel5->height();
    l.headHeightMm = rxLength2->value();
    l.headColour = m_stripColour;
    l.headFrameColour = ColorComboBox3->colour();
    l.headFrame = Fuplr->isChecked()     ? layout::HeadFrame::Box
                  : Fupdown->isChecked() ? layout::HeadFrame::TopBottom
                                         : layout::HeadFrame::None;
    for (QWidget *w : elements())
        l.elements.append(elementOf(w));
    for (QWidget *w : headElements())
        l.elements.append(elementOf(w));
    return l;
}

// ---- Saving and the preview -----------------------------------------------------

bool Tfmmkprt::saveClick()
{
    if (elements().isEmpty()) {
        ui::information(this, QStringLiteral("인쇄할 항목이나 글자가 없습니다."));
        return false;
    }
    const QByteArray title = codec::truncateBytes(codec::toCp949(epname->text()), layout::kTitleWidth);
    if (title.trimmed().isEmpty()) {
        ui::information(this, QStringLiteral("양식명을 지정해주십시오."));
        return false;
    }
    // A name is one layout's only: another record with it refuses the save.
    // The record being changed is the one the designer was opened on, so a
    // refusal can never leave the save aimed at that other record.
    for (quint32 rec : m_store.all()) {
        layout::StoredLayout other;
        if (!m_store.read(rec, &other))
            continue;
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
        ok = rec != 0;
        if (ok) {
            // A second save of the same window changes what the first made.
            m_recNo = rec;
            LayoutMode = 2;
        }
    }
    if (!ok) {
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
    const report::CardFileRecords records(m_session);
    const report::BandReport rep(setup, records);
    if (rep.pageCount() == 0) {
        ui::information(this, QStringLiteral("인쇄할 자료가 없습니다."));
        return;
    }
    if (showReport)
        showReport(rep, this);
}
