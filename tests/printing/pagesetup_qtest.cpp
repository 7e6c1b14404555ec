// The page setup dialog and its stored defaults: millimetres with two
// decimals, defaults stored and applied to a new printer, the colours of
// the fonts, stored values checked when read, a failed OK that changes
// nothing.

#include "../cardfile/windows/modal.h"
#include "printing/preview/formsettings.h"
#include "printing/preview/pagesetupdlg.h"

#include "ui_TPageSetupForm.h"

#include <QColorDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

// Drives the page setup form without a user and follows the options on their way:
// OptionsToControls fills the controls, ControlsToOptions takes them back, SetDefaultButClick
// stores them, and LoadPageSetupDefaults gives them to another TPreviewPrinter. The store file is
// the one thing the tests share, and init deletes it before each test and each data row. Modal
// boxes block the call that opens them, so the answer is always arranged before that call.
class PageSetupTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;

    // The stored name of a value is the name of its control, or for fonts the dialog's name with
    // an ending such as _Color or _Size. Renaming a control in the form therefore loses the values
    // already stored for it.
    static QString values(const QString &name) { return QStringLiteral("Software/ordalin/PageSetupForm/Values/") + name; }

private slots:
    // Qt Test runs this once, before the first init, so the temporary folder is already in place
    // when init asks for the store file and no real settings are deleted.
    void initTestCase() { qputenv("ORDALIN_HOME", QFile::encodeName(m_home.path())); }
    void init() { QFile::remove(TFormSettings::storeFile()); }

    void nothingStoredKeepsTheOptions()
    {
        TPreviewPrinter pp;
        pp.TextOptions.MarginLeft = 1.0;
        pp.TextOptions.Header = QStringLiteral("머리");
        pp.TextOptions.FooterMargin = 0.75;
        LoadPageSetupDefaults(pp);
        QCOMPARE(pp.TextOptions.MarginLeft, 1.0);
        QCOMPARE(pp.TextOptions.Header, QStringLiteral("머리"));
        // Options are inches and the dialog works in millimetres: 0.75 inch is 19.05 mm. The
        // tolerance allows for the conversion there and back.
        QVERIFY(qAbs(pp.TextOptions.FooterMargin - 19.05 / 25.4) < 1e-9);

        // Shown in millimetres, the up-down at the whole millimetre.
        QString shown;
        int up = -1;
        // Runs while PageSetup is waiting for the dialog, so it must read the controls before
        // reject ends the call. The results go to variables outside because the form is not
        // reachable afterwards.
        onNextModal([&](QWidget *w) {
            auto *f = qobject_cast<TPageSetupForm *>(w);
            shown = f->ui->LeftEdit->text();
            up = f->ui->UpDown1->value();
            f->reject();
        });
        QCOMPARE(PageSetup(pp), int(QDialog::Rejected));
        QCOMPARE(shown, QStringLiteral("25.40"));
        // 1 inch is 25.40 mm, of which the up-down takes only the whole part.
        QCOMPARE(up, 25);
    }

    // Stored defaults reach a printer made later; a header typed without
    // storing lasts only for that printer.
    void storedDefaultsReachANewPrinter()
    {
        TPreviewPrinter first;
        {
            TPageSetupForm form(first);
            // A form made directly is filled here by hand. Without this call the controls would
            // not show the printer's options, and those values would then be stored as defaults.
            form.OptionsToControls();
            form.ui->HeaderEdit->setText(QStringLiteral("주소록 머리말"));
            form.ui->TopEdit->setText(QStringLiteral("30.5"));
            form.ui->HdrLeftBut->setChecked(true);
            form.ui->PageNumEdit->setText(QStringLiteral("##쪽"));
            clickInNextModal(QStringLiteral("예"));
            form.SetDefaultButClick();
            // Typed after the defaults were stored, so it reaches the first printer through
            // ControlsToOptions while the store keeps the earlier header.
            form.ui->HeaderEdit->setText(QStringLiteral("저장 안 한 머리말"));
            QVERIFY(form.ControlsToOptions());
        }
        QCOMPARE(first.TextOptions.Header, QStringLiteral("저장 안 한 머리말"));
        TPreviewPrinter next;
        LoadPageSetupDefaults(next);
        QCOMPARE(next.TextOptions.Header, QStringLiteral("주소록 머리말"));
        // Text typed with one decimal is taken too: 30.5 mm is about 1.2008 inches.
        QVERIFY(qAbs(next.TextOptions.MarginTop - 30.5 / 25.4) < 1e-9);
        QCOMPARE(next.TextOptions.HeaderAlign, taLeftJustify);
        QCOMPARE(next.TextOptions.PageNumText, QStringLiteral("##쪽"));

        // Answering No stores nothing.
        QFile::remove(TFormSettings::storeFile());
        // The store file was deleted just before, so its absence at the end proves that answering
        // No wrote nothing.
        TPageSetupForm form(first);
        clickInNextModal(QStringLiteral("아니오"));
        form.SetDefaultButClick();
        QVERIFY(!QFile::exists(TFormSettings::storeFile()));
    }

    // A colour chosen beside each font goes into the options on OK, is
    // stored with its font as _Color (the signed value 0x00BBGGRR) and comes
    // back for a printer made later; a stored colour that is none, or no
    // number, is left out.
    void fontColoursStoredAndTaken()
    {
        TPreviewPrinter pp;
        TPageSetupForm form(pp);
        form.OptionsToControls();
        // Three different colours, each in a single channel, so that swapped buttons or a mixed-up
        // byte order show in the numbers below.
        const std::pair<QPushButton *, QColor> choices[] = {
            {form.ui->HdrColorBut, QColor(Qt::red)}, {form.ui->FtrColorBut, QColor(0, 128, 0)}, {form.ui->PageNumColorBut, QColor(Qt::blue)}};
        for (const auto &[button, colour] : choices) {
            onNextModal([colour](QWidget *w) {
                auto *d = qobject_cast<QColorDialog *>(w);
                // If some other box opens, it is closed, so that the click returns and the test
                // fails on the colours and does not hang.
                if (!d)
                    return void(w->close());
                d->setCurrentColor(colour);
                d->accept();
            });
            button->click();
        }
        QVERIFY(form.ControlsToOptions(true));
        QCOMPARE(pp.TextOptions.HeaderFontColor, QColor(Qt::red));
        QCOMPARE(pp.TextOptions.FooterFontColor, QColor(0, 128, 0));
        QCOMPARE(pp.TextOptions.PageNumFontColor, QColor(Qt::blue));
        clickInNextModal(QStringLiteral("예"));
        form.SetDefaultButClick();
        {
            QSettings s(TFormSettings::storeFile(), QSettings::IniFormat);
            // With red in the lowest byte, pure red is 255, green 128 is 128 * 256 = 32768, and
            // pure blue is 255 * 65536 = 16711680.
            QCOMPARE(s.value(values(QStringLiteral("HeaderFontDialog_Color"))).toString(), QStringLiteral("255"));
            QCOMPARE(s.value(values(QStringLiteral("FooterFontDialog_Color"))).toString(), QStringLiteral("32768"));
            QCOMPARE(s.value(values(QStringLiteral("PageNumFontDialog_Color"))).toString(), QStringLiteral("16711680"));
        }
        TPreviewPrinter next;
        LoadPageSetupDefaults(next);
        QCOMPARE(next.TextOptions.HeaderFontColor, QColor(Qt::red));
        QCOMPARE(next.TextOptions.FooterFontColor, QColor(0, 128, 0));
        QCOMPARE(next.TextOptions.PageNumFontColor, QColor(Qt::blue));

        {
            // The inner block matters: QSettings writes its changes to the file at the latest when
            // it is destroyed, and the file has to be complete before the defaults are loaded.
            QSettings s(TFormSettings::storeFile(), QSettings::IniFormat);
            // This is 0x1FFFFFFF, more than the largest colour 0x00FFFFFF, so it parses as a
            // number but is not taken as a colour.
            s.setValue(values(QStringLiteral("HeaderFontDialog_Color")), QStringLiteral("536870911"));
            s.setValue(values(QStringLiteral("FooterFontDialog_Color")), QStringLiteral("빨강"));
        }
        TPreviewPrinter third;
        LoadPageSetupDefaults(third);
        QCOMPARE(third.TextOptions.HeaderFontColor, QColor(Qt::black));
        QCOMPARE(third.TextOptions.FooterFontColor, QColor(Qt::black));
        // Blue was stored properly and not overwritten, so it still arrives: a bad value drops
        // only itself and does not stop the loading.
        QCOMPARE(third.TextOptions.PageNumFontColor, QColor(Qt::blue));
    }

    // Every choice shown by a radio button comes back as the same option: the
    // button checked for it is the one named for it.
    void choicesRoundTrip_data()
    {
        QTest::addColumn<int>("align");
        QTest::addColumn<int>("place");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QString>("button");
        // Between them the rows use all three alignments, all three page number places and both
        // orientations. Each names a button from another group: header, footer and page number.
        QTest::newRow("left, bottom, portrait") << int(taLeftJustify) << int(pnBottom) << int(poPortrait) << "HdrLeftBut";
        QTest::newRow("right, top, landscape") << int(taRightJustify) << int(pnTop) << int(poLandscape) << "FtrRightBut";
        QTest::newRow("centre, none, portrait") << int(taCenter) << int(pnNone) << int(poPortrait) << "PageCenterBut";
    }
    void choicesRoundTrip()
    {
        QFETCH(int, align);
        QFETCH(int, place);
        QFETCH(int, orientation);
        QFETCH(QString, button);
        TPreviewPrinter pp;
        pp.TextOptions.HeaderAlign = pp.TextOptions.FooterAlign = pp.TextOptions.PageNumAlign = TAlignment(align);
        pp.TextOptions.PrintPageNumber = TPrintPageNumber(place);
        pp.Orientation = TOrientation(orientation);
        TPageSetupForm form(pp);
        form.OptionsToControls();
        QVERIFY(form.findChild<QRadioButton *>(button)->isChecked());
        // The form has not been shown, so isVisible would be false for any child. isVisibleTo asks
        // whether the shape would appear along with the form.
        QCOMPARE(form.ui->LandShape->isVisibleTo(&form), orientation == poLandscape);
        // The options are put back to their defaults so that the values compared below can come
        // only from the controls.
        pp.TextOptions = TTextOptions();
        pp.Orientation = poPortrait;
        QVERIFY(form.ControlsToOptions(true));
        QCOMPARE(int(pp.TextOptions.HeaderAlign), align);
        QCOMPARE(int(pp.TextOptions.FooterAlign), align);
        QCOMPARE(int(pp.TextOptions.PageNumAlign), align);
        QCOMPARE(int(pp.TextOptions.PrintPageNumber), place);
        QCOMPARE(int(pp.Orientation), orientation);
    }

    // A stored value that is not a number is left out; the others are taken.
    void storedValuesAreChecked_data()
    {
        QTest::addColumn<QString>("left");
        QTest::newRow("letters") << "abc";
        QTest::newRow("empty") << "";
        // This does parse as a number, but a margin below zero is left out as well.
        QTest::newRow("negative") << "-5";
        QTest::newRow("two points") << "1.2.3";
    }
    void storedValuesAreChecked()
    {
        QFETCH(QString, left);
        {
            QSettings s(TFormSettings::storeFile(), QSettings::IniFormat);
            s.setValue(values(QStringLiteral("LeftEdit")), left);
            s.setValue(values(QStringLiteral("TopEdit")), QStringLiteral("12.70"));
            s.setValue(values(QStringLiteral("UpDown1")), QStringLiteral("x"));
            s.setValue(values(QStringLiteral("HeaderFontDialog_Size")), QStringLiteral("big"));
            s.setValue(QStringLiteral("Software/ordalin/PageSetupForm/Position/WindowState"), QStringLiteral("maximized"));
        }
        TPreviewPrinter pp;
        // Taken before loading, because the stored size "big" has to leave the font at exactly
        // this size.
        const double points = pp.TextOptions.HeaderFont.pointSizeF();
        LoadPageSetupDefaults(pp);
        QCOMPARE(pp.TextOptions.MarginLeft, 1.0);
        // The good value beside the bad ones is applied: 12.70 mm is 0.5 inch. The left margin
        // stays at its default of 1 inch.
        QCOMPARE(pp.TextOptions.MarginTop, 0.5);
        QCOMPARE(pp.TextOptions.HeaderFont.pointSizeF(), points);
        TPageSetupForm form(pp);
        // The form has not been shown yet, so the stored window state must have been applied while
        // it was constructed.
        QVERIFY(form.windowState() & Qt::WindowMaximized);
    }

    // A failed OK leaves every option as it was, also those before the field.
    void failedOkChangesNothing_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("not a number") << "FtrMarginEdit" << "12,5";
        QTest::newRow("empty") << "BotEdit" << "";
        // 190 is a proper number, but with the right margin of 40 typed below the two take 230 mm
        // across the page. This row reaches the check of the margins together, the others the
        // check of a single field.
        QTest::newRow("no room left") << "LeftEdit" << "190";
    }
    void failedOkChangesNothing()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        TPreviewPrinter pp;
        // A copy, so that the comparison still holds the old values if the form has written into
        // pp.
        const TTextOptions before = pp.TextOptions;
        TPageSetupForm form(pp);
        form.OptionsToControls();
        // Shown without exec, so the test goes on and isVisible can later tell whether OK closed
        // the form.
        form.show();
        // Two good changes beside the bad one. Options written field by field, before all were
        // checked, would show up in one of them.
        form.ui->HeaderEdit->setText(QStringLiteral("새 머리말"));
        form.ui->RightEdit->setText(QStringLiteral("40"));
        form.findChild<QLineEdit *>(field)->setText(text);
        clickInNextModal(QStringLiteral("OK"));
        form.OKButClick();
        QVERIFY(form.isVisible());
        // Rejected is also the result a QDialog starts with, so together with the form still being
        // visible this means that it was never accepted.
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QCOMPARE(pp.TextOptions.Header, before.Header);
        QCOMPARE(pp.TextOptions.MarginRight, before.MarginRight);
        // Such a value is never stored either.
        clickInNextModal(QStringLiteral("예"));
        // The first handler answers the question whether to store, and this one closes the box
        // that comes after it, so that the call can return.
        onNextModal([](QWidget *w) { w->close(); }, 400);
        form.SetDefaultButClick();
        QSettings s(TFormSettings::storeFile(), QSettings::IniFormat);
        // Looks for the key itself, since an empty or bad text stored under it would count as
        // stored.
        QVERIFY(!s.contains(values(field)));
    }
};

// Creates the QApplication that widgets need and runs the private slots in the order they are
// declared. The moc output is included afterwards because the Q_OBJECT class stands in this source
// file and not in a header.
QTEST_MAIN(PageSetupTest)
#include "pagesetup_qtest.moc"
