#pragma once
// TfmprtDB: "인쇄 양식 파일 임의 수정", every layout of the layout table with
// its name, owner card file and owner folder. The three texts are edited in
// place (that is how a layout is given to a card file that was moved) and
// stored with "저장"; a layout can be deleted, copied to the open card file,
// and the table packed.

#include <QDialog>
#include <QList>

class QPushButton;
class QStandardItemModel;
class QTableView;

namespace cardfile { class CardFile; }
namespace layout { class LayoutStore; }

class TfmprtDB : public QDialog
{
    Q_OBJECT
public:
    TfmprtDB(cardfile::CardFile &session, layout::LayoutStore &store, QWidget *parent = nullptr);

    QTableView *DBGrid1 = nullptr;
    QStandardItemModel *rows = nullptr;
    QPushButton *NavDelete = nullptr;    // 현재 양식1개 삭제
    QPushButton *NavEdit = nullptr;      // 현재 양식 수정
    QPushButton *NavPost = nullptr;      // 저장
    QPushButton *NavCancel = nullptr;    // 저장취소
    QPushButton *SpeedButton3 = nullptr; // 현재파일로..
    QPushButton *SpeedButton2 = nullptr; // pack
    QPushButton *SpeedButton1 = nullptr; // 닫기

    // Reads every layout of the table again (edits not stored are dropped).
    void reload();
    // The record number of the current row, 0 when none.
    quint32 currentRecNo() const;
    void deleteClick();        // deletes the current layout after asking
    bool postClick();          // stores the edited texts
    void SpeedButton3Click();  // 현재파일로..: copies the current layout to the open card file
    void SpeedButton2Click();  // pack: removes deleted layouts for good

private:
    cardfile::CardFile &m_session;
    layout::LayoutStore &m_store;
    QList<int> m_dirty;
    bool m_loading = false;
};
