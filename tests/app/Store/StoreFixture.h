#pragma once

#include "Store/Model/StoredJob.h"
#include "Store/Model/VoiceModelCatalogue.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

// A catalogue that offers two whisper models and ships the tiny one.
class FakeCatalogue final : public Store::VoiceModelCatalogue {
public:
    QStringList available() const override
    {
        return {QStringLiteral("base-ggml"), QStringLiteral("large-v3-turbo-ggml")};
    }
    QString bundled() const override { return QStringLiteral("tiny-ggml"); }
};

// A fresh folder per test with a "jobs" root and an "inputs" folder for media
// made by the test, and the fake catalogue in place of the shared one.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString base() const { return m_dir.path(); }
    QString jobsRoot() const { return m_dir.filePath(QStringLiteral("jobs")); }
    QString inputPath(const QString& name) const { return m_dir.filePath(QStringLiteral("inputs/") + name); }

    // A sine tone of `seconds` in the inputs folder, encoded as the
    // extension of `name` asks (made with the ffmpeg program).
    QUrl tone(const QString& name, double seconds = 2.0) const;

    static void writeFile(const QString& path, const QByteArray& bytes);
    static QByteArray readFile(const QString& path);

    // The property list at `path` as Python's plistlib reads it, turned into
    // JSON: dates become ISO text, data hex text.
    static QJsonObject readWithPython(const QString& path);

public:
    // A record with every field set, for a job directory at `dir`.
    static Store::StoredJob fullRecord(const QString& dir);

private:
    QTemporaryDir m_dir;
    std::shared_ptr<const Store::VoiceModelCatalogue> m_savedCatalogue;
};

// Every regular file below `folder` with its bytes and modification time, to
// show that nothing there changed.
QMap<QString, QPair<QByteArray, qint64>> snapshotFiles(const QString& folder);
