#pragma once
// TFormSettings: keeps a form's position and the values of its controls for
// the user between runs, in the user's settings file (QSettings, INI
// format): formsettings.ini in $ORDALIN_HOME when that is set, else in the
// user's configuration folder (~/.config/ordalin). Under the key
// "Software/ordalin/<form name>" it keeps the group "Position" (Left, Top,
// Width, Height, WindowState) and the group "Values" (one value per control,
// named after the control: an edit's text, "1"/"0" for a check box or radio
// button, a list's item index; for each named font seven values _Name,
// _Size, _Color, _Bold, _Italic, _Underline, _StrikeOut). A font's colour is
// kept as the signed decimal of its value 0x00BBGGRR (red is 255).
//
// A stored value is checked before it is taken: a value an edit's validator
// does not accept, a number that is not one, an index out of range, is left
// out and the control keeps what it shows. A damaged settings file therefore
// never breaks the next start.

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QString>

class QWidget;

class TFormSettings : public QObject
{
    Q_OBJECT
public:
    explicit TFormSettings(QWidget *form);

    bool SavePosition = true;
    bool SaveValues = false;
    bool LoadValues = false;
    QString KeyName;              // empty: "Software/ordalin/<form name>"
    QWidget *RootControl = nullptr; // whose controls hold the values; none: the form

    // A font kept with the values under name (a font dialog's font), and
    // the colour it prints in; without one, _Color is stored as black.
    void addFont(const QString &name, QFont *font, QColor *colour = nullptr);

    void Load();
    void Save();

    // The settings file.
    static QString storeFile();

private:
    QString key() const;
    QWidget *m_form;
    struct KeptFont {
        QString name;
        QFont *font;
        QColor *colour;
    };
    QList<KeptFont> m_fonts;
};
