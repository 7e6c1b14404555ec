#include "cardfile/model/hwpimport.h"

#include "cardfile/model/cardfile.h"
#include "cardfile/model/editguard.h"
#include "components/files/copyfile.h"
#include "platform/codec.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tools/hwp2txt/hwpreader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <iconv.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace cardfile {

namespace {

QString g_converter;

const QString kWorkCopy = QStringLiteral("convhwp.hwp");
const QString kWorkOutput = QStringLiteral("convhwp.txt");

// The Korean words for how a converter run ended.
QString failureReason(const RunOutcome &o)
{
    if (!o.started)
        return QStringLiteral("변환 프로그램(hwp2txt)을 실행할 수 없습니다.");
    if (o.timedOut)
        return QStringLiteral("변환이 제한 시간 안에 끝나지 않았습니다.");
    if (o.crashed)
        return QStringLiteral("변환 프로그램이 비정상적으로 끝났습니다.");
    if (o.exitCode > 0 && o.exitCode <= int(hwp::Status::WriteFailed))
        return QString::fromUtf8(hwp::statusMessage(hwp::Status(o.exitCode)));
    return QStringLiteral("변환하지 못했습니다. (종료 코드 %1)").arg(o.exitCode);
}

// One converter kept running through a batch of documents ("hwp2txt
// --batch"): each document is a line "INPUT<TAB>OUTPUT" on its input, and
// its exit code comes back alone on a line of its output, so a batch pays
// for the program's start once. The wait of each document is kept as for a
// single run: a converter that does not answer in time is killed and has
// ended before receive() returns, and the next document starts a new one.
class BatchConverter
{
public:
    // A wait for an answer ends early once *stop is set.
    explicit BatchConverter(const std::atomic<bool> *stop = nullptr) : m_stop(stop) {}
    ~BatchConverter() { stop(); }

    // Hands one document to the converter; its wait starts now. receive()
    // takes the answer, so the converter works while the caller goes on.
    void send(const QString &inName, const QString &outName, int timeoutMs)
    {
        m_deadline = QDeadlineTimer(timeoutMs);
        m_sent = start();
        if (m_sent) {
            m_process->write(QFile::encodeName(inName) + '\t' + QFile::encodeName(outName) + '\n');
            // Out of the process object's buffer into the pipe now, not when
            // the answer is awaited; a pipe has room for a line at once.
            m_process->waitForBytesWritten(int(qMax<qint64>(1, m_deadline.remainingTime())));
        }
    }

    RunOutcome receive()
    {
        RunOutcome o;
        if (!m_sent)
            return o;
        m_sent = false;
        o.started = true;
        if (!process::waitOn(*m_process, int(qMax<qint64>(1, m_deadline.remainingTime())), true, m_stop)) {
            o.timedOut = true;
            stop();
        } else if (m_process->canReadLine()) {
            bool ok = false;
            o.exitCode = m_process->readLine().trimmed().toInt(&ok);
            if (!ok)
                o.exitCode = -1;
            o.errorOutput = m_process->readAllStandardError();
        } else {
            // It ended without answering.
            o.crashed = m_process->exitStatus() == QProcess::CrashExit;
            o.exitCode = o.crashed ? -1 : m_process->exitCode();
            o.errorOutput = m_process->readAllStandardError();
            m_process.reset();
        }
        return o;
    }

    void stop()
    {
        if (!m_process)
            return;
        if (m_process->state() != QProcess::NotRunning) {
            m_process->closeWriteChannel(); // the end of its input ends it
            if (!m_process->waitForFinished(1000)) {
                m_process->kill();
                m_process->waitForFinished(-1);
            }
        }
        m_process.reset();
    }

private:
    bool start()
    {
        if (m_process && m_process->state() == QProcess::Running)
            return true;
        m_process = std::make_unique<QProcess>();
        m_process->setProgram(converterPath());
        m_process->setArguments({QStringLiteral("--batch")});
        m_process->setWorkingDirectory(paths::tempDir());
        process::bindToThread(*m_process);
        m_process->start();
        if (m_process->waitForStarted(10000))
            return true;
        m_process.reset();
        return false;
    }

