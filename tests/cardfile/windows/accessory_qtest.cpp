// The record-entry accessories: the calendar (F4), the telephone dialer (F2)
// with a pseudo-terminal standing in for the modem, and opening a field's
// link (F6).

#include "folder_fixture.h"
#include "modal.h"
#include "open_fixture.h"

#include "cardfile/accessory/Calen.h"
#include "cardfile/accessory/commands.h"
#include "cardfile/config/settingsfile.h"
#include "cardfile/entry/inputscreen.h"
#include "cardfile/mainwindow/Umain.h"
#include "cardfile/mainwindow/modemprobe.h"
#include "components/input/entedit.h"
#include "mainwindow_fixture.h"
#include "platform/paths.h"
#include "platform/ui.h"

#include "ui_Tfmcalend.h"
#include "ui_Tfmdialing.h"
#include "ui_Tfmordalin.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// A pseudo-terminal: the program writes to the slave device as to a modem,
// the test reads what arrived on the master.
struct Pty {
    // -1 means "not open"; the destructor closes only what the constructor managed to open.
    int master = -1;
    int held = -1; // a slave kept open so that the master reads after the program closes
    // Path of the slave device, handed to the program as the modem's port name. It stays empty
    // when the pseudo-terminal could not be set up, so the tests check it before they rely on
    // anything arriving.
    QString slave;
    // Opens the master, unlocks its slave and then opens the slave once more for itself. On
    // failure it returns early with slave empty; a constructor cannot report through QVERIFY, so
    // the test has to look.
    Pty()
    {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        // ptsname returns a pointer to a static buffer, so the name is copied into a QString that
        // outlives the next call.
        slave = QString::fromLocal8Bit(ptsname(master));
        held = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~Pty()
    {
        if (held >= 0)
            ::close(held);
        if (master >= 0)
            ::close(master);
    }
    // Collects what the program wrote, as one byte array. The first wait is waitMs; an empty
    // result means that nothing came within that time, which is how a test shows that nothing was
    // sent.
    QByteArray received(int waitMs = 200) const
    {
        QByteArray out;
        pollfd p{master, POLLIN, 0};
        // poll gives 0 when the time is up and a negative value on an error; both end the loop, as
        // does a hang-up with no data left to read.
        while (::poll(&p, 1, waitMs) > 0 && (p.revents & POLLIN)) {
            char buf[256];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, n);
            // Once bytes have begun to arrive the rest follows closely, so a pause of 50 ms counts
            // as the end of the message.
            waitMs = 50;
        }
        return out;
    }
};

// Records the addresses handed to the desktop for opening.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // In order of opening, so that last() is the latest address and an empty list proves that
    // nothing was opened.
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by its name, given as the string "open", so it has to remain a
    // slot or invokable method taking one QUrl.
    void open(const QUrl &url) { opened << url; }
};

// DATES in folder: DAY (C 8) and WHEN (C 8, multi-line), one empty record.
QString makeNarrowDateFile(const QString &folder)
{
    const QString dbf = QDir(folder).filePath("DATES.DBF");
    // Both date fields are 8 wide while a full date text such as "2026.12.18" takes 10 characters;
    // that difference is what the cutting test needs.
    engine::Table::Create(fsName(dbf), {{"DAY", 'C', 8, 0}, {"WHEN", 'C', 8, 0}, {"MEMO", 'M', 10, 0}});
    engine::Table t;
    t.Open(fsName(dbf));
    // One blank record is posted so that there is a record 1 to edit and, after saving, to read
    // back with Go(1).
    t.Append();
    t.Post();
    t.Close();
    cardfile::Descriptor d(QDir(folder).filePath("DATES.ODL"));
    d.setComment(codec::toCp949(QStringLiteral("날짜")));
    // Marking WHEN as multi-line gives it a memo-style input on the entry screen; DAY stays a
    // single-line edit. The same date can so be tried in both kinds of field.
    d.setMultiLine("WHEN", true);
    d.save();
    return QDir(folder).filePath("DATES.SMT");
}

} // namespace

// Each private slot is a test of its own, and a slot ending in _data supplies the rows for the
// slot of the same name. init runs before every test and before every row, so each starts from a
// fresh address file. Commands that open a dialog block until it closes; the tests therefore arm
// onNextModal or answerNextMessage first, trigger the command next and look at the results
// afterwards.
class AccessoryTest : public QObject
{
    Q_OBJECT
    QTemporaryDir home;
    // Holds the card files of the test at hand; init clears and refills it.
    QTemporaryDir data;
    QString smt;

