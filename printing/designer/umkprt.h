#pragma once
// Tfmmkprt: "인쇄 양식 만들기 / 수정", the print-layout designer. A five-page
// wizard: the layout's name; title and print options; paper, margins and
// records per page; the heading strip printed at the top of each page; the
// record area in which one record's fields, texts, lines and pictures are
// placed with the mouse. It saves the layout text into the layout table and
// previews the layout through the very path that printing takes (the text
// it would save, set up as a band report), so the preview is what prints.
//
// Element geometry is kept in design pixels on the widgets themselves; the
// millimetre boxes only show it, and only a value the user types into them
// is converted back. The layout it changes is the one it was opened on: a
// refused save never writes another record.

#include "printing/layout/layouttext.h"

#include <QDialog>
#include <QFont>
#include <QList>

#include <functional>

class QLabel;
class QWidget;
class ThShape;
class Thimage;
class TStrlabel;

namespace cardfile { class CardFile; }
namespace layout { class LayoutStore; }
namespace report { class BandReport; }
namespace Ui { class Tfmmkprt; }


class Tfmmkprt : public QDialog
{
    Q_OBJECT
public:
    Tfmmkprt(cardfile::CardFile &session, layout::LayoutStore &store, QWidget *parent = nullptr);
    ~Tfmmkprt() override;

    // 1: a new layout; 2: the stored layout recNo. False with *error (Korean)
    // when the stored layout cannot be read: the designer must not be shown.
    bool start(int mode, quint32 recNo, QString *error);
    int LayoutMode = 1;
    quint32 layoutRecNo() const { return m_recNo; }

    // Shows a report: the layout print's preview, set when the designer is
    // attached to it (tests put their own here).
    std::function<void(const report::BandReport &, QWidget *parent)> showReport;

    // The layout as the designer holds it now, and the text it saves.
    layout::Layout currentLayout() const;
    // Sets up the boxes and elements from a layout.
    void loadLayout(const layout::Layout &l);

    // The five pages, their boxes and the two design areas.
    Ui::Tfmmkprt *ui;
    // The miniature's divider lines on the paper page, redrawn at run time.
    QList<ThShape *> dividers;

    // ---- Commands -----------------------------------------------------------
    void addField();          // 항목추가
    void addText();           // 글자추가
    void addLine(bool vertical);                 // ━줄 / ┃줄
    bool addPicture(const QString &file);        // 그림 (the file picked); false when refused
    void deleteSelected();    // 삭제
    void deleteAll();         // 모두삭제
    void bringToFront();      // to the front of the stacking order
    void sendToBack();        // to the back
    void addHeadText();       // 글자추가 on the strip
    void addHeadLine(bool vertical);
    void deleteHeadSelected();
    void deleteHeadAll();
    void setStripColour(const QColor &c);        // 바탕색
    void previewClick();      // 미리보기
    bool saveClick();         // 저장: true when saved (the designer closes)

    // Paper and geometry.
    void choosePaper(int index);
    void applyPageSettings();
    void applyOrientation();
    void drawDividers();
    void setHeadHeightMm(double mm);

    // The record-area elements (back to front) and the strip's.
    QList<QWidget *> elements() const;
    QList<QWidget *> headElements() const;
    QWidget *selected() const { return m_sel; }
    QWidget *headSelected() const { return m_headSel; }
    void select(QWidget *element);
    void selectHead(QWidget *element);
    void ShowSelection();
    void ShowHeadSelection();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void setUpPage1();
    void setUpPage2();
    void setUpPage3();
    void setUpPage4();
    void setUpPage5();
    void connectEditors();
    void pageChanged(int index);
    void rebuildCopy();
    void startNew();
    TStrlabel *newLabel(QWidget *area, bool field, const QByteArray &captionOrName);
    ThShape *newLine(QWidget *area, bool vertical);
    Thimage *newPicture(const QString &file);
    QLabel *newHeadText(const QString &caption);
    void adopt(QWidget *element);
    void showUnselected(QWidget *element);
    void editLabelProperty(int what);
    void editHeadProperty(int what);
    void placeFromMm(QWidget *w, QWidget *area, double topMm, double leftMm, bool top);
    bool elementMouse(QWidget *w, QEvent *event, bool head);
    void limitName();
    layout::Element elementOf(QWidget *w) const;
    QWidget *makeElement(const layout::Element &e);

    cardfile::CardFile &m_session;
    layout::LayoutStore &m_store;
    quint32 m_recNo = 0;
    QFont m_titleFont;
    layout::ColorValue m_stripColour = 0x00FFFFFF;
    QWidget *m_sel = nullptr;
    QWidget *m_headSel = nullptr;
    bool EditorsReady = false, HeadEditorsReady = false;
    // Mouse drag on an element: the area it moves on and how.
    struct Drag {
        bool on = false, sizingWidth = false, sizingHeight = false;
        int startX = 0, startY = 0, widthOffset = 0, heightOffset = 0;
    } m_drag, m_headDrag;
    bool m_applying = false;
};
