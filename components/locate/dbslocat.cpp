#include "components/locate/dbslocat.h"

#include "components/locate/sercheng.h"
#include "platform/codec.h"
#include "platform/help.h"
#include "platform/ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TDLGLocate::TDLGLocate(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TDLGLocate"));
    setWindowTitle(QStringLiteral("리스트 검색 (찾아가기)"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    Label2 = new QLabel(QStringLiteral("검색할 항목(필드):"), this);
    cbxFields = new QComboBox(this);
    cbxFields->setObjectName(QStringLiteral("cbxFields"));
    Label1 = new QLabel(QStringLiteral("찾을 문자(값):"), this);
    txtSearchString = new QLineEdit(this);
    txtSearchString->setObjectName(QStringLiteral("txtSearchString"));
    rbExactMatch = new QRadioButton(QStringLiteral("일반 검색"), this);
    rbExactMatch->setObjectName(QStringLiteral("rbExactMatch"));
    rbPatternMatch = new QRadioButton(this);
    rbPatternMatch->setObjectName(QStringLiteral("rbPatternMatch"));
    rbPatternMatch->setText(QStringLiteral("와일드카드 사용(") + QChar(QLatin1Char(sercheng::GetSingleCharPattern()))
                            + QLatin1Char(' ') + QString::fromLatin1(sercheng::GetMultiCharPattern()) + QLatin1Char(')'));
    rbExactMatch->setChecked(true);
    cbxCaseSensitive = new QCheckBox(QStringLiteral("대소문자 구분(&S)"), this);
    cbxCaseSensitive->setObjectName(QStringLiteral("cbxCaseSensitive"));

    FindFirstButton = new QPushButton(QStringLiteral("지금 찾기(&F)"), this);
    FindFirstButton->setObjectName(QStringLiteral("FindFirstButton"));
    FindFirstButton->setDefault(true);
    FindNextButton = new QPushButton(QStringLiteral("다음 찾기(&N)"), this);
    FindNextButton->setObjectName(QStringLiteral("FindNextButton"));
    GoToTopButton = new QPushButton(QStringLiteral("처음으로(&T)"), this);
    GoToTopButton->setObjectName(QStringLiteral("GoToTopButton"));
    GoToEndButton = new QPushButton(QStringLiteral("끝으로(&E)"), this);
    GoToEndButton->setObjectName(QStringLiteral("GoToEndButton"));
    bCancel = new QPushButton(QStringLiteral("닫기(&C)"), this);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    BitBtn1 = new QPushButton(QStringLiteral("도움말"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));

    auto *left = new QVBoxLayout;
    left->addWidget(Label2);
    left->addWidget(cbxFields);
    left->addWidget(Label1);
    left->addWidget(txtSearchString);
    left->addWidget(rbExactMatch);
    left->addWidget(rbPatternMatch);
    left->addWidget(cbxCaseSensitive);
    left->addStretch(1);
    auto *right = new QVBoxLayout;
    for (QPushButton *b : {FindFirstButton, FindNextButton, GoToTopButton, GoToEndButton, bCancel, BitBtn1})
        right->addWidget(b);
    right->addStretch(1);
    auto *all = new QHBoxLayout(this);
    all->addLayout(left, 1);
    all->addLayout(right);
    resize(325, 211);
    ui::fixSize(this);

    connect(txtSearchString, &QLineEdit::textChanged, this, &TDLGLocate::updateButtons);
    connect(FindFirstButton, &QPushButton::clicked, this, [this] { choose(false, false, false); });
    connect(FindNextButton, &QPushButton::clicked, this, [this] { choose(true, false, false); });
    connect(GoToTopButton, &QPushButton::clicked, this, [this] { choose(false, true, false); });
    connect(GoToEndButton, &QPushButton::clicked, this, [this] { choose(false, false, true); });
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { showHelp(m_help); });
    installHelpKey(this);
    updateButtons();
}

void TDLGLocate::setHelpContext(int context)
{
    m_help = context;
    setProperty("HelpContext", context);
}

void TDLGLocate::fill(const TLocateInfo &info, const QStringList &labels)
{
    m_findNext = m_goTop = m_goEnd = false;
    cbxFields->clear();
    cbxFields->addItems(labels);
    cbxFields->setCurrentIndex(labels.isEmpty() ? -1 : 0);
    if (!info.FieldLabel.isEmpty())
        cbxFields->setCurrentIndex(labels.indexOf(info.FieldLabel));
    txtSearchString->setText(codec::fromCp949(info.SearchText));
    (info.ExactMatch ? rbExactMatch : rbPatternMatch)->setChecked(true);
    cbxCaseSensitive->setChecked(info.CaseSensitive);
    updateButtons();
}

void TDLGLocate::read(TLocateInfo &info) const
{
    info.FieldLabel = cbxFields->currentText();
    info.SearchText = codec::truncateBytes(codec::toCp949(txtSearchString->text()), 255);
    info.ExactMatch = rbExactMatch->isChecked();
    info.CaseSensitive = cbxCaseSensitive->isChecked();
    info.FindNext = m_findNext;
    info.GoTop = m_goTop;
    info.GoEnd = m_goEnd;
}

void TDLGLocate::updateButtons()
{
    const bool any = !txtSearchString->text().isEmpty();
    FindFirstButton->setEnabled(any);
    FindNextButton->setEnabled(any);
}

void TDLGLocate::choose(bool findNext, bool goTop, bool goEnd)
{
    m_findNext = findNext;
    m_goTop = goTop;
    m_goEnd = goEnd;
    accept();
}
