#include "printing/preview/pagesetupdlg.h"

#include "printing/preview/formsettings.h"
#include "platform/ui.h"

#include <QButtonGroup>
#include <QFontDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

QRadioButton *radio(QWidget *parent, const char *name, const QString &text, QButtonGroup *group, int tag)
{
    auto *b = new QRadioButton(text, parent);
    b->setObjectName(QLatin1String(name));
    group->addButton(b, tag);
    return b;
}

} // namespace

QString TPageSetupForm::millimetres(double inches)
{
    return QString::number(inches * 25.4, 'f', 2);
}

bool TPageSetupForm::inchesOf(const QString &text, double *inches)
{
    bool ok = false;
    const double mm = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(mm) || mm < 0)
        return false;
    *inches = mm / 25.4;
    return true;
}

TPageSetupForm::TPageSetupForm(TPreviewPrinter &printer, QWidget *parent)
    : QDialog(parent), Printer(&printer), Options(&printer.TextOptions)
{
    setObjectName(QStringLiteral("PageSetupForm"));
    setWindowTitle(QStringLiteral("쪽 설정"));
    move(204, 90);
    const QFont start = [] {
        QFont f(QStringLiteral("굴림체"));
        f.setPointSize(9);
        return f;
    }();
    HeaderFontDialog = FooterFontDialog = PageNumFontDialog = start;

    // Millimetres: up to four digits and two decimals.
    auto *mmValidator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{1,4}(\\.\\d{0,2})?")), this);
    auto mmEdit = [this, mmValidator](QWidget *parent, const char *name, const char *upName, QSpinBox *&up) {
        auto *e = new QLineEdit(QStringLiteral("25"), parent);
        e->setObjectName(QLatin1String(name));
        e->setValidator(mmValidator);
        e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("0000.00")) + 12);
        e->setMaximumWidth(e->minimumWidth() + 10);
        up = new QSpinBox(parent);
        up->setObjectName(QLatin1String(upName));
        up->setRange(0, 100);
        up->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        up->setFixedWidth(18);
        up->findChild<QLineEdit *>()->hide();
        connect(up, &QSpinBox::valueChanged, e, [e](int v) { e->setText(QString::number(v) + QStringLiteral(".00")); });
        return e;
    };
    auto pair = [](QWidget *edit, QWidget *up) {
        auto *w = new QWidget;
        auto *l = new QHBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        edit->setParent(w);
        up->setParent(w);
        l->addWidget(edit);
        l->addWidget(up);
        return w;
    };

    // 여백
    auto *margins = new QGroupBox(QStringLiteral("여백"), this);
    auto *ml = new QGridLayout(margins);
    LeftEdit = mmEdit(margins, "LeftEdit", "UpDown1", UpDown1);
    RightEdit = mmEdit(margins, "RightEdit", "UpDown2", UpDown2);
    TopEdit = mmEdit(margins, "TopEdit", "UpDown3", UpDown3);
    BotEdit = mmEdit(margins, "BotEdit", "UpDown4", UpDown4);
    ml->addWidget(new QLabel(QStringLiteral("왼쪽")), 0, 0);
    ml->addWidget(pair(LeftEdit, UpDown1), 0, 1);
    ml->addWidget(new QLabel(QStringLiteral("오른쪽")), 0, 2);
    ml->addWidget(pair(RightEdit, UpDown2), 0, 3);
    ml->addWidget(new QLabel(QStringLiteral("위쪽")), 1, 0);
    ml->addWidget(pair(TopEdit, UpDown3), 1, 1);
    ml->addWidget(new QLabel(QStringLiteral("아래쪽")), 1, 2);
    ml->addWidget(pair(BotEdit, UpDown4), 1, 3);
    ml->addWidget(new QLabel(QStringLiteral("단위(mm)")), 2, 0, 1, 4);

    // 용지 방향
    auto *orient = new QGroupBox(QStringLiteral("용지 방향"), this);
    auto *ol = new QGridLayout(orient);
    OrientGroup = new QButtonGroup(this);
    PortBut = radio(orient, "PortBut", QStringLiteral("세로방향"), OrientGroup, poPortrait);
    LandBut = radio(orient, "LandBut", QStringLiteral("가로방향"), OrientGroup, poLandscape);
    PortBut->setChecked(true);
    PortShape = new QFrame(orient);
    PortShape->setObjectName(QStringLiteral("PortShape"));
    PortShape->setFrameShape(QFrame::Box);
    PortShape->setFixedSize(24, 32);
    LandShape = new QFrame(orient);
    LandShape->setObjectName(QStringLiteral("LandShape"));
    LandShape->setFrameShape(QFrame::Box);
    LandShape->setFixedSize(32, 24);
    ol->addWidget(PortBut, 0, 0);
    ol->addWidget(LandBut, 1, 0);
    ol->addWidget(PortShape, 0, 1, 2, 1, Qt::AlignCenter);
    ol->addWidget(LandShape, 0, 2, 2, 1, Qt::AlignCenter);
    connect(OrientGroup, &QButtonGroup::idClicked, this, &TPageSetupForm::PortButClick);

    // 머리말, 꼬리말
    auto lineGroup = [&](const QString &title, const char *edit, const char *marginEdit, const char *upName, QSpinBox *&up,
                         const QString &hint, QLineEdit *&textEdit, QLineEdit *&posEdit, QButtonGroup *&group,
                         const char *left, const char *right, const char *centre, QRadioButton *&l, QRadioButton *&r,
                         QRadioButton *&c, const char *fontName, QPushButton *&fontBut) {
        auto *box = new QGroupBox(title, this);
        auto *g = new QGridLayout(box);
        textEdit = new QLineEdit(box);
        textEdit->setObjectName(QLatin1String(edit));
        posEdit = mmEdit(box, marginEdit, upName, up);
        posEdit->setText(QStringLiteral("0"));
        posEdit->setToolTip(hint);
        group = new QButtonGroup(this);
        l = radio(box, left, QStringLiteral("왼쪽"), group, taLeftJustify);
        r = radio(box, right, QStringLiteral("오른쪽"), group, taRightJustify);
        c = radio(box, centre, QStringLiteral("중앙"), group, taCenter);
        c->setChecked(true);
        fontBut = new QPushButton(QStringLiteral("글꼴"), box);
        fontBut->setObjectName(QLatin1String(fontName));
        g->addWidget(new QLabel(QStringLiteral("내용")), 0, 0);
        g->addWidget(textEdit, 0, 1, 1, 4);
        g->addWidget(new QLabel(QStringLiteral("위치")), 1, 0);
        g->addWidget(pair(posEdit, up), 1, 1);
        g->addWidget(l, 1, 2);
        g->addWidget(c, 1, 3);
        g->addWidget(r, 1, 4);
        g->addWidget(fontBut, 2, 1, 1, 4);
        return box;
    };
    auto *header = lineGroup(QStringLiteral("머리말"), "HeaderEdit", "HdrMarginEdit", "UpDown5", UpDown5,
                             QStringLiteral("용지 상단에서부터의 위치"), HeaderEdit, HdrMarginEdit, HdrAlignGroup,
                             "HdrLeftBut", "HdrRightBut", "HdrCenterBut", HdrLeftBut, HdrRightBut, HdrCenterBut,
                             "HdrFontBut", HdrFontBut);
    auto *footer = lineGroup(QStringLiteral("꼬리말"), "FooterEdit", "FtrMarginEdit", "UpDown6", UpDown6,
                             QStringLiteral("용지하단에서부터의 위치"), FooterEdit, FtrMarginEdit, FtrAlignGroup,
                             "FtrLeftBut", "FtrRightBut", "FtrCenterBut", FtrLeftBut, FtrRightBut, FtrCenterBut,
                             "FtrFontBut", FtrFontBut);

    // 페이지 번호
    auto *pageNo = new QGroupBox(QStringLiteral("페이지 번호"), this);
    auto *pl = new QGridLayout(pageNo);
    PageNumPlaceGroup = new QButtonGroup(this);
    PageBotBut = radio(pageNo, "PageBotBut", QStringLiteral("아래쪽"), PageNumPlaceGroup, pnBottom);
    PageTopBut = radio(pageNo, "PageTopBut", QStringLiteral("위쪽"), PageNumPlaceGroup, pnTop);
    PageNoneBut = radio(pageNo, "PageNoneBut", QStringLiteral("없음"), PageNumPlaceGroup, pnNone);
    PageBotBut->setChecked(true);
    auto *alignBox = new QWidget(pageNo);
    auto *al = new QHBoxLayout(alignBox);
    al->setContentsMargins(0, 0, 0, 0);
    PageNumAlignGroup = new QButtonGroup(this);
    PageLeftBut = radio(alignBox, "PageLeftBut", QStringLiteral("왼쪽"), PageNumAlignGroup, taLeftJustify);
    PageCenterBut = radio(alignBox, "PageCenterBut", QStringLiteral("중앙"), PageNumAlignGroup, taCenter);
    PageRightBut = radio(alignBox, "PageRightBut", QStringLiteral("오른쪽"), PageNumAlignGroup, taRightJustify);
    PageRightBut->setChecked(true);
    al->addWidget(PageLeftBut);
    al->addWidget(PageCenterBut);
    al->addWidget(PageRightBut);
    PageNumEdit = new QLineEdit(pageNo);
    PageNumEdit->setObjectName(QStringLiteral("PageNumEdit"));
    PageNumFontBut = new QPushButton(QStringLiteral("글꼴"), pageNo);
    PageNumFontBut->setObjectName(QStringLiteral("PageNumFontBut"));
    pl->addWidget(PageBotBut, 0, 0);
    pl->addWidget(PageTopBut, 0, 1);
    pl->addWidget(PageNoneBut, 0, 2);
    pl->addWidget(new QLabel(QStringLiteral("위치는 머리/꼬리말과 같음")), 0, 3);
    pl->addWidget(alignBox, 1, 0, 1, 4);
    pl->addWidget(new QLabel(QStringLiteral("인쇄양식(예:- ## -, ##쪽)")), 2, 0, 1, 2);
    pl->addWidget(PageNumEdit, 2, 2, 1, 2);
    pl->addWidget(PageNumFontBut, 3, 0, 1, 4);

    PrinterSetupBut = new QPushButton(QStringLiteral("프린터 / 용지 설정"), this);
    PrinterSetupBut->setObjectName(QStringLiteral("PrinterSetupBut"));
    PrinterSetupBut->setToolTip(QStringLiteral("클릭..."));
    OKBut = new QPushButton(QStringLiteral("확인"), this);
    OKBut->setObjectName(QStringLiteral("OKBut"));
    OKBut->setDefault(true);
    CancelBut = new QPushButton(QStringLiteral("취소"), this);
    CancelBut->setObjectName(QStringLiteral("CancelBut"));
    SetDefaultBut = new QPushButton(QStringLiteral("기본값으로 저장"), this);
    SetDefaultBut->setObjectName(QStringLiteral("SetDefaultBut"));

    auto *grid = new QGridLayout(this);
    grid->addWidget(margins, 0, 0);
    grid->addWidget(orient, 0, 1);
    grid->addWidget(header, 1, 0);
    grid->addWidget(footer, 1, 1);
    grid->addWidget(pageNo, 2, 0, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(PrinterSetupBut);
    buttons->addStretch(1);
    buttons->addWidget(SetDefaultBut);
    buttons->addWidget(OKBut);
    buttons->addWidget(CancelBut);
    grid->addLayout(buttons, 3, 0, 1, 2);

    connect(OKBut, &QPushButton::clicked, this, &TPageSetupForm::OKButClick);
    connect(CancelBut, &QPushButton::clicked, this, &QDialog::reject);
    connect(SetDefaultBut, &QPushButton::clicked, this, &TPageSetupForm::SetDefaultButClick);
    connect(PrinterSetupBut, &QPushButton::clicked, this, &TPageSetupForm::PrinterSetupButClick);
    connect(HdrFontBut, &QPushButton::clicked, this, [this] { ChooseFont(HdrFontBut, HeaderFontDialog); });
    connect(FtrFontBut, &QPushButton::clicked, this, [this] { ChooseFont(FtrFontBut, FooterFontDialog); });
    connect(PageNumFontBut, &QPushButton::clicked, this, [this] { ChooseFont(PageNumFontBut, PageNumFontDialog); });

    FormSettings1 = new TFormSettings(this);
    FormSettings1->LoadValues = true;
    FormSettings1->addFont(QStringLiteral("HeaderFontDialog"), &HeaderFontDialog);
    FormSettings1->addFont(QStringLiteral("FooterFontDialog"), &FooterFontDialog);
    FormSettings1->addFont(QStringLiteral("PageNumFontDialog"), &PageNumFontDialog);
    FormSettings1->Load();
    PortButClick();
}

