#pragma once

#include <QString>

namespace TestSupport {

// Whether the Secret Service on the bus at `busAddress` has its default
// collection. The keyring daemon takes its bus name before it has made and
// unlocked the login keyring; a key written before then asks for a new
// collection through a prompt nobody answers, and waits on it for good.
// Asks on a connection of its own, dropped again, so a later test's bus gets
// a new one.
bool hasDefaultKeyring(const QString& busAddress);

} // namespace TestSupport
