#pragma once
// The records of the open card file as a report reads them: every visible
// record in the table's current order, read by row without moving the
// user's current record and without the record display, so printing leaves
// the main window exactly as it was.

#include "printing/report/bandreport.h"

#include <string>

namespace cardfile { class CardFile; }
namespace engine { class Table; }

namespace report {

class CardFileRecords : public RecordSource
{
public:
    explicit CardFileRecords(cardfile::CardFile &session);
    int count() const override;
    int fieldIndex(const QByteArray &name) const override;
    QByteArray value(int row, int field) const override;

private:
    engine::Table *m_table = nullptr;
    int m_count = 0;
    mutable int m_row = -1;
    mutable std::string m_raw;
};

} // namespace report
