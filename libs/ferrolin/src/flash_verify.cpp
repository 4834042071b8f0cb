/*
 * Compares images with what the flash holds. Both entry points go through compare_digest, whose
 * return value tells whether the comparison could be made and whose `matches` gives the outcome; a
 * mismatch becomes ESP_LOADER_ERROR_INVALID_MD5 only in the callers. verify_written_image handles
 * one image and does no range check, while verify_flash checks the ranges of all images before it
 * compares the first.
 */
#include "ferrolin/flash_commands.h"
#include "flash_range.h"

#include <QCryptographicHash>
#include <QDebug>

namespace {

const QString verifying = QStringLiteral("Verifying flash");
constexpr int digest_size = 16;

// Whether the chip's digest of the image's range equals the image's own; without a digest (the
// ESP8266 ROM), whether the range read back equals the image.
esp_loader_error_t compare_digest(const Bin& bin, bool* matches)
{
    const auto size = static_cast<uint32_t>(bin.bytes.size());
    uint8_t chip_digest[digest_size] = {};
    esp_loader_error_t err = esp_loader_flash_md5(bin.offset, size, chip_digest);
    if (err == ESP_LOADER_ERROR_UNSUPPORTED_FUNC) {
        QByteArray flash;
        err = read_range(verifying, bin.offset, size, &flash, false);
        *matches = flash == bin.bytes;
        // read_range has already reported its own failure, so its error is passed on as it is.
        return err;
    }
    if (err != ESP_LOADER_SUCCESS)
        return report_failure(verifying, err);
    *matches = QCryptographicHash::hash(bin.bytes, QCryptographicHash::Md5) ==
               QByteArray(reinterpret_cast<const char*>(chip_digest), digest_size);
    return ESP_LOADER_SUCCESS;
}

} // namespace

esp_loader_error_t verify_written_image(const Bin& bin)
{
    bool matches = false;
    const esp_loader_error_t err = compare_digest(bin, &matches);
    if (err != ESP_LOADER_SUCCESS)
        return err;
    if (!matches) {
        qCritical().noquote().nospace() << "Verification failed: the flash from " << hex(bin.offset)
                                        << " differs from the image written there";
        return ESP_LOADER_ERROR_INVALID_MD5;
    }
    qInfo().noquote().nospace() << "Verified " << bin.bytes.size() << " bytes at "
                                << hex(bin.offset);
    return ESP_LOADER_SUCCESS;
}

esp_loader_error_t verify_flash(const QList<Bin>& images)
{
    uint32_t flash_bytes = 0;
    esp_loader_error_t err = flash_size(verifying, &flash_bytes);
    if (err != ESP_LOADER_SUCCESS)
        return err;
    for (const Bin& image : images) {
        // A separate pass over all images lets a bad range in the last one stop the command before
        // time is spent on comparing the others.
        err = check_range(verifying, image.offset, image.bytes.size(), flash_bytes);
        if (err != ESP_LOADER_SUCCESS)
            return err;
    }

    qsizetype differing = 0;
    for (const Bin& image : images) {
        bool matches = false;
        err = compare_digest(image, &matches);
        if (err != ESP_LOADER_SUCCESS)
            return err;
        // A differing image is counted and the loop goes on, so one mismatch does not hide the
        // next; only an error ends the loop early. With one of three images differing, the closing
        // message says 1 of 3.
        differing += matches ? 0 : 1;
        qInfo().noquote().nospace()
            << hex(image.offset) << ": " << image.name << ", " << image.bytes.size()
            << " bytes: " << (matches ? "match" : "differs");
    }
    if (differing > 0) {
        qCritical().noquote().nospace() << "Verification failed: " << differing << " of "
                                        << images.size() << " images differ from the flash";
        return ESP_LOADER_ERROR_INVALID_MD5;
    }
    return ESP_LOADER_SUCCESS;
}
