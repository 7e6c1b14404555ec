#include "cardfile/config/Uconfig.h"

#include "cardfile/config/settingsfile.h"
#include "platform/help.h"
#include "platform/codec.h"
#include "platform/ini.h"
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
#include <QUrl>
#include <QValidator>


namespace {

// Key prefixes of the three samples in the section 글꼴.
const char16_t *const samplePrefix[3] = {u"일반", u"메모", u"List"};

QByteArray key(int tag, const char16_t *suffix)
{
    return settings::name(QString::fromUtf16(samplePrefix[tag - 1]) + QString::fromUtf16(suffix));
}

colours::ColorValue readColour(const IniFile &ini, const QByteArray &sec, const QByteArray &k,
                               colours::ColorValue def)
{
    colours::ColorValue v;
    if (colours::textToValue(ini.readString(sec, k), &v))
        return v;
    return def;
}

// The home page box takes web addresses only (http:// or https://) that the
// settings file can store; empty means no home page. An address typed
// without its scheme gets "http://" when the box is left.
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
                return Tfmconfig::isWebAddress(input) ? Acceptable : Intermediate;
        }
        // A text without the scheme names a host (and a path): another
        // scheme (ftp://, file:, mailto:) is refused.
        if (input.contains(QLatin1Char(':')) || input.contains(QLatin1String("//")))
            return Invalid;
        return Intermediate;
    }

    void fixup(QString &input) const override
    {
        input = input.trimmed();
        if (!input.isEmpty() && !input.contains(QLatin1String("://")))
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

Tfmconfig::Tfmconfig(QWidget *parent) : QDialog(parent), ui(new Ui::Tfmconfig)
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
    if (!BackupAvailable)
        for (QCheckBox *b : {ui->CBback1, ui->CBback2}) {
            b->setEnabled(false);
            b->setToolTip(QStringLiteral("백업 기능이 아직 없어 이 설정은 쓰이지 않습니다."));
        }
    installHelpKey(this);

    for (QPushButton *b : {ui->fontBtn1, ui->fontBtn2, ui->fontBtn3})
        connect(b, &QPushButton::clicked, this, [this, b] { SpeedButton2Click(b->property("Tag").toInt()); });
    for (QPushButton *b : {ui->colorBtn1, ui->colorBtn2, ui->colorBtn3})
        connect(b, &QPushButton::clicked, this, [this, b] { SpeedButton3Click(b->property("Tag").toInt()); });
    connect(ui->SpeedButton5, &QPushButton::clicked, this, &Tfmconfig::SpeedButton5Click);
    connect(ui->SpeedButton6, &QPushButton::clicked, this, &Tfmconfig::SpeedButton6Click);

    LoadSettings();
}

Tfmconfig::~Tfmconfig()
{
    delete ui;
}

bool Tfmconfig::saveConfirm() const { return ui->raSaveQ->isChecked(); }
bool Tfmconfig::rtfDefault() const { return ui->CBrtffont->isChecked(); }
bool Tfmconfig::findCloseAsk() const { return ui->CBfindclose->isChecked(); }
bool Tfmconfig::backupOnOpen() const { return ui->CBback1->isChecked(); }
bool Tfmconfig::backupOnClose() const { return ui->CBback2->isChecked(); }
void Tfmconfig::setBackupOnOpen(bool on) { ui->CBback1->setChecked(on); }
int Tfmconfig::RaRposIndex() const { return ui->RaRpos1->isChecked() ? 1 : 0; }
int Tfmconfig::modemIndex() const { return ui->modemcom->currentIndex(); }
QString Tfmconfig::homePage() const { return ui->homepage->text().trimmed(); }

bool Tfmconfig::isWebAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

bool Tfmconfig::homePageSavable()
{
    QLineEdit *box = ui->homepage;
    if (box->text() == codec::fromCp949(m_homeRaw) || box->hasAcceptableInput())
        return true;
    QString text = box->text();
    box->validator()->fixup(text);
    int pos = 0;
    if (box->validator()->validate(text, pos) != QValidator::Acceptable)
        return false;
    box->setText(text);
    return true;
}

