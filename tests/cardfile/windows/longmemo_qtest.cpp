// Memos shown in the main window's editor: a long memo shows its start at
// once and the rest from the event loop, read-only until it is all in, and
// a save never takes the part shown for the whole; a save shows its record
// again without reading an unchanged memo anew.

#include "folder_fixture.h"
#include "open_fixture.h"

#include "mainwindow_fixture.h"
#include "cardfile/config/settings.h"
#include "components/input/entedit.h"
#include "platform/paths.h"
#include "platform/rtf/rtf.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

namespace {

// Lines of Korean and Latin text, CP949 with CR LF, more than `size` bytes.
QByteArray plainMemo(qsizetype size)
{
    QByteArray out;
    for (int n = 1; out.size() < size; ++n)
        out += codec::toCp949(QStringLiteral("%1번째 줄 회의 내용 card memo 서울특별시").arg(n)) + "\r\n";
    return out + codec::toCp949(QStringLiteral("마지막 줄"));
}

// The same as an RTF stream with bold runs, written by the RTF layer.
QByteArray rtfMemo(qsizetype size)
{
    QTextDocument doc;
    QTextCursor c(&doc);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QString text = codec::fromCp949(plainMemo(size));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    c.insertText(text);
    c.insertText(QStringLiteral(" 굵게"), bold);
    return rtf::writeRtf(&doc);
}

std::string storedMemo(const QString &folder, uint32_t recno)
{
    engine::Table t;
    t.Open(fsName(QDir(folder).filePath("LONG.DBF")));
    t.Go(recno);
    return t.GetBlob("MEMO");
}

// LONG: NAME (C 20) and MEMO; the first record holds `memo`, the second a short one.
QString makeLongMemoFile(const QString &folder, const QByteArray &memo)
{
    const QString dbf = QDir(folder).filePath("LONG.DBF");
    engine::Table::Create(fsName(dbf), {{"NAME", 'C', 20, 0}, {"MEMO", 'M', 10, 0}});
    engine::Table t;
    t.Open(fsName(dbf));
    t.Append();
    t.SetString("NAME", cpb("긴 메모"));
    t.SetBlob("MEMO", memo.toStdString());
    t.Post();
    t.Append();
    t.SetString("NAME", cpb("짧은 메모"));
    t.SetBlob("MEMO", cpb("짧은 메모"));
    t.Post();
    t.Close();
    cardfile::Descriptor d(QDir(folder).filePath("LONG.ODL"));
    d.setComment(cpb("긴 메모").c_str());
    d.save();
    return QDir(folder).filePath("LONG.SMT");
}

// The document a memo makes when read whole.
QString wholeText(const QByteArray &memo)
{
    if (rtf::isRtf(memo)) {
        QTextDocument doc;
        rtf::readRtf(memo, &doc);
        return doc.toPlainText();
    }
    return codec::fromCp949(memo).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The name of the first picture of doc, or empty.
QString firstPicture(const QTextDocument *doc)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                return it.fragment().charFormat().toImageFormat().name();
    return {};
}

} // namespace

class LongMemoTest : public QObject
{
    Q_OBJECT
    QTemporaryDir home;
    QTemporaryDir data;

    static constexpr qsizetype Long = TMemoEditor::LoadInPartsBytes * 4;

    // The first record shown, then `record` shown as the display timer would.
    void showRecord(Tfmordalin &w, const QString &smt, quint32 record)
    {
        w.show();
        QVERIFY(w.OpenCardFile(smt));
        QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        w.session().go(record);
        w.Timer1Timer();
    }

private slots:
    void init()
    {
        paths::setProgramDir(home.path());
        clearSettingsAndFolder(data.path());
    }

    void aLongMemoShowsItsStartAndTheRestFollows_data()
    {
        QTest::addColumn<bool>("asRtf");
        QTest::addColumn<int>("size");
        QTest::newRow("plain") << false << int(Long);
        QTest::newRow("rtf") << true << int(Long);
        // The bytes shown are let go a megabyte at a time meanwhile.
        QTest::newRow("plain, megabytes") << false << int(3 * Long + 77);
        QTest::newRow("rtf, megabytes") << true << int(3 * Long + 77);
    }

