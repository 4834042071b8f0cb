#include "ferrolin/ferrolin.h"

#include <QDebug>
#include <QScopeGuard>

namespace {

constexpr esp_loader_connect_args_t connect_args = {100, 10};

} // namespace

void Ferrolin::setVerify(bool verify)
{
    _verify = verify;
}

esp_loader_error_t Ferrolin::run(const std::function<esp_loader_error_t()>& operation)
{
    const auto guard = qScopeGuard([this] { emit finished(); });

    esp_loader_error_t err = connect(connect_args);
    if (err != ESP_LOADER_SUCCESS) {
        qCritical().noquote().nospace()
            << "Cannot connect to target (" << esp_loader_error_name(err) << ")";
        return err;
    }
    if (_baud == "auto" && esp_loader_get_target() != ESP8266_CHIP) {
        err = changeBaudRate();
        if (err != ESP_LOADER_SUCCESS) {
            qCritical().noquote().nospace()
                << "Cannot change baud rate (" << esp_loader_error_name(err) << ")";
            return err;
        }
    }
    err = operation();
    if (err != ESP_LOADER_SUCCESS)
        return err;
    if (_after == "hard_reset") {
        qInfo().noquote() << "Hard resetting via RTS pin...";
        loader_port_reset_target();
    }
    qInfo().noquote() << "Done";
    return ESP_LOADER_SUCCESS;
}
