#pragma once
// The pick-list file <NAME>.POP: one section per field (its engine name),
// key "0" the number n of entries, keys "1".."n" the entries (CP949).
// Keys above n may remain from a longer list; they are never read.

#include <QByteArray>
#include <QList>
#include <QString>

class IniFile;

namespace picklist {

// The most entries a list is read with; the editor's text box and the
// chooser's grid stay usable up to this size.
inline constexpr int kMaxEntries = 100000;

// Every count below is also bounded by the highest entry key the section
// holds and by kMaxEntries, so a count larger than the file never becomes
// a loop or an allocation of its size; keys between absent ones read empty.

// The number of entries of a section: 0 when the section or its count is
// absent or not a whole number.
int entryCount(const IniFile &file, const QByteArray &section);
// Entries 1..n of a section (an absent key reads as empty).
QList<QByteArray> entries(const IniFile &file, const QByteArray &section);
// The count as the list editor reads it: the text of key "0" (default "0")
// converted to an integer; false when it is not a whole number.
bool editorCount(const IniFile &file, const QByteArray &section, int *count, QByteArray *text);
// Writes key "0" := lines.size() and keys "1".."n"; saves the file. More
// than kMaxEntries lines are not written (false): no reader would take them.
bool writeEntries(IniFile &file, const QByteArray &section, const QList<QByteArray> &lines);

} // namespace picklist
