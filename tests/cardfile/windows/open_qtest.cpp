// Opening card files: by .SMT and by .QLV, the refusals, encrypted files,
// the input screen built from the descriptor, the legacy layout, the close
// prompt and the last file reopened at the next start.

#include "folder_fixture.h"
#include "open_fixture.h"

#include "cardfile/config/settingsfile.h"
#include "cardfile/mainwindow/Uinput.h"
#include "cardfile/model/cardfileset.h"
#include "cardfile/mainwindow/Umain.h"
#include "mainwindow_fixture.h"
#include "cardfile/open/Ucrypt2.h"
#include "components/dataset/recordlistmodel.h"
#include "components/input/entedit.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/ui.h"

#include "ui_Tfmcrypt2.h"
#include "ui_Tfminput.h"
#include "ui_Tfmordalin.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

// Each test leaves card files on disk through the engine and the descriptor, as another program
// would, then drives a real MainWindow over them and reads back its session, its widgets and the
// files it wrote. Qt Test runs the private slots in the order declared, with initTestCase once at
// the start and init before each test. Modal boxes block the call that opens them, so their
// answers are set up with onNextModal or answerNextMessage before that call. QTRY_ checks stand
// where the window finishes its work later, from the event loop.
class OpenTest : public QObject
{
    Q_OBJECT
    QTemporaryDir home;
    // The card files go here, apart from the program folder in home, and init is handed this path
    // before each test.
    QTemporaryDir data;

    // The editor gives its text with single \n breaks, so a memo stored as "메모 1\r\n둘째 줄" is
    // compared with "메모 1\n둘째 줄".
    static QString memoText(Tfmordalin &w) { return inner(w).MemoEditor->RichEdit1->toPlainText(); }

private slots:
    void initTestCase()
    {
        // The tests with encrypted tables derive keys several times over; at the least cost that
        // takes little of the run.
        fastPasswords();
        // Puts the program folder in a temporary place, so the program folder of the machine
        // running the tests is not the one used.
        paths::setProgramDir(home.path());
        ui::installFontSubstitutions(); // as the program's start-up: 굴림체 is drawn with a Korean font
    }

    // Qt Test also calls this before each row of a data-driven test, so the files of one refused
    // row are not there for the next.
    void init()
    {
        clearSettingsAndFolder(data.path());
    }

