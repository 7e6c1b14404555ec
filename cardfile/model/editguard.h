#pragma once
// The one answer to "may this command run now?" for commands that must not
// run over a record being added or edited: whole-file operations (pack,
// restructure, merge, import, backup, restore), searches and the windows
// that replace the record shown. The windows ask it and show its message;
// no other unit words the refusal.

#include <QString>

namespace cardfile {

class CardFile;

// The message of the refusal, as the windows show it.
QString editPendingMessage();

// False while a record of session is being added or edited, with the
// message in *message (when given); true otherwise.
bool mayRunWholeFileCommand(const CardFile &session, QString *message = nullptr);

} // namespace cardfile
