#include "cardfile/memo/Uole.h"

#include "cardfile/memo/Umemo.h"
#include "cardfile/memo/soundplayer.h"
#include "components/dirtree/dirtree.h"
#include "components/files/jpegtobmp.h"
#include "platform/awaywork.h"
#include "platform/help.h"
#include "platform/metafile/metafile.h"
#include "platform/paths.h"
#include "platform/rtf/rtf.h"

#include "ui_Tfmole.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QRubberBand>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextImageFormat>
#include <QToolButton>
#include <QUrl>
#include <QUuid>

#include <memory>

namespace {

constexpr int BarThickness = 6;

QString pictureFilter()
{
    return QStringLiteral("All (*.jpg *.jpeg *.bmp *.ico *.emf *.wmf *.JPG *.JPEG *.BMP *.ICO *.EMF *.WMF);;"
                          "JPEG Image File (*.jpg *.JPG);;JPEG Image File (*.jpeg *.JPEG);;Bitmaps (*.bmp *.BMP);;"
                          "Icons (*.ico *.ICO);;Enhanced Metafiles (*.emf *.EMF);;Metafiles (*.wmf *.WMF)");
}

} // namespace

// The bytes of a JPEG or PNG picture file whose picture has the given size
// (empty for other kinds): what the memo stores for it, as read.
static QByteArray encodedPicture(const QString &path, QSize size)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > 64 * 1024 * 1024)
        return {};
    QByteArray bytes = f.readAll();
    if (!bytes.startsWith("\xFF\xD8\xFF") && !bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return {};
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    if (QImageReader(&buf).size() != size)
        return {};
    buf.close();
    return bytes;
}

// The picture in the format the screen draws directly: premultiplied when
// it has transparency, plain RGB when it has none.
static QImage paintable(QImage img)
{
    if (img.isNull())
        return img;
    const QImage::Format want = img.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (img.format() != want)
        img.convertTo(want);
    return img;
}

QImage heldMetafileBitmap(const QByteArray &bytes)
{
    const QByteArray bmp = metafile::heldBitmap(bytes);
    if (bmp.isEmpty())
        return QImage();
    QImage img = QImage::fromData(bmp, "BMP");
    // Shown at the size the metafile gives, where the bitmap is stretched.
    const QSize given = metafile::givenSize(bytes);
    if (!img.isNull() && given.isValid() && img.size() != given)
        img = img.scaled(given, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return img;
}

QImage readMetafile(const QByteArray &bytes, QString *error, const std::atomic<bool> *stop)
{
    // Drawn at the size the metafile gives; one that gives none (a WMF
    // without the placeable header, an EMF without frame and bounds) shows
    // the bitmap it holds at that bitmap's size, and only without one is
    // drawn at the extent of its drawing.
    if (!metafile::givenSize(bytes).isValid()) {
        const QImage held = heldMetafileBitmap(bytes);
        if (!held.isNull())
            return held;
    }
    const metafile::Result drawn = metafile::draw(bytes, stop);
    if (!drawn.image.isNull())
        return drawn.image;
    // Where the helper found nothing to draw (libwmf draws no bitmap of
    // some records), the bitmap is shown; a metafile it gave up on (its
    // time or memory, a crash) is refused with why.
    if (drawn.refusal == metafile::Refusal::NothingDrawn || drawn.refusal == metafile::Refusal::Failed) {
        const QImage held = heldMetafileBitmap(bytes);
        if (!held.isNull())
            return held;
    }
    *error = drawn.refusal == metafile::Refusal::Stopped ? QString() : drawn.reason;
    return QImage();
}

QImage readMemoPicture(const QString &path, QString *error, const std::atomic<bool> *stop)
{
    const QString suffix = QFileInfo(path).suffix().toUpper();
    if (suffix == QLatin1String("JPG")) {
        TJpegToBmp j2b;
        j2b.JpegFile = path;
        j2b.BmpFile = QDir(paths::programDir()).filePath(QStringLiteral("__bmp.bmp"));
        try {
            j2b.Execute();
        } catch (const TJpegToBmp::Error &e) {
            *error = e.text();
            return QImage();
        }
        QImage img(j2b.BmpFile, "BMP");
        QFile::remove(j2b.BmpFile);
        if (img.isNull())
            *error = QStringLiteral("그림을 읽을 수 없습니다.");
        return img;
    }
    if (suffix == QLatin1String("EMF") || suffix == QLatin1String("WMF")) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || f.size() > 256 * 1024 * 1024) {
            *error = QStringLiteral("그림 파일을 읽을 수 없습니다: %1").arg(path);
            return QImage();
        }
        const QByteArray bytes = f.readAll();
        return readMetafile(bytes, error, stop);
    }
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    QImage img = reader.read();
    if (img.isNull())
        *error = QStringLiteral("그림을 읽을 수 없습니다.\n(%1)").arg(reader.errorString());
    return img;
}

