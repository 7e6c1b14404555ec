/*
 * Runs the shared part of a batch import: picking a folder, collecting file names in a grid and
 * importing them while the dialog is locked. Folder changes go through setFolder, which updates
 * the tree, the file list and, if asked, the import list. setupControls has to run before anything
 * that touches the grid, as the control pointers are null until then. runBatch gives the derived
 * dialog's function a progress callback, then rebuilds the grid from the failures; m_importIdle
 * keeps the dialog open meanwhile.
 */
#include "cardfile/import/importfiles.h"

#include "cardfile/model/cardfile.h"
#include "components/dirtree/dirtree.h"
#include "platform/codec.h"
#include "platform/help.h"
#include "platform/ui.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QStorageInfo>
#include <QTableWidget>

ImportFilesDialog::ImportFilesDialog(cardfile::CardFile &cf, QWidget *parent)
    : QDialog(parent), m_cf(cf)
{
    setProperty("HelpContext", 2400);
    installHelpKey(this);
}

void ImportFilesDialog::setupControls(const Controls &c, bool clearOnFolderChange)
{
    m_c = c;
    m_clearOnFolderChange = clearOnFolderChange;

    // Drives are the mounted volumes; the folder list is the tree of the
    // chosen one.
    for (const QStorageInfo &v : QStorageInfo::mountedVolumes())
        if (v.isValid() && v.isReady())
            c.drive->addItem(v.rootPath(), v.rootPath());
    if (c.drive->findData(QDir::homePath()) < 0)
        c.drive->insertItem(0, QDir::homePath(), QDir::homePath());

    // The folder list is the program's folder tree, as in the other dialogs
    // that pick a folder.
    connect(c.folders, &TDirTree::Change, this, [this] {
        // Changes the tree reports while it is being moved to m_folder are skipped, and "?" is not
        // taken as a folder.
        const QString selected = m_c.folders->GetSelectedPath();
        if (!m_syncingTree && selected != QLatin1String("?"))
            setFolder(selected);
    });
    connect(c.drive, &QComboBox::activated, this, &ImportFilesDialog::driveChanged);

    connect(qobject_cast<QAbstractButton *>(c.buttons[0]), &QAbstractButton::clicked, this,
            &ImportFilesDialog::btnAppendClick);
    connect(qobject_cast<QAbstractButton *>(c.buttons[1]), &QAbstractButton::clicked, this,
            &ImportFilesDialog::btnAppendAllClick);
    connect(qobject_cast<QAbstractButton *>(c.buttons[2]), &QAbstractButton::clicked, this,
            &ImportFilesDialog::btnDeleteClick);
    connect(qobject_cast<QAbstractButton *>(c.buttons[3]), &QAbstractButton::clicked, this,
            &ImportFilesDialog::btnDeleteAllClick);
    connect(c.files, &QListWidget::itemDoubleClicked, this, &ImportFilesDialog::btnAppendClick);

    const QString start = QFileInfo(m_cf.path()).absolutePath();
    // Falls back on the home folder when no card file is open or its folder is gone. m_folder is
    // still empty here, so setFolder does not return early and fills the lists.
    setFolder(m_cf.isOpen() && QFileInfo(start).isDir() ? start : QDir::homePath());
    showCount();
}

void ImportFilesDialog::driveChanged(int index)
{
    const QString root = m_c.drive->itemData(index).toString();
    if (!root.isEmpty())
        setFolder(root);
}

void ImportFilesDialog::setMasks(const QStringList &masks)
{
    m_masks = masks;
    refreshFiles();
}

void ImportFilesDialog::setFolder(const QString &folder)
{
    // absolutePath brings spellings together, so "/a/b/" equals a current "/a/b"; returning then
    // keeps the import list from being emptied when nothing changed.
    const QString f = QDir(folder).absolutePath();
    if (f == m_folder)
        return;
    m_folder = f;
    if (m_c.folders)
        showFolderInTree();
    refreshFiles();
    if (m_clearOnFolderChange)
        btnDeleteAllClick();
}

void ImportFilesDialog::showFolderInTree()
{
    m_syncingTree = true;
    m_c.folders->OpenPath(m_folder);
    m_syncingTree = false;
}

void ImportFilesDialog::refreshFiles()
{
    // Masks set before setupControls are only remembered; the list is filled once setupControls
    // sets the folder.
    if (!m_c.files)
        return;
    m_c.files->clear();
    QDir dir(m_folder);
    dir.setNameFilters(m_masks);
    dir.setFilter(QDir::Files | QDir::Readable);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    m_c.files->addItems(dir.entryList());
}

QStringList ImportFilesDialog::names() const
{
    QStringList out;
    for (int r = 0; r < m_c.grid->rowCount(); ++r)
        if (const QTableWidgetItem *item = m_c.grid->item(r, 0))
            out.append(item->text());
    return out;
}

void ImportFilesDialog::showCount()
{
    m_c.count->setText(QString::number(m_c.grid->rowCount()));
}

