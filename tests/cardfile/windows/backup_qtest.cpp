// The backup and restore windows driven from the main window: the names
// they offer, refusals, the questions of a restore over the open card file,
// and the backup offers of opening and closing.

#include "open_fixture.h"

#include "cardfile/backup/Umkback.h"
#include "cardfile/backup/Ureback.h"
#include "cardfile/config/Uconfig.h"
#include "cardfile/config/settingsfile.h"
#include "cardfile/model/backup.h"
#include "components/dirtree/dirtree.h"
#include "mainwindow_fixture.h"
#include "platform/paths.h"

#include "ui_Tfmmkback.h"
#include "ui_Tfmordalin.h"
#include "ui_Tfmreback.h"

#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>

// Drives the backup and restore dialogs through the main window's own commands. These block while
// a dialog is open, so every test arms a handler first; the restore tests add a short timer inside
// it to answer the boxes that the dialog opens in turn. Results are judged by the bytes of the
// card file on disk, the state of the session and the list of questions asked.
class BackupTest : public QObject
{
    Q_OBJECT
    QTemporaryDir home;
    // Emptied before each test, unlike home, where archives written by earlier tests remain; those
    // carry different names.
    QTemporaryDir data;

    // Reads the file whole, for comparing bytes. One that cannot be opened gives an empty array.
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString backups() const { return cardfile::defaultBackupFolder(); }
    // Sorted by name, so that the list can be compared with a fixed one.
    QStringList archives() const { return QDir(backups()).entryList(QDir::Files, QDir::Name); }

    // Runs the backup command; the dialog is driven by act (or its start
    // button is pressed).
    static void backUp(Tfmordalin &w, std::function<void(Tfmmkback *)> act = {})
    {
        // act is captured by value, since the handler runs later, from inside mkBackClick.
        onNextModal([act](QWidget *m) {
            auto *dlg = qobject_cast<Tfmmkback *>(m);
            QVERIFY(dlg);
            if (act)
                act(dlg);
            else
                dlg->Button1->click();
        });
        w.mkBackClick();
    }

private slots:
    void initTestCase() { paths::setProgramDir(home.path()); }

    void init()
    {
        QFile::remove(settings::filePath());
        QDir(backups()).removeRecursively();
        // QTemporaryDir makes its folder only once, so after the removal it has to be created
        // again by hand.
        QDir(data.path()).removeRecursively();
        QDir().mkpath(data.path());
    }

    void backsUpUnderTheOfferedNameNumberedPerDay()
    {
        MainWindow w;
        QVERIFY(w.OpenCardFile(makeAddressFile(data.path())));
        const QString base = QStringLiteral("주소록-") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        QString folder, name, suffix;
        backUp(w, [&](Tfmmkback *dlg) {
            folder = dlg->ui->Label1->text();
            name = dlg->ui->Edit1->text();
            suffix = dlg->ui->Label6->text();
            // The forbidden characters are not taken as typed.
            dlg->ui->Edit1->clear();
            // The dot, the slash and the colon are dropped while typing, so "a.b/c:d" arrives as
            // "abcd". A dot or a slash would upset the file name built from this text and the
            // number.
            QTest::keyClicks(dlg->ui->Edit1, QStringLiteral("a.b/c:d"));
            QCOMPARE(dlg->ui->Edit1->text(), QStringLiteral("abcd"));
            // The offered name is put back before the start button is pressed; the archive names
            // checked below depend on it.
            dlg->ui->Edit1->setText(name);
            dlg->Button1->click();
        });
        QCOMPARE(folder, backups() + "/");
        QCOMPARE(name, base);
        QCOMPARE(suffix, QStringLiteral("-01.ZIP"));
        // The name shown beside the box is the one the archive gets: the
        // next number for this name, the first for a name not used yet.
        QString other;
        backUp(w, [&](Tfmmkback *dlg) {
            suffix = dlg->ui->Label6->text();
            dlg->ui->Edit1->setText(QStringLiteral("다른이름"));
            // Read straight after setText: the number follows the name as it changes. For the
            // unused name it is 01, while the offered name, which already has one archive, stands
            // at 02.
            other = dlg->ui->Label6->text();
            dlg->ui->Edit1->setText(name);
            dlg->Button1->click();
        });
        QCOMPARE(suffix, QStringLiteral("-02.ZIP"));
        QCOMPARE(other, QStringLiteral("-01.ZIP"));
        QCOMPARE(archives(), (QStringList{base + "-01.ZIP", base + "-02.ZIP"}));
        QVERIFY(cardfile::listArchive(QDir(backups()).filePath(base + "-02.ZIP")).entries.size() >= 4);

        // While a record is edited nothing is backed up or restored.
        w.editdbbtnClick();
        // Pointers to members let both commands run through the same check; neither may get as far
        // as its dialog.
        for (auto command : {&Tfmordalin::mkBackClick, &Tfmordalin::reBackClick}) {
            QString said;
            answerNextMessage(&said);
            (w.*command)();
            QCOMPARE(said, QStringLiteral("데이타 수정/추가 중입니다."));
        }
        // Still the two archives from above: the refusal left nothing behind.
        QCOMPARE(archives().size(), 2);
    }

