#include "cardfile/model/search.h"

#include "cardfile/model/cardfile.h"
#include "cardfile/model/engineerror.h"
#include "components/dataset/recordlistmodel.h"
#include "components/locate/sercheng.h"
#include "engine/collation.h"
#include "engine/table.h"
#include "platform/codec.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace cardfile {

namespace {


bool isMemoType(const std::string &type) { return type == "M" || type == "B"; }

std::string_view trimmed(std::string_view v)
{
    while (!v.empty() && (v.back() == ' ' || v.back() == '\0'))
        v.remove_suffix(1);
    return v;
}

// Equal apart from the case of single-byte letters; the bytes of a two-byte
// character must match exactly.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (codec::isLeadByte(x) && i + 1 < a.size()) {
            if (x != y || a[i + 1] != b[i + 1])
                return false;
            ++i;
            continue;
        }
        if (x != y && !(std::toupper(x) == std::toupper(y) && x < 0x80 && y < 0x80))
            return false;
    }
    return true;
}

// Whether the value without trailing blanks equals word (Latin case
// ignored), without trimming first: most values differ in their first bytes.
bool trimmedEquals(std::string_view padded, std::string_view word)
{
    if (word.empty() || word.back() == ' ' || word.back() == '\0')
        return equalsIgnoringAsciiCase(trimmed(padded), word);
    if (padded.size() < word.size() || !equalsIgnoringAsciiCase(padded.substr(0, word.size()), word))
        return false;
    return trimmed(padded.substr(word.size())).empty();
}

// Whether word holds a byte that sorts before the blank (a pasted tab, CR
// LF, a zero byte).
bool hasByteBelowBlank(std::string_view word)
{
    return std::any_of(word.begin(), word.end(), [](char b) { return static_cast<unsigned char>(b) < ' '; });
}

// The value without trailing blanks compared with word in collation order
// (Hangul in the order of its syllables, Latin in byte order), as the sort
// orders put them.
int compareTrimmed(std::string_view padded, std::string_view word)
{
    // Comparing the padded value gives the trimmed value's order only while
    // its trailing blanks sort where the end of the value does: before every
    // byte of the word they meet. A word that ends in a blank or holds a byte
    // below blank is compared with the value trimmed.
    if ((!word.empty() && word.back() == ' ') || hasByteBelowBlank(word))
        return engine::collation::compare(trimmed(padded), word);
    // Most values differ from the word within its length: no trimming then.
    const size_t n = std::min(padded.size(), word.size());
    if (const int c = engine::collation::compare(padded.substr(0, n), word.substr(0, n)))
        return c;
    if (word.size() > n)
        return -1; // the whole value is a shorter beginning of the word
    // The word is the value's beginning: the value is longer when more than blanks follow.
    return trimmed(padded.substr(n)).empty() ? 0 : 1;
}

bool contains(std::string_view value, const QByteArray &word)
{
    return sercheng::findAtBoundary(value.data(), qsizetype(value.size()), word.constData(), word.size()) >= 0;
}

} // namespace

// ---- Record locate -------------------------------------------------------------

bool SessionLocate::isOpen() const
{
    return m_session.isOpen();
}

QStringList SessionLocate::visibleLabels() const
{
    QStringList labels;
    if (!isOpen())
        return labels;
    engine::Table &t = m_session.table();
    for (const engine::FieldInfo &f : t.Fields())
        if (t.FieldVisible(f.name))
            labels << codec::fromCp949(QByteArray::fromStdString(t.DisplayLabel(f.name)));
    return labels;
}

int SessionLocate::fieldByLabel(const QString &label) const
{
    if (!isOpen())
        return 0;
    engine::Table &t = m_session.table();
    const std::vector<engine::FieldInfo> &fields = t.Fields();
    for (size_t i = 0; i < fields.size(); ++i)
        if (codec::fromCp949(QByteArray::fromStdString(t.DisplayLabel(fields[i].name))) == label)
            return int(i) + 1;
    return 0;
}

bool SessionLocate::isMemo(int field) const
{
    return isOpen() && isMemoType(m_session.table().FieldType(m_session.table().FieldName(field)));
}

QByteArray SessionLocate::text(int field) const
{
    try {
        engine::Table &t = m_session.table();
        return QByteArray::fromStdString(isMemo(field) ? t.GetBlob(field) : t.GetTrimString(field));
    } catch (const engine::Error &) {
        return QByteArray(); // a damaged record matches nothing
    }
}

void SessionLocate::first() { m_stuck = !m_session.first(); }
void SessionLocate::last() { m_stuck = !m_session.last(); }
// A move the engine refuses ends the scan there, rather than trying forever.
void SessionLocate::next() { m_stuck = !m_session.next(); }

