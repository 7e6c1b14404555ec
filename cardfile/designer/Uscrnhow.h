#pragma once
// TfmScrnHow: "화면 꾸미기 방법 안내", the small help window that stands on
// top while the input-screen designer is on: three pictures (moving, sizing,
// selecting several) and the steps in words. Once a second it asks whether
// the designer is still on and closes (freeing itself) when it is not.

#include <QWidget>

#include <functional>
#include <memory>

class QTimer;

namespace Ui { class TfmScrnHow; }

class TfmScrnHow : public QWidget
{
    Q_OBJECT
public:
    // designing: whether the designer is still on.
    TfmScrnHow(std::function<bool()> designing, QWidget *parent);
    ~TfmScrnHow() override;

    QTimer *Timer1;

    void Timer1Timer(); // closes the window once the designer is off

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    std::unique_ptr<Ui::TfmScrnHow> ui;
    std::function<bool()> m_designing;
};
