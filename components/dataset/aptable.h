#pragma once
// TApTable: a table that carries its own link to the engine's extra
// operations (extra index files, engine filter, fast reading) and a display
// label, so that a form holding one has them at hand. It is an engine::Table
// named the way a form names it (folder and table name) and opened with
// Open(); everything else is the table's own interface.
//
// It lives beside the record-list model because it is the one layer of the
// components that may reach the engine; windows never include it, the
// card-file model holds it for them.
//
// The engine has no query operation, so an engine filter cannot be applied:
// rather than show unfiltered records as if filtered, a table with a filter
// refuses to open and setting one on an open table throws.

#include "engine/table.h"

#include <string>
#include <vector>

namespace dataset {

class TApTable : public engine::Table {
public:
    TApTable() = default;

    std::string DatabaseName;  // the folder of the table
    std::string TableName;     // the table's file name (NAME.DBF), or a full path
    int TableType = engine::DriverNsx;
    bool Exclusive = false;
    bool ReadOnly = false;

    // Opens DatabaseName/TableName, then the extra index files. Throws
    // engine::Error as Table::Open, Index when an extra index cannot be
    // opened (the table is closed again), BadArgument when a filter is set.
    void Open();
    bool Active() const { return IsOpen(); }

    // Index files opened besides the production index whenever the table is
    // open; setting them on an open table opens them at once.
    const std::vector<std::string> &ExtraIndexes() const { return m_extraIndexes; }
    void SetExtraIndexes(std::vector<std::string> files);

    const std::string &ApolloFilter() const { return m_filter; }
    void SetApolloFilter(std::string expression);

    // False while the table is closed; writing it while closed does nothing.
    // A new open starts without fast reading.
    bool TurboRead() const { return IsOpen() && m_turboRead; }
    void SetTurboRead(bool on);

    // The stored label, or the table name while none is stored. The field
    // labels of the table keep their two-argument forms.
    std::string DisplayLabel() const { return m_displayLabel.empty() ? TableName : m_displayLabel; }
    void SetDisplayLabel(std::string label) { m_displayLabel = std::move(label); }
    using engine::Table::DisplayLabel;
    using engine::Table::SetDisplayLabel;

private:
    void openExtraIndexes(const std::vector<std::string> &files);

    std::vector<std::string> m_extraIndexes;
    std::string m_filter;
    bool m_turboRead = false;
    std::string m_displayLabel;
};

}  // namespace dataset
