#pragma once
// The log window: its memo is the tool's log, one appended entry per logged line.

#include "ui_MonitorForm.h"

#include <QWidget>

// The log keeps the newest entries up to this count; older ones are dropped as new ones come,
// so a handset that logs all day holds the tool's memory bounded.
constexpr int LogEntryLimit = 100000;

class TMonitorForm : public QWidget {
    Q_OBJECT
public:
    explicit TMonitorForm(QWidget* parent = nullptr);
    ~TMonitorForm() override;

    // Lines.Add of the memo: appends one entry at the end (the oldest goes past the limit).
    void AddLine(const QString& line);
    void ClearButtonClick();

    Ui::MonitorForm ui;
};

extern TMonitorForm* MonitorForm;
