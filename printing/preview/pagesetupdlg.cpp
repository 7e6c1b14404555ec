/*
 * Moves the page setup between a printer's TextOptions, kept in inches, and a dialog that shows
 * millimetres. OptionsToControls fills the controls and ControlsToOptions checks them and writes
 * them back, so whatever changes the options from here passes through that check. Buttons can only
 * show a font or colour, so the real values live in members which the choosers, the option copies
 * and TFormSettings all share. Orientation belongs to the printer and not to TextOptions, so it is
 * handled separately at each step. Stored defaults take the same road: options into the controls,
 * stored values over them, then back into the options.
 */
#include "printing/preview/pagesetupdlg.h"

#include "printing/preview/formsettings.h"
#include "printing/preview/printersetup.h"
#include "platform/help.h"
#include "platform/ui.h"

#include "ui_TPageSetupForm.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>

#include <cmath>

// QString::number writes a point whatever the user's locale, which is the form the field validator
// and inchesOf expect. 0.5 inch gives "12.70". A value that goes through the dialog is rounded to
// 0.01 mm: a third of an inch shows as "8.47" and comes back as about 0.33346.
QString TPageSetupForm::millimetres(double inches)
{
    return QString::number(inches * 25.4, 'f', 2);
}

// Reads with the C locale to match millimetres(), so "12.70" means the same for every user. On
// failure *inches is left as it was.
bool TPageSetupForm::inchesOf(const QString &text, double *inches)
{
    bool ok = false;
    const double mm = QLocale::c().toDouble(text.trimmed(), &ok);
    // The conversion also takes words such as "inf" and "nan", which would pass the comparison
    // with 0 or upset the margin sums later, so the value must be finite as well.
    if (!ok || !std::isfinite(mm) || mm < 0)
        return false;
    *inches = mm / 25.4;
    return true;
}

