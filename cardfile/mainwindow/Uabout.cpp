/*
 * Draws the program's picture in code and shows it either as a frameless splash window or as an
 * about box with an optional web link. The constructor settles the variant once: it picks the
 * window flags, margins, picture height and link row, and fixes the size last. The caller then
 * places the window with one of the centring methods. In the about box a click on the picture,
 * caught by the event filter, ends the dialog.
 */
#include "cardfile/mainwindow/Uabout.h"

#include "cardfile/mainwindow/Umain.h"
#include "components/labels/prourl.h"
#include "platform/help.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// The coordinates are fixed for a picture of 360 by 170, and fonts are sized in pixels so that the
// text keeps to them at any screen resolution.
QPixmap aboutPicture()
{
    QPixmap pm(360, 170);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, pm.height());
    g.setColorAt(0, QColor(0x1F, 0x4E, 0x79));
    g.setColorAt(1, QColor(0x6F, 0xA8, 0xDC));
    // A new pixmap has undefined content, so the gradient has to cover all of it before anything
    // else is drawn.
    p.fillRect(pm.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // A stack of index cards.
    for (int i = 2; i >= 0; --i) {
        // Drawn from back to front: card 2 starts at (46, 24), and card 0, painted last and
        // lighter, at (26, 40).
        QRectF card(26 + i * 10, 40 - i * 8, 92, 64);
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
        p.setBrush(i == 0 ? QColor(0xFF, 0xFB, 0xE8) : QColor(0xF0, 0xEB, 0xD8));
        p.drawRoundedRect(card, 4, 4);
    }
    p.setPen(QPen(QColor(0xC0, 0x50, 0x50), 1));
    p.drawLine(QPointF(32, 56), QPointF(112, 56));
    p.setPen(QPen(QColor(0x90, 0xA0, 0xC0), 1));
    // Gives five lines, at y 66, 74, 82, 90 and 98, all within the front card, which ends at y
    // 104.
    for (int y = 66; y < 100; y += 8)
        p.drawLine(QPointF(32, y), QPointF(112, y));

    p.setPen(Qt::white);
    QFont title(QStringLiteral("NanumGothic"));
    title.setPixelSize(40);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(150, 24, 200, 56), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("오르달리"));
    QFont sub(QStringLiteral("NanumGothic"));
    sub.setPixelSize(14);
    p.setFont(sub);
    p.drawText(QRect(152, 80, 200, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("카드 파일 데이타베이스"));
    p.drawText(QRect(152, 104, 200, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("버전 ") + QApplication::applicationVersion());
    sub.setPixelSize(12);
    p.setFont(sub);
    // Starts at y 136, the height at which the constructor cuts the picture for the about box.
    // Move both together.
    p.drawText(QRect(0, 136, pm.width(), 24), Qt::AlignCenter, QStringLiteral("잠시 기다려 주십시오..."));
    return pm;
}

} // namespace

Tfmabout::Tfmabout(QWidget *parent, bool splash, const QString &webAddress) : QDialog(parent), m_splash(splash)
{
    setWindowTitle(QStringLiteral("오르달리에 대하여"));
    setProperty("HelpContext", 100);
    if (splash)
        setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    else
        installHelpKey(this);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(splash ? 0 : 9, splash ? 0 : 9, splash ? 0 : 9, splash ? 0 : 9);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    QPixmap pm = aboutPicture();
    if (!splash)
        pm = pm.copy(0, 0, pm.width(), 136); // the about box shows no waiting line
    Image1->setPixmap(pm);
    Image1->installEventFilter(this);
    l->addWidget(Image1);

    // Both link widgets are created in either variant, so the public pointers are valid even when
    // the widgets stay hidden.
    ProUrlLabel1 = new TProUrlLabel(this);
    ProUrlLabel1->setObjectName(QStringLiteral("ProUrlLabel1"));
    ProUrlImage1 = new TProUrlImage(this);
    ProUrlImage1->setObjectName(QStringLiteral("ProUrlImage1"));
    const QString &address = webAddress;
    if (!splash && Tfmordalin::isWebAddress(address)) {
        ProUrlLabel1->setText(address);
        ProUrlLabel1->URL = address;
        // An address may contain "&", as in ?a=1&b=2, which is plain text here and no accelerator
        // mark.
        ProUrlLabel1->setShowAccelChar(false);
        ProUrlImage1->setPixmap(QPixmap(QStringLiteral(":/icons/main-web.png")));
        ProUrlImage1->URL = address;
        ProUrlImage1->setToolTip(address);
        auto *row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(ProUrlImage1);
        row->addWidget(ProUrlLabel1);
        row->addStretch();
        l->addLayout(row);
    } else {
        ProUrlLabel1->hide();
        ProUrlImage1->hide();
    }
    adjustSize();
    // Has to follow the layout's last change, since the size is frozen at what the content needs
    // now.
    setFixedSize(sizeHint());
}

void Tfmabout::centreOnScreen()
{
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect r = s->geometry();
    // The screen's own origin is added, so this also works on a second screen. A box of 360 by 170
    // on a 1920 by 1080 screen at (0, 0) goes to (780, 455).
    move(r.x() + int((r.width() - width()) * 0.5), r.y() + int((r.height() - height()) * 0.5));
}

void Tfmabout::centreOn(const QWidget *w)
{
    // Uses the window's outer frame, title bar included. A box larger than the window gets a
    // negative offset and sticks out equally on both sides.
    const QRect g = w->frameGeometry();
    move(int((g.width() - width()) * 0.5 + g.left()), int((g.height() - height()) * 0.5 + g.top()));
}

bool Tfmabout::eventFilter(QObject *o, QEvent *e)
{
    // Reacts to the release of any mouse button; other events, and clicks on the splash, take the
    // normal path.
    if (o == Image1 && e->type() == QEvent::MouseButtonRelease && !m_splash) {
        accept();
        return true;
    }
    return QDialog::eventFilter(o, e);
}
