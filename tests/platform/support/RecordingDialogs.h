#pragma once
// Dialogs for tests: records every message box, message and file dialog in order and
// answers from scripted queues. Installs itself for its lifetime.

#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

#include "Dialogs.h"

class RecordingDialogs : public Dialogs {
public:
    enum class Kind { MessageBox, Message, OpenFile, SaveFile };
    struct Record {
        Kind kind;
        QString caption;   // box caption or dialog title; empty for a plain message
        QString text;      // box or message text; the filter for a file dialog
        Buttons buttons;   // message boxes only
    };

    RecordingDialogs();   // installs itself
    ~RecordingDialogs();  // restores the dialogs that were in use before

    // The next message box returns this button; without queued answers a box returns its
    // default button: IdOk (Ok, OkCancel), IdYes (YesNo, YesNoCancel) or IdNo (YesNoDefaultNo).
    void QueueAnswer(int button);
    // The next file dialog returns this path; without queued names it returns "" (cancelled).
    void QueueFileName(const QString& path);

    const std::vector<Record>& Records() const { return records_; }
    // Texts of the records of one kind, in order.
    QStringList Texts(Kind kind) const;
    // Number of records of one kind.
    int Count(Kind kind) const;
    void Clear() { records_.clear(); }

    int MessageBox(const QString& text, const QString& caption, Buttons buttons) override;
    void ShowMessage(const QString& text) override;
    QString OpenFileName(const QString& title, const QString& filter, const QString& defaultExt) override;
    QString SaveFileName(const QString& title, const QString& filter, const QString& defaultExt) override;

private:
    QString NextFileName();

    Dialogs* previous_;
    std::vector<Record> records_;
    std::deque<int> answers_;
    std::deque<QString> fileNames_;
};
