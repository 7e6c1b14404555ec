#include "cardfile/memo/memoobject.h"

#include "cardfile/memo/Umemo.h"
#include "cardfile/memo/soundplayer.h"
#include "platform/paths.h"
#include "platform/rtf/rtf.h"
#include "platform/ui.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <QUuid>

namespace {

// Kinds the desktop runs rather than shows (and what they derive from):
// programs, scripts of the interpreters that register for their kind,
// launchers that fetch and run code (Java Web Start, Java ME descriptors,
// shortcuts and links) and software packages, which run their own scripts
// when installed, as LibreOffice extensions and browser add-ons install
// theirs. Names of older and newer shared-mime-info releases both.
const char *const ProgramKinds[] = {
    "application/x-executable", "application/x-sharedlib", "application/x-pie-executable",
    "application/x-mach-binary", "application/x-pef-executable", "application/x-nintendo-3ds-executable",
    "application/x-shellscript", "application/x-desktop", "application/x-nautilus-link",
    "application/x-ms-dos-executable", "application/x-msdownload", "application/x-ms-ne-executable",
    "application/vnd.microsoft.portable-executable", "application/x-msi", "application/x-ms-shortcut",
    "application/x-mswinurl", "application/x-bat", "text/x-ms-regedit", "text/vbscript",
    "application/x-java-archive", "application/x-java", "application/x-java-jnlp-file",
    "text/vnd.sun.j2me.app-descriptor", "application/x-perl", "text/x-python", "text/x-python3",
    "application/x-python-bytecode", "application/x-ruby", "application/javascript", "text/javascript",
    "application/x-csh", "application/x-appimage", "application/vnd.appimage", "application/x-trash-program",
    "application/vnd.debian.binary-package", "application/x-rpm", "application/vnd.flatpak",
    "application/vnd.flatpak.ref", "application/vnd.flatpak.repo", "application/vnd.snap",
    "application/vnd.openofficeorg.extension", "application/x-xpinstall",
};

const char *const ProgramExtensions[] = {
    "exe", "com", "bat", "cmd", "pif", "scr", "msi", "msp", "cpl", "lnk", "url", "hta", "reg", "vbs", "vbe",
    "js", "jse", "wsf", "wsh", "ps1", "sh", "bash", "csh", "ksh", "zsh", "run", "bin", "appimage", "desktop",
    "jar", "jnlp", "jad", "py", "pyc", "pyo", "pyw", "pl", "rb", "elf", "so", "out",
    "deb", "rpm", "flatpak", "flatpakref", "flatpakrepo", "snap", "oxt", "xpi",
};

// The names of a zip's entries, from every local and central header in the
// data: a program that finds its zip from the end (Java, a browser) takes
// it even when it follows other bytes (a "PDF" that is a zip as well).
QList<QByteArray> zipEntryNames(const QByteArray &data)
{
    struct Header {
        QByteArray signature;
        qsizetype nameLengthAt, nameAt; // offsets from the signature
    };
    static const Header headers[] = {
        {QByteArray("PK\x01\x02", 4), 28, 46}, // central directory entry
        {QByteArray("PK\x03\x04", 4), 26, 30}, // local file header
    };
    QList<QByteArray> names;
    for (const Header &h : headers) {
        for (qsizetype at = data.indexOf(h.signature); at >= 0 && at + h.nameAt <= data.size();
             at = data.indexOf(h.signature, at + 1)) {
            const auto lo = static_cast<unsigned char>(data.at(at + h.nameLengthAt));
            const auto hi = static_cast<unsigned char>(data.at(at + h.nameLengthAt + 1));
            const qsizetype length = lo | hi << 8;
            if (at + h.nameAt + length <= data.size())
                names << data.mid(at + h.nameAt, length).toLower();
        }
    }
    return names;
}

// A zip that runs or installs code when the desktop opens it, whatever it
// is named: a Java archive (META-INF/MANIFEST.MF, which Java looks up
// ignoring case), a LibreOffice extension (its description, or a package
// manifest without the "mimetype" entry every OpenDocument file begins
// with) or a browser add-on (its manifest at the top).
bool isCodePackage(const QByteArray &data)
{
    if (!data.contains("PK"))
        return false;
    const QList<QByteArray> names = zipEntryNames(data);
    const auto has = [&names](const char *name) { return names.contains(QByteArray(name)); };
    return has("meta-inf/manifest.mf")
           || has("description.xml") || (has("meta-inf/manifest.xml") && !has("mimetype"))
           || has("manifest.json") || has("install.rdf") || has("chrome.manifest");
}

// Compiled Python: a two-byte version number of CPython (little-endian)
// and CR LF. The desktop types it by these bytes under any name.
bool isPythonBytecode(const QByteArray &data)
{
    if (data.size() < 4 || data.at(2) != '\r' || data.at(3) != '\n')
        return false;
    const int version = static_cast<unsigned char>(data.at(0)) | static_cast<unsigned char>(data.at(1)) << 8;
    return (version >= 3000 && version <= 3999)                                  // Python 3
           || (version >= 62011 && version <= 62211)                             // 2.3 to 2.7
           || version == 20121 || version == 50428 || version == 50823 || version == 60202 || version == 60717;
}

bool hasProgramBytes(const QByteArray &data)
{
    static const QByteArray magics[] = {
        QByteArray("\x7f" "ELF", 4), QByteArray("MZ", 2), QByteArray("#!", 2),
        QByteArray("\xfe\xed\xfa\xce", 4), QByteArray("\xfe\xed\xfa\xcf", 4),
        QByteArray("\xce\xfa\xed\xfe", 4), QByteArray("\xcf\xfa\xed\xfe", 4), QByteArray("\xca\xfe\xba\xbe", 4),
    };
    for (const QByteArray &m : magics)
        if (data.startsWith(m))
            return true;
    return data.left(4096).contains("[Desktop Entry]") || isPythonBytecode(data) || isCodePackage(data);
}

bool isProgramKind(const QMimeType &type)
{
    for (const char *kind : ProgramKinds)
        if (type.inherits(QLatin1String(kind)))
            return true;
    return false;
}

// A private copy of an object's file for the desktop to open: in its own
// folder under TempDir, readable and writable by the user only, never
// executable. Empty when it cannot be written.
QString privateCopy(const QString &name, const QByteArray &data)
{
    const QString folder = QDir(paths::tempDir())
                               .filePath(QStringLiteral("objects/") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!QDir().mkpath(folder))
        return QString();
    const QString path = QDir(folder).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (f.write(data) != data.size() || !f.flush())
        return QString();
    f.close();
    return path;
}

} // namespace

