// The elements on the designer's two panels: adding, selecting and showing
// the selection, dragging and sizing with the mouse, the property boxes,
// deleting and stacking, and the conversion between the widgets and the
// layout's elements.
//
// An element's geometry lives on its widget, in design pixels. The property
// boxes show top and left in millimetres; a value typed there is the only
// thing ever converted back, and each box changes only its own property,
// so changing a font or a colour never moves an element.

#include "printing/designer/umkprt.h"

#include "printing/designer/colorbox.h"
#include "printing/designer/pagegeometry.h"

#include "cardfile/model/cardfile.h"
#include "platform/codec.h"
#include "platform/paths.h"
#include "platform/ui.h"
#include "printing/items/Hshape.h"
#include "printing/items/Strlabel.h"
#include "printing/items/himage.h"

#include "ui_Tfmmkprt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFontComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>

#include <cmath>

using layout::Element;

namespace {

// Kept in a label's Sometext to mark it transparent. The mark is recognised by comparing with this
// exact text, so writing and testing must both go through this constant.
const QString kTransparent = QStringLiteral("투명");
// Caption of a field label whose name matches none of the session's text fields. The name itself
// stays in the fieldName property, so such a label is still saved under its own name.
const QByteArray kNoField = "????";
const QColor kYellow(255, 255, 0), kMagenta(255, 0, 255), kSilver(192, 192, 192);

// Says which property an edit changes. Size and Colour serve two kinds of element: font size and
// text colour for a label, pen width and pen colour for a line, because both kinds use the same
// boxes.
enum What { Text, Font, Size, Colour, Align, Transparent, Top, Left, Stretch, LineStyle };

void setBackground(QWidget *w, const QColor &c, bool opaque)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
    // The grey around the design areas is the scroll box's role; an element
    // paints with its own colour.
    w->setBackgroundRole(QPalette::Window);
    w->setAutoFillBackground(opaque);
}

// The raw layout value is kept as a property beside the palette colour. elementOf saves that
// property, so the colour is never converted back from a QColor.
void setTextColour(QLabel *l, layout::ColorValue v)
{
    l->setProperty("fontColour", int(v));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, layout::toQColor(v));
    l->setPalette(pal);
}

// The name is in CP949 bytes and is kept as a property, because the font actually drawn may be a
// substitute. Qt refuses point sizes below 1, so a stored size of 0 becomes 1, and 1 is then what
// elementOf reports.
void setLabelFont(QLabel *l, const QByteArray &name, int size)
{
    l->setProperty("fontName", name);
    QFont f(codec::fromCp949(name));
    f.setPointSize(std::max(1, size));
    l->setFont(f);
}

layout::Align alignOf(const QLabel *l)
{
    // The alignment also carries the vertical flag set by setAlign, so single bits are tested
    // instead of comparing the whole value. With neither bit set the answer is left.
    const Qt::Alignment a = l->alignment();
    return a & Qt::AlignRight ? layout::Align::Right : a & Qt::AlignHCenter ? layout::Align::Center : layout::Align::Left;
}

void setAlign(QLabel *l, layout::Align a)
{
    const Qt::Alignment h = a == layout::Align::Right    ? Qt::AlignRight
                            : a == layout::Align::Center ? Qt::AlignHCenter
                                                         : Qt::AlignLeft;
    l->setAlignment(h | Qt::AlignTop);
}

// A shape's line look or, while selected, its whole box.
void lineLook(ThShape *s, bool selected)
{
    // The direction is read from Tag (5 is horizontal, otherwise vertical) and not from the
    // current shape, since a selected line is drawn as a rectangle and its shape no longer tells.
    s->setShape(selected ? ThShapeType::stRectangle : s->Tag == 5 ? ThShapeType::stHLine : ThShapeType::stVLine);
}

// The colour is stored as a property for penColour to read back, and a pen that is not solid is
// dotted. The flat cap keeps a thick line from running past its end points.
void setPen(ThShape *s, int width, layout::ColorValue colour, bool solid)
{
    s->setProperty("penColour", int(colour));
    QPen pen(layout::toQColor(colour), width, solid ? Qt::SolidLine : Qt::DotLine, Qt::FlatCap);
    s->setPen(pen);
}

layout::ColorValue penColour(const ThShape *s) { return layout::ColorValue(s->property("penColour").toInt()); }

// A text's size follows its caption, but an emptied text stays big enough
// to be found and clicked again.
void fitCaption(QLabel *l)
{
    l->adjustSize();
    l->resize(std::max(7, l->width()), std::max(7, l->height()));
}

// Keeps an element inside its area: at least 0, at most flush with the far edge.
int clampInto(int pos, int size, int room) { return std::max(0, std::min(pos, room - size)); }

