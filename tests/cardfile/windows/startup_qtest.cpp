// Start-up: the splash in the middle of the screen, the start-up windows in
// their globals, and the main window waiting for its first-time work.

#include "cardfile/config/Uconfig.h"
#include "cardfile/mainwindow/Uabout.h"
#include "cardfile/mainwindow/Uinput.h"
#include "cardfile/mainwindow/Umain.h"
#include "cardfile/model/cardfile.h"
#include "cardfile/mainwindow/startup.h"
#include "cardfile/mainwindow/startupwindows.h"
#include "mainwindow_fixture.h"
#include "ui_Tfmordalin.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "cardfile/config/settings.h"
#include "cardfile/config/settingsfile.h"
#include "components/labels/prourl.h"

#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

// Runs the splash, the about box and the whole set of start-up windows against one settings file
// in a temporary folder. QtTest calls initTestCase first, so the file exists before a slot builds
// a window. The slots share that file: the one for the links rewrites the home page in it and
// empties it again at its end. Each slot makes its own windows and frees them before it returns.
class StartupTest : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        paths::setProgramDir(dir.path());
        // No port probing from tests.
        IniFile ini(settings::filePath());
        // The 0 has to be written out, since a missing 모뎀 key reads as 1.
        ini.writeInteger(settings::name(QStringLiteral("일반")), settings::name(QStringLiteral("모뎀")), 0);
        QVERIFY(ini.save());
    }

    void splashIsCentredAndIgnoresClicks()
    {
        Tfmabout *splash = ShowSplash();
        QVERIFY(splash->isVisible());
        const QRect s = splash->screen()->geometry();
        // Half the spare width is added to the screen's own left edge, which need not be 0. The
        // cast drops a half pixel: 1920 less 501 leaves 1419, and 709.5 becomes 709.
        QCOMPARE(splash->x(), s.x() + int((s.width() - splash->width()) * 0.5));
        QCOMPARE(splash->y(), s.y() + int((s.height() - splash->height()) * 0.5));
        QTest::mouseClick(splash->Image1, Qt::LeftButton);
        QVERIFY(splash->isVisible());
        // The click left the splash open and the caller owns it, so it is deleted here.
        delete splash;

        Tfmabout about; // the about box closes on a click on its picture
        about.show();
        QTest::mouseClick(about.Image1, Qt::LeftButton);
        QVERIFY(!about.isVisible());
        // The click ends the dialog as accepted, which hiding it alone would not show.
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

    // The about box's link and picture open the web page of the settings,
    // and are not there while no page is set (nor on the splash).
    void aboutBoxLinksOpenTheWebPage()
    {
        QStringList opened;
        prourl::setOpener([&opened](const QUrl &url) {
            opened << url.toString();
            return true;
        });
        IniFile ini(settings::filePath());
        for (const QString &page : {QString(), QStringLiteral("https://example.org/ordalin")}) {
            ini.writeText(QStringLiteral("일반"), QStringLiteral("홈페이지"), page);
            QVERIFY(ini.save());
            opened.clear();
            // A fresh Settings object reads the file just saved, so the page reaches the box by
            // way of the file.
            Tfmabout about(nullptr, false, settings::Settings().homePage());
            about.show();
            QCOMPARE(about.ProUrlLabel1->isVisible(), !page.isEmpty());
            QCOMPARE(about.ProUrlImage1->isVisible(), !page.isEmpty());
            if (page.isEmpty())
                continue;
            QCOMPARE(about.ProUrlLabel1->text(), page);
            QVERIFY(!about.ProUrlImage1->pixmap().isNull());
            QTest::mouseClick(about.ProUrlLabel1, Qt::LeftButton, {}, QPoint(3, 3));
            QTest::mouseClick(about.ProUrlImage1, Qt::LeftButton, {}, QPoint(3, 3));
            // One entry for each click, label first; the list was emptied at the start of this
            // round.
            QCOMPARE(opened, (QStringList{page, page}));
            QVERIFY(about.isVisible());
            // Made while a page is set, so the links are missing because this is the splash and
            // not for want of a page.
            std::unique_ptr<Tfmabout> splash(ShowSplash());
            QVERIFY(!splash->ProUrlLabel1->isVisible() && !splash->ProUrlImage1->isVisible());
        }
        // The opener refers to the local list and must be replaced before that list goes out of
        // scope.
        prourl::setOpener({});
        ini.writeText(QStringLiteral("일반"), QStringLiteral("홈페이지"), QString());
        QVERIFY(ini.save());
    }

    void startupWindowsLiveAsLongAsTheProgram()
    {
        StartupWindows sw = CreateStartupWindows();
        QVERIFY(sw.session && sw.main && sw.config && sw.print && sw.input && sw.calend && sw.mkback && sw.postno);
        for (QWidget *w : std::initializer_list<QWidget *>{sw.config, sw.print, sw.input, sw.calend, sw.mkback, sw.postno}) {
            QCOMPARE(w->parent(), static_cast<QObject *>(sw.main));
            QVERIFY(!w->isVisible());
        }
        QCOMPARE(&sw.main->session(), sw.session.get());
        QCOMPARE(sw.main->settingsDialog(), sw.config);
        QCOMPARE(sw.session->mode(), cardfile::EditMode::Created);
        sw.main->show();
        // No events run between show and this check, so the timer cannot have fired yet.
        QVERIFY(inner(*sw.main).firsttime->isActive());
        QCOMPARE(inner(*sw.main).firsttime->interval(), 200);
        // Waiting here runs the event loop, which lets the 200 ms pass and the first-time work
        // happen.
        QTRY_VERIFY(!inner(*sw.main).firsttime->isActive());
        QCOMPARE(sw.main->uiState(), UiState::Closed);
        // The first-time work applied the samples of the settings.
        QCOMPARE(inner(*sw.main).ui->DBGrid1->font(), sw.main->programSettings().sampleFont(3));
        // Showing again does not repeat it.
        sw.main->hide();
        sw.main->show();
        // Checked straight after show, when a timer started again would still be active.
        QVERIFY(!inner(*sw.main).firsttime->isActive());
        FreeStartupWindows(sw);
        QVERIFY(!sw.main && !sw.config && !sw.session);
    }
};

QTEST_MAIN(StartupTest)
#include "startup_qtest.moc"
