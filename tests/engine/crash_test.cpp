// Crash safety: a child process appends, edits, deletes, packs, encrypts and
// decrypts a card file while the parent kills it (SIGKILL) at random moments.
// The child tells the parent through a pipe what it is about to do and when
// each operation has returned. After every kill the table must open (with the
// password when encrypted) and hold every record whose commit had returned,
// with its committed contents; only the one operation in flight may or may not
// have happened. The next child carries on with the recovered files.
// A second test stops a child exactly at each rename of a file switch.
#include "engine/fileio.h"
#include "engine/table.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kPassword = "\xBE\xCF\xC8\xA3 pw";  // 암호 pw

std::string idKey(uint32_t id)
{
    char b[16];
    std::snprintf(b, sizeof b, "%010u", id);
    return b;
}

// Field and memo contents follow from (id, version), so the parent can check
// that a record is whole: its text and its memo belong to the same version.
std::string textFor(uint32_t id, uint32_t v)
{
    std::string s = "\xC8\xAB\xB1\xE6\xB5\xBF " + std::to_string(id) + "/" + std::to_string(v);  // 홍길동
    s.resize(60, '.');
    return s;
}

std::string memoFor(uint32_t id, uint32_t v)
{
    // Lengths vary so that rewrites sometimes fit the old blocks and sometimes not.
    const size_t len = (id * 131 + v * 977) % 3000;
    std::string s = "memo " + std::to_string(id) + "/" + std::to_string(v) + " ";
    while (s.size() < len)
        s += "\xB8\xDE\xB8\xF0 ";  // 메모
    return s;
}

struct Rec {
    uint32_t version = 0;
    bool deleted = false;
};
using State = std::map<uint32_t, Rec>;

struct Op {
    char kind = 0;  // a append, e edit, d delete, p pack, x encrypt, y decrypt
    uint32_t id = 0;
    uint32_t version = 0;
};

void report(int fd, const std::string &line)
{
    const std::string l = line + "\n";
    // Short lines go through a pipe in one piece.
    if (::write(fd, l.data(), l.size()) != ssize_t(l.size()))
        _exit(4);
}

std::string opLine(char tag, const Op &op)
{
    return std::string(1, tag) + " " + op.kind + " " + std::to_string(op.id) + " " + std::to_string(op.version);
}

// The child: works on the table until it is killed.
// Edits rewrite the memo only when rewriteMemos is set; otherwise a record
// keeps the memo of its first version.
[[noreturn]] void child(const std::string &path, State live, uint32_t firstId, uint32_t seed, bool rewriteMemos,
                        int fd)
{
    try {
        std::mt19937 rng(seed);
        engine::Table t;
        t.Open(path, engine::DriverNsx, true);
        if (t.IsEncrypted() && !t.SetPassword(kPassword))
            throw std::runtime_error("password refused in the child");
        const int order = t.TagArea("IDS");
        if (order <= 0)
            throw std::runtime_error("tag IDS missing in the child");
        t.SetOrder(order);
        uint32_t nextId = firstId;
        for (;;) {
            std::vector<uint32_t> ids;
            for (const auto &[id, r] : live)
                if (!r.deleted)
                    ids.push_back(id);
            const unsigned r = rng() % 100;
            Op op;
            if (r < 45 || ids.size() < 3)
                op = {'a', nextId++, 0};
            else if (r < 80)
                op = {'e', ids[rng() % ids.size()], 0};
            else if (r < 92)
                op = {'d', ids[rng() % ids.size()], 0};
            else if (r < 96)
                op = {'p', 0, 0};
            else
                op = {t.IsEncrypted() ? 'y' : 'x', 0, 0};
            if (op.kind == 'e')
                op.version = live[op.id].version + 1;
            report(fd, opLine('B', op));
            switch (op.kind) {
            case 'a':
                t.Append();
                t.SetString("ID", idKey(op.id));
                t.SetString("VER", std::to_string(op.version));
                t.SetString("TEXT", textFor(op.id, op.version));
                t.SetBlob("MEMO", memoFor(op.id, op.version));
                t.Commit();
                live[op.id] = Rec{0, false};
                break;
            case 'e':
            case 'd':
                if (!t.Seek(idKey(op.id)))
                    throw std::runtime_error("child cannot find " + idKey(op.id));
                if (op.kind == 'd') {
                    t.Delete();
                    t.Commit();
                    live[op.id].deleted = true;
                } else {
                    t.Edit();
                    t.SetString("VER", std::to_string(op.version));
                    t.SetString("TEXT", textFor(op.id, op.version));
                    if (rewriteMemos)
                        t.SetBlob("MEMO", memoFor(op.id, op.version));
                    t.Commit();
                    live[op.id].version = op.version;
                }
                break;
            case 'p':
                t.Pack();
                for (auto it = live.begin(); it != live.end();)
                    it = it->second.deleted ? live.erase(it) : std::next(it);
                break;
            case 'x':
                if (!t.SetPassword(kPassword) || !t.DbfEncrypt())
                    throw std::runtime_error("DbfEncrypt failed: " + t.LastError());
                break;
            case 'y':
                if (!t.DbfDecrypt())
                    throw std::runtime_error("DbfDecrypt failed: " + t.LastError());
                break;
            }
            report(fd, opLine('C', op));
        }
    } catch (const std::exception &e) {
        report(fd, std::string("F ") + e.what());
        _exit(3);
    }
}

