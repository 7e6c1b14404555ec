/*
 * Offers five combo boxes for the sort order and reports the entry selected in each. fill has to
 * run before select, because it empties the lists and drops their selections. Rows are counted
 * from 0 and button tags from 1.
 */
#include "cardfile/maintenance/Uplndx.h"

#include "platform/help.h"

#include "ui_Tfmplndx.h"

#include <QComboBox>
#include <QLayout>

Tfmplndx::Tfmplndx(QWidget *parent) : QDialog(parent), ui(new Ui::Tfmplndx)
{
    ui->setupUi(this);
    setProperty("HelpContext", 5000);
    if (layout())
        layout()->setSizeConstraint(QLayout::SetFixedSize);
    const QPushButton *buttons[] = {ui->SpeedButton1, ui->SpeedButton2, ui->SpeedButton3, ui->SpeedButton4,
                                    ui->SpeedButton5};
    for (int tag = 1; tag <= 5; ++tag)
        connect(buttons[tag - 1], &QPushButton::clicked, this, [this, tag] { SpeedButton1Click(tag); });
    installHelpKey(this);
}

Tfmplndx::~Tfmplndx()
{
    delete ui;
}

// Null for a row outside 0 to 4; select relies on this to ignore such rows.
QComboBox *Tfmplndx::box(int row) const
{
    QComboBox *boxes[] = {ui->CBox1, ui->CBox2, ui->CBox3, ui->CBox4, ui->CBox5};
    return row >= 0 && row < 5 ? boxes[row] : nullptr;
}

void Tfmplndx::fill(const QStringList &labels)
{
    for (int r = 0; r < 5; ++r) {
        QComboBox *b = box(r);
        b->clear();
        b->addItem(QString());
        b->addItems(labels);
        // Adding the first item to an empty combo box selects it, so the selection is taken away
        // again here.
        b->setCurrentIndex(-1);
    }
}

void Tfmplndx::select(int row, int entry)
{
    if (QComboBox *b = box(row))
        b->setCurrentIndex(entry);
}

QList<int> Tfmplndx::chosen() const
{
    QList<int> out;
    for (int r = 0; r < 5; ++r)
        out << box(r)->currentIndex();
    return out;
}

void Tfmplndx::SpeedButton1Click(int tag)
{
    // Tag 1 belongs to row 0; entry 0 is the empty one that fill put first.
    select(tag - 1, 0);
}