    // The first screen is there when the record is shown; the editor takes
    // no typing until the rest is in, and then holds the whole memo, unmodified.
    void aLongMemoShowsItsStartAndTheRestFollows()
    {
        QFETCH(bool, asRtf);
        QFETCH(int, size);
        const QByteArray memo = asRtf ? rtfMemo(size) : plainMemo(size);
        MainWindow w;
        showRecord(w, makeLongMemoFile(data.path(), memo), 1);
        TMemoEditor *editor = inner(w).MemoEditor;
        QTextDocument *doc = editor->RichEdit1->document();
        QVERIFY(editor->memoLoading());
        QVERIFY(editor->RichEdit1->isReadOnly());
        QVERIFY(!editor->ToolBar->isEnabled());
        QVERIFY(doc->firstBlock().text().startsWith(QStringLiteral("1번째 줄")));
        QVERIFY(doc->characterCount() < wholeText(memo).size());
        QCOMPARE(editor->MemoIsRtf, asRtf ? 1 : 0);
        QVERIFY(!editor->memoChanged());

        // Typing meanwhile changes nothing.
        editor->RichEdit1->setFocus();
        QTest::keyClicks(editor->RichEdit1, QStringLiteral("xyz"));
        QVERIFY(!doc->toPlainText().contains(QStringLiteral("xyz")));

        QTRY_VERIFY_WITH_TIMEOUT(!editor->memoLoading(), 30000);
        QCOMPARE(doc->toPlainText(), wholeText(memo));
        QVERIFY(!editor->RichEdit1->isReadOnly());
        QVERIFY(editor->ToolBar->isEnabled());
        QVERIFY(!doc->isModified());
        QVERIFY(!doc->isUndoAvailable());
        QCOMPARE(editor->RichEdit1->textCursor().position(), 0);
        QCOMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        // Typing now edits the record, and undo works again.
        QTest::keyClicks(editor->RichEdit1, QStringLiteral("x"));
        QCOMPARE(w.session().mode(), cardfile::EditMode::Editing);
        QVERIFY(doc->isUndoAvailable());
        w.canceldbbtnClick();
    }

    void anEditStartedWhileLoadingSavesTheWholeMemo_data()
    {
        QTest::addColumn<bool>("asRtf");
        QTest::addColumn<bool>("switchStorage");
        QTest::addColumn<QString>("putIn"); // put in by a command of the window meanwhile
        QTest::newRow("plain, a field edited") << false << false << QString();
        QTest::newRow("rtf, a field edited") << true << false << QString();
        QTest::newRow("plain switched to rtf") << false << true << QString();
        QTest::newRow("plain, text put in") << false << false << QStringLiteral("머리말 ");
    }

    void anEditStartedWhileLoadingSavesTheWholeMemo()
    {
        QFETCH(bool, asRtf);
        QFETCH(bool, switchStorage);
        QFETCH(QString, putIn);
        const QByteArray memo = asRtf ? rtfMemo(Long) : plainMemo(Long);
        MainWindow w;
        showRecord(w, makeLongMemoFile(data.path(), memo), 1);
        QVERIFY(inner(w).MemoEditor->memoLoading());
        w.editdbbtnClick();
        inner(w).Screen->FieldEdits[1]->setText(QStringLiteral("고친 이름"));
        if (switchStorage)
            inner(w).MemoEditor->rtfbtnClick();
        if (!putIn.isEmpty()) {
            QTextCursor(inner(w).MemoEditor->RichEdit1->document()).insertText(putIn);
            QTest::qWait(20); // a part or two more meanwhile
        }
        QVERIFY(inner(w).MemoEditor->memoLoading());
        QVERIFY(w.savedbbtnClick());
        const QByteArray stored = QByteArray::fromStdString(storedMemo(data.path(), 1));
        const QByteArray whole = codec::toCp949(putIn) + memo;
        if (switchStorage) {
            QVERIFY(rtf::isRtf(stored));
            QCOMPARE(wholeText(stored), wholeText(whole));
        } else {
            QCOMPARE(stored, whole); // unchanged: not written again
        }
        QTRY_VERIFY_WITH_TIMEOUT(!inner(w).MemoEditor->memoLoading(), 30000);
        QCOMPARE(inner(w).MemoEditor->RichEdit1->toPlainText(), wholeText(whole));
    }

