#pragma once
// Tfmfind: the field search window. It collects the records of the open card
// file whose text fields meet the conditions typed in its grid (one per
// field, And or Or), over all records or within the previous results, into
// the result table and lists them; choosing a row shows that record in the
// main window. It is modeless and works only through the session and the
// hooks the main window gives it (FindHost); it never touches the main
// window's controls. While its search runs the host's Searching flag is set,
// the main window takes no input (it stays shown, below this window), and
// the window cannot be freed: a close or a delete asked meanwhile stops the
// search and happens once it has ended. A command that renumbers the card
// file's records renumbers the list's rows; one that replaces them empties
// the list and says so in the window.

#include "cardfile/model/search.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace Ui { class Tfmfind; }

namespace cardfile { class CardFile; class Renumbering; }

// What the field search asks of the main window.
struct FindHost {
    std::function<bool()> searching;               // a search (of any search window) runs
    std::function<void(bool)> setSearching;
    std::function<bool()> designing;               // the input-screen designer is on
    // The one-line input box: true on OK with the typed text.
    std::function<bool(const QString &prompt, QString *text)> askWord;
    std::function<bool()> closeAsks;               // setting 검색창닫기
    std::function<void(bool)> setCloseAsks;
};

class Tfmfind : public QWidget
{
    Q_OBJECT
public:
    Tfmfind(cardfile::CardFile &session, QWidget *parent, FindHost host = {});
    ~Tfmfind() override;

    // The card file's record numbers of the result list, in list order.
    QList<qint64> resultRecordNumbers() const;
    bool isSearching() const { return m_searching; }
    int SearchScope = 0;   // 0: all records, 1: within the results
    int FoundCount = 0;

    void SpeedButton2Click(); // 검색 시작 / 추가검색: runs the search (stops a running one)
    void SpeedButton4Click(); // new search: the condition page with empty words
    void SpeedButton5Click(); // 추가 검색: the next search looks only at the results
    void SpeedButton6Click(); // 검색된 데이타들을 파일로 저장: asks for the results copy
    void EasySearch();        // 쉽게 찾기: one word in any field
    // The condition grid takes the keyboard focus.
    void focusConditions();

    Ui::Tfmfind *ui;

signals:
    void copyResultsRequested();
    // The window was closed by the user (the owner frees it later).
    void closed();

protected:
    void closeEvent(QCloseEvent *e) override;
    bool event(QEvent *e) override;

private:
    void FormCreate();
    void fillGrid();
    // Moves the card file to the record of the list's row; false when that
    // is refused (another search runs, a record is being edited).
    bool TablefindAfterScroll(int row);
    void showResultList();
    // After the list changed under it: it stands on the record the main
    // window shows, or on no row (the main window does not move).
    void followShownRecord();
    // The card file closed: the rows follow its records' new numbers, or
    // the list empties with a note saying why.
    void followRenumbering(const cardfile::Renumbering &how);
    // The Korean names of the card file's text fields, as the grid lists them.
    QStringList fieldLabels() const;

    cardfile::CardFile &m_session;
    FindHost m_host;
    cardfile::SearchResultTable m_results;
    bool m_searching = false;
    bool m_stop = false;
    bool m_closeAfter = false;
    bool m_deleteAfter = false;
    bool m_followRows = true;
    QStringList m_gridLabels; // the fields the condition grid lists
};
