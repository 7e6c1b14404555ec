/*
 * Shows the mounted volumes and the folders below them as a tree that is filled as it is opened.
 * The list of mounts is split into volumes, which become the roots, and system views, which the
 * folder listing leaves out; while the tree is visible a timer reads the list again and renews
 * just the roots that differ. A node's state lives in its item data: its path, whether its
 * subfolders are read, its share mark. The roots must be loaded before a path can be opened, and
 * OpenPath sees to that itself. While m_lock is above zero, selection changes go unreported.
 */
#include "components/dirtree/dirtree.h"

#include <QApplication>
#include <QCollator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QStorageInfo>
#include <QStyle>
#include <QTimer>

#include <stdexcept>

#include <dirent.h>
#include <sys/stat.h>

namespace {

constexpr int PathRole = Qt::UserRole + 1;   // folder path with a trailing "/"; none on a placeholder
constexpr int ReadRole = Qt::UserRole + 2;   // subfolders read
constexpr int VolumeRole = Qt::UserRole + 3; // mount point of a volume node
constexpr int IdentityRole = Qt::UserRole + 4; // what is mounted there (a volume node)
constexpr int ValueRole = Qt::UserRole + 5;   // the owner's value (OnFindDir)
constexpr int OverlayRole = Qt::UserRole + 6; // 0 when marked shared
constexpr int PlainIconRole = Qt::UserRole + 7; // the icon without the share emblem
constexpr int PollMs = 2000;

// File systems that are views of the system, never volumes of the user.
const QSet<QString> &pseudoTypes()
{
    static const QSet<QString> s{
        "proc",      "sysfs",     "devtmpfs",    "devpts",   "cgroup",  "cgroup2",     "securityfs", "debugfs",
        "tracefs",   "configfs",  "fusectl",     "mqueue",   "hugetlbfs", "bpf",       "pstore",     "autofs",
        "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",     "selinuxfs", "fuse.gvfsd-fuse", "fuse.portal"};
    return s;
}

// Types that make a volume a network drive. giveProbe does not look into such a volume, so a
// server that does not answer cannot hold up the loading of the roots.
const QSet<QString> &remoteTypes()
{
    static const QSet<QString> s{"nfs", "nfs4", "cifs", "smb3", "smbfs", "afs", "ceph", "glusterfs", "davfs",
                                 "fuse.sshfs", "fuse.rclone", "fuse.s3fs", "9p", "virtiofs"};
    return s;
}

// The added slash keeps "/mnt2" from counting as under "/mnt". It also means that folder "/"
// matches nothing but itself, so volumeNodeFor tests for the root on its own.
bool isUnder(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

QString readSmallFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
}

// The device's "removable" flag, from the partition's disk when the
// partition has none of its own.
bool isRemovableDevice(const QString &source)
{
    if (!source.startsWith(QLatin1String("/dev/")))
        return false;
    // Resolves links such as those in /dev/disk, because /sys/class/block knows the kernel's
    // device names. A device that does not exist gives an empty path.
    const QString dev = QFileInfo(source).canonicalFilePath().section(QLatin1Char('/'), -1);
    if (dev.isEmpty())
        return false;
    const QString sys = QFileInfo(QStringLiteral("/sys/class/block/") + dev).canonicalFilePath();
    if (sys.isEmpty())
        return false;
    if (readSmallFile(sys + QStringLiteral("/removable")) == QLatin1String("1"))
        return true;
    // A partition's folder lies inside that of its disk: for sdb1 the path ends in "sdb/sdb1", and
    // the flag is read from "sdb".
    return readSmallFile(QFileInfo(sys).path() + QStringLiteral("/removable")) == QLatin1String("1");
}

QString kindWord(TDriveType t, const QString &mountPoint)
{
    // The root is named by its place, whatever its drive type.
    if (mountPoint == QLatin1String("/"))
        return QStringLiteral("시스템");
    switch (t) {
    case TDriveType::drtRemovable: return QStringLiteral("이동식 디스크");
    case TDriveType::drtRemote: return QStringLiteral("네트워크 드라이브");
    case TDriveType::drtCDRom: return QStringLiteral("광 디스크");
    case TDriveType::drtRamDisk: return QStringLiteral("RAM 디스크");
    case TDriveType::drtFixed: return QStringLiteral("로컬 디스크");
    case TDriveType::drtUnknown: break;
    }
    return QStringLiteral("디스크");
}

// path with each element in the case it has on disk, where a folder of
// that name exists in another case only.
QString diskCase(const QString &path)
{
    // Most paths exist as given and need no folder listing. Otherwise "/home/User/docs" becomes
    // "/home/user/Docs" when the disk has that. An element with no match stays as typed, so the
    // result need not exist.
    if (QFileInfo::exists(path))
        return path;
    QString done = QStringLiteral("/");
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i) {
        QString next = done + parts[i];
        if (!QFileInfo::exists(next)) {
            const QStringList names = QDir(done).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
            for (const QString &n : names)
                if (n.compare(parts[i], Qt::CaseInsensitive) == 0) {
                    next = done + n;
                    break;
                }
        }
        done = next + (i + 1 < parts.size() ? QStringLiteral("/") : QString());
    }
    return done;
}

