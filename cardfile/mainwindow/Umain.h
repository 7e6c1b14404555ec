#pragma once
// Tfmordalin: the main window. It shows the open card file of the session
// it is given: the input screen, the record list, the memo editor, the
// record count and the path; switches its controls between the interface
// states (UiState); and runs start-up and shut-down of the program. The card
// file itself (table, fields, record values, edit mode) is the session's:
// this window asks it and follows its signals, and never calls the engine.
// Other windows take the session too and never reach into this one.
//
// Each feature of the window (Umain_X.cpp) declares its commands once, in
// its setupX, in the command table: control, handler, states, whether it
// writes. SetUIState is the only place that changes the interface state, and
// the table computes from it which controls are enabled.

#include "cardfile/accessory/dialer.h"
#include "cardfile/mainwindow/commandtable.h"
#include "cardfile/model/cardfile.h"

#include <QColor>
#include <QFont>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QAction;
class QCloseEvent;
class QTabBar;
class QTimer;
class QFrame;
class QTextDocument;
class QTextEdit;
class QPlainTextEdit;
class TEnterEdit;
class TMemoEditor;
class ModemProbe;
class Tfmconfig;
namespace settings { class Settings; }
class Tfminput;
class TPopWindow;
class TDBfind;
namespace cardfile { class SessionLocate; }

namespace Ui { class Tfmordalin; }
namespace cardfile { class PrintCommands; }
namespace entry { class InputScreen; }

class Tfmordalin : public QMainWindow
{
    Q_OBJECT
public:
    explicit Tfmordalin(cardfile::CardFile &session, QWidget *parent = nullptr);
    ~Tfmordalin() override;

    // The settings dialog (환경설정) and the one-line input box of the
    // start-up windows.
    void setStartupWindows(Tfmconfig *config, Tfminput *input);
    Tfmconfig *settingsDialog() const { return m_config; }
    // The program's settings, read when the window is made; the settings
    // dialog edits this object.
    settings::Settings &programSettings() const { return *m_settings; }

    cardfile::CardFile &session() const { return m_session; }

    bool editPending() const { return m_session.editPending(); }
    bool tableOpen() const { return m_session.isOpen(); }
    // The interface state. SetUIState is the one place that changes it; the
    // command table then enables exactly the commands declared for it.
    UiState uiState() const { return m_uiState; }
    void SetUIState(UiState State);
    // The input-screen designer is on.
    bool designing() const { return m_uiState == UiState::Designer; }

    // ---- Opening and closing ----------------------------------------------
    // Opens a card file (the full path of its .SMT). True when it is open
    // afterwards; false when the file does not exist, the password prompt was
    // cancelled or the table could not be read (the user was told).
    virtual bool OpenCardFile(const QString &path);
    // 파일열기: chooses a .SMT or .QLV file and opens it.
    void SpeedButton1Click();
    // Opens the card file a chosen .SMT or .QLV names, with the refusals of
    // the open command; used by SpeedButton1Click after its file dialog.
    void openChosenFile(const QString &chosen);
    // Runs before the card file closes: the description prompt and the
    // input screen's size for the descriptor.
    void Table1BeforeClose();
    // Closes the open card file (Table1BeforeClose runs first).
    void closeCardFile();

    // ---- Record display and entry ------------------------------------------
    void Timer1Timer();   // shows the current record
    void newdbbtnClick();  // 새데이타 (F10): a new record, or a message saying why not
    void editdbbtnClick(); // 데이타수정 (F11): edits the current record; without one it does nothing
    // Save returns false when the record was not stored.
    virtual bool savedbbtnClick();
    virtual void canceldbbtnClick();
    void deldbbtnClick();
    void memoTabsClick(int index);
    void TabSet1Click(int index);
    void popTimerTimer();
    void ShowPickList(QWidget *control);
    // Fills the record list: its rows are counted once the first record of
    // a card file is on screen, so opening never waits for the count.
    void showRecordList();

    // Applies the settings dialog's samples to the input screen, the record
    // list and the memo editor.
    void ApplySettingSamples();
    // Applies the modem setting: 0 or less off, 1 probe the ports, 2..5 COM1..COM4.
    void ApplyModemSetting(int value);
    // Follows changes of the settings (samples, modem, home page).
    void connectSettings();

