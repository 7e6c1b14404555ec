#include "cardfile/search/Ufcopy.h"

#include "cardfile/model/cardfile.h"
#include "cardfile/model/cardfileset.h"
#include "cardfile/model/resultcopy.h"
#include "components/input/entedit.h"
#include "platform/codec.h"
#include "platform/help.h"
#include "platform/inputmode.h"
#include "platform/ui.h"

#include "ui_Tfmfcopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

Tfmfcopy::Tfmfcopy(cardfile::CardFile &session, const QList<quint32> &recnos, int source, QWidget *parent)
    : QDialog(parent), CopySource(source), ui(new Ui::Tfmfcopy), m_session(session), m_recnos(recnos)
{
    ui->setupUi(this);
    setProperty("HelpContext", 4300);
    installHelpKey(this);
    ui->Edit1->installEventFilter(this);
    ui->Edit2->setMaxLength(cardfile::kMaxDescriptionBytes);
    ui::setKoreanInputMode(ui->Edit2);
    ui::setLatinInputMode(ui->Edit1);

    connect(ui->SpeedButton1, &QPushButton::clicked, this, &Tfmfcopy::SpeedButton1Click);
    connect(ui->Button1, &QPushButton::clicked, this, &Tfmfcopy::Button1Click);

    chooseFile = [this]() {
        QFileDialog dlg(this, QStringLiteral("저장될 파일명 지정"));
        dlg.setObjectName(QStringLiteral("SaveDialog1"));
        dlg.setOption(QFileDialog::DontUseNativeDialog); // its name box takes what was typed
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDefaultSuffix(QStringLiteral("SMT"));
        dlg.setNameFilter(QStringLiteral("메모 데이타 파일 (*.smt *.SMT)"));
        if (!m_session.path().isEmpty())
            dlg.setDirectory(QFileInfo(m_session.path()).absolutePath());
        if (runTakingTypedKeys(dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return QString();
        return dlg.selectedFiles().first();
    };
    ui->Edit1->setFocus();
    ui::fixSize(this);
}

Tfmfcopy::~Tfmfcopy()
{
    delete ui;
}

namespace {

// While the file choice is open, this dialog takes no input of its own:
// clicks bring the choice back to the front, and the keys that still come
// here (typed before the window manager gave the choice the keyboard) go on
// to the choice's focused box, its file name.
class PassKeysOn : public QObject
{
public:
    PassKeysOn(QWidget *from, QFileDialog *to) : m_from(from), m_to(to)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~PassKeysOn() override { QCoreApplication::instance()->removeEventFilter(this); }

    void pass(const QEvent *e)
    {
        QWidget *box = m_to->focusWidget();
        if (!box)
            box = m_to->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!box)
            return;
        std::unique_ptr<QEvent> copy(e->clone());
        QCoreApplication::sendEvent(box, copy.get());
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (!o->isWidgetType() || static_cast<QWidget *>(o)->window() != m_from)
            return false;
        switch (e->type()) {
        case QEvent::ShortcutOverride:
            e->accept(); // no shortcut of this dialog: the key is passed on
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
            pass(e);
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            m_to->raise();
            m_to->activateWindow();
            return true;
        case QEvent::MouseButtonRelease:
        case QEvent::Wheel:
            return true;
        case QEvent::Close:
            e->ignore();
            return true;
        default:
            return false;
        }
    }

private:
    QWidget *m_from;
    QFileDialog *m_to;
};

} // namespace

int Tfmfcopy::runTakingTypedKeys(QFileDialog &dlg)
{
    // The choice is not modal: a modal window would have this dialog drop
    // the keys typed before the choice has the keyboard. It stands for a
    // modal one while it is open: this dialog takes nothing meanwhile, and
    // the windows behind it are held by this dialog's own modality.
    PassKeysOn passOn(this, &dlg);
    QEventLoop loop;
    connect(&dlg, &QDialog::finished, &loop, &QEventLoop::quit);
    dlg.show();
    dlg.raise();
    dlg.activateWindow();
    // The key that opened the choice begins the file name.
    if (m_openingKey)
        passOn.pass(m_openingKey.get());
    loop.exec();
    return dlg.isVisible() ? QDialog::Rejected : dlg.result();
}

void Tfmfcopy::SpeedButton1Click()
{
    chooseTarget(nullptr);
}

void Tfmfcopy::chooseTarget(const QKeyEvent *opening)
{
    m_openingKey.reset(opening ? opening->clone() : nullptr);
    const QString chosen = chooseFile ? chooseFile() : QString();
    m_openingKey.reset();
    if (chosen.isEmpty())
        return;
    const QFileInfo info(chosen);
    if (!cardfile::isValidBaseName(info.fileName())) {
        ui::information(this, QStringLiteral("파일명은 영문과 공란,밑줄( _ ),마이너스( - )를 사용해주십시오."));
        return;
    }
    // New card files take the upper-case extensions; the name stays as typed.
    QString base = info.fileName();
    if (const int dot = base.lastIndexOf(QLatin1Char('.')); dot > 0)
        base.truncate(dot);
    m_target = QDir(info.absolutePath()).filePath(base + QStringLiteral(".SMT"));
    ui->Edit1->setText(QDir::toNativeSeparators(m_target));
}

void Tfmfcopy::Button1Click()
{
    const QByteArray description = cardfile::cleanDescription(codec::toCp949(ui->Edit2->text().trimmed()));
    ui->Edit2->setText(codec::fromCp949(description));
    if (m_target.isEmpty() || description.isEmpty()) {
        ui::information(this, QStringLiteral("파일명과 파일설명을 모두 입력하십시오."));
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const cardfile::ResultCopyResult r = cardfile::copySearchResults(m_session, m_recnos, m_target, description);
    QGuiApplication::restoreOverrideCursor();
    if (!r.ok()) {
        ui::warning(this, cardfile::resultCopyMessage(r));
        return;
    }
    ui::information(this, QStringLiteral("파일 복사 완료"));
    accept();
}

bool Tfmfcopy::eventFilter(QObject *o, QEvent *e)
{
    if (o == ui->Edit1 && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab || k->key() == Qt::Key_Escape)
            return false;
        // Enter after a choice goes on to the description; any other key
        // opens the file choice, where what is typed goes into its name.
        if (enter && !m_target.isEmpty())
            ui->Edit2->setFocus();
        else if (enter || !k->text().isEmpty())
            chooseTarget(!enter && k->text().front().isPrint() ? k : nullptr);
        return true;
    }
    return QDialog::eventFilter(o, e);
}
