/*
 * Turns the first bytes of a dBASE-style table into a Header and back, and checks the field list
 * of a table about to be created. parse() reads the fixed 32 bytes, then the descriptors, and
 * settles where the records begin; when the stored header length does not fit,
 * fittingHeaderLength() chooses one from the file's size. build() goes the other way: it works out
 * offsets and lengths, stores them in the Header and then calls buildPrefix(), which merely copies
 * what the Header holds. A damaged header is reported by throwing, while validateDefinition()
 * returns its reason as text.
 */
#include "engine/dbfformat.h"

#include "engine/crypto.h"

#include <cstring>
#include <ctime>
#include <set>

namespace engine::dbf {

namespace {

// The casts to uint8_t keep a byte above 0x7F from being sign-extended where char is signed. Bytes
// 0x61 0x01 give 0x0161, or 353. The caller must make sure that at + 1 lies inside b.
uint16_t le16(const std::string &b, size_t at)
{
    return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8));
}
uint32_t le32(const std::string &b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | (uint32_t(uint8_t(b[at + 1])) << 8) |
           (uint32_t(uint8_t(b[at + 2])) << 16) | (uint32_t(uint8_t(b[at + 3])) << 24);
}
void put16(std::string &b, size_t at, uint16_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}
void put32(std::string &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

bool knownVersion(uint8_t v)
{
    switch (v) {
    case 0x02: case 0x03: case 0x04: case 0x05: case 0x30: case 0x31: case 0x32:
    case 0x43: case 0x63: case 0x83: case 0x8B: case 0x8E: case 0xCB: case 0xE5:
    case 0xF5: case 0xFB:
        return true;
    default:
        return false;
    }
}

bool knownType(char t)
{
    // strchr also finds the string's own terminating zero, so a type byte of 0 has to be ruled out
    // separately.
    return std::strchr("CNFDLMBGPIYTV@+O0QW", t) != nullptr && t != 0;
}

[[noreturn]] void bad(const std::string &path, const std::string &why)
{
    throw Error(ErrorCode::BadFormat, "not a readable table '" + path + "': " + why);
}

// The header length that fits the field list of h, the terminator ending at
// afterTerm. The stored one when it fits (nothing after the terminator, a
// backlink area, or one 0x00 byte). Otherwise the records follow whichever
// fitting length the file's size agrees with: the length that counts the
// declared records exactly (the stored one is damaged); else the stored one
// when it does (padding that some other program wrote); else a fitting one
// that leaves no part of a record, else the backlink area for Visual FoxPro's
// versions and the nearer one for the rest.
size_t fittingHeaderLength(const std::string &b, const Header &h, size_t afterTerm, uint64_t fileSize,
                           const std::string &path)
{
    const size_t stored = h.headerLength;
    if (stored >= afterTerm) {
        const size_t tail = stored - afterTerm;
        if (tail == 0 || tail == kBacklinkBytes || (tail == 1 && b[afterTerm] == 0))
            return stored;
    }
    const size_t candidates[2] = {afterTerm, afterTerm + kBacklinkBytes};
    // parse() has already refused a record length below 2, so the remainders taken below cannot
    // divide by zero.
    const uint64_t rl = h.recordLength;
    auto usable = [&](size_t c) { return c <= fileSize && c <= b.size(); };
    for (size_t c : candidates) {
        // This wraps round when c lies past the end of the file, which does no harm because
        // usable(c) is tested before the value counts. The extra 1 allows for the 0x1A end byte:
        // 10 records of 16 bytes after a 97-byte header make a file of 257 or 258 bytes.
        const uint64_t records = fileSize - c;
        if (usable(c) && (records == h.recCount * rl || records == h.recCount * rl + 1))
            return c;
    }
    // Padding of another program's making: the records follow the stored
    // length to the byte, and no fitting length agrees with the file.
    if (stored <= fileSize &&
        (fileSize - stored == h.recCount * rl || fileSize - stored == h.recCount * rl + 1))
        return stored;
    for (size_t c : candidates)
        if (usable(c) && ((fileSize - c) % rl == 0 || (fileSize - c) % rl == 1))
            return c;
    const bool visualFox = h.version >= 0x30 && h.version <= 0x32;
    // The nearer candidate is found by the midpoint between the two. With afterTerm 97 the
    // candidates are 97 and 360 and the midpoint is 228, so a stored length of 300 picks 360 and
    // one of 200 picks 97.
    size_t pick = visualFox || (stored > afterTerm + kBacklinkBytes / 2) ? candidates[1] : candidates[0];
    if (!usable(pick))
        pick = candidates[0];
    if (!usable(pick))
        bad(path, "truncated header");
    return pick;
}

}  // namespace

