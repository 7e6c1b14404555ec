#pragma once
// TRTDesigner: lets the user of the program lay out the controls of one
// container (the base control) with the mouse: select with a click, Shift+
// click or a rubber band; move by dragging; size by the eight grab handles;
// offsets snap to a grid; a pop-up menu aligns and stacks; keys nudge, undo,
// copy, cut and paste. The controls never cooperate and never see what is
// meant for the designer: TDesignServer, one application event filter, hands
// each designer the mouse and key events of its window, and the designer
// swallows what the controls must not get. Frames, marks and the band are
// drawn on one overlay widget above the controls.
//
// Rules the designer keeps:
// 1. A size never goes below one grid step, a grid step is at least 1, and
//    nothing the designer does puts a control at a negative position.
// 2. Undo records are taken before a change; undoing a deletion puts each
//    control back under its parent at its place in the tab and stacking
//    order.
// 3. Text pasted from the clipboard makes only classes of the designer's
//    registry and sets only their listed properties.

#include "components/designer/designclasses.h"

#include <QFlags>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class TRTDesigner;

enum class TGrabHandleKind { gkHighContrast, gkSolid, gk3D };

enum TRTDOption {
    rtdProportionalSizing = 0x1,
    rtdCenterSizing = 0x2,
    rtdPropertiesMenuItem = 0x4, // has no effect
    rtdSnapToGrid = 0x8,
};
Q_DECLARE_FLAGS(TRTDOptions, TRTDOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TRTDOptions)

// One of the eight 5 x 5 handles around the only selected control; index 0
// top-left, then clockwise to 7 left.
class TGrabHandle : public QWidget
{
    Q_OBJECT
public:
    TGrabHandle(TRTDesigner *designer, int index, QWidget *parent);
    int index() const { return m_index; }
    QPointer<QWidget> attached;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    TRTDesigner *m_designer;
    int m_index;
};

// What an undo record takes back.
enum class UndoKind { Move = 1, Size = 2, Delete = 4, Insert = 5 };

struct UndoEntry {
    QString parentName;
    QString text;      // the control in the text form
    QString tabAfter;  // the control before it in the tab order (empty: none)
    QString stackUnder; // the sibling just above it (empty: it was on top)
};

struct UndoRecord {
    UndoKind kind = UndoKind::Move;
    QStringList names;
    QList<UndoEntry> entries;
};

class TRTDesigner : public QObject
{
    Q_OBJECT
public:
    // The designer of form; throws std::runtime_error ("There should only be
    // one RTDesigner on a form!") when form already has one.
    explicit TRTDesigner(QWidget *form);
    ~TRTDesigner() override;

    // ---- Properties ----------------------------------------------------
    bool AutoKeyboardSupport = false;
    QWidget *BaseControl() const { return m_base; }
    void setBaseControl(QWidget *base);
    bool EditMode() const { return m_editMode; }
    void setEditMode(bool on);
    TGrabHandleKind GrabHandleKind = TGrabHandleKind::gkHighContrast;
    int GridX() const { return m_gridX; }
    int GridY() const { return m_gridY; }
    // A step below 1 is refused (false) and the old one kept.
    bool setGridX(int step);
    bool setGridY(int step);
    TRTDOptions Options = TRTDOptions(rtdProportionalSizing) | rtdSnapToGrid;
    int UndoLimit() const { return m_undoLimit; }
    void setUndoLimit(int limit) { m_undoLimit = qBound(0, limit, 255); }
    static QString Version();
    // The classes pasting and undo may make; the standard registry unless set.
    void setRegistry(const DesignRegistry *registry) { m_registry = registry; }
    const DesignRegistry &registry() const { return *m_registry; }

    // ---- Events ------------------------------------------------------------
    std::function<void(QWidget *control)> AfterInsert;
    std::function<void()> AfterMove;
    std::function<void()> AfterSized;
    // Before a size (by a handle or by Shift+arrow) is applied: apply false
    // cancels it; newBounds may be changed (a control whose height is its
    // own keeps it).
    std::function<void(QWidget *sized, const QRect &oldBounds, QRect &newBounds, bool &apply)> OnApplySize;
    std::function<void(bool &doDelete)> OnDeleteQuery;
    std::function<void(QWidget *control, bool &doSelect)> BeforeSelectControl;
    std::function<void(bool &clearSelection, bool &drawSelectionFrame, Qt::KeyboardModifiers, int x, int y)> OnBaseControlClick;
    std::function<void(QWidget *control)> OnDblClick;
    std::function<void()> OnEditModeChange;
    std::function<void(QWidget *parent, QString &className)> OnInsertQuery;
    std::function<void(int &key, Qt::KeyboardModifiers)> OnKeyDown;
    std::function<void(int &key, Qt::KeyboardModifiers)> OnKeyUp;
    std::function<void(QWidget *control, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)> OnMouseDown;
    std::function<void(QWidget *control, Qt::KeyboardModifiers, int x, int y, QPoint baseCoords)> OnMouseMove;
    std::function<void(QWidget *control, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)> OnMouseUp;
    std::function<void(QMenu *menu)> OnPopulateDesignerMenu;
    std::function<void()> OnUndoChange;

