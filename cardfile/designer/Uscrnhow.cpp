#include "cardfile/designer/Uscrnhow.h"

#include "platform/help.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPixmap>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

TfmScrnHow::TfmScrnHow(std::function<bool()> designing, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), m_designing(std::move(designing))
{
    setObjectName(QStringLiteral("fmScrnHow"));
    setWindowTitle(QStringLiteral("화면 꾸미기 방법 안내"));
    setProperty("HelpContext", 10);
    installHelpKey(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(330, 270);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    PageControl1 = new QTabWidget(this);
    layout->addWidget(PageControl1);
    const std::pair<const char16_t *, const char *> pictures[] = {
        {u"위치 조절", ":/icons/scrnhow-move.png"},
        {u"크기 조절", ":/icons/scrnhow-size.png"},
        {u"여러개 선택", ":/icons/scrnhow-select.png"}};
    for (const auto &[title, file] : pictures) {
        auto *picture = new QLabel(PageControl1);
        picture->setAlignment(Qt::AlignCenter);
        picture->setPixmap(QPixmap(QString::fromLatin1(file)));
        PageControl1->addTab(picture, QString::fromUtf16(title));
    }
    auto *text = new QLabel(steps(), PageControl1);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setMargin(6);
    PageControl1->addTab(text, QStringLiteral("설명"));

    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TfmScrnHow::Timer1Timer);
    Timer1->start();
}

QString TfmScrnHow::steps()
{
    return QStringLiteral("작업 개요:\n"
                          "화면 왼쪽 윗부분의 모양을 수정하는 것임.\n"
                          "방법:\n"
                          "1. 위치나 크기 조절할 입력란을 마우스로 클릭하여\n"
                          "선택한다. 선택되면 여덟개의 점이 나타난다.\n"
                          "2. 이동하려면 중간쯤에 마우스 커서를 두고\n"
                          "드래그(끌기)를 한다.\n"
                          "3. 크기조절하려면 여덟개의 점에 마우스 커서를\n"
                          "두면 화살표모양이 바뀐다. 이때 드래그한다.\n"
                          "4. 여러개를 동시에 선택하려면 가장자리에서부터\n"
                          "마우스로 드래그(끌기)하다가 단추를 놓는다.\n"
                          "5. 조절이 끝나면 [완료]단추를 클릭한다.");
}

void TfmScrnHow::Timer1Timer()
{
    Timer1->stop();
    if (m_designing && m_designing())
        Timer1->start();
    else
        close();
}

void TfmScrnHow::closeEvent(QCloseEvent *e)
{
    Timer1->stop();
    e->accept();
}
