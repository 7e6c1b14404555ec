#include "components/menus/menus97.h"

#include <QActionGroup>
#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolTip>
#include <QWidget>

#include <cmath>

namespace {

const char *const TagProperty = "Tag";
const char *const BreakProperty = "menus97Break";
constexpr int Frame = 3;       // border of the pop-up window
constexpr int BarGap = 6;      // room for the etched line of a bar break
constexpr int SeparatorHeight = 9;
constexpr int CheckBitmap = 17; // size of the tick and radio bitmaps

QString withoutAmpersands(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('&') && i + 1 < s.size()) {
            ++i;
        }
        out += s[i];
    }
    return out;
}

QChar accelerator(const QString &caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&')) {
            if (caption[i + 1] != QLatin1Char('&'))
                return caption[i + 1].toUpper();
            ++i;
        }
    }
    return {};
}

// Multiply then divide in 64 bits, rounded to the nearest integer.
int mulDiv(qint64 a, qint64 b, qint64 c)
{
    if (c == 0)
        return -1;
    return int(std::llround(double(a * b) / double(c)));
}

// The default item of a menu is the one the menu that holds it names as its
// default action; its own submenu, if it has one, has nothing to say.
bool isDefaultItem(const QAction *item)
{
    for (QObject *o : item->associatedObjects())
        if (auto *m = qobject_cast<QMenu *>(o); m && m->defaultAction() == item)
            return true;
    return false;
}

} // namespace

namespace menus97 {

qint64 tag(const QAction *a)
{
    return a ? a->property(TagProperty).toLongLong() : 0;
}

void setTag(QAction *a, qint64 t)
{
    a->setProperty(TagProperty, t);
}

TMenuBreak breakOf(const QAction *a)
{
    return a ? TMenuBreak(a->property(BreakProperty).toInt()) : TMenuBreak::None;
}

void setBreak(QAction *a, TMenuBreak b)
{
    a->setProperty(BreakProperty, int(b));
}

bool isRadioItem(const QAction *a)
{
    return a && a->actionGroup() && a->actionGroup()->exclusionPolicy() != QActionGroup::ExclusionPolicy::None;
}

} // namespace menus97

// ---- The pop-up window --------------------------------------------------------

class TMenus97View : public QWidget
{
public:
    struct Item {
        QPointer<QAction> action;
        QRect rect;
        bool separator = false;
        int column = 0;
    };

