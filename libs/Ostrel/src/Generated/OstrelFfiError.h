/*
 * Holds a declared error as case and message, and builds the full description up front so that
 * what() need not allocate.
 */
#pragma once

#include <string>

namespace Ostrel::Generated {

// The library's declared error, as the wrapper throws it.
class OstrelFfiError : public std::exception {
public:
    enum class Case { Failure = 1, UnexpectedFbankResponse = 2 };

    // Failure with "no file" reads OstrelFfiError.Failure(message: "no file").
    OstrelFfiError(Case kind, std::string message)
        : m_case(kind)
        , m_message(std::move(message))
        , m_description(std::string("OstrelFfiError.") + (kind == Case::Failure ? "Failure" : "UnexpectedFbankResponse")
              + "(message: \"" + m_message + "\")")
    {
    }

    Case kind() const { return m_case; }
    const std::string& message() const { return m_message; }
    const char* what() const noexcept override { return m_description.c_str(); }

    bool operator==(const OstrelFfiError& other) const { return m_case == other.m_case && m_message == other.m_message; }

private:
    Case m_case;
    // Must stay declared before m_description, whose initialiser reads it after the parameter has
    // been moved away.
    std::string m_message;
    std::string m_description;
};

} // namespace Ostrel::Generated
