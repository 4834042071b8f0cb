#pragma once

#include <QMainWindow>

class BinTable;
class ComBox;
class Log;
class MonitorPane;
class ProductionPanel;
class QSplitter;
class QTabWidget;
class QToolBar;

// The program's window: a toolbar with "Add binaries" and "Replace" above the image table and
// the log pane (a splitter between them) and the connection panel, and a Help menu. The table's
// image list goes to the panel. Its size, the settings, the last folder and the last table are
// remembered in the platform's settings store.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow();

protected:
    // While a job runs, asks whether to stop it and close or to keep it running.
    void closeEvent(QCloseEvent* event) override;

private slots:
    void about();
    void usage();

private:
    void restoreState();
    void saveState() const;

    QToolBar* _toolbar;
    BinTable* _bin_table;
    ComBox* _com_box;
    Log* _log;
    MonitorPane* _monitor;
    // The table and the log pane, and room for further panes below them.
    QSplitter* _splitter;
    // The images page and the production page.
    QTabWidget* _tabs;
    ProductionPanel* _production;
};
