#include "cardfile/memo/soundplayer.h"

#include "platform/ui.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>
#include <QWidget>

namespace {

// Qt's GStreamer media backend brings the program down when an element of
// its playing and audio path is missing (GStreamer without its base
// plugins) instead of reporting an error, so the elements are looked for
// before the first player is made. Empty when they are all there or
// another backend plays.
QStringList missingSoundElements()
{
    const QByteArray backend = qgetenv("QT_MEDIA_BACKEND");
    if (!backend.isEmpty() && backend != "gstreamer")
        return {};
    QLibrary gst(QStringLiteral("gstreamer-1.0"), 0);
    using InitCheck = int (*)(int *, char ***, void **);
    using FindFactory = void *(*)(const char *);
    using Unref = void (*)(void *);
    const auto init = reinterpret_cast<InitCheck>(gst.resolve("gst_init_check"));
    const auto find = reinterpret_cast<FindFactory>(gst.resolve("gst_element_factory_find"));
    const auto unref = reinterpret_cast<Unref>(gst.resolve("gst_object_unref"));
    if (!init || !find || !unref)
        return {};
    if (!init(nullptr, nullptr, nullptr))
        return {QStringLiteral("gstreamer")};
    QStringList missing;
    for (const char *name : {"uridecodebin", "audioconvert", "audioresample", "volume", "autoaudiosink"}) {
        if (void *factory = find(name))
            unref(factory);
        else
            missing << QString::fromLatin1(name);
    }
    return missing;
}

} // namespace

bool isWaveSound(const QByteArray &head)
{
    return head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE";
}

QString soundRefusal(const QByteArray &head, const QStringList &missingParts, bool hasOutput)
{
    if (!isWaveSound(head))
        return QStringLiteral("WAV 소리 파일이 아니어서 들을 수 없습니다.");
    if (!missingParts.isEmpty())
        return QStringLiteral("소리를 재생할 수 없습니다.\n(이 컴퓨터에는 소리 재생에 필요한 GStreamer 요소가 없습니다: %1)")
            .arg(missingParts.join(QStringLiteral(", ")));
    if (!hasOutput)
        return QStringLiteral("이 컴퓨터에는 소리를 낼 장치가 없어서 소리를 들을 수 없습니다.");
    return QString();
}

SoundPlayer::SoundPlayer(QWidget *window) : QObject(window), m_window(window) {}

SoundPlayer::~SoundPlayer()
{
    stop();
}

void SoundPlayer::stop()
{
    if (m_player)
        m_player->stop();
}

bool SoundPlayer::play(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        ui::warning(m_window, QStringLiteral("소리 파일을 열 수 없습니다: %1").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    // The parts are looked for once, before the first player is made.
    const QString why = soundRefusal(file.read(12), m_player ? QStringList() : missingSoundElements(),
                                     !QMediaDevices::defaultAudioOutput().isNull());
    if (!why.isEmpty()) {
        ui::warning(m_window, why);
        return false;
    }
    if (!m_player) {
        // Made on first use: opening the sound system takes a moment.
        m_player = new QMediaPlayer(this);
        m_audio = new QAudioOutput(this);
        m_player->setAudioOutput(m_audio);
        // A player reports one failure as several errors: the first is told.
        connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &text) {
            if (m_told)
                return;
            m_told = true;
            ui::warning(m_window, QStringLiteral("소리를 재생할 수 없습니다.\n(%1)").arg(text));
        });
    }
    m_player->stop();
    m_told = false;
    m_player->setSource(QUrl::fromLocalFile(path));
    m_player->play();
    return true;
}
