/*
 * Keeps an INI file in memory as an ordered list of sections, each an ordered list of lines, so
 * that what is written back follows the order that was read. Two levels of hashes, from folded
 * name to position, serve the lookups, and whatever moves sections or lines must bring them up to
 * date. Loading and parsing replace the whole content and clear the modified flag; the write and
 * delete calls set it only on a real change, and saving does nothing while it is clear. The
 * integer, boolean and text calls all go through the byte string ones.
 */
#include "platform/ini.h"

#include "platform/codec.h"
#include "platform/paths.h"

#include <QFile>

namespace {

// The form in which names are compared and indexed; the stored name keeps its own spelling for
// writing back.
QByteArray fold(const QByteArray &name)
{
    return name.trimmed().toUpper();
}

} // namespace

// Leaves out untouched on failure, so a caller must test the result before using it.
bool parseInteger(const QByteArray &text, int *out)
{
    QByteArray t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    qlonglong v;
    if (t.startsWith('$'))
        v = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith("0x") || t.startsWith("0X"))
        v = t.mid(2).toLongLong(&ok, 16);
    else
        v = t.toLongLong(&ok, 10);
    // Parsing in 64 bits lets out-of-range numbers be seen before narrowing: 4294967295 passes and
    // becomes -1, 4294967296 is refused.
    if (!ok || v < INT_MIN || v > qlonglong(UINT_MAX))
        return false;
    *out = int(static_cast<qint64>(v) & 0xFFFFFFFF); // "$FF000000" is a negative int
    return true;
}

namespace {

// A break left in a value would start a new line when the file is read back, and text after it
// such as "[Main]" would become a section header. CR LF turns into two blanks.
QByteArray oneLine(QByteArray v)
{
    // A value cannot span lines in this format: line breaks become blanks.
    v.replace('\r', ' ');
    v.replace('\n', ' ');
    return v;
}

} // namespace

// Needed after lines are removed or inserted, since the hash holds positions. Of repeated keys the
// first is indexed, the same choice parse makes.
void IniFile::Section::reindex()
{
    keys.clear();
    for (int i = 0; i < int(lines.size()); ++i)
        if (lines[i].isKey) {
            QByteArray f = fold(lines[i].key);
            if (!keys.contains(f))
                keys.insert(f, i);
        }
}

IniFile::IniFile(const QString &path) : m_path(path)
{
    load();
}

bool IniFile::load()
{
    // Cleared before the file is tried, so a failed open leaves an empty, unmodified object rather
    // than the earlier content.
    m_sections.clear();
    m_index.clear();
    m_modified = false;
    if (m_path.isEmpty())
        return true;
    QFile f(m_path);
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly))
        return false;
    parse(f.readAll());
    return true;
}

void IniFile::parse(const QByteArray &text)
{
    m_sections.clear();
    m_index.clear();
    m_modified = false;
    // Points into m_sections, whose elements may move when it grows; it is therefore set again
    // after each push_back.
    Section *cur = nullptr;
    const char *p = text.constData();
    const char *end = p + text.size();
    while (p < end) {
        const char *nl = static_cast<const char *>(memchr(p, '\n', size_t(end - p)));
        const char *le = nl ? nl : end;
        // Only one CR directly before the LF is dropped, so LF and CR LF files read alike and
        // other trailing blanks stay in the value.
        const char *te = le;
        if (te > p && te[-1] == '\r')
            --te;
        QByteArray line(p, te - p);
        p = nl ? nl + 1 : end;

        QByteArray t = line.trimmed();
        if (t.startsWith('[')) {
            // "[ Main ]" gives "Main"; without a closing bracket the rest of the line is the name.
            int close = t.indexOf(']');
            QByteArray name = (close > 0 ? t.mid(1, close - 1) : t.mid(1)).trimmed();
            Section s;
            s.name = name;
            m_sections.push_back(std::move(s));
            cur = &m_sections.back();
            QByteArray f = fold(name);
            // A repeated section is stored and written back, but lookups by name reach only the
            // first one.
            if (!m_index.contains(f))
                m_index.insert(f, int(m_sections.size()) - 1);
            continue;
        }
        // Lines ahead of any header go into a section that is not indexed, so no name finds it,
        // yet toBytes still writes it.
        if (!cur) {
            Section s;
            s.hasHeader = false;
            m_sections.push_back(std::move(s));
            cur = &m_sections.back();
        }
        Line l;
        int eq = line.indexOf('=');
        // "a = b=c" splits at the first "=" into key "a" and value " b=c". Lines like "=x" or
        // ";a=b" are kept as raw text.
        if (eq > 0 && !t.startsWith(';') && !line.left(eq).trimmed().isEmpty()) {
            l.isKey = true;
            l.key = line.left(eq).trimmed();
            l.value = line.mid(eq + 1);
            QByteArray f = fold(l.key);
            // The size before the push_back below is the position this line is about to get.
            if (!cur->keys.contains(f))
                cur->keys.insert(f, int(cur->lines.size()));
        } else {
            l.value = line;
        }
        cur->lines.push_back(std::move(l));
    }
}