// Reads the whole table as the parent sees it after a crash.
State readTable(const std::string &path, bool appendInFlight, bool rewriteMemos, std::vector<std::string> &problems)
{
    State got;
    engine::Table t;
    t.Open(path, engine::DriverNsx, true);
    if (t.IsEncrypted() && !t.SetPassword(kPassword)) {
        problems.push_back("the right password is refused after the crash");
        return got;
    }
    for (t.First(); !t.Eof(); t.Next()) {
        if (t.GetTrimString("ID").empty()) {
            // Only an append that had not returned may leave a record without its values.
            if (!appendInFlight)
                problems.push_back("blank record " + std::to_string(t.RecNo()));
            continue;
        }
        const uint32_t id = uint32_t(std::stoul(t.GetTrimString("ID")));
        const uint32_t v = uint32_t(std::stoul(t.GetTrimString("VER")));
        const std::string memo = t.GetBlob("MEMO");
        if (t.GetString("TEXT") != textFor(id, v) || memo != memoFor(id, rewriteMemos ? v : 0))
            problems.push_back("record " + std::to_string(id) + " version " + std::to_string(v) +
                               " is not whole: its memo starts \"" + memo.substr(0, 24) + "\"" +
                               (t.GetString("TEXT") != textFor(id, v) ? " and its text differs" : ""));
        const bool deleted = t.Deleted();
        auto [it, fresh] = got.emplace(id, Rec{v, deleted});
        if (!fresh) {
            if (!it->second.deleted && !deleted)
                problems.push_back("record " + std::to_string(id) + " appears twice");
            if (!deleted)
                it->second = Rec{v, false};
        }
    }
    // Every live record must be found through the index as well.
    const int order = t.TagArea("IDS");
    if (order <= 0) {
        problems.push_back("tag IDS lost");
        return got;
    }
    t.SetOrder(order);
    for (const auto &[id, r] : got)
        if (!r.deleted && (!t.Seek(idKey(id)) || t.GetTrimString("ID") != idKey(id)))
            problems.push_back("record " + std::to_string(id) + " is not found through the index");
    return got;
}

