/*
 * Holds the list of widget classes a designer knows and moves control state between widgets and
 * text through Qt's property system. write walks a control and the registered, named children of
 * containers; parse turns text back into a tree of unconverted strings; apply converts each string
 * by the type of the target property and sets it. parse and apply create no widgets, so the
 * factory in DesignClass has to be called between them. The order of a class's property list
 * matters, because write emits it and apply follows the order of the text.
 */
#include "components/designer/designclasses.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QScrollBar>
#include <QSpinBox>
#include <QVariant>
#include <QWidget>

void DesignRegistry::add(const DesignClass &cls)
{
    // A class added again replaces the earlier entry in place, so names stay unique and find has
    // one answer.
    for (DesignClass &c : m_classes)
        if (c.name == cls.name) {
            c = cls;
            return;
        }
    m_classes.append(cls);
}

// The pointer refers to an element of m_classes, so a later add may leave it dangling.
const DesignClass *DesignRegistry::find(const QString &name) const
{
    for (const DesignClass &c : m_classes)
        if (c.name == name)
            return &c;
    return nullptr;
}

const DesignClass *DesignRegistry::classOf(const QWidget *control) const
{
    // Starts at the control's own class and climbs, so the most derived registered name wins. A
    // QLabel is found as itself before its base QFrame is tried, while an unregistered subclass of
    // QPushButton is treated as a QPushButton. A null control skips the loop and gives null.
    for (const QMetaObject *m = control ? control->metaObject() : nullptr; m; m = m->superClass())
        if (const DesignClass *c = find(QString::fromLatin1(m->className())))
            return c;
    return nullptr;
}

namespace {

// Puts geometry first and toolTip last around the class's own properties. W must have a
// constructor taking the parent widget.
template <typename W>
DesignClass widgetClass(const char *name, QStringList extra, bool container = false)
{
    QStringList props{QStringLiteral("geometry")};
    props += extra;
    props << QStringLiteral("toolTip");
    return {QString::fromLatin1(name), [](QWidget *parent) -> QWidget * { return new W(parent); }, props, container};
}

} // namespace

DesignRegistry &DesignRegistry::standard()
{
    // Built by the lambda on the first call only; later calls return the same object, including
    // anything added to it since.
    static DesignRegistry registry = [] {
        DesignRegistry r;
        const QString text = QStringLiteral("text");
        r.add(widgetClass<QLabel>("QLabel", {text}));
        r.add(widgetClass<QLineEdit>("QLineEdit", {text, QStringLiteral("maxLength"), QStringLiteral("readOnly")}));
        r.add(widgetClass<QPlainTextEdit>("QPlainTextEdit", {QStringLiteral("plainText"), QStringLiteral("readOnly")}));
        r.add(widgetClass<QPushButton>("QPushButton", {text}));
        r.add(widgetClass<QCheckBox>("QCheckBox", {text, QStringLiteral("checked")}));
        r.add(widgetClass<QRadioButton>("QRadioButton", {text, QStringLiteral("checked")}));
        r.add(widgetClass<QListWidget>("QListWidget", {}));
        r.add(widgetClass<QComboBox>("QComboBox", {QStringLiteral("editable")}));
        r.add(widgetClass<QScrollBar>("QScrollBar", {QStringLiteral("orientation"), QStringLiteral("minimum"),
                                                     QStringLiteral("maximum"), QStringLiteral("value")}));
        // The last argument marks a container, which is what lets write descend into its children.
        r.add(widgetClass<QGroupBox>("QGroupBox", {QStringLiteral("title")}, true));
        r.add(widgetClass<QFrame>("QFrame", {QStringLiteral("frameShape"), QStringLiteral("frameShadow")}, true));
        // The limits stand before value because Qt clamps a value to the current range. A new spin
        // box ends at 99, so setting 500 before a maximum of 1000 would leave 99.
        r.add(widgetClass<QSpinBox>("QSpinBox", {QStringLiteral("minimum"), QStringLiteral("maximum"), QStringLiteral("value")}));
        r.add(widgetClass<QProgressBar>("QProgressBar", {QStringLiteral("minimum"), QStringLiteral("maximum"), QStringLiteral("value")}));
        return r;
    }();
    return registry;
}

namespace designtext {

namespace {

// Line breaks have to be escaped because parse splits the text at newlines before it looks at any
// value. The backslash is escaped as well, so unquote can tell an escape from a plain character.
QString quote(const QString &s)
{
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '"': out += QStringLiteral("\\\""); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        default: out += c;
        }
    }
    return out + QLatin1Char('"');
}

bool unquote(const QString &v, QString *out)
{
    // At least two characters are needed, or a lone quote would pass as both the opening and the
    // closing one.
    if (v.size() < 2 || !v.startsWith(QLatin1Char('"')) || !v.endsWith(QLatin1Char('"')))
        return false;
    out->clear();
    for (qsizetype i = 1; i < v.size() - 1; ++i) {
        QChar c = v[i];
        if (c == QLatin1Char('\\')) {
            // A backslash right before the closing quote has nothing to escape, so the text is
            // refused.
            if (++i >= v.size() - 1)
                return false;
            switch (v[i].unicode()) {
            case 'n': c = QLatin1Char('\n'); break;
            case 'r': c = QLatin1Char('\r'); break;
            case 't': c = QLatin1Char('\t'); break;
            // Covers the escaped backslash and quote, and takes an unknown escape as its plain
            // character: \q reads as q.
            default: c = v[i];
            }
        } else if (c == QLatin1Char('"')) {
            // A bare quote inside would mean the string ended early.
            return false;
        }
        out->append(c);
    }
    return true;
}

