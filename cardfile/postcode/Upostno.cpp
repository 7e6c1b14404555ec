#include "cardfile/postcode/Upostno.h"

#include "platform/codec.h"
#include "platform/help.h"
#include "platform/paths.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

Tfmpostno::Tfmpostno(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Tfmpostno"));
    setWindowTitle(QStringLiteral("우편번호 검색"));
    setProperty("HelpContext", 2100);
    installHelpKey(this);
    // A dialog frame: a title and a close button, no resizing.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    StringGrid1 = new QTableWidget(1, 3, this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    l->addWidget(StringGrid1);
    FormCreate();
}

Tfmpostno::~Tfmpostno() = default;

void Tfmpostno::FormCreate()
{
    QTableWidget *g = StringGrid1;
    // The fixed row is the header: it carries the hint and never scrolls away.
    g->setHorizontalHeaderLabels({QStringLiteral("찾는 주소로 이동한 후, 엔터를 누르십시오"), QString(), QString()});
    g->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    g->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: #F0CAA6; border: 0; padding-left: 2px; }"));
    g->verticalHeader()->hide();
    // 19 pixels a line, or more where a larger font would be cut.
    const int rowHeight = std::max(19, g->fontMetrics().height() + 4);
    g->verticalHeader()->setDefaultSectionSize(rowHeight);
    g->verticalHeader()->setMinimumSectionSize(rowHeight);
    g->horizontalHeader()->setFixedHeight(rowHeight);
    g->setColumnWidth(0, 375);
    // Columns 1 and 2 hold the address and the code of each line, not shown.
    g->setColumnHidden(1, true);
    g->setColumnHidden(2, true);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setWordWrap(false);
    QPalette pal = g->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::Text, pal.color(QPalette::ToolTipText));
    g->setPalette(pal);
    g->installEventFilter(this);
    connect(g, &QTableWidget::cellDoubleClicked, this, [this] { StringGrid1DblClick(); });
    setSizeGripEnabled(false);
    setFixedSize(399, 327);
    openTable();
}

bool Tfmpostno::openTable()
{
    if (m_table.isOpen())
        return true;
    m_error.clear();
    return m_table.open(paths::programDir(), &m_error);
}

bool Tfmpostno::LookupPostcode(const QByteArray &Query)
{
    PickedZip.clear();
    PickedAddress = Query;
    // A table put in place after the start is taken at the next lookup.
    const bool ok = openTable();
    m_entries = ok ? m_table.lookup(Query) : std::vector<cardfile::PostcodeEntry>();
    QTableWidget *g = StringGrid1;
    g->clearContents();
    g->setRowCount(std::max<int>(1, int(m_entries.size())));
    for (int r = 0; r < int(m_entries.size()); ++r) {
        const cardfile::PostcodeEntry &e = m_entries[size_t(r)];
        g->setItem(r, 0, new QTableWidgetItem(codec::fromCp949(e.shown)));
        g->setItem(r, 1, new QTableWidgetItem(codec::fromCp949(e.address)));
        g->setItem(r, 2, new QTableWidgetItem(codec::fromCp949(e.zip)));
    }
    g->setCurrentCell(0, 0);
    g->scrollToTop();
    return ok;
}

void Tfmpostno::StringGrid1DblClick()
{
    const int r = StringGrid1->currentRow();
    if (r >= 0 && r < int(m_entries.size())) {
        PickedZip = m_entries[size_t(r)].zip;
        PickedAddress = m_entries[size_t(r)].address;
    } else {
        PickedZip.clear(); // the empty line of a lookup that found nothing
    }
    accept();
}

bool Tfmpostno::eventFilter(QObject *o, QEvent *e)
{
    if (o == StringGrid1 && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            StringGrid1DblClick();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}