// Where a new element of the record area goes: 4 pixels in from the visible
// left edge, at the height the designer gives its kind.
QPoint newElementPlace(designer::NewKind kind, const QScrollArea *box, const QWidget *area)
{
    // The scroll offset is added because the position is in the area's own coordinates: with the
    // box scrolled 120 pixels to the right, the new element lands at x = 124.
    return QPoint(box->horizontalScrollBar()->value() + 4,
                  designer::newElementTop(kind, area->height(), box->verticalScrollBar()->value()));
}

// A line's pen from its editors. A width over 5 is first set back to 5,
// which runs the edit again with it.
void editLinePen(ThShape *s, int what, QSpinBox *width, const TColorBox *colour, const QComboBox *style)
{
    if (what == Size && width->value() > 5) {
        // The box's valueChanged signal comes back through the editor connection as a second Size
        // edit. Typing 8 sets the box to 5, the nested call draws the pen with 5, and this outer
        // call must then stop.
        width->setValue(5);
        return;
    }
    if (what == Size || what == Colour || what == LineStyle)
        setPen(s, width->value(), colour->colour(), style->currentIndex() == 0);
}

// A text's font, size or colour from its editors; false for any other edit.
bool editTextLook(QLabel *l, int what, const QFontComboBox *font, const QSpinBox *size, const TColorBox *colour)
{
    switch (what) {
    case Font:
        // The size in the box is applied along with the new face, because setLabelFont builds a
        // fresh font each time.
        setLabelFont(l, codec::toCp949(font->currentFont().family()), size->value());
        return true;
    case Size:
        // The face comes from the element and not from the font box, so changing only the size
        // keeps a stored face that this machine lacks.
        setLabelFont(l, l->property("fontName").toByteArray(), size->value());
        return true;
    case Colour:
        setTextColour(l, colour->colour());
        return true;
    default:
        return false;
    }
}

// The box lists the faces of this machine; a stored face it lacks (굴림체,
// drawn by its substitute) is still shown by its own name, and stays the
// element's face until another is picked from the list.
void showStoredFace(QFontComboBox *box, const QLabel *l)
{
    // The order matters: setCurrentFont writes the family it settles on into the edit field, so
    // the stored name has to be put in afterwards. It can also signal a font change, so callers
    // clear their editors-ready flag first.
    box->setCurrentFont(l->font());
    box->setEditText(codec::fromCp949(l->property("fontName").toByteArray()));
}

// Deletes the selected element of one area and empties its text editor.
void deleteSelection(QWidget *&selected, QLineEdit *editor)
{
    if (!selected)
        return;
    // Deleting the widget also takes it out of its panel's children, so elements() or
    // headElements() stops listing it. The pointer is passed by reference and is nulled here, so
    // later edits find no selection.
    delete selected;
    selected = nullptr;
    editor->clear();
}

} // namespace

// ---- Making elements ----------------------------------------------------------

void Tfmmkprt::adopt(QWidget *w)
{
    // Without tracking, move events arrive only while a button is held, and elementMouse could not
    // change the cursor as the pointer hovers near an edge.
    w->setMouseTracking(true);
    w->installEventFilter(this);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    w->show();
}

// The last argument is CP949 text: the field's name when field is true, otherwise the caption. The
// font, colour and alignment set here are starting values, which makeElement replaces with the
// stored ones.
TStrlabel *Tfmmkprt::newLabel(QWidget *area, bool field, const QByteArray &captionOrName)
{
    auto *l = new TStrlabel(area);
    // Tag 1 is a field and 2 a free text. The tag decides the colours, whether the mouse can size
    // the label, whether its text can be edited and how it is saved.
    l->Tag = field ? 1 : 2;
    if (field) {
        l->setProperty("fieldName", captionOrName);
        QString caption = QString::fromLatin1(kNoField);
        for (const cardfile::TextField &f : m_session.textFields())
            if (f.name == captionOrName) {
                caption = codec::fromCp949(f.label);
                break;
            }
        l->setText(caption);
        // Wrapping lets a field keep a fixed width and makes heightForWidth give the height its
        // lines need, which editLabelProperty relies on.
        l->setWordWrap(true);
    } else {
        l->setText(codec::fromCp949(captionOrName));
    }
    setLabelFont(l, codec::toCp949(QStringLiteral("굴림체")), 10);
    setTextColour(l, 0);
    setAlign(l, layout::Align::Left);
    l->adjustSize();
    adopt(l);
    return l;
}

// The line gets no length or position here; the caller sets both, from the stored element or from
// the defaults for a new line.
ThShape *Tfmmkprt::newLine(QWidget *area, bool vertical)
{
    auto *s = new ThShape(area);
    s->Tag = vertical ? 6 : 5;
    s->setBrush(kYellow);
    setPen(s, 1, 0, true);
    lineLook(s, false);
    adopt(s);
    return s;
}

