#include "cardfile/mainwindow/Umain.h"

#include "cardfile/accessory/Calen.h"
#include "cardfile/accessory/commands.h"
#include "cardfile/config/Uconfig.h"
#include "cardfile/config/settings.h"
#include "cardfile/mainwindow/Uabout.h"
#include "cardfile/entry/inputscreen.h"
#include "cardfile/mainwindow/Uclose.h"
#include "cardfile/model/editguard.h"
#include "platform/help.h"
#include "cardfile/mainwindow/glyphs.h"
#include "cardfile/mainwindow/modemprobe.h"
#include "cardfile/memo/Umemo.h"
#include "cardfile/model/search.h"
#include "cardfile/structure/structurecommands.h"
#include "components/picklist/popwindow.h"
#include "components/input/entedit.h"
#include "components/menus/menubarkeys.h"
#include "platform/codec.h"
#include "platform/paths.h"
#include "platform/ui.h"

#include "ui_Tfmordalin.h"
#include "ui_Tfmclose.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

namespace {

QTimer *singleShotTimer(QObject *parent, int ms)
{
    auto *t = new QTimer(parent);
    t->setSingleShot(true);
    t->setInterval(ms);
    return t;
}

} // namespace

Tfmordalin::Tfmordalin(cardfile::CardFile &session, QWidget *parent)
    : QMainWindow(parent), ui(new Ui::Tfmordalin), m_session(session), m_settings(new settings::Settings(this))
{
    ui->setupUi(this);
    FormCreate();
    // A key of a command that is off is not text for the field with the
    // focus (Alt+P must not type "p" during an edit).
    qApp->installEventFilter(this);
}

Tfmordalin::~Tfmordalin()
{
    qApp->removeEventFilter(this);
    // The session outlives the window's controls: it closes without them.
    m_session.disconnect(this);
    m_session.beforeClose = nullptr;
    m_session.passwordPrompt = nullptr;
    m_session.damagedPrompt = nullptr;
    ui->DBGrid1->setModel(nullptr);
    delete ui;
}

void Tfmordalin::setStartupWindows(Tfmconfig *config, Tfminput *input)
{
    m_config = config;
    m_input = input;
}

QString Tfmordalin::BuildRulerText()
{
    QString s;
    s.reserve(200);
    for (int i = 0; i < 200; ++i)
        s += (i % 2 == 0) ? QLatin1Char('\t') : QLatin1Char('|');
    return s;
}

