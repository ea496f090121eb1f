#pragma once

#include "Sonari/AnyVoiceModel.h"

#include "Brelin/AnyDownloader.h"
#include "Quillon/Activity.h"

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/WaitUntil.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// What the model download tests share: a support folder, a loopback server
// as the repository, and one download at a time run on the test's thread
// (where the server answers too), with its updates and how it ended.
class DownloadTest : public ::testing::Test {
protected:
    static constexpr auto transferTimeout = std::chrono::seconds(30);

    // Starts a fresh download of `model`, forgetting what an earlier one
    // reported.
    void start(const Sonari::AnyVoiceModel& model)
    {
        m_updates.clear();
        m_end.reset();
        m_downloader = std::make_shared<Brelin::AnyDownloader>(model.downloader());
        m_activity.run(m_downloader)
            .onReceive(
                QCoreApplication::instance(),
                [this](const Brelin::DownloadUpdate& update) { m_updates.push_back(update); },
                [this](std::exception_ptr error) { m_end = Core::messageOf(error); });
    }

    bool waitForEnd()
    {
        return TestSupport::waitUntil([this] { return m_end.has_value(); }, transferTimeout);
    }

    QTemporaryDir m_support;
    LoopbackHttpServer m_server;
    Quillon::Activity m_activity;
    std::shared_ptr<Brelin::AnyDownloader> m_downloader;
    std::vector<Brelin::DownloadUpdate> m_updates;
    std::optional<QString> m_end; // empty text for a normal end
};
