/*
 * Has backupCardFile() write the next numbered archive of the open card file into a folder the
 * user picks. Label1 holds that folder as text and Edit1 the base name; showArchiveName() previews
 * the number from them, and Button1Click() reads both again for the backup itself. Prepare()
 * belongs before the showing, since showEvent() opens the tree on the folder it stored. The
 * outcome stays in BackupFailed, BackupMessages and LastArchive.
 */
#include "cardfile/backup/Umkback.h"

#include "cardfile/model/backup.h"
#include "cardfile/model/cardfile.h"
#include "components/dirtree/dirtree.h"
#include "platform/help.h"
#include "platform/ui.h"

#include "ui_Tfmmkback.h"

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

Tfmmkback::Tfmmkback(cardfile::CardFile &session, QWidget *parent) : TBackupDialog(parent), ui(new Ui::Tfmmkback), m_session(session)
{
    ui->setupUi(this);
    setProperty("HelpContext", 1400);
    installHelpKey(this);
    // The eleven characters a file name may not hold are not taken at all.
    ui->Edit1->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\"*./:;<>?\\\\|]*")), ui->Edit1));
    ui->Edit1->installEventFilter(this);
    // The base class's Button1 and Gauge1 are null until this call, so it comes before the connect
    // on Button1.
    adoptWorkControls(ui->Gauge1, ui->Button1, ui->Button2);

    connect(Button1, &QPushButton::clicked, this, &Tfmmkback::Button1Click);
    connect(ui->DirTree1, &TDirTree::Change, this, &Tfmmkback::DirTree1Change);
    connect(ui->Edit1, &QLineEdit::textChanged, this, &Tfmmkback::showArchiveName);
    ui::fixSize(this);
}

Tfmmkback::~Tfmmkback()
{
    delete ui;
}

void Tfmmkback::Prepare(const QString &folder, const QString &baseName, const QString &description)
{
    m_folder = folder;
    ui->Label1->setText(QDir::toNativeSeparators(folder) + QLatin1Char('/'));
    // Label1 is already set, so a textChanged from here looks for the number in the new folder.
    // The same name as before sends no signal, hence the direct call to showArchiveName() below.
    ui->Edit1->setText(baseName.left(50));
    CardDescription = description;
    showArchiveName();
}

QString Tfmmkback::chosenFolder() const
{
    QString folder = QDir::fromNativeSeparators(ui->Label1->text());
    // Drops the slash Prepare() adds but keeps a lone "/", the root: "/a/b/" gives "/a/b".
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

void Tfmmkback::showArchiveName()
{
    // The number the archive will get in the chosen folder, not a
    // placeholder: "-01.ZIP" for the first of the day, then "-02.ZIP" ...
    const QString name = ui->Edit1->text().trimmed();
    const QString archive = QFileInfo(cardfile::nextArchivePath(chosenFolder(), name)).fileName();
    // Cuts off the base name: for "cards", five characters, "cards-02.ZIP" leaves "-02.ZIP".
    ui->Label6->setText(archive.mid(name.size()));
}

void Tfmmkback::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_folder.isEmpty()) {
        QDir().mkpath(m_folder);
        ui->DirTree1->OpenPath(m_folder);
    }
    // A backup that succeeded left the gauge full and visible, and the same dialog is shown again.
    Gauge1->hide();
    showArchiveName();
    ui->Edit1->setFocus();
}

bool Tfmmkback::eventFilter(QObject *o, QEvent *e)
{
    if (o == ui->Edit1 && e->type() == QEvent::KeyPress) {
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
    showSelectedFolder(ui->DirTree1, ui->Label1);
    showArchiveName();
}

void Tfmmkback::Button1Click()
{
    if (m_busy)
        return;
    const QString name = ui->Edit1->text().trimmed();
    if (!cardfile::isValidBackupBaseName(name)) {
        ui::information(this, QStringLiteral("파일명에는 . / : ; * ? \" '' < > | \\ 등의 문자를 사용하면 안됩니다."));
        return;
    }
    if (name.isEmpty()) {
        ui::information(this, QStringLiteral("파일명을 입력해주십시오."));
        ui->Edit1->setFocus();
        return;
    }
    const QString folder = chosenFolder();
    if (!QFileInfo(folder).isDir()) {
        ui::information(this, QStringLiteral("저장할 폴더가 없습니다.\r") + ui->Label1->text());
        return;
    }
    BackupFailed = false;
    BackupMessages.clear();
    LastArchive.clear();
    // Worked out anew, as the folder may have gained archives since Label6 was filled.
    const QString archive = cardfile::nextArchivePath(folder, name);

    beginWork({Button1, Button2, ui->DirTree1, ui->Edit1});
    const cardfile::BackupResult r = cardfile::backupCardFile(m_session, archive, gaugeProgress());
    // Comes before the warning, so that the message has a normal cursor; after a failure the
    // dialog stays open for another try.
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
