/*
 * Edits one section of a pick-list file as plain text, with the text box holding the only working
 * copy. fileName, section and sorted must be set before LoadLines, which reads the numbered
 * entries into the box and keeps a snapshot in m_loaded. Sorting, blank removal and saving work on
 * that text through lines() and setLines(). The save button cleans and writes the list, then
 * accepts; Esc compares the text with the snapshot before it closes.
 */
#include "components/picklist/hpoplist.h"

#include "components/picklist/picklistfile.h"
#include "platform/codec.h"
#include "platform/help.h"
#include "platform/ini.h"
#include "platform/inputmode.h"
#include "platform/ui.h"
#include "ui_TfmHpopList.h"

#include <QCollator>
#include <QKeyEvent>
#include <QLocale>
#include <QTextBlock>
#include <QTextCursor>

TfmHpopList::TfmHpopList(QWidget *parent) : QDialog(parent), ui(new Ui::TfmHpopList)
{
    ui->setupUi(this);
    setProperty("HelpContext", 220);
    installHelpKey(this);
    setFixedSize(size());
    QFont f(QStringLiteral("굴림체"));
    f.setPixelSize(13);
    ui->Memo1->setFont(f);
    QPalette pal = ui->Memo1->palette();
    pal.setColor(QPalette::Base, QColor(0xF0, 0xFF, 0xFF)); // 16776176 as BGR
    ui->Memo1->setPalette(pal);
    ui->Memo1->installEventFilter(this);
    // Tab moves on to 저장 and 취소: a tab is no part of an entry.
    ui->Memo1->setTabChangesFocus(true);
    ui::setKoreanInputMode(ui->Memo1);
    connect(ui->Button1, &QPushButton::clicked, this, &TfmHpopList::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TfmHpopList::Button2Click);
    // Characters the pick-list file cannot hold are refused as they come in.
    connect(ui->Memo1->document(), &QTextDocument::contentsChange, this, [this](int pos, int, int added) {
        if (added <= 0)
            return;
        QTextCursor c(ui->Memo1->document());
        c.setPosition(pos);
        // characterCount() includes the final paragraph separator, so the last valid cursor
        // position is one less: "ab" counts 3 and the end is clamped to 2.
        c.setPosition(std::min(pos + added, ui->Memo1->document()->characterCount() - 1), QTextCursor::KeepAnchor);
        QString text = c.selectedText();
        // selectedText() gives line breaks as U+2029; they are taken out so that only typed
        // characters are tested.
        text.remove(QChar::ParagraphSeparator);
        if (!codec::canEncode(text))
            QMetaObject::invokeMethod(this, &TfmHpopList::dropUnencodable, Qt::QueuedConnection);
    });
}

TfmHpopList::~TfmHpopList()
{
    delete ui;
}

QStringList TfmHpopList::lines() const
{
    QStringList out;
    const QTextDocument *doc = ui->Memo1->document();
    // An empty document still has one block, which would otherwise come back as a single empty
    // entry.
    if (doc->isEmpty())
        return out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        out.append(b.text());
    return out;
}

void TfmHpopList::setLines(const QStringList &lines)
{
    ui->Memo1->setPlainText(lines.join(QLatin1Char('\n')));
}

bool TfmHpopList::LoadLines()
{
    ui->Memo1->clear();
    IniFile file(fileName);
    int n = 0;
    QByteArray text;
    if (!picklist::editorCount(file, section, &n, &text)) {
        ui::warning(parentWidget(), QStringLiteral("'%1'은(는) 올바른 정수 값이 아닙니다.").arg(codec::fromCp949(text)));
        return false;
    }
    QStringList out;
    // Entries are stored under the keys "1" to "n", so the loop starts at 1.
    for (int i = 1; i <= n; ++i)
        out.append(codec::fromCp949(file.readString(section, QByteArray::number(i))));
    // A list made elsewhere may hold more than any reader takes: the user
    // learns that only the first ones are shown, before a save ends the
    // list there.
    if (n == picklist::kMaxEntries && text.trimmed().toLongLong() > n
        && file.readSection(section).contains(QByteArray::number(n + 1))) {
        // Reached only when n is at the limit, the stored count is higher and the key n + 1 really
        // exists; a count that is merely too high gives no message.
        const QLocale ko(QLocale::Korean);
        ui::information(parentWidget(), QStringLiteral("목록에 예약단어가 %1개 있어 앞의 %2개만 읽었습니다.\r"
                                                       "저장하면 목록은 이 %2개가 됩니다.")
                                            .arg(ko.toString(text.trimmed().toLongLong()), ko.toString(n)));
    }
    setLines(out);
    if (sorted)
        SortLines();
    // The snapshot is read back from the box after sorting, so the reordering done on loading does
    // not count as a user's change.
    m_loaded = lines();
    return true;
}

