#include "cardfile/search/Ufind.h"

#include "cardfile/model/cardfile.h"
#include "cardfile/model/editguard.h"
#include "cardfile/search/Ufindclose.h"
#include "components/dataset/recordlistmodel.h"
#include "components/grid/moxgrid.h"
#include "platform/codec.h"
#include "platform/help.h"
#include "platform/ui.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QLabel *symbol(const QString &text, const QString &hint, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setToolTip(hint);
    l->setAlignment(Qt::AlignCenter);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Raised);
    l->setMinimumWidth(22);
    return l;
}

} // namespace

Tfmfind::Tfmfind(cardfile::CardFile &session, QWidget *parent, FindHost host)
    : QWidget(parent, Qt::Tool), m_session(session), m_host(std::move(host)), m_results(session)
{
    setObjectName(QStringLiteral("Tfmfind"));
    setWindowTitle(QStringLiteral("일반 필드 검색"));
    setProperty("HelpContext", 4100);
    if (!m_host.searching) {
        auto flag = std::make_shared<bool>(false);
        m_host.searching = [flag] { return *flag; };
        m_host.setSearching = [flag](bool on) { *flag = on; };
    }
    if (!m_host.designing)
        m_host.designing = [] { return false; };
    if (!m_host.askWord)
        m_host.askWord = [this](const QString &prompt, QString *text) {
            bool ok = false;
            *text = QInputDialog::getText(this, ui::programTitle(), prompt, QLineEdit::Normal, QString(), &ok);
            return ok;
        };
    if (!m_host.closeAsks)
        m_host.closeAsks = [] { return false; };
    if (!m_host.setCloseAsks)
        m_host.setCloseAsks = [](bool) {};

    Notebook1 = new QStackedWidget(this);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    QPalette pal = Notebook1->palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xDC, 0xC0)); // 12639424 as a BGR colour value
    Notebook1->setPalette(pal);
    Notebook1->setAutoFillBackground(true);

    // Page "f1": the conditions.
    pageF1 = new QWidget(Notebook1);
    pageF1->setObjectName(QStringLiteral("f1"));
    raAnd = new QRadioButton(QStringLiteral("모두 만족(And)"), pageF1);
    raAnd->setObjectName(QStringLiteral("raAnd"));
    raOr = new QRadioButton(QStringLiteral("하나라도 만족(Or)"), pageF1);
    raOr->setObjectName(QStringLiteral("raOr"));
    raOr->setChecked(true);
    SpeedButton7 = new QPushButton(QStringLiteral("쉽게 찾기"), pageF1);
    SpeedButton7->setObjectName(QStringLiteral("SpeedButton7"));
    SpeedButton7->setToolTip(QStringLiteral("클릭=아무 필드에서나 지정하는 단어가 포함된 자료 검색"));
    SpeedButton2 = new QPushButton(QStringLiteral("검색 시작"), pageF1);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton1 = new QPushButton(QStringLiteral("닫기"), pageF1);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    Gauge1 = new QProgressBar(pageF1);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setTextVisible(false);
    Gauge1->setFixedHeight(3);
    fldgrid = new TMoxGrid(pageF1);
    fldgrid->setObjectName(QStringLiteral("fldgrid"));

    auto *symbols = new QHBoxLayout;
    symbols->addWidget(new QLabel(QStringLiteral("사용가능한 기호"), pageF1));
    symbols->addWidget(symbol(QStringLiteral("="), QStringLiteral("정확히 일치되는 데이타"), pageF1));
    symbols->addWidget(symbol(QStringLiteral("#"), QStringLiteral("무엇무엇이 아닌 데이타"), pageF1));
    symbols->addWidget(symbol(QStringLiteral("~"), QStringLiteral("무슨 단어가 포함되지 않는 데이타"), pageF1));
    symbols->addWidget(symbol(QStringLiteral(">"), QStringLiteral("무엇무엇보다 뒤의 \r\n문자가 포함된 데이타\r\n(가나다 순서)"), pageF1));
    symbols->addWidget(symbol(QStringLiteral("<"), QStringLiteral("무엇무엇보다 앞의 \r\n문자가 포함된 데이타\r\n(가나다 순서)"), pageF1));
    symbols->addStretch(1);
    auto *f1 = new QGridLayout(pageF1);
    f1->addWidget(raAnd, 0, 0);
    f1->addWidget(raOr, 0, 1);
    f1->addWidget(SpeedButton7, 1, 0);
    f1->addWidget(SpeedButton2, 1, 1);
    f1->addWidget(SpeedButton1, 1, 2);
    f1->addLayout(symbols, 2, 0, 1, 3);
    f1->addWidget(Gauge1, 3, 0, 1, 3);
    f1->addWidget(fldgrid, 4, 0, 1, 3);
    f1->setRowStretch(4, 1);

    // Page "result": the found records.
    pageResult = new QWidget(Notebook1);
    pageResult->setObjectName(QStringLiteral("result"));
    Label2 = new QLabel(QStringLiteral("0"), pageResult);
    Label2->setObjectName(QStringLiteral("Label2"));
    SpeedButton4 = new QPushButton(QStringLiteral("새 검색"), pageResult);
    SpeedButton4->setObjectName(QStringLiteral("SpeedButton4"));
    SpeedButton4->setToolTip(QStringLiteral("처음화면에서 다시 검색하여 모으기"));
    SpeedButton5 = new QPushButton(QStringLiteral("추가 검색"), pageResult);
    SpeedButton5->setObjectName(QStringLiteral("SpeedButton5"));
    SpeedButton5->setToolTip(QStringLiteral("현재 검색된 데이타들 중에서 \r\n다시 검색하여 모으기"));
    SpeedButton6 = new QPushButton(QStringLiteral("파일로 저장"), pageResult);
    SpeedButton6->setObjectName(QStringLiteral("SpeedButton6"));
    SpeedButton6->setToolTip(QStringLiteral("검색된 데이타들을 파일로 저장"));
    SpeedButton3 = new QPushButton(QStringLiteral("닫기"), pageResult);
    SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
    DBGrid1 = new QTableView(pageResult);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(m_results.list());
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->horizontalHeader()->setSectionsMovable(false);
    DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 4);
    auto *count = new QHBoxLayout;
    count->addWidget(new QLabel(QStringLiteral("갯수:"), pageResult));
    count->addWidget(Label2);
    count->addStretch(1);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {SpeedButton4, SpeedButton5, SpeedButton6, SpeedButton3})
        buttons->addWidget(b);
    auto *res = new QVBoxLayout(pageResult);
    res->addLayout(count);
    res->addLayout(buttons);
    res->addWidget(DBGrid1, 1);

    Notebook1->addWidget(pageF1);
    Notebook1->addWidget(pageResult);
    auto *all = new QVBoxLayout(this);
    all->setContentsMargins(0, 0, 0, 0);
    all->addWidget(Notebook1);

    connect(SpeedButton2, &QPushButton::clicked, this, &Tfmfind::SpeedButton2Click);
    connect(SpeedButton4, &QPushButton::clicked, this, &Tfmfind::SpeedButton4Click);
    connect(SpeedButton5, &QPushButton::clicked, this, &Tfmfind::SpeedButton5Click);
    connect(SpeedButton6, &QPushButton::clicked, this, &Tfmfind::SpeedButton6Click);
    connect(SpeedButton7, &QPushButton::clicked, this, &Tfmfind::EasySearch);
    connect(SpeedButton1, &QPushButton::clicked, this, &QWidget::close);
    connect(SpeedButton3, &QPushButton::clicked, this, &QWidget::close);
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current, const QModelIndex &previous) {
                if (TablefindAfterScroll(current.row()) || !previous.isValid())
                    return;
                // Refused: the row chosen must not stay marked while the main
                // window shows another record. The list goes back once the
                // click that moved it has been handled.
                QTimer::singleShot(0, this, [this, row = previous.row()] {
                    if (!DBGrid1->model() || row >= DBGrid1->model()->rowCount())
                        return;
                    const bool follow = m_followRows;
                    m_followRows = false;
                    DBGrid1->selectionModel()->setCurrentIndex(DBGrid1->model()->index(row, 0),
                                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                    m_followRows = follow;
                });
            });
    // The list's model is reset by every search; the selection model stays.
    // The results belong to the card file they came from.
    connect(&m_session, &cardfile::CardFile::closed, this, [this] {
        m_results.release();
        FoundCount = 0;
        Label2->setText(QStringLiteral("0"));
    });
    FormCreate();
}

