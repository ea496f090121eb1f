#include "Views/Platform/WaylandSelection.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cstring>

Q_LOGGING_CATEGORY(lcWaylandSelection, "orvanta.WaylandSelection")

namespace Views {

void WaylandSelection::global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto* self = static_cast<WaylandSelection*>(data);
    // The first seat is the one Qt copies on.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->m_seat) {
        self->m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && !self->m_manager) {
        self->m_manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    }
}

void WaylandSelection::globalRemove(void*, wl_registry*, uint32_t) { }

void WaylandSelection::dataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
{
    static const zwlr_data_control_offer_v1_listener listener{&WaylandSelection::offerType};
    auto* self = static_cast<WaylandSelection*>(data);
    self->m_offers.insert(offer, {});
    zwlr_data_control_offer_v1_add_listener(offer, &listener, self);
}

void WaylandSelection::offerType(void* data, zwlr_data_control_offer_v1* offer, const char* mimeType)
{
    auto* self = static_cast<WaylandSelection*>(data);
    const auto found = self->m_offers.find(offer);
    if (found != self->m_offers.end())
        found->append(QString::fromUtf8(mimeType));
}

void WaylandSelection::selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
{
    auto* self = static_cast<WaylandSelection*>(data);
    // Every other offer is gone with the new selection.
    for (auto it = self->m_offers.begin(); it != self->m_offers.end();) {
        if (it.key() == offer) {
            ++it;
            continue;
        }
        zwlr_data_control_offer_v1_destroy(it.key());
        it = self->m_offers.erase(it);
    }
    self->m_selection = offer;
}

void WaylandSelection::primarySelection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) { }

void WaylandSelection::finished(void* data, zwlr_data_control_device_v1*)
{
    static_cast<WaylandSelection*>(data)->m_finished = true;
}

std::unique_ptr<WaylandSelection> WaylandSelection::connect()
{
    std::unique_ptr<WaylandSelection> made(new WaylandSelection);
    made->m_display = wl_display_connect(nullptr);
    if (!made->m_display)
        return nullptr;
    static const wl_registry_listener listener{&WaylandSelection::global, &WaylandSelection::globalRemove};
    made->m_registry = wl_display_get_registry(made->m_display);
    wl_registry_add_listener(made->m_registry, &listener, made.get());
    if (wl_display_roundtrip(made->m_display) < 0 || !made->m_seat || !made->m_manager) {
        qCInfo(lcWaylandSelection, "The compositor offers no clipboard-manager protocol: a copy is taken as held "
                                   "when the toolkit reads it back");
        return nullptr;
    }
    static const zwlr_data_control_device_v1_listener deviceListener{&WaylandSelection::dataOffer,
        &WaylandSelection::selection, &WaylandSelection::finished, &WaylandSelection::primarySelection};
    made->m_device = zwlr_data_control_manager_v1_get_data_device(made->m_manager, made->m_seat);
    zwlr_data_control_device_v1_add_listener(made->m_device, &deviceListener, made.get());
    if (wl_display_roundtrip(made->m_display) < 0)
        return nullptr;
    WaylandSelection* self = made.get();
    made->m_reader = std::make_unique<QSocketNotifier>(wl_display_get_fd(made->m_display), QSocketNotifier::Read);
    QObject::connect(made->m_reader.get(), &QSocketNotifier::activated, made->m_reader.get(), [self] {
        // Never waits: a look with nothing to read (a round trip took it
        // already) reads nothing.
        wl_display* display = self->m_display;
        while (wl_display_prepare_read(display) != 0)
            wl_display_dispatch_pending(display);
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0)
            self->m_reader->setEnabled(false);
    });
    qCInfo(lcWaylandSelection, "The clipboard is checked as other applications read it");
    return made;
}

WaylandSelection::~WaylandSelection()
{
    m_reader.reset();
    for (auto it = m_offers.begin(); it != m_offers.end(); ++it)
        zwlr_data_control_offer_v1_destroy(it.key());
    if (m_device)
        zwlr_data_control_device_v1_destroy(m_device);
    if (m_manager)
        zwlr_data_control_manager_v1_destroy(m_manager);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_display)
        wl_display_disconnect(m_display);
}

std::optional<QStringList> WaylandSelection::offeredTypes()
{
    if (m_finished || wl_display_roundtrip(m_display) < 0 || m_finished)
        return std::nullopt;
    if (!m_selection)
        return QStringList();
    return m_offers.value(m_selection);
}

} // namespace Views
