#pragma once
// The log window: its memo is the tool's log, one appended entry per logged line.

#include "LogMemo.h"
#include "ui_MonitorForm.h"

#include <QWidget>

class TMonitorForm : public QWidget {
    Q_OBJECT
public:
    explicit TMonitorForm(QWidget* parent = nullptr);
    ~TMonitorForm() override;

    // Lines.Add of the memo: appends one entry at the end (the oldest goes past the limit).
    // The lines logged in one pass of the event loop (a serial poll tick) go into the memo
    // together after it.
    void AddLine(const QString& line);
    // Puts the logged lines into the memo now.
    void FlushLog();
    // Empties the log, lines not yet in the memo included.
    void ClearButtonClick();

    Ui::MonitorForm ui;

private:
    LogMemo* log_;
};

extern TMonitorForm* MonitorForm;
