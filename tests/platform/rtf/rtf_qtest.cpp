// RTF reader, writer, plain text and position map.
#include "platform/codec.h"
#include "platform/metafile/metafile.h"
#include "platform/rtf/rtf.h"

#include "../../metafile_writer.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

namespace {

QByteArray cp949(const QString &s)
{
    return codec::toCp949(s);
}

// RTF hex of a text in CP949: \'hh per byte.
QByteArray hexText(const QString &s)
{
    // Bytes below 0x80 go out unescaped, so a brace or backslash in the text would act as RTF
    // syntax; callers pass plain words. Example: 한 is C7 D1 in CP949 and becomes \'c7\'d1.
    QByteArray out;
    for (unsigned char b : cp949(s)) {
        if (b < 0x80)
            out.append(char(b));
        else
            out.append("\\'").append(QByteArray::number(b, 16).rightJustified(2, '0'));
    }
    return out;
}

// The text of a document with CR LF between paragraphs, as plainText gives it.
QByteArray expectedPlain(const QString &text)
{
    // The line ends are widened before the conversion, so the result can be compared byte for byte
    // with plainText.
    QString t = text;
    t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return cp949(t);
}

// Encodes into memory by Qt's format name ("PNG", "JPG", "BMP"). PNG and BMP keep the pixels
// exactly, JPG does not, which is why colours are later compared with some slack.
QByteArray imageFile(const QImage &img, const char *format)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return bytes;
}

QImage solid(int w, int h, QColor c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// Low byte first, whatever the machine's own order: 0x00CC0020 becomes 20 00 CC 00.
void putLe32(QByteArray &b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char(v >> (8 * i)));
}

void putLe16(QByteArray &b, quint16 v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

// A Windows metafile that draws one device-independent bitmap.
QByteArray wmfWithDib(const QByteArray &dib)
{
    // The parameters of the drawing record are built first, because the record's header must state
    // their length.
    QByteArray rec;
    putLe32(rec, 0x00CC0020); // SRCCOPY
    putLe16(rec, 0);          // colour usage
    for (int i = 0; i < 8; ++i)
        putLe16(rec, 1);      // source and destination rectangles
    rec.append(dib);
    // Metafile records are measured in 16-bit words, so an odd length gets a zero byte at the end.
    if (rec.size() % 2)
        rec.append('\0');
    QByteArray wmf;
    // The standard header of nine words: type 1, header length 9, version 0x300, then file size,
    // object count, largest record and parameter count, all left at 0. There is no placeable
    // header, so the size to show has to come from the RTF around it.
    putLe16(wmf, 1);
    putLe16(wmf, 9);
    putLe16(wmf, 0x300);
    putLe32(wmf, 0);
    putLe16(wmf, 0);
    putLe32(wmf, 0);
    putLe16(wmf, 0);
    // The record length counts itself (two words) and the function number (one word), hence the 3
    // added to the parameter words.
    putLe32(wmf, quint32(3 + rec.size() / 2));
    putLe16(wmf, 0x0F43); // StretchDIB
    wmf.append(rec);
    // The closing record is three words long: its length and function 0.
    putLe32(wmf, 3);
    putLe16(wmf, 0); // end of file
    return wmf;
}

// blip comes without its backslash, extra brings its own. The line break before the data ends the
// last control word; without it the first hex digits would join the word, so that \pichgoal600
// followed by 8950 would read as \pichgoal6008950.
QByteArray pict(const char *blip, const QByteArray &data, const QByteArray &extra = {})
{
    return QByteArray("{\\pict\\") + blip + extra + "\n" + data.toHex() + "}";
}

// The colour at the middle of the first picture or object when the
// document is drawn.
QColor drawnColour(QTextDocument *doc, QPoint at)
{
    // The canvas is fixed at 400 by 300, so the point asked for must lie within it. White under
    // the document makes a picture that was not drawn show up as not red.
    QImage canvas(400, 300, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    doc->drawContents(&p);
    // Painting has to end before the canvas is read.
    p.end();
    return canvas.pixelColor(at);
}

// Text with U+2028 and U+00A0 as they are and '\n' between paragraphs.
QString docText(const QTextDocument &doc)
{
    // toPlainText would turn line separators into line ends and no-break spaces into spaces,
    // hiding what the reader made; the raw text needs its paragraph separator U+2029 replaced, and
    // nothing else.
    return doc.toRawText().replace(QChar(0x2029), QLatin1Char('\n'));
}

// The slack allows for pixels that are not quite pure red after JPEG coding.
bool isRed(const QColor &c)
{
    return c.red() > 240 && c.green() < 16 && c.blue() < 16;
}

// A cursor reports the format of the character before it. Setting it to pos and extending the
// selection to pos + 1 therefore gives the character at pos, not the one in front of it; pos must
// not be the document's end.
QTextCharFormat formatAt(QTextDocument *doc, int pos)
{
    QTextCursor c(doc);
    c.setPosition(pos);
    c.setPosition(pos + 1, QTextCursor::KeepAnchor);
    return c.charFormat();
}

// Converts a file with LibreOffice; the converted file's path, or empty.
QString convertWithLibreOffice(const QString &soffice, const QTemporaryDir &dir, const QString &file,
                               const QString &to, const QStringList &extra = {})
{
    // A profile of its own within the temporary folder keeps the conversion away from the user's
    // settings and from an office program already running.
    QProcess p;
    QStringList args{QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
                     QStringLiteral("--headless")};
    args << extra << QStringLiteral("--convert-to") << to << QStringLiteral("--outdir")
         << dir.filePath(QStringLiteral("out")) << file;
    p.start(soffice, args);
    // Two minutes at most; after that the caller gets an empty path and its check fails.
    if (!p.waitForFinished(120000))
        return {};
    // The result's extension is what stands before the first colon of the filter: memo.rtf with
    // "txt:Text (encoded):UTF8" gives out/memo.txt.
    const QString out = dir.filePath(QStringLiteral("out/")) + QFileInfo(file).completeBaseName() + QLatin1Char('.')
        + to.section(QLatin1Char(':'), 0, 0);
    // Success is judged by the file being there; the exit code is not looked at.
    return QFileInfo::exists(out) ? out : QString();
}

// Reads rtf into doc in parts of partBytes, as a long memo is shown.
void readInParts(const QByteArray &rtf, qsizetype partBytes, QTextDocument *doc)
{
    // The reader keeps its place between calls. As long as readSome says there is more, consumed()
    // must stay below size(), which shows that the end is not reached unannounced.
    rtf::Reader reader(rtf, doc);
    while (!reader.readSome(partBytes))
        QVERIFY(reader.consumed() < reader.size());
    // Once reading is done the whole stream counts as consumed, so progress shown from these two
    // numbers ends at its full value.
    QCOMPARE(reader.consumed(), reader.size());
}

} // namespace

// Qt Test runs the private slots in the order declared, initTestCase before the rest. A slot whose
// name ends in _data fills the table of the test it is named after, and that test then runs once
// per row.
class RtfTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readText_data();
    void readText();
    void readCharacterFormats();
    void readParagraphFormats();
    void writeAndReadBack();
    void writtenStreamIsCp949WithUnicodeEscapes();
    void pictures_data();
    void pictures();
    void pictureSurvivesRoundTrip();
    void metafilesAreKeptAndDrawn();
    void largePictureTextMadeAhead();
    void objectKeptByteForByte();
    void longStreamInPartsKeepsItsObjects();
    void embeddedFileReadBack();
    void positionMap();
    void hostileInput_data();
    void hostileInput();
    void notRtf();
    void libreOfficeReadsOurText();
    void libreOfficeStreamSurvivesRoundTrip();
    void libreOfficeMetafilesSurviveRoundTrip();
};

// This has to happen before a test draws a metafile. The path comes from the build through a
// macro, so the helper program must have been built as well.
void RtfTest::initTestCase()
{
    // Metafiles are drawn by the helper program, as in the application.
    metafile::setHelperPath(QStringLiteral(ORDALIN_BINARY_DIR "/app/mf2png"));
}

