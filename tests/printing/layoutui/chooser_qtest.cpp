// The layout chooser, the all-layouts window and the print command: what the
// list shows for the open card file, which commands act on an empty list,
// deleting with its question (Ctrl+Del only), copying under a new name,
// giving a layout to the open card file, and the command's refusals before
// any preview.

#include "printing/layoutui/Uprint.h"
#include "printing/layoutui/UprtDB.h"
#include "printing/report/bandreport.h"
#include "printing/report/layoutprint.h"
#include "ui_Tfmprint.h"
#include "ui_TfmprtDB.h"

#include "cardfile/mainwindow/Uinput.h"
#include "components/grid/moxgrid.h"
#include "platform/paths.h"

#include "../../cardfile/windows/modal.h"
#include "../report/report_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

using layout::StoredLayout;

namespace {

const char *kLayout = "TB1\r\nTC목록\r\nPB1\r\nSB1\r\nQP0\r\nLM20\r\nRM20\r\nTM20\r\nBM20\r\nSD9\r\nHT100\r\n"
                      "DTNAME;10;20;굴림체;10;clBlack;좌;150;20;투;\r\n";

// Answers the next message box with button and keeps its text.
void answerNextMessage(QString *text, const QString &button)
{
    onNextModal([text, button](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w))
            *text = box->text();
        else
            *text = QString::fromLatin1(w->metaObject()->className());
        for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
            if (b->text() == button) {
                b->click();
                return;
            }
        w->close();
    });
}

QStringList listed(Tfmprint &c)
{
    QStringList out;
    for (int r = 1; r < c.ui->Grid->RowCount(); ++r)
        out << c.ui->Grid->CellStr(1, r);
    return out;
}

} // namespace

class ChooserTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> tmp;
    cardfile::CardFile session;
    QPrinter printer{QPrinter::HighResolution};
    std::unique_ptr<report::LayoutPrint> print;
    layout::Owner owner;

    quint32 addLayout(const char *title, const QByteArray &text = cp(kLayout))
    {
        return print->store().add({cp(title), owner.key, owner.folder, text});
    }

