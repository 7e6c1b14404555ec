#pragma once
// Tfmfcreate: the new-file wizard. On the page "필드" the user defines the
// fields in a grid (or takes them from a sample structure or from another
// card file); on the page "생성" he names the file and gives a description,
// and the card file is created: the table with its memo file, the
// descriptor and the pointer file. When the user asks to open the new file,
// CreatedFileName holds its memo file's path.

#include <QDialog>
#include <QString>

namespace Ui { class Tfmfcreate; }
class TMoxGrid;
namespace cardfile { class CardFile; }

namespace cardfile::structure { class FieldGrid; }

class Tfmfcreate : public QDialog
{
    Q_OBJECT
public:
    // session: the open card file, if any (its folder is offered first, and
    // a new card file may not replace it).
    explicit Tfmfcreate(const cardfile::CardFile *session, QWidget *parent = nullptr);
    ~Tfmfcreate() override;

    Ui::Tfmfcreate *ui;
    cardfile::structure::FieldGrid *fieldGrid() const { return m_fields; }

    // Empty until the user answered Yes to opening the new file; then the
    // path of its memo file (<folder>/<NAME>.SMT, the name as chosen).
    QString CreatedFileName;

    // The sample list: loads the chosen sample into the grid.
    void typeComboChange();
    void SpeedButton19Click(); // 기존 파일구조 복사: asks for a card file (.smt/.qlv), copies its structure
    bool CopyStructureFrom(const QString &path);
    bool SpeedButton7Click();  // 다음단계로: checks the rows and shows the page "생성"
    void SpeedButton9Click();  // 이전단계로: back to the page "필드"
    void SpeedButton8Click();  // 취소 (both pages): asks, then closes the wizard
    void SpeedButton18Click(); // 입력: asks for the file name, then FileNameChosen
    bool FileNameChosen(const QString &path);
    bool SpeedButton10Click(); // 만들기 시작: creates the card file; true when it was created

    // The chosen path of the memo file (the name as the user gave it).
    QString chosenPath() const { return m_chosenPath; }

public slots:
    // Esc and the close box: asks as 취소 does.
    void reject() override;

private:
    void FormCreate();
    void hideMarks();
    bool isOpenCardFile(const QString &folder, const QString &base) const;
    // "ADDR.SMT - 주소록" when a card file <base> exists in folder, else empty.
    QString existingCardFile(const QString &folder, const QString &base) const;
    // Asks (default 아니오) before a card file of the chosen name is
    // replaced; the answer holds for that path.
    bool mayReplace(const QString &path);

    const cardfile::CardFile *m_session;
    bool SampleLoading = false;
    QString m_chosenPath;
    QString m_replaceConfirmed;
    cardfile::structure::FieldGrid *m_fields = nullptr;
};
