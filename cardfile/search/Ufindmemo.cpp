#include "cardfile/search/Ufindmemo.h"

#include "cardfile/memo/memoselection.h"
#include "cardfile/model/cardfile.h"
#include "cardfile/model/editguard.h"
#include "cardfile/model/resultcopy.h"
#include "cardfile/search/Ufcopy.h"
#include "cardfile/search/inputblocker.h"
#include "components/dataset/recordlistmodel.h"
#include "platform/codec.h"
#include "platform/help.h"
#include "platform/inputmode.h"
#include "platform/ui.h"

#include "ui_Tfmfindmemo.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

// The width of the hit list's record-number column.
int numberColumnWidth(const QTableView *view)
{
    return QFontMetrics(view->font()).horizontalAdvance(QStringLiteral("자료No")) + 12;
}

} // namespace

Tfmfindmemo::Tfmfindmemo(cardfile::CardFile &session, MemoSelection *memo, const MemoSearchHost &host,
                         QWidget *parent)
    : QDialog(parent), ui(new Ui::Tfmfindmemo), m_session(session), m_memo(memo), m_host(host)
{
    ui->setupUi(this);
    setProperty("HelpContext", 4200);
    installHelpKey(this);
    setModal(false);
    // A tool window: the window manager keeps it above the main window
    // (also after the main window was hidden for a search).
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Room for a large count from the start: the window keeps its width.
    ui->LaEA->setMinimumWidth(ui->LaEA->fontMetrics().horizontalAdvance(QStringLiteral("000000 : 0000000")));
    for (QTableView *v : {ui->DBGrid2, ui->DBGrid1})
        v->verticalHeader()->setDefaultSectionSize(QFontMetrics(v->font()).height() + 4);
    ui->Splitter1->setStretchFactor(0, 0);
    ui->Splitter1->setStretchFactor(1, 1);
    ui->Splitter1->setSizes({91, 300});

    connect(ui->SpeedButton1, &QPushButton::clicked, this, &Tfmfindmemo::SpeedButton1Click);
    connect(ui->SpeedButton2, &QPushButton::clicked, this, &Tfmfindmemo::SpeedButton2Click);
    connect(ui->SpeedButton3, &QPushButton::clicked, this, &Tfmfindmemo::SpeedButton3Click);
    connect(ui->findEdit, &QLineEdit::returnPressed, this, &Tfmfindmemo::SpeedButton1Click);
    ui::setKoreanInputMode(ui->findEdit);

    // Both result tables are made anew: earlier results are gone.
    if (m_search.prepare(m_session)) {
        ui->DBGrid2->setModel(m_search.recordList());
        ui->DBGrid1->setModel(m_search.hitList());
        connect(ui->DBGrid2->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex &current) {
                    if (!m_quiet && current.isValid())
                        TablerecAfterScroll(current.row());
                });
        connect(ui->DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex &current) {
                    if (!m_quiet && current.isValid())
                        TablecontAfterScroll(current.row());
                });
        connect(ui->DBGrid2, &QTableView::doubleClicked, this, [this](const QModelIndex &i) { TablerecAfterScroll(i.row()); });
        connect(ui->DBGrid1, &QTableView::doubleClicked, this, [this](const QModelIndex &i) { TablecontAfterScroll(i.row()); });
        connect(m_search.hitList(), &QAbstractItemModel::modelReset, this, [this] {
            ui->DBGrid1->setColumnWidth(0, numberColumnWidth(ui->DBGrid1));
            ui->DBGrid1->horizontalHeader()->setStretchLastSection(true);
        });
    }

    // Between searches the lists follow what is saved and deleted.
    auto recount = [this] {
        ui->LaEA->setText(QStringLiteral("%1 : %2").arg(m_search.recordCount()).arg(m_search.hitCount()));
        followShownRecord();
    };
    connect(&m_session, &cardfile::CardFile::recordEdited, this, [this, recount](quint32 recno) {
        if (m_running || !m_search.recordNumbers().contains(recno))
            return;
        m_search.recordEdited(m_session, recno);
        recount();
    });
    connect(&m_session, &cardfile::CardFile::recordDeleted, this, [this, recount](quint32 recno) {
        if (m_running || !m_search.recordNumbers().contains(recno))
            return;
        m_search.recordDeleted(recno);
        recount();
    });
    // A command that renumbers the records (a pack) renumbers the rows; one
    // that replaces them empties the lists and says so.
    connect(&m_session, &cardfile::CardFile::recordsRenumbered, this, [this](const cardfile::Renumbering &how) {
        const bool listed = m_search.recordCount() > 0;
        const bool quiet = m_quiet;
        m_quiet = true;
        m_search.renumber(how);
        m_quiet = quiet;
        ui->LaEA->setText(QStringLiteral("%1 : %2").arg(m_search.recordCount()).arg(m_search.hitCount()));
        if (how.kind() == cardfile::Renumbering::Kind::Replaced) {
            // Said of lists that named records (empty ones lose nothing).
            if (listed) {
                ui->NoteLabel->setText(how.note() + QStringLiteral(" 다시 검색하십시오."));
                ui->NoteLabel->show();
            }
            return;
        }
        // The lists stand on the record shown once the card file is open again.
        QTimer::singleShot(0, this, &Tfmfindmemo::followShownRecord);
    });
    // The field box names the memo fields of the card file as it opened
    // again (a restructure changes them).
    connect(&m_session, &cardfile::CardFile::opened, this, [this] {
        QStringList labels;
        for (const cardfile::MemoField &m : m_session.memoFields())
            labels << codec::fromCp949(m.label);
        QStringList shown;
        for (int i = 0; i < ui->memoCombo->count(); ++i)
            shown << ui->memoCombo->itemText(i);
        if (labels != shown)
            setMemoFields(labels);
    });

    ui->findEdit->setFocus();
    openCopyDialog = [this](const QList<quint32> &recnos) {
        Tfmfcopy dlg(m_session, recnos, 2, this);
        dlg.exec();
    };
}

