#pragma once

#include "lane.h"
#include "lane_log.h"

#include <ferrolin/bin.h>

#include <QElapsedTimer>
#include <QList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The production view: one lane per port writes the image table's images, one row per lane
// (port, state, chip, MAC, time). "Start all" asks for the images (imagesWanted; the answer
// comes to setImages) and starts every lane of the port list; "Stop all" stops them. In repeat
// mode a lane that ended waits for its board to be removed and a new one to appear (see Row),
// then runs again. Passed and failed boards are counted, and with
// a log file each gets its CSV line there.
class ProductionPanel : public QWidget {
    Q_OBJECT

public:
    explicit ProductionPanel(QWidget* parent = nullptr);
    ~ProductionPanel() override;

    bool running() const;
    // The program each lane runs: this program by default.
    void setLaneProgram(const QString& program);
    // The command-line options every lane's write runs with from the next start on.
    void setJobOptions(const QStringList& options);

signals:
    void imagesWanted();

public slots:
    // The images every lane writes; taken only when "Start all" asked for them.
    void setImages(const QList<Bin>& images);
    void stopAll();

private:
    // Repeat mode: after its lane, a port waits for the next board. Where the port vanishes
    // with its board, its return is that board; where it stays (a fixture's own UART bridge), a
    // probe reads the MAC address of whatever answers now and then, and a board other than the
    // last one, or any board after none answered, is the next.
    struct Row {
        std::unique_ptr<Lane> lane;
        std::unique_ptr<Lane> probe;
        bool port_gone = false; // the port vanished since the lane ended
        bool no_answer = false; // a probe found no board since the lane ended
        QString last_mac;       // the last board's, as its lane or a probe read it
        QElapsedTimer last_probe;
    };

    void startLanes();
    void startLane(const QString& port);
    void showLane(const QString& port);
    void laneEnded(const QString& port);
    void watchPorts();
    void probe(const QString& port);
    void probeEnded(const QString& port);
    void updateCounters();
    void setRunning(bool running);
    int rowOf(const QString& port) const;

    QLineEdit* _ports;
    QLineEdit* _log_path;
    QCheckBox* _repeat;
    QPushButton* _start;
    QPushButton* _stop;
    QLabel* _counters;
    QTableWidget* _table;
    QTimer _port_watch;
    QStringList _job_options;

    bool _images_wanted = false;
    QString _lane_program;
    QStringList _arguments; // the command line of every lane
    QString _image_words;   // the images as "offset:digest" words, for the log
    std::unique_ptr<QTemporaryDir> _image_folder;
    std::map<QString, Row> _rows;
    LaneLog _log;
    bool _logging = false;
    bool _stopping = false;
    int _passed = 0;
    int _failed = 0;
};

// The state column's text: "waiting for a board", "connecting", "writing 2/3 40 %", "verifying",
// "passed", "failed: ESP_LOADER_ERROR_TIMEOUT".
QString lane_state_text(const LaneStatus& status, bool waiting);
