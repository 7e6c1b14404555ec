#pragma once
// BandReport: the records of a card file printed through a print layout, as
// report bands: a title band once at the top (title and date), a column
// header band at the top of each column (the heading strip), one detail band
// per record (the layout's fields, texts, lines and pictures, records down a
// column and then across), a page footer (the page number) and a summary
// band after the last record (the count). Pages are computed from the band
// heights alone, without drawing, so the number of pages and the records on
// any page are known at once however many records there are; a page is
// painted only when it is asked for, through the QPainter it is given. The
// records are read from a RecordSource, never by moving the user's current
// record.

#include "printing/layout/layouttext.h"

#include <QByteArray>
#include <QColor>
#include <QDate>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QSizeF>
#include <QString>

#include <memory>

class QPainter;
class QPaintDevice;

namespace report {

// The records to print, in the order to print them. Values are the stored
// CP949 bytes, trailing blanks off.
class RecordSource
{
public:
    virtual ~RecordSource() = default;
    virtual int count() const = 0;
    // Index of a field by engine name, -1 when the records have none.
    virtual int fieldIndex(const QByteArray &name) const = 0;
    virtual QByteArray value(int row, int field) const = 0;
};

// Band heights of the report in design pixels.
constexpr int kTitleBandHeight = 57;
constexpr int kFooterBandHeight = 20;
constexpr int kSummaryBandHeight = 26;
constexpr int kDefaultHeadHeight = 20;
constexpr int kDefaultLabelHeight = 17;

// The report as a layout text sets it up.
struct ReportSetup {
    // Page: the paper as the paper list names it (width by height before
    // the orientation), margins, records across and the gap between columns.
    QSizeF paperMm{210, 297};
    bool landscape = false;
    int paperIndex = layout::kUserPaper;
    double leftMm = 20, rightMm = 20, topMm = 20, bottomMm = 20;
    int columns = 1;
    double columnGapMm = 0;
    int paperSource = 0;   // 0 first tray, 1 tractor feed

    int titleHeight = kTitleBandHeight;
    bool showTitle = true, showDate = true;
    QFont titleFont;
    QColor titleColour = Qt::black;
    QString titleText;

    bool headings = false;
    int headHeight = 0;
    QColor headColour = Qt::white;
    QColor headFrameColour = Qt::black;
    layout::HeadFrame headFrame = layout::HeadFrame::None;

    int detailHeight = 56;
    bool separator = true;
    QColor separatorColour = QColor(0, 255, 255);
    bool pageFooter = true;
    bool summary = true;

    QList<layout::Element> detail;
    QList<layout::Element> heading;

    // The page as it prints: the paper turned by the orientation.
    QSizeF pageMm() const { return landscape ? paperMm.transposed() : paperMm; }
    // The page size a printer or PDF writer is set to: the paper with the
    // orientation applied, margins zero (the report places its own).
    QPageLayout pageLayout() const;
};

// Sets up a report from a layout text as printing reads it: a title flag
// other than "1" gives a title band of height 0, headings are on unless
// "0", the heading strip's lines count only after headings are on, SD is
// ignored. False with *error (Korean) on a number, millimetre value or
// colour that does not convert, and on a record area of zero or negative
// height or a page that leaves no room.
bool setupReport(const QByteArray &text, const QString &programDir, ReportSetup *out, QString *error);

class BandReport
{
public:
    // The report keeps setup; records must outlive it.
    BandReport(const ReportSetup &setup, const RecordSource &records, const QDate &date = QDate::currentDate());
    ~BandReport();

    const ReportSetup &setup() const { return m_setup; }
    // Pages, and which records (rows) a page holds, computed without drawing.
    int pageCount() const;
    int firstRowOf(int page) const;
    int rowsOn(int page) const;
    int recordsPerColumn(int page) const { return page == 0 ? m_perColFirst : m_perCol; }

    // Paints page (0-based) with the paper's top-left corner at the
    // painter's origin, scaled for device (its resolution).
    void paintPage(QPainter &p, const QPaintDevice &device, int page) const;
    // Renders every page into a PDF file; false when it cannot be written.
    bool writePdf(const QString &path, const QString &title = QString()) const;

    // The elements made ready to draw (fonts, colours, field indexes, pictures).
    struct Prepared;

private:
    ReportSetup m_setup;
    const RecordSource &m_records;
    QDate m_date;
    std::unique_ptr<Prepared> m_prep;
    int m_perColFirst = 1, m_perCol = 1;
    int m_pages = 0;
    bool m_summaryPage = false;   // the summary needs a page of its own
};

} // namespace report
