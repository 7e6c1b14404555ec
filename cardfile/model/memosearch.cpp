#include "cardfile/model/memosearch.h"

#include "cardfile/model/cardfile.h"
#include "cardfile/model/engineerror.h"
#include "components/dataset/recordlistmodel.h"
#include "engine/table.h"
#include "platform/codec.h"
#include "platform/paths.h"
#include "platform/rtf/rtf.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>
#include <string>
#include <string_view>

namespace cardfile {

namespace {

std::string enc(const QString &path) { return QFile::encodeName(path).toStdString(); }

inline bool isAsciiUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }

// ASCII letters to lower case, leaving both bytes of a two-byte character
// alone. Returns whether anything could fold (the text has ASCII letters).
bool foldInto(const char *data, qsizetype size, std::string &out)
{
    out.resize(size_t(size));
    char *o = out.data();
    bool letters = false;
    for (qsizetype i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c < 0x80) {
            if (isAsciiUpper(c)) {
                o[i] = char(c + 32);
                letters = true;
            } else {
                o[i] = char(c);
                letters = letters || (c >= 'a' && c <= 'z');
            }
        } else {
            o[i] = char(c);
            if (codec::isLeadByte(c) && i + 1 < size) {
                ++i;
                o[i] = data[i];
            }
        }
    }
    return letters;
}

// Steps over whole characters from *at until reaching pos; true when pos is
// the start of a character.
bool reachCharStart(const char *data, qsizetype size, qsizetype &at, qsizetype pos)
{
    while (at < pos && at < size) {
        const auto c = static_cast<unsigned char>(data[at]);
        at += (codec::isLeadByte(c) && at + 1 < size) ? 2 : 1;
    }
    return at == pos;
}

// Lists the hits of a search at the given offsets (ascending). Lines are the
// paragraphs of the text (at LF, CR LF) as breaker wraps them (each whole
// without one), and no line is longer than kContBytes bytes, so that the
// line listed for a hit always shows the hit.
void describeHits(const QByteArray &text, const QList<qsizetype> &offsets, quint32 recno,
                  const MemoLineBreaker &breaker, QList<MemoHit> &hits)
{
    const char *d = text.constData();
    const qsizetype size = text.size();
    // The starts of a paragraph's lines: where the breaker starts them, then
    // cut further where one is longer than a listed line holds.
    auto paragraphLines = [&](qsizetype paraStart, qsizetype paraEnd) {
        QList<qsizetype> starts{paraStart};
        if (breaker) {
            const QString shown = codec::fromCp949(d + paraStart, paraEnd - paraStart);
            for (const int at : breaker(shown)) {
                const qsizetype byte = paraStart + codec::byteOffsetOf(shown, at);
                if (byte > starts.last() && byte < paraEnd)
                    starts << byte;
            }
        }
        QList<qsizetype> lines;
        for (int i = 0; i < starts.size(); ++i) {
            const qsizetype end = i + 1 < starts.size() ? starts[i + 1] : paraEnd;
            qsizetype at = starts[i];
            lines << at;
            while (end - at > MemoSearch::kContBytes) {
                at += qMax<qsizetype>(1, codec::cutPosition(d + at, end - at, MemoSearch::kContBytes));
                if (at < end)
                    lines << at;
            }
        }
        return lines;
    };
    qsizetype paraStart = 0;
    int row = 0;
    int next = 0; // the next offset to describe
    while (next < offsets.size() && paraStart <= size) {
        const qsizetype nl = text.indexOf('\n', paraStart);
        const qsizetype paraNext = nl < 0 ? size + 1 : nl + 1;
        const qsizetype paraEnd = nl < 0 ? size : (nl > paraStart && d[nl - 1] == '\r' ? nl - 1 : nl);
        const QList<qsizetype> lines = paragraphLines(paraStart, paraEnd);
        if (offsets[next] >= paraNext) {
            row += int(lines.size()); // a paragraph without a hit
            paraStart = paraNext;
            continue;
        }
        int line = 0;
        for (; next < offsets.size() && offsets[next] < paraNext; ++next) {
            const qsizetype p = offsets[next];
            while (line + 1 < lines.size() && lines[line + 1] <= p)
                ++line;
            const qsizetype start = lines[line];
            const qsizetype end = line + 1 < lines.size() ? lines[line + 1] : paraEnd;
            MemoHit h;
            h.recno = recno;
            h.chars = p;
            h.row = row + line;
            h.col = int(p - start);
            h.line = codec::truncateBytes(text.mid(start, end - start), MemoSearch::kContBytes);
            hits.append(h);
        }
        row += int(lines.size());
        paraStart = paraNext;
    }
}

