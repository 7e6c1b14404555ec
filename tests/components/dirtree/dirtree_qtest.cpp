// The folder tree over mounted volumes the test gives it: opening paths,
// which folders show and with a "+", their order, and volumes that come and
// go.

#include "components/dirtree/dirtree.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

class DirTreeTest : public QObject
{
    Q_OBJECT

    QTemporaryDir volA, volB, volC, tables;
    QList<TMountedVolume> mounted; // what the trees are told is mounted
    std::function<QList<TMountedVolume>()> source = [this] { return mounted; };

    static void mk(const QString &root, const QString &rel) { QVERIFY(QDir(root).mkpath(rel)); }
    static TMountedVolume vol(int id, const QString &mountPoint, const char *type = "ext4")
    {
        return {mountPoint, QString::fromLatin1(type), QStringLiteral("/dev/fake%1").arg(id), QString()};
    }
    void setMounted(const QList<TMountedVolume> &volumes) { mounted = volumes; }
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
        setMounted({vol(10, "/proc", "proc"), vol(11, volA.path()), vol(12, volB.path())});
    }

    // Without a source of its own the tree takes the system's volumes as
    // QStorageInfo reports them, the root file system among them.
    void readsTheSystemsVolumesThroughStorageInfo()
    {
        const QList<TMountedVolume> now = mountedVolumes();
        QStringList points;
        for (const TMountedVolume &m : now)
            points << m.mountPoint;
        QVERIFY2(points.contains(QStringLiteral("/")), qPrintable(points.join(' ')));
        bool rootShown = false;
        for (const TVolume &v : classifyMounts(now).volumes)
            rootShown = rootShown || v.mountPoint == QLatin1String("/");
        QVERIFY(rootShown);
        TDirTree t;
        t.OpenPath(QStringLiteral("/"));
        QCOMPARE(t.GetSelectedPath(), QStringLiteral("/"));
    }

    void opensAPathReadingTheWayAndGivesItBack()
    {
        TDirTree t;
        t.setVolumeSource(source);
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
        t.setVolumeSource(source);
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
        t.setVolumeSource(source);
        t.OpenPath(volB.path() + "/x");
        QSignalSpy changes(&t, &TDirTree::Change);
        const QStringList before = roots(t);
        // C is inserted among the roots in order of path.
        setMounted({vol(10, "/proc", "proc"), vol(11, volA.path()), vol(12, volB.path()), vol(13, volC.path())});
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
        setMounted({vol(10, "/proc", "proc"), vol(11, volA.path()), vol(13, volC.path())});
        t.checkMounts();
        QCOMPARE(t.topLevelItemCount(), 2);
        QVERIFY(!roots(t).join(' ').contains(volB.path()));
        QCOMPARE(changes.size(), 2);
        QVERIFY(!t.GetSelectedPath().startsWith(volB.path()));
        QVERIFY(t.GetSelectedPath() != QStringLiteral("?")); // the selection moved to a volume that is there

        // Something else mounted on A: its node is read anew.
        t.OpenPath(volA.path() + "/Data");
        setMounted({vol(10, "/proc", "proc"), vol(21, volA.path(), "vfat"), vol(13, volC.path())});
        t.checkMounts();
        QCOMPARE(t.GetSelectedPath(), volA.path() + "/");
        QVERIFY(!t.currentItem()->isExpanded());
        setMounted({vol(10, "/proc", "proc"), vol(11, volA.path()), vol(12, volB.path())});
    }

    // A shown tree notices a change of the mount table by itself.
    void noticesMountChangesWhileShown()
    {
        TDirTree t;
        t.setVolumeSource(source);
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        QCOMPARE(t.topLevelItemCount(), 2);
        setMounted({vol(10, "/proc", "proc"), vol(11, volA.path()), vol(12, volB.path()), vol(13, volC.path())});
        QTRY_COMPARE_WITH_TIMEOUT(t.topLevelItemCount(), 3, 10000);
        setMounted({vol(10, "/proc", "proc"), vol(11, volA.path()), vol(12, volB.path())});
    }

    // The owner leaves folders out, searches them itself (its values ride
    // on the nodes), sees each new node's icon and each deleted node.
    void ownerEventsShapeTheTree()
    {
        QStringList asked, iconed;
        int deleted = 0, beforeEnd = -1;
        const QString a = volA.path(), b = volB.path();
        {
            TDirTree t;
            t.setVolumeSource(source);
            t.OnAddDir = [&](TDirTree *sender, const QString &path, bool &doAdd) {
                QCOMPARE(sender, &t);
                asked << path;
                doAdd = path != b + "/" && path != a + "/Data/b/";
            };
            t.OnGetIcon = [&](TDirTree *, QTreeWidgetItem *node) {
                iconed << node->text(0);
                node->setToolTip(0, QStringLiteral("mine"));
            };
            t.OnDeleteItem = [&](TDirTree *, QTreeWidgetItem *) { ++deleted; };
            t.OpenPath(a + "/Data");
            QCOMPARE(roots(t).size(), 1); // B's root was left out
            QVERIFY(asked.contains(a + "/Data/"));
            QVERIFY(!asked.contains(a + "/RECYCLED/old/")); // below the trash: never asked
            QTreeWidgetItem *data = t.currentItem();
            t.expandItem(data);
            QCOMPARE(childTexts(data), QString::fromUtf8("가 나 다 A System").split(' '));
            QVERIFY(iconed.contains("System"));
            QCOMPARE(child(data, "System")->toolTip(0), QStringLiteral("mine"));
            QVERIFY(deleted >= 1); // the placeholder of Data went when it was read

            // A search of the owner's own: only folders it accepts, with
            // the values it gives, handed down to the search below them.
            QList<qint32> valuesOnEntry;
            int step = 0;
            t.OnFindDir = [&](TDirTree *, const QString &path, TDirRec &rec, int &result, bool first) {
                if (first)
                    step = 0;
                valuesOnEntry << rec.Value;
                QList<TDirRec> listing;
                if (path == a + "/")
                    listing = {{TDirRec::faDirectory, "Data", 0}};
                else if (path == a + "/Data/")
                    listing = {{TDirRec::faDirectory, "System", 0}};
                else if (path == a + "/Data/System/")
                    listing = {{TDirRec::faDirectory, "..", 0}, {0, "note.txt", 0},
                               {TDirRec::faDirectory | TDirRec::faHidden, "hid", 0},
                               {TDirRec::faDirectory, "virtual", 7}};
                else
                    listing = {{TDirRec::faDirectory, "inner", rec.Value + 1}};
                if (step >= listing.size()) {
                    result = 18;
                    return;
                }
                rec = listing[step++];
            };
            t.OpenPath(a + "/Data/System");
            const int before = deleted;
            t.setGoBelowRecycleBin(true); // rebuilt through the owner's search
            QVERIFY(deleted > before + 5); // every old node went through the event
            QTreeWidgetItem *system = t.currentItem();
            QCOMPARE(system->text(0), QStringLiteral("System"));
            QVERIFY(hasPlus(system));
            t.expandItem(system);
            QCOMPARE(childTexts(system), QStringList{"virtual"});
            QCOMPARE(TDirTree::Value(system->child(0)), 7);
            QCOMPARE(TDirTree::Value(system), 0);
            QVERIFY(valuesOnEntry.contains(7)); // the probe of "virtual" started from its value
            QVERIFY(hasPlus(system->child(0)));
            beforeEnd = deleted;
        }
        // The tree going away tells the owner nothing (it may be going too).
        QCOMPARE(deleted, beforeEnd);
    }

    void marksSharedFoldersAndReportsDroppedFiles()
    {
        const QString a = volA.path();
        QFile conf(tables.filePath("smb.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("[global]\nworkgroup = X\n[data]\n  Path = %1/Data\n").arg(a).toUtf8());
        conf.close();

        TDirTree t;
        t.setVolumeSource(source);
        t.setShareDefinitions({conf.fileName()});
        t.resize(300, 600);
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        t.OpenPath(a + "/Data");
        QTreeWidgetItem *data = t.currentItem();
        QTreeWidgetItem *root = data->parent();
        const qint64 plainIcon = data->icon(0).cacheKey();
        QCOMPARE(TDirTree::overlayIndex(data), -1);
        t.setShowShareOverlay(true);
        QCOMPARE(TDirTree::overlayIndex(data), 0);
        QCOMPARE(TDirTree::overlayIndex(root), -1);
        QVERIFY(data->icon(0).cacheKey() != plainIcon);
        t.expandItem(data); // new nodes are marked as they come
        QCOMPARE(TDirTree::overlayIndex(child(data, "System")), -1);
        t.setShowShareOverlay(false);
        QCOMPARE(TDirTree::overlayIndex(data), -1);
        QCOMPARE(data->icon(0).cacheKey(), plainIcon);

        struct Drop {
            QString dir;
            QStringList files;
            Qt::KeyboardModifiers shift;
            int calls = 0;
        } got;
        t.OnDropFiles = [&](TDirTree *, int, int, const QString &dir, const QStringList &files,
                            Qt::KeyboardModifiers shift) {
            got = {dir, files, shift, got.calls + 1};
        };
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile("/tmp/one.txt"), QUrl::fromLocalFile("/tmp/두 번째.hwp"),
                      QUrl("https://example.com/x")});
        const QPoint onData = t.visualItemRect(data).center();
        auto drop = [&](QPoint at) {
            QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::ShiftModifier);
            QCoreApplication::sendEvent(t.viewport(), &enter);
            QDropEvent e(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::ShiftModifier);
            QCoreApplication::sendEvent(t.viewport(), &e);
        };
        drop(onData); // not accepting drops: nothing
        QCOMPARE(got.calls, 0);
        t.setAcceptDropFiles(true);
        QVERIFY(t.viewport()->acceptDrops());
        drop(onData);
        QCOMPARE(got.calls, 1);
        QCOMPARE(got.dir, a + "/Data/");
        QCOMPARE(got.files, (QStringList{"/tmp/one.txt", QString::fromUtf8("/tmp/두 번째.hwp")}));
        QCOMPARE(got.shift, Qt::KeyboardModifiers(Qt::ShiftModifier));
        QCOMPARE(t.droppedFiles(), got.files);
        drop(QPoint(5, t.viewport()->height() - 2)); // below the last node: no target
        QCOMPARE(got.calls, 1);
    }
};

QTEST_MAIN(DirTreeTest)
#include "dirtree_qtest.moc"
