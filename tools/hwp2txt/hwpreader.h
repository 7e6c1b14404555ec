#pragma once
// The text of a document of the HWP word processor, as CP949.
//
// Two formats are read: version 3, one stream (a header with the document
// summary, then the body, deflated when the header says so) whose Hangul is
// in the two-byte JOHAB code; and version 5, a compound file whose
// BodyText/SectionN streams are raw-deflate streams of tagged records, the
// text being in the paragraph-text records. Every paragraph ends with CR LF.
//
// The reader trusts nothing in the file: every length is checked against
// what is there, inflated data is capped (kMaxInflated), nesting is capped,
// and every step moves forward, so a damaged or hostile file ends with an
// error in bounded time and memory. It never shows anything and never
// touches a file but the one it is asked to read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hwp {

// Results, also the exit codes of hwp2txt.
enum class Status {
    Ok = 0,
    Usage = 1,        // wrong command line (hwp2txt only)
    Unreadable = 2,   // the input cannot be read
    NotHwp = 3,       // not a document of a known HWP version
    Damaged = 4,      // cut, inconsistent or too large to read safely
    Password = 5,     // protected by a password
    Distribution = 6, // a distribution (read-only) or DRM-protected document
    WriteFailed = 7,  // the output cannot be written (hwp2txt only)
};

// The Korean words for a status, as hwp2txt prints them.
const char *statusMessage(Status status);

struct Result {
    Status status = Status::Ok;
    std::string text;    // CP949, paragraphs ended by "\r\n"
    std::string detail;  // what was wrong, for the message (may be empty)
};

// Most inflated bytes one document may produce, all streams together.
constexpr size_t kMaxInflated = size_t(256) << 20;

// A character CP949 cannot hold becomes this mark (〓, the customary
// "missing glyph" of Korean typesetting), never a silent '?'.
constexpr std::string_view kReplacement = "\xA1\xEB";

// The document in data, of either version.
Result convert(const uint8_t *data, size_t size);
// The document in the file at path.
Result convertFile(const std::string &path);

// The document's title as CP949: a version-5 document's summary property,
// empty when there is none or it cannot be read. (The version-3 title is in
// the file header and is read by the application itself.)
std::string hwp5Title(const uint8_t *data, size_t size);

// ---- Pieces, for the tests and the fuzz target ------------------------------
// Inflates a raw-deflate stream (no header), at most limit bytes out; false
// when the stream is damaged, cut or would pass the limit.
bool inflateRaw(const uint8_t *data, size_t size, std::string *out, size_t limit);
// The same for a raw stream or, failing that, one with a zlib or gzip header
// (windowBits as zlib takes them).
bool inflateAny(const uint8_t *data, size_t size, std::string *out, size_t limit);
bool inflateStream(const uint8_t *data, size_t size, std::string *out, size_t limit, int windowBits);
// The text of one inflated version-5 section stream, appended to *text
// (CP949). False with *detail set when the records are damaged.
bool sectionText(const uint8_t *data, size_t size, std::string *text, std::string *detail);
// The text of a version-3 document (the whole file).
Result convertHwp3(const uint8_t *data, size_t size);

} // namespace hwp
