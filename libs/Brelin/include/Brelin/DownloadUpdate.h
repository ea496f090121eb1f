#pragma once

#include <optional>

namespace Brelin {

// One report of a model download: how much has arrived, or that the file is
// complete and in place. A failed download ends its stream with an error.
class DownloadUpdate {
public:
    enum class Kind {
        progress,
        success,
    };

    // `fraction` of the file received, 0 to 1.
    static DownloadUpdate progress(double fraction) { return DownloadUpdate(Kind::progress, fraction); }
    // Data arrived but the server announced no length, so no fraction is known.
    static DownloadUpdate indeterminate() { return DownloadUpdate(Kind::progress, std::nullopt); }
    static DownloadUpdate success() { return DownloadUpdate(Kind::success, std::nullopt); }

    Kind kind() const { return m_kind; }
    bool isSuccess() const { return m_kind == Kind::success; }
    // Set for a progress report with a known fraction.
    std::optional<double> fraction() const { return m_fraction; }

    friend bool operator==(const DownloadUpdate&, const DownloadUpdate&) = default;

private:
    DownloadUpdate(Kind kind, std::optional<double> fraction)
        : m_kind(kind)
        , m_fraction(fraction)
    {
    }

    Kind m_kind;
    std::optional<double> m_fraction;
};

} // namespace Brelin
