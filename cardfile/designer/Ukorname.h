#pragma once
// Tfmkorname: "한글 필드명 지정", the Korean names of the open card file's
// text fields in a two-column grid (the engine name, the Korean name). 적용
// checks the names as creating a card file does and stores them in the
// descriptor in one save; a refused name becomes the current cell and
// nothing is written. Memo fields keep their names (create and restructure
// set them).

#include <QDialog>
#include <QStringList>

#include <memory>

namespace Ui { class Tfmkorname; }
namespace cardfile { class CardFile; }

class Tfmkorname : public QDialog
{
    Q_OBJECT
public:
    Tfmkorname(cardfile::CardFile &session, QWidget *parent);
    ~Tfmkorname() override;

    // 적용: checks and stores the names, then closes with OK.
    void SpeedButton1Click();
    // 취소: closes without changes.
    void SpeedButton2Click();

    // The names as the grid holds them, one per text field.
    QStringList names() const;

private:
    std::unique_ptr<Ui::Tfmkorname> ui;
    cardfile::CardFile &m_session;
};
