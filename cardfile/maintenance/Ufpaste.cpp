/*
 * Lets the user map the fields of a second card file onto those of the open one and then starts
 * the merge. FormCreate builds the target list and its menu once; chooseSource reads a source and,
 * if it is usable, LoadSourceFile fills the upper grid and resets the mapping. Enter in that grid
 * opens the menu, whose choice lands in m_mapping, and SpeedButton1Click turns m_mapping into
 * field pairs for mergeCardFile. The menu tags tie it together: 0 means left out, and tag k means
 * m_targets[k - 1].
 */
#include "cardfile/maintenance/Ufpaste.h"

#include "cardfile/model/cardfile.h"
#include "components/grid/moxgrid.h"
#include "platform/codec.h"
#include "platform/help.h"
#include "platform/ui.h"

#include "ui_Tfmfpaste.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QStyle>
#include <QTimer>

namespace {

// Shown in memo columns of both grids in place of the memo's content.
const QString kMemoSample = QStringLiteral("메모필드");

// rows counts the title row too: 5 for the upper grid is the title, the mapping row and three
// samples, 4 for the lower one is the title and three samples.
void setupGrid(TMoxGrid *g, int rows)
{
    g->setFixedCols(0);
    g->setFixedRows(1);
    g->setRowCount(rows);
    g->setColCount(1);
    g->setDefaultColWidth(120);
    g->setDefaultRowHeight(20);
    g->setOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine);
}

// A count of 0 still leaves one column, blank and without a title. The captions are emptied here,
// so callers set theirs afterwards.
void setColumns(TMoxGrid *g, int count)
{
    g->setColCount(qMax(count, 1));
    for (int c = 0; c < g->ColCount(); ++c) {
        TMoxColumnItem &col = g->Columns(c);
        col.setTitleAlignment(TAlignment::taCenter);
        col.setCellEditType(TEditType::etString);
        col.setCellAllow(false);
        col.setTitleCaption(QString());
    }
}

} // namespace

Tfmfpaste::Tfmfpaste(cardfile::CardFile &session, QWidget *parent)
    : QDialog(parent), ui(new Ui::Tfmfpaste), m_session(session)
{
    ui->setupUi(this);
    setProperty("HelpContext", 1300);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    ui->Gauge1->setStyleSheet(QStringLiteral("QProgressBar { border: 0; background: transparent; }"
                                             "QProgressBar::chunk { background: red; }"));
    connect(ui->SpeedButton3, &QPushButton::clicked, this, &Tfmfpaste::SpeedButton3Click);
    connect(ui->SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(ui->SpeedButton2, &QPushButton::clicked, this, &QDialog::reject);
    ui->frGrid->OnKeyPress = [this](QString &key) {
        if (key == QLatin1String("\r")) {
            key.clear();
            frGridKeyPress();
        }
    };
    // The file dialog opens once, right after the dialog is shown.
    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, [this] {
        Timer1->stop();
        SpeedButton3Click();
    });
    FormCreate();
    installHelpKey(this);
}

Tfmfpaste::~Tfmfpaste()
{
    delete ui;
}

// A field without a label shows its name twice: label 이름 and name NAME give "이름:NAME", an empty
// label gives "NAME:NAME".
QString Tfmfpaste::titleOf(const QByteArray &label, const QByteArray &name) const
{
    const QString n = QString::fromLatin1(name);
    return (label.isEmpty() ? n : codec::fromCp949(label)) + QLatin1Char(':') + n;
}

// m_targets, the menu and the lower grid's columns are filled in the same order, text fields first
// and then memo fields. The lookups by tag and by column depend on that order.
void Tfmfpaste::FormCreate()
{
    setupGrid(ui->frGrid, 5);
    setupGrid(ui->toGrid, 4);
    ui->toLabel->setText(QDir::toNativeSeparators(m_session.path()));

    TargetFieldMenu = new QMenu(this);
    TargetFieldMenu->addAction(QStringLiteral("붙이지 않는 필드 (공란입력)"))->setData(0);
    // The tag is raised before use, so it is the target's index plus one. With two text fields and
    // one memo field the tags are 1, 2 and 3, and the memo field is m_targets[2].
    int tag = 0;
    for (const cardfile::TextField &f : m_session.textFields()) {
        m_targets.append({f.name, titleOf(f.label, f.name), false});
        TargetFieldMenu->addAction(m_targets.last().title)->setData(++tag);
    }
    for (const cardfile::MemoField &f : m_session.memoFields()) {
        m_targets.append({f.name, titleOf(f.label, f.name), true});
        TargetFieldMenu->addAction(m_targets.last().title)->setData(++tag);
    }
    connect(TargetFieldMenu, &QMenu::triggered, this,
            [this](QAction *a) { TargetFieldMenuClick(a->data().toInt()); });

    setColumns(ui->toGrid, int(m_targets.size()));
    // One sample row per record there is (up to three): a card file of two
    // records shows two rows, not a third empty one. The title row needs
    // one row under it.
    const QList<QStringList> samples = cardfile::targetSamples(m_session);
    ui->toGrid->setRowCount(1 + qMax(1, int(samples.size())));
    for (int c = 0; c < m_targets.size(); ++c) {
        ui->toGrid->Columns(c).setTitleCaption(m_targets[c].title);
        if (m_targets[c].memo)
            for (int r = 1; r <= samples.size(); ++r)
                ui->toGrid->setCellStr(c, r, kMemoSample);
    }
    // A sample's values go into the columns by position, so they have to come in the order of
    // m_targets.
    for (int r = 0; r < samples.size(); ++r)
        for (int c = 0; c < samples[r].size(); ++c)
            ui->toGrid->setCellStr(c, r + 1, samples[r][c]);
    setColumns(ui->frGrid, 0);
}

