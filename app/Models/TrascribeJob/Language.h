#pragma once

#include "Store/Store/JobStore.h"

#include "Sonari/VoiceLanguage.h"

#include <QObject>

#include <memory>

namespace Model {

// The language the user asked for and the one the engine detected, for one
// open job. Every assignment, even of the current value, writes both to the
// job's store together with the speech model already stored there; the
// stored model never changes here. Main thread only.
class Language : public QObject {
    Q_OBJECT

public:
    // Stores the three values; writes nothing.
    Language(std::shared_ptr<Store::JobStore> store, Sonari::VoiceLanguage requested, Sonari::VoiceLanguage detected,
        QObject* parent = nullptr);

    Sonari::VoiceLanguage requested() const { return m_requested; }
    Sonari::VoiceLanguage detected() const { return m_detected; }
    void setRequested(Sonari::VoiceLanguage value);
    void setDetected(Sonari::VoiceLanguage value);

    const std::shared_ptr<Store::JobStore>& store() const { return m_store; }

Q_SIGNALS:
    void requestedChanged();
    void detectedChanged();
    // A write of the pair failed; the next change writes the pair again.
    void writeFailed(const QString& message);

private:
    void write();

    const std::shared_ptr<Store::JobStore> m_store;
    Sonari::VoiceLanguage m_requested;
    Sonari::VoiceLanguage m_detected;
};

} // namespace Model
