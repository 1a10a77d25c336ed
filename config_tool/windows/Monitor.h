#pragma once
// The log window: its memo is the tool's log, one appended entry per logged line.

#include "ui_MonitorForm.h"

#include <QWidget>

class TMonitorForm : public QWidget {
    Q_OBJECT
public:
    explicit TMonitorForm(QWidget* parent = nullptr);
    ~TMonitorForm() override;

    // Lines.Add of the memo: appends one entry at the end.
    void AddLine(const QString& line);
    void ClearButtonClick();

    Ui::MonitorForm ui;
};

extern TMonitorForm* MonitorForm;
