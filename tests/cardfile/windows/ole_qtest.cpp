// Pictures, sounds and objects put into the memo: which files are read and
// how, what the memo holds and stores afterwards, and what is left alone
// (the clipboard, the program folder, the memo on a refusal).

#include "mainwindow_fixture.h"
#include "modal.h"
#include "../../metafile_writer.h"

#include "cardfile/memo/Umemo.h"
#include "cardfile/memo/Uole.h"
#include "cardfile/memo/memoobject.h"
#include "cardfile/memo/soundplayer.h"
#include "platform/metafile/metafile.h"
#include "platform/paths.h"
#include "platform/rtf/rtf.h"

#include <QBuffer>
#include <QAudioDevice>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLineEdit>
#include <QMediaDevices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QAbstractTextDocumentLayout>
#include <QtTest>

#include <cerrno>
#include <csignal>

namespace {

QImage quarters(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, (x < w / 2) == (y < h / 2) ? qRgb(200, 30, 30) : qRgb(30, 30, 200));
    return img;
}

QByteArray encoded(const QImage &img, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format);
    return bytes;
}

void put16(QByteArray &b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); }
void put32(QByteArray &b, quint32 v) { put16(b, quint16(v & 0xFFFF)); put16(b, quint16(v >> 16)); }

// A zip archive of stored (uncompressed) entries, as any zip tool reads it.
QByteArray zipOf(const QList<QPair<QByteArray, QByteArray>> &entries)
{
    auto crc32 = [](const QByteArray &d) {
        quint32 c = 0xFFFFFFFF;
        for (char ch : d) {
            c ^= quint8(ch);
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
        }
        return ~c;
    };
    QByteArray out, central;
    for (const auto &[name, data] : entries) {
        const quint32 offset = quint32(out.size());
        QByteArray common;
        put16(common, 20); // version needed
        put16(common, 0);  // flags
        put16(common, 0);  // stored
        put32(common, 0);  // time and date
        put32(common, crc32(data));
        put32(common, quint32(data.size()));
        put32(common, quint32(data.size()));
        put16(common, quint16(name.size()));
        put16(common, 0);  // extra
        out += QByteArray("PK\x03\x04", 4) + common + name + data;
        central += QByteArray("PK\x01\x02", 4);
        put16(central, 20); // made by
        central += common;
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        put32(central, 0); // external attributes
        put32(central, offset);
        central += name;
    }
    const quint32 at = quint32(out.size());
    out += central;
    out += QByteArray("PK\x05\x06", 4);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(entries.size()));
    put16(out, quint16(entries.size()));
    put32(out, quint32(central.size()));
    put32(out, at);
    put16(out, 0);
    return out;
}

// A metafile holding one stretched bitmap, as drawing programs write them.
QByteArray wmfWith(const QByteArray &dib)
{
    QByteArray rec;
    put32(rec, 0x00CC0020); // copy
    put16(rec, 0);
    for (int i = 0; i < 8; ++i)
        put16(rec, 10);
    rec.append(dib);
    if (rec.size() % 2)
        rec.append('\0');
    QByteArray wmf;
    put16(wmf, 1);
    put16(wmf, 9);
    put16(wmf, 0x0300);
    put32(wmf, 0);
    put16(wmf, 0);
    put32(wmf, 0);
    put16(wmf, 0);
    put32(wmf, quint32(3 + rec.size() / 2));
    put16(wmf, 0x0F43);
    wmf.append(rec);
    put32(wmf, 3);
    put16(wmf, 0);
    return wmf;
}

QByteArray emfWith(const QByteArray &dib)
{
    QByteArray header(88, '\0');
    header[0] = 1; // header record
    header[4] = 88;
    header.replace(40, 4, " EMF");
    const quint32 headerSize = quint32(uchar(dib[0]) | uchar(dib[1]) << 8);
    QByteArray rec;
    put32(rec, 81);
    put32(rec, 0); // size, below
    rec.append(QByteArray(16 + 24, '\0'));
    put32(rec, 80);
    put32(rec, headerSize);
    put32(rec, 80 + headerSize);
    put32(rec, quint32(dib.size()) - headerSize);
    rec.append(QByteArray(16, '\0'));
    rec.append(dib);
    const quint32 size = quint32(rec.size());
    rec.replace(4, 4, QByteArray(reinterpret_cast<const char *>(&size), 4));
    QByteArray end;
    put32(end, 14);
    put32(end, 20);
    end.append(QByteArray(12, '\0'));
    return header + rec + end;
}

// Closes every message box that comes up while the test waits and keeps its text.
class BoxCounter : public QObject
{
public:
    QStringList texts;
    BoxCounter() { startTimer(5); }

protected:
    void timerEvent(QTimerEvent *) override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *m = qobject_cast<QMessageBox *>(w); m && m->isVisible()) {
                texts << m->text();
                m->close();
            }
    }
};

// Takes the files the desktop is asked to open.
class Desktop : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