// Offsets of the occurrences of word (already folded when foldCase) in text.
QList<qsizetype> findOffsets(const QByteArray &text, const QByteArray &word, bool foldCase, std::string &buffer)
{
    QList<qsizetype> found;
    const char *hay = text.constData();
    const qsizetype size = text.size();
    if (foldCase) {
        foldInto(text.constData(), size, buffer);
        hay = buffer.data();
    }
    qsizetype at = 0; // a character start at or before the next candidate
    qsizetype from = 0;
    const size_t wlen = size_t(word.size());
    while (from + qsizetype(wlen) <= size) {
        const void *m = memmem(hay + from, size_t(size - from), word.constData(), wlen);
        if (!m)
            break;
        const qsizetype p = static_cast<const char *>(m) - hay;
        if (reachCharStart(text.constData(), size, at, p)) {
            found.append(p);
            from = p + qsizetype(wlen);
        } else {
            from = p + 1;
        }
    }
    return found;
}

QByteArray foldedWord(const QByteArray &word, bool *letters)
{
    std::string folded;
    *letters = foldInto(word.constData(), word.size(), folded);
    return QByteArray::fromStdString(folded);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The position after byte b written at p, raw or as \'hh; -1 when it is not there.
qsizetype byteAt(const char *d, qsizetype n, qsizetype p, unsigned char b)
{
    if (p < n && static_cast<unsigned char>(d[p]) == b)
        return p + 1;
    if (p + 3 < n && d[p] == '\\' && d[p + 1] == '\'') {
        const int hi = hexValue(d[p + 2]), lo = hexValue(d[p + 3]);
        if (hi >= 0 && lo >= 0 && hi * 16 + lo == b)
            return p + 4;
    }
    return -1;
}

qsizetype skipLineBreaks(const char *d, qsizetype n, qsizetype p)
{
    while (p < n && (d[p] == '\r' || d[p] == '\n'))
        ++p;
    return p;
}

} // namespace

QByteArray memoSearchText(const QByteArray &memo)
{
    QByteArray text = rtf::isRtf(memo) ? rtf::plainText(memo) : memo;
    const qsizetype zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    // Lines end in CR LF as the editor's position map counts them; the text
    // of an RTF memo has them already, so only a bare CR or LF costs a copy.
    const char *d = text.constData();
    const qsizetype n = text.size();
    bool bare = false;
    for (const char *p = static_cast<const char *>(std::memchr(d, '\n', size_t(n))); p && !bare;
         p = static_cast<const char *>(std::memchr(p + 1, '\n', size_t(d + n - p - 1))))
        bare = p == d || p[-1] != '\r';
    for (const char *p = static_cast<const char *>(std::memchr(d, '\r', size_t(n))); p && !bare;
         p = static_cast<const char *>(std::memchr(p + 1, '\r', size_t(d + n - p - 1))))
        bare = p + 1 == d + n || p[1] != '\n';
    if (!bare)
        return text;
    QByteArray out(n * 2, Qt::Uninitialized);
    char *o = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = d[i];
        if (c == '\r' || c == '\n') {
            *o++ = '\r';
            *o++ = '\n';
            if (c == '\r' && i + 1 < n && d[i + 1] == '\n')
                ++i;
        } else {
            *o++ = c;
        }
    }
    out.truncate(o - out.constData());
    return out;
}

