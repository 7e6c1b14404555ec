// The worker of the power-loss trials (run by powerloss_test under the
// powerloss_shim preload library): opens the table the test prepared, does
// one workload's operations, and tells the test what it did through a report
// file outside the simulated folder:
//   B <op> <id> <version>   an operation begins
//   C <op> <id> <version>   it returned (for records: its Commit returned)
//   F <message>             the worker failed (exit status 3)
// op: a append, e edit, d delete, t IndexTag (reported once the Commit after
// it returned), p Pack, x DbfEncrypt, y DbfDecrypt; the "files" workload
// has its own (see files()).
// A line is written only after the operation returned, so every C line names
// something the engine promised to keep. The real kernel never loses these
// lines (only the simulated folder is cut), so they need no fsync.
//
// op r: the restore of the whole set (SwitchFileSet returned); o: the open
// that follows a restore or finishes an interrupted one.
//
// Usage: powerloss_child WORKLOAD FOLDER REPORT SEED [SOURCE]
// (SOURCE: the folder of the set a restore brings)
#include "powerloss_workload.h"

#include "engine/fileswitch.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace powerloss;

namespace {

int g_report = -1;

void report(char tag, char op, uint32_t id, uint32_t v)
{
    const std::string l = std::string(1, tag) + " " + op + " " + std::to_string(id) + " " + std::to_string(v) + "\n";
    if (::write(g_report, l.data(), l.size()) != ssize_t(l.size()))
        _exit(4);
}

struct Worker {
    engine::Table t;
    Workload w;
    std::mt19937 rng;
    std::map<uint32_t, uint32_t> live;  // id -> version of the records not deleted
    uint32_t nextId = 100;
    bool indexed = false;

    // Puts the cursor on record id (physical scan, or the index when there is one).
    void find(uint32_t id)
    {
        if (indexed) {
            if (t.Seek(keyFor(id, live.at(id))) && t.GetTrimString("ID") == idKey(id))
                return;
        } else {
            for (t.First(); !t.Eof(); t.Next())
                if (!t.Deleted() && t.GetTrimString("ID") == idKey(id))
                    return;
        }
        throw std::runtime_error("record " + std::to_string(id) + " not found");
    }

    uint32_t anyLive()
    {
        auto it = live.begin();
        std::advance(it, rng() % live.size());
        return it->first;
    }

