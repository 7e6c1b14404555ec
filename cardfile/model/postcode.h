#pragma once
// The postal-code table beside the program (postzip.dbf with its index
// postzip.cdx) and the lookup over it. Qt Core only: the lookup window asks
// this unit and shows what it returns, it never reads the table itself.
//
// The table holds the text fields DONG (the place name a user types: town,
// township, neighbourhood), ADDR (the full address with its province), NN
// (a further part shown after the address) and ZIP (the postal code). Its
// index has the tags "dong" and "addr"; a missing index (or one brought from
// elsewhere, which the engine drops) is built when the table is opened.
// When postzip.dbf itself is missing but a text table postzip.txt lies
// beside it, the .dbf is first built from that text (the small sample the
// program ships).
//
// Text is CP949 bytes throughout, as stored.

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace engine { class Table; }

namespace cardfile {

struct PostcodeEntry {
    QByteArray shown;   // address, a blank, the further part: the line the user picks from
    QByteArray address; // the address put into the field
    QByteArray zip;     // the postal code put on the clipboard
};

class PostcodeTable
{
public:
    PostcodeTable();
    ~PostcodeTable();

    // Opens <dir>/postzip.dbf shared, building it from postzip.txt and its
    // index when they are missing. False with *error set (the Korean message
    // for the user) when the table cannot be opened or built.
    bool open(const QString &dir, QString *error = nullptr);
    bool isOpen() const;
    void close();

    // The entries whose place name begins with the query, in ascending order
    // of their shown text. A query "province place" (split at its first
    // blank) keeps only addresses containing the province; the abbreviations
    // 경남 경북 전남 전북 충남 충북 stand for the full province names. A blank
    // query, or a table that cannot be read, finds nothing.
    std::vector<PostcodeEntry> lookup(const QByteArray &query) const;

    // Builds <dir>/postzip.dbf from a text table: UTF-8 lines
    // "DONG<TAB>ADDR<TAB>NN<TAB>ZIP"; empty lines and lines starting with "#"
    // are skipped. False with *error set on failure.
    static bool buildFromText(const QString &textPath, const QString &dbfPath, QString *error = nullptr);

private:
    std::unique_ptr<engine::Table> m_table;
};

// The text a province word filters by: the six two-letter abbreviations
// expand to the full province names, any other word stays as typed.
QByteArray provinceFilter(const QByteArray &province);

} // namespace cardfile