// The file dialog starts in the folder of the open card file. Cancelling it leaves an earlier
// source and its mapping as they were.
void Tfmfpaste::SpeedButton3Click()
{
    const QString chosen = QFileDialog::getOpenFileName(this, QString(), QFileInfo(m_session.path()).absolutePath(),
                                                        QStringLiteral("데이타 파일 (*.SMT *.smt *.QLV *.qlv)"));
    if (chosen.isEmpty())
        return;
    chooseSource(chosen);
}

// Reads and checks the file, reports why it cannot be used, or shows it with the mapping row of
// its first field selected. Returns false when no source is loaded afterwards.
bool Tfmfpaste::chooseSource(const QString &chosen)
{
    // Back to the full height first, so that no sample of an earlier source
    // stays in a row a shorter one hid.
    ui->frGrid->setRowCount(5);
    ui->frGrid->ClearRows(1, 0, 5);
    m_source = cardfile::readMergeSource(m_session, chosen);
    switch (m_source.error) {
    case cardfile::MergeSourceError::None:
        break;
    case cardfile::MergeSourceError::Unusable:
        ui::information(this, QStringLiteral("지정한 파일은 본 프로그램에서 사용할 수 없습니다.\r다시 지정해주십시오."));
        break;
    case cardfile::MergeSourceError::SameFile:
        ui->frLabel->clear();
        ui::information(this, QStringLiteral("지정한 파일은 현재 사용중인 파일입니다."));
        break;
    case cardfile::MergeSourceError::Encrypted:
        ui::information(this, QStringLiteral("암호화된 파일은 붙이기할 수 없습니다.\r암호를 해제한 다음에 붙이십시오."));
        break;
    case cardfile::MergeSourceError::Unreadable:
        ui::information(this, QStringLiteral("파일을 읽어올 수 없습니다.\r") + m_source.detail);
        break;
    }
    // A refused file also drops the source chosen before it. With m_mapping empty,
    // SpeedButton1Click returns at once and TargetFieldMenuClick finds no column to set.
    if (!m_source.ok()) {
        m_source = cardfile::MergeSource();
        m_mapping.clear();
        setColumns(ui->frGrid, 0);
        return false;
    }
    // The path as it is: Linux names are case-sensitive, and an upper-cased
    // path would name a file that is not there.
    ui->frLabel->setText(QDir::toNativeSeparators(m_source.memoPath));
    LoadSourceFile();
    ui->frGrid->setFocus();
    ui->frGrid->setCol(0);
    ui->frGrid->setRow(1);
    return true;
}

// Expects m_source to have passed the check in chooseSource. Row 0 holds the titles, row 1 the
// chosen targets, and the samples start at row 2.
void Tfmfpaste::LoadSourceFile()
{
    const auto &fields = m_source.fields;
    setColumns(ui->frGrid, int(fields.size()));
    // The titles, the mapping row, then one row per sample record.
    const int samples = int(m_source.samples.size());
    ui->frGrid->setRowCount(2 + samples);
    // A new source starts with every field left out. The index is the grid column, but a source
    // without fields has an empty mapping although the grid keeps one column.
    m_mapping = QList<int>(fields.size(), 0);
    // Samples hold values for the plain fields alone, so this index advances separately from the
    // column. For a plain, a memo and a plain field, columns 0 and 2 take values 0 and 1.
    int plain = 0;
    for (int c = 0; c < fields.size(); ++c) {
        ui->frGrid->Columns(c).setTitleCaption(titleOf(fields[c].label, fields[c].name));
        if (fields[c].memo) {
            for (int r = 2; r < 2 + samples; ++r)
                ui->frGrid->setCellStr(c, r, kMemoSample);
            continue;
        }
        for (int r = 0; r < m_source.samples.size(); ++r)
            ui->frGrid->setCellStr(c, r + 2, m_source.samples[r].value(plain));
        ++plain;
    }
}

