#include "cardfile/search/Ufindmemo.h"

#include "cardfile/memo/memoselection.h"
#include "cardfile/model/cardfile.h"
#include "cardfile/search/Ufcopy.h"
#include "components/dataset/recordlistmodel.h"
#include "platform/codec.h"
#include "platform/ui.h"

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
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString kEditPending = QStringLiteral("데이타 수정/추가 중입니다.");

QTableView *makeList(QWidget *parent, const char *name, const QColor &back)
{
    auto *v = new QTableView(parent);
    v->setObjectName(QLatin1String(name));
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setWordWrap(false);
    v->verticalHeader()->hide();
    v->verticalHeader()->setDefaultSectionSize(QFontMetrics(v->font()).height() + 4);
    QPalette p = v->palette();
    p.setColor(QPalette::Base, back);
    v->setPalette(p);
    return v;
}

// While a search runs, the main window stays on screen but takes no input:
// nothing typed or clicked there can move or change the card file, and it
// cannot be closed. (Hiding it would let the window manager stack it above
// this window when it comes back.)
class InputBlocker : public QObject
{
public:
    explicit InputBlocker(QWidget *window) : m_window(window)
    {
        if (m_window) {
            qApp->installEventFilter(this);
            m_window->setCursor(Qt::BusyCursor);
        }
    }
    ~InputBlocker() override
    {
        if (m_window)
            m_window->unsetCursor();
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::Close:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
            break;
        default:
            return false;
        }
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || !m_window)
            return false;
        if (w->window() == m_window) {
            if (e->type() == QEvent::Close)
                e->ignore();
            return true;
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

} // namespace

Tfmfindmemo::Tfmfindmemo(cardfile::CardFile &session, MemoSelection *memo, const MemoSearchHost &host,
                         QWidget *parent)
    : QDialog(parent), m_session(session), m_memo(memo), m_host(host)
{
    setObjectName(QStringLiteral("fmfindmemo"));
    setWindowTitle(QStringLiteral("메모 내용 검색"));
    setProperty("HelpContext", 4200);
    setModal(false);
    // A tool window: the window manager keeps it above the main window
    // (also after the main window was hidden for a search).
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto *top = new QWidget(this);
    auto *grid = new QGridLayout(top);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->addWidget(new QLabel(QStringLiteral("검색할 필드"), top), 0, 0);
    memoCombo = new QComboBox(top);
    memoCombo->setObjectName(QStringLiteral("memoCombo"));
    grid->addWidget(memoCombo, 0, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("검색할 단어"), top), 1, 0);
    findEdit = new QLineEdit(top);
    findEdit->setObjectName(QStringLiteral("findEdit"));
    grid->addWidget(findEdit, 1, 1, 1, 3);
    SpeedButton1 = new QPushButton(QStringLiteral("전체 검색"), top);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setToolTip(QStringLiteral("메인 화면의 데이타들 모두를 대상으로 검색"));
    SpeedButton2 = new QPushButton(QStringLiteral("추가 검색"), top);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton2->setToolTip(QStringLiteral("검색된 데이타들 중에서 다시 검색"));
    SpeedButton3 = new QPushButton(QStringLiteral("파일로 복사"), top);
    SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
    SpeedButton3->setToolTip(QStringLiteral("검색된 결과를 파일로 저장"));
    for (QPushButton *b : {SpeedButton1, SpeedButton2, SpeedButton3})
        b->setAutoDefault(false);
    grid->addWidget(SpeedButton1, 2, 0);
    grid->addWidget(SpeedButton2, 2, 1);
    grid->addWidget(SpeedButton3, 2, 2);
    {
        auto *count = new QWidget(top);
        auto *h = new QHBoxLayout(count);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(new QLabel(QStringLiteral("갯수:"), count));
        LaEA = new QLabel(QStringLiteral("0"), count);
        LaEA->setObjectName(QStringLiteral("LaEA"));
        // Room for a large count from the start: the window keeps its width.
        LaEA->setMinimumWidth(LaEA->fontMetrics().horizontalAdvance(QStringLiteral("000000 : 0000000")));
        h->addWidget(LaEA, 1);
        grid->addWidget(count, 2, 3);
    }
    Gauge1 = new QProgressBar(top);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setTextVisible(false);
    Gauge1->setFixedHeight(2);
    Gauge1->setStyleSheet(QStringLiteral("QProgressBar { border: 0; background: transparent; }"
                                         "QProgressBar::chunk { background: red; }"));
    Gauge1->setRange(0, 1);
    Gauge1->setValue(0);
    grid->addWidget(Gauge1, 3, 0, 1, 4);

    DBGrid2 = makeList(this, "DBGrid2", QColor(255, 255, 225));
    DBGrid2->setMinimumHeight(60);
    DBGrid1 = makeList(this, "DBGrid1", QColor(0xF0, 0xFF, 0xFF)); // colour 16776176: 0x00FFFFF0 (BGR)
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(DBGrid2);
    split->addWidget(DBGrid1);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({91, 300});

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(top);
    v->addWidget(split, 1);

    connect(SpeedButton1, &QPushButton::clicked, this, &Tfmfindmemo::SpeedButton1Click);
    connect(SpeedButton2, &QPushButton::clicked, this, &Tfmfindmemo::SpeedButton2Click);
    connect(SpeedButton3, &QPushButton::clicked, this, &Tfmfindmemo::SpeedButton3Click);
    connect(findEdit, &QLineEdit::returnPressed, this, &Tfmfindmemo::SpeedButton1Click);

    // Both result tables are made anew: earlier results are gone.
    if (m_search.prepare(m_session)) {
        DBGrid2->setModel(m_search.recordList());
        DBGrid1->setModel(m_search.hitList());
        connect(DBGrid2->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex &current) {
                    if (!m_quiet && current.isValid())
                        TablerecAfterScroll(current.row());
                });
        connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex &current) {
                    if (!m_quiet && current.isValid())
                        TablecontAfterScroll(current.row());
                });
        connect(DBGrid2, &QTableView::doubleClicked, this, [this](const QModelIndex &i) { TablerecAfterScroll(i.row()); });
        connect(DBGrid1, &QTableView::doubleClicked, this, [this](const QModelIndex &i) { TablecontAfterScroll(i.row()); });
        connect(m_search.hitList(), &QAbstractItemModel::modelReset, this, [this] {
            DBGrid1->setColumnWidth(0, QFontMetrics(DBGrid1->font()).horizontalAdvance(QStringLiteral("자료No")) + 12);
            DBGrid1->horizontalHeader()->setStretchLastSection(true);
        });
    }

    findEdit->setFocus();
    openCopyDialog = [this](const QList<quint32> &recnos) {
        Tfmfcopy dlg(m_session, recnos, 2, this);
        dlg.exec();
    };
}

