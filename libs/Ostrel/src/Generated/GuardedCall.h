#pragma once

// Every call into the speaker library goes through guardedCall: the
// compatibility check once per process, a fresh call status, and the status
// turned into a result or a thrown error.

#include "BoundaryInternalError.h"
#include "Bytes.h"
#include "OstrelFfiError.h"

#include "ostrel_ffi/ostrel_ffi.h"

#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <string>
#include <type_traits>

namespace Ostrel::Generated {

// Throws BoundaryInternalError when the library and the wrapper disagree on
// the contract version or an operation's checksum; decided on the first call
// of the process and kept.
void ensureCompatible();

// Reads an error value from a code-1 error buffer and throws it.
using ErrorReader = void (*)(NativeBuffer);

void freeBuffer(NativeBuffer buffer);

[[noreturn]] void throwStatus(CallStatus& status, ErrorReader errorReader);

template <typename F>
auto guardedCall(F&& function, ErrorReader errorReader = nullptr)
{
    ensureCompatible();
    CallStatus status {};
    if constexpr (std::is_void_v<std::invoke_result_t<F, CallStatus*>>) {
        function(&status);
        if (status.code != 0)
            throwStatus(status, errorReader);
    } else {
        auto result = function(&status);
        if (status.code != 0)
            throwStatus(status, errorReader);
        return result;
    }
}

// Copies bytes into a new library buffer (the argument form of compound values).
NativeBuffer bufferFromBytes(const std::vector<std::uint8_t>& bytes);
NativeBuffer lowerString(const std::string& text);

// Reads one value from a result buffer in place, requires every byte to be
// used, then releases the buffer (also when reading failed).
template <typename Converter>
auto liftBuffer(NativeBuffer buffer)
{
    std::optional<decltype(Converter::read(std::declval<ByteReader&>()))> value;
    try {
        ByteReader reader(buffer.data, buffer.len);
        value.emplace(Converter::read(reader));
        if (!reader.atEnd())
            throw BoundaryInternalError::of(BoundaryInternalError::Case::incompleteData);
    } catch (...) {
        try {
            freeBuffer(buffer);
        } catch (...) {
        }
        throw;
    }
    freeBuffer(buffer);
    return std::move(*value);
}

template <typename Converter, typename T>
NativeBuffer lowerValue(const T& value)
{
    ByteWriter writer;
    Converter::write(value, writer);
    return bufferFromBytes(writer.bytes());
}

} // namespace Ostrel::Generated
