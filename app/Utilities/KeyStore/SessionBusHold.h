#pragma once

// Holds GLib's shared connection to the session bus, the one the Secret
// Service client library talks over, made on the calling thread, whose loop
// then learns when the bus goes away. GLib would end the whole process with
// a signal then; losing the desktop's bus must only make the key store fail.
// GLib keeps that connection only while someone holds it, so this holds it
// for its own life. Nothing is held when there is no session bus.
class SessionBusHold {
public:
    SessionBusHold();
    ~SessionBusHold();

    SessionBusHold(const SessionBusHold&) = delete;
    SessionBusHold& operator=(const SessionBusHold&) = delete;

private:
    void* m_connection = nullptr;
};