Thimage *Tfmmkprt::newPicture(const QString &file)
{
    auto *p = new Thimage(ui->Panel1);
    p->Tag = 1;
    // The path is kept even when the file cannot be found. The element then has no image, but
    // elementOf still has a path to save.
    p->PicturePath = file;
    if (!file.isEmpty() && QFileInfo(file).isFile())
        p->setPicture(QPixmap(file));
    adopt(p);
    return p;
}

QLabel *Tfmmkprt::newHeadText(const QString &caption)
{
    // Strip texts are plain QLabels while record-area labels are TStrlabels. Casts elsewhere use
    // this to tell them apart, so the two classes must not be mixed between the panels.
    auto *l = new QLabel(caption, ui->Panel5);
    setLabelFont(l, codec::toCp949(QStringLiteral("굴림체")), 10);
    setTextColour(l, 0);
    setAlign(l, layout::Align::Left);
    l->adjustSize();
    adopt(l);
    return l;
}

// Builds the widget for one stored element; elementOf is the way back. Each case creates the
// widget with defaults, then applies the stored look, and sets the geometry last so that the
// automatic sizing does not override it.
QWidget *Tfmmkprt::makeElement(const Element &e)
{
    QWidget *w = nullptr;
    switch (e.kind) {
    case Element::Kind::Text:
    case Element::Kind::Field: {
        TStrlabel *l = newLabel(ui->Panel1, e.kind == Element::Kind::Field, e.text);
        setLabelFont(l, e.fontName, e.fontSize);
        setTextColour(l, e.fontColour);
        setAlign(l, e.align);
        l->Sometext = e.hasTransparency && e.transparent ? kTransparent : QString();
        l->adjustSize();
        // The stored height is used only if it is present and positive. Otherwise the label takes
        // the height adjustSize has just given it, which is why the font has to be set before this
        // point.
        const int h = e.hasHeight && e.height > 0 ? e.height : l->height();
        l->setGeometry(e.left, e.top, e.width, h);
        w = l;
        break;
    }
    case Element::Kind::HeadText: {
        QLabel *l = newHeadText(codec::fromCp949(e.text));
        setLabelFont(l, e.fontName, e.fontSize);
        setTextColour(l, e.fontColour);
        l->setGeometry(e.left, e.top, e.width, e.height);
        w = l;
        break;
    }
    case Element::Kind::Line:
    case Element::Kind::HeadLine: {
        // A direction other than horizontal gives a vertical line, matching the two tags newLine
        // knows.
        ThShape *s = newLine(e.kind == Element::Kind::Line ? ui->Panel1 : ui->Panel5,
                             e.direction != Element::Direction::Horizontal);
        setPen(s, e.penWidth, e.penColour, e.solid);
        s->setGeometry(e.left, e.top, e.width, e.height);
        w = s;
        break;
    }
    case Element::Kind::Picture: {
        Thimage *p = newPicture(layout::resolvePicturePath(e.path, paths::programDir()));
        p->setStretch(e.stretch);
        p->setGeometry(e.left, e.top, e.width, e.height);
        w = p;
        break;
    }
    }
    // This comes after the switch because the background depends on the Sometext set there;
    // newLabel alone cannot know that a label is transparent.
    if (w)
        showUnselected(w);
    return w;
}

// Reads an element back from its widget: position and size straight from the geometry, kind from
// the widget's class, tag and parent panel. Values that Qt might alter, such as the face name and
// colours, come from the properties stored beside them.
Element Tfmmkprt::elementOf(QWidget *w) const
{
    Element e;
    e.top = w->y();
    e.left = w->x();
    e.width = w->width();
    e.height = w->height();
    const bool head = w->parentWidget() == ui->Panel5;
    if (auto *s = qobject_cast<ThShape *>(w)) {
        e.kind = head ? Element::Kind::HeadLine : Element::Kind::Line;
        e.solid = s->Pen().style() == Qt::SolidLine;
        e.direction = s->Tag == 5 ? Element::Direction::Horizontal : Element::Direction::Vertical;
        e.penWidth = s->Pen().width();
        e.penColour = penColour(s);
    } else if (auto *p = qobject_cast<Thimage *>(w)) {
        e.kind = Element::Kind::Picture;
        e.stretch = p->Stretch();
        e.path = layout::storePicturePath(p->PicturePath, paths::programDir());
    } else if (auto *l = qobject_cast<QLabel *>(w)) {
        auto *sl = qobject_cast<TStrlabel *>(w);
        // The head test must come first: a strip text is no TStrlabel, so sl is null for it and
        // must not be dereferenced.
        e.kind = head ? Element::Kind::HeadText : sl->Tag == 1 ? Element::Kind::Field : Element::Kind::Text;
        // A field is saved by its name, not by the caption on screen, which is only the session's
        // label for it or the placeholder.
        e.text = e.kind == Element::Kind::Field ? l->property("fieldName").toByteArray() : codec::toCp949(l->text());
        e.fontName = l->property("fontName").toByteArray();
        e.fontSize = l->font().pointSize();
        e.fontColour = layout::ColorValue(l->property("fontColour").toInt());
        e.align = alignOf(l);
        e.transparent = sl && sl->Sometext == kTransparent;
    }
    return e;
}

