// Owner-drawn pop-up menus: columns and item sizes, the owner's measuring and
// drawing, the prepared canvas, items added later, choosing by mouse and keys.

#include "components/menus/menus97.h"

#include <QActionGroup>
#include <QMenu>
#include <QPainter>
#include <QtTest>

namespace {

// A palette menu like the memo editor's: a tall first item, a bar break,
// two columns of two, a tall last item behind another bar break.
struct PaletteMenu {
    QMenu menu;
    QList<QAction *> items;
    TPopupMenus97 engine;

    PaletteMenu()
    {
        const char *names[] = {"AUTO", "a", "b", "c", "d", "MORE"};
        for (int i = 0; i < 6; ++i) {
            QAction *a = menu.addAction(QString::fromLatin1(names[i]));
            menus97::setTag(a, 0x100 + i);
            items << a;
        }
        menus97::setBreak(items[1], TMenuBreak::Bar);
        menus97::setBreak(items[3], TMenuBreak::Column);
        menus97::setBreak(items[5], TMenuBreak::Bar);
        engine.setPopupMenu(&menu);
        engine.ItemHeight = 20;
        engine.ItemWidth = 6;
        engine.OnMeasureItem = [](QMenu *, QAction *item, int &h, int &) {
            if (item->text() == QLatin1String("AUTO") || item->text() == QLatin1String("MORE"))
                h = 80;
        };
    }
};

QImage grab(QWidget *w)
{
    return w->grab().toImage();
}

// Pixels of r in img that differ from the background colour.
int inkIn(const QImage &img, const QRect &r, const QColor &background)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += img.pixelColor(x, y) != background;
    return n;
}

// A menu with a submenu two levels deep and accelerators at every level:
// &Open, &Recent > (&First, &Second, &More > &Deep), a disabled &Xtra, and
// E&xit (whose accelerator the disabled item must not take).
struct NestedMenu {
    QMenu menu, recent, more;
    QAction *open, *recentItem, *first, *second, *moreItem, *deep, *xtra, *exit;
    TPopupMenus97 engine;

    NestedMenu()
    {
        open = menu.addAction(QStringLiteral("&Open"));
        recent.setTitle(QStringLiteral("&Recent"));
        first = recent.addAction(QStringLiteral("&First"));
        second = recent.addAction(QStringLiteral("&Second"));
        more.setTitle(QStringLiteral("&More"));
        deep = more.addAction(QStringLiteral("&Deep"));
        moreItem = recent.addMenu(&more);
        recentItem = menu.addMenu(&recent);
        menu.addSeparator();
        xtra = menu.addAction(QStringLiteral("&Xtra"));
        xtra->setEnabled(false);
        exit = menu.addAction(QStringLiteral("E&xit"));
        engine.setPopupMenu(&menu);
    }

    QAction *byName(const QString &name) const
    {
        for (QAction *a : {open, recentItem, first, second, moreItem, deep, xtra, exit})
            if (QString(a->text()).remove(QLatin1Char('&')) == name)
                return a;
        return nullptr;
    }
};

} // namespace

class Menus97Test : public QObject
{
    Q_OBJECT
private slots:
    void measuresAndLaysOutColumns()
    {
        PaletteMenu m;
        QCOMPARE(m.engine.measureItem(m.items[0]), QSize(6, 80));
        QCOMPARE(m.engine.measureItem(m.items[1]), QSize(6, 20));
        QCOMPARE(m.engine.measureItem(m.items[5]), QSize(6, 80));

        m.engine.popup(QPoint(100, 100));
        QVERIFY(m.engine.view());
        QList<QRect> r;
        for (QAction *a : m.items)
            r << m.engine.itemRect(a);
        const int w = 6 + TPopupMenus97::MarkAllowance;
        for (const QRect &x : r)
            QCOMPARE(x.width(), w);
        QCOMPARE(r[0].height(), 80);
        QCOMPARE(r[1].height(), 20);
        // a and b stack in one column, c and d in the next, without a gap
        // for a plain column break and with one for a bar break.
        QCOMPARE(r[1].left(), r[2].left());
        QCOMPARE(r[2].top(), r[1].bottom() + 1);
        QVERIFY(r[1].left() > r[0].right() + 1);
        QCOMPARE(r[3].left(), r[1].right() + 1);
        QCOMPARE(r[3].top(), r[1].top());
        QVERIFY(r[5].left() > r[4].right() + 1);
        QCOMPARE(r[5].top(), r[0].top());
        // The window is as tall as its tallest column.
        QVERIFY(m.engine.view()->height() >= 80 && m.engine.view()->height() < 90);
        m.engine.close();
    }

