#include "platform/inputmode.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace ui {

namespace {

const char *const kInputMode = "ordalinInputMode";
constexpr int kRepeatMs = 300;

std::function<void(InputMode)> &testRequest()
{
    static std::function<void(InputMode)> request;
    return request;
}

// Counts the requests, so that a repeated request stands down when another
// box asked for a mode meanwhile.
int &requestCount()
{
    static int count = 0;
    return count;
}

// fcitx5's Qt module is chosen by QT_IM_MODULE ("fcitx" or "fcitx5").
bool fcitxInUse()
{
    const QString im = qEnvironmentVariable("QT_IM_MODULE");
    return im.startsWith(QLatin1String("fcitx"));
}

void requestFcitx(InputMode mode)
{
    // Sent without waiting for the answer: the box must never wait on the
    // input method, and a missing fcitx5 only leaves the mode as it is.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.fcitx.Fcitx5"), QStringLiteral("/controller"), QStringLiteral("org.fcitx.Fcitx.Controller1"),
        mode == InputMode::Korean ? QStringLiteral("Activate") : QStringLiteral("Deactivate"));
    QDBusConnection::sessionBus().send(call);
}

// ibus, through the bus connection of Qt's ibus module: an input context
// takes calls only from the connection that made it. ibus-hangul's
// "InputMode" property toggles the mode, so its state is read first: for a
// moment the context asks for the engine's properties itself (they go to
// the desktop's ibus panel otherwise), takes the focus again so that the
// engine registers them, and gives them back to the panel once the mode is
// set, so that the panel shows the mode and follows the user's switches.
class IBusMode : public QObject
{
    Q_OBJECT
public:
    explicit IBusMode(QObject *parent) : QObject(parent)
    {
        m_giveUp.setSingleShot(true);
        m_giveUp.setInterval(1000);
        connect(&m_giveUp, &QTimer::timeout, this, [this] { finish(); });
    }

    // serial: the request; a repeat of a request that was carried out is
    // not carried out again.
    void request(InputMode mode, int serial)
    {
        QDBusConnection bus(QString::fromLatin1(kConnection));
        if (!bus.isConnected() || serial == m_done)
            return; // Qt's ibus module is not in use, or nothing to repeat
        m_wanted = mode;
        m_serial = serial;
        if (m_reading)
            return; // the reading under way sets the mode now asked for
        m_tries = 0;
        if (m_own.isEmpty())
            findContext();
        else
            read(m_own);
    }

private:
    static constexpr const char *kConnection = "QIBusProxy";
    static inline const QString kService = QStringLiteral("org.freedesktop.IBus");
    static inline const QString kContext = QStringLiteral("org.freedesktop.IBus.InputContext");
    // The capabilities Qt's ibus module gives its context (preedit text,
    // focus, surrounding text), and the one that sends the engine's
    // properties to the program instead of the panel.
    static constexpr uint kQtCapabilities = 1u | 8u | 32u;
    static constexpr uint kPropertyCapability = 16u;

    // A box of a window just shown can ask before Qt's module has told ibus
    // that the window has the focus: ibus then names the context it falls
    // back on meanwhile, which is not the program's and leaves its calls
    // unanswered. The context is asked for again a little later, a few
    // times; once one has answered, it is the program's and is used without
    // asking until it stops answering (ibus restarted, and Qt's module made
    // a new one).
    static constexpr int kAnswerMs = 250;
    static constexpr int kRetryMs = 50;
    static constexpr int kTries = 8;

    QDBusMessage contextCall(const QString &method) const
    {
        return QDBusMessage::createMethodCall(kService, m_path, kContext, method);
    }

