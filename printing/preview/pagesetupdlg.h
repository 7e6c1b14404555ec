#pragma once
// TPageSetupForm: the page setup dialog ("쪽 설정") of the text print engine:
// margins and the header and footer positions in millimetres with two
// decimals, the paper orientation, header and footer texts, alignments and
// fonts and their colours, where and how the page number is printed.
// "프린터 / 용지 설정" chooses the program's printer and its paper. "기본값으로 저장" keeps
// the values shown as the user's defaults (TFormSettings FormSettings1);
// LoadDefaults applies them to a printer without showing the dialog.
//
// A millimetre field that is not a number, or margins that leave no room to
// print, are refused with a message and change nothing: a failed OK leaves
// the options as they were, and such a value is never stored as a default.

#include "printing/text/prevprinter.h"

#include <QColor>
#include <QDialog>
#include <QFont>

class QPushButton;
class TFormSettings;
namespace Ui { class TPageSetupForm; }

class TPageSetupForm : public QDialog
{
    Q_OBJECT
public:
    TPageSetupForm(TPreviewPrinter &printer, QWidget *parent = nullptr);
    ~TPageSetupForm() override;

    TPreviewPrinter *Printer;
    TTextOptions *Options;
    TFormSettings *FormSettings1;

    Ui::TPageSetupForm *ui;
    // The fonts of the three font dialogs, and the colour chosen beside each.
    QFont HeaderFontDialog, FooterFontDialog, PageNumFontDialog;
    QColor HeaderFontColor, FooterFontColor, PageNumFontColor;

    // Shows the dialog: the options into the controls, then modal.
    int Execute();
    // The stored defaults into the printer's options, without showing.
    void LoadDefaults();

    void OptionsToControls();
    // Checks every field, then writes them all into the options; false
    // (after a message unless quiet) with the options untouched.
    bool ControlsToOptions(bool quiet = false);
    void OKButClick();
    void SetDefaultButClick();
    void PrinterSetupButClick();
    void PortButClick();
    void ShowFontOnButton(QPushButton *button, const QFont &font, QFont &dialog);
    void ChooseFont(QPushButton *button, QFont &dialog);
    // The colour as a swatch on its button.
    void ShowColorOnButton(QPushButton *button, const QColor &colour, QColor &kept);
    void ChooseColor(QPushButton *button, QColor &kept);

    // Millimetres shown with two decimals, and back; false when text is not a number.
    static QString millimetres(double inches);
    static bool inchesOf(const QString &text, double *inches);

private:
    void syncUpDowns();
};

// The printer's page setup: runs the dialog on it; the dialog's result.
int PageSetup(TPreviewPrinter &printer, QWidget *parent = nullptr);
// Applies the stored page setup defaults to the printer's options.
void LoadPageSetupDefaults(TPreviewPrinter &printer);
