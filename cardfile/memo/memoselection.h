#pragma once
// MemoSelection: what the memo editor lets another window do with the memo
// it shows: select a stretch of its text. The memo search shows an occurrence
// through it; no other window reaches the editor's controls.

#include <QtGlobal>

class MemoSelection
{
public:
    // Selects the bytes [from, to) of the text the memo search reads from
    // memo field memoIndex (cardfile::memoSearchText of the stored memo) in
    // the page the editor shows, the rich-text editor or the viewer, and
    // scrolls the selection into view.
    virtual void selectSearchedText(int memoIndex, qint64 from, qint64 to) = 0;

protected:
    ~MemoSelection() = default;
};
