/*
 * Prepares fonts and Qt's translation for the application, shows message boxes with Korean
 * buttons, and adjusts dialogs and read-only boxes. The message boxes pass their text through
 * messageText() and fall back to programTitle() when the title is empty. drawnFont() looks names
 * up in the substitution table that installFontSubstitutions() fills, so the table has to be
 * filled first.
 */
#include "platform/ui.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTranslator>

namespace ui {

void installFontSubstitutions()
{
    const QString coding = QStringLiteral("NanumGothicCoding");
    const QString gothic = QStringLiteral("NanumGothic");
    const QString myeongjo = QStringLiteral("NanumMyeongjo");
    QFont::insertSubstitution(QStringLiteral("굴림체"), coding);
    QFont::insertSubstitution(QStringLiteral("돋움체"), coding);
    QFont::insertSubstitution(QStringLiteral("굴림"), gothic);
    QFont::insertSubstitution(QStringLiteral("돋움"), gothic);
    QFont::insertSubstitution(QStringLiteral("바탕"), myeongjo);
    QFont::insertSubstitution(QStringLiteral("바탕체"), myeongjo);
    QFont::insertSubstitution(QStringLiteral("궁서"), myeongjo);
    QFont::insertSubstitution(QStringLiteral("궁서체"), myeongjo);
}

bool loadKoreanTranslation(QApplication &app)
{
    // The application is the parent because installTranslator() takes no ownership; the translator
    // then lives as long as the application. One that fails to load is deleted at once.
    auto *tr = new QTranslator(&app);
    if (tr->load(QLocale(QLocale::Korean), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        app.installTranslator(tr);
        return true;
    }
    delete tr;
    return false;
}

QString messageText(const QString &text)
{
    QString t = text;
    // The pairs go first: replacing the single "\r" first would turn each "\r\n" into two line
    // breaks.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

QString programTitle()
{
    return QStringLiteral("오르달리");
}

static void show(QWidget *parent, QMessageBox::Icon icon, const QString &text, const QString &title)
{
    QMessageBox box(icon, title.isEmpty() ? programTitle() : title, messageText(text), QMessageBox::NoButton, parent);
    box.addButton(QStringLiteral("확인"), QMessageBox::AcceptRole);
    box.exec();
}

void information(QWidget *parent, const QString &text, const QString &title)
{
    show(parent, QMessageBox::Information, text, title);
}

void warning(QWidget *parent, const QString &text, const QString &title)
{
    show(parent, QMessageBox::Warning, text, title);
}

bool question(QWidget *parent, const QString &text, const QString &title, bool defaultYes)
{
    QMessageBox box(QMessageBox::Question, title.isEmpty() ? programTitle() : title, messageText(text),
                    QMessageBox::NoButton, parent);
    QPushButton *yes = box.addButton(QStringLiteral("예"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("아니오"), QMessageBox::NoRole);
    box.setDefaultButton(defaultYes ? yes : no);
    // Escape or closing the box counts as "아니오", so the function then returns false even when yes
    // is the default button.
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

Answer questionYesNoCancel(QWidget *parent, const QString &text, const QString &title)
{
    QMessageBox box(QMessageBox::Question, title.isEmpty() ? programTitle() : title, messageText(text),
                    QMessageBox::NoButton, parent);
    QPushButton *yes = box.addButton(QStringLiteral("예"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("아니오"), QMessageBox::NoRole);
    QPushButton *cancel = box.addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == yes)
        return Answer::Yes;
    if (box.clickedButton() == no)
        return Answer::No;
    // Escape and closing the box end here too, through the escape button.
    return Answer::Cancel;
}

QFont drawnFont(const QFont &font)
{
    QFont shown = font;
    const QString face = font.family();
    const QString drawn = QFont::substitute(face); // the table keeps names in lower case
    // substitute() gives the name itself back when the table has no entry for it, and then the
    // font stays as it is. Case is ignored because the table's lower-case names would otherwise
    // look like different fonts.
    if (drawn.compare(face, Qt::CaseInsensitive) != 0)
        for (const QString &family : QFontDatabase::families())
            if (family.compare(drawn, Qt::CaseInsensitive) == 0) {
                // Takes the spelling of the font database. If the substitute is not installed, no
                // family matches and the font keeps its stored name.
                shown.setFamily(family);
                break;
            }
    return shown;
}

void fixSize(QDialog *d)
{
    d->setSizeGripEnabled(false);
    // Polishing applies the style and fonts first, so that the size hint is worked out from the
    // final ones.
    d->ensurePolished();
    QSize size = d->sizeHint();
    if (const QScreen *screen = d->screen())
        size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    // The minimum hint wins over the 90% limit: with 1000 pixels available the height is cut to
    // 900, but a dialog that needs at least 950 gets 950.
    d->setFixedSize(size.expandedTo(d->minimumSizeHint()));
}

namespace {

// Event filter that ends unwanted events by returning true, before the watched widget sees them;
// other events pass through with false.
class ReadOnlyGuard : public QObject
{
public:
    ReadOnlyGuard(QObject *parent, bool swallowEnter) : QObject(parent), m_swallowEnter(swallowEnter) {}

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::InputMethod:
            e->accept();
            return true;
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            e->ignore();
            return true;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(e)->key();
            if (m_swallowEnter && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
                // Accepted as well as filtered: Qt hands a key press that is not accepted on to
                // the parent, where the dialog would press its default button.
                e->accept();
                return true;
            }
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    bool m_swallowEnter;
};

} // namespace

void keepReadOnly(QWidget *box, bool swallowEnter)
{
    // The box owns the guard, so both go together. One guard serves the box and its viewport,
    // since a scroll area receives drops through the viewport.
    auto *guard = new ReadOnlyGuard(box, swallowEnter);
    QList<QWidget *> targets{box};
    if (auto *area = qobject_cast<QAbstractScrollArea *>(box))
        targets << area->viewport();
    for (QWidget *w : targets) {
        w->setAttribute(Qt::WA_InputMethodEnabled, false);
        w->setAcceptDrops(false);
        w->installEventFilter(guard);
    }
}

} // namespace ui