    // ---- Selection -----------------------------------------------------------
    int selectionCount() const { return int(m_selection.size()); }
    QWidget *selected(int index) const;
    QList<QWidget *> selection() const;
    void AddToSelection(QWidget *control);
    void RemoveFromSelection(QWidget *control);
    void ClearSelection();
    void SelectAll();
    // Whether control may be selected (inside the base control, in its window).
    bool CanSelect(const QWidget *control) const;

    // ---- Commands --------------------------------------------------------------
    void AlignToGrid();
    void BringToFront();
    void SendToBack();
    QMenu *designerMenu() const { return m_menu; }
    // Rebuilds the pop-up menu for the selection.
    virtual void PopulateDesignerMenu();

    // ---- Undo, delete, clipboard, insertion --------------------------------------
    void SaveUndo(UndoKind kind);
    // False when the newest record could not be taken back (a class that is
    // not registered); the record then stays.
    bool Undo();
    int undoCount() const { return int(m_undo.size()); }
    const UndoRecord *undoRecord(int index) const;
    void DeleteSelection();
    void CopySelection();
    void CutSelection();
    void PasteComponents();
    // The pasting side of the clipboard, for a given text.
    void pasteText(const QString &text);

    // ---- For the server and the overlay --------------------------------------------
    // Handles one event of the designer's window; true to swallow it.
    bool handleEvent(QObject *receiver, QEvent *event);
    QWidget *form() const { return m_form; }
    bool isDragging() const { return m_dragMode != DragNone; }
    void endDrag();          // drops a running drag without applying it
    void activationShown();  // the application became active again
    void paintOverlay(class QPainter &p);

    // Frames in base-control coordinates while a drag runs (for tests).
    QList<QRect> dragFrames() const;

private:
    enum DragMode { DragNone = 0, DragMove = 1, DragSize = 2, DragBand = 3 };

    QWidget *resolveTarget(const QPoint &global) const;
    QRect boundsInBase(const QWidget *w) const;
    QPoint snapped(QPoint d) const;
    QPoint clampedMove(QPoint d) const;
    QRect sizedBounds(QPoint d) const;
    void createHandles();
    void placeHandles();
    void showHandles(bool visible);
    void refreshOverlay();
    bool insertionCheck(QWidget *clicked, const QPoint &global);
    void leftPress(QWidget *target, const QPoint &global, Qt::KeyboardModifiers mods, bool *swallow);
    void mouseMove(QWidget *target, const QPoint &global, Qt::KeyboardModifiers mods);
    void leftRelease(QWidget *target, const QPoint &global, Qt::KeyboardModifiers mods);
    void rightPress(QWidget *target, const QPoint &global);
    bool keyDown(int &key, Qt::KeyboardModifiers mods);
    void nudge(int dx, int dy, int dw, int dh);
    void dropNestedSelection();
    QWidget *findByName(const QString &name) const;
    QString freeName(const QString &wanted, const QString &className) const;
    QWidget *readControl(const DesignObject &obj, QWidget *parent, QList<QWidget *> *renamed, bool *failed);
    UndoEntry entryOf(QWidget *w) const;
    void freeControl(QWidget *w);

    QWidget *m_form;
    QPointer<QWidget> m_base;
    QPointer<QWidget> m_overlay;
    std::vector<QPointer<TGrabHandle>> m_handles;
    QList<QPointer<QWidget>> m_selection;
    QMenu *m_menu = nullptr;
    const DesignRegistry *m_registry = &DesignRegistry::standard();
    bool m_editMode = false;
    bool m_destroying = false;
    int m_gridX = 8;
    int m_gridY = 8;
    int m_undoLimit = 255;
    DragMode m_dragMode = DragNone;
    int m_sizingHandle = 0;
    QPoint m_downPoint;       // global
    QPoint m_offset;
    QRect m_newBounds;        // the size frame, in the sized control's parent
    QList<std::shared_ptr<UndoRecord>> m_undo;
};

// The one application event filter of all designers, made with the first
// designer and kept until the program ends.
class TDesignServer : public QObject
{
    Q_OBJECT
public:
    static TDesignServer *instance();
    void registerDesigner(TRTDesigner *d);
    void unregisterDesigner(TRTDesigner *d);
    const QList<TRTDesigner *> &designers() const { return m_designers; }

    std::function<void()> OnActivate;
    std::function<void()> OnDeactivate;
    std::function<void(QObject *receiver, QEvent *event, bool &handled)> OnMessage;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    TDesignServer();
    void applicationStateChanged(Qt::ApplicationState state);
    QList<TRTDesigner *> m_designers;
};
