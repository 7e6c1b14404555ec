/*
 * Keeps print layouts as records of one DBF table, each filed under the card file it belongs to.
 * ownerOf() turns a card file's path into the name and folder pair that list() searches for.
 * open() must succeed before the other calls find anything; after that, records are addressed by
 * record number, with 0 standing for none or failure. Engine exceptions do not leave the public
 * calls: they become a message in m_error and a false, zero or shortened result.
 */
#include "printing/layout/layoutstore.h"

#include "cardfile/model/engineerror.h"
#include "engine/table.h"
#include "platform/codec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace layout {
namespace {


QByteArray trimRight(QByteArray b)
{
    // Only trailing spaces go, so the result can be compared with the trimmed field values in
    // list().
    while (b.endsWith(' '))
        b.chop(1);
    return b;
}

} // namespace

Owner ownerOf(const QString &tablePath, const QString &programDir)
{
    const QFileInfo info(tablePath);
    Owner o;
    // Only the last extension is replaced: "a.b.dbf" becomes "A.B.SMT".
    o.key = codec::toCp949(info.completeBaseName()).toUpper() + ".SMT";
    QString folder = QDir::cleanPath(info.absolutePath());
    // With the program in C:/Prog, a card file in C:/Prog itself gets "\", one in C:/Prog/data
    // gets "\DATA/" and one in D:/cards gets "D:/CARDS/". The slash added to the prefix test keeps
    // C:/Prog2 from counting as inside C:/Prog.
    const QString base = QDir::cleanPath(programDir);
    // The program folder is compared ignoring case, so that its own letters
    // never keep a card file inside it from being stored relative to it.
    if (!base.isEmpty() && folder.compare(base, Qt::CaseInsensitive) == 0)
        folder = QStringLiteral("\\");
    else if (!base.isEmpty() && folder.startsWith(base + QLatin1Char('/'), Qt::CaseInsensitive))
        folder = QLatin1Char('\\') + folder.mid(base.size() + 1) + QLatin1Char('/');
    else if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    o.folder = codec::toCp949(folder).toUpper();
    // Cut as the table cuts them when they are stored, and compared the same
    // way, so that names longer than their fields still find their layouts.
    o.key = trimRight(codec::truncateBytes(o.key, kOwnerKeyWidth));
    o.folder = trimRight(codec::truncateBytes(o.folder, kOwnerFolderWidth));
    return o;
}

LayoutStore::LayoutStore() = default;
LayoutStore::~LayoutStore() { close(); }

bool LayoutStore::fail(const QString &message)
{
    // Returns false so that callers can report and leave in one statement. Successful calls do not
    // clear the message, so it means something only after a failure.
    m_error = message;
    return false;
}

bool LayoutStore::isOpen() const { return m_table && m_table->IsOpen(); }
QString LayoutStore::path() const { return m_path; }

void LayoutStore::close()
{
    if (!m_table)
        return;
    // The destructor and open() come through here, so an engine error is dropped and the table is
    // released either way.
    try {
        m_table->Close();
    } catch (const engine::Error &) {
    }
    m_table.reset();
}