    void opensBySmtAndByPointerFile()
    {
        const QString smt = makeAddressFile(data.path());
        // The order counts: makeAddressFile writes no pointer file, so the first pass, by .SMT,
        // has to make 주소록.QLV before the second pass can open by it.
        for (const QString &chosen : {smt, data.filePath(QStringLiteral("주소록.QLV"))}) {
            MainWindow w;
            w.openChosenFile(chosen);
            QVERIFY(w.tableOpen());
            // Holds in both passes: a pointer file is followed to its card file, and the session
            // keeps the path of the .SMT, not of the .QLV.
            QCOMPARE(w.session().path(), smt);
            QCOMPARE(w.windowTitle(), QStringLiteral("오르달리 - 주소록"));
            QVERIFY(!w.session().noComment());
            // The pointer file of the description is made when missing.
            QVERIFY(QFile::exists(data.filePath(QStringLiteral("주소록.QLV"))));
            // No event has been handled since the file was opened, so the first record is still to
            // come; the fields, labels and tabs checked below are there already.
            QCOMPARE(w.session().mode(), cardfile::EditMode::Opening);

            // The table has four fields, but the two memo fields go to the tabs and only NAME and
            // NOTE get a place on the screen.
            QCOMPARE(inner(w).Screen->FieldCount, 2);
            // textFields() counts from 0 while the arrays of Screen count from 1, so the field at
            // n - 1 belongs to the control at n.
            QCOMPARE(w.session().textFields()[1 - 1].name, QByteArray("NAME"));
            // Both arrays share one numbering: a field has its control in one of them and null in
            // the other. NOTE is a memo control because the descriptor marks it multi-line.
            QVERIFY(inner(w).Screen->FieldEdits[1] && !inner(w).Screen->FieldMemos[1]);
            QVERIFY(inner(w).Screen->FieldMemos[2] && !inner(w).Screen->FieldEdits[2]);
            // The limit is the width of the table's field, C 20 for NAME.
            QCOMPARE(inner(w).Screen->FieldEdits[1]->MaxLength(), 20);
            QCOMPARE(inner(w).Screen->FieldLabels[1]->text(), QStringLiteral("이름"));
            QCOMPARE(inner(w).Screen->FieldLabels[2]->text(), QStringLiteral("비고"));
            // The control carries its field number, counted from 1 like the arrays.
            QCOMPARE(inner(w).Screen->FieldEdits[1]->property("Tag").toInt(), 1);
            // Default places: labels at the left, controls at 60, the second
            // field under the first.
            QCOMPARE(inner(w).Screen->FieldEdits[1]->pos(), QPoint(60, 4));
            QCOMPARE(inner(w).Screen->FieldLabels[2]->x(), 8);
            QVERIFY(inner(w).Screen->FieldMemos[2]->y() > inner(w).Screen->FieldEdits[1]->geometry().bottom());
            QCOMPARE(int(w.session().memoFields().size()), 2);
            QCOMPARE(inner(w).memoTabs->count(), 2);
            QCOMPARE(inner(w).memoTabs->tabText(0), QStringLiteral("내용"));
            // The descriptor gives MEMO2 no Korean name, so its tab shows the default one.
            QCOMPARE(inner(w).memoTabs->tabText(1), QStringLiteral("메모2"));
            QCOMPARE(w.session().recordCount(), 3);

            // The first record follows 20 ms later.
            QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
            QCOMPARE(w.uiState(), UiState::Normal);
            QCOMPARE(inner(w).Screen->FieldEdits[1]->text(), QStringLiteral("홍길동"));
            // NOTE is an ordinary C field holding "첫줄\r\n둘째줄"; the control shows the break as a
            // single \n.
            QCOMPARE(inner(w).Screen->FieldMemos[2]->toPlainText(), QStringLiteral("첫줄\n둘째줄"));
            QCOMPARE(memoText(w), QStringLiteral("메모 1\n둘째 줄"));
            QCOMPARE(inner(w).ui->labnum->text(), QStringLiteral("3"));
            // The record list fills once the record is shown: text fields only.
            QTRY_VERIFY(w.session().recordList()->table());
            QCOMPARE(w.session().recordList()->rowCount(), 3);
            QCOMPARE(w.session().recordList()->columnCount(), 2);
            QCOMPARE(w.session().recordList()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("이름"));
            QCOMPARE(w.session().recordList()->index(2, 0).data().toString(), QStringLiteral("이영희"));
            // The list starts on the record that is shown, the first, so choosing row 1 below is a
            // real change of row.
            QCOMPARE(inner(w).ui->DBGrid1->currentIndex().row(), 0);

            // Choosing a row in the list moves the table and shows that record.
            inner(w).ui->DBGrid1->setCurrentIndex(w.session().recordList()->index(1, 0));
            QTRY_COMPARE(inner(w).Screen->FieldEdits[1]->text(), QStringLiteral("김철수"));
        }
    }

