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

namespace Ui { class Tfmcalend; }

class Tfmcalend : public QDialog
{
    Q_OBJECT
public:
    explicit Tfmcalend(QWidget *parent = nullptr);
    ~Tfmcalend() override;

    // The answer of the last showing: "yyyy.mm.dd" or "취소".
    QString DateResult = QStringLiteral("취소");

    // A date as the field receives it: year of four digits, month and day of two.
    static QString dateText(const QDate &date);

    // Label1, Label4, Label6: the year, month and day shown. SpeedButton3 <<
    // and SpeedButton4 >>: a year back and forward; SpeedButton1 < and
    // SpeedButton2 >: a month; SpeedButton7: today; SpeedButton5 확인,
    // SpeedButton6 취소.
    Ui::Tfmcalend *ui;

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