const Tfmconfig::Sample &Tfmconfig::sample(int tag) const
{
    return m_samples[qBound(1, tag, 3) - 1];
}

QFont Tfmconfig::sampleFont(int tag) const
{
    const Sample &s = sample(tag);
    QFont f(s.name);
    f.setPointSize(s.size > 0 ? s.size : 9);
    colours::applyStyleLetters(f, s.style);
    return f;
}

QColor Tfmconfig::sampleColor(int tag) const
{
    return colours::toQColor(sample(tag).color);
}

QColor Tfmconfig::sampleBack(int tag) const
{
    return colours::toQColor(sample(tag).back);
}

void Tfmconfig::setSample(int tag, const Sample &s)
{
    m_samples[tag - 1] = s;
    QWidget *w = tag == 1 ? static_cast<QWidget *>(ui->fntEdit)
               : tag == 2 ? static_cast<QWidget *>(ui->fntMemo)
                          : static_cast<QWidget *>(ui->fntGrid);
    w->setFont(sampleFont(tag));
    setColours(w, sampleColor(tag), sampleBack(tag));
    if (tag == 3)
        measureGridRow();
}

void Tfmconfig::measureGridRow()
{
    ui->tmpGrid->setFont(sampleFont(3));
    m_rowHeight = ui->tmpGrid->sizeHint().height();
    ui->fntGrid->verticalHeader()->setMinimumSectionSize(1);
    ui->fntGrid->verticalHeader()->setDefaultSectionSize(m_rowHeight);
    for (int r = 0; r < ui->fntGrid->rowCount(); ++r)
        ui->fntGrid->setRowHeight(r, m_rowHeight);
    ui->fntGrid->setFixedHeight(m_rowHeight * ui->fntGrid->rowCount() + 2 * ui->fntGrid->frameWidth());
}

void Tfmconfig::LoadSettings()
{
    IniFile ini(settings::filePath());
    const QByteArray font = settings::name(QStringLiteral("글꼴"));
    const QByteArray general = settings::name(QStringLiteral("일반"));
    colours::ColorValue windowText = 0, window = 0, infoBk = 0;
    colours::textToValue("clWindowText", &windowText);
    colours::textToValue("clWindow", &window);
    colours::textToValue("clInfoBk", &infoBk);

    for (int tag = 1; tag <= 3; ++tag) {
        Sample s;
        s.name = codec::fromCp949(ini.readString(font, key(tag, u"명"), settings::name(QStringLiteral("굴림체"))));
        s.size = ini.readInteger(font, key(tag, u"크기"), 9);
        s.color = readColour(ini, font, key(tag, u"색"), windowText);
        s.style = ini.readString(font, key(tag, u"타입"));
        s.back = readColour(ini, font, key(tag, u"바탕"), tag == 3 ? infoBk : window);
        setSample(tag, s);
    }

    ui->raSaveQ->setChecked(ini.readBool(general, settings::name(QStringLiteral("저장확인")), false));
    ui->CBrtffont->setChecked(ini.readBool(general, settings::name(QStringLiteral("RTF기본")), false));
    ui->CBfindclose->setChecked(ini.readBool(general, settings::name(QStringLiteral("검색창닫기")), true));
    ui->CBback1->setChecked(ini.readBool(general, settings::name(QStringLiteral("백업1")), false));
    ui->CBback2->setChecked(ini.readBool(general, settings::name(QStringLiteral("백업2")), true));
    const int pos = ini.readInteger(general, settings::name(QStringLiteral("처음끝")), 0);
    ui->RaRpos0->setChecked(pos != 1);
    ui->RaRpos1->setChecked(pos == 1);
    m_modemRaw = ini.readInteger(general, settings::name(QStringLiteral("모뎀")), 1);
    ui->modemcom->setCurrentIndex(m_modemRaw >= 0 && m_modemRaw < ui->modemcom->count() ? m_modemRaw : -1);
    m_homeRaw = ini.readString(general, settings::name(QStringLiteral("홈페이지")));
    ui->homepage->setText(codec::fromCp949(m_homeRaw));
}

