// The main window's input-screen designer and Korean field names: switching
// the designer on and off over the input screen (the layout is stored in the
// descriptor when it goes off), the reset to the default places, and the
// Korean names dialog.

#include "cardfile/mainwindow/Umain.h"

#include "cardfile/config/settings.h"
#include "cardfile/designer/Ukorname.h"
#include "cardfile/designer/Uscrnhow.h"
#include "cardfile/designer/inputdesigner.h"
#include "cardfile/entry/inputscreen.h"
#include "cardfile/model/editguard.h"
#include "cardfile/model/screenlayout.h"
#include "platform/codec.h"
#include "platform/ui.h"

#include "ui_Tfmordalin.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>

namespace {

designer::InputScreenDesigner *activeDesigner(const Tfmordalin *w)
{
    return w->findChild<designer::InputScreenDesigner *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

void Tfmordalin::setupDesigner()
{
    auto *done = rtdPan->findChild<QPushButton *>(QStringLiteral("rtdDonebtn"));
    auto *reset = rtdPan->findChild<QPushButton *>(QStringLiteral("rtdResetbtn"));
    done->setFocusPolicy(Qt::NoFocus);
    reset->setFocusPolicy(Qt::NoFocus);
    using S = UiState;
    // The designer stores the layout in the descriptor when it goes off.
    m_commands.declare({
        {ui->N13, [this] { N13Click(); }, S::Normal | S::Designer, Access::Writes},
        {ui->rtdbtn, [this] { N13Click(); }, S::Normal | S::Designer, Access::Writes},
        {done, [this] { N13Click(); }, States::all()},
        // The button row's 가 is 한글 필드이름 수정, as its tip says; while
        // designing the reset is the panel's own button.
        {reset, [this] { kornamebtnClick(); }, States::all()},
        {ui->N54, [this] { N54Click(); }, S::Normal, Access::Writes},
        {ui->kornamebtn, [this] { N54Click(); }, S::Normal, Access::Writes},
    });
    // The panel lies over the input screen's button row: it is no taller than it.
    rtdPan->layout()->setContentsMargins(2, 1, 2, 1);
    rtdPan->adjustSize();
}

// 입력 화면 꾸미기 (Alt+F10, 화면 수정 완료): the designer on, or off with the layout stored.
void Tfmordalin::N13Click()
{
    if (!designing()) {
        if (!tableOpen() || !Screen)
            return;
        if (QString why; !cardfile::mayRunWholeFileCommand(m_session, &why)) {
            ui::information(this, why);
            return;
        }
        SetUIState(UiState::Designer);
        TabSet1->setCurrentIndex(0);
        auto *how = new TfmScrnHow([this] { return designing(); }, this);
        const QRect screenArea = screen() ? screen()->geometry() : QRect(0, 0, 1024, 768);
        how->move(screenArea.left() + screenArea.width() - 340, screenArea.top() + 10);
        how->show();
        raise();
        activateWindow();
        new designer::InputScreenDesigner(Screen, ui->panpanContents, this);
        rtdPan->move(ui->Panel2Buttons->mapTo(ui->centralwidget, QPoint(0, 0)));
        rtdPan->raise();
        rtdPan->show();
        return;
    }

    // Off: the layout goes into the descriptor, also when nothing moved.
    designer::InputScreenDesigner *d = activeDesigner(this);
    const cardfile::ScreenLayout layout = d ? d->layout(ui->Panel1->height(), ui->Panel2->width())
                                            : cardfile::ScreenLayout();
    SetUIState(UiState::Normal);
    delete d;
    rtdPan->hide();
    ui->panpanContents->resize(qMax(Screen->right() + 4, 10), qMax(Screen->bottom() + 4, 10));
    QString error;
    if (d && !cardfile::saveScreenLayout(m_session, layout, &error))
        ui::warning(this, error);
}

// 모두 기본위치로: every field back at its default place (stored when the designer goes off).
void Tfmordalin::kornamebtnClick()
{
    designer::InputScreenDesigner *d = activeDesigner(this);
    if (!designing() || !d)
        return;
    if (!ui::question(this, QStringLiteral("현재의 입력란과 필드이름의 위치를\r기본적 위치와 크기로 바꾸시겠습니까?")))
        return;
    entry::ScreenStyle style;
    style.screenWidth = ui->panpan->width();
    style.sampleHeight = QFontMetrics(m_settings->sampleFont(1)).height() + 8;
    d->resetToDefault(style);
}

// 한글 필드이름 수정: the Korean names dialog; the labels and the list's headings follow.
void Tfmordalin::N54Click()
{
    if (designing() || !tableOpen() || !Screen)
        return;
    if (QString why; !cardfile::mayRunWholeFileCommand(m_session, &why)) {
        ui::information(this, why);
        return;
    }
    Tfmkorname dlg(m_session, this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    const QList<cardfile::TextField> &fields = m_session.textFields();
    for (int i = 1; i <= Screen->FieldCount && i <= fields.size(); ++i) {
        const QString name = codec::fromCp949(fields[i - 1].label);
        if (QLabel *label = Screen->FieldLabels[i]) {
            label->setText(name);
            label->adjustSize();
        }
        // A field whose control shows its name as a hint shows the new one.
        if (QWidget *c = Screen->control(i); c && !c->toolTip().isEmpty())
            c->setToolTip(name);
    }
}

void Tfmordalin::endDesigner()
{
    if (!designing())
        return;
    delete activeDesigner(this);
    rtdPan->hide();
}