void Tfmordalin::FormCreate()
{
    setProperty("HelpContext", 10);
    // The menus are reached from the keyboard by Alt and the arrow keys:
    // their titles carry no accelerators.
    menus::enableAltKeyNavigation(ui->MainMenu1);

    // The memo editor fills the lower part of the window from its own form.
    MemoEditor = new TMemoEditor(m_session, this);
    delete ui->Splitter2->replaceWidget(1, MemoEditor);
    connect(MemoEditor, &TMemoEditor::editRequested, this, &Tfmordalin::typingStartsEntry);
    connect(MemoEditor, &TMemoEditor::undoAvailable, this, [this](bool can) { ui->mnRedo->setEnabled(can); });

    // Status bar: the memo page tabs, the memo field tabs, the count and the path.
    TabSet1 = new QTabBar(ui->Panel3);
    TabSet1->setObjectName(QStringLiteral("TabSet1"));
    TabSet1->setShape(QTabBar::RoundedSouth);
    TabSet1->setDrawBase(false);
    TabSet1->setExpanding(false);
    TabSet1->addTab(QStringLiteral("워드패드"));
    TabSet1->addTab(QStringLiteral("Text뷰어"));
    memoTabs = new QTabBar(ui->Panel3);
    memoTabs->setObjectName(QStringLiteral("memoTabs"));
    memoTabs->setShape(QTabBar::RoundedSouth);
    memoTabs->setDrawBase(false);
    memoTabs->setExpanding(false);
    ui->panel3Layout->insertWidget(0, TabSet1);
    ui->panel3Layout->insertWidget(1, memoTabs);
    ui->labnum->setText(QStringLiteral("0"));
    ui->labnum->installEventFilter(this);

    // The edit banner sits between the record list's button row and the
    // list itself while a record is added or edited: it never covers a row.
    // The designer panel floats; both are hidden until used.
    panEditdb = new QFrame(ui->Panel4);
    panEditdb->setObjectName(QStringLiteral("panEditdb"));
    panEditdb->setFrameShape(QFrame::Panel);
    panEditdb->setFrameShadow(QFrame::Raised);
    panEditdb->setAutoFillBackground(true);
    {
        // The caption above the buttons keeps the banner narrow, so that it
        // fits a narrow record list.
        auto *l = new QGridLayout(panEditdb);
        l->setContentsMargins(6, 4, 6, 4);
        l->setSpacing(4);
        auto *lab = new QLabel(QStringLiteral("데이타 추가/수정중....."), panEditdb);
        auto *save = new QPushButton(QStringLiteral("F12 저장"), panEditdb);
        auto *cancel = new QPushButton(QStringLiteral("Shift+F12 취소"), panEditdb);
        save->setObjectName(QStringLiteral("panSavebtn"));
        cancel->setObjectName(QStringLiteral("panCancelbtn"));
        l->addWidget(lab, 0, 0, 1, 3);
        l->addWidget(save, 1, 0);
        l->addWidget(cancel, 1, 1);
        l->setColumnStretch(2, 1); // the buttons keep their own width
        connect(save, &QPushButton::clicked, this, [this] { savedbbtnClick(); });
        connect(cancel, &QPushButton::clicked, this, [this] { canceldbbtnClick(); });
    }
    panEditdb->hide();
    ui->panel4Layout->insertWidget(1, panEditdb);
    rtdPan = new QFrame(ui->centralwidget);
    rtdPan->setObjectName(QStringLiteral("rtdPan"));
    rtdPan->setFrameShape(QFrame::Panel);
    rtdPan->setFrameShadow(QFrame::Raised);
    rtdPan->setAutoFillBackground(true);
    {
        auto *l = new QHBoxLayout(rtdPan);
        auto *done = new QPushButton(QStringLiteral("화면 수정 완료"), rtdPan);
        auto *reset = new QPushButton(QStringLiteral("모두 기본위치로"), rtdPan);
        done->setObjectName(QStringLiteral("rtdDonebtn"));
        reset->setObjectName(QStringLiteral("rtdResetbtn"));
        l->addWidget(done);
        l->addWidget(reset);
    }
    rtdPan->adjustSize();
    rtdPan->hide();

    // Timers; each handler first stops its own timer.
    firsttime = singleShotTimer(this, 200);
    Timer1 = singleShotTimer(this, 20);
    popTimer = singleShotTimer(this, 100);
    findtimer = singleShotTimer(this, 500);
    mfindTimer = singleShotTimer(this, 500);
    connect(firsttime, &QTimer::timeout, this, &Tfmordalin::firsttimeTimer);

    // The memo editor's starting texts.
    {
        QFont f(QStringLiteral("굴림체"));
        f.setPixelSize(12);
        MemoEditor->RichEdit1->setFont(f);
        MemoEditor->RichEdit1->setAcceptRichText(true);
        MemoEditor->RichEdit1->setPlainText(QStringLiteral("  [파일 열기]단추나 메뉴를 이용하여 파일을 열면\n"
                                                   "  이곳에 그 내용이 나타납니다.\n"
                                                   "\n"
                                                   "  이곳에는 그림,소리(OLE)도 삽입할 수 있습니다. "));
        MemoEditor->RichEdit1->document()->setModified(false);
        MemoEditor->PlusMemo1->setPlainText(QStringLiteral("[열기]단추를 클릭하여 \n파일을 불러오면 그 내용을 볼 수 있습니다."));
    }
    {
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(11);
        MemoEditor->Ruler->setFont(f);
        MemoEditor->Ruler->setText(BuildRulerText());
    }
    TabSet1->setCurrentIndex(MemoEditor->Notebook1->currentIndex());
    connect(TabSet1, &QTabBar::currentChanged, MemoEditor->Notebook1, &QStackedWidget::setCurrentIndex);
    // The viewer's "워드패드로 전환" turns the page: the tab follows.
    connect(MemoEditor->Notebook1, &QStackedWidget::currentChanged, TabSet1, &QTabBar::setCurrentIndex);

    // Button pictures; the buttons with captions keep them.
    const std::pair<QToolButton *, const char *> glyphs[] = {
        {ui->SpeedButton2, "new"}, {ui->SpeedButton1, "open"}, {ui->SpeedButton3, "search"},
        {ui->SpeedButton4, "memosearch"}, {ui->kornamebtn, "korname"}, {ui->rtdbtn, "rtd"},
        {ui->RxGIFAnimator1, "web"}};
    for (const auto &[b, kind] : glyphs) {
        b->setIcon(buttonGlyph(QLatin1String(kind)));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }

    // Panel sizes: the top panel 181 high, the input screen 253 wide.
    ui->Splitter2->setStretchFactor(0, 0);
    ui->Splitter2->setStretchFactor(1, 1);
    ui->Splitter2->setSizes({181, 400});
    ui->Splitter1->setStretchFactor(0, 0);
    ui->Splitter1->setStretchFactor(1, 1);
    ui->Splitter1->setSizes({qMax(253, ui->Panel2Buttons->sizeHint().width()), 500});

    // The record list's pop-up menu; its commands come with searching and sorting.
    auto *gridMenu = new QMenu(this);
    gridMenu->setObjectName(QStringLiteral("gridPop"));
    auto gridItem = [gridMenu](const char16_t *text, const char *name) {
        QAction *a = gridMenu->addAction(QString::fromUtf16(text));
        a->setObjectName(QLatin1String(name));
        a->setEnabled(false);
        return a;
    };
    m_gridPop.find = gridItem(u"찾기", "gridFind");
    m_gridPop.findNext = gridItem(u"다음찾기", "gridFindnext");
    m_gridPop.sort = gridItem(u"현재 필드로 정렬", "gridSort");
    m_gridPop.multiSort = gridItem(u"복합 정렬", "gridMultiSort");
    m_gridPop.collect = gridItem(u"검색하여 모으기", "gridCollect");
    connect(ui->DBGrid1, &QWidget::customContextMenuRequested, this,
            [this, gridMenu](const QPoint &p) { gridMenu->popup(ui->DBGrid1->viewport()->mapToGlobal(p)); });

    declareWindowCommands();

    m_probe = new ModemProbe(this);
    connect(m_probe, &ModemProbe::finished, this, [this](int port, const QString &name) {
        if (port > 0) {
            Dialer1.port = port;
            Dialer1.portName = name;
        }
    });

    ReadScreenSettings();
    m_webAddress = webPageAddress();
    connectSettings();
    setupRecordEntry();
    setupBackup();
    setupDesigner();
    setupSearch();
    setupMemoSearch();
    setupPrint();
    setupMaintenance();
    setupImport();

    // Per-file state.
    clearInputScreen();
    Searching = false;
    FindForm = nullptr;
    FindMemoForm = nullptr;
    connectSession();

    // Until the first-time work has looked for the last file, no card file is open.
    SetUIState(UiState::Closed);
}