bool SessionLocate::eof() const
{
    return m_stuck || !isOpen() || m_session.table().Eof();
}

quint64 SessionLocate::bookmark() const
{
    return isOpen() ? m_session.table().RecNo() : 0;
}

void SessionLocate::gotoBookmark(quint64 mark)
{
    m_stuck = false;
    m_session.go(quint32(mark));
}

void SessionLocate::disableControls()
{
    m_session.suspendDisplay();
}

void SessionLocate::enableControls()
{
    m_session.resumeDisplay();
    // The record the scan stopped on is shown once.
    if (m_session.hasRecord())
        m_session.go(m_session.table().RecNo());
}

bool SessionLocate::hasIndexOn(int field) const
{
    if (!isOpen())
        return false;
    const engine::Table &t = m_session.table();
    const QByteArray name = QByteArray::fromStdString(t.FieldName(field)).toUpper();
    for (int order = 1; order <= t.OrderCount(); ++order)
        if (QByteArray::fromStdString(t.IndexKey(order)).trimmed().toUpper() == name)
            return true;
    return false;
}

bool SessionLocate::indexSeek(int field, const QByteArray &key, bool findNext)
{
    engine::Table &t = m_session.table();
    const QByteArray name = QByteArray::fromStdString(t.FieldName(field)).toUpper();
    int order = 0;
    for (int o = 1; o <= t.OrderCount() && order == 0; ++o)
        if (QByteArray::fromStdString(t.IndexKey(o)).trimmed().toUpper() == name)
            order = o;
    if (order == 0)
        return false;
    const quint32 start = t.RecNo();
    quint32 found = 0;
    m_session.suspendDisplay();
    try {
        const int previous = t.SetOrder(order);
        bool hit = false;
        if (findNext) {
            t.Next();
            hit = !t.Eof() && QByteArray::fromStdString(t.CurrentKey()).startsWith(key);
        } else {
            hit = t.Seek(std::string_view(key.constData(), size_t(key.size())));
        }
        if (hit)
            found = t.RecNo();
        t.SetOrder(previous);
    } catch (const engine::Error &) {
        found = 0;
    }
    m_session.resumeDisplay();
    m_session.go(found ? found : start);
    return found != 0;
}

// ---- Conditions ----------------------------------------------------------------

char searchOpChar(SearchOp op)
{
    switch (op) {
    case SearchOp::Contains: return '$';
    case SearchOp::Equal: return '=';
    case SearchOp::NotEqual: return '#';
    case SearchOp::NotContains: return '~';
    case SearchOp::After: return '>';
    case SearchOp::Before: return '<';
    }
    return '$';
}

SearchCondition parseCondition(const QByteArray &field, const QByteArray &typed)
{
    SearchCondition c;
    c.field = field;
    QByteArray word = typed;
    if (!typed.isEmpty()) {
        switch (typed.front()) {
        case '=': c.op = SearchOp::Equal; break;
        case '#': c.op = SearchOp::NotEqual; break;
        case '~': c.op = SearchOp::NotContains; break;
        case '>': c.op = SearchOp::After; break;
        case '<': c.op = SearchOp::Before; break;
        default: break;
        }
        if (c.op != SearchOp::Contains)
            word = typed.mid(1);
    }
    c.word = codec::truncateBytes(word, kMaxWord);
    return c;
}

bool meetsCondition(const SearchCondition &c, std::string_view padded)
{
    const std::string_view word(c.word.constData(), size_t(c.word.size()));
    switch (c.op) {
    case SearchOp::Contains: return contains(padded, c.word);
    case SearchOp::NotContains: return !contains(padded, c.word);
    case SearchOp::Equal: return trimmedEquals(padded, word);
    case SearchOp::NotEqual: return !trimmedEquals(padded, word);
    case SearchOp::After: return compareTrimmed(padded, word) > 0;
    case SearchOp::Before: return compareTrimmed(padded, word) < 0;
    }
    return false;
}

// ---- Result table --------------------------------------------------------------

SearchResultTable::SearchResultTable(CardFile &session)
    : m_session(session), m_list(std::make_unique<dataset::RecordListModel>())
{
}

SearchResultTable::~SearchResultTable()
{
    close(m_encrypted);
}

QString SearchResultTable::filePath()
{
    return QDir(paths::tempDir()).filePath(QStringLiteral("_temp.dbf"));
}

void SearchResultTable::close(bool remove)
{
    m_list->setTable(nullptr);
    if (m_table) {
        try {
            m_table->Close();
        } catch (const engine::Error &) {
        }
        m_table.reset();
    }
    if (remove)
        QFile::remove(filePath());
}

