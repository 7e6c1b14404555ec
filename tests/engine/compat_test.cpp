// Compatibility with other dBASE tools (Debian's python3-dbfread and
// python3-dbf): they read our tables and memos; we read FoxPro tables with
// memos that python3-dbf writes. Skipped only when python3 or the module is missing.
#include "engine/table.h"
#include "engine_test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

using namespace engine;
using namespace enginetest;

namespace {

// Wraps a string in single quotes, so that the shell passes newlines, double quotes and
// backslashes of a whole Python script through unchanged. A single quote cannot stand inside such
// quotes: each one closes the quoting, adds an escaped quote and opens it again, so it's becomes
// 'it'\''s'.
std::string shellQuote(const std::string &s)
{
    std::string r = "'";
    for (char c : s) {
        if (c == '\'')
            r += "'\\''";
        else
            r += c;
    }
    return r + "'";
}

// Runs a command, returns its exit code and standard output.
int run(const std::string &cmd, std::string &out)
{
    // Output of an earlier command is dropped, so one string can serve several runs in a test.
    out.clear();
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    std::array<char, 4096> buf;
    size_t n;
    // Reading goes on until end of file before pclose waits for the command; a command with more
    // output than the pipe holds would otherwise block. Only standard output arrives here, so
    // callers that want error text in the result add 2>&1.
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    int st = pclose(p);
    // The wait status is decoded to the plain exit code. A command ended by a signal gives -1, as
    // a failed popen does, so neither can pass for success.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A python3 that has the module, or "".
std::string pythonWith(const std::string &module)
{
    // The system's interpreter is tried before whatever python3 the PATH finds. The import itself
    // is the test: a missing interpreter or module both give a non-zero exit code, and the loop
    // goes on to the next candidate.
    for (const char *py : {"/usr/bin/python3", "python3"}) {
        std::string out;
        if (run(std::string(py) + " -c " + shellQuote("import " + module) + " 2>/dev/null", out) == 0)
            return py;
    }
    return {};
}

// Two lower-case digits per byte, the same form as Python's bytes.hex(), so that zero bytes and
// CP949 text can be compared as plain lines. The loop variable must be unsigned: a byte such as B0
// in a signed char would be negative and index before the digit table. B0 gives "b0".
std::string hex(const std::string &s)
{
    static const char *d = "0123456789abcdef";
    std::string r;
    for (unsigned char c : s) {
        r += d[c >> 4];
        r += d[c & 15];
    }
    return r;
}

std::string unhex(const std::string &h)
{
    std::string r;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        r += char(std::stoi(h.substr(i, 2), nullptr, 16));
    return r;
}

// Prints one line of name=hex pairs for each live record, then the number of deleted ones. Strict
// decoding makes bytes that are not valid CP949 raise an error, which ends the script with a
// non-zero exit code instead of printing altered text.
const char *kDbfreadScript = R"PY(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp949', char_decode_errors='strict')
for r in t:
    cols = []
    for k, v in r.items():
        if v is None:
            v = ''
        b = v if isinstance(v, bytes) else str(v).encode('cp949')
        cols.append(k + '=' + b.hex())
    print(' '.join(cols))
print('deleted', len(t.deleted))
)PY";

// The strings hold CP949 bytes. The scripts encode their text back to CP949 before printing it, so
// the comparison is byte for byte.
struct Row {
    int fno;
    std::string name, city, memo;
};

// The same driver must go to the creation and to the opening, since it decides which memo file
// belongs to the table. The rows are stored in the order given, followed by one deleted record,
// which the expected outputs count on.
void writeRows(const std::string &path, int driver, const std::vector<Row> &rows)
{
    createCardTable(path, driver);
    Table t;
    t.Open(path, driver);
    for (const Row &r : rows)
        appendCard(t, r.fno, r.name, r.city, r.memo);
    // One deleted record that the readers must skip.
    appendCard(t, 99, "gone", "", "gone memo");
    // Delete acts on the current record, which is the one just appended, so it has to follow that
    // appendCard directly.
    t.Delete();
    t.Commit();
}

// Builds the text kDbfreadScript should print: the fields in table order, one line per row, and a
// count of 1 for the extra record of writeRows. A row with fno 1 starts with "FNO=31".
std::string expected(const std::vector<Row> &rows)
{
    std::string e;
    for (const Row &r : rows)
        e += "FNO=" + hex(std::to_string(r.fno)) + " NAME=" + hex(r.name) + " CITY=" + hex(r.city) +
             " MEMO=" + hex(r.memo) + "\n";
    return e + "deleted 1\n";
}

// The rows cover a memo with a zero byte inside, an empty city and memo, and a memo of over 5000
// bytes that ends in Hangul. The zero is added as a std::string because a literal would be cut off
// at it.
const std::vector<Row> kRows = {
    {1, kHong, kHangul, "memo " + kGanada + std::string(1, '\0') + " with a zero"},
    {2, "plain", "", ""},
    {3, kGanada + kHangul, "seoul", std::string(5000, 'x') + kHangul},
};

TEST(CompatTest, DbfreadReadsOurFoxTable)
{
    std::string py = pythonWith("dbfread");
    if (py.empty())
        GTEST_SKIP() << "python3 with dbfread is not installed";
    TempDir dir;
    writeRows(dir / "COMPAT.DBF", DriverFox, kRows);
    ASSERT_TRUE(std::filesystem::exists(dir / "COMPAT.FPT"));
    std::string out;
    ASSERT_EQ(run(py + " -c " + shellQuote(kDbfreadScript) + " " + shellQuote(dir / "COMPAT.DBF"), out), 0) << out;
    // dbfread upper-cases nothing: our field name is "fno".
    std::string want = expected(kRows);
    size_t p;
    // The loop ends because a replaced name no longer matches. The values cannot match either, as
    // they hold only lower-case hex digits.
    while ((p = want.find("FNO=")) != std::string::npos)
        want.replace(p, 4, "fno=");
    EXPECT_EQ(out, want);
}

TEST(CompatTest, DbfreadReadsOurCardFileMemo)
{
    // Card files keep their memos in .SMT; under the FoxPro name dbfread reads them.
    std::string py = pythonWith("dbfread");
    if (py.empty())
        GTEST_SKIP() << "python3 with dbfread is not installed";
    TempDir dir;
    writeRows(dir / "CARD.DBF", DriverNsx, kRows);
    // The copy is taken after writeRows has committed, so it holds the memos of all the rows.
    std::filesystem::copy_file(dir / "CARD.SMT", dir / "CARD.FPT");
    std::string out;
    ASSERT_EQ(run(py + " -c " + shellQuote(kDbfreadScript) + " " + shellQuote(dir / "CARD.DBF"), out), 0) << out;
    std::string want = expected(kRows);
    size_t p;
    while ((p = want.find("FNO=")) != std::string::npos)
        want.replace(p, 4, "fno=");
    EXPECT_EQ(out, want);
}

TEST(CompatTest, PythonDbfReadsOurTable)
{
    std::string py = pythonWith("dbf");
    if (py.empty())
        GTEST_SKIP() << "python3 with dbf is not installed";
    // python3-dbf looks for the memo file with the case of the table's
    // extension, so a lower-case table needs a lower-case memo file.
    for (const std::string name : {"PD.DBF", "pd.dbf"}) {
    // Each pass has a folder of its own, so the files of the upper-case table cannot be found in
    // place of the lower-case ones.
    SCOPED_TRACE(name);
    TempDir dir;
    writeRows(dir / name, DriverFox, kRows);
    const bool lower = name == "pd.dbf";
    EXPECT_TRUE(std::filesystem::exists(dir / (lower ? "pd.fpt" : "PD.FPT")));
    {
        Table t;
        t.Open(dir / name, DriverFox);
        // The path the table reports must have the case of the file that exists, since on a
        // case-sensitive file system the other spelling names a different file. The compound index
        // made next, with no file name given, has to follow the same rule.
        EXPECT_EQ(t.MemoPath(), dir / (lower ? "pd.fpt" : "PD.FPT"));
        ASSERT_GT(t.IndexTag("", "NAME", "NAME"), 0) << t.LastError();
        EXPECT_EQ(t.IndexPath(), dir / (lower ? "pd.cdx" : "PD.CDX"));
        EXPECT_TRUE(std::filesystem::exists(t.IndexPath()));
    }
    // Unlike dbfread, this reader also hands out deleted records, so the script marks them itself.
    // The deleted record was appended last, which is why its line ends the expected output.
    const char *script = R"PY(
import sys, dbf
t = dbf.Table(sys.argv[1], codepage='cp949')
t.open(dbf.READ_ONLY)
for r in t:
    if dbf.is_deleted(r):
        print('deleted')
        continue
    print(str(r.fno).strip().encode().hex(), r.name.rstrip().encode('cp949').hex(), r.memo.encode('cp949').hex())
t.close()
)PY";
    std::string out;
    ASSERT_EQ(run(py + " -c " + shellQuote(script) + " " + shellQuote(dir / name) + " 2>&1", out), 0) << out;
    std::string want;
    for (const Row &r : kRows)
        want += hex(std::to_string(r.fno)) + " " + hex(r.name) + " " + hex(r.memo) + "\n";
    want += "deleted\n";
    EXPECT_EQ(out, want);
    }
}