    void ownerDrawsOnAPreparedCanvasAndLaterItemsAreDrawnToo()
    {
        PaletteMenu m;
        QAction *shown = nullptr;
        QStringList drawn;
        QColor selBrush, selPen;
        bool rightMenu = true;
        m.engine.OnDrawItem = [&](QMenu *menu, QAction *item, const QRect &r, TOwnerDrawState state) -> bool {
            rightMenu = rightMenu && menu == &m.menu;
            drawn << item->text();
            if (state & odSelected) {
                selBrush = m.engine.Canvas()->brush().color();
                selPen = m.engine.Canvas()->pen().color();
            }
            m.engine.Canvas()->fillRect(r, Qt::red);
            return true;
        };
        QAction *late = new QAction(&m.menu); // no caption, as a custom colour item
        menus97::setTag(late, 0x123456);
        menus97::setBreak(late, TMenuBreak::Column);
        m.menu.addAction(late);
        connect(&m.menu, &QMenu::aboutToShow, [&] { shown = late; });

        m.engine.popup(QPoint(50, 50));
        QCOMPARE(shown, late); // the menu's own aboutToShow ran first
        QWidget *v = m.engine.view();
        QVERIFY(QTest::qWaitForWindowExposed(v));
        QTest::mouseMove(v, m.engine.itemRect(m.items[2]).center());
        const QImage img = grab(v);
        QVERIFY(rightMenu);
        QVERIFY(drawn.contains(QStringLiteral("b")));
        QVERIFY(drawn.contains(QStringLiteral(" "))); // an empty caption is drawn as " "
        QCOMPARE(late->text(), QStringLiteral(" "));
        QCOMPARE(img.pixelColor(m.engine.itemRect(late).center()), QColor(Qt::red));
        QCOMPARE(selBrush, QApplication::palette().color(QPalette::Highlight));
        QCOMPARE(selPen, QApplication::palette().color(QPalette::HighlightedText));
        m.engine.close();
    }

    void paintsNothingForLargeTagsUnlessTheOwnerDoes()
    {
        PaletteMenu m;
        m.engine.Brush = QColor(10, 200, 30);
        m.engine.ItemWidth = 0; // room for the caption of the ordinary item
        m.engine.OnDrawItem = [](QMenu *, QAction *, const QRect &, TOwnerDrawState) { return false; };
        QAction *normal = m.menu.addAction(QStringLiteral("Normal"));
        menus97::setTag(normal, 0);
        m.engine.popup(QPoint(50, 50));
        const QImage img = grab(m.engine.view());
        // A colour-valued tag: only the menu's background shows.
        const QRect r = m.engine.itemRect(m.items[1]);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                QCOMPARE(img.pixelColor(x, y), m.engine.Brush);
        // An ordinary item gets its caption painted.
        const QRect n = m.engine.itemRect(normal);
        bool ink = false;
        for (int y = n.top(); y <= n.bottom() && !ink; ++y)
            for (int x = n.left(); x <= n.right() && !ink; ++x)
                ink = img.pixelColor(x, y) != m.engine.Brush;
        QVERIFY(ink);
        m.engine.close();
    }

