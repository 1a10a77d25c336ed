#include "LogMemo.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

LogMemo::LogMemo(QPlainTextEdit* memo, int limit) : QObject(memo), memo_(memo), limit_(limit)
{
    // Also turns off the document's undo history, which would keep every dropped entry.
    memo_->setMaximumBlockCount(limit_);
}

void LogMemo::Add(const QString& entry)
{
    queued_ << entry;
    if (queued_.size() >= BatchLimit) {
        Flush();
        return;
    }
    if (!flushPosted_) {
        flushPosted_ = true;
        QMetaObject::invokeMethod(this, [this] { Flush(); }, Qt::QueuedConnection);
    }
}

void LogMemo::Flush()
{
    flushPosted_ = false;
    if (queued_.isEmpty())
        return;
    // The memo's append, but for all entries at once: unbounded while it inserts them (so the
    // memo trims no block of its own), then the oldest blocks past the limit go together.
    QTextDocument* document = memo_->document();
    document->setMaximumBlockCount(0);
    memo_->appendPlainText(queued_.join('\n'));
    queued_.clear();
    const int excess = document->blockCount() - limit_;
    if (excess > 0) {
        // The view moves up by the lines that go, so it shows the same text after the trim:
        // the newest entry when it showed the end, else what the reader scrolled to (or the
        // oldest that is left when that goes too), as the memo does for each block it drops.
        QScrollBar* bar = memo_->verticalScrollBar();
        const QTextBlock kept = document->findBlockByNumber(excess);
        bar->setValue(std::max(0, bar->value() - kept.firstLineNumber()));
        // One removal of the text before the first entry kept. (The memo's own trim would lay
        // out every block that it drops, as its cursor steps through them.)
        QTextCursor cursor(document);
        cursor.beginEditBlock();
        cursor.setPosition(kept.position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.endEditBlock();
    }
    document->setMaximumBlockCount(limit_);
}

void LogMemo::Append(const QString& entry)
{
    queued_ << entry;
    Flush();
}

void LogMemo::Clear()
{
    queued_.clear();
    memo_->clear();
}
