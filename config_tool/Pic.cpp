/*
 * Sets up the generated form and resets the global pointer on destruction.
 */
#include "Pic.h"

TPICForm* PICForm = nullptr;

TPICForm::TPICForm(QWidget* parent) : QWidget(parent)
{
    ui.setupUi(this);
}

TPICForm::~TPICForm()
{
    if (PICForm == this)
        PICForm = nullptr;
}
