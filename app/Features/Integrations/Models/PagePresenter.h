#pragma once

#include "Models/Settings/Integrations/Domain.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

namespace Integrations {

class Settings;

// The Integrations settings page without widgets: which providers the add
// menus offer, whether the list or its placeholder shows, the title
// format's example line, the menus' texts and each row's summary line.
// Reads the settings at every call and stores nothing of its own. Main
// thread.
class PagePresenter : public QObject {
    Q_OBJECT
public:
    // The title used by the example line.
    static QString exampleTitle() { return QStringLiteral("Meeting Notes"); }

    explicit PagePresenter(Settings& settings, QObject* parent = nullptr);

    static QString menuText(TitleFormat format);
    static QString menuText(PayloadType payload);

    // Providers without a complete record, in provider order.
    QList<Provider> unconfiguredProviders() const;
    QList<Provider> configuredProviders() const;
    bool showsPlaceholder() const { return configuredProviders().isEmpty(); }
    // "Example: " and the example title in the stored format, dated `now`.
    QString exampleLine(const QDateTime& now = QDateTime::currentDateTime()) const;
    // Where the provider's record sends, as stored; never a secret.
    QString subtitle(Provider provider) const;

    void remove(Provider provider);

    Settings& settings() const { return m_settings; }

Q_SIGNALS:
    // Anything the page shows may differ.
    void changed();

private:
    Settings& m_settings;
};

} // namespace Integrations
