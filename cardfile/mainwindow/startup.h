#pragma once
// The start-up windows, created in their order and living as long as the
// program: main window, settings dialog, layout chooser, input box,
// calendar, backup dialog, postal-code lookup. The session of the open card
// file is made first and handed to the main window.

#include <functional>
#include <memory>

class Tfmabout;
class Tfmordalin;
class Tfmconfig;
class QDialog;
class Tfminput;
class Tfmcalend;
class Tfmmkback;
class Tfmpostno;
namespace cardfile { class CardFile; }

struct StartupWindows {
    std::unique_ptr<cardfile::CardFile> session;
    Tfmordalin *main = nullptr; // owns the others
    Tfmconfig *config = nullptr;
    QDialog *print = nullptr;    // the layout chooser (made by the printing layer)
    Tfminput *input = nullptr;
    Tfmcalend *calend = nullptr;
    Tfmmkback *mkback = nullptr;
    Tfmpostno *postno = nullptr;
};

// Shows the about box as a splash window centred on the screen, painted at
// once. The caller hides and frees it.
Tfmabout *ShowSplash();
// Creates the start-up windows in their order. makeLayoutChooser makes the
// layout chooser of the printing layer, which this layer cannot include;
// without it a plain window stands in its place.
StartupWindows CreateStartupWindows(const std::function<QDialog *(Tfmordalin *main)> &makeLayoutChooser = {});
// Frees them (the main window owns the others), then the session.
void FreeStartupWindows(StartupWindows &windows);
