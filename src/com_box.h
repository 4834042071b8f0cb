#pragma once

#include "command_dialogs.h"

#include <esp_loader.h>
#include <ferrolin/bin.h>
#include <ferrolin/job_settings.h>

#include <QGroupBox>
#include <QList>

#include <functional>
#include <optional>

class Ferrolin;
class QCheckBox;
class QComboBox;
class QProgressBar;
class QPushButton;
class QSettings;
class QThread;
class QToolButton;
class QWidget;

// The connection panel: the job's settings, the latest image list, and the buttons that start a
// job on a worker thread ("Flash", "Read MAC", "Verify", "Read flash", "Erase", "Flash ID") and
// stop it. One job runs at a time: while it runs, its button reads "Stop" and the others are
// disabled.
class ComBox : public QGroupBox {
    Q_OBJECT

public:
    explicit ComBox(QWidget* parent = nullptr);
    ~ComBox() override;

    bool jobRunning() const;
    // The settings the panel shows, or why they are none.
    JobSettingsParse currentSettings() const;
    // The settings as command-line options for a write on a port of its own (the production
    // lanes): all but the port and the trace, and "fast_program", which the command line lacks.
    QStringList laneOptions() const;
    // Places `widget` beside the "Flash" button.
    void addBesideFlash(QWidget* widget);
    // Asks the running job to stop at its next check; its end restores the button.
    void stopJob();

    // Every setting and whether the settings are open, in the platform's settings store.
    void saveSettings(QSettings& settings) const;
    void restoreSettings(const QSettings& settings);

signals:
    // A write or a verify is about to start on the image list: the table publishes it now, or
    // refuses (writeRefused).
    void imagesWanted();
    // A job starts; `command` is the text of its button.
    void jobStarted(const QString& command);
    // The chip reported its flash size during the job that just ended.
    void flashSizeReported(uint32_t flash_size);
    // A job with these settings ended, and whether it succeeded; after a success their port is
    // the one the chip answered on.
    void jobEnded(bool succeeded, const JobSettings& settings);

public slots:
    void binaries(QList<Bin> bins);
    // The images asked for cannot all be written: the start is refused.
    void writeRefused();

protected:
    // The choices of the dialogs; nothing when cancelled.
    virtual std::optional<ReadRequest> askRead();
    virtual std::optional<EraseRequest> askErase();
    virtual bool confirm(const QString& question);

private slots:
    void flashButtonClicked(bool start);
    void eraseButtonClicked(bool start);

private:
    using Operation = std::function<esp_loader_error_t(Ferrolin&)>;

    void buttonClicked(bool start, QPushButton* button, esp_loader_error_t (Ferrolin::*action)());
    void startJob(QPushButton* button, const Operation& operation);
    void endJob(QPushButton* button, const QString& text);
    std::optional<QList<Bin>> wantedImages(QPushButton* button);
    void verifyClicked(bool start);
    void readClicked(bool start);
    void eraseFlashClicked(bool start);
    void flashIdClicked(bool start);
    void showProgress(Ferrolin* job);
    QWidget* settingsGroup();
    QList<QPushButton*> startButtons() const;

    QComboBox* _chip_combobox;
    QComboBox* _port_combobox;
    QComboBox* _baud_combobox;
    QComboBox* _before_combobox;
    QComboBox* _after_combobox;
    QCheckBox* _no_stub_checkbox;
    QCheckBox* _trace_checkbox;
    QCheckBox* _fast_program_checkbox;
    QCheckBox* _verify_checkbox;
    QCheckBox* _compress_checkbox;
    QCheckBox* _skip_unchanged_checkbox;
    QPushButton* _flash_button;
    QPushButton* _erase_button;
    QPushButton* _verify_button;
    QPushButton* _read_button;
    QPushButton* _erase_flash_button;
    QPushButton* _flash_id_button;
    QList<Bin> _bins;
    bool _refused = false;
    QThread* _thread = nullptr;
    Ferrolin* _ferrolin = nullptr;

    QProgressBar* _progress;
    QToolButton* _settings_button;
    QWidget* _settings;
};
