#pragma once
// The main window's commands that create and restructure card files.

#include <QString>

#include <functional>

class QWidget;
namespace cardfile { class CardFile; }

// 새파일: the new-file wizard; when the user asks to open the new card file,
// openCardFile opens it (the main window's open, with its messages). The
// hint that sends the user to the input-screen designer is shown only when
// designerReady says that command is there to use.
void newFileCommand(cardfile::CardFile &session, QWidget *parent, const std::function<bool(const QString &)> &openCardFile,
             bool designerReady = false);
// 파일 재구성: restructures the open card file.
void restructureCommand(cardfile::CardFile &session, QWidget *parent);
