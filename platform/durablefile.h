#pragma once
// Whole files written so that a failure never costs the old one: the new
// contents go to a temporary file beside the target, which is synced,
// renamed over the target, and the folder synced. Until the rename the old
// file stays as it was; a failure at any step (a full disk included) is
// reported with its errno and removes the temporary file.
//
// This is the one way the program and its tools replace a file as a whole.
// It has no Qt, so that the converter can use it too; the Qt side of the
// program reaches it through paths::writeFileAtomic.

#include <cstddef>
#include <string>

namespace durable {

// A file being written in place of target. Nothing reaches target until
// commit() succeeds; destroying the writer before that throws the partial
// file away.
class FileWriter
{
public:
    FileWriter() = default;
    ~FileWriter();
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    // Starts the temporary file beside target. sync false skips the syncs,
    // for a work copy that no crash has to survive. False on failure.
    bool open(const std::string &target, bool sync = true);
    // Appends bytes; false (and error() set) when they could not be written.
    bool write(const void *data, size_t size);
    // Puts the file in place of target: synced, renamed, folder synced.
    // An existing target's permissions are kept. False when any step
    // failed; target is then untouched.
    bool commit();
    // The permissions the file gets in place of the target's own (a copy
    // takes its source's).
    void setPermissions(unsigned mode) { m_mode = int(mode & 07777); }
    // Throws the temporary file away; target is untouched.
    void discard();

    // The errno of the first failure, 0 when none.
    int error() const { return m_error; }

private:
    bool fail(int error);

    int m_fd = -1;
    int m_error = 0;
    bool m_sync = true;
    int m_mode = -1;
    std::string m_target;
    std::string m_temp;
};

// Replaces target with size bytes of data. False with *error (an errno)
// set on failure; the old target then stays.
bool writeFile(const std::string &target, const void *data, size_t size, int *error = nullptr);

// Renames from over to (both in one folder) and syncs the folder, so that
// the new name survives a crash. False with *error set on failure.
bool replaceFile(const std::string &from, const std::string &to, int *error = nullptr);

// True when both paths name one existing file (same device and inode,
// however the paths are spelled, links included).
bool sameFile(const std::string &a, const std::string &b);

} // namespace durable
