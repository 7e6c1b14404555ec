#pragma once
// TPreviewForm: the preview window ("미리보기") of a TPreviewPrinter's pages:
// one page or two side by side, fit to the page, fit to the width, 100 % or
// zoomed in steps of 1.2; page navigation and a page spin box; the margin
// lines; dragging the page with the mouse; printing through the print
// dialog. It draws the printer's pages and owns none of them. While the
// printer is still laying pages out it shows those made so far and follows
// the rest. Painting draws only the exposed part of a page.
//
// Preview(printer, parent) is what a command calls: it makes the window,
// shows it modally and frees it.

#include "printing/text/prevprinter.h"

#include <QDialog>
#include <QPoint>
#include <QWidget>

class QFrame;
class TPreviewForm;
namespace Ui { class TPreviewForm; }

// A paint box of the page area: shows one page of the window's printer.
class TPaintBox : public QWidget
{
public:
    TPaintBox(TPreviewForm *form, int which, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    TPreviewForm *m_form;
    int m_which; // 0 the left page, 1 the right one
};

class TPreviewForm : public QDialog
{
    Q_OBJECT
public:
    // Zoom modes (the entries of the zoom list).
    enum ZoomMode { zmWholePage = 0, zmPageWidth = 1, zmCustom = 2, zm25, zm50, zm75, zm100, zm125, zm150, zm200, zm300, zm400 };

    TPreviewForm(TPreviewPrinter &printer, QWidget *parent = nullptr);
    ~TPreviewForm() override;

    TPreviewPrinter *OwnerPrinter;
    int PageIndex = 0;
    double ZoomFactor = 1.0;
    int ZoomMode = zmWholePage;
    bool Dragging = false;
    QPoint DragStart;

    // The tool bar, the page area and the status line.
    Ui::TPreviewForm *ui;
    // The page frames and their paint boxes inside the page area.
    QFrame *PagePanel, *PagePanel2;
    TPaintBox *PB1, *PB2;

    // Sets the window up from the printer's ShowGrid and ZoomOption.
    void setupFromPrinter();
    // The layout of the page area for the zoom mode and the window size.
    void ScrollBox1Resize();
    void SetPage(int index);
    void UpdatePageButtons();
    void setZoomMode(int mode); // a mode button: mode, then the layout twice
    void ZoomCursorButClick(int tag); // 1 zoom in, 2 zoom out
    void FirstPageSpeedClick();
    void PrevPageButClick();
    void NextPageButClick();
    void LastPageSpeedClick();
    void pgnumberChange(int value);
    void TwoPageButClick();
    void OnePageButClick();
    void GridButClick();
    void PrintButClick(); // 프린터로 인쇄: the print dialog and printing
    // The page a paint box shows, or null.
    const TPrintPage *pageOf(int which) const;
    // The window's pixels per inch.
    double screenDpi() const;

    void PB1MouseDown(const QPoint &p);
    void PB1MouseMove(const QPoint &p);
    void PB1MouseUp();

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void pagesChanged();
    bool m_shown = false;
};

// Makes the preview window of printer, set up from its options.
TPreviewForm *CreatePreviewForm(TPreviewPrinter &printer, QWidget *parent = nullptr);
// Shows the preview window modally and frees it. Refused (false) while the
// printer's document is open.
bool Preview(TPreviewPrinter &printer, QWidget *parent = nullptr);