// The order matters: the button ids and the fonts must be in place before Load fills the controls
// and the font members.
TPageSetupForm::TPageSetupForm(TPreviewPrinter &printer, QWidget *parent)
    : QDialog(parent), Printer(&printer), Options(&printer.TextOptions), ui(new Ui::TPageSetupForm)
{
    ui->setupUi(this);
    setProperty("HelpContext", 6900);
    installHelpKey(this);
    move(204, 90);
    const QFont start = [] {
        QFont f(QStringLiteral("굴림체"));
        f.setPointSize(9);
        return f;
    }();
    // Starting values for a user who has nothing stored; Load and OptionsToControls write over
    // them.
    HeaderFontDialog = FooterFontDialog = PageNumFontDialog = start;
    HeaderFontColor = FooterFontColor = PageNumFontColor = QColor(Qt::black);

    // Each button's id in its group is the option value it stands for.
    const std::pair<QAbstractButton *, int> ids[] = {
        {ui->PortBut, poPortrait},         {ui->LandBut, poLandscape},
        {ui->HdrLeftBut, taLeftJustify},   {ui->HdrRightBut, taRightJustify},   {ui->HdrCenterBut, taCenter},
        {ui->FtrLeftBut, taLeftJustify},   {ui->FtrRightBut, taRightJustify},   {ui->FtrCenterBut, taCenter},
        {ui->PageBotBut, pnBottom},        {ui->PageTopBut, pnTop},             {ui->PageNoneBut, pnNone},
        {ui->PageLeftBut, taLeftJustify},  {ui->PageRightBut, taRightJustify},  {ui->PageCenterBut, taCenter}};
    // Needed because OptionsToControls finds a button by its option value and ControlsToOptions
    // casts checkedId back to the enum. Each button must already belong to a group in the form,
    // since group() is used unchecked.
    for (const auto &[button, id] : ids)
        button->group()->setId(button, id);

    // Millimetres: up to four digits and two decimals, each field wide
    // enough for that in the font shown. The up-down beside a field shows
    // only its arrows and sets the field to whole millimetres.
    auto *mmValidator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{1,4}(\\.\\d{0,2})?")), this);
    const std::pair<QLineEdit *, QSpinBox *> fields[] = {{ui->LeftEdit, ui->UpDown1}, {ui->RightEdit, ui->UpDown2},
                                                         {ui->TopEdit, ui->UpDown3},  {ui->BotEdit, ui->UpDown4},
                                                         {ui->HdrMarginEdit, ui->UpDown5}, {ui->FtrMarginEdit, ui->UpDown6}};
    for (const auto &[edit, up] : fields) {
        // The validator only limits typing. A field can still be empty while it is edited, and
        // setText does not ask the validator, so ControlsToOptions parses every field again.
        edit->setValidator(mmValidator);
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000.00")) + 12);
        edit->setMaximumWidth(edit->minimumWidth() + 10);
        up->findChild<QLineEdit *>()->hide();
        // An arrow replaces the whole text, decimals included: a field at "12.70" whose up-down
        // stands at 12 becomes "13.00" on one step up.
        connect(up, &QSpinBox::valueChanged, edit, [edit](int v) { edit->setText(QString::number(v) + QStringLiteral(".00")); });
    }

    // idClicked comes from a click and not from setChecked, so code that checks an orientation
    // button itself has to call PortButClick afterwards.
    connect(ui->OrientGroup, &QButtonGroup::idClicked, this, &TPageSetupForm::PortButClick);
    connect(ui->OKBut, &QPushButton::clicked, this, &TPageSetupForm::OKButClick);
    connect(ui->CancelBut, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->SetDefaultBut, &QPushButton::clicked, this, &TPageSetupForm::SetDefaultButClick);
    connect(ui->PrinterSetupBut, &QPushButton::clicked, this, &TPageSetupForm::PrinterSetupButClick);
    connect(ui->HdrFontBut, &QPushButton::clicked, this, [this] { ChooseFont(ui->HdrFontBut, HeaderFontDialog); });
    connect(ui->FtrFontBut, &QPushButton::clicked, this, [this] { ChooseFont(ui->FtrFontBut, FooterFontDialog); });
    connect(ui->PageNumFontBut, &QPushButton::clicked, this, [this] { ChooseFont(ui->PageNumFontBut, PageNumFontDialog); });
    connect(ui->HdrColorBut, &QPushButton::clicked, this, [this] { ChooseColor(ui->HdrColorBut, HeaderFontColor); });
    connect(ui->FtrColorBut, &QPushButton::clicked, this, [this] { ChooseColor(ui->FtrColorBut, FooterFontColor); });
    connect(ui->PageNumColorBut, &QPushButton::clicked, this, [this] { ChooseColor(ui->PageNumColorBut, PageNumFontColor); });

    FormSettings1 = new TFormSettings(this);
    FormSettings1->LoadValues = true;
    // The settings object keeps pointers to these members, so Load and Save work on the fonts and
    // colours the dialog is using at that moment.
    FormSettings1->addFont(QStringLiteral("HeaderFontDialog"), &HeaderFontDialog, &HeaderFontColor);
    FormSettings1->addFont(QStringLiteral("FooterFontDialog"), &FooterFontDialog, &FooterFontColor);
    FormSettings1->addFont(QStringLiteral("PageNumFontDialog"), &PageNumFontDialog, &PageNumFontColor);
    FormSettings1->Load();
    // Loading clicks no button, so the sheet picture is matched to the orientation here.
    PortButClick();
}

TPageSetupForm::~TPageSetupForm()
{
    delete ui;
}

// Keeps the font in the member and shows it on the button together, so the two cannot drift apart.
// The size is rounded for the label only: 9.5 pt reads "10 pt" while the member keeps 9.5.
void TPageSetupForm::ShowFontOnButton(QPushButton *button, const QFont &font, QFont &dialog)
{
    dialog = font;
    button->setText(QStringLiteral("%1 %2 pt").arg(font.family()).arg(qRound(font.pointSizeF())));
}

void TPageSetupForm::ChooseFont(QPushButton *button, QFont &dialog)
{
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, dialog, this, QStringLiteral("글꼴"));
    // On cancel neither the button nor the kept font changes.
    if (ok)
        ShowFontOnButton(button, f, dialog);
}

// Works like ShowFontOnButton: the member holds the colour, the icon only shows it.
void TPageSetupForm::ShowColorOnButton(QPushButton *button, const QColor &colour, QColor &kept)
{
    kept = colour;
    QPixmap swatch(16, 12);
    swatch.fill(colour);
    QPainter p(&swatch);
    p.setPen(Qt::black);
    // A one pixel pen draws the right and bottom edges at x + width and y + height, so 15 and 11
    // put the frame on the last column and row of the 16 by 12 swatch.
    p.drawRect(0, 0, 15, 11);
    button->setIcon(QIcon(swatch));
}

void TPageSetupForm::ChooseColor(QPushButton *button, QColor &kept)
{
    const QColor c = QColorDialog::getColor(kept, this, QStringLiteral("글자 색"));
    // A cancelled colour dialog returns an invalid colour, which must not replace the kept one.
    if (c.isValid())
        ShowColorOnButton(button, c, kept);
}