private slots:
    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        paths::setProgramDir(tmp->path());
        QDir(tmp->path()).mkpath("cards");
        const QString path = makeCardFile(tmp->filePath("cards"), 25);
        QVERIFY(!path.isEmpty());
        QCOMPARE(session.open(path), cardfile::CardFile::OpenResult::Opened);
        print = std::make_unique<report::LayoutPrint>(session, printer);
        print->chooser();
        QVERIFY(print->store().isOpen());
        owner = print->chooser()->owner();
        QCOMPARE(owner.folder, QByteArray("\\CARDS/"));
    }
    void cleanup()
    {
        print.reset();
        session.close();
    }

    void emptyListLeavesCommandsIdle()
    {
        Tfmprint &c = *print->chooser();
        c.show();
        QCOMPARE(c.ui->Grid->RowCount(), 2);
        QVERIFY(c.listEmpty());
        c.SpeedButton3Click();   // nothing to delete: no question comes
        c.SpeedButton4Click();
        QVERIFY2(!c.ui->SpeedButton1->isEnabled(), "no designer: adding is off");
        QVERIFY2(!c.ui->SpeedButton4->isEnabled(), "no input box: copying is off");
        QCOMPARE(print->store().all().size(), 0);
        QTimer::singleShot(0, c.ui->BitBtn1, &QPushButton::click);
        QCOMPARE(c.exec(), int(QDialog::Accepted));
    }

    void listsDeletesAndCopies()
    {
        addLayout("가 양식");
        addLayout("나 양식");
        print->store().add({cp("남의 양식"), cp("OTHER.SMT"), owner.folder, cp(kLayout)});
        Tfmprint &c = *print->chooser();
        c.show();
        QCOMPARE(listed(c), (QStringList{"가 양식", "나 양식"}));
        // The chosen row stands out from the others.
        c.ui->Grid->setRow(2);
        const QImage shot = c.ui->Grid->viewport()->grab().toImage();
        const int rowH = c.ui->Grid->RowHeights(1);
        QVERIFY(shot.pixelColor(100, rowH + rowH / 2) != shot.pixelColor(100, 2 * rowH + rowH / 2));
        c.ui->Grid->setRow(1);

        // Ctrl+Shift+Del and Alt+Del do nothing; Ctrl+Del asks, No keeps it.
        c.ui->Grid->setRow(2);
        for (Qt::KeyboardModifiers mods : {Qt::ControlModifier | Qt::ShiftModifier, Qt::KeyboardModifiers(Qt::AltModifier)}) {
            int key = Qt::Key_Delete;
            c.GridKeyDown(key, mods);
        }
        QString asked;
        answerNextMessage(&asked, QStringLiteral("아니오"));
        c.ui->Grid->setFocus();
        QTest::keyClick(c.ui->Grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(asked, QStringLiteral("선택된 인쇄양식을 삭제하시겠습니까?"));
        QCOMPARE(listed(c).size(), 2);
        answerNextMessage(&asked, QStringLiteral("예"));
        int key = Qt::Key_Delete;
        c.GridKeyDown(key, Qt::ControlModifier);
        QCOMPARE(listed(c), QStringList{"가 양식"});

        // A copy under a name longer than the field is cut between characters.
        c.askName = [](const QString &prompt, int maxBytes, QString *name) {
            *name = QString("긴이름").repeated(10);
            return prompt.startsWith(QStringLiteral("양식명을 입력해주십시오.")) && maxBytes == layout::kTitleWidth;
        };
        c.SpeedButton4Click();
        QCOMPARE(listed(c), (QStringList{"가 양식", QString("긴이름").repeated(10).left(20)}));
        c.askName = [](const QString &, int, QString *) { return false; };
        c.SpeedButton4Click();
        QCOMPARE(listed(c).size(), 2);

        // Through the program's one-line input box, as the start-up hands it
        // over: the prompt on two lines, and the name typed there is stored.
        Tfminput box;
        c.askName = [&box](const QString &prompt, int maxBytes, QString *name) { return box.Ask(prompt, maxBytes, name); };
        QString prompt;
        onNextModal([&prompt](QWidget *w) {
            auto *input = qobject_cast<Tfminput *>(w);
            if (!input) {
                w->close();
                return;
            }
            prompt = input->findChild<QLabel *>("Label1")->text();
            input->findChild<QLineEdit *>("Edit1")->setText(QStringLiteral("사본"));
            input->accept();
        });
        c.SpeedButton4Click();
        QCOMPARE(prompt, QStringLiteral("양식명을 입력해주십시오.\n같은 양식을 하나 더 만듭니다. "));
        QVERIFY(listed(c).contains(QStringLiteral("사본")));
    }

    void allLayoutsWindowMovesAndCopies()
    {
        print->store().add({cp("옮겨 온 양식"), owner.key, cp("\\OLD/"), cp(kLayout)});
        Tfmprint &c = *print->chooser();
        c.show();
        QVERIFY(c.listEmpty());
        TfmprtDB all(session, print->store(), &c);
        QCOMPARE(all.rows->rowCount(), 1);
        QCOMPARE(all.ui->DBGrid1->model()->rowCount(), 1);
        QVERIFY(all.ui->DBGrid1->visualRect(all.rows->index(0, 0)).isValid());
        // Copying to the open card file, then mending the old one's folder by hand.
        all.ui->DBGrid1->setCurrentIndex(all.rows->index(0, 0));
        all.SpeedButton3Click();
        QCOMPARE(all.rows->rowCount(), 2);
        for (int r = 0; r < 2; ++r)
            if (all.rows->item(r, 2)->text() == "\\OLD/")
                all.rows->item(r, 2)->setText("\\CARDS/");
        QVERIFY(all.postClick());
        c.ListLayouts();
        QCOMPARE(listed(c), (QStringList{"옮겨 온 양식", "옮겨 온 양식"}));
        // A folder longer than its field is cut to the field as typed.
        all.rows->item(0, 2)->setText(QString(200, 'X'));
        QCOMPARE(all.rows->item(0, 2)->text().size(), layout::kOwnerFolderWidth);
    }

    // An owner folder typed in the all-layouts window is stored by whatever
    // comes next (leaving its row, a command that rereads the table, closing
    // the window); only 취소 drops it.
    void allLayoutsWindowKeepsEdits_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("kept");
        for (const char *c : {"닫기", "Esc", "현재파일로..", "삭제 of another", "pack"})
            QTest::newRow(c) << QString::fromUtf8(c) << true;
        QTest::newRow("취소") << QStringLiteral("취소") << false;
    }
    void allLayoutsWindowKeepsEdits()
    {
        QFETCH(QString, command);
        QFETCH(bool, kept);
        const quint32 first = addLayout("가 양식");
        addLayout("나 양식");
        Tfmprint &c = *print->chooser();
        TfmprtDB all(session, print->store(), &c);
        all.show();
        QVERIFY(QTest::qWaitForWindowExposed(&all));
        QCOMPARE(all.currentRecNo(), first);
        // Typed into the grid's own editor, which is still open.
        QTableView *grid = all.ui->DBGrid1;
        grid->setCurrentIndex(all.rows->index(0, 2));
        grid->edit(grid->currentIndex());
        auto *editor = qobject_cast<QLineEdit *>(grid->indexWidget(grid->currentIndex()));
        QVERIFY(editor);
        editor->setText(QStringLiteral("\\새 폴더/"));

        QString asked;
        if (command == "닫기") {
            all.ui->SpeedButton1->click();
        } else if (command == "Esc") {
            grid->setFocus();
            all.reject();
        } else if (command == "현재파일로..") {
            all.ui->SpeedButton3->click();
        } else if (command == "삭제 of another") {
            grid->setCurrentIndex(all.rows->index(1, 0));
            answerNextMessage(&asked, QStringLiteral("예"));
            all.ui->NavDelete->click();
            QCOMPARE(print->store().all(), QList<quint32>{first});
        } else if (command == "pack") {
            all.ui->SpeedButton2->click();
        } else {
            all.ui->NavCancel->click();
        }
        layout::StoredLayout l;
        QVERIFY(print->store().read(first, &l));
        QCOMPARE(l.folder, kept ? cp("\\새 폴더/") : owner.folder);
        if (!kept)
            QCOMPARE(all.rows->item(0, 2)->text(), codec::fromCp949(owner.folder));
    }

    void printCommandRefusesBeforeThePreview()
    {
        int shown = 0;
        int pages = 0;
        print->showReport = [&](const report::BandReport &r, QWidget *) {
            ++shown;
            pages = r.pageCount();
        };
        Tfmprint &c = *print->chooser();
        print->printThroughLayout(nullptr, true);   // the designer is on: nothing at all
        QCOMPARE(shown, 0);

        addLayout("목록");
        QTimer::singleShot(0, &c, [&c] { c.GridDblClick(); });
        print->printThroughLayout(nullptr, false);
        QCOMPARE(shown, 1);
        QCOMPARE(pages, 3);

        // A record area of no height is refused with a message, no preview.
        print->store().remove(c.chosenRecNo());
        addLayout("높이 없음", QByteArray(cp(kLayout)).replace("HT100", "HT0"));
        QString said;
        QTimer::singleShot(0, &c, [&c, &said] {
            answerNextMessage(&said, QStringLiteral("확인"));
            c.GridDblClick();
        });
        print->printThroughLayout(nullptr, false);
        QCOMPARE(shown, 1);
        QVERIFY2(said.contains(QStringLiteral("높이")), qPrintable(said));

        // An edit pending: the message, and no chooser.
        session.beginEdit();
        answerNextMessage(&said, QStringLiteral("확인"));
        print->printThroughLayout(nullptr, false);
        QCOMPARE(said, QStringLiteral("데이타 수정/추가 중입니다."));
        session.cancel();
    }
};

QTEST_MAIN(ChooserTest)
#include "chooser_qtest.moc"
