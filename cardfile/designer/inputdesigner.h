#pragma once
// InputScreenDesigner: the run-time designer switched on over the input
// screen of the open card file. While it lives the screen shows silver, a
// hand cursor and each field's Korean name as its hint; fields can be moved
// and sized (offsets snap to a grid of 4), never deleted, and no control can
// be made by pasting (a field exists only through the card file's
// structure). Destroying it gives the screen back as it was. It never writes
// anything: layout() hands what the screen shows to the model's store.

#include "cardfile/model/screenlayout.h"
#include "components/designer/designclasses.h"

#include <QColor>
#include <QCursor>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPalette>
#include <QPointer>

class QWidget;
class TRTDesigner;

namespace entry { class InputScreen; struct ScreenStyle; }

namespace designer {

class InputScreenDesigner : public QObject
{
    Q_OBJECT
public:
    // base holds the screen's controls; form is the window the designer
    // belongs to (one designer per window).
    InputScreenDesigner(entry::InputScreen *screen, QWidget *base, QWidget *form);
    ~InputScreenDesigner() override;

    TRTDesigner *rtd() const { return m_rtd; }

    // Every field where the screen now shows it; the screen's size as given.
    cardfile::ScreenLayout layout(int mheight, int mwidth) const;
    // Every field back at its default place ("모두 기본위치로").
    void resetToDefault(const entry::ScreenStyle &style);

    static constexpr int Grid = 4;
    static QColor designColour() { return QColor(0xC0, 0xC0, 0xC0); }

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    // The base grows to hold every control and the visible area, so that
    // fields can be moved into empty space and a band drawn there.
    void fitBase();

    entry::InputScreen *m_screen;
    QPointer<QWidget> m_base;
    TRTDesigner *m_rtd = nullptr;
    DesignRegistry m_noClasses; // pasting makes no control on the input screen
    QPalette m_oldPalette;
    bool m_oldAutoFill = false;
    struct Kept {
        QPointer<QWidget> widget;
        bool hadCursor = false;
        QCursor cursor;
        QString toolTip;
    };
    QList<Kept> m_kept;
};

} // namespace designer
