#pragma once
// RTF streams of the memos, read into and written from a QTextDocument.
//
// Memo text is code page 949: the reader takes \'hh pairs as CP949 bytes
// (or in the code page of the font's charset), \uN for anything else; the
// writer puts CP949 characters as \'hh and all others as \uN, so nothing is
// lost. Pictures become image resources of the document; an embedded object
// (\object) becomes one object character whose format keeps the group's
// bytes unchanged and shows its result picture.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>
#include <QTextFormat>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class QPainter;
class QRectF;
class QTextCursor;
class QTextDocument;

namespace rtf {

// True when bytes begin with "{\rtf" (how a stored memo says it is RTF).
bool isRtf(const QByteArray &bytes);

// Replaces the content of doc with the RTF stream. False (and doc emptied,
// *error set) only when the bytes are not RTF at all; damaged RTF reads as
// far as it can.
bool readRtf(const QByteArray &rtf, QTextDocument *doc, QString *error = nullptr);

// A picture as a stream was written with it: its bytes, the hexadecimal
// text the stream holds for them, its decoded picture when the document
// had one, and the stream with where in it the text stands.
struct WrittenPicture {
    QByteArray bytes;
    QByteArray text;
    QImage decoded;
    QByteArray stream;
    qsizetype at = -1;
};

// Reads an RTF stream into a document a part at a time, so that the start
// of a long memo can be shown while the rest is still to come. The document
// is emptied at once and takes no undo steps until the stream is read; each
// part is one edit of its own (one change signal, one layout of the part).
// Read to its end without other changes meanwhile, the document is what
// readRtf() makes of the same stream; text put in by others meanwhile stays
// where it was put.
class Reader
{
public:
    // rtf must be an RTF stream (isRtf); the reader keeps it until done.
    // A picture of the stream that is one of `written` (the same digits)
    // takes its bytes, its stream text and its decoded picture from there
    // rather than reading its digits again.
    Reader(const QByteArray &rtf, QTextDocument *doc, std::vector<WrittenPicture> written = {});
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // Reads on by about `bytes` more bytes of the stream; true once the
    // whole stream is in the document.
    bool readSome(qsizetype bytes);
    bool done() const;
    // Bytes of the stream read so far, and in all.
    qsizetype consumed() const;
    qsizetype size() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The document as an RTF stream.
QByteArray writeRtf(const QTextDocument *doc);

// The document as an RTF stream, and its pictures as it holds them, so
// that reading the stream back into a document need not decode them again.
QByteArray writeRtf(const QTextDocument *doc, std::vector<WrittenPicture> *pictures);

// A document's RTF stream before it is put together: its text, and the
// pictures' hexadecimal texts with where each goes. Putting it together
// copies each picture's text once, into the stream itself, and needs
// nothing of the document: it may be done on any thread.
struct StreamParts {
    std::string head, body;
    std::vector<std::pair<size_t, QByteArray>> pictureTexts;  // where in the body each text goes

