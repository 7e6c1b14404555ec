#pragma once
// Start-up windows whose contents come with their own commands: the
// calendar. It is created at start-up and lives as long as the program. The
// postal-code lookup and the backup dialog, made at start-up beside it, live
// in their own folders, and the layout chooser in the printing layer.

#include "cardfile/postcode/Upostno.h"

#include "cardfile/accessory/Calen.h"
#include "cardfile/backup/Umkback.h"

#include <QDialog>

