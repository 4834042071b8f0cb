/*
 * Stores job options and runs a caller's operation between openSession and closeSession, with
 * finished emitted on every way out of run.
 */
#include "ferrolin/ferrolin.h"
#include "ferrolin/port_adapter.h"

#include <QScopeGuard>

void Ferrolin::setVerify(Verify verify)
{
    _verify = verify;
}

void Ferrolin::setReadMac(bool read_mac)
{
    _read_mac = read_mac;
}

void Ferrolin::setMonitorSpeed(std::optional<int32_t> baud)
{
    _monitor_speed = baud;
}

PortAdapter& Ferrolin::port()
{
    return *_port;
}

bool Ferrolin::verifies() const
{
    // The ESP8266 ROM has no digest; reading each image back doubles the time of a write there.
    const bool digest = _settings.stub || esp_loader_get_target() != ESP8266_CHIP;
    // An explicit always holds even where there is no digest; by default the check needs one.
    return _verify == Verify::always || (_verify == Verify::by_default && digest);
}

esp_loader_error_t Ferrolin::run(const std::function<esp_loader_error_t()>& operation)
{
    const auto guard = qScopeGuard([this] { emit finished(); });

    if (!_settings_error.isEmpty())
        return settingsRefused();
    esp_loader_error_t err = openSession();
    if (err != ESP_LOADER_SUCCESS)
        return err;
    err = operation();
    // The operation's error goes back unchanged, and closeSession with its end reset is skipped.
    if (err != ESP_LOADER_SUCCESS)
        return err;
    return closeSession();
}