    // The context with ibus's focus: the program's own while one of its
    // boxes has the focus, once Qt's module has said so.
    void findContext()
    {
        QDBusConnection bus(QString::fromLatin1(kConnection));
        const QDBusMessage call = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/IBus"), kService,
                                                                 QStringLiteral("CurrentInputContext"));
        auto *watch = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        connect(watch, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> reply = *w;
            if (m_reading)
                return;
            if (reply.isError())
                tryAgain();
            else
                read(reply.value().path());
        });
    }

    void tryAgain()
    {
        if (++m_tries < kTries)
            QTimer::singleShot(kRetryMs, this, [this] {
                if (!m_reading)
                    findContext();
            });
    }

    // A focus out and in: the engine registers its properties where the
    // capabilities now send them.
    void refocus()
    {
        QDBusConnection bus(QString::fromLatin1(kConnection));
        bus.send(contextCall(QStringLiteral("FocusOut")));
        bus.send(contextCall(QStringLiteral("FocusIn")));
    }

    void setCapabilities(uint caps)
    {
        QDBusMessage call = contextCall(QStringLiteral("SetCapabilities"));
        call << caps;
        QDBusConnection(QString::fromLatin1(kConnection)).send(call);
        refocus();
    }

    void read(const QString &path)
    {
        QDBusConnection bus(QString::fromLatin1(kConnection));
        if (path != m_path) {
            if (!m_path.isEmpty())
                bus.disconnect(QString(), m_path, kContext, QStringLiteral("RegisterProperties"), this,
                               SLOT(propertiesRegistered(QDBusMessage)));
            m_path = path;
            bus.connect(QString(), m_path, kContext, QStringLiteral("RegisterProperties"), this,
                        SLOT(propertiesRegistered(QDBusMessage)));
        }
        m_reading = true;
        // The capabilities first, with an answer awaited: a context that is
        // not the program's gives none.
        QDBusMessage call = contextCall(QStringLiteral("SetCapabilities"));
        call << (kQtCapabilities | kPropertyCapability);
        auto *watch = new QDBusPendingCallWatcher(bus.asyncCall(call, kAnswerMs), this);
        connect(watch, &QDBusPendingCallWatcher::finished, this, [this, path](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            if (!m_reading || path != m_path)
                return;
            if (QDBusPendingReply<> reply = *w; reply.isError()) {
                m_reading = false;
                if (m_own == path)
                    m_own.clear();
                tryAgain();
                return;
            }
            m_own = path;
            refocus();
            // An engine without the property (not ibus-hangul) registers none.
            m_giveUp.start();
        });
    }

    void finish()
    {
        m_giveUp.stop();
        if (!m_reading)
            return;
        m_reading = false;
        m_done = m_serial;
        setCapabilities(kQtCapabilities);
    }

    // The state of ibus-hangul's "InputMode" in an IBusProperty structure
    // (name, attachments, key, type, label, icon, tooltip, sensitive,
    // visible, state, sub-properties); -1 for another property.
    static int hangulState(const QDBusArgument &a)
    {
        QString type, key, icon;
        QVariantMap attachments;
        uint propType = 0, state = 0;
        QDBusVariant label, tooltip;
        bool sensitive = false, visible = false;
        a.beginStructure();
        a >> type >> attachments >> key >> propType >> label >> icon >> tooltip >> sensitive >> visible >> state;
        while (!a.atEnd()) {
            QDBusVariant rest;
            a >> rest;
        }
        a.endStructure();
        if (type != QLatin1String("IBusProperty") || key != QLatin1String("InputMode"))
            return -1;
        return state == 1 ? 1 : 0; // checked: Hangul
    }

private slots:
    void propertiesRegistered(const QDBusMessage &m)
    {
        if (!m_reading || m.path() != m_path)
            return;
        // An IBusPropList: name, attachments, the properties as variants.
        const QDBusArgument a = m.arguments().value(0).value<QDBusVariant>().variant().value<QDBusArgument>();
        if (a.currentSignature() != QLatin1String("(sa{sv}av)"))
            return;
        QString type;
        QVariantMap attachments;
        a.beginStructure();
        a >> type >> attachments;
        a.beginArray();
        int state = -1;
        while (!a.atEnd()) {
            QDBusVariant p;
            a >> p;
            const QDBusArgument prop = p.variant().value<QDBusArgument>();
            if (prop.currentSignature().startsWith(QLatin1String("(sa{sv}su")))
                state = std::max(state, hangulState(prop));
        }
        a.endArray();
        a.endStructure();
        if (state < 0)
            return; // the empty list of a focus out
        const int want = m_wanted == InputMode::Korean ? 1 : 0;
        if (state != want) {
            QDBusMessage call = contextCall(QStringLiteral("PropertyActivate"));
            call << QStringLiteral("InputMode") << uint(want);
            QDBusConnection(QString::fromLatin1(kConnection)).send(call);
        }
        finish();
    }

