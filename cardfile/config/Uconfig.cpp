#include "cardfile/config/Uconfig.h"

#include "platform/help.h"
#include "platform/codec.h"
#include "platform/ui.h"

#include "ui_Tfmconfig.h"

#include <QAbstractScrollArea>
#include <QColorDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLayout>
#include <QScreen>
#include <QRegularExpression>
#include <QUrl>
#include <QValidator>


namespace {

// The scheme of an address typed with one ("file", "ftp", "mailto"), empty
// for a bare host and path; "host:8080/..." is a host with its port.
QString typedScheme(const QString &text)
{
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(.*)$"));
    const QRegularExpressionMatch m = scheme.match(text);
    if (!m.hasMatch())
        return QString();
    static const QRegularExpression port(QStringLiteral("^[0-9]+(/.*)?$"));
    if (!m.captured(2).isEmpty() && port.match(m.captured(2)).hasMatch())
        return QString();
    return m.captured(1).toLower();
}

// An address the box must refuse for its scheme: anything but http and https.
bool foreignScheme(const QString &text)
{
    const QString scheme = typedScheme(text);
    return !scheme.isEmpty() && scheme != QLatin1String("http") && scheme != QLatin1String("https");
}

// The home page box takes web addresses only (http:// or https://) that the
// settings file can store; empty means no home page. An address typed
// without its scheme gets "http://" when the box is left; one with another
// scheme stays as typed, is never saved, and the note under the box says why.
class WebAddressValidator : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString &input, int &) const override
    {
        if (input.isEmpty())
            return Acceptable;
        for (const QChar c : input)
            if (c.isSpace() || c.category() == QChar::Other_Control)
                return Invalid;
        bool ok = true;
        codec::toCp949(input, &ok);
        if (!ok)
            return Invalid;
        const QString lower = input.toLower();
        for (const QString &scheme : {QStringLiteral("http://"), QStringLiteral("https://")}) {
            if (scheme.startsWith(lower))
                return Intermediate; // the scheme is being typed
            if (lower.startsWith(scheme))
                return settings::Settings::isWebAddress(input) ? Acceptable : Intermediate;
        }
        return Intermediate;
    }

    void fixup(QString &input) const override
    {
        input = input.trimmed();
        if (!input.isEmpty() && !input.contains(QLatin1String("://")) && !foreignScheme(input))
            input.prepend(QStringLiteral("http://"));
    }
};

// Dialogs of this window keep the size their contents ask for: a window
// that can be resized gets the window manager's resize strip along its
// bottom edge, which looks like a clipped control here. The size is the one
// the contents ask for, within the screen.

void setColours(QWidget *w, const QColor &text, const QColor &back)
{
    QPalette p = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Base, back);
    }
    w->setPalette(p);
}

} // namespace

Tfmconfig::Tfmconfig(settings::Settings &settings, QWidget *parent)
    : QDialog(parent), ui(new Ui::Tfmconfig), m_settings(settings)
{
    ui->setupUi(this);
    setWhatsThis(QStringLiteral("1500")); // help context
    setProperty("HelpContext", 1500);
    // The grid sample: one column, three rows of the same text.
    ui->fntGrid->setColumnCount(1);
    ui->fntGrid->setRowCount(3);
    ui->fntGrid->horizontalHeader()->hide();
    ui->fntGrid->verticalHeader()->hide();
    ui->fntGrid->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < 3; ++r)
        ui->fntGrid->setItem(r, 0, new QTableWidgetItem(QStringLiteral("글꼴ABC1234")));
    ui->tmpGrid->hide();
    ui->fntEdit->setMinimumWidth(ui->fntEdit->fontMetrics().horizontalAdvance(ui->fntEdit->text()) + 24);
    // Enter in a sample box means nothing: it does not save and close.
    ui::keepReadOnly(ui->fntEdit, true);
    ui::keepReadOnly(ui->fntMemo, true);
    ui->homepage->setValidator(new WebAddressValidator(ui->homepage));
    ui->homepageNote->hide();
    connect(ui->homepage, &QLineEdit::textChanged, this,
            [this](const QString &text) { ui->homepageNote->setVisible(foreignScheme(text)); });
    installHelpKey(this);

    for (QPushButton *b : {ui->fontBtn1, ui->fontBtn2, ui->fontBtn3})
        connect(b, &QPushButton::clicked, this, [this, b] { SpeedButton2Click(b->property("Tag").toInt()); });
    for (QPushButton *b : {ui->colorBtn1, ui->colorBtn2, ui->colorBtn3})
        connect(b, &QPushButton::clicked, this, [this, b] { SpeedButton3Click(b->property("Tag").toInt()); });
    for (QPushButton *b : {ui->fontColorBtn1, ui->fontColorBtn2, ui->fontColorBtn3})
        connect(b, &QPushButton::clicked, this, [this, b] { fontColorBtnClick(b->property("Tag").toInt()); });
    connect(ui->SpeedButton5, &QPushButton::clicked, this, &Tfmconfig::SpeedButton5Click);
    connect(ui->SpeedButton6, &QPushButton::clicked, this, &Tfmconfig::SpeedButton6Click);

    LoadSettings();
}

