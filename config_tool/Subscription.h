#pragma once
// The Subscription window; its controls and commands come with the window's own work.

#include "ui_SubscriptionForm.h"

#include <QWidget>

class TSubscriptionForm : public QWidget {
    Q_OBJECT
public:
    explicit TSubscriptionForm(QWidget* parent = nullptr);
    ~TSubscriptionForm() override;

    Ui::SubscriptionForm ui;
};

extern TSubscriptionForm* SubscriptionForm;
