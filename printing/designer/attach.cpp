/*
 * Gives the layout chooser the callback that opens a designer window, runs it modally and discards
 * it when it closes.
 */
#include "printing/designer/attach.h"

#include "printing/designer/umkprt.h"

#include "platform/ui.h"
#include "printing/layoutui/Uprint.h"
#include "printing/report/layoutprint.h"

namespace designer {

void attachDesigner(report::LayoutPrint &print, cardfile::CardFile &session)
{
    Tfmprint *chooser = print.chooser();
    // The callback keeps references to print and session, so both must still exist whenever the
    // chooser calls it.
    chooser->designer = [&print, &session, chooser](int mode, quint32 recNo) {
        Tfmmkprt designer(session, print.store(), chooser);
        designer.showReport = [&print](const report::BandReport &r, QWidget *parent) { print.showReport(r, parent); };
        QString error;
        // A stored layout that cannot be read is told, and nothing opens.
        if (!designer.start(mode, recNo, &error)) {
            ui::warning(chooser, error);
            return;
        }
        designer.exec();
    };
}

} // namespace designer