TEST(CompatTest, WeReadFoxProTableWrittenByPythonDbf)
{
    std::string py = pythonWith("dbf");
    if (py.empty())
        GTEST_SKIP() << "python3 with dbf is not installed";
    TempDir dir;
    const char *script = R"PY(
import sys, dbf, datetime
t = dbf.Table(sys.argv[1], 'name C(20); memo M; num N(5,0); dt D; flag L; fl F(10,2)',
              dbf_type='fp', codepage='cp949')
t.open(dbf.READ_WRITE)
t.append(('\ud64d\uae38\ub3d9', '\uba54\ubaa8\x00\ub0b4\uc6a9' * 3, 12, datetime.date(2024, 1, 2), True, 3.25))
t.append(('abc', '', 0, None, False, None))
t.append(('to delete', 'x' * 3000, 7, datetime.date(1999, 12, 31), None, 1.5))
dbf.delete(t[2])
t.append(('last', 'y' * 70000, 99999, datetime.date(2000, 2, 29), False, -2.5))
t.close()
)PY";
    std::string out;
    ASSERT_EQ(run(py + " -c " + shellQuote(script) + " " + shellQuote(dir / "pyfox.dbf") + " 2>&1", out), 0) << out;
    Table t;
    t.Open(dir / "pyfox.dbf", DriverFox);
    ASSERT_EQ(t.FieldCount(), 6);
    EXPECT_EQ(t.FieldType("name"), "C");
    EXPECT_EQ(t.FieldType("MEMO"), "M");
    EXPECT_EQ(t.FieldType("dt"), "D");
    EXPECT_EQ(t.FieldType("flag"), "L");
    EXPECT_EQ(t.FieldType("fl"), "F");
    // RecCount includes the deleted record: four were appended and one of them was deleted.
    ASSERT_EQ(t.RecCount(), 4u);
    EXPECT_EQ(t.GetTrimString("NAME"), kHong);
    // "메모\0내용" three times in CP949.
    std::string memo1 = "\xB8\xDE\xB8\xF0" + std::string(1, '\0') + "\xB3\xBB\xBF\xEB";
    // Each repeat is 4 + 1 + 4 = 9 bytes, 27 in all; a reader that took the zero for the end would
    // return only the first 4.
    EXPECT_EQ(t.GetBlob("MEMO"), memo1 + memo1 + memo1);
    EXPECT_EQ(t.GetTrimString("NUM"), "12");
    EXPECT_DOUBLE_EQ(t.GetDouble("num"), 12.0);
    EXPECT_EQ(t.GetString("DT"), "2024.01.02");
    EXPECT_EQ(t.GetString("FLAG"), "T");
    EXPECT_DOUBLE_EQ(t.GetDouble("FL"), 3.25);
    t.Next();
    EXPECT_EQ(t.GetTrimString("NAME"), "abc");
    EXPECT_EQ(t.GetBlob("MEMO"), "");
    EXPECT_EQ(t.GetTrimString("DT"), "");
    EXPECT_EQ(t.GetString("FLAG"), "F");
    t.Next();
    EXPECT_TRUE(t.Deleted());
    EXPECT_EQ(t.GetBlob("MEMO"), std::string(3000, 'x'));
    t.Next();
    EXPECT_EQ(t.GetBlob("MEMO"), std::string(70000, 'y'));
    // Five digits fill the N(5,0) field completely, with no blank left at either side.
    EXPECT_EQ(t.GetTrimString("NUM"), "99999");
    EXPECT_EQ(t.GetString("DT"), "2000.02.29");
    EXPECT_DOUBLE_EQ(t.GetDouble("FL"), -2.5);
    // This switch is a free function, not a member of the table, so it is set back at once. With
    // deleted records hidden, Count drops from 4 to 3.
    SetShowDeleted(false);
    EXPECT_EQ(t.Count(), 3u);
    SetShowDeleted(true);

    // We can write into it, and python3-dbf still reads it.
    t.Go(2);
    t.Edit();
    t.SetBlob("MEMO", "new " + kHangul);
    t.SetString("NAME", kGanada);
    t.Post();
    t.Append();
    t.SetString("NAME", "appended");
    t.SetBlob("MEMO", kHong);
    t.SetDouble("NUM", 5);
    t.Commit();
    t.Close();
    // Python counts records from 0, so indexes 1 and 4 are our records 2 and 5: the edited one,
    // whose number stays 0, and the appended one.
    const char *reread = R"PY(
