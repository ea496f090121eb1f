#pragma once

#include <QMap>
#include <QString>

// The outside crash-report service, as far as the application uses it:
// started once, then handed breadcrumbs that accompany later crash reports.
class CrashReportClient {
public:
    enum class Level { debug, info, warning, error, fatal };

    struct Options {
        // The build's report address; empty when the build names no service.
        QString dsn;
        bool debug = false;
        // Reports never carry the user's personal information.
        bool sendDefaultPii = false;
    };

    struct Breadcrumb {
        Level level = Level::info;
        QString category;
        QString message;
        QMap<QString, QString> data;

        bool operator==(const Breadcrumb&) const = default;
    };

    virtual ~CrashReportClient() = default;

    virtual void start(const Options& options) = 0;
    virtual void addBreadcrumb(const Breadcrumb& breadcrumb) = 0;
};
