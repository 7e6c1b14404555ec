// Opening a card file, building its input screen, and closing it.

#include "cardfile/mainwindow/Umain.h"

#include "cardfile/config/Uconfig.h"
#include "cardfile/mainwindow/engineerror.h"
#include "cardfile/mainwindow/Uinput.h"
#include "cardfile/model/cardfileset.h"
#include "cardfile/model/descriptor.h"
#include "cardfile/model/restructure.h"
#include "cardfile/open/Ucrypt2.h"
#include "components/dataset/recordlistmodel.h"
#include "components/input/entedit.h"
#include "engine/table.h"
#include "platform/codec.h"
#include "platform/paths.h"
#include "platform/ui.h"

#include "ui_Tfmordalin.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTimer>

namespace {

const QString programCaption = QStringLiteral("오르달리");
const QString captionPrefix = QStringLiteral("오르달리 - ");

QString text(const std::string &bytes)
{
    return codec::fromCp949(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

QString text(const QByteArray &bytes)
{
    return codec::fromCp949(bytes);
}

// Engine field type of field i (1-based), upper case.
char fieldType(const engine::Table &t, int i)
{
    const std::string type = t.FieldType(t.FieldName(i));
    return type.empty() ? ' ' : char(std::toupper(static_cast<unsigned char>(type[0])));
}

// The memo file names the card file; a table without memo fields has none,
// so its table stands for it.
bool cardFileExists(const QString &memoPath)
{
    return QFileInfo(memoPath).isFile() || QFileInfo(paths::findSibling(memoPath, QStringLiteral(".DBF"))).isFile();
}

} // namespace

// ---- The open command -------------------------------------------------------

void Tfmordalin::SpeedButton1Click()
{
    if (Designing)
        return;
    if (editPending()) {
        ui::information(this, QStringLiteral("데이타 수정/추가 중입니다."));
        return;
    }
    QFileDialog dlg(this, QStringLiteral("파일열기"), paths::programDir());
    dlg.setObjectName(QStringLiteral("OpenDb1"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilters({QStringLiteral("오르달리, 메모 파일 (*.QLV *.qlv *.SMT *.smt)"),
                        QStringLiteral("오르달리 파일 (*.QLV *.qlv)"),
                        QStringLiteral("메모 데이타 파일 (*.SMT *.smt)")});
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    openChosenFile(dlg.selectedFiles().first());
}

void Tfmordalin::openChosenFile(const QString &chosen)
{
    const QFileInfo info(chosen);
    const QString ext = info.suffix().toUpper();
    QString path;
    if (ext == QLatin1String("SMT")) {
        if (!cardfile::isValidBaseName(info.fileName())) {
            ui::information(this, QStringLiteral("파일명이 영문자로 된 파일만 읽어올릴 수 있습니다."));
            return;
        }
        path = info.absoluteFilePath();
        const QString layoutMemo = QDir(paths::programDir()).filePath(QStringLiteral("prtformo.smt"));
        if (path.toUpper() == layoutMemo.toUpper()) {
            ui::information(this, QStringLiteral("본 프로그램이 사용중인 파일입니다."));
            return;
        }
    } else if (ext == QLatin1String("QLV")) {
        // A sound line whose memo file is missing still names the card file:
        // one without memo fields has its table only, and a card file that is
        // gone gets the message of a file that cannot open.
        const cardfile::PointerTarget target = cardfile::readPointerFile(info.absoluteFilePath());
        if (!target.lineValid) {
            ui::information(this, QStringLiteral("임의로 수정된 파일인 것 같습니다.\r읽을 수가 없습니다."));
            return;
        }
        path = target.memoPath;
    } else {
        ui::information(this, QStringLiteral("본 프로그램에서 사용할 수 없는 파일입니다."));
        return;
    }

    if (!cardFileExists(path)) {
        ui::information(this, QStringLiteral("파일을 열 수 없습니다.\r오르달리용 파일이 아니거나\r망가진 파일인지 확인해보십시오."));
        return;
    }
    if (OpenCardFile(path) || m_openToldUser)
        return;
    // Opening failed without a word of why: the program is started anew.
    CurFile.clear();
    SetUIState(QStringLiteral("파일닫힘"));
    ui::warning(this, QStringLiteral("파일열기 오류:\r데이타 파일에 문제가 있거나\r시스템이 불안합니다.\r\r일단, 프로그램을 다시 실행하십시오."));
    close();
}

// ---- Opening ----------------------------------------------------------------

void Tfmordalin::clearInputScreen()
{
    FieldNames.fill(QByteArray());
    FieldEdits.fill(nullptr);
    FieldMemos.fill(nullptr);
    FieldLabels.fill(nullptr);
    MemoFields.fill(QByteArray());
    MemoKinds.fill(0);
    FieldCount = 0;
    MemoCount = 0;
    qDeleteAll(ui->panpanContents->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    // No tab of the previous card file stays behind a failed open.
    if (memoTabs) {
        const QSignalBlocker b(memoTabs);
        while (memoTabs->count() > 0)
            memoTabs->removeTab(0);
    }
}

bool Tfmordalin::abandonOpen(const QString &message)
{
    if (Table1->IsOpen()) {
        Table1->BeforeClose = nullptr;
        closeCardFile();
    }
    engine::SetShowDeleted(false);
    clearInputScreen();
    CurFile.clear();
    ui->Labelrec->clear();
    ui->DBGrid1->show();
    m_openToldUser = true;
    SetUIState(QStringLiteral("파일닫힘"));
    ui::warning(this, message);
    return false;
}

bool Tfmordalin::OpenCardFile(const QString &path)
{
    m_openToldUser = false;
    if (!cardFileExists(path))
        return false;

    clearInputScreen();
    for (QPointer<QWidget> *form : {&FindForm, &FindMemoForm}) {
        if (*form) {
            (*form)->hide();
            (*form)->deleteLater();
        }
        *form = nullptr;
    }

    closeCardFile();
    Table1->AfterScroll = nullptr;
    Timer1->stop();
    Mode = QStringLiteral("열기");
    CurFile.clear();
    ui->Labelrec->clear();
    ui->labnum->setText(QStringLiteral("0"));
    setWindowTitle(programCaption);
    ui->RichEdit1->clear();
    ui->PlusMemo1->clear();
    QFile::remove(QDir(paths::programDir()).filePath(QStringLiteral("__ndx.nsx")));
    QFile::remove(QDir(paths::programDir()).filePath(QStringLiteral("__ndx.ntx")));

    // A restructure interrupted by a crash is finished or undone first.
    if (!cardfile::finishRestructure(path))
        return abandonOpen(QStringLiteral("파일을 열 수 없습니다.\r파일 재구성이 중간에 멈춘 파일을 되살리지 못했습니다."));

    const cardfile::CardFileSet set(path);
    recordList->setTable(nullptr);
    engine::SetShowDeleted(true); // the header is read with deleted records visible
    EncryptedFile = false;
    FilePassword.clear();
    try {
        Table1->Open(QFile::encodeName(set.tablePath()).toStdString(), engine::DriverNsx);
    } catch (const engine::Error &e) {
        return abandonOpen(QStringLiteral("파일을 열 수 없습니다.\r오르달리용 파일이 아니거나\r망가진 파일인지 확인해보십시오.\r\r") +
                           engineErrorText(e));
    }

    if (Table1->IsEncrypted(0)) {
        ui->DBGrid1->hide();
        Tfmcrypt2 prompt(this);
        prompt.TargetTable = Table1.get();
        if (prompt.exec() != QDialog::Accepted)
            return abandonOpen(QStringLiteral("파일을 열 수 없습니다."));
        FilePassword = prompt.password();
        EncryptedFile = true;
    }

    ui->DBGrid1->show();
    CurFile = path;
    ui->Labelrec->setText(QDir::toNativeSeparators(path));
    const QSignalBlocker blockTabs(memoTabs);

    cardfile::Descriptor desc(set.descriptorPath());
    DefLeft = desc.defLeft();
    RecordCount = desc.dataEA();

    try {
        QStringList names;
        for (int i = 1; i <= Table1->FieldCount(); ++i)
            names << QString::fromLatin1(Table1->FieldName(i));
        if (cardfile::isLegacyLayout(names))
            buildLegacyLayout(desc);
        else
            buildGeneralLayout(desc);
    } catch (const engine::Error &e) {
        return abandonOpen(QStringLiteral("파일을 열 수 없습니다.\r") + engineErrorText(e));
    }

    // Panel sizes from the controls, unless the descriptor keeps its own.
    int bottom = 0, right = 0;
    for (QWidget *w : ui->panpanContents->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        bottom = qMax(bottom, w->geometry().bottom() + 1);
        right = qMax(right, w->geometry().right() + 1);
    }
    ui->panpanContents->resize(qMax(right + 4, 10), qMax(bottom + 4, 10));
    // The panels hold the whole input screen at least (its frame and the button row included).
    const int frame = 2 * ui->panpan->frameWidth();
    const int mheight = qMax(desc.mheight(bottom + 40),
                             ui->Panel2Buttons->sizeHint().height() + ui->panel2Layout->spacing() + bottom + 4 + frame);
    if (mheight < height() - 110) {
        const int total = ui->Splitter2->sizes().value(0) + ui->Splitter2->sizes().value(1);
        ui->Splitter2->setSizes({mheight, qMax(total - mheight, 50)});
    }
    const int mwidth = qMax(desc.mwidth(right + 8), right + 4 + frame);
    if (mwidth < width() - 35) {
        const int total = ui->Splitter1->sizes().value(0) + ui->Splitter1->sizes().value(1);
        ui->Splitter1->setSizes({mwidth, qMax(total - mwidth, 50)});
    }

    // The description names the pointer file, which is made again when missing.
    if (windowTitle() == programCaption) {
        NoComment = true;
    } else {
        NoComment = false;
        const QByteArray description =
            cardfile::cleanDescription(codec::toCp949(windowTitle().mid(captionPrefix.size()).trimmed()));
        if (!description.isEmpty() && cardfile::findPointerFile(set.folder(), description).isEmpty())
            cardfile::writePointerFile(set.folder(), description, set.memoFileName());
    }

    engine::SetShowDeleted(false);
    Table1->BeforeClose = [this](engine::Table &) { Table1BeforeClose(); };
    Table1->AfterPost = [this](engine::Table &) { Changed = false; };
    Table1->AfterCancel = [this](engine::Table &) { Changed = false; };
    Table1->AfterScroll = [this](engine::Table &) { Timer1->start(); };

    try {
        const int where = fmconfig ? fmconfig->RaRposIndex() : 0;
        if (where == 0)
            Table1->First();
        else if (where == 1)
            Table1->Last();
        Timer1->start();
        Changed = false;
        if (RecordCount == -1)
            RecordCount = int(Table1->Count());
    } catch (const engine::Error &e) {
        return abandonOpen(QStringLiteral("파일을 열 수 없습니다.\r") + engineErrorText(e));
    }
    ui->labnum->setText(QString::number(RecordCount));
    // The backup on open comes with the backup command.
    return tableOpen();
}

void Tfmordalin::buildGeneralLayout(cardfile::Descriptor &desc)
{
    std::vector<int> textFields;
    for (int i = 1; i <= Table1->FieldCount(); ++i) {
        const std::string name = Table1->FieldName(i);
        const char type = fieldType(*Table1, i);
        if (cardfile::isMemoType(type)) {
            Table1->SetFieldVisible(name, false);
            if (MemoCount < MaxMemos) {
                ++MemoCount;
                MemoKinds[MemoCount] = 2;
                MemoFields[MemoCount] = QByteArray::fromStdString(name);
            }
        } else if (cardfile::isTextType(type) && FieldCount < MaxFields) {
            ++FieldCount;
            FieldNames[FieldCount] = QByteArray::fromStdString(name);
            textFields.push_back(i);
        }
    }

    while (memoTabs->count() > 0)
        memoTabs->removeTab(0);
    for (int k = 1; k <= MemoCount; ++k) {
        const QByteArray label = desc.korname(MemoFields[k], k);
        Table1->SetDisplayLabel(MemoFields[k].toStdString(), label.toStdString());
        memoTabs->addTab(text(label));
    }
    memoTabs->setCurrentIndex(0);
    CurMemo = 1;

    for (int i = 1; i <= FieldCount; ++i) {
        const QByteArray label = desc.korname(FieldNames[i]);
        Table1->SetDisplayLabel(FieldNames[i].toStdString(), label.toStdString());
        addTextField(i, FieldNames[i], text(label), desc.isMultiLine(FieldNames[i]),
                     Table1->FieldWidth(FieldNames[i].toStdString()), desc, false);
    }
    const QByteArray comment = desc.comment();
    if (!comment.isEmpty())
        setWindowTitle(captionPrefix + text(comment));
}

void Tfmordalin::buildLegacyLayout(cardfile::Descriptor &desc)
{
    for (int i = 1; i <= Table1->FieldCount(); ++i)
        Table1->SetFieldVisible(Table1->FieldName(i), i > 6);

    while (memoTabs->count() > 0)
        memoTabs->removeTab(0);
    memoTabs->addTab(cardfile::legacyMemoCaption());
    memoTabs->setCurrentIndex(0);
    MemoFields[1] = QByteArray::fromStdString(Table1->FieldName(1));
    Table1->SetDisplayLabel(Table1->FieldName(1), codec::toCp949(cardfile::legacyMemoCaption()).toStdString());
    MemoKinds[1] = 2;
    MemoCount = 1;
    CurMemo = 1;

    const QStringList names = cardfile::legacyTextFields();
    FieldCount = int(names.size());
    for (int i = 1; i <= FieldCount; ++i)
        FieldNames[i] = names[i - 1].toLatin1();

    // Record 1 may be a header record that holds the description and the labels.
    QStringList labels = cardfile::legacyDefaultLabels();
    QByteArray comment = desc.comment();
    Table1->Go(1);
    if (Table1->FieldIndex("LOCK") > 0 && Table1->GetTrimString("LOCK") == "1") {
        if (comment.isEmpty())
            comment = QByteArray::fromStdString(Table1->GetTrimString("TIT2"));
        const QByteArray tit1 = QByteArray::fromStdString(Table1->GetString("TIT1"));
        for (int k = 0; k < 4; ++k)
            labels[k] = text(tit1.mid(k * 8, 8));
    }
    setWindowTitle(captionPrefix + text(comment));

    for (int i = 1; i <= FieldCount; ++i) {
        const QByteArray label = desc.korname(FieldNames[i], 0);
        const QByteArray shown = desc.hasKorname(FieldNames[i]) ? label : codec::toCp949(labels[i - 1]);
        Table1->SetDisplayLabel(FieldNames[i].toStdString(), shown.toStdString());
        addTextField(i, FieldNames[i], text(shown), false, 0, desc, true);
    }
}

void Tfmordalin::addTextField(int i, const QByteArray &name, const QString &caption, bool multi, int width,
                              cardfile::Descriptor &desc, bool legacy)
{
    const int screenWidth = ui->panpan->width();
    auto *label = new QLabel(caption, ui->panpanContents);
    label->setObjectName(QStringLiteral("Label_") + QString::fromLatin1(name));
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->adjustSize();
    label->move(desc.lLeft(name), desc.lTop(name, i));
    label->show();
    FieldLabels[i] = label;

    QWidget *control;
    if (multi) {
        auto *memo = new QPlainTextEdit(ui->panpanContents);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QPalette p = memo->palette();
        p.setColor(QPalette::Base, QColor(254, 249, 224));
        memo->setPalette(p);
        memo->setProperty("MaxLength", width);
        const int sampleHeight = fmconfig ? QFontMetrics(fmconfig->sampleFont(1)).height() + 8 : 21;
        memo->setGeometry(desc.eLeft(name), desc.eTop(name, i), desc.eWidth(name, screenWidth),
                          desc.eHeight(name, sampleHeight));
        FieldMemos[i] = memo;
        control = memo;
        connect(memo, &QPlainTextEdit::textChanged, this, [this, memo] {
            // The field holds at most its width in CP949 bytes.
            const int max = memo->property("MaxLength").toInt();
            QString t = memo->toPlainText();
            t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
            if (max > 0 && codec::byteLength(t) > max) {
                const QSignalBlocker b(memo);
                QString cut = codec::truncateText(t, max);
                cut.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                if (cut.endsWith(QLatin1Char('\r')))
                    cut.chop(1);
                memo->setPlainText(cut);
                memo->moveCursor(QTextCursor::End);
            }
            fieldChanged();
        });
    } else {
        auto *edit = new TEnterEdit(ui->panpanContents);
        if (!legacy)
            edit->setMaxLength(width);
        else if (fmconfig)
            edit->setColor(fmconfig->sampleBack(1));
        else
            edit->setColor(QColor(Qt::white));
        if (legacy)
            edit->setToolTip(caption);
        edit->move(desc.eLeft(name), desc.eTop(name, i));
        edit->resize(desc.eWidth(name, screenWidth), edit->sizeHint().height());
        edit->OnKeyDown = [this](TEnterEdit *e, int &key, Qt::KeyboardModifiers) {
            if (key == Qt::Key_Insert && editPending()) {
                key = 0;
                ShowPickList(e);
            }
        };
        connect(edit, &QLineEdit::textChanged, this, [this] { fieldChanged(); });
        FieldEdits[i] = edit;
        control = edit;
    }
    control->setObjectName(QString::fromLatin1(name));
    control->setProperty("Tag", i);
    control->setAttribute(Qt::WA_InputMethodEnabled, true);
    control->installEventFilter(this);
    control->show();
}

// ---- Closing ----------------------------------------------------------------

void Tfmordalin::closeCardFile()
{
    if (!tableOpen())
        return;
    Timer1->stop();
    try {
        Table1->Close();
    } catch (const engine::Error &e) {
        ui::warning(this, QStringLiteral("파일을 닫는 중에 오류가 생겼습니다.\r") + engineErrorText(e));
    }
}

void Tfmordalin::Table1BeforeClose()
{
    const cardfile::CardFileSet set(CurFile);
    if (set.isNull())
        return;
    if (NoComment) {
        std::unique_ptr<Tfminput> own;
        Tfminput *box = fminput;
        if (!box) {
            own = std::make_unique<Tfminput>(this);
            box = own.get();
        }
        QString typed;
        if (box->Ask(QStringLiteral("지금 사용했던 파일에 한글 설명문이 없습니다.\r다음에 이 파일을 불러오기할 때, 알아보기 쉽게\r"
                                    "한글 이름을 입력해주십시오."),
                     cardfile::kMaxDescriptionBytes, &typed)) {
            const QByteArray description = cardfile::cleanDescription(codec::toCp949(typed.trimmed()));
            if (!description.isEmpty()) {
                cardfile::writePointerFile(set.folder(), description, set.memoFileName());
                cardfile::Descriptor d(set.descriptorPath());
                d.setComment(description);
                d.save();
                setWindowTitle(captionPrefix + text(description));
            }
        }
    }
    cardfile::Descriptor desc(set.descriptorPath());
    if (!desc.hasScreenHeight())
        desc.setMheight(ui->Panel1->height());
    if (!desc.hasScreenWidth())
        desc.setMwidth(ui->Panel2->width());
    desc.setDataEA(RecordCount);
    if (!desc.save())
        ui::warning(this, QStringLiteral("설명 파일을 저장할 수 없습니다.\r") + desc.path());
    // The backup on close comes with the backup command.
}
