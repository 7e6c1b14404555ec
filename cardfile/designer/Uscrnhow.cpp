/*
 * Polls the given callback with a single-shot timer: each tick either starts the next second or
 * closes the window. Closing deletes the object, so a plain pointer to it must not be used
 * afterwards.
 */
#include "cardfile/designer/Uscrnhow.h"

#include "ui_TfmScrnHow.h"

#include "platform/help.h"

#include <QCloseEvent>
#include <QTimer>

TfmScrnHow::TfmScrnHow(std::function<bool()> designing, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), ui(std::make_unique<Ui::TfmScrnHow>()),
      m_designing(std::move(designing))
{
    ui->setupUi(this);
    setProperty("HelpContext", 10);
    setProperty("HelpSection", QStringLiteral("designer"));
    installHelpKey(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);

    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TfmScrnHow::Timer1Timer);
    Timer1->start();
}

TfmScrnHow::~TfmScrnHow() = default;

void TfmScrnHow::Timer1Timer()
{
    Timer1->stop();
    // An empty callback counts as off, so the window then closes at the first tick.
    if (m_designing && m_designing())
        Timer1->start();
    else
        close();
}

void TfmScrnHow::closeEvent(QCloseEvent *e)
{
    // Deletion after closing is deferred, so the timer is stopped here to keep it from firing in
    // between.
    Timer1->stop();
    e->accept();
}
