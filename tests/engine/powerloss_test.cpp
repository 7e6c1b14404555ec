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
// was never written.
//
// Each workload (see powerloss_workload.h) is run with several worker seeds;
// for each seed a dry run counts the tracked file calls N, then trials cut at
// points spread over 1..N, each with its own seed for the choices at the cut.
//
// Running more trials by hand (from the build folder):
//   ORDALIN_POWERLOSS_SEEDS=40 ORDALIN_POWERLOSS_CUTS=50 tests/engine/powerloss_test
//       more worker seeds and more cut points per seed (defaults 6 and 20)
//   ORDALIN_POWERLOSS_BASE=1000       start the worker seeds elsewhere (default 1)
//   ORDALIN_POWERLOSS_ALL=1           also run the trial classes skipped below
//                                     because the engine fails them today
//   ORDALIN_PL_MODE=prefix|sector     only one way of losing unsynced writes
//                                     (default: each file picks one at random)
//   ORDALIN_POWERLOSS_ONLY=W:C:S      one trial: worker seed W, cut C, cut seed
//                                     S, as printed by a failing trial; its
//                                     folder is kept and the shim's account of
//                                     the cut printed. Use with --gtest_filter.
#include "powerloss_workload.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The table every trial of a workload starts from; made here, outside the
// simulation, so it counts as durable.
void makeTemplate(Workload w, const std::string &folder)
{
    fs::create_directories(folder);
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

Outcome runWorker(Workload w, const Trial &tr, const std::string &templ, const std::string &dir)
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
        const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        const std::string seed = std::to_string(tr.workerSeed);
        execl(POWERLOSS_CHILD, POWERLOSS_CHILD, workloadName(w), folder.c_str(), reportPath.c_str(), seed.c_str(),
              (char *)nullptr);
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
State readTable(const std::string &path, bool readOnly, bool appendInFlight, int tagExpected, Problems &problems)
{
    const std::string how = readOnly ? "read-only " : "";
    State got;
    engine::Table t;
    try {
        t.Open(path, engine::DriverNsx, !readOnly, readOnly);
    } catch (const engine::Error &e) {
        problems.push_back(how + "open fails: " + e.what());
        return got;
    }
    if (t.IsEncrypted() && !t.SetPassword(kPassword)) {
        problems.push_back(how + "password refused");
        return got;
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
                return got;
            }
            t.SetOrder(order);
            for (const auto &[id, r] : got)
                if (!r.deleted && (!t.Seek(keyFor(id, r.version)) || t.GetTrimString("ID") != idKey(id)))
                    problems.push_back(how + "Seek misses a record: record " + std::to_string(id) + " version " +
                                       std::to_string(r.version));
        }
    } catch (const engine::Error &e) {
        problems.push_back(how + "reading fails: " + e.what());
    }
    return got;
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

// Everything that is wrong after one trial.
Problems judge(Workload w, const Outcome &o, const std::string &path)
{
    Problems problems;
    if (o.status != 86 && o.status != 0) {
        problems.push_back("worker failed: status " + std::to_string(o.status) + ": " + o.report.substr(o.report.rfind('\n', o.report.size() - 2) + 1));
        return problems;
    }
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
        Problems p;
        const State got = readTable(path, readOnly, appendInFlight, tagExpected, p);
        if (p.empty() || p.front().find("open fails") == std::string::npos)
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

// Runs the trials of one workload; returns the problems by class, each with
// the first trial that showed it.
void runWorkload(Workload w)
{
    const char *only = std::getenv("ORDALIN_POWERLOSS_ONLY");
    const long seeds = envLong("ORDALIN_POWERLOSS_SEEDS", 6), cuts = envLong("ORDALIN_POWERLOSS_CUTS", 20);
    const long base = envLong("ORDALIN_POWERLOSS_BASE", 1);

    char tmpl[] = "/tmp/ordalin_powerloss_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl, templ = root + "/template", dir = root + "/trial";
    engine::SetKdfLimits(1, 8192);
    makeTemplate(w, templ);

    std::vector<Trial> trials;
    if (only) {
        Trial tr;
        unsigned long long s = 0;
        ASSERT_EQ(std::sscanf(only, "%u:%ld:%llu", &tr.workerSeed, &tr.cut, &s), 3) << "ORDALIN_POWERLOSS_ONLY=W:C:S";
        tr.cutSeed = s;
        trials.push_back(tr);
    } else {
        std::mt19937_64 rng(uint64_t(base) * 7919 + uint64_t(w));
        for (long s = 0; s < seeds; ++s) {
            const uint32_t ws = uint32_t(base + s);
            const Outcome dry = runWorker(w, {ws, 0, 0}, templ, dir);
            const Problems p = judge(w, dry, dir + "/db/" + kTable);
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
        const Outcome o = runWorker(w, tr, templ, dir);
        cutsHit += o.status == 86;
        const Problems p = judge(w, o, dir + "/db/" + kTable);
        if (only)
            std::printf("%s\nreport:\n%s\nfolder kept: %s\n", o.log.c_str(), o.report.c_str(), dir.c_str());
        if (p.empty())
            continue;
        ++failed;
        std::string repro = "ORDALIN_POWERLOSS_ONLY=" + std::to_string(tr.workerSeed) + ":" + std::to_string(tr.cut) +
                            ":" + std::to_string(tr.cutSeed);
        if (const char *m = std::getenv("ORDALIN_PL_MODE"))
            repro = std::string("ORDALIN_PL_MODE=") + m + " " + repro;
        repro += " tests/engine/powerloss_test --gtest_filter='*" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "'";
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
    std::printf("%s: %zu trials, %d cut inside the work, %d failed\n", workloadName(w), trials.size(), cutsHit, failed);
    for (const auto &[cls, v] : byClass)
        ADD_FAILURE() << v.first << " trial(s) with \"" << cls << "\", first: " << v.second;
    if (!only)
        fs::remove_all(root);
}

// Classes of trials that the engine fails today; they run only with
// ORDALIN_POWERLOSS_ALL=1 (see the header comment).
void skipIfKnownFailing(const char *why)
{
    if (!std::getenv("ORDALIN_POWERLOSS_ALL") && !std::getenv("ORDALIN_POWERLOSS_ONLY"))
        GTEST_SKIP() << "fails today: " << why << " (ORDALIN_POWERLOSS_ALL=1 runs it)";
}

}  // namespace

TEST(Powerloss, MemoTable)
{
    runWorkload(Workload::Memo);
}

TEST(Powerloss, EncryptedTable)
{
    runWorkload(Workload::Crypt);
}

TEST(Powerloss, IndexedTable)
{
    runWorkload(Workload::Index);
}

TEST(Powerloss, PackEncryptDecrypt)
{
    runWorkload(Workload::Pack);
}