Tfmole::Tfmole(TMemoEditor &editor, QWidget *parent) : QDialog(parent), ui(new Ui::Tfmole), m_editor(editor)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    Notebook1 = ui->Notebook1;
    SpeedButton1 = ui->SpeedButton1;
    SpeedButton3 = ui->SpeedButton3;
    raOrigin = ui->raOrigin;
    raEdited = ui->raEdited;
    lahint = ui->lahint;
    Panel2 = ui->Panel2;
    Image1 = ui->Image1;
    image3 = ui->image3;
    Shape1 = ui->Shape1;
    DirTree1 = ui->DirTree1;
    FileListBox1 = ui->FileListBox1;
    Label5 = ui->Label5;
    Label4 = ui->Label4;
    SpeedButton4 = ui->SpeedButton4;
    SpeedButton2 = ui->SpeedButton2;
    m_area = ui->PictureArea;

    // The picture area's panel and its two grey bars are placed by the
    // window itself (the user drags the bars).
    Image1->installEventFilter(this);
    for (QFrame *b : {image3, Shape1}) {
        QPalette p = b->palette();
        p.setColor(QPalette::Window, Qt::gray);
        b->setPalette(p);
        b->installEventFilter(this);
    }
    m_area->installEventFilter(this);

    connect(SpeedButton1, &QToolButton::clicked, this, &Tfmole::SpeedButton1Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &QDialog::reject);
    connect(SpeedButton2, &QToolButton::clicked, this, &QDialog::reject);
    connect(raOrigin, &QRadioButton::toggled, this, &Tfmole::showPicture);
    connect(DirTree1, &TDirTree::Change, this, &Tfmole::fillFileList);
    connect(FileListBox1, &QListWidget::itemClicked, this, &Tfmole::FileListBox1Click);
    connect(FileListBox1, &QListWidget::itemActivated, this, &Tfmole::FileListBox1DblClick);
    connect(SpeedButton4, &QToolButton::clicked, this, &Tfmole::insertSound);
    // A picture still being read when the dialog closes is given up at once.
    connect(this, &QDialog::finished, this, [this] { m_stop = true; });
    // F1 opens the page of the tab shown.
    auto followPage = [this](int page) { setProperty("HelpContext", page == PicturePage ? 3100 : 3200); };
    followPage(Notebook1->currentIndex());
    connect(Notebook1, &QTabWidget::currentChanged, this, followPage);
    installHelpKey(this);

    m_outline = new QRubberBand(QRubberBand::Rectangle, m_area);
    setPictureArea(QSize(300, 220));
}

Tfmole::~Tfmole()
{
    if (MediaPlayer1)
        MediaPlayer1->stop();
    delete ui;
}

void Tfmole::showPage(Page page)
{
    Notebook1->setCurrentIndex(page);
}

// ---- Pictures ------------------------------------------------------------------

void Tfmole::SpeedButton1Click()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("그림 파일 열기"), QString(), pictureFilter(),
                                                      nullptr, QFileDialog::DontUseNativeDialog);
    if (!path.isEmpty() && QFileInfo::exists(path))
        loadPicture(path);
}

