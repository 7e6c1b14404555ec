/*
 * Shows a printer's laid out pages on one or two sheets inside a scroll area. ScrollBox1Resize is
 * the centre of it: from ZoomMode, the viewport size and the paper it works out the zoom, sizes
 * and places the sheets and records the zoom in ZoomFactor. The sheets then scale their page to
 * whatever size they were given and read the page, the grid button and the margins anew at each
 * paint. Navigation goes through SetPage, followed by UpdatePageButtons, with PageIndex as the
 * shared position. While layout is still running, the printer's signals lead to pagesChanged,
 * which extends the range and redraws only when needed.
 */
#include "printing/preview/prevform.h"

#include "ui_TPreviewForm.h"

#include "platform/help.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Zoom 1.0 is 100 %, so the limits are 10 % and 2000 %. Zooming out divides by the same step, so
// one step in and one out return to the start unless a limit was met.
constexpr double ZoomStep = 1.2;
constexpr double MinZoom = 0.1;
constexpr double MaxZoom = 20.0;

} // namespace

TPaintBox::TPaintBox(TPreviewForm *form, int which, QWidget *parent) : QWidget(parent), m_form(form), m_which(which)
{
    setObjectName(which == 0 ? QStringLiteral("PB1") : QStringLiteral("PB2"));
    setCursor(Qt::PointingHandCursor);
    // Qt then does not clear the box before painting, which avoids flicker but obliges paintEvent
    // to cover the whole exposed area itself, as its white fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Without a page the box still shows a white sheet, with the printer's own metrics standing in so
// that the margin lines can be drawn.
void TPaintBox::paintEvent(QPaintEvent *e)
{
    QPainter p(this);
    p.fillRect(e->rect(), Qt::white);
    const TPrintPage *page = m_form->pageOf(m_which);
    const PageMetrics m = page ? page->metrics() : m_form->OwnerPrinter->metrics();
    // Guards the scales below: an empty paper would divide by zero, and a box without size would
    // make the scale 0, by which the exposed area is divided.
    if (m.paper.isEmpty() || width() <= 0 || height() <= 0)
        return;
    // Page pixels fill the box, each direction scaled by itself.
    const double sx = double(width()) / m.paper.width();
    const double sy = double(height()) / m.paper.height();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(sx, sy);
    // The exposed area turned back into page pixels. With a scale of 0.125, a strip 100 wide at x
    // 50 becomes one 800 wide at x 400.
    const QRectF exposed(e->rect().x() / sx, e->rect().y() / sy, e->rect().width() / sx, e->rect().height() / sy);
    if (page)
        page->paint(p, exposed);
    if (m_form->ui->GridBut->isChecked()) {
        // The margin lines, across the whole page.
        const TTextOptions &o = m_form->OwnerPrinter->TextOptions;
        QPen pen(QColor(0xC0, 0xC0, 0xC0));
        // A cosmetic pen stays one screen pixel wide; scaled with the page the line would fade to
        // almost nothing at a small zoom.
        pen.setCosmetic(true);
        p.setPen(pen);
        // Margins are in inches and the painter works in page pixels: 0.5 inch at 600 dpi is 300.
        // The right and bottom lines are measured from the far edge, so on paper 4960 wide the
        // right one falls at 4660.
        const double left = std::lround(o.MarginLeft * m.dpiX);
        const double right = m.paper.width() - std::lround(o.MarginRight * m.dpiX);
        const double top = std::lround(o.MarginTop * m.dpiY);
        const double bottom = m.paper.height() - std::lround(o.MarginBottom * m.dpiY);
        p.drawLine(QPointF(left, 0), QPointF(left, m.paper.height()));
        p.drawLine(QPointF(right, 0), QPointF(right, m.paper.height()));
        p.drawLine(QPointF(0, top), QPointF(m.paper.width(), top));
        p.drawLine(QPointF(0, bottom), QPointF(m.paper.width(), bottom));
    }
}

// Only the left sheet starts a drag; the right one ignores the mouse. The point is in the box's
// own coordinates, which PB1MouseMove depends on.
void TPaintBox::mousePressEvent(QMouseEvent *e)
{
    if (m_which == 0)
        m_form->PB1MouseDown(e->position().toPoint());
}

void TPaintBox::mouseMoveEvent(QMouseEvent *e)
{
    if (m_which == 0)
        m_form->PB1MouseMove(e->position().toPoint());
}

void TPaintBox::mouseReleaseEvent(QMouseEvent *)
{
    if (m_which == 0)
        m_form->PB1MouseUp();
}

TPreviewForm::TPreviewForm(TPreviewPrinter &printer, QWidget *parent)
    : QDialog(parent), OwnerPrinter(&printer), ui(new Ui::TPreviewForm)
{
    ui->setupUi(this);
    setProperty("HelpContext", 6800);
    installHelpKey(this);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    // Arrows only: the page number is not typed.
    ui->pgnumber->findChild<QLineEdit *>()->setReadOnly(true);
    // The status line tells what the control under the mouse does.
    for (QWidget *w : ui->bar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!qobject_cast<QFrame *>(w))
            w->installEventFilter(this);

    ui->ScrollBox1->setBackgroundRole(QPalette::Button);
    ui->ContainPanel->setBackgroundRole(QPalette::Dark);
    // The viewport is watched rather than the window, because its size also changes when a scroll
    // bar appears or goes.
    ui->ScrollBox1->viewport()->installEventFilter(this);
    // box is a reference to the member, so PB1 and PB2 are set here. The frame line and the layout
    // margin make the box slightly smaller than its panel, which is why paintEvent scales to the
    // box and not by ZoomFactor.
    auto makePanel = [this](const char *name, int which, TPaintBox *&box) {
        auto *panel = new QFrame(ui->ContainPanel);
        panel->setObjectName(QLatin1String(name));
        panel->setFrameShape(QFrame::Box);
        panel->setLineWidth(1);
        auto *l = new QVBoxLayout(panel);
        l->setContentsMargins(1, 1, 1, 1);
        box = new TPaintBox(this, which, panel);
        l->addWidget(box);
        return panel;
    };
    PagePanel = makePanel("PagePanel", 0, PB1);
    PagePanel2 = makePanel("PagePanel2", 1, PB2);
    PagePanel2->hide();

    connect(ui->FitPageBut, &QToolButton::clicked, this, [this] { setZoomMode(zmWholePage); });
    connect(ui->FitWidthBut, &QToolButton::clicked, this, [this] { setZoomMode(zmPageWidth); });
    connect(ui->SpeedButton2, &QToolButton::clicked, this, [this] { setZoomMode(zm100); });
    connect(ui->ZoomCursorBut, &QToolButton::clicked, this, [this] { ZoomCursorButClick(1); });
    connect(ui->SpeedButton1, &QToolButton::clicked, this, [this] { ZoomCursorButClick(2); });
    connect(ui->FirstPageSpeed, &QToolButton::clicked, this, &TPreviewForm::FirstPageSpeedClick);
    connect(ui->PrevPageSpeed, &QToolButton::clicked, this, &TPreviewForm::PrevPageButClick);
    connect(ui->NextPageSpeed, &QToolButton::clicked, this, &TPreviewForm::NextPageButClick);
    connect(ui->LastPageSpeed, &QToolButton::clicked, this, &TPreviewForm::LastPageSpeedClick);
    connect(ui->pgnumber, &QSpinBox::valueChanged, this, &TPreviewForm::pgnumberChange);
    connect(ui->OnePageBut, &QToolButton::clicked, this, &TPreviewForm::OnePageButClick);
    connect(ui->TwoPageBut, &QToolButton::clicked, this, &TPreviewForm::TwoPageButClick);
    connect(ui->GridBut, &QToolButton::clicked, this, &TPreviewForm::GridButClick);
    connect(ui->PrintBut, &QToolButton::clicked, this, &TPreviewForm::PrintButClick);
    // Pages that the printer is still laying out join as they come.
    connect(OwnerPrinter, &TPreviewPrinter::pageAdded, this, &TPreviewForm::pagesChanged);
    // The end of layout runs the same update, so the count and the buttons are right even after
    // the last page.
    connect(OwnerPrinter, &TPreviewPrinter::layoutFinished, this, &TPreviewForm::pagesChanged);

    setWindowState(windowState() | Qt::WindowMaximized);
}

TPreviewForm::~TPreviewForm()
{
    // The panels and paint boxes are children of ContainPanel and go with the widget tree.
    delete ui;
}

// Must run before the window is shown, so that the first layout already has the right mode.
// CreatePreviewForm does this.
void TPreviewForm::setupFromPrinter()
{
    ui->GridBut->setChecked(OwnerPrinter->ShowGrid);
    switch (OwnerPrinter->ZoomOption) {
    case zoFitToPage: ZoomMode = zmWholePage; break;
    case zoFitToWidth: ZoomMode = zmPageWidth; break;
    case zoTwoPages:
        // Two pages need the whole page mode; in another mode ScrollBox1Resize would check the one
        // page button again.
        ZoomMode = zmWholePage;
        ui->TwoPageBut->setChecked(true);
        ui->OnePageBut->setChecked(false);
        break;
    case zoCustom:
        ZoomMode = zmCustom;
        // ZoomVal is in per cent: 150 becomes 1.5, while 5 is raised to the lower limit of 0.1.
        ZoomFactor = std::clamp(OwnerPrinter->ZoomVal / 100.0, MinZoom, MaxZoom);
        break;
    }
    ScrollBox1Resize();
}

double TPreviewForm::screenDpi() const
{
    return logicalDpiX();
}

// The right sheet shows the page after PageIndex, and nothing in one page mode. Callers must be
// ready for null, as paintEvent is.
const TPrintPage *TPreviewForm::pageOf(int which) const
{
    if (which == 1 && !ui->TwoPageBut->isChecked())
        return nullptr;
    return OwnerPrinter->GetPage(PageIndex + which);
}

// Can be called at any time and as often as wanted; it derives everything from the present state.
// It runs on viewport resizes, mode changes and new pages.
void TPreviewForm::ScrollBox1Resize()
{
    if (ZoomMode < 0)
        ZoomMode = zmWholePage;
    ui->FitPageBut->setChecked(ZoomMode == zmWholePage);
    ui->FitWidthBut->setChecked(ZoomMode == zmPageWidth);
    // The page in view decides the paper size; the printer's metrics serve only while there is no
    // such page.
    const PageMetrics m = OwnerPrinter->GetPage(PageIndex) ? OwnerPrinter->GetPage(PageIndex)->metrics()
                                                           : OwnerPrinter->metrics();
    const double P = screenDpi();
    const double W = m.paper.width(), H = m.paper.height();
    const QSize client = ui->ScrollBox1->viewport()->size();
    // Indexed by ZoomMode - zm25, so the entries must follow the enum's order from zm25 to zm400:
    // zm100 gives index 3, which is 1.0.
    static const double fixed[] = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};
    double zoom = 1.0;
    // Fitting leaves 10 pixels on either side of the sheet. With a viewport 1000 high, 96 pixels
    // per inch and a page of 7016 pixels at 600 dpi, 980 / 96 is 10.21 inches of room for 11.69
    // inches of paper, so the zoom is about 0.873.
    if (ZoomMode == zmWholePage)
        zoom = (client.height() - 20) / P / (H / m.dpiY);
    else if (ZoomMode == zmPageWidth)
        zoom = (client.width() - 20) / P / (W / m.dpiX);
    else if (ZoomMode == zmCustom)
        zoom = ZoomFactor;
    else if (ZoomMode >= zm25 && ZoomMode <= zm400)
        zoom = fixed[ZoomMode - zm25];
    // Also catches a viewport smaller than 20 pixels, where the fit would come out negative.
    zoom = std::clamp(zoom, MinZoom, MaxZoom);
    // Two pages side by side only when the whole page shows.
    if (ZoomMode != zmWholePage) {
        ui->OnePageBut->setChecked(true);
        ui->TwoPageBut->setChecked(false);
    }
    const int ph = int(P * zoom * H / m.dpiY);
    const int pw = int(P * zoom * W / m.dpiX);
    // Read only now, since the lines above may have switched back to one page.
    const bool two = ui->TwoPageBut->isChecked();
    PagePanel->resize(pw, ph);
    PagePanel2->resize(pw, ph);
    PagePanel2->setVisible(two);
    // Ten pixels outside each edge and 20 between the sheets: 2 * pw + 40 for two pages.
    const int contentW = pw + 20 + (two ? pw + 20 : 0);
    const int contentH = ph + 20;
    // The panel fills the viewport so that the sheets can be centred in it. One pixel less keeps
    // it from calling up a scroll bar when the content fits.
    const int cw = std::max(contentW, client.width() - 1);
    const int ch = std::max(contentH, client.height() - 1);
    ui->ContainPanel->resize(cw, ch);
    const int top = ch > ph + 20 ? ch / 2 - ph / 2 : 10;
    // Centres the sheets with the gap between them. Two sheets of 400 give contentW 840; in a
    // panel 1199 wide the left one goes to 599 - 410 = 189 and the right one to 609. Without spare
    // room they start at 10.
    const int left = contentW < cw ? cw / 2 - (contentW - 20) / 2 : 10;
    PagePanel->move(left, top);
    PagePanel2->move(left + pw + 20, top);
    // Kept for the fitted modes too, so that zooming in steps on from the size on screen: from a
    // fit of 0.873 the next step is about 1.05.
    ZoomFactor = zoom;
    ui->ZoomLabel->setText(QLocale().toString(zoom * 100, 'f', 0) + QLatin1Char('%'));
    PB1->update();
    PB2->update();
}