QString withSlash(const QString &path) { return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/'); }
QString withoutSlash(const QString &path)
{
    // The root keeps its slash; without the size test "/" would become an empty path.
    return path.size() > 1 && path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path;
}

} // namespace

QList<TMountedVolume> mountedVolumes()
{
    QList<TMountedVolume> out;
    for (const QStorageInfo &v : QStorageInfo::mountedVolumes()) {
        if (!v.isValid() || !v.isReady())
            continue;
        // The trailing slash is dropped here because mount points are compared as plain strings
        // from now on, as keys and in isUnder.
        out.append({withoutSlash(v.rootPath()), QString::fromLatin1(v.fileSystemType()), QFile::decodeName(v.device()),
                    v.name()});
    }
    return out;
}

// Sorts the mounts into volumes and system views. A mount that is not a volume still removes an
// earlier one at its place, since it hides that one. The volumes come out ordered by mount point,
// which gives the roots their order.
TMountTable classifyMounts(const QList<TMountedVolume> &mounted)
{
    TMountTable t;
    // The system's own views, whether or not they are reported as mounted.
    for (const char *view : {"/proc", "/sys", "/dev", "/run"})
        t.systemViews.insert(QString::fromLatin1(view));
    QMap<QString, TVolume> byPlace; // a later mount hides an earlier one at the same place
    for (const TMountedVolume &m : mounted) {
        TVolume v;
        v.mountPoint = m.mountPoint;
        v.fsType = m.fsType;
        v.source = m.device;
        v.label = m.label;
        // Something else mounted at the same place reads as another volume.
        v.identity = m.device + QLatin1Char('|') + m.fsType + QLatin1Char('|') + m.label;
        const QString &mp = v.mountPoint;

        const bool pseudo = pseudoTypes().contains(v.fsType);
        // These places win over the system ones: /run/media/user/STICK lies under /run and is a
        // volume all the same.
        const bool userPlace = isUnder(mp, "/mnt") || isUnder(mp, "/media") || isUnder(mp, "/run/media");
        const bool systemPlace = mp != QLatin1String("/") && !userPlace
            && (isUnder(mp, "/proc") || isUnder(mp, "/sys") || isUnder(mp, "/dev") || isUnder(mp, "/run")
                || isUnder(mp, "/boot") || isUnder(mp, "/snap") || isUnder(mp, "/var/lib") || isUnder(mp, "/var/snap"));
        const bool ram = v.fsType == QLatin1String("tmpfs") || v.fsType == QLatin1String("ramfs");
        if (pseudo || systemPlace) {
            // Views are refused by accepts() as folders too. Mounts under /boot, /snap, /var/lib
            // or /var/snap merely get no root of their own, and their folders stay reachable from
            // the volume above.
            if (pseudo || isUnder(mp, "/run") || isUnder(mp, "/dev") || isUnder(mp, "/proc") || isUnder(mp, "/sys"))
                t.systemViews.insert(mp);
            byPlace.remove(mp);
            continue;
        }
        // A tmpfs on /tmp gets no root but stays visible as a folder. The directory test drops
        // single files that are mounted over another file.
        if ((ram && !userPlace) || !QFileInfo(mp).isDir()) {
            byPlace.remove(mp);
            continue;
        }
        // The first match decides, so an ISO image under /media is an optical disc, not a
        // removable one. A mount under /media or /run/media counts as removable even without the
        // device's flag, which USB hard disks often lack; one under /mnt needs the flag.
        if (remoteTypes().contains(v.fsType))
            v.type = TDriveType::drtRemote;
        else if (v.fsType == QLatin1String("iso9660") || v.fsType == QLatin1String("udf")
                 || v.source.startsWith(QLatin1String("/dev/sr")))
            v.type = TDriveType::drtCDRom;
        else if (ram)
            v.type = TDriveType::drtRamDisk;
        else if (isRemovableDevice(v.source) || (userPlace && !isUnder(mp, "/mnt")))
            v.type = TDriveType::drtRemovable;
        else
            v.type = TDriveType::drtFixed;
        byPlace.insert(mp, v);
    }
    t.volumes = byPlace.values();
    return t;
}

// ---- The tree ---------------------------------------------------------------

// Every node of the tree, so that its deletion reaches OnDeleteItem however
// it goes (a cleared tree, a renewed volume, a removed one).
class TDirTree::Node : public QTreeWidgetItem
{
public:
    explicit Node(TDirTree *tree) : m_tree(tree) {}
    // A node is reported before its children, which the base destructor deletes afterwards.
    // Placeholders are nodes as well, so the handler also gets items without a path.
    ~Node() override
    {
        if (m_tree->OnDeleteItem)
            m_tree->OnDeleteItem(m_tree, this);
    }

private:
    TDirTree *m_tree; // the tree deletes its nodes before it goes
};