    void recordOp()
    {
        const unsigned r = rng() % 100;
        if (r < 40 || live.size() < 3) {
            const uint32_t id = nextId++;
            report('B', 'a', id, 0);
            t.Append();
            setVersion(t, id, 0);
            t.Commit();
            live[id] = 0;
            report('C', 'a', id, 0);
        } else if (r < 80) {
            const uint32_t id = anyLive(), v = live[id] + 1;
            find(id);
            report('B', 'e', id, v);
            // Every other edit has its memo written ahead, as a long memo's save does.
            engine::MemoAhead ahead;
            const std::string memo = memoFor(id, v);
            if (v % 2) {
                ahead = t.WriteAhead("MEMO", t.RecNo());
                ahead.Write(memo);
            }
            t.Edit();
            setVersion(t, id, v);
            if (ahead.Written())
                t.SetBlob("MEMO", memo, nullptr, ahead);
            t.Commit();
            live[id] = v;
            report('C', 'e', id, v);
        } else {
            const uint32_t id = anyLive();
            find(id);
            report('B', 'd', id, 0);
            t.Delete();
            t.Commit();
            live.erase(id);
            report('C', 'd', id, 0);
        }
    }
};

// The simulator's own check (workload "files"): plain file calls, each
// reported once it returned. A is written and synced with its folder, then
// overwritten in part without a sync; B is written to B.tmp, synced and
// renamed into place with a synced folder; then A is unlinked, C created,
// written and cut short, and B replaced by a synced B2.tmp, none of these
// followed by a sync of the folder. Last, a synced file S of a synced
// folder "sub" is renamed out of it to D: the folder synced (x 4), then
// "sub" too (s 4), when the rename is durable.
int files(const std::string &folder)
{
    const auto at = [&](const char *name) { return folder + "/" + name; };
    const std::string a(4096, 'a'), b(2048, 'b'), c(3000, 'c'), d(100, 'd');
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    const int fa = ::open(at("A").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (dir < 0 || fa < 0 || ::pwrite(fa, a.data(), a.size(), 0) != ssize_t(a.size()) || ::fsync(fa) || ::fsync(dir))
        return 3;
    report('C', 's', 1, 0);
    if (::pwrite(fa, b.data(), b.size(), 1000) != ssize_t(b.size()))
        return 3;
    report('C', 'w', 1, 0);
    const int fb = ::open(at("B.tmp").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fb < 0 || ::write(fb, c.data(), c.size()) != ssize_t(c.size()) || ::fsync(fb) || ::close(fb) ||
        ::rename(at("B.tmp").c_str(), at("B").c_str()) || ::fsync(dir))
        return 3;
    report('C', 's', 2, 0);
    if (::unlink(at("A").c_str()))
        return 3;
    report('C', 'u', 1, 0);
    const int fc = ::open(at("C").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fc < 0 || ::write(fc, d.data(), d.size()) != ssize_t(d.size()) || ::ftruncate(fc, 50))
        return 3;
    report('C', 'w', 3, 0);
    const std::string e(3000, 'e');
    const int fe = ::open(at("B2.tmp").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fe < 0 || ::write(fe, e.data(), e.size()) != ssize_t(e.size()) || ::fsync(fe) || ::close(fe) ||
        ::rename(at("B2.tmp").c_str(), at("B").c_str()))
        return 3;
    report('C', 'r', 2, 0);
    const std::string f(1500, 'f');
    if (::mkdir(at("sub").c_str(), 0755) || ::fsync(dir))
        return 3;
    const int sub = ::open(at("sub").c_str(), O_RDONLY | O_DIRECTORY);
    const int fs = ::open(at("sub/S").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (sub < 0 || fs < 0 || ::write(fs, f.data(), f.size()) != ssize_t(f.size()) || ::fsync(fs) || ::close(fs) ||
        ::fsync(sub))
        return 3;
    report('C', 's', 3, 0);
    if (::rename(at("sub/S").c_str(), at("D").c_str()) || ::fsync(dir))
        return 3;
    report('C', 'x', 4, 0);
    if (::fsync(sub))
        return 3;
    report('C', 's', 4, 0);
    ::close(sub);
    ::close(fa);
    ::close(fc);
    ::close(dir);
    return 0;
}

}  // namespace

// The restore workload: every file of the new set is written into a work
// folder beside the table and synced, then the whole set is switched and
// the old index removed, as a restore from a backup archive does; then the
// card file is opened again.
void restore(const std::string &folder, const std::string &source)
{
    report('B', 'r', 0, 0);
    {
        engine::SwitchFolder work(folder);
        std::vector<std::pair<std::string, std::string>> renames;
        for (size_t i = 0; i < kRestoredFiles.size(); ++i) {
            const std::string from = source + "/" + kRestoredFiles[i];
            const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
            std::string bytes;
            char buf[8192];
            for (ssize_t n; in >= 0 && (n = ::read(in, buf, sizeof buf)) > 0;)
                bytes.append(buf, size_t(n));
            if (in < 0)
                throw std::runtime_error("cannot read " + from);
            ::close(in);
            const std::string dest = work.file("new-" + std::to_string(i));
            const int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::fsync(fd) != 0 ||
                ::close(fd) != 0)
                throw std::runtime_error("cannot write " + dest);
            renames.push_back({dest, folder + "/" + kRestoredFiles[i]});
        }
        engine::SwitchFileSet(folder + "/" + kTable, renames, {folder + "/PL.NSX"});
    }
    report('C', 'r', 0, 0);
}

// Opens the table (finishing a switch that was under way) and reads it.
void reopen(const std::string &folder)
{
    report('B', 'o', 0, 0);
    engine::Table t;
    t.Open(folder + "/" + kTable, engine::DriverNsx, true);
    for (t.First(); !t.Eof(); t.Next())
        (void)t.GetBlob("MEMO");
    t.Close();
    report('C', 'o', 0, 0);
}

int main(int argc, char **argv)
{
    if (argc != 5 && argc != 6)
        return 2;
    const std::string name = argv[1], folder = argv[2];
    g_report = ::open(argv[3], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (g_report < 0)
        return 2;
    Worker k;
    k.rng.seed(uint32_t(std::strtoul(argv[4], nullptr, 10)));
    if (name == "files")
        return files(folder);
    if (name == "restore" || name == "recover") {
        try {
            if (name == "restore")
                restore(folder, argc == 6 ? argv[5] : "");
            reopen(folder);
        } catch (const std::exception &e) {
            const std::string l = std::string("F ") + e.what() + "\n";
            (void)!::write(g_report, l.data(), l.size());
            return 3;
        }
        return 0;
    }
    k.w = name == "crypt" ? Workload::Crypt : name == "index" ? Workload::Index : name == "pack" ? Workload::Pack
                                                                                                  : Workload::Memo;
    engine::SetKdfLimits(1, 8192);
    for (uint32_t id = 1; id <= kFirstRecords; ++id)
        if (k.w != Workload::Pack || id % 2)
            k.live[id] = 0;
    try {
        engine::Table &t = k.t;
        t.Open(folder + "/" + kTable, engine::DriverNsx, true);
        if (t.IsEncrypted() && !t.SetPassword(kPassword))
            throw std::runtime_error("password refused");
        switch (k.w) {
        case Workload::Memo:
        case Workload::Crypt:
            for (int i = 0; i < 8; ++i)
                k.recordOp();
            break;
        case Workload::Index: {
            report('B', 't', 0, 0);
            const int order = t.IndexTag("", kTag, "KEY");
            if (order <= 0)
                throw std::runtime_error("IndexTag failed: " + t.LastError());
            t.Commit();
            report('C', 't', 0, 0);
            t.SetOrder(order);
            k.indexed = true;
            for (int i = 0; i < 8; ++i)
                k.recordOp();
            break;
        }
        case Workload::Pack:
            // The table comes with its index; the records are found through it.
            t.SetOrder(t.TagArea(kTag));
            k.indexed = t.IndexOrd() > 0;
            for (const char op : std::string("prxrrpry")) {
                if (op == 'r') {
                    k.recordOp();
                    continue;
                }
                report('B', op, 0, 0);
                if (op == 'p')
                    t.Pack();
                else if (op == 'x' && (!t.SetPassword(kPassword) || !t.DbfEncrypt()))
                    throw std::runtime_error("DbfEncrypt failed: " + t.LastError());
                else if (op == 'y' && !t.DbfDecrypt())
                    throw std::runtime_error("DbfDecrypt failed: " + t.LastError());
                report('C', op, 0, 0);
            }
            break;
        case Workload::Restore:
        case Workload::Recover:
        case Workload::Files:
            break;
        }
        t.Close();
    } catch (const std::exception &e) {
        const std::string l = std::string("F ") + e.what() + "\n";
        (void)!::write(g_report, l.data(), l.size());
        return 3;
    }
    return 0;
}
