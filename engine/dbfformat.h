#pragma once
// Internal: the dBASE table header (FoxPro 2 style). Not part of the public interface.
//
//   0      version: 0x03 (no memo) / 0xF5 (FoxPro 2 with memo) written;
//          0x02, 0x03, 0x04, 0x05, 0x30-0x32, 0x43, 0x63, 0x83, 0x8B, 0x8E,
//          0xCB, 0xE5, 0xF5, 0xFB read
//   1..3   date of last update (YY since 1900, MM, DD)
//   4..7   record count (LE)         8..9 header length (LE)   10..11 record length (LE)
//   15     1 = encrypted by this engine (dBASE's encryption flag)
//   16..27 state stamp (bytes dBASE reserves for its multi-user use, which
//          readers skip): 8 random bytes and a change count (LE), drawn
//          anew when the records change; an index records the stamp of the
//          state it was built for (all zero: never stamped, matches nothing)
//   28     table flags (VFP)         29 code page mark (0x79 Korean Windows)
//   32..   field descriptors of 32 bytes: name[11] (zero padded), type, offset (LE32),
//          width, decimals, flags, 13 reserved bytes; then 0x0D.
//   After 0x0D, within the header length: for encrypted tables "ORDK" followed
//   by crypto::kKeyInfoBytes of key info; FoxPro-family tables of other
//   programs may keep a 263-byte backlink area, and some dBASE III writers one
//   0x00 byte. Ours keep nothing there. Any other header length does not fit
//   the field list: the table is damaged, and its records are found where the
//   field list puts them (parse() sets headerLength to that place).
// Records follow the header: a deletion flag (' ' or '*') and the field bytes;
// encrypted records add nonce and tag (crypto::kSealOverhead bytes) after the
// ciphertext of the field bytes. The file ends with 0x1A.

#include "engine/table.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace engine::dbf {

constexpr uint8_t kCodePageKorean = 0x79;
constexpr uint8_t kVersionPlain = 0x03;
constexpr uint8_t kVersionFoxMemo = 0xF5;
constexpr char kKeyMagic[4] = {'O', 'R', 'D', 'K'};
constexpr size_t kStampAt = 16;
using Stamp = std::array<uint8_t, 12>;

struct Header {
    uint8_t version = kVersionPlain;
    uint8_t date[3] = {0, 0, 0};
    uint32_t recCount = 0;
    uint16_t headerLength = 0;      // where the records begin, by the field list
    uint16_t storedHeaderLength = 0;  // bytes 8..9 as found (differs only when damaged)
    uint16_t recordLength = 0;      // physical (as stored)
    uint8_t encrypted = 0;          // byte 15
    Stamp stamp{};                  // bytes 16..27
    uint8_t tableFlags = 0;         // byte 28
    uint8_t codePage = kCodePageKorean;
    std::vector<FieldInfo> fields;
    std::vector<std::string> rawDescriptors;  // 32 bytes each, as read (kept by CopyStructure)
    std::string keyInfo;            // encrypted: the key info bytes (without magic)
    std::string afterTerminator;    // foreign bytes after 0x0D (kept as they are)
    int logicalLength = 0;          // flag + field bytes (+ padding of foreign tables)
    bool hasMemo = false;

    bool headerLengthDamaged() const { return storedHeaderLength != headerLength; }
};

// Bytes of the file that parse() may look at past the stored header length:
// a length that is too short still finds the area it cuts off.
constexpr size_t kHeaderSlack = 512;
// The size of a backlink area (FoxPro-family tables of other programs).
constexpr size_t kBacklinkBytes = 263;

// Parses the first bytes of a file (at least the stored header length, up to
// kHeaderSlack bytes more where the file has them); throws Error(BadFormat)
// with a clear message. fileSize is used for sanity checks and, when the
// stored header length does not fit the field list, to tell which of the
// fitting lengths the records follow.
Header parse(const std::string &bytes, uint64_t fileSize, const std::string &path);
// How many bytes of the file parse() needs: 32 first, then headerLength.
uint16_t headerLengthOf(const std::string &first32);

// Builds the header bytes (descriptors from fields, or rawDescriptors when
// they match). Sets headerLength and recordLength.
std::string build(Header &h);
// Bytes 0..31 only, for updating the record count and date.
std::string buildPrefix(const Header &h);
void stampToday(Header &h);
// A state stamp never used before: fresh random bytes, the count one up.
void newStamp(Header &h);
inline bool stampKnown(const Stamp &s)
{
    for (uint8_t b : s)
        if (b)
            return true;
    return false;
}

bool isMemoType(char t);
// Validation of a definition for CreateExec; "" when fine, else the reason.
std::string validateDefinition(const std::vector<FieldDef> &fields);

}  // namespace engine::dbf