qint32 TDirTree::Value(const QTreeWidgetItem *node) { return node ? node->data(0, ValueRole).toInt() : 0; }

// 0 for a node marked shared, -1 for null, for a node not checked yet and for one found not
// shared.
int TDirTree::overlayIndex(const QTreeWidgetItem *node)
{
    return node && node->data(0, OverlayRole).isValid() ? node->data(0, OverlayRole).toInt() : -1;
}

TDirTree::TDirTree(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    // The code puts the nodes in order itself and inserts at computed positions, which automatic
    // sorting would upset.
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    InitialDirectory = QDir::currentPath();
    connect(this, &QTreeWidget::itemExpanded, this, &TDirTree::expanded);
    connect(this, &QTreeWidget::currentItemChanged, this, &TDirTree::selectionChanged);
    m_poll = new QTimer(this);
    m_poll->setSingleShot(true);
    m_poll->setInterval(PollMs);
    // The single-shot timer is started again after the check, so slow checks cannot pile up. A
    // hidden tree is not polled; showEvent starts the timer again.
    connect(m_poll, &QTimer::timeout, this, [this] {
        m_poll->stop();
        checkMounts();
        if (isVisible())
            m_poll->start();
    });
}

// The nodes cannot be left to the base destructor: ~Node reads OnDeleteItem, a member that is
// already destroyed by then.
TDirTree::~TDirTree()
{
    ++m_lock; // no selection change while the nodes go
    // Nodes go while the tree is whole; the owner, itself going away, hears
    // of none of them.
    OnDeleteItem = nullptr;
    clear();
}

void TDirTree::setDirTypes(TDirTypes types)
{
    if (types == m_dirTypes)
        return;
    // The filter applies to folders at any depth, so the whole tree is read again.
    m_dirTypes = types;
    refresh();
}

void TDirTree::setGoBelowRecycleBin(bool on)
{
    if (on == m_belowTrash)
        return;
    m_belowTrash = on;
    refresh();
}

// Just the roots depend on the drive types, and the classified mounts are still at hand, so the
// volumes that stay keep their open branches.
void TDirTree::setDriveTypes(TDriveTypes types)
{
    if (types == m_driveTypes)
        return;
    m_driveTypes = types;
    if (m_loaded)
        updateVolumeNodes();
}

// The source must be callable: readVolumes and checkMounts call it without a test, and an empty
// std::function throws.
void TDirTree::setVolumeSource(std::function<QList<TMountedVolume>()> source)
{
    m_volumeSource = std::move(source);
    if (m_loaded)
        refresh();
}

void TDirTree::showEvent(QShowEvent *e)
{
    QTreeWidget::showEvent(e);
    // Mounts may have changed while the tree was hidden and unpolled, so they are compared at once
    // and not after the first interval.
    if (m_loaded) {
        checkMounts();
        m_poll->start();
    } else if (ReadOnStart) {
        ensureLoaded();
    }
}

void TDirTree::hideEvent(QHideEvent *e)
{
    QTreeWidget::hideEvent(e);
    m_poll->stop();
}

void TDirTree::ensureLoaded()
{
    if (m_loaded)
        return;
    // Set before the reading, because OpenPath below calls ensureLoaded again and would otherwise
    // recurse.
    m_loaded = true;
    readVolumes();
    if (isVisible())
        m_poll->start();
    if (!currentItem()) {
        const QString start = QFileInfo(InitialDirectory).isDir() ? InitialDirectory : QDir::currentPath();
        OpenPath(start);
    }
}

// The node is not in the tree yet when OnGetIcon sees it. The caller inserts it and then calls
// giveProbe.
QTreeWidgetItem *TDirTree::makeVolumeNode(const TVolume &v)
{
    auto *node = new Node(this);
    node->setData(0, PathRole, withSlash(v.mountPoint));
    node->setData(0, VolumeRole, v.mountPoint);
    node->setData(0, ReadRole, false);
    setVolumeText(node, v);
    iconsMade(node);
    return node;
}

// A volume labelled DATA at /mnt/data reads "DATA (/mnt/data)"; without a label the word for its
// kind takes that place. Storing the identity here lets updateVolumeNodes tell later whether
// something else was mounted.
void TDirTree::setVolumeText(QTreeWidgetItem *node, const TVolume &v)
{
    QStyle::StandardPixmap icon = QStyle::SP_DriveHDIcon;
    switch (v.type) {
    case TDriveType::drtRemovable: icon = QStyle::SP_DriveFDIcon; break;
    case TDriveType::drtRemote: icon = QStyle::SP_DriveNetIcon; break;
    case TDriveType::drtCDRom: icon = QStyle::SP_DriveCDIcon; break;
    default: break;
    }
    node->setIcon(0, style()->standardIcon(icon));
    const QString name = v.label.isEmpty() ? kindWord(v.type, v.mountPoint) : v.label;
    node->setText(0, name + QStringLiteral(" (") + v.mountPoint + QLatin1Char(')'));
    node->setData(0, IdentityRole, v.identity);
}

