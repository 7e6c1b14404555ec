#pragma once
// TDBfind: record locate. Moves a data set to the next record whose value in
// one chosen field contains, or matches a wildcard pattern against, a search
// text, after asking in its dialog (TDLGLocate) for the field, the text and
// the way to compare. It knows nothing of the data set behind the
// LocateDataSet interface (a card file, a result table); it keeps the last
// search so that FindNext can repeat it.
//
// Failures (no such field, nothing found) are thrown as
// EDBSearchPatternNotFound for the caller to show; the data set is then back
// on the record where the search started.

#include "components/locate/locatedata.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

class QWidget;

class EDBSearchPatternNotFound : public std::runtime_error
{
public:
    explicit EDBSearchPatternNotFound(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

struct TLocateInfo {
    QString FieldLabel;
    QByteArray SearchText;   // CP949, at most 255 bytes
    bool CaseSensitive = false;
    bool ExactMatch = true;  // plain search; false: wildcard pattern
    bool GoTop = false;
    bool GoEnd = false;
    bool FindNext = false;
};

class TDBfind : public QObject
{
    Q_OBJECT
public:
    explicit TDBfind(QObject *parent = nullptr);

    LocateDataSet *DataSource() const { return m_data; }
    // Also clears the three action flags.
    void setDataSource(LocateDataSet *data);
    QString DefSearchField;
    // Labels offered in the dialog; empty offers every visible field.
    QStringList SearchFields;
    int Helpcontext = 0;
    // The shared wildcards (see sercheng.h).
    static void setMultiCharPattern(const QByteArray &pattern);
    static void setSingleCharPattern(char c);

    // Shows the dialog (fieldLabel preselected) and performs what the user chose.
    void Execute(const QString &fieldLabel, QWidget *dialogParent = nullptr);
    // Repeats the last search from the record after the current one; without
    // one, Execute with no label.
    void FindNext(QWidget *dialogParent = nullptr);

    const TLocateInfo &info() const { return m_info; }
    void setInfo(const TLocateInfo &info) { m_info = info; }
    // Performs a search described by info (no dialog). Throws EDBSearchPatternNotFound.
    void DoLocate(const TLocateInfo &info);

    // The dialog, for tests: runs it and returns true when an action was chosen.
    std::function<bool(TLocateInfo &info, const QStringList &labels, QWidget *parent)> showDialog;

private:
    bool ShowLocateDialog(const QString &fieldLabel, QWidget *parent);
    bool matches(int field) const;

    TLocateInfo m_info;
    QByteArray m_pattern;
    LocateDataSet *m_data = nullptr;
};
