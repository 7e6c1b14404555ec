#pragma once
// What the power-loss trials write: the table's fields, and contents that
// follow from (record id, version), so that a reader can tell a whole record
// (text, key and memo of one version) from a mix. Shared by the helper
// program that does the work (powerloss_child.cpp) and the test that checks
// the result (powerloss_test.cpp).
#include "engine/table.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace powerloss {

inline const std::string kPassword = "\xBE\xCF\xC8\xA3 pw";  // 암호 pw
inline const std::string kTable = "PL.DBF";
inline const std::string kTag = "KEYS";

// The workloads. Each starts from a table the test made (and took as durable):
//   Memo   plain table, records with memos; append, edit (memo rewritten), delete
//   Crypt  the same on an encrypted table
//   Index  first IndexTag on KEY, then the same with edits that move the key
//   Pack   a table with deleted records and an index: pack, encrypt, decrypt
//          between a few record operations
//   Restore  an indexed table with its descriptor: the whole set (table,
//          memo file, descriptor) replaced by a newer one prepared in a
//          work folder, the old index removed, as a restore from a backup
//          does; then the table opened again
//   Recover  a restore killed with its switch under way (the template):
//          the open that finishes it
//   Files  no table: plain file calls whose durability is known, the check
//          of the simulator itself
enum class Workload { Memo, Crypt, Index, Pack, Restore, Recover, Files };
inline const char *workloadName(Workload w)
{
    switch (w) {
    case Workload::Memo: return "memo";
    case Workload::Crypt: return "crypt";
    case Workload::Index: return "index";
    case Workload::Pack: return "pack";
    case Workload::Restore: return "restore";
    case Workload::Recover: return "recover";
    case Workload::Files: return "files";
    }
    return "?";
}

inline std::vector<engine::FieldDef> fields()
{
    return {{"ID", 'C', 10, 0}, {"VER", 'C', 6, 0}, {"KEY", 'C', 14, 0}, {"TEXT", 'C', 60, 0}, {"MEMO", 'M', 10, 0}};
}

// Records 1..kFirstRecords exist at the start, version 0; in the Pack
// workload the even ones among them are deleted.
constexpr uint32_t kFirstRecords = 6;

inline std::string idKey(uint32_t id)
{
    char b[16];
    std::snprintf(b, sizeof b, "%010u", id);
    return b;
}

// The index key moves with every version.
inline std::string keyFor(uint32_t id, uint32_t v)
{
    char b[24];
    std::snprintf(b, sizeof b, "%04u-%09u", (id * 7919u + v * 104729u) % 10000u, id);
    return b;
}

inline std::string textFor(uint32_t id, uint32_t v)
{
    std::string s = "\xC8\xAB\xB1\xE6\xB5\xBF " + std::to_string(id) + "/" + std::to_string(v);  // 홍길동
    s.resize(60, '.');
    return s;
}

// Lengths vary so that a rewrite sometimes fits the old blocks and sometimes not.
inline std::string memoFor(uint32_t id, uint32_t v)
{
    const size_t len = (id * 131 + v * 977) % 2600;
    std::string s = "memo " + std::to_string(id) + "/" + std::to_string(v) + " ";
    while (s.size() < len)
        s += "\xB8\xDE\xB8\xF0 ";  // 메모
    return s;
}

// The set a restore brings: records 1..kRestoredRecords, all of version
// kRestoredVersion, and a descriptor of its own. The old set's descriptor
// is kOldDescriptor.
constexpr uint32_t kRestoredRecords = 8;
constexpr uint32_t kRestoredVersion = 1;
inline const std::string kDescriptor = "PL.ODL";
inline const std::string kOldDescriptor = "[File]\r\nComment=old\r\n";
inline const std::string kNewDescriptor = "[File]\r\nComment=restored\r\n";
// The files of the restored set, in the folder next to the template.
inline const std::vector<std::string> kRestoredFiles = {"PL.SMT", kDescriptor, "PL.DBF"};

inline void setVersion(engine::Table &t, uint32_t id, uint32_t v)
{
    t.SetString("ID", idKey(id));
    t.SetString("VER", std::to_string(v));
    t.SetString("KEY", keyFor(id, v));
    t.SetString("TEXT", textFor(id, v));
    t.SetBlob("MEMO", memoFor(id, v));
}

}  // namespace powerloss
