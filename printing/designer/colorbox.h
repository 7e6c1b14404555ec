#pragma once
// TColorBox: a colour box of the layout designer: the sixteen basic colours
// with a swatch and their Korean names, and any other stored colour value
// kept as it is (a layout read from the table never loses its colour).

#include "printing/layout/layouttext.h"

#include <QComboBox>

class TColorBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TColorBox(QWidget *parent = nullptr);
    layout::ColorValue colour() const;
    // Selects the colour; a value outside the list gets an entry of its own.
    void setColour(layout::ColorValue value);

signals:
    void colourChanged();
};
