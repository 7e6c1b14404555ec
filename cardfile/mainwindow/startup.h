#pragma once
// The start-up windows, created in their order and living as long as the
// program: main window, settings dialog, layout chooser, input box,
// calendar, backup dialog, postal-code lookup.

class Tfmabout;

// Shows the about box as a splash window centred on the screen, painted at
// once. The caller hides and frees it.
Tfmabout *ShowSplash();
// Creates the start-up windows into their globals.
void CreateStartupWindows();
// Frees them (the main window owns the others) and clears the globals.
void FreeStartupWindows();