QByteArray IniFile::toBytes() const
{
    QByteArray out;
    for (const Section &s : m_sections) {
        if (s.hasHeader)
            out += '[' + s.name + "]\r\n";
        for (const Line &l : s.lines) {
            if (l.isKey)
                out += l.key + '=' + l.value + "\r\n";
            else
                out += l.value + "\r\n";
        }
    }
    return out;
}

bool IniFile::save()
{
    if (!m_modified)
        return true;
    if (!paths::writeFileAtomic(m_path, toBytes()))
        return false;
    // Cleared only after a successful write, so a failed save can be tried again.
    m_modified = false;
    return true;
}

const IniFile::Section *IniFile::findSection(const QByteArray &section) const
{
    auto it = m_index.constFind(fold(section));
    return it == m_index.constEnd() ? nullptr : &m_sections[size_t(*it)];
}

IniFile::Section *IniFile::findSection(const QByteArray &section)
{
    auto it = m_index.constFind(fold(section));
    return it == m_index.constEnd() ? nullptr : &m_sections[size_t(*it)];
}

// Adding a section can move the others, so pointers and references to sections obtained earlier
// must not be used after this call.
IniFile::Section &IniFile::sectionFor(const QByteArray &section)
{
    if (Section *s = findSection(section))
        return *s;
    Section s;
    s.name = section.trimmed();
    m_sections.push_back(std::move(s));
    m_index.insert(fold(section), int(m_sections.size()) - 1);
    return m_sections.back();
}

void IniFile::reindexSections()
{
    m_index.clear();
    for (int i = 0; i < int(m_sections.size()); ++i)
        if (m_sections[i].hasHeader) {
            QByteArray f = fold(m_sections[i].name);
            if (!m_index.contains(f))
                m_index.insert(f, i);
        }
}

bool IniFile::sectionExists(const QByteArray &section) const
{
    return findSection(section) != nullptr;
}

bool IniFile::valueExists(const QByteArray &section, const QByteArray &key) const
{
    const Section *s = findSection(section);
    return s && s->keys.contains(fold(key));
}

QByteArray IniFile::readString(const QByteArray &section, const QByteArray &key,
                               const QByteArray &def) const
{
    const Section *s = findSection(section);
    if (!s)
        return def;
    auto it = s->keys.constFind(fold(key));
    if (it == s->keys.constEnd())
        return def;
    return s->lines[size_t(*it)].value;
}

int IniFile::readInteger(const QByteArray &section, const QByteArray &key, int def) const
{
    int v;
    // An absent key reads as an empty value, which parseInteger refuses, so absent, blank and
    // non-numeric values all end in def.
    return parseInteger(readString(section, key), &v) ? v : def;
}