bool SearchResultTable::isOpen() const
{
    return m_table && m_table->IsOpen();
}

bool SearchResultTable::create()
{
    close(true);
    m_sourceFields.clear();
    if (!m_session.isOpen()) {
        m_error = QStringLiteral("검색결과파일 준비 실패");
        return false;
    }
    // Texts of an encrypted card file must not outlive the window.
    m_encrypted = m_session.isEncrypted();
    engine::Table &source = m_session.table();
    const std::string path = QFile::encodeName(filePath()).toStdString();
    const QList<TextField> &fields = m_session.textFields();
    engine::Table maker;
    if (!maker.CreateNew(path, engine::DriverFox, int(fields.size()) + 1)) {
        m_error = QStringLiteral("검색결과파일 준비 실패");
        return false;
    }
    bool ok = maker.CreateField("fno", "N", 10, 0);
    for (const TextField &f : fields) {
        const int index = source.FieldIndex(f.name.toStdString());
        m_sourceFields.append(index);
        ok = ok && index > 0 && maker.CreateField(f.name.toStdString(), "C", std::clamp(source.FieldWidth(f.name.toStdString()), 1, 254), 0);
    }
    if (!ok || !maker.CreateExec()) {
        m_error = QStringLiteral("검색결과파일 생성 실패\r") + failureText(Failure::ReadWrite, codec::fromCp949(QByteArray::fromStdString(maker.LastError())));
        QFile::remove(filePath());
        return false;
    }
    try {
        m_table = std::make_unique<engine::Table>();
        m_table->Open(path, engine::DriverFox, true);
        m_table->SetFieldVisible("fno", false);
        for (const TextField &f : fields)
            m_table->SetDisplayLabel(f.name.toStdString(), f.label.toStdString());
    } catch (const engine::Error &e) {
        m_table.reset();
        m_error = QStringLiteral("검색결과파일 생성 실패\r") + engineErrorText(e);
        return false;
    }
    // The list follows the table once the search has filled it (finish()).
    return true;
}

int SearchResultTable::rowCount() const
{
    try {
        return isOpen() ? int(m_table->Count()) : 0;
    } catch (const engine::Error &) {
        return 0;
    }
}

quint32 SearchResultTable::recNoAtRow(int row) const
{
    if (!isOpen() || row < 0)
        return 0;
    std::string raw;
    try {
        if (!m_table->ReadRecord(m_table->RecNoAt(uint64_t(row)), raw))
            return 0;
        return quint32(std::stoul("0" + m_table->FieldTrimText(1, raw)));
    } catch (const std::exception &) {
        return 0;
    }
}

QList<quint32> SearchResultTable::recordNumbers() const
{
    QList<quint32> list;
    const int rows = rowCount();
    list.reserve(rows);
    for (int r = 0; r < rows; ++r)
        if (const quint32 recno = recNoAtRow(r))
            list.append(recno);
    return list;
}

void SearchResultTable::recordEdited(quint32 recno)
{
    if (!isOpen() || !m_session.isOpen())
        return;
    engine::Table &t = *m_table;
    const engine::Table &source = m_session.table();
    try {
        std::string raw;
        if (!source.ReadRecord(recno, raw))
            return;
        for (int row = 0, n = rowCount(); row < n; ++row) {
            if (recNoAtRow(row) != recno)
                continue;
            t.Go(t.RecNoAt(uint64_t(row)));
            t.Edit();
            for (int k = 0; k < m_sourceFields.size(); ++k)
                t.SetString(k + 2, source.FieldText(m_sourceFields[k], raw));
            t.Post();
        }
    } catch (const engine::Error &) {
        // The row keeps what it showed; the next search lists it anew.
    }
}

void SearchResultTable::recordDeleted(quint32 recno)
{
    if (!isOpen())
        return;
    engine::Table &t = *m_table;
    try {
        for (int row = rowCount() - 1; row >= 0; --row) {
            if (recNoAtRow(row) != recno)
                continue;
            t.Go(t.RecNoAt(uint64_t(row)));
            t.Delete();
        }
    } catch (const engine::Error &) {
    }
}