    // ---- Commands ---------------------------------------------------------
    void mnExitClick();       // 종료 (menu): closes the main window
    void SpeedButton5Click(); // 종료 (button): closes the main window
    void N2Click();           // 새파일 (Ctrl+N): the new-file wizard, then perhaps the new card file opened
    void N39Click();          // 파일 재구성 (Ctrl+Shift+R): restructures the open card file
    void N17Click();          // 도움말: the help page of the main window
    void mnRefreshClick();    // 새로 고침: reads the current record again
    void labnumDblClick();    // the record count: counts the records again
    void rulerbtnClick();     // 눈금자 보이기: shows or hides the ruler
    void N15Click();          // 환경설정: the settings dialog
    void About1Click();       // About: the about box
    void N79Click();          // 오르달리 홈페이지: opens the web page
    void RxGIFAnimator1Click(); // the web picture: opens the web page
    void mnCalendarClick();   // 달력으로 날짜입력 (F4): a date into the focused field
    void N5Click();           // 전화번호 다이얼링 (F2): dials the focused field's number
    void N77Click();          // 링크 열기 (F6): opens the focused field's web or mail address
    void mnZipcodeClick();    // 우편번호 (F5): fills the focused field with an address from the postal-code lookup
    void mkBackClick();       // 백업 파일 만들기 (Ctrl+Shift+S): backs the open card file up into a zip archive
    void reBackClick();       // 백업 파일 되살리기: restores a card file from a zip archive
    void N13Click();          // 입력 화면 꾸미기 (Alt+F10): switches the input-screen designer on or off
    void kornamebtnClick();   // 모두 기본위치로 (the designer panel): every field of the input screen back at its default place
    void N54Click();          // 한글 필드이름 수정: the Korean names of the text fields
    void mnfindClick();       // 찾아가기 (F7): record locate on the record list's current column
    void mnFindnextClick();   // 다음찾기 (F3): repeats the last record locate from the next record
    void mnsearchClick();     // 일반 필드 검색 (Ctrl+F): the field search window
    void N35Click();          // 일반 필드 쉬운 검색: the field search window's easy search
    void findtimerTimer();    // frees the field search window once it has closed
    void N66Click();          // 메모 내용 검색 (Alt+F): opens the memo search window
    // Maintenance (Umain_maintenance.cpp).
    void N7Click();           // 파일 팩킹: removes deleted records for good
    void N75Click();          // 파일 초기화: deletes every record, then ends the program
    void N70Click();          // 파일 암호화: encrypts the card file
    void N71Click();          // 암호 해제: decrypts the card file
    void N27Click();          // 현재 필드순으로 정렬: sorts by the record list's column
    void N30Click();          // 복수 필드순으로 정렬: sorts by up to five fields
    void N74Click();          // 입력순으로 정렬: back to input order
    void N67Click();          // 오르달리용 파일 붙이기 (병합): merges another card file
    // Closes the window without the exit question (the program ends).
    void endProgram();
    void HWP1Click();         // HWP 파일들 일괄 삽입: HWP documents into records
    void TXTCAP1Click();      // TXT,CAP,RTF 파일들 일괄 삽입: plain files into records
    // The input-screen control (single-line or multi-line field) with the
    // focus, or null.
    QWidget *focusedField() const;

    // ---- Printing (Umain_print.cpp) -----------------------------------------
    // The print commands of the printing layer, handed over at start-up;
    // until then (and without them) the print items stay disabled.
    void setPrintCommands(cardfile::PrintCommands *commands);
    void mnPreviewClick(); // 메모 인쇄: the memo with the preview
    void N33Click();       // 모든 필드 + 메모 인쇄 (Ctrl+P): the fields on screen and the memo
    void mnPresetClick();  // 메모 인쇄 설정 (Ctrl+Shift+P): the page setup
    void N55Click();       // 프린터 설정: the printer and its paper
    void N32Click();       // 일반 필드들 인쇄 (메모제외) (Alt+P): records through a chosen layout

    // The web page's address (a setting) and whether an address may be opened.
    QString webPageAddress() const;
    static bool isWebAddress(const QString &address);

    // Shut-down, also callable by tests.
    void FormCloseQuery(bool &CanClose);
    void FormClose();

    // The ruler text: 200 characters, tab and "|" alternately.
    static QString BuildRulerText();

    // Controls whose commands are declared; only these are ever enabled.
    bool isReady(const QObject *item) const { return m_commands.declares(item); }

protected:
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    // Tests look inside through this (tests/cardfile/windows/mainwindow_fixture.h).
    friend struct MainWindowTestAccess;

