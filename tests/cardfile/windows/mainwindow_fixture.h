#pragma once
// The main window as the start-up makes it: over a session of its own.

#include "cardfile/entry/inputscreen.h"
#include "cardfile/mainwindow/Umain.h"
#include "cardfile/memo/Umemo.h"
#include "cardfile/model/cardfile.h"

#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextEdit>

// Made before the window that takes it (a base listed first is built first).
struct OwnSession {
    cardfile::CardFile ownSession;
};

class MainWindow : private OwnSession, public Tfmordalin
{
public:
    MainWindow() : Tfmordalin(ownSession) {}
};

// What the tests look at inside the window, all of it private to the
// window: its form (a test that reaches its controls includes
// "ui_Tfmordalin.h"), the parts it builds in code, its first-time timer and
// the flags that it keeps to itself. Tests reach them through inner(w) only.
struct MainWindowInner {
    Ui::Tfmordalin *ui;
    QTabBar *&TabSet1;
    QTabBar *&memoTabs;
    QFrame *&panEditdb;
    QFrame *&rtdPan;
    entry::InputScreen *&Screen;
    TMemoEditor *&MemoEditor;
    TPopWindow *&PopWindow1;
    QTimer *firsttime;
    bool &Searching;
    bool &NoCloseQuery;
    int &CurMemo;
    QPointer<QWidget> &FindForm;
    QPointer<QWidget> &FindMemoForm;
    TDialerState &Dialer1;
    TDBfind *DBfind1;
};

struct MainWindowTestAccess {
    static MainWindowInner of(const Tfmordalin &window)
    {
        auto &w = const_cast<Tfmordalin &>(window);
        return {w.ui,        w.TabSet1,    w.memoTabs,     w.panEditdb, w.rtdPan,   w.Screen,
                w.MemoEditor, w.PopWindow1, w.firsttime,    w.Searching, w.NoCloseQuery, w.CurMemo,
                w.FindForm,  w.FindMemoForm, w.Dialer1,     w.DBfind1};
    }
};

inline MainWindowInner inner(const Tfmordalin &w)
{
    return MainWindowTestAccess::of(w);
}
