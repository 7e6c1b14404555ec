// Drawing the pictures of a document without stopping the window.
//
// Qt's own image handler decodes a picture kept as encoded bytes each time
// it paints it (it keeps only pictures it loaded from a file), and turns a
// QImage into a QPixmap each time it paints one: a memo with a photograph
// of a few thousand pixels a side then takes most of a second for every
// screen it paints. Here the size comes from the format alone,
// encoded bytes are decoded once on a worker thread while a frame stands in,
// and the decoded picture is kept beside the bytes, so that every later
// paint only copies what is on screen. The bytes stay as they are: they
// are what the memo stores.
#include "platform/metafile/metafile.h"
#include "platform/rtf/rtf.h"
#include "platform/rtf/rtf_picture.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QTextDocument>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

namespace rtf {
namespace {

QImage decode(const QByteArray &bytes)
{
    if (metafile::kindOf(bytes) != metafile::Kind::None) {
        // Drawn by the metafile helper (bounded in time); one it refuses
        // shows the bitmap it holds, when it holds one.
        QImage drawn = metafile::draw(bytes).image;
        if (drawn.isNull())
            drawn = decode(metafile::heldBitmap(bytes));
        return drawn;
    }
    QByteArray copy = bytes; // shared, not copied
    QBuffer buf(&copy);
    buf.open(QIODevice::ReadOnly);
    QImageReader r(&buf);
    QImage img = r.read();
    // In the form the screen draws without converting what it shows at
    // each paint (a PNG with transparency decodes unpremultiplied).
    if (!img.isNull()) {
        const QImage::Format want = img.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
        if (img.format() != want)
            img.convertTo(want);
    }
    return img;
}

// The natural size of a picture resource without decoding it.
QSize resourceSize(const QVariant &v)
{
    if (v.userType() == QMetaType::QImage)
        return v.value<QImage>().size();
    if (v.userType() == QMetaType::QPixmap)
        return v.value<QPixmap>().size();
    if (v.userType() == QMetaType::QByteArray) {
        if (const QSize given = metafile::givenSize(v.toByteArray()); given.isValid())
            return given;
        QByteArray copy = v.toByteArray();
        QBuffer buf(&copy);
        buf.open(QIODevice::ReadOnly);
        return QImageReader(&buf).size();
    }
    return {};
}

class PictureHandler : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    using QObject::QObject;

    QSizeF intrinsicSize(QTextDocument *doc, int, const QTextFormat &format) override
    {
        const QTextImageFormat f = format.toImageFormat();
        QSizeF size(f.width(), f.height());
        const bool hasWidth = f.hasProperty(QTextFormat::ImageWidth);
        const bool hasHeight = f.hasProperty(QTextFormat::ImageHeight);
        if (!hasWidth || !hasHeight) {
            const QSize natural = resourceSize(doc->resource(QTextDocument::ImageResource, QUrl(f.name())));
            if (natural.isEmpty())
                return QSizeF(16, 16);
            if (!hasWidth)
                size.setWidth(hasHeight ? f.height() * natural.width() / natural.height() : natural.width());
            if (!hasHeight)
                size.setHeight(hasWidth ? f.width() * natural.height() / natural.width() : natural.height());
        }
        // As Qt's own handler does: pixels of 96 dpi scaled to the device's.
        if (const QPaintDevice *dev = doc->documentLayout()->paintDevice())
            size *= dev->logicalDpiY() / 96.0;
        return size;
    }

    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int,
                    const QTextFormat &format) override
    {
        const bool onScreen = painter->device() && painter->device()->devType() == QInternal::Widget
                              && QThread::currentThread() == QCoreApplication::instance()->thread();
        if (!drawPicture(painter, rect, doc, format.toImageFormat().name(), onScreen ? this : nullptr)) {
            drawFrame(painter, rect);
            // A metafile that cannot be drawn is kept all the same: its
            // frame says what it holds.
            const QString kind = format.property(MetafileProperty).toString();
            if (!kind.isEmpty())
                drawLabel(painter, rect, QStringLiteral("%1 그림 (그릴 수 없음)").arg(kind.toUpper()));
        }
    }

    static void drawLabel(QPainter *painter, const QRectF &rect, const QString &text)
    {
        painter->save();
        painter->setPen(Qt::darkGray);
        QFont font = painter->font();
        font.setPointSizeF(8);
        painter->setFont(font);
        painter->setClipRect(rect);
        painter->drawText(rect.adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap, text);
        painter->restore();
    }

    // Draws the picture named `name`; a picture still encoded is decoded
    // on a worker thread when `later` is given (a frame is drawn meanwhile
    // and the document repainted once it is ready), else at once. False
    // (nothing drawn) when there is no picture that can be shown.
    static bool drawPicture(QPainter *painter, const QRectF &rect, QTextDocument *doc, const QString &name,
                            PictureHandler *later)
    {
        const QUrl decoded = decodedPictureUrl(name);
        QVariant v = doc->resource(QTextDocument::ImageResource, decoded);
        if (v.userType() != QMetaType::QImage)
            v = doc->resource(QTextDocument::ImageResource, QUrl(name));
        QImage img;
        if (v.userType() == QMetaType::QImage) {
            img = v.value<QImage>();
        } else if (v.userType() == QMetaType::QPixmap) {
            const QPixmap pm = v.value<QPixmap>();
            if (pm.isNull())
                return false;
            painter->drawPixmap(rect, pm, pm.rect());
            return true;
        } else if (v.userType() == QMetaType::QByteArray) {
            if (later) {
                later->decodeLater(doc, QUrl(name), v.toByteArray());
                drawFrame(painter, rect);
                return true;
            }
            // Kept even when it failed, so that it is not tried again.
            img = decode(v.toByteArray());
            doc->addResource(QTextDocument::ImageResource, decoded, img);
        }
        if (img.isNull())
            return false;
        painter->drawImage(rect, img, img.rect());
        return true;
    }