// Compares what was committed (plus the one operation in flight) with the table.
void check(const State &before, const std::vector<Op> &committed, const Op *inFlight, const State &got,
           std::vector<std::string> &problems)
{
    State want = before;
    for (const Op &op : committed) {
        switch (op.kind) {
        case 'a': want[op.id] = Rec{0, false}; break;
        case 'e': want[op.id].version = op.version; break;
        case 'd': want[op.id].deleted = true; break;
        case 'p':
            for (auto it = want.begin(); it != want.end();)
                it = it->second.deleted ? want.erase(it) : std::next(it);
            break;
        default: break;
        }
    }
    const bool packInFlight = inFlight && inFlight->kind == 'p';
    for (const auto &[id, w] : want) {
        const auto g = got.find(id);
        const bool flightOnThis = inFlight && inFlight->id == id;
        if (g == got.end()) {
            if (!(w.deleted && packInFlight))
                problems.push_back("committed record " + std::to_string(id) + " is missing");
            continue;
        }
        if (g->second.deleted != w.deleted && !(flightOnThis && inFlight->kind == 'd'))
            problems.push_back("record " + std::to_string(id) + (w.deleted ? " is not deleted" : " is deleted"));
        if (g->second.version != w.version && !(flightOnThis && inFlight->kind == 'e' && g->second.version == inFlight->version))
            problems.push_back("record " + std::to_string(id) + " has version " + std::to_string(g->second.version) +
                               ", committed " + std::to_string(w.version));
    }
    for (const auto &[id, g] : got)
        if (!want.count(id) && !(inFlight && inFlight->kind == 'a' && inFlight->id == id))
            problems.push_back("record " + std::to_string(id) + " was never committed");
}

void runTrials(bool rewriteMemos)
{
    char tmpl[] = "/tmp/ordalin_crash_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    const std::string path = (dir / "CRASH.DBF").string();
    ASSERT_GE(sodium_init(), 0);
    engine::SetKdfLimits(crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN);

    engine::Table::Create(path, {{"ID", 'C', 10, 0}, {"VER", 'C', 6, 0}, {"TEXT", 'C', 60, 0}, {"MEMO", 'M', 10, 0}});
    {
        engine::Table t;
        t.Open(path, engine::DriverNsx, true);
        ASSERT_GT(t.IndexTag("", "IDS", "ID"), 0) << t.LastError();
        t.Close();
    }

    State state;
    std::mt19937 rng(2024);
    const int kTrials = 36;
    int killedMidway = 0;
    std::map<char, int> commitsByKind, killsByKind;
    for (int trial = 0; trial < kTrials; ++trial) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            child(path, state, uint32_t(trial + 1) * 100000, rng(), rewriteMemos, fds[1]);
        }
        ::close(fds[1]);
        // The first trials die early (while opening), later ones after more work.
        // The pipe is drained meanwhile so the child never waits on it.
        const int delayMs = 2 + int(rng() % (trial < 6 ? 20 : 250));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        std::string text;
        char buf[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            const ssize_t r = ::read(fds[0], buf, sizeof buf);
            if (r > 0)
                text.append(buf, size_t(r));
            else
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        fcntl(fds[0], F_SETFL, 0);
        for (ssize_t r; (r = ::read(fds[0], buf, sizeof buf)) > 0;)
            text.append(buf, size_t(r));
        ::close(fds[0]);

        std::vector<Op> committed;
        Op begun;
        bool open = false;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) {
            ASSERT_NE(l[0], 'F') << "the child failed: " << l;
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
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << text;
        killedMidway += open;
        for (const Op &op : committed)
            ++commitsByKind[op.kind];
        if (open)
            ++killsByKind[begun.kind];

        std::vector<std::string> problems;
        State got;
        try {
            got = readTable(path, open && begun.kind == 'a', rewriteMemos, problems);
        } catch (const std::exception &e) {
            problems.push_back(std::string("the table cannot be read: ") + e.what());
        }
        check(state, committed, open ? &begun : nullptr, got, problems);
        for (const std::string &p : problems)
            ADD_FAILURE() << "trial " << trial << " (after " << committed.size() << " commits, in flight: "
                          << (open ? std::string(1, begun.kind) : "-") << "): " << p;
        if (!problems.empty())
            break;
        // What the table holds now is where the next child starts.
        state = got;
    }
    std::string summary;
    for (const char k : std::string("aedpxy"))
        summary += std::string(" ") + k + ":" + std::to_string(commitsByKind[k]) + "/" + std::to_string(killsByKind[k]);
    std::printf("operations returned/killed inside, by kind (append edit delete pack encrypt decrypt):%s\n",
                summary.c_str());
    EXPECT_GT(killedMidway, kTrials / 2) << "most kills should land inside an operation";
    fs::remove_all(dir);
}

}  // namespace

