#pragma once
// Private to the reader: building CP949 text from the characters of either
// format, and reading little-endian numbers out of a checked byte range.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace hwp::detail {

// Turns UTF-16 characters into CP949 as they come, appending to a string:
// a character CP949 cannot hold becomes kReplacement, and so does each
// surrogate half, a pair of them being one character. While the sink is
// open the string may hold spare bytes past the text; close() (or the
// destructor) cuts them off.
class TextSink
{
public:
    explicit TextSink(std::string *out) : m_out(out), m_start(out->size()), m_used(m_start) {}
    ~TextSink() { close(); }
    TextSink(const TextSink &) = delete;
    TextSink &operator=(const TextSink &) = delete;

    void put(char16_t c);
    void putAscii(const char *s)
    {
        const size_t n = std::strlen(s);
        std::memcpy(room(n), s, n);
        m_used += n;
    }
    // The characters of units (count little-endian UTF-16 units) up to the
    // first control character, below 32; returns how many it took.
    size_t putText(const uint8_t *units, size_t count);
    // CP949 text another sink made. Only the version-3 reader appends, and
    // it never puts a surrogate half, so no pair spans the join.
    void append(const std::string &text)
    {
        std::memcpy(room(text.size()), text.data(), text.size());
        m_used += text.size();
    }
    // Cuts the string to the text; a pair of surrogates never spans a close.
    void close()
    {
        m_out->resize(m_used);
        m_highEnd = kNoHigh;
    }
    // Leaves the string as it was before the sink: none of its text stays.
    void discard()
    {
        m_used = m_start;
        close();
    }

private:
    // At least n writable bytes at the end of the text.
    char *room(size_t n)
    {
        if (m_out->size() - m_used < n)
            grow(n);
        return m_out->data() + m_used;
    }
    void grow(size_t n);

    static constexpr size_t kNoHigh = size_t(-1);

    std::string *m_out;
    size_t m_start; // the size of *m_out before the sink
    size_t m_used;  // bytes of text in *m_out, the rest is spare
    // Where the text ended after the mark of a high surrogate, as long as
    // its low half may still come; every character but a paired low half
    // writes something, so the text ending elsewhere ends the chance.
    size_t m_highEnd = kNoHigh;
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
