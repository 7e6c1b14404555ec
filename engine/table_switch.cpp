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
//
// A switch of the whole set (engine/fileswitch.h) writes the same marker
// with two more kinds of line: "<work folder>/<file><TAB><file>", a file
// of a switch work folder renamed over a file of the set (the table's own
// files, its descriptor and pick lists, a pointer file), and
// "<TAB><file>", the table's index or journal removed. Its renames move
// files between two folders, which is durable only once both are synced:
// the work folder is synced with the table's folder before the marker goes,
// both when the switch runs and when an open finishes it. Its work folder
// is removed once the marker is.
#include "engine/fileswitch.h"
#include "engine/table_private.h"

#include <cerrno>
#include <sstream>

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

// The files that travel with a table in a card-file set: its descriptor and
// pick lists (the table's name) and pointer files (any name).
bool companionFile(const std::string &tableName, const std::string &name)
{
    auto hasExt = [&](const char *e) {
        return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, e) == 0;
    };
    if (hasExt(".QLV"))
        return true;
    size_t dot = tableName.rfind('.');
    std::string stem = dot == std::string::npos ? tableName : tableName.substr(0, dot);
    return name.size() == stem.size() + 4 && strncasecmp(name.c_str(), stem.c_str(), stem.size()) == 0 &&
           (hasExt(".ODL") || hasExt(".POP"));
}

// What a switch may remove: the table's index and its journal.
bool removableFile(const std::string &tableName, const std::string &name)
{
    if (name == tableName + ".~jnl")
        return true;
    if (name.size() < 4 || !ownFile(tableName, name))
        return false;
    const char *ext = name.c_str() + name.size() - 4;
    return strcasecmp(ext, ".NSX") == 0 || strcasecmp(ext, ".CDX") == 0;
}

bool isSwitchFolderName(const std::string &name)
{
    const std::string prefix = kSwitchFolderPrefix;
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name.find('/') == std::string::npos;
}

// "<work folder>/<file>" with a switch work folder and a bare file name.
bool inSwitchFolder(const std::string &from, std::string *folder = nullptr)
{
    size_t slash = from.find('/');
    if (slash == std::string::npos || from.find('/', slash + 1) != std::string::npos || slash + 1 == from.size())
        return false;
    std::string f = from.substr(0, slash);
    if (!isSwitchFolderName(f))
        return false;
    if (folder)
        *folder = f;
    return true;
}

// Removes a work folder and the plain files in it (nothing else is ever
// made there).
void removeFolder(const std::string &path)
{
    if (const auto names = io::folderNames(path))
        for (const std::string &n : *names)
            io::removeFile(path + "/" + n);
    io::removeEmptyFolder(path);
}

// Nothing there, or a plain file: never a link or anything else that would
// make a file of the table lead elsewhere.
bool isPlainOrMissing(const std::string &path)
{
    const io::PathKind k = io::pathKind(path);
    return k == io::PathKind::Missing || k == io::PathKind::PlainFile;
}

struct Rename {
    std::string from, to;  // bare names in the table's folder; from is
                           // "<work folder>/<file>" or empty for a removal
};

