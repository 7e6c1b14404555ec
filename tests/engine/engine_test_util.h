/*
 * A test names a path with TempDir's operator/, makes the table there with createCardTable, opens
 * it as an engine::Table and fills it through appendCard. It can then look past the engine at the
 * stored bytes with readFile and contains, or plant altered bytes with writeFile.
 */
#pragma once
// Helpers for the engine tests (E1): a temporary folder per test, file
// access for raw checks, CP949 sample texts.
#include "engine/table.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace enginetest {

// CP949 bytes: "한글" and "홍길동", "가나다".
inline const std::string kHangul = "\xC7\xD1\xB1\xDB";
// Three syllables of two bytes each, 6 bytes in all.
inline const std::string kHong = "\xC8\xAB\xB1\xE6\xB5\xBF";
inline const std::string kGanada = "\xB0\xA1\xB3\xAA\xB4\xD9";

class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ordalin_engine_XXXXXX").string();
        // mkdtemp replaces the six X's in place, so it needs a writable, null-terminated copy.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        char *p = mkdtemp(buf.data());
        if (!p)
            throw std::runtime_error("cannot make a temporary folder");
        path_ = p;
    }
    ~TempDir()
    {
        // The error_code overload reports a failed removal here instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

inline std::string readFile(const std::string &path)
{
    // A file that cannot be opened reads as an empty string, not an error.
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

inline bool contains(const std::string &hay, const std::string &needle)
{
    return hay.find(needle) != std::string::npos;
}

// A card-file-like table: fno N(10), NAME C(20), CITY C(10), MEMO M.
inline void createCardTable(const std::string &path, int driver = engine::DriverNsx)
{
    engine::Table::Create(path,
                          {{"fno", 'N', 10, 0}, {"NAME", 'C', 20, 0}, {"CITY", 'C', 10, 0}, {"MEMO", 'M', 10, 0}},
                          driver);
}

inline void appendCard(engine::Table &t, int fno, const std::string &name, const std::string &city,
                       const std::string &memo)
{
    // The table must already be open for writing; Commit is left to the caller.
    t.Append();
    t.SetDouble("fno", fno);
    t.SetString("NAME", name);
    t.SetString("CITY", city);
    // An empty memo leaves MEMO unset.
    if (!memo.empty())
        t.SetBlob("MEMO", memo);
    t.Post();
}

}  // namespace enginetest
