#include "cardfile/model/cardfile.h"

#include "cardfile/model/engineerror.h"
#include "cardfile/model/maintenance.h"
#include "cardfile/model/restructure.h"
#include "components/dataset/recordlistmodel.h"
#include "engine/table.h"
#include "platform/awaywork.h"
#include "platform/codec.h"
#include "platform/paths.h"

#include <algorithm>
#include <cassert>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace cardfile {

namespace {

std::string enc(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// Engine field type of field i (1-based), upper case.
char fieldType(const engine::Table &t, int i)
{
    const std::string type = t.FieldType(t.FieldName(i));
    return type.empty() ? ' ' : char(std::toupper(static_cast<unsigned char>(type[0])));
}

// The memo file names the card file; a table without memo fields has none,
// so its table stands for it.
bool cardFileExists(const QString &memoPath)
{
    return QFileInfo(memoPath).isFile() || QFileInfo(paths::findSibling(memoPath, QStringLiteral(".DBF"))).isFile();
}

// Stored text uses CR LF between lines; the values handed out use LF.
QString storedToShown(QString t)
{
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

QByteArray shownToStored(QString t)
{
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return codec::toCp949(t);
}

} // namespace

QString editModeName(EditMode mode)
{
    switch (mode) {
    case EditMode::Created: return QStringLiteral("생성");
    case EditMode::Opening: return QStringLiteral("열기");
    case EditMode::Moving: return QStringLiteral("이동");
    case EditMode::Browsing: return QStringLiteral("보기");
    case EditMode::Adding: return QStringLiteral("추가");
    case EditMode::Editing: return QStringLiteral("수정");
    case EditMode::Packing: return QStringLiteral("팩킹");
    case EditMode::Clearing: return QStringLiteral("초기");
    }
    return QString();
}

Renumbering Renumbering::unchanged()
{
    Renumbering r;
    r.m_kind = Kind::Unchanged;
    return r;
}

Renumbering Renumbering::closingUp(QList<quint32> removed)
{
    Renumbering r;
    r.m_kind = Kind::ClosedUp;
    r.m_removed = std::move(removed);
    return r;
}

Renumbering Renumbering::replaced(const QString &note)
{
    Renumbering r;
    r.m_note = note;
    return r;
}

quint32 Renumbering::numberOf(quint32 old) const
{
    switch (m_kind) {
    case Kind::Unchanged:
        return old;
    case Kind::Replaced:
        return 0;
    case Kind::ClosedUp:
        break;
    }
    // Less the records removed before it; none when it is one of them.
    const auto at = std::lower_bound(m_removed.cbegin(), m_removed.cend(), old);
    if (at != m_removed.cend() && *at == old)
        return 0;
    return old - quint32(at - m_removed.cbegin());
}

CardFile::CardFile(QObject *parent)
    : QObject(parent), m_table(std::make_unique<engine::Table>()),
      m_role(std::make_unique<engine::WriterRole>()),
      m_list(std::make_unique<dataset::RecordListModel>(nullptr))
{
}

CardFile::~CardFile()
{
    m_list->setTable(nullptr);
    detachEvents();
    m_table->BeforeClose = nullptr;
    // The table closes with its own destructor: no questions at exit.
}

bool CardFile::fail(const QString &message)
{
    m_error = message;
    return false;
}

bool CardFile::isOpen() const
{
    return m_table->IsOpen();
}

bool CardFile::isCardFile(const QString &folder, const QString &base) const
{
    if (m_path.isEmpty() || !isOpen())
        return false;
    const QFileInfo open(m_path);
    return QFileInfo(open.absolutePath()) == QFileInfo(folder)
        && open.completeBaseName().compare(base, Qt::CaseInsensitive) == 0;
}

// The states of the session's diagram (cardfile.h), checked where the
// session moves between them, in builds with assertions: an edit exists only
// on an open card file; adding has no record of its own, editing keeps the
// record it edits; the engine holds no edit of its own between calls.
void CardFile::checkState() const
{
    assert(!editPending() || isOpen());
    assert(m_mode != EditMode::Adding || m_savedRecNo == 0);
    assert(editPending() || m_savedRecNo == 0);
    assert(!isOpen() || m_table->State() == engine::EditState::Browse);
    assert(m_mode != EditMode::Created || !isOpen());
}

void CardFile::setMode(EditMode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    emit modeChanged(mode);
}

// ---- Opening -----------------------------------------------------------------

void CardFile::resetState()
{
    m_readOnly = false;
    m_path.clear();
    m_legacy = false;
    m_text.clear();
    m_memos.clear();
    m_description.clear();
    m_noComment = false;
    m_defLeft = 0;
    m_encrypted = false;
    m_password.clear();
    m_recordCount = 0;
    m_changed = false;
    m_savedRecNo = 0;
    m_screenHeight = m_screenWidth = -1;
    m_readOnlyNotice.clear();
    m_countChecked = false;
    m_desc = Descriptor();
}

CardFile::OpenResult CardFile::open(const QString &memoPath)
{
    return openTable(memoPath, nullptr);
}

CardFile::OpenResult CardFile::reopen(const QString &memoPath)
{
    // The password outlives a quiet close, so that a whole-file operation
    // can open its result again without asking.
    const std::optional<QByteArray> password = m_reopenPassword;
    return openTable(memoPath, password ? &*password : nullptr);
}

namespace {

// What opening reads of a card file's fields and description, gathered on
// the new table before the open card file is given up.
struct Layout {
    bool legacy = false;
    QList<TextField> text;
    QList<MemoField> memos;
    QByteArray description;
    bool noComment = false;
};

void readGeneralLayout(engine::Table &t, const Descriptor &desc, Layout &out)
{
    for (int i = 1; i <= t.FieldCount(); ++i) {
        const std::string name = t.FieldName(i);
        const char type = fieldType(t, i);
        if (isMemoType(type)) {
            t.SetFieldVisible(name, false);
            if (out.memos.size() < CardFile::MaxMemos) {
                const QByteArray n = QByteArray::fromStdString(name);
                const QByteArray label = desc.korname(n, int(out.memos.size()) + 1);
                t.SetDisplayLabel(name, label.toStdString());
                out.memos.append({n, label});
            }
        } else if (isTextType(type) && out.text.size() < CardFile::MaxFields) {
            const QByteArray n = QByteArray::fromStdString(name);
            const QByteArray label = desc.korname(n);
            t.SetDisplayLabel(name, label.toStdString());
            out.text.append({n, label, desc.isMultiLine(n), t.FieldWidth(name)});
        }
    }
    out.description = desc.comment();
    out.noComment = out.description.isEmpty();
}

void readLegacyLayout(engine::Table &t, const Descriptor &desc, Layout &out)
{
    for (int i = 1; i <= t.FieldCount(); ++i)
        t.SetFieldVisible(t.FieldName(i), i > 6);

    const QByteArray memoLabel = codec::toCp949(legacyMemoCaption());
    t.SetDisplayLabel(t.FieldName(1), memoLabel.toStdString());
    out.memos.append({QByteArray::fromStdString(t.FieldName(1)), memoLabel});

    // Record 1 may be a header record that holds the description and the labels.
    QStringList labels = legacyDefaultLabels();
    QByteArray comment = desc.comment();
    t.Go(1);
    if (t.FieldIndex("LOCK") > 0 && t.GetTrimString("LOCK") == "1") {
        if (comment.isEmpty())
            comment = QByteArray::fromStdString(t.GetTrimString("TIT2"));
        const QByteArray tit1 = QByteArray::fromStdString(t.GetString("TIT1"));
        for (int k = 0; k < 4; ++k)
            labels[k] = codec::fromCp949(tit1.mid(k * 8, 8));
    }
    // The legacy layout always shows a description, even an empty one, and
    // never asks for one.
    out.description = comment;
    out.noComment = false;

    const QStringList names = legacyTextFields();
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray n = names[i].toLatin1();
        const QByteArray label = desc.hasKorname(n) ? desc.korname(n, 0) : codec::toCp949(labels[i]);
        t.SetDisplayLabel(n.toStdString(), label.toStdString());
        out.text.append({n, label, false, 0});
    }
}

const QString kCannotOpen = QStringLiteral("파일을 열 수 없습니다.");
const QString kHeldElsewhere = QStringLiteral("다른 프로그램에서 이 카드화일을 수정하고 있어 읽기 전용으로 엽니다.");
const QString kNotWritable =
    QStringLiteral("이 카드화일이나 카드화일이 있는 폴더에 쓸 수 없어 읽기 전용으로 엽니다.");
const QString kCannotRepairNow =
    QStringLiteral("지금은 복구할 수 없으니, 이 카드화일을 쓸 수 있을 때 다시 열어 복구하십시오.");
const QString kNotACardFile =
    QStringLiteral("파일을 열 수 없습니다.\r오르달리용 파일이 아니거나\r망가진 파일인지 확인해보십시오.");

// The refusal for a file switch marker the engine would not follow: the
// user learns which file stops the open and what to do with it.
QString switchMarkerText(const QString &marker)
{
    return kCannotOpen +
           QStringLiteral("\r카드화일 옆에 있는 파일 바꾸기 기록 %1 을(를) 읽을 수 없거나,\r"
                          "이 카드화일의 파일이 아닌 것을 가리키고 있어 아무것도 바꾸지 않았습니다.\r\r"
                          "이 기록 파일을 다른 폴더로 옮긴 다음 카드화일을 다시 여십시오.\r"
                          "다시 연 카드화일의 자료가 맞지 않으면 백업 파일을 되살리십시오.")
               .arg(QDir::toNativeSeparators(marker));
}

} // namespace

QString tableDamageText(const QString &tableName, const TableDamage &damage)
{
    QString text = QStringLiteral("%1 파일이 손상되었습니다.").arg(tableName);
    if (damage.storedHeaderLength != damage.headerLength)
        text += QStringLiteral("\r파일 머리에 적힌 머리 길이는 %1바이트이나 필드 목록에 맞는 길이는 %2바이트입니다.")
                    .arg(damage.storedHeaderLength)
                    .arg(damage.headerLength);
    if (damage.declared != damage.readable)
        text += QStringLiteral("\r파일 머리에는 레코드가 %1개로 되어 있으나 읽을 수 있는 레코드는 %2개입니다.")
                    .arg(damage.declared)
                    .arg(damage.readable);
    return text;
}

QString damagedTableText(const QString &tableName, const TableDamage &damage)
{
    return tableDamageText(tableName, damage) +
           QStringLiteral("\r\r"
                          "복구하시겠습니까?\r"
                          "예: 손상된 파일의 사본을 남기고 복구합니다.\r"
                          "아니오: 고치지 않고 읽기 전용으로 엽니다.");
}

CardFile::OpenResult CardFile::openTable(const QString &memoPath, const QByteArray *knownPassword)
{
    m_error.clear();
    // A writer's role kept across a whole-file command serves this open
    // (the table opens for writing through it) and ends with it.
    struct RoleEnds {
        engine::WriterRole &role;
        ~RoleEnds() { role.Release(); }
    } roleEnds{*m_role};
    if (!cardFileExists(memoPath))
        return OpenResult::Missing;

    // The same card file opened again is closed first: its closing writes
    // the descriptor that opening reads.
    const QFileInfo target(memoPath);
    if (isCardFile(target.absolutePath(), target.completeBaseName()))
        close();

    // The new card file is opened and read on a table of its own; the open
    // one stays as it is until the new one is known to be good, so that a
    // file that is not a card file (or a damaged one) costs nothing.
    const bool wasShowingDeleted = engine::ShowDeleted();
    auto fresh = std::make_unique<engine::Table>();
    auto refuse = [&](const QString &message, OpenResult result = OpenResult::Failed) {
        if (fresh->IsOpen()) {
            try {
                fresh->Close();
            } catch (const engine::Error &) {
            }
        }
        engine::SetShowDeleted(wasShowingDeleted);
        if (!isOpen()) {
            resetState();
            setMode(EditMode::Created);
        }
        m_error = message;
        return result;
    };

    const CardFileSet set(memoPath);
    // A restructure interrupted by a crash is finished or undone first, by
    // the card file's writer alone: while another program writes the card
    // file, its marker is that program's restructure in progress, whose
    // files are not to be read yet. Where no program can write the card
    // file, none is at work on it.
    if (restructurePending(memoPath)) {
        if (!m_role->Keep(enc(set.tablePath())) && m_role->LastErrorCode() == engine::ErrorCode::Busy)
            return refuse(kCannotOpen + QLatin1Char('\r') + cardFileInUseText());
        if (!finishRestructure(memoPath))
            return refuse(kCannotOpen + QStringLiteral("\r파일 재구성이 중간에 멈춘 파일을 되살리지 못했습니다."));
    }
    const bool restructureLeft = restructurePending(memoPath);
    engine::SetShowDeleted(true); // the header is read with deleted records visible
    // A card file that another program writes, or that lies where nothing
    // may be written, is opened read-only: it can be read, never changed.
    bool readOnly = false;
    QString readOnlyNotice;
    try {
        try {
            fresh->Open(enc(set.tablePath()), engine::DriverNsx);
        } catch (const engine::DamagedTable &e) {
            // Nothing was written to it: the user decides.
            const TableDamage damage{e.declared(), e.readable(), e.storedHeaderLength(), e.headerLength()};
            const QString message = damagedTableText(QFileInfo(set.tablePath()).fileName(), damage);
            const DamagedAnswer answer = damagedPrompt ? damagedPrompt(message) : DamagedAnswer::Cancel;
            if (answer == DamagedAnswer::Cancel)
                return refuse(message, OpenResult::Cancelled);
            if (answer == DamagedAnswer::Repair) {
                engine::Table::RepairDamaged(enc(set.tablePath()), engine::DriverNsx);
                fresh->Open(enc(set.tablePath()), engine::DriverNsx);
            } else {
                fresh->Open(enc(set.tablePath()), engine::DriverNsx, false, true);
                readOnly = true;
            }
        } catch (const engine::Error &e) {
            if (e.code() != engine::ErrorCode::Busy && e.code() != engine::ErrorCode::ReadOnly)
                throw;
            fresh->Open(enc(set.tablePath()), engine::DriverNsx, false, true);
            readOnly = true;
            readOnlyNotice = e.code() == engine::ErrorCode::Busy ? kHeldElsewhere : kNotWritable;
            // A damaged table cannot be repaired now: the user learns what
            // is wrong before reading what the file holds.
            const quint16 storedLength = fresh->DamagedHeaderLength();
            const quint32 declared = fresh->DamagedDeclaredCount();
            if (storedLength != 0 || declared != 0) {
                const quint32 readable = quint32(fresh->RecCount());
                const TableDamage damage{declared != 0 ? declared : readable, readable,
                                         storedLength != 0 ? storedLength : fresh->HeaderLength(),
                                         fresh->HeaderLength()};
                readOnlyNotice = tableDamageText(QFileInfo(set.tablePath()).fileName(), damage) +
                                 QStringLiteral("\r\r") + readOnlyNotice + QStringLiteral("\r") + kCannotRepairNow;
            }
        }
    } catch (const engine::BadSwitchMarker &e) {
        return refuse(switchMarkerText(QFile::decodeName(QByteArray::fromStdString(e.marker()))));
    } catch (const engine::Error &e) {
        // Another program packs, encrypts or restores the card file (it
        // holds the files for itself meanwhile): that is all there is to say.
        if (e.code() == engine::ErrorCode::Locked)
            return refuse(kCannotOpen + QLatin1Char('\r') + cardFileInUseText());
        return refuse(kNotACardFile + QStringLiteral("\r\r") + engineErrorText(e));
    }
    // A restructure that began while this program opened the card file
    // read-only may have shown it the new table beside the old memo file.
    if (readOnly && !restructureLeft && restructurePending(memoPath))
        return refuse(kCannotOpen + QLatin1Char('\r') + cardFileInUseText());
    engine::SetShowDeleted(wasShowingDeleted);

    QByteArray password;
    bool encrypted = false;
    try {
        encrypted = fresh->IsEncrypted(0);
    } catch (const engine::Error &e) {
        return refuse(kNotACardFile + QStringLiteral("\r\r") + engineErrorText(e));
    }
    if (encrypted) {
        engine::Table &t = *fresh;
        auto tryPassword = [&t, &password](const QByteArray &typed) {
            try {
                if (!t.SetPassword(typed.toStdString()))
                    return false;
            } catch (const std::exception &) {
                return false;
            }
            password = typed;
            return true;
        };
        bool ok = knownPassword ? tryPassword(*knownPassword) : false;
        if (!ok && passwordPrompt)
            ok = passwordPrompt(tryPassword);
        if (!ok)
            return refuse(kCannotOpen, OpenResult::Cancelled);
    }

    Descriptor desc(set.descriptorPath());
    Layout layout;
    int count = desc.dataEA();
    engine::SetShowDeleted(true);
    try {
        QStringList names;
        for (int i = 1; i <= fresh->FieldCount(); ++i)
            names << QString::fromLatin1(fresh->FieldName(i));
        if (cardfile::isLegacyLayout(names))
            readLegacyLayout(*fresh, desc, layout);
        else
            readGeneralLayout(*fresh, desc, layout);
        layout.legacy = cardfile::isLegacyLayout(names);
    } catch (const engine::Error &e) {
        return refuse(kNotACardFile + QStringLiteral("\r\r") + engineErrorText(e));
    }
    engine::SetShowDeleted(false);
    // The descriptor's count may be stale (a run stopped after a pack or a
    // merge): one it cannot be (more records than the table holds) is
    // counted now, any other is checked once the records are counted anyway.
    bool countChecked = false;
    try {
        if (count < 0 || quint64(count) > fresh->RecCount()) {
            count = int(fresh->Count());
            countChecked = true;
        }
    } catch (const engine::Error &e) {
        return refuse(kNotACardFile + QStringLiteral("\r\r") + engineErrorText(e));
    }

    // The new card file is good: the open one closes now (its closing
    // questions run first), and the new one takes its place.
    close();
    setMode(EditMode::Opening);
    // A sort of the card file that closed ends with it.
    QFile::remove(sortIndexPath());

    m_table = std::move(fresh);
    m_path = memoPath;
    m_desc = desc;
    m_defLeft = m_desc.defLeft();
    m_legacy = layout.legacy;
    m_text = layout.text;
    m_memos = layout.memos;
    m_description = layout.description;
    m_noComment = layout.noComment;
    m_encrypted = encrypted;
    m_password = password;
    if (encrypted)
        m_reopenPassword = password;
    else
        m_reopenPassword.reset();
    m_recordCount = count;
    m_countChecked = countChecked;
    m_readOnly = readOnly;
    m_readOnlyNotice = readOnlyNotice;

    // The description names the pointer file, which is made again when missing.
    if (!m_readOnly && !m_noComment && !m_description.isEmpty()) {
        const QByteArray d = cleanDescription(m_description);
        if (!d.isEmpty() && findPointerFile(set.folder(), d).isEmpty())
            writePointerFile(set.folder(), d, set.memoFileName());
    }

    attachEvents();
    m_changed = false;
    // Browsing begins once the window has shown the first record.
    emit opened();
    return OpenResult::Opened;
}
void CardFile::attachEvents()
{
    m_table->AfterPost = [this](engine::Table &) { m_changed = false; };
    m_table->AfterCancel = [this](engine::Table &) { m_changed = false; };
    m_table->AfterScroll = [this](engine::Table &) {
        if (m_suspended == 0 && m_quietMoves == 0)
            emit moved();
    };
}

void CardFile::detachEvents()
{
    m_table->AfterPost = nullptr;
    m_table->AfterCancel = nullptr;
    m_table->AfterScroll = nullptr;
}

QList<TableField> CardFile::tableFields() const
{
    QList<TableField> list;
    if (!isOpen())
        return list;
    for (const engine::FieldInfo &f : m_table->Fields())
        list.append({QByteArray::fromStdString(f.name), char(std::toupper(static_cast<unsigned char>(f.type))), f.width});
    return list;
}

// ---- Closing -----------------------------------------------------------------

void CardFile::close()
{
    if (!isOpen()) {
        if (m_mode != EditMode::Created) {
            resetState();
            setMode(EditMode::Created);
        }
        return;
    }
    if (m_readOnly) {
        // Nothing is written to a card file opened read-only.
        closeQuietly();
        return;
    }
    if (beforeClose && !m_path.isEmpty())
        beforeClose();
    if (!m_path.isEmpty()) {
        checkRecordCount();
        Descriptor desc(CardFileSet(m_path).descriptorPath());
        if (!desc.hasScreenHeight() && m_screenHeight >= 0)
            desc.setMheight(m_screenHeight);
        if (!desc.hasScreenWidth() && m_screenWidth >= 0)
            desc.setMwidth(m_screenWidth);
        desc.setDataEA(m_recordCount);
        if (!desc.save())
            emit warning(QStringLiteral("설명 파일을 저장할 수 없습니다.\r") + desc.path());
    }
    closeQuietly();
}

void CardFile::closeQuietly()
{
    m_list->setTable(nullptr);
    detachEvents();
    if (m_table->IsOpen()) {
        try {
            m_table->Close();
        } catch (const engine::Error &e) {
            emit warning(QStringLiteral("파일을 닫는 중에 오류가 생겼습니다.\r") + engineErrorText(e));
        }
    }
    const bool wasOpen = !m_path.isEmpty();
    resetState();
    setMode(EditMode::Created);
    checkState();
    // A close nobody described may have put other records under the
    // numbers: lists of them are emptied, never left pointing elsewhere.
    const Renumbering how = std::exchange(m_renumbering, std::nullopt)
                                .value_or(Renumbering::replaced(QStringLiteral("카드화일이 닫혀 검색된 목록을 비웠습니다.")));
    if (wasOpen) {
        emit recordsRenumbered(how);
        emit closed();
    }
}

bool CardFile::keepWriterRole(const QString &newTable)
{
    if (!isOpen() || m_readOnly)
        return fail(QStringLiteral("읽기 전용으로 연 카드화일이라 바꿀 수 없습니다.\r") + m_readOnlyNotice);
    for (const QString &table : {CardFileSet(m_path).tablePath(), newTable}) {
        if (table.isEmpty())
            continue;
        if (!m_role->Keep(enc(table)))
            return fail(failureText(Failure::Busy, QString::fromLocal8Bit(m_role->LastError().c_str())));
    }
    return true;
}

bool CardFile::checkWritable()
{
    if (!m_readOnly)
        return true;
    return fail(QStringLiteral("읽기 전용으로 연 카드화일이라 바꿀 수 없습니다.\r") + m_readOnlyNotice);
}

void CardFile::checkRecordCount()
{
    if (m_countChecked || !isOpen())
        return;
    try {
        const int counted = int(m_table->Count());
        m_countChecked = true;
        if (counted != m_recordCount) {
            m_recordCount = counted;
            emit recordCountChanged(m_recordCount);
        }
    } catch (const engine::Error &) {
        // A count that cannot be made keeps the one shown.
    }
}

bool CardFile::setDescription(const QByteArray &description)
{
    if (!checkWritable())
        return false;
    const QByteArray d = cleanDescription(description);
    if (d.isEmpty() || m_path.isEmpty())
        return fail(QStringLiteral("파일의 설명을 입력해주십시오."));
    const CardFileSet set(m_path);
    Descriptor desc(set.descriptorPath());
    desc.setComment(d);
    if (!desc.save())
        return fail(QStringLiteral("입출력 오류: %1 파일을 쓸 수 없습니다.").arg(set.descriptorPath()));
    if (!writePointerFile(set.folder(), d, set.memoFileName()))
        return fail(QStringLiteral("입출력 오류: %1 파일을 쓸 수 없습니다.").arg(pointerFilePath(set.folder(), d)));
    m_desc.setComment(d);
    m_description = d;
    m_noComment = false;
    emit descriptionChanged();
    return true;
}

void CardFile::setTextFieldLabel(int index, const QByteArray &label)
{
    if (index < 0 || index >= m_text.size())
        return;
    m_text[index].label = label;
    if (m_table && m_table->IsOpen()) {
        m_table->SetDisplayLabel(m_text[index].name.toStdString(), label.toStdString());
        if (m_list && m_list->columnCount() > 0)
            emit m_list->headerDataChanged(Qt::Horizontal, 0, m_list->columnCount() - 1);
    }
}

void CardFile::setScreenSize(int height, int width)
{
    m_screenHeight = height;
    m_screenWidth = width;
}

// ---- Counting and reading -------------------------------------------------------

bool CardFile::recount()
{
    if (!isOpen())
        return false;
    try {
        m_recordCount = int(m_table->Count());
    } catch (const engine::Error &e) {
        return fail(engineErrorText(e));
    }
    m_countChecked = true;
    emit recordCountChanged(m_recordCount);
    return true;
}

bool CardFile::hasRecord() const
{
    return isOpen() && m_table->State() == engine::EditState::Browse && isRecordThere(m_table->RecNo());
}

bool CardFile::isRecordThere(quint32 recno) const
{
    if (!isOpen() || recno == 0 || recno > m_table->RecCount())
        return false;
    if (engine::ShowDeleted())
        return true;
    try {
        if (recno == m_table->RecNo() && m_table->State() == engine::EditState::Browse)
            return !m_table->Deleted();
        std::string raw;
        return m_table->ReadRecord(recno, raw) && !m_table->RawDeleted(raw);
    } catch (const engine::Error &) {
        // A record that cannot be read is still there (its display says
        // what is wrong with it).
        return true;
    }
}

bool CardFile::isEmpty() const
{
    if (!isOpen())
        return true;
    try {
        return m_table->Count() == 0;
    } catch (const engine::Error &) {
        return m_table->RecCount() == 0;
    }
}

quint32 CardFile::recNo() const
{
    return isOpen() ? m_table->RecNo() : 0;
}

QStringList CardFile::texts() const
{
    QStringList list;
    m_readFailed = false;
    try {
        for (const TextField &f : m_text) {
            const QByteArray v = QByteArray::fromStdString(m_table->GetTrimString(f.name.toStdString()));
            list << storedToShown(codec::fromCp949(v));
        }
    } catch (const engine::Error &e) {
        m_readFailed = true;
        m_error = QStringLiteral("데이타를 읽을 수 없습니다.\r") + engineErrorText(e);
        while (list.size() < m_text.size())
            list << QString();
    }
    return list;
}

QByteArray CardFile::memo(int index) const
{
    m_readFailed = false;
    if (index < 0 || index >= m_memos.size() || !isOpen())
        return QByteArray();
    try {
        // Read straight into the bytes given back: a long memo is not held
        // twice, as the engine's string and as its copy.
        QByteArray bytes;
        m_table->ReadBlob(m_memos[index].name.toStdString(), [&bytes](size_t size) {
            bytes = QByteArray(qsizetype(size), Qt::Uninitialized);
            return bytes.data();
        });
        return bytes;
    } catch (const engine::Error &e) {
        m_readFailed = true;
        m_error = QStringLiteral("데이타를 읽을 수 없습니다.\r") + engineErrorText(e);
        return QByteArray();
    }
}

// ---- Moving ------------------------------------------------------------------

void CardFile::followWriter()
{
    if (!isOpen() || !m_readOnly)
        return;
    try {
        if (!m_table->FollowWriter())
            return;
        m_recordCount = int(m_table->Count());
        m_countChecked = true;
    } catch (const engine::Error &) {
        // What cannot be taken again now is taken at the next move.
        return;
    }
    emit recordCountChanged(m_recordCount);
}

bool CardFile::move(void (engine::Table::*step)())
{
    if (!isOpen())
        return false;
    followWriter();
    try {
        ((*m_table).*step)();
    } catch (const engine::Error &e) {
        return fail(engineErrorText(e));
    }
    return true;
}

bool CardFile::first() { return move(&engine::Table::First); }
bool CardFile::last() { return move(&engine::Table::Last); }
bool CardFile::next() { return move(&engine::Table::Next); }
bool CardFile::prior() { return move(&engine::Table::Prior); }
bool CardFile::refresh() { return move(&engine::Table::Refresh); }

bool CardFile::go(quint32 recno)
{
    if (!isOpen())
        return fail(QStringLiteral("열려 있는 파일이 없습니다."));
    followWriter();
    // A record chosen from a list made earlier may be gone: the table stays
    // on the record shown rather than standing on none.
    if (!isRecordThere(recno))
        return fail(QStringLiteral("선택한 데이타는 삭제되어 더 이상 없습니다."));
    try {
        m_table->Go(recno);
    } catch (const engine::Error &e) {
        return fail(engineErrorText(e));
    }
    return true;
}

// ---- Entry -------------------------------------------------------------------

void CardFile::beginAdd()
{
    if (!isOpen() || editPending() || !checkWritable())
        return;
    m_savedRecNo = 0;
    setMode(EditMode::Adding);
    checkState();
}

void CardFile::beginEdit()
{
    if (!isOpen() || editPending() || !checkWritable())
        return;
    // Only a record that is there can be edited: an edit never turns into
    // a new record (the window starts one itself when typing begins in a
    // card file without records).
    if (!hasRecord())
        return;
    m_savedRecNo = m_table->RecNo();
    setMode(EditMode::Editing);
    assert(m_savedRecNo != 0);
    checkState();
}

bool CardFile::canSave()
{
    if (!isOpen() || !editPending())
        return false;
    if (m_writingAhead)
        return fail(QStringLiteral("메모를 저장하고 있습니다. 저장이 끝난 뒤에 다시 하십시오."));
    return checkWritable();
}

bool CardFile::save(const QStringList &texts, const MemoMaker &makeMemo, qsizetype memoSize, int memoIndex,
                    QByteArray *made)
{
    if (!canSave())
        return false;
    if (memoIndex < 0 || memoIndex >= m_memos.size())
        return saveRecord(texts, nullptr, memoIndex, nullptr);
    QByteArray bytes;
    if (memoSize < MemoAheadBytes) {
        bytes = makeMemo();
        if (made)
            *made = bytes;
        return saveRecord(texts, &bytes, memoIndex, nullptr);
    }

    // The memo is put together and written at the memo file's end, where
    // nothing points at it until the record is committed; the record is
    // written once it is there.
    std::optional<engine::MemoAhead> ahead;
    try {
        // For the record being edited, or for the one the save appends.
        ahead = m_table->WriteAhead(m_memos[memoIndex].name.toStdString(),
                                    m_mode == EditMode::Adding ? 0 : m_savedRecNo);
    } catch (const engine::Error &) {
        // Written with the record instead, which tells what is wrong.
    }
    bool madeAll = true;
    // The user's keys and clicks (a close of the window among them) and the
    // timers wait until the memo is written, so that nothing starts
    // meanwhile that the save does not expect.
    m_writingAhead = true;
    away::run([&] {
        try {
            bytes = makeMemo();
            if (ahead)
                ahead->Write(std::string_view(bytes.constData(), size_t(bytes.size())));
        } catch (const engine::Error &) {
            // As above: the record's own write reports it.
        } catch (const std::bad_alloc &) {
            madeAll = false;
        }
    }, QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
    m_writingAhead = false;
    if (!madeAll)
        return fail(QStringLiteral("데이타를 저장하지 못했습니다.\r\r메모를 저장할 메모리가 모자랍니다.")
                    + QStringLiteral("\r다른 프로그램을 닫고 다시 저장하십시오."));
    // Nothing handled meanwhile may end the edit; should anything have, the
    // record is not written.
    if (!isOpen() || !editPending())
        return fail(QStringLiteral("데이타를 저장하지 못했습니다.\r\r저장하는 동안 카드화일이 닫히거나 입력이 취소되었습니다."));
    if (made)
        *made = bytes;
    return saveRecord(texts, &bytes, memoIndex, ahead ? &*ahead : nullptr);
}

bool CardFile::save(const QStringList &texts, const std::optional<QByteArray> &memo, int memoIndex)
{
    if (!canSave())
        return false;
    return saveRecord(texts, memo ? &*memo : nullptr, memoIndex, nullptr);
}

bool CardFile::saveRecord(const QStringList &texts, const QByteArray *memo, int memoIndex,
                          const engine::MemoAhead *ahead)
{
    const bool adding = m_mode == EditMode::Adding;
    engine::Table &t = *m_table;
    // The new record is shown by the caller once it is stored; the table's
    // move to it must not show it before.
    ++m_quietMoves;
    try {
        if (adding) {
            t.Append();
        } else {
            if (!isRecordThere(m_savedRecNo) || !t.Go(m_savedRecNo))
                throw engine::Error(engine::ErrorCode::NotFound, "the record being edited is gone");
            t.Edit();
        }
        for (int i = 0; i < m_text.size(); ++i) {
            const QByteArray value = shownToStored(texts.value(i));
            t.SetString(m_text[i].name.toStdString(), std::string_view(value.constData(), size_t(value.size())));
        }
        if (memo && memoIndex >= 0 && memoIndex < m_memos.size()) {
            // The engine writes the memo from these bytes (a shared copy
            // of the array keeps them) rather than from a copy of its own.
            auto keep = std::make_shared<const QByteArray>(*memo);
            const std::string_view bytes(keep->constData(), size_t(keep->size()));
            if (ahead)
                t.SetBlob(m_memos[memoIndex].name.toStdString(), bytes, keep, *ahead);
            else
                t.SetBlob(m_memos[memoIndex].name.toStdString(), bytes, keep);
        }
        t.Commit();
    } catch (const engine::Error &e) {
        // Nothing of the record stays behind: the engine's edit is dropped
        // and the edit stays pending, so that the next save tries again.
        try {
            if (t.State() == engine::EditState::Edit || t.State() == engine::EditState::Insert)
                t.Cancel();
        } catch (const engine::Error &) {
        }
        --m_quietMoves;
        // Promise 1: the edit stays pending in its own mode.
        assert(m_mode == (adding ? EditMode::Adding : EditMode::Editing));
        checkState();
        return fail(QStringLiteral("데이타를 저장하지 못했습니다.\r\r") + engineErrorText(e));
    }
    --m_quietMoves;
    const quint32 edited = m_savedRecNo;
    if (adding) {
        ++m_recordCount;
        emit recordCountChanged(m_recordCount);
    }
    m_changed = true;
    m_savedRecNo = 0;
    setMode(EditMode::Browsing);
    checkState();
    if (!adding)
        emit recordEdited(edited);
    return true;
}

void CardFile::cancel()
{
    if (!editPending())
        return;
    m_savedRecNo = 0;
    setMode(isOpen() ? EditMode::Browsing : EditMode::Created);
    checkState();
}

bool CardFile::deleteCurrent()
{
    if (!hasRecord() || editPending() || !checkWritable())
        return false;
    const quint32 deleted = m_table->RecNo();
    try {
        m_table->Delete();
        m_table->Commit();
    } catch (const engine::Error &e) {
        return fail(QStringLiteral("데이타를 삭제하지 못했습니다.\r") + engineErrorText(e));
    }
    --m_recordCount;
    m_changed = true;
    emit recordCountChanged(m_recordCount);
    emit recordDeleted(deleted);
    return true;
}

// ---- Record list ---------------------------------------------------------------

void CardFile::attachRecordList()
{
    if (isOpen() && !m_list->table()) {
        m_list->setTable(m_table.get());
        // The record list counts the records: the count shown follows it.
        checkRecordCount();
    }
}

bool CardFile::recordListAttached() const
{
    return m_list->table() != nullptr;
}

int CardFile::listColumnWidth(int column) const
{
    if (!isOpen())
        return 10;
    const int field = m_list->fieldAt(column);
    if (field <= 0)
        return 10;
    const std::string name = m_table->FieldName(field);
    return qMax(m_table->FieldWidth(name), int(m_table->DisplayLabel(name).size()));
}

int CardFile::currentListRow() const
{
    if (!recordListAttached() || !hasRecord())
        return -1;
    return m_list->rowOf(m_table->RecNo());
}

quint32 CardFile::recNoAtListRow(int row) const
{
    return m_list->recNoAt(row);
}

void CardFile::suspendDisplay()
{
    if (m_suspended++ == 0)
        m_table->DisableControls();
}

void CardFile::resumeDisplay()
{
    if (m_suspended > 0 && --m_suspended == 0)
        m_table->EnableControls();
}

} // namespace cardfile
