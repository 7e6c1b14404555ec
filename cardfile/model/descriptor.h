#pragma once
// The descriptor <NAME>.ODL: Korean field names, multi-line marks, the
// input-screen layout and the description of a card file.
//
// An INI file read and written key by key; every section below is keyed by
// the field's engine name. Absent keys take the defaults given here; the
// defaults that depend on the window are passed in by the caller.

#include "platform/ini.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace cardfile {

struct StructureField {
    QByteArray name;    // engine name, at most 10 ASCII characters
    QByteArray korname; // Korean name (CP949)
    bool multiLine = false;
};

class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(const QString &path);

    QString path() const { return m_ini.path(); }
    IniFile &ini() { return m_ini; }
    const IniFile &ini() const { return m_ini; }
    // Writes the file when something changed.
    bool save() { return m_ini.save(); }

    // [File]
    QByteArray comment() const;
    void setComment(const QByteArray &comment); // stored cleaned
    int defLeft() const;
    // Cached record count; -1 when unknown.
    int dataEA() const;
    void setDataEA(int count);

    // [Screen]: the input screen's size; def when absent.
    bool hasScreenHeight() const;
    bool hasScreenWidth() const;
    int mheight(int def) const;
    int mwidth(int def) const;
    void setMheight(int v);
    void setMwidth(int v);

    // [Korname]: default the engine name. memoIndex is the 1-based number of
    // a memo field, whose default is "메모" followed by it (0 for text fields).
    QByteArray korname(const QByteArray &field, int memoIndex = 0) const;
    bool hasKorname(const QByteArray &field) const;
    void setKorname(const QByteArray &field, const QByteArray &name);

    // [MultiLn]: "M" marks a multi-line text field; anything else is one line.
    bool isMultiLine(const QByteArray &field) const;
    void setMultiLine(const QByteArray &field, bool multi);

    // Layout sections. i is the field's 1-based position among the text
    // fields of the input screen, screenWidth the width of the screen's scroll
    // box, sampleHeight the height of the settings dialog's sample edit box.
    int eLeft(const QByteArray &field) const;
    int eTop(const QByteArray &field, int i) const;
    int eWidth(const QByteArray &field, int screenWidth) const;
    int eHeight(const QByteArray &field, int sampleHeight) const;
    int lLeft(const QByteArray &field) const;
    int lTop(const QByteArray &field, int i) const;
    void setEditGeometry(const QByteArray &field, int left, int top, int width, int height);
    void setLabelPos(const QByteArray &field, int left, int top);

    static int defaultETop(int i) { return (i - 1) * 20 + 4; }
    static int defaultLTop(int i) { return (i - 1) * 20 + 6; }
    static int defaultEWidth(int screenWidth) { return (screenWidth / 8) * 8 - 63; }

    // Create and restructure: the old descriptor is deleted, then [File]
    // Comment and, for every field (memo fields too), Korname and MultiLn
    // are written. Layout sections and [Screen] are therefore gone.
    static bool writeNew(const QString &path, const QByteArray &comment, const QList<StructureField> &fields);

private:
    IniFile m_ini;
};

} // namespace cardfile
