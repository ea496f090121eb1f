#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

namespace Quillon {

// Where an activity stands. One value type covers the six kinds; two statuses
// of the same kind may carry different descriptions ("Failed" versus
// "Network lost"), which is why `is()` compares kinds only.
class Status {
public:
    enum class Kind { Unknown, Active, Paused, Done, Cancelled, Failed };

    // Unknown, described "Unknown".
    Status();
    // A missing description falls back to the kind's default.
    explicit Status(Kind kind, std::optional<QString> customDescription = std::nullopt);

    static Status unknown(std::optional<QString> description = std::nullopt);
    static Status active(std::optional<QString> description = std::nullopt);
    static Status paused(std::optional<QString> description = std::nullopt);
    static Status done(std::optional<QString> description = std::nullopt);
    static Status cancelled(std::optional<QString> description = std::nullopt);
    static Status failed(std::optional<QString> description = std::nullopt);

    static QString defaultDescription(Kind kind);

    Kind kind() const { return m_kind; }
    bool isFinal() const;
    bool isFailure() const;
    bool isInitial() const;
    const QString& customDescription() const { return m_customDescription; }
    const QString& description() const { return m_customDescription; }

    // True when `other` is of the same kind, whatever its description.
    bool is(const Status& other) const { return m_kind == other.m_kind; }

    friend bool operator==(const Status&, const Status&) = default;

private:
    Kind m_kind;
    QString m_customDescription;
};

} // namespace Quillon

Q_DECLARE_METATYPE(Quillon::Status)
