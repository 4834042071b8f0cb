/*
 * Stops a job when the chip reports flash encryption or secure boot, unless force turns the
 * refusal into a warning.
 */
#include "ferrolin/flash_commands.h"

#include <QDebug>
#include <QStringList>

esp_loader_error_t security_refusal(bool force)
{
    esp_loader_target_security_info_t security{};
    if (!esp_loader_get_target_security_info(&security))
        return ESP_LOADER_SUCCESS;
    QStringList on;
    if (security.flash_encryption_enabled)
        on << "flash encryption";
    if (security.secure_boot_enabled)
        on << "secure boot";
    if (on.isEmpty())
        return ESP_LOADER_SUCCESS;
    QString what = on.join(" and ");
    // The list is not empty here, so there is a first letter to raise. With both features on, the
    // message begins "Flash encryption and secure boot are on".
    what[0] = what[0].toUpper();
    const QString verb = on.size() == 1 ? "is" : "are";
    if (force) {
        qWarning().noquote() << what << verb << "on; going on as --force asks";
        return ESP_LOADER_SUCCESS;
    }
    qCritical().noquote() << what << verb
                          << "on: the chip may not start again after a plain write or erase, so "
                             "nothing was changed (--force goes on all the same)";
    return ESP_LOADER_ERROR_UNSUPPORTED_FUNC;
}