// Text of streams in the styles of the rich-edit control, word processors
// and hand-made files: the document text, the plain text and the map's text
// agree.
void RtfTest::readText_data()
{
    // The column names and types are what QFETCH asks for in readText; a row gives a stream and
    // the text expected, with U+2028 for a forced line break and '\n' between paragraphs.
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");

    const QByteArray head = "{\\rtf1\\ansi\\ansicpg949\\deff0{\\fonttbl{\\f0\\fnil\\fcharset129 "
        + hexText(QStringLiteral("굴림")) + ";}}\\viewkind4\\uc1\\pard\\f0\\fs18 ";
    // The closing \par ends the paragraph but opens no further one: the expected text has no line
    // end.
    QTest::newRow("cp949 pairs") << head + hexText(QStringLiteral("한글 메모입니다")) + "\\par\r\n}"
                                 << QStringLiteral("한글 메모입니다");
    // Two \par in a row leave an empty paragraph between them, while the last one adds none.
    QTest::newRow("two paragraphs, empty one between")
        << head + "first\\par\\par " + hexText(QStringLiteral("셋째")) + "\\par}"
        << QStringLiteral("first\n\n셋째");
    QTest::newRow("no final par") << head + "abc}" << QStringLiteral("abc");
    QTest::newRow("u with one fallback byte")
        << head + "\\u54620?\\u44544?}" << QStringLiteral("한글");
    QTest::newRow("u with uc2 and hex fallback")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}\\uc2\\u54620\\'c7\\'d1 x}")
        << QStringLiteral("한 x");
    // The parameter is a signed 16-bit number: -10179 + 65536 = 55357 (0xD83D) and -8704 + 65536 =
    // 56832 (0xDE00), the two halves of the emoji; -1 is U+FFFF.
    QTest::newRow("negative u and surrogate pair")
        << QByteArray("{\\rtf1\\uc1 \\u-10179?\\u-8704?\\u-1?}") << QStringLiteral("😀\uFFFF");
    QTest::newRow("surrogate halves with uc changes between")
        << QByteArray("{\\rtf1\\uc1 a\\uc0 \\u55357\\uc1 \\u56832\\'3f b}") << QStringLiteral("a😀 b");
    // The font in force decides how bytes are read: E9 is é under the Western font, C7 D1 is one
    // Korean character under charset 129, and E9 is é again after the switch back.
    QTest::newRow("charset 129 font inside a 1252 document")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fnil\\fcharset129 Gulim;}}"
                      "\\f0 caf\\'e9 \\f1\\'c7\\'d1\\f0 \\'e9}")
        << QStringLiteral("café 한é");
    // A group starting with \* and an unknown word goes with its nested groups, while \info and
    // \stylesheet go although they have no star.
    QTest::newRow("unknown and starred destinations skipped")
        << QByteArray("{\\rtf1{\\*\\generator Riched20 10.0;}{\\*\\unknownthing hidden {nested}}"
                      "{\\info{\\title T}}{\\stylesheet{\\s1 Normal;}}a{\\*\\bkmkstart x}b}")
        << QStringLiteral("ab");
    QTest::newRow("field result kept, instruction dropped")
        << QByteArray("{\\rtf1 see {\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt link}} here}")
        << QStringLiteral("see link here");
    // The hidden state ends with its group, at \v0 and at \plain. Traced: a shown, the group
    // hidden, b shown, c hidden, d shown, e hidden, f shown.
    QTest::newRow("hidden text dropped")
        << QByteArray("{\\rtf1 a{\\v hidden\\'c7\\'d1\\u54620?}b\\v c\\v0 d\\v e\\plain f}") << QStringLiteral("abdf");
    // These groups hold the bullet written out as text for readers without lists; kept, it would
    // appear beside the list's own marker.
    QTest::newRow("bullet text and list text dropped")
        << QByteArray("{\\rtf1{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1{\\pntxtb\\'b7}}one\\par"
                      "{\\listtext\\'95\\tab}two}")
        << QStringLiteral("one\ntwo");
    // \line becomes U+2028 and not a new paragraph, \~ becomes U+00A0. The spaces after \tab,
    // \line and \lquote close those words and are not text.
    QTest::newRow("escapes, tab, line, specials")
        << QByteArray("{\\rtf1 a\\{b\\}c\\\\d\\tab e\\line f\\~g\\emdash\\lquote h\\rquote}")
        << QStringLiteral("a{b}c\\d\te\u2028f\u00A0g\u2014\u2018h\u2019");
    // After the delimiting space four raw bytes belong to \bin4: "}}{x". The next brace closes the
    // group. Counting braces inside the data would lose the b.
    QTest::newRow("binary data in a skipped group")
        << QByteArray("{\\rtf1 a{\\*\\blob\\bin4 }}{x}b}") << QStringLiteral("ab");
    // The reverse of the earlier case: charset 0 must switch to the Western code page although the
    // document says 949, and B3 A1 after the return to f0 is 끝.
    QTest::newRow("Western font inside a 949 document")
        << QByteArray("{\\rtf1\\ansi\\ansicpg949\\deff0{\\fonttbl{\\f0\\fnil\\fcharset129 Gulim;}{\\f1\\fnil\\fcharset0 Calibri;}}"
                      "\\f0\\'c7\\'d1 \\f1 caf\\'e9 na\\'efve\\f0\\'b3\\'a1}")
        << QStringLiteral("한 café naïve끝");
    // The star concerns its own group alone. If it were still pending after the closing brace, the
    // \f0 that follows would be taken for a starred destination and b or c lost.
    QTest::newRow("empty starred group")
        << QByteArray("{\\rtf1 a{\\*}\\f0 b{\\pict{\\*}}\\f0 c}") << QStringLiteral("abc");
    // If this misplaced table took effect, f0 would be a symbol font and C7 D1 would no longer
    // give 한.
    QTest::newRow("font table inside a picture ignored")
        << QByteArray("{\\rtf1\\ansicpg949{\\pict{{}}\\fonttbl{\\f0\\fcharset2 Symbol;}}\\f0\\'c7\\'d1}")
        << QStringLiteral("한");
    // Runs of \'hh escapes are taken in one go: what ends or breaks a run.
    QTest::newRow("escape run broken in its middle")
        << QByteArray("{\\rtf1\\ansicpg949 \\'c7\\'d1\\'zz\\'c7\\'d1\\'cg\\'b1\\'db}")
        << QStringLiteral("한zz한g글");
    // The last C7 has no second byte and becomes U+FFFD; the escape with one digit gives nothing.
    QTest::newRow("escape run ending the input")
        << QByteArray("{\\rtf1\\ansicpg949 a\\'c7\\'d1\\'c7\\'d") << QStringLiteral("a한\uFFFD");
    QTest::newRow("lead byte of an escape run left alone")
        << QByteArray("{\\rtf1\\ansicpg949 \\'c7\\'30\\'c7\\u54620?\\'b1\\'db}")
        << QStringLiteral("\uFFFD0\uFFFD한글");
    // C7 is still waiting when the inner group changes the code page. It must come out as U+FFFD
    // before the é, and the D1 after the group must not be joined to it.
    QTest::newRow("escape run across a font of another code page")
        << QByteArray("{\\rtf1\\ansi\\ansicpg949{\\fonttbl{\\f0\\fcharset129 G;}{\\f1\\fcharset0 A;}}"
                      "\\f0\\'c7\\'d1\\'c7{\\f1\\'e9\\'e9}\\'d1 x}")
        << QStringLiteral("한\uFFFDéé\uFFFD x");
    // The lead byte left over at the end is settled before the escaped brace is added, so the
    // order of the text is kept.
    QTest::newRow("font of another code page right after an escape run")
        << QByteArray("{\\rtf1\\ansi\\ansicpg949{\\fonttbl{\\f0\\fcharset129 G;}{\\f1\\fcharset0 A;}}"
                      "\\f0\\'c7\\'d1\\f1\\'e9\\f0\\'b1\\'db\\'c7\\f1\\{}")
        << QStringLiteral("한é글\uFFFD{");
    // Raw control bytes in running text vanish, except the tab.
    QTest::newRow("control bytes inside plain runs dropped")
        << QByteArray("{\\rtf1 a\x01" "b\x1f" "c\td\x02}") << QStringLiteral("abc\td");
    // A cell ends in a tab, the last one too, and a row ends the paragraph, so a table stays
    // readable as plain text.
    QTest::newRow("table cells and rows")
        << QByteArray("{\\rtf1\\trowd\\cellx1000\\cellx2000 a\\cell b\\cell\\row c}")
        << QStringLiteral("a\tb\t\nc");
}

void RtfTest::readText()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QTextDocument doc;
    QVERIFY(rtf::readRtf(rtf, &doc));
    QCOMPARE(docText(doc), text);
    // Read in parts, however small, the document is the same.
    for (const qsizetype part : {1, 5, 64}) {
        // With parts of one byte, control words, hex escapes and pairs of bytes are cut at every
        // possible place.
        QTextDocument parts;
        readInParts(rtf, part, &parts);
        QCOMPARE(docText(parts), text);
        // Comparing the written streams also catches formats that differ while the text agrees.
        QCOMPARE(rtf::writeRtf(&parts), rtf::writeRtf(&doc));
    }
    // plainText works from the stream, TextMap from the finished document. Both must give the same
    // bytes, because a place found in the first is looked up in the second.
    const QByteArray plain = rtf::plainText(rtf);
    QCOMPARE(rtf::TextMap(&doc).text(), plain);
    // Checked against the expected text only where CP949 has its characters; é and the emoji have
    // no code there. U+2028 is taken out for the question and counts as a line end in the
    // comparison.
    if (codec::canEncode(QString(text).remove(QChar(0x2028))))
        QCOMPARE(plain, expectedPlain(QString(text).replace(QChar(0x2028), QLatin1Char('\n'))));
}