    const std::atomic<bool> *m_stop = nullptr;
    std::unique_ptr<QProcess> m_process;
    QDeadlineTimer m_deadline;
    bool m_sent = false;
};

// JOHAB bytes to CP949; nullopt when any byte sequence is not JOHAB.
std::optional<QByteArray> johabToCp949(const QByteArray &in)
{
    iconv_t cd = iconv_open("CP949", "JOHAB");
    if (cd == iconv_t(-1))
        return std::nullopt;
    QByteArray out(in.size() * 2 + 4, '\0');
    char *ip = const_cast<char *>(in.constData());
    char *op = out.data();
    size_t il = size_t(in.size()), ol = size_t(out.size());
    const size_t rc = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (rc == size_t(-1) || il != 0)
        return std::nullopt;
    out.resize(op - out.constData());
    return out;
}

// A value cut to the width of its field, never in the middle of a
// two-byte character.
QString fitted(CardFile &cf, int field, const QByteArray &cp949)
{
    const QByteArray name = cf.textFields().value(field).name;
    int width = 0;
    for (const TableField &f : cf.tableFields())
        if (f.name.compare(name, Qt::CaseInsensitive) == 0)
            width = f.width;
    return codec::fromCp949(width > 0 ? codec::truncateBytes(cp949, width) : cp949);
}

// Reads one file's memo text (and title); false with a reason to skip it.
using FileReader = std::function<bool(const QString &path, QByteArray *memo, QByteArray *title, QString *reason)>;
// Told the next file once the reader is done with one and before that one's
// record is stored, so the next file's reading can go on meanwhile.
using ReadAhead = std::function<void(const QString &path)>;

ImportResult runImport(CardFile &cf, const QString &folder, const QStringList &names, const ImportOptions &options,
                       const ImportProgress &progress, const FileReader &read, const ReadAhead &readAhead = {})
{
    ImportResult result;
    if (!cf.checkWritable()) {
        result.error = cf.lastError();
        return result;
    }
    if (!cf.isOpen() || cf.editPending()) {
        result.error = editPendingMessage();
        return result;
    }
    const int fieldCount = int(cf.textFields().size());
    const bool hasMemo = !cf.memoFields().isEmpty();
    cf.suspendDisplay();
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names[i];
        const QString path = QDir(folder).filePath(name);
        QByteArray memo, title;
        QString reason;
        const bool readOk = read(path, &memo, &title, &reason);
        if (readAhead && i + 1 < names.size())
            readAhead(QDir(folder).filePath(names[i + 1]));
        if (!readOk) {
            result.failed.append({name, reason});
        } else {
            QStringList texts;
            for (int f = 0; f < fieldCount; ++f)
                texts.append(QString());
            if (options.titleField >= 0 && options.titleField < fieldCount)
                texts[options.titleField] = fitted(cf, options.titleField, title);
            if (options.nameField >= 0 && options.nameField < fieldCount)
                texts[options.nameField] = fitted(cf, options.nameField,
                                                  codec::toCp949(options.withFolder ? path : name));
            cf.beginAdd();
            if (!cf.save(texts, hasMemo ? std::optional<QByteArray>(memo) : std::nullopt, 0)) {
                result.error = cf.lastError();
                cf.cancel();
                // This file and the ones after it stay to be imported.
                for (int k = i; k < names.size(); ++k)
                    result.failed.append({names[k], k == i ? result.error : QStringLiteral("불러 넣지 않았습니다.")});
                break;
            }
            ++result.count;
        }
        if (progress && !progress(i + 1)) {
            for (int k = i + 1; k < names.size(); ++k)
                result.failed.append({names[k], QStringLiteral("불러 넣지 않았습니다.")});
            break;
        }
    }
    cf.resumeDisplay();
    cf.recount();
    cf.refresh();
    return result;
}

} // namespace

QString converterPath()
{
    if (!g_converter.isEmpty())
        return g_converter;
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/hwp2txt");
    if (QFileInfo(beside).isExecutable())
        return beside;
    const QString found = QStandardPaths::findExecutable(QStringLiteral("hwp2txt"));
    return found.isEmpty() ? beside : found;
}

void setConverterPath(const QString &path) { g_converter = path; }

QString hwpWorkCopy() { return paths::tempDir() + QLatin1Char('/') + kWorkCopy; }
QString hwpWorkOutput() { return paths::tempDir() + QLatin1Char('/') + kWorkOutput; }

void removeHwpWorkFiles()
{
    QFile::remove(hwpWorkCopy());
    QFile::remove(hwpWorkOutput());
    QFile::remove(hwpWorkOutput() + QStringLiteral(".part")); // left by a converter that was stopped
}

int hwpWait(qint64 size)
{
    struct Step { qint64 upTo; int added; };
    static const Step steps[] = {{100000, 0}, {200000, 1000}, {400000, 3000}, {500000, 4000},
                                 {600000, 8000}, {800000, 12000}, {1000000, 20000}};
    int added = 29000;
    for (const Step &s : steps) {
        if (size <= s.upTo) {
            added = s.added;
            break;
        }
    }
    return added + 4000;
}

