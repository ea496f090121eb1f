#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QwenRuntime::Detail {

enum class ElementType { BF16, F16, F32, U32 };

int elementBytes(ElementType type);

// One tensor of a mapped file, where it lies; the bytes belong to the file.
struct TensorView {
    ElementType type = ElementType::F32;
    std::vector<std::int64_t> shape;
    const std::byte* data = nullptr;

    std::int64_t elements() const;
    std::int64_t dimension(int i) const { return i < int(shape.size()) ? shape[std::size_t(i)] : 0; }
};

// A read-only mapping of one ".safetensors" file.
class MappedFile {
public:
    explicit MappedFile(const std::filesystem::path& path); // throws Error
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const std::byte* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    const std::byte* m_data = nullptr;
    std::size_t m_size = 0;
};

// The tensors of every ".safetensors" file of a folder, by name. Names lose
// the "thinker." prefix of the original layout, so that both layouts read
// alike.
class TensorStore {
public:
    explicit TensorStore(const std::filesystem::path& folder); // throws Error

    const TensorView* find(const std::string& name) const;
    const TensorView& get(const std::string& name) const; // throws Error when missing
    std::int64_t mappedBytes() const;

private:
    void readFile(const std::filesystem::path& path);

    std::vector<std::unique_ptr<MappedFile>> m_files;
    std::map<std::string, TensorView> m_tensors;
};

} // namespace QwenRuntime::Detail