// A node gets a placeholder child ("+") when it holds a folder the tree
// shows. Removable, optical and network volumes are not looked into before
// they are opened, so that no medium is touched at start.
void TDirTree::giveProbe(QTreeWidgetItem *node)
{
    const bool isVolume = node->data(0, VolumeRole).isValid();
    bool plus = false;
    // FastLoad gives each volume its plus without reading it. Should the volume turn out empty,
    // opening it removes the placeholder.
    if (isVolume && FastLoad) {
        plus = true;
    } else if (isVolume) {
        const QString mp = node->data(0, VolumeRole).toString();
        TDriveType type = TDriveType::drtFixed;
        for (const TVolume &v : std::as_const(m_mounts.volumes))
            if (v.mountPoint == mp)
                type = v.type;
        plus = type == TDriveType::drtRemovable || type == TDriveType::drtCDRom || type == TDriveType::drtRemote
            || !subfolders(node->data(0, PathRole).toString(), Value(node), true).isEmpty();
    } else {
        // The search stops at the first folder accepted, so a probe seldom lists a whole folder.
        plus = !subfolders(node->data(0, PathRole).toString(), Value(node), true).isEmpty();
    }
    // Nodes that have children are left alone, so probing a node again does no harm.
    if (plus && node->childCount() == 0)
        node->addChild(new Node(this)); // placeholder: no path
}

void TDirTree::readVolumes()
{
    // clear() moves the current item about; the lock keeps this from being reported. Whoever calls
    // this selects a node afterwards.
    ++m_lock;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setUpdatesEnabled(false);
    clear();
    m_mounted = m_volumeSource();
    m_mounts = classifyMounts(m_mounted);
    for (const TVolume &v : std::as_const(m_mounts.volumes)) {
        if (!(m_driveTypes & bitOf(v.type)) || !ownerAdds(withSlash(v.mountPoint)))
            continue;
        QTreeWidgetItem *node = makeVolumeNode(v);
        addTopLevelItem(node);
        giveProbe(node);
    }
    setUpdatesEnabled(true);
    QApplication::restoreOverrideCursor();
    --m_lock;
}

// The last element is not tested, so the trash folder itself is shown and its contents are not:
// "/home/u/.local/share/Trash" gives false, the same path with "/files" gives true. A folder
// called Trash counts in that one place only, the other names anywhere.
bool TDirTree::belowTrash(const QString &path) const
{
    if (m_belowTrash)
        return false;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const QString p = parts[i].toLower();
        const bool trash = p == QLatin1String("recycled") || p == QLatin1String("recycler")
            || p == QLatin1String("$recycle.bin") || p == QLatin1String(".trash") || p.startsWith(QLatin1String(".trash-"))
            || (p == QLatin1String("trash") && i >= 2 && parts[i - 1] == QLatin1String("share")
                && parts[i - 2] == QLatin1String(".local"));
        if (trash)
            return true;
    }
    return false;
}

// The owner gets the path with a trailing slash. Without a handler each folder is added.
bool TDirTree::ownerAdds(const QString &path) const
{
    bool doAdd = true;
    if (OnAddDir)
        OnAddDir(const_cast<TDirTree *>(this), path, doAdd);
    return doAdd;
}

// Trash contents and system views are refused before the owner is asked, but the owner does hear
// of folders that the type filter then drops. A hidden folder needs dtHidden; dtAll does not
// include it.
bool TDirTree::accepts(const QString &path, const QString &name, bool hidden) const
{
    if (belowTrash(path + QLatin1Char('/')))
        return false;
    if (m_mounts.systemViews.contains(path))
        return false;
    if (!ownerAdds(path + QLatin1Char('/')))
        return false;
    if (hidden || name.startsWith(QLatin1Char('.')))
        return m_dirTypes & bitOf(TDirType::dtHidden);
    return m_dirTypes & (bitOf(TDirType::dtAll) | bitOf(TDirType::dtNormal));
}