    // Another record shown or the card file closed while a memo loads: the
    // rest of the old memo never lands in the editor.
    void loadingStopsWhenTheEditorMovesOn()
    {
        const QByteArray memo = plainMemo(Long);
        MainWindow w;
        showRecord(w, makeLongMemoFile(data.path(), memo), 1);
        QVERIFY(inner(w).MemoEditor->memoLoading());
        w.session().go(2);
        w.Timer1Timer();
        QVERIFY(!inner(w).MemoEditor->memoLoading());
        QTest::qWait(50);
        QCOMPARE(inner(w).MemoEditor->RichEdit1->toPlainText(), QStringLiteral("짧은 메모"));
        QVERIFY(!inner(w).MemoEditor->RichEdit1->isReadOnly());

        w.session().go(1);
        w.Timer1Timer();
        QVERIFY(inner(w).MemoEditor->memoLoading());
        w.session().beforeClose = nullptr;
        w.closeCardFile();
        QTest::qWait(50);
        QVERIFY(!inner(w).MemoEditor->memoLoading());
        QVERIFY(!inner(w).MemoEditor->RichEdit1->toPlainText().contains(QStringLiteral("마지막 줄")));
    }

    void settingsThatLeaveTheMemoAloneLeaveItsLoadGoing_data()
    {
        QTest::addColumn<QString>("applied");
        QTest::addColumn<bool>("shownAgain");
        QTest::newRow("the start-up's settings") << QStringLiteral("start-up") << false;
        QTest::newRow("the list's font saved") << QStringLiteral("list font") << false;
        QTest::newRow("the memo's font saved") << QStringLiteral("memo font") << true;
    }

    // The settings applied while a long memo goes in (the start-up applies
    // them once the window is on screen; 환경저장 after any change): the memo
    // is put into the editor anew only when its font or colour changed.
    void settingsThatLeaveTheMemoAloneLeaveItsLoadGoing()
    {
        QFETCH(QString, applied);
        QFETCH(bool, shownAgain);
        const QByteArray memo = plainMemo(Long);
        MainWindow w;
        showRecord(w, makeLongMemoFile(data.path(), memo), 1);
        TMemoEditor *editor = inner(w).MemoEditor;
        QTextDocument *doc = editor->RichEdit1->document();
        QVERIFY(editor->memoLoading());
        constexpr int Mark = 4242; // kept only while the memo is not put in anew
        doc->firstBlock().setUserState(Mark);

        if (applied == QLatin1String("start-up")) {
            QTimer *startUp = inner(w).firsttime;
            startUp->stop();
            startUp->start(0);
            QTRY_VERIFY(!startUp->isActive());
        } else {
            settings::FontSamples samples = w.programSettings().samples();
            samples[applied == QLatin1String("list font") ? 2 : 1].size += 3;
            w.programSettings().setSamples(samples);
        }
        QCOMPARE(doc->firstBlock().userState() != Mark, shownAgain);

        QTRY_VERIFY_WITH_TIMEOUT(!editor->memoLoading(), 30000);
        QCOMPARE(doc->toPlainText(), wholeText(memo));
        QCOMPARE(doc->firstBlock().userState() != Mark, shownAgain);
        QTextCursor c(doc);
        c.setPosition(1);
        QCOMPARE(c.charFormat().font().pointSize(), w.programSettings().sampleFont(2).pointSize());
    }

