#include "main_window.h"

#include "bin_table.h"
#include "com_box.h"
#include "log.h"
#include "monitor_pane.h"
#include "production_panel.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const QString window_title = "Corvane BLE IMU Sensor Flasher";
const QString project_web_address = "https://example.invalid/ferrolin";

constexpr int window_width = 640;
constexpr int window_height = 640;

// Shares of the spare height: the table, the log pane and the panel.
constexpr int bin_table_stretch = 3;
constexpr int log_stretch = 1;
constexpr int com_box_stretch = 0;

} // namespace

MainWindow::MainWindow() : QMainWindow()
{
    _toolbar = addToolBar("");
    _bin_table = new BinTable;
    _bin_table->setObjectName("bin_table");
    _com_box = new ComBox;
    _com_box->setObjectName("com_box");
    _log = new Log;
    _log->setObjectName("log");
    _monitor = new MonitorPane;
    _monitor->setObjectName("monitor");

    resize(window_width, window_height);
    setWindowTitle(window_title);
    setWindowIcon(QIcon(":/images/logo.png"));

    _toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    _toolbar->setFloatable(false);
    _toolbar->setMovable(false);

    auto* add_directory = new QAction(QIcon(":/dark/folder_open.svg"), "Add directory", this);
    connect(add_directory, &QAction::triggered, _bin_table, &BinTable::addDirectory);
    auto* add_binaries = new QAction(QIcon(":/dark/folder_open.svg"), "Add binaries", this);
    add_binaries->setShortcut(QKeySequence::Open);
    connect(add_binaries, &QAction::triggered, _bin_table, &BinTable::addFiles);
    _toolbar->addAction(add_binaries);
    auto* remove_binaries = new QAction(QIcon(":/dark/trash.svg"), "Remove binaries", this);
    connect(remove_binaries, &QAction::triggered, _bin_table, &BinTable::removeFiles);
    auto* about = new QAction(QIcon(":/dark/dialog_help.svg"), "&About", this);
    connect(about, &QAction::triggered, this, &MainWindow::about);

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout;
    layout->addWidget(_bin_table);
    auto* panes = new QSplitter;
    panes->addWidget(_log);
    panes->addWidget(_monitor);
    layout->addWidget(panes);
    layout->addWidget(_com_box);
    layout->setStretchFactor(_bin_table, bin_table_stretch);
    layout->setStretchFactor(panes, log_stretch);
    layout->setStretchFactor(_com_box, com_box_stretch);
    central->setLayout(layout);
    _production = new ProductionPanel;
    _production->setObjectName("production");
    auto* views = new QTabWidget;
    views->addTab(central, "Images");
    views->addTab(_production, "Production");
    setCentralWidget(views);
    connect(_production, &ProductionPanel::imagesWanted, _bin_table, &BinTable::readBinaries);
    connect(_bin_table, &BinTable::binaries, _production, &ProductionPanel::setImages);

    connect(_bin_table, &BinTable::binaries, _com_box, &ComBox::binaries);
    // The images are read as their files are when a write starts, and go to the panel then.
    connect(_com_box, &ComBox::flashStarting, _bin_table, &BinTable::readBinaries);
    // The monitor: its switch beside "Flash"; it runs when switched on and after each job that
    // succeeded, and a job that starts ends it first and takes the port.
    _com_box->addBesideFlash(_monitor->switchButton());
    connect(_monitor, &MonitorPane::switchedOn, this, [this] {
        const JobSettingsParse settings = _com_box->currentSettings();
        if (!settings.settings)
            qCritical().noquote() << settings.error;
        else if (!_com_box->jobRunning())
            _monitor->start(*settings.settings);
    });
    connect(_com_box, &ComBox::jobStarting, _monitor, &MonitorPane::stop);
    connect(_com_box, &ComBox::jobEnded, this, [this](bool succeeded, const JobSettings& settings) {
        if (succeeded && _monitor->switchButton()->isChecked())
            _monitor->start(settings);
    });

    setTabOrder(_bin_table, _log);
    setTabOrder(_log, _monitor);
    setTabOrder(_monitor, _com_box);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (_com_box->jobRunning() || _production->running()) {
        QMessageBox question(QMessageBox::Question, window_title,
                             "A job is running. Stop it and close the window?");
        QPushButton* stop = question.addButton("Stop and close", QMessageBox::AcceptRole);
        QPushButton* keep = question.addButton("Keep running", QMessageBox::RejectRole);
        question.setDefaultButton(keep);
        question.setEscapeButton(keep);
        question.exec();
        if (question.clickedButton() != stop) {
            event->ignore();
            return;
        }
        _com_box->stopJob();
        _production->stopAll();
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::about()
{
    QMessageBox box;
    box.setWindowTitle(window_title);
    box.setDetailedText("@Version\n" + QCoreApplication::applicationVersion() + "\n\n" +
                        "@GitHub\n" + project_web_address);
    box.setStandardButtons(QMessageBox::Ok);
    box.setIconPixmap(QPixmap(":/images/logo.png"));
    box.exec();
}
