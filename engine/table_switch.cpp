// engine::Table: replacing a table's files by new ones as one step (Pack,
// DbfEncrypt, DbfDecrypt) and completing a switch a crash interrupted.
#include "engine/table_private.h"

#include <cstdio>
#include <fstream>

namespace engine {

namespace detail {

void writeSmallFile(const std::string &path, const std::string &bytes)
{
    io::DataFile f;
    f.create(path);
    f.write(0, bytes);
    f.sync();
    f.close();
}

void replaceFiles(const std::string &dbfPath, const std::vector<std::pair<std::string, std::string>> &renames)
{
    std::string marker = markerOf(dbfPath);
    std::string list;
    for (auto &[from, to] : renames)
        list += from + '\t' + to + '\n';
    std::string tmp = marker + ".tmp";
    writeSmallFile(tmp, list);
    io::renameFile(tmp, marker);
    io::syncDir(marker);
    for (auto &[from, to] : renames)
        io::renameFile(from, to);
    io::syncDir(dbfPath);
    io::removeFile(marker);
    io::syncDir(dbfPath);
}

void recoverReplacements(const std::string &dbfPath)
{
    std::string marker = markerOf(dbfPath);
    if (io::exists(marker)) {
        std::ifstream in(marker);
        std::string line;
        while (std::getline(in, line)) {
            size_t tab = line.find('\t');
            if (tab == std::string::npos)
                continue;
            std::string from = line.substr(0, tab), to = line.substr(tab + 1);
            if (io::exists(from))
                ::rename(from.c_str(), to.c_str());
        }
        io::syncDir(dbfPath);
        io::removeFile(marker);
        io::syncDir(dbfPath);
    }
    io::removeFile(marker + ".tmp");
    io::removeFile(dbfPath + ".~new");
}

}  // namespace detail

}  // namespace engine
