// Feeds arbitrary bytes to the model loader: it must either load them or
// say why not, never read out of bounds, overflow or crash.
#include "WhisperRuntime/WhisperRuntime.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace WR = WhisperRuntime;
    std::string error;
    WR::ContextPtr context(WR::initFromBuffer(data, size, WR::contextDefaultParams(), &error));
    if (!context) {
        if (error.empty())
            __builtin_trap(); // a refusal always says why
        return 0;
    }
    // A model that loads answers questions about itself.
    const WR::ModelInfo info = WR::modelInfo(context.get());
    for (WR::Token token = 0; token < info.vocabularySize; token += 97) {
        if (!WR::tokenText(context.get(), token))
            __builtin_trap();
    }
    WR::StatePtr state(WR::initState(context.get()));
    return 0;
}
