#pragma once
// TfmprtDB: "인쇄 양식 파일 임의 수정", every layout of the layout table with
// its name, owner card file and owner folder. The three texts are edited in
// place (that is how a layout is given to a card file that was moved) and
// stored with "저장"; a layout can be deleted, copied to the open card file,
// and the table packed.
//
// An edit is never dropped unasked: it is stored when its row is left, and
// every command that rereads the table (copy, pack, delete) and closing the
// window store the pending edits first. Only "취소" discards them. A store
// that fails is told and keeps the edit pending (and the window open).

#include <QDialog>
#include <QList>

class QStandardItemModel;

namespace cardfile { class CardFile; }
namespace layout { class LayoutStore; }
namespace Ui { class TfmprtDB; }

class TfmprtDB : public QDialog
{
    Q_OBJECT
public:
    TfmprtDB(cardfile::CardFile &session, layout::LayoutStore &store, QWidget *parent = nullptr);
    ~TfmprtDB() override;

    Ui::TfmprtDB *ui;
    // The grid's rows: filled from the layout table.
    QStandardItemModel *rows = nullptr;

    // Reads every layout of the table again (edits not stored are dropped).
    void reload();
    // The record number of the current row, 0 when none.
    quint32 currentRecNo() const;
    void deleteClick();        // deletes the current layout after asking
    bool postClick();          // stores the edited texts
    void SpeedButton3Click();  // 현재파일로..: copies the current layout to the open card file
    void SpeedButton2Click();  // pack: removes deleted layouts for good

    void done(int result) override;

private:
    // Stores the edited texts of one row; false (told) when that fails.
    bool postRow(int row);
    // Stores every pending edit; false when one could not be stored.
    bool postPending();

    cardfile::CardFile &m_session;
    layout::LayoutStore &m_store;
    QList<int> m_dirty;
    bool m_loading = false;
};
