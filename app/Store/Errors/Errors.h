#pragma once

#include "Core/Error.h"

#include <QString>

namespace Store {

// The job store's own failures, each with the message a person reads.
class Errors : public Core::Error {
public:
    enum class Case {
        // A new job directory could not be made; carries the file system's
        // description.
        unableToCreateRootDir,
        // An input of a new job could not be taken in; carries the cause.
        inputError,
        // An address read from a job record or a metadata file names no file
        // inside the job directory (or a link leading out of it); it is
        // neither read nor written.
        outsideJobDirectory,
        // A segment time that cannot be stored: not a finite number of
        // milliseconds, negative, an end before its start, or a split point
        // outside its segment. Nothing was changed.
        invalidTime,
    };

    static Errors unableToCreateRootDir(const QString& original);
    static Errors inputError(const QString& cause);
    static Errors outsideJobDirectory(const QString& address);
    // `reason` is the whole message, which says what was refused.
    static Errors invalidTime(const QString& reason);

    Case kind() const { return m_case; }
    // The payload: the original error, the cause, the refused address or the
    // reason a time was refused.
    const QString& detail() const { return m_detail; }

private:
    Errors(Case kind, QString detail, const QString& message);

    Case m_case;
    QString m_detail;
};

} // namespace Store
