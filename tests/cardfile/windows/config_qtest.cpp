// The settings dialog against ordalin.ini: defaults, byte-exact keys,
// loading, cancel and the modem setting.

#include "cardfile/config/Uconfig.h"
#include "cardfile/config/settings.h"
#include "cardfile/config/settingsfile.h"
#include "platform/codec.h"
#include "platform/colours.h"
#include "platform/paths.h"
#include "platform/ui.h"

#include "modal.h"
#include "settings_files.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QCheckBox>
#include <QColorDialog>
#include <QPushButton>
#include <QComboBox>
#include <QRadioButton>
#include <QTabWidget>
#include <QFile>
#include <QFontDatabase>
#include <QFontDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A control of the dialog, found by the name its form gives it.
template <typename T>
T *control(QWidget &dialog, const char *name)
{
    // A control of another type than T counts as missing, though a base class such as QWidget
    // matches. As qFatal ends the program, callers use the result without a null check.
    T *c = dialog.findChild<T *>(QString::fromLatin1(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}

} // namespace

// Each test builds a Settings from the file in the temporary folder and a dialog on top of it,
// declared in that order so that the dialog is destroyed first. Changes made in the controls reach
// the Settings and the file only through a save: SaveSettings, or SpeedButton5Click, which also
// closes the dialog when the input is accepted. SpeedButton6Click puts the stored values back into
// the controls.
class ConfigTest : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        paths::setProgramDir(dir.path());
        // Every test and data row starts without a settings file. The result is ignored, since
        // there is often no file to remove.
        QFile::remove(settings::filePath());
    }

    void missingFileGivesDefaultsAndSaveWritesEveryKey()
    {
        settings::Settings s;
        Tfmconfig c(s);
        QVERIFY(!s.saveConfirm());
        QVERIFY(!s.rtfDefault());
        QVERIFY(s.findCloseAsk());
        QVERIFY(!s.backupOnOpen());
        QVERIFY(s.backupOnClose());
        QCOMPARE(s.startRecord(), settings::StartRecord::First);
        // The index in the box is the stored port number itself, so the default 1 selects the
        // second entry.
        QCOMPARE(control<QComboBox>(c, "modemcom")->currentIndex(), 1);
        QCOMPARE(s.sampleFont(1).family(), QStringLiteral("굴림체"));
        QCOMPARE(s.sampleFont(3).pointSize(), 9);
        QCOMPARE(control<QWidget>(c, "fntGrid")->font().family(), QStringLiteral("굴림체"));
        QVERIFY(!QFile::exists(settings::filePath())); // loading writes nothing

        // The spy is set up after loading, so it counts what the save alone emits.
        QSignalSpy samples(&s, &settings::Settings::samplesChanged);
        c.SpeedButton5Click();
        QCOMPARE(samples.count(), 0); // the defaults were kept
        // The whole file is compared, so section order, key order and line ends are fixed here,
        // and keys with empty values are written too. A new setting needs its line at the right
        // place in this text. The list font has clInfoBk as its background where the other two
        // have clWindow.
        const QByteArray expected = cp("[글꼴]\r\n"
                                       "일반명=굴림체\r\n일반크기=9\r\n일반색=clWindowText\r\n일반타입=\r\n일반바탕=clWindow\r\n"
                                       "메모명=굴림체\r\n메모크기=9\r\n메모색=clWindowText\r\n메모타입=\r\n메모바탕=clWindow\r\n"
                                       "List명=굴림체\r\nList크기=9\r\nList색=clWindowText\r\nList타입=\r\nList바탕=clInfoBk\r\n"
                                       "[일반]\r\n"
                                       "저장확인=0\r\nRTF기본=0\r\n검색창닫기=1\r\n백업1=0\r\n백업2=1\r\n처음끝=0\r\n모뎀=1\r\n홈페이지=\r\n");
        QCOMPARE(readFile(settings::filePath()), expected);
    }

    void changedControlsAreSavedInPlace()
    {
        // Keys of other owners, comments and the order of the file stay as they were.
        writeFile(settings::filePath(), cp("[Screen]\r\nfull=0\r\n; 주석\r\n[일반]\r\n저장확인=0\r\n백업2=1\r\n"
                                           "[close]\r\n확인=1\r\n"));
        settings::Settings s;
        Tfmconfig c(s);
        control<QCheckBox>(c, "raSaveQ")->setChecked(true);
        control<QCheckBox>(c, "CBback2")->setChecked(false);
        control<QRadioButton>(c, "RaRpos1")->setChecked(true);
        control<QComboBox>(c, "modemcom")->setCurrentIndex(0);
        c.SpeedButton5Click();
        const QByteArray text = readFile(settings::filePath());
        // The start of the file is compared up to the second changed line, which proves that the
        // foreign section, the comment and the positions are untouched.
        QVERIFY(text.startsWith(cp("[Screen]\r\nfull=0\r\n; 주석\r\n[일반]\r\n저장확인=1\r\n백업2=0\r\n")));
        // Neither key was in the file. They have to appear with the values chosen above, and the
        // count below shows that no second section was opened for them.
        QVERIFY(text.contains(cp("처음끝=1\r\n모뎀=0\r\n")));
        QVERIFY(text.contains(cp("[close]\r\n확인=1\r\n")));
        QCOMPARE(text.count(cp("[일반]")), 1);
    }

    void storedValuesAreLoaded()
    {
        // The values in the first section differ from the defaults, so a key that was not read
        // would be noticed. The sections stand in the reverse of the order a new file gets, so
        // they have to be found by name.
        writeFile(settings::filePath(),
                  cp("[일반]\r\n저장확인=5\r\nRTF기본=1\r\n검색창닫기=0\r\n백업1=1\r\n백업2=0\r\n처음끝=1\r\n모뎀=4\r\n"
                     "[글꼴]\r\n일반명=돋움\r\n일반크기=12\r\n일반색=$00123456\r\n일반타입=BU\r\n일반바탕=$00C0FFFF\r\n"
                     "메모타입=bu\r\nList타입=SIBU\r\nList바탕=clWindow\r\n"));
        settings::Settings s;
        Tfmconfig c(s);
        QVERIFY(s.saveConfirm()); // any non-zero integer is true
        QVERIFY(s.rtfDefault());
        QVERIFY(!s.findCloseAsk());
        QVERIFY(s.backupOnOpen());
        QVERIFY(!s.backupOnClose());
        QCOMPARE(s.startRecord(), settings::StartRecord::Last);
        QCOMPARE(s.modem(), 4);
        QVERIFY(control<QCheckBox>(c, "raSaveQ")->isChecked());
        QVERIFY(!control<QCheckBox>(c, "CBfindclose")->isChecked());
        QVERIFY(control<QRadioButton>(c, "RaRpos1")->isChecked());
        QCOMPARE(control<QComboBox>(c, "modemcom")->currentIndex(), 4);
        const QFont f = s.sampleFont(1);
        QCOMPARE(f.family(), QStringLiteral("돋움"));
        QCOMPARE(f.pointSize(), 12);
        QVERIFY(f.bold() && f.underline() && !f.italic() && !f.strikeOut());
        // The hexadecimal text holds blue, green and red from left to right. $00123456 therefore
        // gives red 56, green 34 and blue 12.
        QCOMPARE(s.sampleColor(1), QColor(0x56, 0x34, 0x12));
        // $00C0FFFF is read the same way: red FF, green FF and blue C0, which is 192.
        QCOMPARE(s.sampleBack(1), QColor(255, 255, 192));
        const QFont m = s.sampleFont(2); // lower-case letters give no style
        QVERIFY(!m.bold() && !m.underline());
        // The letters may come in any order: SIBU switches on all four styles.
        const QFont g = s.sampleFont(3);
        QVERIFY(g.bold() && g.italic() && g.underline() && g.strikeOut());
        QCOMPARE(control<QWidget>(c, "fntEdit")->font().family(), QStringLiteral("돋움"));

        // Saving what was loaded writes the same texts back ("$00123456", "clWindow", "SIBU" -> "BIUS").
        c.SaveSettings();
        const QByteArray text = readFile(settings::filePath());
        QVERIFY(text.contains(cp("일반색=$00123456\r\n일반타입=BU\r\n일반바탕=$00C0FFFF\r\n")));
        // Saving puts the style letters into the fixed order B, I, U, S.
        QVERIFY(text.contains(cp("List타입=BIUS\r\nList바탕=clWindow\r\n")));
        // The stored 5 was read as true, and true is written as 1, so this number is the one that
        // does not come back as it was.
        QVERIFY(text.contains(cp("저장확인=1\r\n")));
    }

    void cancelReloadsAndCloseBoxKeepsControls()
    {
        settings::Settings s;
        Tfmconfig c(s);
        QCheckBox *rtf = control<QCheckBox>(c, "CBrtffont");
        // Ticking the box changes the control alone; the Settings object learns of it only when
        // the dialog saves.
        rtf->setChecked(true);
        c.reject(); // the close box: neither saves nor reloads
        QVERIFY(rtf->isChecked());
        QVERIFY(!s.rtfDefault());
        QVERIFY(!QFile::exists(settings::filePath()));
        // Cancel reads from the Settings object, which still holds the default, so the tick left
        // over from the close box disappears without a file being written.
        c.SpeedButton6Click(); // "취소" shows the settings again
        QVERIFY(!rtf->isChecked());
        QVERIFY(!s.rtfDefault());
        QVERIFY(!QFile::exists(settings::filePath()));
    }

    void modemSettingTellsWhetherThePortChanged()
    {
        settings::Settings s;
        Tfmconfig c(s);
        // Starting from the default port 1, the saves go to 0, to 3 and to 3 again. The first two
        // change the port and emit it; the third changes nothing and stays silent, hence two
        // signals.
        QSignalSpy spy(&s, &settings::Settings::modemChanged);
        QComboBox *modem = control<QComboBox>(c, "modemcom");
        modem->setCurrentIndex(0);
        c.SaveSettings();
        modem->setCurrentIndex(3);
        c.SaveSettings();
        c.SaveSettings(); // the same port again
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0), (QVariantList{0}));
        QCOMPARE(spy.at(1), (QVariantList{3}));
    }

    // The font samples are read-only: no text arrives from the keyboard, the
    // input method, pasting or dropping, and Enter there neither saves nor closes.
    void fontSamplesTakeNoText()
    {
        settings::Settings s;
        Tfmconfig c(s);
        c.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c));
        // The samples are on the second tab, and a widget on a hidden page cannot take the focus.
        control<QTabWidget>(c, "PageControl1")->setCurrentIndex(1);
        // The clipboard is filled so that Ctrl+V below has something it could insert.
        QApplication::clipboard()->setText(QStringLiteral("붙임"));
        QWidget *boxes[] = {control<QWidget>(c, "fntEdit"), control<QWidget>(c, "fntMemo")};
        for (QWidget *box : boxes) {
            // The two samples are of different classes. A box that is no QLineEdit is taken to be
            // a QPlainTextEdit without a further check, so another kind of sample needs a branch
            // of its own here.
            auto text = [box] {
                if (auto *e = qobject_cast<QLineEdit *>(box))
                    return e->text();
                return static_cast<QPlainTextEdit *>(box)->toPlainText();
            };
            const QString before = text();
            box->setFocus();
            QTRY_VERIFY(box->hasFocus());
            // An input method first shows a syllable being composed and then commits the finished
            // text. Both steps are sent, as each could leave text in the box.
            QInputMethodEvent preedit(QStringLiteral("하"), {});
            QApplication::sendEvent(box, &preedit);
            QInputMethodEvent commit;
            commit.setCommitString(QStringLiteral("한"));
            QApplication::sendEvent(box, &commit);
            QTest::keyClicks(box, QStringLiteral("ab"));
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
            QMimeData *dropped = new QMimeData;
            dropped->setText(QStringLiteral("끌어옴"));
            // A scroll area receives drops on its viewport, so the events for the plain text edit
            // have to be sent there and not to the box itself.
            QWidget *target = box;
            if (auto *area = qobject_cast<QAbstractScrollArea *>(box))
                target = area->viewport();
            // The drag is announced before the drop, in the order Qt delivers them, so a box that
            // accepts drags would go on to take the text.
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, dropped, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, dropped, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &drop);
            // The events only point to the mime data and do not own it, so the test frees it once
            // both have been handled.
            delete dropped;
            QCOMPARE(text(), before);
            // With this attribute off, Qt does not offer the box to an input method at all.
            QVERIFY(!box->testAttribute(Qt::WA_InputMethodEnabled));

            // Return and the keypad's Enter are different keys, and either could press a dialog's
            // default button. A save would show as a closed dialog or a new file.
            QTest::keyClick(box, Qt::Key_Return);
            QTest::keyClick(box, Qt::Key_Enter, Qt::KeypadModifier);
            QVERIFY(c.isVisible());
            QVERIFY(!QFile::exists(settings::filePath()));
        }
    }

    // The home page box takes web addresses only; an address without its
    // scheme is completed; what is saved is stored byte for byte.
    void homePageTakesWebAddresses_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");   // after typing and leaving the box
        // Refused means a null array, which is not the same as an empty one: QByteArray() expects
        // a warning, while QByteArray("") expects an empty value to be saved.
        QTest::addColumn<QByteArray>("stored"); // after 환경저장; empty: refused
        QTest::newRow("https") << "https://ordalin.example/홈" << "https://ordalin.example/홈" << cp("https://ordalin.example/홈");
        // The scheme is matched without regard to case, and the address is kept in the letters
        // that were typed.
        QTest::newRow("http upper") << "HTTP://Ordalin.example" << "HTTP://Ordalin.example" << QByteArray("HTTP://Ordalin.example");
        QTest::newRow("no scheme") << "www.ordalin.example" << "http://www.ordalin.example" << QByteArray("http://www.ordalin.example");
        // A foreign scheme stays visible in the box as typed; it is neither completed nor removed,
        // and the save is what refuses it.
        QTest::newRow("ftp") << "ftp://x.example" << "ftp://x.example" << QByteArray();
        QTest::newRow("file") << "file:///etc/passwd" << "file:///etc/passwd" << QByteArray();
        QTest::newRow("mail") << "mailto:a@b.example" << "mailto:a@b.example" << QByteArray();
        QTest::newRow("host and port") << "localhost:8080/x" << "http://localhost:8080/x" << QByteArray("http://localhost:8080/x");
        // The blank is dropped while typing, so "a b" becomes "ab" and the rest is an address that
        // can be saved.
        QTest::newRow("blanks refused") << "http://a b.example" << "http://ab.example" << QByteArray("http://ab.example");
        // This row is refused when saving but shows no note while typing, because the text begins
        // like a web address.
        QTest::newRow("scheme only") << "https://" << "https://" << QByteArray();
        QTest::newRow("emptied") << "" << "" << QByteArray("");
    }
    void homePageTakesWebAddresses()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QByteArray, stored);
        // An old address is stored first, so a refused row can show that it survives and an
        // accepted row that it is replaced.
        writeFile(settings::filePath(), cp("[일반]\r\n홈페이지=http://old.example\r\n"));
        settings::Settings s;
        Tfmconfig c(s);
        QCOMPARE(s.homePage(), QStringLiteral("http://old.example"));
        c.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c));
        QLineEdit *box = control<QLineEdit>(c, "homepage");
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        box->clear();
        for (const QChar ch : typed) { // Hangul arrives from the input method
            // Characters below 0x80 go in as key presses. Others, such as the Hangul syllable of
            // the first row, are committed one at a time through an input method event.
            if (ch.unicode() < 0x80) {
                QTest::keyClick(box, ch.toLatin1());
            } else {
                QInputMethodEvent commit;
                commit.setCommitString(ch);
                QApplication::sendEvent(box, &commit);
            }
        }
        // Another scheme is refused where it is typed: the note under the box.
        const bool foreign = stored.isNull() && !typed.toLower().startsWith(QLatin1String("http"));
        QCOMPARE(control<QLabel>(c, "homepageNote")->isVisible(), foreign);
        control<QComboBox>(c, "modemcom")->setFocus();
        QTRY_VERIFY(!box->hasFocus());
        QCOMPARE(box->text(), shown);

        QSignalSpy saved(&s, &settings::Settings::homePageChanged);
        bool warned = false;
        // The handler has to be in place before the click, since a modal warning holds up the
        // click until it is closed. Rows that are accepted register none and expect no warning.
        if (stored.isNull())
            onNextModal([&warned](QWidget *m) {
                warned = true;
                m->close();
            });
        c.SpeedButton5Click();
        QTRY_COMPARE(warned, stored.isNull());
        QCOMPARE(c.isVisible(), stored.isNull()); // a wrong address keeps the dialog open
        const QByteArray text = readFile(settings::filePath());
        // After a refusal the file still has the old address. The emptied row expects the key to
        // remain with nothing after the equals sign.
        QVERIFY(text.contains(cp("홈페이지=") + (stored.isNull() ? QByteArray("http://old.example") : stored) + "\r\n"));
        // The emptied row counts as a change too, since an empty value differs from the old
        // address; the signal then carries an empty text.
        const bool changed = !stored.isNull() && stored != "http://old.example";
        QCOMPARE(saved.count(), changed ? 1 : 0);
        if (changed)
            QCOMPARE(saved.at(0).at(0).toString(), codec::fromCp949(stored));
    }

    // A stored value is written back byte for byte while the box is unchanged,
    // even one the box would not take.
    void storedHomePageIsKeptAsItWas()
    {
        // This value has blanks at both ends and no scheme, so passing it through the checks for
        // typed text would alter or refuse it.
        const QByteArray raw = cp(" 홈페이지 주소  ");
        writeFile(settings::filePath(), cp("[일반]\r\n홈페이지=") + raw + "\r\n");
        settings::Settings s;
        Tfmconfig c(s);
        c.SpeedButton5Click();
        // The dialog closes, so the unchanged value was not held against the rules for new
        // addresses.
        QVERIFY(!c.isVisible());
        QVERIFY(readFile(settings::filePath()).contains(cp("홈페이지=") + raw + "\r\n"));
    }

    // The two backup questions are live options, stored as they stand.
    void backupOptionsAreKeptAsStored()
    {
        // Both values are the opposite of the defaults, so writing the defaults instead of the
        // stored values would show.
        writeFile(settings::filePath(), cp("[일반]\r\n백업1=1\r\n백업2=0\r\n"));
        settings::Settings s;
        Tfmconfig c(s);
        for (const char *name : {"CBback1", "CBback2"})
            QVERIFY(control<QCheckBox>(c, name)->isEnabled());
        QVERIFY(s.backupOnOpen());
        QVERIFY(!s.backupOnClose());
        c.SpeedButton5Click();
        QVERIFY(readFile(settings::filePath()).contains(cp("백업1=1\r\n백업2=0\r\n")));
    }

    // The dialog and the font and colour dialogs it opens keep a fixed size,
    // so the window manager draws no resize strip along their bottom edges.
    void dialogsKeepAFixedSize()
    {
        settings::Settings s;
        Tfmconfig c(s);
        c.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c));
        // Equal minimum and maximum sizes are what makes a Qt window fixed.
        QCOMPARE(c.minimumSize(), c.maximumSize());
        QVERIFY(c.width() >= 346 && c.height() >= 298);
        // The first turn opens the font dialog and the second the colour dialog, both for the
        // first sample.
        for (const bool font : {true, false}) {
            QSize minimum, maximum;
            // Starts as true, so the check at the end fails unless the handler really looked at
            // the dialog.
            bool grip = true;
            onNextModal([&](QWidget *m) {
                // Pending events are handled first, so the sizes are read after the dialog has
                // settled. They are copied out before reject(), because the dialog may be gone
                // once the click returns.
                QApplication::processEvents();
                minimum = m->minimumSize();
                maximum = m->maximumSize();
                grip = static_cast<QDialog *>(m)->isSizeGripEnabled();
                static_cast<QDialog *>(m)->reject();
            });
            if (font)
                c.SpeedButton2Click(1);
            else
                c.SpeedButton3Click(1);
            // A QSize that was never set is invalid. Without this check two untouched sizes would
            // compare as equal and pass.
            QVERIFY(minimum.isValid() && !minimum.isEmpty());
            QCOMPARE(minimum, maximum);
            QVERIFY(!grip);
        }
    }

    // The font dialog shows a Korean face of the settings by its substitute;
    // confirming it unchanged keeps the Korean name.
    void fontDialogKeepsAKoreanFace()
    {
        // The substitutions must be installed before the next line asks for one; without an entry
        // Qt returns the name it was given.
        ui::installFontSubstitutions();
        const QString drawn = QFont::substitute(QStringLiteral("굴림체"));
        bool installed = false;
        // Family names are compared without regard to case, here and in the check of the shown
        // face, as the font database may spell the name differently.
        for (const QString &family : QFontDatabase::families())
            installed = installed || family.compare(drawn, Qt::CaseInsensitive) == 0;
        if (!installed)
            QSKIP("no substitute face installed");
        settings::Settings s;
        Tfmconfig c(s);
        QString shown;
        // The dialog is accepted as it opened, so whatever it reports back is the substitute and
        // not a choice of the user.
        onNextModal([&shown](QWidget *m) {
            auto *d = qobject_cast<QFontDialog *>(m);
            QVERIFY(d);
            shown = d->currentFont().family();
            d->accept();
        });
        c.SpeedButton2Click(2);
        QCOMPARE(shown.toLower(), drawn.toLower());
        c.SpeedButton5Click();
        // The stored name is still the Korean one, although the dialog worked with the
        // substitute's name throughout.
        QCOMPARE(s.sample(2).name, QStringLiteral("굴림체"));
    }

    // Choosing only a size in the font dialog keeps the stored face: one
    // drawn by its substitute and one this machine does not have at all.
    void fontDialogKeepsTheFaceWhenOnlyTheSizeChanges_data()
    {
        QTest::addColumn<QString>("face");
        QTest::newRow("substituted") << QStringLiteral("굴림체");
        QTest::newRow("missing") << QStringLiteral("궁서체");
        QTest::newRow("unknown") << QStringLiteral("맑은 고딕");
    }
    void fontDialogKeepsTheFaceWhenOnlyTheSizeChanges()
    {
        QFETCH(QString, face);
        ui::installFontSubstitutions();
        settings::Settings s;
        settings::FontSamples samples = s.samples();
        // The array counts from 0 and the tags from 1: samples[0] is what sample(1) and
        // SpeedButton2Click(1) refer to.
        samples[0].name = face;
        // Set before the dialog is built, so the dialog starts out with this face.
        s.setSamples(samples);
        Tfmconfig c(s);
        onNextModal([](QWidget *m) {
            auto *d = qobject_cast<QFontDialog *>(m);
            QVERIFY(d);
            // Starting from the dialog's own current font keeps its face and style, and only the
            // size moves from 9 to 14.
            QFont f = d->currentFont();
            f.setPointSize(14);
            d->setCurrentFont(f);
            d->accept();
        });
        c.SpeedButton2Click(1);
        c.SpeedButton5Click();
        QCOMPARE(s.sample(1).name, face);
        QCOMPARE(s.sample(1).size, 14);
        // An empty style shows that the round trip through the dialog added no bold or italic.
        QCOMPARE(s.sample(1).style, QByteArray());
        QVERIFY(readFile(settings::filePath()).contains(cp("일반명=") + codec::toCp949(face) + "\r\n"));
    }

    // Each font's colour is chosen beside it, shown in its sample, written as
    // the file writes colours, and read back by a new run; the background
    // beside it stays as it was.
    void fontColoursAreChosenShownAndKept_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("sample");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("일반") << 1 << "fntEdit" << cp("일반색=");
        QTest::newRow("메모") << 2 << "fntMemo" << cp("메모색=");
        QTest::newRow("List") << 3 << "fntGrid" << cp("List색=");
    }
    void fontColoursAreChosenShownAndKept()
    {
        QFETCH(int, tag);
        QFETCH(QString, sample);
        QFETCH(QByteArray, key);
        settings::Settings s;
        Tfmconfig c(s);
        const colours::ColorValue back = s.sample(tag).back;
        QPushButton *button = nullptr;
        // The colour buttons share a name prefix and are told apart by their Tag property, the
        // same number that picks the sample. If no button matches, the pointer stays null and the
        // check below stops the test.
        for (QPushButton *b : c.findChildren<QPushButton *>())
            if (b->objectName().startsWith(QLatin1String("fontColorBtn")) && b->property("Tag").toInt() == tag)
                button = b;
        QVERIFY(button);
        QString title;
        onNextModal([&title](QWidget *m) {
            auto *d = qobject_cast<QColorDialog *>(m);
            QVERIFY(d);
            title = d->windowTitle();
            d->setCurrentColor(QColor(0xC0, 0x10, 0x20));
            d->accept();
        });
        button->click();
        QCOMPARE(title, QStringLiteral("글자색"));
        QWidget *shown = c.findChild<QWidget *>(sample);
        QCOMPARE(shown->palette().color(QPalette::Text), QColor(0xC0, 0x10, 0x20));
        c.SpeedButton5Click();
        // The colour with red C0, green 10 and blue 20 is written with blue first, which gives
        // $002010C0.
        QVERIFY(readFile(settings::filePath()).contains(key + "$002010C0\r\n"));
        QCOMPARE(s.sample(tag).back, back);
        // A second Settings object reads the file afresh, which stands for the next run of the
        // program.
        settings::Settings again;
        QCOMPARE(again.sampleColor(tag), QColor(0xC0, 0x10, 0x20));
    }

    // A value set elsewhere while the dialog was hidden (the port chosen when
    // dialing, the search window's close question) is what the dialog shows
    // when it opens again, and 환경저장 keeps it.
    void valuesSetElsewhereAreShownWhenTheDialogOpens()
    {
        settings::Settings s;
        Tfmconfig c(s);
        // Both values are changed after the dialog was built, so its controls still show the old
        // ones: port 1 and a ticked question.
        s.setModem(3);
        s.setFindCloseAsk(false);
        QVERIFY(s.save());
        // The starting values differ from the expected ones, so a handler that never ran is
        // noticed. An index of -2 cannot be mistaken for the -1 of an empty selection.
        int shownModem = -2;
        bool shownAsk = true;
        // This runs inside execFirstPage while the dialog is open. It reads the controls first and
        // then saves, and saving closes the dialog so that execFirstPage can return.
        onNextModal([&](QWidget *m) {
            shownModem = control<QComboBox>(*m, "modemcom")->currentIndex();
            shownAsk = control<QCheckBox>(*m, "CBfindclose")->isChecked();
            static_cast<Tfmconfig *>(m)->SpeedButton5Click();
        });
        c.execFirstPage();
        QCOMPARE(shownModem, 3);
        QVERIFY(!shownAsk);
        // Had the dialog kept its old controls, this save would have written 1 for both keys over
        // the values set elsewhere.
        QVERIFY(readFile(settings::filePath()).contains(cp("검색창닫기=0\r\n")));
        QVERIFY(readFile(settings::filePath()).contains(cp("모뎀=3\r\n")));
    }

    void modemValueOutsideTheListIsKept()
    {
        // The box has no entry for 7, so nothing is selected and its index is -1. The save must
        // keep the stored number and not write that -1 in its place.
        writeFile(settings::filePath(), cp("[일반]\r\n모뎀=7\r\n"));
        settings::Settings s;
        Tfmconfig c(s);
        QCOMPARE(control<QComboBox>(c, "modemcom")->currentIndex(), -1);
        c.SaveSettings();
        QVERIFY(readFile(settings::filePath()).contains(cp("모뎀=7\r\n")));
    }
};

QTEST_MAIN(ConfigTest)
#include "config_qtest.moc"