    void choosesByMouseAndKeysButNotDisabledItems()
    {
        PaletteMenu m;
        QSignalSpy b(m.items[2], &QAction::triggered);
        m.engine.popup(QPoint(50, 50));
        QWidget *v = m.engine.view();
        QTest::mouseMove(v, m.engine.itemRect(m.items[2]).center());
        QTest::mouseClick(v, Qt::LeftButton, {}, m.engine.itemRect(m.items[2]).center());
        QCOMPARE(b.count(), 1);
        QTRY_VERIFY(!m.engine.view());

        // Keys: Down from nothing selects the first item; Right goes to the
        // next column; a disabled item is skipped.
        m.items[3]->setEnabled(false);
        QSignalSpy d(m.items[4], &QAction::triggered);
        m.engine.popup(QPoint(50, 50));
        v = m.engine.view();
        QTest::keyClick(v, Qt::Key_Down);  // AUTO
        QTest::keyClick(v, Qt::Key_Right); // a
        QTest::keyClick(v, Qt::Key_Right); // d (c is disabled)
        QTest::keyClick(v, Qt::Key_Return);
        QCOMPARE(d.count(), 1);

        // exec() returns the choice, or null when the menu was closed.
        QTimer::singleShot(50, [&] { QTest::keyClick(m.engine.view(), Qt::Key_Escape); });
        QCOMPARE(m.engine.exec(QPoint(50, 50)), nullptr);
        QTimer::singleShot(50, [&] {
            QWidget *w = m.engine.view();
            QTest::mouseClick(w, Qt::LeftButton, {}, m.engine.itemRect(m.items[5]).center());
        });
        QCOMPARE(m.engine.exec(QPoint(50, 50)), m.items[5]);

        // Opened by a button press: the release of that click, on the
        // button, leaves the menu open; a later click outside closes it.
        QWidget owner;
        owner.resize(200, 200);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        struct Opener : QWidget {
            std::function<void()> open;
            using QWidget::QWidget;
            void mousePressEvent(QMouseEvent *) override { open(); }
        } opener(&owner);
        opener.setGeometry(0, 0, 40, 20);
        opener.open = [&] { m.engine.popup(opener.mapToGlobal(QPoint(0, 20))); };
        opener.show();
        // Through the window, as the system delivers it: the release then
        // goes to the open pop-up.
        QTest::mouseClick(owner.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(m.engine.view());
        QVERIFY(m.engine.view()->isVisible());
        QSignalSpy c(m.items[2], &QAction::triggered);
        v = m.engine.view();
        QTest::mouseClick(v, Qt::LeftButton, {}, m.engine.itemRect(m.items[2]).center());
        QCOMPARE(c.count(), 1);
        QTRY_VERIFY(!m.engine.view());
    }

    void radioAndCheckMarksInTheDefaultPainting()
    {
        QMenu menu;
        QActionGroup group(&menu);
        QAction *r = menu.addAction(QStringLiteral("Radio"));
        QAction *c = menu.addAction(QStringLiteral("Check"));
        r->setCheckable(true);
        c->setCheckable(true);
        group.addAction(r);
        QVERIFY(menus97::isRadioItem(r));
        QVERIFY(!menus97::isRadioItem(c));
        TPopupMenus97 engine;
        engine.setPopupMenu(&menu);
        engine.popup(QPoint(10, 10));
        const QImage before = grab(engine.view());
        engine.close();
        r->setChecked(true);
        c->setChecked(true);
        engine.popup(QPoint(10, 10));
        const QImage after = grab(engine.view());
        engine.close();
        // The mark column of both items changes once they are checked.
        for (QAction *a : {r, c}) {
            QRect box = engine.measureItem(a).isValid() ? QRect(0, 0, 21, 21) : QRect();
            bool changed = false;
            const int top = a == r ? 3 : 3 + engine.measureItem(r).height();
            for (int y = top; y < top + box.height() && !changed; ++y)
                for (int x = 3; x < 3 + box.width() && !changed; ++x)
                    changed = before.pixel(x, y) != after.pixel(x, y);
            QVERIFY2(changed, qPrintable(a->text()));
        }
    }
    void theDefaultItemIsDrawnBold()
    {
        // Two items with the same caption; the menu names the second as its
        // default. The first item has a submenu whose default is some other
        // item, which must not make the first item bold.
        QMenu menu;
        QMenu sub;
        QAction *inner = sub.addAction(QStringLiteral("Inner"));
        sub.setDefaultAction(inner);
        QAction *plain = menu.addMenu(&sub);
        plain->setText(QStringLiteral("Same"));
        QAction *def = menu.addAction(QStringLiteral("Same"));
        menu.setDefaultAction(def);
        TPopupMenus97 engine;
        engine.setPopupMenu(&menu);
        engine.Brush = QColor(200, 200, 200);
        engine.popup(QPoint(10, 10));
        const QImage img = grab(engine.view());
        QRect rp = engine.itemRect(plain), rd = engine.itemRect(def);
        // Compare the caption areas only (the submenu arrow is not text).
        rp.setRight(rp.right() - TPopupMenus97::MarkAllowance);
        rd.setRight(rd.right() - TPopupMenus97::MarkAllowance);
        const int inkPlain = inkIn(img, rp, engine.Brush), inkDefault = inkIn(img, rd, engine.Brush);
        QVERIFY2(inkDefault > inkPlain * 11 / 10, qPrintable(QStringLiteral("%1 vs %2").arg(inkDefault).arg(inkPlain)));
        engine.close();
    }

    void bannerItemsAreTheItemsOfThePopUpMenuItself()
    {
        NestedMenu m;
        QList<QAction *> top = {m.open, m.recentItem, m.exit};
        QList<QAction *> below = {m.first, m.deep};
        QList<int> plain;
        for (QAction *a : top + below)
            plain << m.engine.measureItem(a).width();
        m.engine.Banner = true;
        m.engine.BannerWidth = 24;
        m.engine.BannerColor = m.engine.BannerEndColor = QColor(0, 0, 160);
        for (int i = 0; i < top.size(); ++i)
            QCOMPARE(m.engine.measureItem(top[i]).width(), plain[i] + 24);
        for (int i = 0; i < below.size(); ++i)
            QCOMPARE(m.engine.measureItem(below[i]).width(), plain[top.size() + i]);

        m.engine.popup(QPoint(20, 20));
        QWidget *v = m.engine.view();
        QTest::mouseMove(v, m.engine.itemRect(m.recentItem).center());
        QWidget *sub = m.engine.viewOf(&m.recent);
        QVERIFY(sub);
        const QImage img = grab(v), subImg = grab(sub);
        // The strip runs down the left edge over every item; each caption is
        // drawn beside it, not under it.
        const QRect o = m.engine.itemRect(m.open);
        for (int y = o.top(); y < v->height() - 3; y += 5)
            QCOMPARE(img.pixelColor(o.left() + 12, y), QColor(0, 0, 160));
        QVERIFY(inkIn(img, o.adjusted(26, 0, 0, 0), m.engine.Brush) > 0);
        // A submenu has no banner.
        QVERIFY(subImg.pixelColor(5, m.engine.itemRect(m.first).center().y()) != QColor(0, 0, 160));
        m.engine.close();
    }

    void submenusOpenBesideTheirItemAndTheirItemsCanBeChosen()
    {
        NestedMenu m;
        QSignalSpy deep(m.deep, &QAction::triggered);
        bool shown = false;
        connect(&m.more, &QMenu::aboutToShow, [&] { shown = true; });
        m.engine.popup(QPoint(20, 20));
        QWidget *v = m.engine.view();
        QVERIFY(QTest::qWaitForWindowExposed(v));
        // By mouse: hovering opens a submenu beside its item, and so on down.
        QTest::mouseMove(v, m.engine.itemRect(m.recentItem).center());
        QWidget *recent = m.engine.viewOf(&m.recent);
        QVERIFY(recent && recent->isVisible());
        QVERIFY(recent->x() >= v->geometry().right() - 3);
        QTest::mouseMove(recent, m.engine.itemRect(m.moreItem).center());
        QWidget *more = m.engine.viewOf(&m.more);
        QVERIFY(more);
        QVERIFY(shown);
        // Back onto another item of the first menu: the submenus close.
        QTest::mouseMove(more, more->mapFromGlobal(v->mapToGlobal(m.engine.itemRect(m.open).center())));
        QTRY_VERIFY(!m.engine.viewOf(&m.recent));
        QTest::mouseMove(v, m.engine.itemRect(m.recentItem).center());
        QTest::mouseMove(m.engine.viewOf(&m.recent), m.engine.itemRect(m.moreItem).center());
        more = m.engine.viewOf(&m.more);
        QTest::mouseClick(more, Qt::LeftButton, {}, m.engine.itemRect(m.deep).center());
        QCOMPARE(deep.count(), 1);
        QTRY_VERIFY(!m.engine.view());

        // By keys: Right opens a submenu on its first item, Left and Esc
        // close only the submenu, Enter chooses; exec() returns the item.
        QTimer::singleShot(50, [&] {
            QWidget *w = m.engine.view();
            QTest::keyClick(w, Qt::Key_Down);  // Open
            QTest::keyClick(w, Qt::Key_Down);  // Recent
            QTest::keyClick(w, Qt::Key_Right); // Recent > First
            QWidget *r = m.engine.viewOf(&m.recent);
            QTest::keyClick(r, Qt::Key_Left);
            QVERIFY(!m.engine.viewOf(&m.recent) || !m.engine.viewOf(&m.recent)->isVisible());
            QTest::keyClick(w, Qt::Key_Return); // Recent > First again
            r = m.engine.viewOf(&m.recent);
            QTest::keyClick(r, Qt::Key_Escape);
            QVERIFY(m.engine.view() && m.engine.view()->isVisible());
            QTest::keyClick(w, Qt::Key_Right);
            r = m.engine.viewOf(&m.recent);
            QTest::keyClick(r, Qt::Key_Down); // Second
            QTest::keyClick(r, Qt::Key_Return);
        });
        QCOMPARE(m.engine.exec(QPoint(20, 20)), m.second);
    }

    void acceleratorsReachItemsInSubmenus_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("open"); // a submenu left open, if any
        QTest::newRow("top level") << "o" << "Open" << "";
        QTest::newRow("upper case") << "O" << "Open" << "";
        QTest::newRow("a submenu item opens it") << "r" << "" << "Recent";
        QTest::newRow("then one of its items") << "rs" << "Second" << "";
        QTest::newRow("found below the top level") << "f" << "First" << "";
        QTest::newRow("two levels down") << "d" << "Deep" << "";
        QTest::newRow("disabled items are passed over") << "x" << "Exit" << "";
        QTest::newRow("no such accelerator") << "q" << "" << "";
    }

