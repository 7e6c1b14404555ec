/*
 * Carries out a record search. A request is gathered into m_info, either from the dialog or from
 * the previous search, and DoLocate acts on it: it jumps to one end, seeks in an index, or scans
 * the records and asks matches about the current one. Search text stays in CP949 bytes for
 * comparing and is decoded for messages. A scan that finds nothing goes back to its bookmark
 * before the exception leaves DoLocate.
 */
#include "components/locate/dbfind.h"

#include "components/locate/dbslocat.h"
#include "components/locate/sercheng.h"
#include "platform/codec.h"

#include <QApplication>
#include <QGuiApplication>

namespace {

constexpr int kMaxText = 255;
constexpr int kMaxMemo = 65280;

// Shows the wait pointer for the time of a scan.
struct WaitCursor {
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// Re-enables the data set's displays however the scan ends.
struct ControlsOff {
    LocateDataSet &d;
    explicit ControlsOff(LocateDataSet &data) : d(data) { d.disableControls(); }
    ~ControlsOff() { d.enableControls(); }
};

} // namespace

TDBfind::TDBfind(QObject *parent) : QObject(parent)
{
}

void TDBfind::setDataSource(LocateDataSet *data)
{
    m_data = data;
    // The search text and options survive the change, so FindNext on the new data set repeats the
    // old search.
    m_info.GoTop = m_info.GoEnd = m_info.FindNext = false;
}

void TDBfind::setMultiCharPattern(const QByteArray &pattern)
{
    sercheng::SetMultiCharPattern(pattern);
}

void TDBfind::setSingleCharPattern(char c)
{
    sercheng::SetSingleCharPattern(c);
}

void TDBfind::Execute(const QString &fieldLabel, QWidget *dialogParent)
{
    if (!m_data || !m_data->isOpen())
        return;
    // showDialog receives m_info itself, so a flag left from the last search would count as the
    // new choice if the hook did not overwrite it.
    m_info.GoTop = m_info.GoEnd = m_info.FindNext = false;
    if (ShowLocateDialog(fieldLabel, dialogParent))
        DoLocate(m_info);
}

void TDBfind::FindNext(QWidget *dialogParent)
{
    if (!m_data || !m_data->isOpen())
        return;
    // DoLocate tests GoTop and GoEnd before it searches; a leftover flag would jump to an end
    // instead of finding the next match.
    m_info.GoTop = m_info.GoEnd = m_info.FindNext = false;
    if (m_info.SearchText.isEmpty()) {
        Execute(QString(), dialogParent);
        return;
    }
    m_info.FindNext = true;
    DoLocate(m_info);
}

bool TDBfind::ShowLocateDialog(const QString &fieldLabel, QWidget *parent)
{
    const QStringList labels = SearchFields.isEmpty() ? m_data->visibleLabels() : SearchFields;
    m_info.FieldLabel = fieldLabel.isEmpty() ? DefSearchField : fieldLabel;
    if (showDialog)
        return showDialog(m_info, labels, parent);
    TDLGLocate dialog(parent);
    dialog.setHelpContext(Helpcontext);
    dialog.fill(m_info, labels);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.read(m_info);
    return true;
}

bool TDBfind::matches(int field) const
{
    const bool patternMode = !m_info.ExactMatch;
    QByteArray value = m_data->text(field);
    if (m_data->isMemo(field)) {
        // A memo is searched in its stored form, up to its first zero byte.
        value.truncate(kMaxMemo);
        const qsizetype zero = value.indexOf('\0');
        if (zero >= 0)
            value.truncate(zero);
    } else {
        // The value is cut to the same byte limit as the pattern, so text beyond 255 bytes of an
        // ordinary field is not searched.
        value = codec::truncateBytes(value, kMaxText);
    }
    return sercheng::MatchPattern(value, m_pattern, m_info.CaseSensitive, patternMode);
}

void TDBfind::DoLocate(const TLocateInfo &given)
{
    if (!m_data || !m_data->isOpen())
        return;
    m_info = given;
    LocateDataSet &d = *m_data;
    if (m_info.GoTop) {
        d.first();
        return;
    }
    if (m_info.GoEnd) {
        d.last();
        return;
    }
    m_pattern = codec::truncateBytes(m_info.SearchText, kMaxText);
    const int field = d.fieldByLabel(m_info.FieldLabel);
    if (field <= 0)
        throw EDBSearchPatternNotFound(QStringLiteral("현재 상태에서 검색할 수 있는 필드가 아닙니다"));
    const QString shown = codec::fromCp949(m_pattern);

    // With ExactMatch set, a wildcard character in the text is an ordinary character, so the index
    // may still serve. Real wildcards need the scan.
    if ((m_info.ExactMatch || !sercheng::HasWildcard(m_pattern)) && d.hasIndexOn(field)) {
        if (!d.indexSeek(field, m_pattern, m_info.FindNext))
            throw EDBSearchPatternNotFound(m_info.FindNext
                                               ? QStringLiteral("찾는 문자(값) '") + shown + QStringLiteral("' 가 더이상 없습니다")
                                               : QStringLiteral("찾는 문자: '") + shown + QStringLiteral("' 더이상 없슴.."));
        return;
    }

    bool found = false;
    {
        // This block closes before the final throw. ControlsOff is destroyed first, after the
        // bookmark is restored, so the displays refresh on the final record; the pointer is
        // restored last.
        WaitCursor wait;
        ControlsOff off(d);
        const quint64 mark = d.bookmark();
        if (m_info.FindNext) {
            // Stepping off the current record keeps FindNext from finding the same match again. On
            // the last record this reaches eof, so the position is restored before throwing.
            d.next();
            if (d.eof()) {
                d.gotoBookmark(mark);
                throw EDBSearchPatternNotFound(QStringLiteral("찾는 문자(값) '") + shown + QStringLiteral("' 가 더이상 없습니다"));
            }
        } else {
            d.first();
        }
        for (; !d.eof(); d.next()) {
            if (matches(field)) {
                found = true;
                break;
            }
        }
        if (!found)
            d.gotoBookmark(mark);
    }
    if (!found)
        throw EDBSearchPatternNotFound(QStringLiteral("찾는 문자: '") + shown + QStringLiteral("' 더이상 없슴.."));
}