// Reads and checks the marker; false with the reason when it is not one the
// engine could have written for this table.
bool readMarker(const std::string &dbfPath, const std::string &marker, std::vector<Rename> &out,
                std::string &why)
{
    const std::optional<std::string> text = io::readFileBytes(marker);
    if (!text) {
        why = "cannot be read";
        return false;
    }
    std::istringstream in(*text);
    const std::string tableName = fileNameOf(dbfPath);
    std::string tableDir;
    auto bare = [&](std::string p, std::string &name) {
        if (p.find('/') != std::string::npos) {
            // Older markers held paths: accepted only when they lead into
            // this very folder.
            if (tableDir.empty())
                tableDir = io::realFolderOf(dbfPath);
            if (tableDir.empty() || io::realFolderOf(p) != tableDir) {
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
        const std::string from = line.substr(0, tab);
        if (from.empty() || inSwitchFolder(from)) {
            if (!bare(line.substr(tab + 1), r.to))
                return false;
            r.from = from;
            if (from.empty() ? !removableFile(tableName, r.to)
                             : !ownFile(tableName, r.to) && !companionFile(tableName, r.to)) {
                why = "'" + r.to + "', which is not one of the table's files";
                return false;
            }
            if (!from.empty() && !isPlainOrMissing(inFolder(dbfPath, from))) {
                why = "'" + from + "', which is not a plain file";
                return false;
            }
            out.push_back(std::move(r));
            continue;
        }
        if (!bare(from, r.from) || !bare(line.substr(tab + 1), r.to))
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
        if (!isPlainOrMissing(inFolder(dbfPath, r.from))) {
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
    // Only the table's writer finishes a switch, or a program that holds
    // the writer's lock against writers meanwhile (no writer at work: its
    // switch was cut short). A writable open holds the lock already; a
    // read-only one meets a marker while the writer switches its files and
    // is refused then, without touching anything (the writer's own lock is
    // never in its way: it keeps its role through the switch). Programs
    // finishing the same marker take turns on the marker itself.
    while (io::exists(marker)) {
        io::WriterLockHold hold;
        if (readOnly) {
            const io::WriterLockHold::Result r = hold.take(dbfPath);
            if (r == io::WriterLockHold::Result::HeldElsewhere) {
                if (!io::exists(marker))
                    break;  // its writer finished it meanwhile
                fail(ErrorCode::Locked, "the files of '" + dbfPath + "' are being switched by the program that writes them");
            }
            if (r == io::WriterLockHold::Result::CannotOpen)
                io::throwErrno("cannot open", dbfPath);
        }
        io::ExclusiveLock turn;
        const io::ExclusiveLock::Result t = turn.wait(marker, 5000);
        if (t == io::ExclusiveLock::Result::HeldElsewhere)
            fail(ErrorCode::Locked, "another program is finishing the switch of the files of '" + dbfPath + "'");
        if (t == io::ExclusiveLock::Result::CannotLock)
            io::throwErrno("cannot lock", marker);
        if (t == io::ExclusiveLock::Result::CannotOpen && io::exists(marker))
            throw BadSwitchMarker(marker, "the file switch marker '" + marker + "' cannot be read; nothing was renamed");
        if (t != io::ExclusiveLock::Result::Taken || !turn.holds(marker))
            continue;  // finished by another program meanwhile: look again
        std::vector<Rename> renames;
        std::string why;
        if (!readMarker(dbfPath, marker, renames, why))
            throw BadSwitchMarker(marker, "the file switch marker '" + marker + "' names " + why +
                                              "; nothing was renamed (it did not come from an interrupted "
                                              "pack, encryption or restore of this table)");
        if (!canWrite)
            fail(ErrorCode::State, "a pack, encryption or restore of '" + dbfPath +
                                       "' was interrupted; it is completed by an open that can write its "
                                       "folder (marker '" + marker + "')");
        // A restore still running (in a program that had no table to hold
        // when it began) holds its work folder locked.
        std::vector<io::ExclusiveLock> held;
        std::vector<std::string> folders;
        for (const Rename &r : renames) {
            std::string folder;
            if (r.from.empty() || !inSwitchFolder(r.from, &folder) ||
                std::find(folders.begin(), folders.end(), folder) != folders.end())
                continue;
            folders.push_back(folder);
            io::ExclusiveLock lock;
            if (lock.take(inFolder(dbfPath, folder), true) == io::ExclusiveLock::Result::HeldElsewhere)
                fail(ErrorCode::Locked, "the files of '" + dbfPath + "' are being restored by another program");
            held.push_back(std::move(lock));
        }
        // Removals first: an old index or journal never meets the new table.
        for (const Rename &r : renames)
            if (r.from.empty())
                io::removeFile(inFolder(dbfPath, r.to));
        for (const Rename &r : renames) {
            if (r.from.empty())
                continue;
            std::string from = inFolder(dbfPath, r.from);
            if (io::exists(from))
                io::renameFile(from, inFolder(dbfPath, r.to));
        }
        // A rename out of a work folder is durable once both folders
        // are: the marker goes only after that.
        for (const std::string &f : folders)
            io::syncDir(inFolder(dbfPath, f) + "/.");
        io::syncDir(dbfPath);
        io::removeFile(marker);
        io::syncDir(dbfPath);
        for (const std::string &f : folders)
            removeFolder(inFolder(dbfPath, f));
        break;
    }
    if (!readOnly) {
        io::removeFile(marker + ".tmp");
        io::removeFile(dbfPath + ".~new");
        RemoveStaleSwitchFolders(io::dirOf(dbfPath));
    }
}

}  // namespace detail

// ------------------------------------------------------------ whole set --

SwitchFolder::SwitchFolder(const std::string &dir)
{
    const std::string made = io::makeUniqueFolder(dir + "/" + kSwitchFolderPrefix + "XXXXXX");
    lock_ = std::make_unique<io::ExclusiveLock>();
    if (lock_->take(made, true) != io::ExclusiveLock::Result::Taken) {
        const int e = errno;
        io::removeEmptyFolder(made);
        errno = e;
        io::throwErrno("cannot lock the work folder", made);
    }
    path_ = made;
}

namespace {

// Whether a marker in dir names the work folder called name.
bool namedByMarker(const std::string &dir, const std::string &name)
{
    const auto names = io::folderNames(dir);
    if (!names)
        return true;  // cannot tell: keep it
    bool named = false;
    const std::string suffix = ".~commit";
    for (const std::string &n : *names) {
        if (n.size() <= suffix.size() || n.compare(n.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::istringstream in(io::readFileBytes(dir + "/" + n).value_or(std::string()));
        std::string line;
        while (std::getline(in, line))
            if (line.compare(0, name.size() + 1, name + "/") == 0)
                named = true;
    }
    return named;
}

}  // namespace

SwitchFolder::~SwitchFolder()
{
    if (!lock_)
        return;
    const std::string dir = io::dirOf(path_);
    if (!namedByMarker(dir, path_.substr(dir.size() + 1)))
        detail::removeFolder(path_);
}

void SwitchFileSet(const std::string &dbfPath, const std::vector<std::pair<std::string, std::string>> &renames,
                   const std::vector<std::string> &removals)
{
    const std::string dir = io::dirOf(dbfPath);
    const std::string tableName = detail::fileNameOf(dbfPath);
    std::string list;
    std::vector<std::string> folders;
    for (const std::string &r : removals) {
        if (io::dirOf(r) != dir || !detail::removableFile(tableName, detail::fileNameOf(r)))
            fail(ErrorCode::BadFormat, "a file switch may not remove '" + r + "'");
        list += '\t' + detail::fileNameOf(r) + '\n';
    }
    for (const auto &[from, to] : renames) {
        const std::string folder = io::dirOf(from);
        const std::string to_ = detail::fileNameOf(to);
        if (io::dirOf(to) != dir || io::dirOf(folder) != dir ||
            !detail::isSwitchFolderName(detail::fileNameOf(folder)) ||
            (!detail::ownFile(tableName, to_) && !detail::companionFile(tableName, to_)))
            fail(ErrorCode::BadFormat, "a file switch may not rename '" + from + "' to '" + to + "'");
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    // The table goes last, so that its new state never stands beside
    // files a crash left unswitched without the marker that finishes them.
    std::vector<std::pair<std::string, std::string>> ordered;
    for (const auto &r : renames)
        if (r.second != dbfPath)
            ordered.push_back(r);
    for (const auto &r : renames)
        if (r.second == dbfPath)
            ordered.push_back(r);
    for (const auto &[from, to] : ordered)
        list += detail::fileNameOf(io::dirOf(from)) + "/" + detail::fileNameOf(from) + '\t' +
                detail::fileNameOf(to) + '\n';
    // No other program may be writing the table while its set is switched:
    // what it wrote would go into files that are no longer the card file's.
    // The writer's lock is held until the switch is done.
    io::DataFile held;
    std::optional<io::FileId> heldId;
    if (io::exists(dbfPath)) {
        held.open(dbfPath, true);
        heldId = held.id();
        // The writer's role this program keeps for the table (a whole-file
        // command of its own closed it for the switch) holds the lock.
        if (!detail::lockWriterOrKeptRole(held))
            fail(ErrorCode::Busy, "cannot replace '" + dbfPath + "': another program has the table open for writing");
    }
    // A role kept for the old table goes on to the new one before it takes
    // the old one's place, so that no other program becomes its writer.
    io::DataFile next;
    if (heldId && detail::keptWriterDescription(*heldId) >= 0) {
        for (const auto &[from, to] : renames)
            if (to == dbfPath) {
                next.open(from, true);
                if (!next.lockWriter())
                    fail(ErrorCode::Busy, "cannot lock the new table '" + from + "'");
                detail::handOnWriterRoles(*heldId, next);
            }
    }
    // The prepared files' names are durable before the marker names them.
    for (const std::string &f : folders)
        io::syncDir(f + "/.");
    const std::string marker = detail::markerOf(dbfPath);
    detail::writeSmallFile(marker + ".tmp", list);
    io::renameFile(marker + ".tmp", marker);
    io::syncDir(marker);
    for (const std::string &r : removals)
        io::removeFile(r);
    for (const auto &[from, to] : ordered)
        io::renameFile(from, to);
    // A rename is durable once both its folders are (on file systems that
    // write each folder back on its own): the work folders too, before the
    // marker that would finish the renames goes.
    for (const std::string &f : folders)
        io::syncDir(f + "/.");
    io::syncDir(dbfPath);
    io::removeFile(marker);
    io::syncDir(dbfPath);
}

void RemoveStaleSwitchFolders(const std::string &dir)
{
    const auto names = io::folderNames(dir);
    if (!names)
        return;
    for (const std::string &n : *names) {
        if (!detail::isSwitchFolderName(n))
            continue;
        const std::string path = dir + "/" + n;
        if (io::pathKind(path) != io::PathKind::Folder || namedByMarker(dir, n))
            continue;
        io::ExclusiveLock lock;
        if (lock.take(path, true) != io::ExclusiveLock::Result::Taken)
            continue;  // a run still holds it
        detail::removeFolder(path);
    }
}

}  // namespace engine
