#include "cardfile/search/Ufind.h"

#include "cardfile/model/cardfile.h"
#include "cardfile/model/editguard.h"
#include "cardfile/model/resultcopy.h"
#include "cardfile/search/Ufindclose.h"
#include "cardfile/search/inputblocker.h"
#include "components/dataset/recordlistmodel.h"
#include "components/grid/moxgrid.h"
#include "platform/codec.h"
#include "platform/help.h"
#include "platform/ui.h"

#include "ui_Tfmfind.h"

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

#include <memory>

Tfmfind::Tfmfind(cardfile::CardFile &session, QWidget *parent, FindHost host)
    : QWidget(parent, Qt::Tool), ui(new Ui::Tfmfind), m_session(session), m_host(std::move(host)), m_results(session)
{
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

    ui->setupUi(this);
    ui->DBGrid1->setModel(m_results.list());
    ui->DBGrid1->horizontalHeader()->setSectionsMovable(false);
    ui->DBGrid1->verticalHeader()->setDefaultSectionSize(ui->DBGrid1->fontMetrics().height() + 4);

    connect(ui->SpeedButton2, &QPushButton::clicked, this, &Tfmfind::SpeedButton2Click);
    connect(ui->SpeedButton4, &QPushButton::clicked, this, &Tfmfind::SpeedButton4Click);
    connect(ui->SpeedButton5, &QPushButton::clicked, this, &Tfmfind::SpeedButton5Click);
    connect(ui->SpeedButton6, &QPushButton::clicked, this, &Tfmfind::SpeedButton6Click);
    connect(ui->SpeedButton7, &QPushButton::clicked, this, &Tfmfind::EasySearch);
    connect(ui->SpeedButton1, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->SpeedButton3, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current, const QModelIndex &previous) {
                if (TablefindAfterScroll(current.row()) || !previous.isValid())
                    return;
                // Refused: the row chosen must not stay marked while the main
                // window shows another record. The list goes back once the
                // click that moved it has been handled.
                QTimer::singleShot(0, this, [this, row = previous.row()] {
                    if (!ui->DBGrid1->model() || row >= ui->DBGrid1->model()->rowCount())
                        return;
                    const bool follow = m_followRows;
                    m_followRows = false;
                    ui->DBGrid1->selectionModel()->setCurrentIndex(ui->DBGrid1->model()->index(row, 0),
                                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                    m_followRows = follow;
                });
            });
    // The list's model is reset by every search; the selection model stays.
    // The results belong to the card file they came from.
    // Between searches the list follows what is saved and deleted.
    connect(&m_session, &cardfile::CardFile::recordEdited, this, [this](quint32 recno) {
        if (m_searching)
            return;
        m_results.recordEdited(recno);
        ui->DBGrid1->resizeColumnsToContents();
        followShownRecord();
    });
    connect(&m_session, &cardfile::CardFile::recordDeleted, this, [this](quint32 recno) {
        if (m_searching)
            return;
        m_results.recordDeleted(recno);
        FoundCount = m_results.rowCount();
        ui->Label2->setText(QString::number(FoundCount));
        followShownRecord();
    });
    // A command that renumbers the records (a pack) renumbers the rows; one
    // that replaces them empties the list and says so.
    connect(&m_session, &cardfile::CardFile::recordsRenumbered, this, &Tfmfind::followRenumbering);
    // The conditions name the fields of the card file as it opened again
    // (a restructure changes them).
    connect(&m_session, &cardfile::CardFile::opened, this, [this] {
        if (fieldLabels() != m_gridLabels)
            fillGrid();
    });
    FormCreate();
}

void Tfmfind::focusConditions()
{
    ui->fldgrid->setFocus();
}

Tfmfind::~Tfmfind()
{
    delete ui;
}