QList<QWidget *> Tfmmkprt::elements() const
{
    // The order of the children is the stacking order, back to front, since raise() and lower()
    // move a widget within its parent's list. Only direct children count, so parts inside an
    // element are not taken for elements.
    return ui->Panel1->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
}

QList<QWidget *> Tfmmkprt::headElements() const
{
    return ui->Panel5->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
}

// ---- Adding ---------------------------------------------------------------

void Tfmmkprt::addField()
{
    // The row is used directly as an index into the session's text fields, so the list box has to
    // hold them in the same order. With nothing chosen the row is -1 and nothing is added.
    const int row = ui->ListBox1->currentRow();
    if (row < 0 || row >= m_session.textFields().size())
        return;
    TStrlabel *l = newLabel(ui->Panel1, true, m_session.textFields()[row].name);
    l->move(newElementPlace(designer::NewKind::Label, ui->ScrollBox1, ui->Panel1));
    // Selecting comes after the move, because the top and left boxes are filled from the widget's
    // position at that moment.
    select(l);
}

void Tfmmkprt::addText()
{
    QListWidgetItem *item = ui->ListBox1->currentItem();
    if (!item)
        return;
    TStrlabel *l = newLabel(ui->Panel1, false, codec::toCp949(item->text()));
    l->move(newElementPlace(designer::NewKind::Label, ui->ScrollBox1, ui->Panel1));
    select(l);
}

void Tfmmkprt::addLine(bool vertical)
{
    ThShape *s = newLine(ui->Panel1, vertical);
    // The 5 pixels across leave room for the widest pen editLinePen allows and give the mouse
    // something to catch, even though the pen starts at width 1.
    s->resize(vertical ? 5 : 65, vertical ? 65 : 5);
    s->move(newElementPlace(vertical ? designer::NewKind::VLine : designer::NewKind::HLine, ui->ScrollBox1, ui->Panel1));
    select(s);
}

bool Tfmmkprt::addPicture(const QString &file)
{
    // The layout keeps the path as text: one that would not read back as
    // this file would leave the print and the reopened designer without the
    // picture, so it is refused here, where the user can still choose.
    const QString problem = layout::picturePathProblem(file, paths::programDir());
    // The check runs before a widget is made, so a refusal leaves the panel and the selection as
    // they were.
    if (!problem.isEmpty()) {
        ui::warning(this, problem);
        return false;
    }
    Thimage *p = newPicture(file);
    p->setStretch(true);
    p->resize(65, 65);
    p->move(newElementPlace(designer::NewKind::Picture, ui->ScrollBox1, ui->Panel1));
    select(p);
    return true;
}

void Tfmmkprt::addHeadText()
{
    if (!ui->ListBox1->currentItem())
        return;
    QLabel *l = newHeadText(QStringLiteral("입력하세요"));
    l->move(ui->ScrollBox2->horizontalScrollBar()->value() + 4, designer::newHeadTop(designer::NewKind::Label, ui->Panel5->height()));
    selectHead(l);
}

void Tfmmkprt::addHeadLine(bool vertical)
{
    ThShape *s = newLine(ui->Panel5, vertical);
    s->resize(vertical ? 5 : 65, vertical ? 29 : 5);
    s->move(ui->ScrollBox2->horizontalScrollBar()->value() + 4,
            designer::newHeadTop(vertical ? designer::NewKind::VLine : designer::NewKind::HLine, ui->Panel5->height()));
    selectHead(s);
}

// ---- Selection ------------------------------------------------------------

void Tfmmkprt::select(QWidget *element)
{
    // Passing null is allowed: the highlights are cleared and the property boxes keep their last
    // values, which edits then ignore because nothing is selected.
    m_sel = element;
    ShowSelection();
}

void Tfmmkprt::selectHead(QWidget *element)
{
    m_headSel = element;
    ShowHeadSelection();
}

