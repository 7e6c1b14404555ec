#pragma once
// Writes small HWP documents of both versions for the tests, the fuzz
// target and the benchmark: version 5 as a compound file (libgsf) whose
// sections are raw-deflated tagged records, version 3 as one stream with
// JOHAB Hangul. Only the parts the reader looks at are filled in.

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

namespace hwpw {

inline void put16(std::string &s, uint32_t v)
{
    s.push_back(char(v & 0xFF));
    s.push_back(char((v >> 8) & 0xFF));
}
inline void put32(std::string &s, uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

inline std::u16string utf16(const std::string &utf8)
{
    std::u16string out;
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    std::string buf(utf8.size() * 4 + 4, '\0');
    char *ip = const_cast<char *>(utf8.data()), *op = buf.data();
    size_t il = utf8.size(), ol = buf.size();
    iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    for (char *p = buf.data(); p + 1 < op; p += 2)
        out.push_back(char16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8));
    return out;
}

inline std::string toCp949(const std::string &utf8)
{
    iconv_t cd = iconv_open("CP949", "UTF-8");
    std::string buf(utf8.size() * 2 + 4, '\0');
    char *ip = const_cast<char *>(utf8.data()), *op = buf.data();
    size_t il = utf8.size(), ol = buf.size();
    iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    buf.resize(size_t(op - buf.data()));
    return buf;
}

inline std::string deflateRaw(const std::string &in, int level = 6)
{
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(in.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// ---- Version 5 -----------------------------------------------------------
inline std::string record(uint32_t tag, uint32_t level, const std::string &payload)
{
    std::string s;
    if (payload.size() < 0xFFF) {
        put32(s, tag | level << 10 | uint32_t(payload.size()) << 20);
    } else {
        put32(s, tag | level << 10 | 0xFFFu << 20);
        put32(s, uint32_t(payload.size()));
    }
    return s + payload;
}

inline std::string units(const std::u16string &text)
{
    std::string s;
    for (char16_t c : text)
        put16(s, c);
    return s;
}

// One paragraph: its header and (when it has any) its text, ended by 13.
inline std::string paragraph(const std::u16string &text, uint32_t level = 0)
{
    std::string head;
    put32(head, uint32_t(text.size() + 1));
    head.append(18, '\0');
    std::string s = record(0x42, level, head);
    if (!text.empty())
        s += record(0x43, level + 1, units(text + u"\r"));
    s += record(0x44, level + 1, std::string(8, '\0')); // character shapes
    return s;
}

// An inline control of eight units (a tab is 9, a field start 3 ...).
inline std::u16string control(char16_t code)
{
    std::u16string s(8, u'\0');
    s[0] = s[7] = code;
    return s;
}

constexpr uint32_t kCompressed = 1, kPassword = 2, kDistribution = 4;

struct Hwp5 {
    std::vector<std::string> sections; // inflated records of each section
    uint32_t flags = kCompressed;
    uint32_t version = 0x05000300;
    std::u16string title;
    bool rawSections = false;          // sections already in their stored form
};

inline void writeStream(GsfOutfile *dir, const char *name, const std::string &bytes)
{
    GsfOutput *o = gsf_outfile_new_child(dir, name, FALSE);
    gsf_output_write(o, bytes.size(), reinterpret_cast<const guint8 *>(bytes.data()));
    gsf_output_close(o);
    g_object_unref(o);
}

inline std::string summary(const std::u16string &title)
{
    std::string value;
    put32(value, 0x1F);
    put32(value, uint32_t(title.size() + 1));
    value += units(title + std::u16string(1, u'\0'));
    while (value.size() % 4)
        value.push_back('\0');
    std::string sec;
    put32(sec, uint32_t(16 + value.size()));
    put32(sec, 1);
    put32(sec, 2);
    put32(sec, 16);
    sec += value;
    std::string s;
    put16(s, 0xFFFE);
    put16(s, 0);
    put32(s, 0);
    s.append(16, '\0');
    put32(s, 1);
    s.append(16, '\x11');
    put32(s, 48);
    return s + sec;
}

inline std::string hwp5(const Hwp5 &doc)
{
    gsf_init();
    GsfOutput *mem = gsf_output_memory_new();
    GsfOutfile *ole = gsf_outfile_msole_new(mem);
    std::string header = "HWP Document File";
    header.resize(32, '\0');
    put32(header, doc.version);
    put32(header, doc.flags);
    header.resize(256, '\0');
    writeStream(ole, "FileHeader", header);
    writeStream(ole, "DocInfo", doc.flags & kCompressed ? deflateRaw(std::string(16, '\0')) : std::string(16, '\0'));
    GsfOutput *body = gsf_outfile_new_child(ole, "BodyText", TRUE);
    for (size_t i = 0; i < doc.sections.size(); ++i) {
        const std::string &s = doc.sections[i];
        writeStream(GSF_OUTFILE(body), ("Section" + std::to_string(i)).c_str(),
                    doc.rawSections || !(doc.flags & kCompressed) ? s : deflateRaw(s));
    }
    gsf_output_close(body);
    g_object_unref(body);
    if (!doc.title.empty())
        writeStream(ole, "\005HwpSummaryInformation", summary(doc.title));
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    std::string bytes(reinterpret_cast<const char *>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem))),
                      size_t(gsf_output_size(mem)));
    g_object_unref(mem);
    return bytes;
}

