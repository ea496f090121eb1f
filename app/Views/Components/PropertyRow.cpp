#include "Views/Components/PropertyRow.h"

#include "Views/Styles/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>

namespace TranscriptView {

namespace {

QLabel* symbolLabel(const QString& symbol, int size, QWidget* parent)
{
    auto* icon = new QLabel(parent);
    icon->setPixmap(Styles::symbolIcon(symbol, parent->style()).pixmap(size, size));
    icon->setFixedWidth(20);
    icon->setAlignment(Qt::AlignCenter);
    return icon;
}

} // namespace

PropertyRow::PropertyRow(const QString& icon, const QString& label, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(label, this))
    , m_value(new QLabel(this))
{
    setObjectName(QStringLiteral("PropertyRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(symbolLabel(icon, 16, this), 0, Qt::AlignTop);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    row->addWidget(m_label, 0, Qt::AlignTop);
    m_value->setTextFormat(Qt::PlainText);
    m_value->setWordWrap(true);
    m_value->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_value->setForegroundRole(QPalette::PlaceholderText);
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_value, 1);
    m_label->setAccessibleName(label);
}

QString PropertyRow::label() const
{
    return m_label->text();
}

QString PropertyRow::value() const
{
    return m_value->text();
}

void PropertyRow::setValue(const QString& value)
{
    m_value->setText(value);
    m_value->setAccessibleName(value);
}

} // namespace TranscriptView
