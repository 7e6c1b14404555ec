// The first bytes of a long buffer let go in place: the rest is neither
// copied nor changed, the pages the bytes filled leave memory, and an array
// whose bytes another array shares is left alone.

#include "platform/pages.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr qsizetype MB = 1024 * 1024;

QByteArray counting(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 7 % 251);
    return bytes;
}

// How many of the whole pages within [from, to) are in memory.
int residentPages(const char *from, const char *to)
{
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (uintptr_t(from) + page - 1) & ~(page - 1);
    const uintptr_t last = uintptr_t(to) & ~(page - 1);
    std::vector<unsigned char> in((last - first) / page);
    if (mincore(reinterpret_cast<void *>(first), last - first, in.data()) != 0)
        return -1;
    int count = 0;
    for (const unsigned char c : in)
        count += c & 1;
    return count;
}

} // namespace

TEST(Pages, DropFrontKeepsTheRestInPlaceAndLetsThePagesGo)
{
    QByteArray bytes = counting(8 * MB);
    const QByteArray expected = counting(8 * MB).mid(3 * MB + 5);
    const char *start = bytes.constData();
    ASSERT_GT(residentPages(start, start + 3 * MB + 5), 0);

    ASSERT_TRUE(pages::dropFront(bytes, 3 * MB + 5));
    EXPECT_EQ(bytes.constData(), start + 3 * MB + 5); // not copied
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(residentPages(start, start + 3 * MB + 5), 0);

    // Again from where it now starts, as a reader does part after part.
    ASSERT_TRUE(pages::dropFront(bytes, 2 * MB));
    EXPECT_EQ(bytes, expected.mid(2 * MB));
}

TEST(Pages, DropFrontLeavesWhatItMustNotCut)
{
    // Shared with another array, which still reads every byte.
    QByteArray bytes = counting(4 * MB);
    const QByteArray other = bytes;
    EXPECT_FALSE(pages::dropFront(bytes, 2 * MB));
    EXPECT_EQ(bytes.constData(), other.constData());
    EXPECT_EQ(other, counting(4 * MB));

    // Nothing, or everything, to drop.
    QByteArray alone = counting(2 * MB);
    for (const qsizetype count : {qsizetype(0), qsizetype(-1), 2 * MB, 3 * MB}) {
        EXPECT_FALSE(pages::dropFront(alone, count)) << count;
        EXPECT_EQ(alone, counting(2 * MB)) << count;
    }
}
