#include "SafeTensors.h"

#include "QwenRuntime/QwenRuntime.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QwenRuntime::Detail {

int elementBytes(ElementType type)
{
    switch (type) {
    case ElementType::BF16:
    case ElementType::F16:
        return 2;
    case ElementType::F32:
    case ElementType::U32:
        return 4;
    }
    return 0;
}

std::int64_t TensorView::elements() const
{
    std::int64_t n = 1;
    for (std::int64_t d : shape)
        n *= d;
    return n;
}

MappedFile::MappedFile(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Error("Cannot open " + path.string() + ": " + std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size <= 0) {
        ::close(fd);
        throw Error(path.string() + " is empty or unreadable");
    }
    m_size = std::size_t(info.st_size);
    void* p = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED)
        throw Error("Cannot map " + path.string() + ": " + std::strerror(errno));
    m_data = static_cast<const std::byte*>(p);
}

MappedFile::~MappedFile()
{
    if (m_data)
        ::munmap(const_cast<std::byte*>(m_data), m_size);
}

TensorStore::TensorStore(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().extension() == ".safetensors")
            files.push_back(entry.path());
    if (ec)
        throw Error("Cannot list " + folder.string() + ": " + ec.message());
    if (files.empty())
        throw Error("No .safetensors file in " + folder.string());
    std::sort(files.begin(), files.end());
    for (const auto& f : files)
        readFile(f);
}

void TensorStore::readFile(const std::filesystem::path& path)
{
    auto file = std::make_unique<MappedFile>(path);
    const auto bad = [&](const std::string& why) { return Error(path.string() + " is not a safetensors file: " + why); };
    if (file->size() < 8)
        throw bad("too short");
    std::uint64_t headerBytes = 0;
    std::memcpy(&headerBytes, file->data(), 8);
    if (headerBytes > file->size() - 8)
        throw bad("its header runs past the end");
    const std::byte* base = file->data() + 8 + headerBytes;
    const std::uint64_t dataBytes = file->size() - 8 - headerBytes;

    QJsonParseError parseError;
    const QJsonDocument header = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char*>(file->data() + 8), qsizetype(headerBytes)), &parseError);
    if (!header.isObject())
        throw bad("unreadable header (" + parseError.errorString().toStdString() + ")");
    const QJsonObject tensors = header.object();
    for (auto it = tensors.begin(); it != tensors.end(); ++it) {
        if (it.key() == QLatin1String("__metadata__"))
            continue;
        const QJsonObject t = it.value().toObject();
        const QString dtype = t.value(QLatin1String("dtype")).toString();
        TensorView view;
        if (dtype == QLatin1String("BF16"))
            view.type = ElementType::BF16;
        else if (dtype == QLatin1String("F16"))
            view.type = ElementType::F16;
        else if (dtype == QLatin1String("F32"))
            view.type = ElementType::F32;
        else if (dtype == QLatin1String("U32") || dtype == QLatin1String("I32"))
            view.type = ElementType::U32;
        else
            throw bad("tensor " + it.key().toStdString() + " has the unsupported type " + dtype.toStdString());
        std::int64_t elements = 1;
        for (const QJsonValue d : t.value(QLatin1String("shape")).toArray()) {
            const std::int64_t n = d.toInteger(-1);
            if (n < 0 || n > (std::int64_t(1) << 40))
                throw bad("tensor " + it.key().toStdString() + " has a bad shape");
            view.shape.push_back(n);
            elements *= n;
        }
        const QJsonArray offsets = t.value(QLatin1String("data_offsets")).toArray();
        const std::int64_t begin = offsets.size() == 2 ? offsets.at(0).toInteger(-1) : -1;
        const std::int64_t end = offsets.size() == 2 ? offsets.at(1).toInteger(-1) : -1;
        if (begin < 0 || end < begin || std::uint64_t(end) > dataBytes
            || end - begin != elements * elementBytes(view.type))
            throw bad("tensor " + it.key().toStdString() + " lies outside the file or has the wrong size");
        view.data = base + begin;
        std::string name = it.key().toStdString();
        if (name.rfind("thinker.", 0) == 0)
            name.erase(0, 8);
        m_tensors[name] = std::move(view);
    }
    m_files.push_back(std::move(file));
}

const TensorView* TensorStore::find(const std::string& name) const
{
    const auto it = m_tensors.find(name);
    return it == m_tensors.end() ? nullptr : &it->second;
}

const TensorView& TensorStore::get(const std::string& name) const
{
    if (const TensorView* t = find(name))
        return *t;
    throw Error("The model lacks the tensor " + name);
}

std::int64_t TensorStore::mappedBytes() const
{
    std::int64_t total = 0;
    for (const auto& f : m_files)
        total += std::int64_t(f->size());
    return total;
}

} // namespace QwenRuntime::Detail
