#include "printing/text/systempaper.h"

#include <QFile>

namespace {

// Territories whose paper is Letter (the others use A4).
bool lettersTerritory(const QString &territory)
{
    static const QStringList letter{QStringLiteral("US"), QStringLiteral("CA"), QStringLiteral("MX"),
                                    QStringLiteral("PR"), QStringLiteral("PH"), QStringLiteral("CL"),
                                    QStringLiteral("CO"), QStringLiteral("VE"), QStringLiteral("CR"),
                                    QStringLiteral("GT"), QStringLiteral("SV"), QStringLiteral("NI"),
                                    QStringLiteral("PA"), QStringLiteral("DO")};
    return letter.contains(territory);
}

// The paper of a locale name such as "ko_KR.UTF-8" or "en_US@euro"; invalid
// when the name has no territory.
QPageSize localePaper(const QString &locale)
{
    const qsizetype underscore = locale.indexOf(QLatin1Char('_'));
    if (underscore < 0)
        return QPageSize();
    QString territory = locale.mid(underscore + 1);
    for (QChar end : {QLatin1Char('.'), QLatin1Char('@')})
        if (const qsizetype at = territory.indexOf(end); at >= 0)
            territory.truncate(at);
    if (territory.size() != 2)
        return QPageSize();
    return QPageSize(lettersTerritory(territory.toUpper()) ? QPageSize::Letter : QPageSize::A4);
}

// The paper the first line of a papersize file names that is not blank or a
// comment; invalid when the file cannot be read or names none we know.
QPageSize filePaper(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QPageSize();
    // A papersize file is one short line; a large file is not one.
    for (int lines = 0; lines < 64 && !f.atEnd(); ++lines) {
        const QString line = QString::fromUtf8(f.readLine(256)).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        return paperNamed(line);
    }
    return QPageSize();
}

} // namespace

QPageSize paperNamed(const QString &name)
{
    static const struct {
        const char *name;
        QPageSize::PageSizeId id;
    } papers[] = {
        {"a3", QPageSize::A3},         {"a4", QPageSize::A4},         {"a5", QPageSize::A5},
        {"a6", QPageSize::A6},         {"b4", QPageSize::B4},         {"b5", QPageSize::B5},
        {"letter", QPageSize::Letter}, {"legal", QPageSize::Legal},   {"executive", QPageSize::ExecutiveStandard},
        {"tabloid", QPageSize::Tabloid}, {"ledger", QPageSize::Ledger},
    };
    const QString key = name.trimmed().toLower();
    for (const auto &p : papers)
        if (key == QLatin1String(p.name))
            return QPageSize(p.id);
    return QPageSize();
}

QPageSize systemPaper()
{
    if (const QPageSize p = paperNamed(qEnvironmentVariable("PAPERSIZE")); p.isValid())
        return p;
    const QString conf = qEnvironmentVariable("PAPERCONF");
    if (!conf.isEmpty()) {
        if (const QPageSize p = filePaper(conf); p.isValid())
            return p;
    }
    // The locale as POSIX reads it for LC_PAPER: LC_ALL over LC_PAPER over LANG.
    for (const char *var : {"LC_ALL", "LC_PAPER", "LANG"}) {
        const QString value = qEnvironmentVariable(var);
        if (value.isEmpty())
            continue;
        if (const QPageSize p = localePaper(value); p.isValid())
            return p;
        break;
    }
    if (conf.isEmpty()) {
        if (const QPageSize p = filePaper(QStringLiteral("/etc/papersize")); p.isValid())
            return p;
    }
    return QPageSize(QPageSize::A4);
}
