#include "platform/inputmode.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QEvent>
#include <QFocusEvent>
#include <QTimer>
#include <QWidget>

namespace ui {

namespace {

const char *const kKoreanMode = "ordalinKoreanInputMode";
constexpr int kRepeatMs = 300;

std::function<void()> &testRequest()
{
    static std::function<void()> request;
    return request;
}

// fcitx5's Qt module is chosen by QT_IM_MODULE ("fcitx" or "fcitx5").
bool fcitxInUse()
{
    const QString im = qEnvironmentVariable("QT_IM_MODULE");
    return im.startsWith(QLatin1String("fcitx"));
}

void requestKoreanMode()
{
    if (testRequest()) {
        testRequest()();
        return;
    }
    if (!fcitxInUse())
        return;
    // Sent without waiting for the answer: the box must never wait on the
    // input method, and a missing fcitx5 only leaves the mode as it is.
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.fcitx.Fcitx5"), QStringLiteral("/controller"),
                                                       QStringLiteral("org.fcitx.Fcitx.Controller1"),
                                                       QStringLiteral("Activate"));
    QDBusConnection::sessionBus().send(call);
}

class KoreanModeFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // A pop-up closing (a menu, a pick list) gives the focus back
        // without a new box being entered: the user's own switch stays.
        if (e->type() == QEvent::FocusIn && static_cast<QFocusEvent *>(e)->reason() != Qt::PopupFocusReason &&
            o->property(kKoreanMode).toBool()) {
            requestKoreanMode();
            // fcitx5 makes a window's input context when the window first
            // takes the focus, and turns on the context it saw last: for the
            // first box of a dialog just opened, that is still the window
            // behind it. Asked once more when the new context is there.
            auto *box = static_cast<QWidget *>(o);
            QTimer::singleShot(kRepeatMs, box, [box] {
                if (box->hasFocus())
                    requestKoreanMode();
            });
        }
        return false;
    }
};

KoreanModeFilter *filter()
{
    static KoreanModeFilter *f = new KoreanModeFilter(QCoreApplication::instance());
    return f;
}

} // namespace

void setKoreanInputMode(QWidget *box)
{
    if (box->property(kKoreanMode).toBool())
        return;
    box->setProperty(kKoreanMode, true);
    box->installEventFilter(filter());
}

bool hasKoreanInputMode(const QWidget *box)
{
    return box->property(kKoreanMode).toBool();
}

void setKoreanModeRequest(std::function<void()> request)
{
    testRequest() = std::move(request);
}

} // namespace ui
