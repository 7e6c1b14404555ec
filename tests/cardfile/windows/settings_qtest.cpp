// The settings object against ordalin.ini: a file read and written again
// stays byte for byte, missing or unreadable keys take their defaults, and
// those who follow a value hear of it only when it changes.

#include "cardfile/config/settings.h"
#include "cardfile/config/settingsfile.h"
#include "platform/codec.h"
#include "platform/paths.h"
#include "settings_files.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A file as another version or a hand may leave it: a comment, a section of
// no one, values written in other forms, a key without a value.
const char *const handWritten = "; 오르달리 설정\r\n"
                                "[Screen]\r\nfull=0\r\ntop=$10\r\nruler=0\r\n"
                                "[기타]\r\n이름= 빈칸 있는 값 \r\n"
                                "[일반]\r\n저장확인=5\r\n모뎀=7\r\n홈페이지= http://a.example \r\n처음끝=\r\n"
                                "[글꼴]\r\n일반명=돋움\r\n일반색=clRed\r\nList타입=SIBU\r\n"
                                "[File]\r\nlastfile=cards/주소록.SMT\r\n";

} // namespace

class SettingsTest : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        paths::setProgramDir(dir.path());
        QFile::remove(settings::filePath());
    }

    void loadThenSaveKeepsTheFileByteForByte()
    {
        writeFile(settings::filePath(), cp(handWritten));
        settings::Settings s;
        QVERIFY(s.saveConfirm());
        QCOMPARE(s.modem(), 7);
        QCOMPARE(s.homePage(), QStringLiteral("http://a.example"));
        QCOMPARE(s.windowRect(QRect(1, 2, 3, 4)), QRect(1, 16, 3, 4));
        QVERIFY(!s.rulerShown());
        QCOMPARE(s.lastFile(), QStringLiteral("cards/주소록.SMT"));
        QVERIFY(s.save());
        QCOMPARE(readFile(settings::filePath()), cp(handWritten));

        // Setting what is held already writes nothing new either.
        s.setSamples(s.samples());
        s.setModem(7);
        s.setHomePageBytes(s.homePageBytes());
        s.setRulerShown(false);
        QVERIFY(s.save());
        QByteArray expected = cp(handWritten);
        // The samples write every key of [글꼴], the style as its letters.
        QVERIFY(readFile(settings::filePath()).contains(cp("List타입=BIUS\r\n")));
        QVERIFY(readFile(settings::filePath()).contains(cp("List바탕=clInfoBk\r\n")));
        QVERIFY(readFile(settings::filePath()).startsWith(cp("; 오르달리 설정\r\n[Screen]\r\nfull=0\r\ntop=$10\r\nruler=0\r\n"
                                                             "[기타]\r\n이름= 빈칸 있는 값 \r\n"
                                                             "[일반]\r\n저장확인=5\r\n모뎀=7\r\n홈페이지= http://a.example \r\n")));

        // One changed value changes its line only.
        writeFile(settings::filePath(), cp(handWritten));
        s.load();
        s.setRulerShown(true);
        s.setCloseConfirm(false);
        QVERIFY(s.save());
        expected.replace("ruler=0", "ruler=1");
        expected.append(cp("[close]\r\n확인=0\r\n"));
        QCOMPARE(readFile(settings::filePath()), expected);
        settings::Settings again;
        QVERIFY(again.rulerShown());
        QVERIFY(!again.closeConfirm());
    }

    void missingAndUnreadableKeysTakeTheirDefaults_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("no file") << QByteArray();
        QTest::newRow("empty sections") << cp("[일반]\r\n[글꼴]\r\n[Screen]\r\n");
        QTest::newRow("not numbers") << cp("[일반]\r\n저장확인=예\r\n검색창닫기=x\r\n백업2=\r\n모뎀=com1\r\n"
                                           "[글꼴]\r\n일반크기=큼\r\n일반색=빨강\r\nList바탕=?\r\n"
                                           "[Screen]\r\nfull=yes\r\nruler=\r\n[close]\r\n확인=z\r\n");
    }
    void missingAndUnreadableKeysTakeTheirDefaults()
    {
        QFETCH(QByteArray, file);
        if (!file.isNull())
            writeFile(settings::filePath(), file);
        settings::Settings s;
        QVERIFY(!s.saveConfirm());
        QVERIFY(!s.rtfDefault());
        QVERIFY(s.findCloseAsk());
        QVERIFY(!s.backupOnOpen());
        QVERIFY(s.backupOnClose());
        QCOMPARE(s.startRecord(), settings::StartRecord::First);
        QCOMPARE(s.modem(), 1);
        QCOMPARE(s.homePage(), QString());
        QVERIFY(!s.windowMaximized());
        QCOMPARE(s.windowRect(QRect(5, 6, 700, 500)), QRect(5, 6, 700, 500));
        QVERIFY(s.rulerShown());
        QVERIFY(s.closeConfirm());
        QCOMPARE(s.lastFile(), QString());
        for (int tag = 1; tag <= 3; ++tag) {
            QCOMPARE(s.sample(tag).name, QStringLiteral("굴림체"));
            QCOMPARE(s.sampleFont(tag).pointSize(), 9);
            QCOMPARE(s.sampleColor(tag), colours::toQColor(s.sample(1).color));
        }
        QVERIFY(s.sampleBack(3) != s.sampleBack(1)); // the list has its own background
        QCOMPARE(readFile(settings::filePath()), file); // reading writes nothing
    }

    // A colour that reads as no colour (a hand-written -5, clNone, a value
    // of no known kind) is its default, shown and saved as such; a plain
    // colour stays.
    void aValueThatIsNoColourTakesItsDefault()
    {
        writeFile(settings::filePath(), cp("[글꼴]\r\n일반바탕=-5\r\n메모색=clNone\r\nList바탕=$2A000000\r\n"
                                           "메모바탕=$00123456\r\n"));
        settings::Settings s;
        colours::ColorValue window = 0, windowText = 0, infoBk = 0;
        QVERIFY(colours::textToValue("clWindow", &window));
        QVERIFY(colours::textToValue("clWindowText", &windowText));
        QVERIFY(colours::textToValue("clInfoBk", &infoBk));
        QCOMPARE(s.sample(1).back, window);
        QCOMPARE(s.sample(2).color, windowText);
        QCOMPARE(s.sample(3).back, infoBk);
        QCOMPARE(s.sample(2).back, colours::ColorValue(0x123456));
        s.setSamples(s.samples());
        QVERIFY(s.save());
        const QByteArray saved = readFile(settings::filePath());
        for (const char *line : {"일반바탕=clWindow\r\n", "메모색=clWindowText\r\n", "List바탕=clInfoBk\r\n",
                                 "메모바탕=$00123456\r\n"})
            QVERIFY2(saved.contains(cp(line)), line);
        QVERIFY(!saved.contains("$FFFFFFFB"));
    }

    void changesAreToldOnlyWhenAValueChanges()
    {
        settings::Settings s;
        QSignalSpy any(&s, &settings::Settings::changed);
        QSignalSpy samples(&s, &settings::Settings::samplesChanged);
        QSignalSpy modem(&s, &settings::Settings::modemChanged);
        QSignalSpy home(&s, &settings::Settings::homePageChanged);

        s.setSaveConfirm(false);
        s.setModem(1);
        s.setSamples(s.samples());
        s.setHomePageBytes(QByteArray());
        QCOMPARE(any.count(), 0);
        QCOMPARE(samples.count() + modem.count() + home.count(), 0);

        s.setSaveConfirm(true);
        s.setModem(3);
        settings::FontSamples bigger = s.samples();
        bigger[1].size = 14;
        s.setSamples(bigger);
        s.setHomePageBytes(" http://b.example ");
        QCOMPARE(any.count(), 4);
        QCOMPARE(modem.count(), 1);
        QCOMPARE(modem.at(0).at(0).toInt(), 3);
        QCOMPARE(samples.count(), 1);
        QCOMPARE(s.sampleFont(2).pointSize(), 14);
        QCOMPARE(home.count(), 1);
        QCOMPARE(home.at(0).at(0).toString(), QStringLiteral("http://b.example"));

        // Reading the file again drops what was not saved and tells it.
        s.load();
        QCOMPARE(modem.count(), 2);
        QCOMPARE(modem.at(1).at(0).toInt(), 1);
        QCOMPARE(samples.count(), 2);
        QCOMPARE(home.count(), 2);
        QVERIFY(!s.saveConfirm());
    }

    // Another running copy of the program stored keys after this one read
    // the file: saving writes only the keys set here over what it stored.
    void keysStoredByAnotherCopyAreKept()
    {
        writeFile(settings::filePath(), cp(handWritten));
        settings::Settings mine;
        settings::Settings other;
        other.setRulerShown(true);
        other.setLastFile(QStringLiteral("다른.SMT"));
        QVERIFY(other.save());
        mine.setModem(2);
        QVERIFY(mine.save());
        settings::Settings after;
        QCOMPARE(after.modem(), 2);
        QVERIFY(after.rulerShown());
        QCOMPARE(after.lastFile(), QStringLiteral("다른.SMT"));
        QVERIFY(mine.rulerShown()); // and this copy holds the file as written
    }

    void aFileThatCannotBeWrittenIsReportedAndKept()
    {
        writeFile(settings::filePath(), cp(handWritten));
        settings::Settings s;
        s.setModem(2);
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        const bool saved = s.save();
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (saved)
            QSKIP("the folder stays writable (running as root)");
        QCOMPARE(readFile(settings::filePath()), cp(handWritten));
    }
};

QTEST_MAIN(SettingsTest)
#include "settings_qtest.moc"
