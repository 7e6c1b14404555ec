// The memo editor on the main window: formatting commands and the storage
// switch, the tool bar following the caret, the ruler, the colour menu with
// its custom colours, loading and saving files, the edit state and the
// viewer page.

#include "modal.h"

#include "cardfile/mainwindow/Umain.h"
#include "mainwindow_fixture.h"
#include "cardfile/memo/Umemo.h"
#include "components/menus/menus97.h"
#include "platform/codec.h"
#include "platform/paths.h"
#include "platform/rtf/rtf.h"
#include "platform/ui.h"

#include "ui_Tfmordalin.h"

#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QCompleter>
#include <QAbstractItemView>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QFontDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextList>
#include <QToolButton>
#include <QtTest>

namespace {

const QString koreanText = QStringLiteral("가나다 한글 메모입니다\n둘째 문단의 글");

struct Fixture {
    MainWindow w;
    TMemoEditor *ed;
    QTextEdit *edit;
    QSignalSpy editClicks;

    Fixture() : ed(inner(w).MemoEditor), edit(inner(w).MemoEditor->RichEdit1), editClicks(inner(w).MemoEditor, &TMemoEditor::editRequested)
    {
        w.resize(760, 560);
        w.SetUIState(UiState::Normal);
        inner(w).ui->editdbbtn->setEnabled(true); // its command comes with record entry
        w.session().setMode(cardfile::EditMode::Moving);
        inner(w).MemoEditor->MemoIsRtf = 0;
        edit->setPlainText(koreanText);
        ed->memoShown();
        w.session().setMode(cardfile::EditMode::Editing);
    }

    // Selects the characters [from, to) of the memo.
    void select(int from, int to)
    {
        QTextCursor c = edit->textCursor();
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        edit->setTextCursor(c);
    }
    void caret(int pos) { select(pos, pos); }

    // The record as saved, then shown again: the stored bytes read back.
    void storeAndShowAgain()
    {
        const QByteArray stored = ed->storedMemo();
        w.session().setMode(cardfile::EditMode::Moving);
        edit->clear();
        if (rtf::isRtf(stored))
            QVERIFY(rtf::readRtf(stored, edit->document()));
        else
            edit->setPlainText(codec::fromCp949(stored).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        inner(w).MemoEditor->MemoIsRtf = rtf::isRtf(stored) ? 1 : 0;
        ed->memoShown();
        w.session().setMode(cardfile::EditMode::Browsing);
    }

    QTextCharFormat formatAt(int pos) const
    {
        QTextCursor c(edit->document());
        c.setPosition(pos + 1);
        return c.charFormat();
    }
};

QString familyOtherThanDefault()
{
    for (const QString &f : QFontDatabase::families())
        if (f.startsWith(QLatin1String("Nanum")) || f.startsWith(QLatin1String("DejaVu")))
            return f;
    return QFontDatabase::families().value(0);
}

// Types a file name into a file dialog and confirms it.
void chooseFile(QFileDialog *d, const QString &path)
{
    d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path);
}

// Answers the next message box (not some other window still closing).
void answerNextMessage(const QString &buttonText, QDeadlineTimer deadline = QDeadlineTimer(60000))
{
    QTimer::singleShot(10, [buttonText, deadline] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            for (QAbstractButton *b : box->buttons())
                if (b->text() == buttonText) {
                    b->click();
                    return;
                }
            box->close();
            return;
        }
        if (!deadline.hasExpired())
            answerNextMessage(buttonText, deadline);
    });
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Runs soffice on a file; the converted file's path, or empty.
QString convertWithLibreOffice(const QTemporaryDir &dir, const QString &file, const QString &to)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    QProcess p;
    p.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
                      QStringLiteral("--headless"), QStringLiteral("--convert-to"), to, QStringLiteral("--outdir"),
                      dir.filePath(QStringLiteral("out")), file});
    if (!p.waitForFinished(180000))
        return {};
    const QDir out(dir.filePath(QStringLiteral("out")));
    const QStringList files = out.entryList(QDir::Files);
    return files.isEmpty() ? QString() : out.filePath(files.first());
}

} // namespace

