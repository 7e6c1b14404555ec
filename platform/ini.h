#pragma once
// INI files read and written key by key: settings, descriptors, pick lists,
// sample structures.
//
// Section names, keys and values are CP949 bytes; section and key names are
// matched ignoring the case of a..z (and surrounding blanks); values are
// kept byte for byte, blanks included. Lines the parser does not understand
// (comments, stray text) are kept where they stood. Files are written with
// CR LF, only when something changed, to a temporary file that is renamed
// over the old one.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <vector>

// An integer as stored values write it: decimal, or hexadecimal after "$"
// or "0x"; values up to 0xFFFFFFFF wrap to negative ints. False for any
// other text.
bool parseInteger(const QByteArray &text, int *out);

class IniFile
{
public:
    IniFile() = default;
    // Reads path when it exists; a missing file is an empty INI file.
    explicit IniFile(const QString &path);

    // Reads the file again, dropping unsaved changes. False when the file
    // exists but cannot be read.
    bool load();
    // Parses text as the file's content (no file is touched).
    void parse(const QByteArray &text);
    // Writes the file when something changed since it was read or saved.
    // False when the file could not be written; the old file is then whole.
    bool save();
    // The whole content as it would be written.
    QByteArray toBytes() const;

    QString path() const { return m_path; }
    void setPath(const QString &path) { m_path = path; }
    bool isModified() const { return m_modified; }

    bool sectionExists(const QByteArray &section) const;
    bool valueExists(const QByteArray &section, const QByteArray &key) const;

    QByteArray readString(const QByteArray &section, const QByteArray &key,
                          const QByteArray &def = QByteArray()) const;
    // Decimal (optionally "$" hexadecimal); def when absent or not a number.
    int readInteger(const QByteArray &section, const QByteArray &key, int def) const;
    // True for any non-zero integer.
    bool readBool(const QByteArray &section, const QByteArray &key, bool def) const;

    void writeString(const QByteArray &section, const QByteArray &key, const QByteArray &value);
    void writeInteger(const QByteArray &section, const QByteArray &key, int value);
    // Written as "1" or "0".
    void writeBool(const QByteArray &section, const QByteArray &key, bool value);

    // Text conveniences: names and values converted to and from CP949.
    QString readText(const QString &section, const QString &key, const QString &def = QString()) const;
    void writeText(const QString &section, const QString &key, const QString &value);

    // Keys of a section in file order.
    QList<QByteArray> readSection(const QByteArray &section) const;
    // Section names in file order.
    QList<QByteArray> readSections() const;
    // (key, value) pairs of a section in file order.
    QList<QPair<QByteArray, QByteArray>> readSectionValues(const QByteArray &section) const;

    void eraseSection(const QByteArray &section);
    void deleteKey(const QByteArray &section, const QByteArray &key);

private:
    struct Line {
        QByteArray key;   // empty for a kept line that is not key=value
        QByteArray value; // or the raw text of a kept line
        bool isKey = false;
    };
    struct Section {
        QByteArray name;
        bool hasHeader = true; // false for lines before the first section
        std::vector<Line> lines;
        QHash<QByteArray, int> keys; // folded key -> index in lines (first one wins)
        void reindex();
    };

    const Section *findSection(const QByteArray &section) const;
    Section *findSection(const QByteArray &section);
    Section &sectionFor(const QByteArray &section);
    void reindexSections();

    QString m_path;
    std::vector<Section> m_sections;
    QHash<QByteArray, int> m_index; // folded name -> index in m_sections
    bool m_modified = false;
};