bool rtfMayHold(const QByteArray &rtf, const QByteArray &word)
{
    // The first Hangul syllable of the word (both bytes of the KS X 1001
    // range) is the anchor: in a text made by the RTF layer such a
    // character comes only from a Korean code page (its two bytes, raw or
    // as \'hh escapes, at most line breaks between them) or from a \uN
    // escape. Anything else cannot hold the word.
    unsigned char lead = 0, trail = 0;
    for (qsizetype i = 0; i + 1 < word.size(); ++i) {
        const auto l = static_cast<unsigned char>(word[i]);
        if (!codec::isLeadByte(l))
            continue;
        const auto t = static_cast<unsigned char>(word[i + 1]);
        if (l >= 0xB0 && l <= 0xC8 && t >= 0xA1 && t <= 0xFE) {
            lead = l;
            trail = t;
            break;
        }
        ++i;
    }
    if (!lead)
        return true;
    // Johab text makes Hangul out of other bytes.
    if (rtf.contains("fcharset130") || rtf.contains("cpg1361"))
        return true;
    const char *d = rtf.constData();
    const qsizetype n = rtf.size();
    for (qsizetype p = 0; p < n; ++p) {
        const auto c = static_cast<unsigned char>(d[p]);
        qsizetype after = -1;
        if (c == '\\' && p + 2 < n) {
            const char k = d[p + 1];
            if (k == 'u' && (d[p + 2] == '-' || (d[p + 2] >= '0' && d[p + 2] <= '9')))
                return true; // a character given by its number
            if (k == '\'')
                after = byteAt(d, n, p, lead);
        } else if (c == lead) {
            after = p + 1;
        }
        if (after > 0 && byteAt(d, n, skipLineBreaks(d, n, after), trail) > 0)
            return true;
    }
    return false;
}

QList<MemoHit> findInMemoText(const QByteArray &text, const QByteArray &word, const MemoLineBreaker &breaker)
{
    QList<MemoHit> hits;
    if (word.isEmpty())
        return hits;
    bool letters = false;
    const QByteArray w = foldedWord(word, &letters);
    std::string buffer;
    describeHits(text, findOffsets(text, w, letters, buffer), 0, breaker, hits);
    return hits;
}

// ---- The result tables -----------------------------------------------------------

MemoSearch::MemoSearch(const QString &folder) : m_folder(folder.isEmpty() ? paths::tempDir() : folder) {}

MemoSearch::~MemoSearch()
{
    remove();
}

QString MemoSearch::recordTablePath() const { return QDir(m_folder).filePath(QStringLiteral("_tempm.dbf")); }
QString MemoSearch::hitTablePath() const { return QDir(m_folder).filePath(QStringLiteral("_tempmc.dbf")); }

void MemoSearch::remove()
{
    if (m_recordList)
        m_recordList->setTable(nullptr);
    if (m_hitList)
        m_hitList->setTable(nullptr);
    for (auto *t : {m_records.get(), m_hits.get()}) {
        if (t && t->IsOpen()) {
            try {
                t->Close();
            } catch (const engine::Error &) {
            }
        }
    }
    m_records.reset();
    m_hits.reset();
    for (const QString &p : {recordTablePath(), hitTablePath()}) {
        QFile::remove(p);
        // The engine's siblings of a table without memo fields: index and journal.
        QFile::remove(paths::changeExt(p, QStringLiteral(".cdx")));
        QFile::remove(p + QStringLiteral(".~jnl"));
    }
}

