#pragma once
// Tfmplndx: the multi-field sort dialog. Five rows of priority, each a list
// of the input screen's fields with an empty first entry and a "삭제" button
// that empties the row. The command fills the lists, preselects the sort in
// effect and reads the chosen entries; the dialog itself sorts nothing.

#include <QDialog>
#include <QList>
#include <QStringList>

class QComboBox;
namespace Ui { class Tfmplndx; }

class Tfmplndx : public QDialog
{
    Q_OBJECT
public:
    explicit Tfmplndx(QWidget *parent = nullptr);
    ~Tfmplndx() override;

    Ui::Tfmplndx *ui;

    // Every list gets the empty entry, then labels (entry k stands for field k).
    void fill(const QStringList &labels);
    // Row (0-based) selects entry k; -1 leaves it without a selection.
    void select(int row, int entry);
    // The selected entry of each row, rows 1 to 5 (0 = the empty entry,
    // -1 = no selection).
    QList<int> chosen() const;
    QComboBox *box(int row) const;

    // 삭제 (tags 1..5): selects the empty entry of the button's row.
    void SpeedButton1Click(int tag);
};
