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

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class ThShape;
class Thimage;
class TStrlabel;

namespace cardfile { class CardFile; }
namespace layout { class LayoutStore; }
namespace report { class BandReport; }

class TColorBox;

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

    // ---- Pages and their boxes ----------------------------------------------
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr, *TabSheet2 = nullptr, *TabSheet3 = nullptr, *TabSheet4 = nullptr,
            *TabSheet5 = nullptr;
    QLineEdit *epname = nullptr;
    QLineEdit *Etitle = nullptr;
    QPushButton *titleFontButton = nullptr;
    TColorBox *rxtitlecolor = nullptr;
    QCheckBox *cbtitle = nullptr, *CBdate = nullptr, *CBhead = nullptr, *CBLine = nullptr, *cbmuch = nullptr,
              *cbPage = nullptr;
    TColorBox *rxlinecolor = nullptr;
    QPushButton *partButton = nullptr;   // 개별 인쇄모양
    QComboBox *ComboBox1 = nullptr;
    QLabel *garoLabel = nullptr, *seroLabel = nullptr;
    QDoubleSpinBox *rxgaro = nullptr, *Rxsero = nullptr, *RxTM = nullptr, *RxLM = nullptr, *RxRM = nullptr,
                   *RxBM = nullptr, *RxDS = nullptr, *rxLength2 = nullptr;
    QSpinBox *RxDD = nullptr, *RxSD = nullptr, *RxSD2 = nullptr;
    QRadioButton *portrait = nullptr, *landscape = nullptr, *sheets = nullptr, *tractor = nullptr;
    ThShape *Shape1 = nullptr, *Shprt = nullptr;
    QList<ThShape *> dividers;
    QPushButton *HelpButton = nullptr;

    // Heading strip (page 4) and record area (page 5).
    QScrollArea *ScrollBox1 = nullptr;   // record area
    QScrollArea *ScrollBox2 = nullptr;   // heading strip and the copy below it
    QWidget *Panel1 = nullptr;           // record area
    QWidget *Panel5 = nullptr;           // heading strip
    QWidget *Panel6 = nullptr;           // copy of the record area under the strip
    QListWidget *ListBox1 = nullptr;
    // Record-area property boxes.
    QLineEdit *Edit2 = nullptr;
    QStackedWidget *fontOrLine = nullptr;
    QFontComboBox *FontComboBox1 = nullptr;
    QComboBox *lineComboBox = nullptr;
    QSpinBox *rxfontsize = nullptr;
    TColorBox *rxfontcolor = nullptr;
    QPushButton *bleft = nullptr, *bcenter = nullptr, *bright = nullptr;
    QCheckBox *CBtoo = nullptr;
    QDoubleSpinBox *rxtop = nullptr, *Rxleft = nullptr;
    QStackedWidget *labelOrPicture = nullptr;
    QRadioButton *stretchOn = nullptr, *stretchOff = nullptr;   // bmpstretch
    // Heading-strip property boxes.
    QLineEdit *Edit1 = nullptr;
    QStackedWidget *fontOrLine2 = nullptr;
    QFontComboBox *FontComboBox2 = nullptr;
    QComboBox *lineComboBox2 = nullptr;
    QSpinBox *rxfontsize2 = nullptr;
    TColorBox *rxfontcolor2 = nullptr;
    QDoubleSpinBox *rxtop2 = nullptr, *rxleft2 = nullptr;
    TColorBox *ColorComboBox3 = nullptr;
    QPushButton *Fupdown = nullptr, *Fuplr = nullptr;

    // ---- Commands -----------------------------------------------------------
    void addField();          // 항목추가
    void addText();           // 글자추가
    void addLine(bool vertical);                 // ━줄 / ┃줄
    void addPicture(const QString &file);        // 그림 (the file picked)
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
    void buildPage1();
    void buildPage2();
    void buildPage3();
    void buildPage4();
    void buildPage5();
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