    TMenus97View(TPopupMenus97 *engine)
        : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint), m_engine(engine)
    {
        setAttribute(Qt::WA_DeleteOnClose);
        // A click outside closes the menu and goes no further, so that the
        // button that opened it does not open it again at once.
        setAttribute(Qt::WA_NoMouseReplay);
        setMouseTracking(true);
        setObjectName(QStringLiteral("Menus97View"));
        build();
    }

    QList<Item> items;
    int selected = -1;
    QAction *chosen = nullptr;
    QList<int> barLines; // x of the etched lines between columns
    QRect bannerRect;

    void build()
    {
        QMenu *menu = m_engine->PopupMenu();
        items.clear();
        barLines.clear();
        const int left0 = Frame + (m_engine->Banner ? m_engine->BannerWidth : 0);
        int x = left0, y = Frame, colWidth = 0, column = 0, height = 0;
        int colStart = 0;
        auto closeColumn = [&] {
            for (int i = colStart; i < items.size(); ++i)
                items[i].rect.setWidth(colWidth);
        };
        const QList<QAction *> actions = menu ? menu->actions() : QList<QAction *>();
        for (QAction *a : actions) {
            if (!a->isVisible())
                continue;
            const TMenuBreak br = menus97::breakOf(a);
            if (br != TMenuBreak::None && !items.isEmpty()) {
                closeColumn();
                x += colWidth;
                if (br == TMenuBreak::Bar) {
                    barLines << x + BarGap / 2;
                    x += BarGap;
                }
                height = qMax(height, y);
                y = Frame;
                colWidth = 0;
                ++column;
                colStart = int(items.size());
            }
            Item it;
            it.action = a;
            it.column = column;
            it.separator = a->isSeparator() || a->text() == QLatin1String("-");
            QSize s;
            if (it.separator)
                s = QSize(0, SeparatorHeight);
            else
                s = m_engine->measureItem(a) + QSize(TPopupMenus97::MarkAllowance, 0);
            it.rect = QRect(x, y, s.width(), s.height());
            y += s.height();
            colWidth = qMax(colWidth, s.width());
            items << it;
        }
        closeColumn();
        x += colWidth;
        height = qMax(height, y);
        bannerRect = QRect(Frame, Frame, m_engine->BannerWidth, height - Frame);
        resize(qMax(x + Frame, 2 * Frame + 10), qMax(height + Frame, 2 * Frame + 10));
    }

    int itemAt(const QPoint &p) const
    {
        for (int i = 0; i < items.size(); ++i)
            if (items[i].rect.contains(p))
                return i;
        return -1;
    }

    bool selectable(int i) const
    {
        return i >= 0 && i < items.size() && !items[i].separator && items[i].action && items[i].action->isEnabled();
    }

    void select(int i)
    {
        if (i == selected)
            return;
        selected = i;
        update();
        if (!selectable(i)) {
            QToolTip::hideText();
            return;
        }
        QAction *a = items[i].action;
        QString hint = a->statusTip();
        if (m_engine->OnHint)
            hint = m_engine->OnHint(m_engine->PopupMenu(), a, hint);
        a->setStatusTip(hint);
        if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(mapToGlobal(items[i].rect.bottomRight()), hint, this);
    }

    void trigger(int i)
    {
        if (!selectable(i))
            return;
        QPointer<QAction> a = items[i].action;
        chosen = a;
        close();
        if (a)
            a->activate(QAction::Trigger);
    }

    void step(int by)
    {
        const int n = int(items.size());
        if (n == 0)
            return;
        int i = selected >= 0 ? selected : (by > 0 ? -1 : n);
        for (int k = 0; k < n; ++k) {
            i = ((i + by) % n + n) % n;
            if (selectable(i)) {
                select(i);
                return;
            }
        }
    }

    void moveColumn(int step)
    {
        if (items.isEmpty())
            return;
        const int cur = selected >= 0 ? items[selected].column : 0;
        const int y = selected >= 0 ? items[selected].rect.center().y() : 0;
        const int last = items.last().column;
        for (int c = cur + step, k = 0; k <= last; c += step, ++k) {
            if (c < 0)
                c = last;
            if (c > last)
                c = 0;
            int best = -1, dist = INT_MAX;
            for (int i = 0; i < items.size(); ++i)
                if (items[i].column == c && selectable(i)) {
                    const int d = std::abs(items[i].rect.center().y() - y);
                    if (d < dist) {
                        dist = d;
                        best = i;
                    }
                }
            if (best >= 0) {
                select(best);
                return;
            }
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QPalette pal = palette();
        const QColor face = m_engine->Brush.isValid() ? m_engine->Brush : pal.color(QPalette::Button);
        p.fillRect(rect(), face);
        // Raised outer frame.
        p.setPen(pal.color(QPalette::Light));
        p.drawLine(0, 0, width() - 1, 0);
        p.drawLine(0, 0, 0, height() - 1);
        p.setPen(pal.color(QPalette::Shadow));
        p.drawLine(0, height() - 1, width() - 1, height() - 1);
        p.drawLine(width() - 1, 0, width() - 1, height() - 1);
        p.setPen(pal.color(QPalette::Dark));
        p.drawLine(1, height() - 2, width() - 2, height() - 2);
        p.drawLine(width() - 2, 1, width() - 2, height() - 2);
        for (int x : barLines) {
            p.setPen(pal.color(QPalette::Dark));
            p.drawLine(x - 1, Frame, x - 1, height() - Frame - 1);
            p.setPen(pal.color(QPalette::Light));
            p.drawLine(x, Frame, x, height() - Frame - 1);
        }
        if (m_engine->Banner)
            m_engine->drawBanner(p, bannerRect);
        for (int i = 0; i < items.size(); ++i) {
            const Item &it = items[i];
            if (!it.action)
                continue;
            if (it.separator) {
                const int y = it.rect.center().y();
                p.setPen(pal.color(QPalette::Dark));
                p.drawLine(it.rect.left() + 1, y, it.rect.right() - 1, y);
                p.setPen(pal.color(QPalette::Light));
                p.drawLine(it.rect.left() + 1, y + 1, it.rect.right() - 1, y + 1);
                continue;
            }
            TOwnerDrawState state = 0;
            if (i == selected && selectable(i))
                state |= odSelected;
            if (!it.action->isEnabled())
                state |= odGrayed | odDisabled;
            if (it.action->isChecked())
                state |= odChecked;
            m_engine->paintItem(p, it.action, it.rect, state);
        }
    }

    void mouseMoveEvent(QMouseEvent *e) override
    {
        const int i = itemAt(e->position().toPoint());
        select(selectable(i) ? i : -1);
    }

    void leaveEvent(QEvent *) override
    {
        select(-1);
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        if (rect().contains(e->position().toPoint()))
            m_pressed = true;
        QWidget::mousePressEvent(e); // a press outside closes the pop-up
    }

    void mouseReleaseEvent(QMouseEvent *e) override
    {
        const QPoint at = e->position().toPoint();
        if (!rect().contains(at)) {
            // The release of the click that opened the menu (on the button
            // that opened it) leaves it open; one after a press in the menu
            // closes it.
            if (m_pressed)
                close();
            return;
        }
        const int i = itemAt(at);
        if (!m_pressed && !selectable(i))
            return;
        trigger(i);
    }

    void keyPressEvent(QKeyEvent *e) override
    {
        switch (e->key()) {
        case Qt::Key_Escape: close(); return;
        case Qt::Key_Up: step(-1); return;
        case Qt::Key_Down: step(1); return;
        case Qt::Key_Left: moveColumn(-1); return;
        case Qt::Key_Right: moveColumn(1); return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space: trigger(selected); return;
        default: break;
        }
        // Menu characters: the first enabled item whose caption has the
        // typed character as its accelerator.
        const QString t = e->text().toUpper();
        if (t.size() == 1)
            for (int i = 0; i < items.size(); ++i)
                if (selectable(i) && accelerator(items[i].action->text()) == t[0]) {
                    trigger(i);
                    return;
                }
        QWidget::keyPressEvent(e);
    }

    void hideEvent(QHideEvent *e) override
    {
        QToolTip::hideText();
        QWidget::hideEvent(e);
        emit m_engine->aboutToHide();
    }

private:
    TPopupMenus97 *m_engine;
    bool m_pressed = false; // a button went down inside the menu since it opened
};

