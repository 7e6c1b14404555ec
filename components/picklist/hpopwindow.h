#pragma once
// The chooser of a pick list: a one-column list of entries with OK, Cancel
// and a button that opens the list editor.

#include <QByteArray>
#include <QDialog>
#include <QString>

class QLabel;
class QFrame;
namespace Ui { class TfmHpopwindow; }

class TfmHpopwindow : public QDialog
{
    Q_OBJECT
public:
    explicit TfmHpopwindow(QWidget *parent = nullptr);
    ~TfmHpopwindow() override;

    QByteArray section;
    QString curText;  // the field's text when the chooser opened
    QString fileName;
    QString editorCaption;
    bool sorted = false;
    bool editAllowed = true;

    // Puts the button bar above or below the list.
    void setButtonsOnTop(bool top);
    void LoadList();
    // The text of the selected row (empty when the list is empty).
    QString selectedText() const;
    bool hintVisible() const;

    Ui::TfmHpopwindow *ui;
    QFrame *panHint = nullptr;
    QLabel *Label1 = nullptr;

public slots:
    void Button1Click(); // 리스트작성: opens the list editor for this field
    void selGridDblClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};
