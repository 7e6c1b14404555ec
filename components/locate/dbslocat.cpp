/*
 * Lets the user edit a TLocateInfo and pick an action. The caller runs fill, then exec, then read:
 * fill loads the controls, an action button stores its flags through choose and accepts, and read
 * copies controls and flags back. The data set itself is not touched here.
 */
#include "components/locate/dbslocat.h"

#include "components/locate/sercheng.h"
#include "platform/inputmode.h"
#include "platform/codec.h"
#include "platform/help.h"
#include "platform/ui.h"

#include "ui_TDLGLocate.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

TDLGLocate::TDLGLocate(QWidget *parent) : QDialog(parent), ui(new Ui::TDLGLocate)
{
    ui->setupUi(this);
    // CustomizeWindowHint drops the default title bar buttons, which leaves the title and the
    // close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The wildcard characters are the matcher's own.
    ui->rbPatternMatch->setText(QStringLiteral("와일드카드 사용(") + QChar(QLatin1Char(sercheng::GetSingleCharPattern()))
                                + QLatin1Char(' ') + QString::fromLatin1(sercheng::GetMultiCharPattern()) + QLatin1Char(')'));
    ui::fixSize(this);

    ui::setKoreanInputMode(ui->txtSearchString);
    connect(ui->txtSearchString, &QLineEdit::textChanged, this, &TDLGLocate::updateButtons);
    connect(ui->FindFirstButton, &QPushButton::clicked, this, [this] { choose(false, false, false); });
    connect(ui->FindNextButton, &QPushButton::clicked, this, [this] { choose(true, false, false); });
    connect(ui->GoToTopButton, &QPushButton::clicked, this, [this] { choose(false, true, false); });
    connect(ui->GoToEndButton, &QPushButton::clicked, this, [this] { choose(false, false, true); });
    connect(ui->bCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { showHelp(m_help); });
    installHelpKey(this);
    // textChanged fires on a change only, so the initial button state has to be set by hand.
    updateButtons();
}

TDLGLocate::~TDLGLocate()
{
    // Frees just the structure of pointers; the widgets are children of the dialog and go with it.
    delete ui;
}

void TDLGLocate::setHelpContext(int context)
{
    m_help = context;
    setProperty("HelpContext", context);
}

void TDLGLocate::fill(const TLocateInfo &info, const QStringList &labels)
{
    m_findNext = m_goTop = m_goEnd = false;
    ui->cbxFields->clear();
    ui->cbxFields->addItems(labels);
    ui->cbxFields->setCurrentIndex(labels.isEmpty() ? -1 : 0);
    // A label missing from the list gives -1, which leaves the box without a selection instead of
    // on the first field.
    if (!info.FieldLabel.isEmpty())
        ui->cbxFields->setCurrentIndex(labels.indexOf(info.FieldLabel));
    ui->txtSearchString->setText(codec::fromCp949(info.SearchText));
    (info.ExactMatch ? ui->rbExactMatch : ui->rbPatternMatch)->setChecked(true);
    ui->cbxCaseSensitive->setChecked(info.CaseSensitive);
    // setText emits nothing when the text stays the same, so the buttons are brought up to date
    // here too.
    updateButtons();
}

void TDLGLocate::read(TLocateInfo &info) const
{
    info.FieldLabel = ui->cbxFields->currentText();
    // The limit counts CP949 bytes, not characters: 200 Hangul syllables take 400 bytes and are
    // cut.
    info.SearchText = codec::truncateBytes(codec::toCp949(ui->txtSearchString->text()), 255);
    info.ExactMatch = ui->rbExactMatch->isChecked();
    info.CaseSensitive = ui->cbxCaseSensitive->isChecked();
    info.FindNext = m_findNext;
    info.GoTop = m_goTop;
    info.GoEnd = m_goEnd;
}

void TDLGLocate::updateButtons()
{
    // The buttons for top and end stay usable without text, since those moves need none.
    const bool any = !ui->txtSearchString->text().isEmpty();
    ui->FindFirstButton->setEnabled(any);
    ui->FindNextButton->setEnabled(any);
}

void TDLGLocate::choose(bool findNext, bool goTop, bool goEnd)
{
    // Three false flags mean a search from the first record. Cancelling bypasses this method, and
    // the caller then skips read.
    m_findNext = findNext;
    m_goTop = goTop;
    m_goEnd = goEnd;
    accept();
}
