#pragma once

#include <QString>
#include <atomic>
#include <functional>

namespace ll::core {

// How a long operation reports how far it got and learns that it should
// stop. The operation calls Report between steps, from whatever thread it
// runs on (the callback must be safe for that), and checks Cancelled at
// points where stopping leaves every file whole. A default-made value
// reports nothing and never cancels.
struct Progress {
    // fraction: 0..1 of the whole operation; status: the text to show
    // (empty: the text shown last stays).
    std::function<void(double fraction, const QString& status)> report;
    const std::atomic<bool>* cancel = nullptr;

    void Report(double fraction, const QString& status = {}) const {
        if (report)
            report(fraction, status);
    }
    bool Cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }

    // The progress of a step that covers [from, to] of the whole: its own
    // 0..1 is mapped into that span; it shares the cancel flag.
    Progress Span(double from, double to) const {
        Progress part;
        part.cancel = cancel;
        if (report)
            part.report = [outer = report, from, to](double fraction, const QString& status) {
                outer(from + (to - from) * fraction, status);
            };
        return part;
    }
};

// The detail of a failure that is an operator's cancel, not an error.
inline const QString kCancelledDetail = QStringLiteral("cancelled");

} // namespace ll::core
