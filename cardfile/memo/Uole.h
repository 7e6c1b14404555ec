#pragma once
// Tfmole: "메모에 그림,소리 넣기", putting a picture or a sound into the memo.
//
// The page "그림" shows a chosen picture file (JPEG, BMP, ICO, EMF and WMF
// metafiles drawn) at its own size or stretched to the
// picture area, whose width and height the user drags with the two grey
// bars; a double click puts the picture, as shown, into the memo. The page
// "소리" lists the WAV files of a folder chosen in the folder tree, plays one
// on a double click, and "삽입" embeds the chosen file in the memo as an
// object. Either way the memo switches to RTF storage, which alone keeps such
// content. The user's clipboard is never touched.

#include <QDialog>
#include <QImage>
#include <QString>

#include <atomic>
#include <functional>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QRadioButton;
class QRubberBand;
class QTabWidget;
class QToolButton;
class QFrame;
class SoundPlayer;
class TDirTree;
class TMemoEditor;
namespace Ui { class Tfmole; }

// Reads a picture file for the memo: a ".JPG" file (any letter case) through
// the JPEG converter and a work bitmap in the program folder (removed again),
// EMF and WMF files as readMetafile() does, anything else by its kind. A
// null image and *error set when it cannot be read (*error empty when
// *stop was set meanwhile).
QImage readMemoPicture(const QString &path, QString *error, const std::atomic<bool> *stop = nullptr);

// A metafile drawn by the metafile helper at the size it gives (one that
// gives none shows the bitmap it holds, else is drawn at the extent of its
// drawing); where the helper finds nothing to draw, the bitmap it holds at
// the size the metafile gives. Blocks for at most the helper's time limit.
QImage readMetafile(const QByteArray &bytes, QString *error, const std::atomic<bool> *stop = nullptr);

// The first bitmap an EMF or WMF file draws, stretched to the size the
// metafile gives when it gives one, or a null image.
QImage heldMetafileBitmap(const QByteArray &bytes);

class Tfmole : public QDialog
{
    Q_OBJECT
public:
    enum Page { PicturePage = 0, SoundPage = 1 };

    Tfmole(TMemoEditor &editor, QWidget *parent = nullptr);
    ~Tfmole() override;

    void showPage(Page page);

    QTabWidget *Notebook1 = nullptr;
    // Page "그림".
    QToolButton *SpeedButton1 = nullptr; // "그림 파일 열기"
    QToolButton *SpeedButton3 = nullptr; // "취소/닫기"
    QRadioButton *raOrigin = nullptr;
    QRadioButton *raEdited = nullptr;
    QLabel *lahint = nullptr;
    QFrame *Panel2 = nullptr;
    QLabel *Image1 = nullptr;
    QFrame *image3 = nullptr; // the bar at the right of the picture area
    QFrame *Shape1 = nullptr; // the bar under it
    // Page "소리".
    TDirTree *DirTree1 = nullptr;
    QListWidget *FileListBox1 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label4 = nullptr;
    QToolButton *SpeedButton4 = nullptr; // "삽입"
    QToolButton *SpeedButton2 = nullptr; // "취소/닫기"
    SoundPlayer *MediaPlayer1 = nullptr; // made when a sound is first played

    // Loads a picture file into the picture area; false (and the user told)
    // when it cannot be read, the shown picture then stays as it was.
    bool loadPicture(const QString &path);
    const QImage &picture() const { return m_picture; }
    // Puts the picture as shown into the memo; refused when there is none.
    bool insertPicture();
    // The sound file chosen in the list (empty when none) and embedding it.
    QString chosenSound() const { return m_sound; }
    void chooseSound(const QString &path);
    bool insertSound();
    // Plays the chosen sound; false (and the user told once) when it cannot be.
    bool playSound();

    // The picture area's size, as the bars leave it.
    QSize pictureArea() const;
    void setPictureArea(const QSize &size);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SpeedButton1Click();
    void showPicture();
    // Runs work on a worker thread while the window goes on painting, the
    // dialog's controls off and the wait cursor up until it is done.
    void awayFromWindow(std::function<void()> work);
    void fillFileList();
    void FileListBox1Click(QListWidgetItem *item);
    void FileListBox1DblClick(QListWidgetItem *item);
    void layoutPictureArea();

    Ui::Tfmole *ui;
    TMemoEditor &m_editor;
    QWidget *m_area = nullptr; // holds the panel and the two bars
    QImage m_picture;
    // The picture file's own bytes when it is a JPEG or PNG file of the
    // picture's size: put in at its own size, the memo stores them as they
    // are rather than encoding the picture again.
    QByteArray m_pictureFile;
    QString m_sound;
    QRubberBand *m_outline = nullptr;
    // Set when the dialog closes (or the program ends) while a picture is
    // read: the metafile helper is killed and the reading given up.
    std::atomic<bool> m_stop{false};
    bool VBarDragging = false;
    bool HBarDragging = false;
    QSize m_dragSize;
};
