#include "cardfile/postcode/Upostno.h"

#include "ui_Tfmpostno.h"

#include "platform/codec.h"
#include "platform/help.h"
#include "platform/paths.h"

#include <QHeaderView>
#include <QKeyEvent>

#include <algorithm>

Tfmpostno::Tfmpostno(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::Tfmpostno>())
{
    ui->setupUi(this);
    setProperty("HelpContext", 2100);
    installHelpKey(this);
    // A dialog frame: a title and a close button, no resizing.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    FormCreate();
}

Tfmpostno::~Tfmpostno() = default;

void Tfmpostno::FormCreate()
{
    QTableWidget *g = ui->StringGrid1;
    // 19 pixels a line, or more where a larger font would be cut; the fixed
    // row is the header: it carries the hint and never scrolls away.
    const int rowHeight = std::max(19, g->fontMetrics().height() + 4);
    g->verticalHeader()->setDefaultSectionSize(rowHeight);
    g->verticalHeader()->setMinimumSectionSize(rowHeight);
    g->horizontalHeader()->setFixedHeight(rowHeight);
    g->setColumnWidth(0, 375);
    // Columns 1 and 2 hold the address and the code of each line, not shown.
    g->setColumnHidden(1, true);
    g->setColumnHidden(2, true);
    // The list has the colours of a tip, whatever the desktop's are.
    QPalette pal = g->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::Text, pal.color(QPalette::ToolTipText));
    g->setPalette(pal);
    g->installEventFilter(this);
    connect(g, &QTableWidget::cellDoubleClicked, this, [this] { StringGrid1DblClick(); });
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
    QTableWidget *g = ui->StringGrid1;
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
    const int r = ui->StringGrid1->currentRow();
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
    if (o == ui->StringGrid1 && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            StringGrid1DblClick();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}