bool MemoSearch::createTable(engine::Table &table, const QString &path, bool hits, CardFile &session)
{
    const QString name = hits ? QStringLiteral("MC") : QStringLiteral("M");
    engine::Table &source = session.table();
    const QList<TextField> &fields = session.textFields();
    engine::Table creator;
    if (!creator.CreateNew(enc(path), engine::DriverFox, hits ? 5 : int(fields.size()) + 1)) {
        m_error = QStringLiteral("검색결과파일%1 준비 실패").arg(name);
        return false;
    }
    creator.CreateField("fno", "N", 10, 0);
    if (hits) {
        creator.CreateField("col", "N", 5, 0);
        creator.CreateField("row", "N", 5, 0);
        creator.CreateField("chars", "N", 8, 0);
        creator.CreateField("cont", "C", kContBytes, 0);
    } else {
        for (const TextField &f : fields)
            creator.CreateField(f.name.toStdString(), "C", source.FieldWidth(f.name.toStdString()), 0);
    }
    if (!creator.CreateExec()) {
        m_error = QStringLiteral("검색결과파일%1 생성 실패").arg(name);
        return false;
    }
    try {
        table.Open(enc(path), engine::DriverFox, true);
    } catch (const engine::Error &e) {
        m_error = QStringLiteral("검색결과파일%1 생성 실패\r").arg(name) + engineErrorText(e);
        return false;
    }
    table.SetFieldVisible("fno", !hits ? false : true);
    if (hits) {
        table.SetDisplayLabel("fno", codec::toCp949(QStringLiteral("자료No")).toStdString());
        table.SetDisplayLabel("cont", codec::toCp949(QStringLiteral("검색된 문장")).toStdString());
        for (const char *f : {"col", "row", "chars"})
            table.SetFieldVisible(f, false);
    } else {
        for (const TextField &f : fields)
            table.SetDisplayLabel(f.name.toStdString(), f.label.toStdString());
    }
    return true;
}

bool MemoSearch::prepare(CardFile &session)
{
    remove();
    m_error.clear();
    if (!session.isOpen()) {
        m_error = QStringLiteral("검색할 준비가 되지 못하였습니다.\r프로그램을 다시 실행하여 검색하십시오.");
        return false;
    }
    m_records = std::make_unique<engine::Table>();
    m_hits = std::make_unique<engine::Table>();
    if (!createTable(*m_records, recordTablePath(), false, session) ||
        !createTable(*m_hits, hitTablePath(), true, session)) {
        remove();
        return false;
    }
    if (!m_recordList)
        m_recordList = std::make_unique<dataset::RecordListModel>();
    if (!m_hitList)
        m_hitList = std::make_unique<dataset::RecordListModel>();
    m_recordList->setTable(m_records.get());
    m_hitList->setTable(m_hits.get());
    return true;
}

namespace {

// One memo of a batch: read on the caller's thread, searched on any.
struct BatchItem {
    quint32 recno = 0;
    std::string memo;
    QByteArray text;           // the memo's text, kept when the word is in it
    QList<qsizetype> offsets;  // where
};

void searchItem(BatchItem &item, const QByteArray &word, const QByteArray &original, bool foldCase)
{
    thread_local std::string buffer;
    const QByteArray memo = QByteArray::fromRawData(item.memo.data(), qsizetype(item.memo.size()));
    // Most memos of a Korean word's search are passed over without making
    // their text.
    if (rtf::isRtf(memo) && !rtfMayHold(memo, original))
        return;
    const QByteArray text = memoSearchText(memo);
    if (text.size() < word.size())
        return;
    item.offsets = findOffsets(text, word, foldCase, buffer);
    if (!item.offsets.isEmpty())
        item.text = text;
}

// Turning RTF into text is the work of a search: the memos of a batch are
// searched on worker threads while the caller reads the next batch from the
// engine (which is used on the caller's thread only).
class BatchSearch
{
public:
    BatchSearch(const QByteArray &word, const QByteArray &original, bool foldCase)
        : m_word(word), m_original(original), m_fold(foldCase)
    {
    }
    ~BatchSearch() { wait(); }

    void start(std::vector<BatchItem> &&batch)
    {
        wait();
        m_batch = std::move(batch);
        m_next = 0;
        const int n = int(m_batch.size());
        const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
        for (int k = 0; k < threads && k < n; ++k)
            m_pool.emplace_back([this, n] {
                for (int i; (i = m_next++) < n;) {
                    try {
                        searchItem(m_batch[size_t(i)], m_word, m_original, m_fold);
                    } catch (const std::exception &) {
                        m_batch[size_t(i)].offsets.clear(); // out of memory for one memo: passed over
                    }
                }
            });
    }
    // Waits for the batch in flight; its items (searched) stay until the next start.
    std::vector<BatchItem> &wait()
    {
        for (std::thread &th : m_pool)
            th.join();
        m_pool.clear();
        return m_batch;
    }

private:
    const QByteArray m_word;     // folded
    const QByteArray m_original; // as typed
    const bool m_fold;
    std::vector<BatchItem> m_batch;
    std::vector<std::thread> m_pool;
    std::atomic<int> m_next{0};
};

} // namespace

