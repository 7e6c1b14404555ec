// Pictures, sounds and objects put into the memo: which files are read and
// how, what the memo holds and stores afterwards, and what is left alone
// (the clipboard, the program folder, the memo on a refusal).

#include "mainwindow_fixture.h"
#include "modal.h"

#include "cardfile/memo/Umemo.h"
#include "cardfile/memo/Uole.h"
#include "platform/paths.h"
#include "platform/rtf/rtf.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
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

int objectCount(const QTextDocument *doc)
{
    return doc->toPlainText().count(QChar::ObjectReplacementCharacter);
}

} // namespace

class OleTest : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    QTemporaryDir files;

private slots:
    void initTestCase()
    {
        paths::setProgramDir(home.path());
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

private:
    // The picture area inside its one-pixel frame.
    static QSize shownArea(const QSize &area) { return area - QSize(2, 2); }
};

QTEST_MAIN(OleTest)
#include "ole_qtest.moc"
