#pragma once
// TextPrintCommands: the main window's print commands over the text print
// engine (memo print, all fields with the memo, page setup, printer setup).
// It owns the program's one QPrinter, chosen in 프린터 설정 and kept for the
// run, to which layout prints go as well (the start-up hands it to them),
// and the engine PreviewPrinter1, set up as the main window's engine is and
// with the user's stored page setup defaults applied. The start-up makes one
// and hands it to the main window.

#include "cardfile/print/printcommands.h"
#include "printing/text/prevprinter.h"

#include <QPrinter>

#include <functional>
#include <memory>

class QTextDocument;

class TextPrintCommands : public cardfile::PrintCommands
{
public:
    TextPrintCommands();
    ~TextPrintCommands() override;

    void printMemo(QWidget *window, const QTextDocument &memo, const QFont &font) override;
    void printRecord(QWidget *window, const QList<cardfile::PrintField> &fields, const QTextDocument &memo) override;
    void pageSetup(QWidget *window) override;
    void printerSetup(QWidget *window) override;
    void printThroughLayout(QWidget *window, bool designing) override;
    // The layout print of the printing layer (it needs the session), set by
    // the start-up; unset, the command does nothing.
    std::function<void(QWidget *window, bool designing)> layoutPrint;

    QPrinter &printer() { return m_printer; }
    TPreviewPrinter &PreviewPrinter1() { return *m_engine; }
    // The document of the last all-fields print.
    const QTextDocument *tmpRich() const { return m_tmpRich.get(); }
    // Whether the preview is shown (tests lay pages out without it).
    bool showPreview = true;

    // The all-fields document: one line per field, "label : value" with the
    // labels padded in front to the longest one (in CP949 bytes) so that the
    // separators stand in one column and a long value wraps under itself;
    // line breaks of a value become blanks; then an empty line and the memo
    // with its formatting.
    static std::unique_ptr<QTextDocument> recordDocument(const QList<cardfile::PrintField> &fields,
                                                         const QTextDocument &memo);
    // Text with fill in front until it is width CP949 bytes long.
    static QString PadLeft(const QString &text, QChar fill, int width);

private:
    void preview(QWidget *window);
    QPrinter m_printer;
    std::unique_ptr<TPreviewPrinter> m_engine;
    std::unique_ptr<QTextDocument> m_tmpRich;
};
