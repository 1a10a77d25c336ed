/*
 * Sets up the generated form; the destructor resets the global pointer if it names this instance.
 */
#include "Subscription.h"

TSubscriptionForm* SubscriptionForm = nullptr;

TSubscriptionForm::TSubscriptionForm(QWidget* parent) : QWidget(parent)
{
    ui.setupUi(this);
}

TSubscriptionForm::~TSubscriptionForm()
{
    if (SubscriptionForm == this)
        SubscriptionForm = nullptr;
}
