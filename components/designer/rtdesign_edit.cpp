// The designer's operations on whole controls: undo records, deleting,
// copying and pasting through the text form, and inserting new controls.
#include "components/designer/rtdesign.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>

namespace {

constexpr int kMaxPasteChars = 1048576;

// The designer's grab handles and helper objects live among the designed widgets and must stay out
// of name lookups. Null gives false.
bool isDesignerOwn(const QObject *o)
{
    return qobject_cast<const TGrabHandle *>(o) || (o && o->objectName().startsWith(QLatin1String("__design")));
}

} // namespace

const UndoRecord *TRTDesigner::undoRecord(int index) const
{
    return index >= 0 && index < m_undo.size() ? m_undo[index].get() : nullptr;
}

// The search covers each depth below the base control, so freeName avoids clashes across nested
// containers too, not merely among siblings.
QWidget *TRTDesigner::findByName(const QString &name) const
{
    if (!m_base || name.isEmpty())
        return nullptr;
    if (m_base->objectName() == name)
        return m_base;
    for (QWidget *w : m_base->findChildren<QWidget *>(name))
        if (!isDesignerOwn(w))
            return w;
    return nullptr;
}

// Keeps the wanted name when no designed control has it, else numbers the class name without its
// first letter: for TButton with Button1 taken, Button2. An empty wish goes straight to numbering.
QString TRTDesigner::freeName(const QString &wanted, const QString &className) const
{
    if (!wanted.isEmpty() && !findByName(wanted))
        return wanted;
    const QString stem = className.mid(1);
    for (int n = 1;; ++n) {
        const QString name = stem + QString::number(n);
        if (!findByName(name))
            return name;
    }
}

// Records what Undo needs to make w again: its text, parent and neighbours. Neighbours are kept by
// name, not pointer, since they may themselves be deleted and made again before the record is
// used.
UndoEntry TRTDesigner::entryOf(QWidget *w) const
{
    UndoEntry e;
    QWidget *parent = w->parentWidget();
    e.parentName = parent ? parent->objectName() : QString();
    e.text = designtext::write(w, *m_registry);
    // The control before it in the tab order, among the designed controls.
    for (QWidget *p = w->previousInFocusChain(); p && p != w; p = p->previousInFocusChain()) {
        // Descendants of w are passed over because they go away with it and could not mark its
        // place afterwards.
        if (!m_base->isAncestorOf(p) || w->isAncestorOf(p) || isDesignerOwn(p) || !(p->focusPolicy() & Qt::TabFocus))
            continue;
        e.tabAfter = p->objectName();
        break;
    }
    // The sibling just above it in the stacking order.
    if (parent) {
        const QObjectList &kids = parent->children();
        // Qt keeps children from bottom to top, so the first named sibling after w is the one
        // above it. An unnamed one could not be found again.
        for (qsizetype i = kids.indexOf(w) + 1; i < kids.size(); ++i) {
            auto *sib = qobject_cast<QWidget *>(kids[i]);
            if (sib && !isDesignerOwn(sib) && !sib->objectName().isEmpty()) {
                e.stackUnder = sib->objectName();
                break;
            }
        }
    }
    return e;
}

// Records the current selection, so the order of calls matters: before a deletion, while parents
// and neighbours still exist, but after an insertion, once the new controls are selected. names
// and entries run in parallel.
void TRTDesigner::SaveUndo(UndoKind kind)
{
    while (m_undo.size() > m_undoLimit)
        m_undo.removeFirst();
    auto rec = std::make_shared<UndoRecord>();
    rec->kind = kind;
    for (QWidget *w : selection()) {
        rec->names << w->objectName();
        rec->entries << entryOf(w);
    }
    m_undo.append(rec);
    if (OnUndoChange)
        OnUndoChange();
}

// Makes a control and its children from parsed text. An unknown class gives null; on a child it
// drops that child alone, unreported, because the nested calls pass neither a failed flag nor a
// renamed list.
QWidget *TRTDesigner::readControl(const DesignObject &obj, QWidget *parent, QList<QWidget *> *renamed, bool *failed)
{
    const DesignClass *cls = m_registry->find(obj.className);
    if (!cls) {
        if (failed)
            *failed = true;
        return nullptr;
    }
    QWidget *w = cls->make(parent);
    const QString name = freeName(obj.name, cls->name);
    if (name != obj.name && renamed)
        renamed->append(w);
    w->setObjectName(name);
    designtext::apply(w, obj, cls->properties);
    // Runs after the properties are applied, since they may place the control off its parent:
    // (-20, 8) becomes (0, 8).
    if (w->x() < 0 || w->y() < 0)
        w->move(qMax(0, w->x()), qMax(0, w->y()));
    if (cls->container)
        for (const DesignObject &child : obj.children)
            readControl(child, w, nullptr, nullptr);
    w->show();
    return w;
}

// Deletion waits for the event loop, so pointers held by a running handler stay valid until then.
// Without name and parent the control is gone for findByName at once, and its name can be reused.
void TRTDesigner::freeControl(QWidget *w)
{
    w->hide();
    w->setObjectName(QString());
    w->setParent(nullptr);
    w->deleteLater();
}