void TPageSetupForm::ShowFontOnButton(QPushButton *button, const QFont &font, QFont &dialog)
{
    dialog = font;
    button->setText(QStringLiteral("%1 %2 pt").arg(font.family()).arg(qRound(font.pointSizeF())));
}

void TPageSetupForm::ChooseFont(QPushButton *button, QFont &dialog)
{
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, dialog, this, QStringLiteral("글꼴"));
    if (ok)
        ShowFontOnButton(button, f, dialog);
}

void TPageSetupForm::PortButClick()
{
    PortShape->setVisible(PortBut->isChecked());
    LandShape->setVisible(!PortBut->isChecked());
}

void TPageSetupForm::OptionsToControls()
{
    const TTextOptions &o = *Options;
    LeftEdit->setText(millimetres(o.MarginLeft));
    TopEdit->setText(millimetres(o.MarginTop));
    RightEdit->setText(millimetres(o.MarginRight));
    BotEdit->setText(millimetres(o.MarginBottom));
    OrientGroup->button(Printer->Orientation)->setChecked(true);
    PortButClick();
    PageNumPlaceGroup->button(o.PrintPageNumber)->setChecked(true);
    PageNumAlignGroup->button(o.PageNumAlign)->setChecked(true);
    PageNumEdit->setText(o.PageNumText);
    ShowFontOnButton(PageNumFontBut, o.PageNumFont, PageNumFontDialog);
    HeaderEdit->setText(o.Header);
    HdrMarginEdit->setText(millimetres(o.HeaderMargin));
    HdrAlignGroup->button(o.HeaderAlign)->setChecked(true);
    ShowFontOnButton(HdrFontBut, o.HeaderFont, HeaderFontDialog);
    FooterEdit->setText(o.Footer);
    FtrMarginEdit->setText(millimetres(o.FooterMargin));
    FtrAlignGroup->button(o.FooterAlign)->setChecked(true);
    ShowFontOnButton(FtrFontBut, o.FooterFont, FooterFontDialog);
}

