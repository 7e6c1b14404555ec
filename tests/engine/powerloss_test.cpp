// Power-loss trials: the engine promises that a record, memo and index tag
// whose Commit returned survive a crash. A killed process never shows the
// faults of a power cut (the kernel keeps what was written), so here a worker
// process (powerloss_child) runs under the powerloss_shim preload library,
// which loses at a chosen file call everything not yet made durable by fsync
// (unsynced writes dropped or torn at 512-byte sectors, unsynced creates,
// renames and unlinks undone; see powerloss_shim.c) and exits. The test then
// opens the table read-only and writable and checks that every committed
// record is there, whole (text, key and memo of one version), in its
// committed state (or the state of the one operation in flight), that the
// index tag exists and Seek finds every record, and that nothing appears that
// was never written. The restore classes check instead that a switch of a
// whole set (table, memo file and descriptor from a work folder), and the
// open that finishes one a kill interrupted, leave one whole set: the old
// one or the restored one, the restored one once the switch was durable.
//
// Each class of trials (the table kClasses at the end: a workload from
// powerloss_workload.h, a way of losing writes, the opens checked) runs
// several worker seeds; for each seed a dry run counts the tracked file calls
// N, then trials cut at points spread over 1..N, each with its own seed for
// the choices at the cut. Trials are deterministic: the same seeds give the
// same cut. A failing class prints, per kind of fault, how many trials showed
// it and a command that replays the first of them.
//
// Running more trials by hand (from the build folder):
//   ORDALIN_POWERLOSS_SEEDS=40 ORDALIN_POWERLOSS_CUTS=60 tests/engine/powerloss_test
//       more worker seeds and more cut points per seed (defaults 6 and 25;
//       40 x 60 takes about a minute per class)
//   ORDALIN_POWERLOSS_BASE=1000       start the worker seeds elsewhere (default 1)
//   ORDALIN_POWERLOSS_ALL=1           also run the classes skipped because the
//                                     engine fails them today (knownFaults)
//   ORDALIN_PL_MODE=prefix|sector|keep, ORDALIN_PL_TEAR=0|1
//                                     override the class's way of losing
//                                     writes (see powerloss_shim.c)
//   ORDALIN_POWERLOSS_ONLY=W:C:S      one trial: worker seed W, cut C, cut seed
//                                     S, as printed by a failing trial; its
//                                     folder is kept and the shim's account of
//                                     the cut printed. Use with --gtest_filter.
#include "powerloss_workload.h"

#include "engine/fileswitch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace powerloss;