void TPageSetupForm::PortButClick()
{
    ui->PortShape->setVisible(ui->PortBut->isChecked());
    ui->LandShape->setVisible(!ui->PortBut->isChecked());
}

// Overwrites every page setup control from the printer's present state. button() gives null for an
// id that no button has, so a new enum value needs its button in the constructor's table before it
// can be shown here.
void TPageSetupForm::OptionsToControls()
{
    const TTextOptions &o = *Options;
    ui->LeftEdit->setText(millimetres(o.MarginLeft));
    ui->TopEdit->setText(millimetres(o.MarginTop));
    ui->RightEdit->setText(millimetres(o.MarginRight));
    ui->BotEdit->setText(millimetres(o.MarginBottom));
    ui->OrientGroup->button(Printer->Orientation)->setChecked(true);
    PortButClick();
    ui->PageNumPlaceGroup->button(o.PrintPageNumber)->setChecked(true);
    ui->PageNumAlignGroup->button(o.PageNumAlign)->setChecked(true);
    ui->PageNumEdit->setText(o.PageNumText);
    ShowFontOnButton(ui->PageNumFontBut, o.PageNumFont, PageNumFontDialog);
    ShowColorOnButton(ui->PageNumColorBut, o.PageNumFontColor, PageNumFontColor);
    ui->HeaderEdit->setText(o.Header);
    ui->HdrMarginEdit->setText(millimetres(o.HeaderMargin));
    ui->HdrAlignGroup->button(o.HeaderAlign)->setChecked(true);
    ShowFontOnButton(ui->HdrFontBut, o.HeaderFont, HeaderFontDialog);
    ShowColorOnButton(ui->HdrColorBut, o.HeaderFontColor, HeaderFontColor);
    ui->FooterEdit->setText(o.Footer);
    ui->FtrMarginEdit->setText(millimetres(o.FooterMargin));
    ui->FtrAlignGroup->button(o.FooterAlign)->setChecked(true);
    ShowFontOnButton(ui->FtrFontBut, o.FooterFont, FooterFontDialog);
    ShowColorOnButton(ui->FtrColorBut, o.FooterFontColor, FooterFontColor);
}

// Works in two stages: everything that can fail comes first, using only local values, and the
// options are written once nothing can fail any more. The fonts and colours come from the members,
// the rest from the controls.
bool TPageSetupForm::ControlsToOptions(bool quiet)
{
    // Every field is checked before any option changes.
    QLineEdit *const fields[] = {ui->LeftEdit, ui->TopEdit, ui->RightEdit, ui->BotEdit, ui->HdrMarginEdit, ui->FtrMarginEdit};
    // Same order as fields: left, top, right, bottom, header, footer, in inches. The sums and
    // assignments below rely on these positions.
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
    // checkedId is -1 when no button is checked; that falls back to 0, as the std::max calls below
    // do for the other groups.
    const TOrientation orientation = TOrientation(ui->OrientGroup->checkedId() < 0 ? 0 : ui->OrientGroup->checkedId());
    // The paper may have changed through the printer setup button since the metrics were last
    // read.
    Printer->refreshMetrics();
    PageMetrics m = Printer->metrics();
    QSizeF paper(double(m.paper.width()) / m.dpiX, double(m.paper.height()) / m.dpiY);
    // The metrics may still describe the other orientation, so the sides are swapped to match the
    // one chosen. A4 measured as 8.27 by 11.69 inches is checked as 11.69 by 8.27 when landscape
    // is checked.
    if ((orientation == poLandscape) != (paper.width() > paper.height()))
        paper.transpose();
    // More than 0.1 inch must remain in each direction. On paper 8.27 inches wide, margins of 4.0
    // and 4.2 add up to 8.2, which is over 8.17, and are refused.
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
    // Written to the printer itself, so a caller that redirects Options must save and restore this
    // one separately.
    Printer->Orientation = orientation;
    o.PrintPageNumber = TPrintPageNumber(std::max(ui->PageNumPlaceGroup->checkedId(), 0));
    o.PageNumAlign = TAlignment(std::max(ui->PageNumAlignGroup->checkedId(), 0));
    o.PageNumText = ui->PageNumEdit->text();
    o.PageNumFont = PageNumFontDialog;
    o.PageNumFontColor = PageNumFontColor;
    o.Header = ui->HeaderEdit->text();
    o.HeaderMargin = v[4];
    o.HeaderAlign = TAlignment(std::max(ui->HdrAlignGroup->checkedId(), 0));
    o.HeaderFont = HeaderFontDialog;
    o.HeaderFontColor = HeaderFontColor;
    o.Footer = ui->FooterEdit->text();
    o.FooterMargin = v[5];
    o.FooterAlign = TAlignment(std::max(ui->FtrAlignGroup->checkedId(), 0));
    o.FooterFont = FooterFontDialog;
    o.FooterFontColor = FooterFontColor;
    return true;
}

