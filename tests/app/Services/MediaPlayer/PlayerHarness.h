#pragma once

#include "MediaFixtures.h"

#include "Services/MediaPlayer/ManualAudioOutput.h"
#include "Services/MediaPlayer/MediaPlayer.h"

#include "TestSupport/WaitUntil.h"

#include <QUrl>

#include <memory>

// A player on a manual output, without media keys, over fixtures of its own.
struct PlayerHarness {
    explicit PlayerHarness(const QString& mediaKeysName = QString())
    {
        auto output = std::make_unique<MediaPlayback::ManualAudioOutput>();
        manual = output.get();
        player = std::make_unique<MediaPlayer>(std::move(output), mediaKeysName);
    }

    bool open(const QStringList& paths, bool trailing = false, const std::vector<double>& offsets = {})
    {
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        player->open(urls, trailing, offsets);
        return TestSupport::waitUntil([&] { return player->isReady(); }, std::chrono::seconds(60));
    }

    // Pulls `seconds` of output in 10 ms blocks, as a device would.
    std::vector<float> pull(double seconds)
    {
        std::vector<float> all;
        const auto frames = static_cast<qint64>(seconds * 48000);
        for (qint64 done = 0; done < frames; done += 480) {
            const auto block = manual->pull(std::min<qint64>(480, frames - done));
            all.insert(all.end(), block.begin(), block.end());
        }
        return all;
    }

    MediaFixtures::Folder media;
    MediaPlayback::ManualAudioOutput* manual = nullptr;
    std::unique_ptr<MediaPlayer> player;
};
