// Fuzz target of the HWP reader: any bytes are read as a whole document,
// as the inflated records of a version-5 section, as the body of a
// version-3 document and as a raw-deflate stream. None may crash, run away
// or give text together with a failure.
#include "tools/hwp2txt/hwpreader.h"

#include "../hwp_writer.h"

#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char *what)
{
    std::fprintf(stderr, "hwp_fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const hwp::Result whole = hwp::convert(data, size);
    if (whole.status != hwp::Status::Ok && !whole.text.empty())
        fail("text together with a failure");

    std::string text, detail;
    hwp::sectionText(data, size, &text, &detail);

    // The bytes as the body of an uncompressed version-3 document.
    hwpw::Hwp3 shell;
    std::string doc3 = hwpw::hwp3(shell);
    doc3.resize(1166);
    doc3.append(reinterpret_cast<const char *>(data), size);
    hwp::convertHwp3(reinterpret_cast<const uint8_t *>(doc3.data()), doc3.size());

    std::string out;
    if (hwp::inflateRaw(data, size, &out, 1 << 20) && out.size() > (1 << 20))
        fail("inflated past the limit");
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    using namespace hwpw;
    std::vector<std::string> seeds;
    const std::string paras = paragraph(utf16("한글 문단")) + paragraph(u"") + paragraph(u"a" + control(9) + u"b" + control(11))
                              + paragraph(utf16("칸"), 2);
    Hwp5 d;
    d.sections = {paras, paragraph(u"second")};
    d.title = utf16("제목");
    seeds.push_back(hwp5(d));
    seeds.push_back(paras);
    seeds.push_back(deflateRaw(paras));
    Hwp3 d3;
    d3.paragraphs = {paragraph3(hchars("첫 문단")), paragraph3(hchars("abc"))};
    const std::string doc3 = hwp3(d3);
    seeds.push_back(doc3);
    seeds.push_back(doc3.substr(1166)); // a body alone
    d3.compressed = true;
    seeds.push_back(hwp3(d3));
    return seeds;
}
