#pragma once

#include <QString>
#include <optional>
#include <type_traits>
#include <utility>

// How an operation reports that it failed. Library code returns an
// Expected<T> (a value, or the Failure that kept it from being made) or a
// Result (Expected<void>: ok, or the Failure) and shows nothing; the front end
// decides what the operator sees. A failure travels up unchanged or with the
// caller's message put in front of its cause, so the log and the message box
// name what really went wrong.
namespace ll::core {

// What kind of failure it was, for the callers that act on it (a missing file
// is retried elsewhere, a cancel is not an error). Most callers only show it.
enum class FailKind {
    Other,
    NotFound,      // no such file or item, or it cannot be opened
    UnknownFormat, // not a file of a kind we read (includes zero-byte files)
    Corrupt,       // truncated or damaged data
    OutOfRange,    // a page number or value outside what the item has
    TooLarge,      // more pixels or bytes than we accept
    WriteFailed,   // the target could not be written or renamed into place
    BadArgument,   // an empty image, an empty rectangle, a bad depth and the like
    Unsupported,   // a file or device we cannot do this with
    Busy,          // held by someone else (a lock, a running scan)
    Cancelled,     // the operator stopped it
};

// One failure. `message` is the operator's text (empty when the failure has
// none of its own), `detail` the cause for the daily log, `caption` the
// message box's caption (empty: the application title).
struct Failure {
    FailKind kind = FailKind::Other;
    QString message;
    QString detail;
    QString caption;

    // The message and the detail in one line, for the log or a terminal.
    QString text() const {
        if (detail.isEmpty())
            return message;
        return message.isEmpty() ? detail : message + QStringLiteral(": ") + detail;
    }

    // The same failure told from a caller's side: `outer` becomes the
    // message and what was said so far becomes the cause. The kind stays.
    Failure Within(const QString& outer) const {
        Failure f = *this;
        f.message = outer;
        f.detail = text();
        return f;
    }

    // The same failure with the caller's words put in front of its cause,
    // for the log: the operator's message (often none, when the front end
    // has its own text) and the kind stay.
    Failure Under(const QString& outer) const {
        Failure f = *this;
        f.detail = detail.isEmpty() ? outer : outer + QStringLiteral(": ") + detail;
        return f;
    }
};

inline Failure Fail(FailKind kind, QString detail, QString message = {}) {
    return Failure{kind, std::move(message), std::move(detail), {}};
}

namespace detail {

// What Expected<T> and Expected<void> tell of their failure (empty when ok).
class FailureHolder {
public:
    const Failure& failure() const { return failure_; }
    FailKind kind() const { return failure_.kind; }
    const QString& message() const { return failure_.message; }
    const QString& detail() const { return failure_.detail; }
    const QString& caption() const { return failure_.caption; }
    QString text() const { return failure_.text(); }

protected:
    FailureHolder() = default;
    explicit FailureHolder(Failure failure) : failure_(std::move(failure)) {}
    Failure failure_;
};

} // namespace detail

template <class T> class [[nodiscard]] Expected : public detail::FailureHolder {
    static_assert(!std::is_same_v<std::decay_t<T>, Failure>, "a Failure is not a value");

public:
    Expected(const T& value) : value_(value) {}
    Expected(T&& value) : value_(std::move(value)) {}
    Expected(Failure failure) : FailureHolder(std::move(failure)) {}

    static Expected Fail(QString message, QString detail = {}, QString caption = {}) {
        return Failure{FailKind::Other, std::move(message), std::move(detail), std::move(caption)};
    }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    T& value() & { return *value_; }
    const T& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }
    T&& operator*() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    template <class U> T value_or(U&& other) const& {
        return ok() ? *value_ : T(std::forward<U>(other));
    }

private:
    std::optional<T> value_;
};

template <> class [[nodiscard]] Expected<void> : public detail::FailureHolder {
public:
    Expected() = default;
    Expected(Failure failure) : FailureHolder(std::move(failure)), failed_(true) {}

    static Expected Ok() { return {}; }
    static Expected Fail(QString message, QString detail = {}, QString caption = {}) {
        return Failure{FailKind::Other, std::move(message), std::move(detail), std::move(caption)};
    }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }

private:
    bool failed_ = false;
};

using Result = Expected<void>;

} // namespace ll::core
