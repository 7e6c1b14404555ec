#pragma once
// Tfmcrypt2: the password prompt of an encrypted card file. "확인" (or
// Enter in the password box) hands the typed password to Check, which the
// session gives it (the engine's verifier decides), so a right password
// always opens the file and a wrong one keeps the prompt open with
// "암호가 틀립니다.".

#include <QByteArray>
#include <QDialog>

#include <functional>

namespace Ui { class Tfmcrypt2; }

class Tfmcrypt2 : public QDialog
{
    Q_OBJECT
public:
    explicit Tfmcrypt2(QWidget *parent = nullptr);
    ~Tfmcrypt2() override;

    Ui::Tfmcrypt2 *ui;
    std::function<bool(const QByteArray &)> Check;

    // The password accepted (CP949 bytes), after the prompt closed with OK.
    QByteArray password() const { return m_password; }

    // 확인: true (and the prompt closed with OK) when Check took the typed
    // password.
    bool SpeedButton1Click();

protected:
    void showEvent(QShowEvent *e) override;

private:
    QByteArray m_password;
};
