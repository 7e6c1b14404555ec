#pragma once
// A per-field pick list: Execute shows the chooser just below an input
// control and leaves the chosen entry in RetVal.

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

enum Ttopdown_moyang { moTop, moDown };

class TPopWindow : public QObject
{
    Q_OBJECT
public:
    explicit TPopWindow(QObject *parent = nullptr) : QObject(parent) {}

    QString IniFileName;
    QString RetVal;
    QString SelScrCaption;
    QString LstEditorCaption;
    Ttopdown_moyang SelScrPos = moTop;
    bool ListSorted = false;
    bool notCanEdList = false;

    // Shows the chooser for the field's section (its engine name, CP949)
    // below control. On OK RetVal is the chosen entry; otherwise the
    // control's current text.
    void Execute(QWidget *control, const QByteArray &section);

    // Where the chooser of size chooser opens for a control whose lower left
    // corner (one pixel left of it) is at below on a screen of size screen.
    static QPoint placement(QPoint below, int controlHeight, QSize chooser, QSize screen);

    // The text of an input control (line edit, text box or anything with a
    // "text" property).
    static QString controlText(QWidget *control);

};
