#pragma once

#include <QObject>
#include <QString>

namespace Model {

// The application-wide alert any view may raise; the alert overlay shows its
// message and hides it again. Lives on the main thread.
class Alert : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isVisible READ isVisible WRITE setVisible NOTIFY isVisibleChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY messageChanged)

public:
    explicit Alert(QObject* parent = nullptr);

    bool isVisible() const { return m_isVisible; }
    void setVisible(bool visible);
    const QString& title() const { return m_title; }
    void setTitle(const QString& title);
    const QString& message() const { return m_message; }
    void setMessage(const QString& message);

    // Sets the title, then the message, then makes the alert visible. On a
    // visible alert this replaces the texts and keeps it visible.
    void show(const QString& title, const QString& message);

Q_SIGNALS:
    void isVisibleChanged(bool visible);
    void titleChanged();
    void messageChanged();

private:
    bool m_isVisible = false;
    QString m_title;
    QString m_message;
};

} // namespace Model
