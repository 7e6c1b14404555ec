#pragma once
// Tfmreback: the restore dialog, made for one restore. It asks the archive
// and the folder the files go to, asks before it replaces files (and before
// it replaces the open card file, which it then closes), and has the model
// restore the archive. Whether the card file must be opened again is left
// to the main window (reopenPath()).

#include "cardfile/backup/backupdialog.h"

#include <functional>

class QTimer;
namespace Ui { class Tfmreback; }
namespace cardfile { class CardFile; }

class Tfmreback : public TBackupDialog
{
    Q_OBJECT
public:
    explicit Tfmreback(cardfile::CardFile &session, QWidget *parent = nullptr);
    ~Tfmreback() override;

    // SpeedButton1 "백업 파일명", labelfile the archive path, LabelDir the
    // target folder, DirTree1 the folders.
    Ui::Tfmreback *ui;
    QTimer *Timer1;            // opens the file choice 500 ms after the dialog is made

    void SpeedButton1Click(); // 백업 파일명: chooses the archive
    void Button1Click();      // 되살리기 시작: restores the archive into the folder
    void DirTree1Change();    // the selected folder into LabelDir

    // Opens the card file this restore closed again (the main window's
    // open, given by the main window); called with its memo file path.
    std::function<void(const QString &)> ReopenCardFile;
    // The memo file of the card file this restore closed and opened again;
    // empty when the open card file was left alone.
    QString reopenedPath() const { return m_reopen; }

private:
    cardfile::CardFile &m_session;
    QString m_reopen;
    bool m_overwrite = true; // the last answer about replacing files
};