void Tfmmkprt::showUnselected(QWidget *w)
{
    // TStrlabel is tested before QLabel because it is also a QLabel; the other way round,
    // record-area labels would be painted in the strip's colour.
    if (auto *l = qobject_cast<TStrlabel *>(w)) {
        setBackground(l, l->Tag == 1 ? kYellow : Qt::white, l->Sometext != kTransparent);
    } else if (auto *s = qobject_cast<ThShape *>(w)) {
        lineLook(s, false);
    } else if (auto *p = qobject_cast<Thimage *>(w)) {
        p->setOutline(false);
    } else if (auto *h = qobject_cast<QLabel *>(w)) {
        setBackground(h, layout::toQColor(m_stripColour), true);
    }
}

void Tfmmkprt::ShowSelection()
{
    for (QWidget *w : elements())
        showUnselected(w);
    if (!m_sel)
        return;
    // Filling the boxes emits the same signals as a user's edit. With the flag down
    // editLabelProperty ignores them; otherwise a position rounded to the box's decimals could be
    // converted back and shift the element.
    EditorsReady = false;
    const double k = 1 / layout::kPixelsPerMm;
    ui->rxtop->setValue(m_sel->y() * k);
    ui->Rxleft->setValue(m_sel->x() * k);
    if (auto *l = qobject_cast<TStrlabel *>(m_sel)) {
        ui->labelOrPicture->setCurrentIndex(0);
        // The highlight is painted opaque even on a transparent label, so the selection can be
        // seen. Sometext is untouched, and showUnselected restores the real look later.
        setBackground(l, l->Tag == 1 ? kMagenta : kSilver, true);
        ui->fontOrLine->setCurrentIndex(0);
        showStoredFace(ui->FontComboBox1, l);
        ui->rxfontsize->setValue(l->font().pointSize());
        ui->rxfontcolor->setColour(layout::ColorValue(l->property("fontColour").toInt()));
        const layout::Align a = alignOf(l);
        (a == layout::Align::Right ? ui->bright : a == layout::Align::Center ? ui->bcenter : ui->bleft)->setChecked(true);
        ui->CBtoo->setChecked(l->Sometext == kTransparent);
        if (l->Tag == 2) {
            ui->Edit2->setEnabled(true);
            ui->Edit2->setText(l->text());
            // Focus moves only when the editor is on screen, so selecting an element while it is
            // hidden does not pull the keyboard away.
            if (ui->Edit2->isVisible())
                ui->Edit2->setFocus();
        } else {
            ui->Edit2->setEnabled(false);
            ui->Edit2->setText(QStringLiteral("[자료 항목]"));
        }
    } else if (auto *s = qobject_cast<ThShape *>(m_sel)) {
        lineLook(s, true);
        ui->labelOrPicture->setCurrentIndex(0);
        ui->fontOrLine->setCurrentIndex(1);
        ui->rxfontsize->setValue(s->Pen().width());
        ui->rxfontcolor->setColour(penColour(s));
        ui->bleft->setChecked(true);
        // Index 0 is solid and 1 is dotted; editLinePen reads the box by the same rule.
        ui->lineComboBox->setCurrentIndex(s->Pen().style() == Qt::SolidLine ? 0 : 1);
        ui->Edit2->setEnabled(false);
        ui->Edit2->setText(QStringLiteral("[줄]"));
        ui->CBtoo->setChecked(false);
    } else if (auto *p = qobject_cast<Thimage *>(m_sel)) {
        ui->labelOrPicture->setCurrentIndex(1);
        p->setOutline(true);
        (p->Stretch() ? ui->stretchOn : ui->stretchOff)->setChecked(true);
        ui->CBtoo->setChecked(false);
    }
    EditorsReady = true;
}

void Tfmmkprt::ShowHeadSelection()
{
    // On an empty strip there is nothing to reset or show, so the boxes and the ready flag stay as
    // they are.
    const QList<QWidget *> all = headElements();
    if (all.isEmpty())
        return;
    for (QWidget *w : all)
        showUnselected(w);
    if (!m_headSel)
        return;
    // Plays the part of EditorsReady for the strip's boxes. The flags are separate so that filling
    // one set does not silence edits in the other.
    HeadEditorsReady = false;
    const double k = 1 / layout::kPixelsPerMm;
    ui->rxtop2->setValue(m_headSel->y() * k);
    ui->rxleft2->setValue(m_headSel->x() * k);
    if (auto *s = qobject_cast<ThShape *>(m_headSel)) {
        lineLook(s, true);
        ui->fontOrLine2->setCurrentIndex(1);
        ui->rxfontsize2->setValue(s->Pen().width());
        ui->rxfontcolor2->setColour(penColour(s));
        ui->lineComboBox2->setCurrentIndex(s->Pen().style() == Qt::SolidLine ? 0 : 1);
        ui->Edit1->setEnabled(false);
        ui->Edit1->setText(QStringLiteral("[줄]"));
    } else if (auto *l = qobject_cast<QLabel *>(m_headSel)) {
        setBackground(l, kSilver, true);
        ui->fontOrLine2->setCurrentIndex(0);
        showStoredFace(ui->FontComboBox2, l);
        ui->rxfontsize2->setValue(l->font().pointSize());
        ui->rxfontcolor2->setColour(layout::ColorValue(l->property("fontColour").toInt()));
        ui->Edit1->setEnabled(true);
        ui->Edit1->setText(l->text());
        if (ui->Edit1->isVisible())
            ui->Edit1->setFocus();
    }
    HeadEditorsReady = true;
}

