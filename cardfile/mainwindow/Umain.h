#pragma once
// Tfmordalin: the main window and owner of the open card file.
//
// It holds the state other windows read and write through fmordalin (edit
// mode, field lists, record count, current file, designer and search flags),
// switches its controls between the interface states "정상", "DB입력",
// "파일닫힘" and "RTD", and runs start-up and shut-down of the program.

#include <QByteArray>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVector>

#include <array>
#include <memory>

namespace engine { class Table; }
namespace cardfile { class Descriptor; }

namespace Ui { class Tfmordalin; }
class QAction;
class QCloseEvent;
class QLabel;
class QPlainTextEdit;
class QTabBar;
class QTimer;
class QFrame;
class QPushButton;
class TEnterEdit;
class TMemoEditor;
class ModemProbe;
class Tfmconfig;
class TPopWindow;
namespace dataset { class RecordListModel; }

// The open card file's encryption flag, set by the opening of a card file.
extern bool EncryptedFile;

// What the dialer needs from start-up and the settings: whether dialing is
// on and which port it uses (1..4 = COM1..COM4, the n-th serial port found).
struct TDialerState {
    bool canGo = true;
    int port = 1;
    QString portName; // the device the port probe found a modem on
};

class Tfmordalin : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int MaxFields = 250;
    static constexpr int MaxMemos = 10;

    explicit Tfmordalin(QWidget *parent = nullptr);
    ~Tfmordalin() override;

    Ui::Tfmordalin *ui;

    // ---- State of the open card file ------------------------------------
    QString Mode;                                     // "생성", "열기", "이동", "보기", "추가", "수정", "팩킹", "초기"
    std::array<QByteArray, MaxFields + 1> FieldNames; // 1-based engine names
    int FieldCount = 0;
    std::array<TEnterEdit *, MaxFields + 1> FieldEdits{};
    std::array<QPlainTextEdit *, MaxFields + 1> FieldMemos{};
    std::array<QLabel *, MaxFields + 1> FieldLabels{};
    std::array<QByteArray, MaxMemos + 1> MemoFields; // engine names of the memo fields
    std::array<int, MaxMemos + 1> MemoKinds{};
    int MemoCount = 0;
    int CurMemo = 1;
    int MemoIsRtf = 0;
    int RecordCount = 0;
    int SavedRecNo = 0;
    bool Changed = false;
    QString CurFile; // path of the open card file's .SMT, empty when none
    bool NoComment = false;
    int DefLeft = 0;
    QByteArray FilePassword;
    bool Designing = false;
    bool Searching = false;
    QPointer<QWidget> FindForm;
    QPointer<QWidget> FindMemoForm;
    QPointer<QWidget> PickControl;
    // Memo editor state.
    bool UpdatingToolbar = false;
    int RulerDragOffset = 0;
    bool RulerDragging = false;
    int ToolbarTextColor = -1;

    // The card file's table, owned by the window for its whole life; it is
    // open exactly while a card file is open.
    std::unique_ptr<engine::Table> Table1;
    bool tableOpen() const;

    TDialerState Dialer1;

    // Timers (single-shot, the first-time timer of 200 ms and the others).
    QTimer *firsttime = nullptr;
    QTimer *Timer1 = nullptr;
    QTimer *popTimer = nullptr;
    QTimer *findtimer = nullptr;
    QTimer *mfindTimer = nullptr;

    QTabBar *TabSet1 = nullptr;
    QTabBar *memoTabs = nullptr;
    QFrame *panEditdb = nullptr;
    QFrame *rtdPan = nullptr;

    bool editPending() const { return Mode == QStringLiteral("추가") || Mode == QStringLiteral("수정"); }
    // The current interface state, as last set.
    QString uiState() const { return m_uiState; }

    void SetUIState(const QString &State);

    // Opens a card file (the full path of its .SMT) and builds the input
    // screen. True when the table is open afterwards; false when the file
    // does not exist, the password prompt was cancelled or the table could
    // not be read (the user was told).
    virtual bool OpenCardFile(const QString &path);
    // The open command: chooses a .SMT or .QLV file and opens it.
    void SpeedButton1Click();
    // Opens the card file a chosen .SMT or .QLV names, with the refusals of
    // the open command; used by SpeedButton1Click after its file dialog.
    void openChosenFile(const QString &chosen);
    // Runs before the table closes: the description prompt and the
    // descriptor's screen size and record count.
    void Table1BeforeClose();
    // Closes the open card file (Table1BeforeClose runs first).
    void closeCardFile();

    // ---- Record display and entry ----------------------------------------
    void Timer1Timer();   // shows the current record
    void newdbbtnClick();
    void editdbbtnClick();
    void deldbbtnClick();
    void memoTabsClick(int index);
    void TabSet1Click(int index);
    void popTimerTimer();
    void ShowPickList(QWidget *control);
    TPopWindow *PopWindow1 = nullptr;
    dataset::RecordListModel *recordList = nullptr; // the rows of DBGrid1
    // Fills the record list: its rows are counted once the first record of
    // a card file is on screen, so opening never waits for the count.
    void showRecordList();

    // Applies the settings dialog's samples to the input screen, the record
    // list and the memo editor.
    void ApplySettingSamples();
    // Applies the modem setting: 0 or less off, 1 probe the ports, 2..5 COM1..COM4.
    void ApplyModemSetting(int value);
    // Follows the settings dialog's "환경저장" (samples and modem).
    void connectSettings(Tfmconfig *config);

    // ---- Commands ---------------------------------------------------------
    void mnExitClick();
    void SpeedButton5Click();
    void N17Click(); // help
    void mnRefreshClick();
    void labnumDblClick();
    void rulerbtnClick();
    void N15Click(); // settings
    void About1Click();
    void N79Click(); // web page
    void RxGIFAnimator1Click();

    // Record save and cancel of a pending edit; the record entry fills them
    // in. Save returns false when the record was not stored.
    virtual bool savedbbtnClick();
    virtual void canceldbbtnClick();

    // The web page's address (a setting) and whether an address may be opened.
    QString webPageAddress() const;
    static bool isWebAddress(const QString &address);

    // What the record save stores for the memo: the RTF stream when
    // MemoIsRtf is 1, else the plain text in CP949 with CR LF between lines.
    // A memo that plain CP949 text cannot hold (a character outside it, a
    // picture) is switched to RTF storage so that nothing is lost.
    QByteArray memoBytes();

    // The memo editor's tool bar and commands.
    TMemoEditor *MemoEditor = nullptr;

