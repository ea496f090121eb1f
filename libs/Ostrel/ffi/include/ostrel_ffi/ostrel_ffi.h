#ifndef OSTREL_FFI_H
#define OSTREL_FFI_H

/*
 * C interface of the native speaker library: WAV reading, sample conversion,
 * filter-bank features, speech segmentation, speaker embeddings and a
 * speaker registry.
 *
 * Every compound value crosses inside a NativeBuffer in one serialized form
 * (big-endian, unpadded; counts before elements). Every buffer is allocated and
 * released by the library. Functions that can fail take a CallStatus as their
 * last argument; the caller zeroes it before the call:
 *   code 0  success, the result is valid
 *   code 1  the operation's declared error, serialized in error_buf
 *   code 2  internal fault, its message as bare UTF-8 bytes in error_buf
 * Object handles carry one reference each: methods consume the handle they
 * are given, clone adds a reference, free drops one.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NativeBuffer {
    uint64_t capacity;
    uint64_t len;
    uint8_t* data;
} NativeBuffer;

typedef struct CallerBytes {
    int32_t len;
    const uint8_t* data;
} CallerBytes;

typedef struct CallStatus {
    int8_t code;
    NativeBuffer error_buf;
} CallStatus;

/* Boundary */
uint32_t ffi_ostrel_ffi_contract_version(void);
NativeBuffer ffi_ostrel_ffi_buffer_alloc(uint64_t size, CallStatus* status);
NativeBuffer ffi_ostrel_ffi_buffer_from_bytes(CallerBytes bytes, CallStatus* status);
void ffi_ostrel_ffi_buffer_free(NativeBuffer buf, CallStatus* status);
NativeBuffer ffi_ostrel_ffi_buffer_reserve(NativeBuffer buf, uint64_t additional, CallStatus* status);

/* Operations */
NativeBuffer ostrel_ffi_fn_func_read_wav_ffi(NativeBuffer file_path, CallStatus* status);
NativeBuffer ostrel_ffi_fn_func_segment_ffi(NativeBuffer samples, uint32_t sample_rate, NativeBuffer model_path,
    CallStatus* status);
NativeBuffer ostrel_ffi_fn_func_compute_fbank_ffi(NativeBuffer samples, CallStatus* status);
NativeBuffer ostrel_ffi_fn_func_convert_integer_to_float_audio_ffi(NativeBuffer samples, CallStatus* status);

void* ostrel_ffi_fn_constructor_embeddingextractorffi_new(NativeBuffer model_path, CallStatus* status);
NativeBuffer ostrel_ffi_fn_method_embeddingextractorffi_compute(void* ptr, NativeBuffer samples, CallStatus* status);
/* pieces: a sequence of sequences of 16-bit samples; the result has one entry
 * per piece: an optional failure message (tag byte, then a string), then the
 * embedding as a sequence of 32-bit floats (empty with a failure). */
NativeBuffer ostrel_ffi_fn_method_embeddingextractorffi_compute_each(void* ptr, NativeBuffer pieces,
    CallStatus* status);
void* ostrel_ffi_fn_clone_embeddingextractorffi(void* ptr, CallStatus* status);
void ostrel_ffi_fn_free_embeddingextractorffi(void* ptr, CallStatus* status);

void* ostrel_ffi_fn_constructor_embeddingmanagerffi_new(uint32_t max_speakers, CallStatus* status);
NativeBuffer ostrel_ffi_fn_method_embeddingmanagerffi_search_speaker(void* ptr, NativeBuffer embedding,
    float threshold, CallStatus* status);
uint32_t ostrel_ffi_fn_method_embeddingmanagerffi_get_best_speaker_match(void* ptr, NativeBuffer embedding,
    CallStatus* status);
NativeBuffer ostrel_ffi_fn_method_embeddingmanagerffi_get_all_speakers(void* ptr, CallStatus* status);
void* ostrel_ffi_fn_clone_embeddingmanagerffi(void* ptr, CallStatus* status);
void ostrel_ffi_fn_free_embeddingmanagerffi(void* ptr, CallStatus* status);

/* Interface checksums, one per operation */
uint16_t ostrel_ffi_checksum_func_compute_fbank_ffi(void);
uint16_t ostrel_ffi_checksum_func_convert_integer_to_float_audio_ffi(void);
uint16_t ostrel_ffi_checksum_func_read_wav_ffi(void);
uint16_t ostrel_ffi_checksum_func_segment_ffi(void);
uint16_t ostrel_ffi_checksum_method_embeddingextractorffi_compute(void);
uint16_t ostrel_ffi_checksum_method_embeddingmanagerffi_get_all_speakers(void);
uint16_t ostrel_ffi_checksum_method_embeddingmanagerffi_get_best_speaker_match(void);
uint16_t ostrel_ffi_checksum_method_embeddingmanagerffi_search_speaker(void);
uint16_t ostrel_ffi_checksum_constructor_embeddingextractorffi_new(void);
uint16_t ostrel_ffi_checksum_constructor_embeddingmanagerffi_new(void);
uint16_t ostrel_ffi_checksum_method_embeddingextractorffi_compute_each(void);

#ifdef __cplusplus
}
#endif

#endif
