#pragma once
// Replacing a table's whole set of files (table, memo file, index and the
// files that travel with it: descriptor .ODL, pick lists .POP and pointer
// files .QLV) by files prepared in a work folder, as one crash-safe step.
//
// The work folder, <table folder>/.ordalin-restore-XXXXXX, is made and
// locked (flock) by SwitchFolder for as long as its owner runs. Its files
// are synced there; SwitchFileSet then syncs the work folder, makes the
// marker <NAME>.DBF.~commit durable (written as <marker>.tmp, synced,
// renamed, folder synced) listing every step, runs the steps (removals,
// then renames, the table last), syncs the work folder and the table's
// folder (a rename from one folder into another is durable only once both
// are synced), removes the marker and the work folder. An open of the
// table (engine::Table::Open, writable or read-only, as for pack) finishes
// a switch whose marker is in place, syncing both folders in the same way
// before the marker goes, and removes its work folder, unless the table's
// writer is at work (a read-only open beside it is refused and touches
// nothing: the switch is the writer's own); a writable open also
// removes work folders that no run holds and no marker names. A crash before the marker leaves the
// old set whole, after it the next open makes the new set whole.
//
// Never: a work folder that a marker names or a running switch holds is
// never removed; a marker that names anything but the table's set in its
// own folder is never replayed.
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {

namespace io {
class ExclusiveLock;
}

// The name every switch work folder begins with.
inline constexpr const char *kSwitchFolderPrefix = ".ordalin-restore-";

class SwitchFolder {
public:
    // Makes and locks a fresh work folder in dir; throws Error(Io).
    explicit SwitchFolder(const std::string &dir);
    // Removes the folder with what is left in it, unless a marker still
    // names it (an interrupted switch the next open finishes).
    ~SwitchFolder();
    SwitchFolder(const SwitchFolder &) = delete;
    SwitchFolder &operator=(const SwitchFolder &) = delete;

    const std::string &path() const { return path_; }
    // path()/name.
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
    std::unique_ptr<io::ExclusiveLock> lock_;  // held while the object lives
};

// Switches the files of the table at dbfPath: every rename moves a file of a
// SwitchFolder of the table's folder (synced by the caller) over a file of
// the set in the table's folder; every removal deletes the table's index or
// journal (<NAME>.DBF.~jnl). Throws Error: Io when a step fails (a failure
// after the marker is in place is finished by the next open), BadFormat
// when a step names anything else. The table's writer's lock is held
// throughout; when this program keeps the table's writer role (WriterRole:
// its card file closed for the switch), the role holds it, and goes on to
// the new table before that takes the old one's place.
void SwitchFileSet(const std::string &dbfPath, const std::vector<std::pair<std::string, std::string>> &renames,
                   const std::vector<std::string> &removals);

// Removes the switch work folders in dir that no run holds and no marker in
// dir names (left by a run killed before its switch). Never throws.
void RemoveStaleSwitchFolders(const std::string &dir);

}  // namespace engine
