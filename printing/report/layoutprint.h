#pragma once
// LayoutPrint: the command "일반 필드들 인쇄 (메모제외)". It shows the layout
// chooser, sets up a band report from the chosen layout's text, and shows
// the report's preview, from which the user prints. Every record of the
// open card file prints, in its current order, read without moving the
// current record; memo fields never print. A layout that cannot print (a
// value that does not convert, a record area without height) is refused
// with a message before anything is shown. It prints on the program's one
// printer, borrowed: the layout's paper is set on it for the print and the
// printer's own paper comes back when the preview closes, so memo and
// record prints keep theirs.

#include "printing/layout/layoutstore.h"
#include "printing/layoutui/Uprint.h"

#include <QPointer>
#include <QPrinter>
#include <QString>

#include <functional>
#include <memory>

class QWidget;
class TPreviewPrinter;


namespace cardfile { class CardFile; }

namespace report {

class BandReport;

class LayoutPrint
{
public:
    // printer: the program's printer, which outlives this object.
    LayoutPrint(cardfile::CardFile &session, QPrinter &printer);
    ~LayoutPrint();

    // The chooser, made with its parent on first use (the start-up makes it
    // once and it lives as long as the program).
    Tfmprint *chooser(QWidget *parent = nullptr);
    layout::LayoutStore &store() { return m_store; }

    // 일반 필드들 인쇄 (메모제외): the records through a chosen layout. designing: the input-screen designer is on (then
    // nothing happens).
    void printThroughLayout(QWidget *parent, bool designing);

    // Shows the report (the preview by default; tests put their own here).
    std::function<void(const BandReport &, QWidget *parent)> showReport;

    // Puts the report's pages into a text print engine's page list, painted
    // on demand, on the layout's paper (set on the engine's printer): the
    // preview and the printing of memos then show and print them.
    static void toPages(const BandReport &report, TPreviewPrinter &engine);
    // The printer layout prints go to: the program's.
    QPrinter &printer() { return m_printer; }

private:
    void run(QWidget *parent, bool designing);
    cardfile::CardFile &m_session;
    layout::LayoutStore m_store;
    // Owned here, or by its parent window when that goes first.
    QPointer<Tfmprint> m_chooser;
    QPrinter &m_printer;
    bool m_storeTried = false;
};

} // namespace report
