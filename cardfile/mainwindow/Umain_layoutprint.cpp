// The main window's command that prints records through a print layout. The
// printing layer does the work through the LayoutPrinting the start-up hands
// over; this window only says whether its designer is on.

#include "cardfile/mainwindow/Umain.h"
#include "cardfile/model/layoutprinting.h"

#include "ui_Tfmordalin.h"

void Tfmordalin::setLayoutPrint(cardfile::LayoutPrinting *command)
{
    if (!m_layoutPrint && command)
        connect(ui->N32, &QAction::triggered, this, &Tfmordalin::N32Click);
    m_layoutPrint = command;
    if (command)
        markReady(ui->N32);
    else
        m_ready.remove(ui->N32);
    SetUIState(uiState());
}

void Tfmordalin::N32Click()
{
    if (m_layoutPrint)
        m_layoutPrint->printThroughLayout(this, Designing);
}
