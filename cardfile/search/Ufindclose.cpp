#include "cardfile/search/Ufindclose.h"

#include "platform/ui.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

Tfmfindclose::Tfmfindclose(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Tfmfindclose"));
    setWindowTitle(QStringLiteral("확인"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto *picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    auto *text = new QLabel(QStringLiteral("현재의 검색창을 닫지 않아도\n기본 화면을 계속 사용할 수 있습니다\n\n"
                                           "검색창을 닫으시겠습니까?"),
                            this);
    closeCheck = new QCheckBox(QStringLiteral("검색창 닫을 때마다 이렇게 확인한다."), this);
    closeCheck->setObjectName(QStringLiteral("closeCheck"));
    closeCheck->setChecked(true);
    closeButton = new QPushButton(QStringLiteral("닫음"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setDefault(true);
    keepButton = new QPushButton(QStringLiteral("닫지 않음"), this);
    keepButton->setObjectName(QStringLiteral("keepButton"));
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(keepButton, &QPushButton::clicked, this, &QDialog::reject);

    auto *top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addWidget(text, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(closeButton);
    buttons->addWidget(keepButton);
    auto *all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addWidget(closeCheck);
    all->addLayout(buttons);
    resize(295, 146);
    ui::fixSize(this);
    closeButton->setFocus();
}