bool isMemoType(char t) { return t == 'M' || t == 'B' || t == 'G' || t == 'P'; }

uint16_t headerLengthOf(const std::string &first32) { return le16(first32, 8); }

// Works front to back: fixed bytes, descriptors, what follows the terminator, and last the
// agreement between field widths and record length. The size checks come before the loop because
// the loop indexes b up to headerLength without testing again.
Header parse(const std::string &b, uint64_t fileSize, const std::string &path)
{
    if (b.size() < 32 || fileSize < 32)
        bad(path, "truncated header");
    Header h;
    h.version = uint8_t(b[0]);
    if (!knownVersion(h.version))
        bad(path, "unknown version byte " + std::to_string(h.version));
    std::memcpy(h.date, b.data() + 1, 3);
    h.recCount = le32(b, 4);
    h.headerLength = le16(b, 8);
    h.recordLength = le16(b, 10);
    h.encrypted = uint8_t(b[15]);
    std::memcpy(h.stamp.data(), b.data() + kStampAt, h.stamp.size());
    h.tableFlags = uint8_t(b[28]);
    h.codePage = uint8_t(b[29]);
    // The limit is 64, not 65: one descriptor whose stored length misses the terminator by a byte
    // still gets through, and the terminator is looked for past that length further down.
    if (h.headerLength < 32 + 32 + 1 - 1)  // at least one descriptor
        bad(path, "header length " + std::to_string(h.headerLength) + " too small");
    if (h.headerLength > fileSize || b.size() < h.headerLength)
        bad(path, "truncated header (header length " + std::to_string(h.headerLength) +
                      ", file " + std::to_string(fileSize) + " bytes)");
    if (h.recordLength < 2)
        bad(path, "record length " + std::to_string(h.recordLength) + " too small");
    if (h.encrypted > 1)
        bad(path, "unknown encryption flag");
    size_t pos = 32;
    int offset = 1;
    std::set<std::string> names;
    while (pos < h.headerLength && b[pos] != '\x0D') {
        if (pos + 32 > h.headerLength)
            bad(path, "field descriptors run past the header length");
        std::string desc = b.substr(pos, 32);
        FieldInfo f;
        size_t n = 0;
        // A name may fill all 11 bytes without a closing zero, so the scan stops at 11 as well.
        // Padding with spaces is then cut off, which makes "AGE  " the same name as "AGE".
        while (n < 11 && desc[n] != 0)
            ++n;
        f.name = desc.substr(0, n);
        while (!f.name.empty() && f.name.back() == ' ')
            f.name.pop_back();
        if (f.name.empty())
            bad(path, "field " + std::to_string(h.fields.size() + 1) + " has no name");
        // Control characters are refused, but bytes from 0x80 up pass, so names in a national code
        // page can be read although validateDefinition() would not let them be created.
        for (char c : f.name)
            if (uint8_t(c) < 0x20)
                bad(path, "field " + std::to_string(h.fields.size() + 1) + " has a bad name");
        f.type = desc[11];
        // Only the parsed type is raised to upper case; the raw descriptor keeps the byte as it
        // was read.
        if (f.type >= 'a' && f.type <= 'z')
            f.type = char(f.type - 32);
        if (!knownType(f.type))
            bad(path, "field '" + f.name + "' has unknown type");
        f.width = uint8_t(desc[16]);
        f.decimals = uint8_t(desc[17]);
        if (f.width == 0)
            bad(path, "field '" + f.name + "' has width 0");
        // Offsets start at 1 because byte 0 of a record is the deletion flag. Widths 10 and 5 give
        // offsets 1 and 11 and leave offset at 16, the full logical length. The offset stored in
        // the descriptor is not consulted.
        f.offset = offset;
        offset += f.width;
        h.fields.push_back(f);
        h.rawDescriptors.push_back(desc);
        if (isMemoType(f.type))
            h.hasMemo = true;
        pos += 32;
        if (h.fields.size() > 4096)
            bad(path, "too many fields");
    }
    if (h.fields.empty())
        bad(path, "no field descriptors");
    // Saved before headerLength is replaced by the fitting length, so that headerLengthDamaged()
    // can compare the two.
    h.storedHeaderLength = h.headerLength;
    // The field list ends with the terminator; a stored length one byte
    // short of it still finds it among the bytes that follow.
    const bool terminated = pos < b.size() && b[pos] == '\x0D';
    const size_t afterTerm = terminated ? pos + 1 : pos;
    int physical = h.recordLength;
    int logical = physical;
    size_t fitting = h.headerLength;
    if (h.encrypted) {
        // The stored record length of an encrypted table includes nonce and tag; the fields have
        // to fill only what is left.
        logical = physical - int(crypto::kSealOverhead);
        if (logical < 2)
            bad(path, "encrypted record length too small");
        // The length test comes first, so that neither the magic nor the key information is read
        // past the end of b.
        if (!terminated || afterTerm + 4 + crypto::kKeyInfoBytes > b.size() ||
            std::memcmp(b.data() + afterTerm, kKeyMagic, 4) != 0)
            bad(path, "encrypted table without key information");
        h.keyInfo = b.substr(afterTerm + 4, crypto::kKeyInfoBytes);
        fitting = afterTerm + 4 + crypto::kKeyInfoBytes;
    } else {
        // Key information without the encryption flag: the flag was cleared
        // (its records are sealed, no repair makes them readable).
        if (h.headerLength >= afterTerm + 4 + crypto::kKeyInfoBytes &&
            std::memcmp(b.data() + afterTerm, kKeyMagic, 4) == 0)
            bad(path, "key information of an encrypted table in a table not marked encrypted");
        // Without a terminator the list ended exactly at the stored length, which then stands, and
        // afterTerminator comes out empty.
        if (terminated)
            fitting = fittingHeaderLength(b, h, afterTerm, fileSize, path);
        h.afterTerminator = b.substr(afterTerm, fitting - afterTerm);
    }
    // Has to precede the cast to 16 bits, since adding a backlink area or key information can
    // carry the sum past 65,535.
    if (fitting > fileSize || fitting > 65535)
        bad(path, "truncated header (the fields take " + std::to_string(fitting) + " bytes, file " +
                      std::to_string(fileSize) + " bytes)");
    h.headerLength = uint16_t(fitting);
    if (offset > logical)
        bad(path, "field widths (" + std::to_string(offset) + " bytes) exceed the record length " +
                      std::to_string(logical));
    // A record longer than its fields would show bytes no field describes
    // (an encrypted table whose flag was cleared shows its seals this way).
    if (offset != logical)
        bad(path, "record length " + std::to_string(logical) + " does not match the fields (" +
                      std::to_string(offset) + " bytes)");
    h.logicalLength = logical;
    return h;
}