void RtfTest::readCharacterFormats()
{
    // In the style of the rich-edit control: font table with a Korean name,
    // colour table, sizes and styles switched on and off.
    const QByteArray rtf = "{\\rtf1\\ansi\\ansicpg949\\deff0\\deflang1042{\\fonttbl{\\f0\\fnil\\fcharset129 "
        + hexText(QStringLiteral("굴림체")) + ";}{\\f1\\fswiss\\fcharset0 Arial;}}\r\n"
        "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue128;}\r\n"
        "\\viewkind4\\uc1\\pard\\lang1042\\f0\\fs18 n\\b b\\b0\\i i\\i0\\ul u\\ulnone\\strike s\\strike0"
        "\\cf1 r\\cf2 v\\cf0 a\\f1\\fs40 L\\super p\\nosupersub\\par}";
    QTextDocument doc;
    QVERIFY(rtf::readRtf(rtf, &doc));
    // One letter per format, so the position names the format: n is 0, b 1, i 2, u 3, s 4, r 5, v
    // 6, a 7, L 8 and p 9.
    QCOMPARE(doc.toPlainText(), QStringLiteral("nbiusrvaLp"));
    const QTextCharFormat n = formatAt(&doc, 0);
    QCOMPARE(n.fontFamilies().toStringList().value(0), QStringLiteral("굴림체"));
    // Sizes in RTF are half points: \fs18 is 9 points, and \fs40 further on is 20.
    QCOMPARE(n.fontPointSize(), 9.0);
    QVERIFY(!n.fontItalic() && n.fontWeight() < QFont::DemiBold && !n.fontUnderline());
    QCOMPARE(formatAt(&doc, 1).fontWeight(), int(QFont::Bold));
    QVERIFY(formatAt(&doc, 2).fontItalic());
    QVERIFY(formatAt(&doc, 3).fontUnderline());
    QVERIFY(formatAt(&doc, 4).fontStrikeOut());
    // The colour table opens with an empty entry, number 0, meaning automatic. \cf1 is thus the
    // first colour written out, red.
    QCOMPARE(formatAt(&doc, 5).foreground().color(), QColor(255, 0, 0));
    QCOMPARE(formatAt(&doc, 6).foreground().color(), QColor(0, 0, 128));
    QCOMPARE(formatAt(&doc, 7).foreground().style(), Qt::NoBrush); // \cf0: automatic
    QCOMPARE(formatAt(&doc, 8).fontFamilies().toStringList().value(0), QStringLiteral("Arial"));
    QCOMPARE(formatAt(&doc, 8).fontPointSize(), 20.0);
    QCOMPARE(formatAt(&doc, 9).verticalAlignment(), QTextCharFormat::AlignSuperScript);

    // Associated bold of double-byte runs (how word processors make Korean
    // bold); the same word after \\rtlch is for right-to-left text only.
    QTextDocument assoc;
    QVERIFY(rtf::readRtf("{\\rtf1\\uc1{\\dbch\\ab\\ai\\afs28\\dbch \\u44405?}{\\rtlch\\ab \\ltrch x}{\\dbch\\ab\\loch y}}", &assoc));
    QCOMPARE(assoc.toRawText(), QStringLiteral("굵xy"));
    QCOMPARE(formatAt(&assoc, 0).fontWeight(), int(QFont::Bold));
    QVERIFY(formatAt(&assoc, 0).fontItalic());
    // \afs28 is in half points as well, so 14 points.
    QCOMPARE(formatAt(&assoc, 0).fontPointSize(), 14.0);
    // \ab here belongs to \rtlch, and \ltrch switches back before the x. Taking it as plain bold
    // would make ordinary text bold.
    QVERIFY(formatAt(&assoc, 1).fontWeight() < QFont::DemiBold);
    // \loch turns from double-byte to single-byte text, so the \ab given after \dbch does not
    // reach the y.
    QVERIFY(formatAt(&assoc, 2).fontWeight() < QFont::DemiBold);
}

