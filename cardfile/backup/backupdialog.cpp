#include "cardfile/backup/backupdialog.h"

#include "components/dirtree/dirtree.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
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

QProgressBar *TBackupDialog::makeGauge(int height)
{
    Gauge1 = new QProgressBar(this);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setFixedHeight(height);
    Gauge1->setTextVisible(false);
    Gauge1->setStyleSheet(QStringLiteral("QProgressBar::chunk { background: blue; }"));
    Gauge1->hide();
    return Gauge1;
}

QHBoxLayout *TBackupDialog::makeButtons(const QString &startCaption)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Button1 = new QPushButton(startCaption, this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("취소"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setAutoDefault(false);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    connect(Button2, &QPushButton::clicked, this, &TBackupDialog::reject);
    return buttons;
}

void TBackupDialog::beginWork(std::initializer_list<QWidget *> controls)
{
    Gauge1->setRange(0, 1000);
    Gauge1->setValue(0);
    Gauge1->show();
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