// ---- The engine -----------------------------------------------------------------

TPopupMenus97::TPopupMenus97(QObject *owner) : QObject(owner)
{
    const QPalette pal = QApplication::palette();
    Brush = pal.color(QPalette::Button);
    HiliteBar = pal.color(QPalette::Highlight);
    HiliteFontColor = pal.color(QPalette::HighlightedText);
    BannerColor = pal.color(QPalette::Highlight);
    BannerFont = QFont(QStringLiteral("Arial"));
    BannerFont.setPointSize(12);
    setDefaultFont(true);
}

TPopupMenus97::~TPopupMenus97()
{
    if (m_view)
        delete m_view.data();
}

QMenu *TPopupMenus97::PopupMenu() const
{
    return m_menu;
}

void TPopupMenus97::setPopupMenu(QMenu *menu)
{
    close();
    m_menu = menu;
}

void TPopupMenus97::setFont(const QFont &f)
{
    m_font = f;
    m_defaultFont = false;
}

void TPopupMenus97::setHiliteFont(const QFont &f)
{
    m_hiliteFont = f;
    m_defaultFont = false;
}

void TPopupMenus97::setDefaultFont(bool on)
{
    m_defaultFont = on;
    if (on) {
        m_font = QApplication::font("QMenu");
        m_hiliteFont = m_font;
    }
}

