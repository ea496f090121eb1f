#pragma once

#include <QObject>
#include <QString>

namespace Model {

// Whether the application is busy with something the user waits for, and
// what; the busy overlay shows it. Lives on the main thread.
class BusyProcess : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
    explicit BusyProcess(QObject* parent = nullptr);

    bool isBusy() const { return m_isBusy; }
    const QString& message() const { return m_message; }

    // Sets the message, then the busy flag.
    void show(const QString& message);
    // Clears the busy flag, then the message.
    void done();

Q_SIGNALS:
    void isBusyChanged(bool busy);
    void messageChanged();

private:
    void setBusy(bool busy);
    void setMessage(const QString& message);

    bool m_isBusy = false;
    QString m_message;
};

} // namespace Model
