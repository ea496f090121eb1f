#pragma once

namespace OstrelFfi::Onnx {

// The instruction sets our kernels have versions for, in rising order.
// Each version of a kernel is chosen through `kernelsMay`, so that the
// ceiling the whisper runtime reads from ORVANTA_WHISPER_KERNELS ("avx2",
// "portable") holds these kernels at or below the set it names too, and
// the versions other processors run can be tried on this one.
enum class KernelSet { Portable, Avx2, Avx512, Vnni };

// Whether the processor has the set and the ceiling allows it. Avx2 means
// AVX2 with FMA; Avx512 its F, BW and VL parts; Vnni those with VNNI.
bool kernelsMay(KernelSet set);

const char* kernelSetName(KernelSet set);

} // namespace OstrelFfi::Onnx
