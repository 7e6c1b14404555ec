#pragma once
// The matcher of record locate: plain containment and wildcard patterns over
// CP949 bytes. The two wildcards are shared by every locate of the program
// (the main window sets "*" and "?" at start); this unit never moves a data
// set and never shows anything.

#include <QByteArray>

namespace sercheng {

// Plain mode: true when pattern occurs in text at a character boundary (an
// empty pattern never occurs). Pattern mode: MatchWildcards. Without
// caseSensitive the single-byte letters a..z of both sides count as A..Z; the
// second byte of a two-byte character is never folded, so two different
// Korean characters never compare equal.
bool MatchPattern(const QByteArray &text, const QByteArray &pattern, bool caseSensitive, bool patternMode);

// The multi-character wildcard stands for any run of bytes, the single one
// for exactly one byte. A pattern that begins with the multi wildcard looks
// only at the first occurrence of the literal part that follows it; a
// pattern ending in "<multi>literal" matches a text that ends with the
// literal, trailing control bytes (line ends) ignored.
bool MatchWildcards(const QByteArray &text, const QByteArray &pattern);

// The pattern holds the multi wildcard (when not empty) or the single one.
bool HasWildcard(const QByteArray &pattern);

// At most 5 bytes are kept.
void SetMultiCharPattern(const QByteArray &pattern);
QByteArray GetMultiCharPattern();
void SetSingleCharPattern(char c);
char GetSingleCharPattern();

// Folds the single-byte letters a..z to A..Z, leaving two-byte characters whole.
QByteArray foldCase(const QByteArray &bytes);
// Index of needle in hay at or after from that starts on a character
// boundary of hay, -1 when none (an empty needle is never found).
qsizetype findAtBoundary(const char *hay, qsizetype hayLen, const char *needle, qsizetype needleLen, qsizetype from = 0);

} // namespace sercheng
