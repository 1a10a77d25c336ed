/*
 * Gathers the row controls by object name and lends the image buffer to the flash handler while
 * the window lives. The flash handler must exist before this window is constructed.
 */
#include "Audio.h"

#include "Flashhandler.h"

TAudioForm* AudioForm = nullptr;

TAudioForm::TAudioForm(QWidget* parent) : QWidget(parent), AudioImage(AudioImageSize, 0xFF)
{
    ui.setupUi(this);
    for (int row = 0; row < RowCount; ++row) {
        // Control names count from 1, array rows from 0.
        const QString number = QString::number(row + 1);
        EnabledBoxes[row] = findChild<QCheckBox*>("AudioEnabledCheckBox" + number);
        TypeCombos[row] = findChild<QComboBox*>("AudioComboBox" + number);
        PathEdits[row] = findChild<QLineEdit*>("AudioFileEdit" + number);
    }
    // The handler keeps a raw pointer, so AudioImage must not be resized or reassigned while it is
    // registered.
    FlashHandlerInstance->AudioImage = AudioImage.data();
}

TAudioForm::~TAudioForm()
{
    // Withdraws the buffer only if the handler still points to this one.
    if (FlashHandlerInstance && FlashHandlerInstance->AudioImage == AudioImage.data())
        FlashHandlerInstance->AudioImage = nullptr;
    if (AudioForm == this)
        AudioForm = nullptr;
}