void RtfTest::readParagraphFormats()
{
    const QByteArray rtf =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}}"
        "\\pard\\qc centre\\par"
        "\\pard\\qr right\\par"
        "\\pard\\fi-200\\li400\\ri300\\tx720\\tqr\\tx2880 indented\\par"
        "\\pard{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'b7}}\\fi-360\\li360 one\\par"
        "{\\pntext\\f1\\'b7\\tab}two\\par"
        "\\pard left\\par}";
    QTextDocument doc;
    QVERIFY(rtf::readRtf(rtf, &doc));
    // Six \par, six paragraphs: the last one does not open a seventh.
    QCOMPARE(doc.blockCount(), 6);
    auto block = [&](int i) { return doc.findBlockByNumber(i); };
    QCOMPARE(block(0).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(block(1).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    const QTextBlockFormat ind = block(2).blockFormat();
    // Margins are in pixels in the document and in twips in RTF, 15 twips to a pixel. 400 twips
    // are 26.67 pixels; multiplied back and rounded they must be 400 again.
    QCOMPARE(qRound(ind.leftMargin() * 15), 400);
    QCOMPARE(qRound(ind.textIndent() * 15), -200);
    QCOMPARE(qRound(ind.rightMargin() * 15), 300);
    QCOMPARE(ind.tabPositions().size(), 2);
    // \tqr concerns the next \tx alone: the tab at 720 comes first, the one at 2880 is the
    // right-aligned one.
    QCOMPARE(qRound(ind.tabPositions().at(1).position * 15), 2880);
    QCOMPARE(ind.tabPositions().at(1).type, QTextOption::RightTab);
    QVERIFY(block(3).textList());
    // The same list object for both, so the second item continues the first one's list although
    // only the first paragraph carries \pn.
    QCOMPARE(block(3).textList(), block(4).textList());
    QCOMPARE(block(3).textList()->format().style(), QTextListFormat::ListDisc);
    // \pard clears the list along with the indents.
    QVERIFY(!block(5).textList());
    QCOMPARE(block(5).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);

    // Lists of word processors: \\ls through the list tables to the
    // numbering of the list's first level.
    const QByteArray lists =
        "{\\rtf1{\\*\\listtable{\\list\\listtemplateid5{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}}"
        "{\\listlevel\\levelnfc23}\\listid7}{\\list{\\listlevel\\levelnfc23{\\leveltext\\'01\\u8226 ?;}}\\listid8}"
        "{\\list{\\listlevel\\levelnfc255}\\listid9}}"
        "{\\*\\listoverridetable{\\listoverride\\listid7\\listoverridecount0\\ls1}{\\listoverride\\listid8\\ls2}"
        "{\\listoverride\\listid9\\ls3}}"
        "\\pard\\ls1\\li720 {\\listtext 1.\\tab}one\\par{\\listtext 2.\\tab}two\\par\\pard\\ls2\\li720 {\\listtext\\'95\\tab}dot\\par"
        "\\pard\\ls3 plain\\par\\pard\\ls44 unknown\\par}";
    QTextDocument listed;
    QVERIFY(rtf::readRtf(lists, &listed));
    // No text from the list tables and no \listtext number may leak into the document.
    QCOMPARE(listed.toPlainText(), QStringLiteral("one\ntwo\ndot\nplain\nunknown"));
    auto list = [&](int i) { return listed.findBlockByNumber(i).textList(); };
    // \ls1 leads through the override table to list 7, whose first level has \levelnfc0, decimal
    // numbers. The bullet of its second level must not replace that.
    QVERIFY(list(0) && list(0) == list(1));
    QCOMPARE(list(0)->format().style(), QTextListFormat::ListDecimal);
    QVERIFY(list(2) && list(2) != list(1));
    QCOMPARE(list(2)->format().style(), QTextListFormat::ListDisc);
    // \levelnfc255 means no marker, so \ls3 makes no list.
    QVERIFY(!list(3));
    // \ls44 is in no table, yet the paragraph still becomes a list item rather than losing its
    // list.
    QVERIFY(list(4));
    // Numbering survives our write and read.
    QTextDocument back;
    // The writer has to make list definitions of its own, and the first two paragraphs must come
    // back as one list, not as two that both start at 1.
    QVERIFY(rtf::readRtf(rtf::writeRtf(&listed), &back));
    QCOMPARE(back.toPlainText(), listed.toPlainText());
    QCOMPARE(back.firstBlock().textList()->format().style(), QTextListFormat::ListDecimal);
    QCOMPARE(back.firstBlock().textList(), back.findBlockByNumber(1).textList());
}

// A document made the way the editor makes one survives write and read.
void RtfTest::writeAndReadBack()
{
    QTextDocument doc;
    QTextCursor c(&doc);
    QTextCharFormat plain;
    plain.setFontFamilies(QStringList{QStringLiteral("바탕")});
    plain.setFontPointSize(11);
    QTextCharFormat bold = plain;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat styled = plain;
    styled.setFontItalic(true);
    styled.setFontUnderline(true);
    styled.setForeground(QColor(0, 128, 0));
    QTextBlockFormat centre;
    centre.setAlignment(Qt::AlignHCenter);
    // Formats the paragraph an empty document already has; the others are added with insertBlock.
    c.setBlockFormat(centre);
    c.insertText(QStringLiteral("가운데 "), plain);
    c.insertText(QStringLiteral("굵게"), bold);
    QTextBlockFormat right;
    right.setAlignment(Qt::AlignRight);
    right.setLeftMargin(20);
    right.setTextIndent(-10);
    c.insertBlock(right);
    c.insertText(QStringLiteral("오른쪽 {중괄호} \\ 逆 😀 é"), styled);
    // An empty block format drops the alignment and margins of the paragraph before, which would
    // otherwise carry over.
    c.insertBlock(QTextBlockFormat());
    QTextListFormat lf;
    lf.setStyle(QTextListFormat::ListDisc);
    // createList turns the current paragraph into the first item. insertBlock without a format
    // copies the paragraph's format and so stays in the list, while the two calls with an empty
    // format leave it.
    c.createList(lf);
    c.insertText(QStringLiteral("항목 하나"), plain);
    c.insertBlock();
    c.insertText(QStringLiteral("항목 둘"), plain);
    c.insertBlock(QTextBlockFormat());
    c.insertBlock(QTextBlockFormat());
    c.insertText(QStringLiteral("끝\t탭"), plain);

    const QByteArray rtf = rtf::writeRtf(&doc);
    QTextDocument back;
    QVERIFY(rtf::readRtf(rtf, &back));
    QCOMPARE(back.toPlainText(), doc.toPlainText());
    // The empty paragraph, number 4, must survive: centred, right, two items, empty, last, six in
    // all.
    QCOMPARE(back.blockCount(), doc.blockCount());
    QCOMPARE(back.firstBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    const QTextBlock second = back.findBlockByNumber(1);
    QCOMPARE(second.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    // Exact comparison works because 20 and -10 pixels are whole twips, 300 and -150.
    QCOMPARE(second.blockFormat().leftMargin(), 20.0);
    QCOMPARE(second.blockFormat().textIndent(), -10.0);
    QCOMPARE(formatAt(&back, 0).fontFamilies().toStringList().value(0), QStringLiteral("바탕"));
    QCOMPARE(formatAt(&back, 0).fontPointSize(), 11.0);
    // Position 4 is the first bold character, right after the three syllables and the space of the
    // first piece.
    QCOMPARE(formatAt(&back, 4).fontWeight(), int(QFont::Bold));
    // The second paragraph starts with the styled text, so its first position is enough to check
    // italic, underline and colour.
    const QTextCharFormat s = formatAt(&back, second.position());
    QVERIFY(s.fontItalic() && s.fontUnderline());
    QCOMPARE(s.foreground().color(), QColor(0, 128, 0));
    QVERIFY(back.findBlockByNumber(2).textList());
    QCOMPARE(back.findBlockByNumber(2).textList(), back.findBlockByNumber(3).textList());
    // The paragraph after the items must not be drawn into their list.
    QVERIFY(!back.findBlockByNumber(4).textList());

    // Written again, the stream is the same.
    QCOMPARE(rtf::writeRtf(&back), rtf);
}

void RtfTest::writtenStreamIsCp949WithUnicodeEscapes()
{
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("한 é 😀"));
    const QByteArray rtf = rtf::writeRtf(&doc);
    QVERIFY(rtf::isRtf(rtf));
    QVERIFY(rtf.contains("\\ansicpg949"));
    QVERIFY(rtf.contains("\\fcharset129"));
    QVERIFY(rtf.contains("\\'c7\\'d1"));        // 한 in CP949
    // 233 is U+00E9.
    QVERIFY(rtf.contains("\\u233"));             // é is not in CP949
    QVERIFY(rtf.contains("\\u-10179\\u-8704"));  // 😀 as its two halves
    // The face is named for double-byte text too, where word processors
    // look for the face of Korean text.
    QVERIFY(rtf.contains("\\dbch\\f0"));
    QVERIFY(!rtf.contains('?'));
    // Pure ASCII, so the stream passes unchanged through code that knows nothing of its code page.
    for (char ch : rtf)
        QVERIFY(uchar(ch) < 0x80);
}

void RtfTest::pictures_data()
{
    QTest::addColumn<QByteArray>("group");
    // The size in pixels the document should give the picture, after goal size and scaling.
    QTest::addColumn<QSizeF>("shown");

    const QImage red = solid(40, 20, Qt::red);
    const QByteArray bmp = imageFile(red, "BMP");
    // Without its 14-byte file header a BMP is a bare device-independent bitmap, the form that
    // \dibitmap and the metafile record hold.
    const QByteArray dib = bmp.mid(14);
    // The goal size is in twips and wins over the pixel size: 1200 / 15 = 80 and 600 / 15 = 40,
    // twice the picture's own 40 by 20.
    QTest::newRow("png at goal size")
        << pict("pngblip", imageFile(red, "PNG"), "\\picw40\\pich20\\picwgoal1200\\pichgoal600") << QSizeF(80, 40);
    // No goal size, so the percentages apply to the picture's own size: 40 at 50% is 20, and 20 at
    // 200% is 40.
    QTest::newRow("jpeg scaled") << pict("jpegblip", imageFile(red, "JPG"), "\\picscalex50\\picscaley200")
                                 << QSizeF(20, 40);
    QTest::newRow("dibitmap") << pict("dibitmap0", dib, "\\picw40\\pich20") << QSizeF(40, 20);
    // For a metafile \picw and \pich are not pixels; the size comes from the goal, 600 / 15 = 40
    // by 300 / 15 = 20.
    QTest::newRow("wmetafile8 holding a bitmap")
        << pict("wmetafile8", wmfWithDib(dib), "\\picw1058\\pich529\\picwgoal600\\pichgoal300") << QSizeF(40, 20);
    // The length has to be that of the raw bytes exactly, since they may hold braces and
    // backslashes that must not be read as RTF.
    QTest::newRow("png as binary") << QByteArray("{\\pict\\pngblip\\bin") + QByteArray::number(imageFile(red, "PNG").size())
            + " " + imageFile(red, "PNG") + "}"
                                   << QSizeF(40, 20);
    // Word processors write the same picture twice, the better one first and a fallback for old
    // readers. Reading both would give five characters in the test instead of four.
    QTest::newRow("inside shppict, fallback skipped")
        << QByteArray("{\\*\\shppict") + pict("pngblip", imageFile(red, "PNG")) + "}{\\nonshppict"
            + pict("wmetafile8", wmfWithDib(dib)) + "}"
        << QSizeF(40, 20);
}

void RtfTest::pictures()
{
    QFETCH(QByteArray, group);
    QFETCH(QSizeF, shown);
    QTextDocument doc;
    QVERIFY(rtf::readRtf("{\\rtf1 a" + group + "b\\par}", &doc));
    QCOMPARE(doc.characterCount(), 4); // a, picture, b, end
    const QTextCharFormat f = formatAt(&doc, 1);
    QVERIFY(f.isImageFormat());
    QCOMPARE(QSizeF(f.toImageFormat().width(), f.toImageFormat().height()), shown);
    // The picture itself is drawn (decoded when first shown).
    doc.setDocumentMargin(0);
    // Setting a width makes the document lay out its lines, so the positions asked for below
    // exist.
    doc.setTextWidth(400);
    doc.size(); // lays the document out
    const QTextLine line = doc.firstBlock().layout()->lineAt(0);
    // cursorToX(1) is the picture's left edge, as the a takes position 0. The picture stands on
    // the baseline, so its middle lies half its height above the line's top plus ascent.
    const QPoint middle(int(line.cursorToX(1) + shown.width() / 2), int(line.y() + line.ascent() - shown.height() / 2));
    QVERIFY(isRed(drawnColour(&doc, middle)));
    // A picture adds nothing to the plain text, not even a blank between a and b.
    QCOMPARE(rtf::plainText("{\\rtf1 a" + group + "b\\par}"), QByteArray("ab"));
}

void RtfTest::pictureSurvivesRoundTrip()
{
    const QByteArray png = imageFile(solid(30, 10, Qt::blue), "PNG");
    const QByteArray jpeg = imageFile(solid(16, 16, Qt::green), "JPG");
    QTextDocument doc;
    // The goal of 900 by 300 twips is 60 by 20 pixels, twice the PNG's own size, so a lost goal
    // would be noticed below.
    QVERIFY(rtf::readRtf("{\\rtf1 " + pict("pngblip", png, "\\picwgoal900\\pichgoal300")
                         + pict("jpegblip", jpeg) + "}", &doc));
    const QByteArray rtf = rtf::writeRtf(&doc);
    // The first 32 bytes as 64 hex digits, found in one piece: the writer must neither encode the
    // picture again nor break the line within them.
    QVERIFY(rtf.contains(png.toHex().left(64)));
    QVERIFY(rtf.contains("\\jpegblip")); // a photo stays a JPEG
    QTextDocument back;
    QVERIFY(rtf::readRtf(rtf, &back));
    const QTextImageFormat f = formatAt(&back, 0).toImageFormat();
    QCOMPARE(QSizeF(f.width(), f.height()), QSizeF(60, 20));
    // The file itself is kept beside the image and comes back byte for byte.
    QCOMPARE(back.resource(rtf::PictureDataResource, QUrl(f.name())).toByteArray(), png);

    // A picture the editor put in as an image is written as PNG.
    QTextDocument edited;
    // Such a picture has no stored file bytes, only an image, so the writer has to make a file
    // from it.
    edited.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("pasted")), solid(8, 4, Qt::red));
    QTextCursor c(&edited);
    QTextImageFormat img;
    img.setName(QStringLiteral("pasted"));
    c.insertImage(img);
    const QByteArray out = rtf::writeRtf(&edited);
    // The size falls back to the image's own pixels: 8 * 15 = 120 and 4 * 15 = 60 twips.
    QVERIFY(out.contains("\\pngblip\\picw8\\pich4\\picwgoal120\\pichgoal60"));
    QTextDocument again;
    QVERIFY(rtf::readRtf(out, &again));
    QVERIFY(formatAt(&again, 0).isImageFormat());
}

