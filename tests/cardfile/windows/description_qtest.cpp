// The description boxes of 새 파일 만들기, 파일 재구성 and 파일로 복사하기
// hold at most 40 bytes of CP949 (a Hangul syllable is two) however the text
// arrives: typed, committed by an input method, pasted or dropped; a
// syllable that no longer fits is left out whole.

#include "open_fixture.h"

#include "cardfile/model/cardfile.h"
#include "cardfile/search/Ufcopy.h"
#include "cardfile/structure/Ucreate.h"
#include "cardfile/structure/Urestr.h"
#include "components/input/entedit.h"
#include "platform/paths.h"

#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

enum class Way { Typed, InputMethod, PasteKey, PasteMenu, Drop };

void enter(QLineEdit *box, const QString &text, Way way)
{
    switch (way) {
    case Way::Typed:
        typeText(box, text);
        break;
    case Way::InputMethod:
        // Each syllable is composed first, then committed.
        for (QChar c : text) {
            QInputMethodEvent compose(QString(c), {});
            QApplication::sendEvent(box, &compose);
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(box, &commit);
        }
        break;
    case Way::PasteKey:
        QApplication::clipboard()->setText(text);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        break;
    case Way::PasteMenu: {
        QApplication::clipboard()->setText(text);
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), box->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(box, &click);
        QMenu *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QAction *paste = menu->findChild<QAction *>(QStringLiteral("edit-paste"));
        QVERIFY(paste);
        paste->trigger();
        menu->close();
        break;
    }
    case Way::Drop: {
        // Dropped after the text already there.
        QMimeData dropped;
        dropped.setText(text);
        const QPoint at(box->width() - 4, box->height() / 2);
        QDragEnterEvent enterEvent(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &enterEvent);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &drop);
        break;
    }
    }
}

} // namespace

class DescriptionTest : public QObject
{
    Q_OBJECT
    QTemporaryDir home, data;
    std::unique_ptr<cardfile::CardFile> session;

    // The description box of each dialog, with the dialog that holds it.
    std::unique_ptr<QDialog> dialog(const QString &which, QLineEdit **box)
    {
        std::unique_ptr<QDialog> d;
        const char *name = "Edit2";
        if (which == "create") {
            d = std::make_unique<Tfmfcreate>(session.get());
        } else if (which == "restructure") {
            d = std::make_unique<Tfmrestr>(*session);
            name = "Edit4";
        } else {
            d = std::make_unique<Tfmfcopy>(*session, QList<quint32>{1}, 1);
        }
        *box = d->findChild<QLineEdit *>(QLatin1String(name));
        // The page that holds the box is the one shown.
        for (QWidget *w = *box; w && w != d.get(); w = w->parentWidget())
            if (auto *pages = qobject_cast<QStackedWidget *>(w->parentWidget()))
                pages->setCurrentWidget(w);
        return d;
    }

private slots:
    void initTestCase()
    {
        paths::setProgramDir(home.path());
        session = std::make_unique<cardfile::CardFile>();
        QCOMPARE(session->open(makeAddressFile(data.path())), cardfile::CardFile::OpenResult::Opened);
    }

    void fortyBytesAtMost_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<int>("way");
        for (const char *which : {"create", "restructure", "copy"})
            for (auto [way, name] : {std::pair{Way::Typed, "typed"}, {Way::InputMethod, "input method"},
                                     {Way::PasteKey, "Ctrl+V"}, {Way::PasteMenu, "menu paste"},
                                     {Way::Drop, "drop"}})
                QTest::addRow("%s, %s", which, name) << QString::fromLatin1(which) << int(way);
    }
    void fortyBytesAtMost()
    {
        QFETCH(QString, which);
        QFETCH(int, way);
        QLineEdit *box = nullptr;
        auto d = dialog(which, &box);
        QVERIFY(box);
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        box->setFocus();
        box->clear();
        // One Latin letter first: after nineteen syllables one byte is left,
        // too little for the twentieth.
        enter(box, QStringLiteral("a") + QString(25, QChar(u'가')), Way(way));
        QCOMPARE(box->text(), QStringLiteral("a") + QString(19, QChar(u'가')));
        QCOMPARE(codec::byteLength(box->text()), 39);
        // A Latin letter still fits the last byte.
        enter(box, QStringLiteral("b"), Way(way));
        QCOMPARE(codec::byteLength(box->text()), 40);
        QVERIFY(box->text().endsWith(QLatin1Char('b')));
    }
};

QTEST_MAIN(DescriptionTest)
#include "description_qtest.moc"
