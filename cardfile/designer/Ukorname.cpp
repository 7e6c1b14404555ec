#include "cardfile/designer/Ukorname.h"

#include "cardfile/model/cardfile.h"
#include "cardfile/model/screenlayout.h"
#include "components/grid/moxgrid.h"
#include "platform/codec.h"
#include "platform/help.h"
#include "platform/ui.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

Tfmkorname::Tfmkorname(cardfile::CardFile &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("fmkorname"));
    setWindowTitle(QStringLiteral("한글 필드명 지정"));
    setProperty("HelpContext", 1000);
    installHelpKey(this);
    setFixedSize(238, 335);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto *bar = new QHBoxLayout;
    SpeedButton1 = new QPushButton(QStringLiteral("적용"), this);
    SpeedButton2 = new QPushButton(QStringLiteral("취소"), this);
    SpeedButton1->setAutoDefault(false);
    SpeedButton2->setAutoDefault(false);
    bar->addWidget(SpeedButton1);
    bar->addWidget(SpeedButton2);
    bar->addStretch(1);
    layout->addLayout(bar);

    kornamegrid = new TMoxGrid(this);
    kornamegrid->setObjectName(QStringLiteral("kornamegrid"));
    layout->addWidget(kornamegrid, 1);
    const QList<cardfile::TextField> &fields = session.textFields();
    kornamegrid->setColCount(2);
    kornamegrid->setFixedCols(0);
    kornamegrid->setFixedRows(1);
    kornamegrid->setRowCount(int(fields.size()) + 1);
    kornamegrid->setDefaultRowHeight(20);
    kornamegrid->setOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goEditing);
    kornamegrid->setColWidths(0, 87);
    kornamegrid->setColWidths(1, 128);
    TMoxColumnItem &eng = kornamegrid->Columns(0);
    eng.setTitleCaption(QStringLiteral("영문명"));
    eng.setTitleAlignment(TAlignment::taCenter);
    eng.setCellAllow(false);
    eng.setCellColor(QColor(0xE0, 0xE0, 0xE0));
    TMoxColumnItem &kor = kornamegrid->Columns(1);
    kor.setTitleCaption(QStringLiteral("한글명"));
    kor.setTitleAlignment(TAlignment::taCenter);
    kor.setCellEditType(TEditType::etString);
    kor.setCellEditLimit(cardfile::kMaxKornameBytes);
    for (int i = 0; i < fields.size(); ++i) {
        kornamegrid->setCellStr(0, i + 1, QString::fromLatin1(fields[i].name));
        kornamegrid->setCellStr(1, i + 1, codec::fromCp949(fields[i].label));
    }
    if (!fields.isEmpty()) {
        kornamegrid->setRow(1);
        kornamegrid->setCol(1);
    }
    kornamegrid->setFocus();

    connect(SpeedButton1, &QPushButton::clicked, this, &Tfmkorname::SpeedButton1Click);
    connect(SpeedButton2, &QPushButton::clicked, this, &Tfmkorname::SpeedButton2Click);
}

QStringList Tfmkorname::names() const
{
    QStringList list;
    for (int r = 1; r < kornamegrid->RowCount(); ++r)
        list << kornamegrid->CellStr(1, r);
    return list;
}

void Tfmkorname::SpeedButton1Click()
{
    kornamegrid->HideEditor();
    QString error;
    cardfile::KornameCheck check;
    if (!cardfile::saveKornames(m_session, names(), &error, &check)) {
        if (check.row >= 0) {
            kornamegrid->setRow(check.row + 1);
            kornamegrid->setCol(1);
            kornamegrid->setFocus();
        }
        ui::information(this, error);
        return;
    }
    accept();
}

void Tfmkorname::SpeedButton2Click()
{
    reject();
}