MemoSearch::Outcome MemoSearch::run(CardFile &session, int memoIndex, const QByteArray &word,
                                    const QList<quint32> *within, const Progress &progress)
{
    Outcome out;
    m_wordLength = int(word.size());
    m_word = word;
    m_memoIndex = memoIndex;
    if (!prepare(session)) {
        out.ok = false;
        return out;
    }
    if (word.isEmpty() || memoIndex < 0 || memoIndex >= session.memoFields().size())
        return out;

    engine::Table &t = session.table();
    const int memoField = t.FieldIndex(session.memoFields().at(memoIndex).name.toStdString());
    struct Copy { int from; int to; };
    std::vector<Copy> copies;
    for (const TextField &f : session.textFields()) {
        const Copy c{t.FieldIndex(f.name.toStdString()), m_records->FieldIndex(f.name.toStdString())};
        if (c.from > 0 && c.to > 0)
            copies.push_back(c);
    }
    bool letters = false;
    const QByteArray w = foldedWord(word, &letters);

    // The lists follow once the tables are filled.
    m_recordList->setTable(nullptr);
    m_hitList->setTable(nullptr);
    session.suspendDisplay();
    const bool wasAtEnd = !session.hasRecord();
    const quint32 saved = t.RecNo();
    const quint64 total = within ? quint64(within->size()) : quint64(t.RecCount());
    quint64 done = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 lastTold = -1000;

    constexpr size_t kBatchBytes = 4u << 20;
    constexpr size_t kBatchRecords = 4096;
    std::vector<BatchItem> batch;
    size_t batchBytes = 0;
    std::string raw;

    BatchSearch searcher(w, word, letters);
    bool inFlight = false;
    // Writes the rows of the records of the batch in flight that hold the
    // word, then hands the batch just read to the workers.
    auto flush = [&](bool last) {
        do {
            if (inFlight) {
                for (BatchItem &item : searcher.wait()) {
                    if (item.offsets.isEmpty())
                        continue;
                    // Lines are wrapped here, on the caller's thread: the
                    // breaker may lay text out in fonts.
                    QList<MemoHit> hits;
                    describeHits(item.text, item.offsets, item.recno, m_lineBreaker, hits);
                    if (!t.ReadRecord(item.recno, raw))
                        continue;
                    m_records->Append();
                    m_records->SetDouble(1, double(item.recno));
                    for (const Copy &c : copies)
                        m_records->SetString(c.to, t.FieldText(c.from, raw));
                    m_records->Post();
                    ++out.found;
                    for (const MemoHit &h : hits) {
                        appendHit(h);
                        ++out.hits;
                    }
                }
                inFlight = false;
            }
            if (!batch.empty()) {
                searcher.start(std::move(batch));
                inFlight = true;
            }
            batch.clear();
            batchBytes = 0;
        } while (last && inFlight);
    };
    auto visit = [&]() {
        BatchItem item;
        item.recno = t.RecNo();
        try {
            item.memo = t.GetBlob(memoField);
        } catch (const engine::Error &e) {
            if (e.code() != engine::ErrorCode::Crypto)
                throw;
            return; // a damaged record is passed over
        }
        if (item.memo.size() < size_t(w.size()))
            return;
        batchBytes += item.memo.size();
        batch.push_back(std::move(item));
        if (batchBytes >= kBatchBytes || batch.size() >= kBatchRecords)
            flush(false);
    };
    // Told between batches only, so that a batch is never half written.
    auto tell = [&]() {
        if (!progress || !batch.empty())
            return true;
        const qint64 now = clock.elapsed();
        if (now - lastTold < 40)
            return true;
        lastTold = now;
        return progress(done, total);
    };

    try {
        if (within) {
            for (quint32 recno : *within) {
                if (t.Go(recno))
                    visit();
                ++done;
                if (!tell()) {
                    out.stopped = true;
                    break;
                }
            }
        } else {
            t.First();
            while (!t.Eof()) {
                visit();
                ++done;
                if (!tell()) {
                    out.stopped = true;
                    break;
                }
                t.Next();
            }
        }
        flush(true);
        m_records->Flush();
        m_hits->Flush();
    } catch (const engine::Error &e) {
        out.ok = false;
        m_error = QStringLiteral("메모를 검색하지 못했습니다.\r") + engineErrorText(e);
    }
    // The card file stands where it stood.
    try {
        if (!wasAtEnd && saved > 0)
            t.Go(saved);
        else
            t.Go(t.RecCount() + 1);
    } catch (const engine::Error &) {
    }
    session.resumeDisplay();
    if (progress)
        progress(total, total);
    m_recordList->setTable(m_records.get());
    m_hitList->setTable(m_hits.get());
    return out;
}

