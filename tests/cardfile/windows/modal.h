#pragma once
// Drives the next modal window of a test: waits until it is up, then runs act on it.

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

inline void onNextModal(std::function<void(QWidget *)> act, int triesLeft = 200)
{
    QTimer::singleShot(10, [act, triesLeft] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            act(w);
            return;
        }
        if (triesLeft > 0)
            onNextModal(act, triesLeft - 1);
    });
}

// Clicks the button with the given text in the next modal window.
inline void clickInNextModal(const QString &buttonText)
{
    onNextModal([buttonText](QWidget *w) {
        for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
            if (b->text() == buttonText) {
                b->click();
                return;
            }
        w->close();
    });
}
