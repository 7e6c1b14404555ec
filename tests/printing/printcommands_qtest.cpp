// The main window's print commands: the all-fields document, the items the
// state rules enable, what the window shows printed while an edit is
// pending, and records printed to PDF and read back.

#include "../cardfile/windows/mainwindow_fixture.h"
#include "../cardfile/windows/open_fixture.h"
#include "pdf_fixture.h"

#include "cardfile/config/settingsfile.h"
#include "cardfile/print/printcommands.h"
#include "platform/paths.h"
#include "printing/commands/textprintcommands.h"
#include "printing/preview/prevform.h"

#include "ui_TPreviewForm.h"

#include "ui_Tfmordalin.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

namespace {

// Records what the window hands over instead of printing.
struct RecordingCommands : cardfile::PrintCommands {
    QStringList calls;
    QList<cardfile::PrintField> fields;
    QString memo;
    void printMemo(QWidget *, const QTextDocument &m, const QFont &) override
    {
        calls << QStringLiteral("memo");
        memo = m.toPlainText();
    }
    void printRecord(QWidget *, const QList<cardfile::PrintField> &f, const QTextDocument &m) override
    {
        calls << QStringLiteral("record");
        fields = f;
        memo = m.toPlainText();
    }
    void pageSetup(QWidget *) override { calls << QStringLiteral("setup"); }
    void printerSetup(QWidget *) override { calls << QStringLiteral("printer"); }
    void printThroughLayout(QWidget *, bool designing) override { calls << (designing ? "layout designing" : "layout"); }
};

QStringList blocks(const QTextDocument &doc)
{
    QStringList out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

} // namespace

class PrintCommandsTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
public:
    PrintCommandsTest() { m_dir.setAutoRemove(qEnvironmentVariableIsEmpty("KEEP_PDF")); }
private:

private slots:
    void init()
    {
        qputenv("ORDALIN_HOME", QFile::encodeName(m_dir.path()));
        paths::setProgramDir(m_dir.path());
        QFile::remove(settings::filePath());
    }

    // Labels of 4 and 8 bytes: the separators stand in one column, a value's
    // line breaks become blanks, then an empty line and the memo as it was.
    void recordDocument()
    {
        QTextDocument memo;
        memo.setPlainText(QStringLiteral("메모 첫 줄\n둘째 줄"));
        QTextCursor c(&memo);
        QTextBlockFormat centred;
        centred.setAlignment(Qt::AlignHCenter);
        c.setBlockFormat(centred);
        const auto doc = TextPrintCommands::recordDocument(
            {{QStringLiteral("이름"), QStringLiteral("홍길동")}, {QStringLiteral("전화번호"), QStringLiteral("첫줄\n둘째줄\r\n셋째")}},
            memo);
        QCOMPARE(blocks(*doc), QStringList({QStringLiteral("    이름 : 홍길동"), QStringLiteral("전화번호 : 첫줄 둘째줄 셋째"),
                                            QString(), QStringLiteral("메모 첫 줄"), QStringLiteral("둘째 줄")}));
        const QTextBlockFormat field = doc->begin().blockFormat();
        QCOMPARE(field.leftMargin(), int(10 * 8 * 0.71) * 96.0 / 72.0);
        QCOMPARE(field.textIndent(), -field.leftMargin());
        QCOMPARE(doc->findBlockByNumber(3).blockFormat().alignment(), Qt::AlignHCenter);
        QCOMPARE(TextPrintCommands::PadLeft(QStringLiteral("ab"), QLatin1Char('*'), 5), QStringLiteral("***ab"));
        QCOMPARE(TextPrintCommands::PadLeft(QStringLiteral("가나다"), QLatin1Char(' '), 4), QStringLiteral("가나다"));

        // No card file: the empty line and the memo.
        const auto none = TextPrintCommands::recordDocument({}, memo);
        QCOMPARE(blocks(*none), QStringList({QString(), QStringLiteral("메모 첫 줄"), QStringLiteral("둘째 줄")}));
    }

