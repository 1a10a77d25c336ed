#include "Monitor.h"

#include "FieldConversion.h"

TMonitorForm* MonitorForm = nullptr;

TMonitorForm::TMonitorForm(QWidget* parent) : QWidget(parent)
{
    ui.setupUi(this);
    // "Courier" is not installed everywhere; the substitute must be fixed-pitch too.
    QFont font = ui.Memo1->font();
    font.setStyleHint(QFont::TypeWriter);
    ui.Memo1->setFont(font);
    log_ = new LogMemo(ui.Memo1, LogEntryLimit);
    connect(ui.ClearButton, &QPushButton::clicked, this, [this] { Guarded([this] { ClearButtonClick(); }); });
}

TMonitorForm::~TMonitorForm()
{
    if (MonitorForm == this)
        MonitorForm = nullptr;
}

void TMonitorForm::AddLine(const QString& line)
{
    // The handset's text lines carry their CR (and an LF from the line before); a line break
    // inside an entry would split it, so the ends are dropped and inner breaks kept in the entry.
    QString entry = line;
    while (entry.endsWith('\r') || entry.endsWith('\n'))
        entry.chop(1);
    while (entry.startsWith('\r') || entry.startsWith('\n'))
        entry.remove(0, 1);
    entry.replace("\r\n", QChar(QChar::LineSeparator));
    entry.replace('\r', QChar(QChar::LineSeparator));
    entry.replace('\n', QChar(QChar::LineSeparator));
    log_->Add(entry);
}

void TMonitorForm::FlushLog()
{
    log_->Flush();
}

void TMonitorForm::ClearButtonClick()
{
    log_->Clear();
}
