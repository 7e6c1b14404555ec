/*
 * Gives the path of the settings file and the stored byte form of its names.
 */
#include "cardfile/config/settingsfile.h"

#include "platform/codec.h"
#include "platform/paths.h"

namespace settings {

QString filePath()
{
    return paths::programDir() + QStringLiteral("/ordalin.ini");
}

QByteArray name(const QString &text)
{
    return codec::toCp949(text);
}

} // namespace settings