// ---- Mouse ------------------------------------------------------------------

bool Tfmmkprt::eventFilter(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    // The parent panel decides whether an event belongs to an element and to which area. Other
    // widgets and other event types go on to the dialog's own handling.
    if (w && (w->parentWidget() == ui->Panel1 || w->parentWidget() == ui->Panel5)) {
        const QEvent::Type t = event->type();
        if (t == QEvent::MouseButtonPress || t == QEvent::MouseMove || t == QEvent::MouseButtonRelease)
            return elementMouse(w, event, w->parentWidget() == ui->Panel5);
    }
    return QDialog::eventFilter(watched, event);
}

// One routine serves both panels, each with its own drag state. Hovering sets the cursor, a press
// reads the cursor to decide between moving and sizing, moves change the geometry, and the release
// refreshes the property boxes.
bool Tfmmkprt::elementMouse(QWidget *w, QEvent *event, bool head)
{
    auto *me = static_cast<QMouseEvent *>(event);
    const QPoint pos = me->position().toPoint();
    Drag &d = head ? m_headDrag : m_drag;
    QWidget *area = head ? ui->Panel5 : ui->Panel1;
    auto *shape = qobject_cast<ThShape *>(w);
    const int tag = shape ? shape->Tag
                    : qobject_cast<Thimage *>(w) ? 1
                    : qobject_cast<TStrlabel *>(w) ? qobject_cast<TStrlabel *>(w)->Tag
                                                   : 0;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // Only lines are reset at the press, so a previously selected one loses its rectangle at
        // once. The remaining highlights change at the release, when the selection is shown again.
        for (QWidget *o : head ? headElements() : elements())
            if (auto *s = qobject_cast<ThShape *>(o))
                lineLook(s, false);
        if (head)
            m_headSel = w;
        else
            m_sel = w;
        // The cursor set while hovering is the only record of which edge was caught, so it has to
        // be read before something changes it.
        d.sizingWidth = w->cursor().shape() == Qt::SizeHorCursor;
        d.sizingHeight = w->cursor().shape() == Qt::SizeVerCursor;
        d.on = true;
        d.startX = pos.x();
        d.startY = pos.y();
        // Distance from the pointer to the far edge, kept so the edge does not jump to the
        // pointer. In a 65-pixel-wide element pressed at x = 62 it is 3, and dragging to x = 82
        // gives a width of 85.
        d.widthOffset = w->width() - pos.x();
        d.heightOffset = w->height() - pos.y();
        return true;
    case QEvent::MouseMove:
        if (d.on) {
            if (d.sizingWidth) {
                // The width is held to at least 7 pixels, so the element can still be caught, and
                // then limited so that it does not pass the area's right edge.
                w->resize(std::min(std::max(7, pos.x() + d.widthOffset), area->width() - w->x()), w->height());
            } else if (d.sizingHeight) {
                w->resize(w->width(), std::min(std::max(7, pos.y() + d.heightOffset), area->height() - w->y()));
            } else {
                // Mouse positions are relative to the element, which moves along, so the start
                // point stays valid for the whole drag. An element at x = 20 pressed at 10 with
                // the pointer now at 15 goes to 20 + 15 - 10 = 25.
                w->move(clampInto(w->x() + pos.x() - d.startX, w->width(), area->width()),
                        clampInto(w->y() + pos.y() - d.startY, w->height(), area->height()));
            }
        } else {
            // The sizing zone is the last five pixels: in an element 65 wide, x from 60 to 64. In
            // the corner the width wins if the element can be sized that way.
            const bool right = pos.x() > w->width() - 6, bottom = pos.y() > w->height() - 6;
            // Field labels and pictures size both ways, lines along their
            // length; texts follow their caption and are only moved.
            const bool sizesWidth = (!head && tag == 1) || tag == 5;
            const bool sizesHeight = (!head && tag == 1) || tag == 6;
            Qt::CursorShape c = Qt::PointingHandCursor;
            if (right && sizesWidth)
                c = Qt::SizeHorCursor;
            else if (bottom && sizesHeight)
                c = Qt::SizeVerCursor;
            w->setCursor(c);
        }
        return true;
    case QEvent::MouseButtonRelease:
        d.on = false;
        w->unsetCursor();
        // The millimetre boxes are filled once, at the end of the drag, from the final pixel
        // position.
        if (head)
            ShowHeadSelection();
        else
            ShowSelection();
        return true;
    default:
        return false;
    }
}