void ImportFilesDialog::AddName(const QString &name, const QString &reason)
{
    // The comparison is case-sensitive, so "A.txt" and "a.txt" are two entries; a repeated name
    // keeps its first reason.
    if (name.isEmpty() || names().contains(name))
        return;
    const int row = m_c.grid->rowCount();
    m_c.grid->insertRow(row);
    auto *item = new QTableWidgetItem(name);
    if (!reason.isEmpty())
        item->setToolTip(reason);
    m_c.grid->setItem(row, 0, item);
    m_c.grid->setCurrentCell(row, 0);
    showCount();
}

void ImportFilesDialog::btnAppendClick()
{
    for (int i = 0; i < m_c.files->count(); ++i)
        if (m_c.files->item(i)->isSelected())
            AddName(m_c.files->item(i)->text());
}

void ImportFilesDialog::btnAppendAllClick()
{
    for (int i = 0; i < m_c.files->count(); ++i)
        AddName(m_c.files->item(i)->text());
}

void ImportFilesDialog::btnDeleteClick()
{
    const int current = m_c.grid->currentRow();
    QList<int> rows;
    for (const QModelIndex &index : m_c.grid->selectionModel()->selectedRows())
        rows.append(index.row());
    // Rows go from the bottom up so that a removal does not shift those still to come: with 1 and
    // 3 chosen, removing 1 first would make old row 4 the new row 3.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int r : rows)
        m_c.grid->removeRow(r);
    const int n = m_c.grid->rowCount();
    // The old current row is clamped: 4 with three rows left becomes 2, and -1 becomes 0.
    if (n > 0)
        m_c.grid->setCurrentCell(std::min(std::max(current, 0), n - 1), 0);
    showCount();
}

void ImportFilesDialog::btnDeleteAllClick()
{
    m_c.grid->setRowCount(0);
    showCount();
}

void ImportFilesDialog::fillFieldCombo(QComboBox *combo)
{
    combo->clear();
    const QList<cardfile::TextField> &fields = m_cf.textFields();
    // The field index travels as item data, because the combo lists character fields only and its
    // positions can differ from the field indexes.
    for (int i : cardfile::characterFieldIndexes(m_cf))
        combo->addItem(codec::fromCp949(fields[i].label.isEmpty() ? fields[i].name : fields[i].label), i);
    // Adding to an empty combo selects the first entry; -1 undoes that, so chosenField reports no
    // field until one is picked.
    combo->setCurrentIndex(-1);
}

int ImportFilesDialog::chosenField(const QComboBox *combo) const
{
    return combo && combo->currentIndex() >= 0 ? combo->currentData().toInt() : -1;
}

void ImportFilesDialog::setLocked(bool locked)
{
    m_importIdle = !locked;
    for (QWidget *w : {static_cast<QWidget *>(m_c.drive), static_cast<QWidget *>(m_c.folders),
                       static_cast<QWidget *>(m_c.files), static_cast<QWidget *>(m_c.grid)})
        w->setEnabled(!locked);
    for (QWidget *b : m_c.buttons)
        b->setEnabled(!locked);
}

bool ImportFilesDialog::runBatch(const Batch &batch)
{
    const QStringList list = names();
    if (list.isEmpty())
        return false;
    m_c.gauge->setMaximum(int(list.size()));
    m_c.gauge->setValue(0);
    setLocked(true);
    const cardfile::ImportResult r = batch([this](int done) {
        m_c.gauge->setValue(done);
        // done doubles as a row number, so it is checked: once it equals the row count there is no
        // such row.
        if (done < m_c.grid->rowCount())
            m_c.grid->setCurrentCell(done, 0);
        // Lets the window repaint during the batch while clicks and keys wait.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return true;
    });
    setLocked(false);
    // Files may have come and gone in the folder while the batch ran (the
    // converter's work files, another program): the list shows it as it is.
    refreshFiles();
    emit batchDone();

    btnDeleteAllClick();
    QString failures;
    for (const cardfile::ImportFailure &f : r.failed) {
        AddName(f.name, f.reason);
        // The two-argument arg() fills both places in one pass, so a file name containing "%2" is
        // not itself replaced.
        failures += QStringLiteral("\n%1: %2").arg(f.name, f.reason);
    }
    if (!r.error.isEmpty())
        ui::warning(this, r.error);
    QString text = QString::number(r.count) + QStringLiteral("개 파일을 불러 넣었습니다.");
    if (!failures.isEmpty())
        text += QStringLiteral("\n\n불러 넣지 못한 파일:") + failures;
    ui::information(this, text);
    return true;
}

void ImportFilesDialog::closeEvent(QCloseEvent *event)
{
    // Closing the window and pressing Esc arrive by different ways, closeEvent and reject, so both
    // check m_importIdle.
    if (!m_importIdle) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void ImportFilesDialog::reject()
{
    if (m_importIdle)
        QDialog::reject();
}
