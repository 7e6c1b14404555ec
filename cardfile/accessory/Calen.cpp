#include "cardfile/accessory/Calen.h"

#include "platform/ui.h"

#include <QCalendarWidget>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QToolButton *button(QWidget *parent, const char *name, const QString &text, const QString &hint)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(false);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

Tfmcalend::Tfmcalend(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Tfmcalend"));
    setWindowTitle(QStringLiteral("달력"));
    setProperty("HelpContext", 2000);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xDC, 0xC0));
    setPalette(pal);

    auto *top = new QHBoxLayout;
    SpeedButton3 = button(this, "SpeedButton3", QStringLiteral("<<"), QStringLiteral("전년 F9"));
    SpeedButton1 = button(this, "SpeedButton1", QStringLiteral("<"), QStringLiteral("전월 F10"));
    SpeedButton2 = button(this, "SpeedButton2", QStringLiteral(">"), QStringLiteral("차월 F11"));
    SpeedButton4 = button(this, "SpeedButton4", QStringLiteral(">>"), QStringLiteral("차년 F12"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label4 = new QLabel(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label6 = new QLabel(this);
    Label6->setObjectName(QStringLiteral("Label6"));
    top->addWidget(SpeedButton3);
    top->addWidget(SpeedButton1);
    top->addStretch();
    top->addWidget(Label1);
    top->addWidget(Label4);
    top->addWidget(Label6);
    top->addStretch();
    top->addWidget(SpeedButton2);
    top->addWidget(SpeedButton4);

    Calendar1 = new QCalendarWidget(this);
    Calendar1->setObjectName(QStringLiteral("Calendar1"));
    Calendar1->setLocale(QLocale(QLocale::Korean, QLocale::SouthKorea)); // 일 월 화 ... over the days
    Calendar1->setFirstDayOfWeek(Qt::Sunday);
    Calendar1->setNavigationBarVisible(false);
    Calendar1->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    Calendar1->setGridVisible(true);
    Calendar1->setMinimumDate(QDate(100, 1, 1));
    Calendar1->setToolTip(QStringLiteral("Enter = 확인, Esc = 취소, \nPgUp/Dn , F11, F12= 월이동,\n"
                                         "Ctrl+PgUp/Dn , F9, F10= 년이동,\nShift+PgUp/Dn = 년이동,"));
    QPalette cpal = Calendar1->palette();
    cpal.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xE1)); // the tool-tip background
    Calendar1->setPalette(cpal);
    // The keys of the window are read before the calendar's own.
    Calendar1->installEventFilter(this);
    if (auto *view = Calendar1->findChild<QTableView *>())
        view->installEventFilter(this);

    auto *bottom = new QHBoxLayout;
    SpeedButton7 = button(this, "SpeedButton7", QStringLiteral("Space 키 = 오늘"), QString());
    SpeedButton5 = button(this, "SpeedButton5", QStringLiteral("확인"), QString());
    SpeedButton6 = button(this, "SpeedButton6", QStringLiteral("취소"), QString());
    bottom->addWidget(SpeedButton7);
    bottom->addStretch();
    bottom->addWidget(SpeedButton5);
    bottom->addWidget(SpeedButton6);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    layout->addLayout(top);
    layout->addWidget(Calendar1, 1);
    layout->addLayout(bottom);
    setMinimumSize(278, 217);

    connect(SpeedButton3, &QToolButton::clicked, this, &Tfmcalend::yearBack);
    connect(SpeedButton4, &QToolButton::clicked, this, &Tfmcalend::yearForward);
    connect(SpeedButton1, &QToolButton::clicked, this, &Tfmcalend::monthBack);
    connect(SpeedButton2, &QToolButton::clicked, this, &Tfmcalend::monthForward);
    connect(SpeedButton7, &QToolButton::clicked, this, &Tfmcalend::today);
    connect(SpeedButton5, &QToolButton::clicked, this, &Tfmcalend::confirm);
    connect(SpeedButton6, &QToolButton::clicked, this, &Tfmcalend::cancel);
    connect(Calendar1, &QCalendarWidget::selectionChanged, this, &Tfmcalend::showLabels);
    connect(Calendar1, &QCalendarWidget::activated, this, &Tfmcalend::confirm);
    // The labels are as wide as their longest text, so that the window's
    // fixed size holds every date.
    Label1->setMinimumWidth(Label1->fontMetrics().horizontalAdvance(QStringLiteral("0000 년")));
    Label4->setMinimumWidth(Label4->fontMetrics().horizontalAdvance(QStringLiteral("00 월")));
    Label6->setMinimumWidth(Label6->fontMetrics().horizontalAdvance(QStringLiteral("00 일")));
    setDate(QDate::currentDate());
    ui::fixSize(this);
}

QString Tfmcalend::dateText(const QDate &date)
{
    return QStringLiteral("%1.%2.%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

void Tfmcalend::setDate(const QDate &date)
{
    if (!date.isValid())
        return;
    Calendar1->setSelectedDate(date);
    Calendar1->setCurrentPage(date.year(), date.month());
    showLabels();
}

QDate Tfmcalend::date() const
{
    return Calendar1->selectedDate();
}

void Tfmcalend::showLabels()
{
    const QDate d = date();
    Calendar1->setCurrentPage(d.year(), d.month());
    Label1->setText(QStringLiteral("%1 년").arg(d.year()));
    Label4->setText(QStringLiteral("%1 월").arg(d.month()));
    Label6->setText(QStringLiteral("%1 일").arg(d.day()));
}

void Tfmcalend::yearBack()
{
    setDate(date().addYears(-1));
}

void Tfmcalend::yearForward()
{
    setDate(date().addYears(1));
}

void Tfmcalend::monthBack()
{
    const QDate d = date();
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
    Label1->setMinimumWidth(Label1->fontMetrics().horizontalAdvance(QStringLiteral("0000 년")));
    Label4->setMinimumWidth(Label4->fontMetrics().horizontalAdvance(QStringLiteral("00 월")));
    Label6->setMinimumWidth(Label6->fontMetrics().horizontalAdvance(QStringLiteral("00 일")));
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
    DateResult = QStringLiteral("취소");
    QDialog::showEvent(e);
    showLabels();
    Calendar1->setFocus();
}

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
