#pragma once
// Link controls: TProUrlLabel, an underlined label coloured by its state
// (not yet visited, pressed, visited) that opens its URL (or its caption
// when URL is empty) when clicked; TProUrlImage, a picture that opens its
// URL when clicked. Both show the pointing hand.
//
// Only web and mail addresses (http, https, mailto) are ever opened, by the
// desktop's browser or mail program: a caption or URL naming a program or a
// local file opens nothing, so a link can never start anything.

#include "components/labels/prolabel.h"

#include <QLabel>
#include <QUrl>

#include <functional>

namespace prourl {
// Whether an address may be opened by a link: http or https with a host, or
// mailto with an address.
bool isOpenable(const QString &address);
// Opens an openable address through the desktop; false (and nothing opened)
// otherwise. Tests replace the opener to see what would be opened.
bool open(const QString &address);
using Opener = std::function<bool(const QUrl &)>;
void setOpener(Opener opener); // empty: the desktop's (QDesktopServices)
} // namespace prourl

class TProUrlLabel : public TProLabel
{
    Q_OBJECT
public:
    explicit TProUrlLabel(QWidget *parent = nullptr);

    QString URL;

    QColor UnvisitedColor() const { return m_unvisitedColor; }
    void setUnvisitedColor(const QColor &value);
    QColor ActivatedColor() const { return m_activatedColor; }
    void setActivatedColor(const QColor &value);
    QColor VisitedColor() const { return m_visitedColor; }
    void setVisitedColor(const QColor &value);
    bool visited() const { return m_visited; }

protected:
    void FontChanged() override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    QColor restingColor() const { return m_visited ? m_visitedColor : m_unvisitedColor; }
    void pointerInside(bool inside);

    QColor m_unvisitedColor{0x00, 0x00, 0xFF};
    QColor m_activatedColor{0xFF, 0x00, 0x00};
    QColor m_visitedColor{0x00, 0x00, 0x80};
    bool m_visited = false;
    bool m_pressed = false;
    bool m_inside = false;
};

class TProUrlImage : public QLabel
{
    Q_OBJECT
public:
    explicit TProUrlImage(QWidget *parent = nullptr);

    QString URL;
    std::function<void()> OnClick; // runs before the address is opened

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    bool m_pressed = false;
};
