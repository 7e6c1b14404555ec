#pragma once
// TTextOptions: what the text print engine draws around and beside the
// text of every page: margins, header and footer lines, the page number and
// their fonts. Lengths are inches; the page setup dialog shows them in
// millimetres. The options never touch a printer or a page themselves.

#include <QColor>
#include <QFont>
#include <QString>

// Where the page number goes: on the footer line, on the header line, or nowhere.
enum TPrintPageNumber { pnBottom = 0, pnTop = 1, pnNone = 2 };
// Alignment of a header, footer or page-number line; the values are the
// page setup dialog's radio-button tags.
enum TAlignment { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };
// Zoom mode the preview opens with.
enum TZoomOption { zoFitToPage, zoFitToWidth, zoTwoPages, zoCustom };
// Paper orientation (the dialog's tags: portrait 0, landscape 1).
enum TOrientation { poPortrait = 0, poLandscape = 1 };

// A font given by family and point size, as the program's stored fonts are.
inline QFont printFont(const QString &family, double points, bool bold = false, bool italic = false)
{
    QFont f(family);
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

struct TTextOptions {
    double MarginLeft = 1.0;
    double MarginTop = 1.0;
    double MarginRight = 1.0;
    double MarginBottom = 1.0;
    QFont BodyFont = printFont(QStringLiteral("굴림체"), 9);
    QFont HeaderFont = printFont(QStringLiteral("굴림체"), 18);
    QFont FooterFont = printFont(QStringLiteral("굴림체"), 9, false, true);
    QFont PageNumFont = printFont(QStringLiteral("굴림체"), 9, false, true);
    // The colours the header, footer and page number are printed in (a
    // stored font keeps its colour beside it).
    QColor HeaderFontColor = Qt::black;
    QColor FooterFontColor = Qt::black;
    QColor PageNumFontColor = Qt::black;
    QString Header;
    QString Footer;
    double HeaderMargin = 0.5;  // paper top edge to the top of the header line
    double FooterMargin = 0.75; // paper bottom edge up to the top of the footer line
    TAlignment HeaderAlign = taCenter;
    TAlignment FooterAlign = taCenter;
    TPrintPageNumber PrintPageNumber = pnBottom;
    TAlignment PageNumAlign = taRightJustify;
    QString PageNumText = QStringLiteral("- ## -");

    // The page-number text of page pageNo: every "##" of PageNumText
    // becomes the number, every other character stays.
    QString pageNumberText(int pageNo) const
    {
        QString s = PageNumText;
        return s.replace(QLatin1String("##"), QString::number(pageNo));
    }
};