TEST(CrashTest, CommittedRecordsSurviveKills)
{
    runTrials(false);
}

// The same with every edit rewriting the record's memo as well: a kill
// inside an edit must not leave the committed record pointing at a memo that
// is missing or half rewritten.
TEST(CrashTest, CommittedRecordsSurviveKillsWhileMemosAreRewritten)
{
    runTrials(true);
}

// --------------------------------------------------------- file switch ----
// Pack, DbfEncrypt and DbfDecrypt switch the table, memo and index files with
// a set of renames recorded in a marker. A child is killed exactly before the
// n-th rename of the switch (the marker's own rename is the first); then the
// folder is copied and moved, and each copy must open whole wherever it is,
// without touching the others.
namespace {

int g_killAtRename = -1;
int g_renames = 0;

void killAtRename(engine::io::Step step, const std::string &, uint64_t, uint64_t)
{
    if (step == engine::io::Step::Rename && g_renames++ == g_killAtRename)
        ::raise(SIGKILL);
}

bool g_folderWritable = true;
bool folderWritable(const std::string &) { return g_folderWritable; }

std::string switchMemo(int i)
{
    std::string s = "memo " + std::to_string(i) + " ";
    for (int k = 0; k < i * 40; ++k)
        s += "\xB0\xA1\xB3\xAA\xB4\xD9";  // 가나다
    return s;
}

const int kSwitchRecords = 12;
bool switchDeleted(int i) { return i == 3 || i == 8; }

void makeSwitchTable(const std::string &path, bool encrypted)
{
    engine::Table::Create(path, {{"NAME", 'C', 20, 0}, {"MEMO", 'M', 10, 0}});
    engine::Table t;
    t.Open(path);
    for (int i = 1; i <= kSwitchRecords; ++i) {
        t.Append();
        t.SetString("NAME", "NAME" + std::to_string(i));
        t.SetBlob("MEMO", switchMemo(i));
        t.Post();
        if (switchDeleted(i))
            t.Delete();
    }
    if (t.IndexTag("", "NAME", "NAME") <= 0)
        throw std::runtime_error(t.LastError());
    t.Commit();
    if (encrypted) {
        t.SetPassword(kPassword);
        if (!t.DbfEncrypt())
            throw std::runtime_error(t.LastError());
    }
}

std::map<std::string, std::string> snapshot(const std::string &dir)
{
    std::map<std::string, std::string> m;
    for (const auto &e : fs::directory_iterator(dir)) {
        std::ifstream f(e.path(), std::ios::binary);
        m[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(f), {});
    }
    return m;
}

// Checks the table in a whole state: before the switch or after it. Returns
// "" or what is wrong.
std::string checkWhole(const std::string &path, char op, bool readOnly, bool &switched)
{
    engine::Table t;
    t.Open(path, engine::DriverNsx, false, readOnly);
    if (t.IsEncrypted() && !t.SetPassword(kPassword))
        return "password refused";
    const bool encrypted = t.IsEncrypted();
    switched = op == 'p' ? t.RecCount() != uint32_t(kSwitchRecords) : encrypted == (op == 'x');
    if (op == 'p' && encrypted)
        return "packing made the table encrypted";
    uint32_t r = 0;
    for (int i = 1; i <= kSwitchRecords; ++i) {
        if (op == 'p' && switched && switchDeleted(i))
            continue;
        ++r;
        if (!t.Go(r))
            return "record " + std::to_string(r) + " missing";
        if (t.GetTrimString("NAME") != "NAME" + std::to_string(i))
            return "record " + std::to_string(r) + " has name '" + t.GetTrimString("NAME") + "'";
        if (t.GetBlob("MEMO") != switchMemo(i))
            return "record " + std::to_string(r) + " has a wrong memo";
        if (t.Deleted() != switchDeleted(i))
            return "record " + std::to_string(r) + " has a wrong deletion flag";
    }
    if (t.RecCount() != r)
        return "record count " + std::to_string(t.RecCount()) + ", expected " + std::to_string(r);
    const int order = t.TagArea("NAME");
    if (order <= 0)
        return "index tag missing";
    t.SetOrder(order);
    if (!t.Seek("NAME7") || t.GetBlob("MEMO") != switchMemo(7))
        return "index seek failed";
    return {};
}

}  // namespace

