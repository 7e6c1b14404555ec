// engine::Table: replacing a table's files by new ones as one step (Pack,
// DbfEncrypt, DbfDecrypt) and completing a switch a crash interrupted.
//
// The switch: the new table, memo and production index are written beside
// the old ones under the temporary names <file>.~new and synced; then the
// marker <NAME>.DBF.~commit lists the renames ("<file>.~new<TAB><file>", one a
// line, names only: no folder part), is synced and renamed into place; then
// the renames run, the folder is synced and the marker removed.
//   crash before the marker is in place: the old files; the .~new files and
//       <marker>.tmp are leftovers, removed by the next writable open;
//   crash with the marker in place: any mix of renamed and not yet renamed
//       files; the next open that can write the folder replays the renames
//       that are left (a rename whose source is gone has happened), wherever
//       the folder has been moved or copied since.
// A marker comes with the files, so it is not trusted: it is replayed only
// when every entry renames one of the engine's temporary names beside the
// table over one of that table's own files (table, memo, production index)
// in the same folder. Otherwise nothing is renamed and the open fails.
#include "engine/table_private.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace detail {

namespace {

std::string fileNameOf(const std::string &path)
{
    size_t s = path.rfind('/');
    return s == std::string::npos ? path : path.substr(s + 1);
}

// name, a bare file name, in the folder of the table at dbfPath.
std::string inFolder(const std::string &dbfPath, const std::string &name)
{
    size_t s = dbfPath.rfind('/');
    return s == std::string::npos ? name : dbfPath.substr(0, s + 1) + name;
}

std::string realDir(const std::string &path)
{
    char buf[PATH_MAX];
    return ::realpath(io::dirOf(path).c_str(), buf) ? std::string(buf) : std::string();
}

// The table's own files: the table itself, and its memo file and production
// index (the table's name with one of their extensions, case ignored).
bool ownFile(const std::string &tableName, const std::string &name)
{
    if (name == tableName)
        return true;
    size_t dot = tableName.rfind('.');
    std::string stem = dot == std::string::npos ? tableName : tableName.substr(0, dot);
    if (name.size() != stem.size() + 4 || strncasecmp(name.c_str(), stem.c_str(), stem.size()) != 0)
        return false;
    std::string ext = name.substr(stem.size());
    for (const char *e : {".SMT", ".FPT", ".DBT", ".NSX", ".CDX"})
        if (strcasecmp(ext.c_str(), e) == 0)
            return true;
    return false;
}

struct Rename {
    std::string from, to;  // bare names in the table's folder
};

// Reads and checks the marker; false with the reason when it is not one the
// engine could have written for this table.
bool readMarker(const std::string &dbfPath, const std::string &marker, std::vector<Rename> &out,
                std::string &why)
{
    std::ifstream in(marker, std::ios::binary);
    if (!in) {
        why = "cannot be read";
        return false;
    }
    const std::string tableName = fileNameOf(dbfPath);
    std::string tableDir;
    auto bare = [&](std::string p, std::string &name) {
        if (p.find('/') != std::string::npos) {
            // Older markers held paths: accepted only when they lead into
            // this very folder.
            if (tableDir.empty())
                tableDir = realDir(dbfPath);
            if (tableDir.empty() || realDir(p) != tableDir) {
                why = "'" + p + "', outside the table's folder";
                return false;
            }
            p = fileNameOf(p);
        }
        name = p;
        return true;
    };
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            why = "a line that is not a rename";
            return false;
        }
        Rename r;
        if (!bare(line.substr(0, tab), r.from) || !bare(line.substr(tab + 1), r.to))
            return false;
        if (!ownFile(tableName, r.to)) {
            why = "'" + r.to + "', which is not one of the table's own files";
            return false;
        }
        if (r.from != r.to + ".~new") {
            why = "'" + r.from + "', which is not the temporary name of '" + r.to + "'";
            return false;
        }
        // Only a file of the engine's own making is renamed in: never a link
        // that would make the table's file lead elsewhere.
        struct stat st;
        if (::lstat(inFolder(dbfPath, r.from).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            why = "'" + r.from + "', which is not a plain file";
            return false;
        }
        out.push_back(std::move(r));
    }
    return true;
}

}  // namespace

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
        list += fileNameOf(from) + '\t' + fileNameOf(to) + '\n';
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

void recoverReplacements(const std::string &dbfPath, bool readOnly)
{
    const std::string marker = markerOf(dbfPath);
    const bool canWrite = !readOnly || io::dirWritable(io::dirOf(dbfPath));
    if (io::exists(marker)) {
        std::vector<Rename> renames;
        std::string why;
        if (!readMarker(dbfPath, marker, renames, why))
            fail(ErrorCode::BadFormat, "the file switch marker '" + marker + "' names " + why +
                                           "; nothing was renamed (it did not come from an interrupted "
                                           "pack or encryption of this table)");
        if (!canWrite)
            fail(ErrorCode::State, "a pack or encryption of '" + dbfPath +
                                       "' was interrupted; it is completed by an open that can write its "
                                       "folder (marker '" + marker + "')");
        // A switch still running in another process holds the table locked.
        int fd = ::open(dbfPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            fail(ErrorCode::Locked, "the table is being packed or encrypted by another program '" + dbfPath + "'");
        }
        try {
            for (const Rename &r : renames) {
                std::string from = inFolder(dbfPath, r.from);
                if (io::exists(from))
                    io::renameFile(from, inFolder(dbfPath, r.to));
            }
        } catch (...) {
            if (fd >= 0)
                ::close(fd);
            throw;
        }
        io::syncDir(dbfPath);
        io::removeFile(marker);
        io::syncDir(dbfPath);
        if (fd >= 0)
            ::close(fd);
    }
    if (!readOnly) {
        io::removeFile(marker + ".tmp");
        io::removeFile(dbfPath + ".~new");
    }
}

}  // namespace detail

}  // namespace engine