int RunAndWait(const QString &program, const QStringList &args, int timeoutMs, const QString &workDir,
               RunOutcome *outcome)
{
    process::Limits limits;
    limits.timeoutMs = timeoutMs;
    const process::Outcome p = process::run(program, args, workDir, nullptr, limits, process::Wait::Painting);
    RunOutcome o;
    o.started = p.started;
    o.timedOut = p.timedOut;
    o.crashed = p.crashed;
    o.exitCode = p.exitCode;
    o.errorOutput = p.errorOutput;
    if (outcome)
        *outcome = o;
    return p.started ? 1 : -1;
}

QString RunHwp2Txt(const QString &inName, int timeoutMs, RunOutcome *outcome)
{
    if (RunAndWait(converterPath(), {inName, kWorkOutput, QStringLiteral("/ks")}, timeoutMs, paths::tempDir(), outcome)
        != 1)
        return QString();
    return paths::tempDir() + QLatin1Char('/') + kWorkOutput;
}

namespace {

// The first half of a conversion: the checks and the work copy. 1 when the
// work copy of fileName is ready (its size in *size), else the result and
// reason of ConvertHwpFile.
int prepareWorkCopy(const QString &fileName, qint64 *size, QString *reason)
{
    const QFileInfo info(fileName);
    if (info.absoluteFilePath() == QFileInfo(hwpWorkCopy()).absoluteFilePath()) {
        *reason = QStringLiteral("변환용 작업 파일은 변환할 수 없습니다.");
        return -1;
    }
    QFile source(fileName);
    if (!source.open(QIODevice::ReadOnly) || source.size() <= 0) {
        *reason = QStringLiteral("파일을 읽을 수 없거나 빈 파일입니다.");
        return -3;
    }
    *size = source.size();
    source.close();

    removeHwpWorkFiles();
    TcopyFile copy;
    copy.Forigin = fileName;
    copy.Fdestination = hwpWorkCopy();
    copy.Warning = false;
    copy.Sync = false; // read once by the converter, then removed
    if (!copy.Execute() || !QFileInfo::exists(hwpWorkCopy())) {
        *reason = QStringLiteral("변환용 복사본을 만들 수 없습니다.");
        return -2;
    }
    return 1;
}

// The second half: what the converter's run left, as ConvertHwpFile's
// result and reason.
int conversionResult(const RunOutcome &outcome, QString *reason)
{
    if (!outcome.started) {
        *reason = failureReason(outcome);
        return 0;
    }
    if (outcome.timedOut || outcome.crashed || outcome.exitCode != 0) {
        QFile::remove(hwpWorkOutput());
        *reason = failureReason(outcome);
        return -4;
    }
    if (QFileInfo(hwpWorkOutput()).size() <= 0) {
        *reason = QStringLiteral("문서에 글이 없습니다.");
        return -4;
    }
    reason->clear();
    return 1;
}

} // namespace

int ConvertHwpFile(const QString &fileName, QString *reason)
{
    QString why;
    qint64 size = 0;
    int code = prepareWorkCopy(fileName, &size, &why);
    if (code == 1) {
        RunOutcome outcome;
        RunHwp2Txt(kWorkCopy, hwpWait(size), &outcome);
        code = conversionResult(outcome, &why);
    }
    if (reason)
        *reason = why;
    return code;
}

QByteArray ReadHwpTitle(const QString &fileName)
{
    if (fileName.isEmpty())
        return {};
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = f.read(8);
    static const char compound[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    if (head == QByteArray(compound, 8)) {
        f.seek(0);
        const QByteArray all = f.readAll();
        return QByteArray::fromStdString(
            hwp::hwp5Title(reinterpret_cast<const uint8_t *>(all.constData()), size_t(all.size())));
    }
    if (!head.startsWith("HWP Docu"))
        return {};
    f.seek(0);
    const QByteArray bytes = f.read(382);
    if (bytes.size() < 382)
        return {};
    QByteArray buf;
    for (int i = 0; i < 112; ++i) {
        const char lo = bytes[158 + 2 * i];
        const char hi = bytes[158 + 2 * i + 1];
        if (lo == 0 && hi == 0)
            break;
        if (hi != 0)
            buf.append(hi);
        if (lo != 0)
            buf.append(lo);
    }
    if (buf.isEmpty()) {
        buf = bytes.mid(102, 18);
        const qsizetype end = buf.indexOf('\0');
        if (end >= 0)
            buf.truncate(end);
    }
    return johabToCp949(buf).value_or(QByteArray());
}

QList<int> characterFieldIndexes(CardFile &cf)
{
    QList<int> out;
    const QList<TableField> fields = cf.tableFields();
    const QList<TextField> &text = cf.textFields();
    for (int i = 0; i < text.size(); ++i)
        for (const TableField &f : fields)
            if (f.type == 'C' && f.name.compare(text[i].name, Qt::CaseInsensitive) == 0)
                out.append(i);
    return out;
}

namespace {

// The documents of a batch import, each converted on a thread of its own
// while the record of the one before it is being stored: the work copy, the
// converter's run (its converter lives on that thread) and reading its text
// and title back. One document at a time is in the work files, and only the
// thread touches them until it has ended.
class HwpReadAhead
{
public:
    HwpReadAhead()
    {
        paths::tempDir(); // made here, on the window's thread, if not yet
        m_thread.reset(QThread::create([this] { run(); }));
        m_thread->start();
    }

    // A document still converting is let finish for a moment, else its
    // converter is killed; then the work files are removed.
    ~HwpReadAhead()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread->wait();
        removeHwpWorkFiles();
    }

    // Hands the document at path to the thread, unless it has it already.
    void start(const QString &path)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_next == path || m_busy == path || (m_done && m_done->path == path))
                return;
            m_next = path;
        }
        m_wake.notify_all();
    }

    // The text and title of the document at path, started here unless it
    // was started ahead; waits for it with the window painting.
    bool read(const QString &path, QByteArray *memo, QByteArray *title, QString *reason)
    {
        start(path);
        Done d = awaitDone();
        while (d.path != path) // one handed over ahead and no longer wanted
            d = awaitDone();
        if (!d.ok) {
            *reason = d.reason;
            return false;
        }
        *memo = std::move(d.memo);
        *title = std::move(d.title);
        return true;
    }

