// Drawing of embedded objects: the result picture at its shown size, or a
// framed box with the object's class when there is no picture.
#include "platform/rtf/rtf.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTextDocument>
#include <QUrl>

namespace rtf {
namespace {

class ObjectHandler : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    using QObject::QObject;

    QSizeF intrinsicSize(QTextDocument *, int, const QTextFormat &format) override
    {
        return QSizeF(format.doubleProperty(ObjectWidth), format.doubleProperty(ObjectHeight));
    }

    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int,
                    const QTextFormat &format) override
    {
        const QString name = format.stringProperty(ObjectPictureName);
        if (!name.isEmpty()) {
            const QUrl url(name);
            const QVariant v = doc->resource(QTextDocument::ImageResource, url);
            QImage img;
            if (v.userType() == QMetaType::QImage) {
                img = v.value<QImage>();
            } else if (v.userType() == QMetaType::QPixmap) {
                img = v.value<QPixmap>().toImage();
            } else if (v.userType() == QMetaType::QByteArray) {
                // Decoded once, then kept decoded.
                img = QImage::fromData(v.toByteArray());
                if (!img.isNull())
                    doc->addResource(QTextDocument::ImageResource, url, img);
            }
            if (!img.isNull()) {
                painter->drawImage(rect, img);
                return;
            }
        }
        painter->save();
        painter->setPen(QPen(Qt::gray, 1, Qt::DashLine));
        painter->drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
        painter->drawText(rect, Qt::AlignCenter | Qt::TextWrapAnywhere, format.stringProperty(ObjectClass));
        painter->restore();
    }
};

} // namespace

void registerObjectHandler(QTextDocument *doc)
{
    if (!doc)
        return;
    QAbstractTextDocumentLayout *layout = doc->documentLayout();
    if (layout->handlerForObject(ObjectTextFormat))
        return;
    layout->registerHandler(ObjectTextFormat, new ObjectHandler(layout));
    // Objects already in the document were laid out without their size.
    doc->markContentsDirty(0, doc->characterCount());
}

} // namespace rtf

#include "rtf_object.moc"