int TPopupMenus97::markWidth() const
{
    if (!Images.isEmpty())
        return Images.first().width() + 4;
    return CheckBitmap + 4;
}

int TPopupMenus97::markHeight() const
{
    if (!Images.isEmpty())
        return Images.first().height() + 4;
    return CheckBitmap + 4;
}

int TPopupMenus97::defaultItemHeight(QAction *item) const
{
    const QFontMetrics fm(m_font);
    const QString caption = item->text().isEmpty() ? QStringLiteral(" ") : withoutAmpersands(item->text());
    return qMax(markHeight(), fm.boundingRect(caption).height() + 6);
}

int TPopupMenus97::defaultItemWidth(QAction *item) const
{
    const QFontMetrics fm(m_font);
    auto captionWidth = [&](QAction *a) { return fm.horizontalAdvance(withoutAmpersands(a->text())); };
    const qint64 t = menus97::tag(item);
    int width;
    if (t == -1 || t >= 256) {
        width = captionWidth(item) + 5;
        if (t >= 256 && !Images.isEmpty())
            width += Images.first().width() + 2;
    } else {
        const QList<QAction *> siblings = m_menu ? m_menu->actions() : QList<QAction *>{item};
        int caption = 0, shortcut = 0, captionWithShortcut = 0;
        for (QAction *a : siblings) {
            if (a->isSeparator())
                continue;
            int w = captionWidth(a);
            if (a->menu())
                w += siblings.size() < 2 ? markWidth() / 2 : markWidth();
            caption = qMax(caption, w);
            const QString sc = a->shortcut().toString(QKeySequence::NativeText);
            if (!sc.isEmpty()) {
                shortcut = qMax(shortcut, fm.horizontalAdvance(sc));
                captionWithShortcut = qMax(captionWithShortcut, w);
            }
        }
        width = markWidth() + caption;
        if (shortcut > 0)
            width = qMax(width, captionWithShortcut + shortcut + 2 * markWidth());
    }
    if (Banner && m_menu && !m_menu->actions().isEmpty() && m_menu->actions().first() == item)
        width += BannerWidth;
    return width;
}

QSize TPopupMenus97::measureItem(QAction *item)
{
    QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&device);
    p.setFont(m_font);
    m_canvas = &p;
    int h = ItemHeight != 0 ? ItemHeight : defaultItemHeight(item);
    int w = ItemWidth != 0 ? ItemWidth : defaultItemWidth(item);
    if (OnMeasureItem)
        OnMeasureItem(m_menu, item, h, w);
    m_canvas = nullptr;
    return QSize(w, h);
}

void TPopupMenus97::paintItem(QPainter &p, QAction *item, const QRect &rect, TOwnerDrawState state)
{
    p.save();
    p.setFont(m_font);
    p.setBrush(Brush);
    p.setPen(QApplication::palette().color(QPalette::WindowText));
    if (state & odSelected) {
        p.setBrush(QApplication::palette().color(QPalette::Highlight));
        p.setPen(QApplication::palette().color(QPalette::HighlightedText));
    }
    m_canvas = &p;
    DrawItem(item, rect, state);
    m_canvas = nullptr;
    p.restore();
}