void MemoSearch::appendHit(const MemoHit &h)
{
    m_hits->Append();
    m_hits->SetDouble(1, double(h.recno));
    m_hits->SetDouble(2, double(qMin(h.col, 99999)));
    m_hits->SetDouble(3, double(qMin(h.row, 99999)));
    m_hits->SetDouble(4, double(qMin<qint64>(h.chars, 99999999)));
    m_hits->SetString(5, std::string_view(h.line.constData(), size_t(h.line.size())));
    m_hits->Post();
}

int MemoSearch::recordCount() const
{
    return m_records && m_records->IsOpen() ? int(m_records->Count()) : 0;
}

int MemoSearch::hitCount() const
{
    return m_hits && m_hits->IsOpen() ? int(m_hits->Count()) : 0;
}

namespace {

quint32 fnoOf(const engine::Table &t, std::string_view raw)
{
    return quint32(std::stoul("0" + t.FieldTrimText(1, raw)));
}

} // namespace

quint32 MemoSearch::recordAt(int row) const
{
    if (row < 0 || row >= recordCount())
        return 0;
    std::string raw;
    if (!m_records->ReadRecord(m_records->RecNoAt(quint64(row)), raw))
        return 0;
    return fnoOf(*m_records, raw);
}

QList<quint32> MemoSearch::recordNumbers() const
{
    QList<quint32> list;
    if (!m_records || !m_records->IsOpen())
        return list;
    list.reserve(recordCount());
    const bool all = engine::ShowDeleted();
    m_records->ScanRecords([&](uint32_t, std::string_view raw) {
        if (all || !m_records->RawDeleted(raw))
            list.append(fnoOf(*m_records, raw));
        return true;
    });
    return list;
}

MemoHit MemoSearch::hitAt(int row) const
{
    MemoHit h;
    if (row < 0 || row >= hitCount())
        return h;
    std::string raw;
    if (!m_hits->ReadRecord(m_hits->RecNoAt(quint64(row)), raw))
        return h;
    auto number = [&](int field) { return std::stoll("0" + m_hits->FieldTrimText(field, raw)); };
    h.recno = quint32(number(1));
    h.col = int(number(2));
    h.row = int(number(3));
    h.chars = number(4);
    h.line = QByteArray::fromStdString(m_hits->FieldTrimText(5, raw));
    return h;
}

int MemoSearch::firstHitRow(quint32 recno) const
{
    // Hits are grouped by record in the order of the record rows: a binary
    // search would need that order; a scan is quick enough for a list.
    int found = -1;
    if (!m_hits || !m_hits->IsOpen())
        return found;
    const bool all = engine::ShowDeleted();
    m_hits->ScanRecords([&](uint32_t r, std::string_view raw) {
        if ((all || !m_hits->RawDeleted(raw)) && fnoOf(*m_hits, raw) == recno) {
            found = int(m_hits->RowOf(r));
            return false;
        }
        return true;
    });
    return found;
}

void MemoSearch::forEachRowOf(quint32 recno, const std::function<void()> &onRow)
{
    for (uint32_t r = 1; r <= m_records->RecCount(); ++r) {
        std::string row;
        if (!m_records->ReadRecord(r, row) || (!engine::ShowDeleted() && m_records->RawDeleted(row)) ||
            fnoOf(*m_records, row) != recno)
            continue;
        m_records->Go(r);
        onRow();
    }
}