void Tfmordalin::ReadScreenSettings()
{
    if (m_settings->windowMaximized()) {
        setWindowState(windowState() | Qt::WindowMaximized);
    } else {
        // The first start fills most of the screen's free area, centred.
        QScreen *primary = QGuiApplication::primaryScreen();
        const QRect avail = primary ? primary->availableGeometry() : QRect(0, 0, 1024, 768);
        const QSize first(avail.width() * 4 / 5, avail.height() * 17 / 20);
        const QPoint centred = avail.topLeft() + QPoint((avail.width() - first.width()) / 2,
                                                         (avail.height() - first.height()) / 2);
        const QRect stored = m_settings->windowRect(QRect(centred, first));
        resize(qMax(stored.width(), 200), qMax(stored.height(), 150));
        // A position left from a larger or a second screen is brought back.
        QPoint pos = stored.topLeft();
        bool onScreen = false;
        for (QScreen *s : QGuiApplication::screens())
            if (s->availableGeometry().adjusted(0, 0, -40, -40).contains(pos))
                onScreen = true;
        if (!onScreen && QGuiApplication::primaryScreen())
            pos = QGuiApplication::primaryScreen()->availableGeometry().topLeft() + QPoint(10, 10);
        move(pos);
    }
    m_startModem = m_settings->modem();
    const bool ruler = m_settings->rulerShown();
    MemoEditor->Ruler->setVisible(ruler);
    ui->mnRuler->setChecked(ruler);
}

