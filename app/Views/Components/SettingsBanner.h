#pragma once

#include <QString>
#include <QWidget>

// The picture over a settings page (Record Meetings, Dictation): scaled to
// the page's width with its proportions kept, corners rounded.
class SettingsBanner : public QWidget {
    Q_OBJECT

public:
    // `resource` is an SVG.
    explicit SettingsBanner(const QString& resource, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_resource;
    QSizeF m_aspect;
};