    // After a save that did not write the memo, the editor keeps the
    // document it had (no reading anew) in the state of a memo just shown;
    // a memo that was changed, or another record's, is read again.
    void aSaveShowsAnUnchangedMemoWithoutReadingItAgain()
    {
        const QByteArray memo = rtfMemo(2000);
        MainWindow w;
        showRecord(w, makeLongMemoFile(data.path(), memo), 1);
        QTextEdit *edit = inner(w).MemoEditor->RichEdit1;
        QTextDocument *doc = edit->document();
        const QString shown = doc->toPlainText();
        constexpr int Mark = 4242; // kept only while the document is not read anew
        doc->firstBlock().setUserState(Mark);
        QTextCursor c(doc);
        c.setPosition(5);
        edit->setTextCursor(c);

        w.editdbbtnClick();
        inner(w).Screen->FieldEdits[1]->setText(QStringLiteral("이름만 고침"));
        QVERIFY(w.savedbbtnClick());
        QCOMPARE(doc->firstBlock().userState(), Mark);
        QCOMPARE(doc->toPlainText(), shown);
        QCOMPARE(edit->textCursor().position(), 0);
        QVERIFY(!doc->isModified());
        QVERIFY(!inner(w).MemoEditor->memoChanged());
        QCOMPARE(inner(w).MemoEditor->MemoIsRtf, 1);
        QCOMPARE(QByteArray::fromStdString(storedMemo(data.path(), 1)), memo);

        // A changed memo is written and shown as stored.
        w.editdbbtnClick();
        QTextCursor end(doc);
        end.movePosition(QTextCursor::End);
        end.insertText(QStringLiteral(" 덧붙임"));
        QVERIFY(w.savedbbtnClick());
        QVERIFY(doc->firstBlock().userState() != Mark);
        QVERIFY(doc->toPlainText().endsWith(QStringLiteral(" 덧붙임")));

        // The storage switched for a new record and cancelled: the memo
        // shown again is the stored one, in its own storage.
        doc->firstBlock().setUserState(Mark);
        w.newdbbtnClick();
        w.canceldbbtnClick();
        QVERIFY(doc->toPlainText().endsWith(QStringLiteral(" 덧붙임")));
        QCOMPARE(inner(w).MemoEditor->MemoIsRtf, 1);

        // Another record is read.
        w.session().go(2);
        w.Timer1Timer();
        QCOMPARE(doc->toPlainText(), QStringLiteral("짧은 메모"));

        // Refilled behind the editor's back (as the window does when a card
        // file closes), even with text of the same length, the memo is read.
        w.Timer1Timer();
        {
            const QSignalBlocker block(doc);
            edit->setPlainText(QStringLiteral("xxxxx"));
            doc->setModified(false);
        }
        w.Timer1Timer();
        QCOMPARE(doc->toPlainText(), QStringLiteral("짧은 메모"));
    }

    // A memo with a large picture, changed and saved, is shown as stored
    // without the picture being read from its digits or decoded again: the
    // editor keeps the bytes and the decoded picture it had.
    void aSavedLargePictureIsNotDecodedAgain()
    {
        QImage noise(600, 400, QImage::Format_RGB32);
        QRandomGenerator random(7);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, random.generate() | 0xFF000000u);
        QByteArray png;
        {
            QBuffer buf(&png);
            buf.open(QIODevice::WriteOnly);
            QVERIFY(noise.save(&buf, "PNG"));
        }
        QVERIFY(png.size() > 512 * 1024);
        const QByteArray memo = "{\\rtf1\\ansi head\\par{\\pict\\pngblip " + png.toHex() + "}\\par}";
        MainWindow w;
        showRecord(w, makeLongMemoFile(data.path(), memo), 1);
        TMemoEditor *ed = inner(w).MemoEditor;
        QTextDocument *doc = ed->RichEdit1->document();
        QTRY_VERIFY(!ed->memoLoading());
        const QString before = firstPicture(doc);
        QVERIFY(!before.isEmpty());
        ed->RichEdit1->viewport()->repaint();
        QTRY_COMPARE(doc->resource(QTextDocument::ImageResource, rtf::decodedPictureUrl(before)).userType(),
                     int(QMetaType::QImage));
        const qint64 decoded =
            doc->resource(QTextDocument::ImageResource, rtf::decodedPictureUrl(before)).value<QImage>().cacheKey();
        const char *bytes = doc->resource(rtf::PictureDataResource, QUrl(before)).toByteArray().constData();

        w.editdbbtnClick();
        QTextCursor end(doc);
        end.movePosition(QTextCursor::End);
        end.insertText(QStringLiteral(" 덧붙임"));
        QVERIFY(w.savedbbtnClick());
        QTRY_VERIFY(!ed->memoLoading());
        const QByteArray stored = QByteArray::fromStdString(storedMemo(data.path(), 1));
        QCOMPARE(doc->toPlainText(), wholeText(stored));
        QVERIFY(doc->toPlainText().endsWith(QStringLiteral(" 덧붙임")));
        const QString after = firstPicture(doc);
        QVERIFY(!after.isEmpty());
        const QByteArray kept = doc->resource(rtf::PictureDataResource, QUrl(after)).toByteArray();
        QCOMPARE(kept, png);
        QCOMPARE(quintptr(kept.constData()), quintptr(bytes));
        const QVariant shown = doc->resource(QTextDocument::ImageResource, rtf::decodedPictureUrl(after));
        QCOMPARE(shown.userType(), int(QMetaType::QImage));
        QCOMPARE(shown.value<QImage>().cacheKey(), decoded);
    }
};

QTEST_MAIN(LongMemoTest)
#include "longmemo_qtest.moc"
