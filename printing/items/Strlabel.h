#pragma once
// TStrlabel: a text or field label of a print layout on a design panel. It is
// a plain label that also carries whether the element prints with a
// transparent background (Sometext "투명").

#include <QLabel>

class TStrlabel : public QLabel
{
    Q_OBJECT
public:
    explicit TStrlabel(QWidget *parent = nullptr) : QLabel(parent) {}
    // "투명" when the element prints transparent, empty otherwise.
    QString Sometext;
    QString Sometext2;
    int orgSize = 0, orgTop = 0, orgLeft = 0, orgWidth = 0, orgHeight = 0;
    // 1: shows a field of the card file; 2: a fixed text.
    int Tag = 0;
};
