// The main window's backup commands: backing the open card file up
// (also offered when a card file is opened or closed, as the settings ask)
// and restoring a card file from an archive.

#include "cardfile/mainwindow/Umain.h"

#include "cardfile/backup/Umkback.h"
#include "cardfile/backup/Ureback.h"
#include "cardfile/config/settings.h"
#include "cardfile/model/backup.h"
#include "cardfile/model/editguard.h"
#include "platform/codec.h"
#include "platform/ui.h"

#include "ui_Tfmordalin.h"

#include <QDate>
#include <QDir>

void Tfmordalin::setupBackup()
{
    m_commands.declare({
        {ui->mkBack, [this] { mkBackClick(); }, UiState::Normal},
        {ui->reBack, [this] { reBackClick(); }, UiState::Normal},
    });
}

void Tfmordalin::mkBackClick()
{
    if (designing())
        return;
    if (QString why; !cardfile::mayRunWholeFileCommand(m_session, &why)) {
        ui::information(this, why);
        return;
    }
    if (!tableOpen())
        return;
    const QString folder = cardfile::defaultBackupFolder();
    if (!QDir().mkpath(folder)) {
        ui::warning(this, QStringLiteral("백업 폴더를 만들 수 없습니다.\r") + QDir::toNativeSeparators(folder));
        return;
    }
    const QString description = m_session.noComment() ? QString() : codec::fromCp949(m_session.description()).trimmed();
    // The dialog made at start-up, or one made now when the window stands
    // alone (as in the tests).
    auto *dlg = findChild<Tfmmkback *>(QString(), Qt::FindDirectChildrenOnly);
    if (!dlg)
        dlg = new Tfmmkback(m_session, this);
    dlg->Prepare(folder, cardfile::defaultBackupBaseName(description, m_session.path(), QDate::currentDate()),
                 description);
    dlg->exec();
}

void Tfmordalin::reBackClick()
{
    if (designing())
        return;
    if (QString why; !cardfile::mayRunWholeFileCommand(m_session, &why)) {
        ui::information(this, why);
        return;
    }
    const QString folder = cardfile::defaultBackupFolder();
    if (!QDir().mkpath(folder)) {
        ui::warning(this, QStringLiteral("백업 폴더를 만들 수 없습니다.\r") + QDir::toNativeSeparators(folder));
        return;
    }
    Tfmreback dlg(m_session, this);
    // The card file the restore replaced opens again without the backup
    // question of opening; the setting stays as it was.
    dlg.ReopenCardFile = [this](const QString &path) {
        m_reopenWithoutBackup = true;
        OpenCardFile(path);
        m_reopenWithoutBackup = false;
    };
    dlg.exec();
}

void Tfmordalin::offerOpenBackup()
{
    if (isReady(ui->mkBack) && !m_reopenWithoutBackup && m_settings->backupOnOpen() && tableOpen())
        mkBackClick();
}