    void acceleratorsReachItemsInSubmenus()
    {
        QFETCH(QString, keys);
        QFETCH(QString, chosen);
        QFETCH(QString, open);
        NestedMenu m;
        QAction *fired = nullptr;
        for (QAction *a : {m.open, m.first, m.second, m.deep, m.exit})
            connect(a, &QAction::triggered, [&fired, a] { fired = a; });
        m.engine.popup(QPoint(20, 20));
        for (QChar c : keys) {
            QWidget *target = QApplication::activePopupWidget();
            QVERIFY(target);
            QTest::keyClicks(target, QString(c));
        }
        QCOMPARE(fired ? QString(fired->text()).remove(QLatin1Char('&')) : QString(), chosen);
        if (!open.isEmpty()) {
            QWidget *sub = m.engine.viewOf(open == QLatin1String("Recent") ? &m.recent : &m.more);
            QVERIFY(sub && sub->isVisible());
        }
        if (chosen.isEmpty())
            QVERIFY(m.engine.view());
        else
            QTRY_VERIFY(!m.engine.view());
        m.engine.close();
    }

    void theMenuFontFollowsTheSystemWhileDefaultFontIsOn()
    {
        const QFont before = QApplication::font("QMenu");
        QMenu menu;
        menu.addAction(QStringLiteral("Item"));
        TPopupMenus97 follows, fixed;
        follows.setPopupMenu(&menu);
        QFont own(QStringLiteral("Serif"));
        own.setPixelSize(13);
        fixed.setFont(own);
        follows.popup(QPoint(10, 10));
        const int height = follows.view()->height();

        QFont changed = before;
        changed.setPixelSize(QFontInfo(before).pixelSize() * 3);
        // As the desktop does it: Qt loads the new fonts, then tells the
        // program's windows that the settings changed.
        QApplication::setFont(changed, "QMenu");
        QEvent themeChange(QEvent::ThemeChange);
        QCoreApplication::sendEvent(follows.view()->windowHandle(), &themeChange);
        QCOMPARE(follows.Font(), changed);
        QCOMPARE(follows.HiliteFont(), changed);
        QVERIFY(follows.view()->height() > height); // the open menu is measured again
        QCOMPARE(fixed.Font(), own);
        QVERIFY(!fixed.DefaultFont());
        QApplication::setFont(before, "QMenu");
        QCoreApplication::sendEvent(follows.view()->windowHandle(), &themeChange);
        QCOMPARE(follows.Font(), before);
        follows.close();
    }

