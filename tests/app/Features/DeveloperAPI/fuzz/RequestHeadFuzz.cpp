// Feeds arbitrary bytes as a request head through the developer server's parser: it may refuse them, but
// never crashes, and what it takes holds everything the server relies on.
#include "RequestHeadChecks.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView wire(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const std::optional<std::string> fault = DeveloperApiTesting::requestHeadFault(wire)) {
        std::fprintf(stderr, "%s\n", fault->c_str());
        std::abort();
    }
    return 0;
}
