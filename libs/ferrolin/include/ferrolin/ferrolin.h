#pragma once

#include "ferrolin/bin.h"
#include "ferrolin/job_settings.h"
#include "ferrolin/port_identity.h"

#include <esp_loader.h>

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class PortAdapter;

// One flash job: a whole write of a list of images, or a MAC read, from opening the port to
// the final reset, on a port adapter of its own. The bootloader protocol keeps one connection
// per process, so exactly one job may exist at a time.
class Ferrolin : public QObject {
    Q_OBJECT

public:
    Ferrolin(JobSettings settings, QList<Bin> bins);
    // The settings as texts (see JobSettingsTexts); texts that are no settings make every
    // operation fail with their reason before any port is opened.
    Ferrolin(QString chip, QString port, QString baud, QString before, QString after,
             QString no_stub, QString trace, QList<Bin> bins, bool fast_program);
    ~Ferrolin() override;

    // How flash() checks each image it wrote.
    enum class Verify {
        by_default, // against the chip's digest, where it has one (not the ESP8266 ROM)
        always,     // against the digest, or where there is none by reading the image back
        never,
    };
    void setVerify(Verify verify);
    // With read_mac set, every connection of flash() and run() also reads the chip's MAC
    // address and reports it (macRead); one that cannot be read is a warning.
    void setReadMac(bool read_mac);
    // Connects as flash() does (port search, chip check, stub, speed change), runs `operation`
    // on the connected chip and, when it succeeded, resets the chip. `operation` reports its
    // own failures; its code is returned.
    esp_loader_error_t run(const std::function<esp_loader_error_t()>& operation);
    // With a speed given, the port is switched to it before the end-of-job reset, so that a
    // monitor that follows on the same port hears the application from its first byte.
    void setMonitorSpeed(std::optional<int32_t> baud);
    // The job's port, still open after a job that succeeded, for a monitor to go on on.
    PortAdapter& port();

signals:
    void finished();
    // The write of image number image (counted from 1) of images begins.
    void imageStarted(int image, int images);
    // The share of the current image written, as the progress line gives it.
    void progress(int percentage);
    // The chip of the connection, by its name in the chip table.
    void chipFound(const QString& chip);
    // The chip's MAC address, as "24:0A:C4:11:13:10".
    void macRead(const QString& mac);
    // The digest check of image number image (counted from 1) begins.
    void imageVerifying(int image);

public slots:
    esp_loader_error_t flash();
    // Reads and prints the chip's MAC address (the name is the command line's).
    esp_loader_error_t erase();

private:
    Ferrolin(JobSettingsParse parse, QList<Bin> bins);
    esp_loader_error_t settingsRefused() const;
    esp_loader_error_t connect(esp_loader_connect_args_t connect_config);
    esp_loader_error_t connectTo(const QString& port, PortKind kind,
                                 esp_loader_connect_args_t connect_config);
    esp_loader_error_t checkChip() const;
    esp_loader_error_t checkEndReset() const;
    void chooseWritePath();
    esp_loader_error_t writeImage(const Bin& image);
    esp_loader_error_t writePlain(const Bin& bin);
    esp_loader_error_t writeCompressed(const Bin& bin);
    void reportProgress(const Bin& bin, uint32_t position);
    // Says how far the write of `image` got (the bytes before the last flash address written).
    void reportStop(const Bin& image) const;
    esp_loader_error_t changeBaudRate();
    esp_loader_error_t openSession();
    esp_loader_error_t closeSession();
    esp_loader_error_t resetAtEnd(bool announce);
    void switchToMonitorSpeed();
    esp_loader_error_t readMac();
    esp_loader_error_t reportMac();
    int32_t openingSpeed() const;
    bool verifies() const;

    JobSettings _settings;
    QString _settings_error;
    QList<Bin> _bins;
    Verify _verify = Verify::by_default;
    uint32_t _written_up_to = 0; // the flash address the current image's write reached
    bool _read_mac = false;
    bool _compressing = false; // the write path chosen for the connected chip
    bool _skipping = false;
    std::optional<int32_t> _monitor_speed;
    std::unique_ptr<PortAdapter> _port;

    static constexpr int32_t _default_baud = 115200;
    static constexpr uint32_t _normal_higher_baud = 460800;
    static constexpr uint32_t _fast_higher_baud = 1500000;
};