void MemoSearch::rewriteHits(quint32 recno, const QList<MemoHit> &fresh)
{
    // Every hit that stays, grouped by its record.
    QHash<quint32, QList<MemoHit>> kept;
    for (int row = 0, n = hitCount(); row < n; ++row) {
        const MemoHit h = hitAt(row);
        if (h.recno && h.recno != recno)
            kept[h.recno].append(h);
    }
    m_hits->Zap();
    for (const quint32 r : recordNumbers())
        for (const MemoHit &h : r == recno ? fresh : kept.value(r))
            appendHit(h);
    m_hits->Flush();
}

void MemoSearch::recordEdited(CardFile &session, quint32 recno)
{
    if (!m_records || !m_records->IsOpen() || !m_hits || !m_hits->IsOpen() || !session.isOpen() ||
        m_memoIndex < 0 || m_memoIndex >= session.memoFields().size() || !recordNumbers().contains(recno))
        return;
    engine::Table &t = session.table();
    try {
        // The record's texts and memo as saved, read with the record display
        // still: the card file stays on the record it stands on.
        std::string raw;
        std::string memo;
        session.suspendDisplay();
        const quint32 at = t.RecNo();
        const bool away = at != recno || !session.hasRecord();
        try {
            if (t.ReadRecord(recno, raw) && (!away || t.Go(recno)))
                memo = t.GetBlob(session.memoFields().at(m_memoIndex).name.toStdString());
            if (away && session.isRecordThere(at))
                t.Go(at);
        } catch (const engine::Error &) {
            session.resumeDisplay();
            throw;
        }
        session.resumeDisplay();
        if (raw.empty())
            return;
        forEachRowOf(recno, [&] {
            m_records->Edit();
            for (const TextField &f : session.textFields()) {
                const int from = t.FieldIndex(f.name.toStdString());
                const int to = m_records->FieldIndex(f.name.toStdString());
                if (from > 0 && to > 0)
                    m_records->SetString(to, t.FieldText(from, raw));
            }
            m_records->Post();
        });
        const QByteArray bytes = QByteArray::fromStdString(memo);
        QList<MemoHit> hits = findInMemoText(memoSearchText(bytes), m_word, m_lineBreaker);
        for (MemoHit &h : hits)
            h.recno = recno;
        rewriteHits(recno, hits);
    } catch (const engine::Error &) {
        // The lists keep what they showed; the next search makes them anew.
    }
}

void MemoSearch::renumber(const Renumbering &how)
{
    if (how.kind() == Renumbering::Kind::Unchanged || !m_records || !m_records->IsOpen() || !m_hits ||
        !m_hits->IsOpen())
        return;
    if (how.kind() == Renumbering::Kind::Replaced) {
        remove();
        return;
    }
    // The lists are read again once both tables are done.
    m_recordList->setTable(nullptr);
    m_hitList->setTable(nullptr);
    try {
        for (engine::Table *t : {m_records.get(), m_hits.get()}) {
            for (uint32_t r = 1; r <= t->RecCount(); ++r) {
                std::string raw;
                if (!t->ReadRecord(r, raw) || t->RawDeleted(raw))
                    continue;
                const quint32 now = how.numberOf(fnoOf(*t, raw));
                t->Go(r);
                if (now == 0) {
                    t->Delete();
                    continue;
                }
                t->Edit();
                t->SetDouble(1, double(now));
                t->Post();
            }
            t->Flush();
        }
    } catch (const engine::Error &) {
        // Lists that cannot follow name no record at all.
        remove();
        return;
    }
    m_recordList->setTable(m_records.get());
    m_hitList->setTable(m_hits.get());
}

void MemoSearch::recordDeleted(quint32 recno)
{
    if (!m_records || !m_records->IsOpen() || !m_hits || !m_hits->IsOpen())
        return;
    try {
        bool listed = false;
        forEachRowOf(recno, [&] {
            if (!m_records->Deleted()) {
                m_records->Delete();
                listed = true;
            }
        });
        if (listed)
            rewriteHits(recno, {});
    } catch (const engine::Error &) {
    }
}

} // namespace cardfile