// ---- Property boxes ---------------------------------------------------------

void Tfmmkprt::connectEditors()
{
    // textEdited fires only for typing, so the setText and clear calls made while selecting or
    // deleting never write into an element. Most of the other signals also fire when code sets a
    // value, and the ready flags hold those back.
    connect(ui->Edit2, &QLineEdit::textEdited, this, [this] { editLabelProperty(Text); });
    connect(ui->FontComboBox1, &QFontComboBox::currentFontChanged, this, [this] { editLabelProperty(Font); });
    connect(ui->rxfontsize, &QSpinBox::valueChanged, this, [this] { editLabelProperty(Size); });
    connect(ui->rxfontcolor, &TColorBox::colourChanged, this, [this] { editLabelProperty(Colour); });
    for (QPushButton *b : {ui->bleft, ui->bcenter, ui->bright})
        connect(b, &QPushButton::clicked, this, [this] { editLabelProperty(Align); });
    connect(ui->CBtoo, &QCheckBox::toggled, this, [this] { editLabelProperty(Transparent); });
    connect(ui->rxtop, &QDoubleSpinBox::valueChanged, this, [this] { editLabelProperty(Top); });
    connect(ui->Rxleft, &QDoubleSpinBox::valueChanged, this, [this] { editLabelProperty(Left); });
    connect(ui->stretchOn, &QRadioButton::toggled, this, [this] { editLabelProperty(Stretch); });
    connect(ui->lineComboBox, &QComboBox::currentIndexChanged, this, [this] { editLabelProperty(LineStyle); });

    connect(ui->Edit1, &QLineEdit::textEdited, this, [this] { editHeadProperty(Text); });
    connect(ui->FontComboBox2, &QFontComboBox::currentFontChanged, this, [this] { editHeadProperty(Font); });
    connect(ui->rxfontsize2, &QSpinBox::valueChanged, this, [this] { editHeadProperty(Size); });
    connect(ui->rxfontcolor2, &TColorBox::colourChanged, this, [this] { editHeadProperty(Colour); });
    connect(ui->rxtop2, &QDoubleSpinBox::valueChanged, this, [this] { editHeadProperty(Top); });
    connect(ui->rxleft2, &QDoubleSpinBox::valueChanged, this, [this] { editHeadProperty(Left); });
    connect(ui->lineComboBox2, &QComboBox::currentIndexChanged, this, [this] { editHeadProperty(LineStyle); });
}

// Only the axis that was edited is converted; the other keeps its exact pixels. The result is
// clamped, so a value beyond the area puts the element flush with the far edge while the box still
// shows what was typed.
void Tfmmkprt::placeFromMm(QWidget *w, QWidget *area, double topMm, double leftMm, bool top)
{
    if (top)
        w->move(w->x(), clampInto(layout::mmToPixels(topMm), w->height(), area->height()));
    else
        w->move(clampInto(layout::mmToPixels(leftMm), w->width(), area->width()), w->y());
}

void Tfmmkprt::editLabelProperty(int what)
{
    // Also drops the signals caused by ShowSelection filling the boxes, not only edits made with
    // nothing selected.
    if (!m_sel || !EditorsReady)
        return;
    if (what == Top || what == Left) {
        placeFromMm(m_sel, ui->Panel1, ui->rxtop->value(), ui->Rxleft->value(), what == Top);
        return;
    }
    if (auto *l = qobject_cast<TStrlabel *>(m_sel)) {
        // The size before the edit is the base for a field's resize below. A field 100 by 20 whose
        // text now needs 26 becomes 100 by 26; if it needs only 14 it stays at 20.
        const int W = l->width(), H = l->height();
        switch (what) {
        case Text:
            if (l->Tag == 2)
                l->setText(ui->Edit2->text());
            break;
        case Font:
        case Size:
        case Colour:
            editTextLook(l, what, ui->FontComboBox1, ui->rxfontsize, ui->rxfontcolor);
            break;
        case Align:
            setAlign(l, ui->bright->isChecked()    ? layout::Align::Right
                        : ui->bcenter->isChecked() ? layout::Align::Center
                                               : layout::Align::Left);
            break;
        case Transparent:
            l->Sometext = ui->CBtoo->isChecked() ? kTransparent : QString();
            break;
        default:
            // An edit that does not concern labels, such as the line style, leaves here so that
            // the label is not resized for nothing.
            return;
        }
        // A text's size follows its caption and font; a field keeps its
        // width and only grows in height to hold a larger font.
        if (l->Tag == 2)
            fitCaption(l);
        else
            l->resize(W, std::max(H, l->heightForWidth(W)));
    } else if (auto *s = qobject_cast<ThShape *>(m_sel)) {
        editLinePen(s, what, ui->rxfontsize, ui->rxfontcolor, ui->lineComboBox);
    } else if (auto *p = qobject_cast<Thimage *>(m_sel)) {
        if (what == Stretch)
            p->setStretch(ui->stretchOn->isChecked());
    }
}

