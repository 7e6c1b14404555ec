#pragma once
// The command that prints records through a print layout, as the main
// window sees it: the printing layer implements it and the start-up hands it
// to the main window (Tfmordalin::setLayoutPrint), so that the window, which
// may not include the printing layer, still reaches it. Without it the
// command's menu item stays disabled. Implementations report their own
// failures and never let an exception out.

class QWidget;

namespace cardfile {

class LayoutPrinting
{
public:
    virtual ~LayoutPrinting() = default;
    // 일반 필드들 인쇄 (메모제외): chooses a layout of the open card file and
    // shows its records through it in the preview. designing: the
    // input-screen designer is on (then nothing happens).
    virtual void printThroughLayout(QWidget *window, bool designing) = 0;
};

} // namespace cardfile
