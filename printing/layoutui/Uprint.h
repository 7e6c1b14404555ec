#pragma once
// Tfmprint: the layout chooser "인쇄 양식 선택". It lists the print layouts
// of the open card file from the layout table and offers to choose one for
// printing, to copy or delete one, to add or modify one (through the layout
// designer, when the program has one) and to open the all-layouts window.
// It prints nothing itself and never touches the open card file: it only
// reads which card file is open.

#include <QDialog>

#include <functional>

class QAction;
class QMenu;
class QPushButton;
class TMoxGrid;

namespace cardfile { class CardFile; }
namespace layout { class LayoutStore; struct Owner; }

class Tfmprint : public QDialog
{
    Q_OBJECT
public:
    Tfmprint(cardfile::CardFile &session, layout::LayoutStore &store, QWidget *parent = nullptr);

    // Asks for a layout name (the one-line input box of the program): true
    // with *name when the user confirmed. Unset: a plain input dialog.
    std::function<bool(QWidget *parent, const QString &prompt, QString *name)> askName;
    // Opens the layout designer: mode 1 a new layout, 2 the layout recNo.
    // Unset: the add and modify commands are off.
    std::function<void(int mode, quint32 recNo)> designer;

    // Refills the list with the layouts of the open card file.
    void ListLayouts();
    // The record number of the chosen layout, 0 when the list is empty.
    quint32 chosenRecNo() const;
    bool listEmpty() const { return chosenRecNo() == 0; }
    // The owner of the open card file as the layout table names it.
    layout::Owner owner() const;

    TMoxGrid *Grid = nullptr;
    QPushButton *BitBtn1 = nullptr;      // 인쇄!
    QPushButton *BitBtn2 = nullptr;      // 닫기
    QPushButton *BitBtn3 = nullptr;      // 도움말
    QPushButton *SpeedButton1 = nullptr; // 양식 추가
    QPushButton *SpeedButton2 = nullptr; // 양식 수정
    QPushButton *SpeedButton3 = nullptr; // 양식 삭제
    QPushButton *SpeedButton4 = nullptr; // 양식 복사
    QPushButton *SpeedButton5 = nullptr; // 타양식들 보기
    QMenu *PopupMenu1 = nullptr;

    void SpeedButton1Click();  // 양식 추가: a new layout through the designer
    void SpeedButton2Click();  // 양식 수정: the chosen layout through the designer
    void SpeedButton3Click();  // 양식 삭제: deletes the chosen layout after asking
    void SpeedButton4Click();  // 양식 복사: copies the chosen layout under a new name
    void SpeedButton5Click();  // 타양식들 보기: the layouts of every card file
    void GridDblClick();       // chooses the layout and closes for printing
    void GridKeyDown(int &key, Qt::KeyboardModifiers shift);  // Ctrl+Del deletes

protected:
    void showEvent(QShowEvent *e) override;

private:
    cardfile::CardFile &m_session;
    layout::LayoutStore &m_store;
};
