#pragma once
// TDirTree: a folder tree. Its roots are the mounted volumes of the system
// (the root file system, disks, removable media, network shares, optical
// discs, RAM disks under /mnt or /media), each shown with its label and mount
// point; the folders below are read only when a node is expanded or a path
// through it is opened, and a folder shows a "+" only when it holds a
// folder the tree would show. Folders sort in Korean order, ignoring case.
// Hidden folders, system views (/proc, /sys ...) and what lies below a trash
// folder are left out. Changes of the mount table are followed while the
// tree lives: a volume that appears is inserted among the roots in path
// order, one that goes away disappears, one mounted anew is read again
// (watched while the tree is shown; a tree shown again catches up first).
// The tree never changes anything on disk.

#include <QHash>
#include <QSet>
#include <QString>
#include <QTreeWidget>

class QSocketNotifier;
class QTimer;

enum class TDriveType { drtUnknown, drtRemovable, drtFixed, drtRemote, drtCDRom, drtRamDisk };
enum class TDirType { dtReadOnly, dtHidden, dtSystem, dtArchive, dtNormal, dtAll };

// Sets of the two enumerations: bit n for ordinal n.
using TDriveTypes = unsigned;
using TDirTypes = unsigned;
constexpr unsigned bitOf(TDriveType t) { return 1u << unsigned(t); }
constexpr unsigned bitOf(TDirType t) { return 1u << unsigned(t); }
constexpr TDriveTypes kAllDriveTypes = 0x3F;

// One mounted volume the tree shows as a root.
struct TVolume {
    QString mountPoint; // absolute, no trailing "/" except for "/" itself
    QString label;      // the file system's label, empty when it has none
    QString fsType;
    QString source;     // the mounted device or share
    QString identity;   // changes when something else is mounted there
    TDriveType type = TDriveType::drtUnknown;
};

// The volumes of a mount table in the format of /proc/self/mountinfo, and
// the mount points that are system views (never listed as folders).
struct TMountTable {
    QList<TVolume> volumes;
    QSet<QString> systemViews;
};
TMountTable readMountTable(const QString &mountInfoPath);

class TDirTree : public QTreeWidget
{
    Q_OBJECT
public:
    explicit TDirTree(QWidget *parent = nullptr);
    ~TDirTree() override;

    // ---- Properties ---------------------------------------------------------
    bool ReadOnStart = true;       // read the volumes when first shown
    bool FastLoad = false;         // volumes get a "+" without a look inside
    QString InitialDirectory;      // opened when first shown, when it exists (else the current folder)
    TDirTypes dirTypes() const { return m_dirTypes; }
    // dtHidden shows hidden (dot) folders; dtAll or dtNormal the others.
    void setDirTypes(TDirTypes types);
    bool goBelowRecycleBin() const { return m_belowTrash; }
    void setGoBelowRecycleBin(bool on);
    TDriveTypes driveTypes() const { return m_driveTypes; }
    void setDriveTypes(TDriveTypes types);

    // ---- Operations ---------------------------------------------------------
    // Expands the tree down to Path and selects its folder. An empty Path
    // throws std::invalid_argument("Invalid Path Name"); "?" does nothing; a
    // folder that does not exist opens the volume of the current folder.
    void OpenPath(const QString &Path);
    // The selected folder with a trailing "/", or "?" when none is selected.
    void GetSelectedPath(QString &Path) const;
    QString GetSelectedPath() const;
    // The folder last selected on a volume (its mount point); empty when none.
    QString lastFolder(const QString &mountPoint) const;

    // The mount table read (for tests: a file in the same format); reading
    // it again follows what changed.
    void setMountTable(const QString &mountInfoPath);
    void checkMounts();
    // Rebuilds the tree (after a change of the filters) and opens the
    // selected folder again.
    void refresh();

signals:
    // The selected folder changed (also when a volume change moved it).
    void Change();

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    void ensureLoaded();
    void readVolumes();
    QTreeWidgetItem *makeVolumeNode(const TVolume &v);
    void setVolumeText(QTreeWidgetItem *node, const TVolume &v);
    void renewVolume(QTreeWidgetItem *node, const TVolume &v);
    void updateVolumeNodes();
    void giveProbe(QTreeWidgetItem *node);
    void readChildren(QTreeWidgetItem *node);
    QTreeWidgetItem *addFolderNode(QTreeWidgetItem *parent, const QString &path, const QString &name, int at);
    QStringList subfolders(const QString &folder, bool firstOnly) const;
    bool accepts(const QString &path, const QString &name) const;
    bool belowTrash(const QString &path) const;
    QTreeWidgetItem *volumeNodeFor(const QString &path) const;
    void expanded(QTreeWidgetItem *node);
    void selectionChanged();
    void watchMountTable();

    TDirTypes m_dirTypes = bitOf(TDirType::dtNormal) | bitOf(TDirType::dtAll);
    TDriveTypes m_driveTypes = kAllDriveTypes;
    bool m_belowTrash = false;
    bool m_loaded = false;
    int m_lock = 0;
    QString m_mountFile = QStringLiteral("/proc/self/mountinfo");
    QByteArray m_mountBytes;
    TMountTable m_mounts;
    QHash<QString, QString> m_lastFolder; // mount point -> folder
    QSocketNotifier *m_notifier = nullptr;
    int m_mountFd = -1;
    QTimer *m_poll = nullptr;
};