import sys, dbf
t = dbf.Table(sys.argv[1], codepage='cp949')
t.open(dbf.READ_ONLY)
for i in (1, 4):
    r = t[i]
    print(r.name.rstrip().encode('cp949').hex(), r.memo.encode('cp949').hex(), r.num)
t.close()
)PY";
    ASSERT_EQ(run(py + " -c " + shellQuote(reread) + " " + shellQuote(dir / "pyfox.dbf") + " 2>&1", out), 0) << out;
    EXPECT_EQ(out, hex(kGanada) + " " + hex("new " + kHangul) + " 0\n" + hex("appended") + " " + hex(kHong) + " 5\n");
}

// dBASE III tables keep their memos in a .DBT file of another layout (512-byte
// blocks, each memo ended by 1Ah 1Ah): read, written, packed; python3-dbf
// reads the result.
TEST(CompatTest, DbaseIIITableWithMemosWrittenByPythonDbf)
{
    std::string py = pythonWith("dbf");
    if (py.empty())
        GTEST_SKIP() << "python3 with dbf is not installed";
    TempDir dir;
    const char *script = R"PY(
import sys, dbf
t = dbf.Table(sys.argv[1], 'name C(20); memo M', dbf_type='db3', codepage='cp949')
t.open(dbf.READ_WRITE)
t.append(('\ud64d\uae38\ub3d9', '\uba54\ubaa8 ' + 'x' * 600))
t.append(('gone', 'deleted memo'))
dbf.delete(t[1])
t.append(('empty', ''))
t.append(('short', '\uc9e7\uc740'))
t.close()
)PY";
    std::string out;
    ASSERT_EQ(run(py + " -c " + shellQuote(script) + " " + shellQuote(dir / "db3.dbf") + " 2>&1", out), 0) << out;
    // In CP949 this is 5 + 600 = 605 bytes, 607 with the two end marks, so the memo runs over into
    // a second 512-byte block.
    const std::string memo = "\xB8\xDE\xB8\xF0 " + std::string(600, 'x');  // "메모 xxx..."
    writeFile(dir / "db3.SMT", std::string(512, '\0'));  // a stale file beside it is not its memo file
    Table t;
    t.Open(dir / "db3.dbf");
    ASSERT_EQ(t.RecCount(), 4u);
    EXPECT_EQ(t.GetTrimString("NAME"), kHong);
    EXPECT_EQ(t.GetBlob("MEMO"), memo);
    t.Go(3);
    EXPECT_EQ(t.GetBlob("MEMO"), "");
    t.Go(4);
    EXPECT_EQ(t.GetBlob("MEMO"), "\xC2\xAA\xC0\xBA");
    // Rewritten in place (shorter), grown, appended; a byte the layout cannot hold is refused.
    t.Go(1);
    t.Edit();
    t.SetBlob("MEMO", kHangul);
    t.Post();
    t.Go(4);
    t.Edit();
    // The old memo of 4 bytes and its end marks fit in one block; the new one needs at least 1502
    // bytes, three blocks, and so cannot stay within the old space.
    t.SetBlob("MEMO", std::string(1500, 'y') + kGanada);
    t.Post();
    t.Append();
    t.SetString("NAME", "new");
    // The literal is split because b is a hex digit: written together, \x1Ab would be read as one
    // escape.
    t.SetBlob("MEMO", "a\x1A" "b");
    EXPECT_THROW(t.Post(), Error);
    // The refused Post leaves the new record open with its name still set, so a valid memo is
    // enough for the Commit to store it.
    t.SetBlob("MEMO", "appended " + kHong);
    t.Commit();
    t.Close();
    t.Open(dir / "db3.dbf", DriverNsx, true);
    // Five records go in and the deleted second one is dropped. The record named "short" moves
    // from 4 to 3 and must still point to its own memo.
    t.Pack();
    ASSERT_EQ(t.RecCount(), 4u);
    t.Go(3);
    EXPECT_EQ(t.GetBlob("MEMO"), std::string(1500, 'y') + kGanada);
    // Its empty copy keeps the dBASE memo file too.
    ASSERT_TRUE(t.CopyStructure(dir / "copy.dbf")) << t.LastError();
    t.Close();
    {
        // The inner scope ends the copy's handle before Python opens the file.
        Table c;
        c.Open(dir / "copy.dbf");
        c.Append();
        c.SetString("NAME", "copy");
        c.SetBlob("MEMO", kHangul);
        c.Commit();
    }
    const char *reread = R"PY(
