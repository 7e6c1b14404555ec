/*
 * Opens web and mail addresses from clickable labels and keeps a link's colour in step with its
 * state. The namespace functions check an address and pass it to one shared opener, or to the
 * desktop if none is set. In TProUrlLabel every colour shown goes through setFontColor, which
 * calls FontChanged back; that stores it as the resting colour unless m_pressed is set, so the
 * order of flag and colour changes matters.
 */
#include "components/labels/prourl.h"

#include "components/labels/proconst.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QMouseEvent>

namespace prourl {

namespace {
Opener &opener()
{
    // Built on first use, so it can be set even during static initialisation.
    static Opener o;
    return o;
}
} // namespace

bool isOpenable(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    // An address without a scheme fails all the tests below and is refused.
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    // A mailto URL has no host; the recipient stands in its path.
    if (scheme == QLatin1String("mailto"))
        return url.path().contains(QLatin1Char('@'));
    return false;
}

bool open(const QString &address)
{
    // The check also guards a custom opener, which therefore sees only the three schemes above.
    if (!isOpenable(address))
        return false;
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    return opener() ? opener()(url) : QDesktopServices::openUrl(url);
}

void setOpener(Opener o)
{
    // An empty opener brings the desktop's handling back.
    opener() = std::move(o);
}

} // namespace prourl

TProUrlLabel::TProUrlLabel(QWidget *parent) : TProLabel(parent)
{
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    setFontColor(m_unvisitedColor);
    setCursor(proCursor(crHandPoint));
    setMouseTracking(true);
}

void TProUrlLabel::FontChanged()
{
    // A colour given while the button is up is the colour of the state the
    // label rests in.
    if (m_pressed)
        return;
    if (m_visited)
        m_visitedColor = FontColor();
    else
        m_unvisitedColor = FontColor();
}

void TProUrlLabel::setUnvisitedColor(const QColor &value)
{
    // The state not on show only has its field changed. With the button up, the other branch
    // stores the colour through FontChanged.
    if (m_visited)
        m_unvisitedColor = value;
    else
        setFontColor(value);
}

void TProUrlLabel::setActivatedColor(const QColor &value)
{
    m_activatedColor = value;
}

void TProUrlLabel::setVisitedColor(const QColor &value)
{
    if (m_visited)
        setFontColor(value);
    else
        m_visitedColor = value;
}

void TProUrlLabel::mousePressEvent(QMouseEvent *e)
{
    TProLabel::mousePressEvent(e);
    if (e->button() != Qt::LeftButton)
        return;
    // Set before the colour, or FontChanged would keep the activated colour as the resting one.
    m_pressed = true;
    m_inside = true;
    setFontColor(m_activatedColor);
}

// While the button is held the pointer may leave the label and come back:
// the colour follows whether a release would open the link.
void TProUrlLabel::pointerInside(bool inside)
{
    if (inside == m_inside)
        return;
    m_inside = inside;
    if (m_pressed)
        setFontColor(inside ? m_activatedColor : restingColor());
}

void TProUrlLabel::mouseMoveEvent(QMouseEvent *e)
{
    TProLabel::mouseMoveEvent(e);
    // Qt sends moves to the pressed widget even from outside it, so leaving and returning are both
    // noticed here.
    if (m_pressed)
        pointerInside(rect().contains(e->position().toPoint()));
}

void TProUrlLabel::enterEvent(QEnterEvent *e)
{
    TProLabel::enterEvent(e);
    pointerInside(true);
}

void TProUrlLabel::leaveEvent(QEvent *e)
{
    TProLabel::leaveEvent(e);
    pointerInside(false);
}

void TProUrlLabel::mouseReleaseEvent(QMouseEvent *e)
{
    TProLabel::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint p = e->position().toPoint();
    const bool outside = p.x() < 0 || p.y() < 0 || p.x() > width() || p.y() > height();
    if (outside) {
        m_pressed = false;
        setFontColor(restingColor());
    } else if (m_pressed) {
        // The link counts as visited even if open then refuses the address.
        m_visited = true;
        setFontColor(m_visitedColor);
        m_pressed = false;
        // Without a URL the caption itself is the address.
        prourl::open(URL.isEmpty() ? text() : URL);
    }
    m_pressed = false;
}

TProUrlImage::TProUrlImage(QWidget *parent) : QLabel(parent)
{
    setCursor(proCursor(crHandPoint));
}

void TProUrlImage::mousePressEvent(QMouseEvent *e)
{
    QLabel::mousePressEvent(e);
    // Pressing another button while the left one is held cancels the click.
    m_pressed = e->button() == Qt::LeftButton;
}

void TProUrlImage::mouseReleaseEvent(QMouseEvent *e)
{
    QLabel::mouseReleaseEvent(e);
    const bool click = m_pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    m_pressed = false;
    if (!click)
        return;
    // The handler runs first, so a URL it sets or clears decides what is opened.
    if (OnClick)
        OnClick();
    if (!URL.isEmpty())
        prourl::open(URL);
}
