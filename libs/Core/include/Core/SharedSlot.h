#pragma once

#include <memory>
#include <mutex>

namespace Core {

// What stands behind a service's `shared()` and `replaceShared()`: the
// shared instance is made on first use, and tests put their own in its
// place from any thread. `Default` is what is made when nothing was put in
// place (or a replacement was taken out again).
template <typename Service, typename Default> class SharedSlot {
public:
    Service& get()
    {
        std::lock_guard lock(m_lock);
        if (!m_instance)
            m_instance = std::make_unique<Default>();
        return *m_instance;
    }

    // Hands back the previous instance, if one was made.
    std::unique_ptr<Service> replace(std::unique_ptr<Service> replacement)
    {
        std::lock_guard lock(m_lock);
        auto previous = std::move(m_instance);
        m_instance = std::move(replacement);
        return previous;
    }

    // Whether something other than a `Default` is in place.
    bool holdsReplacement() const
    {
        std::lock_guard lock(m_lock);
        return m_instance && !dynamic_cast<const Default*>(m_instance.get());
    }

private:
    mutable std::mutex m_lock;
    std::unique_ptr<Service> m_instance;
};

} // namespace Core
