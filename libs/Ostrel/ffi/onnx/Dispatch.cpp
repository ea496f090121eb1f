#include "Dispatch.h"

// The whisper runtime's choice of instruction set, by its path: this
// directory has a Kernels.h of its own.
#include "WhisperRuntime/src/Kernels.h"

namespace OstrelFfi::Onnx {

namespace {

namespace Whisper = WhisperRuntime::Detail::Kernels;

bool vnniAllowed()
{
    __builtin_cpu_init();
    return Whisper::supports(Whisper::InstructionSet::Avx512) && __builtin_cpu_supports("avx512vnni");
}

} // namespace

bool kernelsMay(KernelSet set)
{
    switch (set) {
    case KernelSet::Portable:
        return true;
    case KernelSet::Avx2:
        return Whisper::supports(Whisper::InstructionSet::Avx2);
    case KernelSet::Avx512:
        return Whisper::supports(Whisper::InstructionSet::Avx512);
    case KernelSet::Vnni: {
        static const bool allowed = vnniAllowed();
        return allowed;
    }
    }
    return false;
}

const char* kernelSetName(KernelSet set)
{
    switch (set) {
    case KernelSet::Portable:
        return "portable";
    case KernelSet::Avx2:
        return "AVX2";
    case KernelSet::Avx512:
        return "AVX-512";
    case KernelSet::Vnni:
        return "AVX-512 VNNI";
    }
    return "unknown";
}

} // namespace OstrelFfi::Onnx
