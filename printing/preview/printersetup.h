#pragma once
// TPrinterSetupForm: "프린터 설정", the choice of the program's one printer:
// which installed printer prints (with none installed, a PDF file whose
// name is asked when printing), on which paper and in which orientation.
// The printer changes only when the user confirms, and keeps the choice for
// the rest of the run; memo, record and layout prints all go to it.

#include <QDialog>
#include <QList>
#include <QPageSize>

class QPrinter;
namespace Ui { class TPrinterSetupForm; }

class TPrinterSetupForm : public QDialog
{
    Q_OBJECT
public:
    explicit TPrinterSetupForm(QPrinter &printer, QWidget *parent = nullptr);
    ~TPrinterSetupForm() override;

    Ui::TPrinterSetupForm *ui;

    // The papers the paper box lists, in its order.
    const QList<QPageSize> &papers() const { return m_papers; }
    // Whether the entry of the printer box stands for the PDF file.
    bool isPdfEntry(int index) const;

    // The printer chosen in the box: its state, kind, place and comment, and
    // its papers, keeping the paper shown when the printer has it too.
    void PrinterComboChange();
    // The choice into the printer; the dialog closes.
    void OKButClick();

private:
    void fillPapers(const QPageSize &keep, bool keepUnlisted);
    QPrinter &m_printer;
    QList<QPageSize> m_papers;
};

// Runs the printer choice on printer; the dialog's result.
int PrinterSetup(QPrinter &printer, QWidget *parent = nullptr);
