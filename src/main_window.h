#pragma once

#include <QMainWindow>

class BinTable;
class ComBox;
class Log;
class MonitorPane;
class ProductionPanel;
class QToolBar;

// The program's window: a toolbar with "Add binaries" above the image table, the log pane and
// the connection panel. The table's image list goes to the panel.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow();

protected:
    // While a job runs, asks whether to stop it and close or to keep it running.
    void closeEvent(QCloseEvent* event) override;

private slots:
    void about();

private:
    QToolBar* _toolbar;
    BinTable* _bin_table;
    ComBox* _com_box;
    Log* _log;
    MonitorPane* _monitor;
    ProductionPanel* _production;
};
