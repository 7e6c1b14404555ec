#pragma once
// Tfmfpaste: the merge dialog. It shows the fields of the source (upper
// grid, with the chosen target field of each in its first row and three
// sample records) and of the open card file (lower grid), lets the user map
// each source field onto a target field (Enter in the upper grid pops up the
// target fields), checks the mapping and has the session's merge append
// the records. It never touches the tables itself.

#include "cardfile/model/merge.h"

#include <QDialog>
#include <QList>

class QMenu;
class QTimer;
namespace Ui { class Tfmfpaste; }
namespace cardfile { class CardFile; }

class Tfmfpaste : public QDialog
{
    Q_OBJECT
public:
    Tfmfpaste(cardfile::CardFile &session, QWidget *parent = nullptr);
    ~Tfmfpaste() override;

    Ui::Tfmfpaste *ui;
    QMenu *TargetFieldMenu = nullptr;
    QTimer *Timer1 = nullptr;

    // 파일 재지정: chooses the source with the file dialog.
    void SpeedButton3Click();
    // The source the user chose (a .SMT or .QLV file): checks and shows it.
    bool chooseSource(const QString &chosen);
    // Enter in the upper grid: the target fields as a menu.
    void frGridKeyPress();
    // A menu choice for the current column: tag 0 leaves the field out,
    // 1..n the text fields, n+1.. the memo fields of the open card file.
    void TargetFieldMenuClick(int tag);
    // 시작 !: checks the mapping and merges. True when records were appended
    // and the dialog closed.
    bool SpeedButton1Click();

    // Records appended by the last merge (durable).
    quint64 appended() const { return m_appended; }

private:
    struct Target {
        QByteArray name;
        QString title;
        bool memo = false;
    };
    QString titleOf(const QByteArray &label, const QByteArray &name) const;
    void FormCreate();
    void LoadSourceFile();

    cardfile::CardFile &m_session;
    QList<Target> m_targets;
    cardfile::MergeSource m_source;
    QList<int> m_mapping; // per source column: the menu tag chosen (0 = none)
    quint64 m_appended = 0;
};