TEST(CrashTest, InterruptedSwitchCompletesWhereverTheFolderIs)
{
    engine::SetKdfLimits(crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN);
    const fs::path root = fs::temp_directory_path() / ("ordalin_switch_" + std::to_string(::getpid()));
    for (char op : std::string("pxy")) {
        for (int n = 0;; ++n) {
            SCOPED_TRACE(std::string("operation ") + op + ", killed before rename " + std::to_string(n));
            fs::remove_all(root);
            fs::create_directories(root / "a");
            makeSwitchTable((root / "a" / "T.DBF").string(), op == 'y');
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // From the folder itself, as the program does: relative paths.
                if (::chdir((root / "a").c_str()) != 0)
                    _exit(3);
                engine::Table t;
                t.Open("T.DBF", engine::DriverNsx, true);
                t.SetPassword(kPassword);
                g_killAtRename = n;
                engine::io::traceHook = killAtRename;
                const bool ok = op == 'p' ? (t.Pack(), true) : op == 'x' ? t.DbfEncrypt() : t.DbfDecrypt();
                _exit(ok ? 0 : 2);
            }
            int st = 0;
            ASSERT_EQ(waitpid(pid, &st, 0), pid);
            if (WIFEXITED(st)) {
                ASSERT_EQ(WEXITSTATUS(st), 0);
                ASSERT_GT(n, 1) << "the switch renamed too few files";
                break;  // n is past the last rename
            }
            ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL);
            const bool markerWritten = n > 0;
            fs::copy(root / "a", root / "copy", fs::copy_options::recursive);
            fs::copy(root / "a", root / "ro", fs::copy_options::recursive);
            fs::rename(root / "a", root / "moved");
            const auto moved = snapshot((root / "moved").string());

            // A read-only open in a folder it cannot write: a whole state or a clear refusal.
            const auto ro = snapshot((root / "ro").string());
            g_folderWritable = false;
            engine::io::dirWritableHook = folderWritable;
            bool switched = false;
            try {
                const std::string problem = checkWhole((root / "ro" / "T.DBF").string(), op, true, switched);
                EXPECT_EQ(problem, "") << "read-only folder";
            } catch (const engine::Error &e) {
                EXPECT_TRUE(markerWritten) << "read-only open refused: " << e.what();
                EXPECT_EQ(e.code(), engine::ErrorCode::State) << e.what();
            }
            engine::io::dirWritableHook = nullptr;
            EXPECT_EQ(snapshot((root / "ro").string()), ro) << "the read-only open changed files";

            // The copy completes its own switch and leaves the moved folder alone.
            EXPECT_EQ(checkWhole((root / "copy" / "T.DBF").string(), op, false, switched), "") << "copy";
            EXPECT_EQ(switched, markerWritten) << "copy";
            EXPECT_EQ(snapshot((root / "moved").string()), moved) << "opening the copy changed the moved folder";
            // A read-only open where it can write completes the switch too.
            EXPECT_EQ(checkWhole((root / "moved" / "T.DBF").string(), op, true, switched), "") << "moved, read-only";
            EXPECT_EQ(switched, markerWritten) << "moved, read-only";
            EXPECT_FALSE(fs::exists(root / "moved" / "T.DBF.~commit"));
            EXPECT_EQ(checkWhole((root / "moved" / "T.DBF").string(), op, false, switched), "") << "moved";
            if (HasFailure())
                break;
        }
        if (HasFailure())
            break;
    }
    fs::remove_all(root);
}
