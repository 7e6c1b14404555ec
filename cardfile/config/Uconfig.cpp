#include "cardfile/config/Uconfig.h"

#include "cardfile/config/settingsfile.h"
#include "platform/help.h"
#include "platform/codec.h"
#include "platform/ini.h"
#include "platform/ui.h"

#include "ui_Tfmconfig.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QHeaderView>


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
    installHelpKey(this);

    for (QPushButton *b : {ui->fontBtn1, ui->fontBtn2, ui->fontBtn3})
        connect(b, &QPushButton::clicked, this, [this, b] { SpeedButton2Click(b->property("Tag").toInt()); });
    for (QPushButton *b : {ui->colorBtn1, ui->colorBtn2, ui->colorBtn3})
        connect(b, &QPushButton::clicked, this, [this, b] { SpeedButton3Click(b->property("Tag").toInt()); });
    connect(ui->SpeedButton5, &QPushButton::clicked, this, &Tfmconfig::SpeedButton5Click);
    connect(ui->SpeedButton6, &QPushButton::clicked, this, &Tfmconfig::SpeedButton6Click);
    resize(minimumSizeHint().expandedTo(QSize(346, 298)));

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
int Tfmconfig::RaRposIndex() const { return ui->RaRpos1->isChecked() ? 1 : 0; }
int Tfmconfig::modemIndex() const { return ui->modemcom->currentIndex(); }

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

    const bool saved = ini.save();
    if (!saved)
        ui::warning(this, QStringLiteral("환경설정 파일을 저장할 수 없습니다.\r") + settings::filePath());
    emit modemSaved(index, index != old);
    return saved;
}

void Tfmconfig::SpeedButton2Click(int tag)
{
    if (tag < 1 || tag > 3)
        return;
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, sampleFont(tag), this, QStringLiteral("글꼴"));
    if (ok) {
        Sample s = m_samples[tag - 1];
        s.name = chosen.family();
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
    const QColor c = QColorDialog::getColor(sampleBack(tag), this, QStringLiteral("바탕색"));
    if (c.isValid()) {
        Sample s = m_samples[tag - 1];
        s.back = colours::fromQColor(c);
        setSample(tag, s);
    }
}

void Tfmconfig::SpeedButton5Click()
{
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
