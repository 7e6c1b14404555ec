#pragma once
// LocateDataSet: what record locate needs of a data set (a card file, a
// result table), so that the locate component never knows what is behind it.
// Qt Core only: the model layer offers it without widgets.

#include <QByteArray>
#include <QString>
#include <QStringList>

// What a locate needs of a data set. Field numbers are 1-based.
class LocateDataSet
{
public:
    virtual ~LocateDataSet() = default;
    virtual bool isOpen() const = 0;
    // Display labels of the visible fields, in field order.
    virtual QStringList visibleLabels() const = 0;
    // Number of the first field whose display label is label, 0 when none.
    virtual int fieldByLabel(const QString &label) const = 0;
    virtual bool isMemo(int field) const = 0;
    // The field's edit text (CP949) of the current record; a memo's stored bytes.
    virtual QByteArray text(int field) const = 0;

    virtual void first() = 0;
    virtual void last() = 0;
    virtual void next() = 0;
    virtual bool eof() const = 0;
    virtual quint64 bookmark() const = 0;
    virtual void gotoBookmark(quint64 mark) = 0;
    // Around a scan the data set's displays stay still; enableControls shows
    // where the data set stands afterwards.
    virtual void disableControls() {}
    virtual void enableControls() {}

    // The index path: true when an index on exactly this field exists.
    virtual bool hasIndexOn(int /*field*/) const { return false; }
    // Seeks key in that index (findNext: the next record in index order that
    // still begins with key). True and positioned on it when found; false
    // leaves the data set where it was.
    virtual bool indexSeek(int /*field*/, const QByteArray & /*key*/, bool /*findNext*/) { return false; }
};
