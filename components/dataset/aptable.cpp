/*
 * Opens a table together with its extra index files as one step that either succeeds whole or
 * leaves the table closed, and refuses filters before the engine is touched.
 */
#include "components/dataset/aptable.h"

namespace dataset {

namespace {

void refuseFilter(const std::string &expression)
{
    if (!expression.empty())
        throw engine::Error(engine::ErrorCode::BadArgument,
                            "engine filter '" + expression + "' cannot be applied: the engine has no queries");
}

}  // namespace

void TApTable::Open()
{
    refuseFilter(m_filter);
    std::string path = TableName;
    // A relative name is joined to the folder with exactly one slash added if needed: data and
    // A.DBF give data/A.DBF.
    if (!DatabaseName.empty() && !TableName.empty() && TableName.front() != '/')
        path = DatabaseName + (DatabaseName.back() == '/' ? "" : "/") + TableName;
    engine::Table::Open(path, TableType, Exclusive, ReadOnly);
    m_turboRead = false;
    try {
        openExtraIndexes(m_extraIndexes);
    } catch (...) {
        Close();
        throw;
    }
}

void TApTable::openExtraIndexes(const std::vector<std::string> &files)
{
    for (const std::string &file : files)
        if (!IndexOpen(file))
            throw engine::Error(engine::ErrorCode::Index, "extra index '" + file + "': " + LastError());
}

void TApTable::SetExtraIndexes(std::vector<std::string> files)
{
    if (IsOpen())
        openExtraIndexes(files);
    // Stored only after the files have opened, so a throw keeps the previous list for the next
    // Open().
    m_extraIndexes = std::move(files);
}

void TApTable::SetApolloFilter(std::string expression)
{
    if (IsOpen())
        refuseFilter(expression);
    m_filter = std::move(expression);
}

void TApTable::SetTurboRead(bool on)
{
    if (IsOpen())
        m_turboRead = on;
}

}  // namespace dataset