Tfmconfig::~Tfmconfig()
{
    delete ui;
}

bool Tfmconfig::homePageSavable()
{
    QLineEdit *box = ui->homepage;
    if (box->text() == codec::fromCp949(m_settings.homePageBytes()) || box->hasAcceptableInput())
        return true;
    QString text = box->text();
    box->validator()->fixup(text);
    int pos = 0;
    if (box->validator()->validate(text, pos) != QValidator::Acceptable)
        return false;
    box->setText(text);
    return true;
}

void Tfmconfig::setSample(int tag, const settings::FontSample &s)
{
    m_samples[size_t(tag - 1)] = s;
    QWidget *w = tag == 1 ? static_cast<QWidget *>(ui->fntEdit)
               : tag == 2 ? static_cast<QWidget *>(ui->fntMemo)
                          : static_cast<QWidget *>(ui->fntGrid);
    w->setFont(settings::Settings::fontOf(s));
    setColours(w, colours::toQColor(s.color), colours::toQColor(s.back));
    if (tag == 3)
        measureGridRow();
}

void Tfmconfig::measureGridRow()
{
    ui->tmpGrid->setFont(settings::Settings::fontOf(m_samples[2]));
    const int rowHeight = ui->tmpGrid->sizeHint().height();
    ui->fntGrid->verticalHeader()->setMinimumSectionSize(1);
    ui->fntGrid->verticalHeader()->setDefaultSectionSize(rowHeight);
    for (int r = 0; r < ui->fntGrid->rowCount(); ++r)
        ui->fntGrid->setRowHeight(r, rowHeight);
    ui->fntGrid->setFixedHeight(rowHeight * ui->fntGrid->rowCount() + 2 * ui->fntGrid->frameWidth());
}

void Tfmconfig::LoadSettings()
{
    for (int tag = 1; tag <= 3; ++tag)
        setSample(tag, m_settings.sample(tag));
    ui->raSaveQ->setChecked(m_settings.saveConfirm());
    ui->CBrtffont->setChecked(m_settings.rtfDefault());
    ui->CBfindclose->setChecked(m_settings.findCloseAsk());
    ui->CBback1->setChecked(m_settings.backupOnOpen());
    ui->CBback2->setChecked(m_settings.backupOnClose());
    const bool last = m_settings.startRecord() == settings::StartRecord::Last;
    ui->RaRpos0->setChecked(!last);
    ui->RaRpos1->setChecked(last);
    const int modem = m_settings.modem();
    ui->modemcom->setCurrentIndex(modem >= 0 && modem < ui->modemcom->count() ? modem : -1);
    ui->homepage->setText(codec::fromCp949(m_settings.homePageBytes()));
}