// A large picture's text is made on a worker thread ahead of the save; the
// stream written with it is the one written without it, byte for byte.
// EMF and WMF pictures of a stream (as word processors write them: an EMF
// as \\emfblip, a WMF without its placeable header as \\wmetafile8) are
// kept as they came, drawn when shown, and written back unchanged; one
// that cannot be drawn is kept all the same.
void RtfTest::metafilesAreKeptAndDrawn()
{
    const QByteArray emf = mfw::emfOfLines(QSize(40, 20), {QLine(0, 10, 39, 10)}, 0x0000FF, 20);
    const QByteArray wmf = mfw::wmfOfLines(QRect(0, 0, 600, 300), 1440, {QLine(0, 150, 600, 150)}, 0x0000FF, 300, false);
    QByteArray damaged = emf;
    // The four bytes at offset 40 are the signature that marks an EMF. The length stays the same
    // and the rest is untouched.
    damaged.replace(40, 4, " XYZ"); // no longer an EMF by its header
    const QByteArray rtf = "{\\rtf1 a" + pict("emfblip", emf, "\\picw1058\\pich529\\picwgoal600\\pichgoal300") + "b"
        + pict("wmetafile8", wmf, "\\picw1058\\pich529\\picwgoal600\\pichgoal300") + "c"
        + pict("emfblip", damaged, "\\picwgoal600\\pichgoal300") + "d\\par}";
    QTextDocument doc;
    QVERIFY(rtf::readRtf(rtf, &doc));
    // A picture is one character, U+FFFC, so the three stand at positions 1, 3 and 5, the damaged
    // one too.
    QCOMPARE(doc.toPlainText(), QStringLiteral("a\uFFFCb\uFFFCc\uFFFCd"));
    const QList<QByteArray> kept = {emf, wmf, damaged};
    const QStringList kinds = {QStringLiteral("emf"), QStringLiteral("wmf"), QStringLiteral("emf")};
    for (int i = 0; i < 3; ++i) {
        const QTextImageFormat f = formatAt(&doc, 1 + 2 * i).toImageFormat();
        QCOMPARE(QSizeF(f.width(), f.height()), QSizeF(40, 20));
        // The property notes the kind the stream named, so the damaged picture is still "emf",
        // although its bytes no longer say so.
        QCOMPARE(f.property(rtf::MetafileProperty).toString(), kinds[i]);
        QCOMPARE(doc.resource(rtf::PictureDataResource, QUrl(f.name())).toByteArray(), kept[i]);
    }
    // The two whole ones are drawn, each a thick red line across its middle.
    doc.setDocumentMargin(0);
    doc.setTextWidth(400);
    doc.size();
    const QTextLine line = doc.firstBlock().layout()->lineAt(0);
    // Position 5 is left out: that is the damaged picture, which has nothing to draw.
    for (const int pos : {1, 3}) {
        // Half of the 40 by 20 pixels shown, measured from the left edge and up from the baseline.
        const QPoint middle(int(line.cursorToX(pos) + 20), int(line.y() + line.ascent() - 10));
        QVERIFY2(isRed(drawnColour(&doc, middle)), qPrintable(QString::number(pos)));
    }
    // Written back as they came, the one that cannot be drawn too.
    const QByteArray out = rtf::writeRtf(&doc);
    // The two \emfblip are the whole EMF and the damaged one.
    QCOMPARE(out.count("\\emfblip"), 2);
    QCOMPARE(out.count("\\wmetafile8"), 1);
    QTextDocument back;
    QVERIFY(rtf::readRtf(out, &back));
    for (int i = 0; i < 3; ++i) {
        const QTextImageFormat f = formatAt(&back, 1 + 2 * i).toImageFormat();
        QCOMPARE(back.resource(rtf::PictureDataResource, QUrl(f.name())).toByteArray(), kept[i]);
        QCOMPARE(QSizeF(f.width(), f.height()), QSizeF(40, 20));
    }
    // A second round changes nothing, so saving again and again does not alter a memo.
    QCOMPARE(rtf::writeRtf(&back), out);
}

