/*
 * Runs the calendar dialog around one state, the date selected in the calendar widget. The year,
 * month and today steps work out a new date and pass it to setDate, while a day picked in the
 * calendar arrives through its selection signal; both ways end in showLabels, which reads the
 * selection back. Buttons and keys call the same methods, the keys through eventFilter. Each
 * showing begins with DateResult as cancelled, and confirm alone puts a date there, so a caller
 * reads it once exec has returned.
 */
#include "cardfile/accessory/Calen.h"

#include "platform/help.h"
#include "platform/ui.h"

#include "ui_Tfmcalend.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QTableView>

Tfmcalend::Tfmcalend(QWidget *parent) : QDialog(parent), ui(new Ui::Tfmcalend)
{
    ui->setupUi(this);
    setProperty("HelpContext", 2000);
    installHelpKey(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The keys of the window are read before the calendar's own.
    ui->Calendar1->installEventFilter(this);
    // The table view inside the calendar widget is what receives the keys, so a filter on the
    // calendar alone would miss them.
    if (auto *view = ui->Calendar1->findChild<QTableView *>())
        view->installEventFilter(this);

    connect(ui->SpeedButton3, &QToolButton::clicked, this, &Tfmcalend::yearBack);
    connect(ui->SpeedButton4, &QToolButton::clicked, this, &Tfmcalend::yearForward);
    connect(ui->SpeedButton1, &QToolButton::clicked, this, &Tfmcalend::monthBack);
    connect(ui->SpeedButton2, &QToolButton::clicked, this, &Tfmcalend::monthForward);
    connect(ui->SpeedButton7, &QToolButton::clicked, this, &Tfmcalend::today);
    connect(ui->SpeedButton5, &QToolButton::clicked, this, &Tfmcalend::confirm);
    connect(ui->SpeedButton6, &QToolButton::clicked, this, &Tfmcalend::cancel);
    connect(ui->Calendar1, &QCalendarWidget::selectionChanged, this, &Tfmcalend::showLabels);
    // The filter takes Return before the calendar sees it, so in practice this signal stands for a
    // double-click on a day.
    connect(ui->Calendar1, &QCalendarWidget::activated, this, &Tfmcalend::confirm);
    // The labels are as wide as their longest text, so that the window's
    // fixed size holds every date.
    ui->Label1->setMinimumWidth(ui->Label1->fontMetrics().horizontalAdvance(QStringLiteral("0000 년")));
    ui->Label4->setMinimumWidth(ui->Label4->fontMetrics().horizontalAdvance(QStringLiteral("00 월")));
    ui->Label6->setMinimumWidth(ui->Label6->fontMetrics().horizontalAdvance(QStringLiteral("00 일")));
    setDate(QDate::currentDate());
    ui::fixSize(this);
}

Tfmcalend::~Tfmcalend()
{
    delete ui;
}

// Pads with zeros so that each date has the same length: 5 March 2024 gives "2024.03.05".
QString Tfmcalend::dateText(const QDate &date)
{
    return QStringLiteral("%1.%2.%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

void Tfmcalend::setDate(const QDate &date)
{
    // An invalid date leaves the selection and labels as they were.
    if (!date.isValid())
        return;
    ui->Calendar1->setSelectedDate(date);
    ui->Calendar1->setCurrentPage(date.year(), date.month());
    // The selection signal comes only when the date changes, so the labels are also refreshed here
    // for a date that was already selected.
    showLabels();
}

QDate Tfmcalend::date() const
{
    return ui->Calendar1->selectedDate();
}

void Tfmcalend::showLabels()
{
    const QDate d = date();
    // Turns the page to the month of the selected day, so that the page and the labels agree.
    ui->Calendar1->setCurrentPage(d.year(), d.month());
    ui->Label1->setText(QStringLiteral("%1 년").arg(d.year()));
    ui->Label4->setText(QStringLiteral("%1 월").arg(d.month()));
    ui->Label6->setText(QStringLiteral("%1 일").arg(d.day()));
}

void Tfmcalend::yearBack()
{
    // addYears moves 29 February to the 28th in a year without it: 2024.02.29 goes to 2023.02.28,
    // and a step forward then gives 2024.02.28.
    setDate(date().addYears(-1));
}

void Tfmcalend::yearForward()
{
    setDate(date().addYears(1));
}

void Tfmcalend::monthBack()
{
    const QDate d = date();
    // Counting from the 1st keeps the day valid in any month: 31 March goes to 1 February, and
    // January goes to 1 December of the year before.
    setDate(QDate(d.year(), d.month(), 1).addMonths(-1));
}

void Tfmcalend::monthForward()
{
    const QDate d = date();
    setDate(QDate(d.year(), d.month(), 1).addMonths(1));
}

void Tfmcalend::today()
{
    // The labels are as wide as their longest text, so that the window's
    // fixed size holds every date.
    ui->Label1->setMinimumWidth(ui->Label1->fontMetrics().horizontalAdvance(QStringLiteral("0000 년")));
    ui->Label4->setMinimumWidth(ui->Label4->fontMetrics().horizontalAdvance(QStringLiteral("00 월")));
    ui->Label6->setMinimumWidth(ui->Label6->fontMetrics().horizontalAdvance(QStringLiteral("00 일")));
    setDate(QDate::currentDate());
    ui::fixSize(this);
}

void Tfmcalend::confirm()
{
    DateResult = dateText(date());
    accept();
}

void Tfmcalend::cancel()
{
    DateResult = QStringLiteral("취소");
    reject();
}

void Tfmcalend::showEvent(QShowEvent *e)
{
    // The dialog is reused, so the last answer must go first. Closing it from the title bar does
    // not pass through cancel and relies on this value.
    DateResult = QStringLiteral("취소");
    QDialog::showEvent(e);
    showLabels();
    ui->Calendar1->setFocus();
}

// Returning true keeps a handled key from the calendar, which would otherwise act on it as well;
// other keys go on to it.
bool Tfmcalend::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() != QEvent::KeyPress)
        return QDialog::eventFilter(o, e);
    auto *k = static_cast<QKeyEvent *>(e);
    const bool shifted = k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    switch (k->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        confirm();
        return true;
    case Qt::Key_Escape:
        cancel();
        return true;
    case Qt::Key_Space:
        today();
        return true;
    case Qt::Key_PageUp:
        shifted ? yearBack() : monthBack();
        return true;
    case Qt::Key_PageDown:
        shifted ? yearForward() : monthForward();
        return true;
    case Qt::Key_F9:
    case Qt::Key_F10:
    case Qt::Key_F11:
    case Qt::Key_F12:
        // With Shift or Ctrl the function keys are not taken here and go on to the calendar.
        if (shifted)
            break;
        if (k->key() == Qt::Key_F9)
            yearBack();
        else if (k->key() == Qt::Key_F10)
            monthBack();
        else if (k->key() == Qt::Key_F11)
            monthForward();
        else
            yearForward();
        return true;
    default:
        break;
    }
    return QDialog::eventFilter(o, e);
}
