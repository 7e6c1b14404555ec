// Version 5: a compound file (read with libgsf) holding FileHeader,
// DocInfo, BodyText/Section0.. and the summary property set. Sections are
// raw-deflate streams (when the header says so) of tagged records; the text
// is in the paragraph-text records, UTF-16 with control characters that
// stand for objects and take one or eight units.
#include "tools/hwp2txt/hwpreader.h"
#include "tools/hwp2txt/hwptext.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace hwp {

using detail::Cursor;
using detail::le16;
using detail::le32;
using detail::TextSink;

namespace {

constexpr uint32_t kTagParaHeader = 0x42;
constexpr uint32_t kTagParaText = 0x43;

constexpr uint32_t kCompressed = 1u << 0;
constexpr uint32_t kPassword = 1u << 1;
constexpr uint32_t kDistribution = 1u << 2;
constexpr uint32_t kDrm = 1u << 4;

// Control characters of a paragraph's text that stand for an object or a
// field: the code, six units of data and the code again.
bool isWideControl(char16_t c)
{
    switch (c) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9:
    case 11: case 12: case 14: case 15: case 16: case 17: case 18: case 19:
    case 20: case 21: case 22: case 23:
        return true;
    default:
        return false;
    }
}

// Paragraph text (the payload of one record) into sink. Returns whether the
// text ended with the paragraph's end.
bool paraText(const uint8_t *p, size_t size, TextSink *sink)
{
    const size_t n = size / 2;
    bool ended = false;
    for (size_t i = 0; i < n;) {
        if (const size_t run = sink->putText(p + 2 * i, n - i)) {
            ended = false;
            i += run;
            continue;
        }
        const char16_t c = le16(p + 2 * i); // a control, below 32
        ended = false;
        if (isWideControl(c)) {
            if (c == 9)
                sink->put(u'\t');
            i += 8;
        } else {
            switch (c) {
            case 10: sink->putAscii("\r\n"); break;
            case 13: sink->putAscii("\r\n"); ended = true; break;
            case 24: sink->put(u'-'); break;
            case 30: case 31: sink->put(u' '); break;
            default: break; // reserved: nothing to show
            }
            ++i;
        }
    }
    return ended;
}

struct GObjectUnref {
    void operator()(void *p) const
    {
        if (p)
            g_object_unref(p);
    }
};
using InputPtr = std::unique_ptr<GsfInput, GObjectUnref>;
using InfilePtr = std::unique_ptr<GsfInfile, GObjectUnref>;

void initGsf()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // gsf_init() registers every type of the library (XML, archives ...);
        // the compound-file reader registers its own types on first use.
        // A damaged compound file makes libgsf complain on standard error
        // at every step; the reader reports the damage itself, once.
        const auto quiet = GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
        for (const char *domain : {"libgsf:msole", "libgsf"})
            g_log_set_handler(domain, quiet, [](const gchar *, GLogLevelFlags, const gchar *, gpointer) {}, nullptr);
    });
}

// The whole of a stream, no longer than the file it lives in.
bool readStream(GsfInput *in, size_t fileSize, std::string *out)
{
    const gsf_off_t size = gsf_input_size(in);
    if (size < 0 || uint64_t(size) > fileSize)
        return false;
    out->resize(size_t(size));
    if (size == 0)
        return true;
    return gsf_input_read(in, size_t(size), reinterpret_cast<guint8 *>(out->data())) != nullptr;
}

InfilePtr openCompound(const uint8_t *data, size_t size)
{
    initGsf();
    InputPtr mem(gsf_input_memory_new(data, gsf_off_t(size), FALSE));
    if (!mem)
        return nullptr;
    GError *err = nullptr;
    InfilePtr ole(gsf_infile_msole_new(mem.get(), &err));
    if (err)
        g_error_free(err);
    return ole;
}