bool Tfmole::loadPicture(const QString &path)
{
    // A photograph of a few thousand pixels a side takes a good part of a
    // second to decode (a metafile to draw): it is read on a worker thread
    // while the window goes on painting, its controls off until it is in.
    struct Read {
        QImage picture;
        QByteArray file;
        QString error;
    };
    auto read = std::make_shared<Read>();
    m_stop = false;
    awayFromWindow([this, read, path] {
        read->picture = readMemoPicture(path, &read->error, &m_stop);
        if (!read->picture.isNull()) {
            read->file = encodedPicture(path, read->picture.size());
            // In the form the screen takes without converting it each time
            // it is painted (a decoded PNG with transparency is not).
            read->picture = paintable(std::move(read->picture));
        }
    });
    if (read->picture.isNull()) {
        // Closed meanwhile (or the program ending): nothing more to say.
        if (!m_stop && !read->error.isEmpty())
            QMessageBox::warning(this, windowTitle(), read->error);
        return false;
    }
    m_picture = std::move(read->picture);
    m_pictureFile = std::move(read->file);
    showPicture();
    return true;
}

void Tfmole::awayFromWindow(std::function<void()> work)
{
    Notebook1->setEnabled(false);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    away::run(work, QEventLoop::AllEvents, &m_stop);
    QGuiApplication::restoreOverrideCursor();
    Notebook1->setEnabled(true);
}

void Tfmole::showPicture()
{
    Image1->setScaledContents(raEdited->isChecked());
    Image1->setPixmap(m_picture.isNull() ? QPixmap() : QPixmap::fromImage(m_picture));
}

QSize Tfmole::pictureArea() const
{
    return Panel2->size();
}

void Tfmole::setPictureArea(const QSize &size)
{
    Panel2->setGeometry(0, 0, size.width(), size.height());
    Image1->setGeometry(Panel2->contentsRect());
    layoutPictureArea();
}

void Tfmole::layoutPictureArea()
{
    image3->setGeometry(Panel2->width(), 0, BarThickness, Panel2->height() + BarThickness);
    Shape1->setGeometry(0, Panel2->height(), Panel2->width() + 1, BarThickness);
}

bool Tfmole::insertPicture()
{
    if (m_picture.isNull()) {
        QMessageBox::information(this, windowTitle(), QStringLiteral("먼저 [그림 파일 열기]로 그림을 고르십시오."));
        return false;
    }
    // Stretched: the picture itself at the size it is shown, never the screen.
    // A photograph of a few thousand pixels a side takes a good part of a
    // second to shrink smoothly: done away from the window.
    QImage shown = m_picture;
    if (raEdited->isChecked()) {
        const QSize area = Image1->size();
        awayFromWindow([&shown, area] { shown = shown.scaled(area, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); });
    }
    if (shown.isNull())
        return false;
    // A memo that cannot change takes no picture, whoever opened the dialog.
    if (m_editor.memoReadOnly()) {
        QMessageBox::information(this, windowTitle(), m_editor.readOnlyText());
        reject();
        return false;
    }
    m_editor.beginEditing();
    QTextEdit *memo = m_editor.RichEdit1;
    const QString name = QStringLiteral("insert:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!raEdited->isChecked() && !m_pictureFile.isEmpty()) {
        // The file's bytes are what the memo stores; the picture already
        // decoded is drawn.
        memo->document()->addResource(QTextDocument::ImageResource, QUrl(name), m_pictureFile);
        memo->document()->addResource(QTextDocument::ImageResource, rtf::decodedPictureUrl(name), shown);
        rtf::prepareWritingLater(memo->document(), name);
    } else {
        memo->document()->addResource(QTextDocument::ImageResource, QUrl(name), shown);
        // A large picture takes seconds to encode: done now, away from the
        // window, the save that stores it need not.
        rtf::encodePictureLater(memo->document(), name);
    }
    QTextCursor cursor = memo->textCursor();
    // A picture wider than what is left of the caret's line starts a line
    // of its own: wrapped there by the layout, it would make the line of
    // text before it as tall as itself, with the text at its foot, far
    // below the screen.
    cursor.beginEditBlock();
    if (!cursor.atBlockStart() && memo->document()->characterAt(cursor.position() - 1) != QChar::LineSeparator) {
        const qreal right = memo->document()->textWidth() > 0 ? memo->document()->textWidth()
                                                              : memo->viewport()->width();
        const qreal x = memo->cursorRect(cursor).x() + memo->horizontalScrollBar()->value();
        if (x + shown.width() > right - memo->document()->documentMargin())
            cursor.insertText(QString(QChar::LineSeparator));
    }
    // The picture takes the text format where it goes, so that what is
    // typed after it keeps the memo's font and size.
    QTextImageFormat f;
    f.merge(rtf::textFormatOf(cursor.charFormat()));
    f.setName(name);
    f.setWidth(shown.width());
    f.setHeight(shown.height());
    cursor.insertImage(f);
    cursor.endEditBlock();
    memo->setTextCursor(cursor);
    m_editor.setStorage(true);
    accept();
    return true;
}

