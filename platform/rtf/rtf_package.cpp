// Files embedded in a memo as objects: the file's name and bytes packed as a
// package object, with a picture that shows it.
#include "platform/codec.h"
#include "platform/rtf/rtf.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QUuid>

namespace rtf {

namespace {

void put32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// Text in the code page, NUL-terminated; what the code page cannot hold is
// left out (a name stays readable, a path keeps its shape).
QByteArray cString(const QString &text)
{
    QByteArray bytes = codec::toCp949(text);
    bytes.replace('\0', "");
    bytes.append('\0');
    return bytes;
}

void appendHex(QByteArray &out, const QByteArray &data)
{
    static const char digits[] = "0123456789abcdef";
    out.reserve(out.size() + data.size() * 2 + data.size() / 64 + 2);
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (i % 64 == 0)
            out.append("\r\n");
        const auto b = uchar(data[i]);
        out.append(digits[b >> 4]).append(digits[b & 15]);
    }
}

// Reads the little-endian values and strings of an object's data in turn;
// every read past the end leaves ok false.
class DataReader
{
public:
    explicit DataReader(const QByteArray &bytes) : m_bytes(bytes) {}
    bool ok() const { return m_ok; }
    quint32 u32()
    {
        if (!need(4))
            return 0;
        quint32 v = 0;
        for (int i = 0; i < 4; ++i)
            v |= quint32(uchar(m_bytes[m_at + i])) << (8 * i);
        m_at += 4;
        return v;
    }
    QByteArray bytes(quint32 n)
    {
        if (!need(n))
            return QByteArray();
        const QByteArray b = m_bytes.mid(m_at, n);
        m_at += n;
        return b;
    }
    // A NUL-terminated string (its NUL dropped).
    QByteArray cString()
    {
        const qsizetype end = m_bytes.indexOf('\0', m_at);
        if (end < 0) {
            m_ok = false;
            return QByteArray();
        }
        const QByteArray b = m_bytes.mid(m_at, end - m_at);
        m_at = end + 1;
        return b;
    }
    // A string stored as its length (NUL included) and its bytes.
    QByteArray lengthString()
    {
        QByteArray b = bytes(u32());
        if (b.endsWith('\0'))
            b.chop(1);
        return b;
    }
    void skip(quint32 n) { bytes(n); }

private:
    bool need(quint64 n)
    {
        if (!m_ok || quint64(m_at) + n > quint64(m_bytes.size()))
            m_ok = false;
        return m_ok;
    }
    const QByteArray &m_bytes;
    qsizetype m_at = 0;
    bool m_ok = true;
};

// The bytes written in hexadecimal after \*\objdata, up to its group's end.
QByteArray objectData(const QByteArray &group)
{
    const qsizetype at = group.indexOf("\\objdata");
    if (at < 0)
        return QByteArray();
    QByteArray out;
    int high = -1;
    for (qsizetype i = at + 8; i < group.size() && group[i] != '}'; ++i) {
        const char c = group[i];
        const int v = c >= '0' && c <= '9' ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (v < 0)
            continue; // line breaks between the digits
        if (high < 0) {
            high = v;
        } else {
            out.append(char(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

} // namespace

bool embeddedFile(const QByteArray &group, QString *name, QByteArray *data)
{
    const QByteArray ole = objectData(group);
    DataReader r(ole);
    r.u32(); // version
    if (r.u32() != 2) // embedded, not linked
        return false;
    const QByteArray cls = r.lengthString();
    r.lengthString(); // topic
    r.lengthString(); // item
    const QByteArray native = r.bytes(r.u32());
    if (!r.ok())
        return false;
    if (cls != "Package") {
        name->clear();
        *data = native;
        return true;
    }
    DataReader p(native);
    p.skip(2);
    const QByteArray label = p.cString();
    p.cString(); // where it came from
    p.skip(4);
    p.lengthString(); // its temporary copy
    QByteArray bytes = p.bytes(p.u32());
    if (!p.ok())
        return false;
    *name = QFileInfo(codec::fromCp949(label)).fileName();
    *data = bytes;
    return true;
}

QByteArray packageObject(const QString &path, const QByteArray &data, const QImage &picture)
{
    const QString name = QFileInfo(path).fileName();

    // The package: its name, where it came from, and the file itself.
    QByteArray native;
    native.append('\x02').append('\x00');
    native.append(cString(name));
    native.append(cString(path));
    put32(native, 0x00030000);
    const QByteArray tempPath = cString(path);
    put32(native, quint32(tempPath.size()));
    native.append(tempPath);
    put32(native, quint32(data.size()));
    native.append(data);

    // The embedded object around it (no presentation of its own).
    QByteArray ole;
    put32(ole, 0x00000501);
    put32(ole, 2); // embedded
    const QByteArray cls("Package", 8); // with its NUL
    put32(ole, quint32(cls.size()));
    ole.append(cls);
    put32(ole, 0); // topic
    put32(ole, 0); // item
    put32(ole, quint32(native.size()));
    ole.append(native);
    put32(ole, 0x00000501);
    put32(ole, 0);

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const int w = qMax(1, picture.width()), h = qMax(1, picture.height());
    const int tw = w * 15, th = h * 15; // pixels at 96 dpi in twips

    QByteArray group;
    group.append("{\\object\\objemb{\\*\\objclass Package}");
    group.append("\\objw" + QByteArray::number(tw) + "\\objh" + QByteArray::number(th));
    group.append("{\\*\\objdata");
    appendHex(group, ole);
    group.append("\r\n}{\\result{\\pict\\pngblip\\picw" + QByteArray::number(w) + "\\pich" + QByteArray::number(h)
                 + "\\picwgoal" + QByteArray::number(tw) + "\\pichgoal" + QByteArray::number(th));
    appendHex(group, png);
    group.append("\r\n}}}");
    return group;
}

QTextCharFormat textFormatOf(const QTextCharFormat &format)
{
    QTextCharFormat text = format;
    for (int id : {int(QTextFormat::ObjectType), int(QTextFormat::ObjectIndex), int(QTextFormat::ImageName),
                   int(QTextFormat::ImageWidth), int(QTextFormat::ImageHeight), int(QTextFormat::ImageQuality),
                   int(QTextFormat::ImageTitle), int(QTextFormat::ImageAltText)})
        text.clearProperty(id);
    for (int id = ObjectRtf; id <= ObjectClass; ++id)
        text.clearProperty(id);
    return text;
}

bool insertObject(QTextCursor &cursor, const QByteArray &group)
{
    QTextDocument *target = cursor.document();
    if (!target)
        return false;
    QTextDocument read;
    if (!readRtf("{\\rtf1\\ansi " + group + "}", &read))
        return false;
    // The object character as the reader made it, with its picture moved
    // over under a name of its own.
    for (QTextBlock block = read.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QTextCharFormat f = it.fragment().charFormat();
            if (f.objectType() != ObjectTextFormat)
                continue;
            const QString oldName = f.stringProperty(ObjectPictureName);
            if (!oldName.isEmpty()) {
                const QString name = QStringLiteral("object:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
                const QVariant shown = read.resource(QTextDocument::ImageResource, QUrl(oldName));
                const QVariant bytes = read.resource(PictureDataResource, QUrl(oldName));
                target->addResource(QTextDocument::ImageResource, QUrl(name), shown);
                if (bytes.isValid())
                    target->addResource(PictureDataResource, QUrl(name), bytes);
                f.setProperty(ObjectPictureName, name);
            }
            registerObjectHandler(target);
            // The object takes the text format where it goes; of what the
            // reader gave it, only what makes it the object.
            QTextCharFormat object = textFormatOf(cursor.charFormat());
            const QMap<int, QVariant> props = f.properties();
            for (auto p = props.cbegin(); p != props.cend(); ++p)
                if (p.key() == QTextFormat::ObjectType || p.key() >= QTextFormat::UserProperty)
                    object.setProperty(p.key(), p.value());
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), object);
            return true;
        }
    }
    return false;
}

} // namespace rtf
