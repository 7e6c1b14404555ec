/*
 * Keeps a dialog open and its controls off while the model works, and shows the progress. A
 * subclass hands over its widgets with adoptWorkControls(), then puts each run between beginWork()
 * and endWork(), which must pair up because each override cursor needs its restore. reject() and
 * closeEvent() both go by m_busy.
 */
#include "cardfile/backup/backupdialog.h"

#include "components/dirtree/dirtree.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

void TBackupDialog::reject()
{
    if (!m_busy)
        QDialog::reject();
}

void TBackupDialog::closeEvent(QCloseEvent *e)
{
    if (m_busy)
        e->ignore();
    else
        QDialog::closeEvent(e);
}

void TBackupDialog::adoptWorkControls(QProgressBar *gauge, QPushButton *start, QPushButton *cancel)
{
    Gauge1 = gauge;
    Button1 = start;
    Button2 = cancel;
    Gauge1->hide();
    connect(Button2, &QPushButton::clicked, this, &TBackupDialog::reject);
}

void TBackupDialog::beginWork(std::initializer_list<QWidget *> controls)
{
    Gauge1->setRange(0, 1000);
    Gauge1->setValue(0);
    Gauge1->show();
    // Filled before setBusy(), which walks this list; endWork() turns the same controls on again.
    m_controls = QList<QWidget *>(controls);
    setBusy(true);
}

void TBackupDialog::endWork(bool ok)
{
    setBusy(false);
    if (ok)
        Gauge1->setValue(1000);
    else
        Gauge1->hide();
}

std::function<void(qint64, qint64)> TBackupDialog::gaugeProgress()
{
    return [this](qint64 done, qint64 total) {
        // Multiplied in 64 bits before the cut to int: 250 of 2000 gives 125, and a total of 0
        // gives 0.
        Gauge1->setValue(total > 0 ? int(done * 1000 / total) : 0);
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
}

void TBackupDialog::showSelectedFolder(const TDirTree *tree, QLabel *label)
{
    const QString path = tree->GetSelectedPath();
    if (path != QLatin1String("?"))
        label->setText(path);
}

void TBackupDialog::setBusy(bool busy)
{
    m_busy = busy;
    for (QWidget *w : m_controls)
        w->setEnabled(!busy);
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}
