/*
 * Answers from the session's editPending() at the moment of the call; it stores nothing and locks
 * nothing.
 */
#include "cardfile/model/editguard.h"

#include "cardfile/model/cardfile.h"

namespace cardfile {

QString editPendingMessage()
{
    return QStringLiteral("데이타 수정/추가 중입니다.");
}

bool mayRunWholeFileCommand(const CardFile &session, QString *message)
{
    if (!session.editPending())
        return true;
    if (message)
        *message = editPendingMessage();
    return false;
}

} // namespace cardfile
