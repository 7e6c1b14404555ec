// Sizes in messages: one size with one decimal, and two sizes set side by
// side never reading the same when they differ.

#include "platform/sizes.h"

#include <gtest/gtest.h>

TEST(Sizes, OneSize)
{
    const struct {
        qint64 bytes;
        const char *shown;
    } cases[] = {
        {0, "0 KB"},
        {1, "1 KB"},
        {1025, "2 KB"},
        {qint64(1) << 20, "1.0 MB"},
        {qint64(256) << 20, "256.0 MB"},
        {(qint64(3) << 30) + (qint64(1) << 29), "3.5 GB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sizes::text(c.bytes), QString::fromUtf8(c.shown)) << c.bytes;
}

TEST(Sizes, TwoSizesThatDifferReadDifferently)
{
    const qint64 MB = qint64(1) << 20, GB = qint64(1) << 30;
    const struct {
        qint64 a, b;
        const char *a_shown, *b_shown;
    } cases[] = {
        // Needed and free space a few kilobytes apart.
        {2 * MB + 40'000, 2 * MB, "2.04 MB", "2.00 MB"},
        {2 * MB + 4'000, 2 * MB - 1'000, "2.004 MB", "1.999 MB"},
        // A file one byte past the 4 GB limit of a card file's files.
        {4 * GB, 4 * GB - 1, "4,294,967,296 바이트", "4,294,967,295 바이트"},
        // Sizes in different units share the larger one's.
        {3 * GB, 900 * MB, "3.0 GB", "0.9 GB"},
        // Sizes that read apart at one decimal keep it.
        {5 * MB, 2 * MB, "5.0 MB", "2.0 MB"},
        // Equal sizes read as one size does.
        {7 * MB, 7 * MB, "7.0 MB", "7.0 MB"},
    };
    for (const auto &c : cases) {
        const auto [a, b] = sizes::texts(c.a, c.b);
        EXPECT_EQ(a, QString::fromUtf8(c.a_shown)) << c.a << " " << c.b;
        EXPECT_EQ(b, QString::fromUtf8(c.b_shown)) << c.a << " " << c.b;
    }
}
