// The layout designer over a real card file and layout table: a new layout
// saved with its defaults, a designed layout read back unchanged, the save
// refusals (and that a refused save never touches another layout), the name
// box's byte limit, elements that keep their pixels through edits, the
// mouse limits, the title's colour, the preview showing what printing
// prints, and the chooser's commands opening the designer.

#include "printing/designer/attach.h"
#include "printing/designer/colorbox.h"
#include "printing/designer/pagegeometry.h"
#include "printing/designer/umkprt.h"

#include "components/grid/moxgrid.h"
#include "platform/codec.h"
#include "platform/paths.h"
#include "printing/items/Hshape.h"
#include "printing/items/Strlabel.h"
#include "printing/items/himage.h"
#include "printing/layout/layoutstore.h"
#include "printing/layoutui/Uprint.h"
#include "ui_Tfmmkprt.h"
#include "ui_Tfmprint.h"
#include "printing/report/bandreport.h"
#include "printing/report/layoutprint.h"
#include "printing/report/records.h"

#include "../../cardfile/windows/modal.h"
#include "../pen_recorder.h"
#include "../report/report_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QtTest>

using layout::Element;

namespace {

// Sends a mouse event to an element, at pos inside it.
void mouse(QWidget *w, QEvent::Type type, QPoint pos)
{
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Presses at from, moves to to (both inside the element's first position),
// releases there.
void drag(QWidget *w, QPoint from, QPoint to)
{
    mouse(w, QEvent::MouseMove, from);   // hovering sets the grip cursor
    mouse(w, QEvent::MouseButtonPress, from);
    mouse(w, QEvent::MouseMove, to);
    mouse(w, QEvent::MouseButtonRelease, to);
}

// Types text into a box one character at a time, as keys with their text.
void type(QWidget *w, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// Answers the next message box with OK and keeps its text. An answer that
// is no longer wanted (no box came) is cancelled, so it never meets a box
// of a later step.
struct Answer {
    QString text;
    bool done = false;
};

void pollFor(const std::shared_ptr<Answer> &a, int triesLeft)
{
    QTimer::singleShot(10, [a, triesLeft] {
        if (a->done)
            return;
        if (QWidget *w = QApplication::activeModalWidget()) {
            if (auto *box = qobject_cast<QMessageBox *>(w))
                a->text = box->text();
            a->done = true;
            w->close();
            return;
        }
        if (triesLeft > 0)
            pollFor(a, triesLeft - 1);
    });
}

std::shared_ptr<Answer> answerNext()
{
    auto a = std::make_shared<Answer>();
    pollFor(a, 200);
    return a;
}

} // namespace

class DesignerTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> tmp;
    cardfile::CardFile session;
    layout::LayoutStore store;
    layout::Owner owner;

    std::unique_ptr<Tfmmkprt> designer(int mode = 1, quint32 rec = 0)
    {
        auto d = std::make_unique<Tfmmkprt>(session, store);
        QString error;
        if (!d->start(mode, rec, &error))
            qWarning() << error;
        return d;
    }
    quint32 addStored(const char *title, const char *text)
    {
        return store.add({cp(title), owner.key, owner.folder, cp(text)});
    }
    // Saves; the refusal's message, or "" when it saved.
    QString save(Tfmmkprt &d)
    {
        const auto answer = answerNext();
        const bool saved = d.saveClick();
        const bool answered = answer->done;
        answer->done = true;
        if (saved)
            return answered ? QStringLiteral("(saved after a message)") : QString();
        return answer->text.isEmpty() ? QStringLiteral("(no message)") : answer->text;
    }

private slots:
    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        paths::setProgramDir(tmp->path());
        QDir(tmp->path()).mkpath("cards");
        const QString path = makeCardFile(tmp->filePath("cards"), 25);
        QVERIFY(!path.isEmpty());
        QCOMPARE(session.open(path), cardfile::CardFile::OpenResult::Opened);
        QVERIFY(store.open(tmp->path()));
        owner = layout::ownerOf(session.files().tablePath(), tmp->path());
    }
    void cleanup()
    {
        store.close();
        session.close();
    }

    void newLayoutSavesItsDefaults()
    {
        auto d = designer();
        // The name page opens, with its picture of the steps beside them.
        QCOMPARE(d->ui->PageControl1->currentIndex(), 0);
        QVERIFY(!d->ui->Image1->pixmap().isNull());
        d->addField();
        d->ui->epname->setText(QStringLiteral("주소록 목록"));
        QCOMPARE(save(*d), QString());
        const QList<layout::LayoutEntry> listed = store.list(owner);
        QCOMPARE(listed.size(), 1);
        layout::StoredLayout stored;
        QVERIFY(store.read(listed[0].recNo, &stored));
        QCOMPARE(stored.title.trimmed(), cp("주소록 목록"));
        layout::Layout l;
        QVERIFY(layout::readLayout(stored.text, &l));
        QCOMPARE(l.paper, 0);
        QCOMPARE(l.landscape, false);
        QCOMPARE(l.feed, 0);
        for (double m : {l.leftMargin, l.rightMargin, l.topMargin, l.bottomMargin})
            QCOMPARE(m, 20.0);
        QCOMPARE(l.across, 1);
        QCOMPARE(l.down, 10);
        QCOMPARE(l.columnGap, 0.0);
        QVERIFY(l.title && l.date && l.separator && l.count && l.pageNumbers && !l.headings);
        QCOMPARE(l.recordHeight, 94);
        QCOMPARE(l.elements.size(), 1);
        QCOMPARE(l.elements[0].kind, Element::Kind::Field);
        QCOMPARE(l.elements[0].text, QByteArray("NAME"));
    }

    void designedLayoutReopensUnchanged()
    {
        // A picture below the program folder is stored relative to it.
        QImage img(20, 10, QImage::Format_RGB32);
        img.fill(Qt::red);
        QVERIFY(img.save(tmp->filePath("logo.bmp")));

        auto d = designer();
        d->ui->epname->setText(QStringLiteral("전체"));
        d->ui->Etitle->setText(QStringLiteral("주소록; 전체"));
        d->ui->CBhead->setChecked(true);
        d->ui->RxSD->setValue(8);
        d->ui->PageControl1->setCurrentIndex(3);
        d->addHeadText();
        d->addHeadLine(false);
        d->ui->PageControl1->setCurrentIndex(4);
        d->ui->ListBox1->setCurrentRow(1);
        d->addField();
        d->selected()->move(120, 10);
        d->ui->ListBox1->setCurrentRow(0);
        d->addText();
        d->ui->bright->click();
        d->ui->CBtoo->setChecked(true);
        d->addLine(true);
        d->ui->lineComboBox->setCurrentIndex(1);
        d->ui->rxfontsize->setValue(3);
        d->addPicture(tmp->filePath("logo.bmp"));
        d->ui->stretchOff->setChecked(true);
        const layout::Layout designed = d->currentLayout();
        QCOMPARE(designed.elements.size(), 6);
        QCOMPARE(designed.elements[3].path, QByteArray("\\logo.bmp"));
        QCOMPARE(save(*d), QString());

        const quint32 rec = store.list(owner).value(0).recNo;
        layout::StoredLayout stored;
        QVERIFY(store.read(rec, &stored));
        auto again = designer(2, rec);
        QCOMPARE(again->ui->epname->text(), QStringLiteral("전체"));
        QCOMPARE(again->currentLayout(), designed);
        QCOMPARE(layout::writeLayout(again->currentLayout()), stored.text);
        // The first field label is selected on opening.
        QCOMPARE(qobject_cast<TStrlabel *>(again->selected())->Tag, 1);
    }

    // The title's colour, chosen beside its font, is saved in TF, comes
    // back when the layout is opened again, and the title prints in it.
    void titleColourIsKeptAndPrinted()
    {
        auto d = designer();
        d->ui->epname->setText(QStringLiteral("색 제목"));
        d->ui->Etitle->setText(QStringLiteral("빨간 제목"));
        d->ui->rxtitlecolor->setColour(0x000000FF);
        d->ui->PageControl1->setCurrentIndex(4);
        d->addField();
        const QByteArray text = layout::writeLayout(d->currentLayout());
        QVERIFY(text.contains(cp("\r\nTF굴림체;16;clRed;;\r\n")));
        QCOMPARE(save(*d), QString());
        auto again = designer(2, store.list(owner).value(0).recNo);
        QCOMPARE(again->ui->rxtitlecolor->colour(), 0x000000FF);

        report::ReportSetup setup;
        QString error;
        QVERIFY(report::setupReport(text, tmp->path(), &setup, &error));
        const report::CardFileRecords records(session);
        const report::BandReport printed(setup, records);
        PenRecorder pens;
        {
            QPainter p(&pens);
            printed.paintPage(p, pens, 0);
        }
        QCOMPARE(pens.colourOf(QStringLiteral("빨간 제목")), QColor(Qt::red));
    }

    void saveRefusals()
    {
        addStored("다른 양식", "HT50\r\nLBx;1;1;굴림체;10;clBlack;좌;20;13;불;\r\n");
        auto d = designer();
        QString message = save(*d);
        QCOMPARE(message, QStringLiteral("인쇄할 항목이나 글자가 없습니다."));
        d->addLine(false);
        message = save(*d);
        QCOMPARE(message, QStringLiteral("양식명을 지정해주십시오."));
        d->ui->epname->setText(QStringLiteral("다른 양식"));
        message = save(*d);
        QCOMPARE(message, QStringLiteral("이미 등록된 양식명입니다.\n다른 양식명을 지정해주십시오."));
        QCOMPARE(store.all().size(), 1);
        d->deleteAll();
        d->ui->epname->setText(QStringLiteral("새 양식"));
        QCOMPARE(save(*d), QStringLiteral("인쇄할 항목이나 글자가 없습니다."));
    }

    void refusedSaveNeverTouchesAnotherLayout()
    {
        const char *textA = "HT50\r\nLBa;1;1;굴림체;10;clBlack;좌;20;13;불;\r\n";
        const char *textB = "HT50\r\nLBb;1;1;굴림체;10;clBlack;좌;20;13;불;\r\n";
        const quint32 a = addStored("가", textA);
        const quint32 b = addStored("나", textB);
        auto d = designer(2, a);
        d->addLine(false);
        d->ui->epname->setText(QStringLiteral("나"));
        QCOMPARE(save(*d), QStringLiteral("이미 등록된 양식명입니다.\n다른 양식명을 지정해주십시오."));
        // The name looked up was another record's; the save still aims at the
        // record the designer opened on.
        d->ui->epname->setText(QStringLiteral("가"));
        QCOMPARE(save(*d), QString());
        layout::StoredLayout sa, sb;
        QVERIFY(store.read(a, &sa) && store.read(b, &sb));
        QCOMPARE(sb.title.trimmed(), cp("나"));
        QCOMPARE(sb.text, cp(textB));
        QCOMPARE(sa.title.trimmed(), cp("가"));
        layout::Layout la;
        QVERIFY(layout::readLayout(sa.text, &la));
        QCOMPARE(la.elements.size(), 2);
        QCOMPARE(store.all().size(), 2);
    }

    void nameBoxHoldsFortyBytes()
    {
        auto d = designer();
        d->show();
        d->ui->epname->setFocus();
        type(d->ui->epname, QString(21, QChar(u'가')));
        QCOMPARE(d->ui->epname->text(), QString(20, QChar(u'가')));
        d->ui->epname->clear();
        type(d->ui->epname, QStringLiteral("a") + QString(20, QChar(u'가')));
        // 39 bytes: the next character would be split.
        QCOMPARE(d->ui->epname->text(), QStringLiteral("a") + QString(19, QChar(u'가')));
        QCOMPARE(codec::byteLength(d->ui->epname->text()), 39);
        // Pasted text is cut the same way, and what CP949 cannot hold is left out.
        d->ui->epname->clear();
        d->ui->epname->insert(QStringLiteral("양식🙂") + QString(30, QChar(u'나')));
        QCOMPARE(d->ui->epname->text(), QStringLiteral("양식") + QString(18, QChar(u'나')));
    }

    void editsKeepPixels()
    {
        auto d = designer();
        d->ui->PageControl1->setCurrentIndex(4);
        d->addField();
        QWidget *label = d->selected();
        label->move(30, 41);
        d->select(label);
        // 41 pixels show as 10.84 mm; a size or font change must not turn
        // that back into pixels.
        d->ui->rxfontsize->setValue(12);
        d->ui->rxfontcolor->setColour(0x000000FF);
        d->ui->bcenter->click();
        QCOMPARE(label->pos(), QPoint(30, 41));
        // A top typed in millimetres is converted, and kept inside the area.
        d->ui->rxtop->setValue(5);
        QCOMPARE(label->y(), 18);
        d->ui->rxtop->setValue(100);
        QCOMPARE(label->y(), d->ui->Panel1->height() - label->height());
        QCOMPARE(label->x(), 30);

        // A text follows its caption, but emptied it can still be clicked.
        d->addText();
        QWidget *text = d->selected();
        type(d->ui->Edit2, QStringLiteral(" 합계"));
        QCOMPARE(qobject_cast<QLabel *>(text)->text(), QStringLiteral("이름 합계"));
        QVERIFY(text->width() > 40);
        d->ui->Edit2->clear();
        emit d->ui->Edit2->textEdited(QString());
        QVERIFY(text->width() >= 7 && text->height() >= 7);

        // A line's size box holds pen widths up to 5.
        d->addLine(false);
        d->ui->rxfontsize->setValue(7);
        QCOMPARE(d->ui->rxfontsize->value(), 5);
        QCOMPARE(qobject_cast<ThShape *>(d->selected())->Pen().width(), 5);
    }

    // A face drawn by a substitute (굴림체) shows in the font box by its
    // stored name and stays stored through size changes and reselection;
    // only a face picked from the list replaces it. Both areas alike.
    void storedFaceIsShownAndKept()
    {
        const QByteArray gulimChe = cp("굴림체");
        auto d = designer();
        d->ui->PageControl1->setCurrentIndex(4);
        d->addField();
        QWidget *field = d->selected();
        d->addText();
        d->select(field);
        QCOMPARE(d->ui->FontComboBox1->currentText(), QStringLiteral("굴림체"));
        d->ui->rxfontsize->setValue(12);
        d->addText();
        d->select(field);
        QCOMPARE(d->ui->FontComboBox1->currentText(), QStringLiteral("굴림체"));
        const auto fieldOf = [&d] {
            for (const Element &e : d->currentLayout().elements)
                if (e.kind == Element::Kind::Field)
                    return e;
            return Element();
        };
        QCOMPARE(fieldOf().fontName, gulimChe);
        QCOMPARE(fieldOf().fontSize, 12);
        const int other = d->ui->FontComboBox1->findText(QStringLiteral("NanumMyeongjo"));
        QVERIFY(other >= 0);
        d->ui->FontComboBox1->setCurrentIndex(other);
        QCOMPARE(fieldOf().fontName, QByteArray("NanumMyeongjo"));

        d->ui->CBhead->setChecked(true);
        d->ui->PageControl1->setCurrentIndex(3);
        d->addHeadText();
        QWidget *head = d->headSelected();
        d->addHeadText();
        d->selectHead(head);
        QCOMPARE(d->ui->FontComboBox2->currentText(), QStringLiteral("굴림체"));
        d->ui->rxfontsize2->setValue(14);
        int heads = 0;
        for (const Element &e : d->currentLayout().elements)
            if (e.kind == Element::Kind::HeadText) {
                QCOMPARE(e.fontName, gulimChe);
                ++heads;
            }
        QCOMPARE(heads, 2);
    }

    void mouseMovesAndSizesWithinTheArea()
    {
        auto d = designer();
        d->show();
        d->ui->PageControl1->setCurrentIndex(4);
        d->addField();
        QWidget *label = d->selected();
        label->setGeometry(50, 20, 60, 15);
        // Sizing by the right grip stops at 7 pixels.
        drag(label, {57, 7}, {0, 7});
        QCOMPARE(label->width(), 7);
        QCOMPARE(label->x(), 50);
        // Moving past the left and top edges stops at 0, past the right and
        // bottom edges flush with them.
        label->resize(60, 15);
        drag(label, {20, 5}, {-500, -500});
        QCOMPARE(label->pos(), QPoint(0, 0));
        drag(label, {20, 5}, {5000, 5000});
        QCOMPARE(label->pos(), QPoint(d->ui->Panel1->width() - 60, d->ui->Panel1->height() - 15));
        QCOMPARE(label->size(), QSize(60, 15));

        // A selected line shows as its box; another selection returns it.
        d->addLine(false);
        auto *line = qobject_cast<ThShape *>(d->selected());
        QCOMPARE(line->Shape(), ThShapeType::stRectangle);
        drag(label, {5, 5}, {5, 5});
        QCOMPARE(line->Shape(), ThShapeType::stHLine);
        QCOMPARE(d->selected(), label);
        // A text is only moved: its grip gives no sizing.
        d->addText();
        QWidget *text = d->selected();
        const QSize before = text->size();
        drag(text, {before.width() - 2, 3}, {before.width() + 40, 3});
        QCOMPARE(text->size(), before);
    }

    void stackingOrderIsTheWrittenOrder()
    {
        auto d = designer();
        d->addField();
        d->addLine(false);
        QWidget *line = d->selected();
        d->sendToBack();
        QCOMPARE(d->currentLayout().elements[0].kind, Element::Kind::Line);
        d->bringToFront();
        QCOMPARE(d->currentLayout().elements[1].kind, Element::Kind::Line);
        d->select(line);
        d->deleteSelected();
        QCOMPARE(d->elements().size(), 1);
        d->select(nullptr);
        d->deleteSelected();
        QCOMPARE(d->elements().size(), 1);
    }

    void previewShowsWhatPrints()
    {
        auto d = designer();
        d->ui->epname->setText(QStringLiteral("미리"));
        d->ui->RxDD->setValue(2);
        d->ui->RxDS->setValue(10);
        d->ui->PageControl1->setCurrentIndex(4);
        d->addField();
        d->selected()->setGeometry(40, 30, 120, 20);
        d->addText();
        d->ui->bright->click();
        int previewPages = -1;
        QList<Element> previewDetail;
        QString pdf = tmp->filePath("preview.pdf");
        d->showReport = [&](const report::BandReport &r, QWidget *) {
            previewPages = r.pageCount();
            previewDetail = r.setup().detail;
            QVERIFY(r.writePdf(pdf));
        };
        d->previewClick();
        QVERIFY(previewPages > 0);
        // A right-aligned text stays right-aligned in the preview.
        QCOMPARE(previewDetail.value(1).align, layout::Align::Right);

        const QByteArray saved = layout::writeLayout(d->currentLayout());
        report::ReportSetup setup;
        QString error;
        QVERIFY(report::setupReport(saved, tmp->path(), &setup, &error));
        const report::CardFileRecords records(session);
        const report::BandReport printed(setup, records);
        QCOMPARE(previewPages, printed.pageCount());
        QCOMPARE(previewDetail, setup.detail);

        // The field prints where it was designed: 20 mm margin plus its
        // left, the record's row below the title band.
        const QList<PdfWord> words = pdfWords(pdf);
        const auto it = std::find_if(words.begin(), words.end(), [](const PdfWord &w) { return w.text == "사람01"; });
        QVERIFY(it != words.end());
        const double ptPerMm = 72 / 25.4;
        QVERIFY(std::abs(it->x / ptPerMm - (20 + 40 / layout::kPixelsPerMm)) < 1);
        QVERIFY(std::abs(it->y / ptPerMm - (20 + (57 + 30) / layout::kPixelsPerMm)) < 1.5);

        // An empty record area previews nothing.
        d->deleteAll();
        const auto answer = answerNext();
        previewPages = -1;
        d->previewClick();
        answer->done = true;
        QCOMPARE(answer->text, QStringLiteral("인쇄할 항목이나 글자가 없습니다."));
        QCOMPARE(previewPages, -1);
    }

    void headingsPageFollowsItsOption()
    {
        auto d = designer();
        QVERIFY(!d->ui->PageControl1->isTabVisible(3));
        d->ui->CBhead->setChecked(true);
        QVERIFY(d->ui->PageControl1->isTabVisible(3));
        d->ui->cbtitle->setChecked(false);
        QVERIFY(!d->ui->CBdate->isChecked());
        // The strip's millimetres set its height and take it from the record
        // area while headings print.
        const int before = d->ui->Panel1->height();
        d->ui->PageControl1->setCurrentIndex(3);
        d->ui->rxLength2->setValue(20);
        QCOMPARE(d->ui->Panel5->height(), 75);
        QVERIFY(d->ui->Panel1->height() < before);
        QCOMPARE(d->ui->Panel5->width(), d->ui->Panel1->width());

        // The strip's own elements: a text captioned from its box, a line
        // whose pen stops at 5, both written after the record area's.
        d->ui->ListBox1->setCurrentRow(0);
        d->addField();
        d->addHeadText();
        QCOMPARE(d->headSelected()->y(), 56);   // h4 = 72, less 16
        d->ui->Edit1->clear();
        type(d->ui->Edit1, QStringLiteral("성명"));
        d->addHeadLine(false);
        d->ui->rxfontsize2->setValue(9);
        QCOMPARE(d->ui->rxfontsize2->value(), 5);
        const layout::Layout l = d->currentLayout();
        QCOMPARE(l.elements.size(), 3);
        QCOMPARE(l.elements[1].kind, Element::Kind::HeadText);
        QCOMPARE(l.elements[1].text, cp("성명"));
        QCOMPARE(l.elements[2].kind, Element::Kind::HeadLine);
        QCOMPARE(l.elements[2].penWidth, 5);
        QCOMPARE(l.headHeight, 75);
        QCOMPARE(l.headHeightMm, 20.0);
    }

    void elementsShowTheirColours()
    {
        auto d = designer();
        d->show();
        d->ui->PageControl1->setCurrentIndex(4);
        auto colourOf = [](QWidget *w) { return w->grab().toImage().pixelColor(1, 1); };
        d->addField();
        QWidget *field = d->selected();
        QCOMPARE(colourOf(field), QColor(255, 0, 255));
        d->addText();
        QWidget *text = d->selected();
        QCOMPARE(colourOf(text), QColor(192, 192, 192));
        QCOMPARE(colourOf(field), QColor(255, 255, 0));
        d->select(field);
        QCOMPARE(colourOf(text), QColor(Qt::white));
        QCOMPARE(colourOf(d->ui->Panel1), QColor(Qt::white));
    }

    void unreadableLayoutDoesNotOpen()
    {
        const quint32 rec = addStored("깨짐", "HTabc\r\n");
        Tfmmkprt d(session, store);
        QString error;
        QVERIFY(!d.start(2, rec, &error));
        QVERIFY(!error.isEmpty());
    }

    // A hand-made text's heights open held to the designer's limits: the
    // heading strip at its box's 50000 mm, not a height that overflows.
    void handMadeHeightsOpenBounded()
    {
        const quint32 rec = addStored("손", "HB1\r\nSD2\r\nHT-2147483648\r\nFH-2147483648;1e300;\r\n"
                                            "LN실;가;0;0;1;clBlack;-2147483648;50;\r\n");
        auto d = designer(2, rec);
        QCOMPARE(d->ui->rxLength2->value(), layout::kMaxHeadMm);
        QCOMPARE(d->ui->Panel5->height(), designer::headPixels(layout::kMaxHeadMm));
        QCOMPARE(d->currentLayout().headHeight, d->ui->Panel5->height());
        QCOMPARE(d->elements().value(0)->height(), 0);
    }

    // A picture whose path the layout text cannot hold as it is (a ";", a
    // character CP949 lacks) is refused when it is picked, with the reason;
    // a Korean path is taken and comes back from the saved layout.
    void picturePathsTheLayoutCannotHoldAreRefused()
    {
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(Qt::blue);
        const QString semi = tmp->filePath("a;b/logo.bmp"), foreign = tmp->filePath("café.bmp"),
                      korean = tmp->filePath("그림/로고.bmp");
        QDir(tmp->path()).mkpath("a;b");
        QDir(tmp->path()).mkpath("그림");
        for (const QString &f : {semi, foreign, korean})
            QVERIFY(img.save(f, "BMP"));
        auto d = designer();
        d->ui->PageControl1->setCurrentIndex(4);
        for (const auto &[path, reason] : {std::pair(semi, QStringLiteral("';'")), std::pair(foreign, QStringLiteral("'é'"))}) {
            const auto answer = answerNext();
            QVERIFY(!d->addPicture(path));
            QVERIFY(answer->done);
            QVERIFY2(answer->text.contains(reason), qPrintable(answer->text));
            QVERIFY(d->elements().isEmpty());
        }
        QVERIFY(d->addPicture(korean));
        d->ui->epname->setText(QStringLiteral("그림"));
        QCOMPARE(save(*d), QString());
        auto again = designer(2, store.list(owner).value(0).recNo);
        auto *p = qobject_cast<Thimage *>(again->elements().value(0));
        QVERIFY(p);
        QCOMPARE(p->PicturePath, korean);
    }

    void chooserCommandsOpenTheDesigner()
    {
        store.close();
        QPrinter printer;
        report::LayoutPrint print(session, printer);
        designer::attachDesigner(print, session);
        Tfmprint *chooser = print.chooser();
        bool opened = false;
        onNextModal([&opened](QWidget *w) {
            auto *d = qobject_cast<Tfmmkprt *>(w);
            opened = d && d->LayoutMode == 1;
            if (d) {
                d->addField();
                d->ui->epname->setText(QStringLiteral("추가한 양식"));
                d->saveClick();
            } else {
                w->close();
            }
        });
        chooser->SpeedButton1Click();
        QVERIFY(opened);
        chooser->ListLayouts();
        QCOMPARE(chooser->ui->Grid->RowCount(), 2);
        const quint32 rec = chooser->chosenRecNo();
        QVERIFY(rec != 0);
        quint32 openedOn = 0;
        onNextModal([&openedOn](QWidget *w) {
            if (auto *d = qobject_cast<Tfmmkprt *>(w))
                openedOn = d->LayoutMode == 2 ? d->layoutRecNo() : 0;
            w->close();
        });
        chooser->SpeedButton2Click();
        QCOMPARE(openedOn, rec);
    }
};

QTEST_MAIN(DesignerTest)
#include "designer_qtest.moc"
