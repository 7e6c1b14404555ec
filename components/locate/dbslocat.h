#pragma once
// TDLGLocate: the dialog of record locate. It shows a TLocateInfo (field,
// text, plain or wildcard, case) and reads the user's choice back; the
// action buttons close it with OK after setting their flag. It moves nothing.

#include "components/locate/dbfind.h"

#include <QDialog>

namespace Ui { class TDLGLocate; }

class TDLGLocate : public QDialog
{
    Q_OBJECT
public:
    explicit TDLGLocate(QWidget *parent = nullptr);
    ~TDLGLocate() override;

    void setHelpContext(int context);
    // Fills the controls (WriteLocateInfo) and clears the action flags.
    void fill(const TLocateInfo &info, const QStringList &labels);
    // Reads the controls and the chosen action back (ReadLocateInfo).
    void read(TLocateInfo &info) const;

    Ui::TDLGLocate *ui;

private:
    void updateButtons();
    void choose(bool findNext, bool goTop, bool goEnd);

    int m_help = 0;
    bool m_findNext = false, m_goTop = false, m_goEnd = false;
};