void SearchResultTable::renumber(const Renumbering &how)
{
    if (how.kind() == Renumbering::Kind::Unchanged || !isOpen())
        return;
    if (how.kind() == Renumbering::Kind::Replaced) {
        release();
        return;
    }
    engine::Table &t = *m_table;
    // The list is read again once, not at every row.
    m_list->setTable(nullptr);
    try {
        for (int row = rowCount() - 1; row >= 0; --row) {
            const quint32 now = how.numberOf(recNoAtRow(row));
            t.Go(t.RecNoAt(uint64_t(row)));
            if (now == 0) {
                t.Delete();
                continue;
            }
            t.Edit();
            t.SetDouble(1, double(now));
            t.Post();
        }
    } catch (const engine::Error &) {
        // A list that cannot follow names no record at all.
        release();
        return;
    }
    m_list->setTable(m_table.get());
}

void SearchResultTable::append(quint32 recno, std::string_view raw, const engine::Table &source)
{
    engine::Table &t = *m_table;
    t.Append();
    t.SetDouble(1, double(recno));
    for (int k = 0; k < m_sourceFields.size(); ++k) {
        const engine::FieldInfo &f = source.Fields()[size_t(m_sourceFields[k]) - 1];
        t.SetString(k + 2, raw.substr(size_t(f.offset), size_t(f.width)));
    }
    t.Post();
}

void SearchResultTable::finish()
{
    if (!isOpen())
        return;
    // The list reads through the same handle: nothing needs to reach the
    // disk first (a flush would sync the raised record count, for a file
    // that lives only as long as the window).
    m_list->setTable(m_table.get());
}

// ---- The search ----------------------------------------------------------------

FieldSearchOutcome runFieldSearch(CardFile &session, const QList<SearchCondition> &conditions, bool any,
                                  const QList<quint32> *within, SearchResultTable &results,
                                  const std::function<bool(qint64, qint64)> &progress)
{
    FieldSearchOutcome out;
    if (!session.isOpen() || !results.isOpen() || conditions.isEmpty())
        return out;
    engine::Table &t = session.table();

    struct Test {
        const SearchCondition *c;
        size_t offset, width;
    };
    std::vector<Test> tests;
    for (const SearchCondition &c : conditions) {
        const int i = t.FieldIndex(c.field.toStdString());
        if (i <= 0) {
            out.failed = true;
            out.error = QStringLiteral("검색할 필드가 없습니다: ") + codec::fromCp949(c.field);
            return out;
        }
        const engine::FieldInfo &f = t.Fields()[size_t(i) - 1];
        tests.push_back({&c, size_t(f.offset), size_t(f.width)});
    }
    const bool skipDeleted = !engine::ShowDeleted();
    auto visit = [&](uint32_t recno, std::string_view raw) {
        if (skipDeleted && t.RawDeleted(raw))
            return;
        bool hit = !any;
        for (const Test &test : tests) {
            const bool met = meetsCondition(*test.c, raw.substr(test.offset, test.width));
            if (any && met) {
                hit = true;
                break;
            }
            if (!any && !met) {
                hit = false;
                break;
            }
        }
        if (hit) {
            results.append(recno, raw, t);
            ++out.found;
        }
    };

    // About 10 MB of records between two looks at the window: a few
    // milliseconds, so the window answers at once and the progress moves.
    constexpr qint64 chunk = 16384;
    std::string raw;
    // A record that cannot be read (damaged) is left out; the others are searched.
    auto readAndVisit = [&](uint32_t recno) {
        try {
            if (t.ReadRecord(recno, raw))
                visit(recno, raw);
        } catch (const engine::Error &e) {
            if (e.code() != engine::ErrorCode::Crypto)
                throw;
        }
    };
    try {
        if (within) {
            const qint64 total = within->size();
            for (qint64 i = 0; i < total; ++i) {
                readAndVisit((*within)[i]);
                if ((i + 1) % chunk == 0 && progress && !progress(i + 1, total)) {
                    out.stopped = true;
                    break;
                }
            }
        } else if (t.IndexOrd() == 0) {
            const qint64 total = t.RecCount();
            for (qint64 first = 1; first <= total; first += chunk) {
                t.ScanRecords([&](uint32_t recno, std::string_view r) { visit(recno, r); return true; },
                              uint32_t(first), uint32_t(std::min(total, first + chunk - 1)));
                if (progress && !progress(std::min(total, first + chunk - 1), total)) {
                    out.stopped = true;
                    break;
                }
            }
        } else {
            const qint64 total = qint64(t.Count());
            for (qint64 row = 0; row < total; ++row) {
                readAndVisit(t.RecNoAt(uint64_t(row)));
                if ((row + 1) % chunk == 0 && progress && !progress(row + 1, total)) {
                    out.stopped = true;
                    break;
                }
            }
        }
    } catch (const engine::Error &e) {
        out.failed = true;
        out.error = QStringLiteral("검색하지 못했습니다.\r") + engineErrorText(e);
    }
    results.finish();
    return out;
}

} // namespace cardfile
