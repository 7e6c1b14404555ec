/*
 * Defines global pointers to start-up windows, each null at first.
 */
#include "cardfile/mainwindow/startupwindows.h"

Tfmprint *fmprint = nullptr;
Tfmcalend *fmcalend = nullptr;
Tfmmkback *fmmkback = nullptr;
Tfmpostno *fmpostno = nullptr;