bool TPageSetupForm::ControlsToOptions(bool quiet)
{
    // Every field is checked before any option changes.
    QLineEdit *const fields[] = {LeftEdit, TopEdit, RightEdit, BotEdit, HdrMarginEdit, FtrMarginEdit};
    double v[6];
    for (int i = 0; i < 6; ++i) {
        if (!inchesOf(fields[i]->text(), &v[i])) {
            if (!quiet) {
                ui::warning(this, QStringLiteral("'%1'은(는) 올바른 숫자가 아닙니다.\r밀리미터 단위의 숫자를 입력해주십시오.")
                                      .arg(fields[i]->text()));
                fields[i]->setFocus();
                fields[i]->selectAll();
            }
            return false;
        }
    }
    const TOrientation orientation = TOrientation(OrientGroup->checkedId() < 0 ? 0 : OrientGroup->checkedId());
    Printer->refreshMetrics();
    PageMetrics m = Printer->metrics();
    QSizeF paper(double(m.paper.width()) / m.dpiX, double(m.paper.height()) / m.dpiY);
    if ((orientation == poLandscape) != (paper.width() > paper.height()))
        paper.transpose();
    if (v[0] + v[2] >= paper.width() - 0.1 || v[1] + v[3] >= paper.height() - 0.1) {
        if (!quiet)
            ui::warning(this, QStringLiteral("여백이 너무 커서 인쇄할 자리가 없습니다.\r여백을 줄여주십시오."));
        return false;
    }
    TTextOptions &o = *Options;
    o.MarginLeft = v[0];
    o.MarginTop = v[1];
    o.MarginRight = v[2];
    o.MarginBottom = v[3];
    Printer->Orientation = orientation;
    o.PrintPageNumber = TPrintPageNumber(std::max(PageNumPlaceGroup->checkedId(), 0));
    o.PageNumAlign = TAlignment(std::max(PageNumAlignGroup->checkedId(), 0));
    o.PageNumText = PageNumEdit->text();
    o.PageNumFont = PageNumFontDialog;
    o.Header = HeaderEdit->text();
    o.HeaderMargin = v[4];
    o.HeaderAlign = TAlignment(std::max(HdrAlignGroup->checkedId(), 0));
    o.HeaderFont = HeaderFontDialog;
    o.Footer = FooterEdit->text();
    o.FooterMargin = v[5];
    o.FooterAlign = TAlignment(std::max(FtrAlignGroup->checkedId(), 0));
    o.FooterFont = FooterFontDialog;
    return true;
}

