// The paper prints start on without a printer: the system's, from the
// environment, a papersize file or the locale, A4 when none says.

#include "printing/text/systempaper.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Each row sets up one environment and names the paper it must give. Rows with rival sources fix
// their order: "a5" in PAPERSIZE beats "letter" in the file, and "bogus" is passed over for the
// file's "legal".
TEST(SystemPaper, FirstSourceThatNamesAPaperWins)
{
    QTemporaryDir dir;
    const struct {
        const char *what;
        const char *papersize;  // PAPERSIZE, nullptr: unset
        const char *file;       // the file PAPERCONF names, nullptr: none there
        const char *lcAll, *lcPaper, *lang;
        QPageSize::PageSizeId expected;
    } cases[] = {
        {"Korean desktop", nullptr, "a4\n", nullptr, "ko_KR.UTF-8", "ko_KR.UTF-8", QPageSize::A4},
        {"Korean locale, no file", nullptr, nullptr, nullptr, "ko_KR.UTF-8", nullptr, QPageSize::A4},
        {"American locale, no file", nullptr, nullptr, nullptr, "en_US.UTF-8", nullptr, QPageSize::Letter},
        {"LANG alone", nullptr, nullptr, nullptr, nullptr, "en_CA", QPageSize::Letter},
        {"LC_ALL over LC_PAPER", nullptr, nullptr, "ko_KR.UTF-8", "en_US.UTF-8", nullptr, QPageSize::A4},
        {"C locale says nothing", nullptr, nullptr, "C", "en_US.UTF-8", nullptr, QPageSize::A4},
        {"file over locale", nullptr, "# paper\n\n  Letter \n", nullptr, "ko_KR.UTF-8", nullptr, QPageSize::Letter},
        {"unknown name in the file", nullptr, "quarto\n", nullptr, nullptr, "en_US", QPageSize::Letter},
        {"PAPERSIZE first", "a5", "letter\n", nullptr, "en_US.UTF-8", nullptr, QPageSize::A5},
        {"unknown PAPERSIZE", "bogus", "legal\n", nullptr, nullptr, nullptr, QPageSize::Legal},
        {"nothing at all", nullptr, nullptr, nullptr, nullptr, nullptr, QPageSize::A4},
    };
    // A null value removes the variable, which is not the same as setting it to an empty string.
    const auto set = [](const char *name, const char *value) {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    };
    // Every row writes or clears all five variables, so neither the machine's own settings nor the
    // row before can decide the result.
    for (const auto &c : cases) {
        const QString conf = dir.filePath(QStringLiteral("papersize"));
        // The path is the same for all rows, so the last row's file must go first: the second row
        // expects none, and the first has just written "a4".
        QFile::remove(conf);
        if (c.file) {
            // The file object ends with this block, which closes it and flushes the text before
            // systemPaper() is called.
            QFile f(conf);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.file);
        }
        // PAPERCONF always set, so that this machine's /etc/papersize is not read.
        qputenv("PAPERCONF", QFile::encodeName(conf));
        set("PAPERSIZE", c.papersize);
        set("LC_ALL", c.lcAll);
        set("LC_PAPER", c.lcPaper);
        set("LANG", c.lang);
        // Compares the sizes and not the names. The row's label is printed on failure, since all
        // rows share this line.
        EXPECT_TRUE(systemPaper().isEquivalentTo(QPageSize(c.expected)))
            << c.what << ": " << systemPaper().name().toStdString();
    }
}