void Tfmordalin::connectSettings()
{
    connect(m_settings, &settings::Settings::samplesChanged, this, &Tfmordalin::ApplySettingSamples);
    connect(m_settings, &settings::Settings::homePageChanged, this, [this](const QString &address) {
        m_webAddress = address;
        SetUIState(m_uiState);
    });
    // A new port is applied at once (also one chosen when dialing).
    connect(m_settings, &settings::Settings::modemChanged, this, [this](int value) {
        Dialer1.canGo = value != 0;
        if (value >= 1)
            ApplyModemSetting(value);
    });
}

void Tfmordalin::ApplyModemSetting(int value)
{
    if (value <= 0) {
        Dialer1.canGo = false;
        return;
    }
    Dialer1.canGo = true;
    Dialer1.Mode = value == accessory::TelephonySetting ? TDialerState::mTapi : TDialerState::mDirect;
    if (value == 1) {
        if (!m_probe->running())
            m_probe->start();
    } else if (value <= 5) {
        Dialer1.port = value - 1;
        Dialer1.portName.clear();
    }
}

void Tfmordalin::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        firsttime->start();
    }
}

void Tfmordalin::firsttimeTimer()
{
    firsttime->stop();
    ApplySettingSamples();
    // The port probe runs only now, with the window on screen, and never waits.
    ApplyModemSetting(m_startModem);

    const QString stored = m_settings->lastFile();
    if (!stored.isEmpty()) {
        const QString path = paths::findFile(paths::fromStoredPath(stored));
        if (QFileInfo(path).isFile())
            OpenCardFile(path);
    }
    if (!tableOpen()) {
        SetUIState(UiState::Closed);
    } else if (isReady(ui->mkBack) && !m_settings->backupOnOpen() && !m_settings->backupOnClose()) {
        ui::information(this, QStringLiteral("현재 귀하의 환경설정치에 의하면\r파일을 열거나 닫을때 백업저장여부를 묻지 않도록\r"
                                             "설정되어 있습니다.\r\r메뉴[파일]-[환경설정]을 선택하여 백업저장여부를\r"
                                             "파일열때나 닫을때 중 한번이라도 묻도록 설정하십시오.\r  (번거롭지만, 만일을 위하여...)"));
    }
}

void Tfmordalin::ApplySettingSamples()
{
    const QFont editFont = m_settings->sampleFont(1);
    const bool fontChanged = ui->panpanContents->font() != editFont;
    ui->panpan->setFont(editFont);
    ui->panpanContents->setFont(editFont);
    // Labels and fields take the size of a new input font, and the memo on
    // screen a new memo font and colour at once rather than at the next
    // move: the record is shown again then, and only then, since showing it
    // again puts a long memo into the editor anew.
    const bool memoSampleChanged = memoFont() != m_memoShownFont || memoColour() != m_memoShownColour;
    if (tableOpen() && !editPending() && !designing() && (fontChanged || memoSampleChanged)) {
        if (fontChanged)
            buildInputScreen();
        Timer1Timer();
    }
    for (TEnterEdit *e : ui->panpanContents->findChildren<TEnterEdit *>())
        e->setColor(m_settings->sampleBack(1));
    // The input font's colour is that of the labels and of the text typed
    // into every field; the fields of a card file opened later inherit it.
    QPalette screen = ui->panpanContents->palette();
    for (auto g : {QPalette::Active, QPalette::Inactive}) {
        screen.setColor(g, QPalette::WindowText, m_settings->sampleColor(1));
        screen.setColor(g, QPalette::Text, m_settings->sampleColor(1));
    }
    ui->panpanContents->setPalette(screen);

    auto colour = [](QWidget *w, const QColor &text, const QColor &back) {
        QPalette p = w->palette();
        for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            if (text.isValid())
                p.setColor(g, QPalette::Text, text);
            p.setColor(g, QPalette::Base, back);
        }
        w->setPalette(p);
    };
    ui->DBGrid1->setFont(m_settings->sampleFont(3));
    // A row is as high as a one-line box in the list's font.
    QLineEdit rowProbe;
    rowProbe.setFont(m_settings->sampleFont(3));
    ui->DBGrid1->verticalHeader()->setDefaultSectionSize(rowProbe.sizeHint().height());
    colour(ui->DBGrid1, m_settings->sampleColor(3), m_settings->sampleBack(3));
    colour(MemoEditor->RichEdit1, QColor(), m_settings->sampleBack(2));
    MemoEditor->PlusMemo1->setFont(m_settings->sampleFont(2));
    colour(MemoEditor->PlusMemo1, m_settings->sampleColor(2), m_settings->sampleBack(2));
}