// Uses the local date. tm_year already counts from 1900, so 2025 is stored as 125; tm_mon starts
// at 0, hence the 1 added.
void stampToday(Header &h)
{
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    h.date[0] = uint8_t(tm.tm_year % 256);
    h.date[1] = uint8_t(tm.tm_mon + 1);
    h.date[2] = uint8_t(tm.tm_mday);
}

// Bytes 0..7 are drawn at random and bytes 8..11 hold the count, low byte first. A header never
// stamped before gets count 1. Because the count skips 0 when it wraps, stampKnown() holds for the
// result whatever the random bytes are.
void newStamp(Header &h)
{
    uint32_t count = uint32_t(h.stamp[8]) | uint32_t(h.stamp[9]) << 8 | uint32_t(h.stamp[10]) << 16 |
                     uint32_t(h.stamp[11]) << 24;
    if (++count == 0)
        count = 1;  // never all zero
    crypto::randomBytes(h.stamp.data(), 8);
    for (int i = 0; i < 4; ++i)
        h.stamp[size_t(8 + i)] = uint8_t(count >> (8 * i));
}

// Bytes with no Header member behind them are written as zero. Bytes 8..9 receive headerLength,
// the fitting length, and not storedHeaderLength.
std::string buildPrefix(const Header &h)
{
    std::string b(32, '\0');
    b[0] = char(h.version);
    b[1] = char(h.date[0]);
    b[2] = char(h.date[1]);
    b[3] = char(h.date[2]);
    put32(b, 4, h.recCount);
    put16(b, 8, h.headerLength);
    put16(b, 10, h.recordLength);
    b[15] = char(h.encrypted);
    std::memcpy(b.data() + kStampAt, h.stamp.data(), h.stamp.size());
    b[28] = char(h.tableFlags);
    b[29] = char(h.codePage);
    return b;
}