Tfmfind::~Tfmfind() = default;

void Tfmfind::FormCreate()
{
    fldgrid->setColCount(2);
    fldgrid->setFixedRows(1);
    fldgrid->setFixedCols(0);
    fldgrid->setDefaultRowHeight(20);
    fldgrid->setOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goEditing | goTabs | goAlwaysShowEditor);
    TMoxColumnItem &name = fldgrid->Columns(0);
    name.setTitleCaption(QStringLiteral("필드명"));
    name.setTitleAlignment(TAlignment::taCenter);
    name.setCellAlignment(TAlignment::taCenter);
    name.setCellAllow(false);
    name.setCellColor(QColor(0xDE, 0xE4, 0xFA)); // 16443358 as a BGR colour value
    name.setColumnWidth(107);
    TMoxColumnItem &word = fldgrid->Columns(1);
    word.setTitleCaption(QStringLiteral("검색할 단어"));
    word.setTitleAlignment(TAlignment::taCenter);
    word.setCellEditType(TEditType::etString);
    word.setColumnWidth(153);
    // The grid and its editor take every key: F1 is passed on to the help.
    fldgrid->OnKeyDown = [this](int &key, Qt::KeyboardModifiers shift) {
        if (key == Qt::Key_F1 && shift == Qt::NoModifier) {
            key = 0;
            showHelp(property("HelpContext").toInt());
        }
    };
    fillGrid();
    Notebook1->setCurrentWidget(pageF1);
    SearchScope = 0;
    fldgrid->setFocus();
}