void Tfmordalin::SetUIState(UiState State)
{
    m_uiState = State;
    m_commands.apply(State, m_session.isReadOnly());
    showReadOnly();
}

void Tfmordalin::showReadOnly()
{
    // The commands that write are off through the command table; the fields
    // and the memo take no typing either.
    const bool readOnly = m_session.isOpen() && m_session.isReadOnly();
    if (Screen) {
        for (int i = 1; i <= Screen->FieldCount; ++i) {
            if (Screen->FieldEdits[i])
                Screen->FieldEdits[i]->setReadOnly(readOnly);
            if (Screen->FieldMemos[i])
                Screen->FieldMemos[i]->setReadOnly(readOnly);
        }
    }
    MemoEditor->RichEdit1->setReadOnly(readOnly);
    MemoEditor->showReadOnly();
}

bool Tfmordalin::rtfPageShown() const
{
    return MemoEditor->Notebook1->currentIndex() == 0;
}

void Tfmordalin::declareWindowCommands()
{
    using S = UiState;
    const States all = States::all();
    const auto webPage = [this] { return isWebAddress(m_webAddress); };
    const auto rtfPage = [this] { return rtfPageShown(); };
    m_commands.declare({
        {ui->mnExit, [this] { mnExitClick(); }, all},
        {ui->SpeedButton5, [this] { SpeedButton5Click(); }, S::Normal | S::Input | S::Closed},
        {ui->N17, [this] { N17Click(); }, all},
        {ui->mnRefresh, [this] { mnRefreshClick(); }, S::Normal},
        {ui->mnRuler, [this] { rulerbtnClick(); }, S::Normal},
        {MemoEditor->rulerbtn, [this] { rulerbtnClick(); }, all},
        {ui->N15, [this] { N15Click(); }, all},
        {ui->About1, [this] { About1Click(); }, all},
        {ui->N79, [this] { N79Click(); }, S::Normal, Access::Reads, webPage},
        {ui->RxGIFAnimator1, [this] { RxGIFAnimator1Click(); }, all, Access::Reads, webPage},
        {ui->mnCalendar, [this] { mnCalendarClick(); }, S::Normal | S::Input, Access::Writes},
        {ui->N5, [this] { N5Click(); }, S::Normal | S::Input},
        {ui->N77, [this] { N77Click(); }, S::Normal},
        {ui->N2, [this] { N2Click(); }, S::Normal | S::Closed},
        {ui->SpeedButton2, [this] { N2Click(); }, S::Normal | S::Closed},
        {ui->N39, [this] { N39Click(); }, S::Normal, Access::Writes},
        // The panels that follow the state.
        {MemoEditor->ToolBar, {}, S::Normal | S::Input},
        {TabSet1, {}, S::Normal},
        {memoTabs, {}, S::Normal | S::Input},
        {MemoEditor->Ruler, {}, S::Normal | S::Input},
        {ui->DBGrid1, {}, S::Normal | S::Input},
        {MemoEditor->RichEdit1, {}, S::Normal | S::Input},
        // The memo editor's commands; its undo item is on only while there is
        // something to undo, whatever the state.
        {ui->mnMemoSave, [this] { MemoEditor->SaveButtonClick(); }, S::Normal | S::Input, Access::Reads, rtfPage},
        {ui->mnMemoLoad, [this] { MemoEditor->OpenButtonClick(); }, S::Normal | S::Input, Access::Writes, rtfPage},
        {ui->mnSelectAll, [this] { MemoEditor->mnSelectAllClick(); }, S::Normal | S::Input, Access::Reads, rtfPage},
        {ui->mnCopy, [this] { MemoEditor->mnCopyClick(); }, S::Normal | S::Input, Access::Reads, rtfPage},
        {ui->mnCut, [this] { MemoEditor->mnCutClick(); }, S::Normal | S::Input, Access::Writes, rtfPage},
        {ui->mnPaste, [this] { MemoEditor->mnPasteClick(); }, S::Normal | S::Input, Access::Writes, rtfPage},
        {ui->mnRedo, [this] { MemoEditor->mnRedoClick(); }, States(), Access::Writes},
        {ui->mnFont, [this] { MemoEditor->mnFontClick(); }, S::Normal | S::Input, Access::Writes, rtfPage},
        {ui->mnBmp, [this] { MemoEditor->bmpbtnClick(1); }, S::Normal | S::Input, Access::Writes, rtfPage},
        {ui->mnWav, [this] { MemoEditor->bmpbtnClick(2); }, S::Normal | S::Input, Access::Writes, rtfPage},
        {ui->mnObject, [this] { MemoEditor->mnObjectClick(); }, S::Normal | S::Input, Access::Writes, rtfPage},
    });
}

