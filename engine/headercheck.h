#pragma once
// Whether the engine would open a table or a memo file, judged from the
// file's first bytes and its size alone, before the file is in place (a
// restore reads them from an archive). The judgement is the one
// engine::Table::Open makes for a writable open; nothing is read from disk
// and nothing is changed.

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// How many bytes of a table's start CheckTableHeader needs at most: the
// longest header the format can state and the bytes open looks at past it.
constexpr uint64_t kTableHeaderCheckBytes = 65535 + 512;
// How many bytes of a memo file's start CheckMemoHeader needs.
constexpr uint64_t kMemoHeaderCheckBytes = 512;

struct TableHeaderCheck {
    std::string problem;     // why open would refuse the table, empty when it would not
    bool needsMemo = false;  // it has memo fields: it opens only with its memo file
    uint8_t version = 0;     // the version byte (which memo file and layout open takes)
};
// bytes: the table's first bytes (up to kTableHeaderCheckBytes, fewer when
// the file is shorter); fileSize: the whole file's size; name: for the
// messages.
TableHeaderCheck CheckTableHeader(const std::string &bytes, uint64_t fileSize, const std::string &name);

// Whether open looks for a .DBT memo file before the others (.SMT, .FPT,
// .DBT) for a table of this version: dBASE tables.
bool PrefersDbtMemo(uint8_t tableVersion);
// The extensions of the memo files open looks for beside a table of this
// version opened with driver, in its order: it takes the first that is
// there (case ignored).
std::vector<std::string> MemoFileOrder(int driver, uint8_t tableVersion);
// The problem open would find in the memo file memoName (its extension and
// the table's version decide its layout), empty when none. bytes: its
// first bytes (up to kMemoHeaderCheckBytes).
std::string CheckMemoHeader(const std::string &bytes, uint64_t fileSize, const std::string &memoName,
                            uint8_t tableVersion);

}  // namespace engine
