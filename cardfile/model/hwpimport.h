#pragma once
// HWP documents and plain files into a card file: the conversion of one HWP
// document through the converter program hwp2txt, the document's title, and
// the batch imports that make one record per file through the session.
//
// Promises:
// 1. The program's current folder is never changed: the converter runs in
//    the private TempDir, where its two work files (convhwp.hwp, the copy
//    it reads, and convhwp.txt, what it writes) live; removeHwpWorkFiles()
//    takes them away once their text has been read.
// 2. A converter still running when its wait is over is killed, and has
//    ended, before RunAndWait returns, so it never writes into a work file
//    that the next document uses.
// 3. A document counts as converted only when the converter ended with exit
//    code 0 and left a non-empty output; otherwise the caller gets the
//    reason in Korean.
// 4. Imports store the file's bytes unchanged in the first memo field; a
//    file that cannot be read or converted is skipped and named with its
//    reason; a record that cannot be stored ends the batch, with the
//    records stored before kept.
// Nothing here shows anything.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace cardfile {

class CardFile;

// ---- The converter -----------------------------------------------------------
// hwp2txt: the path set for tests, else beside the program, else on PATH.
QString converterPath();
void setConverterPath(const QString &path);

// The work files in TempDir.
QString hwpWorkCopy();   // ".../convhwp.hwp"
QString hwpWorkOutput(); // ".../convhwp.txt"
void removeHwpWorkFiles();

// The wait for the converter in milliseconds for a document of size bytes:
// 4000 plus a share that grows with the size (up to 29000 above 1 MB).
int hwpWait(qint64 size);

// How a run went.
struct RunOutcome {
    bool started = false;
    bool timedOut = false;   // killed when the wait was over
    bool crashed = false;
    int exitCode = -1;
    QByteArray errorOutput;  // what it said on standard error
};

// Starts program with args in folder workDir and waits up to timeoutMs
// (window painting goes on, user input waits). 1 when it started, -1 when
// not. See promise 2.
int RunAndWait(const QString &program, const QStringList &args, int timeoutMs, const QString &workDir,
               RunOutcome *outcome = nullptr);

// Runs the converter on inName (a file of the work folder) to "convhwp.txt"
// with the command line "inName convhwp.txt /ks". Returns the output's path,
// empty when the converter could not be started.
QString RunHwp2Txt(const QString &inName, int timeoutMs, RunOutcome *outcome = nullptr);

// Converts one HWP document into hwpWorkOutput(). Results:
//   1 converted (promise 3);  0 the converter cannot be started;
//  -1 the file is the work copy itself;  -2 the copy could not be made;
//  -3 the file's size cannot be read or is 0;  -4 the converter failed or
//  left no text.
// reason receives the Korean words for any result but 1.
int ConvertHwpFile(const QString &fileName, QString *reason = nullptr);

// The document title of an HWP file as CP949, empty when there is none or
// it cannot be converted. Version 3 keeps it in the header (JOHAB codes at
// offset 158, else the comment at 102), version 5 in its summary.
QByteArray ReadHwpTitle(const QString &fileName);

// ---- Batch imports ---------------------------------------------------------
// The text fields a file name or title can go to: indexes into
// textFields() of the fields of engine type C, in table order.
QList<int> characterFieldIndexes(CardFile &cf);

struct ImportOptions {
    int titleField = -1;  // index into textFields(), -1: none
    int nameField = -1;
    bool withFolder = false; // the name field gets folder/name
};

struct ImportFailure {
    QString name;
    QString reason;
};

struct ImportResult {
    int count = 0;                 // records stored
    QList<ImportFailure> failed;   // files left out, with why
    QString error;                 // set when a record could not be stored (the batch ended there)
};

// Called after each file with the number of files done; false stops the batch.
using ImportProgress = std::function<bool(int done)>;

// One record per HWP document of folder: its text in the first memo field,
// its title and name in the chosen fields. The batch keeps one converter
// running for all its documents ("hwp2txt --batch"), each with its own wait
// as in promise 2.
ImportResult importHwpFiles(CardFile &cf, const QString &folder, const QStringList &names,
                            const ImportOptions &options, const ImportProgress &progress = {});
// One record per file of folder (TXT, CAP, RTF ...): its bytes in the first
// memo field, its bare name in the name field (options.titleField and
// withFolder are not used).
ImportResult importPlainFiles(CardFile &cf, const QString &folder, const QStringList &names,
                              const ImportOptions &options, const ImportProgress &progress = {});

} // namespace cardfile
