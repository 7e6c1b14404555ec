// The order of CP949 text in indexes, sorts and comparisons.
//
// Text is compared through a collation key that is as long as the text:
// bytes below 0x80 stay as they are (Latin letters, digits and signs keep
// their byte order, before every two-byte character); the two-byte symbols of
// the common (KS X 1001) set come next in their byte order; then every Hangul
// syllable, of the common set or of the extended CP949 set, in the order of
// the syllables themselves (가 < 각 < 똠 < 뷁 < 힣, the order of their code
// points); then the remaining two-byte characters (Hanja, user-defined) in
// their byte order. For text of the common set this is its byte order; only
// the 8,822 extended syllables move, from before 가 to their place among
// the others.
//
// A byte that does not begin a valid two-byte character (a lone lead byte at
// the end, or one followed by a byte no character has there) stands for
// itself: such text keeps a fixed place, though not a meaningful one.
//
// Index files record kVersion; one built under another order is rebuilt. The
// order must never change without raising it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine::collation {

constexpr uint32_t kVersion = 1;

// Rewrites the length bytes at text with their collation key, in place. Two
// keys compare as the texts should with memcmp (or std::string's compare).
void toKey(uint8_t *text, size_t length);

inline void toKey(std::string &text, size_t from, size_t length)
{
    toKey(reinterpret_cast<uint8_t *>(text.data()) + from, length);
}

inline std::string key(std::string_view text)
{
    std::string k(text);
    toKey(k, 0, k.size());
    return k;
}

// The order of two texts (< 0, 0, > 0), as their keys compare; a text that
// is the beginning of the other sorts first.
int compare(std::string_view a, std::string_view b);

// A search for text that ends inside a character (its first byte alone):
// the keys of the characters beginning with lead, and of lead standing
// alone, all lie in [low, high] (the two key bytes as one number), though
// not every key there is one of them; beginsWith() tells.
struct LeadRange {
    uint16_t low = 0, high = 0;
};
LeadRange leadRange(uint8_t lead);
// Whether text ends with a byte that could begin a two-byte character and
// stands alone there (the character cut after its first byte).
bool endsWithLeadAlone(std::string_view text);
// Whether key bytes k (n of them, n >= 1) stand for a character that
// begins with lead, or for lead alone.
bool beginsWith(const uint8_t *k, size_t n, uint8_t lead);

}  // namespace engine::collation