// ---- Commands ---------------------------------------------------------------

void Tfmordalin::N2Click()
{
    if (!designing())
        newFileCommand(m_session, this, [this](const QString &path) { return OpenCardFile(path); }, isReady(ui->N13));
}

void Tfmordalin::N39Click()
{
    if (!designing())
        restructureCommand(m_session, this);
}

void Tfmordalin::mnExitClick()
{
    close();
}

void Tfmordalin::SpeedButton5Click()
{
    close();
}

void Tfmordalin::N17Click()
{
    // The page of the main window, at the part about what the window is doing.
    QString section;
    if (m_uiState == UiState::Input)
        section = QStringLiteral("entry");
    else if (m_uiState == UiState::Designer)
        section = QStringLiteral("designer");
    showHelp(10, section);
}

void Tfmordalin::mnRefreshClick()
{
    if (!tableOpen())
        return;
    if (!m_session.refresh()) {
        ui::warning(this, m_session.lastError());
        return;
    }
    if (!editPending())
        Timer1Timer();
}

void Tfmordalin::labnumDblClick()
{
    if (!tableOpen())
        return;
    if (!m_session.recount())
        ui::warning(this, m_session.lastError());
    ui->labnum->setText(QString::number(m_session.recordCount()));
}

void Tfmordalin::rulerbtnClick()
{
    const bool show = !MemoEditor->Ruler->isVisible();
    MemoEditor->Ruler->setVisible(show);
    ui->mnRuler->setChecked(show);
    m_settings->setRulerShown(show);
    if (!m_settings->save())
        ui::warning(this, QStringLiteral("환경설정 파일을 저장할 수 없습니다.\r") + m_settings->path());
}

void Tfmordalin::N15Click()
{
    if (QString why; !cardfile::mayRunWholeFileCommand(m_session, &why)) {
        ui::information(this, why);
        return;
    }
    if (m_config)
        m_config->execFirstPage();
}

void Tfmordalin::About1Click()
{
    if (designing())
        return;
    Tfmabout box(this, false, webPageAddress());
    box.centreOn(this);
    box.exec();
}

QString Tfmordalin::webPageAddress() const
{
    return m_settings->homePage();
}

bool Tfmordalin::isWebAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

void Tfmordalin::N79Click()
{
    const QString address = webPageAddress();
    if (!isWebAddress(address)) {
        ui::information(this, QStringLiteral("홈페이지 주소가 설정되어 있지 않거나 올바르지 않습니다.\r"
                                             "(http:// 또는 https:// 로 시작하는 주소만 열 수 있습니다.)"));
        return;
    }
    QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode));
}

void Tfmordalin::RxGIFAnimator1Click()
{
    N79Click();
}

QWidget *Tfmordalin::focusedField() const
{
    QWidget *w = focusWidget();
    if (!w || !Screen || designing())
        return nullptr;
    const int tag = entry::InputScreen::fieldOf(w);
    return tag >= 1 && tag <= Screen->FieldCount && Screen->control(tag) == w ? w : nullptr;
}

void Tfmordalin::mnCalendarClick()
{
    auto *calendar = findChild<Tfmcalend *>(QString(), Qt::FindDirectChildrenOnly);
    if (!calendar)
        calendar = new Tfmcalend(this);
    const auto mode = m_session.mode();
    const bool editing = mode == cardfile::EditMode::Editing || mode == cardfile::EditMode::Adding;
    accessory::calendarCommand(calendar, this, focusedField(), editing, [this] { typingStartsEntry(); });
}