void RtfTest::largePictureTextMadeAhead()
{
    QImage noise(400, 400, QImage::Format_RGB32);
    // A fixed start value gives the same noise in each run. Noise hardly compresses, so the PNG
    // stays large, and the check below makes sure that it does.
    quint32 x = 7;
    for (int y = 0; y < noise.height(); ++y)
        for (int i = 0; i < noise.width(); ++i) {
            x = x * 1103515245u + 12345u;
            noise.setPixel(i, y, x >> 8);
        }
    const QByteArray large = imageFile(noise, "PNG");
    QVERIFY(large.size() > 256 * 1024);
    const QByteArray small = imageFile(solid(30, 10, Qt::blue), "PNG");
    const QByteArray stream = "{\\rtf1 a" + pict("pngblip", large) + "b" + pict("pngblip", small) + "c\\par "
                              + pict("pngblip", large) + "}";
    QTextDocument doc;
    // Reading the stream is what sets off the work on the large pictures; the test does not ask
    // for it anywhere.
    QVERIFY(rtf::readRtf(stream, &doc));
    // Written without waiting for the prepared texts, as the stream to compare with later.
    const QByteArray now = rtf::writeRtf(&doc);
    QStringList names;
    // Pictures are found by walking the fragments of each paragraph. The names come out in
    // document order: large, small, large.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                names << it.fragment().charFormat().toImageFormat().name();
    QCOMPARE(names.size(), 3);
    // The prepared text lies in the document as a resource under an address made from the
    // picture's name; it is there once the work is done.
    auto made = [&](const QString &name) {
        return doc.resource(QTextDocument::ImageResource, rtf::writtenPictureUrl(name)).isValid();
    };
    // QTRY_VERIFY handles events while it waits, so a result handed over through the event loop
    // can arrive.
    QTRY_VERIFY(made(names[0]) && made(names[2]));
    QVERIFY(!made(names[1])); // small: written at once
    // This time the prepared texts are there to be used, and they must not change a byte.
    QCOMPARE(rtf::writeRtf(&doc), now);
    QTextDocument back;
    QVERIFY(rtf::readRtf(now, &back));
    QCOMPARE(back.toPlainText(), doc.toPlainText());
    QList<QByteArray> pictures;
    for (QTextBlock b = back.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                pictures << back.resource(rtf::PictureDataResource,
                                          QUrl(it.fragment().charFormat().toImageFormat().name())).toByteArray();
    QCOMPARE(pictures, QList<QByteArray>({large, small, large}));

    // Read back with the pictures it was written with, the document is the
    // same and takes their bytes and texts as they are; digits that only
    // begin as a known text are read as usual.
    std::vector<rtf::WrittenPicture> written;
    // The second argument collects the bytes and text of each picture in the order written, here
    // large, small, large.
    QCOMPARE(rtf::writeRtf(&doc, &written), now);
    QCOMPARE(written.size(), size_t(3));
    // The list holds the text too, so a later read can compare digits instead of decoding them.
    const QByteArray largeText = written[0].text;
    // Puts two more digits directly after the first picture's text. It then begins exactly like a
    // known one but is a byte longer, and taking the known bytes would lose that byte.
    const QByteArray longer = now.left(now.indexOf(largeText) + largeText.size()) + "ff"
                              + now.mid(now.indexOf(largeText) + largeText.size());
    for (const QByteArray &stream : {now, longer}) {
        QTextDocument again;
        rtf::Reader reader(stream, &again, written);
        // More than 256 KB of picture make over 512 K digits, so a large picture spans several
        // parts of 64 KB, and the comparison with the known text has to work across them.
        while (!reader.readSome(64 * 1024))
            ;
        QCOMPARE(again.toPlainText(), doc.toPlainText());
        QStringList againNames;
        QList<QByteArray> bytes;
        for (QTextBlock b = again.begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat()) {
                    againNames << it.fragment().charFormat().toImageFormat().name();
                    bytes << again.resource(rtf::PictureDataResource, QUrl(againNames.last())).toByteArray();
                }
        QCOMPARE(bytes.size(), 3);
        QCOMPARE(bytes[1], small);
        QCOMPARE(bytes[2], large);
        if (stream == now) {
            // The same address means that the bytes are shared with the list, neither decoded nor
            // copied. Equal contents alone would not show that.
            QCOMPARE(quintptr(bytes[0].constData()), quintptr(written[0].bytes.constData()));
            const QVariantList pair =
                again.resource(QTextDocument::ImageResource, rtf::writtenPictureUrl(againNames[0])).toList();
            // The resource is a list of two; its second entry is the hex text, again the very one
            // written before.
            QCOMPARE(pair.size(), 2);
            QCOMPARE(quintptr(pair[1].toByteArray().constData()), quintptr(largeText.constData()));
        } else {
            // The lengthened picture is decoded in the usual way and ends in the extra byte FF.
            QCOMPARE(bytes[0], large + char(0xff));
        }
    }
}

void RtfTest::objectKeptByteForByte()
{
    const QByteArray png = imageFile(solid(20, 20, Qt::red), "PNG");
    const QByteArray object = "{\\object\\objemb{\\*\\objclass Paint.Picture}\\objw600\\objh300"
                              "{\\*\\objdata 01050000020000000d0000005061696e742e50696374757265}"
                              "{\\result{\\pict\\pngblip\\picwgoal300\\pichgoal300\n" + png.toHex() + "}}}";
    const QByteArray rtf = "{\\rtf1\\ansi " + hexText(QStringLiteral("그림")) + " " + object + " end\\par}";
    QTextDocument doc;
    QVERIFY(rtf::readRtf(rtf, &doc));
    // The object takes one character, like a picture, and stands at position 3, after two
    // syllables and a blank.
    QCOMPARE(doc.toPlainText(), QStringLiteral("그림 \uFFFC end"));
    const QTextCharFormat f = formatAt(&doc, 3);
    QCOMPARE(f.objectType(), rtf::ObjectTextFormat);
    // The whole group is kept as source text, braces included, so classes the program knows
    // nothing about survive a save.
    QCOMPARE(f.property(rtf::ObjectRtf).toByteArray(), object);
    QCOMPARE(f.stringProperty(rtf::ObjectClass), QStringLiteral("Paint.Picture"));
    // 20 is the result picture's goal, 300 / 15. The object's own \objw600 would give 40.
    QCOMPARE(f.doubleProperty(rtf::ObjectWidth), 20.0);
    // Qt draws an object of its own kind only through a handler registered with the document's
    // layout, so reading has to register one.
    QVERIFY(doc.documentLayout()->handlerForObject(rtf::ObjectTextFormat));

    const QByteArray written = rtf::writeRtf(&doc);
    QVERIFY(written.contains(object));
    QTextDocument back;
    QVERIFY(rtf::readRtf(written, &back));
    QCOMPARE(formatAt(&back, 3).property(rtf::ObjectRtf).toByteArray(), object);
    QTextDocument parts;
    // Parts of 7 bytes cut the group many times, yet its text must come out whole, and the handler
    // must be registered on this way of reading as well.
    readInParts(rtf, 7, &parts);
    QCOMPARE(rtf::writeRtf(&parts), written);
    QVERIFY(parts.documentLayout()->handlerForObject(rtf::ObjectTextFormat));
    // The object leaves no bytes, so the blanks before and after it stand side by side.
    QCOMPARE(rtf::plainText(rtf), cp949(QStringLiteral("그림  end")));
    QCOMPARE(rtf::TextMap(&doc).text(), rtf::plainText(rtf));

    // The result picture is what is drawn.
    doc.setDocumentMargin(0);
    doc.size();
    const QTextLine line = doc.firstBlock().layout()->lineAt(0);
    // Ten pixels in and ten up is the middle of the 20 by 20 picture.
    QVERIFY(isRed(drawnColour(&doc, QPoint(int(line.cursorToX(3) + 10), int(line.y() + line.ascent() - 10)))));
}

// A stream of megabytes read in parts lets go of the bytes it has read;
// objects anywhere in it, one across a part's end, are still kept whole.
void RtfTest::longStreamInPartsKeepsItsObjects()
{
    // 300 KB of digits is more than either part size used below, so an object cannot fit within
    // one part.
    const QByteArray object = "{\\object\\objemb{\\*\\objclass Package}\\objw600\\objh300"
                              "{\\*\\objdata " + QByteArray(300 * 1024, 'a') + "}}";
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg949 ";
    // An object goes in after every 20000 lines, far apart, so that they lie in different regions
    // of the stream.
    for (int n = 0; rtf.size() < 5 * 1024 * 1024; ++n) {
        rtf += "line " + QByteArray::number(n) + " " + hexText(QStringLiteral("회의 내용")) + "\\par\r\n";
        if (n % 20000 == 19999)
            rtf += object + "\\par\r\n";
    }
    rtf += "end}";
    QTextDocument whole;
    QVERIFY(rtf::readRtf(rtf, &whole));
    // The document read in one go is the measure for those read in parts.
    const QByteArray written = rtf::writeRtf(&whole);
    QCOMPARE(written.count(object), rtf.count(object));
    // Makes sure that the loop really put in several objects; with none the comparison would hold
    // and show little.
    QVERIFY(rtf.count(object) >= 3);
    // 100003 is no round number, so its part ends fall at uneven places in the lines.
    for (const qsizetype part : {qsizetype(256 * 1024), qsizetype(100003)}) {
        QTextDocument parts;
        readInParts(rtf, part, &parts);
        QCOMPARE(rtf::writeRtf(&parts), written);
    }
}

// What a package object holds comes back as it went in; objects of other
// classes give their native data; damaged data gives nothing.
void RtfTest::embeddedFileReadBack()
{
    // The length is given because the data holds a zero byte, at which a plain string would end.
    // Zero, control and high bytes check that nothing is treated as text.
    QByteArray data("MZ\0\x01 binary \xff\xfe", 14);
    data.append(QByteArray(300, '\x5A'));
    // A path with folders goes in; only the file name may come back.
    const QByteArray group = rtf::packageObject(QStringLiteral("/먼 곳/보고서 1.hwp"), data, solid(8, 8, Qt::red));
    QString name;
    QByteArray read;
    QVERIFY(rtf::embeddedFile(group, &name, &read));
    QCOMPARE(name, QStringLiteral("보고서 1.hwp"));
    QCOMPARE(read, data);

    // An object of another class: its native data, no name.
    const QByteArray sound = "{\\object\\objemb{\\*\\objclass SoundRec}{\\*\\objdata 01050000 02000000 09000000"
                             "536f756e6452656300 00000000 00000000 04000000\r\n52494646}}";
    // Blanks and line breaks between the hex digits are skipped. The native data is four bytes
    // long by its own length field, 04000000.
    QVERIFY(rtf::embeddedFile(sound, &name, &read));
    // name still holds the file name from before, so it has to be cleared, not left alone.
    QCOMPARE(name, QString());
    QCOMPARE(read, QByteArray("RIFF"));

    // Cut short, linked, or without data.
    QByteArray cut = group;
    // Takes the last 200 characters before the result picture as well. With the brace added the
    // group is well formed again, but its data is shorter than the lengths in it say.
    cut.truncate(group.indexOf("\\result") - 200);
    cut.append("}");
    // The second number tells an embedded object (2) from a linked one (1), which carries no data
    // of its own.
    const QByteArray linked = QByteArray(sound).replace(" 02000000 ", " 01000000 ");
    for (const QByteArray &bad : {cut, linked, QByteArray("{\\object\\objemb}")})
        QVERIFY(!rtf::embeddedFile(bad, &name, &read));
}

void RtfTest::positionMap()
{
    // 가 (2 bytes) a, new paragraph (CR LF), picture (no bytes), 😀 (one '?'), b
    const QByteArray png = imageFile(solid(4, 4, Qt::red), "PNG");
    QTextDocument doc;
    QVERIFY(rtf::readRtf("{\\rtf1 " + hexText(QStringLiteral("가a")) + "\\par " + pict("pngblip", png)
                         + "\\u-10179?\\u-8704?b\\line c}", &doc));
    // Characters: 가 0, a 1, paragraph end 2, picture 3, the emoji's halves 4 and 5, b 6, line
    // break 7, c 8, end 9. Bytes: 가 0 and 1, a 2, CR LF 3 and 4, ? 5, b 6, CR LF 7 and 8, c 9.
    const rtf::TextMap map(&doc);
    QCOMPARE(map.text(), QByteArray("\xB0\xA1" "a\r\n?b\r\nc"));
    struct Case { int pos; qsizetype byte; };
    // Positions 3 and 4 share byte 5, because the picture has no bytes and the emoji starts where
    // it stands. Position 5, the middle of the emoji, is left out.
    const Case cases[] = {{0, 0}, {1, 2}, {2, 3}, {3, 5}, {4, 5}, {6, 6}, {7, 7}, {8, 9}, {9, 10}};
    for (const Case &c : cases) {
        QCOMPARE(map.byteOffset(c.pos), c.byte);
    }
    // Back: the character whose bytes start there (the picture gives none).
    const Case back[] = {{0, 0}, {1, 2}, {2, 3}, {4, 5}, {6, 6}, {7, 7}, {8, 9}, {9, 10}};
    // Byte 5 leads to the emoji at 4 and not to the picture at 3, so a hit does not take in a
    // picture in front of it.
    for (const Case &c : back)
        QCOMPARE(map.position(c.byte), c.pos);
    // Inside a two-byte character: the character itself.
    QCOMPARE(map.position(1), 0);
    // Beyond the end: the end.
    QCOMPARE(map.position(1000), doc.characterCount() - 1);
    // An offset too large is held at the end in this direction as well.
    QCOMPARE(map.byteOffset(1000), qsizetype(map.text().size()));
    // A search hit in the plain text selects the same text in the document.
    const QByteArray plain = rtf::plainText(rtf::writeRtf(&doc));
    // Saving and taking the plain text of the stream gives the map's own bytes. This is what lets
    // a search run on the stream and its hits be shown in the document.
    QCOMPARE(plain, map.text());
    // The hit spans a forced line break and starts at byte 6, which is position 6, the b.
    const qsizetype hit = plain.indexOf("b\r\nc");
    QCOMPARE(doc.characterAt(map.position(hit)), QChar('b'));
}

void RtfTest::hostileInput_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    QTest::newRow("unbalanced: groups never closed") << QByteArray("{\\rtf1 a{\\b b{\\i c") << QStringLiteral("abc");
    // The document ends with the brace that closes the first group; what follows is not read.
    QTest::newRow("unbalanced: extra closing") << QByteArray("{\\rtf1 a}}}} b") << QStringLiteral("a");
    // 200000 open groups must not exhaust the stack. The text at that depth is dropped, but the
    // braces are still counted, so the b after them is found.
    QTest::newRow("deep nesting") << QByteArray("{\\rtf1 a") + QByteArray(200000, '{') + "x" + QByteArray(200000, '}') + "b}"
                                  << QStringLiteral("ab");
    QTest::newRow("huge numbers") << QByteArray("{\\rtf1\\fs99999999999999999999\\uc9999999999\\fi-99999999999"
                                                "\\cf88888888888 a\\u99999999999 b\\'}") << QStringLiteral("a\uFFFD");
    QTest::newRow("truncated hex") << QByteArray("{\\rtf1 a\\'c") << QStringLiteral("a");
    QTest::newRow("lone lead byte") << QByteArray("{\\rtf1 a\\'c7}") << QStringLiteral("a\uFFFD");
    // The length claimed is far beyond the input, so the reader has to stop at the real end; no
    // picture is made.
    QTest::newRow("bin longer than input") << QByteArray("{\\rtf1 a{\\pict\\pngblip\\bin999999999 xyz")
                                           << QStringLiteral("a");
    // A PNG header naming 1048575 by 1048575 pixels with no image data. The picture is left out,
    // and no memory should be set aside on its word.
    QTest::newRow("picture claiming huge size")
        << QByteArray("{\\rtf1 a{\\pict\\pngblip 89504e470d0a1a0a0000000d49484452000fffff000fffff0806000000}b}")
        << QStringLiteral("ab");
    QTest::newRow("damaged picture data") << QByteArray("{\\rtf1 a{\\pict\\jpegblip ffd8ffe0zz}b}") << QStringLiteral("ab");
    // \object makes an object only at the start of its group. Later in a group it is passed over
    // and the text stays; the empty {\object} does count, as one character.
    QTest::newRow("object word inside running text")
        << QByteArray("{\\rtf1 a{xy\\object z}b{\\object}c}") << QStringLiteral("axyzb\uFFFCc");
    QTest::newRow("object cut short") << QByteArray("{\\rtf1 a{\\object{\\*\\objdata 0102") << QStringLiteral("a");
    // The length is given again because of the zero bytes, one of which follows a backslash as if
    // it were a control symbol.
    QTest::newRow("nul bytes and junk") << QByteArray("{\\rtf1 a\0\x01\\\0b}", 14) << QStringLiteral("ab");
}

