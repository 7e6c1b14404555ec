#pragma once
// InputScreen: the input screen of the open card file, built from the
// session's field list and the descriptor's layout: one label and one input
// control per text field (a TEnterEdit for a single-line field, a
// multi-line box for one marked multi-line), placed at the descriptor's
// positions, in field order so that the tab order follows the table. Where
// the descriptor gives no position the screen lays itself out in the input
// font: fields one under the other as tall as the font makes them (a
// multi-line box three lines, with a scroll bar when its text is longer),
// right of the widest label, each label centred on its field's first line. It shows and hands back field values; what typing, keys and
// pick lists do is left to the window that owns the screen (through the
// event filter it passes and the signals below). The input-screen designer
// builds on the same unit.

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>

class QFont;
class QLabel;
class QPlainTextEdit;
class QWidget;
class TEnterEdit;

namespace cardfile { class CardFile; }

namespace entry {

struct ScreenStyle {
    int screenWidth = 253;       // width of the scroll box that holds the screen
    int sampleHeight = 21;       // height of a one-line box in the input font
    QColor legacyEditColor{Qt::white}; // background of the legacy layout's boxes
};

class InputScreen : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxFields = 250;

    // The controls are made on container; filter sees every control's events.
    InputScreen(QWidget *container, QObject *filter, QObject *parent = nullptr);

    // 1-based by the field's index among the text fields; null where none.
    std::array<TEnterEdit *, MaxFields + 1> FieldEdits{};
    std::array<QPlainTextEdit *, MaxFields + 1> FieldMemos{};
    std::array<QLabel *, MaxFields + 1> FieldLabels{};
    int FieldCount = 0;

    // Frees every control of the container.
    void clear();
    // Builds the controls for the session's open card file.
    void build(cardfile::CardFile &session, const ScreenStyle &style);

    // The input control of field i (1-based), null when none.
    QWidget *control(int i) const;
    // Field i of a control (its Tag), 0 when it is none of the screen's.
    static int fieldOf(const QObject *control);
    // Puts text the program chooses (a pick-list entry, a date, an address)
    // into a field control, cut to the field's limit in CP949 bytes a whole
    // character at a time as typing is, so that the field shows what saving
    // stores. Every such text goes in through here.
    static void setFieldText(QWidget *control, const QString &text);

    // The values shown, one per field ("\n" between lines), and back. Setting
    // marks every control unmodified.
    QStringList values() const;
    void setValues(const QStringList &values);
    // Empties every control without telling anyone.
    void clearValues();
    // Gives the focus to the first field's control; false when there is none.
    bool focusFirst();
    // Puts every label and control where the screen lays them out when the
    // descriptor gives no position (the input-screen designer's reset).
    void placeDefault(const ScreenStyle &style);
    // The largest bottom and right edge of the controls (0 when none).
    int bottom() const;
    int right() const;

signals:
    // A control's text changed (by typing or by the program).
    void fieldChanged();
    // Insert was pressed in a single-line field.
    void insertPressed(TEnterEdit *edit);

protected:
    // Ctrl+Tab in a multi-line field types a tab (Tab itself moves on);
    // Alt with a letter types nothing there.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addTextField(int i, const QByteArray &name, const QString &caption, bool multi, int width,
                      cardfile::CardFile &session, const ScreenStyle &style, bool legacy);

    QWidget *m_container;
    QObject *m_filter;
    int m_defaultLeft = 60; // the fields' left edge where the layout gives none
    int m_nextTop = 4;      // top of the next field where the layout gives none
};

} // namespace entry
