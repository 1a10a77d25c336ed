#pragma once
// A memo that shows a log: it keeps the newest entries up to a limit, and the entries logged
// together go in with one insert. (An append for each entry, and at the limit the trim of the
// oldest with it, is too slow for a handset that streams short lines.)

#include <QObject>
#include <QStringList>

class QPlainTextEdit;

// The logs keep the newest entries up to this count; older ones are dropped as new ones come,
// so a handset that logs all day holds the tool's memory bounded.
constexpr int LogEntryLimit = 100000;

class LogMemo : public QObject {
public:
    // Owned by the memo; sets the memo's bound.
    LogMemo(QPlainTextEdit* memo, int limit);

    // Queues an entry. The queued entries go into the memo together when the window's event
    // loop next runs (after the pass that logged them), or at once when a batch is full.
    void Add(const QString& entry);
    // Puts the queued entries into the memo now, each one an append of the memo (its line
    // breaks start further blocks); the oldest blocks past the limit are dropped. The view
    // follows the newest entry when it showed the end, and otherwise stays on what it showed.
    void Flush();
    // Add and Flush: the entry is in the memo on return.
    void Append(const QString& entry);
    // Empties the memo, queued entries included.
    void Clear();

    // Entries queued at most; a logger that never returns to the event loop flushes in
    // batches of this many.
    static constexpr int BatchLimit = 4096;

private:
    QPlainTextEdit* memo_;
    int limit_;
    QStringList queued_;
    bool flushPosted_ = false;
};