    qsizetype size() const;
    QByteArray join() const;
};

// The same stream as writeRtf(doc, pictures) gives, in parts: each picture
// handed back knows where its text stands in the stream; its `stream` is
// set by the caller to the stream put together.
StreamParts writeRtfParts(const QTextDocument *doc, std::vector<WrittenPicture> *pictures);

// The text of an RTF stream in CP949 bytes, paragraphs separated by CR LF,
// without building a document. Pictures and objects give no text; a
// character CP949 cannot hold gives one '?'. The bytes are exactly those of
// TextMap(doc).text() after readRtf of the same stream. Bytes that are not
// RTF come back as they are: a plain-text memo is its own text.
QByteArray plainText(const QByteArray &rtf);

// Object character of an embedded object.
constexpr int ObjectTextFormat = QTextFormat::UserObject + 0x52; // 'R'
enum ObjectProperty {
    ObjectRtf = QTextFormat::UserProperty + 0x5200, // QByteArray: the whole {\object ...} group
    ObjectPictureName,  // QString: image resource of the result picture (may be empty)
    ObjectWidth,        // qreal: shown size in pixels
    ObjectHeight,       // qreal
    ObjectClass,        // QString: \objclass
};

// Block property of a bullet paragraph: its first-line indent in twips as
// read (Qt draws the bullet in front of the text, so the hanging indent is
// not part of the block's own indent); written back when present.
constexpr int BulletIndentProperty = QTextFormat::UserProperty + 0x5210;

// Image property of a picture kept as the metafile it came as (QString
// "emf" or "wmf"): its bytes are that metafile, drawn when shown and written
// back as they came, even when they cannot be drawn.
constexpr int MetafileProperty = QTextFormat::UserProperty + 0x5211;

// Resource type under which the reader keeps the encoded bytes of a picture
// (PNG, JPEG or BMP), so that writing does not encode it again. A document
// keeps resources by name alone: these are the picture's image resource.
constexpr int PictureDataResource = 0x5254; // >= QTextDocument::UserResource

// A file embedded as an object: the whole {\object ...} group of a package
// holding the file's name, its path and its bytes, shown by `picture`.
QByteArray packageObject(const QString &path, const QByteArray &data, const QImage &picture);

// What an embedded object holds, from its whole {\object ...} group: for a
// package (a file embedded as an object) the file's name and bytes, for an
// object of another class its native data under an empty name. False when
// the group holds no readable object data.
bool embeddedFile(const QByteArray &group, QString *name, QByteArray *data);

// Puts an embedded object, given as its whole {\object ...} group, at the
// cursor, as reading it from a stream would, in the text format at the
// cursor (so that text typed after it keeps its font and size). False when
// the group holds no object.
bool insertObject(QTextCursor &cursor, const QByteArray &group);

// A character format without what makes it a picture or an object: the
// font, colours and effects of the text around a picture or object.
QTextCharFormat textFormatOf(const QTextCharFormat &format);

// Makes doc draw object characters (readRtf calls it when a stream holds an
// object; call it for documents that get objects some other way).
void registerObjectHandler(QTextDocument *doc);

// Makes doc draw its pictures without stopping the window (readRtf calls it
// when a stream holds a picture): a picture takes the size its format
// gives, without being decoded; one kept as encoded bytes is decoded once,
// on a worker thread, while a frame stands in for it on screen, and kept
// decoded beside its bytes (which writing takes as they are). Painting on
// anything but a widget (a printer, a PDF) decodes at once, so that nothing
// is printed unfinished.
void registerPictureHandler(QTextDocument *doc);
// Where the handler keeps the decoded picture of the image resource `name`
// beside its bytes: a document keeps its resources by name alone, whatever
// their type. A picture put in already decoded goes there, its encoded
// bytes (when kept) under its name.
QUrl decodedPictureUrl(const QString &name);
// Encodes the picture of the image resource `name` (a QImage put in by
// the editor) as PNG on a worker thread, so that writing the document need
// not: once done, the PNG bytes become the resource and the image is kept
// as its decoded picture. Writing before then encodes it at once.
void encodePictureLater(QTextDocument *doc, const QString &name);
// Makes the text a stream holds for the picture bytes of the image resource
// `name` (its hexadecimal digits) on a worker thread when the picture is
// large, so that writing the document need not: for a photograph it is tens
// of megabytes, which held a save up for a good part of a second. The text
// is kept beside the bytes (under writtenPictureUrl) and taken only while
// they are the same bytes.
void prepareWritingLater(QTextDocument *doc, const QString &name);
QUrl writtenPictureUrl(const QString &name);
// Draws the image resource `name` of doc into rect as that handler does;
// false (nothing drawn) when it holds no picture that can be shown.
bool drawPicture(QPainter *painter, const QRectF &rect, QTextDocument *doc, const QString &name);

// Positions of a document (QTextDocument positions) against byte offsets in
// its plain text as plainText() gives it: CP949 bytes, CR LF between
// paragraphs and for line breaks, nothing for pictures and objects.
class TextMap
{
public:
    explicit TextMap(const QTextDocument *doc);

    // Byte offset of document position pos (clamped to the document).
    qsizetype byteOffset(int pos) const;
    // Document position of byte offset off; an offset inside a two-byte
    // character or a CR LF gives the position of that character.
    int position(qsizetype off) const;
    // The plain text itself.
    QByteArray text() const;

private:
    const QTextDocument *m_doc;
    std::vector<int> m_blockPos;        // first position of each block
    std::vector<qsizetype> m_blockByte; // first byte offset of each block
};

} // namespace rtf
