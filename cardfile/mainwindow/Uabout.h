#pragma once
// Tfmabout: the about box, also shown as the splash window at start-up.

#include <QDialog>

class QLabel;
class TProUrlLabel;
class TProUrlImage;

class Tfmabout : public QDialog
{
    Q_OBJECT
public:
    // splash: shown without frame while the program starts; a click on the
    // picture does nothing then. webAddress: the web page of the settings.
    explicit Tfmabout(QWidget *parent = nullptr, bool splash = false, const QString &webAddress = QString());

    QLabel *Image1;  // the picture; a click closes the about box
    // The web page, whose address is a setting: its address as a link, and
    // a small picture opening it too. Both are hidden while no address is set.
    TProUrlLabel *ProUrlLabel1;
    TProUrlImage *ProUrlImage1;

    // Centres the box on the screen (the splash) or on a window (the about box).
    void centreOnScreen();
    void centreOn(const QWidget *w);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    bool m_splash;
};