// Lists the accepted subfolders, from the owner's OnFindDir when it is set and from the disk
// otherwise. With firstOnly it stops at the first hit, which is enough to decide on a plus.
QList<TDirTree::Found> TDirTree::subfolders(const QString &folder, qint32 value, bool firstOnly) const
{
    QList<Found> found;
    const QString base = withSlash(folder);
    if (OnFindDir) {
        TDirRec rec;
        for (bool first = true;; first = false) {
            // Each call starts with the parent's value; what the handler leaves there becomes the
            // value of the child. A probe may end the listing early, so a handler has to start
            // afresh whenever first is true.
            rec.Value = value;
            int result = 0;
            OnFindDir(const_cast<TDirTree *>(this), base, rec, result, first);
            if (result != 0)
                break;
            if (!(rec.Attr & TDirRec::faDirectory) || rec.Name.isEmpty() || rec.Name == QLatin1String(".")
                || rec.Name == QLatin1String(".."))
                continue;
            if (!accepts(base + rec.Name, rec.Name, rec.Attr & TDirRec::faHidden))
                continue;
            found.append({rec.Name, rec.Value});
            if (firstOnly)
                break;
        }
        return found;
    }
    const QByteArray enc = QFile::encodeName(folder);
    DIR *d = ::opendir(enc.constData());
    // A folder that cannot be opened looks like one without subfolders.
    if (!d)
        return found;
    while (dirent *e = ::readdir(d)) {
        const char *n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        bool dir = e->d_type == DT_DIR;
        // Links are followed, so a link to a folder is listed and a broken one is not. Some file
        // systems report no type at all, and those entries need the stat as well.
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st;
            dir = ::stat((enc + (enc.endsWith('/') ? "" : "/") + n).constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (!dir)
            continue;
        const QString name = QFile::decodeName(n);
        if (!accepts(base + name, name, false))
            continue;
        found.append({name, 0});
        if (firstOnly)
            break;
    }
    ::closedir(d);
    return found;
}

// A negative position appends, others insert there. The node joins the tree before iconsMade runs,
// so the owner's handler can reach its parents. A value of 0 is not stored, since Value() returns
// 0 without one.
QTreeWidgetItem *TDirTree::addFolderNode(QTreeWidgetItem *parent, const QString &path, const QString &name, int at,
                                         qint32 value)
{
    auto *node = new Node(this);
    node->setText(0, name);
    if (value != 0)
        node->setData(0, ValueRole, value);
    node->setData(0, PathRole, withSlash(path));
    node->setData(0, ReadRole, false);
    node->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    if (at < 0)
        parent->addChild(node);
    else
        parent->insertChild(at, node);
    iconsMade(node);
    return node;
}

// Does nothing for a placeholder or a node already read, so OpenPath can call it at each level.
// The new children get no plus here; the callers see to that.
void TDirTree::readChildren(QTreeWidgetItem *node)
{
    if (!node->data(0, PathRole).isValid() || node->data(0, ReadRole).toBool())
        return;
    ++m_lock;
    qDeleteAll(node->takeChildren());
    node->setData(0, ReadRole, true);
    const QString folder = node->data(0, PathRole).toString();
    const QList<Found> found = subfolders(folder, Value(node), false);
    QStringList names;
    QHash<QString, qint32> values;
    for (const Found &f : found) {
        names << f.name;
        values.insert(f.name, f.value);
    }
    QCollator order(QLocale(QLocale::Korean, QLocale::SouthKorea));
    order.setCaseSensitivity(Qt::CaseInsensitive);
    // Numeric mode puts "Part 2" before "Part 10". Names that differ in case alone compare equal,
    // so the plain comparison settles their order.
    order.setNumericMode(true);
    std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) {
        const int c = order.compare(a, b);
        return c != 0 ? c < 0 : a < b;
    });
    for (const QString &name : std::as_const(names)) {
        addFolderNode(node, folder + name, name, -1, values.value(name));
    }
    --m_lock;
}

void TDirTree::expanded(QTreeWidgetItem *node)
{
    // A node that was read but holds just a placeholder is read again: it was empty then, and a
    // later probe found a folder in it.
    if (node->data(0, ReadRole).toBool() && !(node->childCount() == 1 && !node->child(0)->data(0, PathRole).isValid()))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Without this reset readChildren would return at once for a node read before.
    node->setData(0, ReadRole, false);
    readChildren(node);
    for (int i = 0; i < node->childCount(); ++i)
        giveProbe(node->child(i));
    QApplication::restoreOverrideCursor();
}

// The longest mount point wins: with roots "/" and "/mnt/usb", "/mnt/usb/a" belongs to the second.
// Null when no root holds the path, as when the drive types leave out "/".
QTreeWidgetItem *TDirTree::volumeNodeFor(const QString &path) const
{
    QTreeWidgetItem *best = nullptr;
    qsizetype bestLen = -1;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem *n = topLevelItem(i);
        const QString mp = n->data(0, VolumeRole).toString();
        if ((mp == QLatin1String("/") || isUnder(path, mp)) && mp.size() > bestLen) {
            best = n;
            bestLen = mp.size();
        }
    }
    return best;
}

