#pragma once
// Tfmconfig: the settings dialog. Created at start-up, it loads ordalin.ini
// into its controls and is from then on the settings store in memory: other
// windows read its check boxes, radio group and font samples directly.

#include "platform/colours.h"

#include <QDialog>
#include <QFont>

namespace Ui { class Tfmconfig; }
class IniFile;

class Tfmconfig : public QDialog
{
    Q_OBJECT
public:
    explicit Tfmconfig(QWidget *parent = nullptr);
    ~Tfmconfig() override;

    void LoadSettings();
    // False when the settings file could not be written (the user was told).
    bool SaveSettings();

    // The dialog's controls, read by other windows.
    Ui::Tfmconfig *ui;

    // Check boxes of the page "일반".
    bool saveConfirm() const;   // raSaveQ
    bool rtfDefault() const;    // CBrtffont
    bool findCloseAsk() const;  // CBfindclose
    bool backupOnOpen() const;  // CBback1
    void setBackupOnOpen(bool on); // CBback1, in memory only (a restore reopening its card file)
    bool backupOnClose() const; // CBback2
    // Whether the backup command exists: without it both backup check
    // boxes are shown disabled (their stored values are kept), so that no
    // option promises a question that never comes.
    static constexpr bool BackupAvailable = true;
    int RaRposIndex() const;    // 0 first record, 1 last
    int modemIndex() const;     // item index of modemcom
    // [일반] 홈페이지: the address the web button opens; empty when none.
    QString homePage() const;
    // An address the web button may open: http or https with a host.
    static bool isWebAddress(const QString &address);

    // The font samples: fntEdit (1), fntMemo (2), fntGrid (3).
    struct Sample {
        QString name;
        int size = 9;
        colours::ColorValue color = 0;
        QByteArray style;
        colours::ColorValue back = 0;
    };
    const Sample &sample(int tag) const;
    QFont sampleFont(int tag) const;
    QColor sampleColor(int tag) const;
    QColor sampleBack(int tag) const;
    int gridRowHeight() const { return m_rowHeight; }

    // Handlers, named after their controls.
    void SpeedButton2Click(int tag); // 일반/메모/List 글꼴: chooses the font of sample tag
    void SpeedButton3Click(int tag); // 일반/메모/List 바탕색: chooses the background of sample tag
    void SpeedButton5Click();        // 환경저장: writes the settings and closes
    void SpeedButton6Click();        // 취소: closes without writing

    // Shows the dialog on its first page.
    int execFirstPage();

signals:
    // "환경저장": the main window takes the samples at once.
    void samplesSaved();
    // The modem setting after "환경저장": dialing is on when index is not 0;
    // changed says whether the port must be applied again.
    void modemSaved(int index, bool changed);
    // The home page after "환경저장" (empty: none), once it is in the file.
    void homePageSaved(const QString &address);

private:
    void setSample(int tag, const Sample &s);
    // The home page box holds an address that may be saved: a web address,
    // nothing, or the stored value as it was loaded.
    bool homePageSavable();
    void measureGridRow();

    Sample m_samples[3];
    int m_rowHeight = 0;
    int m_modemRaw = 1; // the value read, kept when it names no list item
    QByteArray m_homeRaw; // the stored home page, written back byte for byte while unchanged
};