    // The window's own form; its controls belong to this window alone.
    Ui::Tfmordalin *ui;
    // The window's parts built in code.
    QTabBar *TabSet1 = nullptr;
    QTabBar *memoTabs = nullptr;
    QFrame *panEditdb = nullptr;
    QFrame *rtdPan = nullptr;
    entry::InputScreen *Screen = nullptr;
    TMemoEditor *MemoEditor = nullptr;
    TPopWindow *PopWindow1 = nullptr;

    int CurMemo = 1;         // 1-based memo field shown (selected tab + 1)
    // The memo a save just wrote, shown again from these very bytes rather
    // than read back (the display after the save takes it).
    std::optional<QByteArray> m_savedMemo;
    quint32 m_savedMemoRecord = 0;
    // The memo font and colour the record's memo was last shown with.
    QFont m_memoShownFont;
    QColor m_memoShownColour;
    bool Searching = false;  // a search window is running a search
    bool NoCloseQuery = false; // closing asks nothing (the program ends)
    QPointer<QWidget> FindForm;
    QPointer<QWidget> FindMemoForm;
    QPointer<QWidget> PickControl;
    TDialerState Dialer1;
    TDBfind *DBfind1 = nullptr;

    // Timers (single-shot, the first-time timer of 200 ms and the others).
    QTimer *firsttime = nullptr;
    QTimer *Timer1 = nullptr;
    QTimer *popTimer = nullptr;
    QTimer *findtimer = nullptr;
    QTimer *mfindTimer = nullptr;

    // The record list's pop-up menu.
    struct GridPop {
        QAction *find = nullptr, *findNext = nullptr, *sort = nullptr, *multiSort = nullptr, *collect = nullptr;
    } m_gridPop;

    // Drops the designer without storing its layout (the card file closes under it).
    void endDesigner();
    void FormCreate();
    void firsttimeTimer();
    void ReadScreenSettings();
    void offerCloseBackup();
    void offerOpenBackup();
    void setupBackup();
    void declareWindowCommands();
    // The memo is shown on the rich-text page (not the viewer): the memo
    // menu's editing commands serve that page only.
    bool rtfPageShown() const;
    // The memo as the memo page shown has it, for the memo prints: the
    // editor's document, or the viewer's text (owned by keep).
    struct ShownMemo {
        const QTextDocument *document;
        QFont font;
        std::shared_ptr<QTextDocument> keep;
    };
    ShownMemo shownMemo();
    // While the card file is open read-only its fields and memo take no typing.
    void showReadOnly();
    void setupRecordEntry();
    void setupDesigner();
    void setupSearch();
    void setupMemoSearch();
    void setupPrint();
    void setupMaintenance();
    void sortBy(const QList<QByteArray> &fields);
    void setupImport();
    void connectSession();
    // The session opened a card file: the input screen, the memo tabs, the
    // panel sizes, the caption, the first or last record.
    void sessionOpened();
    // Builds the input screen of the open card file in the input font and
    // sizes the panels around it.
    void buildInputScreen();
    void sessionClosed();
    // Hides and frees both search windows, without their close question.
    void freeSearchWindows();
    void clearInputScreen();
    void setCaption();
    void showEditPanel();
    void hideEditPanel();
    void fieldChanged();
    // Typing (in a field or the memo) while browsing: edits the current
    // record, or starts a new one when the card file stands on none.
    void typingStartsEntry();
    void beginEntry(bool add);
    // Why a new record cannot start now, empty when it can.
    QString whyNoNewRecord() const;
    // After a whole-file command: the record count, and the window on a
    // real record (the first when the command left the table on none).
    void showAfterWholeFileCommand();
    bool fieldEvent(QObject *o, QEvent *e);
    void followTableRow();
    QFont memoFont() const;
    QColor memoColour() const;

    cardfile::CardFile &m_session;
    std::unique_ptr<cardfile::SessionLocate> m_locateData;
    settings::Settings *m_settings = nullptr;
    Tfmconfig *m_config = nullptr;
    Tfminput *m_input = nullptr;
    bool m_followingTable = false;  // the record list is being moved to the table's record
    bool m_noPickOnEnter = false;   // a field gets the focus back from its pick list
    QPointer<QWidget> m_pickEntered; // the field entered last: its pick list is not offered again until it is left

    CommandTable m_commands{this};
    UiState m_uiState = UiState::Closed;
    bool m_shown = false;
    ModemProbe *m_probe = nullptr;
    int m_startModem = 1;
    QString m_webAddress; // the web page's address setting, read at start and after 환경저장
    bool m_reopenWithoutBackup = false; // a restore opens its card file again: no backup question
    bool m_closeBackupOffered = false; // the close query offered the backup: closing the table does not again
    cardfile::PrintCommands *m_print = nullptr;
};
