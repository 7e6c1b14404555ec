// The folder tree over a mount table of its own: opening paths, which
// folders show and with a "+", their order, and volumes that come and go.

#include "components/dirtree/dirtree.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

class DirTreeTest : public QObject
{
    Q_OBJECT

    QTemporaryDir volA, volB, volC, tables;
    QString mountFile;

    static void mk(const QString &root, const QString &rel) { QVERIFY(QDir(root).mkpath(rel)); }
    static QString line(int id, const QString &mountPoint, const char *type = "ext4")
    {
        QString mp = mountPoint;
        mp.replace(QLatin1Char(' '), QStringLiteral("\\040"));
        return QStringLiteral("%1 1 8:%1 / %2 rw,relatime shared:1 - %3 /dev/fake%1 rw\n").arg(id).arg(mp, QLatin1String(type));
    }
    void writeTable(const QString &text)
    {
        QFile f(mountFile);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    static QStringList childTexts(QTreeWidgetItem *n)
    {
        QStringList t;
        for (int i = 0; i < n->childCount(); ++i)
            t << n->child(i)->text(0);
        return t;
    }
    static QTreeWidgetItem *child(QTreeWidgetItem *n, const QString &text)
    {
        for (int i = 0; i < n->childCount(); ++i)
            if (n->child(i)->text(0) == text)
                return n->child(i);
        return nullptr;
    }
    static bool hasPlus(QTreeWidgetItem *n) { return n && n->childCount() > 0; }
    QStringList roots(TDirTree &t)
    {
        QStringList r;
        for (int i = 0; i < t.topLevelItemCount(); ++i)
            r << t.topLevelItem(i)->text(0);
        return r;
    }

private slots:
    void initTestCase()
    {
        const QString a = volA.path();
        for (const char *d : {"Data/System/deep", "Data/나", "Data/가", "Data/b", "Data/A", "Data/다", "OnlyHidden/.git",
                              "RECYCLED/old/older", ".config/app", "Data/.secret"})
            mk(a, QString::fromUtf8(d));
        mk(volB.path(), "x");
        mountFile = tables.filePath("mountinfo");
        writeTable(line(10, "/proc", "proc") + line(11, volA.path()) + line(12, volB.path()));
    }

    void opensAPathReadingTheWayAndGivesItBack()
    {
        TDirTree t;
        t.setMountTable(mountFile);
        QDir::setCurrent(volB.path() + "/x");
        QCOMPARE(t.GetSelectedPath(), QStringLiteral("?"));
        t.OpenPath(volA.path() + "/data/SYSTEM"); // another case: the folder on disk is found
        QCOMPARE(t.GetSelectedPath(), volA.path() + "/Data/System/");
        QString out;
        t.GetSelectedPath(out);
        QCOMPARE(out, volA.path() + "/Data/System/");

        // "?" changes nothing, an empty path is refused, a missing folder
        // opens the volume of the current folder.
        t.OpenPath("?");
        QCOMPARE(t.GetSelectedPath(), volA.path() + "/Data/System/");
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, t.OpenPath(QString()));
        t.OpenPath(volA.path() + "/no/such/folder");
        QCOMPARE(t.GetSelectedPath(), volB.path() + "/");
        QCOMPARE(t.lastFolder(volA.path()), volA.path() + "/Data/System/");

        // A hidden folder that a path names is shown.
        t.OpenPath(volA.path() + "/.config/app");
        QCOMPARE(t.GetSelectedPath(), volA.path() + "/.config/app/");
    }

    void showsFoldersInKoreanOrderWithPlusOnlyWhereOneFollows()
    {
        TDirTree t;
        t.setMountTable(mountFile);
        t.OpenPath(volA.path());
        QCOMPARE(roots(t).size(), 2); // the system view is no volume
        QTreeWidgetItem *root = t.currentItem();
        QVERIFY(root);
        t.expandItem(root);
        QCOMPARE(childTexts(root), (QStringList{"Data", "OnlyHidden", "RECYCLED"}));
        QVERIFY(hasPlus(child(root, "Data")));
        QVERIFY(!hasPlus(child(root, "OnlyHidden")));
        QTreeWidgetItem *trash = child(root, "RECYCLED");
        QVERIFY(!hasPlus(trash));
        t.expandItem(trash);
        QCOMPARE(trash->childCount(), 0);

        QTreeWidgetItem *data = child(root, "Data");
        t.expandItem(data);
        // Korean order: Hangul first, then Latin letters ignoring case.
        QCOMPARE(childTexts(data), QString::fromUtf8("가 나 다 A b System").split(' '));
        QVERIFY(hasPlus(child(data, "System")));
        QVERIFY(!hasPlus(child(data, "A")));

        // Hidden folders show when the filter asks for them.
        t.setDirTypes(bitOf(TDirType::dtNormal) | bitOf(TDirType::dtAll) | bitOf(TDirType::dtHidden));
        t.OpenPath(volA.path() + "/OnlyHidden");
        QVERIFY(hasPlus(t.currentItem()));
    }

    void followsVolumesThatComeAndGo()
    {
        TDirTree t;
        t.setMountTable(mountFile);
        t.OpenPath(volB.path() + "/x");
        QSignalSpy changes(&t, &TDirTree::Change);
        const QStringList before = roots(t);
        // C is inserted among the roots in order of path.
        writeTable(line(10, "/proc", "proc") + line(11, volA.path()) + line(12, volB.path()) + line(13, volC.path()));
        t.checkMounts();
        QCOMPARE(t.topLevelItemCount(), 3);
        QStringList paths;
        for (int i = 0; i < 3; ++i)
            paths << t.topLevelItem(i)->text(0).section('(', -1).chopped(1);
        QStringList sorted = paths;
        sorted.sort();
        QCOMPARE(paths, sorted);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(t.GetSelectedPath(), volB.path() + "/x/");

        // B goes: its node and the selection inside it go with it.
        writeTable(line(10, "/proc", "proc") + line(11, volA.path()) + line(13, volC.path()));
        t.checkMounts();
        QCOMPARE(t.topLevelItemCount(), 2);
        QVERIFY(!roots(t).join(' ').contains(volB.path()));
        QCOMPARE(changes.size(), 2);
        QVERIFY(!t.GetSelectedPath().startsWith(volB.path()));
        QVERIFY(t.GetSelectedPath() != QStringLiteral("?")); // the selection moved to a volume that is there

        // Something else mounted on A: its node is read anew.
        t.OpenPath(volA.path() + "/Data");
        writeTable(line(10, "/proc", "proc") + line(21, volA.path(), "vfat") + line(13, volC.path()));
        t.checkMounts();
        QCOMPARE(t.GetSelectedPath(), volA.path() + "/");
        QVERIFY(!t.currentItem()->isExpanded());
        writeTable(line(10, "/proc", "proc") + line(11, volA.path()) + line(12, volB.path()));
    }

    // A shown tree notices a change of the mount table by itself.
    void noticesMountChangesWhileShown()
    {
        TDirTree t;
        t.setMountTable(mountFile);
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        QCOMPARE(t.topLevelItemCount(), 2);
        writeTable(line(10, "/proc", "proc") + line(11, volA.path()) + line(12, volB.path()) + line(13, volC.path()));
        QTRY_COMPARE_WITH_TIMEOUT(t.topLevelItemCount(), 3, 10000);
        writeTable(line(10, "/proc", "proc") + line(11, volA.path()) + line(12, volB.path()));
    }
};

QTEST_MAIN(DirTreeTest)
#include "dirtree_qtest.moc"