void RtfTest::hostileInput()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QTextDocument doc;
    // Damaged input that still begins as RTF is not an error: the reader returns true with what it
    // could make out.
    QVERIFY(rtf::readRtf(rtf, &doc));
    QCOMPARE(docText(doc), text);
    QCOMPARE(rtf::TextMap(&doc).text(), rtf::plainText(rtf));
    QTextDocument back;
    // Whatever was made of the damaged stream, writing it gives a sound one with the same text.
    QVERIFY(rtf::readRtf(rtf::writeRtf(&doc), &back));
    QCOMPARE(docText(back), text);
}

void RtfTest::notRtf()
{
    QTextDocument doc;
    // Text from before, to show that a failed read empties the document instead of leaving old
    // contents that look like the new.
    doc.setPlainText(QStringLiteral("old"));
    QString error;
    QVERIFY(!rtf::readRtf(cp949(QStringLiteral("그냥 글")), &doc, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(doc.isEmpty());
    // The opening must be complete; the first four characters are not enough.
    QVERIFY(!rtf::isRtf("{\\rt"));
    QVERIFY(rtf::isRtf("{\\rtf1}"));
    // Text that is not RTF comes back unchanged, so callers can pass a memo of either kind.
    QCOMPARE(rtf::plainText(cp949(QStringLiteral("그냥 글\r\n"))), cp949(QStringLiteral("그냥 글\r\n")));
}

// Our stream read by LibreOffice (Debian package libreoffice-writer-nogui)
// gives our own plain text.
void RtfTest::libreOfficeReadsOurText()
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // The office program is optional; without it the test counts as skipped, not failed.
    if (soffice.isEmpty())
        QSKIP("soffice not installed");
    QTextDocument doc;
    QTextCursor c(&doc);
    QTextCharFormat b;
    b.setFontWeight(QFont::Bold);
    c.insertText(QStringLiteral("한글 메모 {괄호} \\ 역"));
    c.insertText(QStringLiteral(" 굵게"), b);
    c.insertBlock();
    c.insertText(QStringLiteral("둘째 줄\t탭 é 😀"));
    // This paragraph stays empty, since the next insertBlock opens another. It checks that the
    // empty line reaches the other program.
    c.insertBlock();
    QTextBlockFormat centre;
    centre.setAlignment(Qt::AlignHCenter);
    c.insertBlock(centre);
    c.insertText(QStringLiteral("그림 "));
    doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("pic")), solid(10, 10, Qt::red));
    QTextImageFormat pic;
    pic.setName(QStringLiteral("pic"));
    c.insertImage(pic);
    c.insertText(QStringLiteral(" 끝"));
    const QByteArray rtf = rtf::writeRtf(&doc);

    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("memo.rtf")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(rtf);
    // Closing writes out what is buffered, so the other program finds the whole file.
    f.close();
    const QString txt = convertWithLibreOffice(soffice, dir, f.fileName(), QStringLiteral("txt:Text (encoded):UTF8"));
    QVERIFY(!txt.isEmpty());
    QFile out(txt);
    QVERIFY(out.open(QIODevice::ReadOnly));
    QString theirs = QString::fromUtf8(out.readAll());
    // The export may begin with a byte order mark, which is no part of the text.
    if (theirs.startsWith(QChar(0xFEFF)))
        theirs.remove(0, 1);
    theirs.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The number of line ends at the close of the export is not of interest, so they go; the text
    // itself ends in 끝.
    while (theirs.endsWith(QLatin1Char('\n')))
        theirs.chop(1);
    // The text export has nothing in the picture's place, so its character is taken out of ours
    // too; the two blanks around it remain.
    QCOMPARE(theirs, doc.toPlainText().remove(QChar::ObjectReplacementCharacter));
    // Our plain text is the same where CP949 can hold it.
    QString ours = codec::fromCp949(rtf::plainText(rtf)).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // CP949 has neither character. The emoji is two units long in the document but becomes one
    // question mark.
    QCOMPARE(ours, QString(theirs).replace(QStringLiteral("é"), QStringLiteral("?")).replace(QStringLiteral("😀"), QStringLiteral("?")));
}