bool Tfmconfig::SaveSettings()
{
    // Every key of the dialog is written, in the order of its pages.
    m_settings.setSamples(m_samples);
    m_settings.setSaveConfirm(ui->raSaveQ->isChecked());
    m_settings.setRtfDefault(ui->CBrtffont->isChecked());
    m_settings.setFindCloseAsk(ui->CBfindclose->isChecked());
    m_settings.setBackupOnOpen(ui->CBback1->isChecked());
    m_settings.setBackupOnClose(ui->CBback2->isChecked());
    m_settings.setStartRecord(ui->RaRpos1->isChecked() ? settings::StartRecord::Last : settings::StartRecord::First);
    // A stored value outside the list stays until another item is chosen.
    if (ui->modemcom->currentIndex() >= 0)
        m_settings.setModem(ui->modemcom->currentIndex());
    else
        m_settings.setModem(m_settings.modem());
    // The home page: written back as it was read while unchanged; an
    // address that is not a web address is not written.
    if (homePageSavable()) {
        const QString text = ui->homepage->text();
        m_settings.setHomePageBytes(text == codec::fromCp949(m_settings.homePageBytes()) ? m_settings.homePageBytes()
                                                                                           : codec::toCp949(text));
    }

    const bool saved = m_settings.save();
    if (!saved)
        ui::warning(this, QStringLiteral("환경설정 파일을 저장할 수 없습니다.\r") + m_settings.path());
    return saved;
}

void Tfmconfig::SpeedButton2Click(int tag)
{
    if (tag < 1 || tag > 3)
        return;
    // A Korean face name of the settings (굴림체, 바탕, ...) is drawn by its
    // substitute: the dialog opens on that face. A face this machine lacks
    // opens on the dialog's stand-in. Either way a face left as it was keeps
    // the stored name: choosing only a size or a style changes nothing else.
    const QFont current = settings::Settings::fontOf(m_samples[size_t(tag - 1)]);
    const QString face = current.family();
    const QFont shown = ui::drawnFont(current);
    QFontDialog dialog(shown, this);
    dialog.setObjectName(QStringLiteral("FontDialog"));
    dialog.setWindowTitle(QStringLiteral("글꼴"));
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    ui::fixSize(&dialog);
    const QString offered = dialog.currentFont().family();
    if (dialog.exec() == QDialog::Accepted) {
        const QFont chosen = dialog.selectedFont();
        settings::FontSample s = m_samples[size_t(tag - 1)];
        s.name = chosen.family() == offered || chosen.family() == shown.family() ? face : chosen.family();
        s.size = chosen.pointSize() > 0 ? chosen.pointSize() : s.size;
        s.style = colours::styleLetters(chosen);
        setSample(tag, s);
    }
    measureGridRow();
}

void Tfmconfig::chooseColour(int tag, colours::ColorValue settings::FontSample::*colour, const QString &title)
{
    if (tag < 1 || tag > 3)
        return;
    settings::FontSample s = m_samples[size_t(tag - 1)];
    QColorDialog dialog(colours::toQColor(s.*colour), this);
    dialog.setObjectName(QStringLiteral("ColorDialog"));
    dialog.setWindowTitle(title);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    ui::fixSize(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return;
    s.*colour = colours::fromQColor(dialog.selectedColor());
    setSample(tag, s);
}

void Tfmconfig::SpeedButton3Click(int tag)
{
    chooseColour(tag, &settings::FontSample::back, QStringLiteral("바탕색"));
}

void Tfmconfig::fontColorBtnClick(int tag)
{
    chooseColour(tag, &settings::FontSample::color, QStringLiteral("글자색"));
}

void Tfmconfig::SpeedButton5Click()
{
    if (!homePageSavable()) {
        ui->PageControl1->setCurrentWidget(ui->TabSheet1);
        ui::warning(this, QStringLiteral("홈페이지 주소가 올바르지 않습니다.\r"
                                         "http:// 또는 https:// 로 시작하는 주소를 입력하거나 비워 두십시오."));
        ui->homepage->setFocus();
        ui->homepage->selectAll();
        return;
    }
    SaveSettings();
    accept();
}

void Tfmconfig::SpeedButton6Click()
{
    LoadSettings();
    reject();
}

int Tfmconfig::execFirstPage()
{
    LoadSettings();
    ui->PageControl1->setCurrentIndex(0);
    return exec();
}
