#pragma once
// Tfmfindmemo: the memo search window ("메모 내용 검색"). Modeless, kept on
// top of the main window, held once by it. It searches the memo field chosen
// in its field box for a word, over all records or within the records found
// before, and lists each record found once and each occurrence with its
// line; choosing a record moves the main window to it, choosing an
// occurrence also selects the word in the memo editor or the text viewer.
// The search itself and its result tables are cardfile::MemoSearch's; this
// window asks, shows progress and moves the session.
//
// While its search runs the main window takes no input and the host's
// Searching flag is set, so that nothing else moves the card file; the window
// cannot be closed or freed meanwhile (closing stops the search and closes
// once it has ended; a deferred delete waits for the end too). A command
// that renumbers the card file's records renumbers the rows of both lists;
// one that replaces them empties the lists and says so in the window.

#include "cardfile/model/memosearch.h"

#include <QDialog>

#include <functional>

namespace Ui { class Tfmfindmemo; }
class QTableView;
class MemoSelection;
namespace cardfile { class CardFile; }

// What the window needs of the main window that holds it.
struct MemoSearchHost {
    std::function<bool()> designing;          // the input-screen designer is on
    std::function<bool()> searching;          // a search (of any window) runs
    std::function<void(bool)> setSearching;
    std::function<void(int memoIndex)> showRecord; // show the current record, memo tab memoIndex (-1: as it is)
    std::function<bool()> confirmClose;       // asked before the window closes; false keeps it open
};

class Tfmfindmemo : public QDialog
{
    Q_OBJECT
public:
    Tfmfindmemo(cardfile::CardFile &session, MemoSelection *memo, const MemoSearchHost &host,
                QWidget *parent = nullptr);
    ~Tfmfindmemo() override;

    // memoCombo the memo field, findEdit the word; SpeedButton1 전체 검색
    // (검색 중지 while a search runs), SpeedButton2 추가 검색, SpeedButton3
    // 파일로 복사; LaEA the counts; DBGrid2 the records found, DBGrid1 the
    // occurrences.
    Ui::Tfmfindmemo *ui;

    // Fills the field box with the memo fields' labels and selects the first.
    void setMemoFields(const QStringList &labels);

    void SpeedButton1Click(); // 전체 검색: searches every record (stops a running search)
    void SpeedButton2Click(); // 추가 검색: searches within the records found
    void SpeedButton3Click(); // 파일로 복사: the records found into a new card file
    void TablerecAfterScroll(int row);  // a record row chosen: the main window goes there
    void TablecontAfterScroll(int row); // an occurrence chosen: goes there and selects it

    bool running() const { return m_running; }
    const cardfile::MemoSearch &results() const { return m_search; }

    // Opens the results-copy dialog; tests replace it.
    std::function<void(const QList<quint32> &recnos)> openCopyDialog;

public slots:
    void reject() override;

protected:
    bool event(QEvent *e) override;

private:
    void search(bool within);
    bool refusedNow(bool askEdit);
    void selectOccurrence(const cardfile::MemoHit &hit);
    void setRow(QTableView *view, int row);
    // After the lists changed under them: they stand on the record the main
    // window shows, or on no row (the main window does not move).
    void followShownRecord();
    // How the lines listed for hits are wrapped: at the width of the hit
    // list's line column, in its font.
    cardfile::MemoLineBreaker hitLineBreaker() const;

    cardfile::CardFile &m_session;
    MemoSelection *m_memo;  // the memo editor
    MemoSearchHost m_host;
    cardfile::MemoSearch m_search;
    int m_memoIndex = 0;  // memo field of the last search
    bool m_running = false;
    bool m_stop = false;
    bool m_closeAfterRun = false;
    bool m_deleteAfterRun = false;
    bool m_quiet = false; // the lists are moved by the window itself
};