// Opens the tree down to a folder and selects it. An empty path throws; "?", which GetSelectedPath
// returns for no selection, is ignored. A path that is no folder leads to the volume holding the
// working directory.
void TDirTree::OpenPath(const QString &Path)
{
    if (Path.isEmpty())
        throw std::invalid_argument("Invalid Path Name");
    if (Path == QLatin1String("?"))
        return;
    ensureLoaded();
    QString path = diskCase(QDir::cleanPath(QDir(Path).absolutePath()));
    if (!QFileInfo(path).isDir()) {
        QTreeWidgetItem *home = volumeNodeFor(QDir::currentPath());
        path = home ? home->data(0, VolumeRole).toString() : QStringLiteral("/");
    }
    QTreeWidgetItem *node = volumeNodeFor(path);
    if (!node)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setUpdatesEnabled(false);
    // Cuts off the mount point: "/mnt/usb/a/b" on "/mnt/usb" leaves "/a/b", and "/home/u" on "/"
    // leaves "home/u". Skipping empty parts makes both forms work.
    const QString rest = path.mid(node->data(0, VolumeRole).toString().size());
    for (const QString &part : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        readChildren(node);
        QTreeWidgetItem *next = nullptr;
        // An exact match is sought among all children first, so that "docs" does not end up at a
        // "Docs" beside it.
        for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
            for (int i = 0; i < node->childCount() && !next; ++i)
                if (node->child(i)->text(0).compare(part, cs) == 0)
                    next = node->child(i);
            if (next)
                break;
        }
        if (!next) {
            // A folder the listing leaves out (a hidden one) is shown when a
            // path names it, in its place in the order.
            const QString folder = node->data(0, PathRole).toString() + part;
            if (!QFileInfo(folder).isDir() || belowTrash(folder + QLatin1Char('/'))) {
                next = nullptr;
                node = nullptr;
                break;
            }
            int at = 0;
            QCollator order(QLocale(QLocale::Korean, QLocale::SouthKorea));
            order.setCaseSensitivity(Qt::CaseInsensitive);
            while (at < node->childCount() && order.compare(node->child(at)->text(0), part) < 0)
                ++at;
            next = addFolderNode(node, folder, part, at);
        }
        // setExpanded calls expanded(), which returns early because this node is already read, so
        // its children get their plus here. The next node on the path is left out: it is read in
        // the next round or probed after the loop.
        for (int i = 0; i < node->childCount(); ++i)
            if (node->child(i) != next && node->child(i)->childCount() == 0 && !node->child(i)->data(0, ReadRole).toBool())
                giveProbe(node->child(i));
        node->setExpanded(true);
        node = next;
    }
    // When an element could not be found, node is null and the selection stays as it was, though
    // the levels above have been opened.
    if (node) {
        giveProbe(node);
        setCurrentItem(node);
        scrollToItem(node);
    }
    setUpdatesEnabled(true);
    QApplication::restoreOverrideCursor();
}

void TDirTree::GetSelectedPath(QString &Path) const { Path = GetSelectedPath(); }

QString TDirTree::GetSelectedPath() const
{
    const QTreeWidgetItem *n = currentItem();
    if (!n || !n->data(0, PathRole).isValid())
        return QStringLiteral("?");
    return n->data(0, PathRole).toString();
}

QString TDirTree::lastFolder(const QString &mountPoint) const { return m_lastFolder.value(withoutSlash(mountPoint)); }

// Remembers the selected folder under the mount point of its root, for lastFolder, and reports the
// change. Code that holds the lock has to call this itself afterwards if the owner should hear of
// it, as updateVolumeNodes does.
void TDirTree::selectionChanged()
{
    if (m_lock > 0)
        return;
    QTreeWidgetItem *n = currentItem();
    if (n && n->data(0, PathRole).isValid()) {
        QTreeWidgetItem *root = n;
        while (root->parent())
            root = root->parent();
        m_lastFolder.insert(root->data(0, VolumeRole).toString(), n->data(0, PathRole).toString());
    }
    emit Change();
}

// Puts a root back to its unread state when something else is mounted at its place. A selection
// inside it moves up to the root first, before its node is deleted.
void TDirTree::renewVolume(QTreeWidgetItem *node, const TVolume &v)
{
    bool hadSelection = false;
    for (QTreeWidgetItem *p = currentItem(); p; p = p->parent())
        hadSelection = hadSelection || p == node;
    if (hadSelection)
        setCurrentItem(node);
    qDeleteAll(node->takeChildren());
    node->setData(0, ReadRole, false);
    node->setExpanded(false);
    setVolumeText(node, v);
    // setVolumeText has replaced the icon, so the old mark must go too; markShared would otherwise
    // take the emblem for already painted.
    node->setData(0, OverlayRole, QVariant());
    node->setData(0, PlainIconRole, QVariant());
    if (m_shareOverlay)
        markShared(node, false);
    giveProbe(node);
}

void TDirTree::checkMounts()
{
    if (!m_loaded)
        return;
    QList<TMountedVolume> now = m_volumeSource();
    if (now == m_mounted)
        return;
    m_mounted = std::move(now);
    m_mounts = classifyMounts(m_mounted);
    updateVolumeNodes();
}

