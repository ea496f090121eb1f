#include "Screens/Settings/Views/MicrophoneView.h"

#include <QVBoxLayout>

MicrophoneView::MicrophoneView(QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}