private:
    QString m_path;
    QString m_own; // the program's context, once it answered
    InputMode m_wanted = InputMode::None;
    bool m_reading = false;
    int m_serial = 0; // the request being carried out
    int m_done = 0;   // the last request carried out
    int m_tries = 0;  // of finding the program's context for this request
    QTimer m_giveUp;
};

IBusMode *ibus()
{
    static IBusMode *m = new IBusMode(QCoreApplication::instance());
    return m;
}

void ask(InputMode mode, int serial)
{
    if (mode == InputMode::None)
        return;
    if (testRequest()) {
        testRequest()(mode);
        return;
    }
    if (fcitxInUse())
        requestFcitx(mode);
    else
        ibus()->request(mode, serial);
}

bool holdsFocus(const QWidget *holder)
{
    const QWidget *f = QApplication::focusWidget();
    return f && (f == holder || holder->isAncestorOf(f));
}

class InputModeFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // A pop-up closing (a menu, a pick list) gives the focus back
        // without a new box being entered: the user's own switch stays.
        if (e->type() == QEvent::FocusIn && static_cast<QFocusEvent *>(e)->reason() != Qt::PopupFocusReason)
            requestInputMode(inputModeOf(static_cast<QWidget *>(o)), static_cast<QWidget *>(o));
        return false;
    }
};

InputModeFilter *filter()
{
    static InputModeFilter *f = new InputModeFilter(QCoreApplication::instance());
    return f;
}

void setMode(QWidget *box, InputMode mode)
{
    const bool had = box->property(kInputMode).isValid();
    box->setProperty(kInputMode, int(mode));
    if (!had)
        box->installEventFilter(filter());
}

// The Latin boxes of Qt's dialogs: the file name boxes by the names Qt
// gives them, and the colour dialog's one box of text (its colour code; the
// others are number boxes).
class QtDialogBoxes : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::Show || !o->isWidgetType() || !static_cast<QWidget *>(o)->isWindow())
            return false;
        QList<QLineEdit *> boxes;
        if (o->inherits("QFileDialog"))
            boxes = o->findChildren<QLineEdit *>(QStringLiteral("fileNameEdit"));
        else if (o->inherits("QPrintDialog"))
            boxes = o->findChildren<QLineEdit *>(QStringLiteral("filename"));
        else if (o->inherits("QColorDialog"))
            for (QLineEdit *box : o->findChildren<QLineEdit *>())
                if (!box->parent()->inherits("QAbstractSpinBox"))
                    boxes.append(box);
        for (QLineEdit *box : boxes) {
            if (inputModeOf(box) != InputMode::None)
                continue;
            setMode(box, InputMode::Latin);
            // The box may have taken the focus before its dialog showed.
            if (box->hasFocus())
                requestInputMode(InputMode::Latin, box);
        }
        return false;
    }
};

} // namespace

void installQtDialogBoxesLatin(QCoreApplication &app)
{
    app.installEventFilter(new QtDialogBoxes(&app));
}

void setKoreanInputMode(QWidget *box)
{
    setMode(box, InputMode::Korean);
}

void setLatinInputMode(QWidget *box)
{
    setMode(box, InputMode::Latin);
}

InputMode inputModeOf(const QWidget *box)
{
    const QVariant v = box->property(kInputMode);
    return v.isValid() ? InputMode(v.toInt()) : InputMode::None;
}

bool hasKoreanInputMode(const QWidget *box)
{
    return inputModeOf(box) == InputMode::Korean;
}

void requestInputMode(InputMode mode, QWidget *holder)
{
    if (mode == InputMode::None)
        return;
    const int n = ++requestCount();
    ask(mode, n);
    // fcitx5 makes a window's input context when the window first takes the
    // focus, and acts on the context it saw last: for the first box of a
    // dialog just opened, that is still the window behind it. Asked once
    // more when the new context is there.
    QTimer::singleShot(kRepeatMs, holder, [holder, mode, n] {
        if (n == requestCount() && holdsFocus(holder))
            ask(mode, n);
    });
}

void setInputModeRequest(std::function<void(InputMode)> request)
{
    testRequest() = std::move(request);
}

} // namespace ui

#include "inputmode.moc"