// True when the compound file refers to sectors that lie past its end: a
// file cut short, whatever the compound-file reader then fails to find in
// it. Sector n lies at (n + 1) * sector size; the header names the sectors
// of the allocation table and the first sector of the directory, and the
// table the next sector of every chain.
bool compoundCut(const uint8_t *data, size_t size)
{
    if (size < 512)
        return true;
    const uint32_t shift = le16(data + 0x1E);
    if (shift != 9 && shift != 12)
        return false; // not a layout we can judge; let the reader decide
    const size_t sector = size_t(1) << shift;
    if (size < sector)
        return true;
    const uint64_t have = (size - sector) / sector; // whole sectors present
    constexpr uint32_t kLastRegular = 0xFFFFFFF9; // larger values end or mark chains
    auto beyond = [&](uint32_t n) { return n <= kLastRegular && n >= have; };
    if (beyond(le32(data + 0x30)))
        return true;
    const uint32_t fatSectors = le32(data + 0x2C);
    for (uint32_t i = 0; i < fatSectors && i < 109; ++i) {
        const uint32_t fat = le32(data + 0x4C + 4 * i);
        if (fat > kLastRegular)
            continue;
        if (fat >= have)
            return true;
        const uint8_t *entries = data + (uint64_t(fat) + 1) * sector;
        for (size_t e = 0; e < sector / 4; ++e)
            if (beyond(le32(entries + 4 * e)))
                return true;
    }
    return false;
}

InputPtr child(GsfInfile *dir, const char *name)
{
    return InputPtr(gsf_infile_child_by_name(dir, name));
}

} // namespace

bool sectionText(const uint8_t *data, size_t size, std::string *text, std::string *detail)
{
    TextSink sink(text);
    // A damaged section adds nothing to the text.
    auto damaged = [&](const char *why) {
        sink.discard();
        *detail = why;
        return false;
    };
    Cursor in{data, size};
    bool paraOpen = false; // a paragraph header without text yet
    while (in.left > 0) {
        uint32_t head = 0;
        if (!in.u32(&head)) {
            // A few bytes of padding at the end are no record.
            bool zeros = true;
            for (size_t i = 0; i < in.left; ++i)
                zeros = zeros && in.p[i] == 0;
            if (zeros)
                break;
            return damaged("record header cut");
        }
        const uint32_t tag = head & 0x3FF;
        uint32_t len = head >> 20;
        if (len == 0xFFF && !in.u32(&len))
            return damaged("record size cut");
        if (len > in.left)
            return damaged("record past the end of its section");
        if (tag == kTagParaHeader) {
            if (paraOpen)
                sink.putAscii("\r\n");
            paraOpen = true;
        } else if (tag == kTagParaText) {
            if (!paraText(in.p, len, &sink))
                sink.putAscii("\r\n");
            paraOpen = false;
        }
        in.skip(len);
    }
    if (paraOpen)
        sink.putAscii("\r\n");
    sink.close();
    return true;
}

