#pragma once
// What the two batch-import dialogs share: the linked drive, folder and file
// lists, the import list with its count, the field combos, and running a
// batch with the dialog locked (ImportIdle false: it refuses to close, its
// lists and buttons are off). The dialogs differ in their forms, their file
// masks and what one file becomes; the work itself is the model's
// (cardfile/model/hwpimport.h).

#include "cardfile/model/hwpimport.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QTableWidget;
class TDirTree;

namespace cardfile { class CardFile; }

class ImportFilesDialog : public QDialog
{
    Q_OBJECT
public:
    // The folder whose files are listed.
    QString folder() const { return m_folder; }
    void setFolder(const QString &folder);
    // The names of the import list, in order.
    QStringList names() const;

    void btnAppendClick();    // ">": adds the selected files
    void btnAppendAllClick(); // ">>": adds every listed file
    void btnDeleteClick();    // "<": removes the selected rows
    void btnDeleteAllClick(); // "<<": empties the list
    // Adds one name; a name already listed is not added twice.
    void AddName(const QString &name, const QString &reason = QString());

    bool importIdle() const { return m_importIdle; }

signals:
    // A batch has ended (its records are in the card file), before its
    // count is shown: the main window shows the record it ended on.
    void batchDone();

protected:
    ImportFilesDialog(cardfile::CardFile &cf, QWidget *parent);

    struct Controls {
        QComboBox *drive;
        TDirTree *folders;
        QListWidget *files;
        QTableWidget *grid;
        QLabel *count;
        QProgressBar *gauge;
        QWidget *buttons[6]; // >, >>, <, <<, start, close
    };
    // Wires the shared controls; a change of folder empties the list when
    // clearOnFolderChange.
    void setupControls(const Controls &c, bool clearOnFolderChange);
    void setMasks(const QStringList &masks);
    // The display labels of the card file's character fields, none chosen.
    void fillFieldCombo(QComboBox *combo);
    // The text-field index chosen in combo, -1 when none.
    int chosenField(const QComboBox *combo) const;
    // Runs a batch over the list: locks the dialog, lets batch import with
    // a progress callback, then reads the folder's files again, lists only
    // the files left out (with their reasons as tool tips) and shows the
    // count. Returns whether anything was tried.
    using Batch = std::function<cardfile::ImportResult(const cardfile::ImportProgress &)>;
    bool runBatch(const Batch &batch);

    void closeEvent(QCloseEvent *event) override;
    void reject() override;

    cardfile::CardFile &m_cf;

private:
    void setLocked(bool locked);
    void refreshFiles();
    void showFolderInTree();
    void showCount();
    void driveChanged(int index);

    Controls m_c{};
    QString m_folder;
    QStringList m_masks;
    bool m_clearOnFolderChange = false;
    bool m_syncingTree = false; // the tree follows the folder, not the other way
    bool m_importIdle = true;
};
