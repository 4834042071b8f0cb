#pragma once

#include <esp_loader.h>
#include <ferrolin/bin.h>
#include <ferrolin/job_settings.h>

#include <QGroupBox>
#include <QList>

class Ferrolin;
class QCheckBox;
class QComboBox;
class QProgressBar;
class QPushButton;
class QThread;
class QToolButton;
class QWidget;

// The connection panel: the job's settings, the latest image list, and the "Flash" and
// "Read MAC" buttons that start a job on a worker thread and stop it. One job runs at a time.
class ComBox : public QGroupBox {
    Q_OBJECT

public:
    explicit ComBox(QWidget* parent = nullptr);
    ~ComBox() override;

    bool jobRunning() const;
    // The settings the panel shows, or why they are none.
    JobSettingsParse currentSettings() const;
    // Places `widget` beside the "Flash" button.
    void addBesideFlash(QWidget* widget);
    // Asks the running job to stop at its next check; its end restores the button.
    void stopJob();

signals:
    // A write is about to start on the image list last received.
    void flashStarting();
    // A job is about to start: whatever holds the port must let go of it now.
    void jobStarting();
    // A job with these settings ended, and whether it succeeded.
    void jobEnded(bool succeeded, const JobSettings& settings);

public slots:
    void binaries(QList<Bin> bins);

private slots:
    void flashButtonClicked(bool start);
    void eraseButtonClicked(bool start);

private:
    void buttonClicked(bool start, QPushButton* button, esp_loader_error_t (Ferrolin::*action)());
    void showProgress(Ferrolin* job);
    QWidget* settingsGroup();

    QComboBox* _chip_combobox;
    QComboBox* _port_combobox;
    QComboBox* _baud_combobox;
    QComboBox* _before_combobox;
    QComboBox* _after_combobox;
    QCheckBox* _no_stub_checkbox;
    QCheckBox* _trace_checkbox;
    QCheckBox* _fast_program_checkbox;
    QCheckBox* _compress_checkbox;
    QCheckBox* _skip_unchanged_checkbox;
    QPushButton* _flash_button;
    QPushButton* _erase_button;
    QList<Bin> _bins;
    QThread* _thread = nullptr;
    Ferrolin* _ferrolin = nullptr;

    QProgressBar* _progress;
    QToolButton* _settings_button;
    QWidget* _settings;
};