// Version 5 is tried only on a compound file (see convert()).
Result convertHwp5(const uint8_t *data, size_t size)
{
    Result r;
    const bool cut = compoundCut(data, size);
    auto fail = [&](Status s, const char *why) {
        // What a cut file lacks is no sign that it is some other document.
        if (cut && (s == Status::NotHwp || s == Status::Damaged)) {
            s = Status::Damaged;
            why = "file cut short";
        }
        r.status = s;
        r.text.clear();
        r.detail = why;
        return r;
    };
    InfilePtr ole = openCompound(data, size);
    if (!ole)
        return fail(Status::Damaged, "compound file unreadable");
    std::string header;
    {
        InputPtr h = child(ole.get(), "FileHeader");
        if (!h)
            return fail(Status::NotHwp, "no FileHeader");
        if (!readStream(h.get(), size, &header))
            return fail(Status::Damaged, "FileHeader unreadable");
    }
    if (header.size() < 40 || header.compare(0, 17, "HWP Document File") != 0)
        return fail(Status::NotHwp, "no HWP signature");
    const auto *hp = reinterpret_cast<const uint8_t *>(header.data());
    const uint32_t version = le32(hp + 32);
    const uint32_t flags = le32(hp + 36);
    if ((version >> 24) != 5)
        return fail(Status::NotHwp, "unknown version");
    if (flags & kPassword)
        return fail(Status::Password, "");
    if (flags & (kDistribution | kDrm))
        return fail(Status::Distribution, "");

    InputPtr bodyInput = child(ole.get(), "BodyText");
    if (!bodyInput || !GSF_IS_INFILE(bodyInput.get()))
        return fail(Status::Damaged, "no BodyText");
    auto *body = GSF_INFILE(bodyInput.get());
    // The sections in order, up to the first one missing.
    std::vector<InputPtr> sections;
    uint64_t storedTotal = 0;
    for (int i = 0, count = gsf_infile_num_children(body); i < count; ++i) {
        InputPtr sec = child(body, ("Section" + std::to_string(i)).c_str());
        if (!sec)
            break;
        storedTotal += uint64_t(std::max<gsf_off_t>(gsf_input_size(sec.get()), 0));
        sections.push_back(std::move(sec));
    }
    size_t inflated = 0;
    uint64_t storedSoFar = 0;
    std::string raw, plain;
    for (size_t i = 0; i < sections.size(); ++i) {
        if (!readStream(sections[i].get(), size, &raw))
            return fail(Status::Damaged, "section unreadable");
        storedSoFar += raw.size();
        const std::string *records = &raw;
        if (flags & kCompressed) {
            plain.clear();
            if (!inflateRaw(reinterpret_cast<const uint8_t *>(raw.data()), raw.size(), &plain,
                            kMaxInflated - inflated))
                return fail(Status::Damaged, "section does not inflate (or is too large)");
            inflated += plain.size();
            records = &plain;
        }
        std::string why;
        if (!sectionText(reinterpret_cast<const uint8_t *>(records->data()), records->size(), &r.text, &why))
            return fail(Status::Damaged, why.c_str());
        // Make room for the whole text at once, as much as the sections read
        // so far promise for the rest, rather than copying it at every
        // doubling: tens of megabytes of a large document.
        if (i + 1 < sections.size() && storedSoFar > 0) {
            const double promised = double(r.text.size()) * double(storedTotal) / double(storedSoFar);
            const size_t want = size_t(std::min(promised * 1.125, double(kMaxInflated)));
            if (want > r.text.capacity())
                r.text.reserve(want);
        }
    }
    return r;
}

std::string hwp5Title(const uint8_t *data, size_t size)
{
    InfilePtr ole = openCompound(data, size);
    if (!ole)
        return {};
    InputPtr s = child(ole.get(), "\005HwpSummaryInformation");
    std::string set;
    if (!s || !readStream(s.get(), size, &set))
        return {};
    // A property set: header (28 bytes), the first section's id and offset,
    // then the section: its size, the property count and (id, offset) pairs.
    const auto *p = reinterpret_cast<const uint8_t *>(set.data());
    const size_t n = set.size();
    if (n < 48 || le16(p) != 0xFFFE || le32(p + 24) < 1)
        return {};
    const size_t sec = le32(p + 44);
    if (sec > n || n - sec < 8)
        return {};
    const size_t secSize = std::min<size_t>(le32(p + sec), n - sec);
    const uint32_t props = le32(p + sec + 4);
    if (props > (secSize - 8) / 8)
        return {};
    std::string out;
    TextSink sink(&out);
    for (uint32_t i = 0; i < props; ++i) {
        const uint32_t id = le32(p + sec + 8 + 8 * i);
        const size_t off = le32(p + sec + 12 + 8 * i);
        if (id != 2 || off > secSize || secSize - off < 8)
            continue;
        const uint8_t *v = p + sec + off;
        const uint32_t type = le32(v);
        const size_t count = le32(v + 4);
        const size_t room = secSize - off - 8;
        if (type == 0x1F) { // UTF-16, count in characters with the end
            for (size_t k = 0; k < count && 2 * k + 1 < room; ++k) {
                const char16_t c = le16(v + 8 + 2 * k);
                if (c == 0)
                    break;
                sink.put(c);
            }
        } else if (type == 0x1E) { // bytes of the set's code page, taken as CP949
            std::string bytes;
            for (size_t k = 0; k < count && k < room && v[8 + k]; ++k)
                bytes.push_back(char(v[8 + k]));
            return bytes;
        }
        break;
    }
    sink.close();
    return out;
}

} // namespace hwp
