#pragma once
// The preview of a band report: one page at a time, painted when it is shown
// (the first page appears at once however many records there are), with
// page moves and printing on the program's printer.

#include <QDialog>

class QLabel;
class QPushButton;
class QScrollArea;

namespace report {

class BandReport;

class ReportPreview : public QDialog
{
    Q_OBJECT
public:
    ReportPreview(const BandReport &report, QWidget *parent = nullptr);

    int page() const { return m_page; }
    void showPage(int page);
    // Prints the pages the print dialog asks for.
    void printClick();

    QPushButton *FirstBtn = nullptr, *PriorBtn = nullptr, *NextBtn = nullptr, *LastBtn = nullptr;
    QPushButton *PrintBtn = nullptr, *CloseBtn = nullptr;
    QLabel *PageLabel = nullptr;
    QLabel *PageView = nullptr;

private:
    const BandReport &m_report;
    QScrollArea *m_scroll = nullptr;
    int m_page = 0;
};

} // namespace report
