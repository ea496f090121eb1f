#pragma once

#include <sys/stat.h>

namespace TestSupport {

// The process's umask set to `mask` for the object's life, as a user's
// shell would have set it. The umask is the whole process's: only for tests
// that start no threads creating files meanwhile.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask)
        : m_previous(::umask(mask))
    {
    }
    ~ScopedUmask() { ::umask(m_previous); }

    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_previous;
};

} // namespace TestSupport