// The value as the text form writes it; empty for a type it does not carry.
QString valueText(const QMetaProperty &p, const QVariant &v)
{
    // Tested first because an enum property carries its own type, not Int, and would fall to the
    // default below. It is written as its number, so a horizontal orientation becomes 1.
    if (p.isEnumType())
        return QString::number(v.toInt());
    switch (v.metaType().id()) {
    case QMetaType::QRect: {
        const QRect r = v.toRect();
        return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int: return QString::number(v.toInt());
    case QMetaType::QString: return quote(v.toString());
    // An empty result makes write leave the property out. An empty string value is still written,
    // since quote turns it into two quote marks.
    default: return QString();
    }
}

// The value for the property's type; invalid when the text does not read as it.
QVariant readValue(const QMetaProperty &p, const QString &text)
{
    bool ok = false;
    if (p.isEnumType()) {
        const int n = text.toInt(&ok);
        return ok ? QVariant(n) : QVariant();
    }
    switch (p.metaType().id()) {
    case QMetaType::QRect: {
        const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() != 4)
            return {};
        int n[4];
        for (int i = 0; i < 4; ++i) {
            n[i] = parts[i].toInt(&ok);
            if (!ok)
                return {};
        }
        // The position may be negative, but width and height must lie in 0 to 10000, so text
        // cannot ask for absurd sizes.
        if (n[2] < 0 || n[3] < 0 || n[2] > 10000 || n[3] > 10000)
            return {};
        return QRect(n[0], n[1], n[2], n[3]);
    }
    case QMetaType::Bool:
        // Only these two exact spellings count; "True" or "1" gives an invalid value.
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
        return {};
    case QMetaType::Int: {
        const int n = text.toInt(&ok);
        return ok ? QVariant(n) : QVariant();
    }
    case QMetaType::QString: {
        QString s;
        return unquote(text, &s) ? QVariant(s) : QVariant();
    }
    default: return {};
    }
}

} // namespace

QStringList defaultProperties()
{
    return {QStringLiteral("geometry")};
}

QString write(const QWidget *control, const DesignRegistry &registry, int indent)
{
    const DesignClass *cls = registry.classOf(control);
    const QString pad(indent * 2, QLatin1Char(' '));
    // An unregistered control is written under its real class name, with its bounds only.
    const QString className = cls ? cls->name : QString::fromLatin1(control->metaObject()->className());
    QString out = pad + QStringLiteral("object %1: %2\n").arg(control->objectName(), className);
    const QStringList props = cls ? cls->properties : defaultProperties();
    const QMetaObject *mo = control->metaObject();
    for (const QString &name : props) {
        const int i = mo->indexOfProperty(name.toLatin1().constData());
        // A listed property that the class does not have is passed over.
        if (i < 0)
            continue;
        const QMetaProperty p = mo->property(i);
        const QString v = valueText(p, p.read(control));
        if (!v.isEmpty())
            out += pad + QStringLiteral("  %1 = %2\n").arg(name, v);
    }
    if (cls && cls->container)
        for (const QWidget *child : control->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (registry.classOf(child) && !child->objectName().isEmpty())
                out += write(child, registry, indent + 1);
    return out + pad + QStringLiteral("end\n");
}

namespace {

// Reads one object whose "object" line is lines[*at]; false when its "end"
// never comes.
bool parseObject(const QStringList &lines, qsizetype *at, DesignObject *obj)
{
    // Both callers have checked the "object " prefix, which is seven characters long. "object
    // Button1: QPushButton" yields the name Button1 and the class QPushButton.
    const QString head = lines[*at].trimmed().mid(7); // after "object "
    const qsizetype colon = head.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    obj->name = head.left(colon).trimmed();
    obj->className = head.mid(colon + 1).trimmed();
    // The position is shared through the recursion: a nested call leaves it on the child's "end"
    // line, and the loop's increment steps past that.
    for (++*at; *at < lines.size(); ++*at) {
        const QString line = lines[*at].trimmed();
        if (line == QLatin1String("end"))
            return true;
        if (line.startsWith(QLatin1String("object "))) {
            DesignObject child;
            if (!parseObject(lines, at, &child))
                return false;
            obj->children.append(child);
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Only the first equals sign splits the line, so a value may contain more of them: text =
        // "a=b" keeps "a=b" whole. A line starting with the sign has no name and is ignored.
        if (eq > 0)
            obj->properties.append({line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
    return false;
}

} // namespace

QList<DesignObject> parse(const QString &text)
{
    QList<DesignObject> objects;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype at = 0; at < lines.size(); ++at) {
        if (!lines[at].trimmed().startsWith(QLatin1String("object ")))
            continue;
        DesignObject obj;
        // A failure ends the parse, but the objects completed before it are still returned.
        if (!parseObject(lines, &at, &obj))
            break;
        objects.append(obj);
    }
    return objects;
}

void apply(QWidget *control, const DesignObject &object, const QStringList &properties)
{
    const QMetaObject *mo = control->metaObject();
    for (const auto &[name, text] : object.properties) {
        // The caller's list decides what may be set; other names in the text are ignored.
        if (!properties.contains(name))
            continue;
        const int i = mo->indexOfProperty(name.toLatin1().constData());
        if (i < 0)
            continue;
        const QMetaProperty p = mo->property(i);
        const QVariant v = readValue(p, text);
        // A value that does not convert leaves the control's present one in place.
        if (!v.isValid())
            continue;
        // Setting a value that is already there would still tell the
        // control's owner that its text changed.
        if (p.read(control) != v)
            p.write(control, v);
    }
}

} // namespace designtext
