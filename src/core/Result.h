#pragma once

#include <QString>
#include <utility>

namespace ll::core {

// The outcome of an operation that can fail: ok, or what went wrong. Library
// code returns it and shows nothing; the front end decides what the operator
// sees. `message` is the operator's text (empty when the failure has none of
// its own), `caption` the message box's caption (empty: the application
// title), `detail` the description for the daily log.
class [[nodiscard]] Result {
public:
    Result() = default;

    static Result Ok() { return {}; }
    static Result Fail(QString message, QString detail = {}, QString caption = {}) {
        Result r;
        r.failed_ = true;
        r.message_ = std::move(message);
        r.detail_ = std::move(detail);
        r.caption_ = std::move(caption);
        return r;
    }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }

    const QString& message() const { return message_; }
    const QString& detail() const { return detail_; }
    const QString& caption() const { return caption_; }
    // The message and the detail in one line, for the log or a terminal.
    QString text() const {
        if (detail_.isEmpty())
            return message_;
        return message_.isEmpty() ? detail_ : message_ + QStringLiteral(": ") + detail_;
    }

private:
    bool failed_ = false;
    QString message_;
    QString detail_;
    QString caption_;
};

} // namespace ll::core