void Tfmfind::fillGrid()
{
    const QList<cardfile::TextField> &fields = m_session.textFields();
    fldgrid->setRowCount(int(fields.size()) + 1);
    for (int i = 0; i < fields.size(); ++i) {
        fldgrid->setCellStr(0, i + 1, codec::fromCp949(fields[i].label));
        fldgrid->setCellStr(1, i + 1, QString());
    }
    if (fields.size() > 0) {
        fldgrid->setRow(1);
        fldgrid->setCol(1);
    }
}

QList<qint64> Tfmfind::resultRecordNumbers() const
{
    QList<qint64> list;
    for (quint32 r : m_results.recordNumbers())
        list.append(r);
    return list;
}

void Tfmfind::SpeedButton2Click()
{
    if (m_searching) {
        m_stop = true;
        return;
    }
    if (m_host.searching() || m_host.designing())
        return;
    if (QString why; !cardfile::mayRunWholeFileCommand(m_session, &why)) {
        ui::information(this, why);
        return;
    }
    if (!m_session.isOpen())
        return;
    fldgrid->setEditorMode(false);

    QList<quint32> previous;
    if (SearchScope == 1) {
        if (m_results.rowCount() == 0)
            return;
        previous = m_results.recordNumbers();
    }
    m_followRows = false;
    if (!m_results.create()) {
        ui::warning(this, m_results.lastError());
        ui::warning(this, QStringLiteral("검색할 준비가 되지 못하였습니다.\r프로그램을 다시 실행하여 검색하십시오."));
        m_results.finish();
        m_followRows = true;
        return;
    }

    QList<cardfile::SearchCondition> conditions;
    const QList<cardfile::TextField> &fields = m_session.textFields();
    for (int row = 1; row < fldgrid->RowCount() && row <= fields.size(); ++row) {
        const QString typed = fldgrid->CellStr(1, row);
        if (typed.isEmpty())
            continue;
        conditions.append(cardfile::parseCondition(fields[row - 1].name, codec::toCp949(typed)));
        if (conditions.size() == cardfile::kMaxConditions)
            break;
    }
    if (conditions.isEmpty()) {
        m_results.finish();
        Label2->setText(QStringLiteral("0"));
        m_followRows = true;
        return;
    }

    // The main window stays out of reach while the records are read.
    QPointer<QWidget> main = parentWidget();
    FoundCount = 0;
    m_searching = true;
    m_stop = false;
    m_host.setSearching(true);
    const QString caption = SpeedButton2->text();
    SpeedButton2->setText(QStringLiteral("검색 중지"));
    for (QWidget *w : std::initializer_list<QWidget *>{raAnd, raOr, SpeedButton7, SpeedButton1, fldgrid})
        w->setEnabled(false);
    if (main)
        main->hide();
    const qint64 total = SearchScope == 1 ? previous.size() : qMax(0, m_session.recordCount());
    Gauge1->setRange(0, int(qMin<qint64>(total, INT_MAX)));
    Gauge1->setValue(0);
    QApplication::processEvents();

    const cardfile::FieldSearchOutcome outcome = cardfile::runFieldSearch(
        m_session, conditions, raOr->isChecked(), SearchScope == 1 ? &previous : nullptr, m_results,
        [this](qint64 done, qint64 all) {
            Gauge1->setMaximum(int(qMin<qint64>(all, INT_MAX)));
            Gauge1->setValue(int(qMin<qint64>(done, INT_MAX)));
            QApplication::processEvents();
            return !m_stop;
        });

    FoundCount = outcome.found;
    Label2->setText(QString::number(FoundCount));
    if (main)
        main->show();
    show();
    raise();
    for (QWidget *w : std::initializer_list<QWidget *>{raAnd, raOr, SpeedButton7, SpeedButton1, fldgrid})
        w->setEnabled(true);
    SpeedButton2->setText(caption);
    Gauge1->setValue(0);
    m_host.setSearching(false);
    m_searching = false;
    Notebook1->setCurrentWidget(pageResult);
    if (outcome.failed)
        ui::warning(this, outcome.error);
    showResultList();
    m_followRows = true;

    if (m_deleteAfter) {
        // The delete asked meanwhile was held back, and Qt drops a second
        // deleteLater of the same object: the window is freed from outside.
        QTimer::singleShot(0, qApp, [self = QPointer<Tfmfind>(this)] { delete self.data(); });
        return;
    }
    if (m_closeAfter) {
        m_closeAfter = false;
        close();
    }
}

