#pragma once
// The print commands as the main window sees them: one small interface that
// the printing layer implements and the start-up hands to the main window
// (Tfmordalin::setPrintCommands), so that the window, which may not include
// the printing layer, still reaches it. Without it the print menu items stay
// disabled.
//
// The window gathers what it shows (the field labels and values on screen,
// the memo editor's document) and hands it over; the printing layer builds
// the pages, shows the preview and prints. Implementations report their own
// failures and never let an exception out.

#include <QFont>
#include <QList>
#include <QString>

class QTextDocument;
class QWidget;

namespace cardfile {

// One field line of the all-fields print: its Korean label and its value as
// the window shows it (lines of a multi-line value separated by "\n").
struct PrintField {
    QString label;
    QString value;
};

class PrintCommands
{
public:
    virtual ~PrintCommands() = default;
    // 메모 인쇄: the memo laid out on pages in font (the memo editor's), then the preview.
    virtual void printMemo(QWidget *window, const QTextDocument &memo, const QFont &font) = 0;
    // 모든 필드 + 메모 인쇄: the fields, an empty line and the memo, then the preview.
    virtual void printRecord(QWidget *window, const QList<PrintField> &fields, const QTextDocument &memo) = 0;
    // 메모 인쇄 설정: the page setup dialog of these prints.
    virtual void pageSetup(QWidget *window) = 0;
    // 프린터 설정: the printer and its paper.
    virtual void printerSetup(QWidget *window) = 0;
    // 일반 필드들 인쇄 (메모제외): the records of the open card file through a
    // layout chosen in the layout chooser, then the preview. designing: the
    // input-screen designer is on (then nothing happens).
    virtual void printThroughLayout(QWidget *window, bool designing) = 0;
};

} // namespace cardfile
