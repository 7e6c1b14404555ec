#pragma once
// Private to the reader: building CP949 text from the characters of either
// format, and reading little-endian numbers out of a checked byte range.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace hwp::detail {

// Collects UTF-16 characters and turns them into CP949 in bulk; a character
// CP949 cannot hold (or a broken surrogate) becomes kReplacement.
class TextSink
{
public:
    void put(char16_t c) { m_units.push_back(c); }
    void putAscii(const char *s) { while (*s) m_units.push_back(char16_t(uint8_t(*s++))); }
    void append(const TextSink &other) { m_units += other.m_units; }
    // Appends the collected text to out as CP949 and starts again.
    void flushTo(std::string *out);
    bool empty() const { return m_units.empty(); }

private:
    std::u16string m_units;
};

// The UTF-16 character of a two-byte JOHAB code (high byte first), 0 when
// the code is none.
char16_t johabChar(uint16_t code);

// A byte range read from the front; every read is checked.
struct Cursor {
    const uint8_t *p;
    size_t left;

    bool skip(size_t n)
    {
        if (n > left)
            return false;
        p += n;
        left -= n;
        return true;
    }
    bool u8(uint8_t *v)
    {
        if (left < 1)
            return false;
        *v = p[0];
        return skip(1);
    }
    bool u16(uint16_t *v)
    {
        if (left < 2)
            return false;
        *v = uint16_t(p[0] | p[1] << 8);
        return skip(2);
    }
    bool u32(uint32_t *v)
    {
        if (left < 4)
            return false;
        *v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        return skip(4);
    }
};

inline uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace hwp::detail
