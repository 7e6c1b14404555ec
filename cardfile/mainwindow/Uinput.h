#pragma once
// Tfminput: the one-line input box shared by many windows. A caller saves
// the prompt, sets Edit1's byte limit, empties and focuses Edit1, sets its
// prompt, shows the box modally, reads Edit1 on OK and restores prompt and
// limit. Ask() does exactly that.

#include <QDialog>

namespace Ui { class Tfminput; }

class Tfminput : public QDialog
{
    Q_OBJECT
public:
    explicit Tfminput(QWidget *parent = nullptr);
    ~Tfminput() override;

    Ui::Tfminput *ui;

    // Shows the box with prompt and a limit of maxBytes CP949 bytes (0: none);
    // true on OK with the typed text in *text.
    bool Ask(const QString &prompt, int maxBytes, QString *text);
};