bool TfmHpopList::changed() const
{
    return lines() != m_loaded;
}

void TfmHpopList::DropBlankLines()
{
    QStringList ls = lines();
    // Going backwards keeps the indexes still to be visited valid after a removal.
    for (qsizetype i = ls.size() - 1; i >= 0; --i) {
        const QString &l = ls.at(i);
        // A line is blank when it has no character above 0x20, which covers empty lines, spaces
        // and control characters.
        bool blank = true;
        for (QChar c : l)
            if (c.unicode() > 0x20) {
                blank = false;
                break;
            }
        if (blank)
            ls.removeAt(i);
    }
    setLines(ls);
}

// Builds the result by binary insertion, so out stays ordered by the same collator that searches
// it. For b, A, a it grows to b, then A b, and drops a because it compares equal to A.
QStringList TfmHpopList::sortedUnique(const QStringList &lines)
{
    QCollator coll;
    coll.setCaseSensitivity(Qt::CaseInsensitive);
    QStringList out;
    for (const QString &l : lines) {
        auto it = std::lower_bound(out.begin(), out.end(), l,
                                   [&](const QString &a, const QString &b) { return coll.compare(a, b) < 0; });
        if (it != out.end() && coll.compare(*it, l) == 0)
            continue; // the line higher in the text box stays
        out.insert(it, l);
    }
    return out;
}

void TfmHpopList::SortLines()
{
    setLines(sortedUnique(lines()));
}

bool TfmHpopList::SaveLines()
{
    if (sorted)
        SortLines();
    // Read after the sort, which may have removed duplicates, so the limit applies to what would
    // be written.
    const QStringList ls = lines();
    // Every reader takes at most kMaxEntries entries: a longer list would be
    // cut at the next save that follows an opening, so it is not written.
    if (ls.size() > picklist::kMaxEntries) {
        const QLocale ko(QLocale::Korean);
        ui::warning(this, QStringLiteral("예약단어는 %1개까지 저장할 수 있습니다.\r"
                                         "지금 %2개입니다. %3개를 지운 뒤 다시 저장하십시오.")
                              .arg(ko.toString(picklist::kMaxEntries), ko.toString(ls.size()),
                                   ko.toString(ls.size() - picklist::kMaxEntries)));
        return false;
    }
    IniFile file(fileName);
    QList<QByteArray> bytes;
    for (const QString &l : ls)
        bytes.append(codec::toCp949(l));
    if (!picklist::writeEntries(file, section, bytes)) {
        ui::warning(this, QStringLiteral("목록 파일을 저장할 수 없습니다.\r") + fileName);
        return false;
    }
    return true;
}

void TfmHpopList::Button1Click()
{
    DropBlankLines();
    if (!SaveLines())
        return; // stays open with the lines as typed
    // Set before accept() so that it already holds when the dialog closes.
    saved = true;
    accept();
}

void TfmHpopList::dropUnencodable()
{
    const QString text = ui->Memo1->toPlainText();
    QString kept;
    kept.reserve(text.size());
    for (QChar ch : text)
        if (ch == QLatin1Char('\n') || codec::canEncode(ch))
            kept += ch;
    // Several queued calls can be waiting after quick edits. Those that find nothing left to
    // remove stop here and leave the cursor and undo history alone; this also ends the round
    // started by the setPlainText below.
    if (kept == text)
        return;
    // setPlainText moves the cursor to the start, so its position is saved first. With a refused
    // fifth character typed at the end, 5 is clamped to the remaining length 4.
    const int pos = ui->Memo1->textCursor().position();
    ui->Memo1->setPlainText(kept);
    QTextCursor c = ui->Memo1->textCursor();
    c.setPosition(std::min(pos, int(kept.size())));
    ui->Memo1->setTextCursor(c);
}

void TfmHpopList::Button2Click()
{
    // The base class is called directly, so cancelling skips the question that the override asks.
    QDialog::reject();
}

void TfmHpopList::reject()
{
    // One Esc too many must not throw away a list typed by hand.
    if (changed()
        && !ui::question(this, QStringLiteral("저장하지 않은 내용이 있습니다.\r저장하지 않고 닫을까요?"), QString(), false))
        return;
    QDialog::reject();
}

bool TfmHpopList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->Memo1 && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        reject();
        // The key is consumed here; passed on, it could reach the dialog's own Esc handling and
        // ask a second time.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
