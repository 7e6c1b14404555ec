/*
 * Compares CP949 byte strings for the record search. MatchPattern folds both sides when case does
 * not count, then hands them to findAtBoundary for plain containment or to MatchWildcards for
 * patterns. The two wildcards are shared state of the whole program, so a change affects later
 * searches everywhere.
 */
#include "components/locate/sercheng.h"

#include "platform/codec.h"

#include <cstring>
#include <string_view>

namespace sercheng {

namespace {

QByteArray g_multi("..");
char g_single = '@';

bool startsWith(std::string_view s, std::string_view p)
{
    return s.size() >= p.size() && s.compare(0, p.size(), p) == 0;
}

} // namespace

// An empty pattern switches the multi wildcard off; the matching code tests for that before using
// it.
void SetMultiCharPattern(const QByteArray &pattern) { g_multi = pattern.left(5); }
QByteArray GetMultiCharPattern() { return g_multi; }
void SetSingleCharPattern(char c) { g_single = c; }
char GetSingleCharPattern() { return g_single; }

QByteArray foldCase(const QByteArray &bytes)
{
    QByteArray out = bytes;
    char *p = out.data();
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(p[i]);
        // A lead byte at the very end has no trail byte and is handled as a single byte. Skipping
        // the pair matters because a trail byte can lie in a..z: B0 61 would otherwise turn into
        // B0 41, another character.
        if (codec::isLeadByte(b) && i + 1 < n) {
            ++i; // the trail byte belongs to the character
            continue;
        }
        if (b >= 'a' && b <= 'z')
            p[i] = char(b - 32);
    }
    return out;
}

qsizetype findAtBoundary(const char *hay, qsizetype hayLen, const char *needle, qsizetype needleLen, qsizetype from)
{
    if (needleLen <= 0 || hayLen - from < needleLen)
        return -1;
    const std::string_view h(hay, size_t(hayLen));
    const std::string_view n(needle, size_t(needleLen));
    qsizetype boundary = 0; // a known character start at or before the candidate
    // A byte match may begin in the middle of a character. Searching A1 B0 in B0 A1 B0 A1 hits
    // position 1, but boundary steps from 0 to 2, so the hit is rejected. boundary only moves
    // forward, which keeps the walk linear.
    for (size_t pos = h.find(n, size_t(from)); pos != std::string_view::npos; pos = h.find(n, pos + 1)) {
        while (boundary < qsizetype(pos))
            boundary += (codec::isLeadByte(static_cast<unsigned char>(hay[boundary])) && boundary + 1 < hayLen) ? 2 : 1;
        if (boundary == qsizetype(pos))
            return qsizetype(pos);
    }
    return -1;
}

bool HasWildcard(const QByteArray &pattern)
{
    return (!g_multi.isEmpty() && pattern.contains(g_multi)) || pattern.contains(g_single);
}

bool MatchWildcards(const QByteArray &textBytes, const QByteArray &patternBytes)
{
    std::string_view text(textBytes.constData(), size_t(textBytes.size()));
    std::string_view pat(patternBytes.constData(), size_t(patternBytes.size()));
    const std::string_view multi(g_multi.constData(), size_t(g_multi.size()));
    const char single = g_single;
    for (;;) {
        // Tested before the empty text, so that "ab.." matches "ab": after the common run the text
        // is used up and ".." remains.
        if (!multi.empty() && pat == multi)
            return true;
        if (text.empty())
            return pat.empty();
        if (pat.empty())
            return false;
        if (multi.empty() || !startsWith(pat, multi)) {
            if (pat.front() == single) {
                // Each single wildcard takes one byte, so a two-byte character needs two of them.
                while (!pat.empty() && pat.front() == single) {
                    if (text.empty())
                        return false;
                    pat.remove_prefix(1);
                    text.remove_prefix(1);
                }
            } else if (pat.front() == text.front()) {
                size_t run = 0;
                while (run < pat.size() && run < text.size() && pat[run] == text[run])
                    ++run;
                pat.remove_prefix(run);
                text.remove_prefix(run);
            } else {
                return false;
            }
            continue;
        }
        const std::string_view rest = pat.substr(multi.size());
        size_t next = rest.find(single);
        // npos is the largest size_t, so min yields the nearer wildcard even when one of them is
        // absent.
        if (!multi.empty())
            next = std::min(next, rest.find(multi));
        if (next == std::string_view::npos) {
            // No wildcard follows, so the rest must end the text. With "..cd" and "abcd" plus a
            // line end, the control bytes are dropped and "cd" matches.
            while (!text.empty() && static_cast<unsigned char>(text.back()) < 32)
                text.remove_suffix(1);
            return text.size() >= rest.size() && text.compare(text.size() - rest.size(), rest.size(), rest) == 0;
        }
        const std::string_view literal = rest.substr(0, next);
        if (literal.empty())
            return false;
        // Only the first occurrence of the literal is tried.
        const size_t at = text.find(literal);
        if (at == std::string_view::npos)
            return false;
        // For "..b..d" on "abcd" the literal "b" is found at 1; the text becomes "cd" and the
        // pattern "..d", which the next round settles as an ending.
        text.remove_prefix(at + literal.size());
        pat = rest.substr(next);
    }
}

bool MatchPattern(const QByteArray &text, const QByteArray &pattern, bool caseSensitive, bool patternMode)
{
    const QByteArray t = caseSensitive ? text : foldCase(text);
    const QByteArray p = caseSensitive ? pattern : foldCase(pattern);
    if (!patternMode)
        return findAtBoundary(t.constData(), t.size(), p.constData(), p.size()) >= 0;
    return MatchWildcards(t, p);
}

} // namespace sercheng
