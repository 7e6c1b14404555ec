/*
 * Gives a report the open card file's records by row number. Each row is turned into a record
 * number through the table's order and read into a one-record buffer, from which the fields are
 * then taken.
 */
#include "printing/report/records.h"

#include "cardfile/model/cardfile.h"
#include "engine/table.h"

namespace report {

CardFileRecords::CardFileRecords(cardfile::CardFile &session)
{
    if (!session.isOpen())
        return;
    m_table = &session.table();
    try {
        // Counted once: rows outside this number read as empty later, and a table that cannot be
        // counted gives a report without records.
        m_count = int(m_table->Count());
    } catch (const engine::Error &) {
        m_count = 0;
    }
}

int CardFileRecords::count() const { return m_count; }

int CardFileRecords::fieldIndex(const QByteArray &name) const
{
    if (!m_table)
        return -1;
    const int i = m_table->FieldIndex(std::string_view(name.constData(), size_t(name.size())));
    if (i <= 0)
        return -1;
    // Memo fields are not printed.
    const std::string type = m_table->FieldType(m_table->FieldName(i));
    return type == "M" || type == "B" ? -1 : i;
}

QByteArray CardFileRecords::value(int row, int field) const
{
    if (!m_table || field <= 0 || row < 0 || row >= m_count)
        return QByteArray();
    try {
        if (row != m_row) {
            // The row is noted before it is read, so a record that fails is not read again for
            // each further field; its empty buffer gives empty values.
            m_row = row;
            m_raw.clear();
            const uint32_t recno = m_table->RecNoAt(uint64_t(row));
            if (recno == 0 || !m_table->ReadRecord(recno, m_raw))
                m_raw.clear();
        }
        if (m_raw.empty())
            return QByteArray();
        return QByteArray::fromStdString(m_table->FieldTrimText(field, m_raw));
    } catch (const engine::Error &) {
        // A damaged record prints empty rather than stopping the report.
        return QByteArray();
    }
}

} // namespace report