Tfmfindmemo::~Tfmfindmemo()
{
    // The result lists outlive the form (their owner goes after it): they
    // tell it nothing more.
    for (QAbstractItemModel *list : {static_cast<QAbstractItemModel *>(m_search.recordList()),
                                     static_cast<QAbstractItemModel *>(m_search.hitList())})
        if (list)
            list->disconnect(this);
    ui->DBGrid1->setModel(nullptr);
    ui->DBGrid2->setModel(nullptr);
    delete ui;
}

void Tfmfindmemo::setMemoFields(const QStringList &labels)
{
    ui->memoCombo->clear();
    ui->memoCombo->addItems(labels);
    ui->memoCombo->setCurrentIndex(labels.isEmpty() ? -1 : 0);
}

bool Tfmfindmemo::refusedNow(bool askEdit)
{
    if (m_running || (m_host.searching && m_host.searching()) || (m_host.designing && m_host.designing()))
        return true;
    if (QString why; askEdit && !cardfile::mayRunWholeFileCommand(m_session, &why)) {
        ui::information(this, why);
        return true;
    }
    return !m_session.isOpen();
}

void Tfmfindmemo::SpeedButton1Click()
{
    if (m_running) {
        m_stop = true;
        return;
    }
    search(false);
}

void Tfmfindmemo::SpeedButton2Click()
{
    if (m_search.recordCount() == 0)
        return;
    search(true);
}

void Tfmfindmemo::search(bool within)
{
    if (refusedNow(true))
        return;
    const QString typed = ui->findEdit->text();
    if (typed.isEmpty())
        return;
    if (!codec::canEncode(typed)) {
        ui::information(this, QStringLiteral("메모에 쓸 수 없는 글자가 들어 있습니다.\r다른 단어로 검색하십시오."));
        return;
    }
    const QByteArray word = codec::toCp949(typed);
    const int memoIndex = ui->memoCombo->currentIndex();
    if (memoIndex < 0 || memoIndex >= m_session.memoFields().size())
        return;
    QList<quint32> earlier;
    if (within)
        earlier = m_search.recordNumbers();
    // The result tables are made before the main window is touched.
    if (!m_search.prepare(m_session)) {
        ui::warning(this, m_search.lastError() +
                              QStringLiteral("\r\r검색할 준비가 되지 못하였습니다.\r프로그램을 다시 실행하여 검색하십시오."));
        return;
    }
    ui->LaEA->setText(QStringLiteral("0"));
    // The lists are made anew: what was said of the ones before no longer holds.
    ui->NoteLabel->hide();

    m_running = true;
    m_stop = false;
    m_memoIndex = memoIndex;
    if (m_host.setSearching)
        m_host.setSearching(true);
    auto blocker = std::make_unique<InputBlocker>(parentWidget() ? parentWidget()->window() : nullptr);
    ui->SpeedButton1->setText(QStringLiteral("검색 중지"));
    for (QWidget *w : std::initializer_list<QWidget *>{ui->SpeedButton2, ui->SpeedButton3, ui->memoCombo, ui->findEdit, ui->DBGrid1, ui->DBGrid2})
        w->setEnabled(false);
    ui->Gauge1->setRange(0, 1000);
    ui->Gauge1->setValue(0);
    QApplication::processEvents();

    m_search.setLineBreaker(hitLineBreaker());
    const cardfile::MemoSearch::Outcome o =
        m_search.run(m_session, memoIndex, word, within ? &earlier : nullptr, [this](quint64 done, quint64 total) {
            ui->Gauge1->setValue(total ? int(done * 1000 / total) : 1000);
            QApplication::processEvents();
            return !m_stop;
        });

    ui->Gauge1->setValue(1000);
    ui->SpeedButton1->setText(QStringLiteral("전체 검색"));
    for (QWidget *w : std::initializer_list<QWidget *>{ui->SpeedButton2, ui->SpeedButton3, ui->memoCombo, ui->findEdit, ui->DBGrid1, ui->DBGrid2})
        w->setEnabled(true);
    blocker.reset();
    if (m_host.setSearching)
        m_host.setSearching(false);
    m_running = false;
    ui->LaEA->setText(QStringLiteral("%1 : %2").arg(o.found).arg(o.hits));

    if (!o.ok)
        ui::warning(this, m_search.lastError());
    // The main window shows the record the card file stands on before
    // anything else can happen; then the first record found is chosen.
    if (m_host.showRecord)
        m_host.showRecord(-1);
    if (m_deleteAfterRun) {
        // The delete asked for during the search, now that it has ended.
        QTimer::singleShot(0, this, [this] { delete this; });
        return;
    }
    if (m_closeAfterRun) {
        m_closeAfterRun = false;
        QDialog::reject();
        return;
    }
    // The first occurrence is chosen: the main window shows it selected.
    if (o.found > 0) {
        setRow(ui->DBGrid1, 0);
        TablecontAfterScroll(0);
    }
}

