#include "printing/commands/textprintcommands.h"

#include "cardfile/model/engineerror.h"
#include "platform/codec.h"
#include "platform/ui.h"
#include "printing/preview/pagesetupdlg.h"
#include "printing/preview/prevform.h"
#include "printing/preview/printersetup.h"
#include "printing/text/systempaper.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <exception>

namespace {

// The main window's fonts: 굴림체 at a character height of 12 pixels (9
// points on a 96 dpi screen), kept in points so that they print at the
// same size on paper.
QFont gulim(double points, bool bold = false)
{
    QFont f(QStringLiteral("굴림체"));
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

} // namespace

TextPrintCommands::TextPrintCommands() : m_printer(QPrinter::HighResolution)
{
    // With a printer installed QPrinter starts on its paper; without one,
    // on the system's (A4 on a Korean desktop), as layout prints do.
    if (!TPreviewPrinter::printerInstalled())
        m_printer.setPageSize(systemPaper());
    m_engine = std::make_unique<TPreviewPrinter>(&m_printer);
    TPreviewPrinter &p = *m_engine;
    p.Orientation = poPortrait;
    TTextOptions &o = p.TextOptions;
    o.MarginLeft = o.MarginTop = o.MarginRight = o.MarginBottom = 1.0;
    o.BodyFont = gulim(9);
    o.HeaderFont = gulim(9, true);
    o.FooterFont = gulim(9, true);
    o.PageNumFont = gulim(9);
    o.HeaderMargin = 0.5;
    o.FooterMargin = 0.75;
    o.HeaderAlign = o.FooterAlign = o.PageNumAlign = taCenter;
    o.PrintPageNumber = pnBottom;
    o.PageNumText = QStringLiteral("- ## -");
    p.ShowGrid = false;
    p.ZoomOption = zoFitToWidth;
    p.ZoomVal = 100;
    LoadPageSetupDefaults(p);
}

TextPrintCommands::~TextPrintCommands() = default;

QString TextPrintCommands::PadLeft(const QString &text, QChar fill, int width)
{
    const qsizetype bytes = codec::byteLength(text);
    return bytes >= width ? text : QString(width - bytes, fill) + text;
}

std::unique_ptr<QTextDocument> TextPrintCommands::recordDocument(const QList<cardfile::PrintField> &fields,
                                                                 const QTextDocument &memo)
{
    std::unique_ptr<QTextDocument> doc(memo.clone());
    int width = 0;
    for (const cardfile::PrintField &f : fields)
        width = std::max(width, int(codec::byteLength(f.label)));

    // Each field line goes in front of the memo's first block, which moves
    // down with its own format; then the empty line before the memo.
    QTextCursor c(doc.get());
    c.movePosition(QTextCursor::Start);
    QTextCharFormat cf;
    cf.setFont(gulim(10));
    cf.setForeground(Qt::black);
    for (const cardfile::PrintField &f : fields) {
        QString value = f.value;
        value.replace(QLatin1String("\r\n"), QLatin1String(" "));
        value.replace(QLatin1Char('\n'), QLatin1Char(' '));
        value.replace(QLatin1Char('\r'), QLatin1Char(' '));
        c.insertText(PadLeft(f.label, QLatin1Char(' '), width) + QStringLiteral(" : ") + value, cf);
        c.insertBlock();
    }
    c.insertBlock();
    if (!fields.isEmpty()) {
        // A long value wraps under itself, not under its label: a hanging
        // indent of trunc(10 x L x 0.71) points.
        const double hang = int(10 * width * 0.71) * 96.0 / 72.0;
        QTextBlockFormat bf;
        bf.setAlignment(Qt::AlignLeft);
        bf.setLeftMargin(hang);
        bf.setTextIndent(-hang);
        QTextCursor sel(doc.get());
        sel.movePosition(QTextCursor::Start);
        QTextBlock last = doc->findBlockByNumber(int(fields.size()) - 1);
        sel.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
        sel.setBlockFormat(bf);
        sel.setCharFormat(cf);
    }
    QTextCursor empty(doc->findBlockByNumber(int(fields.size())));
    empty.setBlockFormat(QTextBlockFormat());
    return doc;
}

void TextPrintCommands::preview(QWidget *window)
{
    // Said once a run: every print afterwards offers the PDF file itself.
    if (!TPreviewPrinter::printerInstalled() && showPreview && TPreviewPrinter::noPrinterNoticeDue()) {
        ui::information(window, QStringLiteral("설치된 프린터가 없습니다.\r"
                                               "미리보기의 [인쇄] 단추로 PDF 파일에 저장할 수 있습니다."));
    }
    if (showPreview)
        Preview(*m_engine, window);
}

void TextPrintCommands::printMemo(QWidget *window, const QTextDocument &memo, const QFont &font)
{
    try {
        m_engine->TextOptions.BodyFont = font;
        m_engine->PrintRichEdit(&memo, showPreview);
        preview(window);
    } catch (const std::exception &e) {
        ui::warning(window, QStringLiteral("인쇄할 페이지를 만들 수 없습니다.\r") + exceptionText(e));
    }
}

void TextPrintCommands::printRecord(QWidget *window, const QList<cardfile::PrintField> &fields, const QTextDocument &memo)
{
    try {
        // 굴림체 at 13 pixels; header and footer stay empty for later
        // prints until the page setup sets them again.
        m_engine->TextOptions.BodyFont = gulim(9.75);
        m_engine->TextOptions.Header.clear();
        m_engine->TextOptions.Footer.clear();
        m_tmpRich = recordDocument(fields, memo);
        m_engine->PrintRichEdit(m_tmpRich.get(), showPreview);
        preview(window);
    } catch (const std::exception &e) {
        ui::warning(window, QStringLiteral("인쇄할 페이지를 만들 수 없습니다.\r") + exceptionText(e));
    }
}

void TextPrintCommands::pageSetup(QWidget *window)
{
    PageSetup(*m_engine, window);
}

void TextPrintCommands::printerSetup(QWidget *window)
{
    // The dialog shows the orientation memo and record prints use, and
    // what it sets is theirs from now on (layout prints keep their own).
    m_printer.setPageOrientation(m_engine->Orientation == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    if (PrinterSetup(m_printer, window) == QDialog::Accepted)
        m_engine->Orientation =
            m_printer.pageLayout().orientation() == QPageLayout::Landscape ? poLandscape : poPortrait;
}

void TextPrintCommands::printThroughLayout(QWidget *window, bool designing)
{
    if (layoutPrint)
        layoutPrint(window, designing);
}