// ---- Version 3 -----------------------------------------------------------
// Text as the version's two-byte codes: ASCII as itself, Hangul in JOHAB.
inline std::vector<uint16_t> hchars(const std::string &utf8)
{
    std::vector<uint16_t> out;
    iconv_t cd = iconv_open("JOHAB", "UTF-8");
    const char *p = utf8.data();
    const char *end = p + utf8.size();
    while (p < end) {
        const int len = (uint8_t(*p) < 0x80) ? 1 : (uint8_t(*p) < 0xE0) ? 2 : (uint8_t(*p) < 0xF0) ? 3 : 4;
        if (len == 1) {
            out.push_back(uint8_t(*p));
        } else {
            char in[4], o[4];
            std::memcpy(in, p, size_t(len));
            char *ip = in, *op = o;
            size_t il = size_t(len), ol = 4;
            iconv(cd, &ip, &il, &op, &ol);
            out.push_back(uint16_t(uint8_t(o[0]) << 8 | uint8_t(o[1])));
        }
        p += len;
    }
    iconv_close(cd);
    return out;
}

// A paragraph of the version-3 body: header, one line, no character
// shapes, its codes (extra holds objects already encoded) and the end.
inline std::string paragraph3(const std::vector<uint16_t> &codes, const std::string &extra = {})
{
    std::string s;
    s.push_back('\0');                              // own paragraph shape
    put16(s, uint32_t(codes.size() + 1));
    put16(s, 1);                                    // lines
    s.push_back('\0');                              // no character shapes
    s.push_back('\0');
    put32(s, 0);
    s.push_back('\0');
    s.append(31 + 187, '\0');
    s.append(14, '\0');                             // the line
    for (uint16_t c : codes)
        put16(s, c);
    s += extra;
    put16(s, 13);
    return s;
}

inline std::string endOfList3()
{
    std::string s(1, '\x01'); // takes the previous shape: no paragraph shape follows
    put16(s, 0);
    s.append(2 + 1 + 1 + 4 + 1 + 31, '\0');
    return s;
}

struct Hwp3 {
    std::vector<std::string> paragraphs; // paragraph3() results
    bool compressed = false;
    bool password = false;
    std::string titleArea;               // raw bytes at offset 158 (up to 224)
    std::string comment;                 // raw bytes at offset 102 (up to 24)
};

inline std::string hwp3(const Hwp3 &doc)
{
    std::string s = "HWP Document File V3.00 \x1A\x01\x02\x03\x04\x05";
    s.resize(30);
    std::string info(128, '\0');
    std::memcpy(info.data() + 72, doc.comment.data(), std::min<size_t>(24, doc.comment.size()));
    if (doc.password)
        info[96] = 1;
    info[124] = doc.compressed ? 1 : 0;
    s += info;
    std::string summaryArea(1008, '\0');
    std::memcpy(summaryArea.data(), doc.titleArea.data(), std::min<size_t>(224, doc.titleArea.size()));
    s += summaryArea;
    std::string body;
    for (int i = 0; i < 7; ++i) {
        put16(body, 1);
        body.append(40, 'F');
    }
    put16(body, 1);
    body.append(20 + 31 + 187, '\0');
    for (const std::string &p : doc.paragraphs)
        body += p;
    body += endOfList3();
    s += doc.compressed ? deflateRaw(body) : body;
    return s;
}

// The title area of a version-3 header for a text (low byte first).
inline std::string titleArea3(const std::string &utf8)
{
    std::string s;
    for (uint16_t c : hchars(utf8))
        put16(s, c);
    return s;
}

} // namespace hwpw