void Tfmfind::FormCreate()
{
    ui->fldgrid->setColCount(2);
    ui->fldgrid->setFixedRows(1);
    ui->fldgrid->setFixedCols(0);
    ui->fldgrid->setDefaultRowHeight(20);
    ui->fldgrid->setOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goEditing | goTabs | goAlwaysShowEditor);
    TMoxColumnItem &name = ui->fldgrid->Columns(0);
    name.setTitleCaption(QStringLiteral("필드명"));
    name.setTitleAlignment(TAlignment::taCenter);
    name.setCellAlignment(TAlignment::taCenter);
    name.setCellAllow(false);
    name.setCellColor(QColor(0xDE, 0xE4, 0xFA)); // 16443358 as a BGR colour value
    name.setColumnWidth(107);
    TMoxColumnItem &word = ui->fldgrid->Columns(1);
    word.setTitleCaption(QStringLiteral("검색할 단어"));
    word.setTitleAlignment(TAlignment::taCenter);
    word.setCellEditType(TEditType::etString);
    word.setColumnWidth(153);
    word.setCellInputMode(ui::InputMode::Korean);
    // The grid and its editor take every key: F1 is passed on to the help.
    ui->fldgrid->OnKeyDown = [this](int &key, Qt::KeyboardModifiers shift) {
        if (key == Qt::Key_F1 && shift == Qt::NoModifier) {
            key = 0;
            showHelp(property("HelpContext").toInt());
        }
    };
    fillGrid();
    ui->Notebook1->setCurrentWidget(ui->f1);
    SearchScope = 0;
    ui->fldgrid->setFocus();
}

QStringList Tfmfind::fieldLabels() const
{
    QStringList labels;
    for (const cardfile::TextField &f : m_session.textFields())
        labels << codec::fromCp949(f.label);
    return labels;
}