void TPreviewForm::setZoomMode(int mode)
{
    ZoomMode = mode;
    // Twice: the scroll bars that come or go change the room the first pass saw.
    ScrollBox1Resize();
    ScrollBox1Resize();
}

// Zooms around the middle of the view. The position of that middle is taken as a fraction of the
// sheet before the layout and turned back into a scroll value after it.
void TPreviewForm::ZoomCursorButClick(int tag)
{
    QScrollBar *h = ui->ScrollBox1->horizontalScrollBar();
    QScrollBar *v = ui->ScrollBox1->verticalScrollBar();
    // With a sheet 800 wide, a scroll box of 600 and the bar at 100, the middle is at 400, so x is
    // 0.5. After a step in the sheet is 960 wide and the bar goes to 480 - 300 = 180. The lower
    // bound of 1 avoids dividing by zero.
    const double x = (h->value() + ui->ScrollBox1->width() / 2) / double(std::max(PagePanel->width(), 1));
    const double y = (v->value() + ui->ScrollBox1->height() / 2) / double(std::max(PagePanel->height(), 1));
    ZoomFactor = std::clamp(tag == 1 ? ZoomFactor * ZoomStep : ZoomFactor / ZoomStep, MinZoom, MaxZoom);
    ZoomMode = zmCustom;
    ScrollBox1Resize();
    // Has to follow the layout, because the bars' ranges depend on the new panel size; the bars
    // themselves cut off a value outside the range.
    h->setValue(int(std::lround(PagePanel->width() * x)) - ui->ScrollBox1->width() / 2);
    v->setValue(int(std::lround(PagePanel->height() * y)) - ui->ScrollBox1->height() / 2);
}