private:
    struct Done {
        QString path;
        bool ok = false;
        QString reason;
        QByteArray memo, title;
    };

    Done awaitDone()
    {
        const bool onWindowThread =
            QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_done) {
            if (!onWindowThread) {
                m_wake.wait(lock);
                continue;
            }
            // The thread posts an event once it is done, which ends this wait.
            lock.unlock();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
            lock.lock();
        }
        Done d = std::move(*m_done);
        m_done.reset();
        return d;
    }

    // The thread: one document at a time, as they are handed over.
    void run()
    {
        BatchConverter converter(&m_stop);
        for (;;) {
            QString path;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return m_quit || !m_next.isEmpty(); });
                if (m_quit)
                    break;
                path = m_next;
                m_next.clear();
                m_busy = path;
            }
            Done d = convert(converter, path);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_busy.clear();
                m_done = std::move(d);
            }
            m_wake.notify_all();
            if (QCoreApplication *app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);
        }
        converter.stop();
    }

    Done convert(BatchConverter &converter, const QString &path)
    {
        Done d;
        d.path = path;
        qint64 size = 0;
        int code = prepareWorkCopy(path, &size, &d.reason);
        if (code == 1) {
            converter.send(kWorkCopy, kWorkOutput, hwpWait(size));
            code = conversionResult(converter.receive(), &d.reason);
        }
        if (code != 1)
            return d;
        QFile out(hwpWorkOutput());
        if (!out.open(QIODevice::ReadOnly)) {
            d.reason = QStringLiteral("변환된 글을 읽을 수 없습니다.");
            return d;
        }
        d.memo = out.readAll();
        d.title = ReadHwpTitle(hwpWorkCopy());
        d.ok = true;
        return d;
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    QString m_next;              // handed over, not yet taken up
    QString m_busy;              // being converted
    std::optional<Done> m_done;  // converted, not yet read
    bool m_quit = false;
    std::atomic<bool> m_stop{false};
    std::unique_ptr<QThread> m_thread;
};

} // namespace

ImportResult importHwpFiles(CardFile &cf, const QString &folder, const QStringList &names,
                            const ImportOptions &options, const ImportProgress &progress)
{
    HwpReadAhead documents;
    return runImport(
        cf, folder, names, options, progress,
        [&](const QString &path, QByteArray *memo, QByteArray *title, QString *reason) {
            return documents.read(path, memo, title, reason);
        },
        [&](const QString &path) { documents.start(path); });
}

ImportResult importPlainFiles(CardFile &cf, const QString &folder, const QStringList &names,
                              const ImportOptions &options, const ImportProgress &progress)
{
    ImportOptions o = options;
    o.titleField = -1;
    o.withFolder = false;
    return runImport(cf, folder, names, o, progress,
                     [](const QString &path, QByteArray *memo, QByteArray *, QString *reason) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            *reason = QStringLiteral("파일을 읽을 수 없습니다.");
            return false;
        }
        const QByteArray bytes = f.readAll();
        if (f.error() != QFileDevice::NoError) {
            *reason = QStringLiteral("파일을 읽을 수 없습니다.");
            return false;
        }
        // Read as the memo's own file load reads a text file: UTF-8 goes in
        // as CP949.
        *memo = codec::textFileToCp949(bytes);
        return true;
    });
}

} // namespace cardfile
