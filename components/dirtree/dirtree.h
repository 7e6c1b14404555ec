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
// (asked for every two seconds while the tree is shown; a tree shown again
// catches up first).
// The owner may take part through events: leave a folder out (OnAddDir),
// search folders itself (OnFindDir, whose values the nodes carry as Value),
// change a new node's icon (OnGetIcon), hear of deleted nodes (OnDeleteItem)
// and of files dropped on a folder (OnDropFiles, with AcceptDropFiles).
// Shared folders (Samba shares, the desktop's "share this folder") can be
// marked with an emblem (ShowShareOverlay).
// The tree never changes anything on disk.

#include <QHash>
#include <QSet>
#include <QString>
#include <QTreeWidget>

#include <functional>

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

// One mounted file system as the system reports it (QStorageInfo).
struct TMountedVolume {
    QString mountPoint; // absolute, no trailing "/" except for "/" itself
    QString fsType;
    QString device;     // the mounted device or share
    QString label;      // the file system's label, empty when it has none
    bool operator==(const TMountedVolume &o) const = default;
};
// The mounted file systems now, through QStorageInfo: the one way the
// program reads them.
QList<TMountedVolume> mountedVolumes();

// The volumes the tree shows among the mounted file systems, and the mount
// points that are system views (never listed as folders).
struct TMountTable {
    QList<TVolume> volumes;
    QSet<QString> systemViews;
};
TMountTable classifyMounts(const QList<TMountedVolume> &mounted);

// One step of a folder search that OnFindDir carries out for the tree.
struct TDirRec {
    enum : unsigned { faReadOnly = 0x01, faHidden = 0x02, faSysFile = 0x04, faDirectory = 0x10, faArchive = 0x20 };
    unsigned Attr = 0;  // faDirectory for a folder; a name starting with "." counts as hidden
    QString Name;       // without its folder
    qint32 Value = 0;   // the parent node's Value on entry; carried to the new node
};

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
    // Shared folders get the share emblem (overlay 0, else -1); switching
    // it applies or removes the marks at once.
    bool showShareOverlay() const { return m_shareOverlay; }
    void setShowShareOverlay(bool on);
    // Where shares are defined: Samba configuration files ("path =" lines)
    // and usershare folders (a file per share). For tests.
    void setShareDefinitions(const QStringList &filesAndFolders);
    // Files dropped on a folder are reported through OnDropFiles.
    bool acceptDropFiles() const { return m_acceptDrops; }
    void setAcceptDropFiles(bool on);

    // ---- Events -------------------------------------------------------------
    // Asked for every volume root and folder that lies outside a trash
    // folder, with its path ending in "/"; doAdd false leaves it out.
    std::function<void(TDirTree *sender, const QString &fileName, bool &doAdd)> OnAddDir;
    // A node is being deleted (placeholders included).
    std::function<void(TDirTree *sender, QTreeWidgetItem *node)> OnDeleteItem;
    // A new node has its icon; the handler may change it.
    std::function<void(TDirTree *sender, QTreeWidgetItem *node)> OnGetIcon;
    // Replaces the folder search: called with first true, then false for
    // each next step, rec.Value set to the parent's Value each time; the
    // handler fills rec, and a non-zero result ends the search.
    std::function<void(TDirTree *sender, const QString &path, TDirRec &rec, int &result, bool first)> OnFindDir;
    // Files were dropped at (x, y) of the view on the folder dropDir (empty
    // for a node without a folder); shift: Shift, Ctrl and Alt at the drop.
    std::function<void(TDirTree *sender, int x, int y, const QString &dropDir, const QStringList &dropFiles,
                       Qt::KeyboardModifiers shift)>
        OnDropFiles;

    // The owner's value of a node (0 unless OnFindDir gave one).
    static qint32 Value(const QTreeWidgetItem *node);
    // The overlay of a node: 0 when it is marked shared, else -1.
    static int overlayIndex(const QTreeWidgetItem *node);
    // The files of the last drop.
    const QStringList &droppedFiles() const { return m_dropped; }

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

    // Where the mounted file systems come from (mountedVolumes() unless a
    // test gives its own); asking again follows what changed.
    void setVolumeSource(std::function<QList<TMountedVolume>()> source);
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
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    class Node;
    struct Found {
        QString name;
        qint32 value = 0;
    };

    void ensureLoaded();
    void readVolumes();
    QTreeWidgetItem *makeVolumeNode(const TVolume &v);
    void setVolumeText(QTreeWidgetItem *node, const TVolume &v);
    void renewVolume(QTreeWidgetItem *node, const TVolume &v);
    void updateVolumeNodes();
    void giveProbe(QTreeWidgetItem *node);
    void readChildren(QTreeWidgetItem *node);
    QTreeWidgetItem *addFolderNode(QTreeWidgetItem *parent, const QString &path, const QString &name, int at,
                                   qint32 value = 0);
    QList<Found> subfolders(const QString &folder, qint32 value, bool firstOnly) const;
    bool accepts(const QString &path, const QString &name, bool hidden) const;
    bool ownerAdds(const QString &path) const;
    void iconsMade(QTreeWidgetItem *node);
    void markShared(QTreeWidgetItem *node, bool deep);
    void readShares();
    bool belowTrash(const QString &path) const;
    QTreeWidgetItem *volumeNodeFor(const QString &path) const;
    void expanded(QTreeWidgetItem *node);
    void selectionChanged();

    TDirTypes m_dirTypes = bitOf(TDirType::dtNormal) | bitOf(TDirType::dtAll);
    TDriveTypes m_driveTypes = kAllDriveTypes;
    bool m_belowTrash = false;
    bool m_loaded = false;
    int m_lock = 0;
    std::function<QList<TMountedVolume>()> m_volumeSource = mountedVolumes;
    QList<TMountedVolume> m_mounted;
    TMountTable m_mounts;
    QHash<QString, QString> m_lastFolder; // mount point -> folder
    QTimer *m_poll = nullptr;
    bool m_shareOverlay = false;
    QStringList m_shareDefinitions{QStringLiteral("/etc/samba/smb.conf"), QStringLiteral("/var/lib/samba/usershares")};
    QSet<QString> m_shared; // folders without a trailing "/"
    bool m_acceptDrops = false;
    QStringList m_dropped;
};
