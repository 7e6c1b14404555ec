#pragma once
// TcopyFile copies one file to another in blocks of 64000 bytes. The copy is
// written beside the target and renamed over it once it is complete and (with
// Sync) on disk, so a failed copy (missing source, read error, full disk)
// leaves the target as it was and is reported through the result code, never
// as done.

#include <QString>

#include <functional>

class TcopyFile
{
public:
    enum : int {
        Done = 0,        // the copy succeeded
        NoSource = 2,    // the source does not exist
        SameFile = -1,   // source and target are one file
        // any other value: the errno of the failed read or write
    };

    static constexpr qint64 BlockSize = 64000;

    QString Fdestination;
    QString Forigin;
    // Ask before replacing an existing target: askOverwrite gets the
    // question and says whether to go on; without it nothing is replaced.
    bool Warning = true;
    std::function<bool(const QString &question)> askOverwrite;
    // Make the copy durable before it replaces the target. A work copy that
    // is read once and removed can do without.
    bool Sync = true;

    // Copies Forigin to Fdestination and sets result(). Returns true when the
    // target now holds the copy. Declining the overwrite question copies
    // nothing and leaves result() unchanged.
    bool Execute();

    int result() const { return m_result; }
    // The number of block writes of the last copy (full blocks plus the
    // remainder), for checking how a file was split.
    int writes() const { return m_writes; }

private:
    int copy();

    int m_result = Done;
    int m_writes = 0;
};
