#pragma once
// TfmScrnHow: "화면 꾸미기 방법 안내", the small help window that stands on
// top while the input-screen designer is on: three pictures (moving, sizing,
// selecting several) and the steps in words. Once a second it asks whether
// the designer is still on and closes (freeing itself) when it is not.

#include <QWidget>

#include <functional>

class QTabWidget;
class QTimer;

class TfmScrnHow : public QWidget
{
    Q_OBJECT
public:
    // designing: whether the designer is still on.
    TfmScrnHow(std::function<bool()> designing, QWidget *parent);

    QTabWidget *PageControl1;
    QTimer *Timer1;

    void Timer1Timer(); // closes the window once the designer is off
    static QString steps();

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    std::function<bool()> m_designing;
};
