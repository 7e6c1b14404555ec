/*
 * Keeps a form's position, window state, control values and registered fonts in an ini file
 * between runs. Load() and Save() open the same file and group, named by key(), and use the
 * subgroups "Position" and "Values", each under its own switch. Controls are found by object name
 * below RootControl, or below the form when that is not set. Load() treats the file as untrusted
 * input in the sense that a missing, unreadable or out-of-range entry leaves the present value as
 * it is. Fonts have to be registered with addFont() before either call.
 */
#include "printing/preview/formsettings.h"

#include "platform/colours.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QStandardPaths>
#include <QValidator>
#include <QWidget>

namespace {

// Values are parsed from their text as decimal integers: " 12 " gives 12, while "1.5" or an empty
// text gives false. *out is written only on success, so callers may use it only after true.
bool readInt(const QSettings &s, const QString &name, int *out)
{
    if (!s.contains(name))
        return false;
    bool ok = false;
    const int v = s.value(name).toString().trimmed().toInt(&ok);
    if (ok)
        *out = v;
    return ok;
}

// Any number but 0 counts as on, so "2" is true. The word "true" is not a number and leaves *out
// untouched.
bool readFlag(const QSettings &s, const QString &name, bool *out)
{
    int v = 0;
    if (!readInt(s, name, &v))
        return false;
    *out = v != 0;
    return true;
}

} // namespace

TFormSettings::TFormSettings(QWidget *form) : QObject(form), m_form(form)
{
    setObjectName(QStringLiteral("FormSettings1"));
}

void TFormSettings::addFont(const QString &name, QFont *font, QColor *colour)
{
    // Only the pointers are kept, so both objects must outlive this one or at least its last
    // Load() or Save(). The colour may be null, the font may not. The name becomes the prefix of
    // the entries, as in "Title_Size" for "Title".
    m_fonts.append({name, font, colour});
}

QString TFormSettings::storeFile()
{
    // An environment variable that is set but empty counts as unset, and the user's configuration
    // folder is used.
    const QByteArray home = qgetenv("ORDALIN_HOME");
    QString dir = !home.isEmpty() ? QFile::decodeName(home)
                                  : QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                        QStringLiteral("/ordalin");
    return QDir(dir).filePath(QStringLiteral("formsettings.ini"));
}

QString TFormSettings::key() const
{
    if (!KeyName.isEmpty())
        return KeyName;
    // Forms without a KeyName need distinct object names; two with the same name would share one
    // set of entries.
    return QStringLiteral("Software/ordalin/") + (m_form ? m_form->objectName() : QString());
}

void TFormSettings::Load()
{
    // Applies to top-level windows only; a form embedded in another widget is neither loaded nor
    // saved.
    if (!m_form || !m_form->isWindow())
        return;
    QSettings s(storeFile(), QSettings::IniFormat);
    s.beginGroup(key());
    if (SavePosition) {
        s.beginGroup(QStringLiteral("Position"));
        // Starting from the present geometry lets each entry be missing on its own. On a 640x480
        // form, a stored Width of 800 without a Height gives 800x480, and a Width of 0 is ignored.
        QRect g = m_form->geometry();
        int v;
        if (readInt(s, QStringLiteral("Left"), &v))
            g.moveLeft(v);
        if (readInt(s, QStringLiteral("Top"), &v))
            g.moveTop(v);
        if (readInt(s, QStringLiteral("Width"), &v) && v > 0)
            g.setWidth(v);
        if (readInt(s, QStringLiteral("Height"), &v) && v > 0)
            g.setHeight(v);
        // move() takes the position with the window frame, which is what Save() stores from x()
        // and y(), so the window does not creep by the frame's size at each run.
        m_form->move(g.topLeft());
        m_form->resize(g.size());
        // The comparison ignores case. NORMAL, or any unknown text, leaves the window state as it
        // is.
        const QString state = s.value(QStringLiteral("WindowState"), QStringLiteral("Normal")).toString().toUpper();
        if (state == QLatin1String("MAXIMIZED"))
            m_form->setWindowState(Qt::WindowMaximized);
        else if (state == QLatin1String("MINIMIZED"))
            m_form->setWindowState(Qt::WindowMinimized);
        s.endGroup();
    }
    if (LoadValues) {
        s.beginGroup(QStringLiteral("Values"));
        QWidget *root = RootControl ? RootControl : m_form;
        // The search covers children at every depth. Setting a value emits the control's usual
        // change signals, so slots already connected run during the load.
        for (QWidget *w : root->findChildren<QWidget *>()) {
            const QString name = w->objectName();
            if (name.isEmpty() || !s.contains(name))
                continue;
            if (auto *e = qobject_cast<QLineEdit *>(w)) {
                QString text = s.value(name).toString();
                int pos = 0;
                // validate() may adjust the local copy, and the adjusted text is what gets set.
                // Anything short of Acceptable is refused: an empty text under a QIntValidator is
                // only Intermediate, so the edit keeps its text.
                if (!e->validator() || e->validator()->validate(text, pos) == QValidator::Acceptable)
                    e->setText(text);
            } else if (auto *b = qobject_cast<QAbstractButton *>(w); b && b->isCheckable()) {
                bool on;
                if (readFlag(s, name, &on))
                    b->setChecked(on);
            } else if (auto *c = qobject_cast<QComboBox *>(w)) {
                int i;
                // -1 means no selection. With 5 entries, -1 to 4 are accepted and 5 is not. The
                // entries must be filled in before Load(), since an empty box accepts nothing but
                // -1.
                if (readInt(s, name, &i) && i >= -1 && i < c->count())
                    c->setCurrentIndex(i);
            } else if (auto *l = qobject_cast<QListWidget *>(w)) {
                int i;
                if (readInt(s, name, &i) && i >= -1 && i < l->count())
                    l->setCurrentRow(i);
            }
        }
        for (const auto &[name, font, colour] : m_fonts) {
            const QString family = s.value(name + QStringLiteral("_Name")).toString().trimmed();
            if (!family.isEmpty())
                font->setFamily(family);
            int size;
            // Sizes outside 1 to 400 are ignored. This also drops the -1 that Save() writes for a
            // font whose size was set in pixels.
            if (readInt(s, name + QStringLiteral("_Size"), &size) && size > 0 && size <= 400)
                font->setPointSize(size);
            // A colour that could not be seen on paper (none) is left out.
            int value;
            if (colour && readInt(s, name + QStringLiteral("_Color"), &value)) {
                if (const QColor c = colours::toQColor(value); c.isValid() && c.alpha() == 255)
                    *colour = c;
            }
            bool on;
            if (readFlag(s, name + QStringLiteral("_Bold"), &on))
                font->setBold(on);
            if (readFlag(s, name + QStringLiteral("_Italic"), &on))
                font->setItalic(on);
            if (readFlag(s, name + QStringLiteral("_Underline"), &on))
                font->setUnderline(on);
            if (readFlag(s, name + QStringLiteral("_StrikeOut"), &on))
                font->setStrikeOut(on);
        }
        s.endGroup();
    }
    s.endGroup();
}

