#pragma once
// The classes the run-time designer can make by name, and the text form in
// which it writes controls (undo records, the clipboard).
//
// A registered class names its factory and the properties that are written
// and read; nothing else of a control ever travels through the text form, so
// text from the clipboard can make only these classes and set only these
// properties. The text form:
//
//   object Button1: QPushButton
//     geometry = 10 20 75 23
//     text = "확인"
//     object Inner: QLabel
//     end
//   end
//
// Values are integers, true/false, four integers for a rectangle, or a
// string in double quotes with \\, \", \n, \r and \t escaped.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

struct DesignClass {
    QString name;                                   // the class name as written ("QPushButton")
    std::function<QWidget *(QWidget *parent)> make; // a new instance on parent
    QStringList properties;                         // written and read, in this order
    bool container = false;                         // may hold designed controls
};

class DesignRegistry
{
public:
    DesignRegistry() = default;

    void add(const DesignClass &cls);
    // The class of that name, null when it is not registered.
    const DesignClass *find(const QString &name) const;
    // The registered class nearest to the control's own (its class or the
    // closest base class), null when none is.
    const DesignClass *classOf(const QWidget *control) const;
    bool isEmpty() const { return m_classes.isEmpty(); }

    // The registry of the standard widget classes, filled once at start.
    static DesignRegistry &standard();

private:
    QList<DesignClass> m_classes;
};

// One object of the text form.
struct DesignObject {
    QString name;
    QString className;
    QList<QPair<QString, QString>> properties; // as written, values unparsed
    QList<DesignObject> children;
};

namespace designtext {

// The properties written when a control's class is not registered: only its bounds.
QStringList defaultProperties();

// The text of a control with the properties of its registered class (its
// bounds alone when none) and, for a container, its designed children.
QString write(const QWidget *control, const DesignRegistry &registry, int indent = 0);
// The objects of a text; lines that are not part of an object are skipped,
// an object without its "end" is dropped.
QList<DesignObject> parse(const QString &text);
// Sets on control the listed properties that the object carries and that
// differ from the control's values. Values that do not read as the
// property's type are skipped.
void apply(QWidget *control, const DesignObject &object, const QStringList &properties);

} // namespace designtext
