#pragma once
// Tfmcalend: the calendar window of the date command (F4). It lives as long
// as the program and keeps the month last shown; each showing answers with
// DateResult, the chosen date as "yyyy.mm.dd" or "취소". Keys in the
// calendar: F9/F12 a year back/forward, F10 or PgUp / F11 or PgDn a month,
// Shift or Ctrl with PgUp/PgDn a year, Enter to confirm, Esc to cancel,
// Space for today.

#include <QDate>
#include <QDialog>
#include <QString>

class QCalendarWidget;
class QLabel;
class QToolButton;

class Tfmcalend : public QDialog
{
    Q_OBJECT
public:
    explicit Tfmcalend(QWidget *parent = nullptr);

    // The answer of the last showing: "yyyy.mm.dd" or "취소".
    QString DateResult = QStringLiteral("취소");

    // A date as the field receives it: year of four digits, month and day of two.
    static QString dateText(const QDate &date);

    QCalendarWidget *Calendar1 = nullptr;
    QLabel *Label1 = nullptr; // year
    QLabel *Label4 = nullptr; // month
    QLabel *Label6 = nullptr; // day
    QToolButton *SpeedButton1 = nullptr; // <  month back
    QToolButton *SpeedButton2 = nullptr; // >  month forward
    QToolButton *SpeedButton3 = nullptr; // << year back
    QToolButton *SpeedButton4 = nullptr; // >> year forward
    QToolButton *SpeedButton5 = nullptr; // 확인
    QToolButton *SpeedButton6 = nullptr; // 취소
    QToolButton *SpeedButton7 = nullptr; // today

    void setDate(const QDate &date);
    QDate date() const;

    void yearBack();
    void yearForward();
    // A month back or forward shows the first day of that month.
    void monthBack();
    void monthForward();
    void today();
    void confirm();
    void cancel();

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void showLabels();
};