import sys, dbf
t = dbf.Table(sys.argv[1], codepage='cp949')
t.open(dbf.READ_ONLY)
for r in t:
    print(r.name.rstrip().encode('cp949').hex(), r.memo.encode('cp949').hex())
t.close()
)PY";
    ASSERT_EQ(run(py + " -c " + shellQuote(reread) + " " + shellQuote(dir / "db3.dbf") + " 2>&1", out), 0) << out;
    // The record without a memo still prints the separating blank, hence the blank before its line
    // end.
    EXPECT_EQ(out, hex(kHong) + " " + hex(kHangul) + "\n" + hex("empty") + " \n" + hex("short") + " " +
                       hex(std::string(1500, 'y') + kGanada) + "\n" + hex("new") + " " + hex("appended " + kHong) +
                       "\n");
    ASSERT_EQ(run(py + " -c " + shellQuote(reread) + " " + shellQuote(dir / "copy.dbf") + " 2>&1", out), 0) << out;
    EXPECT_EQ(out, hex("copy") + " " + hex(kHangul) + "\n");
}

// Visual FoxPro keeps integer, currency, date-time and double fields as
// binary numbers: a record appended by us leaves them zero (blank), so that
// other tools still read the table.
TEST(CompatTest, AppendToVisualFoxProTableKeepsBinaryFieldsReadable)
{
    std::string py = pythonWith("dbf");
    if (py.empty())
        GTEST_SKIP() << "python3 with dbf is not installed";
    TempDir dir;
    const char *script = R"PY(
import sys, dbf, datetime
t = dbf.Table(sys.argv[1], 'name C(10); note M; i I; cur Y; ts T; b B', dbf_type='vfp', codepage='cp949')
t.open(dbf.READ_WRITE)
t.append(('first', 'memo', 42, 12.34, datetime.datetime(2024, 1, 2, 3, 4, 5), 3.25))
t.close()
)PY";
    std::string out;
    ASSERT_EQ(run(py + " -c " + shellQuote(script) + " " + shellQuote(dir / "vfp.dbf") + " 2>&1", out), 0) << out;
    Table t;
    t.Open(dir / "vfp.dbf", DriverFox);
    EXPECT_EQ(t.GetBlob("NOTE"), "memo");
    // Only the name and the memo are set; the other four fields keep what Append gave them.
    // Blanks, the usual filling of text fields, would be wrong there: four of them read as an
    // integer are 20202020h, or 538976288.
    t.Append();
    t.SetString("NAME", kHangul);
    t.SetBlob("NOTE", kHong);
    t.Commit();
    t.Close();
    const char *reread = R"PY(
