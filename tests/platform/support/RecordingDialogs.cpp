/*
 * Each override appends its record first and then takes its answer from the front of a queue, so a
 * test fills the queues before the code under test runs and reads the records afterwards. Message
 * boxes draw on one queue. Open and save dialogs share the other, so file names are used up in the
 * order the dialogs appear, whichever kind they are. A plain message takes no answer.
 */
#include "RecordingDialogs.h"

RecordingDialogs::RecordingDialogs() : previous_(Dialogs::Installed()) { Dialogs::Install(this); }

// Puts back what was installed at construction, so nested instances must end in reverse order.
RecordingDialogs::~RecordingDialogs() { Dialogs::Install(previous_); }

void RecordingDialogs::QueueAnswer(int button) { answers_.push_back(button); }

void RecordingDialogs::QueueFileName(const QString& path) { fileNames_.push_back(path); }

QStringList RecordingDialogs::Texts(Kind kind) const {
    QStringList texts;
    for (const Record& record : records_)
        if (record.kind == kind) texts << record.text;
    return texts;
}

int RecordingDialogs::Count(Kind kind) const { return static_cast<int>(Texts(kind).size()); }

int RecordingDialogs::MessageBox(const QString& text, const QString& caption, Buttons buttons) {
    records_.push_back({Kind::MessageBox, caption, text, buttons});
    if (!answers_.empty()) {
        // The answer is returned as queued, even when the box has no such button.
        const int answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    switch (buttons) {
    case YesNo:
    case YesNoCancel: return IdYes;
    case YesNoDefaultNo: return IdNo;
    case Ok:
    case OkCancel: break;
    }
    return IdOk;
}

void RecordingDialogs::ShowMessage(const QString& text) { records_.push_back({Kind::Message, QString(), text, Ok}); }

QString RecordingDialogs::NextFileName() {
    if (fileNames_.empty()) return QString();
    QString path = fileNames_.front();
    fileNames_.pop_front();
    return path;
}

QString RecordingDialogs::OpenFileName(const QString& title, const QString& filter, const QString&) {
    records_.push_back({Kind::OpenFile, title, filter, Ok});
    return NextFileName();
}

QString RecordingDialogs::SaveFileName(const QString& title, const QString& filter, const QString&) {
    records_.push_back({Kind::SaveFile, title, filter, Ok});
    return NextFileName();
}
