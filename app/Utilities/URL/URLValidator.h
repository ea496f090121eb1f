#pragma once

#include <QString>

#include <optional>

// Whether a text is a web address media can be downloaded from: any address
// the download tool can fetch, that is "http" or "https" with a host, which
// may be a name of any kind ("localhost", a NAS on the local network), an
// IPv4 or an IPv6 address, with a port or without. Whether media lies
// behind it only the tool can tell.
class URLValidator {
public:
    // The one validator, made on first use (any thread) and kept.
    static const URLValidator& shared();

    URLValidator() = default;
    URLValidator(const URLValidator&) = delete;
    URLValidator& operator=(const URLValidator&) = delete;

    bool isValid(const std::optional<QString>& text) const { return !problem(text); }
    // Why `text` cannot be downloaded from, in words the user reads under
    // the field; none when it can.
    std::optional<QString> problem(const std::optional<QString>& text) const;
};
