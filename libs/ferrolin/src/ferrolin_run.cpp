#include "ferrolin/ferrolin.h"

#include <QScopeGuard>

void Ferrolin::setVerify(bool verify)
{
    _verify = verify;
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
    if (err != ESP_LOADER_SUCCESS)
        return err;
    closeSession();
    return ESP_LOADER_SUCCESS;
}