    // Without commands the print items stay off; with them they follow the
    // state rules, and an edit in progress prints what the window shows.
    void mainWindowItems()
    {
        MainWindow w;
        QVERIFY(!inner(w).ui->N55->isEnabled());
        RecordingCommands rec;
        w.setPrintCommands(&rec);
        QVERIFY(inner(w).ui->N55->isEnabled());
        QVERIFY(!inner(w).ui->N33->isEnabled() && !inner(w).ui->mnPreview->isEnabled() && !inner(w).ui->mnPreset->isEnabled());

        QVERIFY(w.OpenCardFile(makeAddressFile(m_dir.path())));
        w.Timer1Timer();
        for (QAction *a : {inner(w).ui->N33, inner(w).ui->mnPreview, inner(w).ui->mnPreset, inner(w).ui->N55, inner(w).ui->mnMemoPreview, inner(w).ui->mnMemoPreset})
            QVERIFY2(a->isEnabled(), qPrintable(a->text()));
        QVERIFY(inner(w).ui->SpeedButton6->isEnabled());
        QVERIFY(inner(w).MemoEditor->PrintButton->isEnabled());

        w.editdbbtnClick();
        QCOMPARE(w.uiState(), UiState::Input);
        QVERIFY(inner(w).ui->N33->isEnabled() && inner(w).ui->mnPreview->isEnabled());
        auto *name = qobject_cast<QLineEdit *>(inner(w).Screen->control(1));
        QVERIFY(name);
        name->setText(QStringLiteral("고친이름"));
        inner(w).ui->N33->trigger();
        QCOMPARE(rec.calls, QStringList{QStringLiteral("record")});
        QCOMPARE(rec.fields.size(), 2);
        QCOMPARE(rec.fields[0].label, QStringLiteral("이름"));
        QCOMPARE(rec.fields[0].value, QStringLiteral("고친이름"));
        QCOMPARE(rec.fields[1].label, QStringLiteral("비고"));
        QVERIFY(rec.memo.contains(QStringLiteral("메모 1")));
        inner(w).MemoEditor->PrintButton->click();
        inner(w).ui->mnPreset->trigger();
        inner(w).ui->N55->trigger();
        QCOMPARE(rec.calls, QStringList({QStringLiteral("record"), QStringLiteral("memo"), QStringLiteral("setup"),
                                         QStringLiteral("printer")}));
        w.canceldbbtnClick();
        w.closeCardFile();
    }

    // A record printed to PDF: its fields and memo, the page number at the
    // bottom and no header; the header stays off for the next memo print.
    void recordToPdf()
    {
        TextPrintCommands commands;
        commands.showPreview = false;
        QPrinter &printer = commands.printer();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_dir.filePath(QStringLiteral("record.pdf")));
        printer.setPageSize(QPageSize(QPageSize::A4));
        TPreviewPrinter &pp = commands.PreviewPrinter1();
        pp.TextOptions.Header = QStringLiteral("머리말");
        pp.TextOptions.MarginLeft = 30 / 25.4;