    void theItemSelectedByKeysShowsAFocusRectangle()
    {
        PaletteMenu m;
        TOwnerDrawState stateOfB = 0;
        m.engine.OnDrawItem = [&](QMenu *, QAction *item, const QRect &r, TOwnerDrawState state) {
            if (item == m.items[2])
                stateOfB = state;
            m.engine.Canvas()->fillRect(r, Qt::red);
            return true;
        };
        auto frameInk = [&](const QImage &img) {
            const QRect r = m.engine.itemRect(m.items[2]);
            int n = 0;
            for (int x = r.left(); x <= r.right(); ++x)
                n += img.pixelColor(x, r.top()) != QColor(Qt::red);
            for (int y = r.top(); y <= r.bottom(); ++y)
                n += img.pixelColor(r.left(), y) != QColor(Qt::red);
            return n;
        };
        m.engine.popup(QPoint(50, 50));
        QWidget *v = m.engine.view();
        QTest::mouseMove(v, m.engine.itemRect(m.items[2]).center());
        QCOMPARE(frameInk(grab(v)), 0);
        QCOMPARE(stateOfB & (odSelected | odFocused), int(odSelected));
        QTest::keyClick(v, Qt::Key_Up);
        QTest::keyClick(v, Qt::Key_Down); // back on b, now from the keyboard
        QVERIFY(frameInk(grab(v)) > 8);
        QCOMPARE(stateOfB & (odSelected | odFocused), odSelected | odFocused);
        m.engine.close();
    }
};

QTEST_MAIN(Menus97Test)
#include "menus97_qtest.moc"