void TPageSetupForm::syncUpDowns()
{
    const std::pair<QSpinBox *, QLineEdit *> pairs[] = {{UpDown1, LeftEdit}, {UpDown2, RightEdit}, {UpDown3, TopEdit},
                                                        {UpDown4, BotEdit},  {UpDown5, HdrMarginEdit}, {UpDown6, FtrMarginEdit}};
    for (const auto &[up, edit] : pairs) {
        double inches = 0;
        const QSignalBlocker block(up);
        up->setValue(inchesOf(edit->text(), &inches) ? int(inches * 25.4 + 1e-9) : 0);
    }
}

int TPageSetupForm::Execute()
{
    OptionsToControls();
    syncUpDowns();
    return exec();
}

void TPageSetupForm::OKButClick()
{
    if (ControlsToOptions())
        accept();
}

void TPageSetupForm::SetDefaultButClick()
{
    if (ui::questionYesNoCancel(this, QStringLiteral("현재 설정치를 기본설정치로 저장해두시겠습니까?")) != ui::Answer::Yes)
        return;
    // A value that would not be taken is never stored.
    TTextOptions scratch = *Options;
    const TOrientation orientation = Printer->Orientation;
    TTextOptions *kept = Options;
    Options = &scratch;
    const bool ok = ControlsToOptions();
    Options = kept;
    Printer->Orientation = orientation;
    if (!ok)
        return;
    FormSettings1->SaveValues = true;
    FormSettings1->Save();
    FormSettings1->SaveValues = false;
}

void TPageSetupForm::PrinterSetupButClick()
{
    if (!TPreviewPrinter::printerInstalled())
        ui::information(this, QStringLiteral("설치된 프린터가 없습니다.\r여기서 정한 용지로 PDF 파일에 인쇄할 수 있습니다."));
    QPageSetupDialog dlg(Printer->printer(), this);
    dlg.exec();
}

void TPageSetupForm::LoadDefaults()
{
    OptionsToControls();
    FormSettings1->Load();
    ControlsToOptions(true);
}

int PageSetup(TPreviewPrinter &printer, QWidget *parent)
{
    TPageSetupForm form(printer, parent);
    return form.Execute();
}

void LoadPageSetupDefaults(TPreviewPrinter &printer)
{
    TPageSetupForm form(printer);
    form.LoadDefaults();
}
