/*
 * Folds five cursor numbers into three of Qt's stock hand shapes, so the small and arrow variants
 * look like the plain ones.
 */
#include "components/labels/proconst.h"

QCursor proCursor(int number)
{
    switch (number) {
    case crHandPoint:
    case crSmallHandPoint:
        return QCursor(Qt::PointingHandCursor);
    case crGrabHand:
    case crGrabHandArrow:
        return QCursor(Qt::OpenHandCursor);
    case crDragHand:
        return QCursor(Qt::ClosedHandCursor);
    default:
        return QCursor(Qt::ArrowCursor);
    }
}
