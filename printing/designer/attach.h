#pragma once
// Gives the layout chooser its designer: the chooser's "양식 추가" and
// "양식 수정" commands open Tfmmkprt on the layout table the chooser lists,
// and the designer's preview shows its report the way the print command does.

namespace cardfile { class CardFile; }
namespace report { class LayoutPrint; }

namespace designer {

void attachDesigner(report::LayoutPrint &print, cardfile::CardFile &session);

} // namespace designer
