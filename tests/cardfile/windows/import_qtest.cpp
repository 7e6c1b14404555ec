// The batch-import dialogs: the import list, the field combos, a batch that
// leaves only the files it could not take in the list, and the main
// window's commands.

#include "mainwindow_fixture.h"
#include "open_fixture.h"

#include "cardfile/import/Uhwp.h"
#include "cardfile/import/Urtf.h"
#include "cardfile/mainwindow/Umain.h"
#include "cardfile/model/hwpimport.h"
#include "components/dirtree/dirtree.h"
#include "platform/paths.h"
#include "ui_Tfmordalin.h"

#include "../../hwp_writer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs the two batch-import dialogs and the main window's import commands against a real card file
// and real documents on disk. Before each test, init writes the table, its descriptor and six
// documents and opens them as cf. A test then fills the import list from a folder, chooses fields,
// starts the batch with SpeedButton5Click, and reads the outcome from the dialog and from the
// records. The batch ends in a message box that blocks the call, so its answer has to be queued
// before the batch starts.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // QVERIFY leaves only the function it stands in: after a failed open the test counts as
    // failed, but the caller goes on. It expands to a plain return, so this helper must stay void.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The length is passed on, because the generated documents are binary and a copy made from the
// pointer alone would end at the first zero byte.
QByteArray b(const std::string &s) { return QByteArray(s.data(), qsizetype(s.size())); }

template <typename T>
T *child(QWidget *w, const char *name)
{
    // The search goes by object name through all levels below w. A miss ends the whole program, so
    // callers use the result without a null check.
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}

QString countOf(QWidget *w) { return child<QLabel>(w, "laEA")->text(); }

// Answers the next message box with its OK button, while a modal dialog
// (not a message box) may stay the active modal window until it comes.
void answerNextMessageBox(QString *text, int triesLeft = 1000)
{
    // The timer also fires inside the event loop of an open modal dialog, which is what lets a
    // blocked call be answered. It looks every 10 ms and gives up after about ten seconds (1001
    // looks), leaving *text as it was; text must stay valid for that long.
    QTimer::singleShot(10, [text, triesLeft] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            *text = box->text();
            box->accept();
            return;
        }
        if (triesLeft > 0)
            answerNextMessageBox(text, triesLeft - 1);
    });
}

} // namespace

// The three folders last for the whole run, not for one test, so whatever a test changes in them
// must be put back by init.
class ImportTest : public QObject
{
    Q_OBJECT
    QTemporaryDir home, cards, docs;
    // Made anew by init. The dialogs that are given *cf are locals of the test functions, so they
    // are gone before cleanup drops it.
    std::unique_ptr<cardfile::CardFile> cf;

private slots:
    void init()
    {
        paths::setProgramDir(home.path());
        cardfile::setConverterPath(QStringLiteral(ORDALIN_BINARY_DIR "/app/hwp2txt"));
        const QString dbf = cards.filePath("DOCS.DBF");
        // Without these removals the records of one test would be counted in the next.
        QFile::remove(dbf);
        QFile::remove(cards.filePath("DOCS.SMT"));
        // Two character fields, a number and a memo: the field combos should offer just the first
        // two, at index 0 and 1, and the imported text goes to BODY, which the tests read as
        // memo(0).
        engine::Table::Create(fsName(dbf),
                              {{"TITLE", 'C', 20, 0}, {"FNAME", 'C', 80, 0}, {"NUM", 'N', 5, 0}, {"BODY", 'M', 10, 0}});
        cardfile::Descriptor d(cards.filePath("DOCS.ODL"));
        d.setComment("docs");
        d.setKorname("TITLE", codec::toCp949(QStringLiteral("제목")));
        d.setKorname("FNAME", codec::toCp949(QStringLiteral("파일")));
        QVERIFY(d.save());
        cf = std::make_unique<cardfile::CardFile>();
        QCOMPARE(cf->open(cards.filePath("DOCS.SMT")), cardfile::CardFile::OpenResult::Opened);
        cf->setMode(cardfile::EditMode::Browsing);

        // Three documents for the HWP dialog (one of them with its extension in capitals), two for
        // the plain dialog, and f.doc, which neither may list. The expected counts of 3 and 2 in
        // the tests depend on this set.
        hwpw::Hwp5 v5;
        v5.sections = {hwpw::paragraph(hwpw::utf16("본문입니다"))};
        v5.title = hwpw::utf16("보고서");
        writeFile(docs.filePath("a.hwp"), b(hwpw::hwp5(v5)));
        // Only the flag differs from a.hwp, so a refusal of b.hwp can come from nothing but the
        // password.
        v5.flags |= hwpw::kPassword;
        writeFile(docs.filePath("b.hwp"), b(hwpw::hwp5(v5)));
        hwpw::Hwp3 v3;
        v3.paragraphs = {hwpw::paragraph3(hwpw::hchars("옛 문서"))};
        writeFile(docs.filePath("C.HWP"), b(hwpw::hwp3(v3)));
        writeFile(docs.filePath("d.txt"), "plain\r\ntext");
        // The size is given because the text has a zero in the middle: 3 + 1 + 4 = 8 bytes. It
        // shows later whether the import keeps all of them.
        writeFile(docs.filePath("e.cap"), QByteArray("cap\0ture", 8));
        writeFile(docs.filePath("f.doc"), "other");
    }

