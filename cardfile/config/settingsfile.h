#pragma once
// The settings file ordalin.ini in the program folder. Section and key names
// are CP949 bytes ("일반", "저장확인"); values are read and written key by key
// through IniFile.

#include <QByteArray>
#include <QString>

namespace settings {

// ProgramDir + "/ordalin.ini".
QString filePath();
// CP949 bytes of a section or key name.
QByteArray name(const QString &text);

} // namespace settings
