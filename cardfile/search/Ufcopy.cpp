#include "cardfile/search/Ufcopy.h"

#include "cardfile/model/cardfile.h"
#include "cardfile/model/cardfileset.h"
#include "cardfile/model/resultcopy.h"
#include "components/input/entedit.h"
#include "platform/codec.h"
#include "platform/help.h"
#include "platform/inputmode.h"
#include "platform/ui.h"

#include "ui_Tfmfcopy.h"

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
    : QDialog(parent), CopySource(source), ui(new Ui::Tfmfcopy), m_session(session), m_recnos(recnos)
{
    ui->setupUi(this);
    setProperty("HelpContext", 4300);
    installHelpKey(this);
    ui->Edit1->installEventFilter(this);
    ui->Edit2->setMaxLength(cardfile::kMaxDescriptionBytes);
    ui::setKoreanInputMode(ui->Edit2);
    ui::setLatinInputMode(ui->Edit1);

    connect(ui->SpeedButton1, &QPushButton::clicked, this, &Tfmfcopy::SpeedButton1Click);
    connect(ui->Button1, &QPushButton::clicked, this, &Tfmfcopy::Button1Click);

    chooseFile = [this]() {
        // File names are Latin: the dialog opens in the Latin mode.
        ui::requestInputMode(ui::InputMode::Latin, this);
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
    ui->Edit1->setFocus();
    ui::fixSize(this);
}

Tfmfcopy::~Tfmfcopy()
{
    delete ui;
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
    ui->Edit1->setText(QDir::toNativeSeparators(m_target));
}

void Tfmfcopy::Button1Click()
{
    const QByteArray description = cardfile::cleanDescription(codec::toCp949(ui->Edit2->text().trimmed()));
    ui->Edit2->setText(codec::fromCp949(description));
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
    if (o == ui->Edit1 && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab || k->key() == Qt::Key_Escape)
            return false;
        // Enter after a choice goes on to the description; any other key
        // opens the file choice.
        if (enter && !m_target.isEmpty())
            ui->Edit2->setFocus();
        else if (enter || !k->text().isEmpty())
            SpeedButton1Click();
        return true;
    }
    return QDialog::eventFilter(o, e);
}
