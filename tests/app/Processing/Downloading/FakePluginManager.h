#pragma once

#include "Processing/Downloading/PluginManager.h"

#include "Core/Error.h"

#include <QList>

#include <gtest/gtest.h>

#include <QString>
#include <algorithm>

// A plug-in "installed" in memory. Every asynchronous operation waits until
// the test ends it, so late endings and overlaps can be staged; a cancel is
// recorded but ends nothing by itself.
class FakePluginManager final : public Downloading::PluginManager {
public:
    struct Handle final : Quillon::Cancellable {
        void cancel() override { cancelled = true; }
        bool cancelled = false;
    };

    struct Pending {
        QString kind; // "check", "install" or "upgrade"
        QPointer<Quillon::Activity> progress;
        std::function<void(bool)> answer;
        Done done;
        std::shared_ptr<Handle> handle;
    };

    bool present = false;
    bool system = false;
    // What `newPlugIn` hands out; none: no usable plug-in.
    std::function<std::unique_ptr<VideoDownloadApi::Downloader>(const QUrl&, const QString&)> plugIn;
    std::optional<qint64> size;
    qint64 version = 0;
    QString versionText;
    // What an install or upgrade leaves installed.
    qint64 publishedVersion = 1'700'000'000;
    qint64 publishedSize = 12'345'678;
    QList<Pending> pending;
    int cleanups = 0;

    bool isPluginPresent() const override { return present; }
    std::optional<qint64> installedSizeBytes() const override { return size; }
    qint64 currentPluginVersion() const override { return version; }
    bool isSystemPlugin() const override { return system; }
    QString programVersion() const override { return versionText; }
    std::unique_ptr<VideoDownloadApi::Downloader> newPlugIn(const QUrl& url, const QString& argument) override
    {
        return plugIn ? plugIn(url, argument) : nullptr;
    }

    std::shared_ptr<Quillon::Cancellable> checkIsUpdateAvailable(
        QPointer<Quillon::Activity> progress, std::function<void(bool)> done) override
    {
        return record({QStringLiteral("check"), progress, std::move(done), {}, nullptr});
    }
    std::shared_ptr<Quillon::Cancellable> installPlugin(QPointer<Quillon::Activity> progress, Done done) override
    {
        return record({QStringLiteral("install"), progress, {}, std::move(done), nullptr});
    }
    std::shared_ptr<Quillon::Cancellable> upgradePlugin(QPointer<Quillon::Activity> progress, Done done) override
    {
        return record({QStringLiteral("upgrade"), progress, {}, std::move(done), nullptr});
    }
    void maybeCleanup() override
    {
        ++cleanups;
        removeFiles();
    }

    void installed(qint64 installedVersion = 1'700'000'000, qint64 bytes = 12'345'678)
    {
        present = true;
        version = installedVersion;
        size = bytes;
    }
    void removeFiles()
    {
        present = false;
        version = 0;
        size.reset();
    }

    // The oldest waiting operation of `kind`, taken off the list.
    Pending take(const QString& kind)
    {
        for (qsizetype i = 0; i < pending.size(); ++i) {
            if (pending[i].kind == kind)
                return pending.takeAt(i);
        }
        ADD_FAILURE() << "no waiting " << kind.toStdString();
        return {};
    }
    qsizetype waiting(const QString& kind) const
    {
        return std::count_if(pending.cbegin(), pending.cend(), [&](const Pending& p) { return p.kind == kind; });
    }

    void answerCheck(bool available) { take(QStringLiteral("check")).answer(available); }
    // Ends the oldest install or upgrade: installed at the published version,
    // or failed with nothing left on disk.
    void finish(const QString& kind, bool succeed)
    {
        Pending operation = take(kind);
        if (succeed) {
            installed(publishedVersion, publishedSize);
            operation.done(nullptr);
        } else {
            removeFiles();
            operation.done(std::make_exception_ptr(Core::Error(QStringLiteral("No network"))));
        }
    }

private:
    std::shared_ptr<Quillon::Cancellable> record(Pending operation)
    {
        operation.handle = std::make_shared<Handle>();
        pending.append(operation);
        return operation.handle;
    }
};
