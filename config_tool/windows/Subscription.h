#pragma once
// The Subscription window: reads the handset's IPEI, reads, writes and clears the ARI of the
// dedicated base, reads the ARI of the base it is subscribed to, gets and sets the access
// code, clears the subscription data and starts a subscription. Its buttons only send mails;
// the reply dispatch of the main window writes the replies into its edits and lamp.

#include "ui_SubscriptionForm.h"

#include <QWidget>
#include <string>

class TSubscriptionForm : public QWidget {
    Q_OBJECT
public:
    explicit TSubscriptionForm(QWidget* parent = nullptr);
    ~TSubscriptionForm() override;

    void Button8Click();   // Read IPEI
    void Button9Click();   // Read Dedicated Base ARI
    void Button14Click();  // Write Dedicated Base ARI
    void Button15Click();  // Clear Dedicated Base ARI
    void Button16Click();  // Clear Subscription Data
    void Button12Click();  // Read Subscribed to
    void GetACButtonClick();
    void SetACButtonClick();
    void StartSubscriptionButtonClick();
    void WriteBaseAriAsIpei(const std::string& text);
    void WriteBaseAriAsOctal(const std::string& text);

    Ui::SubscriptionForm ui;

private:
    // 1-4 after the base chosen in ReadBaseIndexComboBox, 1 when none is.
    uint8_t BaseIndex() const;
};

extern TSubscriptionForm* SubscriptionForm;