    // Shows the window, opens the address file and waits until the window is active, since
    // keyboard focus, on which the accessories depend, works only in an active window. A failing
    // QVERIFY here leaves only this helper; the calling test is marked as failed but runs on.
    void openIn(Tfmordalin &w)
    {
        w.show();
        QVERIFY(w.OpenCardFile(smt));
        // The mode is polled while events are processed, so it need not be reached by the time
        // OpenCardFile returns.
        QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
    }

    // Puts text in the name field (without starting an edit) and gives it the focus.
    static TEnterEdit *fieldHolding(Tfmordalin &w, const QString &text)
    {
        TEnterEdit *e = inner(w).Screen->FieldEdits[1];
        {
            // The signals of Screen, not those of the edit, are held back, so the new text is not
            // passed on as a change by the user and the session stays in Browsing. The inner block
            // ends the hold before setFocus, so that what follows is signalled as usual.
            const QSignalBlocker block(inner(w).Screen);
            e->setText(text);
        }
        e->setFocus();
        return e;
    }

private slots:
    void initTestCase()
    {
        // Set once, before the first window is built, so that the program works with a temporary
        // folder as its own and not with a real installation.
        paths::setProgramDir(home.path());
    }

    void init()
    {
        // Clearing comes first; the address file made on the next line would otherwise be swept
        // away with the rest.
        clearSettingsAndFolder(data.path());
        smt = makeAddressFile(data.path());
    }

