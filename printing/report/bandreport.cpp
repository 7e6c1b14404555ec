#include "printing/report/bandreport.h"

#include "platform/codec.h"
#include "printing/text/pdftext.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QLocale>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <vector>

using layout::Element;

namespace report {
namespace {

const QByteArray kFontName = "\xB1\xBC\xB8\xB2\xC3\xBC";  // 굴림체
const QByteArray kLandscape = "\xB0\xA1\xB7\xCE";         // 가로

QString text(const QByteArray &cp949) { return codec::fromCp949(cp949); }

bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

QString badValue(const QByteArray &key, const QByteArray &value, const char *what)
{
    return QStringLiteral("인쇄 양식의 %1 줄: '%2'은(는) 올바른 %3이(가) 아닙니다.")
        .arg(text(key), text(value), QString::fromUtf8(what));
}

} // namespace

QPageLayout ReportSetup::pageLayout() const
{
    // A paper is named upright and turned by the orientation: an envelope
    // whose label gives it wide is an envelope lying on its side, as the
    // printer knows it and turns it when printing.
    const QSizeF page = pageMm();
    const QSizeF upright(std::min(page.width(), page.height()), std::max(page.width(), page.height()));
    const QPageSize size(upright, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    return QPageLayout(size, page.width() > page.height() ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

bool setupReport(const QByteArray &layoutText, const QString &programDir, ReportSetup *out, QString *error)
{
    ReportSetup s;
    s.titleFont = QFont(text(kFontName));
    s.titleFont.setPointSize(12);   // 16 pixels
    double width = 210, height = 297;
    for (const QByteArray &line : layout::splitLines(layoutText)) {
        if (line.isEmpty())
            continue;
        const QByteArray key = line.left(2);
        QByteArray value = line.mid(2);
        auto integer = [&](const QByteArray &v, int *outInt) {
            return layout::parseInt(v, outInt) || fail(error, badValue(key, v, "정수"));
        };
        auto mm = [&](const QByteArray &v, double *outMm) {
            return layout::parseMm(v, outMm) || fail(error, badValue(key, v, "실수"));
        };
        auto colour = [&](const QByteArray &v, QColor *outColour) {
            layout::ColorValue c;
            if (!layout::parseColour(v, &c))
                return fail(error, badValue(key, v, "색"));
            *outColour = layout::toQColor(c);
            return true;
        };
        bool ok = true;
        int n = 0;
        if (layout::isElementKey(key)) {
            Element e;
            ok = layout::parseElement(key, value, &e, error);
            if (ok) {
                if (e.kind == Element::Kind::Picture)
                    e.path = codec::toCp949(layout::resolvePicturePath(e.path, programDir));
                (e.isHeading() ? s.heading : s.detail).append(e);
            }
        } else if (key == "TB") {
            const bool on = value == "1";
            s.titleHeight = on ? kTitleBandHeight : 0;
            s.showTitle = s.showDate = on;
        } else if (key == "TF") {
            const QByteArray name = layout::takeField(value);
            int size = 0;
            QColor c;
            ok = integer(layout::takeField(value), &size) && colour(layout::takeField(value), &c);
            if (ok) {
                s.titleFont.setFamily(text(name));
                if (size > 0)
                    s.titleFont.setPointSize(size);
                s.titleColour = c;
                const QByteArray style = layout::takeField(value);
                s.titleFont.setBold(style.contains('B'));
                s.titleFont.setItalic(style.contains('I'));
                s.titleFont.setUnderline(style.contains('U'));
                s.titleFont.setStrikeOut(style.contains('S'));
            }
        } else if (key == "DB") {
            if (value == "0")
                s.showDate = false;
        } else if (key == "TC") {
            s.titleText = text(value);
        } else if (key == "HB") {
            s.headings = value != "0";
        } else if (key == "SB") {
            s.summary = value == "1";
        } else if (key == "PB") {
            s.pageFooter = value == "1";
        } else if (key == "UB") {
            s.separator = value == "1";
        } else if (key == "UC") {
            if (!value.isEmpty())
                ok = colour(value, &s.separatorColour);
        } else if (key == "QP") {
            ok = integer(value, &n);
            if (ok && n >= 0 && n < layout::kPaperCount)
                s.paperIndex = n;
        } else if (key == "TR") {
            ok = integer(value, &n);
            if (ok && (n == 0 || n == 1))
                s.paperSource = n;
        } else if (key == "PL") {
            ok = mm(value, &width);
        } else if (key == "PP") {
            ok = mm(value, &height);
        } else if (key == "LM") {
            ok = mm(value, &s.leftMm);
        } else if (key == "RM") {
            ok = mm(value, &s.rightMm);
        } else if (key == "TM") {
            ok = mm(value, &s.topMm);
        } else if (key == "BM") {
            ok = mm(value, &s.bottomMm);
        } else if (key == "DD") {
            ok = integer(value, &s.columns);
        } else if (key == "DS") {
            ok = mm(value, &s.columnGapMm);
        } else if (key == "LP") {
            s.landscape = value == kLandscape;
        } else if (key == "HT") {
            ok = integer(value, &s.detailHeight);
        } else if (key == "FH") {
            if (s.headings && !layout::parseInt(layout::takeField(value), &s.headHeight))
                s.headHeight = kDefaultHeadHeight;
        } else if (key == "FB") {
            if (s.headings) {
                ok = colour(layout::takeField(value), &s.headColour)
                     && colour(layout::takeField(value), &s.headFrameColour);
                const QByteArray shape = layout::takeField(value);
                s.headFrame = shape == "1"   ? layout::HeadFrame::TopBottom
                              : shape == "2" ? layout::HeadFrame::Box
                                             : layout::HeadFrame::None;
            }
        }
        if (!ok)
            return false;
    }
    // Held to the designer's limits, so that the page arithmetic below and
    // the pagination stay within their ranges whatever the text says.
    s.headHeight = s.headings ? layout::boundHeight(s.headHeight) : 0;
    if (s.paperIndex == layout::kUserPaper)
        s.paperMm = QSizeF(layout::boundMm(width, layout::kMaxPageMm), layout::boundMm(height, layout::kMaxPageMm));
    else
        s.paperMm = QSizeF(layout::paperKind(s.paperIndex).width, layout::paperKind(s.paperIndex).height);
    for (double *v : {&s.leftMm, &s.rightMm, &s.topMm, &s.bottomMm})
        *v = layout::boundMm(*v, layout::kMaxPageMm);
    s.columnGapMm = layout::boundMm(s.columnGapMm, layout::kMaxColumnGapMm);
    s.columns = layout::boundCount(s.columns, layout::kMaxAcross);

    // What would print nothing sensible is refused before anything prints.
    if (s.detailHeight <= 0)
        return fail(error, QStringLiteral("인쇄 양식의 자료 영역 높이가 %1입니다.\n"
                                          "자료 영역의 높이는 0보다 커야 인쇄할 수 있습니다.")
                               .arg(s.detailHeight));
    s.detailHeight = std::min(s.detailHeight, layout::kMaxHeightPixels);
    const QSizeF page = s.pageMm();
    const double usableW = page.width() - s.leftMm - s.rightMm - (s.columns - 1) * s.columnGapMm;
    const double roomH = (page.height() - s.topMm - s.bottomMm) * layout::kPixelsPerMm;
    const double bands = s.titleHeight + (s.pageFooter ? kFooterBandHeight : 0);
    const double usableH = roomH - bands - s.headHeight;
    if (!(page.width() > 0 && page.height() > 0 && usableW > 0 && roomH - bands > 0))
        return fail(error, QStringLiteral("용지 크기와 여백이 맞지 않아 인쇄할 자리가 없습니다.\n"
                                          "인쇄 양식의 용지와 여백을 고쳐 주십시오."));
    // The paper and its margins leave room; the heading strip takes it all.
    if (!(usableH > 0))
        return fail(error, QStringLiteral("인쇄 양식의 항목명 높이(세로 폭 %1mm)가 너무 커서 자료를 인쇄할 자리가 없습니다.\n"
                                          "용지에서 %2 빼고 남는 높이는 %3mm입니다.\n"
                                          "인쇄 양식의 항목명 세로 폭을 줄여 주십시오.")
                               .arg(s.headHeight / layout::kPixelsPerMm, 0, 'f', 1)
                               .arg(s.titleHeight > 0 && s.pageFooter ? QStringLiteral("여백과 제목, 쪽 번호를")
                                    : s.titleHeight > 0               ? QStringLiteral("여백과 제목을")
                                    : s.pageFooter                    ? QStringLiteral("여백과 쪽 번호를")
                                                                      : QStringLiteral("여백을"))
                               .arg((roomH - bands) / layout::kPixelsPerMm, 0, 'f', 1));
    *out = s;
    return true;
}

// ---- The report -------------------------------------------------------------

struct BandReport::Prepared {
    struct Item {
        const Element *e = nullptr;
        QFont font;
        QColor colour;
        QString caption;
        int field = -1;
        int flags = 0;
        QImage picture;
        QPen pen;
    };
    QList<Item> detail;
    QList<Item> heading;
    QFont small;
    // Usable area of a page in design pixels.
    double pageW = 0, pageH = 0, left = 0, top = 0, usableW = 0, usableH = 0, colW = 0, gap = 0;
};

namespace {

QList<BandReport::Prepared::Item> prepare(const QList<Element> &elements, const RecordSource &records);

} // namespace

BandReport::BandReport(const ReportSetup &setup, const RecordSource &records, const QDate &date)
    : m_setup(setup), m_records(records), m_date(date), m_prep(std::make_unique<Prepared>())
{
    Prepared &pr = *m_prep;
    pr.detail = prepare(m_setup.detail, records);
    pr.heading = prepare(m_setup.heading, records);
    pr.small = QFont(text(kFontName));
    pr.small.setPointSize(9);   // 12 pixels
    const QSizeF page = m_setup.pageMm();
    const double k = layout::kPixelsPerMm;
    pr.pageW = page.width() * k;
    pr.pageH = page.height() * k;
    pr.left = m_setup.leftMm * k;
    pr.top = m_setup.topMm * k;
    pr.usableW = pr.pageW - pr.left - m_setup.rightMm * k;
    pr.usableH = pr.pageH - pr.top - m_setup.bottomMm * k;
    pr.gap = m_setup.columnGapMm * k;
    pr.colW = (pr.usableW - (m_setup.columns - 1) * pr.gap) / m_setup.columns;

    const double footer = m_setup.pageFooter ? kFooterBandHeight : 0;
    const double room = pr.usableH - footer - m_setup.headHeight;
    const int h = std::max(1, m_setup.detailHeight);
    m_perColFirst = std::max(1, int(std::floor((room - m_setup.titleHeight) / h)));
    m_perCol = std::max(1, int(std::floor(room / h)));

    const int n = m_records.count();
    if (n <= 0)
        return;   // nothing is printed for no records
    const int first = m_perColFirst * m_setup.columns;
    const int later = m_perCol * m_setup.columns;
    m_pages = n <= first ? 1 : 1 + (n - first + later - 1) / later;
    if (m_setup.summary) {
        // The count goes below the longest column of the last page: the
        // first one, which is full whenever a second one was begun.
        const int last = m_pages - 1;
        const int longest = std::min(rowsOn(last), recordsPerColumn(last));
        const double bottom = (last == 0 ? m_setup.titleHeight : 0) + m_setup.headHeight + longest * h;
        if (bottom + kSummaryBandHeight > pr.usableH - footer) {
            m_summaryPage = true;
            ++m_pages;
        }
    }
}

BandReport::~BandReport() = default;

int BandReport::pageCount() const { return m_pages; }

int BandReport::firstRowOf(int page) const
{
    if (page <= 0)
        return 0;
    return std::min(m_records.count(), m_perColFirst * m_setup.columns + (page - 1) * m_perCol * m_setup.columns);
}

int BandReport::rowsOn(int page) const
{
    if (page < 0 || page >= m_pages)
        return 0;
    const int cap = recordsPerColumn(page) * m_setup.columns;
    return std::max(0, std::min(cap, m_records.count() - firstRowOf(page)));
}

namespace {

QList<BandReport::Prepared::Item> prepare(const QList<Element> &elements, const RecordSource &records)
{
    QList<BandReport::Prepared::Item> out;
    for (const Element &e : elements) {
        BandReport::Prepared::Item it;
        it.e = &e;
        switch (e.kind) {
        case Element::Kind::Text:
        case Element::Kind::Field:
        case Element::Kind::HeadText: {
            it.font = QFont(text(e.fontName));
            if (e.fontSize > 0)
                it.font.setPointSize(e.fontSize);
            it.colour = layout::toQColor(e.fontColour);
            const Qt::Alignment h = e.align == layout::Align::Right    ? Qt::AlignRight
                                    : e.align == layout::Align::Center ? Qt::AlignHCenter
                                                                       : Qt::AlignLeft;
            it.flags = int(h | Qt::AlignTop);
            if (e.kind == Element::Kind::Field) {
                it.flags |= Qt::TextWordWrap;
                // "????" belongs to no field and prints nothing.
                if (e.text != "????")
                    it.field = records.fieldIndex(e.text);
            } else {
                it.caption = text(e.text);
            }
            break;
        }
        case Element::Kind::Line:
        case Element::Kind::HeadLine:
            it.colour = layout::toQColor(e.penColour);
            break;
        case Element::Kind::Picture: {
            const QString path = text(e.path);
            if (!path.isEmpty() && QFileInfo(path).isFile())
                it.picture = QImage(path);
            break;
        }
        }
        out.append(it);
    }
    return out;
}

// Sets font and pen only when they change: each change is an operation in
// the printed output.
void use(QPainter &p, const QFont &font, const QColor &colour)
{
    if (!(p.font() == font))
        p.setFont(font);
    if (p.pen().color() != colour || p.pen().style() != Qt::SolidLine || p.pen().widthF() > 1)
        p.setPen(colour);
}

// A value wider than its box wraps at blanks, and where a line has none
// (Hangul written without spaces) between characters. Only whole lines are
// drawn: the first line that would reach below the box is not drawn, and
// the last one drawn ends in "…" so that the cut shows. A box lower than
// one line still shows that line, cut at the box, and "…" when more
// follows. The "…" takes the room of the line's last characters, but never
// of its first: a box as narrow as one character (a field as wide as its
// two-syllable caption) shows that character and the "…" after it, past
// the box's right edge, rather than "…" alone.
void drawWrapped(QPainter &p, const QRectF &r, QString s, Qt::Alignment align)
{
    // As QPainter::drawText reads a text: CR a blank, LF a line break.
    for (QChar &c : s) {
        if (c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
        else if (c == QLatin1Char('\n'))
            c = QChar::LineSeparator;
    }
    QTextOption option(align);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextLayout layout(s, p.font(), p.device());
    layout.setTextOption(option);
    layout.beginLayout();
    double height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(r.width());
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    const int count = layout.lineCount();
    int shown = 0;
    while (shown < count && layout.lineAt(shown).y() + layout.lineAt(shown).height() <= r.height() + 0.01)
        ++shown;
    shown = std::max(shown, std::min(count, 1));
    // Nothing reaches out of the box sideways either (a glyph wider than a
    // narrow box).
    p.save();
    p.setClipRect(r, Qt::IntersectClip);
    if (shown == count) {
        for (int i = 0; i < shown; ++i)
            layout.lineAt(i).draw(&p, r.topLeft());
        p.restore();
        return;
    }
    for (int i = 0; i + 1 < shown; ++i)
        layout.lineAt(i).draw(&p, r.topLeft());
    // The last line drawn: its own text with "…", shortened until it fits
    // or only its first character is left.
    const QTextLine last = layout.lineAt(shown - 1);
    const QFontMetricsF fm(p.font(), p.device());
    const QString ellipsis(QChar(0x2026));
    QString t = s.mid(last.textStart(), last.textLength());
    while (!t.isEmpty() && (t.back().isSpace() || t.back() == QChar::LineSeparator))
        t.chop(1);
    const auto lastCharSize = [&t] { return t.size() > 1 && t.back().isLowSurrogate() ? 2 : 1; };
    while (t.size() > lastCharSize() && fm.horizontalAdvance(t + ellipsis) > r.width())
        t.chop(lastCharSize());
    t += ellipsis;
    const double advance = fm.horizontalAdvance(t);
    double x = r.left();
    if (advance > r.width()) {
        // One character and the "…" after it: from the box's left edge, the
        // "…" past its right one.
        p.restore();
        p.save();
        p.setClipRect(QRectF(r.left(), r.top(), advance + fm.averageCharWidth(), r.height()), Qt::IntersectClip);
    } else if (align & Qt::AlignRight) {
        x = r.right() - advance;
    } else if (align & Qt::AlignHCenter) {
        x = r.left() + (r.width() - advance) / 2;
    }
    p.drawText(QPointF(x, r.top() + last.y() + last.ascent()), t);
    p.restore();
}

void drawItem(QPainter &p, const BandReport::Prepared::Item &it, double x, double y, double f, const QString &value,
              const QFontMetricsF *fm = nullptr, const QFont *drawFont = nullptr)
{
    const Element &e = *it.e;
    switch (e.kind) {
    case Element::Kind::Text:
    case Element::Kind::Field:
    case Element::Kind::HeadText: {
        const QString s = e.kind == Element::Kind::Field ? value : it.caption;
        const int h = e.hasHeight || e.kind == Element::Kind::HeadText ? e.height : kDefaultLabelHeight;
        const QRectF r(x + e.left * f, y + e.top * f, e.width * f, h * f);
        if (!e.transparent && e.kind != Element::Kind::HeadText)
            p.fillRect(r, Qt::white);
        if (s.isEmpty())
            return;
        use(p, drawFont ? *drawFont : it.font, it.colour);
        if (e.kind == Element::Kind::Field) {
            // A one-line value that fits its box needs neither wrapping nor
            // clipping: drawn at its baseline, it costs what plain text costs.
            if (fm && fm->height() <= r.height() && !s.contains(QLatin1Char('\n'))) {
                // A left-aligned value that fits even in the widest glyphs
                // needs no measuring.
                if (e.align == layout::Align::Left && s.size() * fm->maxWidth() <= r.width()) {
                    p.drawText(QPointF(r.left(), r.top() + fm->ascent()), s);
                    return;
                }
                const double advance = fm->horizontalAdvance(s);
                if (advance <= r.width()) {
                    double tx = r.left();
                    if (e.align == layout::Align::Right)
                        tx = r.right() - advance;
                    else if (e.align == layout::Align::Center)
                        tx = r.left() + (r.width() - advance) / 2;
                    p.drawText(QPointF(tx, r.top() + fm->ascent()), s);
                    return;
                }
            }
            drawWrapped(p, r, s, Qt::Alignment(it.flags & Qt::AlignHorizontal_Mask));
        } else {
            p.drawText(r, it.flags | Qt::TextDontClip, s);
        }
        return;
    }
    case Element::Kind::Line:
    case Element::Kind::HeadLine: {
        QPen pen(it.colour, std::max(1, e.penWidth) * f, e.solid ? Qt::SolidLine : Qt::DotLine, Qt::FlatCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const double l = x + e.left * f, t = y + e.top * f, w = e.width * f, h = e.height * f;
        if (e.direction == Element::Direction::Horizontal)
            p.drawLine(QPointF(l, t + h / 2), QPointF(l + w, t + h / 2));
        else if (e.direction == Element::Direction::Vertical)
            p.drawLine(QPointF(l + w / 2, t), QPointF(l + w / 2, t + h));
        else
            p.drawRect(QRectF(l, t, w, h));
        return;
    }
    case Element::Kind::Picture: {
        if (it.picture.isNull())
            return;
        const QRectF box(x + e.left * f, y + e.top * f, e.width * f, e.height * f);
        if (e.stretch) {
            p.drawImage(box, it.picture);
        } else {
            p.save();
            p.setClipRect(box);
            p.drawImage(QRectF(box.topLeft(), QSizeF(it.picture.width() * f, it.picture.height() * f)), it.picture);
            p.restore();
        }
        return;
    }
    }
}

} // namespace

void BandReport::paintPage(QPainter &p, const QPaintDevice &device, int page) const
{
    if (page < 0 || page >= m_pages)
        return;
    const Prepared &pr = *m_prep;
    const ReportSetup &s = m_setup;
    // Device pixels per design pixel, in each direction.
    const double f = device.logicalDpiX() / 25.4 / layout::kPixelsPerMm;
    const double fy = device.logicalDpiY() / 25.4 / layout::kPixelsPerMm;
    // Fonts are given in points, which the painter's own device resolves
    // into its pixels before the painter's transformation applies. When
    // the painter draws page pixels of device onto another device (a
    // printer of another resolution, scaled to it; a preview at some zoom),
    // a point must come out as many page pixels as device gives it: the
    // transformation then scales text with everything else.
    double fontScale = 1;
    if (const QPaintDevice *target = p.device(); target && target->logicalDpiY() > 0)
        fontScale = double(device.logicalDpiY()) / target->logicalDpiY();
    const bool scaleFonts = std::abs(fontScale - 1) > 1e-6;
    const auto font = [&](const QFont &base) {
        if (!scaleFonts)
            return base;
        QFont scaled = base;
        scaled.setPointSizeF(base.pointSizeF() * fontScale);
        return scaled;
    };
    p.save();
    p.scale(1.0, fy / f);   // lay out in one scale; devices with square pixels change nothing
    const double left = pr.left * f, top = pr.top * f, usableW = pr.usableW * f;
    double y = top;

    if (page == 0 && s.titleHeight > 0) {
        if (s.showTitle && !s.titleText.isEmpty()) {
            p.setFont(font(s.titleFont));
            p.setPen(s.titleColour);
            p.drawText(QRectF(left, y + 8 * f, usableW, (s.titleHeight - 16) * f),
                       Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, s.titleText);
        }
        if (s.showDate) {
            p.setFont(font(pr.small));
            p.setPen(Qt::black);
            const QString d = m_date.toString(QStringLiteral("yyyy-MM-dd"));
            p.drawText(QRectF(left, y + (s.titleHeight - 18) * f, usableW - 17 * f, 17 * f),
                       Qt::AlignRight | Qt::AlignTop | Qt::TextDontClip, d);
        }
        y += s.titleHeight * f;
    }

    const int rows = rowsOn(page);
    const int perCol = recordsPerColumn(page);
    const int usedCols = m_summaryPage && page == m_pages - 1 ? 0 : std::min(s.columns, (rows + perCol - 1) / perCol);
    const double colW = pr.colW * f, gap = pr.gap * f;

    // The heading strip at the top of each column.
    if (s.headHeight > 0) {
        for (int c = 0; c < std::max(usedCols, 1); ++c) {
            const QRectF band(left + c * (colW + gap), y, colW, s.headHeight * f);
            p.fillRect(band, s.headColour);
            // What stands outside the strip is hidden in the designer, and
            // so it is on paper: a strip of no height prints no text over
            // the first record.
            p.save();
            p.setClipRect(band, Qt::IntersectClip);
            for (const Prepared::Item &it : pr.heading) {
                if (it.e->top >= s.headHeight)
                    continue;   // wholly below the strip
                const QFont hf = font(it.font);
                drawItem(p, it, band.left(), band.top(), f, QString(), nullptr, &hf);
            }
            p.restore();
            if (s.headFrame != layout::HeadFrame::None) {
                p.setPen(QPen(s.headFrameColour, f));
                p.setBrush(Qt::NoBrush);
                if (s.headFrame == layout::HeadFrame::Box) {
                    p.drawRect(band);
                } else {
                    p.drawLine(band.topLeft(), band.topRight());
                    p.drawLine(band.bottomLeft(), band.bottomRight());
                }
            }
        }
        y += s.headHeight * f;
    }

    // The records, down each column and then across.
    const int first = firstRowOf(page);
    const double h = s.detailHeight * f;
    // Metrics of the field fonts on this device, once a page.
    QList<QLineF> separators;
    std::vector<QFontMetricsF> metrics;
    metrics.reserve(size_t(pr.detail.size()));
    std::vector<QFont> fonts;
    for (const Prepared::Item &it : pr.detail) {
        metrics.emplace_back(it.font, &device);
        fonts.push_back(font(it.font));
    }
    for (int i = 0; i < rows; ++i) {
        const int row = first + i;
        const double x = left + (i / perCol) * (colW + gap);
        const double ry = y + (i % perCol) * h;
        for (qsizetype k = 0; k < pr.detail.size(); ++k) {
            const Prepared::Item &it = pr.detail[k];
            QString v;
            if (it.field >= 0) {
                v = codec::fromCp949(m_records.value(row, it.field));
                if (v.contains(QLatin1Char('\r')))
                    v.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            }
            drawItem(p, it, x, ry, f, v, &metrics[size_t(k)], &fonts[size_t(k)]);
        }
        if (s.separator)
            separators.append(QLineF(x, ry + h - f / 2, x + colW, ry + h - f / 2));
    }
    // The separators in one go: one pen for the page.
    if (!separators.isEmpty()) {
        p.setPen(QPen(s.separatorColour, f, Qt::DotLine, Qt::FlatCap));
        p.drawLines(separators);
    }

    if (s.summary && page == m_pages - 1) {
        double sy = y;
        if (!m_summaryPage && rows > 0)
            sy = y + std::min(rows, perCol) * h;   // below the longest column
        p.setPen(QPen(Qt::black, f));
        p.drawLine(QPointF(left, sy), QPointF(left + usableW, sy));
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::DefaultNumberOptions);
        p.setFont(font(pr.small));
        p.drawText(QRectF(left, sy + 5 * f, usableW - 30 * f, 17 * f), Qt::AlignRight | Qt::AlignTop | Qt::TextDontClip,
                   c.toString(m_records.count()));
        p.drawText(QRectF(left + usableW - 28 * f, sy + 5 * f, 28 * f, 17 * f), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                   QStringLiteral("개"));
    }

    if (s.pageFooter) {
        p.setFont(font(pr.small));
        p.setPen(Qt::black);
        p.drawText(QRectF(left, top + (pr.usableH - kFooterBandHeight) * f, usableW, kFooterBandHeight * f),
                   Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextDontClip, QString::number(page + 1));
    }
    p.restore();
}

bool BandReport::writePdf(const QString &path, const QString &title) const
{
    {
        QPdfWriter writer(path);
        writer.setResolution(600);
        writer.setPageLayout(m_setup.pageLayout());
        writer.setTitle(title.isEmpty() ? m_setup.titleText : title);
        writer.setCreator(QStringLiteral("오르달리"));
        QPainter p;
        if (!p.begin(&writer))
            return false;
        for (int i = 0; i < m_pages; ++i) {
            if (i > 0)
                writer.newPage();
            paintPage(p, writer, i);
        }
        if (!p.end())
            return false;
    }
    // The file is closed: its text layer keeps the blanks drawn.
    return pdftext::nameBlanksInFile(path);
}

} // namespace report
