/*
 * A combo box whose entries carry their colour value as item data; colours are read back and
 * looked up through that data, not through the names.
 */
#include "printing/designer/colorbox.h"

#include <QPainter>
#include <QPixmap>

namespace {

struct Named { layout::ColorValue value; const char *name; };
// Red is in the low byte: 0x0000FF is red and 0xFF0000 blue.
constexpr Named kColours[] = {
    {0x000000, "검정"}, {0x000080, "밤색"}, {0x008000, "초록"}, {0x008080, "올리브"},
    {0x800000, "남색"}, {0x800080, "자주"}, {0x808000, "청록"}, {0x808080, "회색"},
    {0xC0C0C0, "은색"}, {0x0000FF, "빨강"}, {0x00FF00, "연두"}, {0x00FFFF, "노랑"},
    {0xFF0000, "파랑"}, {0xFF00FF, "분홍"}, {0xFFFF00, "하늘"}, {0xFFFFFF, "흰색"},
};

QIcon swatch(layout::ColorValue v)
{
    QPixmap pm(16, 12);
    pm.fill(layout::toQColor(v));
    QPainter p(&pm);
    p.setPen(Qt::black);
    // The outline reaches one pixel past the given width and height, so 15 x 11 frames all 16 x 12
    // pixels.
    p.drawRect(0, 0, 15, 11);
    return QIcon(pm);
}

} // namespace

TColorBox::TColorBox(QWidget *parent) : QComboBox(parent)
{
    for (const Named &c : kColours)
        addItem(swatch(c.value), QString::fromUtf8(c.name), int(c.value));
    // Connected after filling, so adding the first entry emits no colourChanged().
    connect(this, &QComboBox::currentIndexChanged, this, &TColorBox::colourChanged);
}

layout::ColorValue TColorBox::colour() const
{
    return currentIndex() < 0 ? 0 : layout::ColorValue(currentData().toInt());
}

void TColorBox::setColour(layout::ColorValue value)
{
    int i = findData(int(value));
    if (i < 0) {
        addItem(swatch(value), QString::fromLatin1(layout::formatColour(value)), int(value));
        i = count() - 1;
    }
    setCurrentIndex(i);
}
