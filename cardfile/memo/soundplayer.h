#pragma once
// SoundPlayer: plays the WAV sounds of the memo, the files of the sound page
// of 메모에 그림,소리 넣기 and the sound objects of a memo, and tells the user
// in one Korean message why a sound cannot be heard: a file that is not a
// WAV sound, a sound system without its parts, a computer without a sound
// device, or an error of the player while it plays.

#include <QObject>
#include <QString>
#include <QStringList>

class QAudioOutput;
class QMediaPlayer;
class QWidget;

// Why a sound with these first bytes cannot be played, in Korean (empty
// when it can): not a WAV sound, missing parts of the sound system (their
// names), or no sound device (hasOutput false).
QString soundRefusal(const QByteArray &head, const QStringList &missingParts, bool hasOutput);
// True for the first bytes of a WAV sound (RIFF ... WAVE).
bool isWaveSound(const QByteArray &head);

class SoundPlayer : public QObject
{
    Q_OBJECT
public:
    // Messages go to window.
    explicit SoundPlayer(QWidget *window);
    ~SoundPlayer() override;

    // Plays the sound file; false (after one message) when it cannot.
    bool play(const QString &path);
    void stop();

private:
    QWidget *m_window;
    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_audio = nullptr;
    bool m_told = false; // the error of the sound playing now was shown
};
