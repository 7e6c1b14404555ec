#pragma once
// Tfmpasswd: asks for a password, hidden as it is typed. For a new password
// it is typed twice and the two must match before the box closes. What the
// box held is wiped from its edits when it closes; the caller wipes the
// bytes it receives once the operation no longer needs them.

#include <QByteArray>
#include <QDialog>

namespace Ui { class Tfmpasswd; }

class Tfmpasswd : public QDialog
{
    Q_OBJECT
public:
    // twice: a new password (typed again to confirm it).
    Tfmpasswd(bool twice, QWidget *parent = nullptr);
    ~Tfmpasswd() override;

    Ui::Tfmpasswd *ui;

    // Shows the box with prompt; true on OK, with the typed password (CP949,
    // at most 10 bytes, blanks and control characters at both ends removed;
    // it may be empty) in *password.
    static bool Ask(QWidget *parent, const QString &prompt, bool twice, QByteArray *password);

    // 확인: closes with OK unless the two typings differ.
    bool BitBtn1Click();
    QByteArray typed() const { return m_typed; }
    void wipe();

private:
    bool m_twice = false;
    QByteArray m_typed;
};
