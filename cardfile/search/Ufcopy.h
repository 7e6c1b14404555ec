#pragma once
// Tfmfcopy: "파일로 복사하기", the records a search found into a new card
// file. Either search window opens it modally with the session and the
// record numbers of its results; it asks for the file name (English letters)
// and the description, and lets cardfile::copySearchResults do the work.
// The new card file is not opened; the session's table comes back to the
// record it stood on.

#include <QDialog>
#include <QList>

#include <functional>
#include <memory>

namespace Ui { class Tfmfcopy; }
namespace cardfile { class CardFile; }
class QFileDialog;
class QKeyEvent;

class Tfmfcopy : public QDialog
{
    Q_OBJECT
public:
    // source: 1 the field search's results, 2 the memo search's.
    Tfmfcopy(cardfile::CardFile &session, const QList<quint32> &recnos, int source, QWidget *parent = nullptr);
    ~Tfmfcopy() override;

    int CopySource = 0;

    // SpeedButton1 "저장될 파일명 지정", Edit1 the chosen file (read-only),
    // Edit2 the description (at most 40 bytes), Button1 확인, Button2 취소.
    Ui::Tfmfcopy *ui;

    // Chooses the target file; empty when cancelled. A save dialog unless
    // replaced (tests). A key typed into Edit1 opens it, and that key and
    // the ones typed after it go into its file name.
    std::function<QString()> chooseFile;

    void SpeedButton1Click(); // 저장될 파일명 지정: chooses the new card file's memo file
    void Button1Click();      // 확인: copies the results

    // The chosen memo file (<FOLDER>/<NAME>.SMT), empty before a choice.
    QString targetPath() const { return m_target; }

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    // The file choice, opened by the key opening (a button when null).
    void chooseTarget(const QKeyEvent *opening);
    // Shows dlg until it is closed, as a modal dialog that takes the keys
    // typed into this one meanwhile; the dialog's result.
    int runTakingTypedKeys(QFileDialog &dlg);

    cardfile::CardFile &m_session;
    QList<quint32> m_recnos;
    QString m_target;
    std::unique_ptr<QKeyEvent> m_openingKey; // while the file choice opens
};
