#pragma once
// The program's settings: every key of ordalin.ini in the program folder,
// typed and with its default. The settings dialog only shows and edits this
// object; the windows read it and hear of a change through its signals, and
// never look at the dialog's controls.
//
// The file is held as an IniFile, so keys of no one, comments and the order
// of the file stay byte for byte. A setter writes its key into that copy;
// save() reads the file again, writes the keys set since over it (what
// another running copy stored meanwhile is kept) and writes the whole file
// through the platform's whole-file write, only when some key changed.
// Signals fire when a typed value changes.

#include "platform/colours.h"
#include "platform/ini.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QRect>
#include <QString>

#include <array>
#include <vector>

namespace settings {

// A font sample of [글꼴]: the input screen (1), the memo (2) and the list (3).
struct FontSample {
    QString name;                 // the face as stored (굴림체, 돋움 ...)
    int size = 9;
    colours::ColorValue color = 0;
    QByteArray style;             // style letters as stored (B, I, U, S)
    colours::ColorValue back = 0;
    bool operator==(const FontSample &) const = default;
};
using FontSamples = std::array<FontSample, 3>;

// What [일반] 처음끝 asks for when a card file opens.
enum class StartRecord { First = 0, Last = 1 };

class Settings : public QObject
{
    Q_OBJECT
public:
    // Reads ordalin.ini of the program folder.
    explicit Settings(QObject *parent = nullptr);

    // Reads the file again; a missing key or one that cannot be read takes
    // its default. Changes not yet saved are dropped; values that differ
    // from the ones held are told as changes.
    void load();
    // Writes the file when a key changed since it was read or saved. False
    // when it could not be written; the old file is then whole.
    bool save();
    QString path() const { return m_ini.path(); }

    // [글꼴]
    const FontSample &sample(int tag) const;
    const FontSamples &samples() const { return m_samples; }
    void setSamples(const FontSamples &samples);
    QFont sampleFont(int tag) const;
    QColor sampleColor(int tag) const;
    QColor sampleBack(int tag) const;
    static QFont fontOf(const FontSample &sample);

    // [일반]
    bool saveConfirm() const { return m_saveConfirm; }      // 저장확인
    void setSaveConfirm(bool on);
    bool rtfDefault() const { return m_rtfDefault; }        // RTF기본
    void setRtfDefault(bool on);
    bool findCloseAsk() const { return m_findCloseAsk; }    // 검색창닫기
    void setFindCloseAsk(bool on);
    bool backupOnOpen() const { return m_backupOnOpen; }    // 백업1
    void setBackupOnOpen(bool on);
    bool backupOnClose() const { return m_backupOnClose; }  // 백업2
    void setBackupOnClose(bool on);
    StartRecord startRecord() const { return m_startRecord; } // 처음끝
    void setStartRecord(StartRecord where);
    // 모뎀: 0 no dialing, 1 the port the probe finds, 2..5 COM1..COM4, 6 the
    // desktop's telephony (tel: addresses); a value outside the list is kept
    // as it was read.
    int modem() const { return m_modem; }
    void setModem(int value);
    // 홈페이지: the stored bytes (written back as they were while unchanged)
    // and the address as text, blanks trimmed; empty when none.
    QByteArray homePageBytes() const { return m_homePage; }
    QString homePage() const;
    void setHomePageBytes(const QByteArray &bytes);
    // An address the web button may open: http or https with a host.
    static bool isWebAddress(const QString &address);

    // [Screen]: the main window's place; a key not stored takes the value of
    // the given rectangle.
    bool windowMaximized() const;
    QRect windowRect(const QRect &def) const;
    // Maximized windows keep their last normal place.
    void setWindowPlace(bool maximized, const QRect &rect);
    bool rulerShown() const;
    void setRulerShown(bool on);

    // [File] lastfile: the card file open at the last shut-down, as stored.
    QString lastFile() const;
    void setLastFile(const QString &stored);

    // [close] 확인: whether closing the program asks first.
    bool closeConfirm() const;
    void setCloseConfirm(bool on);

signals:
    // Any value changed (also the ones below).
    void changed();
    void samplesChanged();
    void modemChanged(int value);
    void homePageChanged(const QString &address);

private:
    void read();
    void put(const QByteArray &section, const QByteArray &key, const QByteArray &value);
    void putInteger(const QByteArray &section, const QByteArray &key, int value);
    void putBool(const QByteArray &section, const QByteArray &key, bool value);
    void writeBool(const char16_t *key, bool &field, bool on);
    void touched(bool valueChanged);

    struct Write {
        QByteArray section, key, value;
    };

    IniFile m_ini;
    std::vector<Write> m_pending; // keys set since the file was read or saved
    FontSamples m_samples;
    bool m_saveConfirm = false;
    bool m_rtfDefault = false;
    bool m_findCloseAsk = true;
    bool m_backupOnOpen = false;
    bool m_backupOnClose = true;
    StartRecord m_startRecord = StartRecord::First;
    int m_modem = 1;
    QByteArray m_homePage;
};

} // namespace settings