namespace {

long envLong(const char *name, long def)
{
    const char *v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : def;
}

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct Op {
    char kind = 0;  // as the worker reports: a e d t p x y
    uint32_t id = 0;
    uint32_t version = 0;
};

struct Rec {
    uint32_t version = 0;
    bool deleted = false;
};
using State = std::map<uint32_t, Rec>;

State firstState(Workload w)
{
    State s;
    for (uint32_t id = 1; id <= kFirstRecords; ++id)
        s[id] = Rec{0, w == Workload::Pack && id % 2 == 0};
    return s;
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// The folder next to a restore's template that holds the set it brings.
std::string restoredSetOf(const std::string &templ) { return templ + ".newset"; }

// The old set of a restore (an indexed table and its descriptor) in folder,
// and the set that replaces it next to it.
void makeRestoreTemplate(const std::string &folder)
{
    const std::string source = restoredSetOf(folder);
    fs::create_directories(folder);
    fs::create_directories(source);
    for (const bool restored : {false, true}) {
        const std::string path = (restored ? source : folder) + "/" + kTable;
        engine::Table::Create(path, fields());
        engine::Table t;
        t.Open(path, engine::DriverNsx, true);
        for (uint32_t id = 1; id <= (restored ? kRestoredRecords : kFirstRecords); ++id) {
            t.Append();
            setVersion(t, id, restored ? kRestoredVersion : 0);
            t.Post();
        }
        if (!restored && t.IndexTag("", kTag, "KEY") <= 0)
            throw std::runtime_error("IndexTag failed: " + t.LastError());
        t.Commit();
        t.Close();
        writeFile((restored ? source : folder) + "/" + kDescriptor, restored ? kNewDescriptor : kOldDescriptor);
    }
}

// The table every trial of a workload starts from; made here, outside the
// simulation, so it counts as durable.
void makeTemplate(Workload w, const std::string &folder)
{
    if (w == Workload::Restore || w == Workload::Recover) {
        makeRestoreTemplate(folder);
        return;
    }
    fs::create_directories(folder);
    if (w == Workload::Files)
        return;
    const std::string path = folder + "/" + kTable;
    engine::Table::Create(path, fields());
    engine::Table t;
    t.Open(path, engine::DriverNsx, true);
    for (uint32_t id = 1; id <= kFirstRecords; ++id) {
        t.Append();
        setVersion(t, id, 0);
        t.Post();
        if (w == Workload::Pack && id % 2 == 0)
            t.Delete();
    }
    if (w == Workload::Pack && t.IndexTag("", kTag, "KEY") <= 0)
        throw std::runtime_error("IndexTag failed: " + t.LastError());
    t.Commit();
    if (w == Workload::Crypt && (!t.SetPassword(kPassword) || !t.DbfEncrypt()))
        throw std::runtime_error("DbfEncrypt failed: " + t.LastError());
    t.Close();
}

// A class of trials: a workload, how the cut treats unsynced writes, and
// which opens are checked afterwards.
enum Opens { Writable = 1, ReadOnly = 2, Both = 3 };
struct TrialClass {
    const char *name;
    Workload workload;
    const char *mode;       // ORDALIN_PL_MODE: keep (a kill at any call) or mixed
    bool tear;              // writes may be kept in part (512-byte sectors)
    int opens;
    const char *knownFaults;  // set: the engine fails these trials today; skipped
};
void PrintTo(const TrialClass &tc, std::ostream *os) { *os << tc.name; }

struct Trial {
    uint32_t workerSeed = 0;
    long cut = 0;         // 0: dry run
    uint64_t cutSeed = 0;
};

struct Outcome {
    int status = -1;      // exit status of the worker (86: cut)
    std::string report;   // its report lines
    std::string log;      // its stderr (the shim's account of the cut)
    long calls = 0;       // dry run: tracked calls made
};

Outcome runWorker(const TrialClass &tc, const Trial &tr, const std::string &templ, const std::string &dir)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string folder = dir + "/db";
    fs::copy(templ, folder, fs::copy_options::recursive);
    const std::string reportPath = dir + "/report", logPath = dir + "/log", countPath = dir + "/count";
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        setenv("LD_PRELOAD", POWERLOSS_SHIM, 1);
        setenv("ORDALIN_PL_DIR", folder.c_str(), 1);
        setenv("ORDALIN_PL_CUT", std::to_string(tr.cut).c_str(), 1);
        setenv("ORDALIN_PL_SEED", std::to_string(tr.cutSeed).c_str(), 1);
        setenv("ORDALIN_PL_COUNT", countPath.c_str(), 1);
        // The class's way of losing writes, unless the caller's environment names one.
        setenv("ORDALIN_PL_MODE", tc.mode, 0);
        setenv("ORDALIN_PL_TEAR", tc.tear ? "1" : "0", 0);
        const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        const std::string seed = std::to_string(tr.workerSeed), source = restoredSetOf(templ);
        execl(POWERLOSS_CHILD, POWERLOSS_CHILD, workloadName(tc.workload), folder.c_str(), reportPath.c_str(), seed.c_str(),
              source.c_str(), (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome o;
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.report = slurp(reportPath);
    o.log = slurp(logPath);
    o.calls = std::atol(slurp(countPath).c_str());
    return o;
}

// ------------------------------------------------------------ checking --
// Problems are "class: detail"; the class names the kind of fault, so that
// many trials showing one fault are counted as one.
using Problems = std::vector<std::string>;

bool allDigits(const std::string &s)
{
    return !s.empty() && s.size() <= 10 && s.find_first_not_of("0123456789") == std::string::npos;
}

// Reads every record and, when a tag is expected, seeks every live one.
// False when the table cannot be opened at all.
bool readTable(const std::string &path, bool readOnly, bool appendInFlight, int tagExpected, State &got,
               Problems &problems)
{
    const std::string how = readOnly ? "read-only " : "";
    engine::Table t;
    try {
        t.Open(path, engine::DriverNsx, !readOnly, readOnly);
    } catch (const engine::Error &e) {
        problems.push_back(how + "open fails: " + e.what());
        return false;
    } catch (const std::exception &e) {
        problems.push_back(how + "open fails with no engine error: " + e.what());
        return false;
    }
    if (t.IsEncrypted() && !t.SetPassword(kPassword)) {
        problems.push_back(how + "password refused");
        return false;
    }
    try {
        for (t.First(); !t.Eof(); t.Next()) {
            const std::string idText = t.GetTrimString("ID"), verText = t.GetTrimString("VER");
            if (idText.empty() && appendInFlight)
                continue;  // the append in flight may leave a blank record
            if (!allDigits(idText) || !allDigits(verText)) {
                problems.push_back(how + "garbage record: record " + std::to_string(t.RecNo()) + " has ID '" +
                                   idText + "' VER '" + verText + "'");
                continue;
            }
            const uint32_t id = uint32_t(std::stoul(idText)), v = uint32_t(std::stoul(verText));
            std::string memo;
            try {
                memo = t.GetBlob("MEMO");
            } catch (const engine::Error &e) {
                memo = std::string("<unreadable: ") + e.what() + ">";
            }
            if (memo != memoFor(id, v))
                problems.push_back(how + "memo not of its record: record " + std::to_string(id) + " version " +
                                   std::to_string(v) + " has memo \"" + memo.substr(0, 40) + "\"");
            if (t.GetString("TEXT") != textFor(id, v) || t.GetTrimString("KEY") != keyFor(id, v))
                problems.push_back(how + "fields not of one version: record " + std::to_string(id) + " version " +
                                   std::to_string(v));
            const bool deleted = t.Deleted();
            auto [it, fresh] = got.emplace(id, Rec{v, deleted});
            if (!fresh) {
                if (!it->second.deleted && !deleted)
                    problems.push_back(how + "record twice: record " + std::to_string(id));
                if (!deleted)
                    it->second = Rec{v, false};
            }
        }
        if (tagExpected) {
            const int order = t.TagArea(kTag);
            if (order <= 0) {
                if (tagExpected > 1)
                    problems.push_back(how + "index tag lost");
                return true;
            }
            t.SetOrder(order);
            for (const auto &[id, r] : got)
                if (!r.deleted && (!t.Seek(keyFor(id, r.version)) || t.GetTrimString("ID") != idKey(id)))
                    problems.push_back(how + "Seek misses a record: record " + std::to_string(id) + " version " +
                                       std::to_string(r.version));
        }
    } catch (const engine::Error &e) {
        problems.push_back(how + "reading fails: " + e.what());
    } catch (const std::exception &e) {
        problems.push_back(how + "reading fails with no engine error: " + e.what());
    }
    return true;
}

// Compares the table with what was committed (and the one operation in flight).
void compare(State want, const std::vector<Op> &committed, const Op *inFlight, const State &got, Problems &problems,
             const std::string &how)
{
    for (const Op &op : committed) {
        if (op.kind == 'a')
            want[op.id] = Rec{0, false};
        else if (op.kind == 'e')
            want[op.id].version = op.version;
        else if (op.kind == 'd')
            want[op.id].deleted = true;
        else if (op.kind == 'p')
            std::erase_if(want, [](const auto &kv) { return kv.second.deleted; });
    }
    const bool packInFlight = inFlight && inFlight->kind == 'p';
    for (const auto &[id, w] : want) {
        const auto g = got.find(id);
        const bool flightOnThis = inFlight && inFlight->id == id;
        if (g == got.end()) {
            if (!(w.deleted && packInFlight))
                problems.push_back(how + "committed record missing: record " + std::to_string(id) +
                                   (w.deleted ? " (deleted)" : ""));
            continue;
        }
        if (g->second.deleted != w.deleted && !(flightOnThis && inFlight->kind == 'd'))
            problems.push_back(how + "deletion lost or invented: record " + std::to_string(id) +
                               (w.deleted ? " is not deleted" : " is deleted"));
        if (g->second.version != w.version &&
            !(flightOnThis && inFlight->kind == 'e' && g->second.version == inFlight->version))
            problems.push_back(how + "wrong version: record " + std::to_string(id) + " has version " +
                               std::to_string(g->second.version) + ", committed " + std::to_string(w.version));
    }
    for (const auto &[id, g] : got)
        if (!want.count(id) && !(inFlight && inFlight->kind == 'a' && inFlight->id == id))
            problems.push_back(how + "record never committed: record " + std::to_string(id));
}

// After a restore or its recovery: one whole set, the old or the restored
// one (table, memo file and descriptor of one state), and the restored one
// once the restore returned or its switch was under way (recover). A
// writable open leaves no marker and no work folder behind.
Problems judgeSet(Workload w, int opens, const Outcome &o, const std::string &path)
{
    Problems problems;
    const bool restored = w == Workload::Recover || o.report.find("C r") != std::string::npos;
    State oldSet, newSet;
    for (uint32_t id = 1; id <= kFirstRecords; ++id)
        oldSet[id] = Rec{0, false};
    for (uint32_t id = 1; id <= kRestoredRecords; ++id)
        newSet[id] = Rec{kRestoredVersion, false};
    const std::string folder = fs::path(path).parent_path().string();
    for (const bool readOnly : {true, false}) {
        if (!(opens & (readOnly ? ReadOnly : Writable)))
            continue;
        const std::string how = readOnly ? "read-only " : "";
        State got;
        if (!readTable(path, readOnly, false, 0, got, problems))
            continue;
        const auto same = [](const State &a, const State &b) {
            return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto &x, const auto &y) {
                       return x.first == y.first && x.second.version == y.second.version && x.second.deleted == y.second.deleted;
                   });
        };
        const bool isOld = same(got, oldSet), isNew = same(got, newSet);
        if (!isOld && !isNew)
            problems.push_back(how + "records of neither set: " + std::to_string(got.size()) + " records");
        if (isOld && restored)
            problems.push_back(how + "restore lost: the old records after the switch was made durable");
        const std::string descriptor = slurp(folder + "/" + kDescriptor);
        if ((isOld && descriptor != kOldDescriptor) || (isNew && descriptor != kNewDescriptor))
            problems.push_back(how + "descriptor of the other set: \"" + descriptor + "\" beside the " +
                               (isOld ? "old" : "restored") + " table");
        if (!readOnly) {
            for (const auto &e : fs::directory_iterator(folder)) {
                const std::string n = e.path().filename().string();
                if (n.rfind(engine::kSwitchFolderPrefix, 0) == 0 || n == kTable + ".~commit")
                    problems.push_back("left after a writable open: " + n);
            }
        }
    }
    return problems;
}

// Everything that is wrong after one trial.
Problems judge(Workload w, int opens, const Outcome &o, const std::string &path)
{
    Problems problems;
    if (o.status != 86 && o.status != 0) {
        const size_t f = o.report.rfind("F ");  // the worker's last words, when it had any
        problems.push_back("worker failed: status " + std::to_string(o.status) +
                           (f == std::string::npos ? std::string() : ": " + o.report.substr(f)));
        return problems;
    }
    if (w == Workload::Restore || w == Workload::Recover)
        return judgeSet(w, opens, o, path);
    std::vector<Op> committed;
    Op begun;
    bool open = false;
    std::istringstream in(o.report);
    for (std::string l; std::getline(in, l);) {
        std::istringstream ls(l);
        char tag = 0;
        Op op;
        ls >> tag >> op.kind >> op.id >> op.version;
        if (tag == 'B') {
            begun = op;
            open = true;
        } else if (tag == 'C') {
            committed.push_back(op);
            open = false;
        }
    }
    const Op *inFlight = open ? &begun : nullptr;
    // 2: the tag must be there; 1: it may be missing (IndexTag in flight); 0: none expected.
    int tagExpected = w == Workload::Pack ? 2 : 0;
    if (w == Workload::Index)
        tagExpected = !committed.empty() ? 2 : open && begun.kind == 't' ? 1 : 0;
    const bool appendInFlight = open && begun.kind == 'a';
    // Read-only first: it must cope with whatever the cut left, before a
    // writable open has had the chance to repair anything.
    for (const bool readOnly : {true, false}) {
        if (!(opens & (readOnly ? ReadOnly : Writable)))
            continue;
        Problems p;
        State got;
        if (readTable(path, readOnly, appendInFlight, tagExpected, got, p))
            compare(firstState(w), committed, inFlight, got, p, readOnly ? "read-only " : "");
        problems.insert(problems.end(), p.begin(), p.end());
    }
    return problems;
}

std::string classOf(const std::string &problem)
{
    const size_t c = problem.find(':');
    return c == std::string::npos ? problem : problem.substr(0, c);
}

// Runs the trials of one class; reports one failure per kind of fault, with
// the number of trials that showed it and the first of them to replay.
void runTrials(const TrialClass &tc)
{
    const Workload w = tc.workload;
    const char *only = std::getenv("ORDALIN_POWERLOSS_ONLY");
    const long seeds = envLong("ORDALIN_POWERLOSS_SEEDS", 6), cuts = envLong("ORDALIN_POWERLOSS_CUTS", 25);
    const long base = envLong("ORDALIN_POWERLOSS_BASE", 1);

    char tmpl[] = "/tmp/ordalin_powerloss_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl, templ = root + "/template", dir = root + "/trial";
    engine::SetKdfLimits(1, 8192);
    makeTemplate(w, templ);
    // Recover: worker seed s starts from a restore killed at the s-th of the
    // points where its switch's marker is in place (spread over them).
    std::vector<long> underWay;
    const auto templFor = [&](uint32_t ws) {
        return w == Workload::Recover ? templ + "-" + std::to_string(ws) : templ;
    };
    const auto makeRecoverTemplate = [&](uint32_t ws) {
        if (underWay.empty()) {
            const TrialClass kill{"RestoreKill", Workload::Restore, "keep", true, Writable, nullptr};
            const Outcome dry = runWorker(kill, {1, 0, 0}, templ, dir);
            ASSERT_EQ(dry.status, 0) << dry.report;
            for (long c = 1; c <= dry.calls; ++c) {
                runWorker(kill, {1, c, 0}, templ, dir);
                if (fs::exists(dir + "/db/" + kTable + ".~commit"))
                    underWay.push_back(c);
            }
            ASSERT_FALSE(underWay.empty()) << "no kill leaves the restore's switch under way";
        }
        const TrialClass kill{"RestoreKill", Workload::Restore, "keep", true, Writable, nullptr};
        const long c = underWay[size_t(ws * 7) % underWay.size()];
        runWorker(kill, {1, c, 0}, templ, dir);
        ASSERT_TRUE(fs::exists(dir + "/db/" + kTable + ".~commit"));
        fs::remove_all(templFor(ws));
        fs::copy(dir + "/db", templFor(ws), fs::copy_options::recursive);
    };

    std::vector<Trial> trials;
    if (only) {
        Trial tr;
        unsigned long long s = 0;
        ASSERT_EQ(std::sscanf(only, "%u:%ld:%llu", &tr.workerSeed, &tr.cut, &s), 3) << "ORDALIN_POWERLOSS_ONLY=W:C:S";
        tr.cutSeed = s;
        trials.push_back(tr);
        if (w == Workload::Recover)
            makeRecoverTemplate(tr.workerSeed);
    } else {
        std::mt19937_64 rng(uint64_t(base) * 7919 + uint64_t(w));
        for (long s = 0; s < seeds; ++s) {
            const uint32_t ws = uint32_t(base + s);
            if (w == Workload::Recover) {
                makeRecoverTemplate(ws);
                if (::testing::Test::HasFatalFailure())
                    return;
            }
            const Outcome dry = runWorker(tc, {ws, 0, 0}, templFor(ws), dir);
            const Problems p = judge(w, Both, dry, dir + "/db/" + kTable);
            ASSERT_TRUE(dry.status == 0 && p.empty())
                << "the dry run of worker seed " << ws << " fails: " << (p.empty() ? dry.report : p.front());
            ASSERT_GT(dry.calls, 0) << "the shim saw no file calls";
            // Cut points spread over the whole run, one in each stretch.
            for (long c = 0; c < cuts; ++c)
                trials.push_back({ws, 1 + long((uint64_t(dry.calls) * c + rng() % uint64_t(dry.calls)) / uint64_t(cuts)),
                                  rng() % 1000000});
        }
    }

    std::map<std::string, std::pair<int, std::string>> byClass;  // class -> count, first example
    int failed = 0, cutsHit = 0;
    for (const Trial &tr : trials) {
        const Outcome o = runWorker(tc, tr, templFor(tr.workerSeed), dir);
        cutsHit += o.status == 86;
        const Problems p = judge(w, tc.opens, o, dir + "/db/" + kTable);
        if (only)
            std::printf("%s\nreport:\n%s\nfolder kept: %s\n", o.log.c_str(), o.report.c_str(), dir.c_str());
        if (p.empty())
            continue;
        ++failed;
        std::string repro = "ORDALIN_POWERLOSS_ONLY=" + std::to_string(tr.workerSeed) + ":" + std::to_string(tr.cut) +
                            ":" + std::to_string(tr.cutSeed);
        for (const char *var : {"ORDALIN_PL_MODE", "ORDALIN_PL_TEAR"})
            if (const char *v = std::getenv(var))
                repro = std::string(var) + "=" + v + " " + repro;
        repro += " tests/engine/powerloss_test --gtest_filter='*/" + std::string(tc.name) + "'";
        std::map<std::string, bool> seen;
        for (const std::string &problem : p) {
            auto &slot = byClass[classOf(problem)];
            if (seen[classOf(problem)])
                continue;
            seen[classOf(problem)] = true;
            if (slot.first++ == 0)
                slot.second = problem + "\n    reproduce: " + repro;
        }
        if (only)
            for (const std::string &problem : p)
                ADD_FAILURE() << problem;
    }
    std::printf("%s: %zu trials, %d cut inside the work, %d failed\n", tc.name, trials.size(), cutsHit, failed);
    for (const auto &[cls, v] : byClass)
        ADD_FAILURE() << v.first << " trial(s) with \"" << cls << "\", first: " << v.second;
    if (!only)
        fs::remove_all(root);
}

// What the simulator did in the trials of the files workload: each count
// must be above zero, else it loses too little to find anything.
struct FilesSeen {
    int unsyncedWriteLost = 0, unsyncedWriteKept = 0, unsyncedWriteTorn = 0;
    int unlinkUndone = 0, createUndone = 0, createKept = 0, renameUndone = 0, renameKept = 0;
    int crossRenameUndone = 0, crossRenameKept = 0;  // out of a folder, only the target's folder synced
};

// Checks the folder after a trial of the files workload (see files() in
// powerloss_child.cpp): what was synced is there as written, what was not
// is there, gone, or (a write) in part at sector boundaries.
Problems judgeFiles(const Outcome &o, const std::string &folder, FilesSeen &seen)
{
    Problems problems;
    if (o.status != 86 && o.status != 0)
        return {"worker failed: status " + std::to_string(o.status)};
    const auto done = [&](const char *line) { return o.report.find(line) != std::string::npos; };
    for (const auto &e : fs::directory_iterator(folder)) {
        const std::string n = e.path().filename().string();
        if (n != "A" && n != "B" && n != "C" && n != "B2.tmp" && n != "sub" && n != "D" && !(n == "B.tmp" && !done("C s 2")))
            problems.push_back("stray file: " + n);
    }
    // S, synced in its synced folder, renamed to D: durable once both
    // folders are synced, and until then in one place or the other.
    if (done("C s 3")) {
        const bool hasS = fs::exists(folder + "/sub/S"), hasD = fs::exists(folder + "/D");
        if (hasS == hasD)
            problems.push_back(std::string("renamed file ") + (hasS ? "in both folders" : "lost"));
        const std::string moved = slurp(folder + (hasS ? "/sub/S" : "/D"));
        if (hasS != hasD && moved != std::string(1500, 'f'))
            problems.push_back("renamed file changed: " + std::to_string(moved.size()) + " bytes");
        if (done("C s 4") && !hasD)
            problems.push_back("rename undone after both folders were synced");
        if (done("C x 4") && !done("C s 4"))
            ++(hasD ? seen.crossRenameKept : seen.crossRenameUndone);
    }
    const std::string a = slurp(folder + "/A"), c = slurp(folder + "/C");
    const bool hasA = fs::exists(folder + "/A"), hasC = fs::exists(folder + "/C");
    if (done("C s 1")) {
        if (!hasA && !done("C u 1"))
            problems.push_back("synced file lost: A");
        if (hasA && done("C u 1"))
            ++seen.unlinkUndone;
        if (hasA && a.size() != 4096)
            problems.push_back("synced file has the wrong size: A has " + std::to_string(a.size()));
        if (hasA && a.size() == 4096) {
            // Bytes 1000..3047 were overwritten with 'b' after the sync:
            // each sector holds its part all old or all new.
            int newSectors = 0, oldSectors = 0;
            for (size_t sec = 0; sec < 8; ++sec) {
                const size_t lo = std::max<size_t>(sec * 512, 1000), hi = std::min<size_t>(sec * 512 + 512, 3048);
                for (size_t i = sec * 512; i < sec * 512 + 512; ++i)
                    if ((i < lo || i >= hi) && a[i] != 'a')
                        problems.push_back("synced bytes changed: A at " + std::to_string(i));
                if (lo >= hi)
                    continue;
                const std::string part = a.substr(lo, hi - lo);
                if (part == std::string(hi - lo, 'b'))
                    ++newSectors;
                else if (part == std::string(hi - lo, 'a'))
                    ++oldSectors;
                else
                    problems.push_back("sector mixed inside: A sector " + std::to_string(sec));
            }
            if (done("C w 1")) {
                seen.unsyncedWriteLost += newSectors == 0;
                seen.unsyncedWriteKept += oldSectors == 0;
                seen.unsyncedWriteTorn += newSectors && oldSectors;
            }
        }
    }
    if (done("C s 2")) {
        // B is the synced file, or the synced file renamed over it.
        const std::string b = slurp(folder + "/B");
        if (b != std::string(3000, 'c') && b != std::string(3000, 'e'))
            problems.push_back("synced and renamed file lost or changed: B");
        if (done("C r 2"))
            ++(b[0] == 'e' ? seen.renameKept : seen.renameUndone);
    }
    if (hasC) {
        if (c.size() != 0 && c.size() != 50 && c.size() != 100)
            problems.push_back("unsynced file has a size never written: C has " + std::to_string(c.size()));
        if (c.find_first_not_of(std::string("d\0", 2)) != std::string::npos)
            problems.push_back("unsynced file holds bytes never written: C");
    }
    if (done("C w 3"))
        ++(hasC ? seen.createKept : seen.createUndone);
    return problems;
}

}  // namespace

