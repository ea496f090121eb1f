#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

// Facts the application knows about itself: the entries of its information
// property list (JSON in the resources at ":/orvanta/app-info.json") and the
// documents shipped as resources. Application-specific entries live under
// "OV" followed by the attribute name ("UrlWebsite" under "OVUrlWebsite").
// Nothing here fails: missing or unusable entries give nothing, the fallback
// address or the empty text; problems are logged under "orvanta.Extensions".
class AppInfo {
public:
    // `info` is the information dictionary; nothing when there is none.
    // Resources are looked up under `resourceRoot` (a Qt resource folder).
    explicit AppInfo(std::optional<QJsonObject> info, QString resourceRoot = QStringLiteral(":/orvanta"));

    // The application's own information, read once from the resources.
    static AppInfo main();
    // Substitutes the main information (tests); nothing restores the real one.
    static void setMain(std::optional<AppInfo> info);

    // Makes the application's resources (icons, documents) readable under
    // ":/orvanta"; safe to call any number of times, from any thread.
    static void registerResources();

    // Where every address accessor points when its entry is missing or unusable.
    static QUrl fallbackUrl();

    std::optional<QString> stringFrom(const QString& attr) const;

    QUrl websiteUrl() const;
    QUrl facebookUrl() const;
    QUrl linkedInUrl() const;
    QUrl redditUrl() const;
    QUrl xSocialUrl() const;
    QUrl feedbackURL() const;
    QUrl roadmapUrl() const;
    QUrl helpCenterUrl() const;
    QUrl supportURL() const;
    QUrl downloaderUrl() const;
    QUrl downloaderTimestampUrl() const;
    QUrl keyboardShortcutsURL() const;

    // Standard entries, the empty text when missing.
    QString version() const;
    QString build() const;
    QString displayName() const;
    // The copyright line of the build, the empty text when missing.
    QString copyright() const;
    // The application's identifier; nothing when missing.
    std::optional<QString> bundleIdentifier() const;

    // The text of the resource `forResource`.`ofType`, or a text starting
    // with "$ERROR$" that says why it could not be had.
    QString content(const QString& forResource, const QString& ofType) const;

private:
    QUrl urlFrom(const QString& attr) const;
    QString standardString(const QString& key) const;

    std::optional<QJsonObject> m_info;
    QString m_resourceRoot;
};
