#pragma once

#include <QUrl>

#include <memory>

namespace Summarization {

// Hands an address to the desktop's default handler; a fake stands in for
// it in tests.
class ExternalUrlOpener {
public:
    virtual ~ExternalUrlOpener() = default;
    virtual void open(const QUrl& url) = 0;

    // The desktop's handler; a failure is logged.
    static std::shared_ptr<ExternalUrlOpener> desktop();
};

} // namespace Summarization
