#pragma once
// TBackupDialog: what the backup and the restore dialogs share while the
// model works. During the work the dialog is busy: its controls are off, the
// cursor waits, and neither Esc nor the close box may end it, since the
// archive or the restored files would be left half written. The gauge shows
// the model's progress on a scale of 1000.

#include <QDialog>

#include <functional>
#include <initializer_list>

class QLabel;
class QProgressBar;
class QPushButton;
class TDirTree;

class TBackupDialog : public QDialog
{
    Q_OBJECT
public:
    using QDialog::QDialog;

    QProgressBar *Gauge1 = nullptr;
    QPushButton *Button1 = nullptr; // starts the work
    QPushButton *Button2 = nullptr; // 취소

    void reject() override;

protected:
    void closeEvent(QCloseEvent *e) override;

    // Takes the form's gauge, its start button and its 취소, which closes
    // the dialog unless it is busy; the gauge stays hidden until work begins.
    void adoptWorkControls(QProgressBar *gauge, QPushButton *start, QPushButton *cancel);
    // Shows the gauge at 0 and turns the dialog busy with these controls off.
    void beginWork(std::initializer_list<QWidget *> controls);
    // Leaves the busy state: the gauge full when the work succeeded,
    // hidden when it failed.
    void endWork(bool ok);
    // The model's progress callback: moves the gauge and keeps the window
    // painted, without taking the user's input.
    std::function<void(qint64, qint64)> gaugeProgress();
    // The folder the tree selects into the label ("?" is no folder).
    static void showSelectedFolder(const TDirTree *tree, QLabel *label);

    bool m_busy = false;

private:
    void setBusy(bool busy);

    QList<QWidget *> m_controls;
};
