#pragma once
// Tfmconfig: the settings dialog (환경설정). It shows the settings object's
// values in its controls and, on "환경저장", puts them back into the object
// and writes the file; it holds no setting of its own, and no other window
// reads its controls.

#include "cardfile/config/settings.h"

#include <QDialog>

namespace Ui { class Tfmconfig; }

class Tfmconfig : public QDialog
{
    Q_OBJECT
public:
    explicit Tfmconfig(settings::Settings &settings, QWidget *parent = nullptr);
    ~Tfmconfig() override;

    // Shows the settings object's values in the controls.
    void LoadSettings();
    // Puts the controls into the settings object and writes the file. False
    // when the file could not be written (the user was told).
    bool SaveSettings();

    // Handlers, named after their controls.
    void SpeedButton2Click(int tag); // 일반/메모/List 글꼴: chooses the font of sample tag
    void SpeedButton3Click(int tag); // 일반/메모/List 바탕색: chooses the background of sample tag
    void fontColorBtnClick(int tag); // 일반/메모/List 글자색: chooses the font colour of sample tag
    void SpeedButton5Click();        // 환경저장: writes the settings and closes
    void SpeedButton6Click();        // 취소: closes without writing

    // Shows the dialog on its first page, with the values of the settings.
    int execFirstPage();

private:
    void setSample(int tag, const settings::FontSample &s);
    // The home page box holds an address that may be saved: a web address,
    // nothing, or the stored value as it was loaded.
    bool homePageSavable();
    void measureGridRow();
    // The colour dialog, titled `title`, for one colour of sample tag (its
    // font or its background); the sample takes what the user confirms.
    void chooseColour(int tag, colours::ColorValue settings::FontSample::*colour, const QString &title);

    Ui::Tfmconfig *ui;
    settings::Settings &m_settings;
    settings::FontSamples m_samples; // as the dialog shows them
};
