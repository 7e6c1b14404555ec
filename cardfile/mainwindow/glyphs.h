#pragma once
// Small button pictures of the main window: image files in the program's
// resources (resources/icons/main-<kind>.png).

#include <QIcon>
#include <QString>

// kind: "new", "open", "search", "memosearch", "korname", "rtd", "web";
// any other kind gives an empty icon.
QIcon buttonGlyph(const QString &kind);