    void restoreOverTheOpenCardFileAsksThenReopensItWithoutTheOpeningOffer()
    {
        const QString smt = makeAddressFile(data.path());
        MainWindow w;
        Tfmconfig config(w.programSettings());
        // Off for now, as the backup offer on opening would be a modal dialog that nobody answers
        // here.
        w.programSettings().setBackupOnOpen(false);
        w.setStartupWindows(&config, nullptr);
        QVERIFY(w.OpenCardFile(smt));
        const QString archive = QDir(home.path()).filePath("a-01.ZIP");
        QVERIFY(cardfile::backupCardFile(w.session(), archive).ok);
        // The bytes of the table at the time of the backup, against which the restored table is
        // compared.
        const QByteArray table = readAll(cardfile::CardFileSet(smt).tablePath());

        w.session().first();
        // After the backup one record is deleted, so the two states can be told apart: 3 records
        // in the archive, 2 in the open card file.
        w.session().deleteCurrent();
        QCOMPARE(w.session().recordCount(), 2);
        // Switched on now, so that an offer would appear if reopening after the restore did not
        // hold it back.
        w.programSettings().setBackupOnOpen(true);

        QStringList asked;
        bool offeredBackup = false;
        bool stayedOpen = false;
        // Runs one restore of file into the data folder and answers its question with Yes or No.
        // The outcome is left in asked, offeredBackup and stayedOpen.
        auto restore = [&](const QString &file, bool yes) {
            onNextModal([&, file, yes](QWidget *m) {
                auto *dlg = qobject_cast<Tfmreback *>(m);
                QVERIFY(dlg);
                // The test sets the choices itself; the dialog's timer is stopped first so that it
                // cannot act in between.
                dlg->Timer1->stop();
                dlg->ui->labelfile->setText(file);
                dlg->ui->DirTree1->OpenPath(data.path());
                QCOMPARE(dlg->ui->LabelDir->text(), data.path() + "/");
                // The question, then (with Yes) no backup dialog on reopening.
                QTimer watch;
                // click below does not return while a message box is open, so the answers come
                // from a timer that looks for the active modal window every 5 ms.
                watch.setInterval(5);
                connect(&watch, &QTimer::timeout, [&] {
                    QWidget *top = QApplication::activeModalWidget();
                    if (auto *box = qobject_cast<QMessageBox *>(top)) {
                        asked << box->text();
                        QAbstractButton *ok = nullptr;
                        // The wanted answer is looked for by its caption. An OK button is taken
                        // only if nothing was found before it, which covers the boxes that merely
                        // inform.
                        for (QAbstractButton *b : box->buttons())
                            if (b->text() == (yes ? QStringLiteral("예") : QStringLiteral("아니오")) || (!ok && b->text() == QStringLiteral("확인")))
                                ok = b;
                        QVERIFY(ok);
                        ok->click();
                    } else if (qobject_cast<Tfmmkback *>(top)) {
                        // An offer is noted and closed, not answered: left open it would block the
                        // test.
                        offeredBackup = true;
                        top->close();
                    }
                });
                watch.start();
                dlg->Button1->click();
                // Once click has returned, a dialog still visible means that the restore was
                // refused or failed; it is then closed here so that reBackClick can return.
                stayedOpen = dlg->isVisible();
                if (stayedOpen)
                    dlg->close();
            });
            w.reBackClick();
        };

        // No ends the dialog as well, but the card file keeps its 2 records.
        restore(archive, false); // No: the open card file's files stay
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked[0].contains(QStringLiteral("현재 사용중인 파일")));
        QVERIFY(w.tableOpen());
        QCOMPARE(w.session().recordCount(), 2);
        QVERIFY(!stayedOpen);

        restore(archive, true);
        // One more entry than before: with Yes, too, there is a single question and no further
        // message.
        QCOMPARE(asked.size(), 2);
        QVERIFY(w.tableOpen());
        QCOMPARE(w.session().path(), smt);
        QCOMPARE(w.session().recordCount(), 3);
        QCOMPARE(readAll(cardfile::CardFileSet(smt).tablePath()), table);
        QVERIFY(!offeredBackup);
        // The offer was held back for this reopening only; the user's setting is still on.
        QVERIFY(w.programSettings().backupOnOpen());