    void cleanup()
    {
        // The card file is closed here so that the next init can remove and recreate its files.
        cf.reset();
        cardfile::setConverterPath(QString());
    }

    void listKeepsOneRowPerNameAndCountsIt()
    {
        Tfmhwp dlg(*cf);
        dlg.setFolder(docs.path());
        auto *files = child<QListWidget>(&dlg, "FList");
        QCOMPARE(files->count(), 3); // a.hwp, b.hwp, C.HWP: the mask ignores case
        files->item(0)->setSelected(true);
        files->item(2)->setSelected(true);
        child<QPushButton>(&dlg, "btnAppend")->click();
        QCOMPARE(dlg.names(), QStringList({"a.hwp", "C.HWP"}));
        // The two names already listed are skipped and b.hwp goes to the end, so the list keeps
        // the order of adding, not that of the folder.
        child<QPushButton>(&dlg, "btnAppendAll")->click();
        QCOMPARE(dlg.names(), QStringList({"a.hwp", "C.HWP", "b.hwp"}));
        QCOMPARE(countOf(&dlg), "3");
        auto *grid = child<QTableWidget>(&dlg, "fileGrid");
        grid->selectRow(1);
        child<QPushButton>(&dlg, "btnDelete")->click();
        QCOMPARE(dlg.names(), QStringList({"a.hwp", "b.hwp"}));
        // The row below moves up into the gap and becomes current: row 1 was C.HWP and is now
        // b.hwp.
        QCOMPARE(grid->currentRow(), 1);
        QCOMPARE(countOf(&dlg), "2");
        child<QPushButton>(&dlg, "btnDeleteAll")->click();
        QCOMPARE(countOf(&dlg), "0");
        QVERIFY(dlg.names().isEmpty());

        // The field combos offer the character fields only, none chosen.
        auto *combo = child<QComboBox>(&dlg, "Combo1");
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(0), QStringLiteral("제목"));
        QCOMPARE(combo->currentIndex(), -1);
    }

    // The folder list is the program's folder tree: it follows the folder
    // shown and a folder chosen in it lists its files.
    void theFolderTreeAndTheFileListFollowEachOther()
    {
        Tfmhwp dlg(*cf);
        auto *tree = child<TDirTree>(&dlg, "DirectoryListBox1");
        dlg.setFolder(home.path());
        // The temporary folder may be reached through a symbolic link; the tree reports the
        // resolved path, with a slash at its end.
        QCOMPARE(tree->GetSelectedPath(), QDir(home.path()).canonicalPath() + "/");
        tree->OpenPath(docs.path());
        QCOMPARE(child<QListWidget>(&dlg, "FList")->count(), 3);
    }

    // The same steps on both dialogs with opposite results: the HWP list is dropped with its
    // folder, the plain list survives the change.
    void aChangeOfFolderEmptiesOnlyTheHwpList()
    {
        Tfmhwp hwpDlg(*cf);
        hwpDlg.setFolder(docs.path());
        hwpDlg.btnAppendAllClick();
        hwpDlg.setFolder(home.path());
        QVERIFY(hwpDlg.names().isEmpty());

        TfmRTF rtfDlg(*cf);
        rtfDlg.setFolder(docs.path());
        QCOMPARE(child<QListWidget>(&rtfDlg, "FList")->count(), 2); // d.txt, e.cap
        rtfDlg.btnAppendAllClick();
        rtfDlg.setFolder(home.path());
        QCOMPARE(rtfDlg.names(), QStringList({"d.txt", "e.cap"}));
    }

    void hwpBatchLeavesTheFailedFilesWithTheirReasons()
    {
        Tfmhwp dlg(*cf);
        dlg.setFolder(docs.path());
        dlg.btnAppendAllClick();
        // Index 0 is TITLE, which takes the document's title, and index 1 is FNAME, which takes
        // the file name; with CBpath on, that is the full path.
        child<QComboBox>(&dlg, "Combo1")->setCurrentIndex(0);
        child<QComboBox>(&dlg, "Combo2")->setCurrentIndex(1);
        child<QCheckBox>(&dlg, "CBpath")->setChecked(true);
        QString message;
        answerNextMessage(&message);
        dlg.SpeedButton5Click();
        QVERIFY(message.contains(QStringLiteral("2개 파일을 불러 넣었습니다.")));
        QVERIFY(message.contains(QStringLiteral("b.hwp: 암호가 걸린 문서입니다.")));
        QCOMPARE(dlg.names(), QStringList({"b.hwp"}));
        QCOMPARE(child<QTableWidget>(&dlg, "fileGrid")->item(0, 0)->toolTip(), QStringLiteral("암호가 걸린 문서입니다."));
        QCOMPARE(countOf(&dlg), "1");
        // The gauge counts the files tried, the refused one included: 3, although only 2 records
        // were added.
        QCOMPARE(child<QProgressBar>(&dlg, "Gauge1")->value(), 3);
        QVERIFY(dlg.importIdle());
        QCOMPARE(dlg.result(), 0); // not closed: 일괄작업후 자동 닫기 is off

        // The refused file leaves no empty record behind, so C.HWP directly follows a.hwp. Each
        // paragraph ends in a CR LF in the stored memo.
        QCOMPARE(cf->recordCount(), 2);
        QVERIFY(cf->first());
        QCOMPARE(cf->texts().value(0), QStringLiteral("보고서"));
        QCOMPARE(cf->texts().value(1), docs.filePath("a.hwp"));
        QCOMPARE(cf->memo(0), codec::toCp949(QStringLiteral("본문입니다\r\n")));
        QVERIFY(cf->next());
        QCOMPARE(cf->memo(0), codec::toCp949(QStringLiteral("옛 문서\r\n")));
    }

    void plainBatchStoresTheBytesAndCloses()
    {
        TfmRTF dlg(*cf);
        dlg.setFolder(docs.path());
        dlg.btnAppendAllClick();
        // CBpath is left alone here, so FNAME gets the bare name, "d.txt".
        child<QComboBox>(&dlg, "Combo2")->setCurrentIndex(1);
        QString message;
        answerNextMessage(&message);
        dlg.SpeedButton5Click();
        QCOMPARE(message, QStringLiteral("2개 파일을 불러 넣었습니다."));
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(cf->recordCount(), 2);
        QVERIFY(cf->first());
        QCOMPARE(cf->texts().value(1), QStringLiteral("d.txt"));
        QCOMPARE(cf->memo(0), QByteArray("plain\r\ntext"));
        QVERIFY(cf->next());
        QCOMPARE(cf->memo(0), QByteArray("cap\0ture", 8));
    }

    // A file removed from the folder while a batch runs is no longer
    // offered afterwards.
    void theFileListIsReadAgainAfterABatch()
    {
        TfmRTF dlg(*cf);
        dlg.setFolder(docs.path());
        auto *files = child<QListWidget>(&dlg, "FList");
        QCOMPARE(files->count(), 2);
        // Only d.txt goes into the batch. The other file is deleted at the first step of the
        // gauge, so the list can shrink from 2 to 1 only if the folder is read again afterwards.
        // Later steps find nothing to delete, which does no harm.
        files->item(0)->setSelected(true); // d.txt
        dlg.btnAppendClick();
        connect(child<QProgressBar>(&dlg, "Gauge1"), &QProgressBar::valueChanged, this,
                [this] { QFile::remove(docs.filePath("e.cap")); });
        QString message;
        answerNextMessage(&message);
        dlg.SpeedButton5Click();
        QCOMPARE(message, QStringLiteral("1개 파일을 불러 넣었습니다."));
        QCOMPARE(files->count(), 1);
        QCOMPARE(files->item(0)->text(), QStringLiteral("d.txt"));
    }

    void mainWindowCommandsFollowTheEditMode()
    {
        MainWindow w;
        QVERIFY(w.OpenCardFile(cards.filePath("DOCS.SMT")));
        w.SetUIState(UiState::Normal);
        QVERIFY(inner(w).ui->mnImport->menuAction()->isEnabled());
        QVERIFY(w.isReady(inner(w).ui->HWP1));
        QVERIFY(w.isReady(inner(w).ui->TXTCAP1));
        // With a record being added, the command must answer with a message instead of opening its
        // dialog.
        w.session().beginAdd();
        QString message;
        answerNextMessage(&message);
        w.HWP1Click();
        QCOMPARE(message, QStringLiteral("데이타 수정/추가 중입니다."));
        w.session().cancel();
    }

    // The HWP dialog stays open after a batch: the window behind it already
    // shows the record count and the record the batch ended on.
    void windowShowsTheLastImportedRecordWhileTheDialogStaysOpen()
    {
        MainWindow w;
        QVERIFY(w.OpenCardFile(cards.filePath("DOCS.SMT")));
        w.SetUIState(UiState::Normal);
        QString memoDuringDialog, countDuringDialog, message;
        bool ran = false;
        // HWP1Click does not return until the dialog closes, so the batch and the look at the
        // window behind it both happen in this callback. Another kind of modal window is closed at
        // once; ran then stays false and the test fails instead of hanging.
        onNextModal([&](QWidget *d) {
            auto *dlg = qobject_cast<Tfmhwp *>(d);
            if (!dlg) {
                d->close();
                return;
            }
            dlg->setFolder(docs.path());
            dlg->btnAppendAllClick();
            // The import dialog itself is the active modal window at this point, so the helper
            // that waits past it for a message box is used.
            answerNextMessageBox(&message);
            dlg->SpeedButton5Click();
            memoDuringDialog = inner(w).MemoEditor->RichEdit1->toPlainText();
            countDuringDialog = inner(w).ui->labnum->text();
            ran = true;
            dlg->close();
        });
        w.HWP1Click();
        QVERIFY(ran);
        QVERIFY(message.contains(QStringLiteral("2개 파일을 불러 넣었습니다.")));
        QCOMPARE(countDuringDialog, QStringLiteral("2"));
        QCOMPARE(memoDuringDialog, QStringLiteral("옛 문서\n"));
    }

    void memoLoadsAnHwpDocumentAndSaysWhyNot()
    {
        MainWindow w;
        QVERIFY(w.OpenCardFile(cards.filePath("DOCS.SMT")));
        QVERIFY(inner(w).MemoEditor->loadFile(docs.filePath("C.HWP")));
        QCOMPARE(inner(w).MemoEditor->RichEdit1->toPlainText(), QStringLiteral("옛 문서\n"));
        // Loading goes through two work files; neither may be left over once the text is in the
        // memo.
        QVERIFY(!QFile::exists(cardfile::hwpWorkOutput()));
        QVERIFY(!QFile::exists(cardfile::hwpWorkCopy()));

        QString message;
        answerNextMessage(&message);
        QVERIFY(!inner(w).MemoEditor->loadFile(docs.filePath("b.hwp")));
        QCOMPARE(message, QStringLiteral("암호가 걸린 문서입니다."));
        // A refused document leaves the text loaded before it untouched.
        QCOMPARE(inner(w).MemoEditor->RichEdit1->toPlainText(), QStringLiteral("옛 문서\n"));
    }
};

// The macro supplies main and the application object, without which no widget can be created.
QTEST_MAIN(ImportTest)
#include "import_qtest.moc"