bool TRTDesigner::Undo()
{
    if (m_undo.isEmpty() || !m_base)
        return false;
    const std::shared_ptr<UndoRecord> rec = m_undo.last();
    QList<DesignObject> objects;
    for (const UndoEntry &e : rec->entries) {
        const QList<DesignObject> parsed = designtext::parse(e.text);
        // Text that does not parse still yields an empty object, so that objects, names and
        // entries keep the same indexes.
        objects << (parsed.isEmpty() ? DesignObject() : parsed.first());
    }
    // A control that has to be made again needs its class; without it the
    // record stays and nothing changes.
    if (rec->kind != UndoKind::Insert)
        for (qsizetype i = 0; i < objects.size(); ++i)
            if (!findByName(rec->names.value(i)) && !m_registry->find(objects[i].className))
                return false;

    ClearSelection();
    QList<QWidget *> renamed;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        const UndoEntry &e = rec->entries[i];
        const DesignObject &obj = objects[i];
        QWidget *w = findByName(rec->names.value(i));
        // Undoing an insertion needs the names alone. A control no longer found under its name is
        // passed over, and the base control is not freed.
        if (rec->kind == UndoKind::Insert) {
            if (w && w != m_base) {
                RemoveFromSelection(w);
                freeControl(w);
            }
            continue;
        }
        if (!w) {
            // A control that is gone is made again under its parent (the base
            // control when the parent is gone too), at its place in the tab
            // and stacking order.
            QWidget *parent = findByName(e.parentName);
            if (!parent)
                parent = m_base;
            w = readControl(obj, parent, &renamed, nullptr);
            if (!w)
                continue;
            if (QWidget *before = findByName(e.tabAfter))
                QWidget::setTabOrder(before, w);
            if (QWidget *above = findByName(e.stackUnder); above && above->parentWidget() == w->parentWidget())
                w->stackUnder(above);
        } else {
            const DesignClass *cls = m_registry->classOf(w);
            designtext::apply(w, obj, cls ? cls->properties : designtext::defaultProperties());
        }
        AddToSelection(w);
    }
    for (QWidget *w : renamed)
        w->move(w->pos() + QPoint(m_gridX, m_gridY));
    m_undo.removeLast();
    placeHandles();
    showHandles(selectionCount() == 1);
    if (OnUndoChange)
        OnUndoChange();
    return true;
}

void TRTDesigner::DeleteSelection()
{
    if (selectionCount() == 0)
        return;
    SaveUndo(UndoKind::Delete);
    // A copy, because RemoveFromSelection changes the selection during the loop.
    const QList<QWidget *> sel = selection();
    for (auto it = sel.rbegin(); it != sel.rend(); ++it) {
        RemoveFromSelection(*it);
        freeControl(*it);
    }
    ClearSelection();
}

void TRTDesigner::CopySelection()
{
    if (selectionCount() == 0)
        return;
    dropNestedSelection();
    placeHandles();
    showHandles(selectionCount() == 1);
    QString text;
    for (QWidget *w : selection())
        text += designtext::write(w, *m_registry);
    QGuiApplication::clipboard()->setText(text);
}

void TRTDesigner::CutSelection()
{
    if (selectionCount() == 0)
        return;
    // The copy comes before the question, so a refused cut still leaves the controls on the
    // clipboard.
    CopySelection();
    // Cutting deletes, so the owner may refuse it as it refuses a deletion.
    bool doDelete = true;
    if (OnDeleteQuery)
        OnDeleteQuery(doDelete);
    if (doDelete)
        DeleteSelection();
}

void TRTDesigner::PasteComponents()
{
    pasteText(QGuiApplication::clipboard()->text().left(kMaxPasteChars));
}

void TRTDesigner::pasteText(const QString &text)
{
    if (!m_base)
        return;
    QWidget *parent = m_base;
    if (selectionCount() == 1) {
        const DesignClass *cls = m_registry->classOf(selected(0));
        if (cls && cls->container)
            parent = selected(0);
    }
    const QList<DesignObject> objects = designtext::parse(text);
    QList<QWidget *> made;
    QList<QWidget *> renamed;
    for (const DesignObject &obj : objects)
        if (QWidget *w = readControl(obj, parent, &renamed, nullptr))
            made << w;
    if (made.isEmpty())
        return;
    ClearSelection();
    // A renamed control has the position of the one it was copied from; one grid step keeps it
    // from covering that one. With a grid of 8, (40, 24) becomes (48, 32).
    for (QWidget *w : renamed)
        w->move(w->pos() + QPoint(m_gridX, m_gridY));
    for (QWidget *w : made)
        AddToSelection(w);
    showHandles(selectionCount() == 1);
    SaveUndo(UndoKind::Insert);
}

// Returns true when a control was inserted. A click on a control that cannot hold others goes to
// its parent widget. The owner names the class through OnInsertQuery; an empty or unknown name
// cancels before anything is made.
bool TRTDesigner::insertionCheck(QWidget *clicked, const QPoint &global)
{
    if (!OnInsertQuery || !clicked)
        return false;
    QWidget *parent = clicked;
    const DesignClass *own = m_registry->classOf(clicked);
    if (clicked != m_base && !(own && own->container))
        parent = clicked->parentWidget();
    if (!parent)
        return false;
    QString className;
    OnInsertQuery(parent, className);
    const DesignClass *cls = className.isEmpty() ? nullptr : m_registry->find(className);
    if (!cls)
        return false;
    QWidget *w = cls->make(parent);
    w->setObjectName(freeName(QString(), cls->name));
    const QPoint at = parent->mapFromGlobal(global);
    w->move(qMax(0, at.x()), qMax(0, at.y()));
    w->show();
    ClearSelection();
    AddToSelection(w);
    showHandles(true);
    SaveUndo(UndoKind::Insert);
    // Called after the record is saved, which knows the control by the name it has at that moment.
    if (AfterInsert)
        AfterInsert(w);
    return true;
}
