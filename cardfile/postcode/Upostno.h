#pragma once
// Tfmpostno: the postal-code lookup. Given the beginning of a place name it
// lists the matching addresses of the postal-code table in the program folder;
// choosing one (double click or Enter) closes it with OK and leaves the
// address and the postal code in PickedAddress and PickedZip. It reads the
// table only through cardfile::PostcodeTable and knows nothing of the field
// the caller fills.

#include "cardfile/model/postcode.h"

#include <QDialog>

#include <memory>

namespace Ui { class Tfmpostno; }

class Tfmpostno : public QDialog
{
    Q_OBJECT
public:
    explicit Tfmpostno(QWidget *parent = nullptr);
    ~Tfmpostno() override;

    // Fills the list for the query (CP949 bytes: "place" or "province place").
    // False when the postal-code table could not be opened: error() tells why.
    bool LookupPostcode(const QByteArray &Query);
    QString error() const { return m_error; }
    // The last lookup listed at least one address.
    bool found() const { return !m_entries.empty(); }

    QByteArray PickedZip;     // the chosen postal code; empty when nothing was chosen
    QByteArray PickedAddress; // the chosen address

    void StringGrid1DblClick(); // double click or Enter: takes the current row

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void FormCreate();
    bool openTable();

    std::unique_ptr<Ui::Tfmpostno> ui;
    cardfile::PostcodeTable m_table;
    QString m_error;
    std::vector<cardfile::PostcodeEntry> m_entries;
};
