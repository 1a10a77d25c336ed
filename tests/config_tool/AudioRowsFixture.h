#pragma once
// Window tests that fill the Audio window's prompt rows with WAV files written for the test.

#include "ToolFixture.h"

#include "Audio.h"
#include "WavBuilder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

class AudioRowsTest : public ToolTest {
protected:
    // Writes a WAV file of the given samples (first, first + 1, …) into the test's folder.
    QString Wav(const QString& name, std::size_t samples, uint16_t tag = 7, uint8_t first = 0)
    {
        wavtest::WavLayout layout;
        layout.formatTag = tag;
        layout.samples = wavtest::Samples(samples, first);
        const QString path = currentDir + "/" + name;
        wavtest::WriteFile(path.toStdString(), wavtest::Build(layout));
        return path;
    }
    void EnableRow(int row, const QString& type, const QString& path)
    {
        AudioForm->EnabledBoxes[row]->setChecked(true);
        AudioForm->TypeCombos[row]->setEditText(type);
        AudioForm->PathEdits[row]->setText(path);
    }
};