QByteArray waveSound()
{
    QByteArray wav("RIFF\x24\0\0\0WAVEfmt ", 16);
    wav.append(QByteArray(40, '\x5A'));
    return wav;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Answers the next file dialog with path; a busy machine may take seconds
// to show it.
void saveInNextFileDialog(const QString &path, int triesLeft = 3000)
{
    QTimer::singleShot(10, [path, triesLeft] {
        if (auto *fd = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            // selectFile leaves the name box alone once it has the focus,
            // which a busy machine may give it first: the name is typed
            // into the box too. An accept must never meet the question
            // whether to replace a file: nobody would answer it.
            fd->setOption(QFileDialog::DontConfirmOverwrite, true);
            fd->selectFile(path);
            if (auto *name = fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(path);
            if (fd->selectedFiles() == QStringList{path})
                QMetaObject::invokeMethod(fd, "accept");
            // A dialog still busy showing itself may not take the accept:
            // try again until it is gone.
            if (fd->isVisible() && triesLeft > 0)
                saveInNextFileDialog(path, triesLeft - 1);
        } else if (triesLeft > 0) {
            saveInNextFileDialog(path, triesLeft - 1);
        }
    });
}

// The document position of the first object of the memo.
int firstObject(const QTextEdit *edit)
{
    return int(edit->toPlainText().indexOf(QChar::ObjectReplacementCharacter));
}

// The encoded bytes of the document's pictures, in their order.
QList<QByteArray> pictureBytes(const QTextDocument *doc)
{
    QList<QByteArray> out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                out << doc->resource(rtf::PictureDataResource, QUrl(it.fragment().charFormat().toImageFormat().name()))
                           .toByteArray();
    return out;
}

int objectCount(const QTextDocument *doc)
{
    return doc->toPlainText().count(QChar::ObjectReplacementCharacter);
}

} // namespace

const QString kHelper = QStringLiteral(ORDALIN_BINARY_DIR "/app/mf2png");

// A helper standing in for mf2png that writes its process id to pidFile,
// then does `body`.
QString fakeHelper(const QString &folder, const QString &pidFile, const QByteArray &body)
{
    const QString path = QDir(folder).filePath("fake-mf2png");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + "'\n" + body + "\n");
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// The process whose id pidFile holds has ended (and was started).
bool gone(const QString &pidFile)
{
    QFile f(pidFile);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const pid_t pid = pid_t(f.readAll().trimmed().toInt());
    errno = 0;
    return pid > 0 && ::kill(pid, 0) == -1 && errno == ESRCH;
}

class OleTest : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    QTemporaryDir files;

private slots:
    void initTestCase()
    {
        paths::setProgramDir(home.path());
        metafile::setHelperPath(kHelper);
    }

    void picturesOfEveryKindAreRead()
    {
        const QImage img = quarters(20, 12);
        const QByteArray dib = encoded(img, "BMP").mid(14);
        const struct { const char *name; QByteArray bytes; } cases[] = {
            {"UPPER.JPG", encoded(img, "JPEG")},
            {"lower.jpg", encoded(img, "JPEG")},
            {"plain.bmp", encoded(img, "BMP")},
            {"drawn.wmf", wmfWith(dib)},
            {"drawn.emf", emfWith(dib)},
        };
        for (const auto &c : cases) {
            const QString path = files.filePath(c.name);
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
            f.close();
            QString error;
            const QImage read = readMemoPicture(path, &error);
            QVERIFY2(!read.isNull(), qPrintable(QStringLiteral("%1: %2").arg(c.name, error)));
            QCOMPARE(read.size(), img.size());
            const QRgb corner = read.pixel(1, 1);
            QVERIFY2(qRed(corner) > 150 && qBlue(corner) < 100, c.name);
        }
        // The work bitmap of the JPEG converter never stays behind.
        QCOMPARE(QDir(home.path()).entryList(QDir::Files), QStringList());

        // Damaged or empty pictures are refused with a reason.
        for (const char *name : {"cut.jpg", "empty.bmp", "nothing.wmf"}) {
            QFile f(files.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (QByteArray(name) == "cut.jpg")
                f.write(encoded(img, "JPEG").left(40));
            f.close();
            QString error;
            QVERIFY(readMemoPicture(files.filePath(name), &error).isNull());
            QVERIFY(!error.isEmpty());
        }
        QCOMPARE(QDir(home.path()).entryList(QDir::Files), QStringList());
    }

    // A metafile of lines alone is drawn at the size it gives (an EMF's
    // frame, a placeable WMF's box) and goes into the memo as other pictures
    // do: stored as a PNG picture of that size, which reads back the same.
    void aMetafileOfLinesIsDrawnAtItsSize()
    {
        const QList<QLine> box = {QLine(10, 10, 150, 10), QLine(150, 10, 150, 70), QLine(150, 70, 10, 70),
                                  QLine(10, 70, 10, 10)};
        QList<QLine> twips; // the same box at 1440 units to the inch
        for (const QLine &l : box)
            twips << QLine(l.p1() * 15, l.p2() * 15);
        const struct {
            const char *name;
            QByteArray bytes;
        } cases[] = {
            {"lines.emf", mfw::emfOfLines(QSize(160, 80), box, 0x0000FF)},
            {"LINES.WMF", mfw::wmfOfLines(QRect(0, 0, 2400, 1200), 1440, twips, 0x0000FF, 15)},
        };
        for (const auto &c : cases) {
            const QString path = files.filePath(c.name);
            writeFile(path, c.bytes);
            MainWindow w;
            TMemoEditor *ed = inner(w).MemoEditor;
            ed->RichEdit1->clear();
            ed->setStorage(false);
            {
                Tfmole dlg(*ed, &w);
                QVERIFY2(dlg.loadPicture(path), c.name);
                QCOMPARE(dlg.picture().size(), QSize(160, 80));
                QVERIFY(dlg.insertPicture());
            }
            QCOMPARE(ed->MemoIsRtf, 1);
            const QByteArray stored = ed->storedMemo();
            QVERIFY2(stored.contains("\\pngblip"), c.name);
            QTextDocument back;
            QVERIFY(rtf::readRtf(stored, &back));
            const QList<QByteArray> pictures = pictureBytes(&back);
            QCOMPARE(pictures.size(), 1);
            const QImage read = QImage::fromData(pictures[0]).convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(read.size(), QSize(160, 80));
            for (const QPoint p : {QPoint(80, 10), QPoint(150, 40), QPoint(80, 70), QPoint(10, 40)})
                QVERIFY2(read.pixel(p) == qRgb(255, 0, 0), qPrintable(QStringLiteral("%1 at %2,%3").arg(c.name).arg(p.x()).arg(p.y())));
            for (const QPoint p : {QPoint(80, 40), QPoint(155, 40), QPoint(80, 75)})
                QCOMPARE(qAlpha(read.pixel(p)), 0);
        }
    }

    // The bitmap a metafile holds, shown where the helper draws nothing of
    // it: found in every record that carries one, and stretched to the box
    // a placeable metafile gives, as Windows draws it.
    void aMetafilesBitmapShowsAtTheSizeItGives()
    {
        const QByteArray bitmap = mfw::dib(16, 8, 0x0000FF);
        for (const quint16 function : {0x0F43, 0x0B41, 0x0940, 0x0D33}) {
            const QImage held = heldMetafileBitmap(mfw::wmfWithBitmap(function, bitmap));
            QCOMPARE(held.size(), QSize(200, 100));
            QCOMPARE(QColor(held.pixel(100, 50)), QColor(Qt::red));
            const QString path = files.filePath(QStringLiteral("bitmap-%1.wmf").arg(function, 0, 16));
            writeFile(path, mfw::wmfWithBitmap(function, bitmap));
            QString error;
            const QImage read = readMemoPicture(path, &error);
            QVERIFY2(!read.isNull(), qPrintable(error));
            QCOMPARE(read.size(), QSize(200, 100));
            QVERIFY(qRed(read.pixel(100, 50)) > 200 && qBlue(read.pixel(100, 50)) < 60);
        }
    }

    // The file that hung the program for good is refused with why at once;
    // a helper that hangs is killed at its limit and the picture refused
    // with the time it had; the window answers throughout; nothing is left
    // running.
    void aMetafileTheHelperGivesUpOnIsRefusedWithWhy()
    {
        const QString hang = files.filePath("hang.wmf");
        writeFile(hang, mfw::wmfHangingBitmap(4));
        MainWindow w;
        Tfmole dlg(*inner(w).MemoEditor, &w);
        {
            BoxCounter boxes;
            QElapsedTimer t;
            t.start();
            QVERIFY(!dlg.loadPicture(hang));
            QVERIFY(t.elapsed() < metafile::limits().timeoutMs);
            QCOMPARE(boxes.texts.size(), 1);
        }

        QTemporaryDir dir;
        const QString pid = dir.filePath("pid");
        metafile::setHelperPath(fakeHelper(dir.path(), pid, "cat > /dev/null; while :; do :; done"));
        metafile::Limits quick;
        quick.timeoutMs = 1000;
        metafile::setLimits(quick);
        const QString lines = files.filePath("slow.emf");
        writeFile(lines, mfw::emfOfLines(QSize(50, 50), {QLine(0, 0, 40, 40)}, 0x0000FF));
        BoxCounter boxes;
        int turns = 0;
        QTimer tick;
        tick.setInterval(10);
        connect(&tick, &QTimer::timeout, [&turns] { ++turns; });
        tick.start();
        QElapsedTimer t;
        t.start();
        const bool loaded = dlg.loadPicture(lines);
        tick.stop();
        metafile::setHelperPath(kHelper);
        metafile::setLimits(metafile::Limits());
        QVERIFY(!loaded);
        QVERIFY(t.elapsed() < 4000);
        QVERIFY(turns > 20);
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts[0].contains(QStringLiteral("1초")), qPrintable(boxes.texts[0]));
        QVERIFY(gone(pid));
        QVERIFY(dlg.picture().isNull());
    }

    // Closing the dialog while a metafile is being drawn ends the helper at
    // once: no wait for its limit, no message, nothing left running.
    void closingTheDialogEndsTheHelperAtOnce()
    {
        QTemporaryDir dir;
        const QString pid = dir.filePath("pid");
        metafile::setHelperPath(fakeHelper(dir.path(), pid, "sleep 60"));
        metafile::Limits slow;
        slow.timeoutMs = 60000;
        metafile::setLimits(slow);
        const QString lines = files.filePath("closed.emf");
        writeFile(lines, mfw::emfOfLines(QSize(50, 50), {QLine(0, 0, 40, 40)}, 0x0000FF));
        MainWindow w;
        Tfmole dlg(*inner(w).MemoEditor, &w);
        dlg.show();
        BoxCounter boxes;
        QTimer::singleShot(300, &dlg, [&dlg] { dlg.reject(); });
        QElapsedTimer t;
        t.start();
        const bool loaded = dlg.loadPicture(lines);
        metafile::setHelperPath(kHelper);
        metafile::setLimits(metafile::Limits());
        QVERIFY(!loaded);
        QVERIFY(t.elapsed() < 2000);
        QVERIFY(!dlg.isVisible());
        QVERIFY(boxes.texts.isEmpty());
        QVERIFY(gone(pid));
    }

    // An RTF document holding an EMF and a WMF picture, loaded into the
    // memo (메모 열기), keeps both when the memo is stored.
    void anRtfFileKeepsItsMetafilesWhenStored()
    {
        const QByteArray emf = mfw::emfOfLines(QSize(40, 20), {QLine(0, 10, 39, 10)}, 0x0000FF, 4);
        const QByteArray wmf = mfw::wmfOfLines(QRect(0, 0, 600, 300), 1440, {QLine(0, 150, 600, 150)}, 0x0000FF, 60, false);
        const QByteArray doc = "{\\rtf1\\ansi\\ansicpg949 EMF {\\pict\\emfblip\\picw1058\\pich529\\picwgoal600\\pichgoal300\n"
            + emf.toHex() + "} WMF {\\pict\\wmetafile8\\picw1058\\pich529\\picwgoal600\\pichgoal300\n" + wmf.toHex()
            + "}\\par}";
        const QString path = files.filePath("pictures.rtf");
        writeFile(path, doc);
        MainWindow w;
        TMemoEditor *ed = inner(w).MemoEditor;
        w.session().setMode(cardfile::EditMode::Editing);
        QVERIFY(ed->loadFile(path));
        const QByteArray stored = ed->storedMemo();
        QVERIFY(stored.contains("\\emfblip"));
        QVERIFY(stored.contains("\\wmetafile8"));
        QTextDocument back;
        QVERIFY(rtf::readRtf(stored, &back));
        QCOMPARE(pictureBytes(&back), (QList<QByteArray>{emf, wmf}));
    }

    // A large picture is read on a worker thread, and shrunk to a dragged
    // area on one: the window goes on turning its event loop meanwhile.
    void aPictureIsReadAwayFromTheWindow()
    {
        QImage big(1600, 1600, QImage::Format_RGB32);
        for (int y = 0; y < big.height(); ++y)
            for (int x = 0; x < big.width(); ++x)
                big.setPixel(x, y, qRgb((x * 7 + y) & 255, (y * 5) & 255, (x ^ y) & 255));
        const QString path = files.filePath("big.png");
        QVERIFY(big.save(path, "PNG"));
        MainWindow w;
        TMemoEditor *ed = inner(w).MemoEditor;
        Tfmole dlg(*ed, &w);
        int turns = 0;
        QTimer tick;
        tick.setInterval(0);
        connect(&tick, &QTimer::timeout, [&turns] { ++turns; });
        tick.start();
        QVERIFY(dlg.loadPicture(path));
        tick.stop();
        QVERIFY(turns > 0);
        QCOMPARE(dlg.picture().size(), big.size());
        QCOMPARE(dlg.picture().pixel(100, 30), big.pixel(100, 30));

        dlg.setPictureArea(QSize(202, 102));
        dlg.raEdited->setChecked(true);
        turns = 0;
        tick.start();
        QVERIFY(dlg.insertPicture());
        tick.stop();
        QVERIFY(turns > 0);
        QList<QSize> sizes;
        const QTextDocument *doc = ed->RichEdit1->document();
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat()) {
                    const QTextImageFormat f = it.fragment().charFormat().toImageFormat();
                    sizes << QSize(int(f.width()), int(f.height()));
                }
        QCOMPARE(sizes, QList<QSize>{shownArea(QSize(202, 102))});
    }

    void aPictureGoesInAsShownAndLeavesTheClipboardAlone()
    {
        MainWindow w;
        TMemoEditor *ed = inner(w).MemoEditor;
        ed->RichEdit1->setPlainText(QStringLiteral("앞 글"));
        ed->setStorage(false);
        QGuiApplication::clipboard()->setText(QStringLiteral("사용자의 클립보드"));
        const QString path = files.filePath("pic.bmp");
        QVERIFY(quarters(40, 30).save(path, "BMP"));

        {
            // Nothing chosen yet: nothing goes in.
            Tfmole dlg(*ed, &w);
            onNextModal([](QWidget *box) { box->close(); });
            QVERIFY(!dlg.insertPicture());
            QCOMPARE(objectCount(ed->RichEdit1->document()), 0);
            QCOMPARE(ed->MemoIsRtf, 0);
        }
        {
            Tfmole dlg(*ed, &w);
            QVERIFY(dlg.loadPicture(path));
            QVERIFY(dlg.insertPicture()); // natural size
        }
        {
            Tfmole dlg(*ed, &w);
            QVERIFY(dlg.loadPicture(path));
            dlg.setPictureArea(QSize(90, 70));
            dlg.raEdited->setChecked(true);
            QVERIFY(dlg.insertPicture()); // stretched to the area
        }
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("사용자의 클립보드"));
        QCOMPARE(ed->MemoIsRtf, 1);

        QList<QSize> sizes;
        const QTextDocument *doc = ed->RichEdit1->document();
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat()) {
                    const QTextImageFormat f = it.fragment().charFormat().toImageFormat();
                    sizes << QSize(int(f.width()), int(f.height()));
                }
        QCOMPARE(sizes.size(), 2);
        QVERIFY(sizes.contains(QSize(40, 30)));
        QVERIFY(sizes.contains(shownArea(QSize(90, 70))));

        // Stored and read back, both pictures are there.
        const QByteArray stored = ed->storedMemo();
        QCOMPARE(stored.count("\\pict"), 2);
        QTextDocument back;
        QVERIFY(rtf::readRtf(stored, &back));
        QCOMPARE(objectCount(&back), 2);
    }

    // A picture put in at its own size from a JPEG or PNG file is stored as
    // the file's own bytes, never encoded again (a photograph encoded as PNG
    // takes seconds and many times its size); one stretched to the area, or
    // from a file of another kind, is stored as PNG, encoded before the save.
    void aPictureFileIsStoredAsItCame()
    {
        const QByteArray jpeg = encoded(quarters(64, 48), "JPEG");
        const QByteArray png = encoded(quarters(30, 20), "PNG");
        const struct {
            const char *name;
            QByteArray bytes;
            bool stretched;
            const char *blip;
        } cases[] = {
            {"photo.jpg", jpeg, false, "\\jpegblip"},
            {"photo.jpeg", jpeg, false, "\\jpegblip"},
            {"shot.png", png, false, "\\pngblip"},
            {"photo.jpg", jpeg, true, "\\pngblip"},
            {"plain.bmp", encoded(quarters(30, 20), "BMP"), false, "\\pngblip"},
        };
        for (const auto &c : cases) {
            const QString path = files.filePath(c.name);
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
            f.close();
            MainWindow w;
            TMemoEditor *ed = inner(w).MemoEditor;
            ed->RichEdit1->clear();
            {
                Tfmole dlg(*ed, &w);
                QVERIFY(dlg.loadPicture(path));
                if (c.stretched) {
                    dlg.setPictureArea(QSize(90, 70));
                    dlg.raEdited->setChecked(true);
                }
                QVERIFY(dlg.insertPicture());
            }
            // Any other picture is encoded away from the window, before the save.
            const QUrl url(ed->RichEdit1->document()->begin().begin().fragment().charFormat().toImageFormat().name());
            QTRY_COMPARE(ed->RichEdit1->document()->resource(QTextDocument::ImageResource, url).userType(),
                         int(QMetaType::QByteArray));
            const QByteArray kept = ed->RichEdit1->document()->resource(QTextDocument::ImageResource, url).toByteArray();
            const QByteArray stored = ed->storedMemo();
            QVERIFY2(stored.contains(c.blip), c.name);
            const bool asItCame = !c.stretched && !QByteArray(c.name).endsWith(".bmp");
            QTextDocument back;
            QVERIFY(rtf::readRtf(stored, &back));
            const QList<QByteArray> pictures = pictureBytes(&back);
            QCOMPARE(pictures.size(), 1);
            QCOMPARE(pictures[0] == c.bytes, asItCame);
            QCOMPARE(pictures[0], kept);
        }
    }

    // A picture wider than what is left of the line starts a line of its
    // own, so that the text before it keeps its height and stays in view;
    // a narrow one goes in beside the text.
    void aWidePictureStartsALineOfItsOwn()
    {
        MainWindow w;
        w.resize(900, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TMemoEditor *ed = inner(w).MemoEditor;
        QTextEdit *edit = ed->RichEdit1;
        for (const int width : {40, 3000}) {
            edit->clear();
            edit->textCursor().insertText(QStringLiteral("짧은메모"));
            const QString path = files.filePath(QStringLiteral("wide%1.bmp").arg(width));
            QVERIFY(quarters(width, 400).save(path, "BMP"));
            Tfmole dlg(*ed, &w);
            QVERIFY(dlg.loadPicture(path));
            QVERIFY(dlg.insertPicture());
            QCOMPARE(edit->document()->toRawText().contains(QChar::LineSeparator), width > 800);
            QTextCursor start(edit->document());
            QCOMPARE(edit->cursorRect(start).height() < 100, width > 800);
            edit->document()->undo();
            QCOMPARE(edit->document()->toPlainText(), QStringLiteral("짧은메모")); // one step
        }
    }

    // A picture read from a stored memo is decoded once, on a worker
    // thread: painting the memo never decodes it (a frame stands in until it
    // is ready), and then the memo keeps the picture itself and draws it. A
    // damaged one stays a frame and is still stored as it came.
    void aStoredPictureIsDecodedOnceAwayFromTheWindow()
    {
        MainWindow w;
        w.resize(900, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TMemoEditor *ed = inner(w).MemoEditor;
        QTextEdit *edit = ed->RichEdit1;
        const QByteArray whole = encoded(quarters(200, 120), "PNG");
        // Its size is readable, its pixels are not.
        QByteArray damaged = whole;
        damaged.replace(damaged.indexOf("IDAT") + 4, 8, QByteArray(8, '\xFF'));
        const QByteArray memo = "{\\rtf1\\ansi a{\\pict\\pngblip " + whole.toHex() + "}b\\par c{\\pict\\pngblip "
                                + damaged.toHex() + "}\\par}";
        ed->showMemo(memo, QFont(), Qt::black, 0);
        QTextDocument *doc = edit->document();
        QStringList names;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat())
                    names << it.fragment().charFormat().toImageFormat().name();
        QCOMPARE(names.size(), 2);
        auto decoded = [&](int i) { return doc->resource(QTextDocument::ImageResource, rtf::decodedPictureUrl(names[i])); };
        auto drawn = [&] {
            const QImage shot = edit->viewport()->grab().toImage();
            int red = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    red += shot.pixel(x, y) == qRgb(200, 30, 30);
            return red;
        };

        edit->viewport()->repaint();
        QVERIFY(!decoded(0).isValid()); // not decoded by the paint
        QCOMPARE(drawn(), 0);
        QTRY_VERIFY(!decoded(0).value<QImage>().isNull());
        QTRY_COMPARE(drawn(), 100 * 60 * 2); // two quarters of the picture
        QTRY_VERIFY(decoded(1).isValid());
        QVERIFY(decoded(1).value<QImage>().isNull());

        // Both are stored as they came.
        ed->setStorage(true);
        QTextDocument back;
        QVERIFY(rtf::readRtf(ed->storedMemo(), &back));
        QCOMPARE(pictureBytes(&back), QList<QByteArray>({whole, damaged}));
    }

    // A picture with transparency is kept decoded in the form the screen
    // draws as it is, not converted again at every paint.
    void aTransparentPictureIsKeptReadyToPaint()
    {
        MainWindow w;
        w.resize(900, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TMemoEditor *ed = inner(w).MemoEditor;
        QImage img = quarters(80, 60).convertToFormat(QImage::Format_ARGB32);
        img.setPixel(0, 0, qRgba(10, 20, 30, 40));
        const QByteArray png = encoded(img, "PNG");
        ed->showMemo("{\\rtf1\\ansi a{\\pict\\pngblip " + png.toHex() + "}\\par}", QFont(), Qt::black, 0);
        QTextDocument *doc = ed->RichEdit1->document();
        const QString name = doc->begin().begin().fragment().isValid() ? [&] {
            for (auto it = doc->begin().begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat())
                    return it.fragment().charFormat().toImageFormat().name();
            return QString();
        }() : QString();
        QVERIFY(!name.isEmpty());
        ed->RichEdit1->viewport()->repaint();
        QTRY_VERIFY(doc->resource(QTextDocument::ImageResource, rtf::decodedPictureUrl(name)).isValid());
        const QImage decoded = doc->resource(QTextDocument::ImageResource, rtf::decodedPictureUrl(name)).value<QImage>();
        QCOMPARE(decoded.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(qAlpha(decoded.pixel(0, 0)), 40);

        // Read through the picture dialog, likewise.
        const QString path = files.filePath("clear.png");
        writeFile(path, png);
        Tfmole dlg(*ed, &w);
        QVERIFY(dlg.loadPicture(path));
        QCOMPARE(dlg.picture().format(), QImage::Format_ARGB32_Premultiplied);
    }

    void aSoundIsEmbeddedWithItsBytes()
    {
        MainWindow w;
        TMemoEditor *ed = inner(w).MemoEditor;
        ed->RichEdit1->setPlainText(QStringLiteral("소리 앞"));
        ed->setStorage(false);
        const QString path = files.filePath("소리.wav");
        QByteArray wav("RIFF\x24\0\0\0WAVEfmt ", 16);
        wav.append(QByteArray(40, '\x5A'));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(wav);
        }
        Tfmole dlg(*ed, &w);
        dlg.showPage(Tfmole::SoundPage);
        {
            onNextModal([](QWidget *box) { box->close(); });
            QVERIFY(!dlg.insertSound()); // none chosen
        }
        dlg.chooseSound(path);
        QVERIFY(dlg.insertSound());
        QCOMPARE(ed->MemoIsRtf, 1);
        QCOMPARE(objectCount(ed->RichEdit1->document()), 1);

        const QByteArray stored = ed->storedMemo();
        QVERIFY(stored.contains("{\\object\\objemb{\\*\\objclass Package}"));
        // The file's bytes are in the object's data, in hexadecimal.
        QVERIFY(QString::fromLatin1(stored).remove(QStringLiteral("\r\n")).contains(QString::fromLatin1(wav.toHex())));
        // Read back and written again, the object is kept byte for byte.
        QTextDocument back;
        QVERIFY(rtf::readRtf(stored, &back));
        QCOMPARE(objectCount(&back), 1);
        QCOMPARE(rtf::writeRtf(&back).count("\\objdata"), 1);

        // Shown again in an editor on the screen, the object's line is as
        // tall as its picture.
        QTextEdit view;
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(rtf::readRtf(stored, view.document()));
        const QTextDocument *doc = view.document();
        QTextBlock withObject;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            if (b.text().contains(QChar::ObjectReplacementCharacter))
                withObject = b;
        QVERIFY(withObject.isValid());
        QVERIFY(doc->documentLayout()->blockBoundingRect(withObject).height() >= 32);
    }

    void textTypedAfterAPictureOrObjectKeepsItsSize()
    {
        MainWindow w;
        TMemoEditor *ed = inner(w).MemoEditor;
        ed->RichEdit1->setPlainText(QStringLiteral("앞"));
        ed->setStorage(false);
        QTextCursor all(ed->RichEdit1->document());
        all.select(QTextCursor::Document);
        QTextCharFormat nine;
        nine.setFontPointSize(9);
        all.mergeCharFormat(nine);
        const QString picture = files.filePath("small.bmp");
        QVERIFY(quarters(8, 8).save(picture, "BMP"));
        const QString sound = files.filePath("after.wav");
        {
            QFile f(sound);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("RIFF\x04\0\0\0WAVE", 12));
        }
        ed->RichEdit1->moveCursor(QTextCursor::End);
        {
            Tfmole dlg(*ed, &w);
            QVERIFY(dlg.loadPicture(picture));
            QVERIFY(dlg.insertPicture());
        }
        ed->RichEdit1->textCursor().insertText(QStringLiteral("p")); // as typing does
        {
            Tfmole dlg(*ed, &w);
            dlg.chooseSound(sound);
            QVERIFY(dlg.insertSound());
        }
        ed->RichEdit1->textCursor().insertText(QStringLiteral("s")); // as typing does

        // Stored and read back, the typed letters are in the memo's size.
        QTextDocument back;
        QVERIFY(rtf::readRtf(ed->storedMemo(), &back));
        for (const QString &typed : {QStringLiteral("p"), QStringLiteral("s")}) {
            const QTextCursor found = back.find(typed);
            QVERIFY2(!found.isNull(), qPrintable(typed));
            QCOMPARE(found.charFormat().fontPointSize(), 9.0);
        }
    }

    void aSoundIsRefusedWhenTheSoundSystemLacksItsParts()
    {
        // GStreamer without its plugins, as on a desktop where only the
        // library is installed: the player would bring the program down.
        QTemporaryDir none;
        qputenv("GST_PLUGIN_SYSTEM_PATH_1_0", QFile::encodeName(none.path()));
        qputenv("GST_PLUGIN_PATH_1_0", QFile::encodeName(none.path()));
        qputenv("GST_REGISTRY_1_0", QFile::encodeName(none.filePath("registry.bin")));
        qunsetenv("QT_MEDIA_BACKEND");
        const QString path = files.filePath("play.wav");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("RIFF\x04\0\0\0WAVE", 12));
        }
        MainWindow w;
        Tfmole dlg(*inner(w).MemoEditor, &w);
        dlg.showPage(Tfmole::SoundPage);
        dlg.chooseSound(path);
        QString told;
        onNextModal([&told](QWidget *box) {
            if (auto *m = qobject_cast<QMessageBox *>(box))
                told = m->text();
            box->close();
        });
        QVERIFY(!dlg.playSound());
        QVERIFY2(told.contains(QStringLiteral("audioconvert")), qPrintable(told));
    }

    void aSoundThatCannotBeHeardIsToldOnce()
    {
        const QByteArray wav = waveSound();
        const struct { const char *name; QByteArray head; QStringList missing; bool output; const char *told; } cases[] = {
            {"a WAV sound", wav, {}, true, ""},
            {"text named .wav", "this is no sound", {}, true, "WAV 소리 파일이 아니"},
            {"another sound kind", "ID3\x03\0\0\0\0\0\0\0\0", {}, true, "WAV 소리 파일이 아니"},
            {"no sound device", wav, {}, false, "소리를 낼 장치가 없"},
            {"missing parts", wav, {QStringLiteral("audioconvert")}, false, "audioconvert"},
        };
        for (const auto &c : cases)
            QVERIFY2(QByteArray(c.told).isEmpty() ? soundRefusal(c.head.left(12), c.missing, c.output).isEmpty()
                                                  : soundRefusal(c.head.left(12), c.missing, c.output).contains(QString::fromUtf8(c.told)),
                     c.name);

        // On the sound page: a file that is not a WAV sound gives one
        // message, not one per error of the player.
        const QString fake = files.filePath("fake.wav");
        writeFile(fake, QByteArray("this is not a sound file at all ").repeated(20));
        MainWindow w;
        Tfmole dlg(*inner(w).MemoEditor, &w);
        dlg.showPage(Tfmole::SoundPage);
        dlg.chooseSound(fake);
        {
            BoxCounter boxes;
            QVERIFY(!dlg.playSound());
            QTest::qWait(1500);
            QCOMPARE(boxes.texts.size(), 1);
            QVERIFY2(boxes.texts[0].contains(QStringLiteral("WAV")), qPrintable(boxes.texts[0]));
        }
        // A WAV sound where no sound device is: told so, once.
        if (!QMediaDevices::defaultAudioOutput().isNull())
            return;
        const QString real = files.filePath("real.wav");
        writeFile(real, wav);
        dlg.chooseSound(real);
        BoxCounter boxes;
        QVERIFY(!dlg.playSound());
        QTest::qWait(500);
        QCOMPARE(boxes.texts.size(), 1);
        // (Where an earlier test left GStreamer without its parts, that is told.)
        QVERIFY2(boxes.texts[0].contains(QStringLiteral("장치")) || boxes.texts[0].contains(QStringLiteral("GStreamer")),
                 qPrintable(boxes.texts[0]));
    }

    void programsAreNeverTakenForDocuments()
    {
        const QByteArray jar = zipOf({{"META-INF/", ""},
                                      {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: Evil\r\n\r\n"},
                                      {"Evil.class", QByteArray("\xca\xfe\xba\xbe\0\0\0\x34", 8)}});
        QByteArray png;
        {
            QBuffer b(&png);
            b.open(QIODevice::WriteOnly);
            quarters(4, 4).save(&b, "PNG");
        }
        const struct { const char *name; QByteArray data; bool program; } cases[] = {
            {"메모.txt", "그냥 글입니다", false},
            {"사진.png", png, false},
            {"report.hwp", QByteArray(64, '\x01'), false},
            {"notes.txt", QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(64, '\0'), true},
            {"letter.doc", "MZ\x90\0\x03\0\0\0", true},
            {"readme", "#!/bin/sh\nrm -rf ~\n", true},
            {"link.txt", "[Desktop Entry]\nType=Application\nExec=sh\n", true},
            {"setup.exe", "plain bytes", true},
            {"run.sh", "echo hi", true},
            {"tool.jar", "PK\x03\x04", true},
            // Launchers that fetch and run code, and software packages.
            {"launch.jnlp", "<?xml version=\"1.0\"?>\n<jnlp spec=\"1.0+\" codebase=\"http://example.com/\">\n"
                            "<resources><jar href=\"evil.jar\"/></resources>\n"
                            "<application-desc main-class=\"Evil\"/>\n</jnlp>\n", true},
            {"game.jad", "MIDlet-1: Game, , Game\nMIDlet-Jar-URL: http://example.com/game.jar\n", true},
            {"site.url", "[InternetShortcut]\nURL=file:///tmp/evil.exe\n", true},
            {"app.flatpakref", "[Flatpak Ref]\nName=org.example.App\nUrl=https://example.com/repo/\n", true},
            {"tool.deb", "!<arch>\ndebian-binary   0           0     0     100644  4         `\n2.0\n", true},
            {"script.pyc", QByteArray("\x6f\x0d\x0d\x0a\0\0\0\0", 8) + QByteArray(16, '\0'), true},
            // Compiled Python under any name, as the desktop types it by its
            // bytes (3.11, 2.7); text that begins like it is still text.
            {"notes", QByteArray("\xa7\x0d\x0d\x0a\0\0\0\0", 8) + QByteArray(8, '\x01'), true},
            {"사진.jpg", QByteArray("\x03\xf3\x0d\x0a", 4) + QByteArray(12, '\x01'), true},
            {"목록.txt", "12\r\n34\r\n", false},
            // LibreOffice extensions and browser add-ons install code: by
            // their names and by their contents under any name.
            {"tool.oxt", "plain bytes", true},
            {"addon.xpi", "plain bytes", true},
            {"x.zip", zipOf({{"META-INF/manifest.xml", "<manifest/>"}, {"Basic/Module1.xba", "Sub Main"}}), true},
            {"x.pdf", zipOf({{"description.xml", "<description/>"}, {"x.xcu", "<x/>"}}), true},
            {"x.zip", zipOf({{"manifest.json", "{\"manifest_version\": 2}"}, {"a.js", "alert(1)"}}), true},
            {"x.dat", zipOf({{"install.rdf", "<RDF/>"}, {"chrome.manifest", "content x x/"}}), true},
            {"page.xml", "<?xml version=\"1.0\"?>\n<page>글</page>\n", false},
            // A Java archive is known by its manifest under any name; other
            // zip files (a plain archive, an OpenDocument text) stay documents.
            {"x.pdf", jar, true},
            {"x.zip", jar, true},
            {"x.zip", zipOf({{"meta-inf/manifest.mf", "Main-Class: A\r\n"}, {"A.class", "\xca\xfe"}}), true},
            {"x.pdf", QByteArray("%PDF-1.4\n%\xe2\xe3\n1 0 obj\n<<>>\nendobj\n") + jar, true},
            {"x.zip", zipOf({{"a.txt", "hello"}, {"META-INF/MANIFEST.MF.txt", "no"}}), false},
            {"x.odt", zipOf({{"mimetype", "application/vnd.oasis.opendocument.text"},
                             {"META-INF/manifest.xml", "<manifest/>"}}), false},
            {"x.zip", QByteArray("PK\x03\x04\x14\0\0\0\0\0", 10), false}, // cut before its name
        };
        for (const auto &c : cases)
            QVERIFY2(isExecutableFile(QString::fromUtf8(c.name), c.data) == c.program, c.name);
    }

    void objectsInTheMemoOpenOnADoubleClick()
    {
        Desktop desktop;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TMemoEditor *ed = inner(w).MemoEditor;
        QTextEdit *memo = ed->RichEdit1;
        auto embed = [&](const char *name, const QByteArray &bytes) {
            const QString path = files.filePath(QString::fromUtf8(name));
            writeFile(path, bytes);
            memo->setPlainText(QStringLiteral("앞 "));
            memo->moveCursor(QTextCursor::End);
            QString error;
            QVERIFY2(ed->embedFile(path, QImage(), &error), qPrintable(error));
        };

        // A sound object plays, or is refused as the sound page refuses it.
        embed("소리.wav", waveSound());
        const int at = firstObject(memo);
        QCOMPARE(ed->objectAt(memo->cursorRect(memo->textCursor()).center() - QPoint(6, 0)), at);
        QCOMPARE(ed->objectAt(QPoint(1, 1)), -1);
        {
            BoxCounter boxes;
            const auto outcome = ed->openObjectAt(at);
            QTest::qWait(300);
            if (QMediaDevices::defaultAudioOutput().isNull()) {
                QCOMPARE(outcome, TMemoEditor::ObjectOutcome::Refused);
                QCOMPARE(boxes.texts.size(), 1);
                QVERIFY(boxes.texts[0].contains(QStringLiteral("장치")) || boxes.texts[0].contains(QStringLiteral("GStreamer")));
            } else {
                QCOMPARE(outcome, TMemoEditor::ObjectOutcome::Played);
            }
        }

        // Another file: opened by the desktop from a private copy that is not executable.
        const QByteArray text = QStringLiteral("메모에 든 문서").toUtf8();
        embed("문서.txt", text);
        clickInNextModal(QStringLiteral("프로그램으로 열기"));
        const auto opened = ed->openObjectAt(firstObject(memo));
        QCOMPARE(opened, TMemoEditor::ObjectOutcome::Opened);
        QCOMPARE(desktop.opened.size(), 1);
        const QString copy = desktop.opened[0].toLocalFile();
        QVERIFY(copy.startsWith(paths::tempDir()));
        QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("문서.txt"));
        QFile f(copy);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray handed = f.readAll();
        QVERIFY2(handed == text, handed.toHex().constData());
        const auto mode = QFileInfo(copy).permissions();
        QVERIFY2(!(mode & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther | QFile::ReadOther)),
                 qPrintable(QString::number(int(mode), 16)));

        // ... or saved where the user says, through a real double click.
        const QString saved = files.filePath("저장본.txt");
        onNextModal([saved](QWidget *box) {
            saveInNextFileDialog(saved);
            for (QAbstractButton *b : box->findChildren<QAbstractButton *>())
                if (b->text() == QStringLiteral("파일로 저장"))
                    b->click();
        });
        QTextCursor before(memo->document());
        before.setPosition(firstObject(memo));
        const QRect left = memo->cursorRect(before);
        QTest::mouseDClick(memo->viewport(), Qt::LeftButton, {}, left.center() + QPoint(6, 0));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(saved), 30000);
        QFile s(saved);
        QVERIFY(s.open(QIODevice::ReadOnly));
        const QByteArray written = s.readAll();
        QVERIFY2(written == text, written.toHex().constData());

        // A program, whatever its name, is offered to be saved only:
        // machine code, compiled Python, an add-on that installs itself.
        const QList<QPair<const char *, QByteArray>> programs{
            {"사진.jpg", QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(64, '\0')},
            {"사진.jpg", QByteArray("\xa7\x0d\x0d\x0a\0\0\0\0", 8) + QByteArray(16, '\x01')},
            {"보고서", zipOf({{"manifest.json", "{\"manifest_version\": 2}"}, {"a.js", "alert(1)"}})},
        };
        for (const auto &[name, bytes] : programs) {
            embed(name, bytes);
            QStringList buttons;
            onNextModal([&buttons](QWidget *box) {
                for (QAbstractButton *b : box->findChildren<QAbstractButton *>())
                    buttons << b->text();
                box->close();
            });
            const auto refused = ed->openObjectAt(firstObject(memo));
            QCOMPARE(refused, TMemoEditor::ObjectOutcome::Cancelled);
            QVERIFY(!buttons.isEmpty());
            QVERIFY2(!buttons.contains(QStringLiteral("프로그램으로 열기")), bytes.left(8).toHex().constData());
            QCOMPARE(desktop.opened.size(), 1);
        }
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

private:
    // The picture area inside its one-pixel frame.
    static QSize shownArea(const QSize &area) { return area - QSize(2, 2); }
};

QTEST_MAIN(OleTest)
#include "ole_qtest.moc"