signals:
    // The memo shown changed its storage form (MemoIsRtf): record display,
    // new record.
    void memoStorageChanged();

public:
    // Shut-down, also callable by tests.
    void FormCloseQuery(bool &CanClose);
    void FormClose();

    // The ruler text: 200 characters, tab and "|" alternately.
    static QString BuildRulerText();

    // Actions (menu items) whose commands exist; only these are ever enabled.
    bool isReady(const QObject *item) const { return m_ready.contains(item); }

protected:
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void FormCreate();
    void firsttimeTimer();
    void ReadScreenSettings();
    void offerCloseBackup();
    void setItem(QObject *item, bool on);
    QList<QAction *> secondLevelItems() const;
    QList<QWidget *> stateControls() const;
    void markReady(QObject *item);
    // Record entry (defined with the record display).
    void setupRecordEntry();
    void buildGeneralLayout(cardfile::Descriptor &desc);
    void buildLegacyLayout(cardfile::Descriptor &desc);
    void addTextField(int i, const QByteArray &name, const QString &caption, bool multi, int width,
                      cardfile::Descriptor &desc, bool legacy);
    void clearInputScreen();
    // A failed open: the table closed, no input screen, the user told message.
    bool abandonOpen(const QString &message);
    void showEditPanel();
    void fieldChanged();
    bool fieldEvent(QObject *o, QEvent *e);
    void showMemo(const QByteArray &memo);
    void followTableRow();
    bool m_openToldUser = false;    // the last open failed and the user was told why
    bool m_followingTable = false;  // the record list is being moved to the table's record
    bool m_noPickOnEnter = false;   // a field gets the focus back from its pick list

    QSet<const QObject *> m_ready;
    QString m_uiState;
    bool m_shown = false;
    ModemProbe *m_probe = nullptr;
    int m_startModem = 1;
};

extern Tfmordalin *fmordalin;