        // A damaged archive: the message, and the open card file as it was.
        QByteArray z = readAll(archive);
        // XOR with a value other than zero changes the byte for certain, whatever it was. The
        // length stays the same, so only the contents are damaged.
        z[z.size() / 3] = char(z[z.size() / 3] ^ 0x5A);
        const QString bad = QDir(home.path()).filePath("bad-01.ZIP");
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(z);
        f.close();
        restore(bad, true);
        QVERIFY(stayedOpen);
        QVERIFY(w.tableOpen());
        QCOMPARE(w.session().recordCount(), 3);
        QCOMPARE(readAll(cardfile::CardFileSet(smt).tablePath()), table);
        QVERIFY(asked.last().contains(QStringLiteral("백업 파일")));
    }

    // A restore that would bring the table without its memo file is refused
    // before anything is asked or written; entries left out are named
    // before anything is written, and No there changes nothing.
    void restoreNamesWhatItCannotTakeBeforeWritingAnything()
    {
        const QString smt = makeAddressFile(data.path());
        MainWindow w;
        Tfmconfig config(w.programSettings());
        w.programSettings().setBackupOnOpen(false);
        w.setStartupWindows(&config, nullptr);
        QVERIFY(w.OpenCardFile(smt));
        const cardfile::CardFileSet set(smt);
        // Both files are kept as they are now; unchanged compares against them after each refusal.
        const QByteArray table = readAll(set.tablePath()), memo = readAll(set.memoPath());

        // Another state of the card file: the archives hold its table.
        QTemporaryDir other;
        makeAddressFile(other.path());
        {
            engine::Table t;
            t.Open(fsName(QDir(other.path()).filePath("ADDR.DBF")));
            t.Append();
            t.SetString("NAME", "fourth");
            // The extra record and its long memo make both table and memo file differ from the
            // open ones, so any write from the archive would show in the comparison.
            t.SetBlob("MEMO", std::string(3000, 'm'));
            t.Post();
            t.Close();
        }
        const QByteArray otherTable = readAll(QDir(other.path()).filePath("ADDR.DBF"));
        const QByteArray otherMemo = readAll(QDir(other.path()).filePath("ADDR.SMT"));
        // Builds an archive from name, contents and a flag that turns the entry into a symbolic
        // link. This is done with the zip library directly, since such entries do not come from
        // the program's own backup.
        auto writeArchive = [&](const QString &name, const QList<std::tuple<QByteArray, QByteArray, bool>> &entries) {
            const QString path = QDir(home.path()).filePath(name);
            int err = 0;
            zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
            for (const auto &[entry, bytes, link] : entries) {
                // The last argument of zip_source_buffer, 0, leaves the memory with the caller.
                // The bytes are read only in zip_close, so entries has to live until then, which
                // it does as the argument of this call.
                const zip_int64_t i = zip_file_add(za, entry.constData(),
                                                   zip_source_buffer(za, bytes.constData(), zip_uint64_t(bytes.size()), 0), 0);
                // For Unix the upper 16 bits of the attributes hold the file mode; 0120777 is a
                // symbolic link with all permissions.
                if (link)
                    zip_file_set_external_attributes(za, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, 0120777u << 16);
            }
            zip_close(za);
            return path;
        };
        const QString linked = writeArchive("link-01.ZIP", {{"ADDR.DBF", otherTable, false}, {"ADDR.SMT", "/etc/passwd", true}});
        // The name contains a real line feed, so it is not the memo file ADDR.SMT, although the
        // contents would fit.
        const QString lineFeed = writeArchive("lf-01.ZIP", {{"ADDR.DBF", otherTable, false}, {"AD\nDR.SMT", otherMemo, false}});
        // Table and memo file are complete here; only up.txt is foreign, so this archive can be
        // restored apart from that one entry.
        const QString extra = writeArchive("extra-01.ZIP", {{"ADDR.DBF", otherTable, false}, {"ADDR.SMT", otherMemo, false},
                                                            {"up.txt", "not of the card file", false}});

        QStringList asked;
        bool stayedOpen = false;
        // Unlike the helper of the test before, this one always answers No, or OK where there is
        // nothing to choose.
        auto restore = [&](const QString &file) {
            onNextModal([&, file](QWidget *m) {
                auto *dlg = qobject_cast<Tfmreback *>(m);
                QVERIFY(dlg);
                dlg->Timer1->stop();
                dlg->ui->labelfile->setText(file);
                dlg->ui->DirTree1->OpenPath(data.path());
                QTimer watch;
                watch.setInterval(5);
                connect(&watch, &QTimer::timeout, [&] {
                    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                        asked << box->text();
                        for (QAbstractButton *b : box->buttons())
                            if (b->text() == QStringLiteral("아니오") || b->text() == QStringLiteral("확인")) {
                                // The loop is left right after the click, as the box is then
                                // closing and its buttons should not be used further.
                                b->click();
                                break;
                            }
                    }
                });
                watch.start();
                dlg->Button1->click();
                stayedOpen = dlg->isVisible();
                if (stayedOpen)
                    dlg->close();
            });
            w.reBackClick();
        };
        auto unchanged = [&] {
            QCOMPARE(readAll(set.tablePath()), table);
            QCOMPARE(readAll(set.memoPath()), memo);
            QVERIFY(w.tableOpen());
            QCOMPARE(w.session().recordCount(), 3);
        };

        for (const QString &archive : {linked, lineFeed}) {
            asked.clear();
            restore(archive);
            // A single box: the refusal itself, with no question before it.
            QCOMPARE(asked.size(), 1);
            QVERIFY2(asked[0].contains(QStringLiteral("메모 파일 ADDR.SMT")), qPrintable(asked[0]));
            // The line feed must not reach the message as it is, where it would break the name
            // over two lines.
            QVERIFY(!asked[0].contains(QStringLiteral("AD\nDR")));
            QVERIFY(stayedOpen);
            unchanged();
        }
        // asked still holds the message of the last archive in the loop, the one with the line
        // feed; there it is written as a backslash and an n.
        QVERIFY(asked[0].contains(QStringLiteral("AD\\nDR.SMT")));

        // A member it leaves out is named first; No there stops before the
        // question about the open card file.
        asked.clear();
        restore(extra);
        // Only the question about the entry left out; the one about the card file in use would
        // have made it two.
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].contains(QStringLiteral("up.txt")) && asked[0].contains(QStringLiteral("되살리지 않습니다")),
                 qPrintable(asked[0]));
        QVERIFY(stayedOpen);
        unchanged();
    }

    // The restored set is read before it replaces the open card file: one
    // whose memos cannot be read is refused naming the record, and the card
    // file stays open as it was; an encrypted backup is read with the
    // password the user gives for it, and opens again with it.
    void restoreReadsTheSetBeforeItReplacesTheOpenCardFile()
    {
        engine::SetKdfLimits(1, 8192);
        const QString smt = makeAddressFile(data.path());
        MainWindow w;
        Tfmconfig config(w.programSettings());
        w.programSettings().setBackupOnOpen(false);
        w.setStartupWindows(&config, nullptr);
        QVERIFY(w.OpenCardFile(smt));
        const cardfile::CardFileSet set(smt);
        const QByteArray table = readAll(set.tablePath()), memo = readAll(set.memoPath());

        QTemporaryDir other;
        const QString otherSmt = makeAddressFile(other.path());
        const QString cut = QDir(home.path()).filePath("cut-01.ZIP");
        {
            int err = 0;
            zip_t *za = zip_open(QFile::encodeName(cut).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
            const QByteArray otherTable = readAll(QDir(other.path()).filePath("ADDR.DBF"));
            // Only the first 512 bytes of the memo file go in, so the table still refers to memos
            // that the archive does not hold.
            const QByteArray header = readAll(otherSmt).left(512);
            zip_file_add(za, "ADDR.DBF", zip_source_buffer(za, otherTable.constData(), zip_uint64_t(otherTable.size()), 0), 0);
            zip_file_add(za, "ADDR.SMT", zip_source_buffer(za, header.constData(), zip_uint64_t(header.size()), 0), 0);
            QCOMPARE(zip_close(za), 0);
        }
        {
            // The other set is encrypted only after cut has been written, because that archive
            // needs the plain table.
            engine::Table t;
            t.Open(fsName(QDir(other.path()).filePath("ADDR.DBF")));
            QVERIFY(t.SetPassword("secret"));
            QVERIFY(t.DbfEncrypt());
        }
        const QString sealed = QDir(home.path()).filePath("sealed-01.ZIP");
        QVERIFY(cardfile::writeBackup(sealed, cardfile::backupMembers(cardfile::CardFileSet(otherSmt), QByteArray())).ok);

        QStringList asked;
        int passwordsTyped = 0;
        bool stayedOpen = false;
        // Always agrees, and types the password whenever the password window comes up. Every box
        // text and every password entry is counted, so the order and number of steps can be
        // checked.
        auto restore = [&](const QString &file) {
            onNextModal([&, file](QWidget *m) {
                auto *dlg = qobject_cast<Tfmreback *>(m);
                QVERIFY(dlg);
                dlg->Timer1->stop();
                dlg->ui->labelfile->setText(file);
                dlg->ui->DirTree1->OpenPath(data.path());
                QTimer watch;
                watch.setInterval(5);
                connect(&watch, &QTimer::timeout, [&] {
                    QWidget *top = QApplication::activeModalWidget();
                    if (auto *box = qobject_cast<QMessageBox *>(top)) {
                        asked << box->text();
                        for (QAbstractButton *b : box->buttons())
                            if (b->text() == QStringLiteral("예") || b->text() == QStringLiteral("확인")) {
                                b->click();
                                break;
                            }
                    } else if (top && QByteArray(top->metaObject()->className()) == "Tfmcrypt2") {
                        // The password window is known by its class name and its parts by their
                        // object names, so the test needs no header of it.
                        ++passwordsTyped;
                        top->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral("secret"));
                        top->findChild<QPushButton *>(QStringLiteral("SpeedButton1"))->click();
                    }
                });
                watch.start();
                dlg->Button1->click();
                stayedOpen = dlg->isVisible();
                if (stayedOpen)
                    dlg->close();
            });
            w.reBackClick();
        };

        restore(cut);
        // First the question about the card file in use, answered with Yes, then the refusal:
        // agreeing to replace the files does not skip the reading of the restored set.
        QCOMPARE(asked.size(), 2);
        QVERIFY2(asked[0].contains(QStringLiteral("현재 사용중인 파일")), qPrintable(asked[0]));
        QVERIFY2(asked[1].contains(QStringLiteral("1번 레코드의 메모(MEMO 필드)를 메모 파일 ADDR.SMT에서 읽을 수 없습니다"))
                     && asked[1].contains(QStringLiteral("파일은 하나도 바뀌지 않았습니다")),
                 qPrintable(asked[1]));
        QVERIFY(stayedOpen);
        QVERIFY(w.tableOpen());
        QCOMPARE(readAll(set.tablePath()), table);
        QCOMPARE(readAll(set.memoPath()), memo);
        QCOMPARE(w.session().recordCount(), 3);

        asked.clear();
        restore(sealed);
        QVERIFY2(asked.size() == 2 && asked[1].contains(QStringLiteral("암호화되어 있습니다")), qPrintable(asked.join('|')));
        QCOMPARE(passwordsTyped, 2); // for the restore, then for opening it again
        QVERIFY(!stayedOpen);
        QVERIFY(w.tableOpen());
        QVERIFY(w.session().isEncrypted());
        QCOMPARE(w.session().recordCount(), 3);
        // The restored table is the same as the encrypted one byte for byte: the password served
        // for reading, and nothing was decrypted on disk.
        QCOMPARE(readAll(set.tablePath()), readAll(QDir(other.path()).filePath("ADDR.DBF")));
    }

    void backupIsOfferedOnOpeningAndOnClosingAfterAChange()
    {
        const QString smt = makeAddressFile(data.path());
        MainWindow w;
        Tfmconfig config(w.programSettings());
        w.programSettings().setBackupOnOpen(true);
        w.setStartupWindows(&config, nullptr);
        int offers = 0;
        // Arms a handler for one dialog only, so it has to be called again before each step that
        // should bring up an offer. Whatever opens is closed, but only the backup dialog is
        // counted.
        auto countOffer = [&] {
            onNextModal([&](QWidget *m) {
                if (qobject_cast<Tfmmkback *>(m))
                    ++offers;
                m->close();
            });
        };
        countOffer();
        QVERIFY(w.OpenCardFile(smt));
        QCOMPARE(offers, 1);

        // Closing after no change asks nothing; after a saved record it asks once.
        w.programSettings().setBackupOnOpen(false);
        // No handler is armed for this close, as no dialog is expected.
        w.closeCardFile();
        QCOMPARE(offers, 1);
        QVERIFY(w.OpenCardFile(smt));
        w.newdbbtnClick();
        // A new record that has been saved is the change that makes the next close offer a backup.
        QVERIFY(w.savedbbtnClick());
        countOffer();
        w.closeCardFile();
        // The offer on closing comes although the one on opening is switched off; the two do not
        // depend on the same setting.
        QCOMPARE(offers, 2);
    }
};

QTEST_MAIN(BackupTest)
#include "backup_qtest.moc"
