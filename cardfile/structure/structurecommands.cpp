/*
 * Runs the commands that create and restructure a card file. Each asks mayRunWholeFileCommand()
 * first and shows its reason on refusal, then runs its dialog modally and turns exceptions into a
 * message. newFileCommand() passes the created file's name from the dialog to the caller's open
 * function, while restructureCommand() works on the session already open.
 */
#include "cardfile/structure/structurecommands.h"

#include "cardfile/model/cardfile.h"
#include "cardfile/model/engineerror.h"
#include "cardfile/model/editguard.h"
#include "cardfile/structure/Ucreate.h"
#include "cardfile/structure/Urestr.h"
#include "platform/ui.h"

#include <memory>

namespace {

void reportUnexpected(QWidget *parent, const std::exception &e)
{
    ui::information(parent, exceptionText(e));
}

} // namespace

void newFileCommand(cardfile::CardFile &session, QWidget *parent, const std::function<bool(const QString &)> &openCardFile,
             bool designerReady)
{
    if (QString why; !cardfile::mayRunWholeFileCommand(session, &why)) {
        ui::information(parent, why);
        return;
    }
    try {
        // Copied out of the dialog so that the inner block can destroy it before the new file is
        // opened.
        QString created;
        {
            auto fm = std::make_unique<Tfmfcreate>(&session, parent);
            fm->exec();
            created = fm->CreatedFileName;
        }
        // An empty name leaves nothing to open. Below, openCardFile runs before designerReady is
        // tested, so the file opens even when the hint is not shown.
        if (created.isEmpty())
            return;
        // The hint about the input screen only when the new file is open and
        // the designer it names can be used.
        if (openCardFile && openCardFile(created) && designerReady)
            ui::information(parent, QStringLiteral("입력화면은 기본모양입니다.\r입력화면을 수정하려면\r"
                                                   "메뉴[환경]-[입력 화면 꾸미기]를 선택하여\r원하시는 모양으로 꾸미십시오."));
    } catch (const std::exception &e) {
        reportUnexpected(parent, e);
    }
}

void restructureCommand(cardfile::CardFile &session, QWidget *parent)
{
    if (session.isEncrypted()) {
        ui::information(parent, QStringLiteral("이 파일은 재구성할 수 없습니다."));
        return;
    }
    if (QString why; !cardfile::mayRunWholeFileCommand(session, &why)) {
        ui::information(parent, why);
        return;
    }
    if (!session.isOpen())
        return;
    try {
        auto fm = std::make_unique<Tfmrestr>(session, parent);
        // DroppedFields is known once the dialog is constructed, so the question comes before it
        // is shown, and a refusal destroys it unshown.
        if (!fm->DroppedFields.isEmpty()
            && !ui::question(parent,
                             QStringLiteral("이 파일에는 재구성 표에 나타낼 수 없는 형식의 필드가 있습니다.\r\r  %1\r\r"
                                            "재구성하면 이 필드들은 새 파일에서 빠집니다.\r"
                                            "(그 내용은 백업 파일 .BBF에만 남습니다.)\r\r계속하시겠습니까?")
                                 .arg(fm->DroppedFields.join(QStringLiteral(", "))),
                             QString(), false))
            return;
        fm->exec();
    } catch (const std::exception &e) {
        reportUnexpected(parent, e);
    }
}