bool IniFile::readBool(const QByteArray &section, const QByteArray &key, bool def) const
{
    // Words are not integers: a stored "true" or "no" gives def, while "2" gives true.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::writeString(const QByteArray &section, const QByteArray &key, const QByteArray &value)
{
    const QByteArray v = oneLine(value);
    Section &s = sectionFor(section);
    const QByteArray f = fold(key);
    auto it = s.keys.constFind(f);
    if (it != s.keys.constEnd()) {
        Line &l = s.lines[size_t(*it)];
        // Writing the value already there leaves the file unmodified, so save has nothing to do.
        if (l.value != v) {
            l.value = v;
            m_modified = true;
        }
        return;
    }
    // New key: after the section's last key, before trailing kept lines.
    int pos = int(s.lines.size());
    // With lines key, key, blank, pos goes from 3 to 2 and the new key lands before the blank. A
    // comment line stops the search, so the key goes after it.
    while (pos > 0 && !s.lines[size_t(pos - 1)].isKey && s.lines[size_t(pos - 1)].value.trimmed().isEmpty())
        --pos;
    Line l;
    l.isKey = true;
    l.key = key.trimmed();
    l.value = v;
    s.lines.insert(s.lines.begin() + pos, std::move(l));
    if (pos == int(s.lines.size()) - 1)
        s.keys.insert(f, pos);
    else
        s.reindex();
    m_modified = true;
}

void IniFile::writeInteger(const QByteArray &section, const QByteArray &key, int value)
{
    writeString(section, key, QByteArray::number(value));
}

void IniFile::writeBool(const QByteArray &section, const QByteArray &key, bool value)
{
    writeString(section, key, value ? "1" : "0");
}

QString IniFile::readText(const QString &section, const QString &key, const QString &def) const
{
    const Section *s = findSection(codec::toCp949(section));
    // Tested separately so that a key present with an empty value returns empty text, not def.
    if (!s || !s->keys.contains(fold(codec::toCp949(key))))
        return def;
    return codec::fromCp949(readString(codec::toCp949(section), codec::toCp949(key)));
}

void IniFile::writeText(const QString &section, const QString &key, const QString &value)
{
    writeString(codec::toCp949(section), codec::toCp949(key), codec::toCp949(value));
}

QList<QByteArray> IniFile::readSection(const QByteArray &section) const
{
    QList<QByteArray> keys;
    // Walks the lines rather than the hash, which gives file order and lists a repeated key each
    // time it occurs.
    if (const Section *s = findSection(section))
        for (const Line &l : s->lines)
            if (l.isKey)
                keys.append(l.key);
    return keys;
}

QList<QByteArray> IniFile::readSections() const
{
    QList<QByteArray> names;
    for (const Section &s : m_sections)
        if (s.hasHeader)
            names.append(s.name);
    return names;
}

QList<QPair<QByteArray, QByteArray>> IniFile::readSectionValues(const QByteArray &section) const
{
    QList<QPair<QByteArray, QByteArray>> out;
    if (const Section *s = findSection(section))
        for (const Line &l : s->lines)
            if (l.isKey)
                out.append({l.key, l.value});
    return out;
}

void IniFile::eraseSection(const QByteArray &section)
{
    const QByteArray f = fold(section);
    bool removed = false;
    for (auto it = m_sections.begin(); it != m_sections.end();) {
        // Every section of that name goes; otherwise a later duplicate would surface after
        // reindexing. The header test protects the lines before the first section, whose name is
        // empty and would match an empty argument.
        if (it->hasHeader && fold(it->name) == f) {
            it = m_sections.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed) {
        reindexSections();
        m_modified = true;
    }
}

void IniFile::deleteKey(const QByteArray &section, const QByteArray &key)
{
    Section *s = findSection(section);
    if (!s)
        return;
    const QByteArray f = fold(key);
    bool removed = false;
    for (auto it = s->lines.begin(); it != s->lines.end();) {
        // Repeated keys are removed together, so that no hidden second value takes the place of
        // the deleted one.
        if (it->isKey && fold(it->key) == f) {
            it = s->lines.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed) {
        s->reindex();
        m_modified = true;
    }
}
