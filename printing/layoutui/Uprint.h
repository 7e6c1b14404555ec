#pragma once
// Tfmprint: the layout chooser "인쇄 양식 선택". It lists the print layouts
// of the open card file from the layout table and offers to choose one for
// printing, to copy or delete one, to add or modify one (through the layout
// designer, when the program has one) and to open the all-layouts window.
// It prints nothing itself and never touches the open card file: it only
// reads which card file is open.

#include <QDialog>

#include <functional>

class QMenu;

namespace cardfile { class CardFile; }
namespace layout { class LayoutStore; struct Owner; }
namespace Ui { class Tfmprint; }

class Tfmprint : public QDialog
{
    Q_OBJECT
public:
    Tfmprint(cardfile::CardFile &session, layout::LayoutStore &store, QWidget *parent = nullptr);
    ~Tfmprint() override;

    // Asks for a layout name through the program's one-line input box, which
    // the start-up hands over (this layer cannot include it): true with
    // *name when the user confirmed; maxBytes is the name field's width.
    // Unset: the copy command is off.
    std::function<bool(const QString &prompt, int maxBytes, QString *name)> askName;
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

    Ui::Tfmprint *ui;
    // The list's context menu, made of the form's actions N4, N1, N2, N3, N5.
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
