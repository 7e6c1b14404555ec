/*
 * Turns a typed place name into postal-code entries by walking an index over a FoxPro table.
 * Opening comes first: it may build the table from the text file, adds missing tags, and stores
 * the engine table in m_table only after every step has succeeded. A lookup splits the query into
 * an optional province word and a place prefix, seeks the prefix in the "dong" order and collects
 * matches until the prefix ends. Comparisons are made on CP949 bytes, so text from the program or
 * the UTF-8 source is converted first. Engine errors become a message on opening, and an empty
 * result in a lookup.
 */
#include "cardfile/model/postcode.h"

#include "cardfile/model/engineerror.h"
#include "engine/errors.h"
#include "engine/table.h"
#include "platform/codec.h"
#include "platform/durablefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <tuple>

namespace cardfile {

namespace {

const char *const kTable = "postzip.dbf";
const char *const kText = "postzip.txt";

QByteArray cp(const char16_t *text)
{
    return codec::toCp949(QString::fromUtf16(text));
}

// Strips only the blank 0x20, at both ends; a tab stays. For " ab " b stops at 1 and e at 3,
// giving "ab"; an all-blank text has b meet e and gives an empty array.
QByteArray trimBlanks(const QByteArray &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b] == ' ')
        ++b;
    while (e > b && s[e - 1] == ' ')
        --e;
    return s.mid(b, e - b);
}

} // namespace

QByteArray provinceFilter(const QByteArray &province)
{
    static const std::pair<const char16_t *, const char16_t *> abbreviations[] = {
        {u"경남", u"경상남도"}, {u"경북", u"경상북도"}, {u"전남", u"전라남도"},
        {u"전북", u"전라북도"}, {u"충남", u"충청남도"}, {u"충북", u"충청북도"},
    };
    // A word holding an abbreviation anywhere ("경남도") stands for it too;
    // the first one found in this order wins.
    for (const auto &[abbr, full] : abbreviations)
        if (province.contains(cp(abbr)))
            return cp(full);
    return province;
}

// Defined here because the header only forward-declares engine::Table, and unique_ptr needs the
// complete type to destroy it.
PostcodeTable::PostcodeTable() = default;
PostcodeTable::~PostcodeTable() = default;

bool PostcodeTable::isOpen() const
{
    return m_table && m_table->IsOpen();
}

void PostcodeTable::close()
{
    if (m_table && m_table->IsOpen())
        m_table->Close();
    m_table.reset();
}

bool PostcodeTable::buildFromText(const QString &textPath, const QString &dbfPath, QString *error)
{
    QFile in(textPath);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("우편번호 자료를 읽을 수 없습니다: ") + textPath;
        return false;
    }
    // Built under another name and renamed, so that a broken build never
    // leaves a half table where the next start would take it for whole.
    const QString partial = QFileInfo(dbfPath).absolutePath() + QStringLiteral("/postzip-new.dbf");
    try {
        engine::Table::Create(partial.toStdString(),
                              {{"DONG", 'C', 30, 0}, {"ADDR", 'C', 80, 0}, {"NN", 'C', 40, 0}, {"ZIP", 'C', 7, 0}},
                              engine::DriverFox);
        engine::Table t;
        t.Open(partial.toStdString(), engine::DriverFox, true);
        QTextStream s(&in);
        s.setEncoding(QStringConverter::Utf8);
        while (!s.atEnd()) {
            const QString line = s.readLine();
            // The "#" must be the very first character; a line with a blank before it is read as a
            // record.
            if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const QStringList parts = line.split(QLatin1Char('\t'));
            t.Append();
            const char *names[] = {"DONG", "ADDR", "NN", "ZIP"};
            for (int i = 0; i < 4; ++i) {
                // value(i) gives an empty string past the last column, so a line with too few tabs
                // still makes a record with its remaining fields empty.
                const QByteArray v = codec::toCp949(parts.value(i).trimmed());
                t.SetString(names[i], std::string_view(v.constData(), size_t(v.size())));
            }
            t.Post();
        }
        // Committed and closed before the rename below, so that the file put in place is a
        // finished one.
        t.Commit();
        t.Close();
    } catch (const engine::Error &e) {
        QFile::remove(partial);
        if (error)
            *error = engineErrorText(e);
        return false;
    }
    // Renamed over the old table in one step: a failed rename keeps it.
    if (!durable::replaceFile(QFile::encodeName(partial).toStdString(), QFile::encodeName(dbfPath).toStdString())) {
        QFile::remove(partial);
        if (error)
            *error = QStringLiteral("우편번호 파일을 만들 수 없습니다: ") + dbfPath;
        return false;
    }
    return true;
}