void Tfmmkprt::editHeadProperty(int what)
{
    if (!m_headSel || !HeadEditorsReady)
        return;
    if (what == Top || what == Left) {
        placeFromMm(m_headSel, ui->Panel5, ui->rxtop2->value(), ui->rxleft2->value(), what == Top);
        return;
    }
    if (auto *s = qobject_cast<ThShape *>(m_headSel)) {
        editLinePen(s, what, ui->rxfontsize2, ui->rxfontcolor2, ui->lineComboBox2);
    } else if (auto *l = qobject_cast<QLabel *>(m_headSel)) {
        // A strip text has no tag and its caption can be edited. Edits other than caption, font,
        // size and colour return before the size is fitted again.
        if (what == Text)
            l->setText(ui->Edit1->text());
        else if (!editTextLook(l, what, ui->FontComboBox2, ui->rxfontsize2, ui->rxfontcolor2))
            return;
        fitCaption(l);
    }
}

// ---- Deleting and stacking ------------------------------------------------

void Tfmmkprt::deleteSelected()
{
    deleteSelection(m_sel, ui->Edit2);
}

void Tfmmkprt::deleteAll()
{
    // elements() returns its own list, so deleting the widgets does not disturb the walk. The
    // selection must be nulled afterwards, since it may have pointed at one of them.
    qDeleteAll(elements());
    // The copies under the strip go too, as they would otherwise still show elements that are
    // gone.
    qDeleteAll(ui->Panel6->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    m_sel = nullptr;
    ui->Edit2->clear();
}

void Tfmmkprt::deleteHeadSelected()
{
    deleteSelection(m_headSel, ui->Edit1);
}

void Tfmmkprt::deleteHeadAll()
{
    qDeleteAll(headElements());
    m_headSel = nullptr;
    ui->Edit1->clear();
}

void Tfmmkprt::bringToFront()
{
    // Raising also moves the element to the end of elements(), so the new stacking is carried over
    // when rebuildCopy next walks that list.
    if (m_sel)
        m_sel->raise();
}

void Tfmmkprt::sendToBack()
{
    if (m_sel)
        m_sel->lower();
}

// ---- The copy of the record area under the strip ---------------------------

void Tfmmkprt::rebuildCopy()
{
    // The old copies are removed first, so calling this repeatedly does not pile them up. The
    // copies are independent widgets and do not follow later changes until the next rebuild.
    qDeleteAll(ui->Panel6->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    // The walk runs from back to front and each new child is placed above the earlier ones, so the
    // copies overlap just as the originals do.
    for (QWidget *w : elements()) {
        QWidget *copy = nullptr;
        if (auto *l = qobject_cast<TStrlabel *>(w)) {
            auto *c = new QLabel(l->text(), ui->Panel6);
            c->setFont(l->font());
            c->setPalette(l->palette());
            c->setAlignment(l->alignment());
            c->setWordWrap(l->wordWrap());
            // Overrides the background that came with the copied palette, because a selected
            // label's palette holds its magenta or silver highlight.
            setBackground(c, l->Tag == 1 ? kYellow : Qt::white, true);
            copy = c;
        } else if (auto *s = qobject_cast<ThShape *>(w)) {
            auto *c = new ThShape(ui->Panel6);
            c->setPen(s->Pen());
            c->setBrush(s->Brush());
            // The shape is chosen from the tag and not copied, since a selected line currently has
            // the rectangle look.
            c->setShape(s->Tag == 5 ? ThShapeType::stHLine : ThShapeType::stVLine);
            copy = c;
        } else if (auto *p = qobject_cast<Thimage *>(w)) {
            auto *c = new Thimage(ui->Panel6);
            c->setPicture(p->Picture());
            c->setStretch(p->Stretch());
            copy = c;
        }
        if (copy) {
            copy->setGeometry(w->geometry());
            // The copies are for viewing only: mouse events pass through to what lies beneath, and
            // no event filter is installed on them.
            copy->setAttribute(Qt::WA_TransparentForMouseEvents);
            copy->show();
        }
    }
}