// Takes the index as it is, so callers keep it in range. It does not touch the buttons or the spin
// box, which callers update next.
void TPreviewForm::SetPage(int index)
{
    PageIndex = index;
    ui->CurPageLabel->setText(QStringLiteral("%1 / %2").arg(index + 1).arg(OwnerPrinter->PageCount()));
    PB1->update();
    PB2->update();
}

void TPreviewForm::UpdatePageButtons()
{
    const int count = OwnerPrinter->PageCount();
    // Compares with the pages made so far, so these buttons can come on again while layout
    // continues. On page 3 of 3, 2 + 1 < 3 is false and they are off.
    const bool more = PageIndex + 1 < count;
    ui->NextPageSpeed->setEnabled(more);
    ui->LastPageSpeed->setEnabled(more);
    ui->PrevPageSpeed->setEnabled(PageIndex > 0);
    ui->FirstPageSpeed->setEnabled(PageIndex > 0);
    ui->pgnumber->setEnabled(count > 1);
}

void TPreviewForm::FirstPageSpeedClick()
{
    SetPage(0);
    UpdatePageButtons();
    // SetPage has already moved PageIndex, so the valueChanged this causes finds the page
    // unchanged in pgnumberChange and stops there. The other navigation methods rely on the same
    // order.
    ui->pgnumber->setValue(PageIndex + 1);
}