std::string build(Header &h)
{
    std::string desc;
    desc.reserve(h.fields.size() * 32);
    // Raw descriptors are used when there is one for each field, and then their name, type and
    // width bytes go out as read. A changed FieldInfo reaches the output only if rawDescriptors no
    // longer matches in number, for instance after being cleared.
    bool useRaw = h.rawDescriptors.size() == h.fields.size();
    int offset = 1;
    for (size_t i = 0; i < h.fields.size(); ++i) {
        FieldInfo &f = h.fields[i];
        f.offset = offset;
        std::string d;
        if (useRaw) {
            d = h.rawDescriptors[i];
        } else {
            d.assign(32, '\0');
            // At most 10 bytes are copied, so the eleventh stays zero and ends the name.
            std::memcpy(d.data(), f.name.data(), std::min<size_t>(f.name.size(), 10));
            d[11] = f.type;
            d[16] = char(uint8_t(f.width));
            d[17] = char(uint8_t(f.decimals));
        }
        // Written over raw descriptors too, so the stored offsets agree with the order of the
        // fields.
        put32(d, 12, uint32_t(offset));
        offset += f.width;
        desc += d;
    }
    h.logicalLength = std::max(h.logicalLength, offset);
    std::string tail;
    if (h.encrypted) {
        // The magic has no terminating zero, so its length must be given.
        tail.assign(kKeyMagic, 4);
        tail += h.keyInfo;
    } else {
        tail = h.afterTerminator;
    }
    size_t hl = 32 + desc.size() + 1 + tail.size();
    // Checked before the narrowing to 16 bits below. Three fields with nothing after the
    // terminator take 32 + 96 + 1 = 129 bytes.
    if (hl > 65535)
        throw Error(ErrorCode::TooLarge, "too many fields: header would exceed 65,535 bytes");
    int rl = h.logicalLength + (h.encrypted ? int(crypto::kSealOverhead) : 0);
    if (rl > MaxRecordLength)
        throw Error(ErrorCode::TooLarge, "record length " + std::to_string(rl) +
                                             " exceeds 65,535 bytes");
    h.headerLength = uint16_t(hl);
    h.storedHeaderLength = h.headerLength;
    h.recordLength = uint16_t(rl);
    h.hasMemo = false;
    for (const FieldInfo &f : h.fields)
        if (isMemoType(f.type))
            h.hasMemo = true;
    // Must follow the assignments above, because buildPrefix() takes both lengths from h.
    std::string b = buildPrefix(h);
    b += desc;
    b += '\x0D';
    b += tail;
    return b;
}

// Stops at the first fault and returns its text. It accepts less than parse() reads: C, N and M
// are the only types that can be created.
std::string validateDefinition(const std::vector<FieldDef> &fields)
{
    if (fields.empty())
        return "a table needs at least one field";
    std::set<std::string> seen;
    // Starts at 1 for the deletion flag.
    long total = 1;
    for (const FieldDef &f : fields) {
        if (f.name.empty() || f.name.size() > size_t(MaxFieldNameLength))
            return "field name '" + f.name + "' must have 1 to 10 characters";
        std::string up;
        for (char c : f.name) {
            unsigned char u = uint8_t(c);
            // isalnum depends on the locale and may take a high byte for a letter, so bytes from
            // 0x80 up are refused explicitly.
            if (!(std::isalnum(u) || c == '_') || u >= 0x80)
                return "field name '" + f.name + "' must be ASCII letters, digits or _";
            up += char(std::toupper(u));
        }
        // Names are compared in upper case, so "Name" and "NAME" count as the same field.
        if (!seen.insert(up).second)
            return "field name '" + f.name + "' appears twice";
        switch (f.type) {
        case 'C':
            if (f.width < 1 || f.width > 254 || f.decimals != 0)
                return "field '" + f.name + "': C needs width 1..254 and no decimals";
            break;
        case 'N':
            // Decimals need two places beside them, a digit and the point: width 5 takes 3
            // decimals, as in 1.234, but not 4.
            if (f.width < 1 || f.width > 20 || f.decimals < 0 || f.decimals > 15 ||
                (f.decimals > 0 && f.decimals > f.width - 2))
                return "field '" + f.name + "': N needs width 1..20 and fitting decimals";
            break;
        case 'M':
            if (f.width != 10 || f.decimals != 0)
                return "field '" + f.name + "': M needs width 10";
            break;
        default:
            return "field '" + f.name + "': type '" + std::string(1, f.type) + "' cannot be created";
        }
        total += f.width;
    }
    // Nonce and tag of an encrypted table are not counted here; build() checks the length with
    // them included.
    if (total > MaxRecordLength)
        return "record length " + std::to_string(total) + " exceeds 65,535 bytes";
    // Allows 2,046 fields, which take 65,505 bytes; one more would need 65,537.
    if (32 + 32 * fields.size() + 1 > 65535)
        return "too many fields";
    return {};
}

}  // namespace engine::dbf