bool PostcodeTable::open(const QString &dir, QString *error)
{
    // Any earlier table goes first, so a failed open leaves this object closed rather than on the
    // old table.
    close();
    QString dbf = dir + QLatin1Char('/') + QLatin1String(kTable);
    if (!QFileInfo::exists(dbf)) {
        // Another case of the name ("POSTZIP.DBF") is taken as it is.
        const QStringList found = QDir(dir).entryList({QString::fromLatin1(kTable)}, QDir::Files);
        // QDir name filters ignore case by default, which is how the lower-case pattern finds
        // other spellings. The text file is used only when no spelling of the table exists.
        if (!found.isEmpty())
            dbf = dir + QLatin1Char('/') + found.first();
        else if (QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(kText))
                 && !buildFromText(dir + QLatin1Char('/') + QLatin1String(kText), dbf, error))
            return false;
    }
    auto table = std::make_unique<engine::Table>();
    try {
        try {
            table->Open(dbf.toStdString(), engine::DriverFox);
        } catch (const engine::Error &e) {
            // Another start of the program has the table open: it is only read.
            if (e.code() != engine::ErrorCode::Busy && e.code() != engine::ErrorCode::ReadOnly)
                throw;
            table->Open(dbf.toStdString(), engine::DriverFox, false, true);
        }
        if (table->TagArea("dong") == 0 || table->TagArea("addr") == 0) {
            // No index yet (or one the engine could not use): build the
            // two tags once, alone on the file.
            table->Close();
            table->Open(dbf.toStdString(), engine::DriverFox, true);
            // Each tag is checked again, so one that is already there is not built twice. IndexTag
            // reports failure by returning 0; throwing brings it to the same handler as the other
            // engine errors.
            if (table->TagArea("dong") == 0 && table->IndexTag("", "dong", "DONG") == 0)
                throw engine::Error(engine::ErrorCode::Io, table->LastError());
            if (table->TagArea("addr") == 0 && table->IndexTag("", "addr", "ADDR") == 0)
                throw engine::Error(engine::ErrorCode::Io, table->LastError());
            // Building needed the file exclusively; it is reopened shared so that other programs
            // can open it too.
            table->Close();
            table->Open(dbf.toStdString(), engine::DriverFox);
        }
        table->SetOrder(table->TagArea("dong"));
    } catch (const engine::Error &e) {
        if (error)
            *error = engineErrorText(e);
        return false;
    }
    m_table = std::move(table);
    return true;
}

std::vector<PostcodeEntry> PostcodeTable::lookup(const QByteArray &query) const
{
    std::vector<PostcodeEntry> entries;
    if (!isOpen())
        return entries;
    QByteArray key = trimBlanks(query);
    if (key.isEmpty())
        return entries;
    QByteArray province;
    // The outer blanks are already gone, so this blank follows a word. "경남 창원" gives the province
    // "경상남도" and the key "창원"; further blanks inside the place name stay in the key. A CP949 trail
    // byte is never 0x20, so no character is cut in two.
    if (const qsizetype blank = key.indexOf(' '); blank >= 0) {
        province = provinceFilter(key.left(blank));
        key = trimBlanks(key.mid(blank + 1));
        if (key.isEmpty())
            return entries;
    }
    engine::Table &t = *m_table;
    try {
        t.SetOrder(t.TagArea("dong"));
        if (!t.Seek(std::string_view(key.constData(), size_t(key.size()))))
            return entries;
        for (; !t.Eof(); t.Next()) {
            // In "dong" order the names sharing a prefix lie together, so the first one without it
            // ends the walk.
            if (!QByteArray::fromStdString(t.GetTrimString("DONG")).startsWith(key))
                break;
            const QByteArray addr = QByteArray::fromStdString(t.GetTrimString("ADDR"));
            // Skips rather than stops: places of the same name in other provinces may stand
            // between two matches.
            if (!province.isEmpty() && !addr.contains(province))
                continue;
            PostcodeEntry e;
            // The joining blank is added even when NN is empty.
            e.shown = addr + ' ' + QByteArray::fromStdString(t.GetTrimString("NN"));
            e.address = addr;
            e.zip = trimBlanks(QByteArray::fromStdString(t.GetTrimString("ZIP")));
            entries.push_back(std::move(e));
        }
    } catch (const engine::Error &) {
        // A table that cannot be read (taken away, damaged) finds nothing;
        // the lookup never breaks the window asking.
        entries.clear();
    }
    // Ties references to the fields, so comparing copies no text. Sorting and removing duplicates
    // must use this same key, since std::unique drops only neighbours.
    auto key3 = [](const PostcodeEntry &e) { return std::tie(e.shown, e.address, e.zip); };
    std::sort(entries.begin(), entries.end(),
              [&](const PostcodeEntry &a, const PostcodeEntry &b) { return key3(a) < key3(b); });
    // DONG is not part of an entry, so records differing only in their place name become one line.
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [&](const PostcodeEntry &a, const PostcodeEntry &b) { return key3(a) == key3(b); }),
                  entries.end());
    return entries;
}

} // namespace cardfile