Tfmfindmemo::~Tfmfindmemo()
{
    DBGrid1->setModel(nullptr);
    DBGrid2->setModel(nullptr);
}

void Tfmfindmemo::setMemoFields(const QStringList &labels)
{
    memoCombo->clear();
    memoCombo->addItems(labels);
    memoCombo->setCurrentIndex(labels.isEmpty() ? -1 : 0);
}

bool Tfmfindmemo::refusedNow(bool askEdit)
{
    if (m_running || (m_host.searching && m_host.searching()) || (m_host.designing && m_host.designing()))
        return true;
    if (askEdit && m_session.editPending()) {
        ui::information(this, kEditPending);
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
    const QString typed = findEdit->text();
    if (typed.isEmpty())
        return;
    if (!codec::canEncode(typed)) {
        ui::information(this, QStringLiteral("메모에 쓸 수 없는 글자가 들어 있습니다.\r다른 단어로 검색하십시오."));
        return;
    }
    const QByteArray word = codec::toCp949(typed);
    const int memoIndex = memoCombo->currentIndex();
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
    LaEA->setText(QStringLiteral("0"));

    m_running = true;
    m_stop = false;
    m_memoIndex = memoIndex;
    if (m_host.setSearching)
        m_host.setSearching(true);
    auto blocker = std::make_unique<InputBlocker>(parentWidget() ? parentWidget()->window() : nullptr);
    SpeedButton1->setText(QStringLiteral("검색 중지"));
    for (QWidget *w : std::initializer_list<QWidget *>{SpeedButton2, SpeedButton3, memoCombo, findEdit, DBGrid1, DBGrid2})
        w->setEnabled(false);
    Gauge1->setRange(0, 1000);
    Gauge1->setValue(0);
    QApplication::processEvents();

    const cardfile::MemoSearch::Outcome o =
        m_search.run(m_session, memoIndex, word, within ? &earlier : nullptr, [this](quint64 done, quint64 total) {
            Gauge1->setValue(total ? int(done * 1000 / total) : 1000);
            QApplication::processEvents();
            return !m_stop;
        });

    Gauge1->setValue(1000);
    SpeedButton1->setText(QStringLiteral("전체 검색"));
    for (QWidget *w : std::initializer_list<QWidget *>{SpeedButton2, SpeedButton3, memoCombo, findEdit, DBGrid1, DBGrid2})
        w->setEnabled(true);
    blocker.reset();
    if (m_host.setSearching)
        m_host.setSearching(false);
    m_running = false;
    LaEA->setText(QStringLiteral("%1 : %2").arg(o.found).arg(o.hits));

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
        setRow(DBGrid1, 0);
        TablecontAfterScroll(0);
    }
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

void Tfmfindmemo::TablerecAfterScroll(int row)
{
    if (refusedNow(true))
        return;
    const quint32 recno = m_search.recordAt(row);
    if (!recno)
        return;
    if (!m_session.go(recno)) {
        ui::warning(this, m_session.lastError());
        return;
    }
    if (m_host.showRecord)
        m_host.showRecord(m_memoIndex);
    // The occurrence list stands on the record's first occurrence.
    setRow(DBGrid1, m_search.firstHitRow(recno));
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
            ui::warning(this, m_session.lastError());
            return;
        }
    }
    if (m_host.showRecord)
        m_host.showRecord(m_memoIndex);
    // The record list follows the occurrence's record.
    const QList<quint32> records = m_search.recordNumbers();
    setRow(DBGrid2, int(records.indexOf(hit.recno)));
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
    if (m_search.recordCount() == 0 || (m_host.designing && m_host.designing()))
        return;
    if (refusedNow(true))
        return;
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
