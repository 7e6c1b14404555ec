#include "cardfile/backup/Ureback.h"

#include "cardfile/model/backup.h"
#include "cardfile/model/cardfile.h"
#include "components/dirtree/dirtree.h"
#include "platform/paths.h"
#include "platform/ui.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

Tfmreback::Tfmreback(cardfile::CardFile &session, QWidget *parent) : TBackupDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("Tfmreback"));
    setWindowTitle(QStringLiteral("백업 파일 되살리기"));
    setProperty("HelpContext", 1400);
    resize(376, 357);

    auto *top = new QVBoxLayout(this);
    auto *fileRow = new QHBoxLayout;
    SpeedButton1 = new QPushButton(QStringLiteral("백업 파일명"), this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setAutoDefault(false);
    fileRow->addWidget(SpeedButton1);
    fileRow->addWidget(new QLabel(QStringLiteral("되살릴 백업 파일을 지정해주십시오."), this), 1);
    top->addLayout(fileRow);
    labelfile = new QLineEdit(this);
    labelfile->setObjectName(QStringLiteral("labelfile"));
    labelfile->setReadOnly(true);
    ui::keepReadOnly(labelfile);
    top->addWidget(labelfile);

    auto *dirRow = new QHBoxLayout;
    dirRow->addWidget(new QLabel(QStringLiteral("폴더:"), this));
    dirRow->addWidget(new QLabel(QStringLiteral("되살린 파일들이 옮겨질 폴더를 지정해주십시오."), this), 1);
    top->addLayout(dirRow);
    LabelDir = new QLabel(this);
    LabelDir->setObjectName(QStringLiteral("LabelDir"));
    LabelDir->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(LabelDir);
    DirTree1 = new TDirTree(this);
    DirTree1->setObjectName(QStringLiteral("DirTree1"));
    DirTree1->InitialDirectory = paths::programDir();
    top->addWidget(DirTree1, 1);

    top->addWidget(makeGauge(17));

    top->addLayout(makeButtons(QStringLiteral("되살리기 시작")));

    connect(SpeedButton1, &QPushButton::clicked, this, &Tfmreback::SpeedButton1Click);
    connect(Button1, &QPushButton::clicked, this, &Tfmreback::Button1Click);
    connect(DirTree1, &TDirTree::Change, this, &Tfmreback::DirTree1Change);

    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, [this] {
        Timer1->stop();
        SpeedButton1Click();
    });
    Timer1->start();
    DirTree1->setMinimumSize(360, 190);
    ui::fixSize(this);
}

void Tfmreback::SpeedButton1Click()
{
    const QString backups = cardfile::defaultBackupFolder();
    QFileDialog dlg(this, QStringLiteral("백업 파일(*.ZIP) 되살리기"), backups);
    dlg.setObjectName(QStringLiteral("OpenDialog2"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilter(QStringLiteral("압축 백업파일(*.zip *.ZIP)"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    labelfile->setText(QDir::toNativeSeparators(dlg.selectedFiles().first()));
    labelfile->setFocus();
    labelfile->end(false);
}

void Tfmreback::DirTree1Change()
{
    showSelectedFolder(DirTree1, LabelDir);
}

void Tfmreback::Button1Click()
{
    if (m_busy || labelfile->text().isEmpty() || LabelDir->text().isEmpty())
        return;
    if (m_session.editPending()) {
        ui::information(this, QStringLiteral("데이타 수정/추가 중입니다."));
        return;
    }
    QString folder = QDir::fromNativeSeparators(LabelDir->text());
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    LabelDir->setText(QDir::toNativeSeparators(folder));
    const QString archive = QDir::fromNativeSeparators(labelfile->text());

    const cardfile::ArchiveListing listing = cardfile::listArchive(archive);
    if (!listing.ok) {
        ui::warning(this, listing.error);
        return;
    }
    if (listing.entries.isEmpty()) {
        ui::information(this, QStringLiteral("백업 파일에 되살릴 파일이 없습니다."));
        return;
    }
    const QString openPath = m_session.isOpen() ? m_session.path() : QString();
    const cardfile::RestorePlan plan = cardfile::planRestore(listing, folder, openPath);
    if (plan.touchesOpenCardFile)
        m_overwrite = ui::question(this, QStringLiteral("되살려 옮기려는 파일이 \r현재 사용중인 파일 위에 덮어쓰려고 합니다.\r동의 하십니까?"));
    else if (plan.anyExists)
        m_overwrite = ui::question(this, QStringLiteral("백업파일을 되살려 옮기려는 폴더에\r이미 같은 이름의 파일이 있습니다.\r덮어쓰기를 하시겠습니까?"));

    bool closed = false;
    beginWork({Button1, Button2, DirTree1, SpeedButton1});
    const cardfile::RestoreResult r = cardfile::restoreArchive(
        archive, plan, m_overwrite, gaugeProgress(),
        [this, &closed] {
            // Every file came out whole: the open card file closes (without
            // its closing questions) just before its files are replaced.
            m_session.closeQuietly();
            closed = true;
        });
    endWork(r.ok);
    if (closed) {
        m_reopen = openPath;
        if (ReopenCardFile)
            ReopenCardFile(openPath);
    }
    if (!r.ok) {
        ui::warning(this, r.error);
        return;
    }
    if (!listing.refused.isEmpty())
        ui::information(this, QStringLiteral("이름이 올바르지 않거나 겹치거나 카드 파일에 속하지 않는 다음 항목은 되살리지 않았습니다.\r\r")
                                  + listing.refused.join(QLatin1Char('\r')));
    accept();
}
