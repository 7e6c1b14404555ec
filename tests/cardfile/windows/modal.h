#pragma once
// Drives the next modal window of a test: waits until it is up, then runs act on it.

#include "boxguard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// A busy machine can take seconds to build and show a dialog (a font
// dialog lists every font): it is waited for up to a minute.
inline void onNextModal(std::function<void(QWidget *)> act, QDeadlineTimer deadline = QDeadlineTimer(60000))
{
    QTimer::singleShot(10, [act, deadline] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            boxguard::answeredByTest(w);
            act(w);
            return;
        }
        if (!deadline.hasExpired())
            onNextModal(act, deadline);
    });
}

// A short look (triesLeft times 10 ms) for a window that must not come.
inline void onNextModal(std::function<void(QWidget *)> act, int triesLeft)
{
    QTimer::singleShot(10, [act, triesLeft] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            boxguard::answeredByTest(w);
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
