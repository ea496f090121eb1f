#pragma once

// Whether the machine's lid is shut. A machine without a lid, or one whose
// power service does not answer, counts as open.
class LidState {
public:
    virtual ~LidState() = default;
    virtual bool isClosed() const = 0;
};

// Asks the system's power service (UPower) on the system bus.
class UPowerLidState final : public LidState {
public:
    bool isClosed() const override;
};

class FakeLidState final : public LidState {
public:
    explicit FakeLidState(bool closed = false)
        : m_closed(closed)
    {
    }
    bool isClosed() const override { return m_closed; }
    void setClosed(bool closed) { m_closed = closed; }

private:
    bool m_closed;
};