bool isExecutableFile(const QString &name, const QByteArray &data)
{
    if (hasProgramBytes(data))
        return true;
    const QMimeDatabase db;
    if (isProgramKind(db.mimeTypeForData(data)) || isProgramKind(db.mimeTypeForFileNameAndData(name, data)))
        return true;
    const QString suffix = QFileInfo(name).suffix().toLower();
    for (const char *ext : ProgramExtensions)
        if (suffix == QLatin1String(ext))
            return true;
    return false;
}

TMemoEditor::ObjectOutcome TMemoEditor::openObjectAt(int position)
{
    QTextCursor c(RichEdit1->document());
    c.setPosition(position);
    c.setPosition(position + 1, QTextCursor::KeepAnchor);
    const QTextCharFormat f = c.charFormat();
    if (f.objectType() != rtf::ObjectTextFormat)
        return ObjectOutcome::None;
    QString name;
    QByteArray data;
    QWidget *win = window();
    if (!rtf::embeddedFile(f.property(rtf::ObjectRtf).toByteArray(), &name, &data)) {
        ui::warning(win, QStringLiteral("이 개체의 내용을 읽을 수 없습니다."));
        return ObjectOutcome::Refused;
    }
    if (isWaveSound(data.left(12))) {
        const QString path = privateCopy(name.isEmpty() ? QStringLiteral("sound.wav") : name, data);
        if (path.isEmpty()) {
            ui::warning(win, QStringLiteral("소리를 꺼낼 수 없습니다.\r(임시 폴더에 쓸 수 없습니다.)"));
            return ObjectOutcome::Refused;
        }
        if (!m_objectSound)
            m_objectSound = new SoundPlayer(win);
        return m_objectSound->play(path) ? ObjectOutcome::Played : ObjectOutcome::Refused;
    }
    if (name.isEmpty())
        name = QStringLiteral("개체");
    const bool program = isExecutableFile(name, data);

    QMessageBox box(QMessageBox::Question, ui::programTitle(), QString(), QMessageBox::NoButton, win);
    QPushButton *save = box.addButton(QStringLiteral("파일로 저장"), QMessageBox::AcceptRole);
    QPushButton *open = nullptr;
    if (program) {
        box.setText(QStringLiteral("메모에 든 파일 \"%1\"은(는) 프로그램이어서 열지 않습니다.\n파일로 저장할 수 있습니다.")
                        .arg(name));
    } else {
        box.setText(QStringLiteral("메모에 든 파일 \"%1\" (%2 바이트)\n\n파일로 저장하시겠습니까, "
                                   "이 종류의 파일을 여는 프로그램으로 여시겠습니까?")
                        .arg(name)
                        .arg(data.size()));
        open = box.addButton(QStringLiteral("프로그램으로 열기"), QMessageBox::ActionRole);
    }
    box.addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.exec();

    if (box.clickedButton() == save) {
        const QString home = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString path = QFileDialog::getSaveFileName(win, QStringLiteral("개체를 파일로 저장"), QDir(home).filePath(name),
                                                          QStringLiteral("모든 파일 (*)"), nullptr,
                                                          QFileDialog::DontUseNativeDialog);
        if (path.isEmpty())
            return ObjectOutcome::Cancelled;
        if (!paths::writeFileAtomic(path, data)) {
            ui::warning(win, QStringLiteral("파일을 저장할 수 없습니다.\r") + QDir::toNativeSeparators(path));
            return ObjectOutcome::Refused;
        }
        return ObjectOutcome::Saved;
    }
    if (!open || box.clickedButton() != open)
        return ObjectOutcome::Cancelled;
    const QString path = privateCopy(name, data);
    // The copy is checked as the desktop will see it: its kind and its mode.
    if (path.isEmpty() || QFileInfo(path).isExecutable()
        || isProgramKind(QMimeDatabase().mimeTypeForFile(path))) {
        ui::warning(win, QStringLiteral("이 파일은 열 수 없습니다."));
        return ObjectOutcome::Refused;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        ui::warning(win, QStringLiteral("이 종류의 파일을 여는 프로그램이 이 컴퓨터에 없습니다.\r파일로 저장하여 쓰십시오."));
        return ObjectOutcome::Refused;
    }
    return ObjectOutcome::Opened;
}