    // The input screen is laid out in its font: labels whole and left of
    // their fields, fields as tall as the font needs, one under the other;
    // a multi-line field shows several lines and scrolls the rest.
    void inputScreenGrowsWithItsFont()
    {
        // Opens the same file in a new window for each font size and measures the controls against
        // the font's own metrics, not against fixed pixels, so the checks hold whichever font is
        // really drawn.
        const QString smt = makeAddressFile(data.path());
        {
            // Gives the first record a note of six lines, more than the three the field has to
            // show. The block ends the table object before a window opens the same file.
            engine::Table t;
            t.Open(fsName(data.filePath("ADDR.DBF")));
            t.Go(1);
            t.Edit();
            t.SetString("NOTE", cpb("하나\r\n둘\r\n셋\r\n넷\r\n다섯\r\n여섯"));
            t.Post();
        }
        int lastHeight = 0;
        // The sizes have to rise: each pass wants the edit strictly taller than the one before,
        // which lastHeight carries over, starting from 0.
        for (int points : {9, 12, 16}) {
            MainWindow w;
            QFont font(QStringLiteral("굴림체"));
            font.setPointSize(points);
            // The font is set before the file is opened, because opening is what builds the fields
            // and lays them out.
            inner(w).ui->panpanContents->setFont(font);
            // The window has to be shown, or the scroll bar checked below would not count as
            // visible.
            w.show();
            QVERIFY(w.OpenCardFile(smt));
            QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
            const QFontMetrics fm(font);
            TEnterEdit *name = inner(w).Screen->FieldEdits[1];
            QPlainTextEdit *note = inner(w).Screen->FieldMemos[2];
            for (int i = 1; i <= 2; ++i) {
                QLabel *label = inner(w).Screen->FieldLabels[i];
                QVERIFY(label->height() >= fm.height());
                QVERIFY(label->width() >= fm.horizontalAdvance(label->text()));
                // right() is the label's last pixel column, so a strict comparison is enough to
                // keep label and control from overlapping.
                QVERIFY(label->geometry().right() < inner(w).Screen->control(i)->x());
            }
            QVERIFY(name->height() >= fm.height() + 4);
            QVERIFY(name->height() > lastHeight);
            lastHeight = name->height();
            QVERIFY(inner(w).Screen->FieldLabels[2]->y() > name->geometry().bottom());
            QVERIFY(note->y() > name->geometry().bottom());
            // At least three of the six lines must fit; the rest are reached by the scroll bar,
            // whose range must then be above 0.
            QVERIFY(note->viewport()->height() >= 3 * QFontMetrics(note->font()).lineSpacing());
            QCOMPARE(note->toPlainText(), QStringLiteral("하나\n둘\n셋\n넷\n다섯\n여섯"));
            // A point at the top left of the view falls in block 0, so the note is shown from its
            // first line and not scrolled down.
            QCOMPARE(note->cursorForPosition(QPoint(2, 2)).blockNumber(), 0);
            QTRY_VERIFY(note->verticalScrollBar()->isVisible());
            QVERIFY(note->verticalScrollBar()->maximum() > 0);
        }
    }

    // The open dialog starts in the program folder and lists the card files
    // kept there, but not the layout table's memo file, the program's own.
    void openDialogLeavesOutTheLayoutTable()
    {
        makeAddressFile(home.path(), "주소록", "CARDS");
        {
            // The file stays empty, as the test looks only at the names listed.
            QFile f(QDir(home.path()).filePath(QStringLiteral("prtformo.SMT")));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        MainWindow w;
        w.show();
        auto listed = std::make_shared<QStringList>();
        auto folder = std::make_shared<QString>();
        // QFileDialog reads a folder in the background, so its list may be empty when the dialog
        // appears. This looks again every 20 ms until CARDS.SMT is there, at most 200 times, about
        // 4 seconds, and then rejects the dialog either way. It is captured by reference because
        // it calls itself; it outlives the dialog, which closes before SpeedButton1Click returns.
        std::function<void(QFileDialog *, int)> whenListed = [listed, &whenListed](QFileDialog *d, int triesLeft) {
            // "listView" is the object name inside Qt's own file dialog; without that view the
            // list stays empty and the check for CARDS.SMT fails.
            auto *view = d->findChild<QAbstractItemView *>(QStringLiteral("listView"));
            // Each try starts afresh, so what is left at the end is one reading of the list,
            // without repeats.
            listed->clear();
            if (view)
                for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                    listed->append(view->model()->index(r, 0, view->rootIndex()).data().toString());
            if (listed->contains(QStringLiteral("CARDS.SMT")) || triesLeft == 0) {
                d->reject();
                return;
            }
            // With the dialog as its context, a waiting timer is dropped when the dialog is
            // destroyed.
            QTimer::singleShot(20, d, [d, triesLeft, &whenListed] { whenListed(d, triesLeft - 1); });
        };
        onNextModal([&](QWidget *m) {
            auto *d = qobject_cast<QFileDialog *>(m);
            if (!d) {
                // Another window in the dialog's place is closed so that the click can return;
                // folder then stays empty and the comparison below fails.
                m->close();
                return;
            }
            *folder = d->directory().absolutePath();
            whenListed(d, 200);
        });
        // Returns only when the dialog has been closed, so folder and listed are filled by the
        // next line.
        w.SpeedButton1Click();
        QCOMPARE(*folder, QDir(home.path()).absolutePath());
        // Finding CARDS.SMT shows that the list had been read, which gives the absence of
        // prtformo.SMT in the next check its meaning.
        QVERIFY2(listed->contains(QStringLiteral("CARDS.SMT")), qPrintable(listed->join(' ')));
        QVERIFY2(!listed->contains(QStringLiteral("prtformo.SMT")), qPrintable(listed->join(' ')));
        QVERIFY(!w.tableOpen());
    }

    // Each row is a file to write, its bytes, and the text the refusal must begin with. A name
    // starting with "@home/" goes to the program folder, the others to data.
    void refusesFilesItCannotOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("korean name") << "주소.SMT" << QByteArray("x") << "파일명이 영문자로 된 파일만 읽어올릴 수 있습니다.";
        QTest::newRow("layout table") << "@home/prtformo.smt" << QByteArray("x") << "본 프로그램이 사용중인 파일입니다.";
        // The pointer file itself is well formed, a CP949 name and a line end; it is refused for
        // the Korean name in it, with another message than the one for choosing such a file
        // directly.
        QTest::newRow("pointer to a korean name")
            << "A.QLV" << codec::toCp949(QStringLiteral("주소.SMT\r\n")) << "임의로 수정된 파일인 것 같습니다.\n읽을 수가 없습니다.";
        // The name in the pointer is acceptable, but no such file exists, so the message is the
        // general one for a file that does not open.
        QTest::newRow("pointer to a missing file")
            << "B.QLV" << QByteArray("NOFILE.SMT\r\n")
            << "파일을 열 수 없습니다.\n오르달리용 파일이 아니거나\n망가진 파일인지 확인해보십시오.";
        QTest::newRow("other kind") << "A.TXT" << QByteArray("x") << "본 프로그램에서 사용할 수 없는 파일입니다.";
        QTest::newRow("memo file without its table")
            << "LONE.SMT" << QByteArray("x")
            << "파일을 열 수 없습니다.\n오르달리용 파일이 아니거나\n망가진 파일인지 확인해보십시오.";
        // The engine's cause is told in Korean.
        QTest::newRow("damaged table")
            << "DAMAGED.SMT" << QByteArray("x")
            << "파일을 열 수 없습니다.\n오르달리용 파일이 아니거나\n망가진 파일인지 확인해보십시오.\n\n파일의 구조가 올바르지 않습니다.\n(";
    }