    static void drawFrame(QPainter *painter, const QRectF &rect)
    {
        painter->save();
        painter->setPen(QPen(Qt::lightGray, 1, Qt::DashLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
    }

private:
    void decodeLater(QTextDocument *doc, const QUrl &url, const QByteArray &bytes)
    {
        if (m_decoding.contains(url))
            return;
        m_decoding.insert(url);
        QPointer<PictureHandler> self(this);
        QPointer<QTextDocument> target(doc);
        QThreadPool::globalInstance()->start([self, target, url, bytes] {
            QImage img = decode(bytes);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, target, url, bytes, img = std::move(img)] {
                    if (!self)
                        return;
                    self->m_decoding.remove(url);
                    if (!target)
                        return;
                    // The document may have let the picture go or been given
                    // another one under the same name meanwhile.
                    const QVariant now = target->resource(QTextDocument::ImageResource, url);
                    if (now.userType() != QMetaType::QByteArray || now.toByteArray().constData() != bytes.constData())
                        return;
                    // A picture that cannot be decoded is kept as a null
                    // picture: it stays a frame and is not tried again.
                    target->addResource(QTextDocument::ImageResource, decodedPictureUrl(url.toString()), img);
                    emit target->documentLayout()->update();
                },
                Qt::QueuedConnection);
        });
    }

    QSet<QUrl> m_decoding;
};

} // namespace

QUrl decodedPictureUrl(const QString &name)
{
    return QUrl(QStringLiteral("ordalin-decoded:") + name);
}

void registerPictureHandler(QTextDocument *doc)
{
    if (!doc)
        return;
    QAbstractTextDocumentLayout *layout = doc->documentLayout();
    if (qobject_cast<PictureHandler *>(dynamic_cast<QObject *>(layout->handlerForObject(QTextFormat::ImageObject))))
        return;
    layout->registerHandler(QTextFormat::ImageObject, new PictureHandler(layout));
}

void encodePictureLater(QTextDocument *doc, const QString &name)
{
    const QUrl url(name);
    const QVariant v = doc->resource(QTextDocument::ImageResource, url);
    if (v.userType() != QMetaType::QImage || v.value<QImage>().isNull())
        return;
    const QImage img = v.value<QImage>();
    QPointer<QTextDocument> target(doc);
    QThreadPool::globalInstance()->start([target, url, img] {
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        if (!img.save(&buf, "PNG"))
            return;
        buf.close();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, url, img, png] {
                if (!target)
                    return;
                // Only while the picture is still the one encoded.
                const QVariant now = target->resource(QTextDocument::ImageResource, url);
                if (now.userType() != QMetaType::QImage || now.value<QImage>().cacheKey() != img.cacheKey())
                    return;
                target->addResource(QTextDocument::ImageResource, decodedPictureUrl(url.toString()), img);
                target->addResource(QTextDocument::ImageResource, url, png);
                prepareWritingLater(target, url.toString());
            },
            Qt::QueuedConnection);
    });
}

QUrl writtenPictureUrl(const QString &name)
{
    return QUrl(QStringLiteral("ordalin-written:") + name);
}

void prepareWritingLater(QTextDocument *doc, const QString &name)
{
    // Below this the text is made at once in less time than a hop to a
    // worker and back takes to be noticed.
    constexpr qsizetype LargePicture = 256 * 1024;
    const QVariant v = doc->resource(PictureDataResource, QUrl(name));
    if (v.userType() != QMetaType::QByteArray || v.toByteArray().size() < LargePicture)
        return;
    const QByteArray data = v.toByteArray();
    QPointer<QTextDocument> target(doc);
    QThreadPool::globalInstance()->start([target, name, data] {
        const QByteArray hex = picture::hexText(data);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, name, data, hex] {
                if (!target)
                    return;
                const QVariant now = target->resource(PictureDataResource, QUrl(name));
                if (now.userType() != QMetaType::QByteArray || now.toByteArray().constData() != data.constData())
                    return;
                target->addResource(QTextDocument::ImageResource, writtenPictureUrl(name), QVariantList{data, hex});
            },
            Qt::QueuedConnection);
    });
}

bool drawPicture(QPainter *painter, const QRectF &rect, QTextDocument *doc, const QString &name)
{
    const auto *handler = qobject_cast<PictureHandler *>(
        dynamic_cast<QObject *>(doc->documentLayout()->handlerForObject(QTextFormat::ImageObject)));
    const bool onScreen = handler && painter->device() && painter->device()->devType() == QInternal::Widget
                          && QThread::currentThread() == QCoreApplication::instance()->thread();
    return PictureHandler::drawPicture(painter, rect, doc, name,
                                       onScreen ? const_cast<PictureHandler *>(handler) : nullptr);
}

} // namespace rtf

#include "rtf_pictureview.moc"