void Tfmfpaste::frGridKeyPress()
{
    if (!m_source.ok() || m_source.fields.isEmpty())
        return;
    // Places the menu near the current column, counted from the first one scrolled into view. With
    // LeftCol 1, Col 3 and the default width of 120, x is 20 + 2 * 121 = 262.
    const int x = 20 + (ui->frGrid->Col() - ui->frGrid->LeftCol()) * (ui->frGrid->DefaultColWidth() + 1);
    const int y = style()->pixelMetric(QStyle::PM_TitleBarHeight) + 72;
    // popup returns at once; the choice arrives later through the menu's triggered signal, and the
    // column is read then.
    TargetFieldMenu->popup(mapToGlobal(QPoint(x, y)));
}

// Choosing again for the same column replaces the earlier choice. The upper bound includes
// m_targets.size(), since tags are one higher than the indexes.
void Tfmfpaste::TargetFieldMenuClick(int tag)
{
    const int c = ui->frGrid->Col();
    if (c < 0 || c >= m_mapping.size() || tag < 0 || tag > m_targets.size())
        return;
    m_mapping[c] = tag;
    ui->frGrid->setCellStr(c, 1, tag == 0 ? QString() : m_targets[tag - 1].title);
}

// Runs all checks before anything is merged, and a failed one leaves the dialog open with the
// mapping intact.
bool Tfmfpaste::SpeedButton1Click()
{
    if (!m_source.ok() || m_mapping.isEmpty())
        return false;
    const auto &fields = m_source.fields;
    QString unmapped;
    bool any = false;
    for (int c = 0; c < m_mapping.size(); ++c) {
        if (m_mapping[c] == 0)
            unmapped += titleOf(fields[c].label, fields[c].name) + QStringLiteral("\r\n");
        else
            any = true;
    }
    if (!any) {
        ui::information(this, QStringLiteral("위쪽 표의 첫째줄에 필드명을 입력하십시오.\r표에 선택막대를 두고 엔터키를 누르면 됩니다."));
        return false;
    }
    if (!unmapped.isEmpty()
        && !ui::question(this, unmapped + QStringLiteral("\r위 필드들은 붙여질 필드명이 지정되지 않았습니다.\r"
                                                         "이 필드들은 무시하고 붙이기를 실시하시겠습니까?")))
        return false;
    // Puts the selection on the mapping cell of the offending column, so that Enter there opens
    // the menu to correct it.
    auto stopAt = [this](int c, const QString &message) {
        ui->frGrid->setCol(c);
        ui->frGrid->setRow(1);
        ui::information(this, message);
        ui->frGrid->setFocus();
        return false;
    };
    // Several fields may be left out, so 0 does not count as a duplicate. A mapping of 2, 0, 2
    // stops at column 2, the later of the pair.
    for (int c = 0; c < m_mapping.size(); ++c)
        for (int later = c + 1; later < m_mapping.size(); ++later)
            if (m_mapping[c] != 0 && m_mapping[later] == m_mapping[c])
                return stopAt(later, QStringLiteral("같은 필드에 2개 이상의 필드를 붙이기할 수 없습니다."));
    QList<cardfile::MergePair> pairs;
    for (int c = 0; c < m_mapping.size(); ++c) {
        if (m_mapping[c] == 0)
            continue;
        // Only tags above 0 get here, so the subtraction cannot go below the first target.
        const Target &t = m_targets[m_mapping[c] - 1];
        if (t.memo != fields[c].memo)
            return stopAt(c, QStringLiteral("붙이기할 필드는 서로 같은 형식(메모/일반)이어야 합니다."));
        pairs.append({fields[c].name, t.name});
    }

    // The merge callback processes events while this method is still running, so both buttons stay
    // off until it returns.
    ui->SpeedButton1->setEnabled(false);
    ui->SpeedButton3->setEnabled(false);
    ui->Gauge1->setValue(0);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const cardfile::MergeResult r =
        cardfile::mergeCardFile(m_session, m_source.memoPath, pairs, [this](quint64 done, quint64 total) {
            // The gauge takes int, so larger totals are capped at INT_MAX. The maximum is set
            // first because QProgressBar ignores a value outside its range.
            ui->Gauge1->setMaximum(int(qMin<quint64>(total, INT_MAX)));
            ui->Gauge1->setValue(int(qMin<quint64>(done, INT_MAX)));
            // The merge runs in this thread; without this call the gauge would not repaint until
            // the end. User input is kept out meanwhile.
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    QApplication::restoreOverrideCursor();
    ui->SpeedButton1->setEnabled(true);
    ui->SpeedButton3->setEnabled(true);
    // Stored before the result is checked, so that appended() is right after a merge that stopped
    // halfway too.
    m_appended = r.appended;
    if (!r.ok) {
        ui::warning(this, QStringLiteral("붙이기 중에 오류가 생겨 멈추었습니다.\r%1건의 데이타가 붙여졌습니다.\r\r%2")
                              .arg(r.appended)
                              .arg(r.detail));
        // Records appended before the error count as a change, so the dialog closes as accepted
        // although the method returns false. With none appended it stays open for another try.
        if (r.appended > 0)
            accept();
        return false;
    }
    ui::information(this, QStringLiteral("붙이기 완료 !!"));
    accept();
    return true;
}
