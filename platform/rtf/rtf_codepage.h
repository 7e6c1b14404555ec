#pragma once
// Code page tables of the RTF reader and writer: CP949 both ways through
// the codec's lookup tables, other code pages of font
// charsets through iconv.

#include <cstdint>
#include <string>

namespace rtf::cp {

// CP949 pair (lead << 8 | trail) to UTF-16; 0 when the pair is not valid.
char16_t decode949(unsigned lead, unsigned trail);
// UTF-16 unit to CP949 bytes (lead << 8 | trail, or the byte itself below
// 0x80); 0 when CP949 cannot hold it.
uint16_t encode949(char16_t c);

// The whole encoding table (65536 entries) for inner loops.
const uint16_t *encodeTable949();

// Appends UTF-16 text as CP949 bytes the way the plain text of a memo shows
// it: U+2028 (line break) as CR LF, U+FFFC (picture or object) and control
// characters other than tab as nothing, a character CP949 cannot hold as one
// '?' (a surrogate pair as one).
void appendPlain(std::string &out, const char16_t *s, size_t n);
// Bytes that text gives through appendPlain, one unit at a time.
inline int plainBytes(const uint16_t *enc, char16_t c)
{
    if (c < 0x80)
        return (c < 0x20 && c != '\t') ? 0 : 1;
    if (c == 0x2028)
        return 2;
    if (c == 0xFFFC || (c >= 0xDC00 && c <= 0xDFFF))
        return 0;
    if (c >= 0xD800 && c <= 0xDBFF)
        return 1;
    return enc[c] ? 2 : 1;
}

// Code page of an RTF font charset; 0 for "the document's code page".
int codePageOfCharset(int charset);

// Appends the text of bytes in code page cp (949, a single-byte code page or
// another code page iconv knows) to out. Bytes that are not valid give
// U+FFFD each.
void decode(int cp, const unsigned char *data, size_t size, std::u16string &out);

} // namespace rtf::cp