// Brings the roots in line with the mounts without touching the volumes that stayed. The lock
// holds throughout, so however many roots come and go, the owner hears of one change at the end.
void TDirTree::updateVolumeNodes()
{
    ++m_lock;
    setUpdatesEnabled(false);
    // This node may be deleted below; the pointer is compared at the end and not followed.
    const QTreeWidgetItem *selected = currentItem();
    const QString selectedPath = GetSelectedPath();
    bool selectionGone = false;
    bool changed = false;
    // The pointers lead into m_mounts.volumes, which must not be replaced while this map is in
    // use.
    QHash<QString, const TVolume *> wanted;
    for (const TVolume &v : std::as_const(m_mounts.volumes))
        if (m_driveTypes & bitOf(v.type))
            wanted.insert(v.mountPoint, &v);
    // Volumes gone.
    for (int i = topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem *n = topLevelItem(i);
        const QString mp = n->data(0, VolumeRole).toString();
        if (!wanted.contains(mp)) {
            for (QTreeWidgetItem *p = currentItem(); p; p = p->parent())
                selectionGone = selectionGone || p == n;
            delete takeTopLevelItem(i);
            changed = true;
        } else if (n->data(0, IdentityRole).toString() != wanted.value(mp)->identity) {
            renewVolume(n, *wanted.value(mp));
            changed = true;
        }
    }
    // Volumes new: in order of their paths among the roots.
    for (const TVolume *v : std::as_const(wanted)) {
        bool shown = false;
        for (int i = 0; i < topLevelItemCount() && !shown; ++i)
            shown = topLevelItem(i)->data(0, VolumeRole).toString() == v->mountPoint;
        if (shown)
            continue;
        // The hash yields the new volumes in no fixed order, so each finds its own position:
        // "/mnt/usb" goes after "/" and "/home".
        int at = 0;
        while (at < topLevelItemCount() && topLevelItem(at)->data(0, VolumeRole).toString() < v->mountPoint)
            ++at;
        QTreeWidgetItem *node = makeVolumeNode(*v);
        insertTopLevelItem(at, node);
        giveProbe(node);
        changed = true;
    }
    // A selection on a volume that went moves to the nearest folder that is
    // still there (the mount point on the volume that holds it).
    if (selectionGone) {
        QString p = withoutSlash(selectedPath);
        while (p.size() > 1 && !QFileInfo(p).isDir())
            p = QFileInfo(p).path();
        // With no current item, the test below shows whether OpenPath has selected something; if
        // not, the first root is taken.
        setCurrentItem(nullptr);
        if (p != QLatin1String("?"))
            OpenPath(p);
        if (GetSelectedPath() == QLatin1String("?") && topLevelItemCount() > 0)
            setCurrentItem(topLevelItem(0));
    }
    setUpdatesEnabled(true);
    --m_lock;
    if (changed || currentItem() != selected)
        selectionChanged();
}

// Rebuilds all nodes and reopens the selected path. Other branches that were open come back
// closed.
void TDirTree::refresh()
{
    if (!m_loaded)
        return;
    const QString selected = GetSelectedPath();
    readVolumes();
    if (selected != QLatin1String("?"))
        OpenPath(withoutSlash(selected));
    if (!currentItem() && topLevelItemCount() > 0)
        setCurrentItem(topLevelItem(0));
}

// ---- Owner's icons and share marks --------------------------------------------

void TDirTree::iconsMade(QTreeWidgetItem *node)
{
    if (OnGetIcon)
        OnGetIcon(this, node);
    // After the owner's handler, so that the emblem is painted over the owner's icon and that icon
    // is the one kept for restoring.
    if (m_shareOverlay)
        markShared(node, false);
}

void TDirTree::setShareDefinitions(const QStringList &filesAndFolders)
{
    m_shareDefinitions = filesAndFolders;
    // Without the overlay the files are left unread; setShowShareOverlay reads them when it is
    // turned on.
    if (m_shareOverlay) {
        readShares();
        for (int i = 0; i < topLevelItemCount(); ++i)
            markShared(topLevelItem(i), true);
    }
}

// Shares are named by "path =" lines: in Samba's configuration file and in
// the usershare folder, where the desktop keeps one file per shared folder.
void TDirTree::readShares()
{
    m_shared.clear();
    QStringList files;
    for (const QString &def : std::as_const(m_shareDefinitions)) {
        const QFileInfo fi(def);
        if (fi.isDir()) {
            for (const QFileInfo &f : QDir(def).entryInfoList(QDir::Files | QDir::Hidden))
                files << f.filePath();
        } else if (fi.isFile()) {
            files << def;
        }
    }
    for (const QString &file : std::as_const(files)) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine()).trimmed();
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // The key is compared without regard to case or surrounding spaces. Lines without "="
            // or with nothing before it are passed over.
            if (eq <= 0 || line.left(eq).trimmed().compare(QLatin1String("path"), Qt::CaseInsensitive) != 0)
                continue;
            const QString path = line.mid(eq + 1).trimmed();
            // cleanPath drops a trailing slash, so "Path = /srv/pub/" is kept as "/srv/pub", the
            // form markShared looks up. A value that is not an absolute path is ignored.
            if (path.startsWith(QLatin1Char('/')))
                m_shared.insert(QDir::cleanPath(path));
        }
    }
}

