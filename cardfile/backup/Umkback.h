#pragma once
// Tfmmkback: the backup dialog. Made at start-up, it lives as long as the
// program; the main window prepares it (folder, name, description) and shows
// it. It asks the folder and the base name of the archive and has the model
// write <base>-NN.ZIP from the open card file, with its progress; it never
// touches the card file's files itself.

#include "cardfile/backup/backupdialog.h"

namespace Ui { class Tfmmkback; }
namespace cardfile { class CardFile; }

class Tfmmkback : public TBackupDialog
{
    Q_OBJECT
public:
    explicit Tfmmkback(cardfile::CardFile &session, QWidget *parent = nullptr);
    ~Tfmmkback() override;

    // Sets the default folder and the name offered for the open card file.
    void Prepare(const QString &folder, const QString &baseName, const QString &description);

    // Label1: the chosen folder; DirTree1: the folders; Edit1: the base name.
    Ui::Tfmmkback *ui;

    QString CardDescription;
    bool BackupFailed = false;
    QString BackupMessages;
    // The archive the last backup wrote (empty when it failed).
    QString LastArchive;

    void Button1Click(); // 백업 저장 시작: writes the archive, closes when it is whole
    void DirTree1Change(); // the selected folder into Label1

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    QString chosenFolder() const;
    // Label6: the number and extension the archive will be written with.
    void showArchiveName();

    cardfile::CardFile &m_session;
    QString m_folder;
};