// The simulator itself: over trials cut at every call of the files
// workload, nothing synced is lost, nothing is invented, and each kind of
// loss (unsynced write lost, kept, torn; unlink, create and rename undone;
// a rename between folders undone while one of them is unsynced)
// happens.
TEST(PowerlossSimulator, LosesAllThatIsNotDurableAndNothingElse)
{
    char tmpl[] = "/tmp/ordalin_powerloss_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl, templ = root + "/template", dir = root + "/trial";
    makeTemplate(Workload::Files, templ);
    const TrialClass tc{"Files", Workload::Files, "mixed", true, Writable, nullptr};
    const Outcome dry = runWorker(tc, {1, 0, 0}, templ, dir);
    ASSERT_EQ(dry.status, 0);
    ASSERT_GT(dry.calls, 10) << "the shim saw too few file calls";
    FilesSeen seen;
    std::mt19937_64 rng(5);
    for (long cut = 1; cut <= dry.calls; ++cut)
        for (int k = 0; k < 12; ++k) {
            const Trial tr{1, cut, rng() % 1000000};
            const Outcome o = runWorker(tc, tr, templ, dir);
            for (const std::string &p : judgeFiles(o, dir + "/db", seen))
                ADD_FAILURE() << p << " (cut " << cut << ", seed " << tr.cutSeed << ")\n" << o.log;
        }
    EXPECT_GT(seen.unsyncedWriteLost, 0);
    EXPECT_GT(seen.unsyncedWriteKept, 0);
    EXPECT_GT(seen.unsyncedWriteTorn, 0);
    EXPECT_GT(seen.unlinkUndone, 0);
    EXPECT_GT(seen.createUndone, 0);
    EXPECT_GT(seen.createKept, 0);
    EXPECT_GT(seen.renameUndone, 0);
    EXPECT_GT(seen.renameKept, 0);
    EXPECT_GT(seen.crossRenameUndone, 0);
    EXPECT_GT(seen.crossRenameKept, 0);
    fs::remove_all(root);
}