        QTextDocument memo;
        memo.setPlainText(QStringLiteral("메모 내용입니다"));
        commands.printRecord(nullptr, {{QStringLiteral("이름"), QStringLiteral("홍길동")}}, memo);
        QCOMPARE(pp.PageCount(), 1);
        QVERIFY(pp.PrintPages(0, 0));
        const QString file = printer.outputFileName();
        const auto ws = pdf::words(file, 1);
        const QString text = pdf::pageText(file, 1);
        QVERIFY(text.contains(QStringLiteral("홍길동")) && text.contains(QStringLiteral("내용입니다")));
        // Label, separator and value, and the memo's words, stay apart in
        // the text layer as they do on paper.
        QVERIFY2(QRegularExpression(QStringLiteral("이름 +: +홍길동")).match(text).hasMatch(), qPrintable(text));
        QVERIFY2(QRegularExpression(QStringLiteral("메모 +내용입니다")).match(text).hasMatch(), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("머리말")));
        QVERIFY(!ws.isEmpty() && ws[0].text.startsWith(QStringLiteral("이름")));
        QVERIFY(qAbs(ws[0].xMin - 30 / 25.4 * 72) < 2);
        const pdf::Word *number = pdf::find(ws, QStringLiteral("1"));
        QVERIFY(number && number->yMin > 842 - 0.75 * 72 - 2);
        QVERIFY(pdf::fonts(file).contains(QStringLiteral("Nanum")));

        commands.printMemo(nullptr, memo, QFont());
        QVERIFY(pp.TextOptions.Header.isEmpty() && pp.TextOptions.Footer.isEmpty());
    }

    // Without a printer the first print says where a PDF file is made: on
    // the preview's button, named as the button reads (first of the
    // prints here: the notice is given once a run).
    void noPrinterNoticeNamesThePreviewsButton()
    {
        if (TPreviewPrinter::printerInstalled())
            QSKIP("a printer is installed");
        TextPrintCommands commands;
        QString notice, button;
        onNextModal([&](QWidget *w) {
            if (auto *box = qobject_cast<QMessageBox *>(w))
                notice = box->text();
            w->close();
            onNextModal([&](QWidget *preview) {
                if (auto *f = qobject_cast<TPreviewForm *>(preview))
                    button = f->ui->PrintBut->text();
                preview->close();
            });
        });
        QTextDocument memo;
        memo.setPlainText(QStringLiteral("메모"));
        commands.printMemo(nullptr, memo, QFont());
        QVERIFY(!button.isEmpty());
        QVERIFY2(notice.contains(QLatin1Char('[') + button + QLatin1Char(']')), qPrintable(notice + " / " + button));
    }

    // Without a printer memo prints start on the system's paper (A4 on a
    // Korean desktop, as layout prints), and a landscape memo print is a
    // landscape page of the PDF file.
    void memoPrintsStartOnTheSystemsPaper_data()
    {
        QTest::addColumn<QByteArray>("papersize");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<QString>("pdfSize");
        QTest::newRow("a4") << QByteArray("a4\n") << false << "595 x 842 pts";
        QTest::newRow("a4 across") << QByteArray("a4\n") << true << "842 x 595 pts";
        QTest::newRow("letter across") << QByteArray("letter\n") << true << "792 x 612 pts";
    }
    void memoPrintsStartOnTheSystemsPaper()
    {
        if (TPreviewPrinter::printerInstalled())
            QSKIP("a printer is installed");
        QFETCH(QByteArray, papersize);
        QFETCH(bool, landscape);
        QFETCH(QString, pdfSize);
        const QString conf = m_dir.filePath(QStringLiteral("papersize"));
        QFile f(conf);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(papersize);
        f.close();
        qputenv("PAPERCONF", QFile::encodeName(conf));
        qputenv("LC_PAPER", "ko_KR.UTF-8");
        qunsetenv("PAPERSIZE");
        qunsetenv("LC_ALL");
        const QString home = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
        QDir().mkpath(home);
        qputenv("HOME", QFile::encodeName(home));

        TextPrintCommands commands;
        commands.showPreview = false;
        TPreviewPrinter &pp = commands.PreviewPrinter1();
        pp.Orientation = landscape ? poLandscape : poPortrait;
        pp.Title = QStringLiteral("메모");
        QTextDocument memo;
        memo.setPlainText(QStringLiteral("메모 내용"));
        commands.printMemo(nullptr, memo, QFont());
        QCOMPARE(pp.metrics().paper.width() > pp.metrics().paper.height(), landscape);
        // The notice (once a run), then the print dialog, which writes the PDF file.
        std::function<void(QWidget *)> answer = [&answer](QWidget *w) {
            if (qobject_cast<QMessageBox *>(w)) {
                w->close();
                onNextModal(answer);
                return;
            }
            qobject_cast<QDialog *>(w)->accept();
        };
        onNextModal(answer);
        QVERIFY(pp.PrintWithDialog(nullptr));
        const QString info = pdf::run(QStringLiteral("pdfinfo"), {QDir(home).filePath(QStringLiteral("메모.pdf"))});
        QVERIFY2(info.contains(pdfSize), qPrintable(info));
    }

};

QTEST_MAIN(PrintCommandsTest)
#include "printcommands_qtest.moc"