void TPopupMenus97::DrawItem(QAction *item, const QRect &rect, TOwnerDrawState state)
{
    if (item->text().isEmpty())
        item->setText(QStringLiteral(" "));
    if (OnDrawItem && OnDrawItem(m_menu, item, rect, state))
        return;
    const qint64 t = menus97::tag(item);
    if (t == -1 || t > 255)
        return; // top-level items of a main menu: nothing in a pop-up menu
    QPainter &p = *m_canvas;
    const QPalette pal = QApplication::palette();
    QRect r = rect;
    const bool selected = state & odSelected;
    const bool enabled = item->isEnabled();
    const QString caption = item->text();
    const bool separator = caption.startsWith(QLatin1Char('-'));
    if (enabled && !separator)
        p.fillRect(r, selected ? HiliteBar : Brush);
    if (separator) {
        const int y = r.center().y();
        p.setPen(pal.color(QPalette::Dark));
        p.drawLine(r.left() + 1, y, r.right() - 1, y);
        p.setPen(pal.color(QPalette::Light));
        p.drawLine(r.left() + 1, y + 1, r.right() - 1, y + 1);
    }
    const bool hasImage = t >= 0 && t < Images.size();
    const int boxW = (hasImage ? Images[int(t)].width() : CheckBitmap) + 4;
    const QRect box(r.left(), r.top(), boxW, defaultItemHeight(item));
    if (enabled && !separator) {
        const bool checked = item->isChecked();
        if (Menus97Look == TMenus97Look::mlOffice97Look && (checked || hasImage)) {
            const bool raised = (selected && checked) || (hasImage && !checked);
            if (checked && !selected)
                p.fillRect(box, QColor(0xE0, 0xE0, 0xE0));
            p.setPen(pal.color(raised ? QPalette::Light : QPalette::Dark));
            p.drawLine(box.topLeft(), box.topRight());
            p.drawLine(box.topLeft(), box.bottomLeft());
            p.setPen(pal.color(raised ? QPalette::Dark : QPalette::Light));
            p.drawLine(box.bottomLeft(), box.bottomRight());
            p.drawLine(box.topRight(), box.bottomRight());
        }
        if (hasImage)
            p.drawPixmap(r.left() + 2, r.top() + 2, Images[int(t)]);
        else if (checked)
            p.drawPixmap(r.left() + 1, r.top() + 1, markBitmap(menus97::isRadioItem(item)));
    } else if (hasImage) {
        // Embossed: highlight one pixel down and right, then shadow.
        QImage mask = Images[int(t)].toImage().convertToFormat(QImage::Format_ARGB32);
        for (const auto &[role, offset] : {std::pair{QPalette::Light, 1}, std::pair{QPalette::Dark, 0}}) {
            QImage tinted = mask;
            QPainter tp(&tinted);
            tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tp.fillRect(tinted.rect(), pal.color(role));
            tp.end();
            p.drawImage(r.left() + 2 + offset, r.top() + 2 + offset, tinted);
        }
    }
    p.setFont(selected ? m_hiliteFont : m_font);
    r.setLeft(r.left() + (hasImage ? Images[int(t)].width() : CheckBitmap) + 7);
    QString text = separator ? caption.mid(1) : caption;
    QFont f = p.font();
    if (isDefaultItem(item))
        f.setBold(true);
    p.setFont(f);
    const QString sc = item->shortcut().toString(QKeySequence::NativeText);
    const int flags = Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextSingleLine | Qt::TextExpandTabs;
    auto drawText = [&](const QColor &c, int dx) {
        p.setPen(c);
        p.drawText(r.translated(dx, dx), Qt::AlignLeft | flags, text);
        if (!sc.isEmpty())
            p.drawText(r.adjusted(0, 0, -markWidth(), 0).translated(dx, dx), Qt::AlignRight | flags, sc);
    };
    if (!enabled) {
        drawText(pal.color(QPalette::Light), 1);
        drawText(pal.color(QPalette::Dark), 0);
    } else {
        drawText(selected ? (HiliteFontColor.isValid() ? HiliteFontColor : pal.color(QPalette::HighlightedText))
                          : pal.color(QPalette::WindowText),
                 0);
    }
}

