#pragma once
// CP949 text: the one place where stored bytes meet Qt strings.
//
// Everything the program stores (fields, memos, settings, descriptors) is
// code page 949. Lengths and positions are counted in those bytes, so the
// models keep QByteArray and convert only at the edge to a widget.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace codec {

// A first byte of a two-byte CP949 character.
inline bool isLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// The CP949 tables, built once from iconv: a two-byte pair to its UTF-16
// character (0 when the pair is not a character), and a UTF-16 unit to its
// CP949 bytes (lead << 8 | trail, the byte itself below 0x80, 0 when CP949
// cannot hold it; 65536 entries).
char16_t decodePair(unsigned lead, unsigned trail);
const uint16_t *encodeTable();

// CP949 bytes to text. Invalid bytes become U+FFFD; nothing else is lost.
QString fromCp949(const QByteArray &bytes);
QString fromCp949(const char *data, qsizetype size);

// Text to CP949 bytes. When a character cannot be held in CP949, *ok is set
// to false and that character is left out (never turned into '?').
QByteArray toCp949(const QString &text, bool *ok = nullptr);

// The mark that stands for a character CP949 cannot hold where text has to
// become CP949 without a question (〓, the customary "missing glyph" of
// Korean typesetting).
inline constexpr char kMissingMark[] = "\xA1\xEB";

// The text of a file as this system most likely wrote it: valid UTF-8 (with
// or without a byte-order mark) is UTF-8, anything else CP949.
QString decodeTextFile(const QByteArray &bytes);
// The same rule to CP949 bytes: CP949 (and plain ASCII) stays as it is,
// UTF-8 is converted, each character CP949 cannot hold becoming kMissingMark.
QByteArray textFileToCp949(const QByteArray &bytes);

// True when every character of text can be held in CP949.
bool canEncode(const QString &text);
bool canEncode(QChar c);

// Length of text in CP949 bytes (characters CP949 cannot hold count as 2).
qsizetype byteLength(const QString &text);

// The longest prefix of bytes not longer than limit that does not end in the
// middle of a two-byte character.
QByteArray truncateBytes(const QByteArray &bytes, qsizetype limit);
// Number of bytes of that prefix.
qsizetype cutPosition(const char *data, qsizetype size, qsizetype limit);
// The same for text, measured in CP949 bytes.
QString truncateText(const QString &text, qsizetype limit);

// Stored texts are case-folded with QByteArray::toUpper/toLower: only the
// bytes a..z (A..Z) change, wherever they stand (also as second bytes of
// Korean characters).

// Byte-wise comparison as unsigned bytes: <0, 0, >0.
int compareBytes(const QByteArray &a, const QByteArray &b);
// Byte-wise comparison after case folding (toUpper).
int compareBytesIgnoreCase(const QByteArray &a, const QByteArray &b);

// Byte offset in the CP949 form of text that corresponds to character
// position pos (a UTF-16 index), and the reverse.
qsizetype byteOffsetOf(const QString &text, qsizetype pos);
qsizetype charPositionOf(const QString &text, qsizetype byteOffset);

} // namespace codec