void TPreviewForm::PrevPageButClick()
{
    SetPage(std::max(PageIndex - 1, 0));
    UpdatePageButtons();
    ui->pgnumber->setValue(PageIndex + 1);
}

void TPreviewForm::NextPageButClick()
{
    // The inner bound covers a printer with no pages, where PageCount() - 1 is -1 and the index
    // must stay 0.
    SetPage(std::min(PageIndex + 1, std::max(OwnerPrinter->PageCount() - 1, 0)));
    UpdatePageButtons();
    ui->pgnumber->setValue(PageIndex + 1);
}

void TPreviewForm::LastPageSpeedClick()
{
    // During layout this is the last page made so far, not the last of the document.
    SetPage(std::max(OwnerPrinter->PageCount() - 1, 0));
    UpdatePageButtons();
    ui->pgnumber->setValue(PageIndex + 1);
}

void TPreviewForm::pgnumberChange(int value)
{
    // The spin box counts from 1 and PageIndex from 0. The first test ends the round trip from the
    // navigation buttons; the others keep SetPage within the existing pages.
    if (value - 1 == PageIndex || value < 1 || value > OwnerPrinter->PageCount())
        return;
    SetPage(value - 1);
    UpdatePageButtons();
}

void TPreviewForm::TwoPageButClick()
{
    ui->TwoPageBut->setChecked(true);
    ui->OnePageBut->setChecked(false);
    // Set before the layout, which keeps two pages only in this mode. A zoom chosen earlier is
    // given up.
    ZoomMode = zmWholePage;
    ScrollBox1Resize();
}