// Brings the arrows in line with the texts, so that the first step starts from the value shown.
// Text that is not a number puts the up-down at 0.
void TPageSetupForm::syncUpDowns()
{
    const std::pair<QSpinBox *, QLineEdit *> pairs[] = {{ui->UpDown1, ui->LeftEdit}, {ui->UpDown2, ui->RightEdit}, {ui->UpDown3, ui->TopEdit},
                                                        {ui->UpDown4, ui->BotEdit},  {ui->UpDown5, ui->HdrMarginEdit}, {ui->UpDown6, ui->FtrMarginEdit}};
    for (const auto &[up, edit] : pairs) {
        double inches = 0;
        // Without the block, setValue would run the valueChanged handler and turn "12.70" into
        // "12.00" just by opening the dialog.
        const QSignalBlocker block(up);
        // The fraction is cut off, so 12.70 gives 12. The small addend keeps a whole millimetre
        // whole when dividing and multiplying by 25.4 lands just under it, as 11.999999999999998
        // would otherwise become 11.
        up->setValue(inchesOf(edit->text(), &inches) ? int(inches * 25.4 + 1e-9) : 0);
    }
}

int TPageSetupForm::Execute()
{
    // Replaces the values the constructor loaded with the printer's current options, so the dialog
    // opens on what is in force and not on the stored defaults. syncUpDowns has to follow, since
    // it reads the texts set here.
    OptionsToControls();
    syncUpDowns();
    return exec();
}

void TPageSetupForm::OKButClick()
{
    // A refusal leaves the dialog open with the wrong field selected, or with the margins to
    // correct.
    if (ControlsToOptions())
        accept();
}

void TPageSetupForm::SetDefaultButClick()
{
    if (ui::questionYesNoCancel(this, QStringLiteral("현재 설정치를 기본설정치로 저장해두시겠습니까?")) != ui::Answer::Yes)
        return;
    // A value that would not be taken is never stored.
    TTextOptions scratch = *Options;
    // ControlsToOptions is run here only for its check and its messages. Pointing Options at a
    // copy catches the option writes; the orientation goes straight to the printer, so it is saved
    // and put back.
    const TOrientation orientation = Printer->Orientation;
    TTextOptions *kept = Options;
    Options = &scratch;
    const bool ok = ControlsToOptions();
    Options = kept;
    Printer->Orientation = orientation;
    if (!ok)
        return;
    // Switched on for this one Save, so that storing defaults happens only on the user's yes.
    FormSettings1->SaveValues = true;
    FormSettings1->Save();
    FormSettings1->SaveValues = false;
}

void TPageSetupForm::PrinterSetupButClick()
{
    // The orientation chosen there shows here, and is taken with the rest
    // of this dialog on OK.
    QPrinter &printer = *Printer->printer();
    // Hands over the orientation checked here, so the printer dialog opens with what this dialog
    // shows.
    printer.setPageOrientation(ui->LandBut->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait);
    if (PrinterSetup(printer, this) != QDialog::Accepted)
        return;
    const bool landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
    // Only the button changes; Printer->Orientation waits for ControlsToOptions.
    ui->OrientGroup->button(landscape ? poLandscape : poPortrait)->setChecked(true);
    PortButClick();
}

void TPageSetupForm::LoadDefaults()
{
    // Fills the controls from the printer first, so that a setting with nothing stored keeps its
    // present value. This wipes what the constructor loaded, which is why Load runs again.
    OptionsToControls();
    FormSettings1->Load();
    // Quiet because no window is showing. If the stored margins do not fit the current paper, none
    // of the defaults are applied and the printer keeps its options.
    ControlsToOptions(true);
}

// The form works directly on the printer passed in. Accepted means the options were written; after
// a cancel they are as before.
int PageSetup(TPreviewPrinter &printer, QWidget *parent)
{
    TPageSetupForm form(printer, parent);
    return form.Execute();
}

void LoadPageSetupDefaults(TPreviewPrinter &printer)
{
    // The form is built only for its controls and settings and is never shown.
    TPageSetupForm form(printer);
    form.LoadDefaults();
}
