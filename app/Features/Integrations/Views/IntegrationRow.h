#pragma once

#include "Models/Settings/Integrations/Domain.h"

#include <QIcon>
#include <QLabel>
#include <QWidget>

#include <functional>

namespace Integrations {

// The provider's mark: our own artwork named after the provider's raw value;
// the custom webhook has none and shows the theme's link symbol.
QIcon providerMark(Provider provider, const QStyle* style);

// A one-line text shortened in the middle to the width it gets, so both
// ends of an address stay in sight; the whole text is its tool tip.
class MiddleElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit MiddleElidedLabel(const QString& text, QWidget* parent = nullptr);

    const QString& fullText() const { return m_full; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString m_full;
};

// One configured provider on the Integrations page: mark, name and where it
// sends, then edit and remove. Both actions go back to the page.
class IntegrationRow : public QWidget {
    Q_OBJECT
public:
    IntegrationRow(Provider provider, const QString& subtitle, std::function<void()> onEdit,
        std::function<void()> onDelete, QWidget* parent = nullptr);

    Provider provider() const { return m_provider; }

private:
    Provider m_provider;
    std::function<void()> m_onEdit;
    std::function<void()> m_onDelete;
};

} // namespace Integrations
