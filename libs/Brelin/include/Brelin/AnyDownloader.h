#pragma once

#include "Brelin/Downloader.h"

#include <concepts>
#include <memory>
#include <type_traits>

namespace Brelin {

// Any downloader behind one type, so models of different kinds can hand out
// their downloaders alike. Copies share the wrapped downloader, so `cancel`
// on any copy reaches a running download.
class AnyDownloader final : public Downloader {
public:
    template <typename D>
    requires std::derived_from<D, Downloader> &&(
        !std::same_as<std::remove_cvref_t<D>, AnyDownloader>)explicit AnyDownloader(D downloader)
        : AnyDownloader(std::shared_ptr<Downloader>(std::make_shared<D>(std::move(downloader))))
    {
    }

    explicit AnyDownloader(std::shared_ptr<Downloader> downloader)
        : m_downloader(std::move(downloader))
        , m_reportsProgress(m_downloader->reportsProgress())
    {
    }

    void start(Core::Channel<DownloadUpdate> updates) override { m_downloader->start(std::move(updates)); }
    void cancel() override { m_downloader->cancel(); }
    // Read once, when wrapped.
    bool reportsProgress() const override { return m_reportsProgress; }

private:
    std::shared_ptr<Downloader> m_downloader;
    bool m_reportsProgress;
};

} // namespace Brelin
