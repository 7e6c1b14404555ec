#pragma once
// A dialog with a grid and one other control, as the program's dialogs
// place them, and helpers that type into whatever has the focus.

#include "components/grid/moxgrid.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

struct GridDialog {
    QDialog dialog;
    TMoxGrid *grid;
    QLineEdit *other;

    GridDialog()
    {
        auto *layout = new QVBoxLayout(&dialog);
        grid = new TMoxGrid(&dialog);
        other = new QLineEdit(&dialog);
        layout->addWidget(grid);
        layout->addWidget(other);
        dialog.resize(420, 300);
    }

    // Handlers of a test capture its locals, which are gone before the
    // dialog closes; closing may still close the editor and raise events.
    ~GridDialog()
    {
        grid->OnEditEnterCell = nullptr;
        grid->OnEditExitCell = nullptr;
        grid->OnCellChanged = nullptr;
        grid->OnClick = nullptr;
        grid->OnKeyDown = nullptr;
        grid->OnKeyPress = nullptr;
        grid->OnSetEditText = nullptr;
        grid->OnSelectCell = nullptr;
        grid->OnTopLeftChanged = nullptr;
        grid->OnColumnMoved = nullptr;
        grid->OnCellMDown = nullptr;
        grid->OnEditAllowCell = nullptr;
    }

    bool show()
    {
        dialog.show();
        dialog.activateWindow();
        if (!QTest::qWaitForWindowActive(&dialog))
            return false;
        grid->setFocus();
        QCoreApplication::processEvents();
        return grid->hasFocus();
    }
};

inline QWidget *focused(QWidget *fallback)
{
    QWidget *w = QApplication::focusWidget();
    return w ? w : fallback;
}

// One key with its text to the focused widget.
inline void press(QWidget *fallback, int key, const QString &text = QString(),
                  Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent down(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(focused(fallback), &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(focused(fallback), &up);
}

// Types text character by character, Hangul included.
inline void typeText(QWidget *fallback, const QString &text)
{
    for (QChar c : text) {
        const int key = c.unicode() < 128 ? QChar(c).toUpper().unicode() : int(Qt::Key_unknown);
        press(fallback, key, QString(c));
    }
}

inline QColor pixel(QWidget *viewport, const QPoint &p)
{
    return viewport->grab().toImage().pixelColor(p);
}