import sys, dbf
t = dbf.Table(sys.argv[1], codepage='cp949')
t.open(dbf.READ_ONLY)
for r in t:
    print(r.name.rstrip().encode('cp949').hex(), r.note.encode('cp949').hex(), r.i, r.cur, r.ts, r.b)
t.close()
)PY";
    ASSERT_EQ(run(py + " -c " + shellQuote(reread) + " " + shellQuote(dir / "vfp.dbf") + " 2>&1", out), 0) << out;
    EXPECT_EQ(out, hex("first") + " " + hex("memo") + " 42 12.3400 2024-01-02 03:04:05 3.25\n" + hex(kHangul) + " " +
                       hex(kHong) + " 0 0.0000 None 0.0\n");
}

// dBASE IV memo files (.DBT, block size in the header, each memo led by
// FF FF 08 00 and a length that counts those 8 bytes): read, rewritten, packed.
TEST(CompatTest, DbaseIVMemoFile)
{
    TempDir dir;
    // Writes the low n bytes of a number, lowest first, as dBASE headers store them: le(97, 2)
    // gives 61 00.
    auto le = [](uint32_t v, int n) {
        std::string b;
        for (int i = 0; i < n; ++i)
            b += char((v >> (8 * i)) & 0xFF);
        return b;
    };
    // A field descriptor is 32 bytes: the name from byte 0, padded with zeros, the type at byte 11
    // and the width at byte 16.
    auto field = [&](const char *name, char type, int width) {
        std::string f(32, '\0');
        std::memcpy(f.data(), name, std::strlen(name));
        f[11] = type;
        f[16] = char(width);
        return f;
    };
    // The header length is 32 + 2 * 32 + 1 = 97, the last byte being the 0Dh after the
    // descriptors. A record takes 1 + 10 + 10 = 21 bytes, the first for the deletion mark.
    // Changing a field means changing these numbers too.
    std::string dbf = std::string(1, '\x8B') + "\x7C\x01\x02" + le(2, 4) + le(97, 2) + le(21, 2) + std::string(20, '\0');
    dbf += field("NAME", 'C', 10) + field("NOTE", 'M', 10) + "\r";
    // The memo field holds a block number as right-aligned digits: 1 is the block at offset 512,
    // and 0 in the second record means no memo.
    dbf += " first              1";
    dbf += " second             0\x1A";
    // Block 0 is the header: the next free block (2) at byte 0, the block size at byte 20, and 4 +
    // 16 + 2 + 490 = 512 bytes in all.
    std::string dbt = le(2, 4) + std::string(16, '\0') + le(512, 2) + std::string(490, '\0');
    // The text is 6 bytes, so the stored length is 14, and 512 - 14 bytes of padding fill up the
    // block.
    dbt += "\xFF\xFF\x08" + std::string(1, '\0') + le(8 + 6, 4) + kHangul + "!?" + std::string(512 - 14, '\0');
    writeFile(dir / "d4.dbf", dbf);
    writeFile(dir / "d4.dbt", dbt);

    Table t;
    t.Open(dir / "d4.dbf", DriverNsx, true);
    EXPECT_EQ(t.GetBlob("NOTE"), kHangul + "!?");
    t.Edit();
    // With its 8 leading bytes the memo takes 708 bytes, so it needs two blocks.
    t.SetBlob("NOTE", std::string(700, 'x'));  // grows past its block
    t.Next();
    t.Edit();
    t.SetBlob("NOTE", kHong);
    t.Commit();
    t.Go(1);
    t.Delete();
    t.Pack();
    ASSERT_EQ(t.RecCount(), 1u);
    t.Close();
    t.Open(dir / "d4.dbf");
    EXPECT_EQ(t.GetTrimString("NAME"), "second");
    EXPECT_EQ(t.GetBlob("NOTE"), kHong);
    const std::string raw = readFile(dir / "d4.dbt");
    ASSERT_GE(raw.size(), 1024u);
    // Packing dropped the first record and its memos, so the remaining memo now starts in block 1,
    // at offset 512. Its 6 bytes of text again give a length of 14.
    EXPECT_EQ(raw.substr(512, 8), "\xFF\xFF\x08" + std::string(1, '\0') + le(8 + 6, 4));
}

}  // namespace
