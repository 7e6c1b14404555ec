// hwp2txt: writes the text of an HWP document as CP949.
//
//   hwp2txt INPUT OUTPUT [/ks]
//
// The output is written only when the whole document was read; on any
// failure no output file is left and the exit code (hwp::Status) says why,
// with a message on standard error. /ks (KS code, i.e. CP949) is the only
// output code there is and may be left out.
#include "tools/hwp2txt/hwpreader.h"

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

} // namespace

int main(int argc, char **argv)
{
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

    const hwp::Result r = hwp::convertFile(names[0]);
    if (r.status != hwp::Status::Ok)
        return finish(r.status, names[0], r.detail);

    const std::string tmp = names[1] + ".part";
    FILE *out = std::fopen(tmp.c_str(), "wb");
    bool ok = out && std::fwrite(r.text.data(), 1, r.text.size(), out) == r.text.size();
    ok = out && std::fclose(out) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), names[1].c_str()) != 0) {
        std::remove(tmp.c_str());
        return finish(hwp::Status::WriteFailed, names[1], "");
    }
    return 0;
}
