#include "cardfile/backup/Umkback.h"

#include "cardfile/model/backup.h"
#include "cardfile/model/cardfile.h"
#include "components/dirtree/dirtree.h"
#include "platform/ui.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

Tfmmkback::Tfmmkback(cardfile::CardFile &session, QWidget *parent) : TBackupDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("Tfmmkback"));
    setWindowTitle(QStringLiteral("현재 파일을 백업저장하시겠습니까?"));
    setProperty("HelpContext", 1400);
    resize(407, 339);

    auto *top = new QVBoxLayout(this);
    top->addWidget(new QLabel(QStringLiteral("저장될 폴더와 파일명을 지정해주십시오."), this));
    top->addWidget(new QLabel(QStringLiteral("기본으로 지정된 폴더와 파일명을 그대로 사용해도 됩니다."), this));
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel(QStringLiteral("폴더 :"), this));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folderRow->addWidget(Label1, 1);
    top->addLayout(folderRow);
    DirTree1 = new TDirTree(this);
    DirTree1->setObjectName(QStringLiteral("DirTree1"));
    top->addWidget(DirTree1, 1);

    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("파일명 :"), this));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMaxLength(50);
    // The eleven characters a file name may not hold are not taken at all.
    Edit1->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\"*./:;<>?\\\\|]*")), Edit1));
    Edit1->installEventFilter(this);
    nameRow->addWidget(Edit1, 1);
    nameRow->addWidget(new QLabel(QStringLiteral("-00.ZIP"), this));
    top->addLayout(nameRow);
    top->addWidget(new QLabel(QStringLiteral("확장자와 일련번호는 자동으로 추가됩니다."), this));

    top->addWidget(makeGauge(15));

    top->addLayout(makeButtons(QStringLiteral("백업 저장 시작")));

    connect(Button1, &QPushButton::clicked, this, &Tfmmkback::Button1Click);
    connect(DirTree1, &TDirTree::Change, this, &Tfmmkback::DirTree1Change);
    DirTree1->setMinimumSize(360, 190);
    ui::fixSize(this);
}

void Tfmmkback::Prepare(const QString &folder, const QString &baseName, const QString &description)
{
    m_folder = folder;
    Label1->setText(QDir::toNativeSeparators(folder) + QLatin1Char('/'));
    Edit1->setText(baseName.left(50));
    CardDescription = description;
}

void Tfmmkback::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_folder.isEmpty()) {
        QDir().mkpath(m_folder);
        DirTree1->OpenPath(m_folder);
    }
    Gauge1->hide();
    Edit1->setFocus();
}

bool Tfmmkback::eventFilter(QObject *o, QEvent *e)
{
    if (o == Edit1 && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Button1->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void Tfmmkback::DirTree1Change()
{
    showSelectedFolder(DirTree1, Label1);
}

void Tfmmkback::Button1Click()
{
    if (m_busy)
        return;
    const QString name = Edit1->text().trimmed();
    if (!cardfile::isValidBackupBaseName(name)) {
        ui::information(this, QStringLiteral("파일명에는 . / : ; * ? \" '' < > | \\ 등의 문자를 사용하면 안됩니다."));
        return;
    }
    if (name.isEmpty()) {
        ui::information(this, QStringLiteral("파일명을 입력해주십시오."));
        Edit1->setFocus();
        return;
    }
    QString folder = QDir::fromNativeSeparators(Label1->text());
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (!QFileInfo(folder).isDir()) {
        ui::information(this, QStringLiteral("저장할 폴더가 없습니다.\r") + Label1->text());
        return;
    }
    BackupFailed = false;
    BackupMessages.clear();
    LastArchive.clear();
    const QString archive = cardfile::nextArchivePath(folder, name);

    beginWork({Button1, Button2, DirTree1, Edit1});
    const cardfile::BackupResult r = cardfile::backupCardFile(m_session, archive, gaugeProgress());
    endWork(r.ok);
    if (!r.ok) {
        BackupFailed = true;
        BackupMessages = r.error;
        ui::warning(this, r.error);
        return;
    }
    LastArchive = r.archive;
    accept();
}
