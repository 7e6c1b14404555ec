// The main window's search commands: go to a record and find the next one
// (record locate over the open card file), the field search window and its
// easy search. The search window works on the session; the window gives it
// its Searching flag, whether the designer is on, the one-line input box and the
// close-question setting through FindHost.

#include "cardfile/mainwindow/Umain.h"

#include "cardfile/config/settings.h"
#include "cardfile/mainwindow/Uinput.h"
#include "cardfile/model/editguard.h"
#include "cardfile/search/Ufcopy.h"
#include "cardfile/search/Ufind.h"
#include "components/dataset/recordlistmodel.h"
#include "components/grid/moxgrid.h"
#include "components/locate/dbfind.h"
#include "platform/ui.h"

#include "ui_Tfmordalin.h"

#include <QGuiApplication>
#include <QInputDialog>
#include <QMenu>
#include <QScreen>
#include <QTimer>

namespace {

// A search needs an open card file and no pending edit; a pending edit is
// said, since the user may not see why nothing happens.
bool canSearch(Tfmordalin *w)
{
    if (QString why; !cardfile::mayRunWholeFileCommand(w->session(), &why)) {
        ui::information(w, why);
        return false;
    }
    return w->tableOpen();
}

// Runs a find; a pattern that finds nothing is reported, not thrown on.
template <typename Find>
void reportNotFound(QWidget *w, Find find)
{
    try {
        find();
    } catch (const EDBSearchPatternNotFound &e) {
        ui::warning(w, e.message());
    }
}

} // namespace

void Tfmordalin::setupSearch()
{
    m_locateData = std::make_unique<cardfile::SessionLocate>(m_session);
    DBfind1 = new TDBfind(this);
    DBfind1->setObjectName(QStringLiteral("DBfind1"));
    DBfind1->setDataSource(m_locateData.get());
    DBfind1->Helpcontext = 4000;
    TDBfind::setMultiCharPattern("*");
    TDBfind::setSingleCharPattern('?');

    connect(findtimer, &QTimer::timeout, this, &Tfmordalin::findtimerTimer);
    using S = UiState;
    m_commands.declare({
        {ui->mnfind, [this] { mnfindClick(); }, S::Normal},
        {ui->btnGoto, [this] { mnfindClick(); }, S::Normal},
        {ui->mnFindnext, [this] { mnFindnextClick(); }, S::Normal},
        {ui->mnsearch, [this] { mnsearchClick(); }, S::Normal},
        {ui->SpeedButton3, [this] { mnsearchClick(); }, S::Normal},
        {ui->N35, [this] { N35Click(); }, S::Normal},
        // The record list's pop-up menu: 찾기, 다음찾기, 검색하여 모으기.
        {m_gridPop.find, [this] { mnfindClick(); }, States::all()},
        {m_gridPop.findNext, [this] { mnFindnextClick(); }, States::all()},
        {m_gridPop.collect, [this] { mnsearchClick(); }, States::all()},
    });
}

void Tfmordalin::mnfindClick()
{
    if (designing() || Searching)
        return;
    if (!canSearch(this))
        return;
    QString label;
    const int column = ui->DBGrid1->currentIndex().column();
    if (m_session.recordListAttached() && column >= 0)
        label = m_session.recordList()->headerData(column, Qt::Horizontal).toString();
    reportNotFound(this, [&] { DBfind1->Execute(label, this); });
}

void Tfmordalin::mnFindnextClick()
{
    if (designing() || Searching)
        return;
    if (!canSearch(this))
        return;
    reportNotFound(this, [&] { DBfind1->FindNext(this); });
}

void Tfmordalin::mnsearchClick()
{
    if (designing())
        return;
    if (!canSearch(this))
        return;
    if (FindForm) {
        FindForm->show();
        FindForm->raise();
        FindForm->activateWindow();
        return;
    }
    FindHost host;
    host.searching = [this] { return Searching; };
    host.setSearching = [this](bool on) { Searching = on; };
    host.designing = [this] { return designing(); };
    host.askWord = [this](const QString &prompt, QString *text) {
        if (m_input)
            return m_input->Ask(prompt, 0, text);
        bool ok = false;
        *text = QInputDialog::getText(this, ui::programTitle(), prompt, QLineEdit::Normal, QString(), &ok);
        return ok;
    };
    host.closeAsks = [this] { return m_settings->findCloseAsk(); };
    host.setCloseAsks = [this](bool ask) {
        m_settings->setFindCloseAsk(ask);
        if (!m_settings->save())
            ui::warning(this, QStringLiteral("환경설정 파일을 저장할 수 없습니다.\r") + m_settings->path());
    };
    auto *form = new Tfmfind(m_session, this, std::move(host));
    FindForm = form;
    // "검색된 데이타들을 파일로 저장": the found records, in list order, into a new card file.
    connect(form, &Tfmfind::copyResultsRequested, form, [this, form] {
        QList<quint32> recnos;
        for (const qint64 recno : form->resultRecordNumbers())
            recnos << quint32(recno);
        Tfmfcopy dlg(m_session, recnos, 1, form);
        dlg.exec();
    });
    connect(form, &Tfmfind::closed, findtimer, qOverload<>(&QTimer::start));
    // 300 x 450 at the top, 10 pixels from the right edge of the screen (a
    // wider window when its controls need more room, still all on screen).
    const int width = qMax(300, form->minimumSizeHint().width());
    form->resize(width, 450);
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768);
    form->move(screen.width() - width - 10, 5);
    form->show();
    // The conditions are typed at once.
    form->activateWindow();
    form->focusConditions();
}

void Tfmordalin::N35Click()
{
    mnsearchClick();
    if (auto *form = qobject_cast<Tfmfind *>(FindForm.data()))
        form->EasySearch();
}

void Tfmordalin::findtimerTimer()
{
    findtimer->stop();
    // A window shown again within the delay stays.
    if (FindForm && !FindForm->isVisible()) {
        FindForm->deleteLater();
        FindForm = nullptr;
    }
}
