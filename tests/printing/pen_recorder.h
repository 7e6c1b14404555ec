#pragma once
// A paint device that draws nothing and keeps every text drawn on it with
// the colour of the pen it was drawn in: what a page asks the printer to
// print, read without a printer or a PDF reader.

#include <QColor>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QString>

class PenRecorder : public QPaintDevice
{
public:
    struct Text {
        QString text;
        QColor colour;
    };
    QList<Text> texts;

    // The colour the first text containing part was drawn in; invalid when
    // no such text was drawn.
    QColor colourOf(const QString &part) const
    {
        for (const Text &t : texts)
            if (t.text.contains(part))
                return t.colour;
        return QColor();
    }

    QPaintEngine *paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return 8000;
        case PdmHeight: return 11000;
        case PdmWidthMM: return 339;
        case PdmHeightMM: return 466;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 600;
        case PdmDepth: return 32;
        case PdmNumColors: return 1 << 24;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        explicit Engine(PenRecorder *owner) : QPaintEngine(QPaintEngine::AllFeatures), m_owner(owner) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        Type type() const override { return QPaintEngine::User; }
        void updateState(const QPaintEngineState &state) override
        {
            if (state.state() & QPaintEngine::DirtyPen)
                m_pen = state.pen();
        }
        // Shapes are not kept (the default ones call each other without end).
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath &) override {}
        void drawTextItem(const QPointF &, const QTextItem &item) override
        {
            m_owner->texts.append({item.text(), m_pen.color()});
        }

    private:
        PenRecorder *m_owner;
        QPen m_pen;
    };
    mutable Engine m_engine{this};
};