// The classes of trials. knownFaults names what the engine gets wrong today
// (see the list in the report of the branch that added this test); those
// classes run only with ORDALIN_POWERLOSS_ALL=1 until the fixes land.
const TrialClass kClasses[] = {
    // A kill at any file call: nothing is lost that the kernel holds.
    {"MemoKill", Workload::Memo, "keep", true, Writable, nullptr},
    {"CryptKill", Workload::Crypt, "keep", true, Writable, nullptr},
    {"IndexKill", Workload::Index, "keep", true, Writable, nullptr},
    {"PackKill", Workload::Pack, "keep", true, Writable, nullptr},
    // The same kills, the table then opened read-only (no repair possible).
    {"MemoKillReadOnly", Workload::Memo, "keep", true, ReadOnly, nullptr},
    {"CryptKillReadOnly", Workload::Crypt, "keep", true, ReadOnly, nullptr},
    {"IndexKillReadOnly", Workload::Index, "keep", true, ReadOnly, nullptr},
    {"PackKillReadOnly", Workload::Pack, "keep", true, ReadOnly, nullptr},
    // Power cuts where every write reaches the disk whole or not at all.
    {"MemoPowerCutWholeWrites", Workload::Memo, "mixed", false, Writable, nullptr},
    {"CryptPowerCutWholeWrites", Workload::Crypt, "mixed", false, Writable, nullptr},
    {"IndexPowerCutWholeWrites", Workload::Index, "mixed", false, Writable, nullptr},
    {"PackPowerCutWholeWrites", Workload::Pack, "mixed", false, Writable, nullptr},
    // Power cuts with torn writes, both opens checked.
    {"MemoPowerCut", Workload::Memo, "mixed", true, Both, nullptr},
    {"CryptPowerCut", Workload::Crypt, "mixed", true, Both, nullptr},
    {"IndexPowerCut", Workload::Index, "mixed", true, Both, nullptr},
    {"PackPowerCut", Workload::Pack, "mixed", true, Both, nullptr},
    // A restore of a whole set from a work folder, and the open that
    // finishes one a kill interrupted: one whole set after any cut.
    {"RestoreKill", Workload::Restore, "keep", true, Both, nullptr},
    {"RestorePowerCut", Workload::Restore, "mixed", true, Both, nullptr},
    {"RecoverPowerCut", Workload::Recover, "mixed", true, Both, nullptr},
};

class PowerlossTrials : public ::testing::TestWithParam<TrialClass> {};

TEST_P(PowerlossTrials, CommittedDataSurvives)
{
    const TrialClass &tc = GetParam();
    if (tc.knownFaults && !std::getenv("ORDALIN_POWERLOSS_ALL") && !std::getenv("ORDALIN_POWERLOSS_ONLY"))
        GTEST_SKIP() << "fails today: " << tc.knownFaults << " (ORDALIN_POWERLOSS_ALL=1 runs it)";
    runTrials(tc);
}

INSTANTIATE_TEST_SUITE_P(Powerloss, PowerlossTrials, ::testing::ValuesIn(kClasses),
                         [](const ::testing::TestParamInfo<TrialClass> &info) { return std::string(info.param.name); });