bool LayoutStore::open(const QString &programDir)
{
    close();
    m_path = QDir(programDir).filePath(QStringLiteral("prtformo.DBF"));
    try {
        // The table stays local until both indexes are there; an early return or an exception
        // destroys it and leaves the store closed.
        auto table = std::make_unique<engine::Table>();
        const std::string file = QFile::encodeName(m_path).toStdString();
        // Both spellings are checked, so a table is created only when neither exists. The field
        // widths are the constants ownerOf() cuts to and must stay the same in both places.
        if (!QFileInfo::exists(m_path) && !QFileInfo::exists(QDir(programDir).filePath(QStringLiteral("prtformo.dbf")))) {
            engine::Table::Create(file, {{"TITLE", 'C', kTitleWidth, 0},
                                         {"HISFILE", 'C', kOwnerKeyWidth, 0},
                                         {"PATH", 'C', kOwnerFolderWidth, 0},
                                         {"MEMO", 'M', 10, 0}},
                                  engine::DriverNsx);
        }
        try {
            table->Open(file, engine::DriverNsx);
        } catch (const engine::Error &e) {
            // Another start of the program writes the layouts (or the program
            // folder is read-only): they can still be read and printed with.
            if (e.code() != engine::ErrorCode::Busy && e.code() != engine::ErrorCode::ReadOnly)
                throw;
            // If this second attempt throws too, the outer handler reports it, as it does for the
            // error codes rethrown above.
            table->Open(file, engine::DriverNsx, false, true);
        }
        // A missing index (or one the engine could not use) is built again.
        if (table->TagArea("title") == 0 && table->IndexTag("", "title", "title") == 0)
            return fail(QStringLiteral("인쇄 양식 파일을 열 수 없습니다.\n")
                            + failureText(Failure::Index, QString::fromStdString(table->LastError())));
        if (table->TagArea("hisfile") == 0 && table->IndexTag("", "hisfile", "hisfile") == 0)
            return fail(QStringLiteral("인쇄 양식 파일을 열 수 없습니다.\n")
                            + failureText(Failure::Index, QString::fromStdString(table->LastError())));
        table->SetOrder(table->TagArea("hisfile"));
        m_table = std::move(table);
        return true;
    } catch (const engine::Error &e) {
        return fail(QStringLiteral("인쇄 양식 파일을 열 수 없습니다.\n") + engineErrorText(e));
    }
}

QList<LayoutEntry> LayoutStore::list(const Owner &owner)
{
    QList<LayoutEntry> out;
    if (!isOpen())
        return out;
    try {
        engine::Table &t = *m_table;
        t.SetOrder(t.TagArea("hisfile"));
        // The key is padded to the full field width, since the index on HISFILE holds values of
        // that width.
        const QByteArray key = owner.key.leftJustified(kOwnerKeyWidth, ' ', true);
        if (!t.Seek(key.toStdString()))
            return out;
        for (; !t.Eof(); t.Next()) {
            // Equal keys lie together in this order, so the first different one ends the search. A
            // different folder is only skipped, because card files of the same name in several
            // folders share one key.
            if (QByteArray::fromStdString(t.GetTrimString("HISFILE")) != owner.key)
                break;
            if (t.Deleted() || QByteArray::fromStdString(t.GetTrimString("PATH")) != owner.folder)
                continue;
            out.append({t.RecNo(), QByteArray::fromStdString(t.GetTrimString("TITLE"))});
        }
    } catch (const engine::Error &e) {
        // Entries found before the error are still returned.
        m_error = engineErrorText(e);
    }
    return out;
}

QList<quint32> LayoutStore::all()
{
    QList<quint32> out;
    if (!isOpen())
        return out;
    try {
        engine::Table &t = *m_table;
        t.SetOrder(t.TagArea("hisfile"));
        // Walks every owner's records in HISFILE order and leaves out the deleted ones.
        for (t.First(); !t.Eof(); t.Next())
            if (!t.Deleted())
                out.append(t.RecNo());
    } catch (const engine::Error &e) {
        m_error = engineErrorText(e);
    }
    return out;
}

bool LayoutStore::read(quint32 recNo, StoredLayout *out)
{
    if (!isOpen())
        return fail(QStringLiteral("인쇄 양식 파일이 열려 있지 않습니다."));
    try {
        engine::Table &t = *m_table;
        // A record number may be out of date, so a record that is gone or marked deleted is
        // refused here, as in update() and remove().
        if (recNo == 0 || !t.Go(recNo) || t.Deleted())
            return fail(QStringLiteral("선택된 인쇄양식이 없습니다."));
        out->title = QByteArray::fromStdString(t.GetTrimString("TITLE"));
        out->owner = QByteArray::fromStdString(t.GetTrimString("HISFILE"));
        out->folder = QByteArray::fromStdString(t.GetTrimString("PATH"));
        // The layout text is taken as stored, without the trimming the other fields get.
        out->text = QByteArray::fromStdString(t.GetBlob("MEMO"));
        return true;
    } catch (const engine::Error &e) {
        return fail(engineErrorText(e));
    }
}