void TPopupMenus97::drawBanner(QPainter &p, const QRect &bannerRect)
{
    if (m_bannerPicture.size() != bannerRect.size()) {
        QPixmap pic(bannerRect.size());
        QPainter bp(&pic);
        const int h = pic.height();
        const int n = BannerColor == BannerEndColor ? 1 : BannerNumColors;
        for (int i = 0; i < qMax(n, 1); ++i) {
            QColor c = BannerColor;
            if (n >= 2)
                c = QColor(BannerColor.red() + mulDiv(i, BannerEndColor.red() - BannerColor.red(), n - 1),
                           BannerColor.green() + mulDiv(i, BannerEndColor.green() - BannerColor.green(), n - 1),
                           BannerColor.blue() + mulDiv(i, BannerEndColor.blue() - BannerColor.blue(), n - 1));
            const int top = mulDiv(i, h, qMax(n, 1));
            const int bottom = mulDiv(i + 1, h, qMax(n, 1));
            bp.fillRect(0, top, pic.width(), bottom - top, c);
        }
        const int reserved = BannerImage >= 0 ? pic.width() + 4 : 0;
        bp.setFont(BannerFont);
        const int tw = bp.fontMetrics().horizontalAdvance(BannerText);
        const int length = h - reserved;
        int along; // distance of the text's start from the bottom
        switch (BannerJustification) {
        case TBannerJustification::bjTop: along = length - tw; break;
        case TBannerJustification::bjBottom: along = 0; break;
        default: along = (length - tw) / 2; break;
        }
        bp.translate(pic.width() / 2 + bp.fontMetrics().ascent() / 2, h - reserved - along);
        bp.rotate(-90);
        bp.setPen(BannerFontColor);
        bp.drawText(0, 0, BannerText);
        bp.end();
        m_bannerPicture = pic;
    }
    p.drawPixmap(bannerRect.topLeft(), m_bannerPicture);
}

QPixmap TPopupMenus97::markBitmap(bool radio) const
{
    QPixmap pm(CheckBitmap, CheckBitmap);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    if (radio) {
        p.drawEllipse(QPointF(8.5, 8.5), 3, 3);
    } else {
        QPainterPath tick;
        tick.moveTo(4.5, 8.5);
        tick.lineTo(7.5, 11.5);
        tick.lineTo(12.5, 5.5);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::black, 2));
        p.drawPath(tick);
    }
    return pm;
}

void TPopupMenus97::popup(const QPoint &globalPos)
{
    close();
    if (!m_menu)
        return;
    emit m_menu->aboutToShow();
    m_bannerPicture = QPixmap();
    auto *v = new TMenus97View(this);
    m_view = v;
    QPoint pos = globalPos;
    if (QScreen *s = QGuiApplication::screenAt(globalPos)) {
        const QRect avail = s->availableGeometry();
        pos.setX(qBound(avail.left(), pos.x(), qMax(avail.left(), avail.right() - v->width())));
        pos.setY(qBound(avail.top(), pos.y(), qMax(avail.top(), avail.bottom() - v->height())));
    }
    v->move(pos);
    v->show();
    v->setFocus();
}

QAction *TPopupMenus97::exec(const QPoint &globalPos)
{
    popup(globalPos);
    if (!m_view)
        return nullptr;
    QPointer<QAction> result;
    QEventLoop loop;
    TMenus97View *v = m_view;
    connect(v, &QObject::destroyed, &loop, &QEventLoop::quit);
    const auto conn = connect(this, &TPopupMenus97::aboutToHide, this, [&result, v] { result = v->chosen; });
    loop.exec();
    disconnect(conn);
    return result;
}

void TPopupMenus97::close()
{
    if (m_view)
        m_view->close();
}

QWidget *TPopupMenus97::view() const
{
    return m_view;
}

QRect TPopupMenus97::itemRect(const QAction *item) const
{
    if (m_view)
        for (const auto &it : m_view->items)
            if (it.action == item)
                return it.rect;
    return {};
}
