#pragma once
// Small button pictures of the main window, drawn at run time.

#include <QIcon>
#include <QString>

// kind: "new", "open", "search", "memosearch", "korname", "rtd", "web".
QIcon buttonGlyph(const QString &kind);
