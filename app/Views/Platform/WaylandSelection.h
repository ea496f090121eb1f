#pragma once

#include <QHash>
#include <QStringList>

#include <memory>
#include <optional>

class QSocketNotifier;

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_offer_v1;

namespace Views {

// The Wayland clipboard as another application sees it, over a connection
// to the compositor of our own, through the clipboard-manager protocol
// (wlroots compositors; KWin where it offers it). Qt's own connection
// answers a read of the clipboard from what this process offered, whether
// or not the compositor took it; a compositor gives the selection only to a client with a recent
// input event, which an application in the background lacks. Main thread.
class WaylandSelection {
public:
    ~WaylandSelection();

    WaylandSelection(const WaylandSelection&) = delete;
    WaylandSelection& operator=(const WaylandSelection&) = delete;

    // Connects to the compositor WAYLAND_DISPLAY names; none when there is
    // none, or it does not offer the protocol (GNOME's, weston).
    static std::unique_ptr<WaylandSelection> connect();

    // The types the clipboard offers now, as the compositor tells after
    // everything asked of it so far (an empty clipboard offers none); none
    // once the connection failed.
    std::optional<QStringList> offeredTypes();

private:
    WaylandSelection() = default;

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void globalRemove(void* data, wl_registry* registry, uint32_t name);
    static void dataOffer(void* data, zwlr_data_control_device_v1* device, zwlr_data_control_offer_v1* offer);
    static void selection(void* data, zwlr_data_control_device_v1* device, zwlr_data_control_offer_v1* offer);
    static void finished(void* data, zwlr_data_control_device_v1* device);
    static void primarySelection(void* data, zwlr_data_control_device_v1* device, zwlr_data_control_offer_v1* offer);
    static void offerType(void* data, zwlr_data_control_offer_v1* offer, const char* mimeType);

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    zwlr_data_control_manager_v1* m_manager = nullptr;
    zwlr_data_control_device_v1* m_device = nullptr;
    // Offers announced and not yet replaced, with their types.
    QHash<zwlr_data_control_offer_v1*, QStringList> m_offers;
    zwlr_data_control_offer_v1* m_selection = nullptr;
    bool m_finished = false;
    // Reads what the compositor tells as it comes (every copy on the
    // desktop), so that its messages never pile up on the connection.
    std::unique_ptr<QSocketNotifier> m_reader;
};

} // namespace Views