void Tfmfind::fillGrid()
{
    const QList<cardfile::TextField> &fields = m_session.textFields();
    m_gridLabels = fieldLabels();
    ui->fldgrid->setRowCount(int(fields.size()) + 1);
    for (int i = 0; i < fields.size(); ++i) {
        ui->fldgrid->setCellStr(0, i + 1, codec::fromCp949(fields[i].label));
        ui->fldgrid->setCellStr(1, i + 1, QString());
    }
    if (fields.size() > 0) {
        ui->fldgrid->setRow(1);
        ui->fldgrid->setCol(1);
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
    ui->fldgrid->setEditorMode(false);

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
    // The list is made anew: what was said of the one before no longer holds.
    ui->NoteLabel->hide();

    QList<cardfile::SearchCondition> conditions;
    const QList<cardfile::TextField> &fields = m_session.textFields();
    for (int row = 1; row < ui->fldgrid->RowCount() && row <= fields.size(); ++row) {
        const QString typed = ui->fldgrid->CellStr(1, row);
        if (typed.isEmpty())
            continue;
        conditions.append(cardfile::parseCondition(fields[row - 1].name, codec::toCp949(typed)));
        if (conditions.size() == cardfile::kMaxConditions)
            break;
    }
    if (conditions.isEmpty()) {
        m_results.finish();
        ui->Label2->setText(QStringLiteral("0"));
        m_followRows = true;
        return;
    }

    // The main window stays on screen but out of reach while the records
    // are read (hidden, it would come back above this window).
    auto blocker = std::make_unique<InputBlocker>(parentWidget() ? parentWidget()->window() : nullptr);
    FoundCount = 0;
    m_searching = true;
    m_stop = false;
    m_host.setSearching(true);
    const QString caption = ui->SpeedButton2->text();
    ui->SpeedButton2->setText(QStringLiteral("검색 중지"));
    for (QWidget *w : std::initializer_list<QWidget *>{ui->raAnd, ui->raOr, ui->SpeedButton7, ui->SpeedButton1, ui->fldgrid})
        w->setEnabled(false);
    const qint64 total = SearchScope == 1 ? previous.size() : qMax(0, m_session.recordCount());
    ui->Gauge1->setRange(0, int(qMin<qint64>(total, INT_MAX)));
    ui->Gauge1->setValue(0);
    QApplication::processEvents();

    const cardfile::FieldSearchOutcome outcome = cardfile::runFieldSearch(
        m_session, conditions, ui->raOr->isChecked(), SearchScope == 1 ? &previous : nullptr, m_results,
        [this](qint64 done, qint64 all) {
            ui->Gauge1->setMaximum(int(qMin<qint64>(all, INT_MAX)));
            ui->Gauge1->setValue(int(qMin<qint64>(done, INT_MAX)));
            QApplication::processEvents();
            return !m_stop;
        });

    FoundCount = outcome.found;
    ui->Label2->setText(QString::number(FoundCount));
    blocker.reset();
    for (QWidget *w : std::initializer_list<QWidget *>{ui->raAnd, ui->raOr, ui->SpeedButton7, ui->SpeedButton1, ui->fldgrid})
        w->setEnabled(true);
    ui->SpeedButton2->setText(caption);
    ui->Gauge1->setValue(0);
    m_host.setSearching(false);
    m_searching = false;
    ui->Notebook1->setCurrentWidget(ui->result);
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
    ui->DBGrid1->resizeColumnsToContents();
    if (FoundCount > 0) {
        ui->DBGrid1->setCurrentIndex(m_results.list()->index(0, 0));
        if (const quint32 recno = m_results.recNoAtRow(0))
            m_session.go(recno);
    }
    // Nothing found: the card file stays on the record it showed (the
    // search never moved it).
}

void Tfmfind::followRenumbering(const cardfile::Renumbering &how)
{
    const bool listed = m_results.rowCount() > 0;
    const bool follow = m_followRows;
    m_followRows = false;
    m_results.renumber(how);
    m_followRows = follow;
    FoundCount = m_results.rowCount();
    ui->Label2->setText(QString::number(FoundCount));
    if (how.kind() == cardfile::Renumbering::Kind::Replaced) {
        // Nothing is left to search within.
        SearchScope = 0;
        ui->SpeedButton2->setText(QStringLiteral("검색시작"));
        // Said of a list that named records (an empty one loses nothing).
        if (listed) {
            ui->NoteLabel->setText(how.note() + QStringLiteral(" 다시 검색하십시오."));
            ui->NoteLabel->show();
        }
        return;
    }
    // The list stands on the record shown once the card file is open again.
    QTimer::singleShot(0, this, &Tfmfind::followShownRecord);
}

void Tfmfind::followShownRecord()
{
    if (m_searching)
        return;
    QTableView *view = ui->DBGrid1;
    const quint32 shown = m_session.hasRecord() ? m_session.recNo() : 0;
    const int row = shown ? int(m_results.recordNumbers().indexOf(shown)) : -1;
    const bool follow = m_followRows;
    m_followRows = false;
    if (row >= 0) {
        view->selectionModel()->setCurrentIndex(view->model()->index(row, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        // No row, set by the window: taking the focus does not choose the
        // first row (and move the main window) by itself.
        view->setCurrentIndex(QModelIndex());
    }
    m_followRows = follow;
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
    if (const quint32 recno = m_results.recNoAtRow(row); recno && !m_session.go(recno)) {
        // The record is gone: the main window keeps the record it shows.
        ui::information(this, m_session.lastError());
        return false;
    }
    return true;
}

void Tfmfind::SpeedButton4Click()
{
    SearchScope = 0;
    ui->SpeedButton2->setText(QStringLiteral("검색시작"));
    for (int row = 1; row < ui->fldgrid->RowCount(); ++row)
        ui->fldgrid->setCellStr(1, row, QString());
    ui->Notebook1->setCurrentWidget(ui->f1);
    ui->fldgrid->setFocus();
}

void Tfmfind::SpeedButton5Click()
{
    if (m_results.rowCount() > 0) {
        SearchScope = 1;
        ui->SpeedButton2->setText(QStringLiteral("추가검색"));
    } else {
        SearchScope = 0;
        ui->SpeedButton2->setText(QStringLiteral("검색시작"));
        ui->fldgrid->setFocus();
    }
    ui->Notebook1->setCurrentWidget(ui->f1);
}

void Tfmfind::SpeedButton6Click()
{
    if (m_host.designing() || m_searching)
        return;
    if (m_results.rowCount() == 0) {
        ui::information(this, cardfile::noResultsToCopyMessage());
        return;
    }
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
    for (int row = 1; row < ui->fldgrid->RowCount(); ++row)
        ui->fldgrid->setCellStr(1, row, word);
    ui->raOr->setChecked(true);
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
    // Closed while hidden (the program ending), it asks nothing.
    if (m_host.closeAsks() && isVisible()) {
        Tfmfindclose ask(this);
        if (ask.exec() != QDialog::Accepted) {
            e->ignore();
            return;
        }
        m_host.setCloseAsks(ask.asksAgain());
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