cardfile::MemoLineBreaker Tfmfindmemo::hitLineBreaker() const
{
    // The memo's lines as a viewer as wide as the list's line column shows
    // them, in the list's font: each listed line fills its cell.
    const QTableView *view = ui->DBGrid1;
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const int width = qMax(40, view->viewport()->width() - numberColumnWidth(view) - 2 * margin);
    const QFont font = view->font();
    return [font, width](const QString &paragraph) {
        QList<int> starts;
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (line.textStart() > 0)
                starts << line.textStart();
        }
        layout.endLayout();
        return starts;
    };
}

void Tfmfindmemo::setRow(QTableView *view, int row)
{
    if (!view->model() || row < 0 || row >= view->model()->rowCount())
        return;
    const bool quiet = m_quiet;
    m_quiet = true;
    const QModelIndex idx = view->model()->index(row, 0);
    view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->scrollTo(idx);
    m_quiet = quiet;
}

void Tfmfindmemo::followShownRecord()
{
    const quint32 shown = m_session.hasRecord() ? m_session.recNo() : 0;
    const int recordRow = shown ? int(m_search.recordNumbers().indexOf(shown)) : -1;
    const int hitRow = shown ? m_search.firstHitRow(shown) : -1;
    const bool quiet = m_quiet;
    m_quiet = true;
    for (auto [view, row] : {std::pair{ui->DBGrid2, recordRow}, std::pair{ui->DBGrid1, hitRow}}) {
        if (!view->model())
            continue;
        if (row >= 0) {
            setRow(view, row);
        } else {
            // No row, set by the window: taking the focus does not choose
            // the first row (and move the main window) by itself.
            view->setCurrentIndex(QModelIndex());
        }
    }
    m_quiet = quiet;
}

void Tfmfindmemo::TablerecAfterScroll(int row)
{
    if (refusedNow(true))
        return;
    const quint32 recno = m_search.recordAt(row);
    if (!recno)
        return;
    if (!m_session.go(recno)) {
        ui::information(this, m_session.lastError());
        return;
    }
    if (m_host.showRecord)
        m_host.showRecord(m_memoIndex);
    // The occurrence list stands on the record's first occurrence.
    setRow(ui->DBGrid1, m_search.firstHitRow(recno));
}

void Tfmfindmemo::TablecontAfterScroll(int row)
{
    if (refusedNow(true))
        return;
    const cardfile::MemoHit hit = m_search.hitAt(row);
    if (!hit.recno)
        return;
    if (m_session.recNo() != hit.recno || m_session.mode() != cardfile::EditMode::Browsing) {
        if (!m_session.go(hit.recno)) {
            ui::information(this, m_session.lastError());
            return;
        }
    }
    if (m_host.showRecord)
        m_host.showRecord(m_memoIndex);
    // The record list follows the occurrence's record.
    const QList<quint32> records = m_search.recordNumbers();
    setRow(ui->DBGrid2, int(records.indexOf(hit.recno)));
    selectOccurrence(hit);
}

void Tfmfindmemo::selectOccurrence(const cardfile::MemoHit &hit)
{
    if (!m_memo)
        return;
    m_memo->selectSearchedText(m_memoIndex, hit.chars, hit.chars + m_search.wordLength());
}

void Tfmfindmemo::SpeedButton3Click()
{
    if (m_host.designing && m_host.designing())
        return;
    if (refusedNow(true))
        return;
    if (m_search.recordCount() == 0) {
        ui::information(this, cardfile::noResultsToCopyMessage());
        return;
    }
    const QList<quint32> recnos = m_search.recordNumbers();
    if (openCopyDialog)
        openCopyDialog(recnos);
    // The main window shows the record the card file stands on.
    if (m_host.showRecord)
        m_host.showRecord(-1);
}

void Tfmfindmemo::reject()
{
    if (m_running) {
        // The search ends first; the window closes then.
        m_stop = true;
        m_closeAfterRun = true;
        return;
    }
    if (m_host.confirmClose && !m_host.confirmClose())
        return;
    QDialog::reject();
}

bool Tfmfindmemo::event(QEvent *e)
{
    if (e->type() == QEvent::DeferredDelete && m_running) {
        // Freed under its own search: the search stops and the window goes
        // once it has ended.
        m_stop = true;
        m_deleteAfterRun = true;
        return true;
    }
    return QDialog::event(e);
}