    void refusesFilesItCannotOpen()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        // mid(6) cuts off "@home/", six characters: "@home/prtformo.smt" becomes prtformo.smt in
        // the program folder.
        const QString path = name.startsWith('@') ? QDir(home.path()).filePath(name.mid(6)) : data.filePath(name);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // Only this row gets a table beside its memo file, one whose bytes are no table. The
        // engine therefore has something to read and a cause to report, unlike LONE.SMT, which has
        // no table at all.
        if (name == QLatin1String("DAMAGED.SMT")) {
            QFile table(data.filePath("DAMAGED.DBF"));
            QVERIFY(table.open(QIODevice::WriteOnly));
            table.write("not a table");
        }
        // Refused with nothing open, and with a card file open: that one
        // stays open and shown as it was.
        const QString open = makeAddressFile(data.path());
        for (bool withOpen : {false, true}) {
            MainWindow w;
            w.show();
            if (withOpen) {
                QVERIFY(w.OpenCardFile(open));
                QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
            }
            QString shown;
            // Set up before the file is chosen, since the message box may hold up openChosenFile
            // until it is answered.
            answerNextMessage(&shown);
            w.openChosenFile(path);
            QTRY_VERIFY(!shown.isEmpty());
            // A table that cannot be read adds the engine's cause to the message.
            QVERIFY2(shown.startsWith(message), qPrintable(shown));
            QVERIFY(w.isVisible());
            if (!withOpen) {
                QVERIFY(!w.tableOpen());
                QCOMPARE(w.uiState(), UiState::Closed);
                QVERIFY(w.session().path().isEmpty());
                // The checks below are about the card file that was open before, so the pass
                // without one ends here.
                continue;
            }
            QVERIFY(w.tableOpen());
            QCOMPARE(w.session().path(), open);
            // Waits for browsing to be in force again before the shown record is compared.
            QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
            QCOMPARE(w.uiState(), UiState::Normal);
            QCOMPARE(w.windowTitle(), QStringLiteral("오르달리 - 주소록"));
            QCOMPARE(inner(w).Screen->FieldEdits[1]->text(), QStringLiteral("홍길동"));
            QCOMPARE(inner(w).memoTabs->count(), 2);
        }
    }

    void encryptedFileTakesOnlyItsPassword()
    {
        const QString smt = makeAddressFile(data.path());
        {
            // Encrypts the finished table in place, with the password set first. The password goes
            // in as CP949 bytes, the form in which the session is later expected to hold what was
            // typed at the prompt.
            engine::Table t;
            t.Open(fsName(data.filePath("ADDR.DBF")), engine::DriverNsx, true);
            QVERIFY(t.SetPassword(cpb("열쇠1")));
            QVERIFY(t.DbfEncrypt());
        }
        MainWindow w;
        w.show();
        QStringList messages;
        // A wrong password keeps the prompt open; the right one opens the file.
        onNextModal([&messages](QWidget *m) {
            auto *prompt = qobject_cast<Tfmcrypt2 *>(m);
            QVERIFY(prompt);
            QCOMPARE(prompt->windowTitle(), QStringLiteral("암호화된 파일"));
            prompt->ui->Edit1->setText(QStringLiteral("틀린암호"));
            // The answer to the error box is set up from inside the prompt's own handler, before
            // the click that raises that box.
            onNextModal([&messages, prompt](QWidget *box) {
                messages << qobject_cast<QMessageBox *>(box)->text();
                box->close();
                // Queued, so that the error box can close and control come back to the prompt
                // before the second password is typed. The prompt must still be visible then.
                QTimer::singleShot(0, prompt, [prompt] {
                    QVERIFY(prompt->isVisible());
                    prompt->ui->Edit1->setText(QStringLiteral("열쇠1"));
                    prompt->ui->SpeedButton1->click();
                });
            });
            prompt->ui->SpeedButton1->click();
        });
        // Runs through the prompt, the error box and the second try before it returns, so messages
        // is complete on the next line.
        QVERIFY(w.OpenCardFile(smt));
        // Exactly one message: the wrong password was refused once and the right one raised
        // nothing.
        QCOMPARE(messages, QStringList{QStringLiteral("암호가 틀립니다.")});
        QVERIFY(w.session().isEncrypted());
        QCOMPARE(w.session().password(), codec::toCp949(QStringLiteral("열쇠1")));
        QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        QCOMPARE(inner(w).Screen->FieldEdits[1]->text(), QStringLiteral("홍길동"));
        QCOMPARE(memoText(w), QStringLiteral("메모 1\n둘째 줄"));
    }

    void cancellingThePasswordKeepsTheProgramRunning()
    {
        const QString smt = makeAddressFile(data.path());
        {
            engine::Table t;
            t.Open(fsName(data.filePath("ADDR.DBF")), engine::DriverNsx, true);
            QVERIFY(t.SetPassword("pw"));
            QVERIFY(t.DbfEncrypt());
        }
        MainWindow w;
        w.show();
        QString shown;
        onNextModal([&shown](QWidget *m) {
            QVERIFY(qobject_cast<Tfmcrypt2 *>(m));
            // Cancelling raises a message at once, so its answer has to be waiting before the
            // button is clicked.
            answerNextMessage(&shown);
            static_cast<Tfmcrypt2 *>(m)->ui->BitBtn2->click(); // "취소"
        });
        w.openChosenFile(smt);
        // No waiting here: both the prompt and the message have been dealt with by the time
        // openChosenFile returns.
        QCOMPARE(shown, QStringLiteral("파일을 열 수 없습니다."));
        QVERIFY(!w.tableOpen());
        QVERIFY(w.isVisible());
        QCOMPARE(w.uiState(), UiState::Closed);
        QVERIFY(w.session().path().isEmpty());
    }

    void closeAsksForAMissingDescriptionAndUpdatesTheDescriptor()
    {
        // With a null comment makeAddressFile leaves the description out of the descriptor, and
        // that is what makes closing ask for one.
        const QString smt = makeAddressFile(data.path(), nullptr);
        {
            // A stale cached count: close stores the table's count instead.
            IniFile odl(data.filePath("ADDR.ODL"));
            // The table holds 3 records; 77 is far off, so the 3 read back at the end can only
            // have been written by the window.
            odl.writeInteger("File", "dataEA", 77);
            QVERIFY(odl.save());
        }
        MainWindow w;
        QVERIFY(w.OpenCardFile(smt));
        QCOMPARE(w.windowTitle(), QStringLiteral("오르달리"));
        QVERIFY(w.session().noComment());
        QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        // The question comes up inside closeCardFile, so its answer is prepared first.
        onNextModal([](QWidget *m) {
            auto *box = qobject_cast<Tfminput *>(m);
            QVERIFY(box);
            QCOMPARE(box->ui->Label1->text(), QStringLiteral("지금 사용했던 파일에 한글 설명문이 없습니다.\n다음에 이 파일을 "
                                                             "불러오기할 때, 알아보기 쉽게\n한글 이름을 입력해주십시오."));
            box->ui->Edit1->setText(QStringLiteral("주소록: 서울/부산"));
            box->accept();
        });
        w.closeCardFile();
        QVERIFY(!w.tableOpen());
        // The description is stored; the title names no card file once none is open.
        QCOMPARE(w.windowTitle(), QStringLiteral("오르달리"));
        // The description becomes a file name, so the colon and the slash are dropped and the rest
        // kept: "주소록: 서울/부산" gives "주소록 서울부산", with the space that followed the colon.
        const QString qlv = data.filePath(QStringLiteral("주소록 서울부산.QLV"));
        QFile f(qlv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The pointer holds the bare file name and a line end, no folder.
        QCOMPARE(f.readAll(), QByteArray("ADDR.SMT\r\n"));
        // Read afresh after the close, to see what is on disk.
        IniFile odl(data.filePath("ADDR.ODL"));
        QCOMPARE(odl.readString("File", "Comment"), codec::toCp949(QStringLiteral("주소록 서울부산")));
        // The default of -1 tells a missing key from a stored count.
        QCOMPARE(odl.readInteger("File", "dataEA", -1), 3);
        // Only the presence of the two keys is checked, not their values.
        QVERIFY(odl.valueExists("Screen", "mheight"));
        QVERIFY(odl.valueExists("Screen", "mwidth"));
    }

    void cardFileWithoutMemosOpensByItsPointerFile()
    {
        // The one field is text, so there is no memo field, yet the pointer names PLAIN.SMT and
        // the session reports that path.
        engine::Table::Create(fsName(data.filePath("PLAIN.DBF")), {{"TITLE", 'C', 30, 0}});
        QVERIFY(cardfile::writePointerFile(data.path(), cpb("목록").c_str(), QStringLiteral("PLAIN.SMT")));
        MainWindow w;
        w.show();
        w.openChosenFile(data.filePath(QStringLiteral("목록.QLV")));
        QVERIFY(w.tableOpen());
        QCOMPARE(w.session().path(), data.filePath("PLAIN.SMT"));
        QCOMPARE(inner(w).Screen->FieldCount, 1);
    }

    // The test writes no descriptor for this table. The record with LOCK "1" supplies the labels
    // and the description instead, and the second record is an ordinary one.
    void legacyLayoutTakesLabelsFromItsHeaderRecord()
    {
        const QString dbf = data.filePath("OLD.DBF");
        // Of the ten fields only TIT1 to TIT4 reach the screen; MMM becomes the single memo tab.
        engine::Table::Create(fsName(dbf), {{"MMM", 'M', 10, 0}, {"KNO", 'C', 5, 0}, {"CHK", 'C', 1, 0},
                                             {"X1", 'C', 2, 0}, {"X2", 'C', 2, 0}, {"LOCK", 'C', 1, 0},
                                             {"TIT1", 'C', 40, 0}, {"TIT2", 'C', 40, 0}, {"TIT3", 'C', 40, 0},
                                             {"TIT4", 'C', 40, 0}});
        {
            engine::Table t;
            t.Open(fsName(dbf));
            t.Append();
            t.SetString("LOCK", "1");
            // Four labels packed into one field, 8 bytes each in CP949: "책이름  " is three
            // characters of 2 bytes and two spaces. Label 1 is bytes 0 to 7 and label 4 bytes 24
            // to 31, with the padding kept.
            t.SetString("TIT1", cpb("책이름  저자명  출판사  분류어  "));
            // This text of the header record becomes the description in the window title.
            t.SetString("TIT2", cpb("도서목록"));
            t.Post();
            t.Append();
            t.SetString("TIT1", cpb("토지"));
            t.Post();
        }
        MainWindow w;
        QVERIFY(w.OpenCardFile(data.filePath("OLD.SMT")));
        QCOMPARE(w.windowTitle(), QStringLiteral("오르달리 - 도서목록"));
        QCOMPARE(inner(w).Screen->FieldCount, 4);
        QCOMPARE(inner(w).Screen->FieldLabels[1]->text(), QStringLiteral("책이름  "));
        QCOMPARE(inner(w).Screen->FieldLabels[4]->text(), QStringLiteral("분류어  "));
        QCOMPARE(inner(w).Screen->FieldEdits[2]->toolTip(), QStringLiteral("저자명  "));
        QCOMPARE(int(w.session().memoFields().size()), 1);
        QCOMPARE(inner(w).memoTabs->tabText(0), QStringLiteral("내용"));
        // TIT1 is 40 wide, but in this layout the edit reports 0, unlike the field width given to
        // a screen built from a descriptor.
        QCOMPARE(inner(w).Screen->FieldEdits[1]->MaxLength(), 0);
        QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        // Asks for the list directly, so the column count can be compared without waiting.
        w.showRecordList();
        QCOMPARE(w.session().recordList()->columnCount(), 4);
    }

    void lastFileIsReopenedAtTheNextStart()
    {
        const QString smt = makeAddressFile(data.path());
        {
            // Written before a window exists. The test sets up no answer to a question, so with
            // this setting the close below has to go through by itself.
            QFile f(settings::filePath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[close]\r\n");
            f.write(codec::toCp949(QStringLiteral("확인=0\r\n")));
        }
        {
            // The block destroys the first window before the second is made, as when the program
            // ends and is started again.
            MainWindow w;
            w.show();
            QVERIFY(w.OpenCardFile(smt));
            QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
            // close() gives true only if the window accepted the close.
            QVERIFY(w.close());
        }
        MainWindow w;
        w.show();
        // Nothing here asks the second window to open a file; it does so by itself some time after
        // it is shown.
        QTRY_VERIFY(w.tableOpen());
        QCOMPARE(w.session().path(), smt);
        QTRY_COMPARE(inner(w).Screen->FieldEdits[1]->text(), QStringLiteral("홍길동"));
    }

    // A double click on the record count counts the records again: the
    // count shown then is the table's (deleted records left out), whatever
    // the descriptor said before.
    void aDoubleClickOnTheCountCountsTheRecords()
    {
        const QString smt = makeAddressFile(data.path());
        {
            // Adds records 4 to 60 to the fixture's three, then deletes 51 to 60: 60 records in
            // the table, 50 of them not deleted. With 55 in the descriptor, the three possible
            // counts all differ, so the label tells which one was used.
            engine::Table t;
            t.Open(fsName(data.filePath(QStringLiteral("ADDR.DBF"))));
            for (int i = 4; i <= 60; ++i) {
                t.Append();
                t.SetString("NAME", "N" + std::to_string(i));
                t.Post();
            }
            for (uint32_t recno = 51; recno <= 60; ++recno) {
                t.Go(recno);
                t.Delete();
            }
            t.Commit();
            t.Close();
            cardfile::Descriptor d(data.filePath(QStringLiteral("ADDR.ODL")));
            d.setDataEA(55); // stale, and no more than the table holds: trusted until counted
            QVERIFY(d.save());
        }
        MainWindow w;
        QVERIFY(w.OpenCardFile(smt));
        // Opening shows the descriptor's 55 without counting the records.
        QCOMPARE(inner(w).ui->labnum->text(), QStringLiteral("55"));
        QTest::mouseDClick(inner(w).ui->labnum, Qt::LeftButton);
        QCOMPARE(inner(w).ui->labnum->text(), QStringLiteral("50"));
        // The session takes over the new count too, not only the label.
        QCOMPARE(w.session().recordCount(), 50);
    }
};

QTEST_MAIN(OpenTest)
#include "open_qtest.moc"
