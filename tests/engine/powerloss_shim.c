// Power-loss simulator for the engine's tests: an LD_PRELOAD library that
// watches the file calls a process makes inside one folder and, at a chosen
// call, throws away what a power cut would have thrown away, then _exits.
// A killed process loses nothing the kernel already holds; this library is
// what lets a test see the faults of missing or misordered fsyncs.
//
// Environment:
//   ORDALIN_PL_DIR    the folder to simulate (absolute path, no trailing /);
//                     unset: every call passes through untouched.
//                     Files directly inside it, its folders and the files
//                     directly inside those are tracked; everything else
//                     passes through. A sibling folder <DIR>.grave is made to
//                     keep unlinked files alive (see below).
//   ORDALIN_PL_CUT    the number (1-based) of the tracked call before which
//                     power is lost; 0 or unset: never.
//   ORDALIN_PL_SEED   seed of every random choice at the cut (default 1).
//   ORDALIN_PL_MODE   "prefix", "sector", "mixed" (default) or "keep": how a file's
//                     unsynced writes are treated, see below.
//   ORDALIN_PL_TEAR   "0": no write is kept in part (see below).
//   ORDALIN_PL_COUNT  a file that receives the number of tracked calls made
//                     when the process exits normally (a dry run tells the
//                     test how many cut points there are).
// A process cut by this library exits with status 86 after printing one
// line per changed file on stderr.
//
// Tracked calls (each counts as one; the cut happens before the call runs):
// open/openat of a path in the folder or of the folder itself (or of one of
// its folders and the paths in them), and on the descriptors so opened
// write, pwrite, ftruncate, fsync, fdatasync, sync_file_range and close;
// rename, renameat, unlink and unlinkat of those names; mkdir, mkdtemp and
// rmdir of folders in the folder. Paths are matched as given, so they must be absolute (the
// engine uses the path it was handed), and openat/renameat/unlinkat relative
// to a folder descriptor pass through. writev/pwritev are not interposed (the
// engine does not use them); a write to an O_APPEND descriptor is logged at
// the current offset, which is wrong, but the engine opens none.
//
// What is durable, and what a cut does with the rest:
// - File contents are tracked per inode. The first change of a file after
//   its last fsync/fdatasync copies the file as it is (its durable image)
//   into memory; later writes (offset and bytes) and size changes are logged.
//   fsync or fdatasync of the file drops image and log (the file is durable
//   as it stands). Real fsyncs are skipped: the simulation decides what
//   survives, and the trials run faster without them.
//   At the cut, each changed file is rebuilt from its image and its log:
//     prefix: a random number k of the logged changes is kept in order; the
//             next one, if any, is torn half of the time: each 512-byte
//             sector it touches keeps its new or its old contents
//             independently, and the size is the one before or after it.
//             This is writeback in the order of the calls.
//     sector: every 512-byte sector independently takes its contents at a
//             random point of the log (before the first change, after any
//             one of them), and the size is the size at a random point.
//             This is writeback in any order (the disk writes pages as it
//             likes), the worst a filesystem without data ordering gives; a
//             size grown without its data reads as zeros there.
//     mixed:  each changed file picks one of the two at random.
//     keep:   nothing is lost (names included): the cut is a mere kill. A
//             check of the simulator itself: what fails here is no power
//             fault.
//   With ORDALIN_PL_TEAR=0 no write is kept in part: prefix keeps k changes
//   whole, and sector keeps each change whole or drops it, independently of
//   the others (a disk that writes whole requests, in any order).
//   sync_file_range starts writeback but promises nothing; it is ignored.
// - Names (creates, renames, unlinks, folders made and removed) are logged
//   until an fsync of every folder they touch: a rename from one folder into
//   another is durable only once both folders are synced (the strict
//   reading of POSIX: each folder's entries are written back on their own).
//   At the cut a random prefix of the operations not yet durable is kept
//   and the rest undone in reverse order: metadata journals commit in
//   order, so a later name change never survives an earlier lost one. A
//   file created and never followed by an fsync of its folder may vanish; a
//   file unlinked or renamed over may come back; a folder made and never
//   followed by an fsync of the folder that holds it vanishes with all it
//   holds.
//   To bring such a file back, unlink is done as a rename into <DIR>.grave,
//   and a rename over a file first links the old file there, so no inode is
//   freed (and no inode number reused) while the process runs.
// Files that existed before the process started are taken as durable.
//
// It is a test tool: one thread, small files, everything kept in memory.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// ------------------------------------------------------------ real calls --
#define REAL(name, type) \
    static type real_##name(void) \
    { \
        static type f; \
        if (!f) \
            f = (type)dlsym(RTLD_NEXT, #name); \
        return f; \
    }
typedef int (*open_t)(const char *, int, ...);
typedef int (*openat_t)(int, const char *, int, ...);
typedef ssize_t (*write_t)(int, const void *, size_t);
typedef ssize_t (*pwrite_t)(int, const void *, size_t, off_t);
typedef int (*ftruncate_t)(int, off_t);
typedef int (*fd_t)(int);
typedef int (*sfr_t)(int, off_t, off_t, unsigned int);
typedef int (*rename_t)(const char *, const char *);
typedef int (*renameat_t)(int, const char *, int, const char *);
typedef int (*unlink_t)(const char *);
typedef int (*unlinkat_t)(int, const char *, int);
typedef int (*mkdir_t)(const char *, mode_t);
typedef char *(*mkdtemp_t)(char *);
typedef int (*rmdir_t)(const char *);
REAL(open, open_t)
REAL(openat, openat_t)
REAL(write, write_t)
REAL(pwrite, pwrite_t)
REAL(ftruncate, ftruncate_t)
REAL(fsync, fd_t)
REAL(fdatasync, fd_t)
REAL(close, fd_t)
REAL(sync_file_range, sfr_t)
REAL(rename, rename_t)
REAL(renameat, renameat_t)
REAL(unlink, unlink_t)
REAL(unlinkat, unlinkat_t)
REAL(mkdir, mkdir_t)
REAL(mkdtemp, mkdtemp_t)
REAL(rmdir, rmdir_t)

// ----------------------------------------------------------------- state --
enum { MaxFd = 4096, Sector = 512, CutStatus = 86 };
enum FdKind { FdNone, FdFile, FdDir };

static int g_on;                 // ORDALIN_PL_DIR is set
static char g_dir[4096];
static size_t g_dirLen;
static char g_grave[4200];
static unsigned g_graveCount;
static long g_calls, g_cut;
static uint64_t g_rng = 1;
static int g_mode;               // 0 mixed, 1 prefix, 2 sector, 3 keep
static int g_tear = 1;           // writes may be kept in part
static unsigned char g_fdKind[MaxFd];
static ino_t g_fdIno[MaxFd];
static unsigned char g_fdFolder[MaxFd];  // FdDir: which folder (see folderId)

// The folders: 0 is the simulated folder itself, the others the folders in
// it, by name, numbered as they are first seen.
enum { MaxFolders = 64 };
static char g_folders[MaxFolders][256];
static int g_folderCount = 1;

struct Change {                  // one logged write or size change
    int truncate;                // 1: size set to off
    uint64_t off, len;
    char *data;
};
struct Node {                    // an inode with changes not yet synced
    ino_t ino;
    int dirty;
    char *image;
    uint64_t imageLen;
    struct Change *log;
    size_t n, cap;
};
static struct Node *g_nodes;
static size_t g_nodeCount, g_nodeCap;

enum NsKind { NsCreate, NsUnlink, NsRename, NsMkdir, NsRmdir };
struct NsOp {
    int kind;
    char from[256], to[256];     // create/unlink: the name in from; mkdir/rmdir: "<folder>/"
    ino_t ino, replaced;         // rename: the inode renamed, the one it replaced (0: none)
    uint64_t pending;            // the folders (bits of folderId) still to be synced
};
static struct NsOp *g_ns;
static size_t g_nsCount, g_nsCap;

static uint64_t rnd(void)
{
    // xorshift64*: small, and the same sequence for the same seed everywhere.
    g_rng ^= g_rng >> 12;
    g_rng ^= g_rng << 25;
    g_rng ^= g_rng >> 27;
    return g_rng * 2685821657736338717ull;
}
static uint64_t rndBelow(uint64_t n) { return n ? rnd() % n : 0; }

static void *grow(void *p, size_t *cap, size_t need, size_t size)
{
    if (need <= *cap)
        return p;
    size_t c = *cap ? *cap * 2 : 16;
    while (c < need)
        c *= 2;
    p = realloc(p, c * size);
    if (!p)
        abort();
    *cap = c;
    return p;
}

__attribute__((constructor)) static void init(void)
{
    const char *dir = getenv("ORDALIN_PL_DIR");
    if (!dir || !*dir || strlen(dir) >= sizeof g_dir - 1)
        return;
    strcpy(g_dir, dir);
    g_dirLen = strlen(g_dir);
    while (g_dirLen > 1 && g_dir[g_dirLen - 1] == '/')
        g_dir[--g_dirLen] = 0;
    snprintf(g_grave, sizeof g_grave, "%s.grave", g_dir);
    mkdir(g_grave, 0700);
    const char *cut = getenv("ORDALIN_PL_CUT");
    g_cut = cut ? atol(cut) : 0;
    const char *seed = getenv("ORDALIN_PL_SEED");
    g_rng = (seed ? strtoull(seed, NULL, 10) : 1) * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;
    if (!g_rng)
        g_rng = 1;
    const char *mode = getenv("ORDALIN_PL_MODE");
    g_mode = !mode ? 0 : !strcmp(mode, "prefix") ? 1 : !strcmp(mode, "sector") ? 2 : !strcmp(mode, "keep") ? 3 : 0;
    const char *tear = getenv("ORDALIN_PL_TEAR");
    g_tear = !tear || strcmp(tear, "0") != 0;
    g_on = 1;
}

__attribute__((destructor)) static void done(void)
{
    const char *count = getenv("ORDALIN_PL_COUNT");
    if (!g_on || !count)
        return;
    FILE *f = fopen(count, "w");
    if (f) {
        fprintf(f, "%ld\n", g_calls);
        fclose(f);
    }
}

// The number of the folder called name ("" for the simulated folder).
static int folderId(const char *name)
{
    for (int i = 0; i < g_folderCount; ++i)
        if (!strcmp(g_folders[i], name))
            return i;
    if (g_folderCount == MaxFolders)
        abort();
    snprintf(g_folders[g_folderCount], sizeof g_folders[0], "%s", name);
    return g_folderCount++;
}

// The folder a name lives in: "x" and "sub/" (a folder) in the simulated
// folder, "sub/x" in sub.
static int folderOfName(const char *name)
{
    const char *slash = strchr(name, '/');
    if (!slash || !slash[1])
        return 0;
    char f[256];
    snprintf(f, sizeof f, "%.*s", (int)(slash - name), name);
    return folderId(f);
}

enum PathKind { NotTracked, TrackedFile, TrackedFolder };

// What path is: a file "x" or "sub/x" (its name in *name), a folder ("" or
// "sub" in *name), or nothing tracked.
static int classify(const char *path, char *name)
{
    if (!g_on || !path || strncmp(path, g_dir, g_dirLen) != 0)
        return NotTracked;
    const char *rest = path + g_dirLen;
    if (*rest != 0 && *rest != '/')
        return NotTracked;
    char buf[512];
    if (strlen(rest) >= sizeof buf - 1)
        return NotTracked;
    snprintf(buf, sizeof buf, "%s", *rest ? rest + 1 : "");
    for (size_t n = strlen(buf);;) {
        if (n >= 2 && !strcmp(buf + n - 2, "/."))
            buf[n -= 2] = 0;
        else if (n >= 1 && buf[n - 1] == '/')
            buf[--n] = 0;
        else if (!strcmp(buf, "."))
            buf[n = 0] = 0;
        else
            break;
    }
    if (strlen(buf) >= 256)
        return NotTracked;
    struct stat st;
    const int isFolder = stat(path, &st) == 0 && S_ISDIR(st.st_mode);
    const char *slash = strchr(buf, '/');
    if (slash && strchr(slash + 1, '/'))
        return NotTracked;  // deeper than a folder in the folder
    if (slash && isFolder)
        return NotTracked;
    strcpy(name, buf);
    return !*buf || (!slash && isFolder) ? TrackedFolder : TrackedFile;
}

static int tracked(int fd) { return g_on && fd >= 0 && fd < MaxFd && g_fdKind[fd] != FdNone; }

static struct Node *findNode(ino_t ino)
{
    for (size_t i = 0; i < g_nodeCount; ++i)
        if (g_nodes[i].ino == ino)
            return &g_nodes[i];
    return NULL;
}

// Reads a whole file through a fresh read-only descriptor.
static char *readAll(const char *path, uint64_t *len)
{
    *len = 0;
    int fd = real_open()(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return NULL;
    struct stat st;
    fstat(fd, &st);
    char *buf = malloc((size_t)st.st_size + 1);
    uint64_t done = 0;
    while (done < (uint64_t)st.st_size) {
        ssize_t r = pread(fd, buf + done, (size_t)st.st_size - done, (off_t)done);
        if (r <= 0)
            break;
        done += (uint64_t)r;
    }
    real_close()(fd);
    *len = done;
    return buf;
}

// The node of an inode about to change: its durable image is taken now.
static struct Node *dirtyNode(ino_t ino, const char *pathNow)
{
    struct Node *nd = findNode(ino);
    if (!nd) {
        g_nodes = grow(g_nodes, &g_nodeCap, g_nodeCount + 1, sizeof *g_nodes);
        nd = &g_nodes[g_nodeCount++];
        memset(nd, 0, sizeof *nd);
        nd->ino = ino;
    }
    if (!nd->dirty) {
        nd->image = readAll(pathNow, &nd->imageLen);
        nd->dirty = 1;
    }
    return nd;
}

static struct Node *dirtyFd(int fd)
{
    char p[64];
    snprintf(p, sizeof p, "/proc/self/fd/%d", fd);
    return dirtyNode(g_fdIno[fd], p);
}

static void logChange(struct Node *nd, int truncate, uint64_t off, const void *data, uint64_t len)
{
    nd->log = grow(nd->log, &nd->cap, nd->n + 1, sizeof *nd->log);
    struct Change *c = &nd->log[nd->n++];
    c->truncate = truncate;
    c->off = off;
    c->len = len;
    c->data = NULL;
    if (!truncate) {
        c->data = malloc(len ? len : 1);
        memcpy(c->data, data, len);
    }
}

static void makeDurable(struct Node *nd)
{
    if (!nd || !nd->dirty)
        return;
    free(nd->image);
    for (size_t i = 0; i < nd->n; ++i)
        free(nd->log[i].data);
    nd->image = NULL;
    nd->imageLen = 0;
    nd->n = 0;
    nd->dirty = 0;
}

static void logNs(int kind, const char *from, const char *to, ino_t ino, ino_t replaced)
{
    g_ns = grow(g_ns, &g_nsCap, g_nsCount + 1, sizeof *g_ns);
    struct NsOp *op = &g_ns[g_nsCount++];
    memset(op, 0, sizeof *op);
    op->kind = kind;
    snprintf(op->from, sizeof op->from, "%s", from);
    if (to)
        snprintf(op->to, sizeof op->to, "%s", to);
    op->ino = ino;
    op->replaced = replaced;
    op->pending = 1ull << folderOfName(from);
    if (to)
        op->pending |= 1ull << folderOfName(to);
}

static void graveName(char *out, size_t size) { snprintf(out, size, "%s/g%u", g_grave, g_graveCount++); }

// ------------------------------------------------------------------- cut --
// The contents a changed file has after the cut (see the header comment).
static char *rebuild(struct Node *nd, uint64_t *outLen, const char *name)
{
    const size_t n = nd->n;
    uint64_t size = nd->imageLen, maxSize = size;
    uint64_t *sizes = malloc((n + 1) * sizeof *sizes);
    sizes[0] = size;
    for (size_t i = 0; i < n; ++i) {
        const struct Change *c = &nd->log[i];
        size = c->truncate ? c->off : (c->off + c->len > size ? c->off + c->len : size);
        sizes[i + 1] = size;
        if (size > maxSize)
            maxSize = size;
    }
    const size_t sectors = (size_t)(maxSize / Sector + 1);
    size_t *when = malloc(sectors * sizeof *when);  // the sector's contents after this many changes
    const int sectorMode = g_mode == 2 || (g_mode == 0 && (rnd() & 1));
    if (sectorMode && !g_tear) {
        // Whole writes in any order: each change is kept or lost on its own.
        char *out = calloc(1, (size_t)maxSize + Sector);
        uint64_t len = nd->imageLen;
        size_t kept = 0;
        if (len)
            memcpy(out, nd->image, (size_t)len);
        for (size_t i = 0; i < n; ++i) {
            const struct Change *c = &nd->log[i];
            if (rnd() & 1)
                continue;
            ++kept;
            if (c->truncate) {
                if (c->off < len)
                    memset(out + c->off, 0, (size_t)(len - c->off));
                len = c->off;
            } else {
                memcpy(out + c->off, c->data, (size_t)c->len);
                if (c->off + c->len > len)
                    len = c->off + c->len;
            }
        }
        fprintf(stderr, "powerloss: %s: %zu unsynced changes, %zu kept whole in any order, size %llu\n", name, n,
                kept, (unsigned long long)len);
        free(sizes);
        free(when);
        *outLen = len;
        return out;
    }
    size_t sizeAt;
    char how[64] = "sectors at random points";
    if (sectorMode) {
        for (size_t s = 0; s < sectors; ++s)
            when[s] = (size_t)rndBelow(n + 1);
        sizeAt = (size_t)rndBelow(n + 1);
    } else {
        const size_t k = g_mode == 3 ? n : (size_t)rndBelow(n + 1);
        for (size_t s = 0; s < sectors; ++s)
            when[s] = k;
        sizeAt = k;
        const int torn = k < n && g_tear && (rnd() & 1);
        snprintf(how, sizeof how, "first %zu kept%s", k, torn ? ", next torn" : "");
        if (torn) {
            // Change k+1 is torn (else it is lost with the rest).
            const struct Change *c = &nd->log[k];
            uint64_t a = c->off, b = c->off + c->len;
            if (c->truncate) {
                a = c->off < sizes[k] ? c->off : sizes[k];
                b = c->off < sizes[k] ? sizes[k] : c->off;
            }
            for (uint64_t s = a / Sector; s * Sector < b; ++s)
                when[s] = k + (size_t)(rnd() & 1);
            sizeAt = k + (size_t)(rnd() & 1);
        }
    }
    char *cur = calloc(1, (size_t)maxSize + Sector);
    char *out = calloc(1, (size_t)maxSize + Sector);
    if (nd->imageLen) {
        memcpy(cur, nd->image, (size_t)nd->imageLen);
        memcpy(out, nd->image, (size_t)nd->imageLen);
    }
    for (size_t i = 0; i < n; ++i) {
        const struct Change *c = &nd->log[i];
        uint64_t a, b;
        if (c->truncate) {
            a = c->off < sizes[i] ? c->off : sizes[i];
            b = c->off < sizes[i] ? sizes[i] : c->off;
            memset(cur + a, 0, (size_t)(b - a));
        } else {
            a = c->off;
            b = c->off + c->len;
            memcpy(cur + a, c->data, (size_t)c->len);
        }
        for (uint64_t s = a / Sector; s * Sector < b; ++s)
            if (i + 1 <= when[s])
                memcpy(out + s * Sector, cur + s * Sector, Sector);
    }
    *outLen = sizes[sizeAt];
    fprintf(stderr, "powerloss: %s: %zu unsynced changes, %s, size %llu of %llu..%llu\n", name, n,
            how, (unsigned long long)*outLen,
            (unsigned long long)nd->imageLen, (unsigned long long)sizes[n]);
    free(cur);
    free(sizes);
    free(when);
    return out;
}

struct Entry {
    char name[256];
    ino_t ino;
};

static size_t listDir(const char *dir, struct Entry **out)
{
    size_t n = 0, cap = 0;
    *out = NULL;
    DIR *d = opendir(dir);
    if (!d)
        return 0;
    for (struct dirent *e; (e = readdir(d));) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        *out = grow(*out, &cap, n + 1, sizeof **out);
        snprintf((*out)[n].name, sizeof(*out)[n].name, "%s", e->d_name);
        struct stat st;
        (*out)[n].ino = fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? st.st_ino : 0;
        ++n;
    }
    closedir(d);
    return n;
}

static struct Entry *findName(struct Entry *v, size_t n, const char *name)
{
    for (size_t i = 0; i < n; ++i)
        if (v[i].ino && !strcmp(v[i].name, name))
            return &v[i];
    return NULL;
}

static void setName(struct Entry **v, size_t *n, size_t *cap, const char *name, ino_t ino)
{
    struct Entry *e = findName(*v, *n, name);
    if (!e) {
        *v = grow(*v, cap, *n + 1, sizeof **v);
        e = &(*v)[(*n)++];
        snprintf(e->name, sizeof e->name, "%s", name);
    }
    e->ino = ino;  // 0: no such name
}

static int isFolderPath(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Where the inode lives now (in the folder, one of its folders or the
// grave), for reading it.
static int pathOfIno(ino_t ino, char *out, size_t size)
{
    static char dirs[MaxFolders + 2][4400];
    int count = 0;
    snprintf(dirs[count++], sizeof dirs[0], "%s", g_dir);
    snprintf(dirs[count++], sizeof dirs[0], "%s", g_grave);
    struct Entry *top;
    size_t topCount = listDir(g_dir, &top);
    for (size_t i = 0; i < topCount && count < MaxFolders + 2; ++i) {
        snprintf(dirs[count], sizeof dirs[0], "%s/%s", g_dir, top[i].name);
        if (isFolderPath(dirs[count]))
            ++count;
    }
    free(top);
    for (int k = 0; k < count; ++k) {
        struct Entry *v;
        size_t n = listDir(dirs[k], &v);
        for (size_t i = 0; i < n; ++i) {
            char p[4700];
            snprintf(p, sizeof p, "%.4400s/%.255s", dirs[k], v[i].name);
            if (v[i].ino == ino && !isFolderPath(p)) {
                snprintf(out, size, "%s", p);
                free(v);
                return 1;
            }
        }
        free(v);
    }
    return 0;
}

// Every name the folder holds now: its files, its folders as "sub/" and
// their files as "sub/x".
static size_t listTree(struct Entry **out)
{
    struct Entry *top;
    const size_t topCount = listDir(g_dir, &top);
    size_t n = 0, cap = 0;
    *out = NULL;
    for (size_t i = 0; i < topCount; ++i) {
        char p[4600];
        snprintf(p, sizeof p, "%s/%s", g_dir, top[i].name);
        if (!isFolderPath(p)) {
            setName(out, &n, &cap, top[i].name, top[i].ino);
            continue;
        }
        char folder[300];
        snprintf(folder, sizeof folder, "%s/", top[i].name);
        setName(out, &n, &cap, folder, top[i].ino ? top[i].ino : 1);
        struct Entry *sub;
        const size_t subCount = listDir(p, &sub);
        for (size_t k = 0; k < subCount; ++k) {
            char name[600];
            snprintf(name, sizeof name, "%s/%s", top[i].name, sub[k].name);
            if (strlen(name) < 256)
                setName(out, &n, &cap, name, sub[k].ino);
        }
        free(sub);
    }
    free(top);
    return n;
}

__attribute__((noreturn)) static void powerCut(void)
{
    g_on = 0;  // from here on the real calls are made directly anyway
    fprintf(stderr, "powerloss: power cut before tracked call %ld\n", g_cut);

    // The names: what the folder holds now, with a random suffix of the
    // unsynced name operations undone.
    struct Entry *names;
    size_t count = listTree(&names), cap = count;
    const size_t keep = g_mode == 3 ? g_nsCount : (size_t)rndBelow(g_nsCount + 1);
    for (size_t i = g_nsCount; i-- > keep;) {
        const struct NsOp *op = &g_ns[i];
        if (op->kind == NsCreate)
            setName(&names, &count, &cap, op->from, 0);
        else if (op->kind == NsUnlink)
            setName(&names, &count, &cap, op->from, op->ino);
        else if (op->kind == NsMkdir)
            setName(&names, &count, &cap, op->from, 0);
        else if (op->kind == NsRmdir)
            setName(&names, &count, &cap, op->from, 1);
        else {
            setName(&names, &count, &cap, op->to, op->replaced);
            setName(&names, &count, &cap, op->from, op->ino);
        }
    }
    fprintf(stderr, "powerloss: %zu of %zu unsynced name operations kept\n", keep, g_nsCount);
    for (size_t i = 0; i < g_nsCount; ++i)
        fprintf(stderr, "powerloss:   %s: %s %s%s%s\n", i < keep ? "kept" : "undone",
                g_ns[i].kind == NsCreate   ? "create"
                : g_ns[i].kind == NsUnlink ? "unlink"
                : g_ns[i].kind == NsMkdir  ? "mkdir"
                : g_ns[i].kind == NsRmdir  ? "rmdir"
                                           : "rename",
                g_ns[i].from, g_ns[i].kind == NsRename ? " -> " : "", g_ns[i].to);

    // A file stays only when its folder does.
    for (size_t i = 0; i < count; ++i) {
        const char *slash = strchr(names[i].name, '/');
        if (!names[i].ino || !slash || !slash[1])
            continue;
        char folder[300];
        snprintf(folder, sizeof folder, "%.*s/", (int)(slash - names[i].name), names[i].name);
        if (!findName(names, count, folder))
            names[i].ino = 0;
    }

    // The contents of every file that stays.
    char **data = calloc(count + 1, sizeof *data);
    uint64_t *len = calloc(count + 1, sizeof *len);
    for (size_t i = 0; i < count; ++i) {
        const size_t nameLen = strlen(names[i].name);
        if (!names[i].ino || names[i].name[nameLen - 1] == '/')
            continue;
        struct Node *nd = findNode(names[i].ino);
        char p[4800];
        if (nd && nd->dirty)
            data[i] = rebuild(nd, &len[i], names[i].name);
        else if (pathOfIno(names[i].ino, p, sizeof p))
            data[i] = readAll(p, &len[i]);
    }

    // The folder as the disk would show it after the cut: folders first,
    // then the files.
    struct Entry *now;
    size_t nowCount = listTree(&now);
    for (size_t i = 0; i < nowCount; ++i) {
        char p[4600];
        snprintf(p, sizeof p, "%s/%s", g_dir, now[i].name);
        if (now[i].name[strlen(now[i].name) - 1] != '/')
            real_unlink()(p);
    }
    for (size_t i = 0; i < nowCount; ++i) {
        char p[4600];
        snprintf(p, sizeof p, "%s/%s", g_dir, now[i].name);
        if (now[i].name[strlen(now[i].name) - 1] == '/')
            real_rmdir()(p);
    }
    for (size_t i = 0; i < count; ++i) {
        char p[4600];
        snprintf(p, sizeof p, "%s/%s", g_dir, names[i].name);
        if (names[i].ino && names[i].name[strlen(names[i].name) - 1] == '/')
            real_mkdir()(p, 0700);
    }
    for (size_t i = 0; i < count; ++i) {
        if (!names[i].ino || names[i].name[strlen(names[i].name) - 1] == '/')
            continue;
        char p[4600];
        snprintf(p, sizeof p, "%s/%s", g_dir, names[i].name);
        int fd = real_open()(p, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            continue;
        for (uint64_t done = 0; done < len[i];) {
            ssize_t r = real_pwrite()(fd, data[i] + done, (size_t)(len[i] - done), (off_t)done);
            if (r <= 0)
                break;
            done += (uint64_t)r;
        }
        real_close()(fd);
    }
    fflush(stderr);
    _exit(CutStatus);
}

static void tick(void)
{
    if (++g_calls == g_cut)
        powerCut();
}

// ---------------------------------------------------------- interposers --
static int doOpen(const char *path, int flags, mode_t mode)
{
    char nameBuf[256];
    const int kind = classify(path, nameBuf);
    if (kind == NotTracked)
        return real_open()(path, flags, mode);
    const char *name = kind == TrackedFile ? nameBuf : NULL;
    tick();
    struct stat before;
    const int existed = stat(path, &before) == 0;
    const int truncates = name && existed && (flags & O_TRUNC) && (flags & O_ACCMODE) != O_RDONLY &&
                          before.st_size > 0;
    struct Node *nd = truncates ? dirtyNode(before.st_ino, path) : NULL;
    int fd = real_open()(path, flags, mode);
    if (fd < 0 || fd >= MaxFd)
        return fd;
    struct stat st;
    fstat(fd, &st);
    g_fdKind[fd] = name ? FdFile : FdDir;
    g_fdIno[fd] = st.st_ino;
    g_fdFolder[fd] = name ? 0 : (unsigned char)folderId(nameBuf);
    if (name && !existed && (flags & O_CREAT))
        logNs(NsCreate, name, NULL, st.st_ino, 0);
    if (nd)
        logChange(nd, 1, 0, NULL, 0);
    return fd;
}

static mode_t modeArg(int flags, va_list ap)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t m = modeArg(flags, ap);
    va_end(ap);
    return doOpen(path, flags, m);
}

int open64(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t m = modeArg(flags, ap);
    va_end(ap);
    return doOpen(path, flags, m);
}

int openat(int dirfd, const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t m = modeArg(flags, ap);
    va_end(ap);
    if (dirfd == AT_FDCWD || (path[0] == '/'))
        return doOpen(path, flags, m);
    return real_openat()(dirfd, path, flags, m);
}

ssize_t write(int fd, const void *buf, size_t n)
{
    if (!tracked(fd) || g_fdKind[fd] != FdFile)
        return real_write()(fd, buf, n);
    tick();
    const off_t off = lseek(fd, 0, SEEK_CUR);
    struct Node *nd = dirtyFd(fd);
    ssize_t r = real_write()(fd, buf, n);
    if (r > 0)
        logChange(nd, 0, (uint64_t)off, buf, (uint64_t)r);
    return r;
}

ssize_t pwrite(int fd, const void *buf, size_t n, off_t off)
{
    if (!tracked(fd) || g_fdKind[fd] != FdFile)
        return real_pwrite()(fd, buf, n, off);
    tick();
    struct Node *nd = dirtyFd(fd);
    ssize_t r = real_pwrite()(fd, buf, n, off);
    if (r > 0)
        logChange(nd, 0, (uint64_t)off, buf, (uint64_t)r);
    return r;
}

ssize_t pwrite64(int fd, const void *buf, size_t n, off_t off) { return pwrite(fd, buf, n, off); }

int ftruncate(int fd, off_t size)
{
    if (!tracked(fd) || g_fdKind[fd] != FdFile)
        return real_ftruncate()(fd, size);
    tick();
    struct Node *nd = dirtyFd(fd);
    int r = real_ftruncate()(fd, size);
    if (r == 0)
        logChange(nd, 1, (uint64_t)size, NULL, 0);
    return r;
}

int ftruncate64(int fd, off_t size) { return ftruncate(fd, size); }

static int syncFd(int fd)
{
    tick();
    if (g_fdKind[fd] == FdDir) {
        // The folder's part of every name operation so far is durable; an
        // operation is durable once every folder it touches is.
        size_t n = 0;
        for (size_t i = 0; i < g_nsCount; ++i) {
            g_ns[i].pending &= ~(1ull << g_fdFolder[fd]);
            if (g_ns[i].pending)
                g_ns[n++] = g_ns[i];
        }
        g_nsCount = n;
    } else
        makeDurable(findNode(g_fdIno[fd]));
    return 0;
}

int fsync(int fd) { return tracked(fd) ? syncFd(fd) : real_fsync()(fd); }
int fdatasync(int fd) { return tracked(fd) ? syncFd(fd) : real_fdatasync()(fd); }

int sync_file_range(int fd, off_t off, off_t n, unsigned int flags)
{
    if (!tracked(fd))
        return real_sync_file_range()(fd, off, n, flags);
    tick();
    return 0;
}

int close(int fd)
{
    if (tracked(fd)) {
        tick();
        g_fdKind[fd] = FdNone;
    }
    return real_close()(fd);
}

static int doRename(const char *from, const char *to)
{
    char aBuf[256], bBuf[256];
    const char *a = classify(from, aBuf) == TrackedFile ? aBuf : NULL;
    const char *b = classify(to, bBuf) == TrackedFile ? bBuf : NULL;
    if (!a && !b)
        return real_rename()(from, to);
    tick();
    struct stat sf, st;
    if (!a || !b || stat(from, &sf) != 0)
        return real_rename()(from, to);  // across the folder's edge: not simulated
    char grave[4300] = "";
    ino_t replaced = 0;
    if (stat(to, &st) == 0 && st.st_ino != sf.st_ino) {
        graveName(grave, sizeof grave);
        if (link(to, grave) == 0)
            replaced = st.st_ino;
        else
            grave[0] = 0;
    }
    int r = real_rename()(from, to);
    if (r == 0)
        logNs(NsRename, a, b, sf.st_ino, replaced);
    else if (grave[0]) {
        int e = errno;
        real_unlink()(grave);
        errno = e;
    }
    return r;
}

int rename(const char *from, const char *to) { return doRename(from, to); }

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    if ((fromDir == AT_FDCWD || from[0] == '/') && (toDir == AT_FDCWD || to[0] == '/'))
        return doRename(from, to);
    return real_renameat()(fromDir, from, toDir, to);
}

static int doUnlink(const char *path)
{
    char nameBuf[256];
    const char *name = classify(path, nameBuf) == TrackedFile ? nameBuf : NULL;
    if (!name)
        return real_unlink()(path);
    tick();
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return real_unlink()(path);
    char grave[4300];
    graveName(grave, sizeof grave);
    if (real_rename()(path, grave) != 0)
        return real_unlink()(path);
    logNs(NsUnlink, name, NULL, st.st_ino, 0);
    return 0;
}

int unlink(const char *path) { return doUnlink(path); }

int unlinkat(int dirfd, const char *path, int flags)
{
    if (!(flags & AT_REMOVEDIR) && (dirfd == AT_FDCWD || path[0] == '/'))
        return doUnlink(path);
    return real_unlinkat()(dirfd, path, flags);
}

// A folder made or removed in the folder: a name operation of the folder.
static int folderInDir(const char *path, char *name)
{
    return classify(path, name) == TrackedFolder && *name;
}

int mkdir(const char *path, mode_t mode)
{
    // The folder does not exist yet: its name is what decides.
    char name[256];
    const int tracked = g_on && strncmp(path, g_dir, g_dirLen) == 0 && path[g_dirLen] == '/' &&
                        !strchr(path + g_dirLen + 1, '/') && path[g_dirLen + 1] && strlen(path + g_dirLen + 1) < 250;
    if (!tracked)
        return real_mkdir()(path, mode);
    tick();
    const int r = real_mkdir()(path, mode);
    if (r == 0 && folderInDir(path, name)) {
        strcat(name, "/");
        logNs(NsMkdir, name, NULL, 0, 0);
    }
    return r;
}

char *mkdtemp(char *tmpl)
{
    const int tracked = g_on && strncmp(tmpl, g_dir, g_dirLen) == 0 && tmpl[g_dirLen] == '/' &&
                        !strchr(tmpl + g_dirLen + 1, '/') && strlen(tmpl + g_dirLen + 1) < 250;
    if (!tracked)
        return real_mkdtemp()(tmpl);
    tick();
    char *r = real_mkdtemp()(tmpl);
    char name[256];
    if (r && folderInDir(r, name)) {
        strcat(name, "/");
        logNs(NsMkdir, name, NULL, 0, 0);
    }
    return r;
}

int rmdir(const char *path)
{
    char name[256];
    if (!folderInDir(path, name))
        return real_rmdir()(path);
    tick();
    const int r = real_rmdir()(path);
    if (r == 0) {
        strcat(name, "/");
        logNs(NsRmdir, name, NULL, 0, 0);
    }
    return r;
}
