// The main window's memo search command: the memo search window, held once,
// freed 500 ms after it closes.

#include "cardfile/mainwindow/Umain.h"

#include "cardfile/config/settings.h"
#include "cardfile/memo/Umemo.h"
#include "cardfile/model/editguard.h"
#include "cardfile/search/Ufindclose.h"
#include "cardfile/search/Ufindmemo.h"
#include "platform/codec.h"
#include "platform/ui.h"

#include "ui_Tfmordalin.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>
#include <QTimer>

namespace {

// Asks before a search window closes while the setting 검색창닫기 is on; the
// box's check box becomes the setting. True: close.
bool askSearchWindowClose(QWidget *window, settings::Settings &settings)
{
    if (!settings.findCloseAsk())
        return true;
    Tfmfindclose box(window);
    if (box.exec() != QDialog::Accepted)
        return false;
    settings.setFindCloseAsk(box.asksAgain());
    if (!settings.save())
        ui::warning(window, QStringLiteral("환경설정 파일을 저장할 수 없습니다.\r") + settings.path());
    return true;
}

} // namespace

void Tfmordalin::setupMemoSearch()
{
    m_commands.declare({
        {ui->N66, [this] { N66Click(); }, UiState::Normal},
        {ui->SpeedButton4, [this] { N66Click(); }, UiState::Normal},
    });
    connect(mfindTimer, &QTimer::timeout, this, [this] {
        mfindTimer->stop();
        if (!FindMemoForm || FindMemoForm->isVisible())
            return;
        FindMemoForm->deleteLater();
        FindMemoForm = nullptr;
    });
}

void Tfmordalin::N66Click()
{
    if (designing() || !tableOpen())
        return;
    if (QString why; !cardfile::mayRunWholeFileCommand(m_session, &why)) {
        ui::information(this, why);
        return;
    }
    if (FindMemoForm) {
        mfindTimer->stop();
        FindMemoForm->show();
        FindMemoForm->raise();
        FindMemoForm->activateWindow();
        return;
    }
    MemoSearchHost host;
    host.designing = [this] { return designing(); };
    host.searching = [this] { return Searching; };
    host.setSearching = [this](bool on) { Searching = on; };
    host.showRecord = [this](int memoIndex) {
        if (memoIndex >= 0 && memoIndex < memoTabs->count() && memoIndex != CurMemo - 1 && !editPending())
            memoTabs->setCurrentIndex(memoIndex); // shows the record on that memo tab
        else
            Timer1Timer();
    };
    host.confirmClose = [this] { return askSearchWindowClose(FindMemoForm, *m_settings); };
    auto *w = new Tfmfindmemo(m_session, MemoEditor, host, this);
    QStringList labels;
    for (const cardfile::MemoField &m : m_session.memoFields())
        labels << codec::fromCp949(m.label);
    w->setMemoFields(labels);
    // 325 x 450, or wider when its controls (a count of many hits included)
    // need more room, so that it never grows past the screen's edge.
    w->resize(qMax(325, w->minimumSizeHint().width()), 450);
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    w->move(screen.x() + screen.width() - w->width() - 10, screen.y() + 35);
    // Closed, it is freed 500 ms later.
    connect(w, &QDialog::finished, mfindTimer, qOverload<>(&QTimer::start));
    FindMemoForm = w;
    w->show();
    w->activateWindow();
}
