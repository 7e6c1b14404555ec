#pragma once
// LayoutStore: the layout table prtformo in the program folder, which holds
// every print layout of every card file, one record each (name, owner card
// file, owner folder, layout text). It creates the table when it is missing
// and builds the tags `title` and `hisfile` when the index is missing. It
// shows nothing: failures come back as false or 0 with a Korean message in
// lastError().
//
// A layout belongs to one card file, named by the upper-case file name of
// its memo file (the owner key) and its folder (the owner folder, relative
// to the program folder when it lies inside). Both are cut to the width of
// their table fields exactly as storing them cuts them, so a long folder or
// file name still finds its layouts.

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace engine { class Table; }

namespace layout {

// Widths of the table's text fields, in bytes.
constexpr int kTitleWidth = 40;
constexpr int kOwnerKeyWidth = 40;
constexpr int kOwnerFolderWidth = 124;

struct Owner {
    QByteArray key;     // "ADDR.SMT", CP949, cut to its field
    QByteArray folder;  // "\" (the program folder), "\cards/", or "/HOME/X/", cut to its field
    bool operator==(const Owner &) const = default;
};
// The owner of the card file whose table (or memo file) is tablePath.
Owner ownerOf(const QString &tablePath, const QString &programDir);

struct StoredLayout {
    QByteArray title;
    QByteArray owner;     // HISFILE
    QByteArray folder;    // PATH
    QByteArray text;      // MEMO: the layout text
};

struct LayoutEntry {
    quint32 recNo = 0;
    QByteArray title;
};

class LayoutStore
{
public:
    LayoutStore();
    ~LayoutStore();
    LayoutStore(const LayoutStore &) = delete;
    LayoutStore &operator=(const LayoutStore &) = delete;

    // Opens (creating when missing) programDir/prtformo.DBF.
    bool open(const QString &programDir);
    bool isOpen() const;
    void close();
    QString path() const;

    // The layouts of one owner, in the order of the hisfile tag.
    QList<LayoutEntry> list(const Owner &owner);
    // Every layout of the table in hisfile order (record numbers).
    QList<quint32> all();
    // One record; false when recNo is no live layout.
    bool read(quint32 recNo, StoredLayout *out);
    // Appends a layout and commits it; its record number, 0 on failure.
    quint32 add(const StoredLayout &layout);
    // Rewrites a record and commits it.
    bool update(quint32 recNo, const StoredLayout &layout);
    // Marks the record deleted (it stays in the files until pack()).
    bool remove(quint32 recNo);
    // A copy of recNo under another title, for the same owner.
    quint32 copy(quint32 recNo, const QByteArray &title);
    // A copy of recNo for another owner, keeping title and text.
    quint32 copyTo(quint32 recNo, const Owner &owner);
    // Removes the deleted records for good.
    bool pack();

    QString lastError() const { return m_error; }

private:
    bool fail(const QString &message);
    bool write(const StoredLayout &layout);
    std::unique_ptr<engine::Table> m_table;
    QString m_path;
    QString m_error;
};

} // namespace layout