void Tfmordalin::N5Click()
{
    accessory::dialCommand(Dialer1, *m_settings, this, focusedField());
}

void Tfmordalin::N77Click()
{
    accessory::linkCommand(this, focusedField());
}

// ---- Shut-down --------------------------------------------------------------

void Tfmordalin::offerCloseBackup()
{
    // Offered only when the settings ask for it and the card file changed,
    // and once per close: the close query and the table's closing both come
    // here at shut-down.
    if (!isReady(ui->mkBack) || !m_settings->backupOnClose() || !m_session.changed() || m_closeBackupOffered)
        return;
    m_closeBackupOffered = true;
    mkBackClick();
}

void Tfmordalin::FormCloseQuery(bool &CanClose)
{
    CanClose = true;
    if (editPending()) {
        switch (ui::questionYesNoCancel(this, QStringLiteral("현재 ") + cardfile::editPendingMessage() + QStringLiteral("\r작업 중인 데이타를 저장하시겠습니까?"))) {
        case ui::Answer::Cancel:
            CanClose = false;
            return;
        case ui::Answer::Yes:
            // A record that could not be stored keeps the window open with
            // the typed record on screen.
            if (!savedbbtnClick() || editPending()) {
                CanClose = false;
                return;
            }
            break;
        case ui::Answer::No:
            canceldbbtnClick();
            break;
        }
    }

    Tfmclose dlg(this);
    dlg.ui->closeCheck->setChecked(m_settings->closeConfirm());
    if (dlg.ui->closeCheck->isChecked()) {
        if (dlg.exec() != QDialog::Accepted) {
            CanClose = false;
            return;
        }
        m_settings->setCloseConfirm(dlg.ui->closeCheck->isChecked());
        if (!m_settings->save())
            ui::warning(this, QStringLiteral("환경설정 파일을 저장할 수 없습니다.\r") + m_settings->path());
    }
    offerCloseBackup();
}

void Tfmordalin::FormClose()
{
    // Closing the table asks for a missing description and updates the descriptor.
    const QString lastFile = m_session.path();
    // The search windows go with the program, asking nothing more.
    freeSearchWindows();
    closeCardFile();
    quitHelp();

    m_settings->setWindowPlace(isMaximized(), QRect(pos(), size()));
    // Inside the program folder the path is kept relative to it, compared by
    // whole folder names. A path CP949 cannot hold is not kept at all.
    QString last = paths::toStoredPath(lastFile);
    if (!codec::canEncode(last))
        last.clear();
    m_settings->setLastFile(last);
    if (!m_settings->save())
        ui::warning(this, QStringLiteral("환경설정 파일을 저장할 수 없습니다.\r") + m_settings->path());
}

void Tfmordalin::closeEvent(QCloseEvent *e)
{
    bool canClose = true;
    if (!NoCloseQuery)
        FormCloseQuery(canClose);
    if (!canClose) {
        e->ignore();
        return;
    }
    FormClose();
    e->accept();
}

bool Tfmordalin::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::KeyPress && o->isWidgetType() && static_cast<QWidget *>(o)->window() == this) {
        // The key of a command that is off (Alt+P while a record is entered)
        // is not text for the control with the focus. Keys that type nothing
        // stay the control's own (Ctrl+Shift+Z redoes in a field).
        const auto *key = static_cast<QKeyEvent *>(e);
        QAction *off = m_commands.disabledShortcut(key->keyCombination());
        if (off && off == ui->mnNewdb) {
            // F10 always starts a new record or says why it cannot.
            newdbbtnClick();
            return true;
        }
        if (off && !key->text().isEmpty() && key->text().at(0).isPrint())
            return true;
    }
    if (fieldEvent(o, e))
        return true;
    if (o == ui->labnum && e->type() == QEvent::MouseButtonDblClick) {
        labnumDblClick();
        return true;
    }
    if (o == ui->DBGrid1 && e->type() == QEvent::Resize) {
        // A list that changes its height (the edit banner going, a splitter
        // moved) keeps its scroll position; the row it marks is brought back
        // into view once the list has taken its new size.
        QTimer::singleShot(0, this, [this] {
            if (ui->DBGrid1->currentIndex().isValid())
                ui->DBGrid1->scrollTo(ui->DBGrid1->currentIndex());
        });
    }
    return QMainWindow::eventFilter(o, e);
}

