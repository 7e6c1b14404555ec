/*
 * Opens the pick-list chooser next to an input control and reports the outcome in RetVal, without
 * writing to the control. Execute copies its settings into a chooser, has it load the list,
 * positions it through placement and blocks until it closes.
 */
#include "components/picklist/popwindow.h"

#include "components/picklist/hpopwindow.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QWidget>

QPoint TPopWindow::placement(QPoint below, int controlHeight, QSize chooser, QSize screen)
{
    int x = below.x();
    int y = below.y();
    if (x + chooser.width() > screen.width())
        x = screen.width() - chooser.width();
    // Flips above the control: with below.y 700, control height 24, chooser height 300 and screen
    // height 768, 1000 exceeds 748, so y becomes 374 and the chooser ends 2 pixels above the
    // control.
    if (y + chooser.height() > screen.height() - 20)
        y = y - chooser.height() - controlHeight - 2;
    return QPoint(std::max(0, x), std::max(0, y));
}

QString TPopWindow::controlText(QWidget *control)
{
    if (!control)
        return QString();
    if (auto *e = qobject_cast<QLineEdit *>(control))
        return e->text();
    if (auto *e = qobject_cast<QPlainTextEdit *>(control))
        return e->toPlainText();
    if (auto *e = qobject_cast<QTextEdit *>(control))
        return e->toPlainText();
    return control->property("text").toString();
}

void TPopWindow::Execute(QWidget *control, const QByteArray &section)
{
    TfmHpopwindow chooser(control ? control->window() : nullptr);
    chooser.setButtonsOnTop(SelScrPos == moTop);
    chooser.section = section;
    chooser.fileName = IniFileName;
    chooser.setWindowTitle(SelScrCaption);
    chooser.editorCaption = LstEditorCaption;
    chooser.curText = controlText(control);
    chooser.sorted = ListSorted;
    chooser.editAllowed = !notCanEdList;
    // Must follow the assignments above, since LoadList reads them.
    chooser.LoadList();

    if (control) {
        const QPoint below = control->mapToGlobal(QPoint(-1, control->height()));
        QScreen *screen = control->screen();
        const QRect geo = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
        // placement works from a screen origin of 0,0, so the screen's offset is subtracted here
        // and added back in the move.
        const QPoint p = placement(below - geo.topLeft(), control->height(), chooser.frameGeometry().size(), geo.size());
        chooser.move(p + geo.topLeft());
    }

    const int result = chooser.exec();
    RetVal = result == QDialog::Accepted ? chooser.selectedText() : controlText(control);
}