void TPreviewForm::OnePageButClick()
{
    ui->OnePageBut->setChecked(true);
    ui->TwoPageBut->setChecked(false);
    ZoomMode = zmWholePage;
    ScrollBox1Resize();
}

void TPreviewForm::GridButClick()
{
    // The button's state is read in paintEvent, so a repaint is enough and the layout stays.
    PB1->update();
    PB2->update();
}

void TPreviewForm::PrintButClick()
{
    OwnerPrinter->PrintWithDialog(this);
}

void TPreviewForm::PB1MouseDown(const QPoint &p)
{
    Dragging = true;
    DragStart = p;
}

// DragStart is not moved along, because scrolling moves the box under the mouse. Pressed at x 200
// and now at 180, the bar goes up by 20, the box shifts 20 to the left and the mouse is at 200 in
// it again.
void TPreviewForm::PB1MouseMove(const QPoint &p)
{
    if (!Dragging)
        return;
    QScrollBar *h = ui->ScrollBox1->horizontalScrollBar();
    QScrollBar *v = ui->ScrollBox1->verticalScrollBar();
    h->setValue(h->value() + DragStart.x() - p.x());
    v->setValue(v->value() + DragStart.y() - p.y());
}

void TPreviewForm::PB1MouseUp()
{
    Dragging = false;
}

// The newest page has index count - 1, so the sheets are laid out again only while that is at most
// the page after the current one. On the first page this happens for counts 1 and 2; from the
// third page on only the range, the label and the buttons change.
void TPreviewForm::pagesChanged()
{
    const int count = OwnerPrinter->PageCount();
    ui->pgnumber->setMaximum(std::max(count, 1));
    ui->CurPageLabel->setText(QStringLiteral("%1 / %2").arg(PageIndex + 1).arg(count));
    UpdatePageButtons();
    // A page that came in view is painted; the others need nothing.
    if (count - 1 <= PageIndex + 1) {
        ScrollBox1Resize();
    }
}

void TPreviewForm::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Later show events, such as after the window was hidden, must not throw the user back to the
    // first page.
    if (m_shown)
        return;
    m_shown = true;
    SetPage(0);
    UpdatePageButtons();
    // The maximum comes before the value, since a spin box cuts a value down to its range.
    ui->pgnumber->setMaximum(std::max(OwnerPrinter->PageCount(), 1));
    ui->pgnumber->setValue(PageIndex + 1);
    // The viewport has its real size only once the window is being shown, so the fit worked out in
    // setupFromPrinter is redone here.
    ScrollBox1Resize();
}

// Only watches: the event goes on to its widget as the base class decides. A hint stays until the
// mouse enters another watched widget; entering the page area puts the viewport's own tool tip
// there.
bool TPreviewForm::eventFilter(QObject *o, QEvent *e)
{
    if (o == ui->ScrollBox1->viewport() && e->type() == QEvent::Resize)
        ScrollBox1Resize();
    else if (e->type() == QEvent::Enter)
        if (auto *w = qobject_cast<QWidget *>(o))
            ui->HintLabel->setText(w->toolTip());
    return QDialog::eventFilter(o, e);
}

// The caller must test for null and owns the form, which the parent, if there is one, would
// otherwise free.
TPreviewForm *CreatePreviewForm(TPreviewPrinter &printer, QWidget *parent)
{
    if (printer.documentOpen())
        return nullptr;
    auto *form = new TPreviewForm(printer, parent);
    form->setupFromPrinter();
    return form;
}

bool Preview(TPreviewPrinter &printer, QWidget *parent)
{
    TPreviewForm *form = CreatePreviewForm(printer, parent);
    if (!form)
        return false;
    form->exec();
    // Freed at once and not left to the parent, so repeated previews do not pile up windows still
    // connected to the printer.
    delete form;
    return true;
}
