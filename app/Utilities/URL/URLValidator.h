#pragma once

#include <QString>

#include <optional>

struct psl_ctx_st;

// Whether a text is a web address media can be downloaded from: "http" or
// "https" as written, a host under a listed public suffix (Debian's public
// suffix list, without the implicit "*" rule, so "localhost", "co.uk" or
// "media.notatld" fail, as do IP literals), and something below the site's
// root (a path or a query). Without the list the domain rule is skipped, and
// "Unable to initialise Domain Parser" is logged.
class URLValidator {
public:
    // The one validator, made on first use (any thread) and kept.
    static const URLValidator& shared();

    // Loads the list at `listPath`; the system's own when empty.
    explicit URLValidator(const QString& listPath = {});
    ~URLValidator();

    URLValidator(const URLValidator&) = delete;
    URLValidator& operator=(const URLValidator&) = delete;

    bool hasDomainParser() const { return m_psl != nullptr; }
    bool isValid(const std::optional<QString>& text) const;

private:
    bool hostHasListedSuffix(const QString& host) const;

    psl_ctx_st* m_psl = nullptr;
};
