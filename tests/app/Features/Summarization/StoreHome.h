#pragma once

#include "FileSystem/RelocatedHome.h"

#include "Features/Summarization/Services/Storage.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <functional>

// A fresh ORVANTA_HOME with the summarization store at its default path,
// and a connection of the test's own to look inside the file.
class StoreHome : public RelocatedHome {
protected:
    QString storeFile() const { return Summarization::Storage::defaultPath(); }
    QString storeFolder() const { return QFileInfo(storeFile()).absolutePath(); }

    // Runs `body` over a connection of its own to `path`, closed afterwards.
    static void peek(const QString& path, const std::function<void(QSqlDatabase&)>& body)
    {
        const QString name = QStringLiteral("peek-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            if (db.open())
                body(db);
            else
                ADD_FAILURE() << "cannot open " << path.toStdString();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    // The first column of every row `sql` answers.
    static QVariantList column(const QString& path, const QString& sql)
    {
        QVariantList values;
        peek(path, [&](QSqlDatabase& db) {
            QSqlQuery query(db);
            EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
            while (query.next())
                values.append(query.value(0));
        });
        return values;
    }
};