bool Tfmconfig::SaveSettings()
{
    IniFile ini(settings::filePath());
    const QByteArray font = settings::name(QStringLiteral("글꼴"));
    const QByteArray general = settings::name(QStringLiteral("일반"));

    for (int tag = 1; tag <= 3; ++tag) {
        const Sample &s = m_samples[tag - 1];
        ini.writeString(font, key(tag, u"명"), codec::toCp949(s.name));
        ini.writeInteger(font, key(tag, u"크기"), s.size);
        ini.writeString(font, key(tag, u"색"), colours::valueToText(s.color));
        ini.writeString(font, key(tag, u"타입"), colours::styleLetters(sampleFont(tag)));
        ini.writeString(font, key(tag, u"바탕"), colours::valueToText(s.back));
    }

    ini.writeBool(general, settings::name(QStringLiteral("저장확인")), saveConfirm());
    ini.writeBool(general, settings::name(QStringLiteral("RTF기본")), rtfDefault());
    ini.writeBool(general, settings::name(QStringLiteral("검색창닫기")), findCloseAsk());
    ini.writeBool(general, settings::name(QStringLiteral("백업1")), backupOnOpen());
    ini.writeBool(general, settings::name(QStringLiteral("백업2")), backupOnClose());
    ini.writeInteger(general, settings::name(QStringLiteral("처음끝")), RaRposIndex());

    const QByteArray modemKey = settings::name(QStringLiteral("모뎀"));
    const int old = ini.readInteger(general, modemKey, 1);
    const int index = modemIndex() >= 0 ? modemIndex() : m_modemRaw;
    ini.writeInteger(general, modemKey, index);
    m_modemRaw = index;

    // The home page: written back as it was read while unchanged; an
    // address that is not a web address is not written.
    if (homePageSavable()) {
        const QString text = ui->homepage->text();
        if (text != codec::fromCp949(m_homeRaw))
            m_homeRaw = codec::toCp949(text);
        ini.writeString(general, settings::name(QStringLiteral("홈페이지")), m_homeRaw);
    }

    const bool saved = ini.save();
    if (!saved)
        ui::warning(this, QStringLiteral("환경설정 파일을 저장할 수 없습니다.\r") + settings::filePath());
    emit modemSaved(index, index != old);
    emit homePageSaved(homePage());
    return saved;
}

void Tfmconfig::SpeedButton2Click(int tag)
{
    if (tag < 1 || tag > 3)
        return;
    // A Korean face name of the settings (굴림체, 바탕, ...) is drawn by its
    // substitute: the dialog shows that face, and a face left as it was
    // keeps its own name.
    const QFont current = sampleFont(tag);
    const QString face = current.family();
    const QFont shown = ui::drawnFont(current);
    QFontDialog dialog(shown, this);
    dialog.setObjectName(QStringLiteral("FontDialog"));
    dialog.setWindowTitle(QStringLiteral("글꼴"));
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    ui::fixSize(&dialog);
    if (dialog.exec() == QDialog::Accepted) {
        const QFont chosen = dialog.selectedFont();
        Sample s = m_samples[tag - 1];
        s.name = chosen.family() == shown.family() ? face : chosen.family();
        s.size = chosen.pointSize() > 0 ? chosen.pointSize() : s.size;
        s.style = colours::styleLetters(chosen);
        setSample(tag, s);
    }
    measureGridRow();
}

void Tfmconfig::SpeedButton3Click(int tag)
{
    if (tag < 1 || tag > 3)
        return;
    QColorDialog dialog(sampleBack(tag), this);
    dialog.setObjectName(QStringLiteral("ColorDialog"));
    dialog.setWindowTitle(QStringLiteral("바탕색"));
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    ui::fixSize(&dialog);
    if (dialog.exec() == QDialog::Accepted) {
        const QColor c = dialog.selectedColor();
        Sample s = m_samples[tag - 1];
        s.back = colours::fromQColor(c);
        setSample(tag, s);
    }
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
    emit samplesSaved();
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
    ui->PageControl1->setCurrentIndex(0);
    return exec();
}