// Compares what the node should show with its stored mark and changes the icon just when they
// differ, so an emblem is not painted twice over. Placeholders have no path and are passed over.
void TDirTree::markShared(QTreeWidgetItem *node, bool deep)
{
    const QVariant path = node->data(0, PathRole);
    if (path.isValid()) {
        const bool shared = m_shareOverlay && m_shared.contains(withoutSlash(path.toString()));
        const bool marked = overlayIndex(node) == 0;
        if (shared && !marked) {
            const QIcon plain = node->icon(0);
            node->setData(0, PlainIconRole, QVariant::fromValue(plain));
            const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
            QPixmap pix = plain.pixmap(size, size);
            // A node without an icon gets a transparent ground, so that the emblem still appears.
            if (pix.isNull()) {
                pix = QPixmap(size, size);
                pix.fill(Qt::transparent);
            }
            QIcon emblem = QIcon::fromTheme(QStringLiteral("emblem-shared"));
            if (emblem.isNull())
                emblem = style()->standardIcon(QStyle::SP_DriveNetIcon);
            QPainter p(&pix);
            // Half the icon but at least 8: an icon of 16 gets an emblem of 8, one of 32 gets 16.
            // It goes in the lower left corner, and the height is divided by the pixel ratio
            // because the painter counts in logical pixels.
            const int e = qMax(8, size / 2);
            p.drawPixmap(0, pix.height() / pix.devicePixelRatio() - e, emblem.pixmap(e, e));
            p.end();
            node->setIcon(0, QIcon(pix));
            node->setData(0, OverlayRole, 0);
        } else if (!shared && marked) {
            node->setIcon(0, node->data(0, PlainIconRole).value<QIcon>());
            node->setData(0, PlainIconRole, QVariant());
            node->setData(0, OverlayRole, -1);
        } else if (!marked) {
            node->setData(0, OverlayRole, -1);
        }
    }
    if (deep)
        for (int i = 0; i < node->childCount(); ++i)
            markShared(node->child(i), true);
}

void TDirTree::setShowShareOverlay(bool on)
{
    if (on == m_shareOverlay)
        return;
    // Set before the walk, since markShared reads it: once it is off no node counts as shared, and
    // each marked one gets its plain icon back. Nodes made later are marked through iconsMade.
    m_shareOverlay = on;
    if (on)
        readShares();
    for (int i = 0; i < topLevelItemCount(); ++i)
        markShared(topLevelItem(i), true);
}

// ---- Dropped files ----------------------------------------------------------

namespace {

// Addresses that are not local files are dropped, so a drag of web links alone gives an empty list
// and is refused.
QStringList localFiles(const QMimeData *mime)
{
    QStringList files;
    if (mime && mime->hasUrls())
        for (const QUrl &url : mime->urls())
            if (url.isLocalFile())
                files << url.toLocalFile();
    return files;
}

} // namespace

void TDirTree::setAcceptDropFiles(bool on)
{
    m_acceptDrops = on;
    setAcceptDrops(on);
    // An item view receives its drag events through the viewport, so that needs the setting too.
    viewport()->setAcceptDrops(on);
}

void TDirTree::dragEnterEvent(QDragEnterEvent *e)
{
    // Entering is accepted anywhere over the tree, because a refused entry would bring no move
    // events; dragMoveEvent then asks for a node under the pointer.
    if (m_acceptDrops && !localFiles(e->mimeData()).isEmpty())
        e->acceptProposedAction();
    else
        e->ignore();
}

void TDirTree::dragMoveEvent(QDragMoveEvent *e)
{
    if (m_acceptDrops && !localFiles(e->mimeData()).isEmpty() && itemAt(e->position().toPoint()))
        e->acceptProposedAction();
    else
        e->ignore();
}

// The files are only reported; the tree never moves or copies them.
void TDirTree::dropEvent(QDropEvent *e)
{
    const QPoint at = e->position().toPoint();
    if (m_acceptDrops && viewport()->rect().contains(at)) {
        if (QTreeWidgetItem *target = itemAt(at)) {
            // The position passed on is relative to the viewport, and the path is that of the node
            // under it, with its trailing slash. Of the modifiers, Shift, Control and Alt are
            // reported.
            m_dropped = localFiles(e->mimeData());
            if (OnDropFiles)
                OnDropFiles(this, at.x(), at.y(), target->data(0, PathRole).toString(), m_dropped,
                            e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
        }
    }
    e->acceptProposedAction();
}
