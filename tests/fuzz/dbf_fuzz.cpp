// Fuzz target for the table and memo readers of the engine.
//
// An input is a table file, optionally followed by the separator below and a
// memo file; without the separator the same bytes serve as both. They are
// written to a private temporary folder as F.DBF and F.SMT (F.DBT for a
// dBASE III/IV table); the target opens
// the table, reads every field of every record (memos included), counts with
// deleted records hidden, walks backwards, builds an index on the first
// character field and seeks in it. Every failure must be an engine::Error:
// no crash, no other exception, no hang.
#include "engine/table.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string kSeparator = "\n--ORDALIN-MEMO--\n";

const std::string &workDir()
{
    // Never destroyed: the exit handler below still needs it.
    static const std::string *dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "ordalin_dbf_fuzz_XXXXXX").string();
        std::vector<char> b(t.begin(), t.end());
        b.push_back('\0');
        const char *p = mkdtemp(b.data());
        if (!p) {
            std::perror("mkdtemp");
            std::abort();
        }
        auto *d = new std::string(p);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(workDir(), ec);
        });
        return d;
    }();
    return *dir;
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void clearDir()
{
    std::error_code ec;
    for (auto &e : std::filesystem::directory_iterator(workDir(), ec))
        std::filesystem::remove(e.path(), ec);
}

bool cheapKeyInfo(const std::string &path)
{
    std::string b = readFile(path);
    size_t at = b.find("ORDK");
    if (at == std::string::npos || b.size() < at + 4 + 32)
        return false;
    auto le64 = [&](size_t o) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | uint8_t(b[o + size_t(i)]);
        return v;
    };
    return le64(at + 4 + 16) <= 2 && le64(at + 4 + 24) <= 65536;
}

void exercise(const std::string &dbf)
{
    engine::Table t;
    t.Open(dbf);
    // The key derivation is not what is fuzzed here: try the password only
    // when the stored limits are still the cheap ones of the seeds.
    if (t.IsEncrypted() && cheapKeyInfo(dbf))
        t.SetPassword("fuzz");
    int fields = t.FieldCount();
    int limit = 0;
    for (t.First(); !t.Eof() && limit < 2000; t.Next(), ++limit) {
        for (int i = 1; i <= fields; ++i) {
            try {
                t.GetString(i);
                t.GetTrimString(i);
                t.GetDouble(i);
            } catch (const engine::Error &) {
            }
        }
        if (t.RecNo() == t.RecCount())
            break;
    }
    engine::SetShowDeleted(false);
    t.Count();
    t.Last();
    for (int k = 0; k < 50 && !t.Bof(); ++k)
        t.Prior();
    engine::SetShowDeleted(true);
    t.ScanRecords([](uint32_t, std::string_view) { return true; });
    for (int i = 1; i <= fields; ++i) {
        if (t.FieldType(t.FieldName(i)) == "C") {
            int o = t.IndexTag("", "fz", t.FieldName(i));
            if (o > 0) {
                t.SetOrder(o);
                t.Seek("a");
                t.First();
                t.Next();
                t.RecNoAt(0);
            }
            break;
        }
    }
}

std::string makeSeed(bool withMemo, bool encrypted, int records)
{
    clearDir();
    std::string dbf = workDir() + "/SEED.DBF";
    std::vector<engine::FieldDef> defs = {{"FNO", 'N', 10, 0}, {"NAME", 'C', 12, 0}};
    if (withMemo)
        defs.push_back({"MEMO", 'M', 10, 0});
    engine::Table::Create(dbf, defs);
    engine::Table t;
    t.Open(dbf);
    for (int i = 0; i < records; ++i) {
        t.Append();
        t.SetDouble("FNO", i);
        t.SetString("NAME", i % 2 ? "\xC7\xD1\xB1\xDB" : "abc");
        if (withMemo)
            t.SetBlob("MEMO", std::string("m\0emo", 5) + std::to_string(i));
        t.Post();
        if (i == 1)
            t.Delete();
    }
    if (encrypted) {
        t.SetPassword("fuzz");
        t.DbfEncrypt();
    }
    t.Close();
    std::string bytes = readFile(dbf);
    if (withMemo)
        bytes += kSeparator + readFile(workDir() + "/SEED.SMT");
    clearDir();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool init = [] {
        engine::SetKdfLimits(1, 8192);
        return true;
    }();
    (void)init;
    std::string in(reinterpret_cast<const char *>(data), size);
    std::string dbf = in, memo = in;
    size_t sep = in.find(kSeparator);
    if (sep != std::string::npos) {
        dbf = in.substr(0, sep);
        memo = in.substr(sep + kSeparator.size());
    }
    const std::string path = workDir() + "/F.DBF";
    writeFile(path, dbf);
    // dBASE III/IV tables keep their memos in .DBT files of their own layout.
    const bool dbase = !dbf.empty() && (uint8_t(dbf[0]) == 0x83 || uint8_t(dbf[0]) == 0x8B);
    writeFile(workDir() + (dbase ? "/F.DBT" : "/F.SMT"), memo);
    try {
        exercise(path);
    } catch (const engine::Error &) {
    }
    engine::SetShowDeleted(true);
    clearDir();
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    engine::SetKdfLimits(1, 8192);
    std::vector<std::string> seeds;
    seeds.push_back(makeSeed(true, false, 5));
    seeds.push_back(makeSeed(false, false, 4));
    seeds.push_back(makeSeed(true, true, 3));
    seeds.push_back(makeSeed(true, false, 0));
    return seeds;
}