void TFormSettings::Save()
{
    if (!m_form || !m_form->isWindow())
        return;
    QSettings s(storeFile(), QSettings::IniFormat);
    s.beginGroup(key());
    if (SavePosition) {
        s.beginGroup(QStringLiteral("Position"));
        const Qt::WindowStates state = m_form->windowState();
        // A maximized or minimized window keeps the Left, Top, Width and Height of an earlier
        // save, so its normal geometry is not overwritten by the screen-filling one.
        if (!(state & (Qt::WindowMaximized | Qt::WindowMinimized))) {
            s.setValue(QStringLiteral("Left"), QString::number(m_form->x()));
            s.setValue(QStringLiteral("Top"), QString::number(m_form->y()));
            s.setValue(QStringLiteral("Width"), QString::number(m_form->width()));
            s.setValue(QStringLiteral("Height"), QString::number(m_form->height()));
        }
        // The state is written in every case; when both flags are set, MAXIMIZED wins.
        s.setValue(QStringLiteral("WindowState"), (state & Qt::WindowMaximized)   ? QStringLiteral("MAXIMIZED")
                                                  : (state & Qt::WindowMinimized) ? QStringLiteral("MINIMIZED")
                                                                                   : QStringLiteral("NORMAL"));
        s.endGroup();
    }
    if (SaveValues) {
        s.beginGroup(QStringLiteral("Values"));
        QWidget *root = RootControl ? RootControl : m_form;
        for (QWidget *w : root->findChildren<QWidget *>()) {
            const QString name = w->objectName();
            // Names beginning with "qt_" belong to widgets that Qt creates inside its own
            // controls.
            if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
                continue;
            if (auto *e = qobject_cast<QLineEdit *>(w)) {
                // The edit inside a combo box or spin box is part of that control and is not
                // stored as a field of its own. parentWidget() can be used directly because
                // findChildren() returns only descendants of root.
                if (!qobject_cast<QComboBox *>(e->parentWidget()) && !e->parentWidget()->inherits("QAbstractSpinBox"))
                    s.setValue(name, e->text());
            } else if (auto *b = qobject_cast<QAbstractButton *>(w); b && b->isCheckable()) {
                s.setValue(name, b->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
            } else if (auto *c = qobject_cast<QComboBox *>(w)) {
                s.setValue(name, QString::number(c->currentIndex()));
            } else if (auto *l = qobject_cast<QListWidget *>(w)) {
                s.setValue(name, QString::number(l->currentRow()));
            }
        }
        auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
        for (const auto &[name, font, colour] : m_fonts) {
            s.setValue(name + QStringLiteral("_Name"), font->family());
            // Load() reads whole numbers, so a fractional size is rounded: 10.4 is stored as 10
            // and 9.5 as 10.
            s.setValue(name + QStringLiteral("_Size"), QString::number(qRound(font->pointSizeF())));
            // Without a colour pointer 0 is written, but Load() does not read it back, as it tests
            // the pointer first.
            s.setValue(name + QStringLiteral("_Color"), QString::number(colour ? colours::fromQColor(*colour) : 0));
            s.setValue(name + QStringLiteral("_Bold"), flag(font->bold()));
            s.setValue(name + QStringLiteral("_Italic"), flag(font->italic()));
            s.setValue(name + QStringLiteral("_Underline"), flag(font->underline()));
            s.setValue(name + QStringLiteral("_StrikeOut"), flag(font->strikeOut()));
        }
        s.endGroup();
    }
    s.endGroup();
    // Writes the entries to the file now instead of leaving it to the QSettings destructor.
    s.sync();
}