// ---- Sounds ----------------------------------------------------------------------

void Tfmole::fillFileList()
{
    FileListBox1->clear();
    const QString folder = DirTree1->GetSelectedPath();
    if (folder == QLatin1String("?"))
        return;
    QDir dir(folder);
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
        auto *item = new QListWidgetItem(QStringLiteral("[%1]").arg(fi.fileName()), FileListBox1);
        item->setData(Qt::UserRole, fi.absoluteFilePath());
        item->setData(Qt::UserRole + 1, true);
    }
    dir.setNameFilters({QStringLiteral("*.wav")});
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        if (fi.suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) != 0)
            continue;
        auto *item = new QListWidgetItem(fi.fileName(), FileListBox1);
        item->setData(Qt::UserRole, fi.absoluteFilePath());
    }
}

void Tfmole::chooseSound(const QString &path)
{
    m_sound = path;
    Label4->setText(path);
}

void Tfmole::FileListBox1Click(QListWidgetItem *item)
{
    if (!item || item->data(Qt::UserRole + 1).toBool())
        return;
    chooseSound(item->data(Qt::UserRole).toString());
}

void Tfmole::FileListBox1DblClick(QListWidgetItem *item)
{
    if (!item)
        return;
    if (item->data(Qt::UserRole + 1).toBool()) {
        DirTree1->OpenPath(item->data(Qt::UserRole).toString());
        return;
    }
    chooseSound(item->data(Qt::UserRole).toString());
    playSound();
}

bool Tfmole::playSound()
{
    if (!MediaPlayer1)
        MediaPlayer1 = new SoundPlayer(this);
    return MediaPlayer1->play(m_sound);
}

bool Tfmole::insertSound()
{
    if (m_sound.isEmpty()) {
        QMessageBox::information(this, windowTitle(), QStringLiteral("삽입할 소리 파일을 목록에서 고르십시오."));
        return false;
    }
    QString error;
    if (!m_editor.embedFile(m_sound, QImage(QStringLiteral(":/icons/memo-sound.png")), &error)) {
        QMessageBox::warning(this, windowTitle(), error);
        return false;
    }
    accept();
    return true;
}

// ---- The two bars that size the picture area ----------------------------------------

bool Tfmole::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Image1 && event->type() == QEvent::MouseButtonDblClick) {
        insertPicture();
        return true;
    }
    if (watched == m_area && event->type() == QEvent::Resize) {
        // The picture area never reaches past the page.
        const QSize room = m_area->size() - QSize(BarThickness, BarThickness);
        if (Panel2->width() > room.width() || Panel2->height() > room.height())
            setPictureArea(Panel2->size().boundedTo(room).expandedTo(QSize(20, 20)));
        return false;
    }
    if (watched != image3 && watched != Shape1)
        return false;
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseMove
        && event->type() != QEvent::MouseButtonRelease)
        return false;
    auto *e = static_cast<QMouseEvent *>(event);
    const QPoint at = m_area->mapFromGlobal(e->globalPosition().toPoint());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (e->button() != Qt::LeftButton)
            return false;
        VBarDragging = watched == image3;
        HBarDragging = watched == Shape1;
        m_dragSize = Panel2->size();
        m_outline->setGeometry(QRect(QPoint(0, 0), m_dragSize));
        m_outline->show();
        return true;
    case QEvent::MouseMove:
        if (!VBarDragging && !HBarDragging)
            return false;
        if (VBarDragging)
            m_dragSize.setWidth(qBound(20, at.x(), m_area->width() - BarThickness));
        else
            m_dragSize.setHeight(qBound(20, at.y(), m_area->height() - BarThickness));
        m_outline->setGeometry(QRect(QPoint(0, 0), m_dragSize));
        return true;
    case QEvent::MouseButtonRelease:
        if (!VBarDragging && !HBarDragging)
            return false;
        m_outline->hide();
        VBarDragging = HBarDragging = false;
        setPictureArea(m_dragSize);
        return true;
    default:
        return false;
    }
}
