// The converter program on the cases that must never cost the user a file:
// an output that is its input (under any name), a named pipe as input, a
// cut document, and a full disk while the output is written.
#include "../full_disk.h"
#include "../hwp_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string kProgram = ORDALIN_BINARY_DIR "/app/hwp2txt";

struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void spill(const fs::path &p, const std::string &bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

class Hwp2txt : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/hwp2txt-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        doc = hwpw::hwp5([] {
            hwpw::Hwp5 d;
            d.sections = {hwpw::paragraph(u"first paragraph"), hwpw::paragraph(u"second")};
            return d;
        }());
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the converter with args (already quoted) and stdin from input;
    // a run that hangs is stopped after 20 s and reported as 124.
    Outcome run(const std::string &args, const std::string &input = std::string())
    {
        spill(dir / "stdin", input);
        const std::string cmd = "cd '" + dir.string() + "' && timeout 20 '" + kProgram + "' " + args +
                                " <stdin >stdout 2>stderr";
        const int status = std::system(cmd.c_str());
        Outcome r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(dir / "stdout");
        r.err = slurp(dir / "stderr");
        return r;
    }

    fs::path dir;
    std::string doc;
};

TEST_F(Hwp2txt, ConvertsAndRefusesToWriteOverItsInput)
{
    spill(dir / "doc.hwp", doc);
    ASSERT_EQ(run("doc.hwp doc.txt /ks").code, 0);
    EXPECT_NE(slurp(dir / "doc.txt").find("second\r\n"), std::string::npos);

    fs::create_directory(dir / "sub");
    fs::create_symlink(dir / "doc.hwp", dir / "link.hwp");
    fs::create_hard_link(dir / "doc.hwp", dir / "hard.hwp");
    // The output is the input however it is spelled.
    for (const char *out : {"doc.hwp", "./doc.hwp", "sub/../doc.hwp", "link.hwp", "hard.hwp"}) {
        const Outcome r = run(std::string("doc.hwp ") + out + " /ks");
        EXPECT_EQ(r.code, 7) << out;
        EXPECT_NE(r.err.find("hwp2txt: "), std::string::npos) << out;
        EXPECT_TRUE(slurp(dir / "doc.hwp") == doc) << "the document was overwritten through " << out;
    }
    const Outcome b = run("--batch", "doc.hwp\tdoc.hwp\n./doc.hwp\tdoc2.txt\n");
    EXPECT_EQ(b.out, "7\n0\n");
    EXPECT_TRUE(slurp(dir / "doc.hwp") == doc) << "the document was overwritten";
    EXPECT_EQ(slurp(dir / "doc2.txt"), slurp(dir / "doc.txt"));
}

TEST_F(Hwp2txt, ReadsRegularFilesOnly)
{
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const Outcome pipe = run("pipe out.txt");
    EXPECT_EQ(pipe.code, 2); // unreadable, at once: no writer is waited for
    EXPECT_FALSE(fs::exists(dir / "out.txt"));
    fs::create_directory(dir / "folder");
    EXPECT_EQ(run("folder out.txt").code, 2);
}

// The output is held to what the input is: a regular file, or nothing yet.
// A named pipe or a folder there is refused and left as it was, on the
// command line and in a batch alike (where writing into the pipe would wait
// for a reader for ever).
TEST_F(Hwp2txt, WritesRegularFilesOnly)
{
    spill(dir / "doc.hwp", doc);
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    for (const char *out : {"pipe", "folder"}) {
        const Outcome r = run(std::string("doc.hwp ") + out);
        EXPECT_EQ(r.code, 7) << out;
        EXPECT_EQ(r.err, std::string("hwp2txt: ") + out + ": 출력 파일을 쓸 수 없습니다. (not a regular file)\n");
    }
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    const Outcome b = run("--batch", "doc.hwp\tpipe\ndoc.hwp\tfolder\ndoc.hwp\tdoc.txt\n");
    EXPECT_EQ(b.out, "7\n7\n0\n");
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
}

// Cut or damaged documents: whatever the compound-file library makes of
// them, standard error holds our one line at most (nothing after a success).
TEST_F(Hwp2txt, ADamagedDocumentPrintsOnlyOurMessage)
{
    struct Case { const char *name; size_t cutTo; size_t at; char byte; int code; };
    const Case cases[] = {
        {"cut.hwp", doc.size() - 700, 0, 0, 4},
        {"header.hwp", doc.size(), 1784, 17, 3}, // the library cannot find FileHeader
        {"section.hwp", doc.size(), 2294, 92, 0}, // nor a section, which is then missing
    };
    for (const Case &c : cases) {
        std::string bytes = doc.substr(0, c.cutTo);
        if (c.at)
            bytes[c.at] = c.byte;
        spill(dir / c.name, bytes);
        const Outcome r = run(std::string(c.name) + " out.txt");
        EXPECT_EQ(r.code, c.code) << c.name << r.err;
        if (c.code == 0) {
            EXPECT_EQ(r.err, "") << c.name;
            continue;
        }
        EXPECT_EQ(r.err.rfind(std::string("hwp2txt: ") + c.name + ": ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.txt")) << c.name;
    }
}

TEST_F(Hwp2txt, AFullDiskKeepsTheOldOutput)
{
    spill(dir / "doc.hwp", doc);
    spill(dir / "doc.txt", "old text");
    {
        const FileSizeLimit full(8); // inherited by the converter
        EXPECT_EQ(run("doc.hwp doc.txt").code, 7);
    }
    EXPECT_EQ(slurp(dir / "doc.txt"), "old text");
    for (const auto &e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".doc.txt"), std::string::npos) << e.path();
}

} // namespace
