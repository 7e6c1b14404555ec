// hwp2txt: writes the text of an HWP document as CP949.
//
//   hwp2txt INPUT OUTPUT [/ks]
//   hwp2txt --batch
//
// The output is written only when the whole document was read, and never
// over the input itself; on any failure no output file is left and the exit
// code (hwp::Status) says why, with a message on standard error. /ks (KS code, i.e. CP949) is the only
// output code there is and may be left out.
//
// Only hwp2txt's own messages reach standard error: what the libraries it
// uses would log there (a damaged compound file makes libgsf warn at every
// step) is dropped, since the reader reports the damage itself.
//
// The output must be a regular file or not exist yet: anything else (a named
// pipe, a device, a folder) is refused as an output that cannot be written,
// never replaced.
//
// --batch converts one document for each line "INPUT<TAB>OUTPUT" read from
// standard input, and answers each with its exit code alone on a line of
// standard output once the output is in place; it ends at the end of its
// input. A batch of documents thus pays for the program's start once; its
// outputs are the importer's temporary files and are not synced.
#include "platform/durablefile.h"
#include "tools/hwp2txt/hwpreader.h"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int finish(hwp::Status s, const std::string &name, const std::string &detail)
{
    if (s != hwp::Status::Ok) {
        std::fprintf(stderr, "hwp2txt: %s%s%s%s%s\n", name.c_str(), name.empty() ? "" : ": ",
                     hwp::statusMessage(s), detail.empty() ? "" : " ", detail.empty() ? "" : ("(" + detail + ")").c_str());
    }
    return int(s);
}

// Writes a batch document's text: the file is the importer's own temporary
// copy, read back as soon as the answer line arrives and removed then, so
// it is written plainly; syncing each one would cost more than converting
// it. A failed write leaves no file.
bool writePlain(const std::string &output, const std::string &text)
{
    std::FILE *f = std::fopen(output.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !written) {
        std::remove(output.c_str());
        return false;
    }
    return true;
}

void dropLibraryMessages()
{
    g_log_set_default_handler([](const gchar *, GLogLevelFlags, const gchar *, gpointer) {}, nullptr);
    g_log_set_writer_func([](GLogLevelFlags, const GLogField *, gsize, gpointer) { return G_LOG_WRITER_HANDLED; },
                          nullptr, nullptr);
}

// Why output may not be written: empty when it does not exist yet or is a
// regular file (a link is judged by what it points to).
std::string outputRefusal(const std::string &output)
{
    struct stat st;
    if (::stat(output.c_str(), &st) != 0)
        return errno == ENOENT ? std::string() : std::strerror(errno);
    return S_ISREG(st.st_mode) ? std::string() : "not a regular file";
}

// Converts input into output; a batch's outputs are written plainly, a
// file named on the command line durably.
int convert(const std::string &input, const std::string &output, bool batchOutput = false)
{
    // The output replaces its file; were it the input (by any name), the
    // document would be lost to its own text.
    if (durable::sameFile(input, output))
        return finish(hwp::Status::WriteFailed, output, "the input file itself");
    if (const std::string why = outputRefusal(output); !why.empty())
        return finish(hwp::Status::WriteFailed, output, why);
    const hwp::Result r = hwp::convertFile(input);
    if (r.status != hwp::Status::Ok)
        return finish(r.status, input, r.detail);
    const bool written =
        batchOutput ? writePlain(output, r.text) : durable::writeFile(output, r.text.data(), r.text.size());
    if (!written)
        return finish(hwp::Status::WriteFailed, output, "");
    return 0;
}

// One line of standard input without its line end; false at the end.
bool readLine(std::string *line)
{
    line->clear();
    int c;
    while ((c = std::getchar()) != EOF && c != '\n')
        line->push_back(char(c));
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return c != EOF || !line->empty();
}

int batch()
{
    std::string line;
    while (readLine(&line)) {
        const size_t tab = line.find('\t');
        int code;
        if (tab == std::string::npos || tab == 0 || tab + 1 == line.size())
            code = finish(hwp::Status::Usage, "", "");
        else
            code = convert(line.substr(0, tab), line.substr(tab + 1), true);
        std::fflush(stderr);
        std::printf("%d\n", code);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    dropLibraryMessages();
    if (argc == 2 && std::strcmp(argv[1], "--batch") == 0)
        return batch();
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '\0')
            continue; // blanks of the command line
        if (std::strcmp(argv[i], "/ks") == 0 || std::strcmp(argv[i], "/KS") == 0)
            continue;
        names.push_back(argv[i]);
    }
    if (names.size() != 2)
        return finish(hwp::Status::Usage, "", "");
    return convert(names[0], names[1]);
}
