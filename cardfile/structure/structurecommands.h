#pragma once
// The main window's commands that create and restructure card files.

#include <QString>

#include <functional>

class QWidget;
namespace cardfile { class CardFile; }

// 새파일: the new-file wizard; when the user asks to open the new card file,
// openCardFile opens it (the main window's open, with its messages).
void N2Click(cardfile::CardFile &session, QWidget *parent, const std::function<bool(const QString &)> &openCardFile);
// 파일 재구성: restructures the open card file.
void N39Click(cardfile::CardFile &session, QWidget *parent);