    void dateTextPadsEveryPart_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("text");
        // The year is padded to four digits, month and day to two: 999, 5 and 7 become
        // "0999.05.07".
        QTest::newRow("three-digit year") << QDate(999, 5, 7) << "0999.05.07";
        QTest::newRow("year end") << QDate(2024, 12, 31) << "2024.12.31";
    }

    void dateTextPadsEveryPart()
    {
        QFETCH(QDate, date);
        QFETCH(QString, text);
        QCOMPARE(Tfmcalend::dateText(date), text);
    }

    // Steps by a month land on the first day of the target month, whatever the day was; steps by a
    // year keep month and day. Shift or Ctrl turns PgUp and PgDn from a month step into a year
    // step.
    void calendarKeysMoveTheDate_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        const int none = Qt::NoModifier;
        // Going from 31 March to 1 February shows that the day is not carried over; February has
        // no 31st to carry it to.
        QTest::newRow("PgUp on 31 March") << int(Qt::Key_PageUp) << none << QDate(2023, 3, 31) << QDate(2023, 2, 1);
        QTest::newRow("F10") << int(Qt::Key_F10) << none << QDate(2023, 1, 20) << QDate(2022, 12, 1);
        QTest::newRow("PgDn in December") << int(Qt::Key_PageDown) << none << QDate(2023, 12, 15) << QDate(2024, 1, 1);
        QTest::newRow("F11") << int(Qt::Key_F11) << none << QDate(2023, 5, 15) << QDate(2023, 6, 1);
        // 29 February 2024 has no counterpart in 2023, so the day is brought back to the 28th.
        QTest::newRow("F9") << int(Qt::Key_F9) << none << QDate(2024, 2, 29) << QDate(2023, 2, 28);
        QTest::newRow("F12") << int(Qt::Key_F12) << none << QDate(2023, 5, 15) << QDate(2024, 5, 15);
        QTest::newRow("Shift+PgUp") << int(Qt::Key_PageUp) << int(Qt::ShiftModifier) << QDate(2023, 5, 15)
                                    << QDate(2022, 5, 15);
        QTest::newRow("Ctrl+PgDn") << int(Qt::Key_PageDown) << int(Qt::ControlModifier) << QDate(2023, 5, 15)
                                   << QDate(2024, 5, 15);
        QTest::newRow("Space") << int(Qt::Key_Space) << none << QDate(2000, 1, 1) << QDate::currentDate();
    }

    void calendarKeysMoveTheDate()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        Tfmcalend c;
        c.show();
        c.setDate(from);
        // The key goes to the calendar widget, which holds the focus in use, and not to the
        // window. The window must get to see it before the widget's own handling of PgUp and PgDn
        // takes effect.
        QTest::keyClick(c.ui->Calendar1, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(c.date(), to);
        // Moving about must not count as a choice: the window stays open for further keys.
        QVERIFY(c.isVisible());
        // The month label follows the date and is not padded: February reads "2 월".
        QCOMPARE(c.ui->Label4->text(), QStringLiteral("%1 월").arg(to.month()));
    }

    void calendarAnswersEnterAndEsc()
    {
        Tfmcalend c;
        c.show();
        c.setDate(QDate(999, 5, 7));
        QTest::keyClick(c.ui->Calendar1, Qt::Key_Return);
        QVERIFY(!c.isVisible());
        // Return closes the window and leaves the chosen date in DateResult as text, in the same
        // padded form as dateText gives.
        QCOMPARE(c.DateResult, QStringLiteral("0999.05.07"));
        c.show(); // each showing starts as cancelled
        QCOMPARE(c.DateResult, QStringLiteral("취소"));
        QTest::keyClick(c.ui->Calendar1, Qt::Key_Escape);
        QVERIFY(!c.isVisible());
        QCOMPARE(c.DateResult, QStringLiteral("취소"));
        QCOMPARE(c.date(), QDate(999, 5, 7)); // the date last shown is kept
    }

    void calendarWritesTheDateIntoTheField()
    {
        MainWindow w;
        openIn(w);
        TEnterEdit *field = fieldHolding(w, QStringLiteral("홍길동"));
        QPoint placed;
        // The handler is armed before the action is triggered, because trigger returns only when
        // the calendar has closed. References to locals are fine here for the same reason: they
        // outlive the dialog.
        onNextModal([&placed](QWidget *m) {
            auto *c = qobject_cast<Tfmcalend *>(m);
            QVERIFY(c);
            // The position is taken while the calendar is still shown and compared with the field
            // after it has closed.
            placed = c->pos();
            c->setDate(QDate(2024, 3, 5));
            // Key_Enter is the key of the numeric pad; calendarAnswersEnterAndEsc covers
            // Key_Return.
            QTest::keyClick(c->ui->Calendar1, Qt::Key_Enter);
        });
        inner(w).ui->mnCalendar->trigger();
        QCOMPARE(field->text(), QStringLiteral("2024.03.05"));
        // fieldHolding left the session in Browsing, so it is the date written by the calendar
        // that starts the edit.
        QCOMPARE(w.session().mode(), cardfile::EditMode::Editing);
        QVERIFY(placed.y() > field->mapToGlobal(QPoint(0, field->height())).y()); // under the field
    }

    // A date longer than the field goes in as far as the field holds it:
    // what shows is what is stored.
    void calendarDateIsCutToTheField_data()
    {
        QTest::addColumn<bool>("multiLine");
        QTest::newRow("single-line") << false;
        QTest::newRow("multi-line") << true;
    }

    void calendarDateIsCutToTheField()
    {
        QFETCH(bool, multiLine);
        const QString dates = makeNarrowDateFile(data.path());
        MainWindow w;
        w.show();
        QVERIFY(w.OpenCardFile(dates));
        QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // The index is the position of the field in the table, counted from 1: DAY is 1 and WHEN
        // is 2. The cast gives both branches of the conditional the common type QWidget *.
        QWidget *field = multiLine ? static_cast<QWidget *>(inner(w).Screen->FieldMemos[2])
                                   : inner(w).Screen->FieldEdits[1];
        QVERIFY(field);
        field->setFocus();
        // The command writes into the field that has the focus, so the test waits until the window
        // reports the right one.
        QTRY_COMPARE(w.focusWidget(), field);
        onNextModal([](QWidget *m) {
            auto *c = qobject_cast<Tfmcalend *>(m);
            QVERIFY(c);
            c->setDate(QDate(2026, 12, 18));
            QTest::keyClick(c->ui->Calendar1, Qt::Key_Enter);
        });
        inner(w).ui->mnCalendar->trigger();
        // "2026.12.18" has 10 characters and the field holds 8, which leaves "2026.12." with its
        // final dot.
        QCOMPARE(accessory::fieldText(field), QStringLiteral("2026.12."));
        QCOMPARE(w.session().mode(), cardfile::EditMode::Editing);
        // Saving moves the text from the field to the table on disk, which the next lines open
        // separately to see what was really stored.
        QVERIFY(w.savedbbtnClick());
        engine::Table t;
        t.Open(fsName(QDir(data.path()).filePath("DATES.DBF")));
        t.Go(1);
        QCOMPARE(t.GetString(multiLine ? "WHEN" : "DAY"), std::string("2026.12."));
        // The field is read once more because saving may refresh the screen; it must still agree
        // with the record.
        QCOMPARE(accessory::fieldText(field), QStringLiteral("2026.12."));
    }

    // The host window starts 60 pixels above the bottom of the usable screen, and the calendar
    // needs 260. There is no room under the field, so the lower edge of the calendar has to lie at
    // or above the field's top.
    void calendarGoesAboveAFieldAtTheBottom()
    {
        QWidget host;
        auto *field = new QLineEdit(&host);
        QScreen *screen = QGuiApplication::primaryScreen();
        const QRect area = screen->availableGeometry();
        host.setGeometry(area.left() + 50, area.bottom() - 60, 200, 40);
        field->setGeometry(0, 0, 150, 24);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // calendarPosition gets the size as an argument, so it can be tried without showing a
        // calendar.
        const QPoint pos = accessory::calendarPosition(field, QSize(290, 260));
        QVERIFY(pos.y() + 260 <= field->mapToGlobal(QPoint(0, 0)).y());
    }

    void commandsRefuseWithoutAField()
    {
        MainWindow w;
        openIn(w);
        // With the focus in the grid no input field is current, which is the case that each of the
        // three commands must answer.
        inner(w).ui->DBGrid1->setFocus();
        const struct {
            QAction *item;
            const char *message;
        } cases[] = {
            {inner(w).ui->mnCalendar, "날짜를 입력할 입력란에 커서를 두고\rF4 키를 누르십시오."},
            {inner(w).ui->N5, "전화번호 다이얼링은...\r전화번호가 기록된 입력란에 커서가 있을 때에\r작동됩니다."},
            {inner(w).ui->N77, "링크 열기...\r\r좌상단의 일반필드 입력란에 커서를 두고 \rF6 키를 누르십시오."},
        };
        for (const auto &c : cases) {
            // The commands stay enabled without a field: a greyed-out item would swallow the key
            // and the user would never read the explanation.
            QVERIFY(c.item->isEnabled());
            QString shown;
            answerNextMessage(&shown);
            c.item->trigger();
            // Both sides go through the same conversion: messageText turns the raw text with its
            // "\r" breaks into the form the message box shows.
            QCOMPARE(shown, ui::messageText(QString::fromUtf8(c.message)));
        }
        // With dialing off in the settings, the dialer says so first.
        inner(w).Dialer1.canGo = false;
        QString shown;
        answerNextMessage(&shown);
        // The focus is still in the grid, so both refusals apply; the one about the settings must
        // win over the one about the field.
        w.N5Click();
        QCOMPARE(shown, ui::messageText(QStringLiteral("환경설정 화면에서 모뎀을\r[사용하지 않음]으로 지정되어 있습니다.")));
    }

    // The number shown in the dial box is the number dialed: its digits,
    // "*", "#" and a leading "+", word numbers as keypad digits; whatever
    // else the text holds, before or after the number, is left out and named.
    void numbersAreShownAsDialed_data()
    {
        // shown is the number as it stands in the dial box, before and rest are the parts left out
        // on either side of it, and dialed is what remains of shown once its punctuation is taken
        // away.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("rest");
        QTest::addColumn<QByteArray>("dialed");
        QTest::newRow("blanks and Korean") << "집 02) 123-4567 (회사)" << "02)123-4567" << "집" << "(회사)"
                                           << QByteArray("021234567");
        QTest::newRow("label and a word after") << "Tel.010.9876.5432 ATZ" << "010.9876.5432" << "Tel." << "ATZ"
                                                << QByteArray("01098765432");
        QTest::newRow("label") << "Tel: 02-555-1234" << "02-555-1234" << "Tel:" << "" << QByteArray("025551234");
        // Blanks between groups of digits join them, since the number is written with blanks
        // throughout. In the rows where a lone digit follows a complete number, the blank ends the
        // number instead.
        QTest::newRow("blank groups, word in brackets") << "010 5555 1234 (집)" << "01055551234" << "" << "(집)"
                                                        << QByteArray("01055551234");
        QTest::newRow("digit after blanks") << "02-555-1234  7" << "02-555-1234" << "" << "7" << QByteArray("025551234");
        QTest::newRow("digit after one blank") << "02-555-1234 7" << "02-555-1234" << "" << "7" << QByteArray("025551234");
        QTest::newRow("blank groups, digit after two blanks") << "010 5555 1234  7" << "01055551234" << "" << "7"
                                                              << QByteArray("01055551234");
        // The comma and semicolon mean something to a modem, as do the letters after them; the
        // number ends before the first of them, so none can reach the port.
        QTest::newRow("modem commands") << "123;ATH0+++,W" << "123" << "" << ";ATH0+++,W" << QByteArray("123");
        QTest::newRow("service code") << "*23#" << "*23#" << "" << "" << QByteArray("*23#");
        QTest::newRow("hash prefix") << "#31#010-555-1234" << "#31#010-555-1234" << "" << "" << QByteArray("#31#0105551234");
        QTest::newRow("international") << "+82-2-555-1234" << "+82-2-555-1234" << "" << "" << QByteArray("+8225551234");
        QTest::newRow("international, brackets") << "+82 (0)2 555 1234" << "+82(0)25551234" << "" << ""
                                                 << QByteArray("+82025551234");
        // Letters become the digits of their keys: C, A, L, L give 2255 and N, O, W give 669. In
        // "010.9876.5432 ATZ" the letters stand after a blank behind a complete number and are
        // left out instead.
        QTest::newRow("word number") << "010-CALL-NOW" << "010-2255-669" << "" << "" << QByteArray("0102255669");
        QTest::newRow("toll free word") << "1-800-FLOWERS" << "1-800-3569377" << "" << "" << QByteArray("18003569377");
        QTest::newRow("Korean extension") << "(02) 555-1234 내선 1" << "(02)555-1234" << "" << "내선 1"
                                          << QByteArray("025551234");
        QTest::newRow("ext.") << "02-555-1234 ext. 12" << "02-555-1234" << "" << "ext. 12" << QByteArray("025551234");
        QTest::newRow("x") << "02-555-1234x12" << "02-555-1234" << "" << "x12" << QByteArray("025551234");
        QTest::newRow("two numbers") << "02-555-1234, 010-9999-8888" << "02-555-1234" << "" << ", 010-9999-8888"
                                     << QByteArray("025551234");
        // Without a number there is nothing to set words apart from, so before and rest stay empty
        // as well.
        QTest::newRow("no number") << "전화 없음" << "" << "" << "" << QByteArray();
    }

    void numbersAreShownAsDialed()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(QString, before);
        QFETCH(QString, rest);
        QFETCH(QByteArray, dialed);
        const accessory::PhoneNumber n = accessory::phoneNumber(text);
        QCOMPARE(n.number, shown);
        QCOMPARE(n.before, before);
        QCOMPARE(n.rest, rest);
        // dialString is given the shown number, not the original text; this ties what is dialed to
        // what the user saw.
        QCOMPARE(accessory::dialString(n.number), dialed);
    }

    // What the box may hold: nothing that would not be dialed as shown.
    void onlyDialableNumbersAreDialed()
    {
        // Blanks, brackets, dots and hyphens may stand in the number; they are dropped in dialing
        // and change nothing in it.
        for (const char *good : {"*23#", "+82-2-555-1234", " (02) 555.1234 "})
            QVERIFY2(accessory::isDialable(QString::fromUtf8(good)), good);
        // Refused are a text without a digit, letters (even those phoneNumber would translate), a
        // "+" that is not in front, and anything after the number.
        for (const char *bad : {"", "-()", "010-CALL-NOW", "02+555", "555-1234 내선 1", "123;ATH"})
            QVERIFY2(!accessory::isDialable(QString::fromUtf8(bad)), bad);
        // Dial refuses what it cannot dial as it stands, and a "+" through a modem.
        Pty modem;
        QVERIFY(!modem.slave.isEmpty());
        TDialerState d;
        d.portName = modem.slave;
        // The two are refused for different reasons: the first is not dialable at all, the second
        // passes isDialable but cannot go through a modem.
        for (const char *number : {"010-CALL-NOW", "+82-2-555-1234"}) {
            QString shown;
            answerNextMessage(&shown);
            QCOMPARE(accessory::Dial(d, QString::fromUtf8(number), nullptr), QString());
            QVERIFY2(!shown.isEmpty(), number);
        }
        // The port was usable, so silence here shows that the refusal came before any byte was
        // written.
        QCOMPARE(modem.received(), QByteArray());
    }

    // The dial box: the field's number as it is dialed, what is left out
    // before and after it named under it, and the whole first line of its
    // texts readable. What the box holds after editing is read by the same
    // rule: a digit typed after a blank is named, not glued on.
    void dialBoxShowsWhatIsDialed()
    {
        UrlCatcher catcher;
        // The handler belongs to the whole process and points at a local object, so it is taken
        // back at the end of the test.
        QDesktopServices::setUrlHandler(QStringLiteral("tel"), &catcher, "open");
        MainWindow w;
        openIn(w);
        // In telephony mode the number leaves as a tel: address, which the catcher can record; no
        // modem is needed.
        w.ApplyModemSetting(accessory::TelephonySetting);
        fieldHolding(w, QStringLiteral("Tel: (02) 555-1234 내선 1"));
        QString number, notDialed, edited;
        bool firstLineWhole = false, noteClear = false;
        onNextModal([&](QWidget *m) {
            auto *d = qobject_cast<Tfmdialing *>(m);
            QVERIFY(d);
            number = d->ui->eTel->text();
            auto *note = d->findChild<QLabel *>(QStringLiteral("NotDialed"));
            // A note that is missing or hidden counts as no text, so the comparison after the
            // dialog also proves that it was visible.
            notDialed = note && note->isVisible() ? note->text() : QString();
            firstLineWhole = d->ui->Label1->width() >= d->ui->Label1->sizeHint().width();
            // Letters cannot be typed into the box.
            QTest::keyClicks(d->ui->eTel, QStringLiteral("ABC"));
            QCOMPARE(d->ui->eTel->text(), number);
            // Typed at the end of "(02)555-1234", the 7 stands apart from a complete number; it
            // joins the list of parts left out, after those from the field.
            QTest::keyClicks(d->ui->eTel, QStringLiteral("  7"));
            edited = note && note->isVisible() ? note->text() : QString();
            QAbstractButton *ok = nullptr;
            for (QAbstractButton *b : d->findChildren<QAbstractButton *>())
                if (b->text() == QStringLiteral("동의(Enter)"))
                    ok = b;
            QVERIFY(ok);
            // A note long enough to wrap gets the height of its lines.
            QTest::keyClicks(d->ui->eTel, QStringLiteral(" 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9"));
            // The layout is brought up to date at once; without this the note could still have the
            // height it had before it grew.
            d->layout()->activate();
            // Two conditions: the note is as tall as its wrapped text needs at its present width,
            // and its lower edge does not reach past the top of the button. Both points are mapped
            // to the dialog so that they can be compared.
            noteClear = note->height() >= note->heightForWidth(note->width())
                        && note->mapTo(d, QPoint(0, note->height())).y() <= ok->mapTo(d, QPoint(0, 0)).y();
            // The box now ends in a long row of single digits, yet the address opened must still
            // be tel:025551234.
            ok->click();
        });
        inner(w).ui->N5->trigger();
        QCOMPARE(number, QStringLiteral("(02)555-1234"));
        QCOMPARE(notDialed, QStringLiteral("다음 부분은 걸지 않습니다: \"Tel:\", \"내선 1\""));
        QCOMPARE(edited, QStringLiteral("다음 부분은 걸지 않습니다: \"Tel:\", \"내선 1\", \"7\""));
        QVERIFY(firstLineWhole);
        QVERIFY(noteClear);
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("tel:025551234"))});
        QDesktopServices::unsetUrlHandler(QStringLiteral("tel"));
    }

    void dialSendsTheModemOnlyTheCommandAndTheNumber()
    {
        Pty modem;
        QVERIFY(!modem.slave.isEmpty());
        MainWindow w;
        openIn(w);
        // The modem search of the start-up sets the port when it ends: it
        // must not overwrite the one set here.
        if (const auto *probe = w.findChild<ModemProbe *>())
            QTRY_VERIFY_WITH_TIMEOUT(!probe->running(), 20000);
        inner(w).Dialer1.canGo = true;
        // port is the number the box shows as "COM2", portName the device that is really opened;
        // here that is the pseudo-terminal.
        inner(w).Dialer1.port = 2;
        inner(w).Dialer1.portName = modem.slave;
        fieldHolding(w, QStringLiteral("집 02) 123-4567 ATZ"));
        QString number, port, info;
        onNextModal([&](QWidget *m) {
            auto *d = qobject_cast<Tfmdialing *>(m);
            QVERIFY(d);
            number = d->ui->eTel->text();
            port = d->ui->ComSel->currentText();
            // Armed within the dialog's handler, because the request to lift the receiver comes up
            // only after the button below is clicked.
            answerNextMessage(&info);
            for (QAbstractButton *b : d->findChildren<QAbstractButton *>())
                if (b->text() == QStringLiteral("동의(Enter)"))
                    b->click();
        });
        inner(w).ui->N5->trigger();
        QCOMPARE(number, QStringLiteral("02)123-4567"));
        QCOMPARE(port, QStringLiteral("COM2"));
        QCOMPARE(info, ui::messageText(QStringLiteral("먼저 수화기를 들고, 잠시 기다리셨다가\r발신음이 들리면 [OK]단추를 클릭하십시오.")));
        // The dial command, the bare digits and a carriage return are all that arrives; the "ATZ"
        // from the field is not among them.
        QCOMPARE(modem.received(), QByteArray("ATDT021234567\r"));
        QVERIFY(!QFile::exists(settings::filePath())); // the port was not changed
        QCOMPARE(w.session().mode(), cardfile::EditMode::Browsing);
    }

    void telephonyGetsATelAddressOfDigitsOnly()
    {
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("tel"), &catcher, "open");
        MainWindow w;
        openIn(w);
        // 환경설정's telephony entry switches the dialer to it.
        w.ApplyModemSetting(accessory::TelephonySetting);
        QVERIFY(inner(w).Dialer1.canGo);
        QCOMPARE(inner(w).Dialer1.Mode, TDialerState::mTapi);
        fieldHolding(w, QStringLiteral("집 02) 123-4567 ATZ;+++"));
        QString number;
        // Starts as true so that the check fails if the handler never runs.
        bool portShown = true;
        onNextModal([&](QWidget *m) {
            auto *d = qobject_cast<Tfmdialing *>(m);
            QVERIFY(d);
            number = d->ui->eTel->text();
            portShown = d->ui->ComSel->isVisible();
            d->ui->ComSel->setCurrentIndex(3); // not shown: nothing to store
            for (QAbstractButton *b : d->findChildren<QAbstractButton *>())
                if (b->text() == QStringLiteral("동의(Enter)"))
                    b->click();
        });
        inner(w).ui->N5->trigger();
        QCOMPARE(number, QStringLiteral("02)123-4567"));
        QVERIFY(!portShown);
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("tel:021234567"))});
        QVERIFY(!QFile::exists(settings::filePath()));

        // From here Dial is called directly, without a window, to look at the encoding of the
        // address.
        TDialerState d;
        d.Mode = TDialerState::mTapi;
        QCOMPARE(accessory::Dial(d, QStringLiteral("*23#(031)5550"), nullptr), QStringLiteral("TapiConnected"));
        // An unencoded "#" would begin the fragment of the address and cut the number short; as
        // %23 it stays in the path, as the next line shows by decoding it.
        QCOMPARE(catcher.opened.last().toString(QUrl::FullyEncoded), QStringLiteral("tel:*23%230315550"));
        QCOMPARE(catcher.opened.last().path(), QStringLiteral("*23#0315550"));
        QCOMPARE(accessory::Dial(d, QStringLiteral("+82-2-555-1234"), nullptr), QStringLiteral("TapiConnected"));
        QCOMPARE(catcher.opened.last().toString(QUrl::FullyEncoded), QStringLiteral("tel:+8225551234"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("tel"));
        // Choosing a port again has to lead out of telephony mode.
        w.ApplyModemSetting(2);
        QCOMPARE(inner(w).Dialer1.Mode, TDialerState::mDirect);
    }

    void dialToAPortThatDoesNotOpenSaysSo()
    {
        TDialerState d;
        // The name lies in the temporary folder, where nothing of that name exists, so opening it
        // must fail.
        d.portName = data.filePath(QStringLiteral("no-such-port"));
        QString shown;
        answerNextMessage(&shown);
        QCOMPARE(accessory::Dial(d, QStringLiteral("123"), nullptr), QStringLiteral("COMOPENERROR"));
        QVERIFY(shown.endsWith(QStringLiteral(" 모뎀에 연결이 안됩니다...")));
        d.canGo = false;
        // With dialing switched off the result is empty and not "COMOPENERROR": the port is not
        // even tried.
        QCOMPARE(accessory::Dial(d, QStringLiteral("123"), nullptr), QString());
    }

    void onlyWebAndMailAddressesAreLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");
        QTest::newRow("https") << "https://example.com/a?b=1" << "https://example.com/a?b=1";
        // The scheme is recognised in capitals and comes out in small letters, and blanks after
        // the address, as a fixed-width field may leave them, are dropped.
        QTest::newRow("http, trailing blanks") << "HTTP://example.com   " << "http://example.com";
        QTest::newRow("www") << "www.example.co.kr" << "http://www.example.co.kr";
        QTest::newRow("mailto") << "mailto:hong@example.com" << "mailto:hong@example.com";
        QTest::newRow("bare mail") << "hong@example.com" << "mailto:hong@example.com";
        // An empty url marks a text that is not a link. That holds for paths, commands and every
        // scheme outside http, https and mailto.
        QTest::newRow("program path") << "/usr/bin/xterm" << "";
        QTest::newRow("command") << "xterm -e sh" << "";
        QTest::newRow("home file") << "~/run.sh" << "";
        QTest::newRow("file url") << "file:///etc/passwd" << "";
        QTest::newRow("windows program") << "C:\\Windows\\calc.exe" << "";
        QTest::newRow("javascript") << "javascript:alert(1)" << "";
        QTest::newRow("ftp") << "ftp://example.com" << "";
        QTest::newRow("no host") << "http://" << "";
        QTest::newRow("mailto a program") << "mailto:/usr/bin/xterm" << "";
        // Of the query only subject and body are kept; attach, attachment and cc are dropped,
        // while the address itself stays usable.
        QTest::newRow("mail with an attachment") << "mailto:a@b.co?attach=/etc/passwd" << "mailto:a@b.co";
        QTest::newRow("mail with subject, body and more")
            << "mailto:a@b.co?subject=hi&attachment=~/.ssh/id_rsa&body=x&cc=c@d.co" << "mailto:a@b.co?subject=hi&body=x";
    }

    void onlyWebAndMailAddressesAreLinks()
    {
        QFETCH(QString, text);
        QFETCH(QString, url);
        QCOMPARE(accessory::linkUrl(text).toString(), url);
    }

    void linkOpensAnAddressAndNeverAPath()
    {
        UrlCatcher catcher;
        // "file" is caught too: should a file address ever be passed on, the test records it and
        // nothing is started on the desktop.
        for (const char *scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &catcher, "open");
        MainWindow w;
        openIn(w);
        for (const QString &text : {QStringLiteral("/usr/bin/xterm"), QStringLiteral("file:///bin/sh"),
                                    QStringLiteral("sh -c reboot")}) {
            fieldHolding(w, text);
            QString shown;
            answerNextMessage(&shown);
            inner(w).ui->N77->trigger();
            QVERIFY(shown.startsWith(QStringLiteral("링크 열기...")));
        }
        // Checked after all three texts, before the positive case adds an entry to the list.
        QCOMPARE(catcher.opened, QList<QUrl>());
        fieldHolding(w, QStringLiteral("https://example.com/ordalin"));
        inner(w).ui->N77->trigger();
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/ordalin"))});
        for (const char *scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        // With no program on the desktop to open it, the key is answered.
        fieldHolding(w, QStringLiteral("mailto:a@b.co?attach=/etc/passwd"));
        QString shown;
        answerNextMessage(&shown);
        inner(w).ui->N77->trigger();
        // The message names the address as it would have been opened, already without the
        // attachment part.
        QCOMPARE(shown, ui::messageText(QStringLiteral("링크 열기...\r\r이 주소를 열 프로그램이 없습니다.\r(mailto:a@b.co)")));
    }
};

// Supplies main with a QApplication, which the windows need. The moc include after it is required
// because classes with Q_OBJECT are defined in a .cpp file.
QTEST_MAIN(AccessoryTest)
#include "accessory_qtest.moc"