// A stream written by LibreOffice (from an HTML page it imports) reads with
// its text, styles, alignment, bullets and picture, and survives our write
// and read. Korean bold comes as \\ab after \\dbch there, the emoji as two
// \\u halves with \\uc changes between them.
void RtfTest::libreOfficeStreamSurvivesRoundTrip()
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        QSKIP("soffice not installed");
    QTemporaryDir dir;
    QFile png(dir.filePath(QStringLiteral("red.png")));
    QVERIFY(png.open(QIODevice::WriteOnly));
    png.write(imageFile(solid(40, 20, Qt::red), "PNG"));
    // The picture must be complete on disk before the page that refers to it is converted.
    png.close();
    QFile html(dir.filePath(QStringLiteral("page.html")));
    QVERIFY(html.open(QIODevice::WriteOnly));
    html.write(QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>"
                              "<p>한글 메모 <b>굵게</b> <i>기울임</i> <u>밑줄</u> <s>취소선</s> 😀</p>"
                              "<p align=\"center\">가운데</p><p align=\"right\">오른쪽</p>"
                              "<ul><li>첫 항목</li><li>둘째 항목</li></ul>"
                              "<p>그림 <img src=\"red.png\" width=\"40\" height=\"20\"> 끝</p></body></html>")
                   .toUtf8());
    html.close();
    // The import filter is named so that the page opens as a text document, which can be saved as
    // RTF.
    const QString rtfFile = convertWithLibreOffice(soffice, dir, html.fileName(), QStringLiteral("rtf"),
                                                   {QStringLiteral("--infilter=HTML (StarWriter)")});
    QVERIFY(!rtfFile.isEmpty());
    QFile f(rtfFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray theirs = f.readAll();

    // Used for the stream as read and again after our own write and read, so both must meet the
    // same demands. A failed check returns from the lambda alone.
    auto check = [](QTextDocument &doc) {
        QCOMPARE(docText(doc), QStringLiteral("한글 메모 굵게 기울임 밑줄 취소선 😀\n가운데\n오른쪽\n첫 항목\n둘째 항목\n그림 \uFFFC 끝"));
        // The raw text has one unit per document position, so an index found in it can be used
        // directly as a position, even after the emoji with its two.
        const QString text = doc.toRawText();
        QCOMPARE(formatAt(&doc, int(text.indexOf(QStringLiteral("굵게")))).fontWeight(), int(QFont::Bold));
        // A word outside the bold piece, to show that the weight does not spread.
        QCOMPARE(formatAt(&doc, int(text.indexOf(QStringLiteral("메모")))).fontWeight(), int(QFont::Normal));
        QVERIFY(formatAt(&doc, int(text.indexOf(QStringLiteral("기울임")))).fontItalic());
        QVERIFY(formatAt(&doc, int(text.indexOf(QStringLiteral("밑줄")))).fontUnderline());
        QVERIFY(formatAt(&doc, int(text.indexOf(QStringLiteral("취소선")))).fontStrikeOut());
        QCOMPARE(doc.findBlockByNumber(1).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QCOMPARE(doc.findBlockByNumber(2).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        QVERIFY(doc.findBlockByNumber(3).textList());
        QCOMPARE(doc.findBlockByNumber(3).textList(), doc.findBlockByNumber(4).textList());
        // The paragraph with the picture follows the list and must not join it.
        QVERIFY(!doc.findBlockByNumber(5).textList());
        const QTextCharFormat img = formatAt(&doc, int(text.indexOf(QChar(0xFFFC))));
        QVERIFY(img.isImageFormat());
        // The width is rounded, since it has been through another program's units.
        QCOMPARE(qRound(img.toImageFormat().width()), 40);
    };
    QTextDocument doc;
    QVERIFY(rtf::readRtf(theirs, &doc));
    check(doc);
    QCOMPARE(rtf::TextMap(&doc).text(), rtf::plainText(theirs));
    QTextDocument back;
    QVERIFY(rtf::readRtf(rtf::writeRtf(&doc), &back));
    check(back);
}

// A document with an EMF and a WMF picture, made into RTF by LibreOffice:
// both pictures are read and drawn, written back as metafiles, and
// LibreOffice reads both from the stream we write.
void RtfTest::libreOfficeMetafilesSurviveRoundTrip()
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        QSKIP("soffice not installed");
    QTemporaryDir dir;
    // The file closes when the lambda returns, so the conversion finds it complete.
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write(QStringLiteral("lines.emf"),
          mfw::emfOfLines(QSize(200, 100), {QLine(10, 50, 190, 50), QLine(100, 10, 100, 90)}, 0x0000FF, 8));
    write(QStringLiteral("lines.wmf"),
          mfw::wmfOfLines(QRect(0, 0, 3000, 1500), 1440, {QLine(150, 750, 2850, 750)}, 0x0000FF, 120));
    write(QStringLiteral("page.html"),
          QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>"
                         "<p>EMF <img src=\"lines.emf\" width=\"200\" height=\"100\"> 끝</p>"
                         "<p>WMF <img src=\"lines.wmf\" width=\"200\" height=\"100\"> 끝</p></body></html>")
              .toUtf8());
    const QString rtfFile = convertWithLibreOffice(soffice, dir, dir.filePath(QStringLiteral("page.html")),
                                                   QStringLiteral("rtf"), {QStringLiteral("--infilter=HTML (StarWriter)")});
    QVERIFY(!rtfFile.isEmpty());
    QFile f(rtfFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray theirs = f.readAll();
    // Makes sure that the other program really passed the pictures on as metafiles; had it turned
    // them into bitmaps, the rest would test nothing.
    QVERIFY(theirs.contains("\\emfblip") && theirs.contains("\\wmetafile8"));

    QTextDocument doc;
    QVERIFY(rtf::readRtf(theirs, &doc));
    QStringList kinds;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) {
                const QTextImageFormat img = it.fragment().charFormat().toImageFormat();
                kinds << img.property(rtf::MetafileProperty).toString();
                QCOMPARE(qRound(img.width()), 200);
                // Drawing is tried on the kept bytes themselves and not on the document, so a
                // failure can give the reason the drawing code reports.
                const QByteArray bytes = doc.resource(rtf::PictureDataResource, QUrl(img.name())).toByteArray();
                const metafile::Result drawn = metafile::draw(bytes);
                QVERIFY2(!drawn.image.isNull(), qPrintable(drawn.reason));
            }
    // One entry per picture in document order, which also shows that a fallback copy was not read
    // as a further picture.
    QCOMPARE(kinds, (QStringList{QStringLiteral("emf"), QStringLiteral("wmf")}));
    const QByteArray ours = rtf::writeRtf(&doc);
    QCOMPARE(ours.count("\\emfblip"), 1);
    QCOMPARE(ours.count("\\wmetafile8"), 1);

    // LibreOffice takes both pictures from our stream.
    QFile mine(dir.filePath(QStringLiteral("ours.rtf")));
    QVERIFY(mine.open(QIODevice::WriteOnly));
    mine.write(ours);
    mine.close();
    // An ODT file is a ZIP archive that keeps its pictures as separate files, so the list of its
    // contents shows which ones were taken and in what form.
    const QString odt = convertWithLibreOffice(soffice, dir, mine.fileName(), QStringLiteral("odt"));
    QVERIFY(!odt.isEmpty());
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-l"), odt});
    QVERIFY(unzip.waitForFinished(30000));
    const QByteArray listing = unzip.readAllStandardOutput();
    // The name is the last thing on a line of the listing, so the extension with the line end
    // counts files, and a mention elsewhere in a name does not.
    QCOMPARE(listing.count(".emf\n"), 1);
    QCOMPARE(listing.count(".wmf\n"), 1);
}

// Makes the main function, with the application object that fonts and painting need. The generated
// file is included below because the class with Q_OBJECT is declared in this source file and not
// in a header.
QTEST_MAIN(RtfTest)
#include "rtf_qtest.moc"