class MemoTest : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        paths::setProgramDir(dir.path());
    }

    // Every formatting command switches the memo to RTF storage, and the
    // formatting comes back when the stored record is shown again.
    void formattingSwitchesToRtfAndComesBack_data()
    {
        QTest::addColumn<QString>("command");
        for (const char *c : {"bold", "italic", "underline", "size", "face", "colour", "auto", "centre", "right",
                              "bullets", "indents"})
            QTest::newRow(c) << QString::fromLatin1(c);
    }
    void formattingSwitchesToRtfAndComesBack()
    {
        QFETCH(QString, command);
        Fixture f;
        QCOMPARE(f.ed->rtfbtnImage(), 15);
        f.select(4, 6); // "한글"
        const QString face = familyOtherThanDefault();
        if (command == QLatin1String("bold")) {
            f.ed->BoldButton->click();
        } else if (command == QLatin1String("italic")) {
            f.ed->ItalicButton->click();
        } else if (command == QLatin1String("underline")) {
            f.ed->UnderlineButton->click();
        } else if (command == QLatin1String("size")) {
            f.ed->fontsize->setValue(20);
        } else if (command == QLatin1String("face")) {
            f.ed->fontname->setCurrentIndex(f.ed->fontname->findText(face));
            f.ed->FontNameChange();
        } else if (command == QLatin1String("colour") || command == QLatin1String("auto")) {
            f.ed->WhiteMIClick(f.w.findChild<QAction *>(QStringLiteral("RedMI")));
            if (command == QLatin1String("auto"))
                f.ed->WhiteMIClick(f.ed->AutoMI);
        } else if (command == QLatin1String("centre")) {
            f.ed->CenterAlign->click();
        } else if (command == QLatin1String("right")) {
            f.ed->RightAlign->click();
        } else if (command == QLatin1String("bullets")) {
            f.ed->BulletsButton->click();
        } else if (command == QLatin1String("indents")) {
            f.ed->setParagraphIndents({10, 20, 30});
            f.ed->SelectionChange();
            f.ed->RulerItemMouseDown(f.ed->FirstInd, 5); // released where it stands
            f.ed->FirstIndMouseUp();
        }
        QCOMPARE(inner(f.w).MemoEditor->MemoIsRtf, 1);
        QCOMPARE(f.ed->rtfbtnImage(), 14);

        f.storeAndShowAgain();
        QCOMPARE(inner(f.w).MemoEditor->MemoIsRtf, 1);
        QCOMPARE(f.edit->toPlainText(), koreanText);
        const QTextCharFormat in = f.formatAt(4), out = f.formatAt(0);
        f.caret(5);
        if (command == QLatin1String("bold")) {
            QVERIFY(in.fontWeight() >= QFont::Bold && out.fontWeight() < QFont::Bold);
            QVERIFY(f.ed->BoldButton->isChecked());
        } else if (command == QLatin1String("italic")) {
            QVERIFY(in.fontItalic() && !out.fontItalic());
            QVERIFY(f.ed->ItalicButton->isChecked());
        } else if (command == QLatin1String("underline")) {
            QVERIFY(in.fontUnderline() && !out.fontUnderline());
            QVERIFY(f.ed->UnderlineButton->isChecked());
        } else if (command == QLatin1String("size")) {
            QCOMPARE(in.fontPointSize(), 20.0);
            QCOMPARE(f.ed->fontsize->value(), 20);
        } else if (command == QLatin1String("face")) {
            QCOMPARE(in.fontFamilies().toStringList().value(0), face);
            QCOMPARE(f.ed->fontname->currentText(), face);
        } else if (command == QLatin1String("colour")) {
            QCOMPARE(in.foreground().color(), QColor(255, 0, 0));
            QCOMPARE(f.ed->selectionColor(), 0x0000FF);
        } else if (command == QLatin1String("auto")) {
            QCOMPARE(f.ed->selectionColor(), TMemoEditor::clWindowText);
        } else if (command == QLatin1String("centre")) {
            QVERIFY(f.ed->CenterAlign->isChecked() && !f.ed->Leftalign->isChecked());
            f.caret(15);
            QVERIFY(f.ed->Leftalign->isChecked()); // the second paragraph stays left
        } else if (command == QLatin1String("right")) {
            QVERIFY(f.ed->RightAlign->isChecked() && !f.ed->CenterAlign->isChecked());
        } else if (command == QLatin1String("bullets")) {
            QVERIFY(f.ed->BulletsButton->isChecked());
            QVERIFY(f.edit->textCursor().currentList());
            f.caret(15);
            QVERIFY(!f.ed->BulletsButton->isChecked());
        } else if (command == QLatin1String("indents")) {
            const TMemoEditor::Indents ind = f.ed->paragraphIndents();
            QCOMPARE(ind.first, 10);
            QCOMPARE(ind.left, 20);
            QCOMPARE(ind.right, 30);
        }
    }

    // Turning bullets off again, and Korean text in several formats at once.
    void bulletsOffAndMixedFormatsStayPut()
    {
        Fixture f;
        f.select(0, 3);
        f.ed->BulletsButton->click();
        f.ed->WhiteMIClick(f.w.findChild<QAction *>(QStringLiteral("BlueMI")));
        f.ed->fontsize->setValue(14);
        f.ed->BoldButton->click();
        f.select(12, 14);
        f.ed->ItalicButton->click();
        QVERIFY(f.edit->document()->firstBlock().textList());
        f.select(0, 0);
        f.ed->BulletsButton->click(); // off
        QVERIFY(!f.edit->document()->firstBlock().textList());
        f.storeAndShowAgain();
        QVERIFY(!f.edit->document()->firstBlock().textList());
        const QTextCharFormat a = f.formatAt(1);
        QCOMPARE(a.foreground().color(), QColor(0, 0, 255));
        QCOMPARE(a.fontPointSize(), 14.0);
        QVERIFY(a.fontWeight() >= QFont::Bold);
        QVERIFY(f.formatAt(12).fontItalic());
        QVERIFY(!f.formatAt(5).fontItalic());
    }

    // The tool bar follows the caret without changing the memo.
    void selectionChangeAppliesNothing()
    {
        ui::installFontSubstitutions();
        Fixture f;
        f.select(0, 3);
        f.ed->BoldButton->click();
        f.ed->fontsize->setValue(16);
        inner(f.w).MemoEditor->MemoIsRtf = 0;
        const QByteArray before = rtf::writeRtf(f.edit->document());
        QSignalSpy changed(f.edit, &QTextEdit::textChanged);
        for (int pos : {1, 8, 2, 12})
            f.caret(pos);
        f.ed->SelectionChange();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(rtf::writeRtf(f.edit->document()), before);
        QCOMPARE(inner(f.w).MemoEditor->MemoIsRtf, 0);
        QVERIFY(!inner(f.w).MemoEditor->UpdatingToolbar);
        QCOMPARE(f.ed->fontsize->value(), 9); // the default 12-pixel font
        QVERIFY(!f.ed->BoldButton->isChecked());
        // The memo's Korean face is an entry of the face list, so it can be
        // chosen again like any other.
        QCOMPARE(f.ed->fontname->currentIndex(), f.ed->fontname->findText(QStringLiteral("굴림체")));
        QVERIFY(f.ed->fontname->currentIndex() >= 0);
    }

    // The font dialog shows the face a Korean face name is drawn with, and
    // confirming it unchanged keeps that name in the memo.
    void fontDialogKeepsAKoreanFace()
    {
        ui::installFontSubstitutions();
        if (!QFontDatabase::hasFamily(QFont::substitute(QStringLiteral("바탕"))))
            QSKIP("no substitute face installed");
        Fixture f;
        f.select(0, 3);
        QTextCharFormat korean;
        korean.setFontFamilies(QStringList{QStringLiteral("바탕")});
        f.edit->mergeCurrentCharFormat(korean);
        QString shown;
        bool fixedSize = false; // no resize strip along the bottom edge
        onNextModal([&shown, &fixedSize](QWidget *w) {
            if (auto *d = qobject_cast<QFontDialog *>(w)) {
                shown = d->currentFont().family();
                fixedSize = d->minimumSize() == d->maximumSize();
                d->accept();
            } else {
                w->close();
            }
        });
        f.ed->mnFontClick();
        QCOMPARE(shown.toLower(), QFont::substitute(QStringLiteral("바탕")).toLower());
        QVERIFY(fixedSize);
        f.select(0, 3);
        QCOMPARE(f.edit->currentCharFormat().fontFamilies().toStringList().value(0), QStringLiteral("바탕"));
    }

    // At any width every command of the tool bar stays reachable: the
    // controls that do not fit are hidden from the right and the ">>" menu
    // offers their commands, which act as the controls do.
    void narrowWindowOffersTheRestBehindMore()
    {
        Fixture f;
        f.w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.w));
        QWidget *bar = f.ed->ToolBar;
        auto shown = [bar](QWidget *w) { return w->isVisibleTo(bar); };
        auto inside = [bar](QWidget *w) { return w->mapTo(bar, QPoint(w->width(), 0)).x() <= bar->contentsRect().right() + 1; };

        f.w.resize(1200, 560);
        QTRY_VERIFY(shown(f.ed->BulletsButton));
        QVERIFY(!shown(f.ed->ToolBarMore));

        f.w.resize(300, 560);
        QTRY_VERIFY(shown(f.ed->ToolBarMore));
        QVERIFY(!shown(f.ed->BulletsButton));
        QVERIFY(inside(f.ed->ToolBarMore));
        for (QWidget *w : bar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (shown(w))
                QVERIFY2(inside(w), qPrintable(w->objectName()));
        QVERIFY(f.ed->fontname->width() >= f.ed->fontname->minimumSizeHint().width() || !shown(f.ed->fontname));

        // Every hidden button has its entry, in the bar's order, with its state.
        emit f.ed->ToolBarMoreMenu->aboutToShow();
        QStringList entries;
        for (QAction *a : f.ed->ToolBarMoreMenu->actions())
            if (!a->isSeparator())
                entries << a->objectName();
        for (QToolButton *b : bar->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
            if (b != f.ed->ToolBarMore && !shown(b))
                QVERIFY2(entries.contains(b->objectName()), qPrintable(b->objectName()));
        QCOMPARE(entries.constLast(), QStringLiteral("BulletsButton"));

        auto entry = [&](const char *name) {
            emit f.ed->ToolBarMoreMenu->aboutToShow();
            return f.ed->ToolBarMoreMenu->findChild<QAction *>(QLatin1String(name));
        };
        f.caret(2);
        entry("BulletsButton")->trigger();
        QVERIFY(f.edit->textCursor().currentList());
        QVERIFY(entry("BulletsButton")->isChecked());
        entry("CenterAlign")->trigger();
        QCOMPARE(f.edit->textCursor().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QCOMPARE(f.ed->MemoIsRtf, 1);
        // A disabled button's entry is disabled too.
        f.ed->UnderlineButton->setEnabled(false);
        if (!shown(f.ed->UnderlineButton))
            QVERIFY(!entry("UnderlineButton")->isEnabled());
    }

    // Ctrl+B, Ctrl+I and Ctrl+U in the memo toggle the styles as the buttons do.
    void styleKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("button");
        QTest::newRow("bold") << int(Qt::Key_B) << "BoldButton";
        QTest::newRow("italic") << int(Qt::Key_I) << "ItalicButton";
        QTest::newRow("underline") << int(Qt::Key_U) << "UnderlineButton";
    }
    void styleKeys()
    {
        QFETCH(int, key);
        QFETCH(QString, button);
        Fixture f;
        f.w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.w));
        f.edit->setFocus();
        QTRY_VERIFY(f.edit->hasFocus());
        auto *b = f.ed->ToolBar->findChild<QToolButton *>(button);
        auto styled = [&] {
            const QTextCharFormat c = f.formatAt(4);
            return key == Qt::Key_B ? c.fontWeight() >= QFont::Bold : key == Qt::Key_I ? c.fontItalic() : c.fontUnderline();
        };
        f.select(4, 6);
        // The memo claims the key before any shortcut (a desktop's key scheme
        // may bind Ctrl+U to deleting the line).
        QKeyEvent claim(QEvent::ShortcutOverride, key, Qt::ControlModifier);
        claim.ignore();
        QApplication::sendEvent(f.edit, &claim);
        QVERIFY(claim.isAccepted());
        QVERIFY(!styled());
        QTest::keyClick(f.edit, Qt::Key(key), Qt::ControlModifier);
        QVERIFY(styled());
        QVERIFY(b->isChecked());
        QCOMPARE(f.ed->MemoIsRtf, 1);
        QCOMPARE(f.edit->toPlainText(), koreanText); // the key typed nothing and deleted nothing
        QTest::keyClick(f.edit, Qt::Key(key), Qt::ControlModifier);
        QVERIFY(!styled());
        QVERIFY(!b->isChecked());
    }

    // Clearing the size box is no error and applies nothing; 0 is refused.
    void sizeBoxClearedOrZero()
    {
        Fixture f;
        f.w.show();
        f.select(0, 3);
        const QByteArray before = rtf::writeRtf(f.edit->document());
        QLineEdit *line = f.ed->fontsize->findChild<QLineEdit *>();
        f.ed->fontsize->setFocus();
        for (const char *typed : {"", "0"}) {
            line->selectAll();
            line->del();
            QTest::keyClicks(line, QString::fromLatin1(typed));
            QTest::keyClick(line, Qt::Key_Return);
            f.edit->setFocus();
            QCOMPARE(rtf::writeRtf(f.edit->document()), before);
            QCOMPARE(inner(f.w).MemoEditor->MemoIsRtf, 0);
            QVERIFY(f.ed->fontsize->value() >= 1);
        }
    }

    void colourButtonRepaintsOnlyWhenTheColourChanges()
    {
        Fixture f;
        f.select(4, 6);
        f.ed->WhiteMIClick(f.w.findChild<QAction *>(QStringLiteral("GreenMI")));
        f.caret(1);
        auto key = [&] { return f.ed->TextColorBtn->icon().cacheKey(); };
        const qint64 black = key();
        f.caret(2);
        QCOMPARE(key(), black);
        f.caret(5);
        const qint64 green = key();
        QVERIFY(green != black);
        QCOMPARE(inner(f.w).MemoEditor->ToolbarTextColor, 0x008000);
        QCOMPARE(f.ed->ToolbarImages[18].toImage().pixelColor(8, 14), QColor(0, 128, 0));
        f.caret(6);
        QCOMPARE(key(), green);
    }

    void colourMenuItemsChecksAndSizes()
    {
        Fixture f;
        QMenu *menu = f.ed->ColorMenu;
        QCOMPARE(menu->actions().size(), 18);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("AUTO"));
        QCOMPARE(menu->actions().last()->text(), QStringLiteral("MORE"));
        for (QAction *a : menu->actions()) {
            const bool tall = a == f.ed->AutoMI || a == f.ed->OtherMI;
            QCOMPARE(f.ed->ColorMenu97->measureItem(a), QSize(6, tall ? 80 : 20));
        }
        // Without a colour AUTO is checked; black text checks black and MORE (tag 0).
        f.caret(1);
        f.ed->ColorMenuPopup();
        QVERIFY(f.ed->AutoMI->isChecked());
        f.select(0, 3);
        f.ed->WhiteMIClick(f.w.findChild<QAction *>(QStringLiteral("BlackMI")));
        f.caret(2);
        f.ed->ColorMenuPopup();
        QStringList checked;
        for (QAction *a : menu->actions())
            if (a->isChecked())
                checked << a->text();
        QCOMPARE(checked, (QStringList{QStringLiteral("검정색"), QStringLiteral("MORE")}));

        // Open it from the button: a tall AUTO column, four columns of four, MORE.
        f.w.show();
        QTest::mouseClick(f.ed->TextColorBtn, Qt::LeftButton);
        QVERIFY(f.ed->ColorMenu97->view());
        const QList<QAction *> items = menu->actions();
        QCOMPARE(f.ed->ColorMenu97->itemRect(items[0]).height(), 80);
        QCOMPARE(f.ed->ColorMenu97->itemRect(items[4]).top(), f.ed->ColorMenu97->itemRect(items[1]).top() + 60);
        QCOMPARE(f.ed->ColorMenu97->itemRect(items[5]).top(), f.ed->ColorMenu97->itemRect(items[1]).top());
        QVERIFY(f.ed->ColorMenu97->itemRect(items[17]).left() > f.ed->ColorMenu97->itemRect(items[16]).right());
        // Picking red from the open menu colours the selection.
        f.select(0, 3);
        QTest::mouseMove(f.ed->ColorMenu97->view(), f.ed->ColorMenu97->itemRect(items[10]).center());
        QTest::mouseClick(f.ed->ColorMenu97->view(), Qt::LeftButton, {}, f.ed->ColorMenu97->itemRect(items[10]).center());
        f.caret(2);
        QCOMPARE(f.ed->selectionColor(), 0x0000FF);
        QVERIFY(!f.ed->TextColorBtn->isDown());
    }

    // Five custom colours leave the four newest, newest on top of their column.
    void customColoursKeepTheFourNewest()
    {
        Fixture f;
        const QList<QColor> picks{QColor(1, 2, 3), QColor(10, 20, 30), QColor(40, 50, 60), QColor(70, 80, 90),
                                  QColor(100, 110, 120)};
        for (const QColor &c : picks) {
            f.select(0, 3);
            onNextModal([c](QWidget *m) {
                auto *d = qobject_cast<QColorDialog *>(m);
                QVERIFY(d);
                d->setCurrentColor(c);
                static_cast<QDialog *>(d)->accept();
            });
            f.ed->OtherMIClick();
            f.caret(2);
            QCOMPARE(f.ed->selectionColor(), qint64(c.red() | c.green() << 8 | c.blue() << 16));
        }
        const QList<QAction *> items = f.ed->ColorMenu->actions();
        QCOMPARE(items.size(), 22);
        QList<qint64> custom;
        for (int i = 18; i < 22; ++i)
            custom << menus97::tag(items[i]);
        QCOMPARE(custom, (QList<qint64>{0x786E64, 0x5A5046, 0x3C3228, 0x1E140A}));
        QCOMPARE(menus97::breakOf(items[18]), TMenuBreak::Column);
        for (int i = 19; i < 22; ++i)
            QCOMPARE(menus97::breakOf(items[i]), TMenuBreak::None);
        // Shown as a column of their own right of MORE, newest on top.
        f.w.show();
        f.ed->ColorMenu97->popup(QPoint(20, 20));
        const QRect more = f.ed->ColorMenu97->itemRect(items[17]);
        const QRect newest = f.ed->ColorMenu97->itemRect(items[18]);
        QVERIFY(newest.left() > more.right());
        QCOMPARE(newest.top(), more.top());
        QCOMPARE(f.ed->ColorMenu97->itemRect(items[21]).top(), newest.top() + 60);
        // A custom item applies its colour like the others.
        f.ed->ColorMenu97->close();
        f.select(5, 7);
        items[20]->trigger();
        f.caret(6);
        QCOMPARE(f.ed->selectionColor(), 0x3C3228);
        // A cancelled dialog adds nothing.
        onNextModal([](QWidget *m) { static_cast<QDialog *>(m)->reject(); });
        f.ed->OtherMIClick();
        QCOMPARE(f.ed->ColorMenu->actions().size(), 22);
    }

    void rulerMarkersAndIndents()
    {
        Fixture f;
        f.w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.w));
        QLabel *ruler = inner(f.w).MemoEditor->Ruler;
        f.caret(1);
        f.ed->SelectionChange();
        QCOMPARE(f.ed->FirstInd->x(), 2);
        QCOMPARE(f.ed->LeftInd->x(), 2);
        QCOMPARE(f.ed->RightInd->x(), ruler->width() - 6 - 8);
        QCOMPARE(f.ed->RulerLine->width(), ruler->width() - 4);

        // Releasing the first-line marker where it stands keeps 0 points.
        f.ed->RulerItemMouseDown(f.ed->FirstInd, 5);
        QCOMPARE(inner(f.w).MemoEditor->RulerDragOffset, 5);
        QCOMPARE(f.ed->FirstInd->x(), 2);
        f.ed->FirstIndMouseUp();
        QCOMPARE(f.ed->paragraphIndents().first, 0);

        // Dragging stops at both ends of the ruler.
        f.ed->RulerItemMouseDown(f.ed->LeftInd, 5);
        f.ed->RulerItemMouseMove(f.ed->LeftInd, -500);
        QCOMPARE(f.ed->LeftInd->x(), 0);
        f.ed->RulerItemMouseMove(f.ed->LeftInd, 5000);
        QCOMPARE(f.ed->LeftInd->x(), ruler->width() - 10);

        // Left marker to 46 px: (46 + 5 - 6) x 0.75 = 33 points for the
        // other lines; the first line stays at 0.
        f.ed->LeftInd->move(46, f.ed->LeftInd->y());
        f.ed->LeftIndMouseUp();
        QVERIFY(!inner(f.w).MemoEditor->RulerDragging);
        TMemoEditor::Indents ind = f.ed->paragraphIndents();
        QCOMPARE(ind.first, 0);
        QCOMPARE(ind.left, 33);
        QCOMPARE(f.ed->LeftInd->x(), int(33 * 4.0 / 3.0) + 2);
        QCOMPARE(inner(f.w).MemoEditor->MemoIsRtf, 1);

        // First-line marker to 26 px: 18 points; the other lines keep their place.
        f.ed->RulerItemMouseDown(f.ed->FirstInd, 5);
        f.ed->FirstInd->move(26, f.ed->FirstInd->y());
        f.ed->FirstIndMouseUp();
        ind = f.ed->paragraphIndents();
        QCOMPARE(ind.first, 18);
        QCOMPARE(ind.left + ind.first, 33);

        // Right marker 40 px from the right edge: (40 + 5 - 2) x 0.75 - 12 = 20.
        f.ed->RulerItemMouseDown(f.ed->RightInd, 5);
        f.ed->RightInd->move(ruler->width() - 40, f.ed->RightInd->y());
        f.ed->RightIndMouseUp();
        QCOMPARE(f.ed->paragraphIndents().right, 20);

        // Dragging with the mouse: the right marker 12 pixels to the left
        // gives 9 points more.
        const QPoint grip(5, 5);
        const int rightBefore = f.ed->paragraphIndents().right;
        QTest::mousePress(f.ed->RightInd, Qt::LeftButton, {}, grip);
        QTest::mouseMove(f.ed->RightInd, grip - QPoint(12, 0));
        QTest::mouseRelease(f.ed->RightInd, Qt::LeftButton, {}, f.ed->RightInd->mapFromGlobal(f.ed->RightInd->mapToGlobal(grip)));
        QCOMPARE(f.ed->paragraphIndents().right, rightBefore + 9);
        f.ed->RulerItemMouseDown(f.ed->RightInd, 5);
        f.ed->RightInd->move(ruler->width() - 40, f.ed->RightInd->y());
        f.ed->RightIndMouseUp();

        // In the stored RTF: \fi = -LI, \li = FI + LI, \ri = RI (twips).
        const QByteArray stored = f.ed->storedMemo();
        QVERIFY(stored.contains("\\fi-300\\li660\\ri400"));
        // Only the paragraph of the caret changed.
        f.caret(15);
        QCOMPARE(f.ed->paragraphIndents().first, 0);
        QCOMPARE(f.ed->paragraphIndents().left, 0);
        // A bullet paragraph takes indents too.
        f.caret(1);
        f.ed->BulletsButton->click();
        f.ed->setParagraphIndents({10, 30, 0});
        ind = f.ed->paragraphIndents();
        QCOMPARE(ind.first, 10);
        QCOMPARE(ind.left, 30);
    }

    // Loading a file: which names count as what, and failures change nothing.
    void loadingFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("storageBefore");
        QTest::addColumn<int>("storageAfter");
        QTest::addColumn<bool>("formatted");
        const QByteArray rtf = "{\\rtf1\\ansi\\ansicpg949{\\fonttbl{\\f0\\fmodern\\fcharset129 \\'b1\\'bc\\'b8\\'b2\\'c3\\'bc;}}"
                               "\\f0\\fs24 \\b \\'c7\\'d1\\'b1\\'db\\b0  text\\par}";
        const QByteArray text = codec::toCp949(QStringLiteral("한글 text\r\n둘째 줄"));
        QTest::newRow("txt") << "a.txt" << text << 1 << 0 << false;
        QTest::newRow("rtf") << "B.RTF" << rtf << 0 << 1 << true;
        QTest::newRow("rtf by containment") << "NOTES.RTF.TXT" << rtf << 0 << 1 << true;
        QTest::newRow("txt holding rtf") << "c.TXT" << rtf << 1 << 0 << false;
        QTest::newRow("cap plain keeps rtf") << "d.cap" << text << 1 << 1 << false;
        QTest::newRow("cap plain keeps txt") << "e.CAP" << text << 0 << 0 << false;
        QTest::newRow("cap rtf keeps txt") << "f.cap" << rtf << 0 << 0 << true;
    }
    void loadingFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, storageBefore);
        QFETCH(int, storageAfter);
        QFETCH(bool, formatted);
        Fixture f;
        f.w.session().setMode(cardfile::EditMode::Browsing);
        inner(f.w).MemoEditor->MemoIsRtf = storageBefore;
        const QString path = dir.filePath(name);
        writeFile(path, content);
        QVERIFY(f.ed->loadFile(path));
        QCOMPARE(inner(f.w).MemoEditor->MemoIsRtf, storageAfter);
        QCOMPARE(f.ed->rtfbtnImage(), storageAfter ? 14 : 15);
        const QString shown = f.edit->toPlainText();
        if (formatted) {
            QCOMPARE(shown, QStringLiteral("한글 text"));
            QVERIFY(f.formatAt(0).fontWeight() >= QFont::Bold);
        } else {
            QCOMPARE(shown, codec::fromCp949(content).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        }
        // Loading while browsing starts editing the record.
        QVERIFY(f.editClicks.count() >= 1);
    }

    // Text files: valid UTF-8 (with or without a byte-order mark) is read as
    // UTF-8, anything else as CP949; a plain memo is still saved in CP949.
    void textFileEncodings_data()
    {
        QTest::addColumn<QByteArray>("content");
        const QString text = QStringLiteral("한글 메모 text\n둘째 줄");
        QTest::newRow("utf-8") << text.toUtf8();
        QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        QTest::newRow("cp949") << codec::toCp949(text);
        QTest::newRow("cp949 crlf") << codec::toCp949(QString(text).replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
    }
    void textFileEncodings()
    {
        QFETCH(QByteArray, content);
        Fixture f;
        const QString path = dir.filePath(QStringLiteral("in.txt"));
        writeFile(path, content);
        QVERIFY(f.ed->loadFile(path));
        QCOMPARE(f.edit->toPlainText(), QStringLiteral("한글 메모 text\n둘째 줄"));
        QCOMPARE(f.ed->MemoIsRtf, 0);
        const QString out = dir.filePath(QStringLiteral("out.txt"));
        QVERIFY(f.ed->saveFile(out, false));
        QCOMPARE(readAll(out), codec::toCp949(QStringLiteral("한글 메모 text\r\n둘째 줄")));
    }

    // The open dialog's filter lists exactly the kinds its label names.
    void openFilterMatchesItsLabel()
    {
        Fixture f;
        for (const bool converter : {false, true}) {
            if (converter)
                f.ed->ConvertHwpFile = [](const QString &, QByteArray *, QString *) { return 0; };
            else
                f.ed->ConvertHwpFile = nullptr; // the main window gives it one
            QStringList filters;
            onNextModal([&filters](QWidget *m) {
                filters = static_cast<QFileDialog *>(m)->nameFilters();
                static_cast<QDialog *>(m)->reject();
            });
            f.ed->OpenButtonClick();
            QCOMPARE(filters, QStringList{converter ? QStringLiteral("문서(RTF,TXT,CAP,HWP) (*.RTF *.rtf *.TXT *.txt *.CAP *.cap *.HWP *.hwp)")
                                                    : QStringLiteral("문서(RTF,TXT,CAP) (*.RTF *.rtf *.TXT *.txt *.CAP *.cap)")});
        }
    }

    void failedLoadChangesNothing()
    {
        Fixture f;
        f.select(0, 3);
        f.ed->BoldButton->click();
        inner(f.w).MemoEditor->MemoIsRtf = 0;
        const QByteArray before = rtf::writeRtf(f.edit->document());
        const int clicks = f.editClicks.count();
        for (const QString &name : {QStringLiteral("missing.rtf"), QStringLiteral("missing.txt")}) {
            bool warned = false;
            onNextModal([&warned](QWidget *m) {
                warned = qobject_cast<QMessageBox *>(m) != nullptr;
                m->close();
            });
            QVERIFY(!f.ed->loadFile(dir.filePath(name)));
            QVERIFY(warned);
            QCOMPARE(rtf::writeRtf(f.edit->document()), before);
            QCOMPARE(inner(f.w).MemoEditor->MemoIsRtf, 0);
            QCOMPARE(f.editClicks.count(), clicks);
        }
        // Without a converter an HWP file loads nothing and says nothing.
        f.ed->ConvertHwpFile = nullptr;
        writeFile(dir.filePath(QStringLiteral("x.hwp")), "HWP");
        QVERIFY(!f.ed->loadFile(dir.filePath(QStringLiteral("x.hwp"))));
        QCOMPARE(rtf::writeRtf(f.edit->document()), before);
    }

    // The file dialog's completion list goes with the dialog: nothing is
    // left on screen to take the next key.
    void fileDialogsLeaveNoCompletionList()
    {
        Fixture f;
        for (const char *name : {"alpha.txt", "alpine.txt", "album.txt"})
            writeFile(dir.filePath(QString::fromLatin1(name)), "text");
        for (const bool save : {false, true}) {
            // An existing file to open, a new one to save (no question to replace it).
            const QString rest = save ? QStringLiteral("new.txt") : QStringLiteral("pha.txt");
            const QString folder = dir.path();
            onNextModal([rest, folder](QWidget *m) {
                auto *d = qobject_cast<QFileDialog *>(m);
                QVERIFY(d);
                const auto closed = qScopeGuard([d] { if (d->isVisible()) d->reject(); }); // never left open on a failure
                d->setDirectory(folder);
                // The folder is listed by a thread of the dialog: what is
                // typed before the listing is in completes nothing, so the
                // typing waits for it (long on a busy machine).
                auto *model = d->findChild<QFileSystemModel *>();
                QVERIFY(model);
                const auto listed = [model, folder] {
                    const QModelIndex at = model->index(folder);
                    int found = 0;
                    for (int r = 0; r < model->rowCount(at); ++r)
                        found += model->fileName(model->index(r, 0, at)).startsWith(QLatin1String("al"));
                    return found >= 3;
                };
                QTRY_VERIFY_WITH_TIMEOUT(listed(), 60000);
                auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                edit->setFocus();
                QTest::keyClicks(edit, QStringLiteral("al"));
                QTRY_VERIFY_WITH_TIMEOUT(edit->completer() && edit->completer()->popup()->isVisible(), 30000);
                QTest::keyClicks(edit->completer()->popup(), rest);
                QTest::keyClick(edit->completer()->popup(), Qt::Key_Return);
                if (d->isVisible())
                    QTest::keyClick(edit, Qt::Key_Return);
            });
            if (save)
                f.ed->SaveButtonClick();
            else
                f.ed->OpenButtonClick();
            // Also once the folder's listing has come in; an open list would
            // take the next key typed anywhere.
            QTest::qWait(300);
            QCOMPARE(QApplication::activePopupWidget(), nullptr);
        }
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("alnew.txt"))));
    }

    // The open command asks before it replaces a modified memo.
    void openAsksAboutAModifiedMemo()
    {
        Fixture f;
        writeFile(dir.filePath(QStringLiteral("new.txt")), "new text");
        QTest::keyClicks(f.edit, QStringLiteral("x"));
        QVERIFY(f.edit->document()->isModified());
        for (const bool yes : {false, true}) {
            onNextModal([&](QWidget *m) {
                auto *d = qobject_cast<QFileDialog *>(m);
                QVERIFY(d);
                chooseFile(d, dir.filePath(QStringLiteral("new.txt")));
                static_cast<QDialog *>(d)->accept();
                answerNextMessage(yes ? QStringLiteral("예") : QStringLiteral("아니오"));
            });
            f.ed->OpenButtonClick();
            QCOMPARE(f.edit->toPlainText() == QStringLiteral("new text"), yes);
        }
    }

    void savingFiles()
    {
        Fixture f;
        f.select(4, 6);
        f.ed->BoldButton->click();
        inner(f.w).MemoEditor->MemoIsRtf = 0;
        // The RTF filter writes RTF even under a .txt name.
        const QString asRtf = dir.filePath(QStringLiteral("memo.txt"));
        QString offered;
        onNextModal([&](QWidget *m) {
            auto *d = qobject_cast<QFileDialog *>(m);
            QVERIFY(d);
            offered = d->selectedNameFilter();
            d->selectNameFilter(QStringLiteral("서식있는 파일 (*.RTF *.rtf)"));
            chooseFile(d, asRtf);
            static_cast<QDialog *>(d)->accept();
        });
        f.ed->SaveButtonClick();
        QCOMPARE(offered, QStringLiteral("단순 문자파일 (*.TXT *.txt)")); // plain storage
        QVERIFY(rtf::isRtf(readAll(asRtf)));
        QCOMPARE(inner(f.w).MemoEditor->MemoIsRtf, 0); // the storage switch does not change

        // The TXT filter writes CP949 text with CR LF, unless the name says RTF.
        const QString asText = dir.filePath(QStringLiteral("plain"));
        onNextModal([&](QWidget *m) {
            auto *d = qobject_cast<QFileDialog *>(m);
            chooseFile(d, asText);
            static_cast<QDialog *>(d)->accept();
        });
        f.ed->SaveButtonClick();
        QCOMPARE(readAll(asText + QStringLiteral(".txt")),
                 codec::toCp949(QString(koreanText).replace(QStringLiteral("\n"), QStringLiteral("\r\n"))));

        // Text CP949 cannot hold is not written to a TXT file, and not lost.
        f.caret(0);
        f.edit->textCursor().insertText(QStringLiteral("😀"));
        bool warned = false;
        onNextModal([&warned](QWidget *m) {
            warned = true;
            m->close();
        });
        const QString lossy = dir.filePath(QStringLiteral("lossy.txt"));
        QVERIFY(!f.ed->saveFile(lossy, false));
        QVERIFY(warned);
        QVERIFY(!QFile::exists(lossy));
        QVERIFY(f.ed->saveFile(lossy, true));
        QTextDocument back;
        QVERIFY(rtf::readRtf(readAll(lossy), &back));
        QVERIFY(back.toPlainText().startsWith(QStringLiteral("😀")));

        // And the record's plain storage switches to RTF rather than lose it.
        QCOMPARE(inner(f.w).MemoEditor->MemoIsRtf, 0);
        QVERIFY(rtf::isRtf(f.ed->storedMemo()));
        QCOMPARE(inner(f.w).MemoEditor->MemoIsRtf, 1);
    }

    void storageSwitchAndEditState()
    {
        Fixture f;
        // Filling the memo while the record display moves starts nothing.
        f.w.session().setMode(cardfile::EditMode::Moving);
        f.edit->setPlainText(QStringLiteral("다른 메모"));
        QCOMPARE(f.editClicks.count(), 0);
        f.ed->memoShown();
        QVERIFY(!f.ed->UndoButton->isEnabled());
        QVERIFY(!inner(f.w).ui->mnRedo->isEnabled());
        QVERIFY(!f.edit->document()->isModified());

        // An input method's events that change no text (an empty one, as
        // a switch of the input mode sends; a syllable composed and then
        // withdrawn) start no edit.
        f.w.session().setMode(cardfile::EditMode::Browsing);
        f.edit->setFocus();
        for (const QString &preedit : {QString(), QStringLiteral("ㄱ"), QStringLiteral("가"), QString()}) {
            QInputMethodEvent composing(preedit, {});
            QApplication::sendEvent(f.edit, &composing);
        }
        QInputMethodEvent empty;
        QApplication::sendEvent(f.edit, &empty);
        QCOMPARE(f.editClicks.count(), 0);
        // The 한/영 switch under ibus leaves the document marked modified
        // with nothing in its history: still no edit.
        f.edit->document()->setModified(true);
        QInputMethodEvent switched;
        QApplication::sendEvent(f.edit, &switched);
        QCOMPARE(f.editClicks.count(), 0);
        QCOMPARE(f.w.session().mode(), cardfile::EditMode::Browsing);
        f.edit->document()->setModified(false);
        QCOMPARE(f.edit->toPlainText(), QStringLiteral("다른 메모"));

        // Typing while browsing starts editing and makes undo available.
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("가"));
        QApplication::sendEvent(f.edit, &typed);
        QVERIFY(f.editClicks.count() >= 1);
        QVERIFY(f.ed->UndoButton->isEnabled());
        QVERIFY(inner(f.w).ui->mnRedo->isEnabled());
        QVERIFY(f.ed->richUndo->isEnabled());
        f.ed->mnRedoClick();
        QCOMPARE(f.edit->toPlainText(), QStringLiteral("다른 메모"));

        // The switch flips both ways, asking for the edit command first.
        f.w.session().setMode(cardfile::EditMode::Browsing);
        const int clicks = f.editClicks.count();
        f.ed->rtfbtn->click();
        QCOMPARE(f.editClicks.count(), clicks + 1);
        QCOMPARE(inner(f.w).MemoEditor->MemoIsRtf, 1);
        QCOMPARE(f.ed->rtfbtnImage(), 14);
        f.w.session().setMode(cardfile::EditMode::Editing);
        f.ed->rtfbtnClick();
        QCOMPARE(f.editClicks.count(), clicks + 1);
        QCOMPARE(inner(f.w).MemoEditor->MemoIsRtf, 0);
        QCOMPARE(f.ed->rtfbtnImage(), 15);
        // The font dialog switches to RTF even when cancelled.
        onNextModal([](QWidget *m) { static_cast<QDialog *>(m)->reject(); });
        f.ed->mnFontClick();
        QCOMPARE(inner(f.w).MemoEditor->MemoIsRtf, 1);
    }

    void viewerPage()
    {
        Fixture f;
        inner(f.w).MemoEditor->PlusMemo1->setPlainText(QStringLiteral("보기 전용 글"));
        QApplication::clipboard()->setText(QStringLiteral("before"));
        f.ed->N43Click(); // nothing selected: the clipboard keeps its text
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
        f.ed->N42Click();
        f.ed->N43Click();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("보기 전용 글"));
        inner(f.w).TabSet1->setCurrentIndex(1);
        QCOMPARE(inner(f.w).MemoEditor->Notebook1->currentIndex(), 1);
        f.ed->N45Click();
        QCOMPARE(inner(f.w).TabSet1->currentIndex(), 0);
        QCOMPARE(inner(f.w).MemoEditor->Notebook1->currentIndex(), 0);
        QVERIFY(inner(f.w).MemoEditor->PlusMemo1->isReadOnly());

        // The viewer takes no text, not even committed input-method text.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("한"));
        QApplication::sendEvent(inner(f.w).MemoEditor->PlusMemo1, &commit);
        QCOMPARE(inner(f.w).MemoEditor->PlusMemo1->toPlainText(), QStringLiteral("보기 전용 글"));
    }

    // An RTF memo we save opens in LibreOffice with its text and styles, and
    // an RTF that LibreOffice writes loads into the memo.
    void libreOfficeBothWays()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
            QSKIP("soffice not installed");
        Fixture f;
        QTextCursor end(f.edit->document()->firstBlock());
        end.movePosition(QTextCursor::EndOfBlock);
        end.insertText(QStringLiteral(" Bold"));
        f.select(4, 6);
        f.ed->BoldButton->click();
        f.ed->WhiteMIClick(f.w.findChild<QAction *>(QStringLiteral("RedMI")));
        f.select(13, 18);
        f.ed->BoldButton->click();
        f.caret(22);
        f.ed->CenterAlign->click();
        QTemporaryDir tmp;
        const QString ours = tmp.filePath(QStringLiteral("ours.rtf"));
        QVERIFY(f.ed->saveFile(ours, true));
        const QString html = convertWithLibreOffice(tmp, ours, QStringLiteral("html:XHTML Writer File:UTF8"));
        QVERIFY(!html.isEmpty());
        const QString h = QString::fromUtf8(readAll(html));
        QVERIFY(h.contains(QStringLiteral("한글")));
        QVERIFY(h.contains(QStringLiteral("둘째 문단의 글")));
        QVERIFY2(h.contains(QStringLiteral("font-weight:bold")) || h.contains(QStringLiteral("<b")), qPrintable(h));
        QVERIFY2(h.contains(QStringLiteral("#ff0000"), Qt::CaseInsensitive), qPrintable(h));
        QVERIFY2(h.contains(QStringLiteral("center")), qPrintable(h));

        // LibreOffice's own RTF of the same memo reads back with its styles.
        QDir(tmp.filePath(QStringLiteral("out"))).removeRecursively();
        const QString theirs = convertWithLibreOffice(tmp, ours, QStringLiteral("rtf:Rich Text Format"));
        QVERIFY(!theirs.isEmpty());
        Fixture g;
        inner(g.w).MemoEditor->MemoIsRtf = 0;
        QVERIFY(g.ed->loadFile(theirs));
        QCOMPARE(inner(g.w).MemoEditor->MemoIsRtf, 1);
        QVERIFY(g.edit->toPlainText().contains(QStringLiteral("가나다 한글 메모입니다")));
        const QString text = g.edit->toPlainText();
        g.caret(text.indexOf(QStringLiteral("한글")) + 1);
        QCOMPARE(g.ed->selectionColor(), 0x0000FF);
        g.caret(text.indexOf(QStringLiteral("Bold")) + 2);
        QVERIFY(g.ed->BoldButton->isChecked());
        g.caret(text.indexOf(QStringLiteral("다")) + 1);
        QVERIFY(!g.ed->BoldButton->isChecked());
        g.caret(text.indexOf(QStringLiteral("둘째")) + 1);
        QVERIFY(g.ed->CenterAlign->isChecked());
    }
};

QTEST_MAIN(MemoTest)
#include "memo_qtest.moc"