bool LayoutStore::write(const StoredLayout &l)
{
    // Needs an open table already put into Append() or Edit() by the caller. Failures come out as
    // exceptions, not as false, and add() and update() answer them with Cancel().
    engine::Table &t = *m_table;
    t.SetString("TITLE", l.title.toStdString());
    t.SetString("HISFILE", l.owner.toStdString());
    t.SetString("PATH", l.folder.toStdString());
    t.SetBlob("MEMO", l.text.toStdString());
    t.Commit();
    return true;
}

quint32 LayoutStore::add(const StoredLayout &layout)
{
    if (!isOpen())
        return fail(QStringLiteral("인쇄 양식 파일이 열려 있지 않습니다.")), 0;
    try {
        m_table->Append();
        write(layout);
        // Read after the commit, this is the number by which the new layout can be read, changed
        // or removed.
        return m_table->RecNo();
    } catch (const engine::Error &e) {
        // Cancel() drops the half-written record; an error of its own is ignored so that the first
        // one is reported.
        try {
            m_table->Cancel();
        } catch (const engine::Error &) {
        }
        m_error = QStringLiteral("인쇄 양식을 저장하지 못했습니다.\n") + engineErrorText(e);
        return 0;
    }
}

bool LayoutStore::update(quint32 recNo, const StoredLayout &layout)
{
    if (!isOpen())
        return fail(QStringLiteral("인쇄 양식 파일이 열려 있지 않습니다."));
    try {
        // The record is checked before Edit(), so these refusals leave no edit to cancel.
        if (recNo == 0 || !m_table->Go(recNo) || m_table->Deleted())
            return fail(QStringLiteral("선택된 인쇄양식이 없습니다."));
        m_table->Edit();
        return write(layout);
    } catch (const engine::Error &e) {
        try {
            m_table->Cancel();
        } catch (const engine::Error &) {
        }
        return fail(QStringLiteral("인쇄 양식을 저장하지 못했습니다.\n") + engineErrorText(e));
    }
}

bool LayoutStore::remove(quint32 recNo)
{
    if (!isOpen())
        return fail(QStringLiteral("인쇄 양식 파일이 열려 있지 않습니다."));
    try {
        if (recNo == 0 || !m_table->Go(recNo) || m_table->Deleted())
            return fail(QStringLiteral("선택된 인쇄양식이 없습니다."));
        // The record is only marked as deleted and keeps its place until pack().
        m_table->Delete();
        m_table->Commit();
        return true;
    } catch (const engine::Error &e) {
        return fail(QStringLiteral("인쇄 양식을 지우지 못했습니다.\n") + engineErrorText(e));
    }
}

quint32 LayoutStore::copy(quint32 recNo, const QByteArray &title)
{
    StoredLayout l;
    if (!read(recNo, &l))
        return 0;
    // Owner and folder stay as read, so the copy appears in the same card file's list; read() or
    // add() has set the message if 0 comes back.
    l.title = title;
    return add(l);
}

quint32 LayoutStore::copyTo(quint32 recNo, const Owner &owner)
{
    StoredLayout l;
    if (!read(recNo, &l))
        return 0;
    // Key and folder change together because list() matches on both; the title is kept.
    l.owner = owner.key;
    l.folder = owner.folder;
    return add(l);
}

bool LayoutStore::pack()
{
    if (!isOpen())
        return fail(QStringLiteral("인쇄 양식 파일이 열려 있지 않습니다."));
    try {
        // Packing a DBF file removes deleted records and moves later ones up: with record 2
        // deleted, record 3 becomes 2. Record numbers obtained earlier must be fetched again.
        m_table->Pack();
        return true;
    } catch (const engine::Error &e) {
        return fail(QStringLiteral("인쇄 양식 파일을 팩킹하지 못했습니다.\n") + engineErrorText(e));
    }
}

} // namespace layout
