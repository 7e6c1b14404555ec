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
        if (!name.isEmpty() && drawPicture(painter, rect, doc, name))
            return;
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
    registerPictureHandler(doc); // an object's result picture is drawn as a picture is
    // Objects already in the document were laid out without their size.
    doc->markContentsDirty(0, doc->characterCount());
}

} // namespace rtf

#include "rtf_object.moc"
