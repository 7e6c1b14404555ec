#pragma once
// The list editor of a pick list: one entry per line.

#include <QByteArray>
#include <QDialog>
#include <QString>

namespace Ui { class TfmHpopList; }

class TfmHpopList : public QDialog
{
    Q_OBJECT
public:
    explicit TfmHpopList(QWidget *parent = nullptr);
    ~TfmHpopList() override;

    QByteArray section;
    bool saved = false;
    QString fileName;
    bool sorted = false;

    // Fills the text box from the file. False (with a message shown) when
    // the section's count is not a whole number; the editor is then not shown.
    bool LoadLines();
    void DropBlankLines();
    bool SaveLines();
    void SortLines();

    // Lines as they stand in the text box.
    QStringList lines() const;
    void setLines(const QStringList &lines);
    // The sort of the editor: ignoring case and locale aware; of lines that
    // compare equal the first stays.
    static QStringList sortedUnique(const QStringList &lines);

    Ui::TfmHpopList *ui;

    // The lines differ from those LoadLines put in the text box.
    bool changed() const;

public slots:
    void Button1Click(); // 저장: stores the edited list in the pick-list file
    void Button2Click(); // 취소: closes the editor without storing
    // Esc and the close box: with unsaved changes, asks before closing.
    void reject() override;

private slots:
    void dropUnencodable();

private:
    QStringList m_loaded;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
