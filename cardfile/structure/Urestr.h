#pragma once
// Tfmrestr: restructuring the open card file. The page "안내" edits the
// description (and can store only it), "구성표" edits the fields, "시작"
// runs the restructure: the new table is built beside the old one with
// every record and memo, the main table is closed, the new files are put
// in place by renames (the old pair stays as .BBF/.BMT), the pointer file
// is written and the card file is opened again. Any failure leaves the old
// card file whole and open.

#include <QDialog>
#include <QStringList>

namespace Ui { class Tfmrestr; }
namespace cardfile {
class CardFile;
struct RestructureField;
enum class EarlierBackup;
}
class QCloseEvent;

namespace cardfile::structure { class FieldGrid; }

class Tfmrestr : public QDialog
{
    Q_OBJECT
public:
    // Works on the session's open card file.
    explicit Tfmrestr(cardfile::CardFile &session, QWidget *parent = nullptr);
    ~Tfmrestr() override;

    Ui::Tfmrestr *ui;
    cardfile::structure::FieldGrid *fieldGrid() const { return m_fields; }

    // Fields of the open table that the grid cannot show (types other than
    // text and memo), as "NAME (type)"; a restructure leaves them out.
    QStringList DroppedFields;

    bool SpeedButton19Click(); // 파일 설명만 수정: stores the description alone
    bool SpeedButton1Click();  // 다음단계로 on "안내": checks the description, shows "구성표"
    bool SpeedButton7Click();  // 다음단계로 on "구성표": checks the rows, shows "시작"
    bool SpeedButton10Click(); // 재구성 시작: restructures; true when it was done

    bool running() const { return m_running; }

public slots:
    // Esc and the close box: when the description or the grid was changed,
    // asks before the changes are thrown away.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void FormCreate();
    void hideMarks();
    // The description and every cell of the grid, to tell whether anything
    // was changed since the dialog opened.
    QStringList shownStructure() const;
    // 취소 (on every page): closes without a question.
    void closeUnchanged();
    void setBusy(bool busy);
    QByteArray oldDescription() const;
    // Names the fields whose longer values the new widths would cut, with
    // the number of records, and asks (default 아니오; then back to the grid).
    bool mayShorten(const QList<cardfile::RestructureField> &fields);
    // Asks whether the backup pair of an earlier restructure is replaced
    // (예) or kept under numbered names (아니오, the default).
    bool askEarlierBackup(cardfile::EarlierBackup *earlier);

    cardfile::CardFile &m_session;
    cardfile::structure::FieldGrid *m_fields = nullptr;
    bool m_running = false;
    QStringList m_loaded; // shownStructure() as the dialog opened
};