void Tfmfind::showResultList()
{
    DBGrid1->resizeColumnsToContents();
    if (FoundCount > 0) {
        DBGrid1->setCurrentIndex(m_results.list()->index(0, 0));
        if (const quint32 recno = m_results.recNoAtRow(0))
            m_session.go(recno);
    }
    // Nothing found: the card file stays on the record it showed (the
    // search never moved it).
}

bool Tfmfind::TablefindAfterScroll(int row)
{
    if (!m_followRows || row < 0)
        return true;
    // Another search window's search owns the card file until it ends.
    if (m_host.searching() || m_searching)
        return false;
    if (QString why; !cardfile::mayRunWholeFileCommand(m_session, &why)) {
        ui::information(this, why);
        return false;
    }
    if (const quint32 recno = m_results.recNoAtRow(row))
        m_session.go(recno);
    return true;
}

void Tfmfind::SpeedButton4Click()
{
    SearchScope = 0;
    SpeedButton2->setText(QStringLiteral("검색시작"));
    for (int row = 1; row < fldgrid->RowCount(); ++row)
        fldgrid->setCellStr(1, row, QString());
    Notebook1->setCurrentWidget(pageF1);
    fldgrid->setFocus();
}

void Tfmfind::SpeedButton5Click()
{
    if (m_results.rowCount() > 0) {
        SearchScope = 1;
        SpeedButton2->setText(QStringLiteral("추가검색"));
    } else {
        SearchScope = 0;
        SpeedButton2->setText(QStringLiteral("검색시작"));
        fldgrid->setFocus();
    }
    Notebook1->setCurrentWidget(pageF1);
}

void Tfmfind::SpeedButton6Click()
{
    if (m_results.rowCount() == 0 || m_host.designing() || m_searching)
        return;
    if (m_host.searching())
        return;
    if (QString why; !cardfile::mayRunWholeFileCommand(m_session, &why)) {
        ui::information(this, why);
        return;
    }
    emit copyResultsRequested();
}

void Tfmfind::EasySearch()
{
    if (m_searching)
        return;
    QString word;
    const bool ok = m_host.askWord(QStringLiteral("모든 필드에서 입력하시는 단어가 포함된\r자료들을 검색해드리겠습니다.\r"
                                                  "단어 하나를 입력해주십시오."),
                                   &word);
    word = word.trimmed();
    if (!ok || word.isEmpty())
        return;
    for (int row = 1; row < fldgrid->RowCount(); ++row)
        fldgrid->setCellStr(1, row, word);
    raOr->setChecked(true);
    SpeedButton2Click();
}

void Tfmfind::closeEvent(QCloseEvent *e)
{
    if (m_searching) {
        // The search ends first; the window closes once it has.
        m_stop = true;
        m_closeAfter = true;
        e->ignore();
        return;
    }
    if (m_host.closeAsks()) {
        Tfmfindclose ask(this);
        if (ask.exec() != QDialog::Accepted) {
            e->ignore();
            return;
        }
        m_host.setCloseAsks(ask.closeCheck->isChecked());
    }
    e->accept();
    hide();
    emit closed();
}

bool Tfmfind::event(QEvent *e)
{
    // Freed while its own search runs (another card file opened): the
    // search stops and the window goes once it has returned.
    if (e->type() == QEvent::DeferredDelete && m_searching) {
        m_stop = true;
        m_deleteAfter = true;
        return true;
    }
    // F1 is this window's help: the main window's F1 stays active for a tool
    // window of its own, so the key is taken before it becomes a shortcut.
    if ((e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress)
        && static_cast<QKeyEvent *>(e)->key() == Qt::Key_F1 && static_cast<QKeyEvent *>(e)->modifiers() == Qt::NoModifier) {
        e->accept();
        if (e->type() == QEvent::KeyPress)
            showHelp(property("HelpContext").toInt());
        return true;
    }
    return QWidget::event(e);
}
