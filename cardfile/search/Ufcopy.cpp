#include "cardfile/search/Ufcopy.h"

#include "cardfile/model/cardfile.h"
#include "cardfile/model/cardfileset.h"
#include "cardfile/model/resultcopy.h"
#include "components/input/entedit.h"
#include "platform/codec.h"
#include "platform/ui.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

Tfmfcopy::Tfmfcopy(cardfile::CardFile &session, const QList<quint32> &recnos, int source, QWidget *parent)
    : QDialog(parent), CopySource(source), m_session(session), m_recnos(recnos)
{
    setObjectName(QStringLiteral("fmfcopy"));
    setWindowTitle(QStringLiteral("파일로 복사하기"));
    setProperty("HelpContext", 4300);

    Label1 = new QLabel(QStringLiteral("검색된 데이타들을 새로운 파일로 복사/저장합니다.\n"
                                       "파일명(영문)과 파일설명문을 입력하십시오."),
                        this);
    SpeedButton1 = new QPushButton(QStringLiteral("저장될 파일명 지정"), this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setAutoDefault(false);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setReadOnly(true);
    Edit1->setMinimumWidth(260);
    Edit1->installEventFilter(this);
    Label2 = new QLabel(QStringLiteral("파일 설명문 (한글 20자 이내):"), this);
    Edit2 = new TEnterEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setMaxLength(cardfile::kMaxDescriptionBytes);
    Button1 = new QPushButton(QStringLiteral("확인"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("취소"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);

    auto *g = new QGridLayout(this);
    g->addWidget(Label1, 0, 0, 1, 3);
    g->addWidget(SpeedButton1, 1, 0);
    g->addWidget(Edit1, 1, 1, 1, 2);
    g->addWidget(Label2, 2, 0);
    g->addWidget(Edit2, 2, 1, 1, 2);
    g->setColumnStretch(1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    g->addLayout(buttons, 3, 0, 1, 3);

    connect(SpeedButton1, &QPushButton::clicked, this, &Tfmfcopy::SpeedButton1Click);
    connect(Button1, &QPushButton::clicked, this, &Tfmfcopy::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    chooseFile = [this]() {
        QFileDialog dlg(this, QStringLiteral("저장될 파일명 지정"));
        dlg.setObjectName(QStringLiteral("SaveDialog1"));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDefaultSuffix(QStringLiteral("SMT"));
        dlg.setNameFilter(QStringLiteral("메모 데이타 파일 (*.smt *.SMT)"));
        if (!m_session.path().isEmpty())
            dlg.setDirectory(QFileInfo(m_session.path()).absolutePath());
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return QString();
        return dlg.selectedFiles().first();
    };
    Edit1->setFocus();
    ui::fixSize(this);
}

void Tfmfcopy::SpeedButton1Click()
{
    const QString chosen = chooseFile ? chooseFile() : QString();
    if (chosen.isEmpty())
        return;
    const QFileInfo info(chosen);
    if (!cardfile::isValidBaseName(info.fileName())) {
        ui::information(this, QStringLiteral("파일명은 영문과 공란,밑줄( _ ),마이너스( - )를 사용해주십시오."));
        return;
    }
    // New card files take the upper-case extensions; the name stays as typed.
    QString base = info.fileName();
    if (const int dot = base.lastIndexOf(QLatin1Char('.')); dot > 0)
        base.truncate(dot);
    m_target = QDir(info.absolutePath()).filePath(base + QStringLiteral(".SMT"));
    Edit1->setText(QDir::toNativeSeparators(m_target));
}

void Tfmfcopy::Button1Click()
{
    const QByteArray description = cardfile::cleanDescription(codec::toCp949(Edit2->text().trimmed()));
    Edit2->setText(codec::fromCp949(description));
    if (m_target.isEmpty() || description.isEmpty()) {
        ui::information(this, QStringLiteral("파일명과 파일설명을 모두 입력하십시오."));
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const cardfile::ResultCopyResult r = cardfile::copySearchResults(m_session, m_recnos, m_target, description);
    QGuiApplication::restoreOverrideCursor();
    if (!r.ok()) {
        ui::warning(this, cardfile::resultCopyMessage(r));
        return;
    }
    ui::information(this, QStringLiteral("파일 복사 완료"));
    accept();
}

bool Tfmfcopy::eventFilter(QObject *o, QEvent *e)
{
    if (o == Edit1 && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab || k->key() == Qt::Key_Escape)
            return false;
        // Enter after a choice goes on to the description; any other key
        // opens the file choice.
        if (enter && !m_target.isEmpty())
            Edit2->setFocus();
        else if (enter || !k->text().isEmpty())
            SpeedButton1Click();
        return true;
    }
    return QDialog::eventFilter(o, e);
}
