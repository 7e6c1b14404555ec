/*
 * Judges a table or memo file from its leading bytes and total size, keeping no state between
 * calls. The table check parses the header, then compares its declared counts with the file. The
 * version byte it returns feeds the memo functions, which use it to order candidate extensions and
 * pick a header layout.
 */
#include "engine/headercheck.h"

#include "engine/dbfformat.h"
#include "engine/memofile.h"
#include "engine/table_private.h"

#include <algorithm>

namespace engine {

TableHeaderCheck CheckTableHeader(const std::string &bytes, uint64_t fileSize, const std::string &name)
{
    TableHeaderCheck c;
    try {
        const dbf::Header h = dbf::parse(bytes, fileSize, name);
        // Set once parsing has succeeded, so version and needsMemo stay filled even when a check
        // below reports a problem.
        c.version = h.version;
        for (const FieldInfo &f : h.fields)
            if (detail::isBlobField(f))
                c.needsMemo = true;
        // As a writable open: records declared that the file does not hold,
        // or a header length that does not fit the field list, are refused
        // (open leaves such a table to be repaired).
        const uint64_t avail = (fileSize - h.headerLength) / h.recordLength;
        // A 1000-byte file with a 200-byte header and 100-byte records holds 8: declaring 9 is
        // refused, declaring 8 or fewer passes.
        if (h.recCount > avail)
            c.problem = "damaged table '" + name + "': " + std::to_string(h.recCount) + " records declared, " +
                        std::to_string(avail) + " in the file";
        else if (h.headerLengthDamaged())
            c.problem = "damaged table '" + name + "': header length " + std::to_string(h.storedHeaderLength) +
                        " does not fit its fields";
    } catch (const Error &e) {
        c.problem = e.what();
    }
    return c;
}

bool PrefersDbtMemo(uint8_t tableVersion) { return detail::isDbaseMemoVersion(tableVersion); }

std::vector<std::string> MemoFileOrder(int driver, uint8_t tableVersion)
{
    return detail::memoExtsInOrder(driver, PrefersDbtMemo(tableVersion));
}

std::string CheckMemoHeader(const std::string &bytes, uint64_t fileSize, const std::string &memoName,
                            uint8_t tableVersion)
{
    // The checks of memo::MemoFile::open.
    const memo::Kind kind = detail::memoKindOf(memoName, tableVersion);
    // The highest byte read below is h[21], so 24 bytes cover both layouts.
    if (fileSize < memo::kHeaderBytes || bytes.size() < 24)
        return "damaged memo file '" + memoName + "': truncated header";
    const auto *h = reinterpret_cast<const unsigned char *>(bytes.data());
    uint32_t nextFree = 0;
    uint32_t blockSize = 512;
    if (kind == memo::Kind::Fox) {
        nextFree = (uint32_t(h[0]) << 24) | (uint32_t(h[1]) << 16) | (uint32_t(h[2]) << 8) | uint32_t(h[3]);
        blockSize = uint32_t((h[6] << 8) | h[7]);
    } else {
        nextFree = uint32_t(h[0]) | (uint32_t(h[1]) << 8) | (uint32_t(h[2]) << 16) | (uint32_t(h[3]) << 24);
        // A stored 0 keeps the default of 512 here, while the Fox branch takes its size as read.
        if (kind == memo::Kind::Dbt4 && (h[20] | (h[21] << 8)) != 0)
            blockSize = uint32_t(h[20] | (h[21] << 8));
    }
    // Must come before the divisions by blockSize below.
    if (blockSize == 0)
        return "damaged memo file '" + memoName + "': block size 0";
    const uint64_t headerBlocks = (memo::kHeaderBytes + blockSize - 1) / blockSize;
    // Rounds up: 1000 bytes in 512-byte blocks count as 2.
    const uint64_t sizeBlocks = (fileSize + blockSize - 1) / blockSize;
    if (std::max<uint64_t>({nextFree, headerBlocks, sizeBlocks}) > 0xFFFFFFFFull)
        return "damaged memo file '" + memoName + "': too large";
    return {};
}

}  // namespace engine
